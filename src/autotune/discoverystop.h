#pragma once

#include "autotuneregisters.h"
#include "corvane.h"
#include "corvanecom.h"

#include <QString>

// The write that ends a motor discovery is for the motor under test alone: it goes only to the
// port the test started on, and it counts as done only once the controller there has
// confirmed discovery mode off. Another sequence may end first, and after a port change no
// stop can reach that motor any more.
namespace DiscoveryStop {

enum class Verdict { Wait, Stopped, NotStopped };

inline bool canReach(const CorvaneCom &engine, const QString &testPort)
{
    return engine.getPortName() == testPort;
}

// On the end of any sequence while the stop is under way.
inline Verdict onSequenceEnd(const CorvaneCom &engine, const Corvane &device,
                             const QString &testPort)
{
    if (!canReach(engine, testPort))
        return Verdict::NotStopped;
    return device.getConfirmedValues().value(AutotuneRegister::DiscoveryMode, -1)
                   == DiscoveryModeValue::Off
               ? Verdict::Stopped
               : Verdict::Wait;
}

} // namespace DiscoveryStop
