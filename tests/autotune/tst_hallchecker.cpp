/*
 * Checks the hall fault logic against a bare device model, with no controller connected. Sectors
 * go into parameters 440 to 447, one for each hall code 0 to 7, where 15 marks a code without a
 * sector. The checker is then asked for validity, distinctness and fault wording, while the repair
 * is read back from parameters 80 to 87. QtTest calls init() before each data row, so rows share
 * no state.
 */
#include "corvane.h"
#include "hallchecker.h"
#include "parameter.h"

#include <QtTest>

#include <memory>

using HallValues = QVector<int>;

// The checker works on the device it was given by pointer, so device is declared first and is
// therefore destroyed last.
class tst_HallChecker : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void validity_data();
    void validity();
    void repair_data();
    void repair();
    void faultWording_data();
    void faultWording();
    void results();

private:
    void setHalls(const HallValues &values);
    HallValues table() const;

    std::unique_ptr<Corvane> device;
    std::unique_ptr<HallChecker> checker;
};

void tst_HallChecker::init()
{
    device.reset(new Corvane);
    checker.reset(new HallChecker(nullptr, device.get()));
}

// Writes raw values, so no parameter scaling comes between the row and what the checker reads. The
// list must hold eight entries, since at() asserts on a shorter one.
void tst_HallChecker::setHalls(const HallValues &values)
{
    for (int code = 0; code < 8; ++code)
        device->getParameter(440 + code)->setRawValue(values.at(code));
}

HallValues tst_HallChecker::table() const
{
    HallValues out;
    for (int code = 0; code < 8; ++code)
        out << device->getParameter(80 + code)->getRawValue();
    return out;
}

// The two flags differ on purpose. A valid pattern needs sectors 0 to 5 once each and exactly two
// markers, whereas distinctness asks only whether a sector repeats. Three markers are thus invalid
// yet distinct, and the row with sector 1 at codes 5 and 6 fails both.
void tst_HallChecker::validity_data()
{
    QTest::addColumn<HallValues>("halls");
    QTest::addColumn<bool>("invalid");
    QTest::addColumn<bool>("distinct");
    QTest::newRow("first standard") << HallValues{15, 2, 4, 3, 0, 1, 5, 15} << false << true;
    QTest::newRow("second standard") << HallValues{15, 3, 1, 2, 5, 4, 0, 15} << false << true;
    // The position of the markers does not matter; markers are no repeated sector.
    QTest::newRow("markers at 2 and 5") << HallValues{0, 1, 15, 2, 3, 15, 4, 5} << false << true;
    QTest::newRow("sector 5 missing") << HallValues{15, 2, 4, 3, 0, 1, 1, 15} << true << false;
    QTest::newRow("three markers") << HallValues{15, 2, 4, 3, 15, 1, 5, 15} << true << true;
    QTest::newRow("one marker") << HallValues{6, 2, 4, 3, 0, 1, 5, 15} << true << true;
    // Two markers and no repeat, so only the range check can reject this row: 6 lies outside 0 to
    // 5.
    QTest::newRow("sector 6") << HallValues{15, 2, 4, 3, 6, 1, 5, 15} << true << true;
}

void tst_HallChecker::validity()
{
    QFETCH(HallValues, halls);
    QFETCH(bool, invalid);
    QFETCH(bool, distinct);
    setHalls(halls);
    QCOMPARE(checker->hasInvalidPattern(), invalid);
    QCOMPARE(checker->sectorsDistinct(), distinct);
}

void tst_HallChecker::repair_data()
{
    QTest::addColumn<HallValues>("halls");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("sector");
    // Sector 4 twice (codes 5, 6), 5 missing, neighbour 0 at code 1: 1 ^ 6 is no single bit,
    // so code 5, the first with sector 4, takes sector 5.
    QTest::newRow("4 twice") << HallValues{15, 0, 1, 2, 3, 4, 4, 15} << 5 << 5;
    // Sector 0 twice (codes 1, 2), 1 missing, neighbour 2 at code 3: 3 ^ 2 is a single bit.
    QTest::newRow("0 twice, 1 missing") << HallValues{15, 0, 0, 2, 3, 4, 5, 15} << 2 << 1;
    // Sector 0 twice with 1 present: 5 is missing, neighbour 4 at code 5; 5 ^ 6 is no bit.
    QTest::newRow("0 twice, 5 missing") << HallValues{15, 0, 1, 2, 3, 4, 0, 15} << 1 << 5;
}

