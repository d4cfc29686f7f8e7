/*
 * Runs the stationary motor test against a simulated controller and checks its requests, outcome
 * signals and log. A good test writes the motor parameters, performs three discoveries, compares
 * their results, then writes the means and saves them to flash. Other cases make one stage fail:
 * persisting faults, inconsistent results, a discovery without end, a silent controller or a
 * refused flash save. run() drives the test to its outcome, and a test clock moved on per reply
 * replaces real waiting for the time limits.
 */
#include "autotunerig.h"
#include "staticautotune.h"
#include "uiseamscript.h"

#include <QtTest>

using ResultList = QList<QPair<double, double>>;
using SimResults = QVector<QPair<quint16, quint16>>;

namespace {

// What one stationary discovery asks of the controller, with discovery polls = 1.
QStringList oneRun()
{
    // Texts read as count@address, followed by the values for a write. Writing 1 to 481 starts the
    // discovery, 481 is then polled until it has ended, and the results are read from 425 and 426.
    // The second read of 425 belongs to the step after the run, which matters for the last run
    // below.
    return {"write 1@481 1", "read 3@282", "read 1@481", "read 3@282", "read 1@481",
            "read 2@425", "read 2@425"};
}

} // namespace

// The test object holds pointers into the rig, so cleanup() deletes it before the rig goes.
class tst_StaticAutotune : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void consistency_data();
    void consistency();
    void threeGoodRuns();
    void badResults_data();
    void badResults();
    void kvLimit_data();
    void kvLimit();
    void faultsClearedOrNot_data();
    void faultsClearedOrNot();
    void abortEndsDiscovery_data();
    void abortEndsDiscovery();
    void flashRefused();
    void secondTestStartsAfresh();

private:
    // Runs the test until its outcome; returns the signal names in order.
    QStringList run(int msPerReply = 0);

    std::unique_ptr<AutotuneRig> rig;
    std::unique_ptr<TestClock> clock;
    StaticAutotune *test = nullptr;
    QObject owner;
    int error = -1;
};

void tst_StaticAutotune::init()
{
    rig.reset(new AutotuneRig);
    QVERIFY(rig->start());
    QVERIFY(rig->healthyMotor());
    QVERIFY(rig->sim.setDiscoveryResults({{100, 50}, {105, 52}, {102, 51}}));
    // Copies the simulated registers into the device model. It comes after the motor is set up,
    // because the test builds its first write from the model.
    QVERIFY(rig->readModel());
    clock.reset(new TestClock);
    test = new StaticAutotune(&owner, &rig->device, rig->com);
    error = -1;
}

void tst_StaticAutotune::cleanup()
{
    delete test;
    test = nullptr;
    clock.reset();
    rig.reset();
}

// Both outcomes consist of stopLog and one further signal, so two events end the wait. On a
// time-out "no outcome" is added, which makes the caller's comparison fail with a readable list.
QStringList tst_StaticAutotune::run(int msPerReply)
{
    QStringList events;
    // Connected before the test connects its step machine, so it sees the moved clock.
    auto tick = connect(rig->com, &CorvaneCom::comSuccess, this,
                        [this, msPerReply] { clock->advance(msPerReply); });
    connect(test, &StaticAutotune::stopLog, this, [&events] { events << "stopLog"; });
    connect(test, &StaticAutotune::staticSuccess, this, [&events] { events << "staticSuccess"; });
    connect(test, &StaticAutotune::reportError, this,
            [&events, this](StaticAutotune::ErrorType type) {
                events << "reportError";
                error = type;
            });
    test->startTest();
    if (!rig->waitFor([&] { return events.size() >= 2; }, QStringLiteral("the test's outcome")))
        events << "no outcome";
    disconnect(tick);
    // The lambdas refer to the local event list, so they must not outlive this call. It also keeps
    // a second run() on the same object from recording its signals twice.
    disconnect(test, nullptr, this, nullptr);
    return events;
}

// Pairs are Rs and Ls. Ten percent itself still passes: 110 against 100, and 55 against 50.
void tst_StaticAutotune::consistency_data()
{
    QTest::addColumn<ResultList>("results");
    QTest::addColumn<bool>("consistent");
    QTest::newRow("ten percent apart") << ResultList{{100, 50}, {110, 50},
                                                                       {100, 55}} << true;
    // 11 is less than a tenth of 111 (11.1), so this row passes if the difference is measured
    // against the larger value. Expecting false rules that out.
    QTest::newRow("eleven percent") << ResultList{{100, 50}, {111, 50},
                                                                    {100, 50}} << false;
    QTest::newRow("an Ls of zero") << ResultList{{100, 50}, {100, 0},
                                                                   {100, 50}} << false;
    QTest::newRow("equal") << ResultList{{7, 3}, {7, 3}, {7, 3}} << true;
}

