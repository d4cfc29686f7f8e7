#include "controllersim.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest/QTest>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#ifndef CORVANE_SOCAT_PATH
#error "CORVANE_SOCAT_PATH must be set by the build"
#endif
#ifndef CORVANE_CONTROLLER_SIM_PATH
#error "CORVANE_CONTROLLER_SIM_PATH must be set by the build"
#endif

namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr int kStopTimeoutMs = 1000;
// Longest command line the simulator accepts is 16 KiB: stay well under it.
constexpr int kValuesPerSetLine = 1000;

// A child that dies with the test: if the test binary crashes or is killed by ctest's timeout,
// socat and the simulator must not live on holding ptys.
class ChildProcess : public QProcess
{
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override
    {
        const pid_t parent = m_parent;
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
    }

private:
    pid_t m_parent = ::getpid();
};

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
    stop();
    m_lastError.clear();
    auto startFailed = [this, error](const QString& why) {
        m_lastError = QStringLiteral("ControllerSim::start: ") + why;
        qWarning("%s", qPrintable(m_lastError));
        if (error)
            *error = m_lastError;
        stop();
        return false;
    };

    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath()
                                            + QStringLiteral("/corvane-sim-XXXXXX"));
    if (!m_dir->isValid())
        return startFailed(QStringLiteral("no temporary folder: ") + m_dir->errorString());
    const QString ttyA = m_dir->filePath(QStringLiteral("ttyA"));
    const QString ttyB = m_dir->filePath(QStringLiteral("ttyB"));

    // Logs go to files, not pipes: a pipe nobody reads would fill and stall the line.
    m_socat = new ChildProcess(this);
    m_socat->setStandardInputFile(QProcess::nullDevice());
    m_socat->setStandardOutputFile(QProcess::nullDevice());
    m_socat->setStandardErrorFile(m_dir->filePath(QStringLiteral("socat.log")));
    m_socat->start(QStringLiteral(CORVANE_SOCAT_PATH),
                   {QStringLiteral("pty,raw,echo=0,link=") + ttyA,
                    QStringLiteral("pty,raw,echo=0,link=") + ttyB});
    if (!m_socat->waitForStarted(kStartTimeoutMs))
        return startFailed(QStringLiteral("socat did not start: ") + m_socat->errorString());

    // socat makes the links a moment after it starts.
    QDeadlineTimer linksDeadline(kStartTimeoutMs);
    while (!(QFileInfo::exists(ttyA) && QFileInfo::exists(ttyB))) {
        if (m_socat->state() != QProcess::Running)
            return startFailed(QStringLiteral("socat ended: ")
                               + logTail(QStringLiteral("socat.log")));
        if (linksDeadline.hasExpired())
            return startFailed(QStringLiteral("no pty links after %1 ms").arg(kStartTimeoutMs));
        QThread::msleep(5);
    }

    m_sim = new ChildProcess(this);
    m_sim->setStandardErrorFile(m_dir->filePath(QStringLiteral("sim.log")));
    connect(m_sim, &QProcess::readyReadStandardOutput, this, &ControllerSim::readOutput);
    m_sim->start(QStringLiteral(CORVANE_CONTROLLER_SIM_PATH), {ttyB});
    if (!m_sim->waitForStarted(kStartTimeoutMs))
        return startFailed(QStringLiteral("simulator did not start: ") + m_sim->errorString());

    QDeadlineTimer readyDeadline(kStartTimeoutMs);
    while (!m_ready) {
        if (m_sim->state() != QProcess::Running)
            return startFailed(QStringLiteral("simulator ended: ")
                               + logTail(QStringLiteral("sim.log")));
        if (readyDeadline.hasExpired())
            return startFailed(QStringLiteral("simulator not ready after %1 ms")
                                   .arg(kStartTimeoutMs));
        m_sim->waitForReadyRead(50);
        readOutput();
    }
    return true;
}

void ControllerSim::stop()
{
    if (m_sim) {
        // The simulator ends on stdin EOF; ask it that way first, so it restores the line.
        m_sim->closeWriteChannel();
        if (!m_sim->waitForFinished(kStopTimeoutMs)) {
            m_sim->terminate();
            if (!m_sim->waitForFinished(kStopTimeoutMs)) {
                m_sim->kill();
                m_sim->waitForFinished(kStopTimeoutMs);
            }
        }
        readOutput();
        delete m_sim;
        m_sim = nullptr;
    }
    if (m_socat) {
        // SIGTERM lets socat remove its links and close both ptys.
        m_socat->terminate();
        if (!m_socat->waitForFinished(kStopTimeoutMs)) {
            m_socat->kill();
            m_socat->waitForFinished(kStopTimeoutMs);
        }
        delete m_socat;
        m_socat = nullptr;
    }
    m_dir.reset();
    m_ready = false;
    m_answers.clear();
    m_requests.clear();
    m_replies.clear();
    m_countBase = 0;
    m_delayAllMs = 0;
    m_longestDelayMs = 0;
}

