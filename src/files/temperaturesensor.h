#pragma once

#include <QObject>
#include <QString>

// A named thermistor curve: the sensor voltage at 0, 25, 50, 75, 100 and 125 degrees Celsius.
class TemperatureSensor : public QObject
{
    Q_OBJECT
public:
    static constexpr int PointCount = 6;

    explicit TemperatureSensor(QObject *parent = nullptr);

    // The six points, coldest first.
    float *getVoltages() { return voltages; }
    void setVoltage(int index, float volts);
    QString getName() const { return name; }
    void setName(const QString &newName);
    bool isModified() const { return modified; }
    bool isValid() const { return valid; }

private:
    bool modified = false;
    // Set once any point is known (zero or more volts); never cleared.
    bool valid = false;
    QString name;
    float voltages[PointCount] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
};
