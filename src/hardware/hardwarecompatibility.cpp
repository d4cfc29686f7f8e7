/*
 * Judges a controller by its firmware number (register 256) and the model code in the high byte of
 * register 237, and builds the error code and message texts that go with the outcome. Nothing is
 * remembered between calls: the methods work on the model passed in, and checkFirmware() and
 * restoreLimitsUnlessMirtholt() are the two that change it. mirtholtLimitMaxima() has to be taken
 * before checkFirmware() first meets a firmware-5931 unit, or the 90 V texts would be saved as the
 * originals. The repair conditions are shared with HardwareRepairer, and the values it writes no
 * longer meet them, so a finished repair does not start again.
 */
#include "hardwarecompatibility.h"

#include "corvane.h"
#include "formulaparser.h"
#include "hardwareregisters.h"
#include "hardwaresettings.h"
#include "parameter.h"

#include <QStringList>
#include <QtGlobal>

using namespace HardwareRegisters;

namespace {

constexpr int FirstV6Firmware = 6000; // 6000 itself is not a supported build
constexpr int KelvraFirmware = 5921;
constexpr int MirtholtFirmware = 5931;
constexpr int NonProductionFirmware = 5838;

// The parameter is dereferenced at once, so the address must be one the model holds.
int raw(const Corvane &device, int address)
{
    return device.getParameter(address)->getRawValue();
}

QString hex4(int value)
{
    // Four digits are a minimum, padded with zeros: 5921 gives "1721 " and 513 gives "0201 ". The
    // trailing blank separates the words of an error code. A negative value would print as eight
    // digits because of the unsigned cast.
    return QStringLiteral("%1 ").arg(quint32(value), 4, 16, QLatin1Char('0')).toUpper();
}

// Voltage-fault and regen limits that Mirtholt units stand at 90 V.
constexpr int MirtholtLimits[] = {147, 148, 149, 150, 194, 195};
const QString MirtholtMaximum = QStringLiteral("90");

} // namespace

// An exact list below 6000 and open-ended above it: 5900 is refused, while 6001 and anything
// higher passes here and is left to the V6 identity check.
bool HardwareCompatibility::isSupportedFirmware(int firmware)
{
    return firmware > FirstV6Firmware || firmware == 5838 || firmware == 5857
        || firmware == 5875 || firmware == KelvraFirmware || firmware == MirtholtFirmware;
}

// Only registers 237 and 256 can make a value incompatible; any other address passes, and factory
// mode lets everything through, unknown models included.
bool HardwareCompatibility::isCompatibleValue(const Corvane &device, int address, int value,
                                              bool factoryMode)
{
    if (factoryMode)
        return true;
    // The model code is the high byte: 1793 >> 8 is 7 and 513 >> 8 is 2. The low byte plays no
    // part in the check.
    if (address == HardwareVersion)
        return device.isKnownControllerCode(value >> 8);
    if (address != Firmware)
        return true;
    return isSupportedFirmware(value);
}

// The range includes both ends. A matching serial number is not enough for the repair:
// checkFirmware() also wants firmware 5921 and exactly 7 in register 237.
bool HardwareCompatibility::isAffectedV5Serial(int serial)
{
    return serial == 1338 || serial == 1532 || serial == 1572 || serial == 1613
        || (serial >= 1709 && serial <= 1746);
}

