#include "hardwaresettings.h"

#include <QSettings>

const QString HardwareSettings::Group = QStringLiteral("hardware");

namespace {

int intIn(const QSettings &s, const QString &key, int fallback, int lo, int hi)
{
    bool ok = false;
    const int v = s.value(key, fallback).toInt(&ok);
    return ok && v >= lo && v <= hi ? v : fallback;
}

double positive(const QSettings &s, const QString &key, double fallback)
{
    bool ok = false;
    const double v = s.value(key, fallback).toDouble(&ok);
    return ok && v > 0.0 ? v : fallback;
}

QString text(const QSettings &s, const QString &key, const QString &fallback)
{
    const QString v = s.value(key, fallback).toString();
    return v.isEmpty() ? fallback : v;
}

} // namespace

HardwareSettings HardwareSettings::load(QSettings &settings)
{
    const HardwareSettings d;
    HardwareSettings h;
    settings.beginGroup(Group);
    h.repairAccessCode = intIn(settings, QStringLiteral("repairAccessCode"),
                               d.repairAccessCode, 0, 0xFFFF);
    h.v6AccessCode = intIn(settings, QStringLiteral("v6AccessCode"), d.v6AccessCode, 0, 0xFFFF);
    h.signatureHighByte = intIn(settings, QStringLiteral("signatureHighByte"),
                                d.signatureHighByte, 0, 63);
    h.signatureLowByte = intIn(settings, QStringLiteral("signatureLowByte"),
                               d.signatureLowByte, 0, 63);
    h.gainScale = positive(settings, QStringLiteral("gainScale"), d.gainScale);
    h.recalibrationFactor = positive(settings, QStringLiteral("recalibrationFactor"),
                                     d.recalibrationFactor);
    bool ok = false;
    const int w = settings.value(QStringLiteral("searchHalfWidth"), d.searchHalfWidth).toInt(&ok);
    h.searchHalfWidth = !ok || w < 0 ? d.searchHalfWidth : qMin(w, MaxSearchHalfWidth);
    // Salt and digest go together: one without the other cannot check anything.
    const QString salt = settings.value(QStringLiteral("factoryPasswordSalt")).toString();
    const QString digest =
        settings.value(QStringLiteral("factoryPasswordDigest")).toString().toLower();
    if (!salt.isEmpty() && digest.size() == 64) {
        h.factoryPasswordSalt = salt;
        h.factoryPasswordDigest = digest;
    }
    h.supportEmail = text(settings, QStringLiteral("supportEmail"), d.supportEmail);
    h.supportPhone = text(settings, QStringLiteral("supportPhone"), d.supportPhone);
    h.downloadPage = text(settings, QStringLiteral("downloadPage"), d.downloadPage);
    h.instructionVideo = text(settings, QStringLiteral("instructionVideo"), d.instructionVideo);
    settings.endGroup();
    return h;
}
