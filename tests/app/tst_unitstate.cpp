#include "mainwindow.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "customparameteredit.h"
#include "dialogseam.h"
#include "draggablegraphnode.h"
#include "exchangewait.h"
#include "graphtesthelpers.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simunit.h"
#include "simwindow.h"
#include "sliderthumb.h"
#include "throttlegraph.h"
#include "uiseamscript.h"
#include "voltagecutoffslider.h"
#include "windowgestures.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <functional>

using Probe = MainWindowProbe;

// What the window believes of the unit on the line is what that unit confirmed, on the wire with
// simulated controllers, in the program's window with its connection monitor, driven by typing
// and clicks: a write whose reply was lost, units that carry no serial, a write or read the
// window makes by itself and the unit refuses, an edit made while the return read runs, a wizard
// cancelled while its unit was away, a port change, the Dev Screen's one-register Save.
class tst_UnitState : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void lostWriteReplyStaysUnsaved_data();
    void lostWriteReplyStaysUnsaved();
    void unitsWithoutSerial();
    void refusalToldOnce_data();
    void refusalToldOnce();
    void editDuringReturnRead_data();
    void editDuringReturnRead();
    void wizardCancelledForItsUnit();
    void portChangeKeepsChanges();
    void devSaveWaitsForValidatingRead_data();
    void devSaveWaitsForValidatingRead();
    void portChangeWhileSetAside();
    void secondLossAfterFailedReturnRead_data();
    void secondLossAfterFailedReturnRead();
    void level3ClosedWhenSetAside();
    void restoredWrongGainStaysTheUsers();
    void limitMovedByReturnReadIsNoUserWord();
    void wizardCancelAfterTwin_data();
    void wizardCancelAfterTwin();
    void repairedIdentityKeepsEdits();
    void restoreAfterRepairedIdentity();
    void flashSaveOverRestoredIdentity();
    // Two parts of one table: together they run longer than a loaded machine gives a function.
    void typedDuringReturnRead_data() { gestureTable({TypedBack, AnotherValue}); }
    void typedDuringReturnRead() { gestureDuringReturnRead(); }
    // The unit's own value typed back into a box that shows it already, off the tabs' rows; and
    // on the rows, abandoned by Escape.
    void typedBackOverShownDuringReturnRead_data()
    {
        gestureTable({DevScreenTypedBack, CustomPageTypedBack, WizardTypedBack, PasLevelTypedBack,
                      TypedBackEscaped});
    }
    void typedBackOverShownDuringReturnRead() { gestureDuringReturnRead(); }
    void putBackDuringReturnRead_data() { gestureTable({Restore, WizardCancel}); }
    void putBackDuringReturnRead() { gestureDuringReturnRead(); }
    void movedBackDuringReturnRead_data();
    void movedBackDuringReturnRead();
    void readDuringReturnRead_data() { gestureTable({ReadClicked}); }
    void readDuringReturnRead() { gestureDuringReturnRead(); }
    void readDuringReturnAfterTwin();

private:
    enum Gesture {
        TypedBack,
        Restore,
        WizardCancel,
        AnotherValue,
        ReadClicked,
        DevScreenTypedBack,
        WizardTypedBack,
        PasLevelTypedBack,
        TypedBackEscaped,
        CustomPageTypedBack
    };
    // The editors beside the rows, each moved away from the unit's word and back to it.
    enum Editor { ThrottleNode, CutoffThumb, DevScreen };
    static void gestureTable(const QList<Gesture>& gestures);
    void gestureDuringReturnRead();
};

namespace {

using Registers = SimWindow::Registers;

const QString settingsText = QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n");

constexpr int maximumSpeed = 229;
constexpr int speedOfUnit = 25 * 256;
// Each with a rated voltage of its own: one of 0 is held to its limit by the window, a change
// that the next Save writes first.
const Registers unitA = {{256, plainSupportedFirmware}, {238, 1111}, {70, 52}, {206, 5 * 256},
                         {maximumSpeed, speedOfUnit}, {231, 36}};
const Registers unitB = {{256, plainSupportedFirmware}, {238, 2222}, {70, 48}, {206, 3 * 256},
                         {maximumSpeed, 10 * 256}, {231, 20}};

// The access code that opens level 3, as the window's settings give it by default.
constexpr int level3Code = 0x2B6D;
// The write of 0 to the access register that locks level 3 after every full read.
const QByteArray level3Lock = QByteArray::fromHex("011001FD0001020000");
// The read of the third block of a full read.
const QByteArray thirdBlockRead = QByteArray::fromHex("010300FA007D");

// The window with its connection monitor on the unit, read in full. What the window's limits
// moved of a unit that holds 0 in most registers is saved first: the unit then holds nothing
// the window would change.
bool watchedOn(SimWindow& s, const Registers& unit)
{
    s.boxes.allowMessages();
    if (!s.start(unit, SimWindow::WatchedWindow) || !s.plugIn() || !readAfterReturn(s))
        return false;
    return MainWindowProbe::device(*s.w)->getModifiedParameters().isEmpty()
        || !clickSave(s).isEmpty();
}

// Waits, from a log cleared, for n checks of the monitor and for done(), then for the marker's
// answer.
bool checks(SimWindow& s, int n, const std::function<bool()>& done = [] { return true; })
{
    s.sim.clearLog();
    return s.waitFor(
               [&] {
                   int seen = 0;
                   for (const QByteArray& r : s.sim.requests())
                       seen += isCheck(r);
                   return seen >= n && done();
               },
               QStringLiteral("%1 connection checks").arg(n))
        && s.markerAnswered();
}

int checksIn(const QList<QByteArray>& requests)
{
    int n = 0;
    for (const QByteArray& r : requests)
        n += isCheck(r);
    return n;
}

int countTitled(SimWindow& s, const QString& title, int from = 0)
{
    int n = 0;
    for (const UiSeam::MessageRequest& m : s.boxes.messages().mid(from))
        n += m.title == title;
    return n;
}

// The window with its connection monitor on an early V4 unit that holds its serial in 237 and
// its hardware version in 238: the window swaps them back and says so in a "Notice". What the
// window's limits moved is saved after.
bool watchedOnRepairedUnit(SimWindow& s)
{
    const Registers swapped = with(unitA, {{256, 5921}, {237, 1100}, {238, 513}, {0, 60},
                                           {19, 1024}});
    s.boxes.allowMessages();
    if (!s.start(swapped, SimWindow::WatchedWindow) || !s.plugIn())
        return false;
    Corvane* device = MainWindowProbe::device(*s.w);
    if (!s.waitFor(
            [&] {
                return s.sim.registerValue(238) == 1100 && device->isValidated()
                    && countTitled(s, QStringLiteral("Notice")) > 0;
            },
            QStringLiteral("the identity repaired"))
        || !s.markerAnswered())
        return false;
    return device->getModifiedParameters().isEmpty() || !clickSave(s).isEmpty();
}

} // namespace

void tst_UnitState::cleanup()
{
    DialogSeam::setRunner({});
}

void tst_UnitState::lostWriteReplyStaysUnsaved_data()
{
    QTest::addColumn<bool>("switchedOff");
    QTest::newRow("the unit kept its power") << false;
    QTest::newRow("the unit was switched off and on") << true;
}

// Save writes Maximum Speed, the unit stores it, and its reply is lost, every resend's too:
// "Write Fail". When the unit answers again, its full read finds the word in its working memory
// (or, switched off, its flash word): either way it is still the user's change, marked, until the
// next Save writes it and the unit confirms the flash save.
void tst_UnitState::lostWriteReplyStaysUnsaved()
{
    QFETCH(bool, switchedOff);
    SimWindow s(settingsText);
    QVERIFY(watchedOn(s, unitA));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(typeIntoRow(w, maximumSpeed, QStringLiteral("32")));
    QCOMPARE(device->getParameter(maximumSpeed)->getRawValue(), 32 * 256);

    bool shown = false;
    s.boxes.whileNextMessageOpen([&] {
        shown = true;
        QVERIFY(s.sim.clearFaults());
        if (switchedOff)
            QVERIFY(s.sim.setRegister(maximumSpeed, speedOfUnit));
    });
    // Every reply of the next frames is lost on the way; the frames themselves are executed.
    for (int nth = 1; nth <= CorvaneCom::MaxResends + 5; ++nth)
        QVERIFY(s.sim.truncateReply(nth, 0));
    const int before = s.boxes.messages().size();
    QTest::mouseClick(child<QPushButton>(w, "saveParamsBasic"), Qt::LeftButton);
    QVERIFY(s.waitFor([&] { return shown; }, QStringLiteral("the Write Fail box")));
    QCOMPARE(s.boxes.messages().at(before).title, QStringLiteral("Write Fail"));
    QVERIFY(checks(s, 3, [device] { return device->isValidated(); }));
    QVERIFY(readAfterReturn(s));
    if (!switchedOff)
        QCOMPARE(s.sim.registerValue(maximumSpeed), quint16(32 * 256));

    QCOMPARE(device->getParameter(maximumSpeed)->getRawValue(), 32 * 256);
    QVERIFY(device->getModifiedParameters().contains(maximumSpeed));
    QVERIFY2(marked(w, maximumSpeed), qPrintable(rowLabel(w, maximumSpeed)));
    QVERIFY(child<QPushButton>(w, "saveParamsBasic")->text().startsWith(QLatin1String("**")));

    const QList<QByteArray> saved = clickSave(s);
    QCOMPARE(wordWritten(saved, maximumSpeed), 32 * 256);
    QCOMPARE(s.sim.registerValue(maximumSpeed), quint16(32 * 256));
    QVERIFY(!marked(w, maximumSpeed));
    QVERIFY(device->getModifiedParameters().isEmpty());
}

