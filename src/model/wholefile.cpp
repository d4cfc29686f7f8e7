#include "wholefile.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSettings>
#include <QThread>
#include <QVariant>

#include <cerrno>
#include <memory>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
QString copyBeside(const QString &file, const QByteArray &bytes, const char *what,
                   QString *error);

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
        QString error;
        beside = copyBeside(real, bytes, "check.ini", &error);
        if (beside.isEmpty())
            return Check::Unknown;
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
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = besideName(file, "kept");
        if (hardLink(file, name))
            return name;
        if (!QFileInfo::exists(name))
            break;
    }
    return QString();
}

// Forces what was written to the file onto the disk, so that a copy renamed into place later
// holds its bytes.
bool syncToDisk(QFile &file)
{
#ifdef Q_OS_WIN
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())));
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// Where there is no second name: the bytes as a copy beside the file, under a hidden name ending
// in `what`. Empty where the copy cannot be made whole (no room, a file-size limit); `error`
// then tells why.
QString copyBeside(const QString &file, const QByteArray &bytes, const char *what,
                   QString *error)
{
    const QString name = besideName(file, what);
    QFile copy(name);
    errno = 0;
    // The copy may become the file again: it gets the file's rights (it may hold secrets)
    // before it holds anything.
    if (copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        && copy.setPermissions(QFileInfo(file).permissions()) && copy.write(bytes) == bytes.size()
        && copy.flush() && syncToDisk(copy)) {
        copy.close();
        return name;
    }
#ifdef Q_OS_WIN
    *error = copy.errorString();
#else
    // The toolkit words a failed flush as an unknown error; the system's words name the cause.
    *error = errno ? QString::fromLocal8Bit(std::strerror(errno)) : copy.errorString();
#endif
    copy.close();
    QFile::remove(name);
    return QString();
}

bool writeBack(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
        && WholeFile::commit(file);
}

// The object a change is made on: one of its own, on a name beside the file used once, a link
// to the file's own name. The toolkit keeps a change that it could not write for every object
// on the same name, and writes it at the next sync of any of them (one it posts itself, another
// object's) or when the last goes, outside this write; a change made under a name no one uses
// again is gone with its object. Where no such link can be made (Windows, a filesystem without
// them), the change is made on the caller's object, as the toolkit would.
class ChangeObject
{
public:
    ChangeObject(QSettings &settings, const QString &path) : caller(settings)
    {
#ifndef Q_OS_WIN
        const QFileInfo info(path);
        // Beside the file and to its name alone, so that the link needs no room of its own.
        const QString name = besideName(info.absoluteFilePath(), "through.ini");
        if (::symlink(QFile::encodeName(info.fileName()).constData(),
                      QFile::encodeName(name).constData())
            == 0) {
            link = name;
            own = std::make_unique<QSettings>(link, settings.format());
            own->setIniCodec(settings.iniCodec());
            if (!settings.group().isEmpty())
                own->beginGroup(settings.group());
        }
#else
        Q_UNUSED(path);
#endif
    }
    ~ChangeObject() { release(); }
    ChangeObject(const ChangeObject &) = delete;
    ChangeObject &operator=(const ChangeObject &) = delete;

    QSettings &object() { return own ? *own : caller; }

    // The object goes before its link: nothing of it can write the file afterwards. On success
    // the caller's object reads the file as the write left it.
    void release(bool written = false)
    {
        if (!own)
            return;
        own.reset();
        QFile::remove(link);
        link.clear();
        if (written)
            caller.sync();
    }

private:
    QSettings &caller;
    std::unique_ptr<QSettings> own;
    QString link;
};

// What tells one file under a name from another that took its place: the file itself where the
// platform names it, its size and the time of its last write.
struct FileState
{
    bool exists = false;
    quint64 volume = 0;
    quint64 node = 0;
    qint64 size = 0;
    qint64 modified = 0;

