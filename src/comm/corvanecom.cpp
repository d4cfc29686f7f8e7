#include "corvanecom.h"

#include "commtimer.h"
#include "corvane.h"
#include "logger.h"
#include "parameter.h"

#include <QFile>
#include <QScopedValueRollback>
#include <QSerialPort>
#include <QTime>
#include <QTimer>

#include <limits>

#include <sys/stat.h>

namespace {

constexpr int SlaveAddress = 1;
constexpr int ReadFunction = 3;
constexpr int WriteFunction = 16;

// Operations held in `operation`.
constexpr int OpRead = 0;
constexpr int OpWrite = 1;
constexpr int OpIdle = 3;

constexpr int FlashCommandRegister = Corvane::FlashSaveRegister;
constexpr int FlashCommandValue = 32767;
constexpr int FlashDoneValue = 4096;
constexpr int TorqueCommandRegister = 477;
constexpr int FaultClearRegister = 508;
constexpr int StatusBlockStart = 258;
constexpr int StatusBlockCount = 42;

// A full read: the block of 11 at 500 is queued by nothing else, so it marks
// a pending full read.
const QVector<CorvaneCom::Block> ReadAllBlocks = {
    {125, 0}, {125, 125}, {125, 250}, {125, 375}, {11, 500}, {1, 1683}, {2, 1880}, {107, 1919},
};
constexpr int ReadAllMarkCount = 11;
constexpr int ReadAllMarkAddress = 500;

constexpr int MaxWriteRun = 123;

QString exceptionName(int code)
{
    switch (code) {
    case 1: return QStringLiteral("illegal function");
    case 2: return QStringLiteral("illegal data address");
    case 3: return QStringLiteral("illegal data value");
    case 4: return QStringLiteral("slave device failure");
    case 5: return QStringLiteral("acknowledge");
    case 6: return QStringLiteral("slave device busy");
    case 8: return QStringLiteral("memory parity error");
    default: return QStringLiteral("unknown exception");
    }
}

const QString ReadSendFailed = QStringLiteral("Failed sending read message");

const QString SaveNotCompleted = QStringLiteral(
    "\n\nThe save could not be confirmed: the controller may or may not have saved the values "
    "in its flash. Those it took stay marked unsaved (**) until a save to that controller is "
    "confirmed.");
const QString WriteSendFailed = QStringLiteral("Failed sending write message");

} // namespace

CorvaneCom::CorvaneCom(Corvane *device) : QObject(nullptr), device(device)
{
    port = new QSerialPort(this);
    port->setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    port->setDataBits(QSerialPort::Data8);

    commTimer = new CommTimer();
    screenLog = new Logger(this, device);

    connect(this, &CorvaneCom::comError, this, &CorvaneCom::processWriteQueue);
    connect(this, &CorvaneCom::comSuccess, this, &CorvaneCom::processWriteQueue);
    connect(this, &CorvaneCom::comError, this, &CorvaneCom::processReadQueue);
    connect(this, &CorvaneCom::comSuccess, this, &CorvaneCom::processReadQueue);
    connect(commTimer, &CommTimer::notifyTimeout, this, &CorvaneCom::handleReply);

    quietTimer = new QTimer(this);
    quietTimer->setSingleShot(true);
    quietTimer->setTimerType(Qt::PreciseTimer);
    connect(quietTimer, &QTimer::timeout, this, &CorvaneCom::lineFellQuiet);
}

CorvaneCom::~CorvaneCom()
{
    commTimer->stop();
    delete commTimer;
    delete testLog;
    testLog = nullptr;
}

// ---------------------------------------------------------------- frames

QString CorvaneCom::statusString(int code)
{
    switch (code) {
    case 0: return QStringLiteral("Success");
    case 1: return QStringLiteral("Invalid serial port");
    case 2: return QStringLiteral("Communication timeout");
    case 3: return QStringLiteral("Failed sending read message");
    case 4: return QStringLiteral("Controller connected");
    case 5: return QStringLiteral("Controller disconnected");
    default: return QStringLiteral("Unknown status");
    }
}

QByteArray CorvaneCom::crc16(const QByteArray &data)
{
    quint16 crc = 0xFFFF;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    QByteArray out(2, '\0');
    out[0] = char(crc & 0xFF);
    out[1] = char(crc >> 8);
    return out;
}

QByteArray CorvaneCom::appendCrc(const QByteArray &frame)
{
    return frame + crc16(frame);
}

QString CorvaneCom::toSpacedHex(const QString &hex)
{
    QString out;
    for (int i = 0; i < hex.size(); ++i) {
        if (i > 0 && i % 2 == 0)
            out.append(QLatin1Char(' '));
        out.append(hex.at(i));
    }
    return out;
}

void CorvaneCom::buildRequestHeader(QByteArray &frame, int address)
{
    frame[0] = char(SlaveAddress);
    frame[2] = char((address >> 8) & 0xFF);
    frame[3] = char(address & 0xFF);
    frame[4] = char((messageCount >> 8) & 0xFF);
    frame[5] = char(messageCount & 0xFF);
    messageAddress = address;
}

bool CorvaneCom::refuseRequest(int count, int address, bool isRead)
{
    const int most = isRead ? MaxReadCount : MaxWriteCount;
    if (count >= 1 && count <= most && address >= 0 && address <= MaxRegisterAddress - count + 1)
        return false;
    refusal = QStringLiteral("%1 request refused: %2 register(s) from address %3. A %4 takes 1 to "
                             "%5 registers within addresses 0 to %6.")
                  .arg(isRead ? QStringLiteral("Read") : QStringLiteral("Write"))
                  .arg(count)
                  .arg(address)
                  .arg(isRead ? QStringLiteral("read") : QStringLiteral("write"))
                  .arg(most)
                  .arg(MaxRegisterAddress);
    messageAddress = address;
    status = 3;
    lastMessage = refusal;
    return true;
}

