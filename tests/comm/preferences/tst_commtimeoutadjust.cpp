/*
 * Checks the communication preferences dialog together with real communication objects and a
 * simulated controller. The dialog edits three things: the reply time-out, the program's own speed
 * and the controller's speed, which is parameter 4. OK stores the first two in the settings and
 * writes the third to the controller, while Cancel restores the state at opening. If both speeds
 * change, the order matters: the controller must be told at the old speed before the program
 * switches.
 */
#include "commtimeoutadjust.h"
#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "parameter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QDialogButtonBox>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

#include <memory>

namespace {

QByteArray hex(const char *text)
{
    return ControllerSim::fromHex(text);
}

} // namespace

// Each test gets its own settings file, simulator, device model and connection, so neither stored
// preferences nor sent requests carry over.
class tst_CommTimeoutAdjust : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void form();
    void initialState();
    void minimumTimeout_data();
    void minimumTimeout();
    void okWithoutChanges();
    void okStoresTimeoutAndSpeed();
    void typedTimeoutTakesNoSeparator_data();
    void typedTimeoutTakesNoSeparator();
    void controllerSpeedWritten();
    void cancelWritesNothing();
    void bothSpeedsChanged();
    void speedWaitsForItsOwnWrite();
    void unknownSpeedKept();
    void noMatchingControllerSpeed();

private:
    std::unique_ptr<CommTimeoutAdjust> open();
    // The widgets are found by object name, so renaming one in the form makes these return null.
    // baudbox is the program's speed, device_baud_box the controller's.
    QComboBox *suiteBox(CommTimeoutAdjust *d) { return d->findChild<QComboBox *>("baudbox"); }
    QComboBox *deviceBox(CommTimeoutAdjust *d)
    {
        return d->findChild<QComboBox *>("device_baud_box");
    }
    QSpinBox *timeBox(CommTimeoutAdjust *d) { return d->findChild<QSpinBox *>("timeBox"); }
    bool waitIdle() { return QTest::qWaitFor([&] { return com->isIdle(); }, 30000); }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<ControllerSim> sim;
    std::unique_ptr<Corvane> device;
    std::unique_ptr<CorvaneCom> com;
};

void tst_CommTimeoutAdjust::init()
{
    dir.reset(new QTemporaryDir);
    // An INI file in the temporary directory keeps the tests apart from settings stored on the
    // machine.
    settings.reset(new QSettings(dir->filePath("preferences.ini"), QSettings::IniFormat));
    sim.reset(new ControllerSim);
    QString error;
    QVERIFY2(sim->start(&error), qPrintable(error));
    device.reset(new Corvane);
    com.reset(new CorvaneCom(device.get()));
    com->setCurrentPortName(sim->portPath());
    // The controller runs at 115200 bit/s (enum key 1152).
    device->getParameter(4)->setRawValue(1152);
    // Marks 1152 as the value the controller itself holds. Without it, the parameter could not be
    // told apart from an unsaved edit.
    device->confirmDeviceValue(4);
    device->setValidated(true);
}

// Goes in reverse order of creation: the connection uses the device model and the simulator's
// port, and the settings file lies in the directory removed last.
void tst_CommTimeoutAdjust::cleanup()
{
    com.reset();
    device.reset();
    sim.reset();
    settings.reset();
    dir.reset();
}

std::unique_ptr<CommTimeoutAdjust> tst_CommTimeoutAdjust::open()
{
    return std::make_unique<CommTimeoutAdjust>(com.get(), device.get(), nullptr, settings.get());
}

