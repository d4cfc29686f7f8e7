#include "mainwindow.h"

#include "autotunewizard.h"
#include "commandline.h"
#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "dialogseam.h"
#include "dynamicautotune.h"
#include "exchangewait.h"
#include "hardwarerepairer.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simunit.h"
#include "simwindow.h"
#include "staticautotune.h"
#include "uiseamscript.h"

#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using Probe = MainWindowProbe;

// Every kind of exchange cut off in the middle, on the wire with two simulated controllers: the
// unit the exchange was for (A) and the one on the other port (B). Whoever waited hears of a
// failure, nothing of the exchange (nor a repair armed for A) reaches B, the status line never
// reads "Success", no value loses its unsaved mark without a confirmed flash save of its unit,
// and nothing the window takes from a first read comes from a read that was cut off.
//
// Cells that cannot happen are left out: the user cannot pick a port during a window-less run
// (there is no window), and a cable plugged in during one is not selected (its control cell
// below shows the run untouched). The motor tests run in a modal wizard, so the user cannot
// pick a port then either: their cells are cut by the port list and the line alone.
class tst_InterruptedExchanges : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void windowReads_data();
    void windowReads() { cutOff(); }
    void windowWrites_data();
    void windowWrites() { cutOff(); }
    void windowChecksAndRepairs_data();
    void windowChecksAndRepairs() { cutOff(); }
    void cutOffSaveIsFlashedOnReturn_data();
    void cutOffSaveIsFlashedOnReturn();
    void otherPortGoingLeavesSaveAlone();
    void windowlessRun_data();
    void windowlessRun();
    void windowlessFullReadCutWithoutItsEnd();
    void staticMotorTest_data() { motorTestRows(false); }
    void staticMotorTest() { motorTest(); }
    void spinningMotorTest_data() { motorTestRows(true); }
    void spinningMotorTest() { motorTest(); }

private:
    void cutOffRows(const QList<int>& operations);
    void cutOff();
    void motorTestRows(bool spinning);
    void motorTest();
};

namespace {

enum Operation {
    FirstRead,
    ReadParameters,
    SaveWriting,
    SaveFlashing,
    ConnectionCheck,
    Repair,
    FirstReadAfterOther,
    // A's checks have armed a one-shot repair, which runs only once A's full read ends.
    FirstReadArmed
};
enum Cut {
    AdapterAppears,
    UserPicksPort,
    PortVanishes,
    FallsSilent,
    PortFlaps,
    RefusesPoll,
    // The run's port leaves the list while a reply is awaited, with a unit on the port beside it.
    ListingGoes
};

using Registers = SimWindow::Registers;

const Registers unitA = {{256, plainSupportedFirmware}, {238, 1111}, {229, 25 * 256},
                         {124, 20 * 256}};
const Registers unitB = {{256, plainSupportedFirmware}, {238, 2222}, {229, 10 * 256},
                         {124, 12 * 256}};
// Unit A with a motor at rest that the motor tests accept (the autotune tests' healthy motor).
const Registers motorUnit = unitA
    + Registers{{70, 72}, {72, 10 * 72}, {73, 500}, {74, 20}, {75, 30}, {78, 10}, {109, 3000},
                {263, 300}, {282, 64}, {283, 64}, {284, 64}, {440, 15}, {441, 2}, {442, 4},
                {443, 3}, {444, 0}, {445, 1}, {446, 5}, {447, 15}, {460, 24599}, {462, 12 * 72}};
constexpr int discoveryMode = 481;

// An early V4 unit: after its full read the window repairs it, the access code first.
const Registers repairUnit = {{256, 5921}, {237, 1100}, {238, 513}, {19, 3584}, {229, 25 * 256}};
// An affected V5 unit: its firmware number arms the write of its model code (509, then 237),
// whatever the unit read after it holds.
const Registers affectedV5Unit = {{256, 5921}, {237, 7}, {238, 1709}, {229, 25 * 256},
                                  {124, 20 * 256}};

// The edits a save carries: two saved registers in separate frames.
constexpr int speedRaw = 32 * 256;
constexpr int throttleSpeedRaw = 30 * 256;

const QString settingsText = QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n");

bool hasWrite(const QList<QByteArray>& requests)
{
    for (const QByteArray& r : requests) {
        if (r.size() > 1 && r.at(1) == char(16)) {
            qWarning("a write went out: %s", r.toHex(' ').constData());
            return true;
        }
    }
    return false;
}

// The window on unit a (every box answered, the test checks them) and unit b on another line.
bool startTwoUnits(SimWindow& s, ControllerSim& b, const Registers& a)
{
    return s.startTwo(b, a, unitB);
}

// The cuts every kind of exchange meets: B's adapter plugged in, A's port gone with its unit,
// A's line silent.
void cutCommonly(int cut, SimWindow& s, ControllerSim& b)
{
    switch (cut) {
    case AdapterAppears:
        s.w->addPortToDropdown(SerialPortEntry(b.portPath()));
        break;
    case PortVanishes: {
        const QString gone = s.sim.portPath();
        s.sim.stop();
        s.w->removePortFromDropdown(SerialPortEntry(gone));
        break;
    }
    case FallsSilent:
        QVERIFY(s.sim.setSilent(true));
        break;
    default:
        break;
    }
}

QStringList titlesOf(const QList<UiSeam::MessageRequest>& boxes)
{
    QStringList titles;
    for (const UiSeam::MessageRequest& m : boxes)
        titles << m.title;
    return titles;
}

// Runs once, from the event loop, after the signal that shows the exchange on the wire.
class OneShot
{
public:
    explicit OneShot(std::function<void()> act) : act(std::move(act)) {}
    ~OneShot() { QObject::disconnect(connection); }
    template <typename Sender, typename Signal> void on(Sender* sender, Signal signal,
                                                        std::function<bool()> when = {})
    {
        connection = QObject::connect(sender, signal, sender, [this, when] {
            if (fired || (when && !when()))
                return;
            fired = true;
            QTimer::singleShot(0, [this] { act(); });
        });
    }
    bool fired = false;

private:
    std::function<void()> act;
    QMetaObject::Connection connection;
};

} // namespace

