/*
 * Checks the rules that decide which units are accepted, which need a repair and what the user is
 * told, all on a simulated set of registers without a controller. Tests that need registers build
 * their own Corvane, set raw values and call a HardwareCompatibility function, so nothing carries
 * over from one row to the next. Most rules are tested on both sides of their limits. The firmware
 * check also changes the device, and its tests therefore look at the registers or parameters
 * afterwards. The last test covers UnitIdentity, where one identity object is passed from call to
 * call and the order of the calls matters.
 */
#include "corvane.h"
#include "hardwarecompatibility.h"
#include "hardwaresettings.h"
#include "parameter.h"
#include "unitidentity.h"

#include <QtTest>

// Qt Test keeps table cells as QVariant, so the enum must be a known metatype before addColumn and
// QFETCH can use it.
Q_DECLARE_METATYPE(HardwareCompatibility::Verdict)

using HC = HardwareCompatibility;

namespace {

// Every register of the error code, as after a complete read of the unit.
QSet<int> everyCodeRegister()
{
    // The first seven make up the line printed for every firmware, the other seven the second line
    // added for V6 units. Being a set, it carries no order; errorCode() fixes that itself.
    return {455, 256, 67, 453, 454, 14, 16, 1881, 2016, 2017, 2018, 2023, 2024, 2025};
}

} // namespace

class tst_HardwareCompatibility : public QObject
{
    Q_OBJECT
private slots:
    void compatibleValue_data();
    void compatibleValue();
    void affectedV5Serials();
    void checkFirmware_data();
    void checkFirmware();
    void mirtholtLimits();
    void swappedIdentity_data();
    void swappedIdentity();
    void bmsGainWindow_data();
    void bmsGainWindow();
    void ratingRule_data();
    void ratingRule();
    void errorCode();
    void report_data();
    void report();
    void notices();
    void snapshotOfOtherUnit();
};

void tst_HardwareCompatibility::compatibleValue_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("factory");
    QTest::addColumn<bool>("compatible");
    // With the refused list below, this pins the edges: 5837 is refused and 5838 taken, 5920 and
    // 5921 likewise, 5930 and 5931, 6000 and 6001.
    for (const int fw : {5838, 5857, 5875, 5921, 5931, 6001, 6023, 9999})
        QTest::addRow("fw %d", fw) << 256 << fw << false << true;
    for (const int fw : {0, 5800, 5837, 5920, 5930, 5999, 6000})
        QTest::addRow("fw %d refused", fw) << 256 << fw << false << false;
    QTest::newRow("fw 6000 in factory mode") << 256 << 6000 << true << true;
    QTest::newRow("model code 2") << 237 << (2 << 8) << false << true;
    // The model code is the high byte of register 237. Here 11 << 8 | 0x55 is 2901, and the low
    // byte 0x55 must have no influence.
    QTest::newRow("model code 11") << 237 << (11 << 8 | 0x55) << false << true;
    // A raw 7 has a high byte of 0, so its model code is 0 and it is refused, whatever the low
    // byte says.
    QTest::newRow("model code 0") << 237 << 7 << false << false;
    QTest::newRow("model code 12") << 237 << (12 << 8) << false << false;
    QTest::newRow("model code 15") << 237 << (15 << 8) << false << false;
    QTest::newRow("model code 21 in factory mode") << 237 << (21 << 8) << true << true;
    QTest::newRow("other register") << 238 << 0 << false << true;
}

void tst_HardwareCompatibility::compatibleValue()
{
    QFETCH(int, address);
    QFETCH(int, value);
    QFETCH(bool, factory);
    QFETCH(bool, compatible);
    // Left with its initial values: the value to judge is passed as an argument and need not have
    // been stored in the device.
    Corvane device;
    QCOMPARE(HC::isCompatibleValue(device, address, value, factory), compatible);
}

void tst_HardwareCompatibility::affectedV5Serials()
{
    QList<int> affected;
    // Runs past 65535, the largest value a 16-bit register holds, so a match on a larger number
    // would show up as well.
    for (int s = 0; s < 70000; ++s) {
        if (HC::isAffectedV5Serial(s))
            affected << s;
    }
    // Four single numbers and the run from 1709 to 1746, which has 38 members, give the 42 checked
    // below. Both lists ascend, as QList compares element by element.
    QList<int> expected{1338, 1532, 1572, 1613};
    for (int s = 1709; s <= 1746; ++s)
        expected << s;
    QCOMPARE(affected, expected);
    QCOMPARE(affected.size(), 42);
}