    bool operator==(const FileState &o) const
    {
        return exists == o.exists && volume == o.volume && node == o.node && size == o.size
            && modified == o.modified;
    }
    bool operator!=(const FileState &o) const { return !(*this == o); }
};

FileState stateOf(const QString &path)
{
    FileState state;
#ifdef Q_OS_WIN
    const HANDLE h = CreateFileW(nativePath(QDir::toNativeSeparators(path)), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return state;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        state.exists = true;
        state.volume = info.dwVolumeSerialNumber;
        state.node = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        state.size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        state.modified = (qint64(info.ftLastWriteTime.dwHighDateTime) << 32)
            | info.ftLastWriteTime.dwLowDateTime;
    }
    CloseHandle(h);
#else
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return state;
    state.exists = true;
    state.volume = quint64(info.st_dev);
    state.node = quint64(info.st_ino);
    state.size = qint64(info.st_size);
    state.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
#endif
    return state;
}

// Programs writing settings in the same folder take turns: between a write, its check and its
// put-back, another program's write would be taken for this one's cut, or would read the cut
// file and write it again as its own. The toolkit's own lock (the file's name with ".lock")
// covers only its write, and waits for ever where it is held in the same process. The turn
// takes no room on the disk (the toolkit's lock may need the last of it) and leaves nothing
// behind: on the folder itself, or a named lock of the system's, both of which end with the
// program that holds them.
class Turn
{
public:
    explicit Turn(const QString &settingsFile) : path(settingsFile)
    {
        const QString folder = QFileInfo(settingsFile).absolutePath();
#ifdef Q_OS_WIN
        const QByteArray id = QCryptographicHash::hash(
                                  QDir::toNativeSeparators(QDir::cleanPath(folder)).toLower().toUtf8(),
                                  QCryptographicHash::Sha1)
                                  .toHex();
        const QString name = QStringLiteral("Local\\CorvaneSuiteSettings-") + QLatin1String(id);
        handle = CreateMutexW(nullptr, FALSE, nativePath(name));
#else
        fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        openError = errno;
#endif
    }
    ~Turn()
    {
#ifdef Q_OS_WIN
        if (handle && taken)
            ReleaseMutex(handle);
        if (handle)
            CloseHandle(handle);
#else
        if (fd >= 0)
            ::close(fd);
#endif
    }
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;

    // Waits for the turn at most `ms`; `why` tells what kept it. Where the system keeps no
    // such locks (some network filesystems), the write goes ahead without a turn, as it would
    // in a program alone. A wait of more than a second is told on standard error, so that a
    // program run from a script does not seem to hang.
    bool take(int ms, QString *why)
    {
#ifdef Q_OS_WIN
        if (!handle) {
            *why = QStringLiteral("no lock could be made for its folder (error %1)")
                       .arg(GetLastError());
            return false;
        }
        DWORD waited = WaitForSingleObject(handle, DWORD(qMin(ms, NoticeAfterMs)));
        if (waited == WAIT_TIMEOUT && ms > NoticeAfterMs) {
            tellWaiting();
            waited = WaitForSingleObject(handle, DWORD(ms - NoticeAfterMs));
        }
        taken = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        if (!taken && waited != WAIT_TIMEOUT) {
            *why = QStringLiteral("its lock could not be taken (error %1)").arg(GetLastError());
            return false;
        }
#else
        if (fd < 0) {
            *why = QStringLiteral("its folder cannot be opened (%1)")
                       .arg(QString::fromLocal8Bit(std::strerror(openError)));
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        bool taken = false;
        bool told = false;
        while (!(taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0)) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                qWarning("The folder %s keeps no locks (%s): its settings are written without "
                         "waiting for other programs",
                         qPrintable(QFileInfo(path).absolutePath()), std::strerror(errno));
                return true;
            }
            if (waited.elapsed() >= ms)
                break;
            if (!told && waited.elapsed() >= NoticeAfterMs) {
                tellWaiting();
                told = true;
            }
            // Short, so that a turn the other program gives up between two writes is seen.
            QThread::msleep(1);
        }
#endif
        if (!taken)
            *why = QStringLiteral("another program is writing it");
        return taken;
    }

