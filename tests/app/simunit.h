#pragma once

#include "controllersim.h"

// The simulated controller holds 0 in every register, which the window's hardware checks turn
// away as an unsupported firmware. Tests about anything else load a unit the checks accept
// and leave alone: a supported firmware of the V4/V5 range that has no model check and no
// repairs.
constexpr int plainSupportedFirmware = 5857;

inline bool holdSupportedUnit(ControllerSim& sim)
{
    return sim.setRegister(256, plainSupportedFirmware);
}
