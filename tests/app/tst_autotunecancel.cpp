#include "mainwindow.h"

#include "autotunewizard.h"
#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "dialogseam.h"
#include "dynamicautotune.h"
#include "exchangewait.h"
#include "listunsavedparams.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simunit.h"
#include "simwindow.h"
#include "staticautotune.h"
#include "uiseamscript.h"
#include "windowgestures.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QWindow>
#include <QtTest>

using Probe = MainWindowProbe;

// The autotune wizard closed before it wrote anything leaves every parameter as it was when it
// opened: what the user typed on its pages (the Kv guess, the pole pairs) is gone from the
// window, from the unsaved list and from the next Save, on the wire against the simulated
// controller. Finished, or closed once a test ran, it leaves what its pages hold; a word the
// controller sent meanwhile stays the controller's. A spinning test that ends without a result
// leaves nothing of what it wrote to run the motor for a Save to send.
class tst_AutotuneCancel : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void closedBeforeAnyTest_data();
    void closedBeforeAnyTest();
    void closedOnceItStands_data();
    void closedOnceItStands();
    void failedSpinPutsBack_data();
    void failedSpinPutsBack();
    void lineLostAtStaticTestWrite();
    void putBackWritesControllersWord();
    void secondSpinAfterLostLine();
    void putBackKeepsUnflashedWord();
    void portChangeInTestLeavesNextUnitAlone_data();
    void portChangeInTestLeavesNextUnitAlone();
    void unansweredResultWrite_data() { unansweredWriteTable(false); }
    void unansweredResultWrite() { unansweredTestWrite(false); }
    void unansweredSpinWrite_data() { unansweredWriteTable(true); }
    void unansweredSpinWrite() { unansweredTestWrite(true); }
    void discoveryLeftRunningEndsOnReturn_data();
    void discoveryLeftRunningEndsOnReturn();

private:
    void unansweredWriteTable(bool spinning);
    void unansweredTestWrite(bool spinning);
};

namespace {

using Registers = SimWindow::Registers;

constexpr int ratedVoltage = 70;
constexpr int kv = 72;
constexpr int polePairs = 78;
constexpr int maximumSpeed = 229;
// Kv 10.00 RPM/V at a rated 52 V, 10 pole pairs.
constexpr int voltsOfUnit = 52;
constexpr int kvOfUnit = 10 * voltsOfUnit;
constexpr int polePairsOfUnit = 10;
const Registers unit = {{256, plainSupportedFirmware}, {238, 1111}, {ratedVoltage, voltsOfUnit},
                        {kv, kvOfUnit}, {polePairs, polePairsOfUnit}, {maximumSpeed, 25 * 256}};
constexpr int ls = 74;
constexpr int rs = 75;
constexpr int sensorType = 77;
constexpr int hallOffset = 79;
constexpr int torqueCommand = 477;
constexpr int spinupTime = 109;
constexpr int hallStartSensorlessRun = 1;
constexpr int sensorless = 2;
// A Hall-sensor motor at rest that spins when the controller's discovery runs it.
const Registers hallMotor =
    with(unit, {{sensorType, hallStartSensorlessRun}, {spinupTime, 3000}, {263, 300}, {282, 64},
                {283, 64}, {284, 64}, {440, 15}, {441, 2}, {442, 4}, {443, 3}, {444, 0},
                {445, 1}, {446, 5}, {447, 15}, {460, 24599}, {462, 12 * voltsOfUnit}});

enum Closing { CancelButton, CloseButton, EscapeKey };
enum Stand { Finish, CancelAfterFailedSpin, CancelAfterTorqueRead };
enum SpinEnd { FaultBeforeSpin, FaultAfterSpin, LineLostInSpin, LineLostAtSensorTypeWrite };
enum WriteFault { RepliesLost, Refused };

// The user types into a box and ends the edit with Return.
void typeInto(QAbstractSpinBox* box, const QString& text)
{
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// The user clicks into a field of the wizard, types and leaves it with Tab.
void typeIntoField(QAbstractSpinBox* box, const QString& text)
{
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(box->hasFocus());
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Tab);
    QVERIFY(!box->hasFocus());
}

// An edit on the Dev Screen: the register picked, its value typed.
void editOnDevScreen(MainWindow& w, int address, const QString& value)
{
    showTab(w, Probe::devScreenTabIndex(w));
    typeInto(child<QSpinBox>(w, "addressInput"), QString::number(address));
    typeInto(child<QDoubleSpinBox>(w, "valueDisplay"), value);
}

// The addresses the unsaved list names.
QList<int> unsavedListed(Corvane* device)
{
    ListUnsavedParams list(device);
    QList<int> listed;
    const auto* text = list.findChild<QTextEdit*>(QStringLiteral("unsaved_list"));
    for (const QString& line : text->toPlainText().split(QLatin1Char('\n'))) {
        bool ok = false;
        const int address = line.section(QLatin1Char(' '), 0, 0).remove(QChar(0x00B3)).toInt(&ok);
        if (ok)
            listed << address;
    }
    return listed;
}

// The user opens the wizard from its button, as the window runs it, and it takes the keyboard.
QPointer<AutotuneWizard> openWizard(MainWindow& w)
{
    QPointer<AutotuneWizard> wizard;
    DialogSeam::setRunner([&wizard](QDialog* dialog) {
        wizard = qobject_cast<AutotuneWizard*>(dialog);
        dialog->show();
        return int(QDialog::Accepted);
    });
    auto* launcher = child<QPushButton>(w, "autotuneWizard");
    if (!launcher->isEnabled())
        return nullptr;
    QTest::mouseClick(launcher, Qt::LeftButton);
    if (!wizard || !QTest::qWaitForWindowExposed(wizard))
        return nullptr;
    wizard->activateWindow();
    if (!QTest::qWaitForWindowActive(wizard))
        return nullptr;
    return wizard;
}

QDoubleSpinBox* pageInput(AutotuneWizard* wizard, const char* name)
{
    return wizard->currentPage()->findChild<QDoubleSpinBox*>(QLatin1String(name));
}

void clickFrameButton(AutotuneWizard* wizard, const char* name)
{
    auto* button = wizard->findChild<QPushButton*>(QLatin1String(name));
    QVERIFY(button && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

// The page's launch button, clicked; waits until the test (or the motor check) is over.
void launchTest(SimWindow& s, AutotuneWizard* wizard)
{
    auto* launch = wizard->currentPage()->findChild<QPushButton*>(QStringLiteral("launch"));
    QVERIFY(launch && launch->isEnabled());
    const int boxesBefore = s.boxes.messages().size();
    bool ended = false;
    auto a = QObject::connect(wizard->staticTest(), &StaticAutotune::stopLog, wizard,
                              [&ended] { ended = true; });
    auto b = QObject::connect(wizard->dynamicTest(), &DynamicAutotune::stopLog, wizard,
                              [&ended] { ended = true; });
    QTest::mouseClick(launch, Qt::LeftButton);
    // A test's end, or the box of a motor check that starts none.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return (ended || s.boxes.messages().size() > boxesBefore) && wizard
                && !wizard->isTestRunning();
        },
        60000));
    QObject::disconnect(a);
    QObject::disconnect(b);
}

