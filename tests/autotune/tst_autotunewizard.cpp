/*
 * Runs the autotune wizard against a simulated controller and checks both ends: the page the user
 * sees, and the requests and registers on the controller's side. init() prepares the controller,
 * reads the device model from it and only then builds the wizard, so each slot and data row starts
 * with the same healthy motor on the first page. A slot then shapes the outcome with registers,
 * discovery results or silence, moves to a page and starts its test through launch() or runTest().
 * Registers changed after init() reach the model only through a further read. Navigation replaces
 * the page, so widgets are looked up anew after each step.
 */
#include "autotunerig.h"
#include "autotunewizard.h"
#include "bitvector.h"
#include "hallchecker.h"
#include "ui_autotunewizard.h"
#include "uiseamscript.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

// The private slots init() and cleanup() are run by Qt Test around each slot and each data row, so
// no state passes from one to the next.
class tst_AutotuneWizard : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void widening_data();
    void widening();
    void firstPage();
    void navigation();
    void finishCloses();
    void staticTestPasses();
    void staticResultsBeyondTheBoxes();
    void boxesShowTheModelsValue_data();
    void boxesShowTheModelsValue();
    void motorRunningStartsNothing_data();
    void motorRunningStartsNothing();
    void unreadModelStartsNothing();
    void failedTorqueReadStartsNothing();
    void onlyTorqueReplyCompletesCheck();
    void staticErrors_data();
    void staticErrors();
    void staticFlashRefused();
    void staticTestEndsDiscoveryOnAbort_data();
    void staticTestEndsDiscoveryOnAbort();
    void closingWhileRunning();
    void faultList_data();
    void faultList();
    void spinningTestPasses();
    void spinningTestHallError();
    void spinningTestStopsMotorOnAbort();
    void failedSpinPage();
    void cutOffMotorTest_data();
    void cutOffMotorTest();
    void cutOffResultWrites_data();
    void cutOffResultWrites();
    void failedSpinRowsShowTheModelsValue_data();
    void failedSpinRowsShowTheModelsValue();

private:
    // Asks the wizard each time, because a page pointer kept across a click on Back or Next would
    // point to a page already replaced.
    QWidget *page() const { return wizard->currentPage(); }
    template<class T>
    T *find(const QString &name = QString()) const { return page()->findChild<T *>(name); }
    void launch();
    // Launches the test of the current page and waits for its outcome.
    void runTest(int msPerReply = 0);
    void toSpinningPage();

    std::unique_ptr<AutotuneRig> rig;
    // The time the tests run against; runTest() moves it on by a chosen amount per successful
    // reply, so long limits pass without real waiting.
    std::unique_ptr<TestClock> clock;
    // Message boxes are announced here with expectMessage() before the step that opens them, and
    // their titles and texts are kept for comparison.
    std::unique_ptr<UiSeamScript> boxes;
    // The wizard deletes itself on closing. The QPointer then turns null, which lets tests observe
    // the deletion and keeps cleanup() from deleting twice.
    QPointer<AutotuneWizard> wizard;
};

// The order matters: registers first, then the full read that copies them into the model, then the
// wizard, whose inputs show the model's values.
void tst_AutotuneWizard::init()
{
    rig.reset(new AutotuneRig);
    QVERIFY(rig->start());
    QVERIFY(rig->healthyMotor());
    // Three discovery runs, each giving resistance and then inductance. They lie close together,
    // so the static test accepts them.
    QVERIFY(rig->sim.setDiscoveryResults({{100, 50}, {105, 52}, {102, 51}}));
    QVERIFY(rig->readModel());
    clock.reset(new TestClock);
    boxes.reset(new UiSeamScript);
    wizard = new AutotuneWizard(&rig->device, rig->com, nullptr);
    wizard->show();
}

// Takes things down in the reverse order of init(). The wizard holds pointers to the rig's device
// and com, so it has to go before the rig.
void tst_AutotuneWizard::cleanup()
{
    delete wizard.data();
    boxes.reset();
    clock.reset();
    rig.reset();
}

void tst_AutotuneWizard::launch()
{
    QPushButton *button = find<QPushButton>("launch");
    QVERIFY(button);
    // A click on a disabled button does nothing, and a test would then only show a timeout; this
    // check names the cause.
    QVERIFY(button->isEnabled());
    button->click();
}

// Carries a test from the click to the page that shows its outcome, so callers may check the page
// at once. It serves both kinds of test, whichever page is current.
void tst_AutotuneWizard::runTest(int msPerReply)
{
    bool ended = false;
    // Time follows the replies: at 1000 ms per reply, thirty replies make half a minute for the
    // test. While the controller is silent this clock stands still.
    auto tick = connect(rig->com, &CorvaneCom::comSuccess, this,
                        [this, msPerReply] { clock->advance(msPerReply); });
    // Both tests are watched, since only the one launched from the current page will report its
    // end.
    auto a = connect(wizard->staticTest(), &StaticAutotune::stopLog, this, [&] { ended = true; });
    auto b = connect(wizard->dynamicTest(), &DynamicAutotune::stopLog, this,
                     [&] { ended = true; });
    launch();
    // The stopLog signal alone is not enough, as the wizard may still be busy with the outcome.
    // waitFor() goes by requests arriving, so a long run is not cut short while the line moves.
    QVERIFY(rig->waitFor([&] { return ended && !wizard->isTestRunning(); },
                         QStringLiteral("the test's end")));
    // The handlers refer to the local flag and parameter of this call, and a test may call
    // runTest() again.
    disconnect(tick);
    disconnect(a);
    disconnect(b);
}

