/*
 * Runs the real main window against a simulated controller and checks both ends: what the window
 * shows and which request frames reach the wire. Tests with traffic use SimWindow, which holds the
 * simulator, the window, the scripted message boxes and the repeat filter; the others build a work
 * directory, a box script and a window, in that order, and call the window's functions directly. A
 * traffic test connects, clears the log, triggers one action, waits for a signal of the engine and
 * then compares requests or registers. Signal spies and expected boxes have to be set up before
 * the action, because the reply is handled inside the wait.
 */
#include "mainwindow.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simunit.h"
#include "simwindow.h"
#include "toldrepeats.h"
#include "uiseamscript.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

using Probe = MainWindowProbe;

// The window against the simulated controller: finding and losing it, the Dev Screen's
// single-register work and the access-level-3 controls.
class tst_MainWindowConnection : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order they are declared. A slot ending in _data fills
    // the table for the slot of the same name without the ending, which then runs once per row.
    void connectsToPortThatAppears();
    void windowlessRunKeepsItsPort();
    void removingCurrentPortSelectsNeighbour();
    void readAllReadsTwiceAndFollowsValidity();
    void replyViewSkipsRepeats();
    void statusTexts_data();
    void statusTexts();
    void refusedSaveKeepsValuesUnsaved();
    void refusedLaterSaveLeavesFlashedValues();
    void baudWarning();
    void blockedPortBox();
    void warningBoxHoldsMonitor_data();
    void warningBoxHoldsMonitor();
    void devScreenReadAndSave();
    void devScreenGuardsRegisters();
    void devScreenShowsUnlistedRegister_data();
    void devScreenShowsUnlistedRegister();
    void devScreenSavesOnlyWhatItShows();
    void identityDisplay_data();
    void identityDisplay();
    void level3BoxWritesAccessCode();
    void level3LockAfterFullRead_data();
    void level3LockAfterFullRead();
    void level3FrameFollowsFirmware_data();
    void level3FrameFollowsFirmware();
};

namespace {

// Lets a test write a frame without working out its checksum: "01 03 01 FF 00 01" is unit 1,
// function 3, address 0x01FF = 511, one register, and the two checksum bytes are appended here.
QByteArray frame(const char* hex)
{
    return ControllerSim::withCrc(ControllerSim::fromHex(hex));
}

// The value checking the level 3 box must send to register 509; devScreenGuardsRegisters stores it
// in the model to see it masked.
constexpr int accessCode = 0x2B6D;
// Written out with its checksum: function 3 from 0x0102 = 258 for 0x2A = 42 registers, so 258 to
// 299, which takes in the fault and warning words 258, 277 and 299.
const QByteArray statusRead = ControllerSim::fromHex("01 03 01 02 00 2A 64 29");

// Writes of register 509 among the frames, with the value each one carried.
QList<int> accessWrites(const QList<QByteArray>& requests)
{
    QList<int> values;
    for (const QByteArray& r : requests) {
        // A write of one register has 11 bytes: unit, function 0x10, address 01 FD = 509, a count
        // of 1, the byte count 2, the value at 7 and 8, and the checksum. The size test also makes
        // those two indices valid. Without the quint8 casts a byte from 0x80 up could be
        // sign-extended and spoil the high byte.
        if (r.size() == 11 && r.startsWith(ControllerSim::fromHex("01 10 01 FD 00 01 02")))
            values << (quint8(r.at(7)) << 8 | quint8(r.at(8)));
    }
    return values;
}

// The window shown as connected to the simulated controller, as a real connection leaves it.
bool startConnected(SimWindow& s)
{
    if (!s.start() || !s.plugIn())
        return false;
    // Sets the connected state by a direct call instead of waiting for the monitor. No full read
    // is part of it, so the tests that save after this mark the model validated and confirm the
    // value themselves.
    s.w->controllerConnectHelper(true, true, false);
    return true;
}

// Connected as the connection monitor connects, and read in full: the Dev Screen's Save writes
// only to a unit a full read has validated.
bool startRead(SimWindow& s)
{
    // The order of the && terms counts: connect runs only on a started fixture, and the device is
    // asked only after the connection succeeded.
    return s.start() && s.connect() && Probe::device(*s.w)->isValidated();
}

} // namespace