// The controller raises a fault while the spinning test's motor runs, found by the status read
// after the spin.
QMetaObject::Connection raiseFaultAfterSpin(SimWindow& s, DynamicAutotune* test)
{
    return QObject::connect(Probe::com(*s.w), &CorvaneCom::comSuccess, test, [&s, test] {
        if (test->currentStep() == 10)
            QVERIFY(s.sim.setRegister(258, 0x0002));
    });
}

// The next Save, made for another change: what it writes, once its flash save is confirmed.
QList<QByteArray> saveAnotherChange(SimWindow& s)
{
    MainWindow& w = *s.w;
    editOnDevScreen(w, maximumSpeed, QStringLiteral("30.0"));
    if (!Probe::device(w)->getModifiedParameters().contains(maximumSpeed))
        return {};
    s.sim.clearLog();
    QSignalSpy flashed(Probe::com(w), &CorvaneCom::flashSaveComplete);
    auto* save = child<QPushButton>(w, "writeAllDev");
    if (!save->isEnabled())
        return {};
    QTest::mouseClick(save, Qt::LeftButton);
    if (!waitOnExchangeFor(flashed, Probe::com(w), &s.sim, QStringLiteral("the Save's flash save")))
        return {};
    s.settle();
    return s.sim.requests();
}

// The window counts the unit connected, has read it in full and the line has fallen quiet.
bool readInFull(SimWindow& s)
{
    MainWindow& w = *s.w;
    return QTest::qWaitFor(
               [&] {
                   return Probe::isConnected(w) && Probe::device(w)->isValidated()
                       && Probe::com(w)->isIdle();
               },
               30000)
        && s.settle();
}

// The window with its connection monitor on the unit, read in full. What the window's limits
// moved of a unit that holds 0 in most registers is saved first: nothing is unsaved.
bool watchedOn(SimWindow& s, const SimWindow::Registers& unit)
{
    s.boxes.allowMessages();
    return s.start(unit, SimWindow::WatchedWindow) && s.plugIn() && readInFull(s)
        && saveParameters(s) && Probe::device(*s.w)->getModifiedParameters().isEmpty();
}

// What the frames among the requests wrote to the address, in order.
QList<int> wordsWritten(const QList<QByteArray>& requests, int address)
{
    QList<int> words;
    for (const QByteArray& r : requests) {
        const int word = wordWritten({r}, address);
        if (word >= 0)
            words << word;
    }
    return words;
}

// The wizard opened, on its spinning test's page.
QPointer<AutotuneWizard> onSpinPage(MainWindow& w)
{
    QPointer<AutotuneWizard> wizard = openWizard(w);
    if (!wizard)
        return nullptr;
    clickFrameButton(wizard, "next"); // the warning
    clickFrameButton(wizard, "next"); // the spinning test page
    if (wizard->currentPageType() != int(AutotuneWizard::DynamicTestPage))
        return nullptr;
    return wizard;
}

} // namespace

// The sensor type changed on the Dev Screen and not saved; the spinning test writes its own, and
// the controller faults after the spin. The put-back gives the controller the word it held
// before the test, not the user's unsaved one, which stays in the window, marked, for the next
// Save.
void tst_AutotuneCancel::putBackWritesControllersWord()
{
    SimWindow s(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n"));
    QVERIFY(s.start(hallMotor));
    s.boxes.allowMessages();
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(s.connect());
    QVERIFY(s.sim.setDiscoveryPolls(0));
    editOnDevScreen(w, sensorType, QStringLiteral("0"));
    QCOMPARE(device->getParameter(sensorType)->getRawValue(), 0);
    showTab(w, 0);

    QPointer<AutotuneWizard> wizard = onSpinPage(w);
    QVERIFY(wizard);
    s.sim.clearLog();
    const auto fault = raiseFaultAfterSpin(s, wizard->dynamicTest());
    launchTest(s, wizard);
    disconnect(fault);
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::MotionFaultErrorPage));
    QVERIFY(s.markerAnswered());
    const QList<int> written = wordsWritten(s.sim.requests(), sensorType);
    QVERIFY(!written.isEmpty());
    QCOMPARE(written.last(), hallStartSensorlessRun);
    QVERIFY(!written.contains(0));
    QCOMPARE(s.sim.registerValue(sensorType), quint16(hallStartSensorlessRun));
    QCOMPARE(device->getParameter(sensorType)->getRawValue(), 0);
    QVERIFY2(rowLabel(w, sensorType).endsWith(QLatin1String("**")),
             qPrintable(rowLabel(w, sensorType)));
    QVERIFY(s.sim.setRegister(258, 0));
    clickFrameButton(wizard, "cancel");
    QTRY_VERIFY(wizard.isNull());
    const QList<QByteArray> requests = saveAnotherChange(s);
    QCOMPARE(wordWritten(requests, sensorType), 0);
}