// Expects the static test page to be current: from there one click leads to the warning and the
// second to the spinning test. Called from another page, the closing comparison fails.
void tst_AutotuneWizard::toSpinningPage()
{
    wizard->frame()->next->click(); // the warning
    wizard->frame()->next->click(); // the spinning test page
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::DynamicTestPage));
}

// 573 is 441 times 1.3 (573.3) and 661 is 441 times 1.5 (661.5), each without its fraction. 97 and
// 120 give the same width, so the width grows in steps and not in proportion to the dpi.
void tst_AutotuneWizard::widening_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("width");
    QTest::newRow("96") << 96 << 441;
    QTest::newRow("97") << 97 << 573;
    QTest::newRow("120") << 120 << 573;
    QTest::newRow("144") << 144 << 661;
}

void tst_AutotuneWizard::widening()
{
    QFETCH(int, dpi);
    QFETCH(int, width);
    QCOMPARE(AutotuneWizard::widenedWidth(441, dpi), width);
}

void tst_AutotuneWizard::firstPage()
{
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::StaticTestPage));
    QCOMPARE(page()->objectName(), QString("WizardInitialScreen"));
    QCOMPARE(wizard->frame()->subtitle->text(), QString("Step 1 - Motor Winding Static Test"));
    QCOMPARE(wizard->frame()->next->text(), QString("Next >"));
    QVERIFY(!wizard->frame()->back->isEnabled());
    QVERIFY(wizard->frame()->next->isEnabled());
    QVERIFY(wizard->frame()->cancel->isEnabled());
    // isHidden() tells whether the widget itself was hidden, whatever the state of its parents;
    // isVisible() would also be false under a hidden parent.
    QVERIFY(find<QWidget>("results")->isHidden());
    // finishCloses() and closingWhileRunning() rely on this attribute to see the wizard disappear.
    QVERIFY(wizard->testAttribute(Qt::WA_DeleteOnClose));
    // The inputs show the model's Kv and pole pairs and edit them.
    QCOMPARE(find<QDoubleSpinBox>("KvInput")->value(), 10.0);
    // The rig writes seven registers from 73 on, so its sixth value, 10, lands at 78. The Kv of 10
    // above is held as 720 at register 72, 72 units to one.
    QCOMPARE(find<QDoubleSpinBox>("polePairsInput")->value(), 10.0);
    find<QDoubleSpinBox>("polePairsInput")->setValue(14);
    QCOMPARE(rig->device.getParameter(78)->getValue(), 14.0);
}

// Walks the page order without running a test. Back is not the mirror of Next everywhere: from the
// completion page it returns to the warning and not to the spinning test page.
void tst_AutotuneWizard::navigation()
{
    auto *ui = wizard->frame();
    // The static test is optional: Next goes straight to the warning.
    ui->next->click();
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::MotionWarningPage));
    QCOMPARE(page()->objectName(), QString("MotionWarning"));
    QCOMPARE(ui->subtitle->text(), QString("Step 2 - Spinning Motor Test"));
    QVERIFY(ui->back->isEnabled());
    ui->back->click();
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::StaticTestPage));
    toSpinningPage();
    QCOMPARE(page()->objectName(), QString("SecondAutotuneTest"));
    QVERIFY(find<QWidget>("results")->isHidden());
    auto *table = find<QTableWidget>("hallTable");
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->columnCount(), 8);
    // Row 0 holds the headings and row 1 the values, which are a single space until a test has
    // filled them.
    QCOMPARE(table->item(0, 3)->text(), QString("Hall [3]"));
    QCOMPARE(table->item(1, 3)->text(), QString(" "));
    QVERIFY(!table->isEnabled());
    // Back from the spinning test page leads to the warning, so the user passes it again before
    // any later spin.
    ui->back->click();
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::MotionWarningPage));
    ui->next->click();
    ui->next->click();
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::CompletionPage));
    QCOMPARE(page()->objectName(), QString("CalibrationCompleted"));
    QCOMPARE(ui->next->text(), QString("Finish"));
    QCOMPARE(ui->subtitle->text(), QString("Done"));
    ui->back->click();
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::MotionWarningPage));
    QCOMPARE(ui->next->text(), QString("Next >"));
    // Old pages are gone from the frame.
    QCOMPARE(wizard->frame()->mainFrame->findChildren<QWidget *>("results").size(), 0);
}

// Four clicks from the first page: warning, spinning test, completion, and then Finish, which is
// the same button with another caption.
void tst_AutotuneWizard::finishCloses()
{
    wizard->frame()->next->click();
    wizard->frame()->next->click();
    wizard->frame()->next->click();
    wizard->frame()->next->click(); // Finish
    // Deletion on close is posted as a deferred event. Without delivering it here the pointer
    // would still be set on the next line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(wizard.isNull());
}

// Checks a passed static test on the page, on the wire and in the navigation that follows.
void tst_AutotuneWizard::staticTestPasses()
{
    runTest();
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::StaticTestPassed));
    QVERIFY(!find<QWidget>("results")->isHidden());
    // The results are means of the three runs: (100 + 105 + 102) / 3 is 102.33, shown as 102, and
    // (50 + 52 + 51) / 3 is 51.
    QCOMPARE(find<QDoubleSpinBox>("RsValue")->value(), 102.0);
    QCOMPARE(find<QDoubleSpinBox>("LsValue")->value(), 51.0);
    QCOMPARE(find<QProgressBar>()->value(), 100);
    QVERIFY(!wizard->frame()->back->isEnabled());
    QVERIFY(wizard->frame()->next->isEnabled());
    const QStringList sent = texts(rig->requests());
    // The torque check has to come before anything else, as its answer decides whether the test
    // may start.
    QCOMPARE(sent.first(), QString("read 1@477"));
    // Registers 72 to 78 in one write: 720 is Kv 10 times 72, then power 500, Ls 20, Rs 30, two
    // zeros and 10 pole pairs.
    QCOMPARE(sent.at(1), QString("write 7@72 720 500 20 30 0 0 10"));
    // The run ends on register 511, the one a flash save is ordered through, so the results are
    // saved before the page reports success.
    QCOMPARE(sent.last(), QString("read 1@511"));
    QCOMPARE(boxes->messages().size(), 0);
    // Back does nothing after a passed static test; Next goes to the warning.
    wizard->frame()->back->click();
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::StaticTestPassed));
    wizard->frame()->next->click();
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::MotionWarningPage));
}