void tst_HardwareCompatibility::checkFirmware_data()
{
    QTest::addColumn<int>("firmware");
    QTest::addColumn<int>("hardware");
    QTest::addColumn<int>("serial");
    QTest::addColumn<bool>("factory");
    QTest::addColumn<HC::Verdict>("verdict");
    QTest::addColumn<bool>("affected");
    QTest::addColumn<int>("hardwareAfter");
    using V = HC::Verdict;
    // These older versions are accepted even though 237 and 238 are 0, so no model code is
    // demanded of them.
    for (const int fw : {5838, 5857, 5875})
        QTest::addRow("%d", fw) << fw << 0 << 0 << false << V::Accepted << false << 0;
    QTest::newRow("6000") << 6000 << 0 << 0 << false << V::Incompatible << false << 0;
    // Factory mode lifts the refusal of 6000, but the unit is then treated like 6001 and 6023: the
    // verdict waits for its identity.
    QTest::newRow("6000 factory") << 6000 << 0 << 0 << true << V::AwaitIdentity << false << 0;
    QTest::newRow("6001") << 6001 << 0 << 0 << false << V::AwaitIdentity << false << 0;
    QTest::newRow("6023") << 6023 << 0 << 0 << false << V::AwaitIdentity << false << 0;
    // 513 is 2 << 8 | 1, so the model code is 2. The unit needs no correction of 237, yet the
    // verdict still allows the repairs.
    QTest::newRow("5921 code 2") << 5921 << 513 << 100 << false << V::AcceptedRepairing << false
                                 << 513;
    // The raw 7 would be model code 0. For an affected serial number the check moves it to the
    // high byte: 7 << 8 | 1 is 1793. The row below, with serial number 1708 just outside the run,
    // keeps its 7 and is refused.
    QTest::newRow("5921 V5 serial 1709") << 5921 << 7 << 1709 << false << V::AcceptedRepairing
                                         << true << 1793;
    QTest::newRow("5921 serial 1708") << 5921 << 7 << 1708 << false << V::UnknownModel << false
                                      << 7;
    QTest::newRow("5921 code 15") << 5921 << (15 << 8) << 1 << false << V::UnknownModel << false
                                  << (15 << 8);
    // Factory mode lets the unknown code through without marking the unit as affected, so 237
    // keeps its value.
    QTest::newRow("5921 code 15 factory") << 5921 << (15 << 8) << 1 << true
                                          << V::AcceptedRepairing << false << (15 << 8);
    QTest::newRow("5931 code 5") << 5931 << (5 << 8) << 1 << false << V::Accepted << false
                                 << (5 << 8);
    // The model-code repair is a firmware-5921 matter only.
    QTest::newRow("5931 serial 1709") << 5931 << 7 << 1709 << false << V::UnknownModel << false
                                      << 7;
}

void tst_HardwareCompatibility::checkFirmware()
{
    QFETCH(int, firmware);
    QFETCH(int, hardware);
    QFETCH(int, serial);
    QFETCH(bool, factory);
    QFETCH(HC::Verdict, verdict);
    QFETCH(bool, affected);
    QFETCH(int, hardwareAfter);
    Corvane device;
    device.getParameter(237)->setRawValue(hardware);
    device.getParameter(238)->setRawValue(serial);
    device.getParameter(256)->setRawValue(firmware);
    // The check does more than return a verdict: for an affected unit it stores the corrected
    // hardware version in this device. Register 237 is therefore read again after the call.
    const HC::FirmwareCheck c = HC::checkFirmware(device, factory);
    QCOMPARE(c.verdict, verdict);
    QCOMPARE(c.affectedV5, affected);
    QCOMPARE(device.getParameter(237)->getRawValue(), hardwareAfter);
}