// A controller on a port plugged in at run time is found within three seconds, read twice in
// full and named; one silent status read is not yet a disconnection, three are.
void tst_MainWindowConnection::connectsToPortThatAppears()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    ControllerSim sim;
    QVERIFY(sim.start());
    // Both registers are filled before the port appears, so the first read already finds them. 1
    // << 8 puts 1 into the high byte of 237, the half that identityDisplay expects in
    // HWID_Display, and 0 into the low byte.
    QVERIFY(sim.setRegister(256, 5921));
    QVERIFY(sim.setRegister(237, 1 << 8));
    // The variable stays unset until the window has been started, so the port turns up under a
    // running monitor and not in the first port list.
    qunsetenv("CORVANE_EXTRA_PORTS");
    MainWindow w;
    // Attached before the start, so that it follows the engine from the first request on.
    const ToldRepeats repeats(Probe::com(w));
    startAsProgram(w, true);
    qputenv("CORVANE_EXTRA_PORTS", sim.portPath().toLocal8Bit());
    // The monitor can connect and finish reading inside the waits below, and a spy made after them
    // could miss the signal.
    QSignalSpy fullReads(Probe::com(w), &CorvaneCom::readAllComplete);

    // The monitor's times lengthen on a busy machine: the waits leave room for it.
    QTRY_VERIFY_WITH_TIMEOUT(Probe::isConnected(w), 15000);
    QCOMPARE(Probe::portSelector(w)->currentIndex(), 0);
    QCOMPARE(Probe::portSelector(w)->currentText(), sim.portPath());
    QTRY_VERIFY_WITH_TIMEOUT(fullReads.count() > 0, 30000);
    // Index 0 is the status read that finds the controller, 1 to 8 the first pass and 9 to 16 the
    // second, 17 in all. Further status reads may follow, hence the floor instead of an exact
    // count.
    const QList<QByteArray> requests = repeats.requests(sim);
    QVERIFY(requests.size() >= 17);
    QCOMPARE(requests.first(), statusRead);
    QCOMPARE(requests.mid(1, 8), requests.mid(9, 8));
    // Byte 1 of a frame is its function code. With 3 in all sixteen, both passes only read and
    // nothing is written to a controller that has just been found.
    for (const QByteArray& r : requests.mid(1, 16))
        QCOMPARE(r.at(1), char(3));
    const QString name = Probe::device(w)->getControllerModel().name;
    QTRY_COMPARE_WITH_TIMEOUT(Probe::statusLabel(w)->text(), name + " is connected", 15000);
    QVERIFY(child<QPushButton>(w, "read")->isEnabled());

    QSignalSpy lost(Probe::com(w), &CorvaneCom::controllerDisconnected);
    // The port stays in place and only the answers stop, so the loss has to come from failed reads
    // and not from a removed port. The text changes at the first miss, and the two checks after it
    // must still find the connection up.
    QVERIFY(sim.setSilent(true));
    QTRY_COMPARE_WITH_TIMEOUT(Probe::statusLabel(w)->text(),
                              QStringLiteral("Controller is not connected"), 15000);
    QVERIFY(Probe::isConnected(w));
    QCOMPARE(lost.count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!Probe::isConnected(w), 30000);
    QCOMPARE(lost.count(), 1);
    QVERIFY(!child<QPushButton>(w, "read")->isEnabled());
    QCOMPARE(Probe::statusLabel(w)->text(), QStringLiteral("Controller is not connected"));
    // The environment belongs to the whole process, so the port would otherwise be offered to the
    // windows of later tests too.
    qunsetenv("CORVANE_EXTRA_PORTS");
    QCOMPARE(boxes.messages().size(), 0);
}

// A new port normally goes to the top of the list and becomes current. During a windowless run or
// while a log is open it is listed without taking over, and ttyUSB1 stays current until haltLog;
// the next port added, ttyUSB4, is selected again.
void tst_MainWindowConnection::windowlessRunKeepsItsPort()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    QComboBox* ports = Probe::portSelector(w);
    w.addPortToDropdown(SerialPortEntry(QStringLiteral("ttyUSB1")));
    QCOMPARE(ports->currentText(), QStringLiteral("ttyUSB1"));
    Probe::setWindowless(w, true);
    w.addPortToDropdown(SerialPortEntry(QStringLiteral("ttyUSB2")));
    QCOMPARE(ports->itemText(0), QStringLiteral("ttyUSB2"));
    // Inserting ttyUSB2 at index 0 pushes ttyUSB1 down, so the comparison goes by text: the port
    // must stay the same although its index changes.
    QCOMPARE(ports->currentText(), QStringLiteral("ttyUSB1"));

    // Nor does a motor test (its log open) move to a cable plugged in meanwhile.
    Probe::setWindowless(w, false);
    Probe::com(w)->startLog(1);
    w.addPortToDropdown(SerialPortEntry(QStringLiteral("ttyUSB3")));
    QCOMPARE(ports->currentText(), QStringLiteral("ttyUSB1"));
    // Nor to a neighbour when its own port goes: the engine stays on the port of the motor,
    // and the list goes on showing it.
    w.removePortFromDropdown(SerialPortEntry(QStringLiteral("ttyUSB1")));
    QCOMPARE(ports->currentText(), QStringLiteral("ttyUSB1"));
    // The list and the engine each hold a port name, so both are asked: a list still showing
    // ttyUSB1 would not prove that the engine stayed there.
    QCOMPARE(Probe::com(w)->getPortName(), QStringLiteral("ttyUSB1"));
    Probe::com(w)->haltLog();
    w.addPortToDropdown(SerialPortEntry(QStringLiteral("ttyUSB4")));
    QCOMPARE(ports->currentText(), QStringLiteral("ttyUSB4"));
}

