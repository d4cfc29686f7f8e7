/*
 * Drives a separate simulator process from tests through one-line text commands on its standard
 * input. Setters and queries build a line and hand it to command(), which waits for the answer;
 * readOutput() sorts what the process prints into traffic logs, the ready flag and pending
 * answers. start() has to succeed before commands are accepted, and stop() or replug() discards
 * the logs. Delay settings are mirrored here once the simulator accepts them, because sync() works
 * out from them how long to wait. Errors in commands go through fail(), which also fails the
 * running test.
 */
#include "controllersim.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QtTest/QTest>

#ifndef CORVANE_CONTROLLER_SIM_PATH
#error "CORVANE_CONTROLLER_SIM_PATH must be set by the build"
#endif

namespace {

// Longest command line the simulator accepts is 16 KiB: stay well under it.
constexpr int kValuesPerSetLine = 1000;

} // namespace

ControllerSim::ControllerSim(QObject* parent)
    : QObject(parent)
{
}

ControllerSim::~ControllerSim()
{
    stop();
}

bool ControllerSim::start(QString* error)
{
    // Ending an earlier run first resets m_ready. If it stayed true, the readiness check below
    // would pass before the new process had printed READY.
    stop();
    m_lastError.clear();
    QString why;
    const bool started = m_line.start(
        QStringLiteral(CORVANE_CONTROLLER_SIM_PATH), this,
        [this](QProcess* sim) {
            connect(sim, &QProcess::readyReadStandardOutput, this, &ControllerSim::readOutput);
            // m_sim has to be set here, not after start() returns: readOutput() does nothing while
            // it is null, so READY would never be seen.
            m_sim = sim;
        },
        [this] { return m_ready; }, [this] { readOutput(); }, &why);
    if (!started) {
        m_sim = nullptr;
        m_lastError = QStringLiteral("ControllerSim::start: ") + why;
        qWarning("%s", qPrintable(m_lastError));
        if (error)
            *error = m_lastError;
        // stop() leaves m_lastError alone, so the reason survives the cleanup. Unlike fail(), this
        // path only warns and does not fail the test, so the caller must look at the result.
        stop();
        return false;
    }
    return true;
}

void ControllerSim::stop()
{
    // The simulator's last lines are read before its process goes.
    m_line.stop([this] { readOutput(); });
    m_sim = nullptr;
    m_ready = false;
    m_answers.clear();
    m_requests.clear();
    m_replies.clear();
    m_frames.clear();
    m_countBase = 0;
    m_delayAllMs = 0;
    m_longestDelayMs = 0;
}

bool ControllerSim::isRunning() const
{
    return m_ready && m_sim && m_sim->state() == QProcess::Running && m_line.socatRunning();
}

QString ControllerSim::portPath() const
{
    return m_line.portPath();
}

QString ControllerSim::lastError() const
{
    return m_lastError;
}

bool ControllerSim::setRegister(int addr, quint16 value)
{
    return setRegisters(addr, {value});
}

// Splits long writes over several commands: 2500 values from address 100 go out as 1000 at 100,
// 1000 at 1100 and 500 at 2100. The write is not atomic: if a later command fails, the earlier
// blocks stay set. An empty list sends nothing and returns true.
bool ControllerSim::setRegisters(int addr, const QVector<quint16>& values)
{
    for (int i = 0; i < values.size(); i += kValuesPerSetLine) {
        QByteArray line = "set " + QByteArray::number(addr + i);
        for (int j = i; j < qMin(values.size(), i + kValuesPerSetLine); ++j)
            line += ' ' + QByteArray::number(values.at(j));
        if (!command(line))
            return false;
    }
    return true;
}

quint16 ControllerSim::registerValue(int addr)
{
    const QVector<quint16> v = registerValues(addr, 1);
    // A failed read also gives 0; lastError() and the failed test tell it apart from a register
    // that holds 0.
    return v.isEmpty() ? 0 : v.first();
}

QVector<quint16> ControllerSim::registerValues(int addr, int count)
{
    QByteArray answer;
    if (!command("get " + QByteArray::number(addr) + ' ' + QByteArray::number(count), &answer))
        return {};
    QVector<quint16> values;
    for (const QByteArray& v : answer.split(' '))
        values.append(quint16(v.toUInt()));
    // A short or long answer is an error, not a partial result, so callers get exactly count
    // values or none.
    if (values.size() != count) {
        fail(QStringLiteral("get %1 %2: %3 values came back")
                 .arg(addr).arg(count).arg(values.size()));
        return {};
    }
    return values;
}

