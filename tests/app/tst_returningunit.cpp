#include "mainwindow.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "dialogseam.h"
#include "exchangewait.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simunit.h"
#include "simwindow.h"
#include "uiseamscript.h"
#include "windowgestures.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <functional>

using Probe = MainWindowProbe;

namespace {

// The boxes that hold the connection monitor, by what opens them.
enum BoxKind { ReadUnanswered, ReadRefused, WriteUnanswered, FlashSaveRefused, MotorRunning };
// A box of the kind, and after it each of who answers next.
void boxTable(BoxKind kind);
// What the user does while the unit is away.
void actionTable();

} // namespace

// A unit comes back after a save to it was cut off by another adapter, on the wire with two
// simulated controllers: unit A, whose save was cut, and unit B on the other port. Restore puts
// back A's own first read, and a value of the cut-off save that A lost meanwhile comes back as
// the user's edit, with one box that names it. In the program's window with its connection
// monitor: whatever box held the monitor, and after the monitor lost the unit, the unit that
// answers next is read in full, and what the user did while it was away stands.
class tst_ReturningUnit : public QObject
{
    Q_OBJECT

private slots:
    void afterCutOffSave_data();
    void afterCutOffSave();
    void refusedFlashSaveOnNextUnit();
    void lostValueNowLimited();
    void lostValuesTakenTogether();
    void unsentChangesOfCutSave();
    void backWhileFailureBoxOpen_data();
    void backWhileFailureBoxOpen();
    // One function per kind of box, each a test of its own that runs beside the others.
    void unitBehindUnansweredRead_data() { boxTable(ReadUnanswered); }
    void unitBehindUnansweredRead() { unitBehindBox(); }
    void unitBehindRefusedRead_data() { boxTable(ReadRefused); }
    void unitBehindRefusedRead() { unitBehindBox(); }
    void unitBehindUnansweredWrite_data() { boxTable(WriteUnanswered); }
    void unitBehindUnansweredWrite() { unitBehindBox(); }
    void unitBehindRefusedFlashSave_data() { boxTable(FlashSaveRefused); }
    void unitBehindRefusedFlashSave() { unitBehindBox(); }
    void unitBehindMotorRunningRefusal_data() { boxTable(MotorRunning); }
    void unitBehindMotorRunningRefusal() { unitBehindBox(); }
    void userStateWhileAwayAfterRead_data() { actionTable(); }
    void userStateWhileAwayAfterRead() { userStateWhileAway(false); }
    void userStateWhileAwayAfterCutSave_data() { actionTable(); }
    void userStateWhileAwayAfterCutSave() { userStateWhileAway(true); }
    void secondBoxAfterReturnRead();
    void keptForItsUnit();
    void wizardCancelWhileAway();
    void unitBehindInformationBox_data();
    void unitBehindInformationBox();
    void unitBehindFactoryModeBox();
    void lostLineWithoutBox();
    void failedReturnReadIsNotRepeated();
    void userFailureAfterFailedReturnRead();
    void userFailureOnPortNeverRead();

private:
    void unitBehindBox();
    void userStateWhileAway(bool cutSave);
};