// The port added last is current when the connection is made, so removing it has to move the list
// and the engine to the remaining neighbour and also end the connection, which belonged to the
// removed port.
void tst_MainWindowConnection::removingCurrentPortSelectsNeighbour()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    QComboBox* ports = Probe::portSelector(w);
    w.addPortToDropdown(SerialPortEntry(QStringLiteral("ttyUSB1")));
    w.addPortToDropdown(SerialPortEntry(QStringLiteral("ttyUSB2")));
    QCOMPARE(ports->currentText(), QStringLiteral("ttyUSB2"));
    w.controllerConnectHelper(true, true, false);
    QVERIFY(Probe::isConnected(w));

    w.removePortFromDropdown(SerialPortEntry(QStringLiteral("ttyUSB2")));
    QCOMPARE(ports->currentText(), QStringLiteral("ttyUSB1"));
    QCOMPARE(Probe::com(w)->getPortName(), QStringLiteral("ttyUSB1"));
    QVERIFY(!Probe::isConnected(w));
    QCOMPARE(Probe::statusLabel(w)->text(), QStringLiteral("Controller is not connected"));
    // A removal by a name this test never added must still leave an entry in the list.
    w.removePortFromDropdown(SerialPortEntry(QStringLiteral("none")));
    QVERIFY(ports->count() > 0);
}

// Register 229 holds the speed in steps of 1/256 km/h: 25 * 256 from the controller shows as 25.0,
// and 30 typed into the box goes out as 7680 = 0x1E00.
void tst_MainWindowConnection::devScreenReadAndSave()
{
    SimWindow s;
    QVERIFY(startRead(s));
    MainWindow& w = *s.w;
    // Changed after the full read, so the model still holds the earlier value and 25 can reach the
    // display only through the read button.
    QVERIFY(s.sim.setRegister(229, 25 * 256));
    QCOMPARE(child<QSpinBox>(w, "addressInput")->value(), 229);
    QCOMPARE(child<QLineEdit>(w, "name")->text(), QStringLiteral("Maximum Speed"));

    auto* value = child<QDoubleSpinBox>(w, "valueDisplay");
    // Drops the frames of the connection and the full read, leaving only what the click causes.
    s.repeats->clearLog(s.sim);
    QSignalSpy success(Probe::com(w), &CorvaneCom::comSuccess);
    child<QPushButton>(w, "read")->click();
    QVERIFY(success.wait(30000));
    const QList<QByteArray> read{ControllerSim::fromHex("01 03 00 E5 00 01 95 FD")};
    QCOMPARE(s.repeats->requests(s.sim, read), read);
    QCOMPARE(value->value(), 25.0);
    QCOMPARE(value->decimals(), 1);
    QCOMPARE(value->suffix(), QStringLiteral(" km/h"));

    s.repeats->clearLog(s.sim);
    QSignalSpy saved(Probe::com(w), &CorvaneCom::flashSaveComplete);
    value->setValue(30);
    child<QPushButton>(w, "write")->click();
    QVERIFY(saved.wait(30000));
    // A save takes three steps in this order: the value to 0x00E5 = 229, then 0x7FFF to 0x01FF =
    // 511 to start the flash save, then a read of 511 for its outcome. That is why the wait is for
    // flashSaveComplete and not for the first successful write.
    const QList<QByteArray> written{frame("01 10 00 E5 00 01 02 1E 00"),
                                    frame("01 10 01 FF 00 01 02 7F FF"),
                                    frame("01 03 01 FF 00 01")};
    QCOMPARE(s.repeats->requests(s.sim, written), written);
    QCOMPARE(int(s.sim.registerValue(229)), 30 * 256);

    // The old register no longer moves the display.
    child<QSpinBox>(w, "addressInput")->setValue(230);
    Probe::device(w)->getParameter(229)->setRawValue(10 * 256);
    QVERIFY(value->value() != 10.0);
    QCOMPARE(s.boxes.messages().size(), 0);
}

