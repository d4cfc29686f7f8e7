/*
 * Stores a curve point by point, ignoring indexes outside 0 to 5; 0.0 volts makes it valid, the
 * initial -1.0 does not.
 */
#include "temperaturesensor.h"

TemperatureSensor::TemperatureSensor(QObject *parent) : QObject(parent) {}

void TemperatureSensor::setVoltage(int index, float volts)
{
    if (index < 0 || index >= PointCount)
        return;
    voltages[index] = volts;
    for (float v : voltages) {
        if (v >= 0.0f)
            valid = true;
    }
}

void TemperatureSensor::setName(const QString &newName)
{
    name = newName;
    modified = true;
}