// Two units of a firmware that keeps no serial (hardware version and serial 0 on both), each with
// its own calibration and limits. The other one answers behind a box: it shows its own words and
// none of the first one's edits, and Restore puts its own first read back. The first one back
// gets its edit again, and Save writes it to that one alone.
void tst_UnitState::unitsWithoutSerial()
{
    const Registers first = {{256, 5875}, {237, 0},  {238, 0},  {0, 60},  {14, 321},
                             {15, 300},   {16, -47}, {70, 52},  {maximumSpeed, speedOfUnit}};
    const Registers second = {{256, 5875}, {237, 0},  {238, 0},  {0, 40},  {14, 400},
                              {15, 280},   {16, -30}, {70, 48},  {maximumSpeed, 10 * 256}};
    SimWindow s(settingsText);
    QVERIFY(watchedOn(s, first));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(typeIntoRow(w, maximumSpeed, QStringLiteral("32")));

    QVERIFY(readFailBox(s, [&] {
        QVERIFY(SimWindow::load(s.sim, second));
        QVERIFY(s.sim.setSilent(false));
    }));
    QVERIFY(checks(s, 3, [device] { return device->isValidated(); }));
    QVERIFY(readAfterReturn(s));
    for (const auto& r : second)
        QCOMPARE(device->getParameter(r.first)->getRawValue(), r.second);
    QVERIFY2(!marked(w, maximumSpeed), qPrintable(rowLabel(w, maximumSpeed)));
    QVERIFY(!device->getModifiedParameters().contains(maximumSpeed));
    QTest::mouseClick(child<QPushButton>(w, "restore"), Qt::LeftButton);
    for (const auto& r : second) {
        QCOMPARE(device->getParameter(r.first)->getRawValue(), r.second);
        QVERIFY(!device->getModifiedParameters().contains(r.first));
    }

    QVERIFY(readFailBox(s, [&] {
        QVERIFY(SimWindow::load(s.sim, first));
        QVERIFY(s.sim.setSilent(false));
    }));
    QVERIFY(checks(s, 3, [device] { return device->isValidated(); }));
    QVERIFY(readAfterReturn(s));
    QCOMPARE(device->getParameter(14)->getRawValue(), 321);
    QCOMPARE(device->getParameter(maximumSpeed)->getRawValue(), 32 * 256);
    QVERIFY2(marked(w, maximumSpeed), qPrintable(rowLabel(w, maximumSpeed)));
    const QList<QByteArray> saved = clickSave(s);
    QCOMPARE(wordWritten(saved, maximumSpeed), 32 * 256);
    for (const int calibration : {0, 14, 15, 16})
        QCOMPARE(wordWritten(saved, calibration), -1);
}

enum Refused { LockRefused, ReadBlockRefused, SerialWriteRefused };

void tst_UnitState::refusalToldOnce_data()
{
    QTest::addColumn<int>("refused");
    QTest::newRow("the level-3 lock after each full read refused") << int(LockRefused);
    QTest::newRow("Read Parameters, its third block refused") << int(ReadBlockRefused);
    QTest::newRow("the serial number of a swapped identity refused") << int(SerialWriteRefused);
}

// The unit refuses a request: once that of the lock the window writes after every full read,
// once a block of the full read that one click of Read Parameters asks for, once the write of
// the serial number that moves it back where it belongs on an early unit whose identity words
// are swapped. The failure is told in one box; the return read after it, and what the window
// writes after that read, are the window's own and fail the same way: no second box, and the
// unit is not read, nor written, again and again.
void tst_UnitState::refusalToldOnce()
{
    QFETCH(int, refused);
    SimWindow s(settingsText);
    s.boxes.allowMessages();
    // A unit that holds level 3 open, which the window locks after every full read; or one
    // whose serial number (1100) sits in the hardware version's register and whose hardware
    // version sits in the serial's.
    const Registers unit = refused == SerialWriteRefused
        ? Registers{{256, 5921}, {237, 1100}, {238, 513}, {maximumSpeed, speedOfUnit}}
        : with(unitA, {{509, level3Code}});
    QVERIFY(s.start(unit, SimWindow::WatchedWindow));
    MainWindow& w = *s.w;
    constexpr int serialRegister = 238;
    int serialWrites = 0;
    const QString title =
        refused == ReadBlockRefused ? QStringLiteral("Read Fail") : QStringLiteral("Write Fail");
    if (refused == LockRefused) {
        QVERIFY(s.sim.refuse(1, 4, level3Lock));
        QVERIFY(s.plugIn());
    } else if (refused == SerialWriteRefused) {
        // Every write of the serial number alone.
        QVERIFY(s.sim.refuseNext(1000, 4, QByteArray::fromHex("011000EE0001")));
        QVERIFY(s.plugIn());
    } else {
        QVERIFY(s.plugIn() && readAfterReturn(s));
        QVERIFY(s.sim.refuse(1, 2, thirdBlockRead));
        QTest::mouseClick(child<QPushButton>(w, "readAll"), Qt::LeftButton);
    }
    QVERIFY(s.waitFor([&] { return countTitled(s, title) > 0; }, QStringLiteral("the box")));
    // Six checks of the monitor: time for every read and write it would start.
    s.sim.clearLog();
    QVERIFY(s.waitFor([&] { return checksIn(s.sim.requests()) >= 6; },
                      QStringLiteral("six connection checks")));
    QVERIFY(s.markerAnswered());
    const QList<QByteArray> afterBox = s.sim.requests();
    for (const QByteArray& r : afterBox)
        serialWrites += SimWindow::writes({r}, serialRegister);
    QVERIFY(checks(s, 3));
    QCOMPARE(countTitled(s, title), 1);
    QCOMPARE(s.boxes.messages().size(), 1);
    // The last three checks went out alone.
    for (const QByteArray& r : s.sim.requests())
        QVERIFY2(isCheck(r) || r == SimWindow::markerRequest(), qPrintable(r.toHex(' ')));
    if (refused == SerialWriteRefused) {
        // The one return of the unit after the box: one write of its serial number at most.
        QVERIFY2(serialWrites <= 1, qPrintable(QString::number(serialWrites)));
        QCOMPARE(s.sim.registerValue(serialRegister), quint16(513));
    }

    // The user's next click is told again.
    if (refused == ReadBlockRefused) {
        QTest::mouseClick(child<QPushButton>(w, "readAll"), Qt::LeftButton);
        QVERIFY(s.waitFor([&] { return countTitled(s, title) > 1; },
                          QStringLiteral("the second click's box")));
    }
}

void tst_UnitState::editDuringReturnRead_data()
{
    // The edit follows the block of the full read's pass (it reads the unit twice): block 0
    // comes before the register's, block 125 holds it.
    QTest::addColumn<int>("editAfterBlock");
    QTest::addColumn<int>("pass");
    QTest::addColumn<bool>("otherUnit");
    QTest::newRow("before the read returns the register") << 0 << 1 << false;
    QTest::newRow("between the two passes over the register") << 125 << 1 << false;
    QTest::newRow("after the read's last pass over the register") << 125 << 2 << false;
    QTest::newRow("another unit answers, after the last pass over the register")
        << 125 << 2 << true;
}

