/*
 * Replaces the firmware of a controller over a serial port. updateFirmware runs it as one blocking
 * sequence: a version is chosen, settings and engine are checked, the running version is read over
 * Modbus, and the container is verified and parsed into records. Then the controller is brought to
 * its bootloader, unlocked, erased and written. transact carries the bootloader exchanges as
 * byte-stuffed frames with a CRC; the version read and the boot order are Modbus frames on the
 * same port. The checks of settings, version and container come before enterBootMode, so a failure
 * there leaves the flash as it was.
 */
#include "firmwareupdater.h"

#include "wholefile.h"

#include "corvanecom.h"
#include "firmwarepins.h"
#include "uiseam.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSettings>
#include <QSignalBlocker>
#include <QThread>
#include <QXmlStreamReader>

// Resources of a static library are registered by hand, outside any namespace.
static void initFirmwareResources()
{
    Q_INIT_RESOURCE(firmware);
}

// Names of the settings loadSecrets needs. Each must be present and valid or the run stops before
// the port is opened; the message then names the failing setting, not its value.
const char* const FirmwareUpdater::UnlockKeyOneSetting = "firmware/unlockKey1";
const char* const FirmwareUpdater::UnlockKeyTwoSetting = "firmware/unlockKey2";
const char* const FirmwareUpdater::BootWordSetting = "firmware/bootModeWord";
// A relative path, so it is resolved against the working directory of the process.
const char* const FirmwareUpdater::DefaultSettingsPath = "resources/preferences.ini";

namespace {

// Step of the running sum in both unlock stages. The arithmetic has to stay unsigned and 32 bits
// wide, because the sum wraps: 32 steps come to 0xC6EF3720, which is where unlockStageOne starts.
constexpr quint32 Delta = 0x9E3779B9u;
constexpr int Cycles = 32;
constexpr int FirmwareVersionRegister = 256;
// 510 is 0x01FE. bootCommandFrame spells this address out in its bytes, so the two must change
// together; the static_assert in sendBootCommand stops a build in which only this one did.
constexpr int BootModeRegister = 510;
// After the first bytes of a Modbus reply, a pause this long ends it.
constexpr int ModbusGapMs = 100;

const char* const Title = "Update Controller Firmware";

// Command indices of the bootloader command table.
enum BootCommand {
    // The values are keys into the commands table, not the bytes sent. The constructor maps them
    // by position, so 0 goes out as D0 and 3 as D4; reordering either list alone would send other
    // commands.
    Ping = 0,
    Second = 1,
    Challenge = 2,
    Unlock = 3,
    AfterUnlock = 4,
    Erase = 5,
    WriteRecord = 6,
    Finish = 7,
};

const char* const TextF1 = "Unable to communicate with controller.\n\n"
                           "Aborting firmware update process.";
const char* const TextF2 = "Something went wrong with communications.\n\n"
                           "Aborting firmware update process.\n\nFeel free to try again.";
const char* const TextF3 = "The detected controller is too old to be eligible for a firmware "
                           "upgrade.\n\nAborting firmware update process.";
const char* const TextF4 = "An error occured while attempting to read the new firmware file.\n\n"
                           "Aborting firmware update process.";
const char* const TextF5 = "An error occured while attempting to parse the new firmware file.\n\n"
                           "Could not parse sector mask from firmware file.\n\n"
                           "Aborting firmware update process.";
const char* const TextF6 = "An error occured while attempting to parse the new firmware file.\n\n"
                           "Aborting firmware update process.";
const char* const TextF7 = "An error occured while attempting to put the controller into "
                           "bootloader mode.\n\nAborting firmware update process.";
const char* const TextF8 = "An error occured while attempting to unlock flash memory.\n\n"
                           "Aborting firmware update process.\n\n"
                           "Please turn the controller off, wait a few seconds, then turn it back "
                           "on.";
// updateFirmware appends the sector mask in hexadecimal to this text, and TextF9End to this one
// and the next.
const char* const TextF9Sector = "An error occured while attempting to erase flash memory.\n"
                                 "The firmware file specifies a sector that the controller "
                                 "considers invalid:\n";
const char* const TextF9Unknown = "An unknown error occured while attempting to erase flash "
                                  "memory";
const char* const TextF9End = "\n\nPlease turn the controller off, wait a few seconds, then turn "
                              "it on and click OK to abort the firmware update.";
// Serves both a record that failed and a finish that could not be sent. The old firmware is
// already erased in either case, so the text cannot promise a working controller.
const char* const TextF10 = "An error occured while attempting to write new firmware to the "
                            "controller\n\nYour controller is in an undetermined state - it may "
                            "or may not work after a power cycle\n\nRecommended action is to "
                            "attempt the update again";

// Shifts as a signed 32-bit value would, with the sign bit copied into the five bits that fall
// free: 0x80000000 becomes 0xFC000000, not 0x04000000. It is written out on unsigned values
// because the result of shifting a negative signed value was left to the compiler before C++20.
quint32 shiftRightArithmetic5(quint32 v)
{
    return (v >> 5) | ((v & 0x80000000u) ? 0xF8000000u : 0u);
}

// The part of a round that depends on the data alone; the stages combine it with the sum and a key
// word. Both must use the same function, or stage two would no longer be the inverse of stage one
// under equal keys.
quint32 mix(quint32 v)
{
    return ((v << 4) ^ shiftRightArithmetic5(v)) + v;
}

// Undoes the doubling of FF that buildFrame applies: 41 FF FF 42 becomes 41 FF 42. The end marks
// FF FE and FF FD pass through unchanged, since their second byte is not FF, so a whole frame may
// be given as well as its inside.
QByteArray unstuff(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (int i = 0; i < bytes.size(); ++i) {
        out.append(bytes.at(i));
        if (quint8(bytes.at(i)) == 0xFF && i + 1 < bytes.size() && quint8(bytes.at(i + 1)) == 0xFF)
            ++i;
    }
    return out;
}

// Length of the frame at the start of bytes up to and including its end (FF FE, or FF FD for a
// refusal), 0 while no end has arrived. Stuffed FF FF pairs are skipped as one byte.
int frameLength(const QByteArray& bytes, bool* errorEnd)
{
    for (int i = 0; i + 1 < bytes.size(); ++i) {
        if (quint8(bytes.at(i)) != 0xFF)
            continue;
        const quint8 next = quint8(bytes.at(i + 1));
        if (next == 0xFF) {
            // Stepping over the second FF keeps it from being read as the start of an end mark. In
            // 41 FF FF FE the pair is one data byte and FE is data too, so no end is found; 41 FF
            // FF FF FE ends after five bytes.
            ++i;
        } else if (next == 0xFE || next == 0xFD) {
            if (errorEnd)
                *errorEnd = next == 0xFD;
            return i + 2;
        }
    }
    return 0;
}

// What a debug line shows of bytes on the line: their hexadecimal digits, or only their number
// when they carry the unlock challenge or response, which derive from the unlock keys.
QByteArray shown(const QByteArray& bytes, bool withheld)
{
    return withheld ? QByteArray::number(bytes.size()) + " bytes withheld" : bytes.toHex();
}

// QByteArray::fromHex passes over characters that are no hexadecimal digits instead of failing, so
// a caller that must refuse bad text has to check it with isHexText first, as parseHexLine does.
QByteArray fromHexDigits(const QString& text)
{
    return QByteArray::fromHex(text.toLatin1());
}

// An empty text passes, which is why the callers check the length too.
bool isHexText(const QString& text)
{
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
              || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    }
    return true;
}