// The means go to the controller as measured, however wide the result boxes are.
void tst_AutotuneWizard::staticResultsBeyondTheBoxes()
{
    // An inductance of 12000 lies above the 9999 the form gives the box. Had the mean passed
    // through an unwidened box, 9999 would have gone out.
    QVERIFY(rig->sim.setDiscoveryResults({{100, 12000}, {100, 12000}, {100, 12000}}));
    runTest();
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::StaticTestPassed));
    const QStringList sent = texts(rig->requests());
    // The discovery gives resistance first, but the registers run the other way: 74 takes the
    // inductance and 75 the resistance.
    QVERIFY2(sent.contains("write 2@74 12000 100"), qPrintable(sent.join(", ")));
    QCOMPARE(rig->sim.registerValue(74), quint16(12000));
    QCOMPARE(rig->device.getParameter(74)->getValue(), 12000.0);
    QCOMPARE(find<QDoubleSpinBox>("LsValue")->value(), 12000.0);
    QCOMPARE(find<QDoubleSpinBox>("RsValue")->value(), 100.0);
}

// The same value has to appear in both orders: held by the model when the page is built, or stored
// while the page is already open.
void tst_AutotuneWizard::boxesShowTheModelsValue_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("beforeBuilt");
    QTest::newRow("Ls, arriving") << "LsValue" << 74 << false;
    QTest::newRow("Ls, already held") << "LsValue" << 74 << true;
    QTest::newRow("Rs, arriving") << "RsValue" << 75 << false;
    QTest::newRow("Rs, already held") << "RsValue" << 75 << true;
}

void tst_AutotuneWizard::boxesShowTheModelsValue()
{
    QFETCH(QString, box);
    QFETCH(int, address);
    QFETCH(bool, beforeBuilt);
    Parameter *p = rig->device.getParameter(address);
    if (beforeBuilt) {
        p->setRawValue(12000);
        wizard->frame()->next->click();
        wizard->frame()->back->click(); // the static test page, built anew
    }
    // Attached after the early store, so a row with beforeBuilt counts 0 signals and the other row
    // counts just its own store below.
    QSignalSpy edits(p, &Parameter::valueSet);
    if (!beforeBuilt)
        p->setRawValue(12000);
    auto *shown = find<QDoubleSpinBox>(box);
    QCOMPARE(shown->value(), 12000.0);
    QVERIFY(shown->maximum() >= 12000.0);
    // A box that clamped the value and wrote it back would leave 9999 here.
    QCOMPARE(p->getRawValue(), 12000);
    // Only the model's own store; nothing came back from the box.
    QCOMPARE(edits.size(), beforeBuilt ? 0 : 1);
}

void tst_AutotuneWizard::motorRunningStartsNothing_data()
{
    QTest::addColumn<bool>("spinning");
    QTest::newRow("static") << false;
    QTest::newRow("spinning") << true;
}

void tst_AutotuneWizard::motorRunningStartsNothing()
{
    QFETCH(bool, spinning);
    if (spinning)
        toSpinningPage();
    // Set after the model was read, so the wizard can learn of it only by asking the controller
    // again.
    QVERIFY(rig->sim.setRegister(477, 1));
    boxes->expectMessage();
    launch();
    // The box opens when the reply to the torque read arrives, which needs the event loop; it is
    // not open yet when launch() returns.
    QVERIFY(QTest::qWaitFor([&] { return boxes->messages().size() == 1; }, 30000));
    QCOMPARE(boxes->messageTitles(), QStringList{"Motor is Running"});
    QCOMPARE(boxes->messageTexts().first(),
             QString("To start this test, you must stop you motor from running. \nPlease make "
                     "sure your throttle is not on before starting the test."));
    // Gives a wrongly started test time to send something, so the comparison below can catch it.
    QTest::qWait(100);
    QCOMPARE(texts(rig->requests()), QStringList{"read 1@477"});
    QVERIFY(!wizard->isTestRunning());
    // The page type differs: a refused static test stays as if not started, while the spinning
    // page already counts as started.
    QCOMPARE(wizard->currentPageType(),
             int(spinning ? AutotuneWizard::DynamicTestStarted : AutotuneWizard::StaticTestPage));
    // Kept as the wizard always did: after a refused spinning test Next completes.
    if (spinning) {
        wizard->frame()->next->click();
        QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::CompletionPage));
    }
}

// A model that is not validated is refused before the torque check, so not even the read of 477
// goes out and the message is there as soon as launch() returns.
void tst_AutotuneWizard::unreadModelStartsNothing()
{
    rig->device.setValidated(false);
    boxes->expectMessage();
    launch();
    QCOMPARE(boxes->messageTitles(), QStringList{"Parameters Not Read"});
    QTest::qWait(100);
    // Counts at the controller itself, without taking repeats out, so any frame at all would fail
    // this.
    QCOMPARE(rig->sim.requestCount(), 0);
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::StaticTestPage));
    toSpinningPage();
    boxes->expectMessage();
    launch();
    // Messages add up over the slot: one from the static page and one from the spinning page.
    QCOMPARE(boxes->messages().size(), 2);
    QTest::qWait(100);
    QCOMPARE(rig->sim.requestCount(), 0);
}

