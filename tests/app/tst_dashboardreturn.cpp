#include "mainwindow.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simunit.h"
#include "simwindow.h"
#include "uiseamscript.h"
#include "windowgestures.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using Probe = MainWindowProbe;

// The Dashboard reads the unit's live values while it is shown, graphing or not, in the program's
// window with its connection monitor, on the wire with a simulated controller: a silence long
// enough to lose the unit loses it as it does on any other page, and the unit that answers next
// is read in full before the Dashboard reads it; a single lost reply loses nothing.
class tst_DashboardReturn : public QObject
{
    Q_OBJECT

private slots:
    void otherUnitAfterSilence_data();
    void otherUnitAfterSilence();
    void lostLiveReplyKeepsUnit_data();
    void lostLiveReplyKeepsUnit();
};

namespace {

using Registers = SimWindow::Registers;

const QString settingsText = QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n");

constexpr int maximumSpeed = 229;
constexpr int serialRegister = 238;
// Two units of one model, each with settings of its own.
const Registers unitA = {{256, plainSupportedFirmware}, {serialRegister, 4242},
                         {maximumSpeed, 25 * 256}, {124, 20 * 256}, {231, 36}};
const Registers unitB = {{256, plainSupportedFirmware}, {serialRegister, 4343},
                         {maximumSpeed, 10 * 256}, {124, 12 * 256}, {231, 20}};

// The monitor checks the line once a second: the ticks of its timer a silence may last before
// the window takes the unit for lost (a failed live read, then three failed checks), with room
// for a busy machine.
constexpr int ticksToLoseUnit = 12;

int liveReadsIn(const QList<QByteArray>& requests)
{
    int n = 0;
    for (const QByteArray& r : requests)
        n += isLiveRead(r);
    return n;
}

// The window with its monitor on unit A, read in full, the Dashboard shown and, if asked,
// graphing; its live reads answered.
bool onDashboard(SimWindow& s, bool graphing)
{
    s.boxes.allowMessages();
    if (!s.start(unitA, SimWindow::WatchedWindow) || !s.plugIn() || !readAfterReturn(s))
        return false;
    MainWindow& w = *s.w;
    if (!showTab(w, Probe::dashboardTabIndex(w)))
        return false;
    auto* button = child<QPushButton>(w, "dashboardStartStopButton");
    if (graphing) {
        QTest::mouseClick(button, Qt::LeftButton);
        if (button->text() != QLatin1String("Pause Graphing"))
            return false;
    }
    s.sim.clearLog();
    return s.waitFor([&] { return liveReadsIn(s.sim.requests()) >= 2; },
                     QStringLiteral("the Dashboard's live reads"));
}

} // namespace

void tst_DashboardReturn::otherUnitAfterSilence_data()
{
    QTest::addColumn<bool>("graphing");
    QTest::addColumn<int>("longer");
    QTest::newRow("graphing, the other unit once the first is lost") << true << 0;
    QTest::newRow("graphing, the line silent ten checks longer") << true << 10;
    QTest::newRow("not graphing, the other unit once the first is lost") << false << 0;
    QTest::newRow("not graphing, the line silent ten checks longer") << false << 10;
}