bool ControllerSim::isRunning() const
{
    return m_ready && m_sim && m_sim->state() == QProcess::Running && m_socat
        && m_socat->state() == QProcess::Running;
}

QString ControllerSim::portPath() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("ttyA")) : QString();
}

QString ControllerSim::lastError() const
{
    return m_lastError;
}

bool ControllerSim::setRegister(int addr, quint16 value)
{
    return setRegisters(addr, {value});
}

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
    m_longestDelayMs = qMax(m_longestDelayMs, ms);
    return true;
}

bool ControllerSim::delayReply(int nth, int ms)
{
    if (!command("delaynth " + QByteArray::number(nth) + ' ' + QByteArray::number(ms)))
        return false;
    m_longestDelayMs = qMax(m_longestDelayMs, m_delayAllMs + ms);
    return true;
}

bool ControllerSim::setFlashReadback(int value, int busyMs)
{
    return command("flash " + QByteArray::number(value) + ' ' + QByteArray::number(busyMs));
}

bool ControllerSim::clearFaults()
{
    if (!command("clear"))
        return false;
    m_delayAllMs = 0;
    return true;
}

bool ControllerSim::setDiscoveryPolls(int polls)
{
    return command("discovery " + QByteArray::number(polls));
}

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

bool ControllerSim::sync()
{
    // A delayed reply still on its way is part of "everything so far": allow for it.
    return command("sync", nullptr, kCommandTimeoutMs + m_longestDelayMs);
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

void ControllerSim::clearLog()
{
    sync();
    m_requests.clear();
    m_replies.clear();
    QByteArray answer;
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

QByteArray ControllerSim::crc16(const QByteArray& data)
{
    quint16 crc = 0xffff;
    for (const char c : data) {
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

bool ControllerSim::command(const QByteArray& line, QByteArray* answer, int timeoutMs)
{
    if (!isRunning())
        return fail(QStringLiteral("'%1': simulator is not running")
                        .arg(QString::fromLatin1(line.left(80))));
    if (timeoutMs <= 0)
        timeoutMs = kCommandTimeoutMs;

    readOutput();
    m_answers.clear();
    m_sim->write(line + '\n');
    QDeadlineTimer deadline(timeoutMs);
    while (m_answers.isEmpty()) {
        if (m_sim->state() != QProcess::Running) {
            return fail(QStringLiteral("simulator ended during '%1': %2")
                            .arg(QString::fromLatin1(line), logTail(QStringLiteral("sim.log"))));
        }
        if (deadline.hasExpired()) {
            return fail(QStringLiteral("no answer to '%1' within %2 ms")
                            .arg(QString::fromLatin1(line.left(80)))
                            .arg(timeoutMs));
        }
        const int slice = int(qMin<qint64>(deadline.remainingTime(), 100));
        if (m_sim->bytesToWrite() > 0)
            m_sim->waitForBytesWritten(slice);
        else
            m_sim->waitForReadyRead(slice);
        readOutput();
    }

    const QByteArray reply = m_answers.takeFirst();
    if (reply == "OK" || reply.startsWith("OK ")) {
        if (answer)
            *answer = reply.mid(3);
        return true;
    }
    return fail(QStringLiteral("'%1' refused: %2")
                    .arg(QString::fromLatin1(line.left(80)), QString::fromLatin1(reply)));
}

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
    while (m_sim->canReadLine()) {
        const QByteArray line = m_sim->readLine().trimmed();
        if (line.startsWith("RX "))
            m_requests.append(QByteArray::fromHex(line.mid(3)));
        else if (line.startsWith("TX "))
            m_replies.append(QByteArray::fromHex(line.mid(3)));
        else if (line.startsWith("READY"))
            m_ready = true;
        else if (!line.isEmpty())
            m_answers.append(line);
    }
}

QString ControllerSim::logTail(const QString& file) const
{
    if (!m_dir)
        return QString();
    QFile f(m_dir->filePath(file));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(no %1)").arg(file);
    const QByteArray all = f.readAll();
    return QString::fromLocal8Bit(all.right(500)).trimmed();
}
