#pragma once

#include <QString>

class QSettings;

// The values the hardware checks, the repairs and factory mode depend on, kept in one
// settings group so that a workshop can change them without a new build. A missing key
// gives the built-in default.
struct HardwareSettings
{
    static const QString Group;

    // Written to register 509 before every repair of a V4 or V5 unit (and by the
    // access-level-3 controls).
    int repairAccessCode = 0x2B6D;
    // Written to register 509 before the hardware version of a V6 unit is rewritten.
    int v6AccessCode = 0x6C19;
    // Digest bytes that form the identity signature, high byte first.
    int signatureHighByte = 0;
    int signatureLowByte = 1;
    // Raw counts per A/V of the phase-current gains (registers 14 and 16).
    double gainScale = 16.0;
    // Gains before a recalibration were the present ones times this factor.
    double recalibrationFactor = 0.96875;
    // The recalibration search tries every gain pair within this many counts.
    int searchHalfWidth = 8;
    static constexpr int MaxSearchHalfWidth = 50;

    // SHA-256 of salt followed by the password, as lower-case hexadecimal text.
    QString factoryPasswordSalt = QStringLiteral("5be0c2a7d91f4e36");
    QString factoryPasswordDigest =
        QStringLiteral("8f38cf3703ac83dfbabe1bac395d28fd3e4348d1ec27228166c3589dc31ce280");
    // Why the file's own salt or digest could not be read as written; empty where the file has
    // none (the built-in pair holds) or both read whole. While it says something, no password
    // opens factory mode: the built-in one would open what the file was meant to close.
    QString factoryPasswordProblem;

    QString supportEmail = QStringLiteral("support@corvane.example");
    QString supportPhone = QStringLiteral("+1 555 0100");
    QString downloadPage = QStringLiteral("https://corvane.example/downloads");
    QString instructionVideo = QStringLiteral("https://corvane.example/videos/current-rating");

    // Values outside their ranges fall back to the defaults (the search half-width's is 0 to
    // MaxSearchHalfWidth), each named in one line on standard error.
    static HardwareSettings load(QSettings &settings);
};