// Unit A on the Dashboard; its line falls silent: the window takes A for lost within a few of
// the monitor's checks, and graphing pauses. Unit B (another serial, other settings) then
// answers behind the same port: it is read in full before any live read of it, its settings
// are shown unmarked, and graphing resumes.
void tst_DashboardReturn::otherUnitAfterSilence()
{
    QFETCH(bool, graphing);
    QFETCH(int, longer);
    SimWindow s(settingsText);
    QVERIFY(onDashboard(s, graphing));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    auto* button = child<QPushButton>(w, "dashboardStartStopButton");
    QSignalSpy ticks(Probe::connectionTimer(w), &QTimer::timeout);

    QVERIFY(s.sim.setSilent(true));
    QVERIFY(QTest::qWaitFor(
        [&] { return !Probe::isConnected(w) || ticks.count() > ticksToLoseUnit; }, 60000));
    QVERIFY2(!Probe::isConnected(w),
             qPrintable(QStringLiteral("still connected after %1 checks of a silent line; the "
                                       "status line: %2")
                            .arg(ticks.count())
                            .arg(Probe::statusLabel(w)->text())));
    QCOMPARE(Probe::statusLabel(w)->text(), QStringLiteral("Controller is not connected"));
    if (graphing)
        QCOMPARE(button->text(), QStringLiteral("Resume Graphing"));
    const int lostAt = ticks.count();
    QVERIFY(QTest::qWaitFor([&] { return ticks.count() >= lostAt + longer; }, 60000));

    // Whatever the Dashboard reads of B before a full read has validated B is B's live values
    // under A's settings.
    bool liveReadBeforeFullRead = false;
    const auto reads = connect(Probe::com(w), &CorvaneCom::registersRead, this,
                               [&](int address, int count) {
                                   const bool bValidated = device->isValidated()
                                       && device->getParameter(serialRegister)->getRawValue()
                                           == wordIn(unitB, serialRegister);
                                   if (address == 258 && count == 82 && !bValidated)
                                       liveReadBeforeFullRead = true;
                               });
    QVERIFY(SimWindow::load(s.sim, unitB));
    QVERIFY(s.sim.setSilent(false));
    // The Dashboard's live reads keep the line moving: the read is waited for within a bound, not
    // for a quiet line.
    const auto readInFull = [&] {
        return Probe::isConnected(w) && device->isValidated()
            && device->getParameter(serialRegister)->getRawValue()
            == wordIn(unitB, serialRegister);
    };
    QVERIFY2(QTest::qWaitFor(readInFull, 30000),
             qPrintable(QStringLiteral("B not read in full: the window shows serial %1, "
                                       "connected %2, validated %3")
                            .arg(device->getParameter(serialRegister)->getRawValue())
                            .arg(Probe::isConnected(w))
                            .arg(device->isValidated())));
    QCOMPARE(device->getParameter(maximumSpeed)->getRawValue(), wordIn(unitB, maximumSpeed));
    QVERIFY2(!marked(w, maximumSpeed), qPrintable(rowLabel(w, maximumSpeed)));
    auto* box = rowOf(w, maximumSpeed)->findChild<QDoubleSpinBox*>();
    QCOMPARE(box->value(), wordIn(unitB, maximumSpeed) / 256.0);
    if (graphing)
        QCOMPARE(button->text(), QStringLiteral("Pause Graphing"));
    // The live reads go on, now of B.
    s.sim.clearLog();
    QVERIFY2(QTest::qWaitFor([&] { return liveReadsIn(s.sim.requests()) >= 2; }, 30000),
             "no live reads of B");
    disconnect(reads);
    QVERIFY(!liveReadBeforeFullRead);
    QVERIFY2(Probe::statusLabel(w)->text().endsWith(QLatin1String(" is connected")),
             qPrintable(Probe::statusLabel(w)->text()));
}

void tst_DashboardReturn::lostLiveReplyKeepsUnit_data()
{
    QTest::addColumn<bool>("graphing");
    QTest::newRow("graphing") << true;
    QTest::newRow("not graphing") << false;
}

// One live read whose replies are all lost, every resend's too, on a line that answers again:
// the unit stays the one on the line, it is not read in full again, graphing runs on and so do
// the live reads.
void tst_DashboardReturn::lostLiveReplyKeepsUnit()
{
    QFETCH(bool, graphing);
    SimWindow s(settingsText);
    QVERIFY(onDashboard(s, graphing));
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    auto* button = child<QPushButton>(w, "dashboardStartStopButton");
    QSignalSpy failures(com, &CorvaneCom::comError);
    QSignalSpy fullReads(com, &CorvaneCom::readAllComplete);

    QVERIFY(s.sim.loseReplies(1 + CorvaneCom::MaxResends, QByteArray::fromHex("010301020052")));
    QVERIFY(s.waitFor([&] { return failures.count() > 0; },
                      QStringLiteral("the failure of the live read")));
    s.sim.clearLog();
    // The monitor's checks keep the line moving: the live reads are waited for within a bound.
    QVERIFY2(QTest::qWaitFor([&] { return liveReadsIn(s.sim.requests()) >= 3; }, 30000),
             "the live reads stopped after the lost one");
    QVERIFY(Probe::isConnected(w));
    QCOMPARE(fullReads.count(), 0);
    QCOMPARE(failures.count(), 1);
    if (graphing)
        QCOMPARE(button->text(), QStringLiteral("Pause Graphing"));
}

QTEST_MAIN(tst_DashboardReturn)
#include "tst_dashboardreturn.moc"