HardwareCompatibility::FirmwareCheck HardwareCompatibility::checkFirmware(Corvane &device,
                                                                          bool factoryMode)
{
    FirmwareCheck check;
    const int fw = raw(device, Firmware);
    // The verdict is still the default Incompatible here, and the model has not been touched.
    if (!isCompatibleValue(device, Firmware, fw, factoryMode))
        return check;
    // The model code is checked for these two firmware numbers only; other supported ones are
    // accepted or passed on without it.
    if (fw == KelvraFirmware || fw == MirtholtFirmware) {
        // Affected V5 units left the factory with model code 0: the model shows the right
        // code at once, so that the model check below passes.
        if (fw == KelvraFirmware && isAffectedV5Serial(raw(device, SerialNumber))
            && raw(device, HardwareVersion) == 7) {
            // The 7 read from the unit has model code 7 >> 8 = 0; 1793 gives 7. This changes the
            // model alone, so affectedV5 must reach the repairer for the controller to be written
            // as well.
            device.getParameter(HardwareVersion)->setRawValue(V5HardwareVersion);
            check.affectedV5 = true;
        }
        if (!isCompatibleValue(device, HardwareVersion, raw(device, HardwareVersion),
                               factoryMode)) {
            check.verdict = Verdict::UnknownModel;
            return check;
        }
        // Returns before the limits below are touched: the 90 V maxima belong to firmware 5931
        // alone.
        if (fw == KelvraFirmware) {
            check.verdict = Verdict::AcceptedRepairing;
            return check;
        }
        // All six texts are replaced before the formulas are parsed, so that one pass works with
        // the complete new set.
        for (const int a : MirtholtLimits)
            device.getParameter(a)->setMaxString(MirtholtMaximum);
        FormulaParser(device.getParameters()).parseAll();
        check.verdict = Verdict::Accepted;
        return check;
    }
    // 6000 itself gets this far only in factory mode, since the compatibility check above refuses
    // it otherwise. It then waits for the identity check like any V6 number.
    check.verdict = fw >= FirstV6Firmware ? Verdict::AwaitIdentity : Verdict::Accepted;
    return check;
}

// The result is keyed by register address, which lets restoreLimitsUnlessMirtholt() both compare
// it as a whole and write each text back to its own parameter.
QMap<int, QString> HardwareCompatibility::mirtholtLimitMaxima(const Corvane &device)
{
    QMap<int, QString> maxima;
    for (const int a : MirtholtLimits)
        maxima.insert(a, device.getParameter(a)->getMaxString());
    return maxima;
}

bool HardwareCompatibility::restoreLimitsUnlessMirtholt(Corvane &device,
                                                        const QMap<int, QString> &maxima)
{
    // Comparing the current texts first spares a parse of all formulas when no firmware-5931 unit
    // has changed them. On such a unit the 90 V limits stay.
    if (raw(device, Firmware) == MirtholtFirmware || mirtholtLimitMaxima(device) == maxima)
        return false;
    for (auto it = maxima.cbegin(); it != maxima.cend(); ++it)
        device.getParameter(it.key())->setMaxString(it.value());
    FormulaParser(device.getParameters()).parseAll();
    return true;
}

// Example: 1205 in 237 with 513 in 238 is a swapped unit. Once 237 holds 513 it lies outside 1001
// to 1301, so the half-repaired unit no longer matches, although 238 still waits for its serial
// number.
bool HardwareCompatibility::isSwappedV4Identity(int hardwareVersion, int serial)
{
    // Early units hold the serial number in 237 and the hardware version in 238.
    return hardwareVersion >= 1001 && hardwareVersion <= 1301 && isEarlyUnitsSerialWord(serial);
}

bool HardwareCompatibility::isEarlyUnitsSerialWord(int serial)
{
    return serial == SwappedHardwareVersion || serial == 2;
}

// True strictly between 3.4 and 3.6. The tolerance is there because the gain is a floating-point
// display value; the repaired gain of 1.0 is far outside it.
bool HardwareCompatibility::isWrongBmsGain(double bmsGainValue)
{
    return qAbs(bmsGainValue - 3.5) < 0.1;
}

// A rating of exactly 95 is accepted. The model code has to be taken after a swap repair: a
// swapped 237 holding 1301 would give code 5 and miss the unit, while the repaired 513 gives 2.
bool HardwareCompatibility::isOverRatedV4(int modelCode, int currentRating)
{
    return (modelCode == 2 || modelCode == 3 || modelCode == 4) && currentRating > RepairedRating;
}