bool CorvaneCom::sendRead(int count, int address)
{
    messageCount = count;
    messageFunction = ReadFunction;
    // Checked before anything is sized or sent: a count that does not fit one frame would
    // go out with a wrapped byte count, an address past 65535 would read another register.
    if (refuseRequest(count, address, true))
        return false;
    replyBuffer = QByteArray(2 * count + 5, char(0xFF));
    bytesReceived = 0;
    resends = 0;
    startMessageCount();
    QByteArray frame(6, char(0xFF));
    buildRequestHeader(frame, address);
    frame[1] = char(ReadFunction);
    if (sendFrame(appendCrc(frame)))
        return true;
    lastMessage = ReadSendFailed;
    status = 3;
    return false;
}

bool CorvaneCom::sendWrite(int count, int address)
{
    messageCount = count;
    messageFunction = WriteFunction;
    if (refuseRequest(count, address, false))
        return false;
    replyBuffer = QByteArray(8, char(0xFF));
    bytesReceived = 0;
    resends = 0;
    startMessageCount();
    // A register the dictionary does not know has no value of its own to send.
    for (int i = 0; i < count; ++i) {
        if (!device->hasParameter(address + i)) {
            messageAddress = address;
            refusal = QStringLiteral("Write request refused: register %1 is not a parameter of "
                                     "this controller.")
                          .arg(address + i);
            lastMessage = WriteSendFailed;
            status = 3;
            return false;
        }
    }
    QByteArray frame(2 * count + 7, char(0xFF));
    buildRequestHeader(frame, address);
    frame[1] = char(WriteFunction);
    frame[6] = char((2 * count) & 0xFF);
    sentValues.resize(count);
    for (int i = 0; i < count; ++i) {
        const int r = device->getParameter(address + i)->getRawValue();
        sentValues[i] = r;
        frame[7 + 2 * i] = char((r >> 8) & 0xFF);
        frame[8 + 2 * i] = char(r & 0xFF);
    }
    if (sendFrame(appendCrc(frame))) {
        // From here the controller may hold these in its working memory only.
        for (int i = 0; i < count; ++i) {
            if (device->getParameter(address + i)->isSaved())
                device->noteUnflashedWrite(address + i, sentValues.at(i));
        }
        return true;
    }
    lastMessage = WriteSendFailed;
    status = 3;
    return false;
}

// ---------------------------------------------------------- message cycle

bool CorvaneCom::sendFrame(const QByteArray &frame, bool resend)
{
    // A resend goes out on the port the message opened, and what arrives while it goes is
    // kept: a reply to an earlier send of the same frame answers this message as well. Closed
    // and opened again, the port would lose it, and on a busy machine that reply may be the
    // only one in time. A port whose device has gone, or that no longer takes the frame, is
    // opened again, and says why.
    if (resend && port->isOpen()) {
        if (portStillOnItsDevice()) {
            port->clearError();
            exceptionCode = -1;
            if (writeFrame(frame))
                return true;
        }
        closePort();
    }
    port->setPortName(portName);
    if (!port->open(QIODevice::ReadWrite)) {
        // Kept before anything else touches the port (closing an unopened port replaces
        // the error with "Device is not open"): the report must name this cause.
        openErrorCode = int(port->error());
        openErrorText = port->errorString();
        emit comConnectError(openErrorCode, openErrorText);
        return false;
    }
    port->clearError();
    openErrorCode = 0;
    openErrorText.clear();
    exceptionCode = -1;
    // A late reply to an earlier message must never be taken for this one's.
    port->clear(QSerialPort::Input);
    readyReadConnection = connect(port, &QSerialPort::readyRead, this, &CorvaneCom::readReply);
    if (writeFrame(frame))
        return true;
    closePort();
    return false;
}

// Whether the open port is still the device its name leads to. A device unplugged goes from
// its place, and one plugged in again (a pseudo-terminal made anew) is another device there:
// either way the port is opened again, which reaches the new one or names the cause.
bool CorvaneCom::portStillOnItsDevice() const
{
    const QString location = portName.startsWith(QLatin1Char('/'))
                                 ? portName
                                 : QStringLiteral("/dev/") + portName;
    struct stat named;
    struct stat open;
    if (::stat(QFile::encodeName(location).constData(), &named) != 0)
        return false;
    const int handle = int(port->handle());
    if (handle < 0 || ::fstat(handle, &open) != 0)
        return false;
    return named.st_rdev == open.st_rdev && named.st_ino == open.st_ino
           && named.st_dev == open.st_dev;
}

bool CorvaneCom::writeFrame(const QByteArray &frame)
{
    const qint64 written = port->write(frame);
    port->flush();
    commTimer->setMessage(frame);
    if (written != frame.size())
        return false;
    ++framesSent;
    windowBytes = 0;
    commTimer->startSingleShot();
    return true;
}

void CorvaneCom::closePort()
{
    disconnect(readyReadConnection);
    readyReadConnection = {};
    port->close();
}

void CorvaneCom::readReply()
{
    const QByteArray bytes = port->readAll();
    // Bytes past the buffer are dropped, yet they came: they are part of what the line owes,
    // and of what this send's window heard.
    noteBytesHeard(bytes.size());
    windowBytes += bytes.size();
    for (const char b : bytes) {
        if (bytesReceived < 0 || bytesReceived >= replyBuffer.size())
            break;
        replyBuffer[bytesReceived++] = b;
    }
}

bool CorvaneCom::isExceptionReply() const
{
    if (replyBuffer.size() < 5)
        return false;
    return quint8(replyBuffer.at(0)) == SlaveAddress
        && quint8(replyBuffer.at(1)) == (messageFunction | 0x80)
        && crc16(replyBuffer.left(3)) == replyBuffer.mid(3, 2);
}