// Maximum Speed typed, a box, and the unit answers again: while its full read runs the user types
// another Maximum Speed. When the read ends the row shows the latest value, marked, and Save
// writes it.
void tst_UnitState::editDuringReturnRead()
{
    QFETCH(int, editAfterBlock);
    QFETCH(int, pass);
    QFETCH(bool, otherUnit);
    SimWindow s(settingsText);
    QVERIFY(watchedOn(s, unitA));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(typeIntoRow(w, maximumSpeed, QStringLiteral("32")));

    bool boxClosed = false;
    QVERIFY(readFailBox(s, [&] {
        if (otherUnit)
            QVERIFY(SimWindow::load(s.sim, unitB));
        QVERIFY(s.sim.setSilent(false));
        boxClosed = true;
    }));
    bool typed = false;
    int passes = 0;
    const auto duringRead = connect(Probe::com(w), &CorvaneCom::registersRead, this,
                                    [&](int address, int count) {
                                        if (!boxClosed || typed || address != editAfterBlock
                                            || count != 125 || ++passes < pass)
                                            return;
                                        typed = true;
                                        QTimer::singleShot(0, this, [&] {
                                            QVERIFY(!device->isValidated());
                                            QVERIFY(typeIntoRow(w, maximumSpeed,
                                                                QStringLiteral("35")));
                                        });
                                    });
    QVERIFY(checks(s, 3, [&] { return typed && device->isValidated(); }));
    disconnect(duringRead);
    QVERIFY(readAfterReturn(s));
    if (otherUnit) {
        // The edit was made for the unit the window showed: the other one shows its own word.
        QCOMPARE(device->getParameter(238)->getRawValue(), 2222);
        QCOMPARE(device->getParameter(maximumSpeed)->getRawValue(), 10 * 256);
        QVERIFY2(!marked(w, maximumSpeed), qPrintable(rowLabel(w, maximumSpeed)));
        QVERIFY(readFailBox(s, [&] {
            QVERIFY(SimWindow::load(s.sim, unitA));
            QVERIFY(s.sim.setSilent(false));
        }));
        QVERIFY(checks(s, 3, [&] {
            return device->isValidated() && device->getParameter(238)->getRawValue() == 1111;
        }));
        QVERIFY(readAfterReturn(s));
    }
    QCOMPARE(device->getParameter(maximumSpeed)->getRawValue(), 35 * 256);
    QVERIFY2(marked(w, maximumSpeed), qPrintable(rowLabel(w, maximumSpeed)));
    const QList<QByteArray> saved = clickSave(s);
    QCOMPARE(wordWritten(saved, maximumSpeed), 35 * 256);
    QCOMPARE(s.sim.registerValue(maximumSpeed), quint16(35 * 256));
}

// Kv typed on the wizard's first page; the motor check finds the line silent ("Read Fail"),
// another unit answers and is read while the wizard is open; Cancel, before any test ran. When
// the first unit is back its Kv is its own, unmarked, and Save writes no Kv.
void tst_UnitState::wizardCancelledForItsUnit()
{
    constexpr int kv = 72;
    constexpr int kvOfUnit = 10 * 52;
    const Registers first = with(unitA, {{70, 52}, {kv, kvOfUnit}, {78, 10}});
    const Registers second = with(unitB, {{70, 48}, {kv, 6 * 48}, {78, 8}});
    SimWindow s(settingsText);
    QVERIFY(watchedOn(s, first));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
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

    s.boxes.whileNextMessageOpen([&] {
        QVERIFY(SimWindow::load(s.sim, second));
        QVERIFY(s.sim.setSilent(false));
    });
    QVERIFY(s.sim.setSilent(true));
    const int before = s.boxes.messages().size();
    QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("launch")), Qt::LeftButton);
    QVERIFY(s.waitFor([&] { return s.boxes.messages().size() > before; },
                      QStringLiteral("the box")));
    QCOMPARE(s.boxes.messages().at(before).title, QStringLiteral("Read Fail"));
    QVERIFY(checks(s, 3, [&] {
        return device->isValidated() && device->getParameter(238)->getRawValue() == 2222;
    }));
    QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(wizard.isNull(), 10000);
    QVERIFY(!device->getModifiedParameters().contains(kv));

    QVERIFY(readFailBox(s, [&] {
        QVERIFY(SimWindow::load(s.sim, first));
        QVERIFY(s.sim.setSilent(false));
    }));
    QVERIFY(checks(s, 3, [&] {
        return device->isValidated() && device->getParameter(238)->getRawValue() == 1111;
    }));
    QVERIFY(readAfterReturn(s));
    QCOMPARE(device->getParameter(kv)->getRawValue(), kvOfUnit);
    QVERIFY(!device->getModifiedParameters().contains(kv));
    QVERIFY2(!marked(w, kv), qPrintable(rowLabel(w, kv)));

    QVERIFY(typeIntoRow(w, maximumSpeed, QStringLiteral("30")));
    const QList<QByteArray> saved = clickSave(s);
    QCOMPARE(wordWritten(saved, maximumSpeed), 30 * 256);
    QCOMPARE(wordWritten(saved, kv), -1);
    QCOMPARE(s.sim.registerValue(kv), quint16(kvOfUnit));
}

// A change typed on unit A, the user picks unit B's port, then A's again: the change is back on
// A, marked, and Save writes it there; B got none of it.
void tst_UnitState::portChangeKeepsChanges()
{
    SimWindow s(settingsText);
    ControllerSim b;
    QVERIFY(s.startTwo(b, unitA, unitB));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QComboBox* ports = Probe::portSelector(w);
    QVERIFY(s.connect());
    QVERIFY(typeIntoRow(w, maximumSpeed, QStringLiteral("32")));
    QVERIFY(s.connect(&b));
    QCOMPARE(device->getParameter(maximumSpeed)->getRawValue(), 10 * 256);
    QVERIFY(!marked(w, maximumSpeed));

    // The user picks A's port, below B's in the list, with the keyboard.
    ports->setFocus();
    QTest::keyClick(ports, Qt::Key_Down);
    QCOMPARE(ports->currentText(), s.sim.portPath());
    w.controllerConnected();
    QVERIFY(readAfterReturn(s));
    QCOMPARE(device->getParameter(238)->getRawValue(), 1111);
    QCOMPARE(device->getParameter(maximumSpeed)->getRawValue(), 32 * 256);
    QVERIFY2(marked(w, maximumSpeed), qPrintable(rowLabel(w, maximumSpeed)));
    const QList<QByteArray> saved = clickSave(s);
    QCOMPARE(wordWritten(saved, maximumSpeed), 32 * 256);
    QCOMPARE(s.sim.registerValue(maximumSpeed), quint16(32 * 256));
    for (const QByteArray& r : b.requests())
        QCOMPARE(r.at(1), char(3));
}

// The unit answers after a box and its return read is lost on the line: no full read has
// validated it since. The Dev Screen's Save is off, and a click on it writes nothing; once Read
// Parameters has read the unit in full it writes the register.
void tst_UnitState::devSaveWaitsForValidatingRead_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("the return read lost") << false;
    QTest::newRow("the return read refused") << true;
}

void tst_UnitState::devSaveWaitsForValidatingRead()
{
    QFETCH(bool, refused);
    SimWindow s(settingsText);
    QVERIFY(watchedOn(s, unitA));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    const int boxesBefore = s.boxes.messages().size();
    QVERIFY(readFailBox(s, [&] {
        // The check after the box is answered; the return read's first block and every resend
        // of it are lost, or the unit refuses it.
        QVERIFY(s.sim.setSilent(false));
        if (refused) {
            QVERIFY(s.sim.exceptionReply(2, 2));
            return;
        }
        for (int nth = 2; nth <= 2 + CorvaneCom::MaxResends; ++nth)
            QVERIFY(s.sim.truncateReply(nth, 0));
    }));
    // A refusal is told in a box of its own.
    if (refused)
        QVERIFY(s.waitFor([&] { return s.boxes.messages().size() > boxesBefore + 1; },
                          QStringLiteral("the refused read's box")));
    QVERIFY(checks(s, 4));
    QVERIFY(Probe::isConnected(w));
    QVERIFY(!device->isValidated());

    showTab(w, Probe::devScreenTabIndex(w));
    auto* value = child<QDoubleSpinBox>(w, "valueDisplay");
    value->selectAll();
    QTest::keyClicks(value, QStringLiteral("40"));
    QTest::keyClick(value, Qt::Key_Return);
    auto* save = child<QPushButton>(w, "write");
    QVERIFY(!save->isEnabled());
    // Another register picked, and back: still off.
    auto* address = child<QSpinBox>(w, "addressInput");
    for (const int picked : {231, maximumSpeed}) {
        address->selectAll();
        QTest::keyClicks(address, QString::number(picked));
        QTest::keyClick(address, Qt::Key_Return);
        QCOMPARE(address->value(), picked);
        QVERIFY(!save->isEnabled());
    }
    s.sim.clearLog();
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::keyClick(save, Qt::Key_Space);
    QVERIFY(s.markerAnswered());
    for (const QByteArray& r : s.sim.requests())
        QCOMPARE(r.at(1), char(3));
    QCOMPARE(s.sim.registerValue(maximumSpeed), quint16(speedOfUnit));

    QTest::mouseClick(child<QPushButton>(w, "readAllDev"), Qt::LeftButton);
    QVERIFY(readAfterReturn(s));
    QVERIFY(save->isEnabled());
}