// Takes exactly 32 hexadecimal digits, blanks around them aside, and splits them into four words
// of eight digits, the first digits giving word 0 and the highest digit coming first in each. The
// key is left untouched when the text is refused.
bool parseKey(const QString& text, FirmwareUpdater::Key* key)
{
    const QString t = text.trimmed();
    if (t.size() != 32 || !isHexText(t))
        return false;
    for (int i = 0; i < 4; ++i)
        (*key)[size_t(i)] = t.mid(i * 8, 8).toUInt(nullptr, 16);
    return true;
}

// Kept inside a function so that it exists at its first use, whatever the order in which static
// objects are set up. While it is empty, askVersion shows its own box.
FirmwareUpdater::VersionPrompt& versionPrompt()
{
    static FirmwareUpdater::VersionPrompt prompt;
    return prompt;
}

} // namespace

FirmwareUpdater::FirmwareUpdater(QWidget* parent, CorvaneCom* com)
    : QObject(parent)
    , parentWidget(parent)
    , com(com)
    , port(new QSerialPort(this))
    , frameEnd(QByteArray::fromHex("fffe"))
    , errorEnd(QByteArray::fromHex("fffd"))
    , settingsFile(QString::fromLatin1(DefaultSettingsPath))
{
    // Must come before a container path beginning with ":/" is opened, or the resource would not
    // be found.
    initFirmwareResources();
    // The port is only configured here; QSerialPort keeps these values and applies them when
    // updateFirmware opens it.
    port->setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);

    // One entry for each value of four bits, the multiples of the polynomial 0x1021 without
    // carries: entry 1 is 0x1021, entry 2 is 0x2042 and entry 15 is 0xF1EF. bootloaderCrc looks up
    // twice for each byte.
    for (int n = 0; n < 16; ++n)
        crcTable[size_t(n)] = quint16((n << 12) ^ (n << 5) ^ n);

    // The position of a byte is its BootCommand value.
    const char bytes[] = {'\xD0', '\xD6', '\xDC', '\xD4', '\xD7', '\xD1', '\xD5', '\xD8'};
    for (int i = 0; i < 8; ++i)
        commands.insert(i, QByteArray(1, bytes[i]));

    // askVersion answers with an index into this list, so the buttons and the images share one
    // order.
    images = {
        {QStringLiteral("6.023"), QStringLiteral(":/FW_6023.ehx"), QStringLiteral("6.023"),
         QByteArray(FirmwarePins::Fw6023)},
        {QStringLiteral("6.025"), QStringLiteral(":/FW_6025.ehx"), QStringLiteral("6.025"),
         QByteArray(FirmwarePins::Fw6025)},
    };
}

FirmwareUpdater::~FirmwareUpdater()
{
    closeProgress();
}

// ------------------------------------------------------------------ container