void tst_CommTimeoutAdjust::form()
{
    auto dialog = open();
    QCOMPARE(dialog->objectName(), QString("CommTimeoutAdjust"));
    QCOMPARE(dialog->windowTitle(), QString("Communication Preferences"));
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    QCOMPARE(dialog->size(), QSize(444, 565));
    auto *label = dialog->findChild<QLabel *>("label");
    QCOMPARE(label->text(), QString("Communication Preferences:"));
    QVERIFY(label->font().bold());
    QCOMPARE(label->font().family(), QString("Liberation Sans"));
    QCOMPARE(label->font().pointSize(), 12);
    QVERIFY(dialog->findChild<QLabel *>("label_2")->text().contains(
        "\n\nThe baudrates on the controller and suite must match"));
    QCOMPARE(dialog->findChild<QLabel *>("label_defaults")->text(),
             QString("Default value for Communication Timeout: 100ms.\n"
                     "Default value for Baudrate: 115200 bit/s."));
    QCOMPARE(dialog->findChild<QLabel *>("label_3")->text(), QString("Communication Timeout: "));
    QCOMPARE(dialog->findChild<QLabel *>("label_4")->text(), QString("Suite Baudrate"));
    QCOMPARE(dialog->findChild<QLabel *>("ControllerBaudrateLabel")->text(),
             QString("Controller Baudrate"));
    QCOMPARE(timeBox(dialog.get())->singleStep(), 10);
    QCOMPARE(timeBox(dialog.get())->suffix(), QString(" ms"));
    QCOMPARE(timeBox(dialog.get())->font().pointSize(), 10);
    // isHidden() asks whether the box was hidden explicitly. isVisible() would prove nothing here,
    // being false for every child while the dialog is not shown.
    QVERIFY(dialog->findChild<QCheckBox *>("enable_bluetooth_mac_box")->isHidden());
    auto *buttons = dialog->findChild<QDialogButtonBox *>("buttonBox");
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
}

void tst_CommTimeoutAdjust::initialState()
{
    auto dialog = open();
    QCOMPARE(timeBox(dialog.get())->value(), 100);
    QCOMPARE(suiteBox(dialog.get())->currentText(), QString("115200 bit/s"));
    QCOMPARE(suiteBox(dialog.get())->count(), 6);
    // The two lists store speeds differently: the program's items hold bit/s, the controller's
    // hold the parameter's key, a hundredth of that (1200 bit/s is 12, 115200 is 1152).
    QCOMPARE(suiteBox(dialog.get())->itemData(0).toInt(), 1200);
    QCOMPARE(timeBox(dialog.get())->minimum(), 50);
    QCOMPARE(deviceBox(dialog.get())->count(), 6);
    QCOMPARE(deviceBox(dialog.get())->itemText(0), QString("1200 bit/s"));
    QCOMPARE(deviceBox(dialog.get())->itemData(0).toInt(), 12);
    QCOMPARE(deviceBox(dialog.get())->currentText(), QString("115200 bit/s"));
    // Eight times the largest time-out must still fit the reply timer.
    QCOMPARE(timeBox(dialog.get())->maximum(), CommTimeoutAdjust::MaxTimeout);
}

// The minimum falls as the speed rises and is rounded up to the next ten: 9600 is eight times
// 1200, and 4270 / 8 = 533.75 gives 540.
void tst_CommTimeoutAdjust::minimumTimeout_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("minimum");
    QTest::newRow("1200") << 0 << 4270;
    QTest::newRow("9600") << 1 << 540;
    QTest::newRow("19200") << 2 << 270;
    QTest::newRow("38400") << 3 << 140;
    QTest::newRow("57600") << 4 << 90;
    QTest::newRow("115200") << 5 << 50;
}

void tst_CommTimeoutAdjust::minimumTimeout()
{
    QFETCH(int, index);
    QFETCH(int, minimum);
    auto dialog = open();
    // Start from the slowest speed: its minimum lifts the time-out from 100 to 4270. The later
    // choice then shows that a lower minimum does not pull the value back down.
    suiteBox(dialog.get())->setCurrentIndex(0);
    QCOMPARE(timeBox(dialog.get())->value(), 4270); // raised at once
    suiteBox(dialog.get())->setCurrentIndex(index);
    QCOMPARE(timeBox(dialog.get())->minimum(), minimum);
    QCOMPARE(timeBox(dialog.get())->value(), qMax(4270, minimum)); // only the minimum drops
}

void tst_CommTimeoutAdjust::okWithoutChanges()
{
    auto dialog = open();
    dialog->accept();
    QCOMPARE(settings->value("commTimeout").toInt(), 100);
    // The time-out is stored on every OK, the speed only if it was changed.
    QVERIFY(!settings->contains("commBaudrate"));
    QCOMPARE(com->getTimeout(), 100);
    // Requests are sent from the event loop, so it must run for a while before a count of zero
    // means anything.
    QTest::qWait(100);
    QCOMPARE(sim->requestCount(), 0);
}