// One click asks for both passes, and readAllComplete is awaited once for the pair: 16 requests,
// the same 8 blocks twice. While the model is not valid, Save All and Restore are off and Read All
// stays on as the way out; the finished read turns both on.
void tst_MainWindowConnection::readAllReadsTwiceAndFollowsValidity()
{
    SimWindow s;
    QVERIFY(startConnected(s));
    MainWindow& w = *s.w;
    auto* saveAll = child<QPushButton>(w, "writeAllDev");
    auto* restore = child<QPushButton>(w, "restore");
    w.runnerValid(false);
    QVERIFY(!saveAll->isEnabled());
    QVERIFY(child<QPushButton>(w, "readAllDev")->isEnabled());
    QVERIFY(!restore->isEnabled());

    QSignalSpy done(Probe::com(w), &CorvaneCom::readAllComplete);
    child<QPushButton>(w, "readAllDev")->click();
    QVERIFY(done.wait(15000));
    // A reply late on a loaded machine brings a resend of its request, which is no read of its own.
    const QList<QByteArray> requests = s.repeats->requests(s.sim);
    QCOMPARE(requests.size(), 16);
    QCOMPARE(requests.mid(0, 8), requests.mid(8, 8));
    QVERIFY(saveAll->isEnabled());
    QVERIFY(restore->isEnabled());
    QVERIFY(Probe::device(w)->hasFirstReadSnapshot());
}

// What decides is the line given just before: after the not-connected text the next line is left
// out, whatever it says. Of a, gone, gone, b, c the second gone and b are dropped, so the view
// holds a, gone and c.
void tst_MainWindowConnection::replyViewSkipsRepeats()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    const QString gone = QStringLiteral("Controller is not connected");
    // The previous line is the process's: start from one that is not the not-connected text.
    w.setDevReplyText(QStringLiteral("start"));
    w.clearDevReplyText();
    for (const QString& text : {QStringLiteral("a"), gone, gone, QStringLiteral("b"),
                                QStringLiteral("c")})
        w.setDevReplyText(text);
    QCOMPARE(child<QPlainTextEdit>(w, "replyText")->toPlainText(), "a\n" + gone + "\nc");
    w.clearDevReplyText();
    QVERIFY(child<QPlainTextEdit>(w, "replyText")->toPlainText().isEmpty());
}

// The status line for a reply, on the Dev Screen and on the Dashboard; engine failures open a
// box only off the Dashboard.
void tst_MainWindowConnection::statusTexts_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("onDashboard");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("success") << false << false << "Success" << QStringList{};
    QTest::newRow("success, dashboard") << false << true << "" << QStringList{};
    QTest::newRow("refused") << true << false << "Invalid address or params"
                             << QStringList{"Read Fail"};
    QTest::newRow("refused, dashboard") << true << true << "Controller is not connected"
                                        << QStringList{};
}

void tst_MainWindowConnection::statusTexts()
{
    QFETCH(bool, refused);
    QFETCH(bool, onDashboard);
    QFETCH(QString, status);
    QFETCH(QStringList, boxes);

    SimWindow s;
    QVERIFY(startConnected(s));
    MainWindow& w = *s.w;
    s.boxes.allowMessages();
    // The row without a text of its own expects the model's name, which is known only once the
    // window exists, so the text is put together here and not in the table.
    if (status.isEmpty())
        status = Probe::device(w)->getControllerModel().name + " is connected";
    // The tab is chosen before the request, since the status text and the box depend on the tab
    // that is current when the reply comes.
    child<QTabWidget>(w, "tabWidget")
        ->setCurrentIndex(onDashboard ? Probe::dashboardTabIndex(w) : Probe::devScreenTabIndex(w));
    if (refused)
        QVERIFY(s.sim.exceptionReply(1, 2));
    // A refused read ends with comError and an accepted one with comSuccess, so the spy has to
    // match the row or the wait would run out.
    QSignalSpy end(Probe::com(w), refused ? &CorvaneCom::comError : &CorvaneCom::comSuccess);
    Probe::com(w)->oneRead(229);
    QVERIFY(end.wait(5000));
    QCOMPARE(Probe::statusLabel(w)->text(), status);
    QCOMPARE(s.boxes.messageTitles(), boxes);
    if (refused)
        QVERIFY(child<QPlainTextEdit>(w, "replyText")->toPlainText().endsWith(status));
}

