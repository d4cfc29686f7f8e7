// Checks the simulated controller the engine tests rely on, from the program's side of the line:
// a plain QSerialPort that opens the port for every message, as the program does.

#include "controllersim.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QtTest/QtTest>

#include <unistd.h>

namespace {

// Read 10 registers from address 0, and the controller's answer with registers 0..9 = 1000..1009.
const QByteArray kRead10 = QByteArray::fromHex("01030000000ac5cd");
// Address 1, function 3, byte count 0x14 = 20, ten registers high byte first (0x03e8 = 1000 to
// 0x03f1 = 1009), then the CRC low byte first.
const QByteArray kRead10Reply = QByteArray::fromHex(
    "010314 03e8 03e9 03ea 03eb 03ec 03ed 03ee 03ef 03f0 03f1 c764");

struct Exchange
{
    bool opened = false;
    QByteArray reply;
    qint64 firstByteMs = -1;
};

// Length a well-formed reply starting with these bytes has (function 3, 16 or an exception).
int replyLength(const QByteArray& r)
{
    // The length is not known yet. 1000 is more than a reply can have (at most 5 + 255 bytes for
    // function 3), so transact() goes on waiting as for an unfinished one.
    if (r.size() < 3)
        return 1000;
    const quint8 fc = quint8(r.at(1));
    if (fc & 0x80)
        return 5;
    // Address, function, count and CRC make 5; a count of 20 gives the 25 bytes of kRead10Reply.
    if (fc == 3)
        return 5 + quint8(r.at(2));
    // A write is answered by address, function, start, register count and CRC: 1 + 1 + 2 + 2 + 2
    // bytes.
    return fc == 16 ? 8 : 1000;
}

// One message the way the program sends it: open, clear, write, collect the answer, close.
Exchange transact(const QString& port, const QByteArray& request, int waitMs = 300)
{
    Exchange ex;
    QSerialPort sp;
    sp.setPortName(port);
    sp.setBaudRate(QSerialPort::Baud115200);
    sp.setDataBits(QSerialPort::Data8);
    sp.setParity(QSerialPort::NoParity);
    sp.setStopBits(QSerialPort::OneStop);
    sp.setFlowControl(QSerialPort::NoFlowControl);
    // opened stays false, so a caller can tell a port that failed from a controller that kept
    // silent.
    if (!sp.open(QIODevice::ReadWrite)) {
        qWarning("open %s: %s", qPrintable(port), qPrintable(sp.errorString()));
        return ex;
    }
    ex.opened = true;
    // Drops what an earlier exchange left in the line; reopenBetweenRequests() shows such a reply
    // turning up without it.
    sp.clear();
    QElapsedTimer clock;
    clock.start();
    sp.write(request);
    sp.waitForBytesWritten(1000);
    // A pty delivers a reply at once: after its first byte, 50 ms of quiet ends it, or 5 ms once
    // as many bytes as a well-formed reply has are there (spoiled replies take the long way).
    int slice = waitMs;
    while (sp.waitForReadyRead(slice)) {
        if (ex.firstByteMs < 0)
            ex.firstByteMs = clock.elapsed();
        ex.reply += sp.readAll();
        // Only the length is judged. A reply with a wrong CRC is complete and gets 5 ms; one cut
        // to 5 of 25 bytes gets 50 ms, since its count byte still announces 20.
        slice = ex.reply.size() >= replyLength(ex.reply) ? 5 : 50;
    }
    ex.reply += sp.readAll();
    sp.close();
    return ex;
}

QByteArray hex(const char* text)
{
    return ControllerSim::fromHex(text);
}

int childProcessCount()
{
    // Children still in the process table, zombies included.
    int n = 0;
    const QString me = QString::number(::getpid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may have ended since the listing, and folders such as /proc/sys have no stat
        // file; both are passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        // A line reads "42 (name) S 17 ...". The name may hold blanks and brackets, so splitting
        // begins after the last bracket and its blank: field 0 is then the state, field 1 the
        // parent's pid.
        const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == me.toLatin1())
            ++n;
    }
    return n;
}