// A spin cut by a lost line, then a second spin on the same wizard once the line is back, which
// ends on a fault: the second one puts back what it wrote, as any failed spin does.
void tst_AutotuneCancel::secondSpinAfterLostLine()
{
    SimWindow s(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n"));
    QVERIFY(s.start(hallMotor));
    s.boxes.allowMessages();
    MainWindow& w = *s.w;
    QVERIFY(s.connect());
    QVERIFY(s.sim.setDiscoveryPolls(-1));
    QPointer<AutotuneWizard> wizard = onSpinPage(w);
    QVERIFY(wizard);
    DynamicAutotune* test = wizard->dynamicTest();
    const auto silence = connect(Probe::com(w), &CorvaneCom::comSuccess, this, [&] {
        if (test->currentStep() == 9)
            QVERIFY(s.sim.setSilent(true));
    });
    launchTest(s, wizard);
    disconnect(silence);
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::CommErrorPage));
    QCOMPARE(s.sim.registerValue(sensorType), quint16(sensorless));

    // Back on the line: the unit stopped and was switched off and on.
    QVERIFY(s.sim.setSilent(false));
    QVERIFY(SimWindow::load(s.sim, hallMotor));
    QVERIFY(s.sim.setDiscoveryPolls(0));
    QTest::mouseClick(child<QPushButton>(w, "readAll"), Qt::LeftButton);
    QVERIFY(readAfterReturn(s));
    clickFrameButton(wizard, "back"); // the static test page
    clickFrameButton(wizard, "next"); // the warning
    clickFrameButton(wizard, "next"); // the spinning test page
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::DynamicTestPage));
    s.sim.clearLog();
    const auto fault = raiseFaultAfterSpin(s, test);
    launchTest(s, wizard);
    disconnect(fault);
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::MotionFaultErrorPage));
    QVERIFY(s.markerAnswered());
    QCOMPARE(wordsWritten(s.sim.requests(), sensorType).value(0), sensorless);
    QCOMPARE(s.sim.registerValue(sensorType), quint16(hallStartSensorlessRun));
    QVERIFY(s.sim.setRegister(258, 0));
    clickFrameButton(wizard, "cancel");
    QTRY_VERIFY(wizard.isNull());
}

namespace {

// 12 pole pairs in the unit's working memory and not in its flash: the Dev Screen's Save, its
// flash save refused while the motor runs.
bool leavePolePairsUnflashed(SimWindow& s)
{
    MainWindow& w = *s.w;
    editOnDevScreen(w, polePairs, QStringLiteral("12"));
    if (!s.sim.setFlashReadback(0) || !s.sim.setRegister(torqueCommand, 100))
        return false;
    QSignalSpy refused(Probe::com(w), &CorvaneCom::motorRunning);
    QTest::mouseClick(child<QPushButton>(w, "writeAllDev"), Qt::LeftButton);
    return waitOnExchangeFor(refused, Probe::com(w), &s.sim,
                             QStringLiteral("the flash save refused while the motor runs"))
        && s.markerAnswered() && s.sim.registerValue(polePairs) == 12;
}

} // namespace

// The pole pairs saved and written, but the flash save refused while the motor ran: the unit
// holds them in its working memory alone, marked. A failed spin writes the same word for its
// run; taken back, the word is still unflashed, marked, and the next Save flashes it.
void tst_AutotuneCancel::putBackKeepsUnflashedWord()
{
    SimWindow s(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n"));
    QVERIFY(s.start(hallMotor));
    s.boxes.allowMessages();
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(s.connect());
    QVERIFY(leavePolePairsUnflashed(s));
    QVERIFY(rowLabel(w, polePairs).endsWith(QLatin1String("**")));
    QVERIFY(s.sim.clearFaults());
    QVERIFY(s.sim.setRegister(torqueCommand, 0));
    QVERIFY(s.sim.setDiscoveryPolls(0));
    showTab(w, 0);

    QPointer<AutotuneWizard> wizard = onSpinPage(w);
    QVERIFY(wizard);
    const auto fault = raiseFaultAfterSpin(s, wizard->dynamicTest());
    launchTest(s, wizard);
    disconnect(fault);
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::MotionFaultErrorPage));
    QVERIFY(s.sim.setRegister(258, 0));
    clickFrameButton(wizard, "cancel");
    QTRY_VERIFY(wizard.isNull());
    QCOMPARE(s.sim.registerValue(polePairs), quint16(12));
    QCOMPARE(device->getParameter(polePairs)->getRawValue(), 12);
    QVERIFY2(rowLabel(w, polePairs).endsWith(QLatin1String("**")),
             qPrintable(rowLabel(w, polePairs)));
    QVERIFY(device->getUnflashedWrites().contains(polePairs));
    const QList<QByteArray> requests = saveAnotherChange(s);
    QCOMPARE(wordWritten(requests, polePairs), 12);
    QVERIFY(!rowLabel(w, polePairs).endsWith(QLatin1String("**")));
}

void tst_AutotuneCancel::portChangeInTestLeavesNextUnitAlone_data()
{
    QTest::addColumn<bool>("spinning");
    QTest::newRow("the static test") << false;
    QTest::newRow("the spinning test") << true;
}

// The pole pairs are A's unflashed word (its flash save refused while the motor ran), and the
// motor test writes the same word for its run; while the controller's discovery runs, the user
// picks the port of unit B, which holds the same pole pairs in its flash. The test is cut off on
// A's line: what it takes back of its writes is A's, and B, read in full, shows its pole pairs
// as its own, unmarked, and its next Save writes none.
void tst_AutotuneCancel::portChangeInTestLeavesNextUnitAlone()
{
    QFETCH(bool, spinning);
    constexpr int polePairsOfB = 12;
    SimWindow s(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n"));
    ControllerSim b;
    QVERIFY(s.start(hallMotor));
    QVERIFY(b.start());
    QVERIFY(SimWindow::load(b, with(hallMotor, {{238, 2222}, {polePairs, polePairsOfB}})));
    s.boxes.allowMessages();
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QComboBox* ports = Probe::portSelector(w);
    // B's port listed first: A's, plugged in after it, goes above it.
    w.addPortToDropdown(SerialPortEntry(b.portPath()));
    QVERIFY(s.connect());
    QCOMPARE(ports->currentText(), s.sim.portPath());
    QCOMPARE(ports->itemText(ports->currentIndex() + 1), b.portPath());
    QVERIFY(leavePolePairsUnflashed(s));
    QVERIFY(device->getUnflashedWrites().contains(polePairs));
    QVERIFY(s.sim.clearFaults());
    QVERIFY(s.sim.setRegister(torqueCommand, 0));
    QVERIFY(s.sim.setDiscoveryPolls(-1));
    showTab(w, 0);

    QPointer<AutotuneWizard> wizard = spinning ? onSpinPage(w) : openWizard(w);
    QVERIFY(wizard);
    // The second poll of the discovery mode is answered: the motor is in discovery.
    constexpr int discoveryMode = 481;
    int polls = 0;
    bool picked = false;
    const auto pick = connect(Probe::com(w), &CorvaneCom::registersRead, this,
                              [&](int address, int count) {
        if (address != discoveryMode || count != 1 || ++polls != 2)
            return;
        picked = true;
        // The user picks B's port, below A's, with the keyboard.
        QTimer::singleShot(0, this, [&] {
            ports->setFocus();
            QTest::keyClick(ports, Qt::Key_Down);
        });
    });
    launchTest(s, wizard);
    disconnect(pick);
    QVERIFY(picked);
    QCOMPARE(Probe::com(w)->getPortName(), b.portPath());
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::CommErrorPage));
    clickFrameButton(wizard, "cancel");
    QTRY_VERIFY(wizard.isNull());

    w.controllerConnected();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return Probe::isConnected(w) && device->isValidated() && Probe::com(w)->isIdle()
                && device->getParameter(238)->getRawValue() == 2222;
        },
        30000));
    QVERIFY(s.settle(&b));
    QCOMPARE(device->getParameter(polePairs)->getRawValue(), polePairsOfB);
    QVERIFY2(!rowLabel(w, polePairs).endsWith(QLatin1String("**")),
             qPrintable(rowLabel(w, polePairs)));
    QVERIFY(!device->getModifiedParameters().contains(polePairs));
    QVERIFY(!device->getUnflashedWrites().contains(polePairs));
    b.clearLog();
    editOnDevScreen(w, maximumSpeed, QStringLiteral("30.0"));
    QVERIFY(device->getModifiedParameters().contains(maximumSpeed));
    QSignalSpy flashed(Probe::com(w), &CorvaneCom::flashSaveComplete);
    QTest::mouseClick(child<QPushButton>(w, "writeAllDev"), Qt::LeftButton);
    QVERIFY(waitOnExchangeFor(flashed, Probe::com(w), &b, QStringLiteral("the Save's flash save")));
    QVERIFY(s.settle(&b));
    QCOMPARE(wordWritten(b.requests(), maximumSpeed), 30 * 256);
    QCOMPARE(wordWritten(b.requests(), polePairs), -1);
    QCOMPARE(b.registerValue(polePairs), quint16(polePairsOfB));
}

