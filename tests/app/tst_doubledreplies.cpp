#include "mainwindow.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "programrun.h"
#include "simunit.h"
#include "simwindow.h"

#include <QDoubleSpinBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using Probe = MainWindowProbe;

// A line, bridge or unit that delivers a reply a second time, the copy arriving after the next
// request went out: the copy passes every check a read reply can be put to. Through the program
// itself on the command line and through the window's full read and Save, judged by what the
// program prints and shows and by the simulated controller's registers and frame log: whatever
// is stored, printed or written is what the unit holds, and a read that cannot end is a
// communication failure, never a verdict on the unit.
class tst_DoubledReplies : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void windowFullReadAndSave_data();
    void windowFullReadAndSave();
};

namespace {

constexpr int maximumSpeed = 229;
constexpr int torqueCommand = 477;
constexpr int speedOfUnit = 25 * 256;

// The read of the first block of a full read, and the save's read of 511.
const QByteArray firstBlockRead = QByteArray::fromHex("01030000007d");
const QByteArray flashReadBack = QByteArray::fromHex("010301ff0001");

struct Doubling
{
    int againMs = 0;
    // Empty: every reply.
    QByteArray beginning;
    // Every reply this late.
    int delayMs = 0;
    // The copy leaves againMs after the next request arrived, not after its reply.
    bool afterNextRequest = false;
};

bool arm(ControllerSim& sim, const Doubling& d)
{
    if (d.delayMs > 0 && !sim.setDelay(d.delayMs))
        return false;
    const int k = d.beginning.isEmpty() ? -1 : 1;
    if (d.afterNextRequest)
        return sim.repeatRepliesAfterNextRequest(d.againMs, k, d.beginning);
    return k < 0 ? sim.repeatReplies(d.againMs) : sim.repeatReplies(d.againMs, k, d.beginning);
}

} // namespace

Q_DECLARE_METATYPE(Doubling)

void tst_DoubledReplies::commandLine_data()
{
    QTest::addColumn<Doubling>("doubling");
    QTest::addColumn<QStringList>("arguments");
    // The flash save's read-back: 4096 saved, 0 refused.
    QTest::addColumn<int>("flashWord");
    // The one verdict the run may give besides a communication failure.
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<int>("held");

    const QStringList read229{"-i", "-a", "229", "-r"};
    const QStringList write30{"-i", "-a", "229", "-w", "30"};
    // The reply time is 100 ms: a copy 20 or 60 ms after its reply comes in its own window, one
    // 120 ms after it in the next request's; with every reply 40 ms late, one 80 ms after it
    // comes before the next request's own reply.
    for (int againMs : {20, 60, 120}) {
        QTest::addRow("read, every reply again %d ms later", againMs)
            << Doubling{againMs, {}, 0} << read229 << 4096 << "25\n" << speedOfUnit;
        QTest::addRow("read, the first block's reply again %d ms later", againMs)
            << Doubling{againMs, firstBlockRead, 0} << read229 << 4096 << "25\n" << speedOfUnit;
    }
    QTest::newRow("read, every reply 40 ms late and again 80 ms later")
        << Doubling{80, {}, 40} << read229 << 4096 << "25\n" << speedOfUnit;
    // Every reply 70 ms late, a copy 30 ms after the next request came: before its own reply.
    QTest::newRow("read, the first block's reply again before the next one's")
        << Doubling{30, firstBlockRead, 70, true} << read229 << 4096 << "25\n" << speedOfUnit;
    QTest::newRow("read, every reply again before the next one's")
        << Doubling{30, {}, 70, true} << read229 << 4096 << "25\n" << speedOfUnit;
    QTest::newRow("write, the save's read of 511 again before the next one's")
        << Doubling{30, flashReadBack, 70, true} << write30 << 4096 << "Write success\n"
        << 30 * 256;
    QTest::newRow("write, every reply 40 ms late and again 80 ms later")
        << Doubling{80, {}, 40} << write30 << 4096 << "Write success\n" << 30 * 256;
    // The save refused, the motor running: the torque command read after 511 tells why.
    QTest::newRow("write refused, motor running, the read of 511 again before the next one's")
        << Doubling{30, flashReadBack, 70, true} << write30 << 0
        << "Fail with error: 'The motor is currently running and you are trying to save values "
           "to the Corvane.'"
        << 30 * 256;
}