bool CorvaneCom::replyIsFromController() const
{
    auto byte = [this](int i) { return int(quint8(replyBuffer.at(i))); };
    if (byte(0) != SlaveAddress || byte(1) != messageFunction)
        return false;
    if (messageFunction == ReadFunction)
        return byte(2) == ((2 * messageCount) & 0xFF);
    return ((byte(2) << 8) | byte(3)) == (messageAddress & 0xFFFF)
        && ((byte(4) << 8) | byte(5)) == (messageCount & 0xFFFF);
}

QString CorvaneCom::replyHex(int length) const
{
    QStringList parts;
    const bool read = messageFunction == ReadFunction;
    for (int i = 0; i < length && i < replyBuffer.size(); ++i) {
        // The value bytes of access-code registers are blanked.
        const int reg = (i - 3) / 2;
        if (read && i >= 3 && reg < messageCount && Logger::isAccessCodeRegister(messageAddress + reg)
            && length == replyBuffer.size())
            parts << QStringLiteral("**");
        else
            parts << QStringLiteral("%1").arg(quint8(replyBuffer.at(i)), 2, 16, QLatin1Char('0'));
    }
    return parts.join(QLatin1Char(' '));
}

void CorvaneCom::handleReply()
{
    if (port->isOpen())
        readReply(); // whatever arrived up to now belongs to this message

    const int size = replyBuffer.size();
    const bool crcGood = size >= 2 && crc16(replyBuffer.left(size - 2)) == replyBuffer.right(2);
    const bool errorReply = isExceptionReply() || (crcGood && size == 5);
    // A window that heard more than one reply decides nothing: a read reply names no register,
    // and a line or bridge that repeats a reply lets a copy of an earlier one, of as many
    // registers, pass every check; whichever came first, the other is no answer to this send.
    if (windowBytes > (errorReply ? 5 : size)) {
        doubtReply();
        return;
    }
    // Where the frame may be sent again, the port stays open for it (see sendFrame).
    const bool keepOpen =
        !errorReply && (!crcGood || !replyIsFromController()) && !duringConnectionCheck();
    if (!keepOpen)
        closePort();

    if (errorReply) {
        exceptionCode = quint8(replyBuffer.at(2));
        lastMessage = QStringLiteral("ERROR: Invalid address or number parameters. Reply: ")
            + replyHex(5) + QStringLiteral("\n");
        status = duringConnectionCheck() ? 5 : 1;
        // A refusal is a whole reply, shorter than the one asked for.
        bytesHeard += qMax(0, size - 5);
        endMessage();
        return;
    }

    if (!crcGood || !replyIsFromController()) {
        if (duringConnectionCheck()) {
            status = 5;
            if (logMode != 0)
                writeLogLine(lastMessage);
            endMessage();
            return;
        }
        status = 2;
        if (retryOrTimeout()) {
            if (logMode != 0)
                writeLogLine(lastMessage);
            return;
        }
        if (port->isOpen())
            closePort();
        endMessage();
        return;
    }

    status = duringConnectionCheck() ? 4 : 0;
    if (operation == OpRead || operation == OpWrite) {
        const bool isRead = operation == OpRead;
        // One clock reading for the whole reply: asking for the local time per register
        // costs more than storing the register.
        const QString time = !showHex && messageCount > 0
            ? QTime::currentTime().toString(QStringLiteral("hh:mm:ss "))
            : QString();
        for (int i = 0; i < messageCount; ++i) {
            const int a = messageAddress + i;
            // Registers the dictionary lacks would all land in the one shared
            // placeholder: their raw values are kept apart, so that a read of such an
            // address reports what the controller holds.
            if (!device->hasParameter(a)) {
                if (isRead)
                    unlistedValues.insert(a, quint16(quint8(replyBuffer.at(3 + 2 * i)) << 8
                                                     | quint8(replyBuffer.at(4 + 2 * i))));
            } else {
                Parameter *p = device->getParameter(a);
                // What the controller holds is confirmed, not what the parameter holds
                // now: a read value may have been clamped to the limits, and an edit
                // may have come in while the write was on the wire.
                int deviceValue;
                if (isRead) {
                    const quint8 hi = quint8(replyBuffer.at(3 + 2 * i));
                    const quint8 lo = quint8(replyBuffer.at(4 + 2 * i));
                    const int high = p->isSigned() ? int(qint8(hi)) : int(hi);
                    deviceValue = high * 256 + lo;
                    p->setRawValue(deviceValue);
                } else {
                    deviceValue = i < sentValues.size() ? sentValues.at(i) : p->getRawValue();
                }
                device->confirmDeviceValue(a, deviceValue);
            }
            emitReplyMessage(i, !showHex, time);
            if (logMode != 0 && testLog)
                testLog->logReply(a, i == 0, isRead);
        }
    }
    emitReplyMessage(-1, showHex);
    lastMessage = QStringLiteral("SUCCESS - Reply: ") + replyHex(size) + QStringLiteral("\n");
    if (operation == OpRead && messageCount > 0)
        emit registersRead(messageAddress, messageCount);
    endMessage();
}

void CorvaneCom::startMessageCount()
{
    messageClock.start();
    messageInterval = commTimer->getTimeout();
    framesSent = 0;
    bytesHeard = 0;
    firstByteMs = -1;
    windowBytes = 0;
}

void CorvaneCom::noteBytesHeard(qint64 count)
{
    if (count <= 0)
        return;
    bytesHeard += count;
    if (firstByteMs < 0)
        firstByteMs = messageClock.elapsed();
    sinceLastByte.start();
}