void tst_AutotuneWizard::failedTorqueReadStartsNothing()
{
    QVERIFY(rig->sim.setSilent(true));
    launch();
    // Waits in real time for the resends to run out; the rig's base timeout of 40 ms keeps that
    // well within the five seconds. runTest() does not fit, since no test gets as far as running.
    QVERIFY(QTest::qWaitFor(
        [&] { return wizard->currentPageType() == AutotuneWizard::CommErrorPage; }, 5000));
    QCOMPARE(page()->objectName(), QString("CommError"));
    // A later success of any other request must not start a test.
    QVERIFY(rig->sim.setSilent(false));
    bool done = false;
    auto c = connect(rig->com, &CorvaneCom::comSuccess, this, [&] { done = true; });
    // Its success sends the same comSuccess signal that a torque reply would, which makes it the
    // case to guard against.
    rig->com->oneRead(300, 1);
    QVERIFY(QTest::qWaitFor([&] { return done; }, 30000));
    disconnect(c);
    QTest::qWait(100);
    QStringList sent = texts(rig->requests());
    sent.removeAll("read 1@477"); // the read and its resends
    QCOMPARE(sent, QStringList{"read 1@300"});
    QVERIFY(!wizard->isTestRunning());
    // An error page offers the way back but not onward.
    QVERIFY(wizard->frame()->back->isEnabled());
    QVERIFY(!wizard->frame()->next->isEnabled());
}

void tst_AutotuneWizard::onlyTorqueReplyCompletesCheck()
{
    // The model still holds a standing motor; the controller now reports torque.
    QVERIFY(rig->sim.setRegister(477, 1));
    // A write is on its way when the test is launched: its end comes before the 477 reply.
    rig->com->oneWrite(508, 1);
    boxes->expectMessage();
    launch();
    QVERIFY(QTest::qWaitFor([&] { return boxes->messages().size() == 1; }, 30000));
    QCOMPARE(boxes->messageTitles(), QStringList{"Motor is Running"});
    QTest::qWait(100);
    // The 1 passed to oneWrite() is not the value written, as the frame carries 0. The write ends
    // first with its own success; were that taken for the torque reply, the test would start on
    // the model's old value.
    QCOMPARE(texts(rig->requests()), (QStringList{"write 1@508 0", "read 1@477"}));
    QVERIFY(!wizard->isTestRunning());
}

// Both rows get the same disagreeing results, so the second also shows that persisting faults take
// the place of the message about the motor.
void tst_AutotuneWizard::staticErrors_data()
{
    QTest::addColumn<int>("faults");
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("pageType");
    QTest::addColumn<QString>("title");
    QTest::newRow("results disagree") << 0 << "ConnectionError"
                                      << int(AutotuneWizard::ConnectionErrorPage)
                                      << "Motor Not Detected";
    QTest::newRow("faults persist") << 0x0202 << "FaultError"
                                    << int(AutotuneWizard::FaultErrorPage) << "Fault Detected";
}

void tst_AutotuneWizard::staticErrors()
{
    QFETCH(int, faults);
    QFETCH(QString, form);
    QFETCH(int, pageType);
    QFETCH(QString, title);
    // 111 is 11 percent above the 100 of the other runs. The highest value in init(), 105, is only
    // 5 percent above its lowest and passes.
    QVERIFY(rig->sim.setDiscoveryResults({{100, 50}, {111, 50}, {100, 50}}));
    QVERIFY(rig->sim.setRegister(258, quint16(faults)));
    QVERIFY(rig->sim.setRegister(299, faults ? 0x0001 : 0));
    // The registers changed after init(), so the model is read again to start out with the same
    // faults as the controller.
    QVERIFY(rig->readModel());
    if (!faults)
        QTest::ignoreMessage(QtDebugMsg, "10 percent BOUND FAIL");
    // ignoreMessage() above also fails the slot if the announced message does not come, so it is
    // set only for the row that expects it.
    runTest(300);
    QCOMPARE(wizard->currentPageType(), pageType);
    QCOMPARE(page()->objectName(), form);
    QVERIFY(wizard->frame()->back->isEnabled());
    QVERIFY(!wizard->frame()->next->isEnabled());
    QVERIFY(wizard->frame()->cancel->isEnabled());
    QCOMPARE(find<QLabel>("label")->text(), title);
    if (faults) {
        // One line per active bit; the two phase-overcurrent bits share one advice line.
        QCOMPARE(find<QLabel>("faultDescriptionLabel")->text(),
                 QString("*Phase Overcurrent Fault. The PLL and Current Regulator Bandwidth "
                         "parameters may need to be increased, or the sensorless self start "
                         "settings may need to be changed.\n*Instantaneous phase over current "
                         "(flash code 2,2)\n*Parameter CRC (flash code 3,1)"));
    }
    // The error page gives way to a static test page from which the test can be launched again.
    wizard->frame()->back->click();
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::StaticTestPage));
}

// A save that is refused must not pass for success: the wizard returns to the plain first page,
// with progress and results hidden.
void tst_AutotuneWizard::staticFlashRefused()
{
    QVERIFY(rig->sim.setFlashReadback(0));
    // The save is refused while the motor turns; the check before the test saw it standing.
    connect(rig->com, &CorvaneCom::comSuccess, this, [this] {
        // Register 477 changes only once the test is running. Set any earlier, it would make the
        // torque check refuse the launch, and the save would not be reached.
        if (wizard->isTestRunning())
            rig->sim.setRegister(477, 50);
    });
    runTest();
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::StaticTestPage));
    QCOMPARE(page()->objectName(), QString("WizardInitialScreen"));
    QVERIFY(find<QProgressBar>()->isHidden());
    QVERIFY(find<QWidget>("results")->isHidden());
    QVERIFY(!wizard->frame()->back->isEnabled());
    QVERIFY(wizard->frame()->next->isEnabled());
}

