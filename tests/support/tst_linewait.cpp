#include "linewait.h"

#include <QElapsedTimer>
#include <QtTest>

// The tests' wait on an exchange: it lasts while the exchange moves and ends, naming its
// cause, once nothing moves.
class tst_LineWait : public QObject
{
    Q_OBJECT

private slots:
    void endsWhenDone();
    void lastsWhileMoving();
    void failsNamingTheCauseWhenNothingMoves();
    void resendsAreNoRequestsOfTheirOwn();
};

void tst_LineWait::endsWhenDone()
{
    int asked = 0;
    QVERIFY(waitWhileMoving([&] { return ++asked >= 3; }, [] { return qint64(0); },
                            [] { return QString(); }, QStringLiteral("three looks")));
    QCOMPARE(asked, 3);
}

// Longer than the stall limit in all, but moving all the time: no failure.
void tst_LineWait::lastsWhileMoving()
{
    QElapsedTimer clock;
    clock.start();
    qint64 step = 0;
    QVERIFY(waitWhileMoving([&] { return clock.elapsed() > 2500; }, [&] { return ++step; },
                            [] { return QString(); }, QStringLiteral("a moving line"), 1000));
}

void tst_LineWait::failsNamingTheCauseWhenNothingMoves()
{
    QElapsedTimer clock;
    clock.start();
    QTest::ignoreMessage(QtWarningMsg,
                         "the reply: nothing moved on the line for 1 s; last: TIMEOUT");
    QEXPECT_FAIL("", "the wait fails the test on its own", Continue);
    const bool ended = waitWhileMoving([] { return false; }, [] { return qint64(7); },
                                       [] { return QStringLiteral("TIMEOUT"); },
                                       QStringLiteral("the reply"), 1000);
    QVERIFY(!ended);
    QVERIFY(clock.elapsed() < 10000);
}

void tst_LineWait::resendsAreNoRequestsOfTheirOwn()
{
    const QList<QByteArray> frames{"a", "a", "b", "a", "c", "c", "c"};
    QCOMPARE(withoutResends(frames), (QList<QByteArray>{"a", "b", "a", "c"}));
}

QTEST_GUILESS_MAIN(tst_LineWait)
#include "tst_linewait.moc"
