#pragma once

#include <QString>

// One supported controller model: what the status line calls it, how it is
// identified, and the hardware features that depend on it.
struct ControllerModelRecord
{
    ControllerModelRecord() = default;
    ControllerModelRecord(const QString &name, int code, int firmware, bool hasTemperatureSensing,
                          bool variantFlag, bool hdqIsFaultLed, bool hdqReplicatesHall,
                          bool altInputSources)
        : name(name),
          code(code),
          firmware(firmware),
          hasTemperatureSensing(hasTemperatureSensing),
          variantFlag(variantFlag),
          hdqIsFaultLed(hdqIsFaultLed),
          // The HDQ pin does one job: driving the fault LED rules out the hall copy.
          hdqReplicatesHall(hdqIsFaultLed ? false : hdqReplicatesHall),
          altInputSources(altInputSources)
    {
    }

    QString name;
    int code = 0;
    int firmware = 0;
    bool hasTemperatureSensing = false;
    bool variantFlag = false;
    bool hdqIsFaultLed = false;
    bool hdqReplicatesHall = false;
    bool altInputSources = false;
};
