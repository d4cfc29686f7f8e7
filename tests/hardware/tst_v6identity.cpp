/*
 * Checks how V6Identity judges the identity a unit stores: two gains, three copies of the hardware
 * version, two of the serial number and two of a signature. The signature and lastOccurrences
 * tests cover the building blocks with known results; the later tests build a whole record with
 * identity() and pass it to verify(), matchesPreviousCalibration() or rewrites(). Where a slot has
 * a partner ending in _data, Qt Test runs that first and then calls the slot once per table row.
 */
#include "hardwareregisters.h"
#include "hardwaresettings.h"
#include "v6identity.h"

#include <QtTest>

// QVariant must know the enum before addColumn and QFETCH can carry a verdict.
Q_DECLARE_METATYPE(V6Identity::Verdict)

namespace {

// Gains are given in sixteenths of an A/V, so 320 becomes 20.0 and -48 becomes -3.0. The lists
// need at least three, two and two entries, because at() does not accept a missing index.
V6Identity identity(int gB, int gG, QList<int> h, QList<int> s, QList<int> g)
{
    V6Identity id;
    id.gainBlue = gB;
    id.gainGreen = gG;
    id.gainBlueValue = gB / 16.0;
    id.gainGreenValue = gG / 16.0;
    id.h1 = h.at(0);
    id.h2 = h.at(1);
    id.h3 = h.at(2);
    id.s1 = s.at(0);
    id.s2 = s.at(1);
    id.g1 = g.at(0);
    id.g2 = g.at(1);
    return id;
}

// Signatures of gains 320 and -48 (20 and -3 A/V) with bytes 0 and 1 of the digest.
constexpr int Sig2049_1234 = 2231;
constexpr int Sig2049_1235 = 20616;
// 2050 is 8 << 8 | 2, so it carries model code 8 just as 2049 does.
constexpr int Sig2050_1234 = 60967;
// Gains 312 and -44: within the search window of 320 and -48 recalibrated by 31/32.
constexpr int V6 = 8 << 8 | 1; // model code 8

} // namespace

class tst_V6Identity : public QObject
{
    Q_OBJECT
private slots:
    void signature_data();
    void signature();
    void lastOccurrences_data();
    void lastOccurrences();
    void verify_data();
    void verify();
    void recalibrationNeedsModelCode8();
    void searchIsBounded();
    void rewrites_data();
    void rewrites();
};

void tst_V6Identity::signature_data()
{
    QTest::addColumn<QList<int>>("input");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("expected");
    QTest::newRow("zeros") << QList<int>{0, 0, 0, 0} << 0 << 1 << 7028;
    QTest::newRow("1 2 3 4") << QList<int>{1, 2, 3, 4} << 0 << 1 << 50250;
    QTest::newRow("negative gain") << QList<int>{320, -48, 2049, 1234} << 0 << 1 << 2231;
    // Only the low 16 bits of each value count.
    QTest::newRow("low 16 bits") << QList<int>{320 + 0x10000, 0xFFD0, 2049, 1234} << 0 << 1
                                 << 2231;
    QTest::newRow("bytes 63 and 0") << QList<int>{320, -48, 2049, 1234} << 63 << 0 << 61704;
    // Index 63 still selects a digest byte in the row above; 64 must give -1 instead of a
    // signature.
    QTest::newRow("byte out of range") << QList<int>{320, -48, 2049, 1234} << 64 << 0 << -1;
}

void tst_V6Identity::signature()
{
    QFETCH(QList<int>, input);
    QFETCH(int, high);
    QFETCH(int, low);
    QFETCH(int, expected);
    HardwareSettings s;
    s.signatureHighByte = high;
    s.signatureLowByte = low;
    // In the "low 16 bits" row 320 + 0x10000 is 65856, whose low half is 320, and 0xFFD0 is the
    // 16-bit pattern of -48, so the result must equal that of the "negative gain" row.
    QCOMPARE(V6Identity::signature(input[0], input[1], input[2], input[3], s), expected);
}

void tst_V6Identity::lastOccurrences_data()
{
    QTest::addColumn<QList<int>>("in");
    QTest::addColumn<QList<int>>("out");
    // A repeated value keeps its last place, not its first: of 1, 2, 1 the leading 1 goes and 2, 1
    // is left.
    QTest::newRow("a b a") << QList<int>{1, 2, 1} << QList<int>{2, 1};
    QTest::newRow("a a b") << QList<int>{1, 1, 2} << QList<int>{1, 2};
    QTest::newRow("a b b") << QList<int>{1, 2, 2} << QList<int>{1, 2};
    QTest::newRow("a a a") << QList<int>{1, 1, 1} << QList<int>{1};
    QTest::newRow("a b c") << QList<int>{1, 2, 3} << QList<int>{1, 2, 3};
    QTest::newRow("pair equal") << QList<int>{5, 5} << QList<int>{5};
    QTest::newRow("pair differs") << QList<int>{5, 6} << QList<int>{5, 6};
}

