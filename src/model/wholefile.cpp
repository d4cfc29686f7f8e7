#include "wholefile.h"

#include <QFile>
#include <QSaveFile>
#include <QSettings>

namespace {

bool readAll(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

bool holdsLine(const QByteArray &text, const QByteArray &line)
{
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &l : lines) {
        if (l == line || l == line + '\r')
            return true;
    }
    return false;
}

} // namespace

bool WholeFile::commit(QSaveFile &file)
{
    if (file.flush() && file.commit())
        return true;
    file.cancelWriting();
    return false;
}

bool WholeFile::syncSettings(QSettings &settings, const QByteArrayList &mustHold)
{
    const QString path = settings.fileName();
    QByteArray before;
    const bool existed = readAll(path, &before);
    settings.sync();
    QByteArray after;
    const bool present = readAll(path, &after);
    const bool cut = present && !after.isEmpty() && !after.endsWith('\n');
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
    if (settings.status() != QSettings::NoError || cut || (!present && !mustHold.isEmpty()))
        return false;
    for (const QByteArray &line : mustHold) {
        if (!holdsLine(after, line))
            return false;
    }
    return true;
}
