#pragma once

#include <QMap>
#include <QVector>

class Corvane;

// Which physical unit the model's values came from: its hardware version and serial number
// (registers 1881 and 2017 on V6 controllers, 237 and 238 before). Firmware that keeps no
// serial leaves both at 0 on every unit: such a unit is told by its firmware number and the
// calibration it was built with (current rating, phase current and voltage gains), which no
// two units are likely to share; so is an early unit whose serial register holds what every
// unit of its kind holds there while its identity words are swapped.
class UnitIdentity
{
public:
    using Key = QVector<int>;

    static UnitIdentity fromDevice(const Corvane &device);
    // The identity the unit answers with once it holds `written` (words sent to it, their
    // replies perhaps still to come) over what it returned.
    static UnitIdentity fromDevice(const Corvane &device, const QMap<int, int> &written);

    bool isValid() const { return valid; }
    bool operator==(const UnitIdentity &o) const { return valid == o.valid && words == o.words; }
    bool operator!=(const UnitIdentity &o) const { return !(*this == o); }
    // What is kept for a unit while another is on the line goes by this.
    Key key() const { return words; }

    // Call when a full read has validated the model, before the first-read snapshot is
    // taken: a snapshot of another unit is dropped, so that Restore never copies one
    // controller's identity and calibration onto another. Returns true when it dropped one.
    static bool forgetSnapshotOfOtherUnit(Corvane &device, UnitIdentity &lastValidated);

private:
    Key words;
    bool valid = false;
};
