#pragma once

#include <QPair>

class Corvane;

// Which physical unit the model's values came from: its firmware number, hardware version
// and serial number (registers 1881 and 2017 on V6 controllers, 237 and 238 before).
class UnitIdentity
{
public:
    static UnitIdentity fromDevice(const Corvane &device);

    bool isValid() const { return valid; }
    bool operator==(const UnitIdentity &o) const
    {
        return valid == o.valid && hardwareVersion == o.hardwareVersion && serial == o.serial;
    }
    bool operator!=(const UnitIdentity &o) const { return !(*this == o); }
    // What is kept for a unit while another is on the line goes by this.
    QPair<int, int> key() const { return qMakePair(hardwareVersion, serial); }

    // Call when a full read has validated the model, before the first-read snapshot is
    // taken: a snapshot of another unit is dropped, so that Restore never copies one
    // controller's identity and calibration onto another. Returns true when it dropped one.
    static bool forgetSnapshotOfOtherUnit(Corvane &device, UnitIdentity &lastValidated);

    int hardwareVersion = 0;
    int serial = 0;

private:
    bool valid = false;
};