void tst_V6Identity::lastOccurrences()
{
    QFETCH(QList<int>, in);
    QFETCH(QList<int>, out);
    QCOMPARE(V6Identity::lastOccurrences(in), out);
}

void tst_V6Identity::verify_data()
{
    QTest::addColumn<QList<int>>("h");
    QTest::addColumn<QList<int>>("s");
    QTest::addColumn<QList<int>>("g");
    QTest::addColumn<V6Identity::Verdict>("verdict");
    QTest::addColumn<int>("hwid");
    QTest::addColumn<int>("serial");
    using V = V6Identity::Verdict;
    // hwid and serial are -1 wherever the verdict is not Consistent, since verify() does not
    // compare them then.
    QTest::newRow("agree, match") << QList<int>{2049, 2049, 2049} << QList<int>{1234, 1234}
                                  << QList<int>{Sig2049_1234, Sig2049_1234} << V::Match << -1
                                  << -1;
    // 2231 ^ 1 is 2230. The two copies agree with each other but not with the values, and
    // agreement alone must not be accepted.
    QTest::newRow("agree, broken") << QList<int>{2049, 2049, 2049} << QList<int>{1234, 1234}
                                   << QList<int>{Sig2049_1234 ^ 1, Sig2049_1234 ^ 1}
                                   << V::Mismatch << -1 << -1;
    // h1 = h3 differs from h2: H is searched as [h2, h1].
    QTest::newRow("h2 differs, its pair matches")
        << QList<int>{2049, 2050, 2049} << QList<int>{1234, 1234}
        << QList<int>{Sig2050_1234, Sig2049_1234} << V::Consistent << 2050 << 1234;
    // Both signatures were made with 1235, so the second serial copy must win although the first
    // holds 1234.
    QTest::newRow("backup serial differs")
        << QList<int>{2049, 2049, 2049} << QList<int>{1234, 1235}
        << QList<int>{Sig2049_1235, Sig2049_1235} << V::Consistent << 2049 << 1235;
    // One fitting signature copy is enough, but as the copies differ the verdict is Consistent and
    // not Match.
    QTest::newRow("signature copies differ")
        << QList<int>{2049, 2049, 2049} << QList<int>{1234, 1234}
        << QList<int>{7, Sig2049_1234} << V::Consistent << 2049 << 1234;
    QTest::newRow("disagree, no pair") << QList<int>{2049, 2050, 2049} << QList<int>{1234, 1235}
                                       << QList<int>{7, 8} << V::Mismatch << -1 << -1;
}

void tst_V6Identity::verify()
{
    QFETCH(QList<int>, h);
    QFETCH(QList<int>, s);
    QFETCH(QList<int>, g);
    QFETCH(V6Identity::Verdict, verdict);
    QFETCH(int, hwid);
    QFETCH(int, serial);
    // The signature constants use digest bytes 0 and 1, so the Match rows hold only while default
    // settings select those two bytes.
    const V6Identity::Result r = identity(320, -48, h, s, g).verify(HardwareSettings());
    QCOMPARE(r.verdict, verdict);
    QCOMPARE(r.accepted(), verdict != V6Identity::Verdict::Mismatch);
    if (verdict == V6Identity::Verdict::Consistent) {
        // In the row that stores signatures for both 2050 and 2049 either pair would fit, so
        // getting 2050 proves the search order.
        QCOMPARE(r.hwid, hwid);
        QCOMPARE(r.serial, serial);
        QVERIFY(g.contains(r.signature));
    }
}

void tst_V6Identity::recalibrationNeedsModelCode8()
{
    // The stored signature was made from gains 312 and -44; the unit now holds 320 and -48.
    HardwareSettings settings;
    const int sig = V6Identity::signature(312, -44, V6, 1234, settings);
    const V6Identity corvane = identity(320, -48, {V6, V6, V6}, {1234, 1234}, {sig, sig});
    // The search centres on 320 * 31 / 32 = 310 and -48 * 31 / 32 = -46.5. The old gains 312 and
    // -44 lie only a few counts away, so they are found.
    QCOMPARE(corvane.verify(settings).verdict, V6Identity::Verdict::Recalibrated);

    // The model code is the high byte, here 9, which gives 2305. The gains are the same as above,
    // so only the model code can turn the verdict into Mismatch.
    const int kelvra = 9 << 8 | 1;
    const int sigK = V6Identity::signature(312, -44, kelvra, 1234, settings);
    const V6Identity other = identity(320, -48, {kelvra, kelvra, kelvra}, {1234, 1234},
                                      {sigK, sigK});
    QCOMPARE(other.verify(settings).verdict, V6Identity::Verdict::Mismatch);
}

