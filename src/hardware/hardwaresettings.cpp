#include "hardwaresettings.h"

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <cctype>
#include <cmath>
#include <limits>

const QString HardwareSettings::Group = QStringLiteral("hardware");

namespace {

// One line on standard error for a value the file gives that is not taken.
void tell(const QSettings &s, const QString &key, const QString &why, const QString &used)
{
    QString given = s.value(key).type() == QVariant::StringList
                        ? s.value(key).toStringList().join(QLatin1Char(','))
                        : s.value(key).toString();
    for (QChar &c : given)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    qWarning("%s", qPrintable(QStringLiteral("The setting %1=%2 in %3 %4: %5 is used instead")
                                  .arg(s.group() + QLatin1Char('/') + key, given, s.fileName(),
                                       why, used)));
}

// A whole number as the file gives it; a number beyond an int is none, not one wrapped round.
bool wholeNumber(const QSettings &s, const QString &key, int *number)
{
    const QVariant value = s.value(key);
    bool ok = false;
    if (value.type() == QVariant::String) {
        *number = value.toString().trimmed().toInt(&ok);
    } else if (value.canConvert<qlonglong>() && value.type() != QVariant::StringList) {
        // Given by the program itself rather than read from the file.
        const qlonglong n = value.toLongLong(&ok);
        ok = ok && n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max();
        *number = int(n);
    }
    return ok;
}

int intIn(const QSettings &s, const QString &key, int fallback, int lo, int hi)
{
    if (!s.contains(key))
        return fallback;
    int v = 0;
    if (wholeNumber(s, key, &v) && v >= lo && v <= hi)
        return v;
    tell(s, key, QStringLiteral("is no whole number from %1 to %2").arg(lo).arg(hi),
         QString::number(fallback));
    return fallback;
}

double positive(const QSettings &s, const QString &key, double fallback)
{
    if (!s.contains(key))
        return fallback;
    bool ok = false;
    const QVariant value = s.value(key);
    double v = 0.0;
    if (value.type() == QVariant::String)
        v = value.toString().trimmed().toDouble(&ok);
    else if (value.canConvert<double>() && value.type() != QVariant::StringList)
        v = value.toDouble(&ok);
    if (ok && std::isfinite(v) && v > 0.0)
        return v;
    tell(s, key, QStringLiteral("is no number above 0"), QString::number(fallback));
    return fallback;
}

QString text(const QSettings &s, const QString &key, const QString &fallback)
{
    const QString v = s.value(key, fallback).toString();
    return v.isEmpty() ? fallback : v;
}

// The text after "=" on the last line of the file that gives `key` in the group, up to the line's
// end, as the user wrote it; null where no line gives it. Blanks around "=" and at the line's end
// set the value apart, as the toolkit reads it too. The toolkit's reading of the same line takes a
// comma for a list, a quote, a backslash or a leading "@" for markup and a semicolon for the start
// of a comment: this text tells what it was meant to be.
QString asWritten(const QString& path, const QString& group, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QString found;
    QString section = QStringLiteral("General");
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']'))) {
            section = trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1).trimmed();
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != key || section != group)
            continue;
        found = line.mid(equals + 1).trimmed();
        if (found.isNull())
            found = QStringLiteral("");
    }
    return found;
}

// A text as earlier versions wrote one that is not ASCII: plain but for "\x" and hexadecimal
// digits in place of each such character.
bool writtenWithEscapes(const QString& text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace()
        || text.front() == QLatin1Char('@'))
        return false;
    bool escaped = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char(';'))
            return false;
        if (c != QLatin1Char('\\'))
            continue;
        if (i + 2 >= text.size() || text.at(i + 1) != QLatin1Char('x')
            || !std::isxdigit(text.at(i + 2).toLatin1()))
            return false;
        escaped = true;
    }
    return escaped;
}

bool isHexDigest(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return false;
    }
    return true;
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
    // Wider than its most, the search would pass units a narrower one turns away: such a value
    // is told and not taken, as any other beyond its range.
    h.searchHalfWidth = intIn(settings, QStringLiteral("searchHalfWidth"), d.searchHalfWidth, 0,
                              MaxSearchHalfWidth);
    // Salt and digest go together: one without the other cannot check anything. Each is taken
    // only as it stands in the file, whole; the built-in pair holds only where the file gives
    // neither.
    const QString saltKey = QStringLiteral("factoryPasswordSalt");
    const QString digestKey = QStringLiteral("factoryPasswordDigest");
    const QVariant saltValue = settings.value(saltKey);
    const QVariant digestValue = settings.value(digestKey);
    QString saltText = asWritten(settings.fileName(), Group, saltKey);
    QString digestText = asWritten(settings.fileName(), Group, digestKey);
    // A key the file gives otherwise than on a line of its group (a "hardware/..." key under
    // [General]) is read as the toolkit reads it.
    if (saltText.isNull() && saltValue.isValid())
        saltText = saltValue.toString();
    if (digestText.isNull() && digestValue.isValid())
        digestText = digestValue.toString();
    const auto readWhole = [](const QVariant& value, const QString& text) {
        if (value.type() != QVariant::String)
            return false;
        if (value.toString() == text)
            return true;
        // Earlier versions wrote what is not ASCII as "\x" escapes, which still read.
        return writtenWithEscapes(text);
    };
    if (saltText.isNull() && digestText.isNull()) {
        // Neither given: the built-in pair.
    } else if (saltText.isNull() || digestText.isNull()) {
        h.factoryPasswordProblem = saltText.isNull()
                                       ? QStringLiteral("it gives a digest but no salt")
                                       : QStringLiteral("it gives a salt but no digest");
    } else if (!readWhole(saltValue, saltText)) {
        h.factoryPasswordProblem =
            QStringLiteral("its salt holds what the settings file cannot keep as written (a "
                           "comma, a quote, a semicolon, a backslash or a leading \"@\")");
    } else if (saltText.isEmpty()) {
        h.factoryPasswordProblem = QStringLiteral("its salt is empty");
    } else if (!readWhole(digestValue, digestText) || !isHexDigest(digestText)) {
        h.factoryPasswordProblem =
            QStringLiteral("its digest is not 64 hexadecimal digits as written");
    } else {
        h.factoryPasswordSalt = saltValue.toString();
        h.factoryPasswordDigest = digestValue.toString().toLower();
    }
    if (!h.factoryPasswordProblem.isEmpty())
        qWarning("The factory password setting in %s could not be read: %s; no password opens "
                 "factory mode until it is mended",
                 qPrintable(settings.fileName()), qPrintable(h.factoryPasswordProblem));
    h.supportEmail = text(settings, QStringLiteral("supportEmail"), d.supportEmail);
    h.supportPhone = text(settings, QStringLiteral("supportPhone"), d.supportPhone);
    h.downloadPage = text(settings, QStringLiteral("downloadPage"), d.downloadPage);
    h.instructionVideo = text(settings, QStringLiteral("instructionVideo"), d.instructionVideo);
    settings.endGroup();
    return h;
}
