#pragma once

#include <QList>
#include <QObject>

class Corvane;
class TemperatureSensor;

// The temperature-sensor presets offered on the temperature page: the built-in curves, then
// "Current Values", which mirrors what the controller holds in registers 93 to 98.
class TemperatureVoltageMapping : public QObject
{
    Q_OBJECT
public:
    explicit TemperatureVoltageMapping(Corvane *device);
    ~TemperatureVoltageMapping() override;

    void loadMappings();

    // Owned; read directly by the main window.
    QList<TemperatureSensor *> sensors;

public slots:
    void importFromController();

private:
    Corvane *device;
};