void tst_InterruptedExchanges::cleanup()
{
    DialogSeam::setRunner({});
}

void tst_InterruptedExchanges::windowReads_data()
{
    cutOffRows({FirstRead, FirstReadAfterOther, FirstReadArmed, ReadParameters});
}

void tst_InterruptedExchanges::windowWrites_data()
{
    cutOffRows({SaveWriting, SaveFlashing});
}

void tst_InterruptedExchanges::windowChecksAndRepairs_data()
{
    cutOffRows({ConnectionCheck, Repair});
}

void tst_InterruptedExchanges::cutOffRows(const QList<int>& wanted)
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("cut");
    // The box that tells the user, by title; empty: the status line alone tells.
    QTest::addColumn<QStringList>("boxes");

    const QList<QPair<int, const char*>> all = {
        {FirstRead, "first full read"},     {ReadParameters, "Read Parameters"},
        {SaveWriting, "save, a write on the wire"}, {SaveFlashing, "save, its flash save"},
        {ConnectionCheck, "connection check"},      {Repair, "one-shot repair"},
        {FirstReadAfterOther, "first full read after B's"},
        {FirstReadArmed, "first full read, a repair armed"}};
    QList<QPair<int, const char*>> operations;
    for (const auto& op : all) {
        if (wanted.contains(op.first))
            operations << op;
    }
    const QList<QPair<int, const char*>> cuts = {{AdapterAppears, "adapter appears"},
                                                 {UserPicksPort, "user picks another port"},
                                                 {PortVanishes, "port vanishes"},
                                                 {FallsSilent, "controller falls silent"}};
    for (const auto& op : operations) {
        for (const auto& cut : cuts) {
            // B is listed and read before A there: it cannot appear later.
            if (op.first == FirstReadAfterOther && cut.first == AdapterAppears)
                continue;
            QStringList boxes;
            const bool silent = cut.first == FallsSilent;
            switch (op.first) {
            case FirstRead:
            case FirstReadAfterOther:
            case FirstReadArmed:
            case ReadParameters:
                boxes = QStringList{"Read Fail"};
                break;
            case SaveWriting:
                boxes = QStringList{silent ? "Write Fail" : "Save Error"};
                break;
            case SaveFlashing:
                // Silence may find the flash command answered and its read-back unanswered.
                boxes = silent ? QStringList{"Write Fail", "Read Fail"}
                               : QStringList{"Save Error"};
                break;
            case ConnectionCheck:
                break;
            case Repair:
                boxes = QStringList{"Write Fail"};
                break;
            }
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(op.second, cut.second)))
                << op.first << cut.first << boxes;
        }
    }
}

