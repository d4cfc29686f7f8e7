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

// The requests of a frame log, matched against those expected, with the repeats the engine told of
// taken out: a told repeat is the frame before it sent once more (a resend after a late reply, a
// read asked again), no request of its own. Whatever else differs stays, an untold repeat too, so
// that comparing the result with expected shows it.
template <typename List>
List withoutToldRepeats(const List& log, const List& expected, List told)
{
    List out;
    int next = 0;
    for (int i = 0; i < log.size(); ++i) {
        const auto& frame = log.at(i);
        if (next < expected.size() && frame == expected.at(next)) {
            out.append(frame);
            ++next;
            continue;
        }
        const int repeat = i > 0 && log.at(i - 1) == frame ? told.indexOf(frame) : -1;
        if (repeat < 0)
            return out + log.mid(i);
        told.removeAt(repeat);
    }
    return out;
}

// The same for a log in which no request follows its like: each frame that repeats the one before
// it and was told of is taken out.
template <typename List>
List withoutToldRepeats(const List& log, List told)
{
    List out;
    for (int i = 0; i < log.size(); ++i) {
        const int repeat = i > 0 && log.at(i - 1) == log.at(i) ? told.indexOf(log.at(i)) : -1;
        if (repeat >= 0)
            told.removeAt(repeat);
        else
            out.append(log.at(i));
    }
    return out;
}
