#include "wholefile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSettings>
#include <QVariant>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
#include <unistd.h>
#endif

namespace {

bool readAll(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    // The file gives back text where the object holds numbers, and a list of one as its text.
    const auto isList = [](const QVariant &v) {
        return v.type() == QVariant::StringList || v.type() == QVariant::List;
    };
    if (isList(a) || isList(b))
        return a.toStringList() == b.toStringList();
    return a.toString() == b.toString();
}

enum class Check { Holds, Cut, Unknown };

QString besideName(const QString &file, const char *what)
{
    const QFileInfo info(file);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.')
        + QString::number(QRandomGenerator::global()->generate(), 16) + QLatin1Char('.')
        + QLatin1String(what);
}

bool hardLink(const QString &existing, const QString &link);

// Whether the file holds every setting the object shows, each with its value, as the toolkit
// reads them (keys as it normalises them: a hand-written line it cannot address counts for
// neither). The toolkit keeps what it meant to write for every object on the same file name, so
// the file is read under a second name beside it: a hard link where the filesystem has them,
// else a copy. Unknown where neither can be made.
Check holdsWhatItShows(QSettings &settings, const QString &path, const QByteArray &bytes)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    QString beside = besideName(real, "check.ini");
    if (!hardLink(real, beside)) {
        QFile copy(beside);
        if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)
            || copy.write(bytes) != bytes.size() || !copy.flush()) {
            copy.remove();
            return Check::Unknown;
        }
        copy.close();
    }
    Check verdict = Check::Holds;
    {
        QSettings file(beside, settings.format());
        file.setIniCodec(settings.iniCodec());
        const QStringList keys = settings.allKeys();
        for (const QString &key : keys) {
            // A key written by hand that the toolkit cannot address by its name ("/a",
            // "a//b") is none of the program's: the toolkit writes it as it normalises it.
            if (!settings.contains(key))
                continue;
            if (!file.contains(key) || !sameValue(file.value(key), settings.value(key))) {
                verdict = Check::Cut;
                break;
            }
        }
    }
    QFile::remove(beside);
    return verdict;
}

#ifdef Q_OS_WIN
const wchar_t *nativePath(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}
#endif

// A second name for a file's bytes: they stay whatever is renamed over the first name, and the
// name needs no room for them.
bool hardLink(const QString &existing, const QString &link)
{
#ifdef Q_OS_WIN
    return CreateHardLinkW(nativePath(QDir::toNativeSeparators(link)),
                           nativePath(QDir::toNativeSeparators(existing)), nullptr);
#else
    return ::link(QFile::encodeName(existing).constData(), QFile::encodeName(link).constData())
        == 0;
#endif
}

// Puts one file in the place of another in one step, which needs no room either.
bool renameOver(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(nativePath(QDir::toNativeSeparators(from)),
                       nativePath(QDir::toNativeSeparators(to)), MOVEFILE_REPLACE_EXISTING);
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData())
        == 0;
#endif
}

// Keeps the file's present bytes under a hidden name beside it. Empty where the filesystem
// gives no second name.
QString keepUnderSecondName(const QString &file)
{
    const QFileInfo info(file);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = besideName(file, "kept");
        if (hardLink(file, name))
            return name;
        if (!QFileInfo::exists(name))
            break;
    }
    return QString();
}

bool writeBack(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
        && WholeFile::commit(file);
}

} // namespace

bool WholeFile::commit(QSaveFile &file)
{
    if (file.flush() && file.commit())
        return true;
    file.cancelWriting();
    return false;
}

bool WholeFile::syncSettings(QSettings &settings)
{
    const QString path = settings.fileName();
    QByteArray before;
    const bool existed = readAll(path, &before);
    // The toolkit renames its new file over the one a link leads to. The old bytes are kept
    // under a second name of that file, since a cut write may leave no room for a copy.
    const QString real = existed ? QFileInfo(path).canonicalFilePath() : QString();
    const QString kept = real.isEmpty() ? QString() : keepUnderSecondName(real);
    settings.sync();
    QByteArray after;
    const bool present = readAll(path, &after);
    bool cut = present && !after.isEmpty() && !after.endsWith('\n');
    bool unchecked = false;
    if (present && !cut) {
        const Check check = holdsWhatItShows(settings, path, after);
        cut = check == Check::Cut;
        // Without a second name to read it under, nothing tells whether the file is whole:
        // the write is not taken for done, and the file stays as the write left it.
        unchecked = check == Check::Unknown;
    }
    if (unchecked)
        qWarning("The settings file %s could not be checked after it was written",
                 qPrintable(path));
    // A write that could not replace the file left its bytes as they were: nothing to put back.
    const bool untouched = existed && present && after == before;
    bool putBack = !cut || untouched;
    // A file the write made goes again; through a link (one whose target was missing), the
    // file at its target, so that the link stays as it was.
    if (cut && !existed) {
        const QString made = QFileInfo(path).canonicalFilePath();
        putBack = QFile::remove(made.isEmpty() ? path : made);
    } else if (!putBack && !kept.isEmpty()) {
        putBack = renameOver(kept, real);
    }
    // Without a second name (or where it could not be renamed back) the old bytes go back as
    // a copy, where there is room for one.
    if (!putBack && existed)
        putBack = writeBack(path, before);
    // Where the sync left the file as it was, both names are one file and the rename did
    // nothing.
    if (!kept.isEmpty() && putBack)
        QFile::remove(kept);
    if (!putBack && !kept.isEmpty())
        qWarning("The settings file %s is cut short; its earlier content is in %s",
                 qPrintable(path), qPrintable(kept));
    else if (!putBack)
        qWarning("The settings file %s is cut short and could not be put back",
                 qPrintable(path));
    else if (cut && untouched)
        qWarning("The settings file %s could not be written; it is as it was", qPrintable(path));
    else if (cut)
        qWarning("The settings file %s was cut short by the write and is put back as it was",
                 qPrintable(path));
    // A format error tells of a line written by hand that the toolkit could not read, not of
    // the write.
    return settings.status() != QSettings::AccessError && !cut && !unchecked
        && (present || settings.allKeys().isEmpty());
}

void WholeFile::removeLeftovers(const QString &settingsFile)
{
    const QFileInfo info(settingsFile);
    const QString stem = QStringLiteral(".") + info.fileName() + QLatin1Char('.');
    QDir folder = info.absoluteDir();
    for (const QString &name :
         folder.entryList({stem + QStringLiteral("*.kept"), stem + QStringLiteral("*.check.ini")},
                          QDir::Files | QDir::Hidden | QDir::System)) {
        if (folder.remove(name))
            qDebug("Removed %s, left by a write of the settings that did not end",
                   qPrintable(folder.filePath(name)));
    }
}

void WholeFile::readAsWritten(QSettings &settings)
{
    settings.setIniCodec("UTF-8");
}
