/*
 * Builds the preset list from a JSON resource and keeps one further entry filled from the
 * controller's parameters. loadMappings() appends, so it belongs before importFromController(),
 * which recognises its own entry only in last place. The sensors have no QObject parent and live
 * until the destructor deletes them.
 */
#include "temperaturevoltagemapping.h"

#include "corvane.h"
#include "parameter.h"
#include "temperaturesensor.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

// Stays outside any namespace, as Q_INIT_RESOURCE requires.
static void initFilesResources()
{
    Q_INIT_RESOURCE(files);
}

namespace {

// Registers 93 to 98: the sensor voltage at 0, 25, ... 125 degrees Celsius.
constexpr int FirstSensorVoltageRegister = 93;
const QString CurrentValuesName = QStringLiteral("Current Values");

} // namespace

TemperatureVoltageMapping::TemperatureVoltageMapping(Corvane *device)
    : QObject(nullptr), device(device)
{
    initFilesResources();
}

TemperatureVoltageMapping::~TemperatureVoltageMapping()
{
    qDeleteAll(sensors);
}

void TemperatureVoltageMapping::loadMappings()
{
    QFile file(QStringLiteral(":/temperature_voltage_map.json"));
    QByteArray content;
    if (file.open(QIODevice::ReadOnly))
        content = file.readAll();
    else
        qDebug() << "Could not open JSON file.";
    const QJsonDocument document = QJsonDocument::fromJson(content);
    file.close();
    QJsonObject presets;
    if (document.isObject())
        presets = document.object();
    else
        qDebug() << "Document is not object. Abort.";

    // A failed read or parse leaves presets empty, so nothing is appended. QJsonObject iterates in
    // key order, not in the order of the file.
    for (auto it = presets.constBegin(); it != presets.constEnd(); ++it) {
        const QJsonObject preset = it.value().toObject();
        auto *sensor = new TemperatureSensor;
        sensor->setName(preset.value(QStringLiteral("name")).toString());
        const QJsonObject mappings = preset.value(QStringLiteral("mappings")).toObject();
        // A sensor has six points: further keys are ignored.
        const int points = qMin(mappings.size(), int(TemperatureSensor::PointCount));
        for (int j = 0; j < points; ++j) {
            // Keys are temperatures: j = 3 looks up "75". A missing key gives 0.0, which counts as
            // a known point, while points beyond the number of keys stay at -1.0.
            const double volts = mappings.value(QString::number(25 * j)).toDouble(0.0);
            sensor->setVoltage(j, float(volts));
        }
        sensors.append(sensor);
    }
}

void TemperatureVoltageMapping::importFromController()
{
    TemperatureSensor *current = nullptr;
    // A repeated import updates the same object instead of adding a second entry.
    if (!sensors.isEmpty() && sensors.last()->getName() == CurrentValuesName) {
        current = sensors.last();
    } else {
        current = new TemperatureSensor;
        current->setName(CurrentValuesName);
        sensors.append(current);
    }
    for (int i = 0; i < TemperatureSensor::PointCount; ++i) {
        const Parameter *p = device->getParameter(FirstSensorVoltageRegister + i);
        current->setVoltage(i, float(p->getValue()));
    }
}
