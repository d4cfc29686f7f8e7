#pragma once

#include "controllersim.h"
#include "corvanecom.h"
#include "linewait.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

// The frames an engine told it sent once more (a resend after a late reply, a read asked again),
// per line: what a busy machine adds to a simulator's frame log beside the requests themselves.
class ToldRepeats
{
public:
    explicit ToldRepeats(CorvaneCom* com)
        : com(com), connection(QObject::connect(com, &CorvaneCom::frameRepeated, com,
                                      [this, com](const QByteArray& frame) {
                                          frames[com->getPortName()] << frame;
                                      }))
    {
    }
    ~ToldRepeats() { QObject::disconnect(connection); }
    ToldRepeats(const ToldRepeats&) = delete;
    ToldRepeats& operator=(const ToldRepeats&) = delete;

    // The repeats told on sim's line since it was last cleared here.
    QList<QByteArray> on(const ControllerSim& sim) const { return frames.value(sim.portPath()); }

    // The requests sim received, matched against expected, each told repeat taken out.
    QList<QByteArray> requests(ControllerSim& sim, const QList<QByteArray>& expected) const
    {
        return withoutToldRepeats(sim.requests(), expected, on(sim), mayOpen(sim));
    }

    // The same for a log in which no request follows its like.
    QList<QByteArray> requests(ControllerSim& sim) const
    {
        return withoutToldRepeats(sim.requests(), on(sim), mayOpen(sim));
    }
    int requestCount(ControllerSim& sim) const { return requests(sim).size(); }

    // The simulator's log and the repeats told on its line start afresh.
    void clearLog(ControllerSim& sim)
    {
        // A message under way may be resent after the clearing: its resend opens the log.
        const bool underWay = com->getOperation() != 3;
        sim.clearLog();
        frames.remove(sim.portPath());
        if (underWay)
            openedUnderWay.insert(sim.portPath());
        else
            openedUnderWay.remove(sim.portPath());
    }

private:
    bool mayOpen(const ControllerSim& sim) const { return openedUnderWay.contains(sim.portPath()); }

    CorvaneCom* com;
    QSet<QString> openedUnderWay;
    QHash<QString, QList<QByteArray>> frames;
    QMetaObject::Connection connection;
};