// Changes typed, a box sets the unit aside and the monitor finds it gone; the user picks another
// port, which holds another unit, and then the first unit's port again: the changes are back on
// that unit, marked.
void tst_UnitState::portChangeWhileSetAside()
{
    SimWindow s(settingsText);
    ControllerSim b;
    QVERIFY(watchedOn(s, unitA));
    QVERIFY(b.start() && SimWindow::load(b, unitB));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QComboBox* ports = Probe::portSelector(w);
    const QMap<int, QString> edits = {{206, "7"}, {maximumSpeed, "32"}, {231, "48"}};
    for (auto it = edits.cbegin(); it != edits.cend(); ++it)
        QVERIFY(typeIntoRow(w, it.key(), it.value()));
    const QMap<int, int> typed = {{206, 7 * 256}, {maximumSpeed, 32 * 256}, {231, 48}};
    QVERIFY(readFailBox(s, [] {}));
    QVERIFY(s.waitFor([&] { return !Probe::isConnected(w); }, QStringLiteral("the unit gone")));

    QVERIFY(s.plugIn(&b));
    QVERIFY(s.waitFor([&] { return device->isValidated(); }, QStringLiteral("B read"), &b));
    QVERIFY(readAfterReturn(s));
    QCOMPARE(device->getParameter(238)->getRawValue(), 2222);
    QVERIFY(s.sim.setSilent(false));
    ports->setFocus();
    QTest::keyClick(ports, Qt::Key_Down);
    QCOMPARE(ports->currentText(), s.sim.portPath());
    QVERIFY(readAfterReturn(s));
    QCOMPARE(device->getParameter(238)->getRawValue(), 1111);
    for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
        QCOMPARE(device->getParameter(it.key())->getRawValue(), it.value());
        QVERIFY2(marked(w, it.key()), qPrintable(rowLabel(w, it.key())));
    }
}

void tst_UnitState::secondLossAfterFailedReturnRead_data()
{
    QTest::addColumn<bool>("cutAgain");
    QTest::newRow("back once more, read in full") << false;
    QTest::newRow("its next return read cut before the changes' block, then back") << true;
}

// Changes typed, a box; the unit answers and its return read is lost after the blocks that hold
// the changes; then the unit is lost once more and comes back: the changes kept at the first
// return stand, marked. So they do where the next return read is cut off too, before it reached
// their block, and the unit comes back once more.
void tst_UnitState::secondLossAfterFailedReturnRead()
{
    QFETCH(bool, cutAgain);
    SimWindow s(settingsText);
    QVERIFY(watchedOn(s, unitA));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    const QMap<int, QString> edits = {{206, "7"}, {maximumSpeed, "32"}, {231, "48"}};
    for (auto it = edits.cbegin(); it != edits.cend(); ++it)
        QVERIFY(typeIntoRow(w, it.key(), it.value()));
    const QMap<int, int> typed = {{206, 7 * 256}, {maximumSpeed, 32 * 256}, {231, 48}};
    QVERIFY(readFailBox(s, [&] {
        // The check, the first two blocks answered; the third and its resends lost.
        QVERIFY(s.sim.setSilent(false));
        for (int nth = 4; nth <= 4 + CorvaneCom::MaxResends; ++nth)
            QVERIFY(s.sim.truncateReply(nth, 0));
    }));
    QVERIFY(checks(s, 4));
    QVERIFY(!device->isValidated());
    for (auto it = typed.cbegin(); it != typed.cend(); ++it)
        QCOMPARE(device->getParameter(it.key())->getRawValue(), wordIn(unitA, it.key()));

    QVERIFY(s.sim.setSilent(true));
    QVERIFY(s.waitFor([&] { return !Probe::isConnected(w); }, QStringLiteral("the unit gone")));
    if (cutAgain) {
        // The line falls silent once the next return read has its first block, which holds
        // none of the changes.
        bool cut = false;
        const auto afterFirstBlock = connect(Probe::com(w), &CorvaneCom::registersRead, this,
                                             [&](int address, int count) {
                                                 if (cut || address != 0 || count != 125)
                                                     return;
                                                 cut = true;
                                                 QVERIFY(s.sim.setSilent(true));
                                             });
        QVERIFY(s.sim.setSilent(false));
        QVERIFY(s.waitFor([&] { return cut && !Probe::isConnected(w); },
                          QStringLiteral("the next return read cut, the unit gone")));
        disconnect(afterFirstBlock);
        QVERIFY(!device->isValidated());
    }
    QVERIFY(s.sim.setSilent(false));
    QVERIFY(readAfterReturn(s));
    QVERIFY(s.markerAnswered());
    for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
        QCOMPARE(device->getParameter(it.key())->getRawValue(), it.value());
        QVERIFY2(marked(w, it.key()), qPrintable(rowLabel(w, it.key())));
    }
}

// Level 3 opened on unit A, a box, and unit B answers: the box is unticked, and B, whose level 3
// was never open, gets nothing written.
void tst_UnitState::level3ClosedWhenSetAside()
{
    SimWindow s(settingsText);
    QVERIFY(watchedOn(s, unitA));
    MainWindow& w = *s.w;
    auto* box = child<QCheckBox>(w, "AccessLevelBox");
    bringIntoView(w, box);
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(box->isChecked());
    QVERIFY(s.markerAnswered());
    QVERIFY(s.sim.registerValue(509) != 0);

    QVERIFY(readFailBox(s, [&] {
        QVERIFY(SimWindow::load(s.sim, with(unitB, {{509, 0}})));
        QVERIFY(s.sim.setSilent(false));
        s.sim.clearLog();
    }));
    QVERIFY(readAfterReturn(s));
    QVERIFY(s.markerAnswered());
    QCOMPARE(Probe::device(w)->getParameter(238)->getRawValue(), 2222);
    QVERIFY(!box->isChecked());
    QCOMPARE(s.sim.registerValue(509), quint16(0));
    // B's level 3 was never open: it gets no lock, nor any other write.
    for (const QByteArray& r : s.sim.requests())
        QVERIFY2(r.at(1) == char(3), qPrintable(r.toHex(' ')));
}

// A unit whose BMS gain of 3.5, a known fault, the window repaired to 1.0 after its first full
// read; Restore puts the first read's 3.5 back, the user's unsaved change. The unit refuses every
// write of the gain: Save is told in one "Write Fail" box. The unit's return read after it finds
// the repaired gain on the unit: the window writes no gain of its own, and the 3.5 stays the
// user's, marked.
void tst_UnitState::restoredWrongGainStaysTheUsers()
{
    constexpr int bmsGain = 19;
    constexpr int wrongGain = 3584;
    constexpr int repairedGain = 1024;
    const Registers unit = {{256, 5921}, {237, 2 << 8}, {238, 3333}, {0, 80}, {70, 44},
                            {bmsGain, wrongGain}, {maximumSpeed, speedOfUnit}};
    SimWindow s(settingsText);
    QVERIFY(watchedOn(s, unit));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(s.markerAnswered());
    QCOMPARE(s.sim.registerValue(bmsGain), quint16(repairedGain));
    QVERIFY(device->getModifiedParameters().isEmpty());

    QTest::mouseClick(child<QPushButton>(w, "restore"), Qt::LeftButton);
    QCOMPARE(device->getParameter(bmsGain)->getRawValue(), wrongGain);
    QVERIFY(device->getModifiedParameters().contains(bmsGain));

    // Every write that begins at the gain is refused, as a unit whose access level it needs is
    // closed would refuse it.
    QVERIFY(s.sim.refuseNext(1000, 4, QByteArray::fromHex("01100013")));
    bool shown = false;
    s.boxes.whileNextMessageOpen([&] {
        shown = true;
        s.sim.clearLog();
    });
    QTest::mouseClick(child<QPushButton>(w, "saveParamsBasic"), Qt::LeftButton);
    QVERIFY(s.waitFor([&] { return shown; }, QStringLiteral("the Write Fail box")));
    QCOMPARE(s.boxes.messages().last().title, QStringLiteral("Write Fail"));
    // The unit is read again after the box, then six checks more: time for whatever the window
    // would send by itself after that read.
    QVERIFY(s.waitFor(
        [&] { return device->isValidated() && checksIn(s.sim.requests()) >= 8; },
        QStringLiteral("the return read and six checks after it")));
    QVERIFY(s.markerAnswered());
    QCOMPARE(countTitled(s, QStringLiteral("Write Fail")), 1);
    QCOMPARE(s.boxes.messages().size(), 1);
    const QList<QByteArray> afterBox = s.sim.requests();
    for (const QByteArray& r : afterBox)
        QVERIFY2(!SimWindow::writes({r}, bmsGain), qPrintable(r.toHex(' ')));
    QCOMPARE(s.sim.registerValue(bmsGain), quint16(repairedGain));
    QCOMPARE(device->getParameter(bmsGain)->getRawValue(), wrongGain);
    QVERIFY(device->getModifiedParameters().contains(bmsGain));
    // The gain has no row on the setup tabs: the Save button tells of it.
    QVERIFY(child<QPushButton>(w, "saveParamsBasic")->text().startsWith(QLatin1String("**")));
}