void tst_AutotuneCancel::cleanup()
{
    DialogSeam::setRunner({});
}

void tst_AutotuneCancel::closedBeforeAnyTest_data()
{
    QTest::addColumn<int>("closing");
    // Kv as edited in the window before the wizard opened, empty: as the unit holds it.
    QTest::addColumn<QString>("kvBefore");
    QTest::addColumn<bool>("typedPolePairs");

    QTest::newRow("Cancel, Kv typed") << int(CancelButton) << QString() << false;
    QTest::newRow("close button, Kv and pole pairs typed")
        << int(CloseButton) << QString() << true;
    QTest::newRow("Escape, Kv and pole pairs typed") << int(EscapeKey) << QString() << true;
    QTest::newRow("Cancel, Kv edited in the window before")
        << int(CancelButton) << QStringLiteral("15.00") << true;
}

void tst_AutotuneCancel::closedBeforeAnyTest()
{
    QFETCH(int, closing);
    QFETCH(QString, kvBefore);
    QFETCH(bool, typedPolePairs);

    SimWindow s(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n"));
    QVERIFY(s.start(unit));
    s.boxes.allowMessages();
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(s.connect());
    QVERIFY(device->isValidated());

    if (!kvBefore.isEmpty())
        editOnDevScreen(w, kv, kvBefore);
    // What the window holds as the wizard opens.
    const int kvAtOpen = device->getParameter(kv)->getRawValue();
    const QMap<int, int> unsavedAtOpen = device->getModifiedParameters();
    const QString kvLabelAtOpen = rowLabel(w, kv);
    const QList<int> listedAtOpen = unsavedListed(device);
    QCOMPARE(kvAtOpen, kvBefore.isEmpty() ? kvOfUnit : 15 * voltsOfUnit);
    QCOMPARE(kvLabelAtOpen.endsWith(QLatin1String("**")), !kvBefore.isEmpty());

    QPointer<AutotuneWizard> wizard = openWizard(w);
    QVERIFY(wizard);

    // The first page's guesses, typed as the user types them.
    auto* kvInput = pageInput(wizard, "KvInput");
    auto* polePairsInput = pageInput(wizard, "polePairsInput");
    QVERIFY(kvInput && polePairsInput);
    typeIntoField(kvInput, QStringLiteral("20.00"));
    QCOMPARE(device->getParameter(kv)->getRawValue(), 20 * voltsOfUnit);
    if (typedPolePairs) {
        typeIntoField(polePairsInput, QStringLiteral("14"));
        QCOMPARE(device->getParameter(polePairs)->getRawValue(), 14);
    }
    // The guesses stand in the window while the wizard is open.
    QVERIFY(rowLabel(w, kv).endsWith(QLatin1String("**")));

    switch (closing) {
    case CancelButton:
        QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("cancel")),
                          Qt::LeftButton);
        break;
    case CloseButton: {
        // What the window system sends when its close button is clicked.
        QCloseEvent close;
        QCoreApplication::sendEvent(wizard->windowHandle(), &close);
        break;
    }
    case EscapeKey:
        QTest::keyClick(wizard, Qt::Key_Escape);
        break;
    }
    QTRY_VERIFY(wizard.isNull());

    // Every parameter as it was when the wizard opened.
    QCOMPARE(device->getParameter(kv)->getRawValue(), kvAtOpen);
    QCOMPARE(device->getParameter(polePairs)->getRawValue(), polePairsOfUnit);
    QCOMPARE(device->getModifiedParameters(), unsavedAtOpen);
    QCOMPARE(rowLabel(w, kv), kvLabelAtOpen);
    QVERIFY2(!rowLabel(w, polePairs).endsWith(QLatin1String("**")),
             qPrintable(rowLabel(w, polePairs)));
    QCOMPARE(unsavedListed(device), listedAtOpen);

    // The next Save, made for another change, writes that change and what stood before the
    // wizard opened, nothing typed in it.
    const QList<QByteArray> requests = saveAnotherChange(s);
    QVERIFY(SimWindow::writes(requests, maximumSpeed));
    QCOMPARE(SimWindow::writes(requests, kv), !kvBefore.isEmpty());
    QVERIFY(!SimWindow::writes(requests, polePairs));
    QCOMPARE(s.sim.registerValue(kv), quint16(kvAtOpen));
    QCOMPARE(s.sim.registerValue(polePairs), quint16(polePairsOfUnit));
    QVERIFY(device->getModifiedParameters().isEmpty());
}

