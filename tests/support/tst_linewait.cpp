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
    void resendsAreNoRequestsOfTheirOwn_data();
    void resendsAreNoRequestsOfTheirOwn();
    void repeatsOfDistinctRequests();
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

using Frames = QList<QByteArray>;

void tst_LineWait::resendsAreNoRequestsOfTheirOwn_data()
{
    QTest::addColumn<Frames>("log");
    QTest::addColumn<Frames>("told");
    QTest::addColumn<Frames>("requests");
    const Frames expected{"a", "a", "b", "a", "c"};
    QTest::newRow("none told") << expected << Frames{} << expected;
    QTest::newRow("each told") << Frames{"a", "a", "a", "b", "a", "c", "c", "c"}
                               << Frames{"c", "a", "c"} << expected;
    // A frame asked twice stays twice: only the repeat told of goes.
    QTest::newRow("one of three told") << Frames{"a", "a", "a", "b", "a", "c"} << Frames{"a"}
                                       << expected;
    QTest::newRow("untold repeat") << Frames{"a", "a", "b", "a", "a", "c"} << Frames{}
                                   << Frames{"a", "a", "b", "a", "a", "c"};
    QTest::newRow("told of another frame") << Frames{"a", "a", "b", "b", "a", "c"} << Frames{"a"}
                                           << Frames{"a", "a", "b", "b", "a", "c"};
    QTest::newRow("no repeat of the frame before") << Frames{"a", "a", "b", "c", "a", "c"}
                                                   << Frames{"c"}
                                                   << Frames{"a", "a", "b", "c", "a", "c"};
    QTest::newRow("stray request") << Frames{"a", "a", "b", "d", "a", "c"} << Frames{}
                                   << Frames{"a", "a", "b", "d", "a", "c"};
    QTest::newRow("one missing") << Frames{"a", "a", "b", "b", "a"} << Frames{"b"}
                                 << Frames{"a", "a", "b", "a"};
}

void tst_LineWait::resendsAreNoRequestsOfTheirOwn()
{
    QFETCH(Frames, log);
    QFETCH(Frames, told);
    QFETCH(Frames, requests);
    QCOMPARE(withoutToldRepeats(log, Frames{"a", "a", "b", "a", "c"}, told), requests);
}

// Without the requests expected, where no request follows its like.
void tst_LineWait::repeatsOfDistinctRequests()
{
    QCOMPARE(withoutToldRepeats(Frames{"a", "a", "b", "c", "c", "c", "a"}, Frames{"c", "a", "c"}),
             (Frames{"a", "b", "c", "a"}));
    QCOMPARE(withoutToldRepeats(Frames{"a", "a", "b"}, Frames{"b"}), (Frames{"a", "a", "b"}));
}

QTEST_GUILESS_MAIN(tst_LineWait)
#include "tst_linewait.moc"