const QVector<int> &HardwareCompatibility::codeRegisters()
{
    // The order here is the order of the words in the error code, so moving an entry changes how
    // every code reads. The list is built on first use and lives until the program ends, which
    // makes returning a reference valid.
    static const QVector<int> registers = {SiliconRevision, Firmware, SavedSoftwareRevision,
                                           Crc32High, Crc32Low, GainBlue, GainGreen};
    return registers;
}

const QVector<int> &HardwareCompatibility::v6CodeRegisters()
{
    // These seven words form the second line of the error code, again in printing order.
    static const QVector<int> registers = {
        V6HardwareVersion, V6HardwareVersionBackup, V6SerialNumber, V6Digest,
        V6HardwareVersionBackup2, V6SerialNumberBackup, V6DigestBackup};
    return registers;
}

QString HardwareCompatibility::errorCode(const Corvane &device, const QSet<int> &readFromUnit)
{
    // Support goes by this code: a word of another unit would send it after the wrong one.
    const auto word = [&](int a) {
        // The placeholder is as wide as a four-digit word with its blank, so each word keeps its
        // column whether or not its register was read.
        return readFromUnit.contains(a) ? hex4(raw(device, a)) : QStringLiteral("---- ");
    };
    QString code = QStringLiteral("D00D ");
    for (const int a : codeRegisters())
        code += word(a);
    code += QStringLiteral("D0FF");
    // The second line depends on the firmware number in the model: 5999 prints one line, 6000 and
    // above print two.
    if (raw(device, Firmware) > LastV5Firmware) {
        code += QLatin1Char('\n');
        for (const int a : v6CodeRegisters())
            code += word(a);
        code += QStringLiteral("4BID");
    }
    return code;
}

HardwareCompatibility::Report HardwareCompatibility::incompatibleReport(
    const Corvane &device, const HardwareSettings &settings, const QSet<int> &readFromUnit)
{
    const int fw = raw(device, Firmware);
    // For example, 2305 gives model code 9, within the 1 to 20 that leads to the update advice on
    // firmware 5921 or 5931; 7 gives 0 and leads to the general text.
    const int modelCode = raw(device, HardwareVersion) >> 8;
    Report r;
    if (fw == NonProductionFirmware) {
        r.title = QStringLiteral("Non-production Firmware");
        r.text = QStringLiteral("This Corvane has non-production firmware loaded. Please contact "
                                "Ostrel at ")
            + settings.supportEmail + QStringLiteral(" or ") + settings.supportPhone
            + QStringLiteral(", and request an RMA, mentioning this error.\n\nError code: \n");
    } else if ((fw == KelvraFirmware || fw == MirtholtFirmware) && modelCode >= 1
               && modelCode <= 20) {
        r.title = QStringLiteral("Hardware Error");
        r.text = QStringLiteral(
                     "Unrecognized controller detected. If this is a Kelvra or Corvane device, it "
                     "is likely that your version of this software is out of date and needs to be "
                     "updated to the latest version to be compatible with your controller. Please "
                     "download the latest version at: \n\n")
            + settings.downloadPage + QStringLiteral("\n\nError code: \n");
    } else {
        // Reached by other firmware numbers, and by 5921 or 5931 with a model code of 0 or above
        // 20, where a newer program is not suggested.
        r.title = QStringLiteral("Hardware Error v1.8.4beta");
        r.text = QStringLiteral("Non-compatible VXA controller detected. If this is a Kelvra or "
                                "Corvane device, please contact Ostrel at ")
            + settings.supportEmail + QStringLiteral(" or ") + settings.supportPhone
            + QStringLiteral(" with the product serial number, the source of purchase, and the "
                             "error code below, and we will get it resolved.\n\nError code: \n");
    }
    // Each text above ends with a line break after "Error code:", so the code starts on a line of
    // its own.
    r.text += errorCode(device, readFromUnit);
    return r;
}

bool HardwareCompatibility::snapshotHoldsIncompatibleFirmware(const Corvane &device,
                                                              bool factoryMode)
{
    int fw = 0;
    // The order matters: the first call fills fw. A snapshot without a firmware number gives
    // false, so it is not reported as incompatible; nor is any snapshot in factory mode.
    return device.getFirstReadValue(Firmware, fw)
        && !isCompatibleValue(device, Firmware, fw, factoryMode);
}

