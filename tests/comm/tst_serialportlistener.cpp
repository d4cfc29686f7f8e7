/*
 * Checks how the listener turns successive port lists into connected and disconnected signals.
 * Most tests replace the system's port query with a provider that returns a chosen list, then
 * trigger a poll directly through onTimerFired() or setBluetoothFilter(), so results can be
 * compared right after the call. Receivers store the port names of each signal in lists that
 * outlive the call. The last two tests let the listener's own timer run, which needs an event
 * loop: one waits for the first tick, the other blocks a receiver in a loop of its own.
 */
#include "serialportlistener.h"

#include <QtTest>

namespace {

// Keeps the order of the ports, so comparing the result also checks the sorting of the
// announcement.
QStringList names(const QList<SerialPortEntry> &ports)
{
    QStringList list;
    for (const SerialPortEntry &p : ports)
        list << p.portName();
    return list;
}

QList<SerialPortEntry> entries(const QStringList &list)
{
    QList<SerialPortEntry> ports;
    for (const QString &name : list)
        ports << SerialPortEntry(name);
    return ports;
}

} // namespace

class tst_SerialPortListener : public QObject
{
    Q_OBJECT
private slots:
    void polls_data();
    void polls();
    void bluetoothFilter();
    void extraPorts();
    void timerPolls();
    void receiverWithNestedLoop();
};

// A poll announces only ports that are new since the one before and closes the list with "none".
// With COM7 present in the second and third poll, the three announcements are {none}, {COM7, none}
// and {none}. A loss is signalled only when there is one, so the disconnected column holds one
// list per loss, not per poll.
void tst_SerialPortListener::polls_data()
{
    // Each poll: the ports present, what it announces as connected and as disconnected.
    QTest::addColumn<QList<QStringList>>("present");
    QTest::addColumn<QList<QStringList>>("connected");
    QTest::addColumn<QList<QStringList>>("disconnected");

    using L = QList<QStringList>;
    QTest::newRow("no ports") << L{{}, {}} << L{{"none"}, {"none"}} << L{};
    QTest::newRow("plugged once, announced once")
        << L{{}, {"COM7"}, {"COM7"}} << L{{"none"}, {"COM7", "none"}, {"none"}} << L{};
    QTest::newRow("unplugged") << L{{"COM7"}, {}} << L{{"COM7", "none"}, {"none"}}
                               << L{{"COM7"}};
    QTest::newRow("ascending names")
        << L{{"ttyUSB1", "COM3", "ttyACM0"}}
        << L{{"COM3", "ttyACM0", "ttyUSB1", "none"}} << L{};
    QTest::newRow("ttyS never announced, but reported gone")
        << L{{"ttyS0", "ttyUSB0"}, {"ttyUSB0"}} << L{{"ttyUSB0", "none"}, {"none"}}
        << L{{"ttyS0"}};
}

void tst_SerialPortListener::polls()
{
    QFETCH(QList<QStringList>, present);
    QFETCH(QList<QStringList>, connected);
    QFETCH(QList<QStringList>, disconnected);

    SerialPortListener watcher;
    int poll = 0;
    // The provider captures poll by reference, so advancing the loop counter is what changes the
    // ports the listener sees. An index past the end would give an empty list.
    watcher.setPortProvider([&] { return entries(present.value(poll)); });
    QList<QStringList> gotConnected;
    QList<QStringList> gotDisconnected;
    QStringList order;
    connect(&watcher, &SerialPortListener::onDevicesConnected, [&](const QList<SerialPortEntry> &p) {
        gotConnected << names(p);
        order << "connected";
    });
    connect(&watcher, &SerialPortListener::onDevicesDisconnected,
            [&](const QList<SerialPortEntry> &p) {
                gotDisconnected << names(p);
                order << "disconnected";
            });
    // The loop has to use the outer poll variable; a counter declared here would leave the
    // provider stuck on the first list.
    for (poll = 0; poll < present.size(); ++poll)
        watcher.onTimerFired();
    QCOMPARE(gotConnected, connected);
    QCOMPARE(gotDisconnected, disconnected);
    // A poll that reports a loss does so before its announcement.
    if (!disconnected.isEmpty())
        QCOMPARE(order.mid(order.size() - 2), (QStringList{"disconnected", "connected"}));
}

void tst_SerialPortListener::bluetoothFilter()
{
    SerialPortListener watcher;
    watcher.setPortProvider([] { return entries({"COM4 Bluetooth", "bluetooth-serial", "COM1"}); });
    QList<QStringList> connected;
    QList<QStringList> disconnected;
    connect(&watcher, &SerialPortListener::onDevicesConnected,
            [&](const QList<SerialPortEntry> &p) { connected << names(p); });
    connect(&watcher, &SerialPortListener::onDevicesDisconnected,
            [&](const QList<SerialPortEntry> &p) { disconnected << names(p); });

    watcher.setBluetoothFilter(false); // polls at once
    QCOMPARE(connected.size(), 1);
    // Sorting is case-sensitive: "C" comes before "b", so "COM4 Bluetooth" precedes
    // "bluetooth-serial".
    QCOMPARE(connected.last(), (QStringList{"COM1", "COM4 Bluetooth", "bluetooth-serial", "none"}));
    // Turning the filter on also polls at once. Both names containing "bluetooth", in either case,
    // drop out and are reported as gone, while COM1 is already known, which leaves just "none" to
    // announce.
    watcher.setBluetoothFilter(true);
    const QList<QStringList> gone = {{"COM4 Bluetooth", "bluetooth-serial"}};
    QCOMPARE(disconnected, gone);
    QCOMPARE(connected.last(), QStringList{"none"});
}