namespace {

using Registers = SimWindow::Registers;

constexpr int speedFirst = 25 * 256;
constexpr int throttleSpeedFirst = 20 * 256;
const Registers unitA = {{256, plainSupportedFirmware}, {238, 1111}, {229, speedFirst},
                         {124, throttleSpeedFirst}};
const Registers unitB = {{256, plainSupportedFirmware}, {238, 2222}, {229, 10 * 256},
                         {124, 12 * 256}};

// The edits of the save that is cut off, each register in a frame of its own.
constexpr int speedEdit = 32 * 256;
constexpr int throttleSpeedEdit = 30 * 256;

const QString settingsText = QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n");

enum After { Restore, Save };

// Makes the edits (124 and 229 by default) and clicks Save; adapter B appears while the write of
// 229 is on the wire (sent, its reply not judged). True once the cut-off Save has ended.
bool saveCutByAdapter(SimWindow& s, ControllerSim& b,
                      const Registers& edits = {{124, throttleSpeedEdit}, {229, speedEdit}})
{
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    Corvane* device = Probe::device(w);
    for (const auto& edit : edits)
        device->getParameter(edit.first)->setRawValue(edit.second);
    bool cut = false;
    const auto onTheWire = QObject::connect(com, &CorvaneCom::replyProcessed, com, [&] {
        QTimer::singleShot(0, com, [&] {
            if (cut || !device->getUnflashedWrites().contains(229)
                || device->getConfirmedValues().value(229) == speedEdit)
                return;
            cut = true;
            w.addPortToDropdown(SerialPortEntry(b.portPath()));
        });
    });
    child<QPushButton>(w, "saveParamsBasic")->click();
    const bool ended = QTest::qWaitFor([&] { return cut && com->isIdle(); }, 15000);
    QObject::disconnect(onTheWire);
    return ended;
}

// A unit whose Save is cut once its first change is written: three changes typed on the Basic
// Setup tab, each in a frame of its own. The first is written and lost when the unit is switched
// off; the other two have not been sent when the line goes.
const Registers cutUnit = {{256, plainSupportedFirmware}, {238, 1111}, {206, 5 * 256},
                           {229, 25 * 256}, {231, 36}};
const struct
{
    int address;
    const char* typed;
    int raw;
    const char* named;
} cutEdits[] = {{206, "7", 7 * 256, "Regen Brake Speed Minimum: 7.0 km/h\n"},
                {229, "32", 32 * 256, nullptr},
                {231, "48", 48, nullptr}};
const Registers otherUnit = {{256, plainSupportedFirmware}, {238, 2222}, {206, 3 * 256},
                             {229, 10 * 256}, {231, 20}};

// The user types each change into its row and finishes it with Return.
bool typeCutEdits(MainWindow& w)
{
    for (const auto& edit : cutEdits) {
        if (!typeIntoRow(w, edit.address, QString::fromLatin1(edit.typed))) {
            qWarning("no box for %d", edit.address);
            return false;
        }
        if (Probe::device(w)->getParameter(edit.address)->getRawValue() != edit.raw) {
            qWarning("%d: typed %s, holds %d, row %s", edit.address, edit.typed,
                     Probe::device(w)->getParameter(edit.address)->getRawValue(),
                     qPrintable(rowLabel(w, edit.address)));
            return false;
        }
    }
    return true;
}

// True once the first change's write is confirmed, the others not yet sent.
bool firstWriteConfirmed(MainWindow& w)
{
    Corvane* device = Probe::device(w);
    if (device->getConfirmedValues().value(cutEdits[0].address) != cutEdits[0].raw)
        return false;
    for (const auto& edit : cutEdits) {
        if (edit.address != cutEdits[0].address
            && device->getUnflashedWrites().contains(edit.address)) {
            QTest::qFail("a later change went out with the first", __FILE__, __LINE__);
            return false;
        }
    }
    return true;
}

// The window with its connection monitor on the unit of the cut Save, read, and the three
// changes typed into their rows.
bool watchedWithEdits(SimWindow& s)
{
    s.boxes.allowMessages();
    return s.start(cutUnit, SimWindow::WatchedWindow) && s.plugIn() && readAfterReturn(s)
        && typeCutEdits(*s.w);
}

// Waits, from a log cleared, for three checks of the monitor (time for a read it would start)
// and for done(), then for the marker's answer.
bool threeChecks(SimWindow& s, const std::function<bool()>& done = [] { return true; })
{
    s.sim.clearLog();
    return s.waitFor(
               [&] {
                   int checks = 0;
                   for (const QByteArray& r : s.sim.requests())
                       checks += isCheck(r);
                   return checks >= 3 && done();
               },
               QStringLiteral("three connection checks"))
        && s.markerAnswered();
}

// Back on the unit that lost the value the cut Save wrote: it is named in one box, and every
// change of the Save is the user's again, shown and marked, while the unit holds its old values. The next Save writes all of them and flashes them.
void checkCutSaveKept(SimWindow& s, int boxesBefore)
{
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QStringList told;
    for (const UiSeam::MessageRequest& m : s.boxes.messages().mid(boxesBefore)) {
        if (m.title == QLatin1String("Values Not Saved"))
            told << m.text;
    }
    QCOMPARE(told.size(), 1);
    for (const auto& edit : cutEdits) {
        if (edit.named)
            QVERIFY2(told.first().contains(QLatin1String(edit.named)), qPrintable(told.first()));
        QCOMPARE(device->getParameter(edit.address)->getRawValue(), edit.raw);
        QVERIFY(device->getModifiedParameters().contains(edit.address));
        QLabel* label = rowOf(w, edit.address)->findChild<QLabel*>();
        QVERIFY2(label->text().endsWith(QLatin1String("**")), qPrintable(label->text()));
    }
    QCOMPARE(s.sim.registerValue(229), quint16(25 * 256));
    QCOMPARE(s.sim.registerValue(231), quint16(36));
    QVERIFY(child<QPushButton>(w, "saveParamsBasic")->text().startsWith("**"));

    QSignalSpy flashed(Probe::com(w), &CorvaneCom::flashSaveComplete);
    QVERIFY(child<QPushButton>(w, "saveParamsBasic")->isEnabled());
    child<QPushButton>(w, "saveParamsBasic")->click();
    QVERIFY(waitOnExchangeFor(flashed, Probe::com(w), nullptr, QStringLiteral("the Save's flash save")));
    s.settle();
    for (const auto& edit : cutEdits)
        QCOMPARE(s.sim.registerValue(edit.address), quint16(edit.raw));
    QVERIFY(device->getModifiedParameters().isEmpty());
}

enum Back { PoweredUpWhileOpen, PoweredUpAfterBox, OtherUnitWhileOpen };

enum Next { SameUnit, OtherUnit, Nobody };
enum Action { EditAgain, TypeBack, RestoreClicked };

void boxTable(BoxKind kind)
{
    const QMap<BoxKind, QPair<const char*, const char*>> names = {
        {ReadUnanswered, {"read unanswered", "Read Fail"}},
        {ReadRefused, {"read refused", "Read Fail"}},
        {WriteUnanswered, {"write unanswered", "Write Fail"}},
        {FlashSaveRefused, {"flash save refused", "Save to Flash Fail"}},
        {MotorRunning, {"motor running", "Save Error"}}};
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("next");
    const auto name = names.value(kind);
    for (const auto& next : QList<QPair<Next, const char*>>{
             {SameUnit, "the same unit"}, {OtherUnit, "another unit"}, {Nobody, "nobody"}}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, then %2").arg(name.first, next.second)))
            << int(kind) << QString::fromLatin1(name.second) << int(next.first);
    }
}

void actionTable()
{
    QTest::addColumn<int>("action");
    QTest::newRow("an edit") << int(EditAgain);
    QTest::newRow("the first value typed back") << int(TypeBack);
    QTest::newRow("Restore") << int(RestoreClicked);
}

// Opens a box of the kind: the Dev Screen reads Maximum Speed, which the controller does not
// answer or refuses; or Save Parameters, whose first write finds no answer, or whose flash save
// the controller does not do, or refuses while its motor runs. True once the request went out.
bool openBox(SimWindow& s, BoxKind kind)
{
    MainWindow& w = *s.w;
    switch (kind) {
    case ReadUnanswered:
    case ReadRefused: {
        showTab(w, Probe::devScreenTabIndex(w));
        auto* address = child<QSpinBox>(w, "addressInput");
        address->selectAll();
        QTest::keyClicks(address, QStringLiteral("229"));
        QTest::keyClick(address, Qt::Key_Return);
        if (address->value() != 229)
            return false;
        if (!(kind == ReadRefused ? s.sim.exceptionReply(1, 2) : s.sim.setSilent(true)))
            return false;
        QTest::mouseClick(child<QPushButton>(w, "read"), Qt::LeftButton);
        return true;
    }
    case WriteUnanswered:
        if (!s.sim.setSilent(true))
            return false;
        break;
    case FlashSaveRefused:
    case MotorRunning:
        if (!s.sim.setFlashReadback(0) || !s.sim.setRegister(477, kind == MotorRunning ? 100 : 0))
            return false;
        break;
    }
    QTest::mouseClick(child<QPushButton>(w, "saveParamsBasic"), Qt::LeftButton);
    return true;
}

} // namespace

void tst_ReturningUnit::afterCutOffSave_data()
{
    QTest::addColumn<bool>("switchedOff");
    QTest::addColumn<int>("after");

    QTest::newRow("kept power, Restore") << false << int(Restore);
    QTest::newRow("switched off, Restore") << true << int(Restore);
    QTest::newRow("switched off, Save") << true << int(Save);
}

