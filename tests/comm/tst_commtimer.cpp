/*
 * Checks a communication timer by replaying lists of timeout changes and comparing the resulting
 * timeout and over-limit flag. A separate test checks its stored message and that a restarted
 * single shot notifies once. Each table row starts from a new timer, so no state passes between
 * rows.
 */
#include "commtimer.h"

#include <QtTest>

// (ms, setDefault) calls of setTimeout; Reset stands for a call of reset().
using Steps = QList<QPair<int, bool>>;
// Lets the list type travel through QVariant, which addColumn and QFETCH rely on.
Q_DECLARE_METATYPE(Steps)
constexpr int Reset = -1000;

class tst_CommTimer : public QObject
{
    Q_OBJECT
private slots:
    void intervals_data();
    void intervals();
    void singleShot();
};

void tst_CommTimer::intervals_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("overLimit");

    QTest::newRow("fresh") << Steps{} << 100 << false;
    QTest::newRow("base 50") << Steps{{50, true}} << 50 << false;
    QTest::newRow("base 50 then 1000") << Steps{{50, true}, {1000, false}} << 1000 << true;
    QTest::newRow("reset returns to base") << Steps{{50, true}, {1000, false}, {Reset, false}} << 50
                                           << false;
    QTest::newRow("zero ignored") << Steps{{0, true}, {-5, false}} << 100 << false;
    QTest::newRow("zero keeps default") << Steps{{0, true}, {300, false}, {Reset, false}} << 100
                                        << false;
    // With base 100 the limit is 8 * 100 = 800: 800 itself still passes, 801 is over.
    QTest::newRow("equal to limit") << Steps{{100, true}, {800, false}} << 800 << false;
    QTest::newRow("above limit") << Steps{{100, true}, {801, false}} << 801 << true;
    // A huge base must not wrap its limit negative.
    QTest::newRow("huge base") << Steps{{999999999, true}} << 999999999 << false;
}

void tst_CommTimer::intervals()
{
    QFETCH(Steps, steps);
    QFETCH(int, current);
    QFETCH(bool, overLimit);
    CommTimer timer;
    for (const auto &step : steps) {
        // Must be tested before setTimeout, which would ignore -1000 as it does -5; the step's
        // bool is unused here.
        if (step.first == Reset)
            timer.reset();
        else
            timer.setTimeout(step.first, step.second);
    }
    QCOMPARE(timer.getTimeout(), current);
    QCOMPARE(timer.isOverLimit(), overLimit);
}

void tst_CommTimer::singleShot()
{
    CommTimer timer;
    QVERIFY(timer.getMessage().isEmpty());
    timer.setMessage(QByteArray("\x01\x03", 2));
    QCOMPARE(timer.getMessage(), QByteArray("\x01\x03", 2));

    timer.setTimeout(30, true);
    QSignalSpy spy(&timer, &CommTimer::notifyTimeout);
    timer.startSingleShot();
    // Shorter than the 30 ms timeout, so the restart normally meets a shot still pending.
    QTest::qWait(10);
    timer.startSingleShot(); // a restart counts once
    QVERIFY(spy.wait(500));
    // Leaves time for a second, unwanted notification to arrive before counting.
    QTest::qWait(100);
    QCOMPARE(spy.count(), 1);
}

QTEST_GUILESS_MAIN(tst_CommTimer)
#include "tst_commtimer.moc"
