/*
 * Builds firmware files from nothing but the arguments, so equal arguments give equal bytes.
 * Records come from hexLine(), imageLines() strings them into an image, and container() wraps such
 * lines, whatever they hold, in two nested XML documents.
 */
#include "firmwarecontainerbuilder.h"

#include <QCryptographicHash>

QString FirmwareContainerBuilder::hexLine(quint16 address, quint8 type, const QByteArray& data)
{
    QByteArray body;
    // The length field is one byte, so data must not exceed 255 bytes.
    body.append(char(data.size()));
    body.append(char(address >> 8));
    body.append(char(address & 0xFF));
    body.append(char(type));
    body += data;
    quint8 sum = 0;
    for (const char c : body)
        sum = quint8(sum + quint8(c));
    // The two's complement makes all bytes of the record add up to 0 modulo 256: the end record 00
    // 00 00 01 gets FF.
    body.append(char(quint8(-sum)));
    return QLatin1Char(':') + QString::fromLatin1(body.toHex().toUpper());
}

QStringList FirmwareContainerBuilder::imageLines(int dataRecords, quint32 seed, bool endRecord)
{
    QStringList lines;
    // Xorshift never leaves state 0, so seed 0 gives the same image as seed 1.
    quint32 state = seed ? seed : 1;
    quint32 address = 0x4000;
    // No real page is -1, so the first data record also gets a type-04 record before it.
    int page = -1;
    for (int i = 0; i < dataRecords; ++i) {
        if (int(address >> 16) != page) {
            page = int(address >> 16);
            lines << hexLine(0, 0x04, QByteArray(1, char(page >> 8)) + char(page & 0xFF));
        }
        QByteArray data;
        for (int b = 0; b < 32; ++b) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            data.append(char(state & 0xFF));
        }
        lines << hexLine(quint16(address & 0xFFFF), 0x00, data);
        // 0x4000 is a multiple of 32, so no record straddles a page; page 1 starts with record i =
        // 1536.
        address += 32;
    }
    if (endRecord)
        lines << hexLine(0, 0x01, QByteArray());
    return lines;
}

QByteArray FirmwareContainerBuilder::container(const QStringList& lines, const QString& sectorMask)
{
    QByteArray inner = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ehx-data>\n"
                       "  <author>test</author>\n  <sector-mask>"
        + sectorMask.toUtf8() + "</sector-mask>\n  <hex>\n";
    for (int i = 0; i < lines.size(); ++i)
        inner += "    <L" + QByteArray::number(i) + '>' + lines.at(i).toLatin1() + "</L"
            + QByteArray::number(i) + ">\n";
    inner += "  </hex>\n</ehx-data>\n";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<file>\n  <doc-type>csed</doc-type>\n"
           "  <protocol>0</protocol>\n  <protected>false</protected>\n"
           "  <checksum>0</checksum>\n  <data>"
        + inner.toBase64() + "</data>\n</file>\n";
}

QByteArray FirmwareContainerBuilder::sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}
