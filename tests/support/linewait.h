#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QVector>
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

// The told repeats that have a place in the log, in the order they were told: a told repeat is
// the frame before it sent once more (a resend after a late reply, a read asked again), so it
// follows its like in the log. Only when the log was cleared while a message was under way
// (mayOpen) may the first one open the log instead: the frame it repeats went before the
// clearing. Each is placed at the earliest place left; one that has none never reached the
// line and is no frame of the log.
template <typename List>
List placedToldRepeats(const List& log, const List& told, bool mayOpen)
{
    List placed;
    int from = 0;
    for (const auto& frame : told) {
        for (int i = from; i < log.size(); ++i) {
            const bool opens = i == 0 && mayOpen && placed.isEmpty();
            if (log.at(i) == frame && (opens || (i > 0 && log.at(i - 1) == frame))) {
                placed.append(frame);
                from = i + 1;
                break;
            }
        }
    }
    return placed;
}

// The log with the told repeats taken out, each at the earliest place it can have, in order:
// for a log in which no request follows its like.
template <typename List>
List withoutToldRepeats(const List& log, List told, bool mayOpen = false)
{
    told = placedToldRepeats(log, told, mayOpen);
    List out;
    int next = 0;
    for (int i = 0; i < log.size(); ++i) {
        const bool opens = i == 0 && mayOpen && next == 0;
        if (next < told.size() && log.at(i) == told.at(next)
            && (opens || (i > 0 && log.at(i - 1) == log.at(i))))
            ++next;
        else
            out.append(log.at(i));
    }
    return out;
}

// The requests of a frame log, to be compared with those expected. Every told repeat is taken
// out first, each where it follows its like, in the order told; what is left must be the
// requests expected. Where a frame is asked for twice in a row, its copies cannot be told apart:
// the repeats are taken out where that leaves the requests expected, if any place does, so that
// expected comes back. Otherwise the log comes back with the repeats taken out at the earliest
// places, which differs from expected and shows the missing, stray or doubled request: a told
// repeat never stands in for a request.
template <typename List>
List withoutToldRepeats(const List& log, const List& expected, List told, bool mayOpen = false)
{
    told = placedToldRepeats(log, told, mayOpen);
    // Whether log from i on can be expected from e on with the told repeats from t on taken out.
    const int rows = log.size() + 1, columns = expected.size() + 1;
    QVector<signed char> known(rows * columns * (told.size() + 1), -1);
    std::function<bool(int, int, int)> fits = [&](int i, int e, int t) -> bool {
        if (i == log.size())
            return e == expected.size() && t == told.size();
        signed char& k = known[(t * rows + i) * columns + e];
        if (k >= 0)
            return k != 0;
        const auto& frame = log.at(i);
        const bool opens = i == 0 && mayOpen && t == 0;
        bool ok = false;
        if (t < told.size() && frame == told.at(t) && (opens || (i > 0 && log.at(i - 1) == frame)))
            ok = fits(i + 1, e, t + 1);
        if (!ok && e < expected.size() && frame == expected.at(e))
            ok = fits(i + 1, e + 1, t);
        k = ok ? 1 : 0;
        return ok;
    };
    if (fits(0, 0, 0))
        return expected;
    return withoutToldRepeats(log, told, mayOpen);
}