// Two units of a firmware that keeps no serial, one line. The first is set aside by a box with
// nothing changed; the second answers and is read; its phase-current limit follows its own
// current rating, lower than the first unit's phase current, which the read meets before it
// stores the second unit's phase current. The first unit back shows its own words, none
// marked, and Save writes none of them.
void tst_UnitState::limitMovedByReturnReadIsNoUserWord()
{
    constexpr int phaseCurrent = 71;
    // Max Phase Current is held below three quarters of the current rating (register 0).
    const Registers first = {{256, 5875}, {237, 0},         {238, 0},          {0, 110},
                             {14, 350},   {15, 5400},       {16, 330},         {70, 60},
                             {phaseCurrent, 50},            {72, 7 * 60},      {maximumSpeed, 35 * 256},
                             {124, 26 * 256},               {206, 7 * 256},    {231, 30}};
    const Registers second = {{256, 5857}, {237, 0},        {238, 1111},       {0, 60},
                              {14, 321},   {15, 20 * 256},  {16, 300},         {70, 48},
                              {phaseCurrent, 35},           {72, 10 * 48},     {maximumSpeed, 25 * 256},
                              {124, 20 * 256},              {206, 5 * 256},    {231, 36}};
    SimWindow s(settingsText);
    QVERIFY(watchedOn(s, first));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(device->getModifiedParameters().isEmpty());

    QVERIFY(readFailBox(s, [&] {
        QVERIFY(SimWindow::load(s.sim, second));
        QVERIFY(s.sim.setSilent(false));
    }));
    QVERIFY(checks(s, 3, [&] {
        return device->isValidated() && device->getParameter(238)->getRawValue() == 1111;
    }));
    QVERIFY(readAfterReturn(s));
    QCOMPARE(device->getParameter(phaseCurrent)->getRawValue(), 35);

    QVERIFY(readFailBox(s, [&] {
        QVERIFY(SimWindow::load(s.sim, first));
        QVERIFY(s.sim.setSilent(false));
    }));
    QVERIFY(checks(s, 3, [&] {
        return device->isValidated() && device->getParameter(238)->getRawValue() == 0;
    }));
    QVERIFY(readAfterReturn(s));
    for (const auto& r : first) {
        QCOMPARE(device->getParameter(r.first)->getRawValue(), r.second);
        QVERIFY2(!device->getModifiedParameters().contains(r.first),
                 qPrintable(QString::number(r.first)));
    }
    QVERIFY2(!marked(w, phaseCurrent), qPrintable(rowLabel(w, phaseCurrent)));

    // A change of the user's, and Save: it writes that and nothing else of the first unit.
    QVERIFY(typeIntoRow(w, 231, QStringLiteral("32")));
    const QList<QByteArray> saved = clickSave(s);
    QCOMPARE(wordWritten(saved, 231), 32);
    for (const auto& r : first) {
        if (r.first != 231)
            QCOMPARE(wordWritten(saved, r.first), -1);
    }
    QCOMPARE(s.sim.registerValue(phaseCurrent), quint16(50));
}

void tst_UnitState::wizardCancelAfterTwin_data()
{
    QTest::addColumn<bool>("newPort");
    QTest::newRow("the twin answers on the same port") << false;
    QTest::newRow("the twin's adapter plugged in while the box is open") << true;
}

// Unit A has an unsaved change, and a change on the wizard's first page; a test launched on a
// silent line opens "Read Fail", and while it is open a unit of the same model with the same
// settings, another serial, takes A's place (on A's port, or on a new port the window takes by
// itself). It is read in full and shows its own words. The wizard's Cancel leaves it so: none of
// A's changes lands on it, and Save has nothing to write. A back shows its change again, marked,
// and the page's change gone.
void tst_UnitState::wizardCancelAfterTwin()
{
    QFETCH(bool, newPort);
    constexpr int kv = 72;
    constexpr int kvOfUnit = 10 * 52;
    const Registers first = with(unitA, {{238, 4242}, {kv, kvOfUnit}, {78, 10}});
    const Registers twin = with(first, {{238, 4343}});
    SimWindow s(settingsText);
    ControllerSim b;
    QVERIFY(watchedOn(s, first));
    // The twin on its own adapter holds every word the first holds now, its serial apart.
    const auto copied = [&] {
        for (const int from : {0, 1000, 2000}) {
            if (!b.setRegisters(from, s.sim.registerValues(from, 100 * 10)))
                return false;
        }
        return SimWindow::load(b, twin);
    };
    QVERIFY(!newPort || (b.start() && copied()));
    ControllerSim* twinLine = newPort ? &b : &s.sim;
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(typeIntoRow(w, maximumSpeed, QStringLiteral("32")));
    QVERIFY(marked(w, maximumSpeed));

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

    s.boxes.whileNextMessageOpen([&] {
        if (newPort) {
            QVERIFY(s.plugIn(&b));
        } else {
            QVERIFY(SimWindow::load(s.sim, twin));
            QVERIFY(s.sim.setSilent(false));
        }
    });
    QVERIFY(s.sim.setSilent(true));
    const int before = s.boxes.messages().size();
    QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("launch")), Qt::LeftButton);
    QVERIFY(s.waitFor([&] { return s.boxes.messages().size() > before; },
                      QStringLiteral("the box")));
    QCOMPARE(s.boxes.messages().at(before).title, QStringLiteral("Read Fail"));
    QVERIFY(s.waitFor(
        [&] {
            return device->isValidated() && device->getParameter(238)->getRawValue() == 4343
                && Probe::com(w)->isIdle();
        },
        QStringLiteral("the twin read in full"), twinLine));
    QVERIFY(s.settle(twinLine));
    QCOMPARE(device->getParameter(maximumSpeed)->getRawValue(), speedOfUnit);
    QVERIFY2(!marked(w, maximumSpeed), qPrintable(rowLabel(w, maximumSpeed)));

    QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(wizard.isNull(), 10000);
    QCOMPARE(device->getParameter(maximumSpeed)->getRawValue(), speedOfUnit);
    QCOMPARE(device->getParameter(kv)->getRawValue(), kvOfUnit);
    QVERIFY2(!marked(w, maximumSpeed), qPrintable(rowLabel(w, maximumSpeed)));
    QVERIFY(device->getModifiedParameters().isEmpty());
    QVERIFY(!child<QPushButton>(w, "saveParamsBasic")->text().startsWith(QLatin1String("**")));
    QCOMPARE(twinLine->registerValue(maximumSpeed), quint16(speedOfUnit));

    // A is back.
    if (newPort) {
        QVERIFY(s.sim.setSilent(false));
        QComboBox* ports = Probe::portSelector(w);
        ports->setFocus();
        QTest::keyClick(ports, Qt::Key_Down);
        QCOMPARE(ports->currentText(), s.sim.portPath());
    } else {
        QVERIFY(readFailBox(s, [&] {
            QVERIFY(SimWindow::load(s.sim, first));
            QVERIFY(s.sim.setSilent(false));
        }));
    }
    QVERIFY(s.waitFor(
        [&] {
            return device->isValidated() && device->getParameter(238)->getRawValue() == 4242;
        },
        QStringLiteral("A read in full")));
    QVERIFY(readAfterReturn(s));
    QCOMPARE(device->getParameter(maximumSpeed)->getRawValue(), 32 * 256);
    QVERIFY2(marked(w, maximumSpeed), qPrintable(rowLabel(w, maximumSpeed)));
    QCOMPARE(device->getParameter(kv)->getRawValue(), kvOfUnit);
    QVERIFY2(!marked(w, kv), qPrintable(rowLabel(w, kv)));
    const QList<QByteArray> saved = clickSave(s);
    QCOMPARE(wordWritten(saved, maximumSpeed), 32 * 256);
    QCOMPARE(wordWritten(saved, kv), -1);
    if (newPort)
        QCOMPARE(b.registerValue(maximumSpeed), quint16(speedOfUnit));
}