// Confirming 229 and then setting it to 30 makes it count as modified, because it differs from the
// controller's value. The refused flash save must leave it so, or the user would take a value for
// saved that the controller did not keep.
void tst_MainWindowConnection::refusedSaveKeepsValuesUnsaved()
{
    SimWindow s;
    QVERIFY(startConnected(s));
    MainWindow& w = *s.w;
    s.boxes.expectMessage();
    // A flash readback of 0 together with 100 in register 477 makes the engine report a running
    // motor instead of a finished save. Both are set before writeAll, as the outcome is read
    // during the save.
    QVERIFY(s.sim.setFlashReadback(0));
    QVERIFY(s.sim.setRegister(477, 100));
    Corvane* device = Probe::device(w);
    device->setValidated(true);
    device->confirmDeviceValue(229);
    device->getParameter(229)->setValue(30);
    QVERIFY(device->getModifiedParameters().contains(229));
    QSignalSpy refused(Probe::com(w), &CorvaneCom::motorRunning);
    Probe::com(w)->writeAll();
    QVERIFY(refused.wait(5000));
    QCOMPARE(s.boxes.messageTitles(), QStringList{QStringLiteral("Save Error")});
    QVERIFY(s.boxes.messages().first().text.startsWith(
        QStringLiteral("Save Error: The motor is currently running")));
    QVERIFY(device->getModifiedParameters().contains(229));
}

// A value that a Save wrote and the controller flashed stays saved when a later flash save of
// its own (as the autotune's) is refused because the motor turns.
void tst_MainWindowConnection::refusedLaterSaveLeavesFlashedValues()
{
    SimWindow s;
    QVERIFY(startConnected(s));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    CorvaneCom* com = Probe::com(w);
    device->setValidated(true);
    device->confirmDeviceValue(229);
    device->getParameter(229)->setValue(30);
    QVERIFY(device->getModifiedParameters().contains(229));
    QSignalSpy flashed(com, &CorvaneCom::flashSaveComplete);
    com->writeAll();
    // The first save must finish, with the simulator not yet set to refuse, before the refusal is
    // prepared; otherwise 229 itself would be refused, as in refusedSaveKeepsValuesUnsaved.
    QVERIFY(flashed.wait(5000));
    QVERIFY(!device->getModifiedParameters().contains(229));

    QVERIFY(s.sim.setFlashReadback(0));
    QVERIFY(s.sim.setRegister(477, 100));
    s.boxes.expectMessage();
    QSignalSpy refused(com, &CorvaneCom::motorRunning);
    // This flash save was not started by writeAll, so its refusal may open the box but must not
    // mark values of the earlier save as unsaved again.
    com->startSaveToFlash();
    QVERIFY(refused.wait(5000));
    QCOMPARE(s.boxes.messageTitles(), QStringList{QStringLiteral("Save Error")});
    QVERIFY(!device->getModifiedParameters().contains(229));
}

// The settings text goes in with the work directory, before the window that reads the rate is
// built. With 9600 set, losing the controller turns the port label into a red alert, and
// connecting gives back the plain black one.
void tst_MainWindowConnection::baudWarning()
{
    WindowWorkDir work(QStringLiteral("[General]\nfirstRun=false\ncommBaudrate=9600\n"));
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    QLabel* label = Probe::serialPortLabel(w);
    w.controllerDisconnected();
    QCOMPARE(label->text(), QStringLiteral("Serial Port:\nAlert: 9600 baud"));
    QCOMPARE(label->styleSheet(), QStringLiteral("QLabel {color: red;}"));
    QVERIFY(label->toolTip().contains(QStringLiteral("non-standard (9600 bits/s)")));
    boxes.allowMessages();
    w.controllerConnected();
    QCOMPARE(label->text(), QStringLiteral("Serial Port:"));
    QCOMPARE(label->styleSheet(), QStringLiteral("QLabel {color: black;}"));
}

