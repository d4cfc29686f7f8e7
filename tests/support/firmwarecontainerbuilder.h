#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Builds firmware containers of the layout the updater reads (an outer "file" document whose
// Base64 "data" holds the inner "ehx-data" document), for tests and benchmarks.
class FirmwareContainerBuilder
{
public:
    // One Intel-HEX line with its checksum, upper-case digits.
    static QString hexLine(quint16 address, quint8 type, const QByteArray& data);
    // An image of dataRecords records of 32 pseudo-random bytes from 0x4000 on, with a type-04
    // record before each 64 KiB page and, when endRecord, the end-of-file record last.
    static QStringList imageLines(int dataRecords, quint32 seed, bool endRecord = true);
    static QByteArray container(const QStringList& lines, const QString& sectorMask = "3e");
    // Lower-case hexadecimal SHA-256.
    static QByteArray sha256Hex(const QByteArray& bytes);
};