// Picks the simulator call that a row of faults_data() makes in faults(). RawCrc and RawPlain send
// the same bytes, with and without a CRC added.
enum Knob { Silent, Drop, Crc, Truncate, Exception, Address, RawCrc, RawPlain };

} // namespace

// One simulator serves the slots, but QtTest runs init() and cleanup() around each test function
// and each data row, so registers, faults and the frame log start afresh every time. A test may
// therefore leave faults set or the simulator stopped.
class TestControllerSim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void crc16_data();
    void crc16();
    void readFrame();
    void writeThenReadBack();
    void faults_data();
    void faults();
    void refusedRequest();
    void faultsByBeginning();
    void delay_data();
    void delay();
    void flashReadback_data();
    void flashReadback();
    void frameLog();
    void reopenBetweenRequests();
    void startStopLeavesNothing();

private:
    ControllerSim m_sim;
};

void TestControllerSim::init()
{
    QString error;
    QVERIFY2(m_sim.start(&error), qPrintable(error));
    // These values make kRead10Reply the right answer. Registers not set here read 0 after a
    // start, which faultsByBeginning() relies on for register 101.
    QVERIFY(m_sim.setRegisters(0, {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009}));
}

void TestControllerSim::cleanup()
{
    m_sim.stop();
}

void TestControllerSim::crc16_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("crc");
    QTest::newRow("check value 0x4b37") << QByteArray("123456789") << hex("374b");
    QTest::newRow("read 10 @0") << hex("01030000000a") << hex("c5cd");
    QTest::newRow("write echo") << hex("011000640003") << hex("c1d7");
}

void TestControllerSim::crc16()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, crc);
    QCOMPARE(ControllerSim::crc16(data), crc);
    QCOMPARE(ControllerSim::withCrc(data), data + crc);
}

void TestControllerSim::readFrame()
{
    QCOMPARE(kRead10Reply.size(), 25);
    const Exchange ex = transact(m_sim.portPath(), kRead10);
    QVERIFY(ex.opened);
    QCOMPARE(ex.reply.toHex(' '), kRead10Reply.toHex(' '));
}

void TestControllerSim::writeThenReadBack()
{
    const QByteArray write3 = hex("01100064000306 1234 beef 002a 825f");
    QCOMPARE(transact(m_sim.portPath(), write3).reply, hex("011000640003c1d7"));
    QCOMPARE(m_sim.registerValues(100, 3), QVector<quint16>({0x1234, 0xbeef, 0x002a}));
    QCOMPARE(transact(m_sim.portPath(), ControllerSim::withCrc(hex("010300640003"))).reply,
             hex("010306 1234beef002a 07c1"));

    // A refused write changes nothing.
    QVERIFY(m_sim.setRegisters(100, {0, 0, 0}));
    // The next request is answered with exception 2; the function comes back as 0x10 | 0x80 =
    // 0x90.
    QVERIFY(m_sim.exceptionReply(1, 2));
    QCOMPARE(transact(m_sim.portPath(), write3).reply, ControllerSim::withCrc(hex("019002")));
    // The write, had it been executed, would have left 0xbeef here. The registers were zeroed
    // above because the first write had already put these values in them.
    QCOMPARE(m_sim.registerValue(101), quint16(0));
}