void tst_DoubledReplies::commandLine()
{
    QFETCH(Doubling, doubling);
    QFETCH(QStringList, arguments);
    QFETCH(int, flashWord);
    QFETCH(QString, verdict);
    QFETCH(int, held);

    ControllerSim sim;
    QVERIFY(sim.start());
    QVERIFY(holdSupportedUnit(sim));
    QVERIFY(sim.setRegister(maximumSpeed, speedOfUnit));
    QVERIFY(sim.setRegister(70, 64));
    QVERIFY(sim.setRegister(torqueCommand, 50));
    // The first block's words are not the second's.
    for (int a = 100; a < 125; ++a)
        QVERIFY(sim.setRegister(a, quint16(16 * 256 + a)));
    QVERIFY(sim.setFlashReadback(flashWord));
    QVERIFY(arm(sim, doubling));

    QTemporaryDir work;
    QVERIFY(work.isValid());
    QVERIFY(writeRunSettings(work.path(), "[General]\nfirstRun=false\n"));

    QProcess process;
    process.setWorkingDirectory(work.path());
    QVERIFY2(runWithPort(process, sim.portPath(), arguments + QStringList{"-s", sim.portPath()},
                         240000),
             "the run to end");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString printed = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    const QString told = runTold(printed, errors);
    const bool ended = verdict.endsWith(QLatin1Char('\n')) ? printed == verdict
                                                           : printed.startsWith(verdict);
    // A communication failure names the line, never the unit or a word it does not hold.
    const bool lineFailed = printed.startsWith(QStringLiteral("Fail with error: 'Communication"));
    QVERIFY2(ended || lineFailed, qPrintable(told));
    QVERIFY2(!printed.contains(QStringLiteral("Controller error")), qPrintable(told));
    QCOMPARE(runExitCode(process), ended && flashWord ? 0 : -1);
    // Where the run ended as asked, the unit holds what it says; a write the run told failed
    // because of the line was sent or not, the unit holding one of the two words.
    const int word = sim.registerValue(maximumSpeed);
    if (ended)
        QCOMPARE(word, held);
    else
        QVERIFY2(word == held || word == speedOfUnit, qPrintable(QString::number(word)));
    // The copies went out on the line.
    QVERIFY(sim.replies().size() > sim.requests().size());
}

void tst_DoubledReplies::windowFullReadAndSave_data()
{
    QTest::addColumn<Doubling>("doubling");
    QTest::addColumn<bool>("mustRead");

    // The reply time is 400 ms. Every reply 200 ms late, a copy 100 ms after the next request
    // came is in that request's window before its own reply, however long the window takes over
    // the rows of a block before it asks for the next one. Copies 20 or 120 ms after their reply
    // come in its own window.
    QTest::newRow("the first block's reply again before the next one's")
        << Doubling{100, firstBlockRead, 200, true} << true;
    QTest::newRow("every reply again before the next one's")
        << Doubling{100, {}, 200, true} << false;
    QTest::newRow("every reply again 120 ms later") << Doubling{120, {}, 0} << false;
    QTest::newRow("every reply again 20 ms later") << Doubling{20, {}, 0} << false;
}