// Only a port held elsewhere while connected asks; "Ignore until next startup" holds.
void tst_MainWindowConnection::blockedPortBox()
{
    // Error 2 without a connection and error 1 with one both pass without a box; only error 2
    // while connected opens it. The last call repeats that case, and the count of 1 shows that the
    // answer still holds.
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    w.comConnectError(2, QString());
    QCOMPARE(boxes.messages().size(), 0);
    w.controllerConnectHelper(true, true, false);
    w.comConnectError(1, QString());
    QCOMPARE(boxes.messages().size(), 0);

    boxes.expectMessage(QMessageBox::Ignore);
    w.comConnectError(2, QString());
    QCOMPARE(boxes.messages().size(), 1);
    const UiSeam::MessageRequest& box = boxes.messages().first();
    QCOMPARE(box.text, QStringLiteral("<p>Communication error</p>"));
    QVERIFY(box.detailedText.startsWith(QStringLiteral("The COM port couldn't be accessed.")));
    QCOMPARE(box.customButtons.size(), 3);
    QCOMPARE(box.customButtons.at(2).text, QStringLiteral("Ignore until next startup"));
    QCOMPARE(Probe::statusLabel(w)->text(), QStringLiteral("Controller is not connected"));
    w.comConnectError(2, QString());
    QCOMPARE(boxes.messages().size(), 1);
}

// The monitor is stopped behind a warning box and runs again only after its OK button.
void tst_MainWindowConnection::warningBoxHoldsMonitor_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("running");
    QTest::newRow("ok") << int(QMessageBox::Ok) << true;
    QTest::newRow("closed") << int(QMessageBox::Cancel) << false;
}

void tst_MainWindowConnection::warningBoxHoldsMonitor()
{
    QFETCH(int, answer);
    QFETCH(bool, running);
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    // Started with true as in connectsToPortThatAppears: both tests need the connection monitor at
    // work.
    startAsProgram(w, true);
    QTimer* monitor = Probe::connectionTimer(w);
    boxes.expectMessage(QMessageBox::StandardButton(answer));
    w.errorPopup(QStringLiteral("Read Fail"), QStringLiteral("text"));
    QCOMPARE(boxes.messageTitles(), QStringList{QStringLiteral("Read Fail")});
    QCOMPARE(boxes.messages().first().icon, QMessageBox::Warning);
    // The script has answered the box by the time errorPopup returns, so the timer can be checked
    // without a wait. Its interval must be 1000 ms in both rows, also where the timer is left
    // stopped.
    QCOMPARE(monitor->isActive(), running);
    QCOMPARE(monitor->interval(), 1000);
}

// Save stays off where nothing can be written, and the access code is never shown.
void tst_MainWindowConnection::devScreenGuardsRegisters()
{
    SimWindow s;
    QVERIFY(startRead(s));
    MainWindow& w = *s.w;
    auto* address = child<QSpinBox>(w, "addressInput");
    auto* save = child<QPushButton>(w, "write");
    QVERIFY(save->isEnabled());
    // 256 and 512 each turn Save off, and 229 afterwards turns it on again: the button is decided
    // anew for each address.
    address->setValue(256);
    QVERIFY(!save->isEnabled());
    address->setValue(512);
    QVERIFY(!save->isEnabled());
    address->setValue(229);
    QVERIFY(save->isEnabled());

    address->setValue(509);
    auto* value = child<QDoubleSpinBox>(w, "valueDisplay");
    // The mask is a matter of display only: the parameter must still return the raw value. Going
    // back to 229 shows that the mask does not stick to the box.
    Probe::device(w)->getParameter(509)->setRawValue(accessCode);
    QCOMPARE(value->text(), QStringLiteral("****"));
    QCOMPARE(Probe::device(w)->getParameter(509)->getRawValue(), accessCode);
    address->setValue(229);
    QVERIFY(value->text() != QStringLiteral("****"));
}

void tst_MainWindowConnection::devScreenShowsUnlistedRegister_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("held");
    QTest::newRow("600") << 600 << 7;
    // 0xFFFF tells an unsigned display from a signed one: it has to read 65535 and not -1.
    QTest::newRow("2030, top bit set") << 2030 << 0xFFFF;
}