void TestControllerSim::faults_data()
{
    QTest::addColumn<int>("knob");
    // Request, counted from 1, at which the fault sets in; for Silent and Drop it is 1 because
    // they act at once.
    QTest::addColumn<int>("nth");
    // Meaning depends on the knob: requests to drop, bytes to keep, exception code or sender's
    // address; 0 in rows that do not use it.
    QTest::addColumn<int>("arg");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("faulty"); // consecutive exchanges from nth that get `expected`

    QByteArray badCrc = kRead10Reply;
    // Inverts the last CRC byte, 0x64 to 0x9b; the length and the rest stay right.
    badCrc[badCrc.size() - 1] = char(badCrc.at(badCrc.size() - 1) ^ 0xff);
    // All but the address is as it should be: the 22 bytes between address and old CRC are kept,
    // and a new CRC is worked out over address 2 and them.
    const QByteArray foreign = ControllerSim::withCrc(
        QByteArray(1, '\x02') + kRead10Reply.mid(1, kRead10Reply.size() - 3));
    // Announces 2 data bytes where a read of ten registers calls for 20.
    const QByteArray shortRaw = hex("0103020000");

    // Silence does not run out on its own; faults() lifts it after these two exchanges.
    QTest::newRow("silent") << int(Silent) << 1 << 0 << QByteArray() << QByteArray() << 2;
    QTest::newRow("drop 2") << int(Drop) << 1 << 2 << QByteArray() << QByteArray() << 2;
    QTest::newRow("crc of 2nd") << int(Crc) << 2 << 0 << QByteArray() << badCrc << 1;
    QTest::newRow("truncate 2nd to 5") << int(Truncate) << 2 << 5 << QByteArray()
                                       << kRead10Reply.left(5) << 1;
    QTest::newRow("reply lost") << int(Truncate) << 1 << 0 << QByteArray() << QByteArray() << 1;
    QTest::newRow("exception 4") << int(Exception) << 1 << 4 << QByteArray()
                                 << ControllerSim::withCrc(hex("018304")) << 1;
    QTest::newRow("exception 0x20") << int(Exception) << 1 << 0x20 << QByteArray()
                                    << ControllerSim::withCrc(hex("018320")) << 1;
    QTest::newRow("from address 2") << int(Address) << 1 << 2 << QByteArray() << foreign << 1;
    QTest::newRow("raw, wrong count") << int(RawCrc) << 1 << 0 << shortRaw
                                      << ControllerSim::withCrc(shortRaw) << 1;
    QTest::newRow("raw, no crc") << int(RawPlain) << 1 << 0 << shortRaw << shortRaw << 1;
}

void TestControllerSim::faults()
{
    QFETCH(int, knob);
    QFETCH(int, nth);
    QFETCH(int, arg);
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, expected);
    QFETCH(int, faulty);

    switch (Knob(knob)) {
    case Silent: QVERIFY(m_sim.setSilent(true)); break;
    case Drop: QVERIFY(m_sim.dropRequests(arg)); break;
    case Crc: QVERIFY(m_sim.corruptCrc(nth)); break;
    case Truncate: QVERIFY(m_sim.truncateReply(nth, arg)); break;
    case Exception: QVERIFY(m_sim.exceptionReply(nth, arg)); break;
    case Address: QVERIFY(m_sim.replyFromAddress(nth, arg)); break;
    case RawCrc: QVERIFY(m_sim.rawReply(nth, raw, true)); break;
    case RawPlain: QVERIFY(m_sim.rawReply(nth, raw, false)); break;
    }

    // One exchange more than the fault lasts, to see it end. For "crc of 2nd", nth 2 and faulty 1
    // give 3 exchanges: good, spoiled, good.
    const int total = nth + faulty;
    for (int i = 1; i <= total; ++i) {
        if (i == total && knob == Silent)
            QVERIFY(m_sim.setSilent(false));
        const bool spoiled = i >= nth && i < nth + faulty;
        // Nothing coming back is the point of some rows: do not wait long for it.
        const int waitMs = spoiled && expected.isEmpty() ? 100 : 300;
        const Exchange ex = transact(m_sim.portPath(), kRead10, waitMs);
        QVERIFY(ex.opened);
        QCOMPARE(ex.reply.toHex(' '), (spoiled ? expected : kRead10Reply).toHex(' '));
    }
    QCOMPARE(m_sim.requestCount(), total);
    // Dropped and silenced requests are logged all the same.
    QList<QByteArray> sent;
    for (int i = 0; i < total; ++i)
        sent.append(kRead10);
    QCOMPARE(m_sim.requests(), sent);
}