bool ControllerSim::setSilent(bool on)
{
    return command(on ? "silent 1" : "silent 0");
}

bool ControllerSim::dropRequests(int k)
{
    return command("drop " + QByteArray::number(k));
}

bool ControllerSim::corruptCrc(int nth)
{
    return command("crc " + QByteArray::number(nth));
}

bool ControllerSim::truncateReply(int nth, int bytes)
{
    return command("truncate " + QByteArray::number(nth) + ' ' + QByteArray::number(bytes));
}

bool ControllerSim::exceptionReply(int nth, int code)
{
    return command("exception " + QByteArray::number(nth) + ' ' + QByteArray::number(code));
}

// Frame bytes travel as hex, so a space or newline byte inside them cannot break up the command
// line.
bool ControllerSim::refuse(int nth, int code, const QByteArray& request)
{
    return command("refuse " + QByteArray::number(nth) + ' ' + QByteArray::number(code) + ' '
                   + request.toHex());
}

bool ControllerSim::loseReplies(int k, const QByteArray& beginning)
{
    return command("lose " + QByteArray::number(k) + ' ' + beginning.toHex());
}

bool ControllerSim::refuseNext(int k, int code, const QByteArray& beginning)
{
    return command("refusenext " + QByteArray::number(k) + ' ' + QByteArray::number(code) + ' '
                   + beginning.toHex());
}

bool ControllerSim::replyFromAddress(int nth, int addr)
{
    return command("address " + QByteArray::number(nth) + ' ' + QByteArray::number(addr));
}

bool ControllerSim::rawReply(int nth, const QByteArray& bytes, bool appendCrc)
{
    return command("raw " + QByteArray::number(nth) + (appendCrc ? " crc " : " nocrc ")
                   + bytes.toHex());
}

bool ControllerSim::setDelay(int ms)
{
    if (!command("delay " + QByteArray::number(ms)))
        return false;
    m_delayAllMs = ms;
    // This is a high-water mark: after setDelay(500) and then setDelay(0), sync() still allows 500
    // ms for a reply held back under the first setting.
    m_longestDelayMs = qMax(m_longestDelayMs, ms);
    return true;
}

bool ControllerSim::delayReply(int nth, int ms)
{
    if (!command("delaynth " + QByteArray::number(nth) + ' ' + QByteArray::number(ms)))
        return false;
    // The two delays are added for the longest case: 200 ms for all replies and 300 ms for this
    // one make sync() allow 500 ms more.
    m_longestDelayMs = qMax(m_longestDelayMs, m_delayAllMs + ms);
    return true;
}

bool ControllerSim::setLate(int ms, const QList<int>& addresses)
{
    QByteArray line = "late " + QByteArray::number(ms);
    for (int address : addresses)
        line += ' ' + QByteArray::number(address);
    if (!command(line))
        return false;
    m_lateMs = ms;
    return true;
}

bool ControllerSim::setLineSpeed(int bitsPerSecond)
{
    if (!command("baud " + QByteArray::number(bitsPerSecond)))
        return false;
    m_lineBits = bitsPerSecond;
    return true;
}

bool ControllerSim::setFlashReadback(int value, int busyMs)
{
    return command("flash " + QByteArray::number(value) + ' ' + QByteArray::number(busyMs));
}

bool ControllerSim::keepRegisters(const QList<int>& addresses)
{
    QByteArray line = "keep";
    for (int address : addresses)
        line += ' ' + QByteArray::number(address);
    return command(line);
}

bool ControllerSim::repeatReplies(int ms)
{
    if (!command("twice " + QByteArray::number(ms)))
        return false;
    m_longestDelayMs = qMax(m_longestDelayMs, m_delayAllMs + ms);
    return true;
}

bool ControllerSim::repeatReplies(int ms, int k, const QByteArray& beginning)
{
    if (!command("twice " + QByteArray::number(ms) + ' ' + QByteArray::number(k) + ' '
                 + beginning.toHex()))
        return false;
    m_longestDelayMs = qMax(m_longestDelayMs, m_delayAllMs + ms);
    return true;
}

