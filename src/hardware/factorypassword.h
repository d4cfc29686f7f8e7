#pragma once

#include <QByteArray>
#include <QString>

struct HardwareSettings;

// The factory-mode password is kept only as a salted SHA-256 digest; what was typed is
// hashed and compared, never stored or logged. The comparison is exact: letter case and
// blanks count.
class FactoryPassword
{
public:
    // Lower-case hexadecimal SHA-256 of salt followed by the password (both UTF-8).
    static QString digest(const QString &salt, const QString &password);
    static bool matches(const HardwareSettings &settings, const QString &entered);
};