void tst_HardwareCompatibility::mirtholtLimits()
{
    Corvane device;
    device.getParameter(237)->setRawValue(5 << 8);
    device.getParameter(256)->setRawValue(5931);
    // The limits tested below are a side effect of this call, so it has to come before the loop,
    // with model code 5 already in 237.
    QCOMPARE(HC::checkFirmware(device, false).verdict, HC::Verdict::Accepted);
    for (const int a : {147, 148, 149, 150, 194, 195}) {
        Parameter *p = device.getParameter(a);
        QCOMPARE(p->getMaxString(), QString("90"));
        p->setValue(120);
        // Whether 120 is cut down or turned away, the parameter must not end above 90. The small
        // margin allows for rounding between the raw number and the scaled value.
        QVERIFY2(p->getValue() <= 90.0 + 1e-9, qPrintable(QString::number(a)));
    }
}

void tst_HardwareCompatibility::swappedIdentity_data()
{
    QTest::addColumn<int>("hardware");
    QTest::addColumn<int>("serial");
    QTest::addColumn<bool>("swapped");
    // The columns are named for the registers, 237 and 238. In a swapped unit the first holds the
    // serial number and the second the hardware version. The rows put the serial range at 1001 to
    // 1301, and take 513 and 2 as hardware versions but not 3.
    QTest::newRow("1000 / 513") << 1000 << 513 << false;
    QTest::newRow("1001 / 513") << 1001 << 513 << true;
    QTest::newRow("1301 / 2") << 1301 << 2 << true;
    QTest::newRow("1302 / 513") << 1302 << 513 << false;
    QTest::newRow("1100 / 3") << 1100 << 3 << false;
}

void tst_HardwareCompatibility::swappedIdentity()
{
    QFETCH(int, hardware);
    QFETCH(int, serial);
    QFETCH(bool, swapped);
    QCOMPARE(HC::isSwappedV4Identity(hardware, serial), swapped);
}

void tst_HardwareCompatibility::bmsGainWindow_data()
{
    QTest::addColumn<int>("raw"); // scale 1024
    QTest::addColumn<bool>("wrong");
    // The raw number divided by 1024 is the gain: 3584 / 1024 = 3.5. Taken together, the rows
    // place the lower edge of the window between raw 3482 and 3533 and the upper edge between 3666
    // and 3687.
    QTest::newRow("3.5") << 3584 << true;
    QTest::newRow("3.45") << 3533 << true; // 3.4502
    QTest::newRow("3.58") << 3666 << true;
    QTest::newRow("3.4") << 3482 << false; // 3.4004: not strictly inside
    QTest::newRow("3.6") << 3687 << false;
    QTest::newRow("1.0") << 1024 << false;
}

void tst_HardwareCompatibility::bmsGainWindow()
{
    QFETCH(int, raw);
    QFETCH(bool, wrong);
    Corvane device;
    device.getParameter(19)->setRawValue(raw);
    // Going through the parameter includes its scaling in the test; the rule itself is given the
    // scaled gain, not the raw number.
    QCOMPARE(HC::isWrongBmsGain(device.getParameter(19)->getValue()), wrong);
}

void tst_HardwareCompatibility::ratingRule_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("rating");
    QTest::addColumn<bool>("repair");
    // The rule needs both conditions: a model code from 2 to 4 and a rating of at least 96 A. A
    // rating of 95 A, the value the repair writes, must not trigger it again.
    QTest::newRow("code 2, 96 A") << 2 << 96 << true;
    QTest::newRow("code 3, 150 A") << 3 << 150 << true;
    QTest::newRow("code 4, 96 A") << 4 << 96 << true;
    QTest::newRow("code 2, 95 A") << 2 << 95 << false;
    QTest::newRow("code 1, 150 A") << 1 << 150 << false;
    QTest::newRow("code 5, 150 A") << 5 << 150 << false;
}

void tst_HardwareCompatibility::ratingRule()
{
    QFETCH(int, code);
    QFETCH(int, rating);
    QFETCH(bool, repair);
    QCOMPARE(HC::isOverRatedV4(code, rating), repair);
}