void tst_InterruptedExchanges::cutOff()
{
    QFETCH(int, operation);
    QFETCH(int, cut);
    QFETCH(QStringList, boxes);

    SimWindow s(settingsText);
    ControllerSim b;
    // A first read of a unit due for repairs shows that a read cut off repairs nothing.
    const bool repairs = operation == Repair || operation == FirstRead;
    QVERIFY(startTwoUnits(s, b,
                          operation == FirstReadArmed ? affectedV5Unit
                                                      : (repairs ? repairUnit : unitA)));
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    Corvane* device = Probe::device(w);
    QComboBox* ports = Probe::portSelector(w);
    // B is listed below A unless it is the adapter that appears.
    if (cut != AdapterAppears)
        w.addPortToDropdown(SerialPortEntry(b.portPath()));

    auto interrupt = [&] {
        if (cut == UserPicksPort)
            ports->setCurrentIndex(ports->findText(b.portPath()));
        else
            cutCommonly(cut, s, b);
    };
    OneShot cutOff(interrupt);
    int boxesBefore = 0;
    int blocks = 0;
    int framesToA = 0;

    const bool firstRead = operation == FirstRead || operation == FirstReadArmed;
    if (firstRead || operation == Repair || operation == FirstReadAfterOther) {
        if (operation == FirstReadAfterOther) {
            // A validated unit first: what the model holds of it must not stand for A.
            QVERIFY(s.connect(&b));
            QVERIFY(device->isValidated());
            b.clearLog();
        }
        if (operation == FirstReadArmed) {
            // The block holding the firmware number is stored, which armed the repair; the
            // next block of the first pass is on the wire.
            HardwareRepairer* repairer = Probe::repairer(w);
            cutOff.on(com, &CorvaneCom::registersRead, [repairer] { return repairer->isArmed(); });
        } else if (operation != Repair) {
            // The third block of the first pass is on the wire.
            cutOff.on(com, &CorvaneCom::registersRead, [&blocks] { return ++blocks == 2; });
        } else {
            // The repairs start when the full read ends.
            cutOff.on(com, &CorvaneCom::readAllComplete);
        }
        QVERIFY(s.plugIn());
        w.controllerConnected();
    } else {
        QVERIFY(s.connect());
        QVERIFY(device->isValidated());
        boxesBefore = s.boxes.messages().size();
        switch (operation) {
        case ReadParameters:
            // Its second block is on the wire.
            cutOff.on(com, &CorvaneCom::registersRead);
            QVERIFY(child<QPushButton>(w, "readAll")->isEnabled());
            child<QPushButton>(w, "readAll")->click();
            break;
        case SaveWriting:
        case SaveFlashing:
            device->getParameter(124)->setRawValue(throttleSpeedRaw);
            device->getParameter(229)->setRawValue(speedRaw);
            QVERIFY(device->getModifiedParameters().contains(229));
            if (operation == SaveWriting) {
                cutOff.on(com, &CorvaneCom::replyProcessed, [&] {
                    return device->getConfirmedValues().value(124) == throttleSpeedRaw;
                });
            } else {
                Parameter* flash = device->getParameter(511);
                cutOff.on(flash, &Parameter::valueSet,
                          [flash] { return flash->getRawValue() == 32767; });
            }
            QVERIFY(child<QPushButton>(w, "saveParamsBasic")->isEnabled());
            child<QPushButton>(w, "saveParamsBasic")->click();
            break;
        case ConnectionCheck:
            // Silent before the check goes out: its frame surely finds no answer.
            if (cut == FallsSilent)
                interrupt();
            com->checkConnection();
            QVERIFY(!com->isIdle());
            if (cut != FallsSilent)
                interrupt();
            cutOff.fired = true;
            break;
        default:
            break;
        }
    }
    QVERIFY(s.waitFor([&] { return cutOff.fired; }, QStringLiteral("the cut")));
    if (cut == FallsSilent)
        framesToA = s.sim.requestCount();
    // Whoever waited has heard of the end by now.
    QVERIFY(s.settle());

    // Nothing of the exchange went to B: the window has not connected to it yet.
    QCOMPARE(b.requestCount(), 0);
    QVERIFY2(Probe::statusLabel(w)->text() != QStringLiteral("Success"),
             qPrintable(Probe::statusLabel(w)->text()));
    const QList<UiSeam::MessageRequest> shown = s.boxes.messages().mid(boxesBefore);
    const QStringList titles = titlesOf(shown);
    if (boxes.isEmpty()) {
        QVERIFY2(titles.isEmpty(), qPrintable(titles.join(", ")));
    } else {
        bool told = false;
        for (const UiSeam::MessageRequest& m : shown) {
            if (!boxes.contains(m.title))
                continue;
            told = true;
            if (operation == SaveWriting || operation == SaveFlashing)
                QVERIFY2(m.text.contains("The save could not be confirmed"),
                         qPrintable(m.text));
        }
        QVERIFY2(told, qPrintable(titles.join(", ")));
    }
    if (operation == SaveWriting || operation == SaveFlashing) {
        const QMap<int, int> modified = device->getModifiedParameters();
        QVERIFY(modified.contains(124));
        QVERIFY(modified.contains(229));
        QVERIFY(!modified.contains(511));
    }
    // The engine itself reports the check that was cut off; the window's own "Controller is not
    // connected" on a port change would hide a check that ended without a word.
    if (operation == ConnectionCheck)
        QCOMPARE(com->getStatus(), 5);
    if (operation == FirstReadAfterOther) {
        // The model holds B's values and some of A's: neither Restore nor Save puts them on
        // the unit on the line (A, or B again where A's port went). Save queues its writes at
        // once, so the engine idle after it shows whatever it sent.
        const bool aUp = cut != PortVanishes;
        const int toA = aUp ? s.sim.requestCount() : 0;
        const int toB = b.requestCount();
        child<QPushButton>(w, "restore")->click();
        child<QPushButton>(w, "saveParamsBasic")->click();
        QVERIFY(s.waitFor([&] { return com->isIdle(); }, QStringLiteral("an idle engine")));
        if (aUp)
            QVERIFY(!hasWrite(s.sim.requests().mid(toA)));
        QVERIFY(!hasWrite(b.requests().mid(toB)));
        QVERIFY(!device->isValidated());
        QVERIFY(!child<QPushButton>(w, "saveParamsBasic")->isEnabled());
    }
    if (firstRead) {
        QVERIFY(!device->hasFirstReadSnapshot());
        // Nothing is repaired, nor anything else written, after a read that was cut off.
        if (cut == FallsSilent)
            QVERIFY(!hasWrite(s.sim.requests().mid(framesToA)));
        QVERIFY(!child<QPushButton>(w, "saveParamsBasic")->isEnabled());
    }

    if (cut == FallsSilent) {
        if (operation == SaveWriting || operation == SaveFlashing) {
            // The same unit read again: what it holds only in its working memory, and what it
            // never took, are still unsaved.
            QVERIFY(s.sim.setSilent(false));
            QSignalSpy fullReads(com, &CorvaneCom::readAllComplete);
            QVERIFY(child<QPushButton>(w, "readAll")->isEnabled());
            child<QPushButton>(w, "readAll")->click();
            QVERIFY(s.waitFor([&] { return fullReads.count() > 0; }, QStringLiteral("the read")));
            QVERIFY(s.settle());
            QVERIFY(device->isValidated());
            // 124 was confirmed before the cut; 229 may have gone out as the line fell silent.
            QCOMPARE(s.sim.registerValue(124), quint16(throttleSpeedRaw));
            for (const auto& edit : {qMakePair(124, throttleSpeedRaw), qMakePair(229, speedRaw)}) {
                const int held = s.sim.registerValue(edit.first);
                QCOMPARE(device->getParameter(edit.first)->getRawValue(), held);
                if (held == edit.second)
                    QVERIFY(device->getModifiedParameters().contains(edit.first));
            }
        }
        return;
    }
    // B connects: what the window takes from a first read is B's, and nothing is written to it.
    QCOMPARE(ports->currentText(), b.portPath());
    QVERIFY(s.connect(&b));
    QVERIFY(device->isValidated());
    int first = -1;
    QVERIFY(device->getFirstReadValue(229, first));
    QCOMPARE(first, 10 * 256);
    QVERIFY(device->getFirstReadValue(124, first));
    QCOMPARE(first, 12 * 256);
    QCOMPARE(device->getParameter(229)->getRawValue(), 10 * 256);
    QVERIFY(!device->getModifiedParameters().contains(229));
    QVERIFY(!hasWrite(b.requests()));
}