qint64 CorvaneCom::owedReplyBytes() const
{
    // Every send of the frame may be answered in full, each answer as long as the one asked for.
    return qint64(framesSent) * replyBuffer.size() - bytesHeard;
}

int CorvaneCom::lateReplyWaitMs() const
{
    // A controller answers one request after another: a reply still owed comes about as long
    // after the one before it as the first answer took, and that took at most the message's
    // whole time on the line, unless it came later still. A line's own delays (a radio link, a
    // busy adapter) vary from reply to reply: as long again is allowed for them.
    const qint64 onLine = qint64(framesSent) * messageInterval;
    const qint64 wait = 2 * qMax(onLine, firstByteMs) + messageInterval;
    return int(qMin<qint64>(wait, std::numeric_limits<int>::max() / MaxQuietPeriods));
}

void CorvaneCom::endMessage()
{
    if (owedReplyBytes() <= 0 && !replyMayBeLate) {
        emit replyProcessed();
        return;
    }
    // A send of this message went unanswered in time, so its reply may still be on the way,
    // one for every send. The next frame may ask for other registers and a read reply names
    // none: the line must fall silent for a reply period after every reply still owed, and
    // whatever arrives meanwhile is dropped.
    port->setPortName(portName);
    if (!port->open(QIODevice::ReadWrite)) {
        // Nothing can arrive on a port that is gone; its error is not this message's.
        port->clearError();
        replyMayBeLate = false;
        resendWhenQuiet = false;
        emit replyProcessed();
        return;
    }
    port->clear(QSerialPort::Input);
    readyReadConnection =
        connect(port, &QSerialPort::readyRead, this, &CorvaneCom::discardLateBytes);
    quietClock.start();
    sinceLastByte.start();
    awaitQuietLine();
}

void CorvaneCom::awaitQuietLine()
{
    // Once all that is owed has come, one reply period of silence; until then, as long as a
    // reply still owed may take. A controller that has not answered at all is one that is gone
    // more often than one that late: it gets one reply period, as after any bad reply, unless
    // its answers begin meanwhile.
    const bool answering = firstByteMs >= 0;
    const int needed = owedReplyBytes() > 0 && answering ? lateReplyWaitMs() : messageInterval;
    const qint64 quiet = sinceLastByte.elapsed();
    if (quiet >= needed) {
        endQuietWait(true);
        return;
    }
    // A line that never falls silent is not waited for without end.
    if (quietClock.elapsed() >= qint64(MaxQuietPeriods) * lateReplyWaitMs()) {
        endQuietWait(false);
        return;
    }
    quietTimer->start(int(needed - quiet));
}

void CorvaneCom::discardLateBytes()
{
    noteBytesHeard(port->readAll().size());
    awaitQuietLine();
}

void CorvaneCom::lineFellQuiet()
{
    if (port->isOpen() && port->bytesAvailable() > 0) {
        discardLateBytes();
        return;
    }
    awaitQuietLine();
}

void CorvaneCom::endQuietWait(bool quiet)
{
    quietTimer->stop();
    // A line that never falls silent keeps the mark: the next message waits again.
    replyMayBeLate = !quiet;
    closePort();
    // A message whose reply was in doubt goes out again only on a quiet line; on one that
    // never fell quiet it has failed.
    const bool resend = resendWhenQuiet && quiet;
    resendWhenQuiet = false;
    if (resend && resendOnQuietLine()) {
        if (logMode != 0)
            writeLogLine(lastMessage);
        return;
    }
    emit replyProcessed();
}

void CorvaneCom::doubtReply()
{
    closePort();
    const bool check = duringConnectionCheck();
    status = check ? 5 : 2;
    // Whatever else is on its way comes first: the line must fall quiet for a reply period
    // before anything goes out again. Then the frame is sent once more, as after any bad reply;
    // a connection check is never sent again, and a message that may not be is a failure.
    replyMayBeLate = true;
    resendWhenQuiet = !check && mayResend();
    if (!resendWhenQuiet && logMode != 0)
        writeLogLine(lastMessage);
    endMessage();
}

bool CorvaneCom::mayResend()
{
    if (commTimer->isOverLimit()) {
        commTimer->reset();
        return false;
    }
    // A controller that stays silent behind a port that still opens must not
    // hold every other request forever.
    return resends < MaxResends;
}

bool CorvaneCom::resendOnQuietLine()
{
    // The line has been quiet: nothing is owed any more, and the frame goes out as a new
    // message's would, on a port opened for it.
    startMessageCount();
    return resendFrame(false);
}

bool CorvaneCom::retryOrTimeout()
{
    return mayResend() && resendFrame(true);
}

bool CorvaneCom::resendFrame(bool onOpenPort)
{
    if (!sendFrame(commTimer->getMessage(), onOpenPort)) {
        lastMessage = ReadSendFailed;
        commTimer->reset();
        status = 3;
        return false;
    }
    ++resends;
    lastMessage = QStringLiteral("TIMEOUT   - Timeout may be too short: ")
        + QString::number(commTimer->getTimeout()) + QStringLiteral("\n");
    emit frameRepeated(commTimer->getMessage());
    emit timeoutOccured();
    replyBuffer.fill(char(0xFF));
    bytesReceived = 0;
    return true;
}

void CorvaneCom::emitReplyMessage(int index, bool emitNow, const QString &time)
{
    if (!emitNow)
        return;
    const QString text = showHex
        ? replyHex(replyBuffer.size()) + QStringLiteral("\n")
        : screenLog->replyLine(messageAddress + index, index == 0, operation == OpRead,
                               time.isEmpty()
                                   ? QTime::currentTime().toString(QStringLiteral("hh:mm:ss "))
                                   : time);
    emit replyMessageCreated(text);
}