bool FirmwareUpdater::readFirmwareFile(const QString& path)
{
    // Opened as text, so line ends are translated on reading; that does not matter to the XML, but
    // it is why imageIsIntact opens the file separately and without it. The first "data" element
    // decides: its Base64 content becomes firmwareDocument, the inner XML that parseSectorMask and
    // parseHexRecords read. Whether that inner text is well formed shows only there.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement
            && xml.name() == QLatin1String("data")) {
            QByteArray decoded = QByteArray::fromBase64(xml.readElementText().toLatin1());
            // The text ends at the first zero byte; bytes after it would be no valid XML and would
            // make parseHexRecords refuse the document.
            const int zero = decoded.indexOf('\0');
            if (zero >= 0)
                decoded.truncate(zero);
            firmwareDocument = QString::fromUtf8(decoded);
            return true;
        }
    }
    return false;
}

// Gives the mask as raw bytes, or nothing when the element is absent. updateFirmware goes on only
// with exactly two bytes, which are the payload of the erase command.
QByteArray FirmwareUpdater::parseSectorMask()
{
    QXmlStreamReader xml(firmwareDocument);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement
            && xml.name() == QLatin1String("sector-mask")) {
            const QString text = xml.readElementText();
            qDebug() << "sector mask: " << text;
            QByteArray mask = fromHexDigits(text);
            // A mask written with one byte gets a leading zero: "7E" becomes 00 7E. An empty
            // element ends up as a single zero byte and is refused by its length.
            if (mask.size() < 2)
                mask.prepend('\0');
            return mask;
        }
    }
    return QByteArray();
}

// Goes to the "hex" element and takes the text of each element inside it as one record line,
// whatever the element is called. One bad line spoils the whole image, since a skipped record
// would leave a gap in the flash. Without a "hex" element nothing is counted and the result is
// false.
bool FirmwareUpdater::parseHexRecords()
{
    records.clear();
    QXmlStreamReader xml(firmwareDocument);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement
            && xml.name() == QLatin1String("hex"))
            break;
    }
    int good = 0;
    int bad = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("hex"))
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
        // An empty element counts neither as good nor as bad.
        if (text.isEmpty())
            continue;
        if (parseHexLine(text))
            ++good;
        else
            ++bad;
    }
    // A document cut short is as bad as a bad line: its records are not the whole image.
    if (xml.hasError())
        ++bad;
    qDebug() << "bad lines: " << bad;
    qDebug() << "good lines: " << good;
    // At least two records are needed: an end record alone would let writeFirmware succeed without
    // having written anything.
    return bad == 0 && good > 1;
}

// Takes one Intel HEX line: a colon, the byte count, two address bytes, the type, the data and a
// checksum, two digits a byte. Nothing is added to records unless the whole line holds. The
// shortest line has 11 characters, as the end record ":00000001FF" does.
bool FirmwareUpdater::parseHexLine(const QString& line)
{
    if (line.size() < 11 || line.at(0) != QLatin1Char(':'))
        return false;
    bool ok = false;
    // The digits are checked as well because toUInt also takes forms such as "+1".
    const int count = int(line.midRef(1, 2).toUInt(&ok, 16));
    if (!ok || !isHexText(line.mid(1, 2)))
        return false;
    // The line must hold exactly its bytes: a cut or padded line would send other data.
    if (line.size() != 11 + 2 * count || !isHexText(line.mid(1)))
        return false;
    // The checksum is chosen so that all bytes including itself add up to zero modulo 256. For
    // ":02000004000AF0" the sum is 02 + 04 + 0A + F0 = 0x100, which an eight-bit sum holds as 0.
    quint8 sum = 0;
    for (int i = 1; i + 1 < line.size(); i += 2)
        sum = quint8(sum + line.midRef(i, 2).toUInt(nullptr, 16));
    if (sum != 0)
        return false;
    HexRecord record;
    record.address = fromHexDigits(line.mid(3, 4));
    record.type = fromHexDigits(line.mid(7, 2));
    record.data = fromHexDigits(line.mid(9, 2 * count));
    records.append(record);
    return true;
}

