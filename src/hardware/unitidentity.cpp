#include "unitidentity.h"

#include "corvane.h"
#include "hardwarecompatibility.h"
#include "hardwareregisters.h"
#include "parameter.h"

namespace {

// The words that tell apart units whose firmware keeps no serial: set at the factory for each
// unit and never changed by a configuration.
constexpr int calibrationRegisters[] = {HardwareRegisters::CurrentRating,
                                        HardwareRegisters::GainBlue, 15,
                                        HardwareRegisters::GainGreen};

} // namespace

UnitIdentity UnitIdentity::fromDevice(const Corvane &device)
{
    return fromDevice(device, {});
}

UnitIdentity UnitIdentity::fromDevice(const Corvane &device, const QMap<int, int> &written)
{
    using namespace HardwareRegisters;
    // The words the unit itself holds, as it last returned them: the model may hold the user's
    // unsaved change over one of them (a Restore of a first read taken before a repair of its
    // identity words), which tells nothing of the unit on the line.
    const auto word = [&device, &written](int address) {
        return written.value(address, device.returnedWord(address));
    };
    const int firmware = word(Firmware);
    const bool v6 = firmware > LastV5Firmware;
    UnitIdentity id;
    id.words = {word(v6 ? V6HardwareVersion : HardwareVersion),
                word(v6 ? V6SerialNumber : SerialNumber)};
    // An early unit's serial register holds, while its identity words are swapped or half
    // repaired, what every other one of its kind holds there: it tells no unit apart.
    const int serial = id.words.at(1);
    if (serial == 0 || (!v6 && HardwareCompatibility::isEarlyUnitsSerialWord(serial))) {
        id.words << firmware;
        for (const int address : calibrationRegisters)
            id.words << word(address);
    }
    id.valid = true;
    return id;
}

bool UnitIdentity::forgetSnapshotOfOtherUnit(Corvane &device, UnitIdentity &lastValidated)
{
    const UnitIdentity now = fromDevice(device);
    const bool other = lastValidated.isValid() && now != lastValidated;
    lastValidated = now;
    if (!other || !device.hasFirstReadSnapshot())
        return false;
    device.clearFirstReadSnapshot();
    return true;
}
