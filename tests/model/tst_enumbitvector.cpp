/*
 * Checks which raw word enumeration and bit vector parameters hold, and which signals they send,
 * after being set by key, by display value or bit by bit. Qt Test calls init() before each test
 * function and each data row, so every case starts on a newly built model. Where signals matter, a
 * Log is attached once the starting word is in place, which keeps set-up out of the recorded
 * events.
 */
#include "modelfixture.h"

#include <QtTest>

#include <memory>

namespace {

// The gaps are deliberate inputs for the tests: register 6 has a key 3 above its max of 2, and
// register 212 leaves bits 4 and 5 without names.
const QByteArray dictionary = R"({
  "4": {"name": "Baud Rate", "read": true, "write": true, "saved": true, "type": "enum",
        "decimals": 0, "enumDefs": {"12": "1200", "96": "9600", "192": "19200",
        "384": "38400", "576": "57600", "1152": "115200"}},
  "5": {"name": "Locked", "read": true, "write": false, "saved": false, "type": "enum",
        "enumDefs": {"1": "One", "2": "Two"}},
  "6": {"name": "Limited", "read": true, "write": true, "saved": true, "type": "enum",
        "max": 2, "enumDefs": {"1": "One", "3": "Three"}},
  "7": {"name": "Signed flags", "read": true, "write": true, "saved": true, "isSigned": true,
        "type": "bit vector", "bitDefs": {"0": "Low", "15": "Sign"}},
  "212": {"name": "Flags", "read": true, "write": true, "saved": true, "type": "bit vector",
          "bitDefs": {"0": "A", "1": "B", "2": "C", "3": "D", "15": "Top"}}
})";

// The connected lambdas hold this, so a Log must stay in place and live as long as the parameter
// can still send signals.
struct Log
{
    explicit Log(Parameter *p)
    {
        QObject::connect(p, &Parameter::valueChanged, [this] { events << "valueChanged"; });
        // arg(double) prints in the short general form, so 96.0 is logged as "96", without
        // decimals.
        QObject::connect(p, &Parameter::displayChanged,
                         [this](double v) { events << QString("displayChanged(%1)").arg(v); });
        // No expected list here contains valueSet, so recording it proves that these setters don't
        // send it.
        QObject::connect(p, &Parameter::valueSet, [this] { events << "valueSet"; });
    }
    QStringList events;
};

} // namespace

class tst_EnumBitVector : public QObject
{
    Q_OBJECT
private slots:
    void init() { model.reset(new ModelFixture(dictionary)); }
    void enumValues_data();
    void enumValues();
    void bits();
    void signBit();

private:
    std::unique_ptr<ModelFixture> model;
};

void tst_EnumBitVector::enumValues_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("byDisplay");
    QTest::addColumn<double>("input");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QStringList>("events");

    const QStringList none;
    QTest::newRow("key") << 4 << false << 96.0 << 96
                         << QStringList{"valueChanged", "displayChanged(96)"};
    QTest::newRow("not a key") << 4 << false << 100.0 << 0 << none;
    // The display value is rounded before the key is looked up: 192.4 becomes 192, a key, while
    // 192.6 becomes 193, which is none and changes nothing.
    QTest::newRow("display rounds to key") << 4 << true << 192.4 << 192
                                           << QStringList{"valueChanged", "displayChanged(192)"};
    QTest::newRow("display rounds off key") << 4 << true << 192.6 << 0 << none;
    // setEnumValue() stores even where "write" is false; setDisplayValue() on the same register is
    // ignored without a signal.
    QTest::newRow("key ignores write flag") << 5 << false << 2.0 << 2
                                            << QStringList{"valueChanged", "displayChanged(2)"};
    QTest::newRow("display respects write flag") << 5 << true << 2.0 << 0 << none;
    // 3 is a key but exceeds the max of 2, so the word stays 0. The signals still go out and carry
    // the held value.
    QTest::newRow("display over max is announced")
        << 6 << true << 3.0 << 0 << QStringList{"valueChanged", "displayChanged(0)"};
    QTest::newRow("display in range") << 6 << true << 1.0 << 1
                                      << QStringList{"valueChanged", "displayChanged(1)"};
}

void tst_EnumBitVector::enumValues()
{
    QFETCH(int, address);
    QFETCH(bool, byDisplay);
    QFETCH(double, input);
    QFETCH(int, raw);
    QFETCH(QStringList, events);
    EnumParameter *e = model->enumeration(address);
    Log log(e);
    if (byDisplay)
        e->setDisplayValue(input);
    else
        e->setEnumValue(int(input));
    QCOMPARE(e->getRawValue(), raw);
    QCOMPARE(log.events, events);
}

void tst_EnumBitVector::bits()
{
    BitVector *b = model->bits(212);
    b->setRawValue(0x0010);
    Log log(b);
    QVERIFY(!b->getBit(4)); // set, but not a named bit
    b->setBit(4);
    QVERIFY(log.events.isEmpty());
    // Bit 1 is named, so 0x0010 becomes 0x0012, decimal 18, and the unnamed bit 4 survives.
    b->setBit(1);
    QCOMPARE(b->getRawValue(), 0x0012);
    QCOMPARE(log.events, (QStringList{"valueChanged", "displayChanged(18)"}));
    log.events.clear();
    // Setting a set bit or clearing a clear one sends nothing.
    b->setBit(1);
    b->clearBit(2);
    QVERIFY(log.events.isEmpty());
    b->toggleBit(1);
    QCOMPARE(b->getRawValue(), 0x0010);
    QCOMPARE(log.events, (QStringList{"valueChanged", "displayChanged(16)"}));
    log.events.clear();
    // Unnamed bits can't be changed one by one: neither toggling 5 nor clearing 4 touches the
    // word.
    b->toggleBit(5);
    b->clearBit(4);
    QVERIFY(log.events.isEmpty());
    QCOMPARE(b->getRawValue(), 0x0010);

    b->setRawValue(0x8000);
    QVERIFY(b->getBit(15));
    b->clearBit(15);
    QCOMPARE(b->getRawValue(), 0);
}

void tst_EnumBitVector::signBit()
{
    // Bit 15 of a signed register is its sign bit, not a value to clamp.
    BitVector *b = model->bits(7);
    b->setRawValue(1);
    // 0x0001 with bit 15 added is 0x8001, which reads as 32769 - 65536 = -32767 in signed 16 bits.
    b->setBit(15);
    QCOMPARE(b->getRawValue(), -32767);
    QVERIFY(b->getBit(15));
    QVERIFY(b->getBit(0));
    b->toggleBit(15);
    QCOMPARE(b->getRawValue(), 1);
    b->toggleBit(15);
    b->clearBit(0);
    QCOMPARE(b->getRawValue(), -32768);
}

QTEST_GUILESS_MAIN(tst_EnumBitVector)
#include "tst_enumbitvector.moc"