// Hashes the bytes of the container as they are stored and compares them with the pinned digest.
// An image without a digest is refused, so a new entry in images cannot be flashed until it has
// one.
bool FirmwareUpdater::imageIsIntact(const FirmwareImage& image)
{
    QFile file(image.path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray hash = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    return !image.sha256.isEmpty() && hash.toHex() == image.sha256.toLower();
}

// ------------------------------------------------------------------ frames

QByteArray FirmwareUpdater::bootloaderCrc(const QByteArray& bytes) const
{
    // Works through each byte in two halves, the upper four bits first, with a table of 16
    // entries. The result goes out high byte first, and transact compares it in that order, unlike
    // the Modbus frames, whose CRC comes from CorvaneCom.
    quint16 crc = 0xFFFF;
    for (const char c : bytes) {
        const quint8 b = quint8(c);
        const quint16 t = quint16(crc << 4) ^ crcTable[size_t((crc >> 12) ^ (b >> 4))];
        crc = quint16(t << 4) ^ crcTable[size_t((t >> 12) ^ (b & 0x0F))];
    }
    QByteArray out;
    out.append(char(crc >> 8));
    out.append(char(crc & 0xFF));
    return out;
}

// Lays a frame out as payload, command byte, CRC and end mark, with the command after its payload.
// The CRC covers the bytes before stuffing; the CRC bytes are stuffed themselves, since either may
// be FF. The end mark is added last and not doubled, or the receiver could not find it.
QByteArray FirmwareUpdater::buildFrame(const QByteArray& command, const QByteArray& payload) const
{
    QByteArray body = payload + command;
    body += bootloaderCrc(body);
    QByteArray frame;
    frame.reserve(body.size() * 2 + 2);
    for (const char c : body) {
        frame.append(c);
        if (quint8(c) == 0xFF)
            frame.append(c);
    }
    frame += frameEnd;
    return frame;
}

// Strips the five bytes that follow a payload: the command, two of CRC and two of end mark.
// Unstuffing has to come first, because a doubled FF in the CRC would shift the count. A reply too
// short for these bytes gives the same empty result as one without payload.
QByteArray FirmwareUpdater::replyPayload(const QByteArray& reply)
{
    const QByteArray body = unstuff(reply);
    return body.size() >= 5 ? body.left(body.size() - 5) : QByteArray();
}

// Reads the first eight payload bytes as one number, highest byte first; updateFirmware sends the
// response back in the same order. Zero is a possible challenge, so failure is told through ok and
// not through the value.
quint64 FirmwareUpdater::extractChallenge(const QByteArray& reply, bool* ok) const
{
    const QByteArray payload = replyPayload(reply);
    if (ok)
        *ok = payload.size() >= 8;
    if (payload.size() < 8)
        return 0;
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(payload.at(i));
    return value;
}

// Runs 32 rounds backwards: the sum starts at its final value and falls, and z is changed before
// y. It undoes unlockStageTwo when both use the same key. The first round has the sum 0xC6EF3720
// and so takes key word 2 for z; after the step it is 0x28B7BD67, which gives word 3 for y.
quint64 FirmwareUpdater::unlockStageOne(quint64 value) const
{
    quint32 y = quint32(value >> 32);
    quint32 z = quint32(value);
    quint32 sum = Delta * quint32(Cycles);
    for (int i = 0; i < Cycles; ++i) {
        z -= mix(y) ^ (sum + stageOneKey[(sum >> 11) & 3]);
        sum -= Delta;
        y -= mix(z) ^ (sum + stageOneKey[sum & 3]);
    }
    return (quint64(y) << 32) | z;
}

// The forward direction: y, then the step of the sum, then z. The step must stay between the two,
// as y picks its key word from the old sum and z from the new one.
quint64 FirmwareUpdater::unlockStageTwo(quint64 value) const
{
    quint32 y = quint32(value >> 32);
    quint32 z = quint32(value);
    quint32 sum = 0;
    for (int i = 0; i < Cycles; ++i) {
        y += mix(z) ^ (sum + stageTwoKey[sum & 3]);
        sum += Delta;
        z += mix(y) ^ (sum + stageTwoKey[(sum >> 11) & 3]);
    }
    return (quint64(y) << 32) | z;
}

// The complement between the stages belongs to the response: without it, equal keys would make the
// two stages cancel out and return the challenge itself.
quint64 FirmwareUpdater::unlockResponse(quint64 challenge) const
{
    return unlockStageTwo(~unlockStageOne(challenge));
}

void FirmwareUpdater::setUnlockKeys(const Key& stageOne, const Key& stageTwo)
{
    stageOneKey = stageOne;
    stageTwoKey = stageTwo;
}

// Modbus function 16 to slave 1: register 01FE, one register, two data bytes, then bootWord with
// its high byte first. With the CRC the frame has eleven bytes.
QByteArray FirmwareUpdater::bootCommandFrame() const
{
    QByteArray frame = QByteArray::fromHex("011001fe000102");
    frame.append(char(bootWord >> 8));
    frame.append(char(bootWord & 0xFF));
    return CorvaneCom::appendCrc(frame);
}

// Reads both keys and the boot word and stores them only after all three have proved valid, so a
// failure leaves the earlier values in place. missingSetting receives the first one that failed.
bool FirmwareUpdater::loadSecrets(QString* missingSetting)
{
    QSettings settings(settingsFile, QSettings::IniFormat);
    WholeFile::readAsWritten(settings);
    Key one{};
    Key two{};
    if (!parseKey(settings.value(QLatin1String(UnlockKeyOneSetting)).toString(), &one)) {
        if (missingSetting)
            *missingSetting = QLatin1String(UnlockKeyOneSetting);
        return false;
    }
    if (!parseKey(settings.value(QLatin1String(UnlockKeyTwoSetting)).toString(), &two)) {
        if (missingSetting)
            *missingSetting = QLatin1String(UnlockKeyTwoSetting);
        return false;
    }
    bool ok = false;
    // Base 0 lets the prefix choose the notation: "500" and "0x1F4" mean the same, while a leading
    // 0 makes the number octal. The upper bound is needed because the word must fit one 16-bit
    // register.
    const uint word = settings.value(QLatin1String(BootWordSetting)).toString().trimmed()
                          .toUInt(&ok, 0);
    if (!ok || word > 0xFFFF) {
        if (missingSetting)
            *missingSetting = QLatin1String(BootWordSetting);
        return false;
    }
    setUnlockKeys(one, two);
    bootWord = quint16(word);
    return true;
}

// ------------------------------------------------------------------ the line

void FirmwareUpdater::clearInput()
{
    // A late reply to an earlier frame must not be taken for the reply to the next one.
    port->clear(QSerialPort::Input);
    // Also drops what QSerialPort has already moved into its own read buffer.
    port->readAll();
}

// Sends one command and waits for its reply, which comes back still stuffed and with its end mark.
// Empty means that the port was closed, the time ran out or the line failed. A refusal is returned
// like any reply, so callers test for errorEnd. lastFrameSent tells separately whether the frame
// went out, for a caller that needs no answer.
QByteArray FirmwareUpdater::transact(const QByteArray& command, const QByteArray& payload,
                                     int timeoutMs)
{
    const QByteArray frame = buildFrame(command, payload);
    // Looked up in the table because the parameter hides the member function command. These flags
    // keep the challenge and the response out of the debug lines.
    const bool sendsResponse = command == commands.value(Unlock);
    const bool receivesChallenge = command == commands.value(Challenge);
    QByteArray reply;
    lastFrameSent = false;
    if (port->isOpen()) {
        clearInput();
        // Judged before the reply is awaited: a line that goes only afterwards (a controller
        // restarting) has the frame.
        lastFrameSent = port->write(frame) == frame.size()
            && (port->bytesToWrite() == 0 || port->waitForBytesWritten(timeoutMs))
            && !lineBroken();
        // Started after the frame has been written, so time spent on sending is not taken from the
        // wait for the reply.
        QDeadlineTimer deadline(timeoutMs);
        QByteArray received;
        for (;;) {
            received += port->readAll();
            // Take whole frames off the front; a frame that is not the reply to this command
            // (a bad CRC, or a late reply to an earlier one) is dropped and the wait goes on.
            bool refused = false;
            int length = frameLength(received, &refused);
            while (length > 0) {
                const QByteArray candidate = received.left(length);
                received.remove(0, length);
                // A frame ending in FF FD is taken without a look at its CRC or command: a refusal
                // ends the exchange whatever it carries.
                if (refused) {
                    reply = candidate;
                    break;
                }
                // The end mark is cut off before unstuffing, which leaves payload, command and
                // CRC. So the command is the third byte from the end, and three bytes are the
                // least a reply can have.
                const QByteArray body = unstuff(candidate.left(length - 2));
                if (body.size() >= 3
                    && bootloaderCrc(body.left(body.size() - 2)) == body.right(2)
                    && body.at(body.size() - 3) == command.at(0)) {
                    reply = candidate;
                    break;
                }
                const bool challengeReply = body.size() >= 3
                    && body.at(body.size() - 3) == commands.value(Challenge).at(0);
                qDebug() << "read  : not a reply to this frame"
                         << shown(candidate,
                                  sendsResponse || receivesChallenge || challengeReply);
                length = frameLength(received, &refused);
            }
            // Tested after the buffer has been drained and searched, so a reply that arrived just
            // before the deadline still counts.
            if (!reply.isEmpty() || deadline.hasExpired())
                break;
            // A wait of at least 1 ms; a time-out is no failure here, as the loop then sees the
            // deadline itself. Other port errors end the wait early.
            if (!port->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
                const QSerialPort::SerialPortError e = port->error();
                if (e != QSerialPort::NoError && e != QSerialPort::TimeoutError)
                    break;
            }
        }
        if (reply.isEmpty() && !received.isEmpty())
            qDebug() << "read  : incomplete"
                     << shown(received, sendsResponse || receivesChallenge);
    }
    qDebug() << "write : " << shown(frame, sendsResponse);
    qDebug() << "read  : " << shown(reply, receivesChallenge);
    return reply;
}

QByteArray FirmwareUpdater::readModbusReply(int expectedLength, int timeoutMs,
                                            bool stopAtFrameEnd)
{
    // Collects bytes until the expected length, an exception reply, a pause after the first bytes
    // or the deadline. It checks nothing, so what it returns may be short or damaged and the
    // caller has to judge it. A bootloader frame may end the wait too if the caller allows it.
    QByteArray reply;
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        reply += port->readAll();
        if (reply.size() >= expectedLength
            || (stopAtFrameEnd && frameLength(reply, nullptr) > 0))
            break;
        // An exception reply is five bytes.
        if (reply.size() >= 5 && (quint8(reply.at(1)) & 0x80))
            break;
        if (deadline.hasExpired())
            break;
        // Before the first byte the full time is available; after it only the short gap, which
        // still never runs past the deadline.
        const int wait = reply.isEmpty() ? int(qMax<qint64>(1, deadline.remainingTime()))
                                         : int(qMin<qint64>(ModbusGapMs,
                                                            qMax<qint64>(1, deadline.remainingTime())));
        if (!port->waitForReadyRead(wait)) {
            const QSerialPort::SerialPortError e = port->error();
            if (!reply.isEmpty() || (e != QSerialPort::NoError && e != QSerialPort::TimeoutError))
                break;
        }
    }
    return reply;
}