void tst_HardwareCompatibility::errorCode()
{
    Corvane device;
    // Listed in the order in which the words are printed. As hex, 5921 is 1721 and 320 is 0140.
    // The word for 67 is built from what the parameter returns, so the test does not assume how it
    // stores a number wider than 16 bits.
    const QList<QPair<int, int>> values = {{455, 0x12}, {256, 5921}, {67, 0xABCDE}, {453, 0},
                                           {454, 0xFFFF}, {14, 320}, {16, -2}};
    for (const auto &v : values)
        device.getParameter(v.first)->setRawValue(v.second);
    // A negative signed value prints as eight digits.
    const QString v5 = "D00D 0012 1721 " + QString("%1 ").arg(
                           device.getParameter(67)->getRawValue(), 4, 16, QChar('0')).toUpper()
        + "0000 FFFF 0140 FFFFFFFE D0FF";
    QCOMPARE(HC::errorCode(device, everyCodeRegister()), v5);

    // Changing the firmware to a V6 version is enough to add the second line; 6001 is 1771 in hex.
    device.getParameter(256)->setRawValue(6001);
    // This is the order of the second line. Each register gets a different value, 0100 to 0106, so
    // two words that change places would be noticed.
    const int id[] = {1881, 2016, 2017, 2018, 2023, 2024, 2025};
    for (int i = 0; i < 7; ++i)
        device.getParameter(id[i])->setRawValue(0x100 + i);
    const QString code = HC::errorCode(device, everyCodeRegister());
    QVERIFY(code.startsWith("D00D 0012 1771 "));
    QVERIFY(code.endsWith("D0FF\n0100 0101 0102 0103 0104 0105 0106 4BID"));

    // Words not read from the unit keep their place but show no value.
    QCOMPARE(HC::errorCode(device, {256, 14, 2017}),
             QStringLiteral("D00D ---- 1771 ---- ---- ---- 0140 ---- D0FF\n"
                            "---- ---- 0102 ---- ---- ---- ---- 4BID"));
}

void tst_HardwareCompatibility::report_data()
{
    QTest::addColumn<int>("firmware");
    QTest::addColumn<int>("hardware");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("start");
    // Hardware version 0 would count as an unknown model on later firmware; here the firmware
    // decides the report first.
    QTest::newRow("5838") << 5838 << 0 << "Non-production Firmware"
                          << "This Corvane has non-production firmware loaded.";
    // Code 15 gets a title and a text of its own, unlike codes 0 and 21, which share theirs with
    // firmware 6000.
    QTest::newRow("5921 code 15") << 5921 << (15 << 8) << "Hardware Error"
                                  << "Unrecognized controller detected.";
    QTest::newRow("5921 code 21") << 5921 << (21 << 8) << "Hardware Error v1.8.4beta"
                                  << "Non-compatible VXA controller detected.";
    QTest::newRow("5921 code 0") << 5921 << 7 << "Hardware Error v1.8.4beta"
                                 << "Non-compatible VXA controller detected.";
    QTest::newRow("6000") << 6000 << 0 << "Hardware Error v1.8.4beta"
                          << "Non-compatible VXA controller detected.";
}

void tst_HardwareCompatibility::report()
{
    QFETCH(int, firmware);
    QFETCH(int, hardware);
    QFETCH(QString, title);
    QFETCH(QString, start);
    Corvane device;
    // No firmware check runs beforehand: the report has to find its case from the registers alone.
    device.getParameter(256)->setRawValue(firmware);
    device.getParameter(237)->setRawValue(hardware);
    HardwareSettings settings;
    settings.supportEmail = "help@example.test";
    const HC::Report r = HC::incompatibleReport(device, settings, everyCodeRegister());
    QCOMPARE(r.title, title);
    QVERIFY(r.text.startsWith(start));
    // The text must end with exactly what errorCode() returns for the same registers, so nothing
    // may be added after the code.
    QVERIFY(r.text.endsWith("\n\nError code: \n" + HC::errorCode(device, everyCodeRegister())));
    if (title != "Hardware Error")
        QVERIFY(r.text.contains("help@example.test"));
}