void tst_AutotuneWizard::staticTestEndsDiscoveryOnAbort_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("note");
    QTest::newRow("discovery never ends") << false << "The motor discovery was stopped";
    QTest::newRow("controller falls silent") << true << "The motor discovery could not be stopped";
}

// Whether the discovery runs on or the controller stops answering, the last order sent must be the
// stop, a 0 to register 481. The note on the page then says whether that order was confirmed.
void tst_AutotuneWizard::staticTestEndsDiscoveryOnAbort()
{
    QFETCH(bool, silent);
    QFETCH(QString, note);
    // With -1 the discovery does not finish by itself, so the test has to run into its own time
    // limit.
    QVERIFY(rig->sim.setDiscoveryPolls(-1));
    if (silent) {
        connect(rig->com, &CorvaneCom::comSuccess, this, [this] {
            // Going by the test's step lets the torque check and the setup be answered first, so
            // the silence falls into a test already under way.
            if (wizard->staticTest()->currentStep() == 9)
                rig->sim.setSilent(true);
        });
    }
    runTest(1000);
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::CommErrorPage));
    QCOMPARE(page()->objectName(), QString("CommError"));
    // A silent controller still records what it receives, so the stop order is seen in both rows.
    QCOMPARE(texts(rig->requests()).last(), QString("write 1@481 0"));
    if (!silent)
        QCOMPARE(rig->sim.registerValue(481), quint16(0));
    auto *label = find<QLabel>("motorStopNote");
    QVERIFY(label);
    QVERIFY2(label->text().startsWith(note), qPrintable(label->text()));
    // A new test may be started from here.
    QVERIFY(wizard->frame()->back->isEnabled());
}

// Uses launch() and not runTest(), because the closing attempts have to happen while the test is
// still running.
void tst_AutotuneWizard::closingWhileRunning()
{
    // Slows each reply, so that the test is still under way when the three attempts are made.
    QVERIFY(rig->sim.setDelay(30));
    bool ended = false;
    connect(wizard->staticTest(), &StaticAutotune::stopLog, this, [&] { ended = true; });
    launch();
    // The test counts as running only after the torque check has been answered.
    QVERIFY(QTest::qWaitFor([&] { return wizard->isTestRunning(); }, 30000));
    QVERIFY(!wizard->frame()->cancel->isEnabled());
    // One expected box for each way of closing: the cancel slot, the Escape key and the window's
    // close.
    boxes->expectMessage();
    boxes->expectMessage();
    boxes->expectMessage();
    wizard->cancel();
    QTest::keyClick(wizard, Qt::Key_Escape);
    wizard->close();
    // The number in brackets is a single count over all three ways of closing.
    QCOMPARE(boxes->messageTexts(),
             (QStringList{"Still running motor test...[1]", "Still running motor test...[2]",
                          "Still running motor test...[3]"}));
    QCOMPARE(boxes->messageTitles(), (QStringList{"Continuing", "Continuing", "Continuing"}));
    QVERIFY(wizard->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return ended; }, 15000));
    // Delivers any deletion that a refused attempt might have posted; the wizard has to survive it
    // and show its result.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!wizard.isNull());
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::StaticTestPassed));
    // Once the test is over, Escape closes the dialog.
    QTest::keyClick(wizard, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(wizard.isNull());
}

// In 0x0202 bits 1 and 9 are set. Bit 9 adds no line of its own, only the advice, which comes
// first and once. 0x0041 sets bits 0 and 6 of the second register, whose lines follow those of the
// first.
void tst_AutotuneWizard::faultList_data()
{
    QTest::addColumn<int>("faults");
    QTest::addColumn<int>("faults2");
    QTest::addColumn<QString>("text");
    const QString advice = "*Phase Overcurrent Fault. The PLL and Current Regulator Bandwidth "
                           "parameters may need to be increased, or the sensorless self start "
                           "settings may need to be changed.";
    QTest::newRow("none") << 0 << 0 << "";
    QTest::newRow("bit 9 alone") << 0x0200 << 0 << advice;
    QTest::newRow("bits 1 and 9") << 0x0202 << 0 << advice + "\n*Instantaneous phase over "
                                                             "current (flash code 2,2)";
    QTest::newRow("second register") << 0 << 0x0041 << "*Parameter CRC (flash code 3,1)\n"
                                                       "*Hall Stall (flash code 3,7)";
    QTest::newRow("both") << 0x0001 << 0x0001 << "*Controller over voltage (flash code 1,1)\n"
                                                 "*Parameter CRC (flash code 3,1)";
}

// Stores the bits straight into the model at 258 and 299, since the list is made from the model
// and needs no request.
void tst_AutotuneWizard::faultList()
{
    QFETCH(int, faults);
    QFETCH(int, faults2);
    QFETCH(QString, text);
    rig->device.getParameter(258)->setRawValue(faults);
    rig->device.getParameter(299)->setRawValue(faults2);
    QCOMPARE(wizard->faultListText(), text);
}