void tst_ReturningUnit::afterCutOffSave()
{
    QFETCH(bool, switchedOff);
    QFETCH(int, after);

    SimWindow s(settingsText);
    ControllerSim b;
    QVERIFY(s.startTwo(b, unitA, unitB));
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    Corvane* device = Probe::device(w);
    QComboBox* ports = Probe::portSelector(w);
    QVERIFY(s.connect());
    int first = -1;
    QVERIFY(device->getFirstReadValue(229, first));
    QCOMPARE(first, speedFirst);

    QVERIFY(saveCutByAdapter(s, b));
    QCOMPARE(s.sim.registerValue(229), quint16(speedEdit));
    QVERIFY(s.connect(&b));

    // A switched off and on holds what its flash held: the values it was first read with.
    if (switchedOff) {
        QVERIFY(s.sim.setRegister(229, speedFirst));
        QVERIFY(s.sim.setRegister(124, throttleSpeedFirst));
    }
    const int boxesBefore = s.boxes.messages().size();
    ports->setCurrentIndex(ports->findText(s.sim.portPath()));
    QVERIFY(s.connect());
    QVERIFY(device->isValidated());

    // Either A still holds the values in its working memory alone, or they are the user's edits
    // again: shown, marked, for the next Save.
    QCOMPARE(device->getParameter(229)->getRawValue(), speedEdit);
    QCOMPARE(device->getParameter(124)->getRawValue(), throttleSpeedEdit);
    QVERIFY(device->getModifiedParameters().contains(229));
    QVERIFY(device->getModifiedParameters().contains(124));
    QVERIFY(child<QPushButton>(w, "saveParamsBasic")->text().startsWith("**"));
    const QList<UiSeam::MessageRequest> told = s.boxes.messages().mid(boxesBefore);
    if (switchedOff) {
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().text.contains("Maximum Speed: 32.0 km/h"),
                 qPrintable(told.first().text));
        QVERIFY2(told.first().text.contains("Maximum Throttle + Pedal Speed: 30.0 km/h"),
                 qPrintable(told.first().text));
    } else {
        QCOMPARE(told.size(), 0);
    }

    // Restore goes back to A's own first read; what differs from what A holds is for the Save.
    int expectedSpeed = speedEdit;
    int expectedThrottleSpeed = throttleSpeedEdit;
    if (after == Restore) {
        QVERIFY(child<QPushButton>(w, "restore")->isEnabled());
        child<QPushButton>(w, "restore")->click();
        expectedSpeed = speedFirst;
        expectedThrottleSpeed = throttleSpeedFirst;
        QCOMPARE(device->getParameter(229)->getRawValue(), speedFirst);
        QCOMPARE(device->getParameter(124)->getRawValue(), throttleSpeedFirst);
        QCOMPARE(device->getModifiedParameters().contains(229), !switchedOff);
    }
    if (!device->getModifiedParameters().isEmpty()) {
        QSignalSpy flashed(com, &CorvaneCom::flashSaveComplete);
        child<QPushButton>(w, "saveParamsBasic")->click();
        QVERIFY(waitOnExchangeFor(flashed, Probe::com(w), nullptr, QStringLiteral("the Save's flash save")));
        s.settle();
    }
    QCOMPARE(s.sim.registerValue(229), quint16(expectedSpeed));
    QCOMPARE(s.sim.registerValue(124), quint16(expectedThrottleSpeed));
    QVERIFY(device->getModifiedParameters().isEmpty());
    QVERIFY(device->getUnflashedWrites().isEmpty());
    // B was read, never written to.
    for (const QByteArray& request : b.requests())
        QCOMPARE(request.at(1), char(3));
}

// The save cut off on A leaves nothing for B: a flash save on B that B refuses (its motor runs)
// marks none of A's registers, and B's next Save writes none of them.
void tst_ReturningUnit::refusedFlashSaveOnNextUnit()
{
    SimWindow s(settingsText);
    ControllerSim b;
    QVERIFY(s.startTwo(b, unitA, unitB));
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    Corvane* device = Probe::device(w);
    QVERIFY(s.connect());

    QVERIFY(saveCutByAdapter(s, b));
    QVERIFY(s.connect(&b));
    QVERIFY(device->isValidated());
    QVERIFY(!device->getModifiedParameters().contains(124));
    QVERIFY(!device->getModifiedParameters().contains(229));

    // B's motor runs: the flash save is refused.
    QVERIFY(b.setFlashReadback(0));
    QVERIFY(b.setRegister(477, 100));
    QSignalSpy refused(com, &CorvaneCom::motorRunning);
    com->startSaveToFlash();
    QVERIFY(waitOnExchangeFor(refused, com, nullptr, QStringLiteral("the flash save refused while the motor runs")));
    s.settle();
    QVERIFY(!device->getModifiedParameters().contains(124));
    QVERIFY(!device->getModifiedParameters().contains(229));

    // B's next Save writes what B's own read marked (values its limits clamp), and flashes it.
    QVERIFY(b.clearFaults());
    QVERIFY(b.setRegister(477, 0));
    QSignalSpy flashed(com, &CorvaneCom::flashSaveComplete);
    child<QPushButton>(w, "saveParamsBasic")->click();
    QVERIFY(waitOnExchangeFor(flashed, Probe::com(w), nullptr, QStringLiteral("the Save's flash save")));
    s.settle();
    const QList<QByteArray> toB = b.requests();
    QVERIFY(!SimWindow::writes(toB, 124));
    QVERIFY(!SimWindow::writes(toB, 229));
    QCOMPARE(b.registerValue(229), quint16(10 * 256));
}

// A value the save lost comes back under the returning unit's limits, which no longer take it:
// the box names the value the user gave, and what it is now.
void tst_ReturningUnit::lostValueNowLimited()
{
    // Rated 100 A, so the phase current may go to 0.75 * 100 - 1 = 74 A.
    const Registers ratedA = unitA + Registers{{0, 100}, {71, 50}};
    SimWindow s(settingsText);
    ControllerSim b;
    QVERIFY(s.startTwo(b, ratedA, unitB));
    MainWindow& w = *s.w;
    QComboBox* ports = Probe::portSelector(w);
    Corvane* device = Probe::device(w);
    QVERIFY(s.connect());
    QCOMPARE(device->getParameter(71)->getRawValue(), 50);

    QVERIFY(saveCutByAdapter(s, b, {{71, 70}, {229, speedEdit}}));
    QCOMPARE(s.sim.registerValue(71), quint16(70));
    QVERIFY(s.connect(&b));

    // Switched off before its flash save, and rated 80 A since: 0.75 * 80 - 1 = 59 A at most.
    QVERIFY(s.sim.setRegister(71, 50));
    QVERIFY(s.sim.setRegister(229, speedFirst));
    QVERIFY(s.sim.setRegister(0, 80));
    const int boxesBefore = s.boxes.messages().size();
    ports->setCurrentIndex(ports->findText(s.sim.portPath()));
    QVERIFY(s.connect());
    QVERIFY(device->isValidated());

    QCOMPARE(device->getParameter(71)->getRawValue(), 59);
    QVERIFY(device->getModifiedParameters().contains(71));
    const QList<UiSeam::MessageRequest> told = s.boxes.messages().mid(boxesBefore);
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().text.contains(
                 "Max Phase Current: 70 A, limited to 59 A by this unit's limits\n"),
             qPrintable(told.first().text));
    QVERIFY2(told.first().text.contains("Maximum Speed: 32.0 km/h\n"),
             qPrintable(told.first().text));
}