// The user reads the parameters in full on a line that repeats replies, then changes Maximum
// Speed and saves: no row holds another block's words, and Save writes none of them.
void tst_DoubledReplies::windowFullReadAndSave()
{
    QFETCH(Doubling, doubling);
    QFETCH(bool, mustRead);

    // The unit's first and second blocks hold words of their own.
    SimWindow::Registers unit = {{256, plainSupportedFirmware}, {238, 1111}, {70, 52},
                                 {206, 5 * 256}, {maximumSpeed, speedOfUnit}, {231, 36}};
    for (int a = 100; a < 125; ++a)
        unit << qMakePair(a, 16 * 256 + a);
    SimWindow s(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=400\n"));
    QVERIFY(connectActive(s, unit));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    CorvaneCom* com = Probe::com(w);
    // What the window's limits moved is saved first: the unit then holds nothing the window
    // would change.
    QVERIFY(saveParameters(s));
    const QVector<quint16> before = s.sim.registerValues(0, 250);

    QVERIFY(arm(s.sim, doubling));
    const int boxes = s.boxes.messages().size();
    QSignalSpy fullReads(com, &CorvaneCom::readAllComplete);
    // What each read of the second block left in its rows, as it was stored (the window may
    // read in full again before the first full read has told its end).
    QList<QMap<int, int>> asRead;
    const auto noting = connect(com, &CorvaneCom::registersRead, this,
                                [&](int address, int count) {
                                    if (address == 125 && count == 125)
                                        asRead << device->getConfirmedValues();
                                });
    const auto unnote = qScopeGuard([noting] { QObject::disconnect(noting); });
    QTest::mouseClick(child<QPushButton>(w, "readAll"), Qt::LeftButton);
    QVERIFY(s.waitFor([&] { return fullReads.count() > 0; }, QStringLiteral("the full read")));
    QVERIFY(s.settle());
    QVERIFY(s.sim.setDelay(0));
    QVERIFY(s.sim.repeatReplies(0));
    QVERIFY(s.markerAnswered());

    // Each row a read confirmed holds the unit's word, after every full read and now.
    asRead << device->getConfirmedValues();
    for (const QMap<int, int>& confirmed : asRead) {
        for (int a = 125; a < 250; ++a) {
            if (!device->hasParameter(a) || !confirmed.contains(a))
                continue;
            const Parameter* p = device->getParameter(a);
            const int word = p->isSigned() ? int(qint16(before.at(a))) : int(before.at(a));
            QVERIFY2(confirmed.value(a) == word,
                     qPrintable(QString("register %1: %2, the unit %3")
                                    .arg(a)
                                    .arg(confirmed.value(a))
                                    .arg(word)));
        }
    }
    const QStringList titles = s.boxes.messageTitles().mid(boxes);
    for (const QString& title : titles)
        QVERIFY2(title == QLatin1String("Read Fail"), qPrintable(titles.join(", ")));
    if (mustRead)
        QVERIFY2(titles.isEmpty(), qPrintable(titles.join(", ")));
    QVERIFY(Probe::isConnected(w) || !mustRead);
    if (!Probe::isConnected(w) || !device->isValidated())
        return;

    // Save writes the change, and nothing but the unit's own words beside it.
    QWidget* row = Probe::basicWidgets(w).value(qMakePair(maximumSpeed, -1));
    QVERIFY(row);
    auto* box = row->findChild<QDoubleSpinBox*>();
    QVERIFY(box);
    bringIntoView(w, box);
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("32"));
    QTest::keyClick(box, Qt::Key_Return);
    s.sim.clearLog();
    QVERIFY(saveParameters(s));
    const QVector<quint16> after = s.sim.registerValues(0, 250);
    for (int a = 0; a < 250; ++a) {
        const int expected = a == maximumSpeed ? 32 * 256 : before.at(a);
        QVERIFY2(after.at(a) == expected, qPrintable(QString("register %1: %2, before %3")
                                                         .arg(a)
                                                         .arg(after.at(a))
                                                         .arg(before.at(a))));
    }
}

QTEST_MAIN(tst_DoubledReplies)
#include "tst_doubledreplies.moc"