// Returns 0 for a closed port, silence or an invalid reply, which updateFirmware treats as a
// failed connection. The request is 01 03 01 00 00 01 and a CRC. A reply of 01 03 02 17 87 and a
// good CRC gives 0x17 * 256 + 0x87 = 5888 + 135 = 6023.
int FirmwareUpdater::readFirmwareVersion()
{
    if (!port->isOpen())
        return 0;
    clearInput();
    QByteArray frame = QByteArray::fromHex("0103");
    frame.append(char(FirmwareVersionRegister >> 8));
    frame.append(char(FirmwareVersionRegister & 0xFF));
    frame.append(QByteArray::fromHex("0001"));
    port->write(CorvaneCom::appendCrc(frame));
    const QByteArray reply = readModbusReply(7, ModbusTimeoutMs, false);
    // Only a reply of this read counts: slave 1, function 3, two data bytes, a good CRC.
    if (reply.size() < 7 || !reply.startsWith(QByteArray::fromHex("010302"))
        || CorvaneCom::crc16(reply.left(5)) != reply.mid(5, 2))
        return 0;
    return quint8(reply.at(3)) * 256 + quint8(reply.at(4));
}

QByteArray FirmwareUpdater::sendBootCommand()
{
    if (!port->isOpen())
        return QByteArray();
    clearInput();
    static_assert(BootModeRegister == 0x01FE, "the boot-mode frame writes register 510");
    port->write(bootCommandFrame());
    // A controller that refuses may answer with a bootloader frame instead of the echo.
    return readModbusReply(8, ModbusTimeoutMs, true);
}