void tst_StaticAutotune::consistency()
{
    QFETCH(ResultList, results);
    QFETCH(bool, consistent);
    QCOMPARE(StaticAutotune::resultsConsistent(results), consistent);
}

void tst_StaticAutotune::threeGoodRuns()
{
    QCOMPARE(run(), (QStringList{"stopLog", "staticSuccess"}));
    // Seven registers from 72 on, in one request: Kv first, the present Ls and Rs at 74 and 75,
    // and the 10 pole pairs last, at 78.
    QStringList expected{"write 7@72 720 500 20 30 0 0 10"};
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            expected << "read 44@256";
        expected << oneRun();
    }
    // The second read of the last run's results is the evaluation's: no fourth run.
    expected.removeLast();
    // Means of (100, 105, 102) and (50, 52, 51), then the flash save.
    expected << "write 2@74 51 102" << "write 1@511 32767" << "read 1@511";
    QCOMPARE(rig->requestTexts(expected), expected);
    QCOMPARE(test->results(), (StaticAutotune::Results{{100, 50}, {105, 52}, {102, 51}}));
    QCOMPARE(rig->device.getParameter(75)->getValue(), 102.0);
    QCOMPARE(rig->device.getParameter(74)->getValue(), 51.0);
    QCOMPARE(test->currentStep(), 0);

    // The engine wrote every register of the test into the static log, and closed it.
    const QStringList logs = QDir("logs").entryList({"* Static.txt"}, QDir::Files);
    QCOMPARE(logs.size(), 1);
    QFile file("logs/" + logs.first());
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.startsWith("\nWrite Res:\n"));
    // One write of the motor parameters, three discovery starts, then the means and the flash
    // save.
    QCOMPARE(text.count("\nWrite Res:\n"), 1 + 3 + 2);
    // Six reads per run less the one dropped above, two status reads between runs, and the read
    // that confirms the flash save.
    QCOMPARE(text.count("\nRead Res:\n"), 3 * 6 - 1 + 2 + 1);
    QVERIFY(text.contains("Addr: 425: Autotune Rs"));
    QVERIFY(text.endsWith("End of Test\n"));
}

void tst_StaticAutotune::badResults_data()
{
    QTest::addColumn<SimResults>("results");
    QTest::newRow("eleven percent") << SimResults{{100, 50}, {111, 50},
                                                                        {100, 50}};
    QTest::newRow("no motor") << SimResults{{0, 0}, {0, 0}, {0, 0}};
}

void tst_StaticAutotune::badResults()
{
    QFETCH(SimResults, results);
    QVERIFY(rig->sim.setDiscoveryResults(results));
    const int rs = rig->device.getParameter(75)->getRawValue();
    // QtTest also fails the test if this message never appears, so the line proves that the
    // comparison itself rejected the results.
    QTest::ignoreMessage(QtDebugMsg, "10 percent BOUND FAIL");
    QCOMPARE(run(), (QStringList{"stopLog", "reportError"}));
    QCOMPARE(error, int(StaticAutotune::ConnectionError));
    // Nothing is written after the third run.
    QVERIFY(rig->requests().last().is(3, 425, 2));
    QCOMPARE(rig->device.getParameter(75)->getRawValue(), rs);
    QVERIFY(!test->discoveryWasStarted());
    QVERIFY(!rig->com->getTestLog());
}

// The raw value is Kv times the voltage: 7200 at 72 V is Kv 100. With 10 pole pairs the limit of
// 61400 therefore means a raw value of 6140 at whatever voltage.
void tst_StaticAutotune::kvLimit_data()
{
    QTest::addColumn<int>("kvRaw");
    QTest::addColumn<int>("voltage");
    QTest::addColumn<int>("written");
    // Kv 100 x 10 pole pairs x 72 V is above the limit: Kv becomes 61400 / 720.
    QTest::newRow("lowered") << 100 * 72 << 72 << 6140;
    // 153.5 x 10 x 40 is exactly the limit: Kv stays.
    QTest::newRow("at the limit") << 6140 << 40 << 6140;
    QTest::newRow("below") << 720 << 72 << 720;
}

void tst_StaticAutotune::kvLimit()
{
    QFETCH(int, kvRaw);
    QFETCH(int, voltage);
    QFETCH(int, written);
    // The voltage is part of Kv's scaling, so both are set before the test starts; the limit must
    // show in the very first write.
    rig->device.getParameter(70)->setRawValue(voltage);
    rig->device.getParameter(72)->setRawValue(kvRaw);
    QCOMPARE(run(), (QStringList{"stopLog", "staticSuccess"}));
    const Request first = rig->requests().first();
    QVERIFY(first.is(16, 72, 7));
    QCOMPARE(first.values.first(), written);
}

void tst_StaticAutotune::faultsClearedOrNot_data()
{
    QTest::addColumn<bool>("clearable");
    QTest::newRow("cleared") << true;
    QTest::newRow("persisting") << false;
}

