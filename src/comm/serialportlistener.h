#pragma once

#include "serialportentry.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>

#include <functional>

// Polls the serial ports once a second and reports which appeared and which
// disappeared since the last poll. Built-in "ttyS" ports are never announced.
class SerialPortListener : public QObject
{
    Q_OBJECT
public:
    using PortProvider = std::function<QList<SerialPortEntry>()>;

    SerialPortListener();

    void setBluetoothFilter(bool enabled);
    // Replaces the operating system's port list, for tests.
    void setPortProvider(PortProvider provider);

    // The toolkit's ports plus the paths listed in CORVANE_EXTRA_PORTS (":"-separated)
    // that exist: pseudo-terminals and bridges the toolkit cannot enumerate.
    static QList<SerialPortEntry> systemPorts();

signals:
    void onDevicesConnected(const QList<SerialPortEntry> &ports);
    void onDevicesDisconnected(const QList<SerialPortEntry> &ports);

public slots:
    void onTimerFired();

private:
    QTimer *timer;
    QHash<QString, SerialPortEntry> knownPorts;
    bool bluetoothFilter = false;
    PortProvider provider;
    bool polling = false;

    static QMutex pollMutex;
};
