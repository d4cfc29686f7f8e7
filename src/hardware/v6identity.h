#pragma once

#include "hardwarewrite.h"

#include <QList>

class Corvane;
struct HardwareSettings;

// The identity a V6 controller keeps in seven registers: three copies of the hardware
// version, two of the serial number and two of a signature over both and the two
// current-sensor gains. Values are raw register contents.
class V6Identity
{
public:
    enum class Verdict {
        Match,        // copies agree and the signature matches
        Recalibrated, // copies agree; the signature matches gains from before a recalibration
        Consistent,   // copies disagree, but one hardware/serial pair matches a stored signature
        Mismatch,
    };

    struct Result
    {
        Verdict verdict = Verdict::Mismatch;
        // For Consistent: the pair found and its signature.
        int hwid = -1;
        int serial = -1;
        int signature = -1;
        bool accepted() const { return verdict != Verdict::Mismatch; }
    };

    static V6Identity fromDevice(const Corvane &device);

    int gainBlue = 0;          // register 14
    int gainGreen = 0;         // register 16 (signed)
    double gainBlueValue = 0;  // display values (A/V)
    double gainGreenValue = 0;
    int h1 = 0, h2 = 0, h3 = 0; // 1881, 2016, 2023
    int s1 = 0, s2 = 0;         // 2017, 2024
    int g1 = 0, g2 = 0;         // 2018, 2025

    int modelCode() const { return h1 >> 8; }
    bool copiesAgree() const { return h1 == h2 && h1 == h3 && s1 == s2 && g1 == g2; }

    // The 16-bit signature, or -1 when the selected digest bytes cannot be taken.
    static int signature(int gainBlue, int gainGreen, int hwid, int serial,
                         const HardwareSettings &settings);
    // Each value that occurs more than once stays only at its last position.
    static QList<int> lastOccurrences(const QList<int> &values);

    Result verify(const HardwareSettings &settings) const;
    // Corvane V6 units (model code 8) only: the stored signature matches gains within the
    // search window around the present gains times the recalibration factor.
    bool matchesPreviousCalibration(const HardwareSettings &settings) const;
    // The writes that make every copy hold hwid, serial and signature, in order, each only
    // where the copy differs; the access code goes first when register 1881 changes.
    HardwareWrites rewrites(int hwid, int serial, int signature,
                            const HardwareSettings &settings) const;
};