// An early V4 unit holds its serial in 237 and its hardware version in 238: the window swaps them
// back and says so. An unsaved change typed after, a box, and the same unit answers: the change is
// back, marked, and Save writes it.
void tst_UnitState::repairedIdentityKeepsEdits()
{
    SimWindow s(settingsText);
    QVERIFY(watchedOnRepairedUnit(s));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QCOMPARE(int(s.sim.registerValue(237)), 513);

    QVERIFY(typeIntoRow(w, maximumSpeed, QStringLiteral("32")));
    QVERIFY(readFailBox(s, [&] { QVERIFY(s.sim.setSilent(false)); }));
    QVERIFY(checks(s, 3, [&] { return device->isValidated(); }));
    QVERIFY(readAfterReturn(s));
    QCOMPARE(device->getParameter(238)->getRawValue(), 1100);
    QCOMPARE(device->getParameter(maximumSpeed)->getRawValue(), 32 * 256);
    QVERIFY2(marked(w, maximumSpeed), qPrintable(rowLabel(w, maximumSpeed)));
    const QList<QByteArray> saved = clickSave(s);
    QCOMPARE(wordWritten(saved, maximumSpeed), 32 * 256);
    QCOMPARE(s.sim.registerValue(maximumSpeed), quint16(32 * 256));
}

// Restore after the window has repaired an early unit's identity puts back its first read, the
// swapped identity words among it, as the user's changes. The unit holds its repaired identity:
// its return read repairs nothing again, and no second notice tells of a repair.
void tst_UnitState::restoreAfterRepairedIdentity()
{
    SimWindow s(settingsText);
    QVERIFY(watchedOnRepairedUnit(s));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);

    QTest::mouseClick(child<QPushButton>(w, "restore"), Qt::LeftButton);
    s.sim.clearLog();
    QVERIFY(readFailBox(s, [&] { QVERIFY(s.sim.setSilent(false)); }));
    QVERIFY(checks(s, 3, [&] { return device->isValidated(); }));
    QVERIFY(readAfterReturn(s));
    QCOMPARE(wordWritten(s.sim.requests(), 237), -1);
    QCOMPARE(wordWritten(s.sim.requests(), 238), -1);
    QCOMPARE(int(s.sim.registerValue(237)), 513);
    QCOMPARE(int(s.sim.registerValue(238)), 1100);
    QCOMPARE(countTitled(s, QStringLiteral("Notice")), 1);
}

// The swapped identity words Restore put back are the user's changes, not the unit's: a flash
// save of another register from the Dev Screen leaves the unit the one it was. Read Parameters
// then finds that unit, and Restore still gives its first read, not what the read found.
void tst_UnitState::flashSaveOverRestoredIdentity()
{
    const int firstWord = wordIn(unitA, 231);
    SimWindow s(settingsText);
    QVERIFY(watchedOnRepairedUnit(s));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);

    QTest::mouseClick(child<QPushButton>(w, "restore"), Qt::LeftButton);
    QCOMPARE(device->getParameter(237)->getRawValue(), 1100);
    QVERIFY(device->getModifiedParameters().contains(237));
    showTab(w, Probe::devScreenTabIndex(w));
    typeIntoBox(child<QSpinBox>(w, "addressInput"), QStringLiteral("231"));
    typeIntoBox(child<QDoubleSpinBox>(w, "valueDisplay"), QStringLiteral("50"));
    QSignalSpy flashed(Probe::com(w), &CorvaneCom::flashSaveComplete);
    QTest::mouseClick(child<QPushButton>(w, "write"), Qt::LeftButton);
    QVERIFY(waitOnExchangeFor(flashed, Probe::com(w), &s.sim,
                              QStringLiteral("the Dev Screen's flash save")));
    QVERIFY(s.markerAnswered());
    QCOMPARE(int(s.sim.registerValue(231)), 50);
    QCOMPARE(int(s.sim.registerValue(238)), 1100);

    showTab(w, 0);
    QTest::mouseClick(child<QPushButton>(w, "readAll"), Qt::LeftButton);
    QVERIFY(readAfterReturn(s));
    QCOMPARE(device->getParameter(231)->getRawValue(), 50);
    QTest::mouseClick(child<QPushButton>(w, "restore"), Qt::LeftButton);
    QCOMPARE(device->getParameter(231)->getRawValue(), firstWord);
    QVERIFY2(marked(w, 231), qPrintable(rowLabel(w, 231)));
}

void tst_UnitState::gestureTable(const QList<Gesture>& gestures)
{
    QTest::addColumn<int>("gesture");
    // The gesture follows the block of the full read's pass (it reads the unit twice): block 0
    // comes before the currents' block, block 125 holds them; Kv, which the wizard's page
    // changes, is in block 0.
    QTest::addColumn<int>("afterBlock");
    QTest::addColumn<int>("pass");
    const QMap<Gesture, QString> names = {{TypedBack, QStringLiteral("typed back")},
                                          {Restore, QStringLiteral("Restore")},
                                          {WizardCancel, QStringLiteral("wizard Cancel")},
                                          {AnotherValue, QStringLiteral("another value")},
                                          {ReadClicked, QStringLiteral("Read Parameters")},
                                          {DevScreenTypedBack,
                                           QStringLiteral("typed back on the Dev Screen")},
                                          {WizardTypedBack,
                                           QStringLiteral("typed back on the wizard's page")},
                                          {PasLevelTypedBack,
                                           QStringLiteral("typed back on the PAS level row")},
                                          {TypedBackEscaped,
                                           QStringLiteral("typed back, then Escape")},
                                          {CustomPageTypedBack,
                                           QStringLiteral("typed back on the custom page")}};
    for (const Gesture g : gestures) {
        const QString name = names.value(g);
        // Once the read has passed over the register, the box shows the unit's word already:
        // the value typed back changes nothing in it.
        if (g == DevScreenTypedBack || g == CustomPageTypedBack || g == WizardTypedBack
            || g == PasLevelTypedBack || g == TypedBackEscaped) {
            QTest::newRow(qPrintable(name + QStringLiteral(", after the read's last pass")))
                << int(g) << (g == WizardTypedBack ? 0 : 125) << 2;
            continue;
        }
        if (g == WizardCancel) {
            QTest::newRow(qPrintable(name + QStringLiteral(", between the read's two passes")))
                << int(g) << 0 << 1;
            QTest::newRow(qPrintable(name + QStringLiteral(", after the read's last pass")))
                << int(g) << 0 << 2;
            continue;
        }
        QTest::newRow(qPrintable(name + QStringLiteral(", before the read returns them")))
            << int(g) << 0 << 1;
        QTest::newRow(qPrintable(name + QStringLiteral(", after the read's last pass")))
            << int(g) << 125 << 2;
    }
}