void tst_SerialPortListener::extraPorts()
{
    // Pseudo-terminals and bridges reach the selector through the environment.
    QTemporaryDir dir;
    const QString a = dir.filePath("ttyA");
    const QString b = dir.filePath("ttyB");
    QFile(a).open(QIODevice::WriteOnly);
    // The variable holds a colon-separated list. It names one existing file, one missing path and,
    // through the trailing colons, empty entries.
    qputenv("CORVANE_EXTRA_PORTS", (a + ":" + b + "::").toLocal8Bit());
    SerialPortListener watcher;
    QList<QStringList> connected;
    QList<QStringList> disconnected;
    connect(&watcher, &SerialPortListener::onDevicesConnected,
            [&](const QList<SerialPortEntry> &p) { connected << names(p); });
    connect(&watcher, &SerialPortListener::onDevicesDisconnected,
            [&](const QList<SerialPortEntry> &p) { disconnected << names(p); });
    // No provider is set here, so real ports of the machine may appear too; hence contains()
    // instead of comparing the whole list.
    watcher.onTimerFired();
    QVERIFY(connected.last().contains(a));
    QVERIFY(!connected.last().contains(b)); // not there
    QCOMPARE(connected.last().last(), QString("none"));
    const QList<SerialPortEntry> ports = SerialPortListener::systemPorts();
    const auto it = std::find_if(ports.begin(), ports.end(),
                                 [&](const SerialPortEntry &p) { return p.portName() == a; });
    QVERIFY(it != ports.end());
    QVERIFY(!it->isNull());
    QCOMPARE(it->systemLocation(), a);

    // Deleting the file stands for unplugging: the path is still in the variable, but the next
    // poll must report it as disconnected.
    QFile::remove(a);
    watcher.onTimerFired();
    const QList<QStringList> gone = {{a}};
    QCOMPARE(disconnected, gone);
    qunsetenv("CORVANE_EXTRA_PORTS");
}

void tst_SerialPortListener::timerPolls()
{
    SerialPortListener watcher;
    // Even an empty poll announces "none", so the signal is proof of a tick without any port being
    // present.
    watcher.setPortProvider([] { return QList<SerialPortEntry>(); });
    QSignalSpy spy(&watcher, &SerialPortListener::onDevicesConnected);
    // The first poll comes one period after construction.
    QVERIFY2(spy.wait(10000), "the watcher did not poll by itself in 10 s");
}

void tst_SerialPortListener::receiverWithNestedLoop()
{
    // A receiver that shows a modal box runs a nested event loop, in which the next tick
    // fires; it may also turn the filter. Neither may block, and no poll runs inside another.
    SerialPortListener listener;
    QStringList present{"COM1"};
    listener.setPortProvider([&] { return entries(present); });
    int depth = 0;
    int deepest = 0;
    QList<QStringList> announced;
    bool nested = false;
    connect(&listener, &SerialPortListener::onDevicesConnected,
            [&](const QList<SerialPortEntry> &ports) {
                // A poll started from inside this receiver would enter it again and raise depth to
                // 2, which deepest would keep for the check after the loop.
                ++depth;
                deepest = qMax(deepest, depth);
                announced << names(ports);
                // Only the first announcement opens a nested loop; the later one must just be
                // recorded.
                if (!nested) {
                    nested = true;
                    present << "COM2";
                    listener.setBluetoothFilter(true);
                    QEventLoop loop;
                    QTimer::singleShot(1300, &loop, &QEventLoop::quit);
                    loop.exec();
                }
                --depth;
            });
    // This call polls at once and returns only after the receiver's 1.3 s loop has ended, so
    // exactly one announcement may exist by then, although COM2 was added meanwhile.
    listener.setBluetoothFilter(false);
    QCOMPARE(deepest, 1);
    QCOMPARE(announced, (QList<QStringList>{{"COM1", "none"}}));
    // The skipped ticks lose nothing: the next poll announces what changed meanwhile.
    QVERIFY(QTest::qWaitFor([&] { return announced.size() >= 2; }, 30000));
    QCOMPARE(announced.at(1), (QStringList{"COM2", "none"}));
}

// The timers and event loops need an application object, but no test here needs a GUI.
QTEST_GUILESS_MAIN(tst_SerialPortListener)
#include "tst_serialportlistener.moc"