// The save lost two values, one of them the bit that lifts the other's limit (173's max is 5 A
// while bit 6 of 212 is set): they come back together, and the box names both as given.
void tst_ReturningUnit::lostValuesTakenTogether()
{
    // 50 A phase current: 4096 / 50 words per ampere, 300 is 3.66 A.
    const Registers rated = unitA + Registers{{0, 100}, {71, 50}};
    SimWindow s(settingsText);
    ControllerSim b;
    QVERIFY(s.startTwo(b, rated, unitB));
    MainWindow& w = *s.w;
    QComboBox* ports = Probe::portSelector(w);
    Corvane* device = Probe::device(w);
    QVERIFY(s.connect());

    QVERIFY(saveCutByAdapter(s, b, {{212, 64}, {173, 300}, {229, speedEdit}}));
    QCOMPARE(s.sim.registerValue(173), quint16(300));
    QVERIFY(s.connect(&b));

    // Switched off before its flash save: it holds what it was first read with.
    QVERIFY(s.sim.setRegister(212, 0));
    QVERIFY(s.sim.setRegister(173, 0));
    QVERIFY(s.sim.setRegister(229, speedFirst));
    const int boxesBefore = s.boxes.messages().size();
    ports->setCurrentIndex(ports->findText(s.sim.portPath()));
    QVERIFY(s.connect());
    QVERIFY(device->isValidated());

    QCOMPARE(device->getParameter(212)->getRawValue(), 64);
    QCOMPARE(device->getParameter(173)->getRawValue(), 300);
    QVERIFY(device->getModifiedParameters().contains(173));
    QVERIFY(device->getModifiedParameters().contains(212));
    const QList<UiSeam::MessageRequest> told = s.boxes.messages().mid(boxesBefore);
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().text.contains("Electronic Freewheeling Current: 3.7 A\n"),
             qPrintable(told.first().text));

    QSignalSpy flashed(Probe::com(w), &CorvaneCom::flashSaveComplete);
    child<QPushButton>(w, "saveParamsBasic")->click();
    QVERIFY(waitOnExchangeFor(flashed, Probe::com(w), nullptr, QStringLiteral("the Save's flash save")));
    s.settle();
    QCOMPARE(s.sim.registerValue(212), quint16(64));
    QCOMPARE(s.sim.registerValue(173), quint16(300));
}

// The port goes away after the Save's first write and the unit comes back power-cycled, on the
// port its adapter gets now.
void tst_ReturningUnit::unsentChangesOfCutSave()
{
    SimWindow s(settingsText);
    s.boxes.allowMessages();
    QVERIFY(s.start(cutUnit));
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    QVERIFY(s.connect());
    QVERIFY(typeCutEdits(w));

    bool gone = false;
    const auto onTheWire = connect(com, &CorvaneCom::replyProcessed, this, [&] {
        if (gone || !firstWriteConfirmed(w))
            return;
        gone = true;
        QTimer::singleShot(0, this, [&] {
            const QString port = s.sim.portPath();
            s.sim.stop();
            w.removePortFromDropdown(SerialPortEntry(port));
        });
    });
    child<QPushButton>(w, "saveParamsBasic")->click();
    QVERIFY(QTest::qWaitFor([&] { return gone && !s.sim.isRunning() && com->isIdle(); }, 15000));
    disconnect(onTheWire);
    QVERIFY(s.boxes.messageTitles().contains("Save Error"));

    // Switched off and on: it holds what its flash holds, the values it was first read with.
    QVERIFY(s.sim.start());
    QVERIFY(SimWindow::load(s.sim, cutUnit));
    const int boxesBefore = s.boxes.messages().size();
    QVERIFY(s.connect());
    QVERIFY(Probe::device(w)->isValidated());
    checkCutSaveKept(s, boxesBefore);
}

void tst_ReturningUnit::backWhileFailureBoxOpen_data()
{
    QTest::addColumn<int>("back");
    QTest::newRow("powered up again while the box is open") << int(PoweredUpWhileOpen);
    QTest::newRow("powered up again after the box") << int(PoweredUpAfterBox);
    QTest::newRow("another unit plugged in while the box is open") << int(OtherUnitWhileOpen);
}

// A Save cut off by the controller falling silent, in the program's window with its connection
// monitor: the box that tells of the failure holds the monitor. Whatever came back on the line
// meanwhile is read in full once the box is closed, and the window shows that unit's values.
void tst_ReturningUnit::backWhileFailureBoxOpen()
{
    QFETCH(int, back);
    SimWindow s(settingsText);
    QVERIFY(watchedWithEdits(s));
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    Corvane* device = Probe::device(w);

    // Silent from the frame after the first write on: the second write finds no answer.
    bool silent = false;
    const auto onTheWire = connect(com, &CorvaneCom::replyProcessed, this, [&] {
        if (silent || !firstWriteConfirmed(w))
            return;
        silent = true;
        QVERIFY(s.sim.setSilent(true));
    });
    int requestsAfterBox = -1;
    s.boxes.whileNextMessageOpen([&] {
        // The unit that was off holds what its flash holds; another unit holds its own values.
        if (back == PoweredUpWhileOpen)
            QVERIFY(SimWindow::load(s.sim, cutUnit));
        else if (back == OtherUnitWhileOpen)
            QVERIFY(SimWindow::load(s.sim, otherUnit));
        if (back != PoweredUpAfterBox)
            QVERIFY(s.sim.setSilent(false));
        requestsAfterBox = s.sim.requestCount();
    });
    const int boxesBefore = s.boxes.messages().size();
    child<QPushButton>(w, "saveParamsBasic")->click();
    QVERIFY(QTest::qWaitFor([&] { return requestsAfterBox >= 0; }, 15000));
    disconnect(onTheWire);
    QCOMPARE(s.boxes.messages().at(boxesBefore).title, QStringLiteral("Write Fail"));
    if (back == PoweredUpAfterBox) {
        // The monitor finds it gone; it comes back switched off and on.
        QVERIFY(QTest::qWaitFor([&] { return !Probe::isConnected(w); }, 15000));
        QVERIFY(SimWindow::load(s.sim, cutUnit));
        QVERIFY(s.sim.setSilent(false));
    }
    QVERIFY(readAfterReturn(s));

    if (back == OtherUnitWhileOpen) {
        // The other unit's values, none of the first unit's changes on them, its own first read
        // for Restore, and nothing of the first unit's Save written to it.
        for (const auto& r : otherUnit)
            QCOMPARE(device->getParameter(r.first)->getRawValue(), r.second);
        for (const auto& edit : cutEdits)
            QVERIFY(!device->getModifiedParameters().contains(edit.address));
        int first = -1;
        QVERIFY(device->getFirstReadValue(229, first));
        QCOMPARE(first, 10 * 256);
        QVERIFY(!s.boxes.messageTitles().contains("Values Not Saved"));
        const QList<QByteArray> sinceBox = s.sim.requests().mid(requestsAfterBox);
        QVERIFY(!sinceBox.isEmpty());
        for (const QByteArray& r : sinceBox)
            QCOMPARE(r.at(1), char(3));
        return;
    }
    // The box that names the lost values is followed by a read of its own.
    QVERIFY(QTest::qWaitFor([&] { return s.boxes.messageTitles().contains("Values Not Saved"); },
                            15000));
    QVERIFY(readAfterReturn(s));
    checkCutSaveKept(s, boxesBefore);
}