void tst_StaticAutotune::faultsClearedOrNot()
{
    QFETCH(bool, clearable);
    // The fault bits go into the simulated register first and reach the model through readModel().
    // The test decides from the model whether a clear is needed.
    QVERIFY(rig->sim.setRegister(258, 0x0202));
    QVERIFY(rig->sim.setFaultClearWorks(clearable));
    QVERIFY(rig->readModel());
    const QStringList events = run(300);
    const QList<Request> requests = rig->requests();
    QVERIFY(requests.first().is(16, 508, 1));
    QCOMPARE(requests.first().values, QVector<int>{1});
    if (clearable) {
        QCOMPARE(events, (QStringList{"stopLog", "staticSuccess"}));
        // Once the status read shows no faults, the test goes on with its usual first write.
        QVERIFY(requests.at(1).is(3, 258, 42));
        QVERIFY(requests.at(2).is(16, 72, 7));
        return;
    }
    QCOMPARE(events, (QStringList{"stopLog", "reportError"}));
    QCOMPARE(error, int(StaticAutotune::FaultError));
    // 300 ms per reply: the third status reply is the first more than 999 ms after the clear.
    QCOMPARE(requests.size(), 1 + 3);
    for (int i = 1; i < requests.size(); ++i)
        QVERIFY(requests.at(i).is(3, 258, 42));
}

void tst_StaticAutotune::abortEndsDiscovery_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("discovery never ends") << false;
    QTest::newRow("controller falls silent") << true;
}

// Once the discovery was started, an abort first sets the discovery mode back to off, and
// says whether the controller confirmed it.
void tst_StaticAutotune::abortEndsDiscovery()
{
    QFETCH(bool, silent);
    // -1 keeps the simulated discovery running for ever, so only the test's own time limit can end
    // it.
    QVERIFY(rig->sim.setDiscoveryPolls(-1));
    if (silent) {
        // The controller goes silent during the discovery and not before it, so the start has been
        // confirmed but the stop gets no reply.
        connect(rig->com, &CorvaneCom::comSuccess, this, [this] {
            if (test->currentStep() == 9)
                rig->sim.setSilent(true);
        });
    }
    QCOMPARE(run(1000), (QStringList{"stopLog", "reportError"}));
    QCOMPARE(error, int(StaticAutotune::CommError));
    const QList<Request> requests = rig->requests();
    QVERIFY(requests.last().is(16, 481, 1));
    QCOMPARE(requests.last().values, QVector<int>{0});
    QVERIFY(test->discoveryWasStarted());
    // Started stays true in both cases; stopped is true only when the controller answered the
    // write of 0 to 481.
    QCOMPARE(test->discoveryWasStopped(), !silent);
    QCOMPARE(test->currentStep(), 0);
    if (silent)
        return;
    // Polls of 481 every 2 s of the clock: the third poll reply is more than 5 s after the start.
    QCOMPARE(requests.size(), 1 + 1 + 6 + 1);
    QVERIFY(requests.at(requests.size() - 2).is(3, 481, 1));
    QCOMPARE(rig->sim.registerValue(481), quint16(0));
    // The stop is in the test's log, before its end.
    const QStringList logs = QDir("logs").entryList({"* Static.txt"}, QDir::Files);
    QCOMPARE(logs.size(), 1);
    QFile file("logs/" + logs.first());
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(QString::fromUtf8(file.readAll()).count("\nWrite Res:\n"), 1 + 1 + 1);
}

void tst_StaticAutotune::flashRefused()
{
    QVERIFY(rig->sim.setFlashReadback(0));
    // After a failed read-back the test reads 477 before it reports FlashError, so that read must
    // be the last request.
    QVERIFY(rig->sim.setRegister(477, 100));
    QCOMPARE(run(), (QStringList{"stopLog", "reportError"}));
    QCOMPARE(error, int(StaticAutotune::FlashError));
    QVERIFY(rig->requests().last().is(3, 477, 1));
}

// Runs the same object twice. Results left over from the first test would show up as a longer list
// or as a different number of requests.
void tst_StaticAutotune::secondTestStartsAfresh()
{
    QCOMPARE(run(), (QStringList{"stopLog", "staticSuccess"}));
    rig->clearLog();
    QVERIFY(rig->sim.setDiscoveryResults({{10, 5}, {10, 5}, {10, 5}}));
    QCOMPARE(run(), (QStringList{"stopLog", "staticSuccess"}));
    QCOMPARE(test->results(), (StaticAutotune::Results{{10, 5}, {10, 5}, {10, 5}}));
    // Motor parameters, three runs of seven requests less the last read, two status reads, then
    // the means, the flash save and its read-back: 26.
    QCOMPARE(rig->requests().size(), 1 + 3 * 7 - 1 + 2 + 3);
}

QTEST_MAIN(tst_StaticAutotune)
#include "tst_staticautotune.moc"
