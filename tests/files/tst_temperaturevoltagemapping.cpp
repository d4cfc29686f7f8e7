/*
 * Checks a list of temperature sensors that holds three fixed presets of six voltages and one
 * entry mirroring the controller's registers 93 to 98. loadMappings supplies the presets, and
 * importFromController adds or refreshes the entry named Current Values. The last two tests write
 * a preset into those registers and check when a sensor counts as valid or modified.
 */
#include "temperaturevoltagemapping.h"

#include "corvane.h"
#include "parameter.h"
#include "temperaturesensor.h"

#include <QtTest>

#include <array>

namespace {
// The sensor voltages' scale divides by this gain: 1024 makes it 1.0 V/V.
constexpr int BmsGain = 19;
} // namespace

class tst_TemperatureVoltageMapping : public QObject
{
    Q_OBJECT
private slots:
    void presetsInOrder();
    void presetVoltages_data();
    void presetVoltages();
    void currentValuesFollowController();
    void firstPresetIntoSensorRegisters();
    void sensorFlags();
};

void tst_TemperatureVoltageMapping::presetsInOrder()
{
    Corvane device;
    TemperatureVoltageMapping mapping(&device);
    mapping.loadMappings();
    // Importing twice must still leave a single Current Values entry, placed after the presets.
    mapping.importFromController();
    mapping.importFromController();
    QStringList names;
    for (const TemperatureSensor *s : qAsConst(mapping.sensors))
        names << s->getName();
    QCOMPARE(names, (QStringList{"10k ntc, B=3950", "10k ntc, B=3450", "10k ntc, Bafang",
                                 "Current Values"}));
}

void tst_TemperatureVoltageMapping::presetVoltages_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QVector<float>>("volts");
    QTest::newRow("B=3950") << 0 << QVector<float>{4.353f, 3.333f, 2.088f, 1.147f, 0.611f, 0.334f};
    QTest::newRow("B=3450") << 1 << QVector<float>{4.262f, 3.333f, 2.247f, 1.374f, 0.816f, 0.492f};
    QTest::newRow("third") << 2 << QVector<float>{4.482f, 3.750f, 2.752f, 1.812f, 1.132f, 0.703f};
}

void tst_TemperatureVoltageMapping::presetVoltages()
{
    QFETCH(int, index);
    QFETCH(QVector<float>, volts);
    Corvane device;
    TemperatureVoltageMapping mapping(&device);
    mapping.loadMappings();
    QCOMPARE(mapping.sensors.size(), 3);
    TemperatureSensor *s = mapping.sensors.at(index);
    QVERIFY(s->isValid());
    QVERIFY(s->isModified());
    for (int i = 0; i < 6; ++i)
        QCOMPARE(s->getVoltages()[i], volts.at(i)); // exact: the float nearest the text
}

void tst_TemperatureVoltageMapping::currentValuesFollowController()
{
    Corvane device;
    // The gain goes in before any voltage, because converting a voltage to its raw word depends on
    // it.
    device.getParameter(BmsGain)->setRawValue(1024);
    TemperatureVoltageMapping mapping(&device);
    mapping.importFromController();
    // loadMappings was not called, so the imported entry stands alone.
    QCOMPARE(mapping.sensors.size(), 1);
    // Gives the six registers 1.0, 1.5, 2.0, 2.5, 3.0 and 3.5.
    for (int i = 0; i < 6; ++i)
        device.getParameter(93 + i)->setValue(1.0 + i * 0.5);
    mapping.importFromController();
    QCOMPARE(mapping.sensors.size(), 1);
    for (int i = 0; i < 6; ++i) {
        // Compared with what the register gives back, not with the number set, since storing it as
        // a scaled integer can round it.
        QCOMPARE(mapping.sensors.last()->getVoltages()[i],
                 float(device.getParameter(93 + i)->getValue()));
    }
}

void tst_TemperatureVoltageMapping::firstPresetIntoSensorRegisters()
{
    // What the temperature page does with a chosen preset: the six voltages into 93 to 98.
    Corvane device;
    device.getParameter(BmsGain)->setRawValue(1024);
    TemperatureVoltageMapping mapping(&device);
    mapping.loadMappings();
    const float *v = mapping.sensors.first()->getVoltages();
    const std::array<double, 6> expected = {4.353, 3.333, 2.088, 1.147, 0.611, 0.334};
    for (int i = 0; i < 6; ++i) {
        Parameter *p = device.getParameter(93 + i);
        p->setValue(v[i]);
        // The integer raw word can lose digits as well, so the expected value goes through the
        // parameter's own rounding.
        QCOMPARE(p->getValue(), p->roundToDecimals(expected[i]));
    }
}

void tst_TemperatureVoltageMapping::sensorFlags()
{
    TemperatureSensor s;
    QVERIFY(!s.isValid());
    QVERIFY(!s.isModified());
    // -1.0 marks a point not yet set; the indexes run from 0 to 5.
    QCOMPARE(s.getVoltages()[5], -1.0f);
    s.setVoltage(6, 2.0f); // past the six points: ignored
    QVERIFY(!s.isValid());
    // One point is enough to make the sensor valid, and 0.0 counts as a voltage.
    s.setVoltage(3, 0.0f);
    QVERIFY(s.isValid());
    s.setVoltage(3, -1.0f);
    QVERIFY(s.isValid()); // never cleared
}

QTEST_GUILESS_MAIN(tst_TemperatureVoltageMapping)
#include "tst_temperaturevoltagemapping.moc"