void tst_AutotuneWizard::spinningTestPasses()
{
    toSpinningPage();
    find<QCheckBox>("filpDirection")->setChecked(true);
    runTest();
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::DynamicTestPage));
    // The flip was used for this run only.
    QVERIFY(!find<QCheckBox>("filpDirection")->isChecked());
    const QStringList sent = texts(rig->requests());
    QCOMPARE(sent.at(0), QString("read 1@477"));
    // The flip goes out right after the torque check, ahead of the rest, so that it applies to
    // this run.
    QCOMPARE(sent.at(1), QString("write 1@127 1"));
    // These are the eight values the controller reports from register 440 on, copied to the table
    // at 80 to 87.
    QVERIFY(sent.contains("write 8@80 15 2 4 3 0 1 5 15"));
    QVERIFY(!find<QWidget>("results")->isHidden());
    // The controller holds 270.25 degrees; the page shows the same angle as 270.25 - 360 = -89.75.
    QCOMPARE(find<QLabel>("hallOffsetValue_2")->text(), QString("-89.75 degrees"));
    QVERIFY(!find<QWidget>("hallOffsetWidget")->isHidden());
    QVERIFY(find<QLabel>("hallWarning")->isHidden());
    QVERIFY(find<QLabel>("hallStatusText")->text().startsWith("Hall Sensors Okay.\n"));
    QCOMPARE(find<QLabel>("hallStandardLabel")->text(),
             QString("Bafang standard hall pattern detected."));
    QStringList row;
    for (int c = 0; c < 8; ++c)
        row << find<QTableWidget>("hallTable")->item(1, c)->text();
    // A 15 is shown as a dash. Here it stands at positions 0 and 7, the two that are 15 in a table
    // with working sensors too.
    QCOMPARE(row, (QStringList{"-", "2", "4", "3", "0", "1", "5", "-"}));
    // Register 462 holds 864, and 864 / 72 is 12: the measured Kv has replaced the guess of 10.
    QCOMPARE(find<QDoubleSpinBox>("KvValue")->value(), 12.0);
    QVERIFY(wizard->frame()->back->isEnabled());
    wizard->frame()->next->click();
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::CompletionPage));
}

void tst_AutotuneWizard::spinningTestHallError()
{
    // Differs from the healthy table at position 4 only, where 15 takes the place of 0.
    QVERIFY(rig->sim.setRegisters(440, {15, 2, 4, 3, 15, 1, 5, 15}));
    QVERIFY(rig->readModel());
    toSpinningPage();
    runTest();
    // A hall error does not lead to an error page: the result page stays and hides the offset,
    // which means nothing without a valid pattern.
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::DynamicTestPage));
    QVERIFY(find<QWidget>("hallOffsetWidget")->isHidden());
    QVERIFY(!find<QLabel>("hallWarning")->isHidden());
    QCOMPARE(find<QLabel>("hallWarning")->text(), QString("Warning: Hall sensor error"));
    QCOMPARE(find<QLabel>("hallStatusText")->text(),
             QString("Invalid hall pattern detected. Sensors may be shorted together, or have "
                     "connection issues.\n"));
    QCOMPARE(find<QLabel>("hallStandardLabel")->text(), QString("Detected Hall Pattern:"));
    QCOMPARE(find<QTableWidget>("hallTable")->item(1, 4)->text(), QString("-"));
    // A passed static test ends with this read of the flash register. Its absence shows that a run
    // with a bad hall pattern does not get to the save.
    QVERIFY(!texts(rig->requests()).contains("read 1@511"));
}

void tst_AutotuneWizard::spinningTestStopsMotorOnAbort()
{
    QVERIFY(rig->sim.setDiscoveryPolls(-1));
    toSpinningPage();
    // Each reply is worth a second, so the test's time limit is reached after few polls.
    runTest(1000);
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::CommErrorPage));
    QCOMPARE(page()->objectName(), QString("CommError"));
    // The stop first; then the sensor type the test set to run the motor goes back.
    const QStringList sent = texts(rig->requests());
    // The order matters: the motor is stopped before its sensor type is touched. The 0 restored to
    // 77 is the value the rig gave it at the start.
    QCOMPARE(sent.mid(sent.size() - 2), (QStringList{"write 1@481 0", "write 1@77 0"}));
    auto *note = find<QLabel>("motorStopNote");
    QVERIFY(note);
    QVERIFY(note->text().startsWith("The motor discovery was stopped"));
}

