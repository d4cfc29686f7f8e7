/*
 * Turns successive snapshots of the serial ports into connect and disconnect signals. A one-second
 * timer or a filter change starts a poll, which asks the provider for the ports, compares their
 * names with knownPorts and stores the new snapshot before anything is emitted. With COM3 known
 * and only COM4 present, receivers get COM3 as disconnected, then COM4 and "none" as connected.
 */
#include "serialportlistener.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QScopedValueRollback>

#include <algorithm>

QMutex SerialPortListener::pollMutex;

namespace {

void sortByName(QList<SerialPortEntry> &ports)
{
    std::sort(ports.begin(), ports.end(), [](const SerialPortEntry &a, const SerialPortEntry &b) {
        return a.portName() < b.portName();
    });
}

} // namespace

SerialPortListener::SerialPortListener() : QObject(nullptr), provider(&SerialPortListener::systemPorts)
{
    // Queued connections need both types registered to carry the signals' arguments.
    qRegisterMetaType<SerialPortEntry>();
    qRegisterMetaType<QList<SerialPortEntry>>();
    timer = new QTimer(this);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, &SerialPortListener::onTimerFired);
    timer->start();
}

void SerialPortListener::setBluetoothFilter(bool enabled)
{
    bluetoothFilter = enabled;
    // Polls at once, so ports the filter now hides are reported as disconnected without waiting
    // for the tick.
    onTimerFired();
}

void SerialPortListener::setPortProvider(PortProvider newProvider)
{
    provider = std::move(newProvider);
}

QList<SerialPortEntry> SerialPortListener::systemPorts()
{
    QList<SerialPortEntry> ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports.append(SerialPortEntry(info));
    const QString extra = qEnvironmentVariable("CORVANE_EXTRA_PORTS");
    const QStringList paths = extra.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &path : paths) {
        if (QFileInfo::exists(path))
            ports.append(SerialPortEntry(path, QStringLiteral("Virtual serial port")));
    }
    return ports;
}

void SerialPortListener::onTimerFired()
{
    // A receiver that runs a nested event loop (any modal box) or turns the filter lets
    // another poll start while this one is still announcing: that poll skips its tick.
    if (polling)
        return;
    // Stays set through the emits below and is cleared on every way out.
    const QScopedValueRollback<bool> running(polling, true);

    QList<SerialPortEntry> connected;
    QList<SerialPortEntry> disconnected;
    {
        // Held only while the state changes, never while receivers run.
        QMutexLocker lock(&pollMutex);

        QHash<QString, SerialPortEntry> current;
        const QList<SerialPortEntry> available =
            provider ? provider() : QList<SerialPortEntry>();
        for (const SerialPortEntry &port : available) {
            // Without its first letter the text matches both "Bluetooth" and "bluetooth".
            if (bluetoothFilter && port.portName().contains(QLatin1String("luetooth")))
                continue;
            // Keyed by name: a port listed twice counts once, with the later entry kept.
            current.insert(port.portName(), port);
        }

        for (auto it = current.cbegin(); it != current.cend(); ++it) {
            if (!knownPorts.contains(it.key()) && !it.key().contains(QLatin1String("ttyS")))
                connected.append(it.value());
        }
        for (auto it = knownPorts.cbegin(); it != knownPorts.cend(); ++it) {
            if (!current.contains(it.key()))
                disconnected.append(it.value());
        }
        knownPorts = current;
    }
    // QHash has no defined order, so the lists are sorted before they are announced.
    sortByName(connected);
    sortByName(disconnected);
    // Added after the sort to stay last. The connected list is therefore never empty, and its
    // signal goes out on each completed poll, even when no port changed.
    connected.append(SerialPortEntry(QStringLiteral("none")));

    if (!disconnected.isEmpty())
        emit onDevicesDisconnected(disconnected);
    emit onDevicesConnected(connected);
}