void tst_V6Identity::searchIsBounded()
{
    // Gains 12 counts from the centre: outside a half-width of 8, inside one of 12, and the
    // half-width is held to 50 whatever the settings hold.
    HardwareSettings settings;
    // Blue is 322, 12 counts from its centre of 310, while green stays at its centre, so blue
    // alone decides whether the window reaches far enough.
    const int sig = V6Identity::signature(310 + 12, -46, V6, 1234, settings);
    const V6Identity id = identity(320, -48, {V6, V6, V6}, {1234, 1234}, {sig, sig});
    settings.searchHalfWidth = 8;
    QVERIFY(!id.matchesPreviousCalibration(settings));
    settings.searchHalfWidth = 12;
    QVERIFY(id.matchesPreviousCalibration(settings));

    // 361 is 51 counts from the centre, one more than the limit of 50, so even a setting of 1000
    // must miss it.
    const int far = V6Identity::signature(310 + 51, -46, V6, 1234, settings);
    const V6Identity farId = identity(320, -48, {V6, V6, V6}, {1234, 1234}, {far, far});
    settings.searchHalfWidth = 1000;
    QVERIFY(!farId.matchesPreviousCalibration(settings));
}

void tst_V6Identity::rewrites_data()
{
    QTest::addColumn<QList<int>>("h");
    QTest::addColumn<QList<int>>("s");
    QTest::addColumn<QList<int>>("g");
    QTest::addColumn<QList<int>>("wanted"); // hwid, serial, signature
    QTest::addColumn<QList<int>>("addresses");
    // Hardware versions agree, backup serial differs, one signature copy right: 2024 and the
    // wrong signature copy only, no access code.
    QTest::newRow("serial backup") << QList<int>{2049, 2049, 2049} << QList<int>{1234, 1235}
                                   << QList<int>{Sig2049_1234, 7}
                                   << QList<int>{2049, 1234, Sig2049_1234}
                                   << QList<int>{2024, 2025};
    // The first and third version copies hold 2049 and need 2050, hence 1881 and 2023; 2016 is
    // already right. Of the signatures only the second copy, 2025, is wrong. The access code, 509,
    // must come before them all.
    QTest::newRow("new hardware version")
        << QList<int>{2049, 2050, 2049} << QList<int>{1234, 1234}
        << QList<int>{Sig2050_1234, Sig2049_1234} << QList<int>{2050, 1234, Sig2050_1234}
        << QList<int>{509, 1881, 2023, 2025};
    QTest::newRow("nothing differs") << QList<int>{2049, 2049, 2049} << QList<int>{1234, 1234}
                                     << QList<int>{Sig2049_1234, Sig2049_1234}
                                     << QList<int>{2049, 1234, Sig2049_1234} << QList<int>{};
}

void tst_V6Identity::rewrites()
{
    QFETCH(QList<int>, h);
    QFETCH(QList<int>, s);
    QFETCH(QList<int>, g);
    QFETCH(QList<int>, wanted);
    QFETCH(QList<int>, addresses);
    HardwareSettings settings;
    settings.v6AccessCode = 4242;
    const HardwareWrites w =
        identity(320, -48, h, s, g).rewrites(wanted[0], wanted[1], wanted[2], settings);
    QList<int> got;
    for (const HardwareWrite &x : w) {
        got << x.address;
        if (x.address == HardwareRegisters::AccessCode) {
            QCOMPARE(x.value, 4242.0);
            QVERIFY(x.display);
        } else {
            QVERIFY(!x.display);
            // The address tells which value belongs there: 1881, 2016 and 2023 take the hardware
            // version, 2017 and 2024 the serial number, and what remains must be a signature copy.
            const int expected = x.address == 1881 || x.address == 2016 || x.address == 2023
                ? wanted[0]
                : x.address == 2017 || x.address == 2024 ? wanted[1] : wanted[2];
            QCOMPARE(int(x.value), expected);
        }
    }
    // Comparing whole lists also fixes the order of the writes and catches extra or missing ones.
    QCOMPARE(got, addresses);
}

QTEST_GUILESS_MAIN(tst_V6Identity)
#include "tst_v6identity.moc"