void tst_AutotuneWizard::failedSpinPage()
{
    // A motor reporting 0 rpm with no fault bits set: the test has to notice the stall by the
    // speed alone.
    QVERIFY(rig->sim.setRegister(263, 0));
    QVERIFY(rig->sim.setRegister(258, 0));
    // Gives the page's rows differing values, so a row tied to the wrong parameter shows up: 106
    // is 300, 108 is 1200, 109 is 3000 and 110 is 500.
    QVERIFY(rig->sim.setRegisters(106, {300, 0, 1200, 3000, 500})); // 106..110
    QVERIFY(rig->readModel());
    toSpinningPage();
    runTest(2600);
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::MotionFaultErrorPage));
    QCOMPARE(page()->objectName(), QString("MotionFaultError"));
    // The same button as Back, under another caption; its old caption is checked again once it has
    // been used.
    QCOMPARE(wizard->frame()->back->text(), QString("Retest"));
    QVERIFY(!wizard->frame()->next->isEnabled());
    QVERIFY(find<QTextBrowser>("faultText")->toPlainText().startsWith(
        "The spinning autotune test could not complete properly"));
    // The discovery had ended before the stall was judged: no note about stopping it.
    QVERIFY(!find<QLabel>("motorStopNote"));

    // The rows show their parameters, and showing them changes nothing.
    const QList<int> modifiedBefore = rig->device.getModifiedParameters().keys();
    const QList<QPair<QString, int>> rows = {{"widget", 110}, {"widget_2", 106},
                                             {"widget_3", 109}, {"widget_4", 108},
                                             {"widget_6", 51}, {"widget_7", 52}};
    for (const auto &r : rows) {
        Parameter *p = rig->device.getParameter(r.second);
        QWidget *row = find<QWidget>(r.first);
        // The label takes its text from the parameter and not from the form, so the page follows
        // the model's names.
        QCOMPARE(row->findChild<QLabel *>()->text(), p->getName());
        QCOMPARE(row->findChild<QLabel *>()->toolTip(), p->getTooltip());
        auto *box = row->findChild<QDoubleSpinBox *>();
        QCOMPARE(box->value(), p->getValue());
        QCOMPARE(box->maximum(), 9999.0);
        // The unit a space after the number, as the main window's rows write it.
        QCOMPARE(box->suffix(), QLatin1Char(' ') + p->getUnits());
    }
    QCOMPARE(rig->device.getModifiedParameters().keys(), modifiedBefore);
    // An edit changes the parameter; Save Values writes it.
    find<QWidget>("widget_3")->findChild<QDoubleSpinBox *>()->setValue(1500);
    QCOMPARE(rig->device.getParameter(109)->getValue(), 1500.0);
    // Empties the controller's log, so that what is compared later comes from the buttons only.
    rig->clearLog();
    bool done = false;
    auto c = connect(rig->com, &CorvaneCom::comSuccess, this, [&] { done = true; });
    find<QPushButton>("saveValues")->click();
    QVERIFY(QTest::qWaitFor([&] { return done; }, 30000));
    QCOMPARE(rig->sim.registerValue(109), quint16(1500));
    // Clear Faults writes 508 and reads the status block.
    done = false;
    rig->clearLog();
    find<QPushButton>("clearFaults")->click();
    // Clear Faults sends two requests and the first success already sets the flag. Waiting for an
    // idle line as well lets the read arrive before the log is compared.
    QVERIFY(QTest::qWaitFor([&] { return done && rig->com->isIdle(); }, 30000));
    disconnect(c);
    QCOMPARE(texts(rig->requests()), (QStringList{"write 1@508 1", "read 42@258"}));
    // Retest leads back to the spinning test page.
    wizard->frame()->back->click();
    QCOMPARE(wizard->frame()->back->text(), QString("< Back"));
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::DynamicTestPage));
}

void tst_AutotuneWizard::cutOffMotorTest_data()
{
    QTest::addColumn<bool>("spinning");
    QTest::addColumn<bool>("portChanges");
    QTest::newRow("static, the port changes") << false << true;
    QTest::newRow("static, the controller falls silent") << false << false;
    QTest::newRow("spinning, the port changes") << true << true;
    QTest::newRow("spinning, the controller falls silent") << true << false;
}

// A motor test cut off during its discovery: nothing of it goes to the unit on another port,
// and a stop the unit under test could not confirm counts as no stop at all.
void tst_AutotuneWizard::cutOffMotorTest()
{
    // Both ways of cutting the line come at the same point of the discovery, so the rows differ
    // only in how the contact is lost.
    QFETCH(bool, spinning);
    QFETCH(bool, portChanges);
    // A second controller on its own port; its request count shows whether anything meant for the
    // first one strayed to it.
    ControllerSim other;
    QVERIFY(other.start());
    QVERIFY(rig->sim.setDiscoveryPolls(-1));
    int polls = 0;
    connect(rig->com, &CorvaneCom::registersRead, this, [&](int address, int count) {
        // The count goes up only for single reads of 481, as the earlier conditions end the
        // expression first. The handler returns for all but the third such read.
        if (address != 481 || count != 1 || ++polls != 3)
            return;
        // Leaves the signal handler first, so the port is not changed while com is still in the
        // middle of reporting a reply.
        QTimer::singleShot(0, this, [&] {
            if (portChanges)
                rig->com->setCurrentPortName(other.portPath());
            else
                rig->sim.setSilent(true);
        });
    });
    if (spinning)
        toSpinningPage();
    runTest(100);
    // Still 3 at the end: no poll was answered after the cut.
    QCOMPARE(polls, 3);
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::CommErrorPage));
    QCOMPARE(other.requestCount(), 0);
    // The first controller was left in discovery, as no stop order could reach it. That is why the
    // note must tell the user to switch it off.
    if (portChanges)
        QVERIFY(rig->sim.registerValue(481) != 0);
    auto *note = find<QLabel>("motorStopNote");
    QVERIFY(note);
    QVERIFY2(note->text().startsWith("The motor discovery could not be stopped. Switch the "
                                     "controller off"),
             qPrintable(note->text()));
}

// Three cuts at three moments make nine rows. The static test has no hall table to write, so it is
// cut only at the flash save.
void tst_AutotuneWizard::cutOffResultWrites_data()
{
    QTest::addColumn<bool>("spinning");
    QTest::addColumn<bool>("flashSave"); // false: the spinning test's hall-table write
    QTest::addColumn<int>("cut");        // 0 the port changes, 1 the port vanishes, 2 silence
    const QList<QPair<int, const char *>> cuts = {
        {0, "the port changes"}, {1, "the port vanishes"}, {2, "the controller falls silent"}};
    for (const auto &cut : cuts) {
        QTest::newRow(qPrintable(QStringLiteral("spinning, hall table, %1").arg(cut.second)))
            << true << false << cut.first;
        QTest::newRow(qPrintable(QStringLiteral("spinning, flash save, %1").arg(cut.second)))
            << true << true << cut.first;
        QTest::newRow(qPrintable(QStringLiteral("static, flash save, %1").arg(cut.second)))
            << false << true << cut.first;
    }
}

