#include "unitidentity.h"

#include "corvane.h"
#include "hardwareregisters.h"
#include "parameter.h"

UnitIdentity UnitIdentity::fromDevice(const Corvane &device)
{
    using namespace HardwareRegisters;
    const bool v6 = device.getParameter(Firmware)->getRawValue() > LastV5Firmware;
    UnitIdentity id;
    id.hardwareVersion =
        device.getParameter(v6 ? V6HardwareVersion : HardwareVersion)->getRawValue();
    id.serial = device.getParameter(v6 ? V6SerialNumber : SerialNumber)->getRawValue();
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