void tst_InterruptedExchanges::cutOffSaveIsFlashedOnReturn_data()
{
    QTest::addColumn<bool>("flashing");
    QTest::newRow("a value's write on the wire") << false;
    QTest::newRow("the flash command on the wire") << true;
}

// A save cut off by a cable plugged in: back on its own controller, whose working memory still
// holds the written values, they are still unsaved, and the next save writes and flashes them.
void tst_InterruptedExchanges::cutOffSaveIsFlashedOnReturn()
{
    QFETCH(bool, flashing);
    SimWindow s(settingsText);
    ControllerSim b;
    QVERIFY(startTwoUnits(s, b, unitA));
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    Corvane* device = Probe::device(w);
    QComboBox* ports = Probe::portSelector(w);
    QVERIFY(s.connect());

    device->getParameter(124)->setRawValue(throttleSpeedRaw);
    device->getParameter(229)->setRawValue(speedRaw);
    // Cut while 229's write (or the flash command after it) is on the wire: sent, its reply
    // not yet judged.
    bool cut = false;
    Parameter* flash = device->getParameter(511);
    // Judged from the event loop, once the frame the signal announces has gone out.
    auto cutIf = [&](std::function<bool()> onTheWire) {
        QTimer::singleShot(0, this, [&, onTheWire] {
            if (cut || !onTheWire())
                return;
            cut = true;
            w.addPortToDropdown(SerialPortEntry(b.portPath()));
        });
    };
    const auto onTheWire = flashing
        ? connect(flash, &Parameter::valueSet, this,
                  [&] { cutIf([flash] { return flash->getRawValue() == 32767; }); })
        : connect(com, &CorvaneCom::replyProcessed, this, [&] {
              cutIf([device] {
                  return device->getUnflashedWrites().contains(229)
                         && device->getConfirmedValues().value(229) != speedRaw;
              });
          });
    child<QPushButton>(w, "saveParamsBasic")->click();
    QVERIFY(s.waitFor([&] { return cut && com->isIdle(); }, QStringLiteral("the cut Save's end")));
    disconnect(onTheWire);
    QVERIFY(s.boxes.messageTitles().contains("Save Error"));
    QCOMPARE(s.sim.registerValue(124), quint16(throttleSpeedRaw));
    if (flashing)
        QCOMPARE(s.sim.registerValue(229), quint16(speedRaw));

    QVERIFY(s.connect(&b));
    QVERIFY(!hasWrite(b.requests()));

    // Back on A: its full read finds 124 and 229 in working memory, still not flashed.
    ports->setCurrentIndex(ports->findText(s.sim.portPath()));
    s.sim.clearLog();
    QVERIFY(s.connect());
    QCOMPARE(device->getParameter(124)->getRawValue(), throttleSpeedRaw);
    QCOMPARE(device->getParameter(229)->getRawValue(), speedRaw);
    QVERIFY(device->getModifiedParameters().contains(124));
    QVERIFY(device->getModifiedParameters().contains(229));
    QVERIFY(child<QPushButton>(w, "saveParamsBasic")->text().startsWith("**"));

    s.repeats->clearLog(s.sim);
    QSignalSpy flashed(com, &CorvaneCom::flashSaveComplete);
    child<QPushButton>(w, "saveParamsBasic")->click();
    QVERIFY(waitOnExchangeFor(flashed, com, nullptr, QStringLiteral("the Save's flash save")));
    s.settle();
    QCOMPARE(s.sim.registerValue(124), quint16(throttleSpeedRaw));
    QCOMPARE(s.sim.registerValue(229), quint16(speedRaw));
    const QList<QByteArray> requests = s.repeats->requests(s.sim);
    QVERIFY(!requests.isEmpty());
    // The save writes the values and then flashes them: one flash command, after every value
    // write. A bare one before them would have the controller save what it held then.
    const QByteArray flashCommand = ControllerSim::fromHex("01 10 01 FF 00 01 02 7F FF");
    QVERIFY(SimWindow::writes(requests, 124));
    QVERIFY(SimWindow::writes(requests, 229));
    int flashAt = -1;
    int flashWrites = 0;
    int lastValueWrite = -1;
    for (int i = 0; i < requests.size(); ++i) {
        if (SimWindow::writes(requests.mid(i, 1), 511)) {
            ++flashWrites;
            flashAt = i;
        } else if (SimWindow::writes(requests.mid(i, 1), 124)
                   || SimWindow::writes(requests.mid(i, 1), 229)) {
            lastValueWrite = i;
        }
    }
    QCOMPARE(flashWrites, 1);
    QVERIFY(requests.at(flashAt).startsWith(flashCommand));
    QVERIFY(lastValueWrite >= 0 && lastValueWrite < flashAt);
    QVERIFY(!device->getModifiedParameters().contains(124));
    QVERIFY(!device->getModifiedParameters().contains(229));
}