// A test cut off while it writes or saves its results, once the discovery has ended: a
// failure told as such, with nothing claimed about a motor that had already stopped, no second
// stop order, and for a flash save the word that nothing was saved in the controller's flash.
void tst_AutotuneWizard::cutOffResultWrites()
{
    // Arms the cut at a chosen moment, lets one more frame arrive, then breaks the contact and
    // checks what the wizard tells the user.
    QFETCH(bool, spinning);
    QFETCH(bool, flashSave);
    QFETCH(int, cut);
    ControllerSim other;
    QVERIFY(other.start());
    bool cutDone = false;
    // The cut comes once the frame sent next has reached the controller: a port closed before
    // the line has carried it away would take it along, sooner or later as the machine is
    // loaded.
    int before = 0;
    QTimer cutter;
    cutter.setInterval(5);
    connect(&cutter, &QTimer::timeout, this, [&] {
        // Compares with the count taken when the cut was armed: armed at 40, it waits until the
        // controller has seen 41.
        if (rig->sim.requestCount() <= before)
            return;
        cutter.stop();
        if (cut == 0)
            rig->com->setCurrentPortName(other.portPath());
        else if (cut == 1)
            rig->sim.stop();
        else
            rig->sim.setSilent(true);
    });
    // May be called several times, since its trigger can fire again; only the first call arms the
    // timer.
    auto interrupt = [&] {
        if (cutDone)
            return;
        cutDone = true;
        before = rig->sim.requestCount();
        cutter.start();
    };
    Parameter *flash = rig->device.getParameter(511);
    if (flashSave) {
        // The flash command is on the wire.
        connect(flash, &Parameter::valueSet, this, [&] {
            // 32767 is the value that orders the save. Other values stored in this parameter, such
            // as a status read back, must not arm the cut.
            if (flash->getRawValue() == 32767)
                interrupt();
        });
    } else {
        // The hall offset write has ended: the hall table write goes out next.
        connect(rig->com, &CorvaneCom::comSuccess, this, [&] {
            if (wizard->dynamicTest()->currentStep() == 14)
                interrupt();
        });
    }
    // Attached before the test starts, so a failure reported at any point of the run is caught.
    QSignalSpy errors(rig->com, &CorvaneCom::errorMessage);
    if (spinning)
        toSpinningPage();
    runTest();
    QVERIFY(cutDone);
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::CommErrorPage));
    QCOMPARE(page()->objectName(), QString("CommError"));
    // Holds for the cut by port change above all: neither the rest of the results nor a save may
    // reach the other unit.
    QCOMPARE(other.requestCount(), 0);
    // The discovery had ended: no note about stopping it, and no order to stop it again.
    auto *note = find<QLabel>("motorStopNote");
    QVERIFY2(!note, qPrintable(note ? note->text() : QString()));
    // With the port gone the simulator has been stopped, so its log is not consulted for that row.
    if (cut != 1) {
        const QStringList sent = texts(rig->requests());
        QVERIFY2(!sent.contains("write 1@481 0"), qPrintable(sent.join(", ")));
        // Proves that the write in question had reached the controller before the cut, so the row
        // tests the moment its name gives.
        QVERIFY2(sent.contains(flashSave ? "write 1@511 32767" : "write 8@80 15 2 4 3 0 1 5 15"),
                 qPrintable(sent.join(", ")));
    }
    QVERIFY(!errors.isEmpty());
    if (flashSave) {
        // The last message counts, and its text is the signal's second argument.
        const QString text = errors.last().at(1).toString();
        QVERIFY2(text.contains("The save could not be confirmed"), qPrintable(text));
    }
}

// A row of the failed spinning test page shows its parameter's value even beyond the box's
// usual range, and showing it writes nothing back.
void tst_AutotuneWizard::failedSpinRowsShowTheModelsValue_data()
{
    // Each parameter is tried in both orders, as on the static page: already held when the row is
    // built, and arriving afterwards.
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("beforeBuilt");
    QTest::newRow("alignment hold time, already held") << "widget" << 110 << true;
    QTest::newRow("alignment hold time, arriving") << "widget" << 110 << false;
    QTest::newRow("current regulator bandwidth, already held") << "widget_6" << 51 << true;
    QTest::newRow("current regulator bandwidth, arriving") << "widget_6" << 51 << false;
}

void tst_AutotuneWizard::failedSpinRowsShowTheModelsValue()
{
    QFETCH(QString, row);
    QFETCH(int, address);
    QFETCH(bool, beforeBuilt);
    Parameter *p = rig->device.getParameter(address);
    if (beforeBuilt)
        p->setRawValue(12000);
    // Taken after the early store, so that for those rows only the building of the page could
    // alter the list.
    const QList<int> modifiedBefore = rig->device.getModifiedParameters().keys();
    // Calls the error handler directly to get the page without a failed run, which would fill the
    // model with values from the controller.
    wizard->handleDynamicErrors(DynamicAutotune::MotionFaultError);
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::MotionFaultErrorPage));
    QSignalSpy edits(p, &Parameter::valueSet);
    if (!beforeBuilt)
        p->setRawValue(12000);
    auto *box = find<QWidget>(row)->findChild<QDoubleSpinBox *>();
    QVERIFY(box);
    QCOMPARE(box->value(), p->getValue());
    // The usual limit is 9999, so the box must have been widened before it took 12000; otherwise
    // it would show the limit.
    QVERIFY(box->maximum() >= p->getValue());
    QCOMPARE(p->getRawValue(), 12000);
    // Only the model's own store; nothing came back from the box.
    QCOMPARE(edits.size(), beforeBuilt ? 0 : 1);
    // Compared only where nothing was stored after the list was taken; in the other rows the late
    // store itself could change it.
    if (beforeBuilt)
        QCOMPARE(rig->device.getModifiedParameters().keys(), modifiedBefore);
}

// Creates the application object and runs the slots one after another in a single process.
QTEST_MAIN(tst_AutotuneWizard)
#include "tst_autotunewizard.moc"