void CorvaneCom::showHexMessage(bool show)
{
    showHex = show;
}

// ------------------------------------------------------------------ queues

void CorvaneCom::oneRead(int addr, int numRegs)
{
    if (reportingAbort)
        return;
    readQueue.append(Block(numRegs, addr));
    startReadQueue();
}

void CorvaneCom::oneRead(int addr)
{
    oneRead(addr, 1);
}

void CorvaneCom::oneWrite(int addr, int numRegs)
{
    if (reportingAbort)
        return;
    commTimer->reset();
    writeQueue.append(Block(numRegs, addr));
    startWriteQueue();
}

void CorvaneCom::oneWrite(int addr)
{
    oneWrite(addr, 1);
}

void CorvaneCom::connectEndSignals(void (CorvaneCom::*slot)())
{
    // Every end of a sequence, and of a connection check, may let a waiting queue start.
    connect(this, &CorvaneCom::comSuccess, this, slot);
    connect(this, &CorvaneCom::comError, this, slot);
    connect(this, &CorvaneCom::controllerConnected, this, slot);
    connect(this, &CorvaneCom::controllerDisconnected, this, slot);
}

void CorvaneCom::disconnectEndSignals(void (CorvaneCom::*slot)())
{
    disconnect(this, &CorvaneCom::comSuccess, this, slot);
    disconnect(this, &CorvaneCom::comError, this, slot);
    disconnect(this, &CorvaneCom::controllerConnected, this, slot);
    disconnect(this, &CorvaneCom::controllerDisconnected, this, slot);
}

void CorvaneCom::startReadQueue()
{
    connectEndSignals(&CorvaneCom::processReadQueue);
    if (operation == OpIdle) {
        readStep = 0;
        readWrapper();
    }
}

void CorvaneCom::startWriteQueue()
{
    connectEndSignals(&CorvaneCom::processWriteQueue);
    if (operation == OpIdle) {
        writeStep = 0;
        writeWrapper();
    }
}

void CorvaneCom::queueReadBlocks(const QVector<Block> &blocks)
{
    readQueue += blocks;
    startReadQueue();
}

void CorvaneCom::queueWriteBlocks(const QVector<Block> &blocks)
{
    writeQueue += blocks;
    startWriteQueue();
}

void CorvaneCom::processReadQueue()
{
    if (!readQueue.isEmpty()) {
        if (operation == OpIdle) {
            readStep = 0;
            readWrapper();
        }
        return;
    }
    disconnectEndSignals(&CorvaneCom::processReadQueue);
}

void CorvaneCom::processWriteQueue()
{
    if (!writeQueue.isEmpty()) {
        if (operation == OpIdle) {
            writeStep = 0;
            writeWrapper();
        }
        return;
    }
    disconnectEndSignals(&CorvaneCom::processWriteQueue);
}

void CorvaneCom::readWrapper()
{
    if (readStep == 0) {
        if (readQueue.isEmpty()) {
            readStep = 2;
            return;
        }
        connect(this, &CorvaneCom::replyProcessed, this, &CorvaneCom::readWrapper,
                Qt::UniqueConnection);
        operation = OpRead;
        readStep = 1;
        const Block block = readQueue.takeFirst();
        // Reported from the event loop, never inside the call that queued the block.
        if (!sendRead(block.first, block.second)) {
            // An abort in between ends this sequence: its late report must not
            // fail whatever runs by then.
            const int sequence = abortCount;
            QTimer::singleShot(10, this, [this, sequence] {
                if (sequence == abortCount)
                    readError();
            });
        }
    } else if (readStep == 1) {
        if (status != 0) {
            readError();
        } else if (readQueue.isEmpty()) {
            readStep = 2;
            operation = OpIdle;
            disconnect(this, &CorvaneCom::replyProcessed, this, &CorvaneCom::readWrapper);
            lastEndWasError = false;
            emit comSuccess();
        } else {
            const Block block = readQueue.takeFirst();
            if (!sendRead(block.first, block.second))
                readError();
        }
    }
}

void CorvaneCom::readError()
{
    readStep = 2;
    reportError(QStringLiteral("Read Fail"));
}

void CorvaneCom::writeError()
{
    writeStep = 4;
    reportError(QStringLiteral("Write Fail"));
}

void CorvaneCom::markFlashNeeded(int address, int count)
{
    for (int i = 0; i < count && !flashNeeded; ++i) {
        if (device->getParameter(address + i)->isSaved())
            flashNeeded = true;
    }
}

void CorvaneCom::writeWrapper()
{
    if (writeStep == 0) {
        connect(this, &CorvaneCom::replyProcessed, this, &CorvaneCom::writeWrapper,
                Qt::UniqueConnection);
        if (writeQueue.isEmpty()) {
            writeError();
            return;
        }
        operation = OpWrite;
        writeStep = 1;
        flashNeeded = false;
        const Block block = writeQueue.takeFirst();
        if (!sendWrite(block.first, block.second)) {
            writeError();
            return;
        }
        // Every register of every block counts: a saved value anywhere must reach flash.
        markFlashNeeded(block.second, block.first);
    } else if (writeStep == 1) {
        if (status != 0) {
            writeError();
        } else if (writeQueue.isEmpty()) {
            markFlashNeeded(messageAddress, messageCount);
            writeStep = 4;
            operation = OpIdle;
            disconnect(this, &CorvaneCom::replyProcessed, this, &CorvaneCom::writeWrapper);
            if (flashNeeded && logMode == 0) {
                flashStep = 0;
                saveValuesToFlash();
            } else {
                if (saving)
                    device->saveWritten();
                saving = false;
                emit enableSaveButtons(true);
                lastEndWasError = false;
                emit comSuccess();
            }
        } else {
            const Block block = writeQueue.takeFirst();
            if (!sendWrite(block.first, block.second)) {
                writeError();
                return;
            }
            markFlashNeeded(block.second, block.first);
        }
    }
}