// A port unplugged above the selected one moves the selection's index, not the port: the save
// under way goes on, and its values are saved once the flash save is confirmed.
void tst_InterruptedExchanges::otherPortGoingLeavesSaveAlone()
{
    SimWindow s(settingsText);
    s.boxes.allowMessages();
    QVERIFY(s.start(unitA));
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    Corvane* device = Probe::device(w);
    QComboBox* ports = Probe::portSelector(w);
    QVERIFY(s.connect());
    const QString above = QStringLiteral("/dev/ttyCorvaneAbove");
    w.addPortToDropdown(SerialPortEntry(above));
    ports->setCurrentIndex(ports->findText(s.sim.portPath()));
    QVERIFY(s.connect());
    QVERIFY(device->isValidated());

    device->getParameter(124)->setRawValue(throttleSpeedRaw);
    OneShot unplug([&] { w.removePortFromDropdown(SerialPortEntry(above)); });
    unplug.on(com, &CorvaneCom::replyProcessed,
              [&] { return device->getUnflashedWrites().contains(124); });
    QSignalSpy flashed(com, &CorvaneCom::flashSaveComplete);
    child<QPushButton>(w, "saveParamsBasic")->click();
    QVERIFY(waitOnExchangeFor(flashed, com, nullptr, QStringLiteral("the Save's flash save")));
    QVERIFY(unplug.fired);
    QCOMPARE(ports->currentText(), s.sim.portPath());
    QVERIFY(device->isValidated());
    QVERIFY(!device->getModifiedParameters().contains(124));
    QVERIFY(s.boxes.messages().isEmpty());
}