QString HardwareCompatibility::swapNotice(int serial)
{
    // The 513 is written out in the text and must be kept in step with SwappedHardwareVersion.
    return QStringLiteral("Early release V4 Kelvra detected. \n\nA minor parameter swap has been "
                          "performed to ensure consistency with current units, just click OK as "
                          "all is good and you won't see this message again!\n\nHardware "
                          "Version: 513\nSerial Number:      ")
        + QString::number(serial);
}

QString HardwareCompatibility::undecidedSerialNotice(const QList<int> &serials,
                                                     const HardwareSettings &settings)
{
    QStringList numbers;
    // The numbers appear in the order given; HardwareRepairer passes them sorted and without
    // duplicates.
    for (const int serial : serials)
        numbers << QString::number(serial);
    return QStringLiteral("Early release V4 Kelvra detected. \n\nA minor parameter swap has been "
                          "performed to ensure consistency with current units, but the serial "
                          "number could not be put back: more than one early unit with the "
                          "firmware and calibration of this one waits for its serial number, "
                          "and this unit cannot be told apart from the others.\n\nHardware "
                          "Version: 513\nSerial Numbers waiting: ")
        + numbers.join(QStringLiteral(", "))
        + QStringLiteral("\n\nPlease contact Ostrel at ") + settings.supportEmail
        + QStringLiteral(" or ") + settings.supportPhone
        + QStringLiteral(" with these numbers, so that a technician can write the right one to "
                         "Parameter 238: Serial Number.");
}

QString HardwareCompatibility::unkeptSerialNotice(int serial, const QString &settingsFile,
                                                  const QString &why,
                                                  const HardwareSettings &settings)
{
    // The pieces are joined with + instead of arg(), so a percent sign in the file path or the
    // reason is shown as it is.
    return QStringLiteral("Early release V4 Kelvra detected. \n\nA minor parameter swap is "
                          "being performed to ensure consistency with current units, but its "
                          "serial number could not be saved in the settings file \"")
        + settingsFile + QStringLiteral("\" (") + why
        + QStringLiteral(") while the swap completes.\n\nSerial Number: ")
        + QString::number(serial)
        + QStringLiteral("\n\nPlease write this number down. If the program is closed before "
                         "it reports the swap complete, contact Ostrel at ")
        + settings.supportEmail + QStringLiteral(" or ") + settings.supportPhone
        + QStringLiteral(" with this number, so that a technician can write it to Parameter "
                         "238: Serial Number.");
}

QString HardwareCompatibility::ratingNotice(int oldRating, int nowRating,
                                            const HardwareSettings &settings)
{
    // This test must agree with ratingNoticeIsRichText(): this branch breaks lines with \n, the
    // other uses markup. With an old rating of 120 and 95 read back, the text reports a change
    // from 120A to 95A.
    if (nowRating == RepairedRating)
        return QStringLiteral("The V4 Kelvra connected had an incorrect value for\nParameter 0: "
                              "Controller Output Current Rating\n\nThe value was automatically "
                              "changed from ")
            + QString::number(oldRating) + QStringLiteral("A to ") + QString::number(95)
            + QStringLiteral("A");
    // The rating read back is still not 95, so the user is asked to change it by hand; the text
    // names the present rating and leaves oldRating out.
    return QStringLiteral("The V4 Kelvra connected has an incorrect value for<br>Parameter 0: "
                          "Controller Output Current Rating<br><br>To fix this issue, please "
                          "change the value of <br>Parameter 0 from ")
        + QString::number(nowRating)
        + QStringLiteral("A to 95A.<br><br>For instructions on how to do this, refer to ")
        + QStringLiteral("<a href='") + settings.instructionVideo
        + QStringLiteral("'><span style='text-decoration: underline; color:#0000ff'>this video"
                         "</span></a>");
}
