#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QtTest>

#include <functional>

// A wait bounded by progress, not by the clock: it lasts as long as the exchange it waits on
// moves, however slow a loaded machine makes it, and ends as soon as nothing moves any more.
//
// done() is asked once every 50 ms; progress() (for a line, the number of requests the simulator
// has received) every 250 ms. The wait succeeds once done() holds. It fails once progress()
// has not changed for stallMs while done() still does not hold: the running test function is
// then marked failed with what was awaited and cause() (the engine's last message), so that a
// hang names itself instead of ending in the test's time-out.
inline bool waitWhileMoving(const std::function<bool()>& done,
                            const std::function<qint64()>& progress,
                            const std::function<QString()>& cause, const QString& what,
                            int stallMs = 15000)
{
    QElapsedTimer still;
    still.start();
    QElapsedTimer sinceLook;
    sinceLook.start();
    qint64 seen = progress();
    while (!done()) {
        QTest::qWait(50);
        if (sinceLook.elapsed() < 250)
            continue;
        sinceLook.restart();
        const qint64 now = progress();
        if (now != seen) {
            seen = now;
            still.restart();
        } else if (still.elapsed() > stallMs) {
            const QString text = QStringLiteral("%1: nothing moved on the line for %2 s; last: %3")
                                     .arg(what)
                                     .arg(stallMs / 1000)
                                     .arg(cause());
            qWarning("%s", qPrintable(text));
            if (QTest::currentTestFunction())
                QTest::qVerify(false, "the exchange moves", qPrintable(text), __FILE__, __LINE__);
            return false;
        }
    }
    return true;
}

// The requests of a frame log with every resend taken out: a frame repeated at once is the
// engine asking again after a late or lost reply, not a request of its own.
template <typename List>
List withoutResends(const List& frames)
{
    List out;
    for (const auto& f : frames) {
        if (out.isEmpty() || !(out.last() == f))
            out.append(f);
    }
    return out;
}