void tst_HardwareCompatibility::notices()
{
    // The notice shows the state after the repair: the number passed in appears as the serial
    // number, with 513 as the hardware version.
    QVERIFY(HC::swapNotice(1100).endsWith("Hardware Version: 513\nSerial Number:      1100"));
    HardwareSettings settings;
    settings.instructionVideo = "https://video.example.test/x";
    // The arguments are the rating before and the rating read back. At 95 A the repair has worked,
    // and the notice is plain text.
    QCOMPARE(HC::ratingNotice(96, 95, settings),
             QString("The V4 Kelvra connected had an incorrect value for\nParameter 0: Controller "
                     "Output Current Rating\n\nThe value was automatically changed from 96A to "
                     "95A"));
    // The rating now in the unit decides the format: 95 A gives plain text, 96 A is still too high
    // and gives rich text. The caller has to ask, since the notice itself is a bare string.
    QVERIFY(!HC::ratingNoticeIsRichText(95));
    QVERIFY(HC::ratingNoticeIsRichText(96));
    // With 120 A still in the unit, the text tells the user to change it by hand. It names the
    // second argument, 120, and not the first.
    const QString rich = HC::ratingNotice(96, 120, settings);
    QVERIFY(rich.contains("<br>Parameter 0 from 120A to 95A.<br><br>"));
    QVERIFY(rich.endsWith("<a href='https://video.example.test/x'><span style='text-decoration: "
                          "underline; color:#0000ff'>this video</span></a>"));
}

void tst_HardwareCompatibility::snapshotOfOtherUnit()
{
    Corvane device;
    device.getParameter(256)->setRawValue(5921);
    device.getParameter(237)->setRawValue(513);
    device.getParameter(238)->setRawValue(100);
    // Remembers the unit seen last and is updated by the calls below, so they have to run in this
    // order. It starts empty, and the first call has no snapshot to drop.
    UnitIdentity last;
    QVERIFY(!UnitIdentity::forgetSnapshotOfOtherUnit(device, last));
    device.takeFirstReadSnapshot();
    // The same unit read again keeps its snapshot.
    QVERIFY(!UnitIdentity::forgetSnapshotOfOtherUnit(device, last));
    QVERIFY(device.hasFirstReadSnapshot());
    // Another serial number: the snapshot goes.
    device.getParameter(238)->setRawValue(101);
    // True means that a snapshot belonging to another unit was dropped, which the next line
    // confirms on the device.
    QVERIFY(UnitIdentity::forgetSnapshotOfOtherUnit(device, last));
    QVERIFY(!device.hasFirstReadSnapshot());

    // V6 units are told apart by 1881 and 2017.
    device.getParameter(256)->setRawValue(6023);
    device.getParameter(1881)->setRawValue(2049);
    device.getParameter(2017)->setRawValue(7);
    // The result is left unchecked: the call makes the V6 unit the one remembered, so that the
    // snapshot taken next belongs to it.
    UnitIdentity::forgetSnapshotOfOtherUnit(device, last);
    device.takeFirstReadSnapshot();
    device.getParameter(238)->setRawValue(555); // not an identity register on V6
    QVERIFY(!UnitIdentity::forgetSnapshotOfOtherUnit(device, last));
    // On V6 a change of 2017 alone, from 7 to 8, makes it another unit, although 1881 stays the
    // same.
    device.getParameter(2017)->setRawValue(8);
    QVERIFY(UnitIdentity::forgetSnapshotOfOtherUnit(device, last));

    // Firmware that keeps no serial: 237 and 238 are 0 on every unit, which its calibration
    // tells apart.
    device.getParameter(256)->setRawValue(5875);
    device.getParameter(237)->setRawValue(0);
    device.getParameter(238)->setRawValue(0);
    device.getParameter(0)->setRawValue(60);
    device.getParameter(14)->setRawValue(321);
    // As above, the unit is remembered before its snapshot is taken; otherwise the next call would
    // compare it with the V6 unit.
    UnitIdentity::forgetSnapshotOfOtherUnit(device, last);
    device.takeFirstReadSnapshot();
    QVERIFY(!UnitIdentity::forgetSnapshotOfOtherUnit(device, last));
    // Register 14 alone changes, from 321 to 400, while the firmware, 237, 238 and the rating in 0
    // stay equal. That must be enough to tell two such units apart.
    device.getParameter(14)->setRawValue(400);
    QVERIFY(UnitIdentity::forgetSnapshotOfOtherUnit(device, last));
}

QTEST_GUILESS_MAIN(tst_HardwareCompatibility)
#include "tst_hardwarecompatibility.moc"
