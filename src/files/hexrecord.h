#pragma once

#include <QByteArray>

// One line of an Intel-HEX image as the bootloader is given it: the bytes exactly as written
// in the line, never interpreted (the data of a firmware image is encrypted for the controller).
struct HexRecord
{
    QByteArray address; // two bytes, high byte first
    QByteArray type;    // one byte: 00 data, 01 end of file, 04 extended linear address
    QByteArray data;
};