private:
    static constexpr int NoticeAfterMs = 1000;

    void tellWaiting() const
    {
        std::fprintf(stderr, "Waiting for another program to finish writing the settings file %s\n",
                     qPrintable(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
        std::fflush(stderr);
    }

    const QString path;
#ifdef Q_OS_WIN
    HANDLE handle = nullptr;
    bool taken = false;
#else
    int fd = -1;
    int openError = 0;
#endif
};

constexpr int TurnWaitMs = 5000;

} // namespace

bool WholeFile::commit(QSaveFile &file)
{
    if (file.flush() && file.commit())
        return true;
    file.cancelWriting();
    return false;
}

bool WholeFile::storeSettings(QSettings &settings, const std::function<void(QSettings &)> &change,
                             QString *why)
{
    const QString path = settings.fileName();
    const auto failed = [&](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    // The toolkit makes a missing folder as it writes; the turn is taken on it first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    Turn turn(path);
    QString busy;
    if (!turn.take(TurnWaitMs, &busy)) {
        qWarning("The settings file %s is left as it was: %s", qPrintable(path),
                 qPrintable(busy));
        return failed(busy);
    }

    QByteArray before;
    const bool existed = readAll(path, &before);
    // The toolkit renames its new file over the one a link leads to. The old bytes are kept
    // under a second name of that file, since a cut write may leave no room for a copy; only
    // where the filesystem has no second names are they copied, before anything is changed.
    // A copy is made before the write, so that putting it back is a rename too.
    const QString real = existed ? QFileInfo(path).canonicalFilePath() : QString();
    QString kept = real.isEmpty() ? QString() : keepUnderSecondName(real);
    if (!real.isEmpty() && kept.isEmpty()) {
        QString error;
        kept = copyBeside(real, before, "kept", &error);
        if (kept.isEmpty()) {
            const QString reason =
                QStringLiteral("no copy of what it holds could be kept beside it (%1)")
                    .arg(error);
            qWarning("The settings file %s is left as it was: %s", qPrintable(path),
                     qPrintable(reason));
            return failed(reason);
        }
    }
    ChangeObject changed(settings, path);
    QSettings &writer = changed.object();
    // The toolkit keeps the first error it met for the object's life: only one met by this
    // write is its refusal.
    const bool refusedBefore = writer.status() == QSettings::AccessError;
    if (change)
        change(writer);
    writer.sync();
    const bool refused = !refusedBefore && writer.status() == QSettings::AccessError;
    // The file as this write left it: only that file is ever put back or removed.
    const FileState left = stateOf(path);
    QByteArray after;
    const bool present = readAll(path, &after);
    bool cut = present && !after.isEmpty() && !after.endsWith('\n');
    bool unchecked = false;
    if (present && !cut) {
        const Check check = holdsWhatItShows(writer, path, after);
        cut = check == Check::Cut;
        // Without a second name to read it under, nothing tells whether the file is whole:
        // the write is not taken for done, and the file gets back what it held.
        unchecked = check == Check::Unknown;
    }
    if (unchecked)
        qWarning("The settings file %s could not be checked after it was written",
                 qPrintable(path));
    // A write that could not replace the file left its bytes as they were: nothing to put back.
    const bool untouched = existed && present && after == before;
    const bool undo = cut || unchecked;
    bool putBack = !undo || untouched;
    // Another program's file in its place is whole as far as this write can tell: it stays.
    const bool replaced = !putBack && stateOf(path) != left;
    // A file the write made goes again; through a link (one whose target was missing), the
    // file at its target, so that the link stays as it was.
    if (!putBack && !replaced && !existed) {
        const QString made = QFileInfo(path).canonicalFilePath();
        putBack = QFile::remove(made.isEmpty() ? path : made);
    } else if (!putBack && !replaced) {
        putBack = renameOver(kept, real);
        // Where it could not be renamed back, the old bytes go back as a copy, where there is
        // room for one.
        if (!putBack)
            putBack = writeBack(path, before);
    }
    // Where the sync left the file as it was, both names are one file and the rename did
    // nothing. Beside another program's file, the earlier bytes stay until the next start: that
    // program may have read the cut file.
    if (!kept.isEmpty() && putBack)
        QFile::remove(kept);
    if (replaced)
        qWarning("The settings file %s was cut short by the write and then replaced by another "
                 "program; it is left as that program wrote it, and its earlier content is in %s",
                 qPrintable(path), qPrintable(kept.isEmpty() ? QStringLiteral("none") : kept));
    else if (!putBack && !kept.isEmpty())
        qWarning("The settings file %s is cut short; its earlier content is in %s",
                 qPrintable(path), qPrintable(kept));
    else if (!putBack)
        qWarning("The settings file %s is cut short and could not be put back",
                 qPrintable(path));
    else if (undo && untouched)
        qWarning("The settings file %s could not be written; it is as it was", qPrintable(path));
    else if (cut)
        qWarning("The settings file %s was cut short by the write and is put back as it was",
                 qPrintable(path));
    else if (unchecked)
        qWarning("The settings file %s is put back as it was", qPrintable(path));
    // A format error tells of a line written by hand that the toolkit could not read, not of
    // the write.
    if (replaced)
        return failed(QStringLiteral("another program wrote it at the same time"));
    if (!putBack)
        return failed(QStringLiteral("the write was cut short and what it held could not be "
                                     "put back"));
    if (refused)
        return failed(QStringLiteral("it cannot be written"));
    if (cut)
        return failed(QStringLiteral("there was no room for it on the disk, or a file-size limit "
                                     "stopped the write"));
    if (unchecked)
        return failed(QStringLiteral("it could not be read back to check the write"));
    if (!present && !writer.allKeys().isEmpty())
        return failed(QStringLiteral("it is missing after the write"));
    changed.release(true);
    return true;
}

namespace {

// The names a write of the settings file leaves beside it when it does not end: the earlier
// bytes kept, the check's copy, the link the change was made through and its lock.
QStringList leftoversBeside(const QFileInfo &info)
{
    const QString stem = QStringLiteral(".") + info.fileName() + QLatin1Char('.');
    // Hidden names; a link whose file is gone counts as a system entry.
    return info.absoluteDir().entryList(
        {stem + QStringLiteral("*.kept"), stem + QStringLiteral("*.check.ini"),
         stem + QStringLiteral("*.through.ini"), stem + QStringLiteral("*.through.ini.lock")},
        QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

void WholeFile::removeLeftovers(const QString &settingsFile)
{
    const QFileInfo info(settingsFile);
    // Where there are none (no folder at all, a clean one), nothing waits and nothing is told.
    if (leftoversBeside(info).isEmpty())
        return;
    // Another program's write now has its own files beside it: leftovers are only those found
    // while no write runs. A start waits for no one: where another program writes, the sweep is
    // left to the next start, and a run that writes no settings never waits for them.
    Turn turn(settingsFile);
    QString why;
    if (!turn.take(0, &why)) {
        qDebug("Leftovers of settings writes beside %s are left for the next start: %s",
               qPrintable(settingsFile), qPrintable(why));
        return;
    }
    QDir folder = info.absoluteDir();
    for (const QString &name : leftoversBeside(info)) {
        if (folder.remove(name))
            qDebug("Removed %s, left by a write of the settings that did not end",
                   qPrintable(folder.filePath(name)));
    }
}

void WholeFile::readAsWritten(QSettings &settings)
{
    settings.setIniCodec("UTF-8");
}