void tst_AutotuneCancel::closedOnceItStands_data()
{
    QTest::addColumn<int>("stand");

    QTest::newRow("Finish") << int(Finish);
    // A starting value typed on the failed spin's page, after the test ran.
    QTest::newRow("Cancel after a test ran") << int(CancelAfterFailedSpin);
    // The motor check reads the torque command, which the throttle has moved since the window
    // read it: no test starts, and the guess goes back.
    QTest::newRow("Cancel after the motor check read a new torque command")
        << int(CancelAfterTorqueRead);
}

void tst_AutotuneCancel::closedOnceItStands()
{
    QFETCH(int, stand);

    SimWindow s(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n"));
    QVERIFY(s.start(hallMotor));
    s.boxes.allowMessages();
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(s.connect());
    QVERIFY(device->isValidated());
    QVERIFY(s.sim.setDiscoveryPolls(0));
    const int torqueAtOpen = device->getParameter(torqueCommand)->getRawValue();
    constexpr int torqueMeanwhile = 200;
    if (stand == CancelAfterTorqueRead)
        QVERIFY(s.sim.setRegister(torqueCommand, torqueMeanwhile));

    QPointer<AutotuneWizard> wizard = openWizard(w);
    QVERIFY(wizard);
    typeIntoField(pageInput(wizard, "KvInput"), QStringLiteral("20.00"));
    QCOMPARE(device->getParameter(kv)->getRawValue(), 20 * voltsOfUnit);

    int spinupTyped = -1;
    switch (stand) {
    case Finish:
        clickFrameButton(wizard, "next"); // the warning
        clickFrameButton(wizard, "next"); // the spinning test page
        clickFrameButton(wizard, "next"); // the completion page
        QCOMPARE(wizard->findChild<QPushButton*>(QStringLiteral("next"))->text(),
                 QStringLiteral("Finish"));
        clickFrameButton(wizard, "next");
        break;
    case CancelAfterFailedSpin: {
        clickFrameButton(wizard, "next");
        clickFrameButton(wizard, "next");
        const auto fault = raiseFaultAfterSpin(s, wizard->dynamicTest());
        launchTest(s, wizard);
        disconnect(fault);
        QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::MotionFaultErrorPage));
        QDoubleSpinBox* spinup = nullptr;
        for (QWidget* row : wizard->currentPage()->findChildren<QWidget*>()) {
            if (row->property("address").toInt() == spinupTime)
                spinup = row->findChild<QDoubleSpinBox*>();
        }
        QVERIFY(spinup);
        typeIntoField(spinup, QStringLiteral("4000"));
        spinupTyped = device->getParameter(spinupTime)->getRawValue();
        QVERIFY(spinupTyped != wordIn(hallMotor, spinupTime));
        clickFrameButton(wizard, "cancel");
        break;
    }
    case CancelAfterTorqueRead:
        launchTest(s, wizard);
        QVERIFY(s.boxes.messageTitles().contains(QStringLiteral("Motor is Running")));
        QCOMPARE(device->getParameter(torqueCommand)->getRawValue(), torqueMeanwhile);
        clickFrameButton(wizard, "cancel");
        break;
    }
    QTRY_VERIFY(wizard.isNull());

    // What the pages hold stands once finished or once a test ran.
    const bool kvKept = stand != CancelAfterTorqueRead;
    const int kvNow = kvKept ? 20 * voltsOfUnit : kvOfUnit;
    QCOMPARE(device->getParameter(kv)->getRawValue(), kvNow);
    QCOMPARE(rowLabel(w, kv).endsWith(QLatin1String("**")), kvKept);
    if (spinupTyped >= 0) {
        QCOMPARE(device->getParameter(spinupTime)->getRawValue(), spinupTyped);
        QVERIFY(rowLabel(w, spinupTime).endsWith(QLatin1String("**")));
    }
    // The torque command is the controller's word, whatever the window held of it before.
    const int torqueNow = stand == CancelAfterTorqueRead ? torqueMeanwhile : torqueAtOpen;
    QCOMPARE(device->getParameter(torqueCommand)->getRawValue(), torqueNow);
    QVERIFY(!device->getModifiedParameters().contains(torqueCommand));

    QVERIFY(s.sim.setRegister(258, 0));
    const QList<QByteArray> requests = saveAnotherChange(s);
    QVERIFY(SimWindow::writes(requests, maximumSpeed));
    QCOMPARE(wordWritten(requests, kv), kvKept ? kvNow : -1);
    QCOMPARE(wordWritten(requests, spinupTime), spinupTyped);
    QVERIFY(!SimWindow::writes(requests, torqueCommand));
    QCOMPARE(s.sim.registerValue(kv), quint16(kvNow));
    QCOMPARE(s.sim.registerValue(torqueCommand), quint16(torqueNow));
}

void tst_AutotuneCancel::failedSpinPutsBack_data()
{
    QTest::addColumn<int>("end");
    // The unit still holds the test's sensor type after the test: the window's own is marked
    // and the next Save writes it.
    QTest::addColumn<bool>("unitKeepsTestWord");
    // The connection monitor watches the line: it sets the unit aside when it falls silent,
    // and reads it in full when it is back.
    QTest::addColumn<bool>("watched");

    QTest::newRow("faults before the spin") << int(FaultBeforeSpin) << false << false;
    QTest::newRow("a fault after the spin") << int(FaultAfterSpin) << false << false;
    QTest::newRow("the line lost in the spin") << int(LineLostInSpin) << true << false;
    QTest::newRow("the line lost in the spin, the unit back")
        << int(LineLostInSpin) << true << true;
    QTest::newRow("the line lost at the sensor type's write, the unit back")
        << int(LineLostAtSensorTypeWrite) << false << true;
}