void CorvaneCom::reportError(const QString &errorType)
{
    const bool wasSaving = saveUnderWay();
    disconnect(this, &CorvaneCom::replyProcessed, this, &CorvaneCom::readWrapper);
    disconnect(this, &CorvaneCom::replyProcessed, this, &CorvaneCom::writeWrapper);
    disconnect(this, &CorvaneCom::replyProcessed, this, &CorvaneCom::saveValuesToFlash);
    flashStep = 4;
    operation = OpIdle;
    readQueue.clear();
    writeQueue.clear();

    QString text;
    lastException.clear();
    if (!refusal.isEmpty()) {
        // Nothing went out: the request itself was at fault, not the line.
        lastMessage = refusal;
        text = refusal + QStringLiteral("\n\nNothing was sent to the controller.");
    } else if (exceptionCode >= 0) {
        lastException = QStringLiteral("exception code %1 (%2)")
                            .arg(exceptionCode)
                            .arg(exceptionName(exceptionCode));
        lastMessage = QStringLiteral("Communication Error: - Controller Error: ") + lastException
            + QStringLiteral(" - Error code: 0");
        text = QStringLiteral("Communication fail. Could not write parameter(s) requested.\n"
                              "The controller answered with an error: ")
            + lastException
            + QStringLiteral(".\n\nThe controller does not accept this request. Check that its "
                             "firmware knows the parameter(s) and that the values are within "
                             "their limits, and please try again.");
    } else {
        int code = int(port->error());
        QString d = code != 0 ? port->errorString() : QStringLiteral("- Timeout Error");
        if (code == 0 && openErrorCode != 0) {
            code = openErrorCode;
            d = openErrorText;
        }
        const QString advice = code != 0 ? QString() : QStringLiteral(
            "\n\nIf this error continues to reappear and the connection has been checked, please "
            "go to File->Preferences->Communication Speed, double the 'Communication Timeout' "
            "time, and try again.\n\nIf that does not resolve the issue, it is likely that the "
            "CRC check is failing (data coming from the controller is corrupted), likely due to "
            "using a noisy power supply or electromagnetic interference.Try using a battery "
            "instead of a power supply, reducing cable length, checking connections, and "
            "straightening any loops of cable");
        lastMessage = QStringLiteral("Communication Error: ") + d
            + QStringLiteral(" - Error code: ") + QString::number(code);
        text = QStringLiteral("Communication fail. Could not write parameter(s) requested.\n"
                              "Error code: ")
            + QString::number(code) + QStringLiteral(" ") + d
            + QStringLiteral("\n\nThis is likely a disconnection between the controller and "
                             "your computer.\n")
            + QStringLiteral("Ensure your controller is: \n")
            + QStringLiteral("  - Not running while you're trying to save parameters or autotune\n")
            + QStringLiteral("  - Connected correctly to the power source\n")
            + QStringLiteral("  - Connected correctly to the serial cord\n")
            + QStringLiteral("  - Connected correctly to the computer\n")
            + QStringLiteral("\nand please try again.") + advice;
        // The line answered: the controller did the reads and would not save.
        if (!saveRefusal.isEmpty())
            lastMessage = saveRefusal;
    }
    if (wasSaving)
        text += SaveNotCompleted;
    saving = false;
    clearFailureCause();
    if (logMode != 0) {
        writeLogLine(lastMessage);
        setLogMode(0);
    }
    emit enableSaveButtons(true);
    lastEndWasError = true;
    emit comError();
    emit errorMessage(errorType, text);
}

void CorvaneCom::clearFailureCause()
{
    refusal.clear();
    saveRefusal.clear();
    exceptionCode = -1;
    openErrorCode = 0;
    openErrorText.clear();
}

void CorvaneCom::readAll()
{
    if (reportingAbort)
        return;
    queueReadBlocks(ReadAllBlocks);
    connect(this, &CorvaneCom::comSuccess, this, &CorvaneCom::finishReadAll);
    connect(this, &CorvaneCom::comError, this, &CorvaneCom::finishReadAll);
}

void CorvaneCom::finishReadAll()
{
    // Another sequence ended while the full read still waits in the queue: only
    // the end of the sequence that read its blocks (or a failure, which empties
    // the queue) finishes it.
    if (isReadAllPending())
        return;
    disconnect(this, &CorvaneCom::comSuccess, this, &CorvaneCom::finishReadAll);
    disconnect(this, &CorvaneCom::comError, this, &CorvaneCom::finishReadAll);
    commTimer->reset();
    if (status == 0 && !lastEndWasError) {
        device->setValidated(true);
        checkControllerType();
    }
    emit readAllComplete();
}

void CorvaneCom::writeAll()
{
    if (reportingAbort)
        return;
    commTimer->reset();
    const QMap<int, int> modified = device->getModifiedParameters();
    if (modified.isEmpty())
        return;
    emit enableSaveButtons(false);
    device->storePendingWrites();
    saving = true;

    QVector<Block> blocks;
    Block run(0, 0);
    for (auto it = modified.cbegin(); it != modified.cend(); ++it) {
        const int a = it.key();
        if (!device->getParameter(a)->isWritable())
            continue;
        if (run.first == 0) {
            run = Block(1, a);
        } else if (a == run.second + run.first && run.first < MaxWriteRun) {
            ++run.first;
        } else {
            blocks.append(run);
            run = Block(1, a);
        }
    }
    if (run.first > 0)
        blocks.append(run);
    queueWriteBlocks(blocks);
}

