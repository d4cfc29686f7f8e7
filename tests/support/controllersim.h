#pragma once

#include "simline.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

class QProcess;

// A simulated motor controller on a private serial line, for the engine tests.
//
// start() creates a pty pair with socat in a temporary folder of its own (so parallel ctest runs
// never share a line or a lock file) and runs corvane_controller_sim on one end. The program under
// test opens the other end, portPath(), with QSerialPort as it would open a real adapter; it may
// open and close it for every message.
//
// The command methods talk to the simulator over its stdin/stdout and return once it has
// confirmed the command. They never block longer than a few seconds: if the simulator does not
// answer, or answers with an error, the method returns false (0 for registerValue()), lastError()
// says why, and the running Qt test function is marked failed.
//
// "nth" counts requests from the moment of the call: 1 is the next request the controller
// receives. A fault whose request is dropped, silenced or sent to another slave id is spent.
class ControllerSim : public QObject
{
    Q_OBJECT

public:
    explicit ControllerSim(QObject* parent = nullptr);
    ~ControllerSim() override;

    bool start(QString* error = nullptr);
    void stop();
    bool isRunning() const;

    // The end of the line the program under test opens.
    QString portPath() const;
    QString lastError() const;

    // Register map (65536 holding registers, all 0 at start).
    bool setRegister(int addr, quint16 value);
    bool setRegisters(int addr, const QVector<quint16>& values);
    quint16 registerValue(int addr);
    QVector<quint16> registerValues(int addr, int count);

    // Faults. Silent and dropped requests are not executed; the others are executed and only
    // their reply is spoiled, except exceptionReply(), which refuses the request.
    bool setSilent(bool on);
    bool dropRequests(int k);
    bool corruptCrc(int nth);
    // bytes == 0: the request is executed but its reply is lost on the way.
    bool truncateReply(int nth, int bytes);
    bool exceptionReply(int nth, int code);
    // From the nth request that is `request` (its CRC left out) on, each such request is refused
    // with exception code, until clearFaults(); the program asking for it again at once (a
    // resend) counts for no request of its own.
    bool refuse(int nth, int code, const QByteArray& request);
    // The next k requests that begin with the bytes (a resend counting as one of them): lost
    // replies them executed, refuseNext() refuses them with exception code, unexecuted.
    bool loseReplies(int k, const QByteArray& beginning);
    bool refuseNext(int k, int code, const QByteArray& beginning);
    bool replyFromAddress(int nth, int addr);
    bool rawReply(int nth, const QByteArray& bytes, bool appendCrc);
    // Every reply leaves ms after its request arrived.
    bool setDelay(int ms);
    // Only the nth reply is delayed (on top of setDelay()).
    bool delayReply(int nth, int ms);
    // A slow controller: it works on one request at a time and takes ms over each request that
    // covers one of addresses (every request when empty) before its reply leaves; a request that
    // comes meanwhile waits its turn. 0 ends this.
    bool setLate(int ms, const QList<int>& addresses = {});
    // Replies go out byte by byte at bitsPerSecond (10 bits a byte), one after another, as on a
    // slow line; 0: at once.
    bool setLineSpeed(int bitsPerSecond);
    // What register 511 reads back after the program writes 32767 there (save parameters to
    // flash): 4096 = saved, e.g. 0 = save refused. For busyMs after that write it still reads
    // 32767, as a controller busy saving would.
    bool setFlashReadback(int value, int busyMs = 0);
    // Writes to these registers are answered as done, but the registers keep their words, as
    // a controller's do while the access level they need is closed. Empty: every write is taken.
    bool keepRegisters(const QList<int>& addresses);
    // A line or bridge that repeats replies: each is delivered a second time, ms after it
    // left. Every reply, or those to the next k requests that begin with the bytes; 0 ms ends
    // this. The copies are among replies() and frames().
    bool repeatReplies(int ms);
    bool repeatReplies(int ms, int k, const QByteArray& beginning);
    // The same, each copy leaving ms after the next request arrived (before that request's own
    // reply where replies are later than ms).
    bool repeatRepliesAfterNextRequest(int ms, int k = -1, const QByteArray& beginning = {});
    // A line that is never quiet: a noise byte every ms (not among the frames); 0 ends this.
    bool setBabble(int ms);
    // Silent off, no drops, no pending faults, no delay, flash readback 4096, every write
    // taken, no repeats, no babble. Registers stay.
    bool clearFaults();
    // The adapter unplugged and a new one plugged in at the same path: portPath() leads to a
    // new device, with a controller of its own behind it (all registers 0, no faults, an empty
    // frame log), while the end the program held before hangs up.
    bool replug(QString* error = nullptr);

    // The motor under test. After the program writes a non-zero mode to 481 (motor discovery),
    // polls more reads of 481 still see the mode and the next one sees 0; -1: it never ends.
    bool setDiscoveryPolls(int polls);
    // (Rs, Ls) of the next stationary discoveries, stored in 425 and 426 as each one ends.
    bool setDiscoveryResults(const QVector<QPair<quint16, quint16>>& results);
    // true: a write of 1 to 508 clears the faults in 258 and 299; false: they persist.
    bool setFaultClearWorks(bool works);

    // Returns once every request received so far has been logged and answered.
    bool sync();
    // Frames on the line since start() or clearLog(), oldest first; each implies sync().
    QList<QByteArray> requests();
    QList<QByteArray> replies();
    // Requests and replies in the order they were on the line.
    struct Frame
    {
        bool request;
        QByteArray bytes;
    };
    QList<Frame> frames();
    void clearLog();
    // Requests received since start() or clearLog(), answered or not.
    int requestCount();

    // CRC-16/MODBUS of data: 2 bytes, low byte first.
    static QByteArray crc16(const QByteArray& data);
    static QByteArray withCrc(QByteArray frame);
    // Bytes from hex text such as "01 03 00 00".
    static QByteArray fromHex(const char* text);

    static constexpr int kCommandTimeoutMs = 5000;
    // Replies a slow controller may owe at once, for the time a sync() may take.
    static constexpr int kQueuedReplies = 16;

private:
    bool command(const QByteArray& line, QByteArray* answer = nullptr, int timeoutMs = 0);
    bool fail(const QString& what);
    void readOutput();

    SimLine m_line{QStringLiteral("corvane-sim-XXXXXX")};
    QProcess* m_sim = nullptr; // the line's simulator while it runs
    bool m_ready = false;
    QList<QByteArray> m_answers;
    QList<QByteArray> m_requests;
    QList<QByteArray> m_replies;
    QList<Frame> m_frames;
    QString m_lastError;
    int m_countBase = 0;
    int m_delayAllMs = 0;
    int m_longestDelayMs = 0; // the longest a reply may still be pending, for sync()
    int m_lateMs = 0;
    int m_lineBits = 0;
};
