#include "wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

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

// Whether the file holds every setting the object shows, each with its value. The toolkit
// keeps what it meant to write for every object on the same file name, so the file is read
// through a link of another name. Unknown (true) where no link can be made.
bool holdsWhatItShows(const QSettings &settings, const QString &path)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("check.ini"));
    if (!dir.isValid() || !QFile::link(QFileInfo(path).absoluteFilePath(), link))
        return true;
    const QSettings file(link, settings.format());
    const QStringList keys = settings.allKeys();
    if (file.allKeys().size() != keys.size())
        return false;
    for (const QString &key : keys) {
        if (!file.contains(key) || !sameValue(file.value(key), settings.value(key)))
            return false;
    }
    return true;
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
    settings.sync();
    QByteArray after;
    const bool present = readAll(path, &after);
    const bool cut = present
        && ((!after.isEmpty() && !after.endsWith('\n')) || !holdsWhatItShows(settings, path));
    if (cut) {
        bool putBack = false;
        if (existed) {
            QSaveFile file(path);
            putBack = file.open(QIODevice::WriteOnly) && file.write(before) == before.size()
                && commit(file);
        } else {
            putBack = QFile::remove(path);
        }
        if (!putBack)
            qWarning("The settings file %s is cut short and could not be put back",
                     qPrintable(path));
    }
    return settings.status() == QSettings::NoError && !cut
        && (present || settings.allKeys().isEmpty());
}