void CorvaneCom::abortAndClearQueues()
{
    // The message in flight ends here too: after this nothing is judged or resent,
    // so the port is free for whoever takes it over.
    commTimer->stop();
    quietTimer->stop();
    resendWhenQuiet = false;
    disconnect(readyReadConnection);
    readyReadConnection = {};
    if (port->isOpen()) {
        port->clear(QSerialPort::AllDirections);
        port->close();
    }
    readQueue.clear();
    writeQueue.clear();
    disconnect(this, &CorvaneCom::replyProcessed, this, &CorvaneCom::readWrapper);
    disconnect(this, &CorvaneCom::replyProcessed, this, &CorvaneCom::writeWrapper);
    disconnect(this, &CorvaneCom::replyProcessed, this, &CorvaneCom::saveValuesToFlash);
    disconnect(this, &CorvaneCom::replyProcessed, this, &CorvaneCom::checkConnectionWrapper);
    disconnect(this, &CorvaneCom::comSuccess, this, &CorvaneCom::finishReadAll);
    disconnect(this, &CorvaneCom::comError, this, &CorvaneCom::finishReadAll);
    operation = OpIdle;
    readStep = 2;
    writeStep = 4;
    flashStep = 4;
    connectionCheckStep = 2;
    saving = false;
    flashNeeded = false;
    ++abortCount;
}

bool CorvaneCom::isIdle() const
{
    return readQueue.isEmpty() && writeQueue.isEmpty() && operation == OpIdle;
}

bool CorvaneCom::isReadQueued(int address, int count) const
{
    for (const Block &b : readQueue) {
        if (b.first == count && b.second == address)
            return true;
    }
    return false;
}

bool CorvaneCom::isReadAllPending() const
{
    return isReadQueued(ReadAllMarkAddress, ReadAllMarkCount);
}

// ------------------------------------------------------------- flash save

void CorvaneCom::startSaveToFlash()
{
    if (reportingAbort)
        return;
    flashStep = 0;
    saveValuesToFlash();
}

void CorvaneCom::saveValuesToFlash()
{
    switch (flashStep) {
    case 0:
        connect(this, &CorvaneCom::replyProcessed, this, &CorvaneCom::saveValuesToFlash,
                Qt::UniqueConnection);
        operation = OpWrite;
        flashStep = 1;
        device->getParameter(FlashCommandRegister)->setValue(FlashCommandValue);
        if (!sendWrite(1, FlashCommandRegister)) {
            commTimer->reset();
            writeError();
        }
        break;
    case 1:
        commTimer->reset();
        if (status != 0) {
            writeError();
            break;
        }
        operation = OpRead;
        flashStep = 2;
        if (sendRead(1, FlashCommandRegister))
            flashRetries = 0;
        else
            readError();
        break;
    case 2:
        if (status == 0) {
            const int v = int(device->getParameter(FlashCommandRegister)->getValue());
            if (v == FlashDoneValue) {
                operation = OpIdle;
                flashStep = 4;
                saving = false;
                device->flashSaveConfirmed();
                disconnect(this, &CorvaneCom::replyProcessed, this,
                           &CorvaneCom::saveValuesToFlash);
                emit enableSaveButtons(true);
                lastEndWasError = false;
                emit comSuccess();
                emit flashSaveComplete();
            } else {
                flashStep = 3;
                if (!sendRead(1, TorqueCommandRegister))
                    readError();
            }
        } else if (flashRetries > 9) {
            readError();
        } else if (sendRead(1, FlashCommandRegister)) {
            ++flashRetries;
            emit frameRepeated(commTimer->getMessage());
        } else {
            readError();
        }
        break;
    case 3: {
        disconnect(this, &CorvaneCom::replyProcessed, this, &CorvaneCom::saveValuesToFlash);
        operation = OpIdle;
        flashStep = 4;
        const double v = device->getParameter(TorqueCommandRegister)->getValue();
        emit enableSaveButtons(true);
        // The last reply was a good one; what it told is the message.
        const int flashWord = device->getParameter(FlashCommandRegister)->getRawValue();
        const int torqueWord = device->getParameter(TorqueCommandRegister)->getRawValue();
        const QString refused = QStringLiteral("Save to flash refused: register %1 reads %2 after "
                                               "the save command, register %3 (torque command) "
                                               "reads %4")
                                    .arg(FlashCommandRegister)
                                    .arg(flashWord)
                                    .arg(TorqueCommandRegister)
                                    .arg(torqueWord);
        // A refused save is not a success: it ends on the failure alone, so no
        // step machine waiting for the save takes it as done.
        if (qFuzzyCompare(1 + v, 1.0)) {
            saveRefusal = refused;
            flashSaveFailed();
        } else {
            saving = false;
            lastMessage = refused;
            emit motorRunning();
            // Nothing else ends this sequence, so requests queued meanwhile start here.
            processWriteQueue();
            processReadQueue();
        }
        break;
    }
    default:
        break;
    }
}

void CorvaneCom::flashSaveFailed()
{
    reportError(QStringLiteral("Save to Flash Fail"));
}

void CorvaneCom::clearFaults()
{
    if (reportingAbort)
        return;
    device->getParameter(FaultClearRegister)->setRawValue(1);
    oneWrite(FaultClearRegister, 1);
    readQueue.append(Block(StatusBlockCount, StatusBlockStart));
    startReadQueue();
}

// ------------------------------------------------------- connection check

void CorvaneCom::checkConnection()
{
    if (operation != OpIdle || reportingAbort)
        return;
    connectionCheckStep = 0;
    checkConnectionWrapper();
}

