#pragma once

#include "controllersim.h"
#include "corvanecom.h"
#include "linewait.h"

#include <QObject>
#include <QSignalSpy>
#include <QString>

#include <functional>

// Waits for done() as long as the exchange moves: requests reach the simulator's line (where
// one is given) or the engine ends a message, answered or not. Fails naming the engine's last
// message once both stand still.
inline bool waitOnExchange(CorvaneCom* com, ControllerSim* line, const std::function<bool()>& done,
                           const QString& what)
{
    qint64 ended = 0;
    const QMetaObject::Connection replies =
        QObject::connect(com, &CorvaneCom::replyProcessed, com, [&ended] { ++ended; });
    const QMetaObject::Connection resends =
        QObject::connect(com, &CorvaneCom::timeoutOccured, com, [&ended] { ++ended; });
    const bool ok = waitWhileMoving(
        done,
        [&] {
            // A stopped simulator (a unit unplugged) has no count to ask for.
            const bool counts = line && line->isRunning();
            return (counts ? qint64(line->requestCount()) : 0) + ended;
        },
        [com] { return com->getLastMessage().trimmed(); }, what);
    QObject::disconnect(replies);
    QObject::disconnect(resends);
    return ok;
}

// Waits as waitOnExchange does for the spy's signal to come once more than when the wait began.
inline bool waitOnExchangeFor(QSignalSpy& spy, CorvaneCom* com, ControllerSim* line,
                              const QString& what)
{
    const int before = spy.count();
    return waitOnExchange(com, line, [&spy, before] { return spy.count() > before; }, what);
}