// A point or a comma typed into the time-out, a whole number, refuses the text whole as it is
// typed, in the C locale and a decimal-comma one: the box shows the time-out it had, and no
// digit typed after the mark joins those before it to make a larger number.
void tst_CommTimeoutAdjust::typedTimeoutTakesNoSeparator_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("typed");
    // The marks swap roles between the locales: the comma is the decimal mark in de_DE and the
    // group separator in C. Both are tried in both. Dropping just the mark would turn either text
    // into 250, a valid time-out.
    for (const char *locale : {"C", "de_DE"}) {
        for (const char *typed : {"2,50", "2.50"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(locale, typed)))
                << QString::fromLatin1(locale) << QString::fromLatin1(typed);
    }
}

void tst_CommTimeoutAdjust::typedTimeoutTakesNoSeparator()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    // A widget takes the default locale when it is created, so the default is needed only while
    // the dialog is built and is put back at once, for the sake of later tests.
    QLocale::setDefault(QLocale(locale));
    auto dialog = open();
    QLocale::setDefault(QLocale::c());
    QSpinBox *box = timeBox(dialog.get());
    dialog->show();
    dialog->activateWindow();
    // Typed keys depend on focus, and a widget gets that only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    box->setFocus(Qt::MouseFocusReason);
    const QString before = box->cleanText();
    // Selects the number so that the typed text replaces it instead of being added to it.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, typed);
    QCOMPARE(box->cleanText(), before);
    // Leaving the box ends the edit, so that OK stores what the box finally settled on.
    QTest::keyClick(box, Qt::Key_Tab);
    dialog->accept();
    QCOMPARE(settings->value("commTimeout").toString(), before);
}

void tst_CommTimeoutAdjust::okStoresTimeoutAndSpeed()
{
    auto dialog = open();
    // 57600 has a minimum of 90 ms, so 250 is accepted as it is.
    suiteBox(dialog.get())->setCurrentIndex(4); // 57600
    timeBox(dialog.get())->setValue(250);
    dialog->accept();
    QCOMPARE(settings->value("commTimeout").toInt(), 250);
    QCOMPARE(settings->value("commBaudrate").toInt(), 57600);
    QCOMPARE(com->getBaudRate(), 57600);
    QCOMPARE(com->getTimeout(), 250);
    QTest::qWait(100);
    // The program's own speed is a local matter: the controller gets no request for it.
    QCOMPARE(sim->requestCount(), 0);
}

void tst_CommTimeoutAdjust::controllerSpeedWritten()
{
    auto dialog = open();
    deviceBox(dialog.get())->setCurrentIndex(1); // 9600
    // The choice goes into the device model at once and counts as modified; the controller hears
    // of it only on OK.
    QCOMPARE(device->getParameter(4)->getRawValue(), 96);
    QVERIFY(device->getModifiedParameters().contains(4));
    dialog->accept();
    QVERIFY(waitIdle());
    QVERIFY(sim->sync());
    const QList<QByteArray> sent = sim->requests();
    QVERIFY(!sent.isEmpty());
    // Function 0x10 writes one register, address 4, with two data bytes: 0x0060 is 96, the key for
    // 9600. Only the first request is compared, so others may follow it.
    QCOMPARE(sent.first(), ControllerSim::withCrc(hex("01 10 00 04 00 01 02 00 60")));
    QCOMPARE(sim->registerValue(4), quint16(96));
    // Changing the controller's box alone leaves the program at its old speed.
    QCOMPARE(com->getBaudRate(), 115200);
}

void tst_CommTimeoutAdjust::cancelWritesNothing()
{
    auto dialog = open();
    // Both speeds are changed, so Cancel has to undo the edit of the model as well as leave the
    // connection and the settings alone.
    deviceBox(dialog.get())->setCurrentIndex(1);
    suiteBox(dialog.get())->setCurrentIndex(0);
    dialog->reject();
    QCOMPARE(device->getParameter(4)->getRawValue(), 1152);
    QVERIFY(!device->getModifiedParameters().contains(4));
    QVERIFY(!settings->contains("commTimeout"));
    QVERIFY(!settings->contains("commBaudrate"));
    QCOMPARE(com->getBaudRate(), 115200);
    QTest::qWait(100);
    QCOMPARE(sim->requestCount(), 0);
}