// Changes typed and not saved, and a box that held the connection monitor, whatever it told: the
// unit that answers after it is read in full. The same unit keeps every change, shown, marked and
// written by the next Save; another shows its own values and gets none of them; with nobody on
// the line the values stand for no unit.
void tst_ReturningUnit::unitBehindBox()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(int, next);
    SimWindow s(settingsText);
    QVERIFY(watchedWithEdits(s));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);

    int requestsAfterBox = -1;
    s.boxes.whileNextMessageOpen([&] {
        // The line is good again; the unit on it is the one the row names.
        QVERIFY(s.sim.clearFaults());
        QVERIFY(s.sim.setRegister(477, 0));
        if (next == OtherUnit)
            QVERIFY(SimWindow::load(s.sim, otherUnit));
        else if (next == Nobody)
            QVERIFY(s.sim.setSilent(true));
        requestsAfterBox = s.sim.requestCount();
    });
    const int boxesBefore = s.boxes.messages().size();
    QVERIFY(openBox(s, BoxKind(kind)));
    QVERIFY(s.waitFor([&] { return requestsAfterBox >= 0; }, QStringLiteral("the box")));
    QCOMPARE(s.boxes.messages().at(boxesBefore).title, title);

    if (next == Nobody) {
        QVERIFY(QTest::qWaitFor([&] { return !Probe::isConnected(w); }, 15000));
        QVERIFY(!device->isValidated());
        QVERIFY(!child<QPushButton>(w, "saveParamsBasic")->isEnabled());
        return;
    }
    QVERIFY(threeChecks(s, [device] { return device->isValidated(); }));
    bool readInFull = false;
    bool written = false;
    for (const QByteArray& r : s.sim.requests()) {
        readInFull = readInFull || r.startsWith(QByteArray::fromHex("0103000000"));
        written = written || r.at(1) == char(16);
    }
    QVERIFY(readInFull);
    QVERIFY(!written);
    QPushButton* save = child<QPushButton>(w, "saveParamsBasic");
    if (next == OtherUnit) {
        for (const auto& r : otherUnit)
            QCOMPARE(device->getParameter(r.first)->getRawValue(), r.second);
        for (const auto& edit : cutEdits) {
            QVERIFY(!device->getModifiedParameters().contains(edit.address));
            QLabel* label = rowOf(w, edit.address)->findChild<QLabel*>();
            QVERIFY2(!label->text().endsWith(QLatin1String("**")), qPrintable(label->text()));
        }
        return;
    }
    for (const auto& edit : cutEdits) {
        QCOMPARE(device->getParameter(edit.address)->getRawValue(), edit.raw);
        QLabel* label = rowOf(w, edit.address)->findChild<QLabel*>();
        QVERIFY2(label->text().endsWith(QLatin1String("**")), qPrintable(label->text()));
    }
    QVERIFY(save->isEnabled());
    QSignalSpy flashed(Probe::com(w), &CorvaneCom::flashSaveComplete);
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(waitOnExchangeFor(flashed, Probe::com(w), nullptr, QStringLiteral("the Save's flash save")));
    s.settle();
    for (const auto& edit : cutEdits)
        QCOMPARE(s.sim.registerValue(edit.address), quint16(edit.raw));
}

// The unit falls silent behind a box (a read of one register, or a Save after its first write)
// and the user goes on while it is away. When it answers again, what the model holds then is the
// user's state: the latest edit, a first value typed back, a Restore stand, and no change made
// before it left comes back over them, named as lost or not.
void tst_ReturningUnit::userStateWhileAway(bool cutSave)
{
    QFETCH(int, action);
    SimWindow s(settingsText);
    QVERIFY(watchedWithEdits(s));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    CorvaneCom* com = Probe::com(w);

    bool silent = false;
    const auto onTheWire = connect(com, &CorvaneCom::replyProcessed, this, [&] {
        if (!cutSave || silent || !firstWriteConfirmed(w))
            return;
        silent = true;
        QVERIFY(s.sim.setSilent(true));
    });
    const int boxesBefore = s.boxes.messages().size();
    if (cutSave)
        QTest::mouseClick(child<QPushButton>(w, "saveParamsBasic"), Qt::LeftButton);
    else
        QVERIFY(openBox(s, ReadUnanswered));
    QVERIFY(s.waitFor([&] { return s.boxes.messages().size() > boxesBefore; },
                      QStringLiteral("the box")));
    disconnect(onTheWire);
    QCOMPARE(s.boxes.messages().at(boxesBefore).title,
             cutSave ? QStringLiteral("Write Fail") : QStringLiteral("Read Fail"));
    QVERIFY(s.waitFor([&] { return com->isIdle(); }, QStringLiteral("the end of the failure")));

    // Away: the monitor finds nobody on the line.
    QVERIFY(QTest::qWaitFor([&] { return !Probe::isConnected(w); }, 15000));
    showTab(w, 0);
    const auto& first = cutEdits[0];
    if (action == RestoreClicked) {
        QTest::mouseClick(child<QPushButton>(w, "restore"), Qt::LeftButton);
    } else {
        auto* box = rowOf(w, first.address)->findChild<QDoubleSpinBox*>();
        box->selectAll();
        QTest::keyClicks(box, action == EditAgain ? QStringLiteral("9") : QStringLiteral("5"));
        QTest::keyClick(box, Qt::Key_Return);
    }
    // Back: switched off and on after the cut Save, it holds what its flash holds.
    if (cutSave)
        QVERIFY(SimWindow::load(s.sim, cutUnit));
    QVERIFY(s.sim.setSilent(false));
    QVERIFY(readAfterReturn(s));
    QVERIFY(s.markerAnswered());
    QVERIFY(!s.boxes.messageTitles().contains("Values Not Saved"));

    // What the user holds now, by register: the first edit as the action left it, the others
    // as typed before the unit left, unless Restore put the first read back.
    QMap<int, int> expected;
    for (const auto& edit : cutEdits)
        expected.insert(edit.address, action == RestoreClicked ? wordIn(cutUnit, edit.address)
                                                               : edit.raw);
    if (action == EditAgain)
        expected.insert(first.address, 9 * 256);
    else if (action == TypeBack)
        expected.insert(first.address, wordIn(cutUnit, first.address));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const bool changed = it.value() != wordIn(cutUnit, it.key());
        QCOMPARE(device->getParameter(it.key())->getRawValue(), it.value());
        QCOMPARE(device->getModifiedParameters().contains(it.key()), changed);
        QLabel* label = rowOf(w, it.key())->findChild<QLabel*>();
        QCOMPARE(label->text().endsWith(QLatin1String("**")), changed);
    }
    if (action == RestoreClicked)
        return;
    s.sim.clearLog();
    QSignalSpy flashed(com, &CorvaneCom::flashSaveComplete);
    QTest::mouseClick(child<QPushButton>(w, "saveParamsBasic"), Qt::LeftButton);
    QVERIFY(waitOnExchangeFor(flashed, Probe::com(w), nullptr, QStringLiteral("the Save's flash save")));
    s.settle();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(s.sim.registerValue(it.key()), quint16(it.value()));
    QCOMPARE(SimWindow::writes(s.sim.requests(), first.address), action == EditAgain);
}

