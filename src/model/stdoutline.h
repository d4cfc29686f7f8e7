#pragma once

#include <QString>

#include <cstdio>

// Dictionary and formula errors go to standard output as plain lines. Each line
// is flushed at once so that it is never lost or reordered behind Qt's own output.
inline void writeStdoutLine(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