// Pings until the bootloader answers. Silence is taken to mean that the firmware is still running,
// so the boot order is written and the ping repeated; a controller already in its bootloader gets
// through on the first ping. Each way of going round the loop has a counter of its own, and none
// is reset, so the loop ends even if silence, refusals and answers alternate.
bool FirmwareUpdater::enterBootMode()
{
    const QByteArray ping = buildFrame(command(Ping), QByteArray());
    // The Modbus confirmation of the write: the same slave, function, register and count, without
    // the data, and its CRC.
    const QByteArray acknowledgement = QByteArray::fromHex("011001fe000161c5");
    int refusals = 0;
    int silentWrites = 0;
    int answeredWrites = 0;
    for (;;) {
        const QByteArray reply = transact(command(Ping), QByteArray(), CommandTimeoutMs);
        QByteArray answer = reply;
        if (reply.isEmpty()) {
            // The controller still runs its firmware: order it to its bootloader, unless it
            // has taken that order often enough without its bootloader ever answering.
            if (answeredWrites >= MaxAnsweredBootWrites)
                return false;
            answer = sendBootCommand();
            while (answer.isEmpty()) {
                // Four silent writes are tolerated over the whole call; the fifth ends it.
                if (silentWrites > 3)
                    return false;
                ++silentWrites;
                answer = sendBootCommand();
            }
        }
        // A refusal ends a bootloader frame with FF FD; a Modbus reply may carry it anywhere.
        const bool refused = reply.isEmpty() ? answer.contains(errorEnd)
                                             : reply.endsWith(errorEnd);
        if (refused) {
            if (refusals > 3)
                return false;
            ++refusals;
            continue;
        }
        // transact has already matched CRC and command; comparing with the whole ping frame also
        // requires the payload to be empty.
        if (!reply.isEmpty())
            return reply == ping;
        ++answeredWrites;
        // Only a confirmed order is followed by the pause, which gives the controller time to
        // change over before the next ping.
        if (answer == acknowledgement)
            QThread::msleep(BootPauseMs);
    }
}

bool FirmwareUpdater::writeFirmware()
{
    // Sends the data records in file order and reports success only on reaching the end record; a
    // list without one returns false even if each write was confirmed. Record types other than 00,
    // 01 and 04 are passed over.
    const int count = records.size();
    QByteArray extended;
    for (int n = 1; n <= count; ++n) {
        const HexRecord& record = records.at(n - 1);
        const quint8 type = record.type.isEmpty() ? 0xFF : quint8(record.type.at(0));
        if (type == 0x04) {
            // Holds the upper address bytes for the data records that follow, until another record
            // of type 04 replaces them. They are put in front of each record's own two address
            // bytes.
            extended = record.data;
        } else if (type == 0x01) {
            return true;
        } else if (type == 0x00) {
            const QByteArray reply = transact(command(WriteRecord),
                                              extended + record.address + record.data,
                                              CommandTimeoutMs);
            // A record the bootloader did not confirm, or a line that broke, ends the write:
            // the image in the controller is incomplete.
            if (reply.isEmpty() || reply.endsWith(errorEnd) || lineBroken())
                return false;
            // Fills the range from 10 upwards by position among all records: record 50 of 200
            // shows 50 * 90 / 200 + 10 = 32.
            if (progress)
                progress->setValue(n * 90 / count + 10);
        }
    }
    return false;
}

// ------------------------------------------------------------------ the run

void FirmwareUpdater::setVersionPrompt(VersionPrompt prompt)
{
    versionPrompt() = std::move(prompt);
}