void tst_AutotuneCancel::failedSpinPutsBack()
{
    QFETCH(int, end);
    QFETCH(bool, unitKeepsTestWord);
    QFETCH(bool, watched);

    SimWindow s(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n"));
    QVERIFY(s.start(hallMotor, watched ? SimWindow::WatchedWindow : SimWindow::WindowMode));
    s.boxes.allowMessages();
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    if (watched)
        QVERIFY(s.plugIn() && readAfterReturn(s));
    else
        QVERIFY(s.connect());
    QVERIFY(device->isValidated());
    QVERIFY(s.sim.setDiscoveryPolls(end == LineLostInSpin ? -1 : 0));

    QPointer<AutotuneWizard> wizard = openWizard(w);
    QVERIFY(wizard);
    clickFrameButton(wizard, "next"); // the warning
    clickFrameButton(wizard, "next"); // the spinning test page
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::DynamicTestPage));

    // The controller as the test goes on: a fault it raises, or a line that falls silent.
    DynamicAutotune* test = wizard->dynamicTest();
    const auto fault = end == FaultAfterSpin ? raiseFaultAfterSpin(s, test)
                                             : QMetaObject::Connection();
    const auto onTheWire = connect(Probe::com(w), &CorvaneCom::comSuccess, this, [&] {
        if (end == LineLostInSpin && test->currentStep() == 9)
            QVERIFY(s.sim.setSilent(true));
        else if (end == LineLostAtSensorTypeWrite && test->currentStep() == 4)
            QVERIFY(s.sim.setSilent(true));
    });
    if (end == FaultBeforeSpin)
        QVERIFY(s.sim.setRegister(299, 0x0040));
    const int boxesBefore = s.boxes.messages().size();
    launchTest(s, wizard);
    disconnect(onTheWire);
    disconnect(fault);
    const int pageAfter = end == FaultBeforeSpin ? int(AutotuneWizard::FaultErrorPage)
        : end == FaultAfterSpin                 ? int(AutotuneWizard::MotionFaultErrorPage)
                                                : int(AutotuneWizard::CommErrorPage);
    QCOMPARE(wizard->currentPageType(), pageAfter);
    QCOMPARE(s.sim.registerValue(sensorType),
             quint16(unitKeepsTestWord ? sensorless : hallStartSensorlessRun));
    // Where the unit was last heard holding the test's sensor type, the page says so, and names
    // it as the test's; the pole pairs it holds as before.
    auto* note = wizard->currentPage()->findChild<QLabel*>(QStringLiteral("testValuesNote"));
    QCOMPARE(note != nullptr, unitKeepsTestWord);
    if (note) {
        QVERIFY2(note->text().contains(QLatin1String("values of the test's:\n"
                                                     "Motor Position Sensor Type: [2] Sensorless\n")),
                 qPrintable(note->text()));
        QVERIFY(!note->text().contains(QLatin1String("Pole Pairs")));
        QVERIFY(!note->text().contains(QLatin1String("switched off or restarted")));
    }
    QVERIFY(s.sim.setSilent(false));
    QVERIFY(s.sim.setRegister(258, 0));
    QVERIFY(s.sim.setRegister(299, 0));
    clickFrameButton(wizard, "cancel");
    QTRY_VERIFY(wizard.isNull());
    if (watched) {
        // The unit is back and read in full.
        QVERIFY(readAfterReturn(s));
    }
    // Nothing of the test's comes back as a value the unit lost.
    QVERIFY(!s.boxes.messageTitles().mid(boxesBefore).contains(QStringLiteral("Values Not Saved")));

    // The window holds the sensor type and the pole pairs as they were before the test;
    // neither is the user's change where the unit holds them as before.
    QCOMPARE(device->getParameter(sensorType)->getRawValue(), hallStartSensorlessRun);
    QCOMPARE(device->getParameter(polePairs)->getRawValue(), polePairsOfUnit);
    QCOMPARE(rowLabel(w, sensorType).endsWith(QLatin1String("**")), unitKeepsTestWord);
    QVERIFY2(!rowLabel(w, polePairs).endsWith(QLatin1String("**")),
             qPrintable(rowLabel(w, polePairs)));

    const QList<QByteArray> requests = saveAnotherChange(s);
    QVERIFY(SimWindow::writes(requests, maximumSpeed));
    QCOMPARE(wordWritten(requests, sensorType), unitKeepsTestWord ? hallStartSensorlessRun : -1);
    QVERIFY(!SimWindow::writes(requests, polePairs));
    QCOMPARE(s.sim.registerValue(sensorType), quint16(hallStartSensorlessRun));
    QCOMPARE(s.sim.registerValue(polePairs), quint16(polePairsOfUnit));
}

// The line falls silent as the static test writes the motor's values, and the watched unit comes
// back: it never held them, so none is named as a value it lost; the guess typed on the page is
// still the user's change, the other words of the write are the unit's own.
void tst_AutotuneCancel::lineLostAtStaticTestWrite()
{
    SimWindow s(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n"));
    QVERIFY(s.start(hallMotor, SimWindow::WatchedWindow));
    s.boxes.allowMessages();
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(s.plugIn() && readAfterReturn(s));

    QPointer<AutotuneWizard> wizard = openWizard(w);
    QVERIFY(wizard);
    typeIntoField(pageInput(wizard, "KvInput"), QStringLiteral("20.00"));
    // Silent once the motor check has read the torque command: the test's write goes unanswered.
    const auto onTheWire = connect(Probe::com(w), &CorvaneCom::registersRead, this,
                                   [&s](int address, int count) {
                                       if (address == torqueCommand && count == 1)
                                           QVERIFY(s.sim.setSilent(true));
                                   });
    const int boxesBefore = s.boxes.messages().size();
    launchTest(s, wizard);
    disconnect(onTheWire);
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::CommErrorPage));
    QCOMPARE(s.sim.registerValue(kv), quint16(kvOfUnit));
    QVERIFY(s.sim.setSilent(false));
    clickFrameButton(wizard, "cancel");
    QTRY_VERIFY(wizard.isNull());
    QVERIFY(readAfterReturn(s));

    QVERIFY2(!s.boxes.messageTitles().mid(boxesBefore).contains(QStringLiteral("Values Not Saved")),
             qPrintable(s.boxes.messageTexts().join(QLatin1String(" | "))));
    QCOMPARE(device->getParameter(kv)->getRawValue(), 20 * voltsOfUnit);
    QVERIFY(rowLabel(w, kv).endsWith(QLatin1String("**")));
    for (const int address : {polePairs, sensorType})
        QVERIFY2(!rowLabel(w, address).endsWith(QLatin1String("**")),
                 qPrintable(rowLabel(w, address)));

    const QList<QByteArray> requests = saveAnotherChange(s);
    QCOMPARE(wordWritten(requests, kv), 20 * voltsOfUnit);
    QVERIFY(!SimWindow::writes(requests, polePairs));
    QVERIFY(!SimWindow::writes(requests, sensorType));
    QCOMPARE(s.sim.registerValue(kv), quint16(20 * voltsOfUnit));
}

