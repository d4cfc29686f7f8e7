#pragma once

// Registers the autotune reads and writes.
namespace AutotuneRegister {

constexpr int RatedVoltage = 70;
constexpr int Kv = 72;
constexpr int Ls = 74;
constexpr int Rs = 75;
constexpr int SensorType = 77;
constexpr int PolePairs = 78;
constexpr int HallOffset = 79;
constexpr int HallSectorTable = 80;
constexpr int SpinupTime = 109;
constexpr int MotorFeatures = 127;
constexpr int FirmwareRevision = 256;
constexpr int Faults = 258;
constexpr int MotorRpm = 263;
constexpr int DigitalInputs = 276;
constexpr int PhaseCurrents = 282;
constexpr int Faults2 = 299;
constexpr int RsResult = 425;
constexpr int LsResult = 426;
constexpr int AutotunedHallSector = 440;
constexpr int AutotunedHallOffset = 460;
constexpr int AutotunedKv = 462;
constexpr int TorqueCommand = 477;
constexpr int DiscoveryMode = 481;
constexpr int FaultClear = 508;
constexpr int MovingDiscoverySetting = 2019;

constexpr int HallCodes = 8;
// An autotuned hall sector of 15 marks a hall code that never occurred.
constexpr int HallMarker = 15;

} // namespace AutotuneRegister

// Values of the motor position sensor type (77).
namespace SensorTypeValue {
constexpr int HallStartSensorlessRun = 1;
constexpr int Sensorless = 2;
} // namespace SensorTypeValue

// Values of the motor discovery mode (481).
namespace DiscoveryModeValue {
constexpr int Off = 0;
constexpr int Stationary = 1;
constexpr int Moving = 2;
constexpr int MovingWithRsLs = 9;
} // namespace DiscoveryModeValue
