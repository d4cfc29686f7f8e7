#pragma once

#include <QObject>
#include <QtGlobal>

// Shared rules by which the curve editors and the voltage cutoff slider keep
// their nodes and thumbs in step with the device model's parameters.
namespace GraphBinding {

// Values compare the way the editors compare them: shifted by one, so that two
// values near zero that differ only by rounding noise count as equal.
inline bool differs(double a, double b)
{
    return !qFuzzyCompare(a + 1.0, b + 1.0);
}

// Every editor connection is unique. A write-back removes the connection that
// would re-enter its slot and restores it afterwards; when such write-backs
// nest, the inner one restores the connection before the outer one does, and
// a plain connect would then leave it twice, so that every later signal ran
// the slot (and its write) twice.
template <typename Sender, typename Signal, typename Receiver, typename Slot>
void bind(Sender *sender, Signal signal, Receiver *receiver, Slot slot)
{
    QObject::connect(sender, signal, receiver, slot, Qt::UniqueConnection);
}

// Runs work with the connection from signal to slot removed, then restores it.
template <typename Sender, typename Signal, typename Receiver, typename Slot, typename Work>
void detachAround(Sender *sender, Signal signal, Receiver *receiver, Slot slot, Work &&work)
{
    QObject::disconnect(sender, signal, receiver, slot);
    work();
    bind(sender, signal, receiver, slot);
}

} // namespace GraphBinding
