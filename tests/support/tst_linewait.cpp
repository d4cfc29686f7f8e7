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
    void resendOpeningTheLog_data();
    void resendOpeningTheLog();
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
                               << Frames{"a", "c", "c"} << expected;
    // A frame asked twice stays twice: only the repeat told of goes.
    QTest::newRow("one of three told") << Frames{"a", "a", "a", "b", "a", "c"} << Frames{"a"}
                                       << expected;
    QTest::newRow("untold repeat") << Frames{"a", "a", "b", "a", "a", "c"} << Frames{}
                                   << Frames{"a", "a", "b", "a", "a", "c"};
    QTest::newRow("told of another frame") << Frames{"a", "a", "b", "b", "a", "c"} << Frames{"a"}
                                           << Frames{"a", "b", "b", "a", "c"};
    QTest::newRow("no repeat of the frame before") << Frames{"a", "a", "b", "c", "a", "c"}
                                                   << Frames{"c"}
                                                   << Frames{"a", "a", "b", "c", "a", "c"};
    QTest::newRow("stray request") << Frames{"a", "a", "b", "d", "a", "c"} << Frames{}
                                   << Frames{"a", "a", "b", "d", "a", "c"};
    QTest::newRow("one missing") << Frames{"a", "a", "b", "b", "a"} << Frames{"b"}
                                 << Frames{"a", "a", "b", "a"};
    // A resend of the first of two copies cannot stand in for the second: one request of the
    // two is missing.
    QTest::newRow("resend for a missing copy") << Frames{"a", "a", "b", "a", "c"} << Frames{"a"}
                                               << Frames{"a", "b", "a", "c"};
    QTest::newRow("resend for a missing later copy")
        << Frames{"a", "a", "b", "a", "a", "c"} << Frames{"a", "a"} << Frames{"a", "b", "a", "c"};
    // Two copies asked for and the second resent: which copy was resent cannot be told from
    // the log, and either way the requests are those expected.
    QTest::newRow("resend of the second copy") << Frames{"a", "a", "a", "b", "a", "c"}
                                               << Frames{"a"} << expected;
}

// The log cleared while a message was under way: the resend of its frame opens the log, and
// excuses nothing later.
void tst_LineWait::resendOpeningTheLog_data()
{
    QTest::addColumn<Frames>("log");
    QTest::addColumn<Frames>("told");
    QTest::addColumn<bool>("mayOpen");
    QTest::addColumn<Frames>("requests");
    const Frames expected{"a", "a", "b", "a", "c"};
    QTest::newRow("opens the log") << Frames{"c", "a", "a", "b", "a", "c"} << Frames{"c"} << true
                                   << expected;
    // Cleared between messages: nothing sent before can be resent after.
    QTest::newRow("cleared between messages") << Frames{"c", "a", "a", "b", "a", "c"}
                                              << Frames{"c"} << false
                                              << Frames{"c", "a", "a", "b", "a", "c"};
    // The first frame resent at once: which copy is the resend cannot matter.
    QTest::newRow("first frame resent") << Frames{"a", "a", "a", "b", "a", "c"} << Frames{"a"}
                                        << true << expected;
    // A resend told at once after the clearing is the one opening the log, not a later copy.
    QTest::newRow("no excuse for a later copy") << Frames{"b", "a", "a", "b", "a", "c"}
                                                << Frames{"b"} << true
                                                << Frames{"a", "a", "b", "a", "c"};
    QTest::newRow("no excuse for a missing copy") << Frames{"a", "b", "a", "a", "c"}
                                                  << Frames{"a"} << true
                                                  << Frames{"b", "a", "a", "c"};
}

void tst_LineWait::resendOpeningTheLog()
{
    QFETCH(Frames, log);
    QFETCH(Frames, told);
    QFETCH(bool, mayOpen);
    QFETCH(Frames, requests);
    QCOMPARE(withoutToldRepeats(log, Frames{"a", "a", "b", "a", "c"}, told, mayOpen), requests);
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
    QCOMPARE(withoutToldRepeats(Frames{"a", "a", "b", "c", "c", "c", "a"}, Frames{"a", "c", "c"}),
             (Frames{"a", "b", "c", "a"}));
    QCOMPARE(withoutToldRepeats(Frames{"a", "a", "b"}, Frames{"b"}), (Frames{"a", "a", "b"}));
    // A resend told just after the log was cleared under way opens it, and excuses no later
    // repeat; cleared between messages, the repeat is the resend.
    QCOMPARE(withoutToldRepeats(Frames{"a", "b", "a", "a"}, Frames{"a"}, true),
             (Frames{"b", "a", "a"}));
    QCOMPARE(withoutToldRepeats(Frames{"a", "b", "a", "a"}, Frames{"a"}), (Frames{"a", "b", "a"}));
}

QTEST_GUILESS_MAIN(tst_LineWait)
#include "tst_linewait.moc"
