/*
 * Drives a simulator process by text commands on its stdin and parses what it prints on stdout.
 * The setters format one command line each and pass it to command(), which blocks until an answer
 * line arrives. readOutput() does all the parsing: it sorts lines into logged frames, the ready
 * mark and answers, and it runs both from the process signal and inside the wait loop. Commands
 * need a successful start() first, and stop() discards the frames and answers collected so far.
 */
#include "bootloadersim.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QtTest/QTest>

#ifndef CORVANE_BOOTLOADER_SIM_PATH
#error "CORVANE_BOOTLOADER_SIM_PATH must be set by the build"
#endif

namespace {


} // namespace

BootloaderSim::BootloaderSim(QObject* parent)
    : QObject(parent)
{
}

BootloaderSim::~BootloaderSim()
{
    // m_line is declared before the lists and so destroyed after them; stopping here ends the
    // process while readOutput() still has live members to write to.
    stop();
}

bool BootloaderSim::start(QString* error)
{
    // Also resets m_ready, so a READY from an earlier run cannot satisfy the readiness callback
    // below.
    stop();
    m_lastError.clear();
    QString why;
    const bool started = m_line.start(
        QStringLiteral(CORVANE_BOOTLOADER_SIM_PATH), this,
        [this](QProcess* sim) {
            connect(sim, &QProcess::readyReadStandardOutput, this, &BootloaderSim::readOutput);
            m_sim = sim;
        },
        [this] { return m_ready; }, [this] { readOutput(); }, &why);
    if (!started) {
        m_sim = nullptr;
        m_lastError = QStringLiteral("BootloaderSim::start: ") + why;
        qWarning("%s", qPrintable(m_lastError));
        if (error)
            *error = m_lastError;
        // stop() leaves m_lastError alone, so the reason survives this cleanup.
        stop();
        return false;
    }
    return true;
}

void BootloaderSim::stop()
{
    m_line.stop();
    m_sim = nullptr;
    m_ready = false;
    // Cleared after the line is down, because m_sim is still set during m_line.stop() and output
    // arriving then could still be appended.
    m_answers.clear();
    m_frames.clear();
}

bool BootloaderSim::isRunning() const
{
    // socat may be gone after closeAfterRecord(): the simulator still answers commands.
    return m_ready && m_sim && m_sim->state() == QProcess::Running;
}

QString BootloaderSim::portPath() const
{
    return m_line.portPath();
}

QString BootloaderSim::lastError() const
{
    return m_lastError;
}

bool BootloaderSim::setFirmwareNumber(int number)
{
    return command("version " + QByteArray::number(number));
}

bool BootloaderSim::setVersionReply(const QByteArray& bytes)
{
    return command("versionreply " + bytes.toHex());
}

bool BootloaderSim::setBootWord(quint16 word)
{
    return command("bootword " + QByteArray::number(word));
}

bool BootloaderSim::setKeys(const QString& stageOne, const QString& stageTwo)
{
    return command("keys " + stageOne.toLatin1() + ' ' + stageTwo.toLatin1());
}

bool BootloaderSim::setChallenge(quint64 challenge)
{
    // Padded to 16 digits, the full width of a quint64: 0xab is sent as 00000000000000ab.
    return command("challenge " + QByteArray::number(challenge, 16).rightJustified(16, '0'));
}

bool BootloaderSim::setBootMode(bool boot)
{
    return command(boot ? "mode boot" : "mode normal");
}

bool BootloaderSim::refuse(int n)
{
    return command("refuse " + QByteArray::number(n));
}

bool BootloaderSim::ignoreBootWrites(int n)
{
    return command("ignore " + QByteArray::number(n));
}

bool BootloaderSim::setNeverEnter(bool on)
{
    return command(on ? "noenter 1" : "noenter 0");
}

bool BootloaderSim::setEraseStatus(const QByteArray& status)
{
    return command("erase " + status.toHex());
}

bool BootloaderSim::setSplitReplies(bool on)
{
    return command(on ? "split 1" : "split 0");
}

bool BootloaderSim::silentAfterRecord(int k)
{
    return command("silentafter " + QByteArray::number(k));
}

bool BootloaderSim::closeAfterRecord(int k)
{
    return command("closeafter " + QByteArray::number(k));
}

bool BootloaderSim::unplugOnCommand(quint8 commandByte)
{
    // The simulator is told which process to end, so without a pid nothing is armed.
    const qint64 socat = m_line.socatPid();
    if (socat <= 0)
        return fail(QStringLiteral("no socat to unplug"));
    return command("unplugon " + QByteArray::number(commandByte, 16).rightJustified(2, '0') + ' '
                   + QByteArray::number(socat));
}

void BootloaderSim::unplug()
{
    m_line.unplug();
}