void tst_AutotuneCancel::unansweredWriteTable(bool spinning)
{
    // The frame whose replies go astray: the register it starts at and how many it writes.
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("fault");
    // The connection monitor watches the line and reads the unit when it answers again.
    QTest::addColumn<bool>("watched");
    // Once the wizard is closed the user clicks Read Parameters, before the Save.
    QTest::addColumn<bool>("readAsked");
    // Before the test the user types a Kv of their own, and leaves it unsaved.
    QTest::addColumn<bool>("kvTyped");
    // How many times the test is launched, and fails, in a row.
    QTest::addColumn<int>("runs");

    if (!spinning) {
        QTest::newRow("every reply lost") << ls << 2 << int(RepliesLost) << true << false << false << 1;
        QTest::newRow("refused") << ls << 2 << int(Refused) << true << false << false << 1;
        QTest::newRow("every reply lost, no monitor")
            << ls << 2 << int(RepliesLost) << false << false << false << 1;
        return;
    }
    QTest::newRow("Kv, every reply lost") << kv << 1 << int(RepliesLost) << true << false << false << 1;
    QTest::newRow("Kv, refused") << kv << 1 << int(Refused) << true << false << false << 1;
    QTest::newRow("hall offset, every reply lost")
        << hallOffset << 1 << int(RepliesLost) << true << false << false << 1;
    QTest::newRow("hall offset, refused")
        << hallOffset << 1 << int(Refused) << true << false << false << 1;
    QTest::newRow("hall offset, every reply lost, no monitor")
        << hallOffset << 1 << int(RepliesLost) << false << false << false << 1;
    QTest::newRow("Kv, every reply lost, then Read Parameters")
        << kv << 1 << int(RepliesLost) << true << true << false << 1;
    QTest::newRow("hall offset, refused, then Read Parameters")
        << hallOffset << 1 << int(Refused) << true << true << false << 1;
    QTest::newRow("hall offset, every reply lost, no monitor, then Read Parameters")
        << hallOffset << 1 << int(RepliesLost) << false << true << false << 1;
    QTest::newRow("Kv, every reply lost, Kv typed first")
        << kv << 1 << int(RepliesLost) << true << false << true << 1;
    QTest::newRow("Kv, every reply lost, Kv typed first, then Read Parameters")
        << kv << 1 << int(RepliesLost) << true << true << true << 1;
    QTest::newRow("Kv, every reply lost, twice")
        << kv << 1 << int(RepliesLost) << true << false << false << 2;
    QTest::newRow("Kv, every reply lost, twice, then Read Parameters")
        << kv << 1 << int(RepliesLost) << true << true << false << 2;
}

// A write of the test goes unanswered: the unit stores it and every reply is lost on the way, or
// it refuses it: "Write Fail". The watched window reads the unit by itself once it answers
// again; the window without a monitor reads nothing. Then the wizard is cancelled. The static
// test's results are the user's values, sent and never confirmed by a flash save: marked, and
// the next Save writes them. A failed spin's words are the test's: the window holds the words
// from before the test, marked where the unit may hold another, also after a Read Parameters
// that finds the test's words there, and the next Save puts each of them back on the unit. A
// value the user typed before the test stands over them until a Read Parameters drops it. A
// second failed test owes what the unit held before the first.
void tst_AutotuneCancel::unansweredTestWrite(bool spinning)
{
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(int, fault);
    QFETCH(bool, watched);
    QFETCH(bool, readAsked);
    QFETCH(bool, kvTyped);
    QFETCH(int, runs);

    constexpr int lsOfUnit = 100;
    constexpr int rsOfUnit = 200;
    constexpr int lsMeasured = 120;
    constexpr int rsMeasured = 250;
    const Registers motor = with(hallMotor, {{ls, lsOfUnit}, {rs, rsOfUnit}});
    SimWindow s(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n"));
    if (watched) {
        QVERIFY(watchedOn(s, motor));
    } else {
        QVERIFY(s.start(motor));
        s.boxes.allowMessages();
        QVERIFY(s.connect() && saveParameters(s));
    }
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(s.sim.setDiscoveryPolls(0));
    QVERIFY(s.sim.setDiscoveryResults({{rsMeasured, lsMeasured}, {rsMeasured, lsMeasured},
                                       {rsMeasured, lsMeasured}}));

    // What the window must hold after the test, by register.
    QMap<int, int> expected;
    if (spinning) {
        for (const int a : {kv, sensorType, polePairs, hallOffset})
            expected.insert(a, s.sim.registerValue(a));
        if (kvTyped) {
            QVERIFY(typeIntoRow(w, kv, QStringLiteral("15")));
            QCOMPARE(device->getParameter(kv)->getValue(), 15.0);
            QVERIFY(device->getParameter(kv)->getRawValue() != s.sim.registerValue(kv));
            if (!readAsked)
                expected.insert(kv, device->getParameter(kv)->getRawValue());
        }
    } else {
        expected = {{ls, lsMeasured}, {rs, rsMeasured}};
    }

    const int boxesBefore = s.boxes.messages().size();
    for (int run = 0; run < runs; ++run) {
        QPointer<AutotuneWizard> wizard = spinning ? onSpinPage(w) : openWizard(w);
        QVERIFY(wizard);
        const QByteArray frame = QByteArray::fromHex("0110")
            + QByteArray::fromHex(QByteArray::number(address, 16).rightJustified(4, '0'))
            + QByteArray::fromHex(QByteArray::number(count, 16).rightJustified(4, '0'));
        if (fault == RepliesLost)
            QVERIFY(s.sim.loseReplies(2 * (CorvaneCom::MaxResends + 1), frame));
        else
            QVERIFY(s.sim.refuseNext(1, 4, frame));
        bool shown = false;
        QStringList markedWhileOpen;
        s.boxes.whileNextMessageOpen([&] {
            shown = true;
            for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
                if (rowLabel(w, it.key()).endsWith(QLatin1String("**")))
                    markedWhileOpen << rowLabel(w, it.key());
            }
            QVERIFY(s.sim.clearFaults());
        });
        QSignalSpy fullReads(Probe::com(w), &CorvaneCom::readAllComplete);
        const int boxesOfRun = s.boxes.messages().size();
        launchTest(s, wizard);
        QVERIFY(s.waitFor([&] { return shown; }, QStringLiteral("the Write Fail box")));
        QCOMPARE(s.boxes.messages().at(boxesOfRun).title, QStringLiteral("Write Fail"));
        QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::CommErrorPage));
        // The results stand in the window while the box is up, marked.
        if (!spinning)
            QCOMPARE(markedWhileOpen.size(), 2);
        if (watched) {
            QVERIFY(s.waitFor([&] { return fullReads.count() > 0; },
                              QStringLiteral("the return read")));
            QVERIFY(readInFull(s));
        }
        clickFrameButton(wizard, "cancel");
        QTRY_VERIFY(wizard.isNull());
        QVERIFY(s.markerAnswered());
        if (readAsked) {
            const int readsBefore = fullReads.count();
            auto* read = child<QPushButton>(w, "readAll");
            bringIntoView(w, read);
            QTest::mouseClick(read, Qt::LeftButton);
            QVERIFY(s.waitFor([&] { return fullReads.count() > readsBefore; },
                              QStringLiteral("the full read asked for")));
            QVERIFY(readInFull(s));
        }
    }
    QVERIFY2(!s.boxes.messageTitles().mid(boxesBefore).contains(QStringLiteral("Values Not Saved")),
             qPrintable(s.boxes.messageTexts().join(QLatin1String(" | "))));

    // Unsaved where the unit may hold another word than the window's, or, for the results, where
    // no flash save has confirmed them.
    QMap<int, bool> unsaved;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const int a = it.key();
        unsaved.insert(a, !spinning || s.sim.registerValue(a) != it.value());
        QVERIFY2(!kvTyped || a != kv || unsaved.value(a), "the unit holds the word expected");
        QCOMPARE(device->getParameter(a)->getRawValue(), it.value());
        // The hall offset has no row of its own: the unsaved list names it.
        const QString label = rowLabel(w, a);
        QVERIFY2(label == QLatin1String("(no row)")
                     || label.endsWith(QLatin1String("**")) == unsaved.value(a),
                 qPrintable(QStringLiteral("%1: %2").arg(a).arg(label)));
        QCOMPARE(unsavedListed(device).contains(a), unsaved.value(a));
        QCOMPARE(device->getModifiedParameters().contains(a), unsaved.value(a));
    }
    const QList<QByteArray> requests = saveAnotherChange(s);
    QVERIFY(SimWindow::writes(requests, maximumSpeed));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const int a = it.key();
        QCOMPARE(wordWritten(requests, a), unsaved.value(a) ? it.value() : -1);
        QCOMPARE(s.sim.registerValue(a), quint16(it.value()));
        QVERIFY2(!rowLabel(w, a).endsWith(QLatin1String("**")), qPrintable(rowLabel(w, a)));
    }
    QVERIFY(device->getModifiedParameters().isEmpty());
}