// An address without a parameter shows the word the controller returned, not a placeholder.
void tst_MainWindowConnection::devScreenShowsUnlistedRegister()
{
    QFETCH(int, address);
    QFETCH(int, held);
    SimWindow s;
    QVERIFY(startConnected(s));
    MainWindow& w = *s.w;
    QVERIFY(s.sim.setRegister(address, quint16(held)));
    child<QSpinBox>(w, "addressInput")->setValue(address);
    QSignalSpy success(Probe::com(w), &CorvaneCom::comSuccess);
    child<QPushButton>(w, "read")->click();
    QVERIFY(success.wait(5000));
    auto* value = child<QDoubleSpinBox>(w, "valueDisplay");
    QCOMPARE(value->value(), double(held));
    QCOMPARE(value->text(), QString::number(held));

    // Shown again when the page comes back to the address.
    child<QSpinBox>(w, "addressInput")->setValue(229);
    child<QSpinBox>(w, "addressInput")->setValue(address);
    QCOMPARE(value->text(), QString::number(held));
}

// With the access code masked, the box never hides what Save would write: a value the box
// cannot hold is refused with a reason, one beyond the register shows as what goes out.
void tst_MainWindowConnection::devScreenSavesOnlyWhatItShows()
{
    SimWindow s;
    QVERIFY(startRead(s));
    MainWindow& w = *s.w;
    // Different values keep the sides apart: the simulator holds 0x1111 and the model 0x1234, so a
    // write that should not happen would show in the register.
    QVERIFY(s.sim.setRegister(509, 0x1111));
    auto* address = child<QSpinBox>(w, "addressInput");
    address->setValue(509);
    auto* value = child<QDoubleSpinBox>(w, "valueDisplay");
    Parameter* code = Probe::device(w)->getParameter(509);
    code->setRawValue(0x1234);

    value->setValue(-99999999);
    QCOMPARE(value->text(), QStringLiteral("****"));
    s.boxes.expectMessage();
    s.sim.clearLog();
    child<QPushButton>(w, "write")->click();
    // The marker is asked for after the click. Once it is answered, a write caused by the click
    // would already be in the log, so its absence is proved without a fixed wait.
    QVERIFY(s.markerAnswered());
    // Only the marker went out (sent again, where a busy machine let its reply come late).
    for (const QByteArray& request : s.sim.requests())
        QCOMPARE(request, SimWindow::markerRequest());
    QCOMPARE(s.boxes.messageTitles(), QStringList{QStringLiteral("Save Error")});
    QCOMPARE(int(s.sim.registerValue(509)), 0x1111);

    // 70000 does not fit into 16 bits. The test takes the value the model settled on instead of
    // assuming one, and asks that the box shows it before Save and that the register holds it
    // afterwards.
    value->setValue(70000);
    const double limit = code->getValue();
    QCOMPARE(value->value(), limit);
    QSignalSpy success(Probe::com(w), &CorvaneCom::comSuccess);
    child<QPushButton>(w, "write")->click();
    QVERIFY(success.wait(5000));
    QCOMPARE(int(s.sim.registerValue(509)), int(limit));
}

// The identity registers follow the recognised model, not the live firmware number.
void tst_MainWindowConnection::identityDisplay_data()
{
    QTest::addColumn<int>("modelCode");
    QTest::addColumn<int>("identityRegister");
    QTest::addColumn<int>("serialRegister");
    QTest::newRow("V4") << 1 << 237 << 238;
    QTest::newRow("V6") << 8 << 1881 << 2017;
}

void tst_MainWindowConnection::identityDisplay()
{
    QFETCH(int, modelCode);
    QFETCH(int, identityRegister);
    QFETCH(int, serialRegister);
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    Corvane* device = Probe::device(w);
    device->setControllerModel(modelCode);
    // The identity register of the other model gets 0x0505, which would show as 5 and 5 if it were
    // followed. 0x1234 splits into 0x12 = 18 and 0x34 = 52. The firmware is 5921 in both rows, so
    // only the model code can account for the different registers.
    device->getParameter(identityRegister == 237 ? 1881 : 237)->setRawValue(0x0505);
    device->getParameter(identityRegister)->setRawValue(0x1234);
    device->getParameter(serialRegister)->setRawValue(4321);
    device->getParameter(256)->setRawValue(5921);
    QCOMPARE(child<QSpinBox>(w, "HWID_Display")->value(), 18);
    QCOMPARE(child<QSpinBox>(w, "batchDisplay")->value(), 52);
    QCOMPARE(child<QSpinBox>(w, "serialNumDisplay")->value(), 4321);
    QCOMPARE(child<QSpinBox>(w, "FWVersDisplay")->text(), QStringLiteral("v5921"));
}

