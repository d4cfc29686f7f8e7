#pragma once

// SHA-256 of the built-in firmware containers, resources/FW_6023.ehx and resources/FW_6025.ehx,
// as scripts/make-firmware-stand-ins.py writes them. A container in the program that differs
// from its pin is never flashed. The pins are kept here, apart from the containers, so that a
// container changed in the source tree is refused rather than pinned anew; a test checks that
// the committed containers are what the generator writes and what these pins say.
namespace FirmwarePins {

constexpr char Fw6023[] = "9cc8e9d1e8e7fe39be99b81c0be79e986adb7f1473e2f5a324839cf547f902f2";
constexpr char Fw6025[] = "ebdbb76a39ce5412044b84ed6d18c67528509e96a23da12a72589d4f367daa76";

} // namespace FirmwarePins