// Returns the index of the chosen image, or a negative number when the box is cancelled. A prompt
// that has been set replaces the box and has to answer in the same way.
int FirmwareUpdater::askVersion() const
{
    UiSeam::MessageRequest request;
    request.icon = QMessageBox::Information;
    request.title = QString::fromLatin1(Title);
    request.text = QStringLiteral("Select the firmware version you wish to install on the "
                                  "controller.");
    request.buttons = QMessageBox::Cancel;
    request.defaultButton = QMessageBox::Cancel;
    QStringList choices;
    for (const FirmwareImage& image : images)
        choices << image.buttonText;
    if (versionPrompt())
        return versionPrompt()(request, choices);

    QMessageBox box(request.icon, request.title, request.text, request.buttons);
    box.setDefaultButton(request.defaultButton);
    QList<QAbstractButton*> buttons;
    for (const QString& choice : choices)
        buttons << box.addButton(choice, QMessageBox::ActionRole);
    box.exec();
    // Cancel is not in the list, so indexOf gives -1 for it.
    return buttons.indexOf(box.clickedButton());
}

// Handles events while it waits, so other parts of the program can run meanwhile, including a
// second call of updateFirmware, which its running flag turns away. Gives up after IdleWaitMs.
bool FirmwareUpdater::waitForIdleEngine()
{
    // The engine's queues drain only through its own timers and signals.
    QElapsedTimer waited;
    waited.start();
    while (!com->isIdle()) {
        if (waited.hasExpired(IdleWaitMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

bool FirmwareUpdater::lineBroken() const
{
    // A frame that could not be written leaves its error on the port.
    if (!port->isOpen())
        return true;
    // A time-out is left out because a wait that merely ends without data also sets it on the
    // port.
    const QSerialPort::SerialPortError e = port->error();
    return e != QSerialPort::NoError && e != QSerialPort::TimeoutError;
}

void FirmwareUpdater::closePort()
{
    // Does nothing on a closed port, so it may be called on any way out.
    if (port->isOpen()) {
        port->clear(QSerialPort::AllDirections);
        port->close();
    }
}

void FirmwareUpdater::closeProgress()
{
    // The pointer is reset because the destructor calls this again.
    if (progress) {
        progress->close();
        delete progress;
        progress = nullptr;
    }
}

void FirmwareUpdater::appendProgressLine(const QString& line, int value)
{
    // Adds to the label, so the earlier steps stay readable. Needs a progress window, unlike
    // writeFirmware, which tests for one.
    progress->setLabelText(progress->labelText() + QLatin1Char('\n') + line);
    progress->setValue(value);
}

void FirmwareUpdater::fail(const QString& text)
{
    UiSeam::warning(nullptr, QString::fromLatin1(Title), text);
}

void FirmwareUpdater::updateFirmwareWithMonitorBlocked(QObject* connectionMonitor)
{
    // Signals of the monitor are held back for the whole run and restored on return, even an early
    // one. Those emitted meanwhile are lost, not delivered later.
    const QSignalBlocker blocker(connectionMonitor);
    updateFirmware();
}

void FirmwareUpdater::updateFirmware()
{
    // The run processes events in its boxes and its progress window: whatever they let in must
    // not start a second run on the port this one holds.
    if (running) {
        qDebug() << "a firmware update is under way: no second one is started";
        return;
    }
    running = true;
    // Resets the flag on each of the returns below.
    const auto runEnds = qScopeGuard([this] { running = false; });
    const QString title = QString::fromLatin1(Title);
    const int choice = askVersion();
    if (choice < 0 || choice >= images.size())
        return;
    // A copy, so the run keeps its image whatever happens to the list while events are processed.
    const FirmwareImage image = images.at(choice);

    QString missing;
    if (!loadSecrets(&missing)) {
        fail(QStringLiteral("The firmware update needs the setting \"%1\" in %2, which is not "
                            "set or not valid.\n\nAborting firmware update process.")
                 .arg(missing, settingsFile));
        return;
    }

    if (!waitForIdleEngine()) {
        fail(QStringLiteral("The controller connection is still busy.\n\n"
                            "Aborting firmware update process.\n\nFeel free to try again."));
        return;
    }
    com->abortAndClearQueues();

    // The update uses a port object of its own on the engine's port name, so the engine must have
    // come to rest first.
    port->setPortName(com->getPortName());
    if (!port->open(QIODevice::ReadWrite)) {
        fail(QString::fromLatin1(TextF1));
        return;
    }
    // A line that broke in an earlier run must not fail this one.
    port->clearError();

    const int firmware = readFirmwareVersion();
    if (firmware == 0 || firmware < OldestUpdatableFirmware) {
        closePort();
        fail(QString::fromLatin1(firmware == 0 ? TextF2 : TextF3));
        return;
    }
    qDebug() << "controller firmware" << firmware;

    const QString confirmation =
        QStringLiteral("The controller reports firmware number %1.\n\n").arg(firmware)
        + QStringLiteral("Your controller can have firmware updated to version ")
        + image.versionText
        + QStringLiteral(".\n\nThe process typically takes about 60 seconds.\n\nBefore you "
                         "begin, ensure the controller will NOT lose power and will NOT lose "
                         "its communications with the computer during the firmware update "
                         "process. Interference with either power or communications during "
                         "firmware updates can be BAD.\n\nAre you ready to proceed?");
    if (UiSeam::warning(nullptr, title, confirmation, QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok) {
        closePort();
        return;
    }

    // The digest is checked before anything in the container is parsed. From here to the progress
    // window the run still has only read from the controller, so it can stop without harm.
    if (!imageIsIntact(image) || !readFirmwareFile(image.path)) {
        closePort();
        fail(QString::fromLatin1(TextF4));
        return;
    }
    qDebug() << "file opened";
    const QByteArray mask = parseSectorMask();
    if (mask.size() != 2) {
        closePort();
        fail(QString::fromLatin1(TextF5));
        return;
    }
    if (!parseHexRecords()) {
        closePort();
        fail(QString::fromLatin1(TextF6));
        return;
    }

    progress = new QProgressDialog(parentWidget);
    // There is no cancel button, as nothing in the steps below looks for a cancellation.
    progress->setCancelButton(nullptr);
    progress->setRange(0, 100);
    progress->setWindowModality(Qt::WindowModal);
    progress->setFixedSize(400, 200);
    // Shown at once, not after the default delay: the run blocks the window meanwhile.
    progress->setMinimumDuration(0);
    progress->setWindowTitle(title);
    progress->setLabelText(QStringLiteral("Initiating boot mode on controller"));
    progress->show();
    // On a modal progress window setValue also processes events, which is one of the ways a second
    // call could arrive during the run.
    progress->setValue(0);

    if (!enterBootMode()) {
        closeProgress();
        closePort();
        fail(QString::fromLatin1(TextF7));
        return;
    }

    appendProgressLine(QStringLiteral("Preparing controller for update"), 4);
    // The replies to these two are not judged; if the line is gone, the missing challenge stops
    // the run a step later.
    transact(command(Ping), QByteArray(), CommandTimeoutMs);
    transact(command(Second), QByteArray(), CommandTimeoutMs);
    bool challengeOk = false;
    const quint64 challenge =
        extractChallenge(transact(command(Challenge), QByteArray(), CommandTimeoutMs),
                         &challengeOk);
    QByteArray reply;
    if (challengeOk) {
        const quint64 response = unlockResponse(challenge);
        QByteArray bytes;
        // Highest byte first, matching extractChallenge.
        for (int i = 7; i >= 0; --i)
            bytes.append(char(response >> (8 * i)));
        reply = transact(command(Unlock), bytes, CommandTimeoutMs);
    }
    // An unusable challenge leaves the reply empty and so ends here as well. Success needs two
    // zero bytes at the start of the payload; an answer that is merely well formed is not enough.
    if (reply.isEmpty() || reply.endsWith(errorEnd)
        || !replyPayload(reply).startsWith(QByteArray(2, '\0'))) {
        closePort();
        closeProgress();
        fail(QString::fromLatin1(TextF8));
        return;
    }

    transact(command(AfterUnlock), QByteArray(), CommandTimeoutMs);
    appendProgressLine(QStringLiteral("Erasing old firmware"), 6);
    // Has a time limit of its own, EraseTimeoutMs. From this command on the old firmware can no
    // longer be counted on.
    reply = transact(command(Erase), mask, EraseTimeoutMs);
    // A refusal or silence gives an empty status, and so the text for an unknown error. Status 00
    // 00 is success, and 00 01 leads to the text about an invalid sector, with the mask that was
    // sent.
    const QByteArray status = reply.endsWith(errorEnd) ? QByteArray() : replyPayload(reply);
    if (!status.startsWith(QByteArray(2, '\0'))) {
        closeProgress();
        closePort();
        const QString cause = status.startsWith(QByteArray::fromHex("0001"))
            ? QString::fromLatin1(TextF9Sector) + QString::fromLatin1(mask.toHex())
            : QString::fromLatin1(TextF9Unknown);
        fail(cause + QString::fromLatin1(TextF9End));
        return;
    }

    appendProgressLine(QStringLiteral("Writing firmware to controller..."), 10);
    if (!writeFirmware()) {
        closePort();
        closeProgress();
        fail(QString::fromLatin1(TextF10));
        return;
    }

    // The bootloader need not answer the finish, and may drop the line once it has it; but a
    // finish that could not be sent leaves the update unfinished.
    transact(command(Finish), QByteArray(), CommandTimeoutMs);
    if (!lastFrameSent) {
        closePort();
        closeProgress();
        fail(QString::fromLatin1(TextF10));
        return;
    }
    closePort();
    // Reaching the maximum makes QProgressDialog hide itself by default, so the window is out of
    // the way of the success box; closeProgress deletes it afterwards.
    progress->setValue(100);
    UiSeam::information(nullptr, title,
                        QStringLiteral("Success! Your controller firmware is now updated to "
                                       "version ")
                            + image.versionText
                            + QStringLiteral(".\n\nAfter closing this dialog, you must power "
                                             "cycle your controller (disconnect from power, "
                                             "wait ~5 seconds, reconnect to power)."));
    closeProgress();
}