// A negative k leaves out both the count and the beginning, so the line carries only ms.
bool ControllerSim::repeatRepliesAfterNextRequest(int ms, int k, const QByteArray& beginning)
{
    QByteArray line = "twicenext " + QByteArray::number(ms);
    if (k >= 0)
        line += ' ' + QByteArray::number(k) + ' ' + beginning.toHex();
    if (!command(line))
        return false;
    m_longestDelayMs = qMax(m_longestDelayMs, m_delayAllMs + ms);
    return true;
}

bool ControllerSim::setBabble(int ms)
{
    return command("babble " + QByteArray::number(ms));
}

bool ControllerSim::replug(QString* error)
{
    // The old simulator's last lines are read before it goes; its frames are no longer on the
    // line.
    m_ready = false;
    QString why;
    const bool started = m_line.replug(
        QStringLiteral(CORVANE_CONTROLLER_SIM_PATH), this,
        [this](QProcess* sim) {
            connect(sim, &QProcess::readyReadStandardOutput, this, &ControllerSim::readOutput);
            m_sim = sim;
        },
        [this] { return m_ready; }, [this] { readOutput(); }, [this] { readOutput(); }, &why);
    // Cleared after the replug and not before, because readOutput() runs during it and would put
    // the old simulator's lines back into the logs.
    m_answers.clear();
    m_requests.clear();
    m_replies.clear();
    m_frames.clear();
    m_countBase = 0;
    m_delayAllMs = 0;
    m_lateMs = 0;
    m_lineBits = 0;
    if (!started) {
        m_sim = nullptr;
        fail(QStringLiteral("replug: ") + why);
        if (error)
            *error = m_lastError;
        return false;
    }
    return true;
}

// The mirrored settings are reset only once the simulator confirms. m_longestDelayMs is kept, so a
// reply delayed before the clear is still allowed for.
bool ControllerSim::clearFaults()
{
    if (!command("clear"))
        return false;
    m_delayAllMs = 0;
    m_lateMs = 0;
    m_lineBits = 0;
    return true;
}

bool ControllerSim::setDiscoveryPolls(int polls)
{
    return command("discovery " + QByteArray::number(polls));
}

// Pairs are flattened in order: {1, 2}, {3, 4} is sent as "results 1 2 3 4".
bool ControllerSim::setDiscoveryResults(const QVector<QPair<quint16, quint16>>& results)
{
    QByteArray line = "results";
    for (const auto& r : results)
        line += ' ' + QByteArray::number(r.first) + ' ' + QByteArray::number(r.second);
    return command(line);
}

bool ControllerSim::setFaultClearWorks(bool works)
{
    return command(works ? "faultclear 1" : "faultclear 0");
}

// Frame lines printed ahead of the answer are in the logs when this returns, as readOutput() takes
// the output in order. At 9600 bits per second the line adds 2600000 / 9600 = 270 ms for each of
// kQueuedReplies. The sum is made in 64 bits and capped at 600000 ms, so it fits an int.
bool ControllerSim::sync()
{
    // A delayed reply still on its way is part of "everything so far": allow for it.
    // A slow controller or line may still owe a reply to every request queued before it.
    const qint64 queued = qint64(kQueuedReplies)
                          * (m_lateMs + (m_lineBits > 0 ? 2600000 / m_lineBits : 0));
    return command("sync", nullptr,
                   int(qMin<qint64>(kCommandTimeoutMs + m_longestDelayMs + queued, 600000)));
}

QList<QByteArray> ControllerSim::requests()
{
    sync();
    return m_requests;
}

QList<QByteArray> ControllerSim::replies()
{
    sync();
    return m_replies;
}

QList<ControllerSim::Frame> ControllerSim::frames()
{
    sync();
    return m_frames;
}

void ControllerSim::clearLog()
{
    // Without this, frames still on their way would turn up after the clearing and look like new
    // traffic.
    sync();
    m_requests.clear();
    m_replies.clear();
    m_frames.clear();
    QByteArray answer;
    // The simulator's count is not reset, so its present value becomes the base: 12 now and 15
    // later makes requestCount() return 3.
    if (command("count", &answer))
        m_countBase = answer.toInt();
}

int ControllerSim::requestCount()
{
    QByteArray answer;
    if (!command("count", &answer))
        return -1;
    return answer.toInt() - m_countBase;
}

