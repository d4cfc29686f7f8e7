#include "commtimer.h"

#include <limits>

CommTimer::CommTimer(QObject *parent) : QObject(parent)
{
    // A coarse timer may fire up to 5 % early and cut a reply short.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(currentInterval);
    connect(&timer, &QTimer::timeout, this, &CommTimer::handleTimeout);
}

void CommTimer::setTimeout(int ms, bool setDefault)
{
    if (ms <= 0)
        return;
    if (setDefault) {
        defaultInterval = ms;
        // Held in 64 bits: a huge base must not wrap the limit negative.
        limitInterval = int(qMin<qint64>(qint64(ms) * 8, std::numeric_limits<int>::max()));
    }
    currentInterval = ms;
    timer.setInterval(ms);
}

void CommTimer::reset()
{
    if (defaultInterval <= 0)
        return;
    currentInterval = defaultInterval;
    timer.setInterval(currentInterval);
}

void CommTimer::startSingleShot()
{
    timer.setSingleShot(true);
    timer.start();
}

void CommTimer::handleTimeout()
{
    emit notifyTimeout();
}