void tst_InterruptedExchanges::windowlessRun_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("cutAtRequest");
    QTest::addColumn<int>("cut");
    QTest::addColumn<int>("exitCode");
    // The line printed on success; on failure, what the failure line must name.
    QTest::addColumn<QString>("output");

    const QStringList read{"-i", "-a", "229", "-r"};
    const QStringList write{"-i", "-a", "229", "-w", "30"};
    const QString gone = QStringLiteral("No such file or directory");
    const QString silence = QStringLiteral("Communication timeout");
    // Two full reads of eight blocks come first; the command's frame is the 17th.
    const struct
    {
        QStringList command;
        int at;
        const char* name;
    } stages[] = {{read, 4, "read, its full read"},
                  {read, 17, "read, the read command"},
                  {write, 17, "write, the write command"}};
    for (const auto& stage : stages) {
        const QString success = stage.command == read ? "25\n" : "Write success\n";
        QTest::newRow(qPrintable(QStringLiteral("%1, adapter appears").arg(stage.name)))
            << stage.command << stage.at << int(AdapterAppears) << 0 << success;
        QTest::newRow(qPrintable(QStringLiteral("%1, port vanishes").arg(stage.name)))
            << stage.command << stage.at << int(PortVanishes) << -1 << gone;
        // The last frame of a read run is answered once it has arrived: the line falls silent
        // as the frame before it arrives, a reply period ahead of the command.
        const int silentAt = stage.at == 17 && stage.command == read ? 16 : stage.at;
        QTest::newRow(qPrintable(QStringLiteral("%1, controller falls silent").arg(stage.name)))
            << stage.command << silentAt << int(FallsSilent) << -1 << silence;
    }
    // The run stays on its port: the unit beside it gets nothing, and the line tells of the
    // port that went, not of a port change.
    QTest::newRow("read, its port leaves the list beside another unit")
        << read << 4 << int(ListingGoes) << -1 << gone;
}

// The window-less run cut off: it ends at once with its failure line, never one that names a
// success, and nothing of it reaches the adapter that appeared.
void tst_InterruptedExchanges::windowlessRun()
{
    QFETCH(QStringList, command);
    QFETCH(int, cutAtRequest);
    QFETCH(int, cut);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    ControllerSim a;
    ControllerSim b;
    QVERIFY(a.start());
    QVERIFY(b.start());
    QVERIFY(SimWindow::load(a, unitA));
    QVERIFY(SimWindow::load(b, unitB));
    // Replies take a while, so that the cut finds the frame on the wire; where the list is to
    // lose the port before the awaited reply arrives, longer than the port watcher's poll.
    const bool listingGoes = cut == ListingGoes;
    QVERIFY(a.setDelay(listingGoes ? 2500 : 120));
    QTemporaryDir plugged;
    const QString laterPort = plugged.path() + QStringLiteral("/later");
    // The name the run is given for A: a link the test can take away while A stays up.
    const QString listedA = plugged.path() + QStringLiteral("/listedA");
    QVERIFY(QFile::link(a.portPath(), listedA));
    const QString runPort = listingGoes ? listedA : a.portPath();

    WindowWorkDir work(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=%1\n")
                           .arg(listingGoes ? 4000 : 600));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Listed in this order, B ends up beside the run's port, where the selection would go.
    environment.insert(QStringLiteral("CORVANE_EXTRA_PORTS"),
                       listingGoes ? listedA + QLatin1Char(':') + b.portPath()
                                   : a.portPath() + QLatin1Char(':') + laterPort);
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(CORVANE_SUITE_PATH), command + QStringList{"-s", runPort});
    QVERIFY(process.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return a.requestCount() >= cutAtRequest; }, 30000));
    switch (cut) {
    case AdapterAppears:
        QVERIFY(QFile::link(b.portPath(), laterPort));
        break;
    case PortVanishes:
        a.stop();
        break;
    case FallsSilent:
        QVERIFY(a.setSilent(true));
        break;
    case ListingGoes:
        QVERIFY(QFile::remove(listedA));
        break;
    }
    const qint64 cutAt = clock.elapsed();
    QVERIFY(process.waitForFinished(60000));
    // Well within the run's own one-minute limit: the engine's retries, at most.
    QVERIFY2(clock.elapsed() - cutAt < 20000, qPrintable(QString::number(clock.elapsed() - cutAt)));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString printed = QString::fromLocal8Bit(process.readAllStandardOutput());
    QCOMPARE(process.exitCode() == 255 ? -1 : process.exitCode(), exitCode);
    if (exitCode == 0) {
        QCOMPARE(printed, output);
    } else {
        QVERIFY2(printed.startsWith("Fail with error: '"), qPrintable(printed));
        QVERIFY2(printed.contains(output), qPrintable(printed));
        QVERIFY2(!printed.contains("serial port changed"), qPrintable(printed));
        QCOMPARE(printed.count('\n'), 1);
        QVERIFY2(!printed.contains("SUCCESS"), qPrintable(printed));
        QVERIFY2(!printed.contains("Success"), qPrintable(printed));
    }
    // Silence finds the frame after the cut on the wire, not only the one before it.
    if (cut == FallsSilent)
        QVERIFY(a.requestCount() > cutAtRequest);
    QCOMPARE(b.requestCount(), 0);
}