void CorvaneCom::checkConnectionWrapper()
{
    if (connectionCheckStep == 0) {
        connect(this, &CorvaneCom::replyProcessed, this, &CorvaneCom::checkConnectionWrapper,
                Qt::UniqueConnection);
        operation = OpRead;
        connectionCheckStep = 1;
        if (!sendRead(StatusBlockCount, StatusBlockStart)) {
            connectionCheckStep = 2;
            operation = OpIdle;
            disconnect(this, &CorvaneCom::replyProcessed, this,
                       &CorvaneCom::checkConnectionWrapper);
            emit controllerDisconnected();
            status = 5;
            emit replyProcessed();
        }
    } else if (connectionCheckStep == 1) {
        connectionCheckStep = 2;
        operation = OpIdle;
        disconnect(this, &CorvaneCom::replyProcessed, this, &CorvaneCom::checkConnectionWrapper);
        if (status == 4) {
            connectionFailures = 0;
            emit controllerConnected();
            return;
        }
        // A file dialog blocks the event loop: a check missed meanwhile proves nothing.
        if (!fileDialogOpen) {
            ++connectionFailures;
            if (connectionFailures > 2) {
                emit controllerDisconnected();
                return;
            }
        }
        // No end signal for this check, yet requests queued while it ran must still start.
        processWriteQueue();
        processReadQueue();
    }
}

void CorvaneCom::checkControllerType()
{
    const double rating = device->getParameter(0)->getValue();
    const double gain = device->getParameter(15)->getValue();
    const int fw = device->getParameter(256)->getRawValue();
    int code = 0;
    if (fw > 5999 || fw > 5920) {
        const int reg = fw > 5999 ? 1881 : 237;
        const int hw = device->getParameter(reg)->getRawValue() >> 8;
        code = device->isKnownControllerCode(hw) ? hw : 0;
    } else {
        const bool gainLow = gain >= 27 && gain <= 28;
        if (rating <= 80 && gainLow)
            code = -2;
        else if (rating >= 100 && rating < 120 && gainLow)
            code = -3;
        else if (rating >= 120 && rating < 140 && gain >= 31 && gain <= 33)
            code = -1;
    }
    device->setControllerModel(code);
    // Only announced when idle: a sequence started by the same end signal has a
    // message in flight, and its step machine must not take this as its reply.
    if (operation == OpIdle)
        emit replyProcessed();
}

// ---------------------------------------------------------------- test log

void CorvaneCom::startLog(int type)
{
    if (type == 1 || type == 2)
        setLogMode(type);
}

void CorvaneCom::haltLog()
{
    setLogMode(0);
}

void CorvaneCom::setLogMode(int mode)
{
    if (logMode != 0 && mode == 0 && testLog) {
        testLog->writeLine(QStringLiteral("End of Test"));
        delete testLog;
        testLog = nullptr;
    } else if (logMode == 0 && mode != 0) {
        testLog = new Logger(this, mode == 1 ? QStringLiteral("static") : QStringLiteral("dynamic"),
                             device);
    }
    logMode = mode;
}

void CorvaneCom::writeLogLine(const QString &text)
{
    if (testLog)
        testLog->writeLine(text);
}

// ----------------------------------------------------------------- settings

void CorvaneCom::setCurrentPortName(const QString &name)
{
    if (name == portName)
        return;
    // What was under way, for the report: a save, reads or writes, or only the connection
    // check, which the status line alone reports.
    const bool underWay = !isIdle();
    const bool wasSaving = saveUnderWay();
    const bool wasWriting = !writeQueue.isEmpty() || operation == OpWrite;
    const bool wasReading =
        !readQueue.isEmpty() || (operation == OpRead && !duringConnectionCheck());
    const QString oldName = portName;
    // Whatever was queued was meant for the controller on the old port: none of it, a flash
    // save included, may reach the one on the new port, nor may its words stand for it.
    abortAndClearQueues();
    unlistedValues.clear();
    portName = name;
    if (!underWay)
        return;
    // Whoever waits for the end of what was dropped learns that it failed, and so does the
    // user: the last good reply must not stand for it.
    status = 5;
    lastMessage = QStringLiteral("Interrupted - the serial port changed from '%1' to '%2' "
                                 "before the controller answered\n")
                      .arg(oldName, name);
    lastEndWasError = true;
    {
        // The port is the new one by now: nothing asked for in answer may go out on it.
        const QScopedValueRollback<bool> refusing(reportingAbort, true);
        emit enableSaveButtons(true);
        emit comError();
    }
    const QString cause = QStringLiteral("The serial port changed from '%1' to '%2' before the "
                                         "controller answered.")
                              .arg(oldName, name);
    if (wasSaving)
        emit errorMessage(QStringLiteral("Save Error"), cause + SaveNotCompleted);
    else if (wasWriting)
        emit errorMessage(QStringLiteral("Write Fail"),
                          cause + QStringLiteral("\n\nThe write did not complete: what the "
                                                 "controller did not confirm stays marked "
                                                 "unsaved (**)."));
    else if (wasReading)
        emit errorMessage(QStringLiteral("Read Fail"),
                          cause + QStringLiteral("\n\nThe read did not complete. Read the "
                                                 "parameters again once the controller is "
                                                 "connected."));
}

bool CorvaneCom::unlistedRegisterValue(int address, int &value) const
{
    const auto it = unlistedValues.constFind(address);
    if (it == unlistedValues.cend())
        return false;
    value = it.value();
    return true;
}

bool CorvaneCom::setBaudRate(int rate)
{
    return port->setBaudRate(rate, QSerialPort::AllDirections);
}

int CorvaneCom::getBaudRate() const
{
    return int(port->baudRate(QSerialPort::AllDirections));
}

void CorvaneCom::setTimeout(int ms)
{
    commTimer->setTimeout(ms, false);
}

void CorvaneCom::setBaseTimeout(int ms)
{
    commTimer->setTimeout(ms, true);
}

int CorvaneCom::getTimeout() const
{
    return commTimer->getTimeout();
}