// Refused from its second asking on, a request asked again at once counting for none.
void TestControllerSim::refusedRequest()
{
    const QByteArray read100 = hex("010300640003");
    const QByteArray refusedReply = ControllerSim::withCrc(hex("018302"));
    // Asked before refuse() is set and so not counted: the first read100 in the table below still
    // gets a good reply.
    const QByteArray goodReply = transact(m_sim.portPath(), ControllerSim::withCrc(read100)).reply;
    QVERIFY(m_sim.refuse(2, 2, read100));
    // Repeats with nothing between them make one asking. Entries 2 and 3 are the first, 5 and 6
    // the second, 8 the third; the kRead10 entries are what separates them.
    const QList<QPair<QByteArray, QByteArray>> exchanges = {
        {kRead10, kRead10Reply}, {read100, goodReply},    {read100, goodReply},
        {kRead10, kRead10Reply}, {read100, refusedReply}, {read100, refusedReply},
        {kRead10, kRead10Reply}, {read100, refusedReply},
    };
    for (const auto& e : exchanges) {
        const QByteArray request = e.first == kRead10 ? kRead10 : ControllerSim::withCrc(e.first);
        QCOMPARE(transact(m_sim.portPath(), request).reply.toHex(' '), e.second.toHex(' '));
    }
    QVERIFY(m_sim.clearFaults());
    QCOMPARE(transact(m_sim.portPath(), ControllerSim::withCrc(read100)).reply.toHex(' '),
             goodReply.toHex(' '));
}

// The next requests that begin with given bytes lose their replies (executed) or are refused
// (not executed); other requests pass, and the frame log keeps requests and replies in order.
void TestControllerSim::faultsByBeginning()
{
    const QByteArray write100 = ControllerSim::withCrc(hex("01100064000102 002a"));
    const QByteArray write101 = ControllerSim::withCrc(hex("01100065000102 0007"));
    const QByteArray written100 = ControllerSim::withCrc(hex("0110006400 01"));
    const QByteArray written101 = ControllerSim::withCrc(hex("0110006500 01"));
    const QByteArray refused = ControllerSim::withCrc(hex("019004"));
    // Address, function and start register are enough to match, so a write to 100 is caught
    // whatever its value, and one to 101 (0x65) is not.
    QVERIFY(m_sim.loseReplies(2, hex("01100064")));
    QVERIFY(m_sim.refuseNext(1, 4, hex("01100065")));
    m_sim.clearLog();
    QCOMPARE(transact(m_sim.portPath(), write100, 100).reply, QByteArray());
    QCOMPARE(m_sim.registerValue(100), quint16(0x2a));
    QCOMPARE(transact(m_sim.portPath(), kRead10).reply, kRead10Reply);
    QCOMPARE(transact(m_sim.portPath(), write101).reply.toHex(' '), refused.toHex(' '));
    QCOMPARE(m_sim.registerValue(101), quint16(0));
    // The second of the two lost replies: the read and the write to 101 in between used none up.
    QCOMPARE(transact(m_sim.portPath(), write100, 100).reply, QByteArray());
    // Spent: answered and executed again.
    QCOMPARE(transact(m_sim.portPath(), write100).reply.toHex(' '), written100.toHex(' '));
    QCOMPARE(transact(m_sim.portPath(), write101).reply.toHex(' '), written101.toHex(' '));
    QCOMPARE(m_sim.registerValue(101), quint16(7));

    QStringList log;
    for (const ControllerSim::Frame& f : m_sim.frames())
        log << QString::fromLatin1((f.request ? "> " : "< ") + f.bytes.toHex(' '));
    // Six requests and four replies: a lost reply leaves no "< " entry, so the first two write100
    // requests stand without an answer. A refusal is a reply and is logged.
    const QStringList expected = {
        "> " + write100.toHex(' '),    "> " + kRead10.toHex(' '),   "< " + kRead10Reply.toHex(' '),
        "> " + write101.toHex(' '),    "< " + refused.toHex(' '),   "> " + write100.toHex(' '),
        "> " + write100.toHex(' '),    "< " + written100.toHex(' '), "> " + write101.toHex(' '),
        "< " + written101.toHex(' ')};
    QCOMPARE(log, expected);

    // Cleared with the other faults.
    QVERIFY(m_sim.loseReplies(5, hex("0103")));
    QVERIFY(m_sim.clearFaults());
    QCOMPARE(transact(m_sim.portPath(), kRead10).reply, kRead10Reply);
}