// A box, the unit back and read in full; then a second box, behind which another unit is
// plugged in: that one is read in full too, and shows its own values.
void tst_ReturningUnit::secondBoxAfterReturnRead()
{
    SimWindow s(settingsText);
    QVERIFY(watchedWithEdits(s));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);

    s.boxes.whileNextMessageOpen([&] { QVERIFY(s.sim.setSilent(false)); });
    int boxesBefore = s.boxes.messages().size();
    QVERIFY(openBox(s, ReadUnanswered));
    QVERIFY(s.waitFor([&] { return s.boxes.messages().size() > boxesBefore; },
                      QStringLiteral("the first box")));
    QVERIFY(threeChecks(s, [device] { return device->isValidated(); }));
    QCOMPARE(device->getParameter(238)->getRawValue(), 1111);
    for (const auto& edit : cutEdits)
        QVERIFY(device->getModifiedParameters().contains(edit.address));

    s.boxes.whileNextMessageOpen([&] {
        QVERIFY(SimWindow::load(s.sim, otherUnit));
        QVERIFY(s.sim.setSilent(false));
    });
    boxesBefore = s.boxes.messages().size();
    QVERIFY(openBox(s, ReadUnanswered));
    QVERIFY(s.waitFor([&] { return s.boxes.messages().size() > boxesBefore; },
                      QStringLiteral("the second box")));
    QVERIFY(threeChecks(s, [device] { return device->isValidated(); }));
    for (const auto& r : otherUnit)
        QCOMPARE(device->getParameter(r.first)->getRawValue(), r.second);
    for (const auto& edit : cutEdits)
        QVERIFY(!device->getModifiedParameters().contains(edit.address));
}

// Another unit behind a box shows its own values; the first unit's changes are kept for it, and
// when it is back behind another box they are shown, marked and written by the next Save.
void tst_ReturningUnit::keptForItsUnit()
{
    SimWindow s(settingsText);
    QVERIFY(watchedWithEdits(s));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);

    for (const Registers& next : {otherUnit, cutUnit}) {
        s.boxes.whileNextMessageOpen([&] {
            QVERIFY(SimWindow::load(s.sim, next));
            QVERIFY(s.sim.setSilent(false));
        });
        const int boxesBefore = s.boxes.messages().size();
        QVERIFY(openBox(s, ReadUnanswered));
        QVERIFY(s.waitFor([&] { return s.boxes.messages().size() > boxesBefore; },
                          QStringLiteral("the box")));
        QVERIFY(threeChecks(s, [device] { return device->isValidated(); }));
        QCOMPARE(device->getParameter(238)->getRawValue(), wordIn(next, 238));
    }
    showTab(w, 0);
    for (const auto& edit : cutEdits) {
        QCOMPARE(device->getParameter(edit.address)->getRawValue(), edit.raw);
        QLabel* label = rowOf(w, edit.address)->findChild<QLabel*>();
        QVERIFY2(label->text().endsWith(QLatin1String("**")), qPrintable(label->text()));
    }
    QSignalSpy flashed(Probe::com(w), &CorvaneCom::flashSaveComplete);
    QTest::mouseClick(child<QPushButton>(w, "saveParamsBasic"), Qt::LeftButton);
    QVERIFY(waitOnExchangeFor(flashed, Probe::com(w), nullptr, QStringLiteral("the Save's flash save")));
    s.settle();
    for (const auto& edit : cutEdits)
        QCOMPARE(s.sim.registerValue(edit.address), quint16(edit.raw));
}

// The autotune wizard's motor check finds the controller silent: the box holds the monitor. The
// wizard is cancelled while the unit is away, which puts back the Kv guess typed on its page;
// when the unit answers again that stands, and the next Save sends no Kv.
void tst_ReturningUnit::wizardCancelWhileAway()
{
    constexpr int kv = 72;
    constexpr int kvOfUnit = 10 * 52;
    const Registers unit = with(cutUnit, {{70, 52}, {kv, kvOfUnit}, {78, 10}});
    SimWindow s(settingsText);
    s.boxes.allowMessages();
    QVERIFY(s.start(unit, SimWindow::WatchedWindow) && s.plugIn() && readAfterReturn(s));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    const auto runner = qScopeGuard([] { DialogSeam::setRunner({}); });
    QPointer<QDialog> wizard;
    DialogSeam::setRunner([&wizard](QDialog* dialog) {
        wizard = dialog;
        dialog->show();
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(child<QPushButton>(w, "autotuneWizard"), Qt::LeftButton);
    QVERIFY(wizard);
    QVERIFY(QTest::qWaitForWindowExposed(wizard));
    wizard->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(wizard));
    auto* kvInput = wizard->findChild<QDoubleSpinBox*>(QStringLiteral("KvInput"));
    QVERIFY(kvInput);
    QTest::mouseClick(kvInput, Qt::LeftButton);
    kvInput->selectAll();
    QTest::keyClicks(kvInput, QStringLiteral("20.00"));
    QTest::keyClick(kvInput, Qt::Key_Tab);
    QCOMPARE(device->getParameter(kv)->getRawValue(), 20 * 52);

    QVERIFY(s.sim.setSilent(true));
    const int boxesBefore = s.boxes.messages().size();
    QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("launch")), Qt::LeftButton);
    QVERIFY(s.waitFor([&] { return s.boxes.messages().size() > boxesBefore; },
                      QStringLiteral("the box")));
    QCOMPARE(s.boxes.messages().at(boxesBefore).title, QStringLiteral("Read Fail"));
    QVERIFY(s.waitFor([&] { return !Probe::isConnected(w); }, QStringLiteral("the unit gone")));
    QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(wizard.isNull(), 10000);
    QCOMPARE(device->getParameter(kv)->getRawValue(), kvOfUnit);

    QVERIFY(s.sim.setSilent(false));
    QVERIFY(readAfterReturn(s));
    QVERIFY(s.markerAnswered());
    QCOMPARE(device->getParameter(kv)->getRawValue(), kvOfUnit);
    QVERIFY(!device->getModifiedParameters().contains(kv));
    for (const ParameterRowMap* rows : {&Probe::basicWidgets(w), &Probe::advancedWidgets(w)}) {
        if (QWidget* row = rows->value(qMakePair(kv, -1))) {
            const QString label = row->findChild<QLabel*>()->text();
            QVERIFY2(!label.endsWith(QLatin1String("**")), qPrintable(label));
        }
    }

    // A change typed since goes out with the next Save, and no Kv with it.
    QVERIFY(typeCutEdits(w));
    s.sim.clearLog();
    QSignalSpy flashed(Probe::com(w), &CorvaneCom::flashSaveComplete);
    QTest::mouseClick(child<QPushButton>(w, "saveParamsBasic"), Qt::LeftButton);
    QVERIFY(waitOnExchangeFor(flashed, Probe::com(w), nullptr, QStringLiteral("the Save's flash save")));
    s.settle();
    QVERIFY(SimWindow::writes(s.sim.requests(), cutEdits[0].address));
    QVERIFY(!SimWindow::writes(s.sim.requests(), kv));
    QCOMPARE(s.sim.registerValue(kv), quint16(kvOfUnit));
}

