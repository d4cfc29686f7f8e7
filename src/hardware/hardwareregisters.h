#pragma once

// Registers the hardware checks and repairs read and write.
namespace HardwareRegisters {
constexpr int CurrentRating = 0;
constexpr int GainBlue = 14;
constexpr int GainGreen = 16;
constexpr int BmsGain = 19;
constexpr int SavedSoftwareRevision = 67;
constexpr int HardwareVersion = 237;
constexpr int SerialNumber = 238;
constexpr int Firmware = 256;
constexpr int Crc32High = 453;
constexpr int Crc32Low = 454;
constexpr int SiliconRevision = 455;
constexpr int AccessCode = 509;
constexpr int V6HardwareVersion = 1881;
constexpr int V6HardwareVersionBackup = 2016;
constexpr int V6SerialNumber = 2017;
constexpr int V6Digest = 2018;
constexpr int V6HardwareVersionBackup2 = 2023;
constexpr int V6SerialNumberBackup = 2024;
constexpr int V6DigestBackup = 2025;

// The last V5 firmware number: a larger one runs a V6 controller.
constexpr int LastV5Firmware = 5999;
} // namespace HardwareRegisters