// Max Battery Current typed 8 A and Max Regen Battery Current 3 A (or Kv on the wizard's first
// page, or the low assist level on the PAS page), a box, and the unit answers again: while its
// full read runs the user types the unit's own values back (on the rows, on the Dev Screen, on
// the custom page, on the wizard's page), or clicks Restore or Read Parameters, or types other
// values (or cancels the wizard). When the read ends the rows show what the user gave last: the
// unit's own words unmarked, and Save writes none of them; or the other values, marked, which
// Save writes. The unit's values typed back and abandoned by Escape leave the values kept,
// marked, which Save writes.
void tst_UnitState::gestureDuringReturnRead()
{
    QFETCH(int, gesture);
    QFETCH(int, afterBlock);
    QFETCH(int, pass);
    constexpr int batteryCurrent = 155;
    constexpr int regenCurrent = 156;
    constexpr int kv = 72;
    constexpr int kvOfUnit = 10 * 52;
    constexpr int assistLow = 219;
    // 4096 words to the unit: 0.50 held, 0.30 typed.
    constexpr int assistLowOfUnit = 2048;
    // 4096 * 52 / 1500 words to the ampere: 9.6 A and 5.0 A held, 8 A and 3 A typed. The pedal
    // sensor brings the PAS page in; a KM5S display as the assist source opens its level rows.
    const Registers unit =
        with(unitA, {{0, 40}, {73, 1500}, {batteryCurrent, 1363}, {regenCurrent, 710},
                     {kv, kvOfUnit}, {78, 10}, {208, 2}, {66, 8}, {76, 8}, {210, 2},
                     {assistLow, assistLowOfUnit}});
    SimWindow s(settingsText);
    QVERIFY(watchedOn(s, unit));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    bool boxClosed = false;
    const auto closeBox = [&] {
        QVERIFY(s.sim.setSilent(false));
        boxClosed = true;
    };
    QPointer<QDialog> wizard;
    const auto typeIntoPasRow = [&](const QString& text) {
        QWidget* row = Probe::pedalAssistWidgets(w).value(qMakePair(assistLow, -1));
        auto* box = row ? row->findChild<QDoubleSpinBox*>() : nullptr;
        QVERIFY(box);
        QVERIFY(showTab(w, Probe::pasTabIndex(w)));
        QVERIFY(box->isEnabled());
        bringIntoView(w, box);
        typeIntoBox(box, text);
        QVERIFY(showTab(w, 0));
    };
    const auto typeIntoDevScreen = [&](int address, const QString& text) {
        showTab(w, Probe::devScreenTabIndex(w));
        auto* input = child<QSpinBox>(w, "addressInput");
        input->selectAll();
        QTest::keyClicks(input, QString::number(address));
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(input->value(), address);
        typeIntoBox(child<QDoubleSpinBox>(w, "valueDisplay"), text);
        showTab(w, 0);
    };
    if (gesture == WizardCancel || gesture == WizardTypedBack) {
        // Kv typed on the wizard's first page; the motor check finds the line silent.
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
        s.boxes.whileNextMessageOpen(closeBox);
        QVERIFY(s.sim.setSilent(true));
        const int before = s.boxes.messages().size();
        QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("launch")),
                          Qt::LeftButton);
        QVERIFY(s.waitFor([&] { return s.boxes.messages().size() > before; },
                          QStringLiteral("the box")));
        QCOMPARE(s.boxes.messages().at(before).title, QStringLiteral("Read Fail"));
    } else if (gesture == PasLevelTypedBack) {
        typeIntoPasRow(QStringLiteral("0.30"));
        QCOMPARE(device->getParameter(assistLow)->getRawValue(), 1229);
        QVERIFY(readFailBox(s, closeBox));
    } else {
        QVERIFY(typeIntoRow(w, batteryCurrent, QStringLiteral("8")));
        QVERIFY(typeIntoRow(w, regenCurrent, QStringLiteral("3")));
        QCOMPARE(device->getParameter(batteryCurrent)->getRawValue(), 1136);
        QCOMPARE(device->getParameter(regenCurrent)->getRawValue(), 426);
        QVERIFY(readFailBox(s, closeBox));
    }
    bool done = false;
    int passes = 0;
    const auto duringRead = connect(
        Probe::com(w), &CorvaneCom::registersRead, this, [&](int address, int count) {
            if (!boxClosed || done || address != afterBlock || count != 125 || ++passes < pass)
                return;
            done = true;
            QTimer::singleShot(0, this, [&] {
                QVERIFY(!device->isValidated());
                switch (gesture) {
                case TypedBack:
                    QVERIFY(typeIntoRow(w, batteryCurrent, QStringLiteral("9.6")));
                    QVERIFY(typeIntoRow(w, regenCurrent, QStringLiteral("5")));
                    break;
                case Restore:
                    bringIntoView(w, child<QPushButton>(w, "restore"));
                    QTest::mouseClick(child<QPushButton>(w, "restore"), Qt::LeftButton);
                    break;
                case WizardCancel:
                    QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("cancel")),
                                      Qt::LeftButton);
                    break;
                case ReadClicked:
                    bringIntoView(w, child<QPushButton>(w, "readAll"));
                    QTest::mouseClick(child<QPushButton>(w, "readAll"), Qt::LeftButton);
                    break;
                case DevScreenTypedBack:
                    QCOMPARE(device->getParameter(batteryCurrent)->getRawValue(), 1363);
                    typeIntoDevScreen(batteryCurrent, QStringLiteral("9.6"));
                    typeIntoDevScreen(regenCurrent, QStringLiteral("5"));
                    break;
                case CustomPageTypedBack: {
                    w.activateWindow();
                    QVERIFY(QTest::qWaitForWindowActive(&w));
                    child<QAction>(w, "editParameter")->trigger();
                    CustomParameterEdit* page = Probe::customParameterEdit(w);
                    QVERIFY(QTest::qWaitForWindowExposed(page));
                    // What the page's picker hands it for the registers chosen.
                    page->addSelectedParameters(
                        {qMakePair(batteryCurrent, -1), qMakePair(regenCurrent, -1)});
                    QCoreApplication::processEvents();
                    page->activateWindow();
                    QVERIFY(QTest::qWaitForWindowActive(page));
                    for (const auto& typed : {qMakePair(batteryCurrent, QStringLiteral("9.6")),
                                              qMakePair(regenCurrent, QStringLiteral("5"))}) {
                        QDoubleSpinBox* box = nullptr;
                        const QString caption = QStringLiteral("Addr: %1").arg(typed.first);
                        for (QLabel* label : page->findChildren<QLabel*>(QStringLiteral("addr"))) {
                            if (label->text() == caption)
                                box = label->parentWidget()->findChild<QDoubleSpinBox*>(
                                    QStringLiteral("value"));
                        }
                        QVERIFY(box);
                        typeIntoBox(box, typed.second);
                    }
                    break;
                }
                case WizardTypedBack: {
                    QCOMPARE(device->getParameter(kv)->getRawValue(), kvOfUnit);
                    wizard->activateWindow();
                    QVERIFY(QTest::qWaitForWindowActive(wizard));
                    // Back from the page that told of the failed test, to the page of its
                    // inputs.
                    QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("back")),
                                      Qt::LeftButton);
                    auto* kvInput = wizard->findChild<QDoubleSpinBox*>(QStringLiteral("KvInput"));
                    QVERIFY(kvInput);
                    typeIntoBox(kvInput, QStringLiteral("10.00"));
                    break;
                }
                case TypedBackEscaped:
                    for (const int address : {batteryCurrent, regenCurrent}) {
                        QWidget* row = rowOf(w, address);
                        auto* box = row ? row->findChild<QDoubleSpinBox*>() : nullptr;
                        QVERIFY(box);
                        bringIntoView(w, box);
                        QTest::mouseClick(box, Qt::LeftButton);
                        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
                        QTest::keyClicks(box, address == batteryCurrent ? QStringLiteral("9.6")
                                                                        : QStringLiteral("5"));
                        QTest::keyClick(box, Qt::Key_Escape);
                        QTest::keyClick(box, Qt::Key_Tab);
                    }
                    break;
                case PasLevelTypedBack:
                    QCOMPARE(device->getParameter(assistLow)->getRawValue(), assistLowOfUnit);
                    typeIntoPasRow(QStringLiteral("0.50"));
                    break;
                default:
                    QVERIFY(typeIntoRow(w, batteryCurrent, QStringLiteral("7")));
                    QVERIFY(typeIntoRow(w, regenCurrent, QStringLiteral("2")));
                    break;
                }
                QVERIFY(!device->isValidated());
            });
        });
    QVERIFY(checks(s, 3, [&] { return done && device->isValidated(); }));
    disconnect(duringRead);
    QVERIFY(readAfterReturn(s));
    QCOMPARE(wizard.isNull(), gesture != WizardTypedBack);

    // What the gesture left: the unit's own words, the other values typed, or the values kept.
    const bool own = gesture != AnotherValue && gesture != TypedBackEscaped;
    QMap<int, int> expected = {{batteryCurrent, 1363}, {regenCurrent, 710}};
    if (gesture == AnotherValue)
        expected = {{batteryCurrent, 994}, {regenCurrent, 284}};
    else if (gesture == TypedBackEscaped)
        expected = {{batteryCurrent, 1136}, {regenCurrent, 426}};
    else if (gesture == WizardCancel || gesture == WizardTypedBack)
        expected = {{kv, kvOfUnit}};
    else if (gesture == PasLevelTypedBack)
        expected = {{assistLow, assistLowOfUnit}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QCOMPARE(device->getParameter(it.key())->getRawValue(), it.value());
        if (it.key() == assistLow) {
            QWidget* row = Probe::pedalAssistWidgets(w).value(qMakePair(assistLow, -1));
            QLabel* label = row ? row->findChild<QLabel*>() : nullptr;
            QVERIFY(label);
            QVERIFY2(!label->text().endsWith(QLatin1String("**")), qPrintable(label->text()));
        } else {
            QVERIFY2(marked(w, it.key()) != own, qPrintable(rowLabel(w, it.key())));
        }
    }
    // A change of the user's elsewhere, so that Save has something to write.
    QVERIFY(typeIntoRow(w, 231, QStringLiteral("32")));
    const QList<QByteArray> saved = clickSave(s);
    QCOMPARE(wordWritten(saved, 231), 32);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QCOMPARE(wordWritten(saved, it.key()), own ? -1 : it.value());
        QCOMPARE(s.sim.registerValue(it.key()), quint16(it.value()));
    }
    QVERIFY(device->getModifiedParameters().isEmpty());
}