void tst_ReturningUnit::unitBehindInformationBox_data()
{
    QTest::addColumn<int>("next");
    QTest::newRow("the same unit") << int(SameUnit);
    QTest::newRow("another unit") << int(OtherUnit);
    QTest::newRow("nobody") << int(Nobody);
}

// An information box (the notice of an early unit's repaired identity) leaves the monitor
// running: behind it the monitor finds the unit gone, and the unit that answers next is read in
// full while the box is still open.
void tst_ReturningUnit::unitBehindInformationBox()
{
    QFETCH(int, next);
    const Registers earlyUnit = {{256, 5921}, {237, 1100}, {238, 513}, {0, 60},
                                 {19, 1024},  {14, 321},   {16, -47}};
    SimWindow s(settingsText);
    s.boxes.allowMessages();
    bool shown = false;
    s.boxes.whileNextMessageOpen([&] {
        shown = true;
        MainWindow& w = *s.w;
        QVERIFY(s.sim.setSilent(true));
        QVERIFY(s.waitFor([&] { return !Probe::isConnected(w); },
                          QStringLiteral("the monitor's finding the unit gone")));
        if (next == Nobody)
            return;
        if (next == OtherUnit)
            QVERIFY(SimWindow::load(s.sim, otherUnit));
        QVERIFY(s.sim.setSilent(false));
        QVERIFY(readAfterReturn(s));
    });
    QVERIFY(s.start(earlyUnit, SimWindow::WatchedWindow) && s.plugIn());
    QVERIFY(QTest::qWaitFor([&] { return shown; }, 30000));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QCOMPARE(s.boxes.messages().first().title, QStringLiteral("Notice"));
    if (next == Nobody) {
        QVERIFY(!device->isValidated());
        QVERIFY(!child<QPushButton>(w, "saveParamsBasic")->isEnabled());
        return;
    }
    QVERIFY(readAfterReturn(s));
    QCOMPARE(device->getParameter(238)->getRawValue(), next == OtherUnit ? 2222 : 1100);
    QCOMPARE(device->getParameter(229)->getRawValue(),
             next == OtherUnit ? wordIn(otherUnit, 229) : 0);
}

// The "Factory Mode" box over a password setting that cannot be read (a salt without its digest)
// is a warning box as any other: it holds the monitor while it is open, and the unit that answers
// after it is read in full, here another one put on the line meanwhile.
void tst_ReturningUnit::unitBehindFactoryModeBox()
{
    SimWindow s(settingsText + QStringLiteral("[hardware]\nfactoryPasswordSalt=5be0c2a7\n"));
    s.boxes.allowMessages();
    QVERIFY(s.start({{256, plainSupportedFirmware}, {229, 25 * 256}}, SimWindow::WatchedWindow)
            && s.plugIn());
    QVERIFY(readAfterReturn(s));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QCOMPARE(device->getParameter(229)->getRawValue(), 25 * 256);
    bool shown = false;
    s.boxes.whileNextMessageOpen([&] {
        shown = true;
        QVERIFY(SimWindow::load(s.sim, otherUnit));
    });
    child<QAction>(w, "factory_Mode")->trigger();
    QVERIFY(QTest::qWaitFor([&] { return shown; }, 30000));
    QCOMPARE(s.boxes.messages().last().title, QStringLiteral("Factory Mode"));
    // The monitor's checks keep the line busy whether or not the read comes: a bound of its own.
    const int otherWord = wordIn(otherUnit, 229);
    QVERIFY2(QTest::qWaitFor(
                 [&] { return device->getParameter(229)->getRawValue() == otherWord; }, 60000),
             "no full read after the box");
    QVERIFY(readAfterReturn(s));
    QCOMPARE(device->getParameter(238)->getRawValue(), 2222);
    QVERIFY(!child<QAction>(w, "factory_Mode")->isChecked());
}

// The line goes silent after the Save's first write while the Dashboard is shown, which opens no
// box: the monitor finds the unit gone. It comes back switched off and on: the value it lost is
// named and back as the user's, with the changes the Save had not sent.
void tst_ReturningUnit::lostLineWithoutBox()
{
    SimWindow s(settingsText);
    QVERIFY(watchedWithEdits(s));
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);

    bool silent = false;
    const auto onTheWire = connect(com, &CorvaneCom::replyProcessed, this, [&] {
        if (silent || !firstWriteConfirmed(w))
            return;
        silent = true;
        QVERIFY(s.sim.setSilent(true));
        QTimer::singleShot(0, this, [&] { showTab(w, Probe::dashboardTabIndex(w)); });
    });
    const int boxesBefore = s.boxes.messages().size();
    QTest::mouseClick(child<QPushButton>(w, "saveParamsBasic"), Qt::LeftButton);
    QVERIFY(s.waitFor([&] { return silent && com->isIdle() && !Probe::isConnected(w); },
                      QStringLiteral("the monitor's finding the unit gone")));
    disconnect(onTheWire);
    QCOMPARE(s.boxes.messages().size(), boxesBefore);
    showTab(w, 0);

    QVERIFY(SimWindow::load(s.sim, cutUnit));
    QVERIFY(s.sim.setSilent(false));
    QVERIFY(readAfterReturn(s));
    QVERIFY(QTest::qWaitFor([&] { return s.boxes.messageTitles().contains("Values Not Saved"); },
                            15000));
    QVERIFY(readAfterReturn(s));
    checkCutSaveKept(s, boxesBefore);
}