void tst_HallChecker::repair()
{
    QFETCH(HallValues, halls);
    QFETCH(int, code);
    QFETCH(int, sector);
    setHalls(halls);
    // The repair changes the table at 80, so it must start out equal to the detected pattern at
    // 440. Comparing all eight entries afterwards proves that no other code was touched.
    for (int c = 0; c < 8; ++c)
        device->getParameter(80 + c)->setValue(halls.at(c));
    HallValues expected = halls;
    expected[code] = sector;
    checker->repairSectorTable();
    QCOMPARE(table(), expected);
}

// The wording follows from the codes that hold a sector. A bit never set among them reads as that
// sensor stuck high, a bit set in all of them as stuck low. Bit 0 is green and bit 2 is blue.
void tst_HallChecker::faultWording_data()
{
    QTest::addColumn<HallValues>("halls");
    QTest::addColumn<QString>("text");
    const QString none = "No valid hall signals. Maybe the hall cable is disconnected.\n";
    QTest::newRow("markers only") << HallValues{15, 15, 15, 15, 15, 15, 15, 15} << none;
    // Code 7 alone would have every bit set, yet it gives the message for no signals instead of
    // three separate faults.
    QTest::newRow("only code 7") << HallValues{15, 15, 15, 15, 15, 15, 15, 3} << none;
    // Codes 010, 100 and 110 never have bit 0 set, while bits 1 and 2 take both values, so only
    // green is reported.
    QTest::newRow("codes 2, 4, 6") << HallValues{15, 15, 1, 15, 2, 15, 3, 15}
                                   << "Green hall faulty (high - disconnected or shorted to "
                                      "Hall V+?)\n";
    QTest::newRow("codes 4..7") << HallValues{15, 15, 15, 15, 0, 1, 2, 3}
                                << "Blue hall faulty (low - shorted to ground?)\n";
    // Codes 001 and 011 never set bit 2 and always set bit 0, so two faults are joined in one
    // text, blue before green.
    QTest::newRow("codes 1 and 3") << HallValues{15, 1, 15, 2, 15, 15, 15, 15}
                                   << "Blue hall faulty (high - disconnected or shorted to Hall "
                                      "V+?)\nGreen hall faulty (low - shorted to ground?)\n";
    // Codes 1, 2, 3, 5 and 6 show every bit both on and off. No single sensor can be blamed, so
    // the general message is used.
    QTest::newRow("every bit both ways") << HallValues{15, 2, 4, 3, 15, 1, 5, 15}
                                         << "Invalid hall pattern detected. Sensors may be "
                                            "shorted together, or have connection issues.\n";
}

void tst_HallChecker::faultWording()
{
    QFETCH(HallValues, halls);
    QFETCH(QString, text);
    setHalls(halls);
    QCOMPARE(checker->hallFaultDescription(), text);
}

// The results are plain stored values. The negative fraction shows that the offset keeps both its
// sign and its decimals.
void tst_HallChecker::results()
{
    QVERIFY(!checker->hasHallError());
    QCOMPARE(checker->hallOffset(), 0.0);
    checker->setHallOffset(-9.5);
    checker->setStatusText("status");
    checker->setWarningText("warning");
    checker->setHallError(true);
    QCOMPARE(checker->hallOffset(), -9.5);
    QCOMPARE(checker->statusText(), QString("status"));
    QCOMPARE(checker->warningText(), QString("warning"));
    QVERIFY(checker->hasHallError());
}

// No widget is involved, so a core application is enough. The moc include below is needed because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_HallChecker)
#include "tst_hallchecker.moc"