void tst_AutotuneCancel::discoveryLeftRunningEndsOnReturn_data()
{
    QTest::addColumn<bool>("spinning");
    // Another unit of the model, its settings the same but for its serial, answers first.
    QTest::addColumn<bool>("twinFirst");

    QTest::newRow("the static test, the unit back") << false << false;
    QTest::newRow("the static test, a twin first") << false << true;
    QTest::newRow("the spinning test, the unit back") << true << false;
    QTest::newRow("the spinning test, a twin first") << true << true;
}

// The line falls silent while the controller's discovery runs: neither the test's polls nor the
// write that would end the discovery are answered, and the wizard says it could not be stopped.
// When that unit answers again and is read in full, the window ends it; a twin that answers in
// between is read and left alone.
void tst_AutotuneCancel::discoveryLeftRunningEndsOnReturn()
{
    QFETCH(bool, spinning);
    QFETCH(bool, twinFirst);
    constexpr int discoveryMode = 481;
    constexpr int serial = 238;
    constexpr int serialOfTwin = 2222;
    SimWindow s(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n"));
    QVERIFY(watchedOn(s, hallMotor));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(s.sim.setDiscoveryPolls(-1));

    QPointer<AutotuneWizard> wizard = spinning ? onSpinPage(w) : openWizard(w);
    QVERIFY(wizard);
    int polls = 0;
    const auto silence = connect(Probe::com(w), &CorvaneCom::registersRead, this,
                                 [&](int address, int count) {
                                     if (address == discoveryMode && count == 1 && ++polls == 2)
                                         QVERIFY(s.sim.setSilent(true));
                                 });
    launchTest(s, wizard);
    disconnect(silence);
    QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::CommErrorPage));
    auto* note = wizard->currentPage()->findChild<QLabel*>(QStringLiteral("motorStopNote"));
    QVERIFY(note);
    QVERIFY2(note->text().contains(QLatin1String("could not be stopped")),
             qPrintable(note->text()));
    const int modeOfTest = s.sim.registerValue(discoveryMode);
    QVERIFY(modeOfTest != 0);
    clickFrameButton(wizard, "cancel");
    QTRY_VERIFY(wizard.isNull());

    const auto readInFullAs = [&](int serialWord) {
        return s.waitFor(
                   [&] {
                       return Probe::isConnected(w) && device->isValidated()
                           && Probe::com(w)->isIdle()
                           && device->getParameter(serial)->getRawValue() == serialWord;
                   },
                   QStringLiteral("the full read of unit %1").arg(serialWord))
            && s.markerAnswered();
    };
    if (twinFirst) {
        QVERIFY(SimWindow::load(s.sim, {{serial, serialOfTwin}, {discoveryMode, 0}}));
        s.sim.clearLog();
        QVERIFY(s.sim.setSilent(false));
        QVERIFY(readInFullAs(serialOfTwin));
        QVERIFY(!SimWindow::writes(s.sim.requests(), discoveryMode));
        QVERIFY(s.sim.setSilent(true));
        QVERIFY(s.waitFor([&] { return !Probe::isConnected(w); },
                          QStringLiteral("the monitor's finding the twin gone")));
        QVERIFY(SimWindow::load(s.sim, {{serial, wordIn(hallMotor, serial)},
                                        {discoveryMode, modeOfTest}}));
    }
    s.sim.clearLog();
    QVERIFY(s.sim.setSilent(false));
    QVERIFY(readInFullAs(wordIn(hallMotor, serial)));
    // The monitor keeps the line busy: the wait is bounded by the unit's reads instead.
    QVERIFY(QTest::qWaitFor([&] { return s.sim.registerValue(discoveryMode) == 0; }, 30000));
    QCOMPARE(wordsWritten(s.sim.requests(), discoveryMode), QList<int>{0});
    QVERIFY(s.markerAnswered());
    QVERIFY(!device->getModifiedParameters().contains(discoveryMode));
}

QTEST_MAIN(tst_AutotuneCancel)
#include "tst_autotunecancel.moc"