// A full read of the window-less run cut by an abort, which reports the failure but never the
// read's end (here the engine's own port change: the list makes none during a run): the run
// ends at once on the failure, well before its own time limit.
void tst_InterruptedExchanges::windowlessFullReadCutWithoutItsEnd()
{
    SimWindow s(settingsText);
    ControllerSim b;
    QVERIFY(startTwoUnits(s, b, unitA));
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    QVERIFY(s.plugIn());
    const std::unique_ptr<QCommandLineParser> parser(CommandLine::createParser());
    QVERIFY(parser->parse({"corvane-suite", "-i", "-s", s.sim.portPath(), "-a", "229", "-r"}));
    int blocks = 0;
    connect(com, &CorvaneCom::registersRead, &w, [&] {
        if (++blocks == 2)
            QTimer::singleShot(0, &w, [&] { com->setCurrentPortName(b.portPath()); });
    });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(w.runWindowless(parser.get()), -1);
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(blocks, 2);
    QCOMPARE(b.requestCount(), 0);
}

void tst_InterruptedExchanges::motorTestRows(bool spinning)
{
    QTest::addColumn<bool>("spinning");
    QTest::addColumn<int>("cut");
    // The box that tells the user, by title; empty: the test ends well and none is shown.
    QTest::addColumn<QStringList>("boxes");
    // Whether the window is still connected once the test is over.
    QTest::addColumn<bool>("connected");

    const QStringList failed{"Read Fail", "Write Fail"};
    // A port listed above the selected one moves its index, which counts as a disconnection
    // (the connection monitor, which these tests leave out, finds the unit again); a failed
    // exchange alone ends no connection, only the monitor's report or a port change does.
    const struct
    {
        int cut;
        const char* name;
        bool connected;
    } cuts[] = {{AdapterAppears, "adapter appears", false},
                {PortFlaps, "port vanishes and comes back", true},
                {PortVanishes, "port vanishes", false},
                {FallsSilent, "controller falls silent", true},
                {RefusesPoll, "controller refuses a poll, another read ends first", true}};
    for (const auto& cut : cuts) {
        const bool endsWell = cut.cut == AdapterAppears || cut.cut == PortFlaps;
        QTest::newRow(cut.name) << spinning << cut.cut << (endsWell ? QStringList() : failed)
                                << cut.connected;
    }
}