// CRC-16 as Modbus RTU uses it, low byte first: 01 03 00 00 00 0A gives C5 CD. Empty input gives
// FF FF.
QByteArray ControllerSim::crc16(const QByteArray& data)
{
    quint16 crc = 0xffff;
    for (const char c : data) {
        // Where char is signed, a byte of 0x80 or more would be sign-extended and spoil the high
        // half of crc without this cast.
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xa001) : quint16(crc >> 1);
    }
    QByteArray out;
    out.append(char(crc & 0xff));
    out.append(char(crc >> 8));
    return out;
}

QByteArray ControllerSim::fromHex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray ControllerSim::withCrc(QByteArray frame)
{
    frame += crc16(frame);
    return frame;
}

// Handles one command at a time: the first answer line after the write is taken as its reply.
// *answer is written only on success, so after a failure it keeps what the caller put there.
bool ControllerSim::command(const QByteArray& line, QByteArray* answer, int timeoutMs)
{
    if (!isRunning())
        return fail(QStringLiteral("'%1': simulator is not running")
                        .arg(QString::fromLatin1(line.left(80))));
    if (timeoutMs <= 0)
        timeoutMs = kCommandTimeoutMs;

    // Leftover output is drained and its answers dropped, so a late answer to a timed-out command
    // is not mistaken for this one's. Frame lines among it still reach the logs.
    readOutput();
    m_answers.clear();
    m_sim->write(line + '\n');
    QDeadlineTimer deadline(timeoutMs);
    while (m_answers.isEmpty()) {
        if (m_sim->state() != QProcess::Running) {
            return fail(QStringLiteral("simulator ended during '%1': %2")
                            .arg(QString::fromLatin1(line),
                                 m_line.logTail(QStringLiteral("sim.log"))));
        }
        if (deadline.hasExpired()) {
            return fail(QStringLiteral("no answer to '%1' within %2 ms")
                            .arg(QString::fromLatin1(line.left(80)))
                            .arg(timeoutMs));
        }
        // Short slices let the loop notice an ended process or a passed deadline. The waits move
        // the data themselves, so no event loop is needed, and unsent bytes go first because the
        // simulator cannot answer half a line.
        const int slice = int(qMin<qint64>(deadline.remainingTime(), 100));
        if (m_sim->bytesToWrite() > 0)
            m_sim->waitForBytesWritten(slice);
        else
            m_sim->waitForReadyRead(slice);
        readOutput();
    }

    const QByteArray reply = m_answers.takeFirst();
    // "OK 5 6" yields "5 6" and a bare "OK" yields an empty answer; anything else counts as a
    // refusal.
    if (reply == "OK" || reply.startsWith("OK ")) {
        if (answer)
            *answer = reply.mid(3);
        return true;
    }
    return fail(QStringLiteral("'%1' refused: %2")
                    .arg(QString::fromLatin1(line.left(80)), QString::fromLatin1(reply)));
}

// The result is always false, so callers can return it directly. QTest::qFail() records the
// failure but does not leave the test function.
bool ControllerSim::fail(const QString& what)
{
    m_lastError = QStringLiteral("ControllerSim: ") + what;
    qWarning("%s", qPrintable(m_lastError));
    // Callers may not check the result: a broken test peer must still fail the test.
    if (QTest::currentTestFunction())
        QTest::qFail(qPrintable(m_lastError), __FILE__, __LINE__);
    return false;
}

void ControllerSim::readOutput()
{
    if (!m_sim)
        return;
    // Only whole lines are taken; an unfinished one stays in the process buffer until the next
    // call, whether that comes from the signal or from command().
    while (m_sim->canReadLine()) {
        const QByteArray line = m_sim->readLine().trimmed();
        if (line.startsWith("RX ")) {
            m_requests.append(QByteArray::fromHex(line.mid(3)));
            // m_frames keeps requests (true) and replies (false) in the order printed, which the
            // two separate lists cannot show.
            m_frames.append({true, m_requests.last()});
        } else if (line.startsWith("TX ")) {
            m_replies.append(QByteArray::fromHex(line.mid(3)));
            m_frames.append({false, m_replies.last()});
        }
        else if (line.startsWith("READY"))
            m_ready = true;
        else if (!line.isEmpty())
            m_answers.append(line);
    }
}