void TestControllerSim::delay_data()
{
    QTest::addColumn<int>("allMs");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("nthMs");
    QTest::addColumn<QString>("slow"); // one character per exchange: 1 = delayed

    // A delay far beyond what a busy machine adds to a reply, so that a delayed reply and one
    // sent at once cannot be taken for each other.
    QTest::newRow("every reply") << 1000 << 0 << 0 << QStringLiteral("11");
    QTest::newRow("only the 2nd") << 0 << 2 << 1000 << QStringLiteral("010");
}

void TestControllerSim::delay()
{
    QFETCH(int, allMs);
    QFETCH(int, nth);
    QFETCH(int, nthMs);
    QFETCH(QString, slow);

    if (allMs)
        QVERIFY(m_sim.setDelay(allMs));
    if (nth)
        QVERIFY(m_sim.delayReply(nth, nthMs));
    for (const QChar c : slow) {
        const Exchange ex = transact(m_sim.portPath(), kRead10, 5000);
        QCOMPARE(ex.reply, kRead10Reply);
        // The clock starts before the write, so a reply held back 1000 ms cannot measure less. A
        // time between 500 and 999 ms fails in either case.
        if (c == QLatin1Char('1'))
            QVERIFY2(ex.firstByteMs >= 1000, qPrintable(QString::number(ex.firstByteMs)));
        else
            QVERIFY2(ex.firstByteMs < 500, qPrintable(QString::number(ex.firstByteMs)));
    }
}

void TestControllerSim::flashReadback_data()
{
    QTest::addColumn<int>("readback"); // -1: the controller's default
    QTest::addColumn<int>("busyMs");
    QTest::addColumn<int>("firstRead");
    QTest::addColumn<int>("laterRead");

    QTest::newRow("saved") << -1 << 0 << 4096 << 4096;
    QTest::newRow("refused") << 0 << 0 << 0 << 0;
    // For 300 ms the register still gives the 32767 (0x7fff) written to it, then 4096.
    QTest::newRow("busy, then saved") << 4096 << 300 << 32767 << 4096;
}

void TestControllerSim::flashReadback()
{
    QFETCH(int, readback);
    QFETCH(int, busyMs);
    QFETCH(int, firstRead);
    QFETCH(int, laterRead);

    // 0 is a real readback value (the "refused" row), so only -1 leaves the default in place.
    if (readback >= 0)
        QVERIFY(m_sim.setFlashReadback(readback, busyMs));
    const QByteArray save = ControllerSim::withCrc(hex("011001ff0001027fff"));
    // The same answer in all three rows: only reading the register back tells how the save went.
    QCOMPARE(transact(m_sim.portPath(), save).reply, ControllerSim::withCrc(hex("011001ff0001")));

    const QByteArray read511 = ControllerSim::withCrc(hex("010301ff0001"));
    // Two data bytes, high byte first: 4096 = 0x1000 becomes 10 00.
    auto readReply = [](int v) {
        return ControllerSim::withCrc(hex("010302") + QByteArray(1, char(v >> 8))
                                      + QByteArray(1, char(v & 0xff)));
    };
    // In the busy row this read has to reach the simulator within 300 ms of the save.
    QCOMPARE(transact(m_sim.portPath(), read511).reply, readReply(firstRead));
    if (busyMs)
        QTest::qWait(busyMs + 100);
    QCOMPARE(transact(m_sim.portPath(), read511).reply, readReply(laterRead));
    QCOMPARE(m_sim.registerValue(511), quint16(laterRead));
}