void tst_CommTimeoutAdjust::bothSpeedsChanged()
{
    // The controller must hear its new speed at the speed it runs at now; the
    // program follows only once that write is saved.
    auto dialog = open();
    deviceBox(dialog.get())->setCurrentIndex(4); // controller to 57600
    suiteBox(dialog.get())->setCurrentIndex(4);  // program to 57600
    bool speedAtWrite = false;
    connect(com.get(), &CorvaneCom::replyProcessed, [&] {
        // Becomes true if a reply was processed while the program still ran at 115200. An early
        // switch would leave it false.
        if (!speedAtWrite)
            speedAtWrite = com->getBaudRate() == 115200;
    });
    dialog->accept();
    // Right after OK nothing has switched or been stored yet; both wait for the controller's write
    // to finish.
    QCOMPARE(com->getBaudRate(), 115200);
    QVERIFY(!settings->contains("commBaudrate"));
    QVERIFY(QTest::qWaitFor([&] { return com->getBaudRate() == 57600; }, 30000));
    QVERIFY(speedAtWrite);
    QCOMPARE(settings->value("commBaudrate").toInt(), 57600);
    QCOMPARE(sim->registerValue(4), quint16(576));
}

void tst_CommTimeoutAdjust::speedWaitsForItsOwnWrite()
{
    // A flash save already under way ends first; the switch still waits for the
    // controller's speed to be written.
    device->getParameter(104)->setRawValue(512);
    // Starts a write of another parameter before the dialog opens. Its end must not be mistaken
    // for the end of the speed's write.
    com->oneWrite(104, 1);
    auto dialog = open();
    deviceBox(dialog.get())->setCurrentIndex(3); // 38400
    suiteBox(dialog.get())->setCurrentIndex(3);
    int speedWhenRegister4Sent = 0;
    connect(com.get(), &CorvaneCom::replyProcessed, [&] {
        // Notes the program's speed at the first reply after which the controller's value is
        // confirmed as 384; 0 means that this has not happened yet.
        if (!speedWhenRegister4Sent && device->getConfirmedValues().value(4) == 384)
            speedWhenRegister4Sent = com->getBaudRate();
    });
    dialog->accept();
    QVERIFY(QTest::qWaitFor([&] { return com->getBaudRate() == 38400; }, 30000));
    QCOMPARE(speedWhenRegister4Sent, 115200);
    QCOMPARE(sim->registerValue(4), quint16(384));
}

void tst_CommTimeoutAdjust::unknownSpeedKept()
{
    // 250000 is not among the six offered speeds. The dialog must show it as it is, since falling
    // back to a listed speed would change the connection on a plain OK.
    QVERIFY(com->setBaudRate(250000));
    auto dialog = open();
    QCOMPARE(suiteBox(dialog.get())->currentText(), QString("250000 bit/s"));
    dialog->accept();
    QCOMPARE(com->getBaudRate(), 250000);
    QVERIFY(!settings->contains("commBaudrate"));
}

void tst_CommTimeoutAdjust::noMatchingControllerSpeed()
{
    // 0 matches no key in the list, so the box opens without a selection. Confirming it makes 0
    // the controller's known value, to which Cancel has to return.
    device->getParameter(4)->setRawValue(0); // not read yet
    device->confirmDeviceValue(4);
    auto dialog = open();
    QCOMPARE(deviceBox(dialog.get())->currentIndex(), -1);
    deviceBox(dialog.get())->setCurrentIndex(2);
    QCOMPARE(device->getParameter(4)->getRawValue(), 192);
    dialog->reject();
    // Cancel returns to no selection and to the value at opening; nothing stays unsaved.
    QCOMPARE(deviceBox(dialog.get())->currentIndex(), -1);
    QCOMPARE(device->getParameter(4)->getRawValue(), 0);
    QVERIFY(!device->getModifiedParameters().contains(4));
    QTest::qWait(100);
    QCOMPARE(sim->requestCount(), 0);
}

QTEST_MAIN(tst_CommTimeoutAdjust)
#include "tst_commtimeoutadjust.moc"
