#pragma once

#include <QVector>

// One register write of a repair: the model value is set (as a display value through
// Parameter::setValue, or raw through Parameter::setRawValue), then a one-register write
// is queued.
struct HardwareWrite
{
    int address = 0;
    double value = 0.0;
    bool display = false;

    bool operator==(const HardwareWrite &o) const
    {
        return address == o.address && value == o.value && display == o.display;
    }
};

using HardwareWrites = QVector<HardwareWrite>;