void TestControllerSim::frameLog()
{
    m_sim.clearLog();
    const QByteArray otherSlave = ControllerSim::withCrc(hex("02030000000a"));
    const QByteArray badCrc = hex("01030000000ac5ce");
    QCOMPARE(transact(m_sim.portPath(), kRead10).reply, kRead10Reply);
    QCOMPARE(transact(m_sim.portPath(), otherSlave, 100).reply, QByteArray());
    QCOMPARE(transact(m_sim.portPath(), badCrc, 100).reply, QByteArray());
    // The request after one for another slave is still answered.
    QCOMPARE(transact(m_sim.portPath(), kRead10).reply, kRead10Reply);

    // Four requests, two replies: the log also keeps requests that are not answered.
    QCOMPARE(m_sim.requests(), QList<QByteArray>({kRead10, otherSlave, badCrc, kRead10}));
    QCOMPARE(m_sim.replies(), QList<QByteArray>({kRead10Reply, kRead10Reply}));
    QCOMPARE(m_sim.requestCount(), 4);
    m_sim.clearLog();
    QCOMPARE(m_sim.requests(), QList<QByteArray>());
    QCOMPARE(m_sim.requestCount(), 0);
}

void TestControllerSim::reopenBetweenRequests()
{
    for (int i = 0; i < 20; ++i) {
        const quint16 v = quint16(0x100 + i);
        const QByteArray write = ControllerSim::withCrc(
            hex("0110012c000102") + QByteArray(1, char(v >> 8)) + QByteArray(1, char(v & 0xff)));
        QCOMPARE(transact(m_sim.portPath(), write).reply,
                 ControllerSim::withCrc(hex("0110012c0001")));
        QCOMPARE(transact(m_sim.portPath(), kRead10).reply, kRead10Reply);
    }
    // The last round, i = 19, wrote 0x100 + 19 = 0x113 to register 0x012c = 300.
    QCOMPARE(m_sim.registerValue(300), quint16(0x113));
    QCOMPARE(m_sim.requestCount(), 40);

    // A reply that comes after the port was closed waits in the line for the next open: only
    // clear() after opening keeps it from being taken for the answer to the next request.
    for (const bool clearAfterOpen : {false, true}) {
        QVERIFY(m_sim.delayReply(1, 150));
        // Gives up after 20 ms and closes the port, well before the reply is due at 150 ms.
        QCOMPARE(transact(m_sim.portPath(), kRead10, 20).reply, QByteArray());
        QVERIFY(m_sim.sync()); // the late reply has gone out
        QTest::qWait(100);     // and socat has passed it on
        QSerialPort sp(m_sim.portPath());
        QVERIFY(sp.open(QIODevice::ReadWrite));
        if (clearAfterOpen)
            QVERIFY(sp.clear());
        QByteArray stale;
        // Without clear() the loop has up to 200 ms to collect the old reply, which also empties
        // the line for the second round. With it, 50 ms of quiet will do, as the reply was already
        // in the line.
        while (sp.waitForReadyRead(clearAfterOpen ? 50 : 200))
            stale += sp.readAll();
        QCOMPARE(stale, clearAfterOpen ? QByteArray() : kRead10Reply);
    }
}

void TestControllerSim::startStopLeavesNothing()
{
    m_sim.stop();
    QCOMPARE(childProcessCount(), 0);
    ControllerSim other;
    for (int round = 0; round < 3; ++round) {
        QString error;
        QVERIFY2(other.start(&error), qPrintable(error));
        const QString dir = QFileInfo(other.portPath()).path();
        QVERIFY(QFileInfo::exists(other.portPath()));
        QCOMPARE(childProcessCount(), 2); // socat and the simulator
        // init() fills only m_sim, so this freshly started simulator answers with ten registers of
        // 0, which are 20 bytes.
        QCOMPARE(transact(other.portPath(), kRead10).reply,
                 ControllerSim::withCrc(hex("010314") + QByteArray(20, '\0')));
        other.stop();
        QVERIFY(!other.isRunning());
        QVERIFY(!QFileInfo::exists(dir));
        // Zombies count as well, so stop() must have waited for both processes, not just signalled
        // them.
        QCOMPARE(childProcessCount(), 0);
    }
}

QTEST_GUILESS_MAIN(TestControllerSim)
#include "tst_controllersim.moc"