bool BootloaderSim::delayReplyTo(quint8 commandByte, int ms)
{
    return command("delaycmd " + QByteArray::number(commandByte, 16).rightJustified(2, '0') + ' '
                   + QByteArray::number(ms));
}

bool BootloaderSim::setBaud(int bitsPerSecond)
{
    return command("baud " + QByteArray::number(bitsPerSecond));
}

bool BootloaderSim::clearFaults()
{
    return command("clear");
}

int BootloaderSim::recordCount()
{
    QByteArray answer;
    // -1 means the command failed; an answer that is not a number gives 0.
    return command("records", &answer) ? answer.toInt() : -1;
}

bool BootloaderSim::isUnlocked()
{
    QByteArray answer;
    return command("unlocked", &answer) && answer == "1";
}

bool BootloaderSim::sync()
{
    return command("sync");
}

QList<BootloaderSim::Frame> BootloaderSim::frames()
{
    // The simulator's log lines come down the same pipe as its answers, so waiting for this answer
    // also collects the frames printed before it.
    sync();
    return m_frames;
}

QList<QByteArray> BootloaderSim::requests()
{
    QList<QByteArray> out;
    for (const Frame& f : frames()) {
        if (f.received)
            out << f.bytes;
    }
    return out;
}

QList<QByteArray> BootloaderSim::replies()
{
    QList<QByteArray> out;
    for (const Frame& f : frames()) {
        if (!f.received)
            out << f.bytes;
    }
    return out;
}

void BootloaderSim::clearLog()
{
    // Frames still in the pipe are pulled in first; otherwise they would turn up in the log after
    // it was cleared.
    sync();
    m_frames.clear();
}

bool BootloaderSim::command(const QByteArray& line, QByteArray* answer)
{
    if (!isRunning())
        return fail(QStringLiteral("'%1': simulator is not running")
                        .arg(QString::fromLatin1(line.left(80))));
    // An answer already here belongs to an earlier command, perhaps one that timed out, and must
    // not be taken for this one's.
    readOutput();
    m_answers.clear();
    m_sim->write(line + '\n');
    QDeadlineTimer deadline(kCommandTimeoutMs);
    while (m_answers.isEmpty()) {
        if (m_sim->state() != QProcess::Running)
            return fail(QStringLiteral("simulator ended during '%1': %2")
                            .arg(QString::fromLatin1(line.left(80)),
                                 m_line.logTail(QStringLiteral("sim.log"))));
        if (deadline.hasExpired())
            return fail(QStringLiteral("no answer to '%1' within %2 ms")
                            .arg(QString::fromLatin1(line.left(80)))
                            .arg(kCommandTimeoutMs));
        // Short slices let the loop notice a dead process or an expired deadline within about 100
        // ms; with 40 ms left it waits only 40.
        const int slice = int(qMin<qint64>(deadline.remainingTime(), 100));
        if (m_sim->bytesToWrite() > 0)
            m_sim->waitForBytesWritten(slice);
        else
            m_sim->waitForReadyRead(slice);
        readOutput();
    }
    const QByteArray reply = m_answers.takeFirst();
    // "OK 12" yields "12", and a bare "OK" yields an empty answer.
    if (reply == "OK" || reply.startsWith("OK ")) {
        if (answer)
            *answer = reply.mid(3);
        return true;
    }
    return fail(QStringLiteral("'%1' refused: %2")
                    .arg(QString::fromLatin1(line.left(80)), QString::fromLatin1(reply)));
}

bool BootloaderSim::fail(const QString& what)
{
    m_lastError = QStringLiteral("BootloaderSim: ") + what;
    qWarning("%s", qPrintable(m_lastError));
    // Outside a running test there is nothing to mark as failed. qFail() records the failure but
    // does not leave the test function, so callers still get false.
    if (QTest::currentTestFunction())
        QTest::qFail(qPrintable(m_lastError), __FILE__, __LINE__);
    return false;
}

void BootloaderSim::readOutput()
{
    if (!m_sim)
        return;
    // A line without its newline yet stays buffered for the next call.
    while (m_sim->canReadLine()) {
        const QByteArray line = m_sim->readLine().trimmed();
        if (line.startsWith("RX ") || line.startsWith("TX ")) {
            Frame f;
            f.received = line.startsWith("RX");
            // For "TX 1500 01 03" the space is at 7, so the time is the 4 characters from 3 and
            // the bytes start at 8. With no space the rest is the time and the frame stays empty.
            const int space = line.indexOf(' ', 3);
            f.us = line.mid(3, space < 0 ? -1 : space - 3).toLongLong();
            if (space > 0)
                f.bytes = QByteArray::fromHex(line.mid(space + 1));
            m_frames.append(f);
        } else if (line.startsWith("READY")) {
            m_ready = true;
        } else if (!line.isEmpty()) {
            // Whatever is not a frame or READY counts as an answer, refusals included; command()
            // tells them apart.
            m_answers.append(line);
        }
    }
}