// The unit comes back after a box, and the full read of its return is lost on the line: its own
// box sets nothing aside again, so closing it starts no further read (the user reads the unit
// when it answers again); the window holds no unit's values meanwhile. The monitor's finding it
// gone after that sets it aside again, with what the user changed since.
void tst_ReturningUnit::failedReturnReadIsNotRepeated()
{
    SimWindow s(settingsText);
    QVERIFY(watchedWithEdits(s));
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);

    bool silent = false;
    const auto onTheWire = connect(com, &CorvaneCom::replyProcessed, this, [&] {
        if (silent || !firstWriteConfirmed(w))
            return;
        silent = true;
        QVERIFY(s.sim.setSilent(true));
    });
    bool boxClosed = false;
    s.boxes.whileNextMessageOpen([&] {
        // The check after the box is answered; the return read's first block and every resend
        // of it are lost.
        QVERIFY(s.sim.setSilent(false));
        for (int nth = 2; nth <= 2 + CorvaneCom::MaxResends; ++nth)
            QVERIFY(s.sim.truncateReply(nth, 0));
        boxClosed = true;
    });
    const int boxesBefore = s.boxes.messages().size();
    child<QPushButton>(w, "saveParamsBasic")->click();
    QVERIFY(s.waitFor([&] { return boxClosed; }, QStringLiteral("the Write Fail box")));
    disconnect(onTheWire);
    QVERIFY(s.waitFor([&] { return s.boxes.messages().size() >= boxesBefore + 2; },
                      QStringLiteral("the box of the return read")));
    QCOMPARE(s.boxes.messages().at(boxesBefore).title, QStringLiteral("Write Fail"));
    QCOMPARE(s.boxes.messages().at(boxesBefore + 1).title, QStringLiteral("Read Fail"));

    // Three checks of the monitor after that box, and no read of the unit.
    QVERIFY(threeChecks(s));
    for (const QByteArray& r : s.sim.requests())
        QVERIFY2(isCheck(r) || r == SimWindow::markerRequest(), qPrintable(r.toHex(' ')));
    QCOMPARE(s.boxes.messages().size(), boxesBefore + 2);
    QVERIFY(!Probe::device(w)->isValidated());
    QVERIFY(!child<QPushButton>(w, "saveParamsBasic")->isEnabled());

    // The monitor finds it gone, and the user changes a value meanwhile: once it is back and
    // read, that change stands beside those kept before.
    QVERIFY(s.sim.setSilent(true));
    QVERIFY(s.waitFor([&] { return !Probe::isConnected(w); }, QStringLiteral("the unit gone")));
    showTab(w, 0);
    auto* box = rowOf(w, 231)->findChild<QDoubleSpinBox*>();
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("40"));
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(s.sim.setSilent(false));
    QVERIFY(readAfterReturn(s));
    QVERIFY(s.markerAnswered());
    Corvane* device = Probe::device(w);
    QCOMPARE(device->getParameter(231)->getRawValue(), 40);
    QCOMPARE(device->getParameter(229)->getRawValue(), 32 * 256);
    QVERIFY(device->getModifiedParameters().contains(231));
    QVERIFY(device->getModifiedParameters().contains(229));
}

// The return read failed, told in a box, and the window waits; then the user's own read meets
// a silent line, told in a box, while the unit is switched off and on behind it. Nothing watched
// the line behind that box: once the unit answers, the window reads it in full by itself, and
// the changes kept for it are shown, marked.
void tst_ReturningUnit::userFailureAfterFailedReturnRead()
{
    SimWindow s(settingsText);
    QVERIFY(watchedWithEdits(s));
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    Corvane* device = Probe::device(w);

    bool silent = false;
    const auto onTheWire = connect(com, &CorvaneCom::replyProcessed, this, [&] {
        if (silent || !firstWriteConfirmed(w))
            return;
        silent = true;
        QVERIFY(s.sim.setSilent(true));
    });
    bool boxClosed = false;
    s.boxes.whileNextMessageOpen([&] {
        QVERIFY(s.sim.setSilent(false));
        for (int nth = 2; nth <= 2 + CorvaneCom::MaxResends; ++nth)
            QVERIFY(s.sim.truncateReply(nth, 0));
        boxClosed = true;
    });
    const int boxesBefore = s.boxes.messages().size();
    child<QPushButton>(w, "saveParamsBasic")->click();
    QVERIFY(s.waitFor([&] { return boxClosed; }, QStringLiteral("the Write Fail box")));
    disconnect(onTheWire);
    QVERIFY(s.waitFor([&] { return s.boxes.messages().size() >= boxesBefore + 2; },
                      QStringLiteral("the box of the return read")));
    QCOMPARE(s.boxes.messages().at(boxesBefore + 1).title, QStringLiteral("Read Fail"));
    QVERIFY(threeChecks(s));
    QVERIFY(!device->isValidated());

    QVERIFY(readFailBox(s, [&] {
        QVERIFY(s.sim.setSilent(false));
    }));
    QVERIFY(readAfterReturn(s));
    QVERIFY(s.markerAnswered());
    QCOMPARE(device->getParameter(229)->getRawValue(), 32 * 256);
    QVERIFY(device->getModifiedParameters().contains(229));
}

// The first read of a new port fails, and the window waits for the user's Read. The user's own
// read then fails too, and while its box is open another unit answers on that port: once the box
// is closed, the unit that answers is read in full, as any unit behind a box is.
void tst_ReturningUnit::userFailureOnPortNeverRead()
{
    SimWindow s(settingsText);
    ControllerSim b;
    s.boxes.allowMessages();
    QVERIFY(s.start(unitA, SimWindow::WatchedWindow) && s.plugIn() && readAfterReturn(s));
    QVERIFY(b.start() && SimWindow::load(b, unitB));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(device->isValidated());

    // B's adapter is plugged in, and the window takes its port; the replies of its first read
    // are lost.
    QVERIFY(b.loseReplies(1 + CorvaneCom::MaxResends, QByteArray::fromHex("010300FA")));
    const int boxesBefore = s.boxes.messages().size();
    w.addPortToDropdown(SerialPortEntry(b.portPath()));
    QVERIFY(s.waitFor([&] { return s.boxes.messages().size() > boxesBefore; },
                      QStringLiteral("the box of the new port's first read"), &b));
    QCOMPARE(s.boxes.messages().at(boxesBefore).title, QStringLiteral("Read Fail"));
    QVERIFY(b.clearFaults());
    QVERIFY(s.settle(&b));
    QVERIFY(!device->isValidated());

    // Another unit of the same model, with B's settings but its own serial, in B's place.
    constexpr int otherSpeed = 14 * 256;
    QVERIFY(readFailBox(
        s,
        [&] {
            QVERIFY(b.setRegister(238, 3333));
            QVERIFY(b.setRegister(229, otherSpeed));
            QVERIFY(b.setSilent(false));
        },
        229, &b));
    // The monitor's checks go on whether or not the unit is read: a bound, not a quiet line.
    QVERIFY(QTest::qWaitFor([&] { return device->isValidated() && Probe::com(w)->isIdle(); },
                            30000));
    QCOMPARE(device->getParameter(238)->getRawValue(), 3333);
    QCOMPARE(device->getParameter(229)->getRawValue(), otherSpeed);
    QVERIFY(!marked(w, 229));
}

QTEST_MAIN(tst_ReturningUnit)
#include "tst_returningunit.moc"