// Max Battery Current typed 8 A on unit A; a box, and A's twin (its settings, another serial)
// answers in its place and is read; a box again, and A answers: while A's full read runs the user
// clicks Read Parameters. The read finds A, whose values the window was not showing: what was kept
// for A comes back, 8 A marked, and Save writes it to A.
void tst_UnitState::readDuringReturnAfterTwin()
{
    constexpr int batteryCurrent = 155;
    constexpr int serialOfTwin = 1112;
    // 4096 * 52 / 1500 words to the ampere: 9.6 A held, 8 A typed.
    const Registers unit = with(unitA, {{0, 40}, {73, 1500}, {batteryCurrent, 1363}, {78, 10}});
    SimWindow s(settingsText);
    QVERIFY(watchedOn(s, unit));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(typeIntoRow(w, batteryCurrent, QStringLiteral("8")));
    QCOMPARE(device->getParameter(batteryCurrent)->getRawValue(), 1136);

    QVERIFY(readFailBox(s, [&] {
        QVERIFY(s.sim.setRegister(238, serialOfTwin));
        QVERIFY(s.sim.setSilent(false));
    }));
    QVERIFY(readAfterReturn(s));
    QCOMPARE(device->getParameter(238)->getRawValue(), serialOfTwin);
    QCOMPARE(device->getParameter(batteryCurrent)->getRawValue(), 1363);
    QVERIFY(!marked(w, batteryCurrent));

    bool boxClosed = false;
    bool clicked = false;
    const auto duringRead = connect(
        Probe::com(w), &CorvaneCom::registersRead, this, [&](int address, int count) {
            if (!boxClosed || clicked || address != 0 || count != 125)
                return;
            clicked = true;
            QTimer::singleShot(0, this, [&] {
                QVERIFY(!device->isValidated());
                bringIntoView(w, child<QPushButton>(w, "readAll"));
                QTest::mouseClick(child<QPushButton>(w, "readAll"), Qt::LeftButton);
            });
        });
    QVERIFY(readFailBox(s, [&] {
        QVERIFY(s.sim.setRegister(238, 1111));
        QVERIFY(s.sim.setSilent(false));
        boxClosed = true;
    }));
    QVERIFY(checks(s, 3, [&] { return clicked && device->isValidated(); }));
    disconnect(duringRead);
    QVERIFY(readAfterReturn(s));
    QCOMPARE(device->getParameter(238)->getRawValue(), 1111);
    QCOMPARE(device->getParameter(batteryCurrent)->getRawValue(), 1136);
    QVERIFY2(marked(w, batteryCurrent), qPrintable(rowLabel(w, batteryCurrent)));
    const QList<QByteArray> saved = clickSave(s);
    QCOMPARE(wordWritten(saved, batteryCurrent), 1136);
    QCOMPARE(s.sim.registerValue(batteryCurrent), quint16(1136));
}

void tst_UnitState::movedBackDuringReturnRead_data()
{
    QTest::addColumn<int>("editor");
    QTest::addColumn<int>("address");
    // The unit's own word, and the one the user's gesture away from it gives.
    QTest::addColumn<int>("own");
    QTest::addColumn<int>("away");
    // 64 pixels a volt on the throttle map, 4096 words a volt: 1.0 V, dragged to 1.5 V.
    QTest::newRow("throttle start node") << int(ThrottleNode) << 214 << 4096 << 6144;
    // 4096 / 48 words a volt: 40.0 V, dragged up 8 pixels of the slider's track to 43.3 V.
    QTest::newRow("low voltage cut-off start thumb") << int(CutoffThumb) << 141 << 3413 << 3695;
    QTest::newRow("Dev Screen value") << int(DevScreen) << 231 << 36 << 30;
}

// A value moved away from the unit's word on an editor of its own (a node of the throttle map
// dragged, a thumb of the cut-off slider dragged, a value typed on the Dev Screen), a box, and
// the unit answers again: while its full read runs, before it returns the register, the user
// moves the value back to the unit's own word on the same editor. When the read ends the value
// is the unit's, unmarked, and Save writes none of it.
void tst_UnitState::movedBackDuringReturnRead()
{
    QFETCH(int, editor);
    QFETCH(int, address);
    QFETCH(int, own);
    QFETCH(int, away);
    // Start 1.0 V, max 3.5 V, deadband and fault range 0.25 V, the brake from 0.5 V to 4.5 V;
    // rated 48 V, the cut-offs at 38, 40, 54 and 56 V.
    const Registers unit = with(unitA, {{70, 48},    {0, 100},    {71, 50},    {214, 4096},
                                        {213, 14336}, {151, 1024}, {152, 1024}, {216, 2048},
                                        {215, 18432}, {142, 3243}, {141, 3413}, {194, 4608},
                                        {195, 4779}});
    SimWindow s(settingsText);
    QVERIFY(watchedOn(s, unit));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QCOMPARE(device->getParameter(address)->getRawValue(), own);

    // The gesture on the editor: a drag by the pixels given, or the value typed.
    const auto move = [&](int pixels, const QString& typed) {
        if (editor == ThrottleNode) {
            auto* map = w.findChild<ThrottleGraph*>();
            QVERIFY(map);
            bringIntoView(w, map);
            GraphTest::drag(map, map->throttleNode(1), pixels, 0, 4);
        } else if (editor == CutoffThumb) {
            auto* slider = w.findChild<VoltageCutoffSlider*>();
            QVERIFY(slider);
            bringIntoView(w, slider);
            GraphTest::drag(slider, slider->thumb(2), 0, pixels, 4);
        } else {
            showTab(w, Probe::devScreenTabIndex(w));
            auto* input = child<QSpinBox>(w, "addressInput");
            input->selectAll();
            QTest::keyClicks(input, QString::number(address));
            QTest::keyClick(input, Qt::Key_Return);
            QCOMPARE(input->value(), address);
            typeIntoBox(child<QDoubleSpinBox>(w, "valueDisplay"), typed);
        }
    };
    const int pixels = editor == ThrottleNode ? 32 : -8;
    move(pixels, QString::number(away));
    QCOMPARE(device->getParameter(address)->getRawValue(), away);
    QVERIFY(device->getModifiedParameters().contains(address));

    bool boxClosed = false;
    QVERIFY(readFailBox(s, [&] {
        QVERIFY(s.sim.setSilent(false));
        boxClosed = true;
    }));
    bool done = false;
    const auto duringRead = connect(
        Probe::com(w), &CorvaneCom::registersRead, this, [&](int block, int count) {
            if (!boxClosed || done || block != 0 || count != 125)
                return;
            done = true;
            QTimer::singleShot(0, this, [&] {
                QVERIFY(!device->isValidated());
                move(-pixels, QString::number(own));
                QCOMPARE(device->getParameter(address)->getRawValue(), own);
                QVERIFY(!device->isValidated());
            });
        });
    QVERIFY(checks(s, 3, [&] { return done && device->isValidated(); }));
    disconnect(duringRead);
    QVERIFY(readAfterReturn(s));

    QCOMPARE(device->getParameter(address)->getRawValue(), own);
    QVERIFY(!device->getModifiedParameters().contains(address));
    if (rowOf(w, address))
        QVERIFY2(!marked(w, address), qPrintable(rowLabel(w, address)));
    // A change of the user's elsewhere, so that Save has something to write.
    QVERIFY(typeIntoRow(w, 206, QStringLiteral("4")));
    const QList<QByteArray> saved = clickSave(s);
    QVERIFY(!saved.isEmpty());
    QCOMPARE(wordWritten(saved, address), -1);
    QCOMPARE(s.sim.registerValue(address), quint16(own));
    QVERIFY(device->getModifiedParameters().isEmpty());
}

QTEST_MAIN(tst_UnitState)
#include "tst_unitstate.moc"