// Checking the box sends the access code in a single request, turns the status text red and frees
// the row's editor; unchecking sends 0 and brings black back.
void tst_MainWindowConnection::level3BoxWritesAccessCode()
{
    SimWindow s;
    QVERIFY(startConnected(s));
    MainWindow& w = *s.w;
    auto* box = child<QCheckBox>(w, "AccessLevelBox");
    auto* row = child<QWidget>(w, "highLowside");
    QSignalSpy success(Probe::com(w), &CorvaneCom::comSuccess);

    box->setChecked(true);
    QVERIFY(success.wait(5000));
    QCOMPARE(accessWrites(s.sim.requests()), QList<int>{accessCode});
    QCOMPARE(s.repeats->requests(s.sim).size(), 1);
    QCOMPARE(Probe::statusLabel(w)->styleSheet(), QStringLiteral("QLabel {color: red;}"));
    // The row may hold a spin box or a combo box, so whichever is found is checked.
    QVERIFY(row->findChild<QDoubleSpinBox*>()
                ? row->findChild<QDoubleSpinBox*>()->isEnabled()
                : row->findChild<QComboBox*>()->isEnabled());

    s.sim.clearLog();
    box->setChecked(false);
    // The spy can be used again, as wait() waits for a new emission and ignores earlier ones; the
    // cleared log does the same for the frames.
    QVERIFY(success.wait(5000));
    QCOMPARE(accessWrites(s.sim.requests()), QList<int>{0});
    QCOMPARE(Probe::statusLabel(w)->styleSheet(), QStringLiteral("QLabel {color: black;}"));
}

// After a full read level 3 is locked on the wire only while it is open and only when the
// controller answered.
void tst_MainWindowConnection::level3LockAfterFullRead_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QList<int>>("writes");
    // The list holds what is written to 509 after the log is cleared, in order: an open level is
    // locked by two writes of 0, and the other rows expect no write.
    QTest::newRow("open") << true << false << QList<int>{0, 0};
    QTest::newRow("closed") << false << false << QList<int>{};
    QTest::newRow("open, no answer") << true << true << QList<int>{};
}

void tst_MainWindowConnection::level3LockAfterFullRead()
{
    QFETCH(bool, open);
    QFETCH(bool, silent);
    QFETCH(QList<int>, writes);

    SimWindow s;
    QVERIFY(startConnected(s));
    MainWindow& w = *s.w;
    s.boxes.allowMessages();
    CorvaneCom* com = Probe::com(w);
    auto* box = child<QCheckBox>(w, "AccessLevelBox");
    // The opening write has to be answered before the log is cleared, or the access code would
    // count among the writes of the lock.
    if (open) {
        QSignalSpy success(com, &CorvaneCom::comSuccess);
        box->setChecked(true);
        QVERIFY(success.wait(5000));
    }
    QVERIFY(s.sim.setSilent(silent));
    s.sim.clearLog();
    QSignalSpy done(com, &CorvaneCom::readAllComplete);
    com->readAll();
    // The signal is expected in the silent row too: a full read without answers must still end.
    QVERIFY(done.wait(15000));
    // The lock follows the full read at once: it is on the wire before a marker asked later.
    QTRY_VERIFY_WITH_TIMEOUT(com->isIdle(), 30000);
    // The marker needs a reply, so the silence ends first, but only once the engine is idle;
    // earlier, remaining requests could still be answered.
    QVERIFY(s.sim.setSilent(false));
    QVERIFY(s.markerAnswered());
    QCOMPARE(accessWrites(s.sim.requests()), writes);
    if (!silent)
        QVERIFY(!box->isChecked());
}

void tst_MainWindowConnection::level3FrameFollowsFirmware_data()
{
    QTest::addColumn<int>("firmware");
    QTest::addColumn<bool>("shown");
    QTest::newRow("5999") << 5999 << true;
    // 5999 and 6000 stand on either side of the limit: 6000 is the first firmware without the
    // frame.
    QTest::newRow("6000") << 6000 << false;
    QTest::newRow("6023") << 6023 << false;
}

void tst_MainWindowConnection::level3FrameFollowsFirmware()
{
    QFETCH(int, firmware);
    QFETCH(bool, shown);
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    // The frame follows the stored parameter itself, so no simulator or read is needed.
    Probe::device(w)->getParameter(256)->setRawValue(firmware);
    auto* frame = child<QFrame>(w, "AccessLevel3Frame");
    QCOMPARE(!frame->isHidden(), shown);
    QCOMPARE(frame->isEnabled(), shown);
}

// QTEST_MAIN supplies main() and runs the slots. The moc include after it is needed because a
// class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(tst_MainWindowConnection)
#include "tst_mainwindowconnection.moc"
