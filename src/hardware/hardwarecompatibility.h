#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVector>

class Corvane;
struct HardwareSettings;

// Which controllers this program supports and what to do with one that was just read:
// accept it, accept it with known repairs, wait for the V6 identity check, or turn it away.
// Widget-free: the window shows the boxes and keeps the connection state.
class HardwareCompatibility
{
public:
    enum class Verdict {
        Incompatible,      // unsupported firmware number: not compatible, report it
        UnknownModel,      // supported firmware, model code not in the device's table: report it
        Accepted,          // compatible
        AcceptedRepairing, // compatible firmware-5921 unit: arm the one-shot repairs
        AwaitIdentity,     // firmware above 5999: the V6 identity check decides
    };

    struct FirmwareCheck
    {
        Verdict verdict = Verdict::Incompatible;
        // Firmware 5921 with an affected serial: the model code has been set in the model
        // and must be written when the full read completes.
        bool affectedV5 = false;
    };

    struct Report
    {
        QString title;
        QString text; // message followed by the error code
    };

    static bool isSupportedFirmware(int firmware);
    static bool isCompatibleValue(const Corvane &device, int address, int value,
                                  bool factoryMode);
    static bool isAffectedV5Serial(int serial);

    // The check run on every store of register 256. It may change the model: the model code
    // of an affected V5 unit, and the voltage limits of firmware-5931 units.
    static FirmwareCheck checkFirmware(Corvane &device, bool factoryMode);
    // The maximum texts of the limits that firmware-5931 units set to 90 V, and, once a full
    // read has validated a unit of any other firmware, the way back to the dictionary's
    // (maxima as taken before any read). Putting them back re-parses the formulas; false
    // when nothing changed.
    static QMap<int, QString> mirtholtLimitMaxima(const Corvane &device);
    static bool restoreLimitsUnlessMirtholt(Corvane &device, const QMap<int, QString> &maxima);

    // Repair conditions, over raw values unless named otherwise.
    static bool isSwappedV4Identity(int hardwareVersion, int serial);
    // What every early unit holds in its serial register (238) while its identity words are
    // swapped or half repaired: no unit is told apart by it.
    static bool isEarlyUnitsSerialWord(int serial);
    static bool isWrongBmsGain(double bmsGainValue);
    static bool isOverRatedV4(int modelCode, int currentRating);

    // readFromUnit: the registers read from the unit on the line in this connection. The
    // model may still hold an earlier unit's values for the others: those print as "----".
    static QString errorCode(const Corvane &device, const QSet<int> &readFromUnit);
    // The registers an error code prints: the first line's for every controller, then the
    // second line's for firmware above 5999.
    static const QVector<int> &codeRegisters();
    static const QVector<int> &v6CodeRegisters();
    static Report incompatibleReport(const Corvane &device, const HardwareSettings &settings,
                                     const QSet<int> &readFromUnit);
    // After a rejection: whether the first-read snapshot holds an unsupported firmware number,
    // so that it must be dropped and the built-in initial values imported instead of restored.
    static bool snapshotHoldsIncompatibleFirmware(const Corvane &device, bool factoryMode);

    // Texts of the repair notices. The rating notice is rich text unless now is 95.
    static QString swapNotice(int serial);
    // The swap was done, but more than one kept serial number fits the unit.
    static QString undecidedSerialNotice(const QList<int> &serials,
                                         const HardwareSettings &settings);
    // The serial number the swap took out of 237 could not be kept in the settings file, for
    // the reason `why`.
    static QString unkeptSerialNotice(int serial, const QString &settingsFile, const QString &why,
                                      const HardwareSettings &settings);
    static QString ratingNotice(int oldRating, int nowRating, const HardwareSettings &settings);
    static bool ratingNoticeIsRichText(int nowRating) { return nowRating != RepairedRating; }

    static constexpr int SwappedHardwareVersion = 513;
    static constexpr int V5HardwareVersion = 1793;
    static constexpr int RepairedRating = 95;
    static constexpr double RepairedBmsGain = 1.0;
};