// A motor test run from the window, cut during its discovery through the window's port list or
// on the line. Nothing of it reaches B; a failure is told in a box and on the status line; the
// port selector shows the port the engine talks to once the test is over (A's, or B's where A's
// did not come back); and a stop counts only once the unit under test has confirmed it.
void tst_InterruptedExchanges::motorTest()
{
    QFETCH(bool, spinning);
    QFETCH(int, cut);
    QFETCH(QStringList, boxes);
    QFETCH(bool, connected);

    SimWindow s(settingsText);
    ControllerSim b;
    QVERIFY(startTwoUnits(s, b, motorUnit));
    QVERIFY(s.sim.setDiscoveryPolls(3));
    QVERIFY(s.sim.setDiscoveryResults({{100, 50}, {105, 52}, {102, 51}}));
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    Corvane* device = Probe::device(w);
    QComboBox* ports = Probe::portSelector(w);
    const QString portA = s.sim.portPath();
    if (cut != AdapterAppears)
        w.addPortToDropdown(SerialPortEntry(b.portPath()));
    QVERIFY(s.connect());
    QVERIFY(device->isValidated());
    const int boxesBefore = s.boxes.messages().size();
    // The tests' time limits never run out on a busy machine.
    TestClock clock;

    // Another reader (the dashboard's, say) that hears of a failure before the motor test does:
    // its read ends before the test's stop is even sent.
    bool otherRead = false;
    const auto reader = connect(com, &CorvaneCom::comError, &w, [&] {
        if (cut != RefusesPoll || otherRead)
            return;
        otherRead = true;
        com->oneRead(258, 42);
    });

    QPointer<AutotuneWizard> wizard;
    DialogSeam::setRunner([&wizard](QDialog* dialog) {
        wizard = qobject_cast<AutotuneWizard*>(dialog);
        dialog->show();
        return int(QDialog::Accepted);
    });
    QPushButton* launcher = child<QPushButton>(w, "autotuneWizard");
    QVERIFY(launcher->isEnabled());
    launcher->click();
    QVERIFY(wizard);
    auto button = [&wizard](const char* name) {
        QPushButton* found = nullptr;
        for (QPushButton* p : wizard->findChildren<QPushButton*>(QString::fromLatin1(name))) {
            if (p->isVisible())
                found = p;
        }
        return found;
    };
    if (spinning) {
        button("next")->click(); // the warning
        button("next")->click(); // the spinning test page
        QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::DynamicTestPage));
    }

    bool returned = cut != PortFlaps;
    auto interrupt = [&] {
        switch (cut) {
        case PortFlaps:
            w.removePortFromDropdown(SerialPortEntry(portA));
            QTimer::singleShot(100, &w, [&] {
                w.addPortToDropdown(SerialPortEntry(portA));
                returned = true;
            });
            break;
        case RefusesPoll:
            QVERIFY(s.sim.exceptionReply(1, 4));
            break;
        default:
            cutCommonly(cut, s, b);
            break;
        }
    };
    // The second poll of the discovery mode is answered: the motor is in discovery.
    int polls = 0;
    bool fired = false;
    connect(com, &CorvaneCom::registersRead, &w, [&](int address, int count) {
        if (address != discoveryMode || count != 1 || ++polls != 2)
            return;
        QTimer::singleShot(0, &w, [&] {
            fired = true;
            interrupt();
        });
    });
    // What the unit under test had confirmed of the discovery mode when the test ended.
    int modeAtEnd = -1;
    bool ended = false;
    auto onEnd = [&] {
        modeAtEnd = device->getConfirmedValues().value(discoveryMode, -1);
        ended = true;
    };
    connect(wizard->staticTest(), &StaticAutotune::stopLog, &w, onEnd);
    connect(wizard->dynamicTest(), &DynamicAutotune::stopLog, &w, onEnd);
    auto* launch = wizard->currentPage()->findChild<QPushButton*>(QStringLiteral("launch"));
    QVERIFY(launch);
    launch->click();
    QVERIFY(s.waitFor([&] { return ended && !wizard->isTestRunning() && returned; },
                      QStringLiteral("the motor test's end")));
    disconnect(reader);
    QVERIFY(fired);
    QVERIFY(s.settle());

    QCOMPARE(b.requestCount(), 0);
    // A port that did not come back is a vanished port once the test is over: the selection
    // moves to its neighbour. Every other port stays selected, never a blank selector.
    const QString port = cut == PortVanishes ? b.portPath() : portA;
    QVERIFY(ports->currentIndex() >= 0);
    QCOMPARE(ports->currentText(), port);
    QCOMPARE(com->getPortName(), port);
    QCOMPARE(Probe::isConnected(w), connected);
    const QStringList titles = titlesOf(s.boxes.messages().mid(boxesBefore));
    if (boxes.isEmpty()) {
        QVERIFY2(titles.isEmpty(), qPrintable(titles.join(", ")));
        QCOMPARE(wizard->currentPageType(), int(spinning ? AutotuneWizard::DynamicTestPage
                                                         : AutotuneWizard::StaticTestPassed));
    } else {
        bool told = false;
        for (const QString& title : titles)
            told = told || boxes.contains(title);
        QVERIFY2(told, qPrintable(titles.join(", ")));
        // Here nothing succeeded after the cut (a refused poll is followed by the other read
        // and the stop, which the controller answers).
        if (cut != RefusesPoll)
            QVERIFY2(Probe::statusLabel(w)->text() != QStringLiteral("Success"),
                     qPrintable(Probe::statusLabel(w)->text()));
        QCOMPARE(wizard->currentPageType(), int(AutotuneWizard::CommErrorPage));
        auto* note = wizard->findChild<QLabel*>(QStringLiteral("motorStopNote"));
        QVERIFY(note);
        // A stop counts only once the unit under test confirmed its discovery mode off.
        const bool stopped = note->text().startsWith("The motor discovery was stopped");
        QCOMPARE(stopped, cut == RefusesPoll);
        if (stopped) {
            QCOMPARE(modeAtEnd, 0);
            QCOMPARE(s.sim.registerValue(discoveryMode), quint16(0));
        }
    }
}

QTEST_MAIN(tst_InterruptedExchanges)
#include "tst_interruptedexchanges.moc"
