#pragma once

#include <QMetaType>
#include <QSerialPortInfo>
#include <QString>

// One serial port as the watcher reports it. Unlike QSerialPortInfo it can hold
// a port the toolkit does not enumerate (a pseudo-terminal or a network serial
// bridge given by its path), which QSerialPortInfo would turn into a null record.
class SerialPortEntry
{
public:
    SerialPortEntry() = default;
    explicit SerialPortEntry(const QString &name, const QString &description = QString())
        : name(name), descriptionText(description)
    {
    }
    explicit SerialPortEntry(const QSerialPortInfo &info)
        : name(info.portName()),
          descriptionText(info.description()),
          manufacturerText(info.manufacturer()),
          location(info.systemLocation())
    {
    }

    // The name the engine opens the port by.
    QString portName() const { return name; }
    QString description() const { return descriptionText; }
    QString manufacturer() const { return manufacturerText; }
    QString systemLocation() const { return location.isEmpty() ? name : location; }
    bool isNull() const { return name.isEmpty(); }

    bool operator==(const SerialPortEntry &other) const { return name == other.name; }

private:
    QString name;
    QString descriptionText;
    QString manufacturerText;
    QString location;
};

Q_DECLARE_METATYPE(SerialPortEntry)
