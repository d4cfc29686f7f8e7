#include "firmwaredownloader.h"

#include "corvane.h"
#include "defaultparameterfolder.h"
#include "progressdialog.h"
#include "secureserver.h"
#include "uiseam.h"
#include "wholefile.h"
#include "xmltranslator.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QSslCertificate>
#include <QWidget>

const QString FirmwareDownloader::DefaultHost = QStringLiteral("www.ostrel.com");

namespace {

const QString SettingsFile = QStringLiteral("resources/preferences.ini");
const QString HostKey = QStringLiteral("downloadHost");
const QString ExtraCaKey = QStringLiteral("downloadExtraCaFile");
const QString BasePath = QStringLiteral("/downloads/cv/");
// Files directly in the base listing go to the folder named after its last segment.
const QString BaseFolder = QStringLiteral("cv");
const QString IndexFolder = QStringLiteral("data");
const QString IndexPath = QStringLiteral("data/local_firmwares.txt");
// Relative paths ("folder/name.xml") of the files earlier crawls wrote: the only files the
// sweep may remove. Kept in the settings, so the folder tree shows nothing of its own.
const QString ManifestKey = QStringLiteral("downloadedParameterFiles");
// A stalled request gives up on its own even if no inactivity timer runs for it.
constexpr int TransferTimeoutMs = 30000;
// What the toolkit holds of a reply before the downloader takes it into the reply's body.
constexpr qint64 ReadChunkBytes = 64 * 1024;

// The server path of a listed folder, as the crawl compares them.
QString folderPath(const QString &folder)
{
    return QDir::cleanPath(BasePath + folder);
}

// A name from the server becomes part of a local path: only plain names qualify.
bool isPlainName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1String(".."))
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1Char(':')))
        return false;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// The host setting names a host and at most a port; anything else falls back to the default.
QString configuredHost(const QSettings &settings)
{
    const QString host = settings.value(HostKey, FirmwareDownloader::DefaultHost).toString();
    static const QRegularExpression plainHost(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?$"));
    if (plainHost.match(host).hasMatch())
        return host;
    qDebug() << "Ignoring the download host setting" << host;
    return FirmwareDownloader::DefaultHost;
}

} // namespace

// A file counts only as it was sent whole (its length, where the server gave one) and as a
// default that the import takes: a proxy's or portal's page that happens to be well-formed XML,
// or a file the import refuses or draws nothing from, would otherwise replace a good default.
bool FirmwareDownloader::isWholeParameterFile(const QNetworkReply *reply, const QByteArray &body)
{
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (body.isEmpty() || (length.isValid() && length.toLongLong() != body.size()))
        return false;
    if (!importModel)
        importModel = std::make_unique<Corvane>();
    return XMLTranslator::isApplicableDefault(body, *importModel);
}

FirmwareDownloader::FirmwareDownloader(QWidget *parent, bool unused)
    : QObject(parent), targetFolder(DefaultParameterFolder::current())
{
    Q_UNUSED(unused)
    QSettings settings(SettingsFile, QSettings::IniFormat);
    WholeFile::readAsWritten(settings);
    baseUrl = QUrl(QStringLiteral("https://") + configuredHost(settings) + BasePath);
    sslConfiguration = QSslConfiguration::defaultConfiguration();
    const QString extraCa = settings.value(ExtraCaKey).toString();
    if (!extraCa.isEmpty()) {
        QList<QSslCertificate> trusted = sslConfiguration.caCertificates();
        trusted += QSslCertificate::fromPath(extraCa, QSsl::Pem);
        sslConfiguration.setCaCertificates(trusted);
    }

    listTimer.setSingleShot(true);
    fileTimer.setSingleShot(true);
    listTimer.setInterval(InactivityTimeoutMs);
    fileTimer.setInterval(InactivityTimeoutMs);
    connect(&listTimer, &QTimer::timeout, this, &FirmwareDownloader::getFirmwareListTimeout);
    connect(&fileTimer, &QTimer::timeout, this, &FirmwareDownloader::getFirmwareTimeout);
    // Past its deadline a listing ends as if its inactivity timer had run out.
    listDeadline.setSingleShot(true);
    listDeadline.setInterval(ListingDeadlineMs);
    connect(&listDeadline, &QTimer::timeout, this, &FirmwareDownloader::getFirmwareListTimeout);
    filePhaseDeadline.setSingleShot(true);
    connect(&filePhaseDeadline, &QTimer::timeout, this, &FirmwareDownloader::getFirmwareTimeout);
    progressDialog = new ProgressDialog(QStringLiteral("Downloading Files"), true, parent);
}

FirmwareDownloader::~FirmwareDownloader()
{
    delete progressDialog.data();
}

QWidget *FirmwareDownloader::parentWidget() const
{
    return qobject_cast<QWidget *>(parent());
}

void FirmwareDownloader::setInactivityTimeout(int ms)
{
    listTimer.setInterval(ms);
    fileTimer.setInterval(ms);
}

void FirmwareDownloader::setRequestDeadlines(int listingMs, int fileMs)
{
    listDeadline.setInterval(listingMs);
    fileDeadlineMs = fileMs;
}

QString FirmwareDownloader::absoluteTarget() const
{
    return QDir(targetFolder).absolutePath();
}

QString FirmwareDownloader::localPath(const QString &folder, const QString &name) const
{
    return absoluteTarget() + QDir::separator() + folder + QDir::separator() + name;
}

QString FirmwareDownloader::relativePath(const QString &folder, const QString &name) const
{
    return folder + QDir::separator() + name;
}

void FirmwareDownloader::resetCrawl()
{
    pendingFolders.clear();
    pendingFolderCount = 0;
    filesByListing.clear();
    remoteFiles.clear();
    downloadedFiles.clear();
    pendingReplies.clear();
    startedDownloads = 0;
    replyTargets.clear();
    listedFolders.clear();
    unwritableFiles.clear();
    listingReply = nullptr;
    seenFolderPaths.clear();
    endedReplies.clear();
    requestedFiles.clear();
    failedFiles.clear();
    failureBoxOpen = false;
    manifestWritten = true;
    manifestFailure.clear();
    bodies.clear();
}

void FirmwareDownloader::getFirmwareList()
{
    if (isRunning()) {
        qDebug() << "A parameter file download is already running";
        return;
    }
    resetCrawl();
    state = Listing;
    seenFolderPaths.insert(QDir::cleanPath(BasePath));
    requestFirmwareList(baseUrl.toString());
}

void FirmwareDownloader::requestFirmwareList(QString url)
{
    requestListing(QUrl(url), BaseFolder);
}

QNetworkReply *FirmwareDownloader::get(QNetworkAccessManager *manager, const QUrl &url)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(sslConfiguration);
    request.setTransferTimeout(TransferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    // The toolkit would ask for gzip and take a cut compressed stream for a whole body.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = manager->get(request);
    // The body is taken as it arrives, so that its size is bounded while it comes in; the
    // toolkit then holds no more than one chunk of it.
    reply->setReadBufferSize(ReadChunkBytes);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { takeArrived(reply); });
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &to) {
        if (SecureServer::isSameSecureServer(reply->url().resolved(to), baseUrl)) {
            emit reply->redirectAllowed();
            return;
        }
        qDebug() << "Refusing a redirect to" << to;
        endedReplies.insert(reply, QNetworkReply::InsecureRedirectError);
        reply->abort();
    });
    return reply;
}

// Moves what has arrived of a reply into its body. A body that would pass MaxBodyBytes ends
// its request as failed, and nothing more of it is kept.
void FirmwareDownloader::takeArrived(QNetworkReply *reply)
{
    if (endedReplies.contains(reply))
        return;
    QByteArray &body = bodies[reply];
    if (body.size() + reply->bytesAvailable() <= MaxBodyBytes) {
        body += reply->readAll();
        return;
    }
    qDebug() << "Refusing a body of more than" << MaxBodyBytes << "bytes from" << reply->url();
    bodies.remove(reply);
    endedReplies.insert(reply, QNetworkReply::UnknownContentError);
    // Ended from the event loop rather than from within the reply's own signal.
    if (reply->isRunning())
        QTimer::singleShot(0, reply, [reply] { reply->abort(); });
}

// The body of a finished reply, taken out of the downloader.
QByteArray FirmwareDownloader::takeBody(QNetworkReply *reply)
{
    takeArrived(reply);
    return bodies.take(reply);
}

// The error code a finished request counts with, 0 when it arrived whole with status 200.
int FirmwareDownloader::requestFailure(QNetworkReply *reply, int endedWith) const
{
    if (endedWith != 0)
        return endedWith;
    if (reply->error() != QNetworkReply::NoError)
        return reply->error();
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return QNetworkReply::UnknownContentError;
    return 0;
}

void FirmwareDownloader::requestListing(const QUrl &url, const QString &folder)
{
    QDir().mkpath(absoluteTarget());
    auto *manager = new QNetworkAccessManager(this);
    connect(manager, &QNetworkAccessManager::finished, this,
            &FirmwareDownloader::getFirmwareListFinished);
    listingFolder = folder;
    listedFolders << folder;
    listingReply = get(manager, url);
    connect(listingReply, &QNetworkReply::downloadProgress, this,
            &FirmwareDownloader::listDownloadProgress);
    listTimer.start();
    listDeadline.start();
}

void FirmwareDownloader::fail(const QString &title, const QString &text, bool warning)
{
    state = Finished;
    if (warning)
        UiSeam::warning(parentWidget(), title, text);
    else
        UiSeam::information(parentWidget(), title, text);
    emit updateFail();
}

void FirmwareDownloader::getFirmwareListFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    QByteArray body = takeBody(reply);
    const int endedWith = endedReplies.take(reply);
    if (auto *manager = qobject_cast<QNetworkAccessManager *>(sender()))
        manager->deleteLater();
    // A reply the time-out gave up on, or one of an earlier crawl.
    if (reply != listingReply || state != Listing)
        return;
    listingReply = nullptr;
    listTimer.stop();
    listDeadline.stop();

    if (const int error = requestFailure(reply, endedWith)) {
        fail(QStringLiteral("Network Error"),
             QStringLiteral("There was a network error getting the remote firmware list.\n"
                            "Please ensure you are connected to the internet.\n\n"
                            "Error code: %1 - Network Connection Error")
                 .arg(error),
             true);
        return;
    }

    const int nul = body.indexOf('\0');
    if (nul >= 0)
        body.truncate(nul);
    const QString page = QString::fromUtf8(body);
    static const QRegularExpression block(QStringLiteral("<ul>([\\s\\S]+?)<\\/ul>"));
    const QRegularExpressionMatch blockMatch = block.match(page);
    if (!blockMatch.hasMatch()) {
        fail(QStringLiteral("Firmware list read failed"),
             QStringLiteral("Failed to parse page read from server."), false);
        return;
    }

    static const QRegularExpression item(
        QStringLiteral("<a[\\s\\S]*?>[\\s]+(.*)<\\/a>\\s*<\\/li>"));
    QStringList files;
    const QStringList parts = blockMatch.captured(1).trimmed().split(QStringLiteral("<li>"));
    for (const QString &part : parts) {
        if (part.isEmpty())
            continue;
        const QRegularExpressionMatch m = item.match(part);
        if (!m.hasMatch()) {
            fail(QStringLiteral("Firmware list read failed"),
                 QStringLiteral("Failed to parse firmware list read from server."), false);
            return;
        }
        const QString name = m.captured(1).trimmed();
        if (name.contains(QLatin1String(".xml"))) {
            if (name.endsWith(QLatin1String(".xml")) && isPlainName(name))
                files << name;
            else
                qDebug() << "Skipping listed file" << name;
        } else if (!name.contains(QLatin1String("Parent Directory"))) {
            QString folder = name;
            if (folder.endsWith(QLatin1Char('/')))
                folder.chop(1);
            if (!isPlainName(folder))
                qDebug() << "Skipping listed folder" << name;
            else if (!queueFolder(folder))
                return;
        }
    }
    if (remoteFiles.size() + files.size() > MaxCrawlFiles) {
        fail(QStringLiteral("Firmware list read failed"),
             QStringLiteral("The server lists more than %1 files. The download was stopped.")
                 .arg(MaxCrawlFiles),
             false);
        return;
    }

    QDir().mkpath(absoluteTarget());
    const QStringList index = readIndex();
    const QString listingUrl = reply->url().toString();
    for (const QString &name : qAsConst(files)) {
        if (!index.contains(name)) {
            QUrl url = reply->url();
            url.setPath(url.path() + name, QUrl::DecodedMode);
            url.setQuery(QString());
            url.setFragment(QString());
            filesByListing[listingUrl].append({url, listingFolder, name});
        }
        remoteFiles << relativePath(listingFolder, name);
    }

    if (pendingFolderCount > 0) {
        const QString folder = pendingFolders.takeAt(pendingFolderCount - 1);
        --pendingFolderCount;
        QUrl url = baseUrl;
        url.setPath(BasePath + folder + QLatin1Char('/'), QUrl::DecodedMode);
        requestListing(url, folder);
        return;
    }
    if (filesByListing.isEmpty()) {
        state = Finished;
        UiSeam::information(parentWidget(), QStringLiteral("No new firmware versions"),
                            QStringLiteral("You have all of the latest firmware! There are no "
                                           "further firmware versions available."));
        emit updateSuccess();
        return;
    }
    startDownloads();
}

// Queues a folder that this crawl has neither listed nor queued yet. False when the folder
// takes the crawl past its bound: the crawl has then failed.
bool FirmwareDownloader::queueFolder(const QString &folder)
{
    const QString path = folderPath(folder);
    if (seenFolderPaths.contains(path)) {
        qDebug() << "Folder listed already" << folder;
        return true;
    }
    seenFolderPaths.insert(path);
    if (seenFolderPaths.size() > MaxCrawlFolders) {
        fail(QStringLiteral("Firmware list read failed"),
             QStringLiteral("The server lists more than %1 folders. The download was stopped.")
                 .arg(MaxCrawlFolders),
             false);
        return false;
    }
    pendingFolders << folder;
    ++pendingFolderCount;
    return true;
}

QStringList FirmwareDownloader::readIndex() const
{
    QFile file(absoluteTarget() + QDir::separator() + IndexPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char(','));
}

void FirmwareDownloader::startDownloads()
{
    state = Downloading;
    for (auto it = filesByListing.cbegin(); it != filesByListing.cend(); ++it) {
        if (!it.value().isEmpty())
            QDir().mkpath(absoluteTarget() + QDir::separator() + it.value().first().folder);
    }
    auto *manager = new QNetworkAccessManager(this);
    connect(manager, &QNetworkAccessManager::finished, this,
            &FirmwareDownloader::firmwareFileDownloadFinished);
    for (auto it = filesByListing.cbegin(); it != filesByListing.cend(); ++it) {
        for (const FileTarget &target : it.value()) {
            QNetworkReply *reply = get(manager, target.url);
            // The requests queue behind the connections the toolkit opens per host, so a
            // file's deadline runs from the start of its answer.
            auto *deadline = new QTimer(reply);
            deadline->setSingleShot(true);
            deadline->setInterval(fileDeadlineMs);
            connect(reply, &QNetworkReply::metaDataChanged, deadline, [deadline] {
                if (!deadline->isActive())
                    deadline->start();
            });
            connect(deadline, &QTimer::timeout, this, [this, reply] {
                if (!reply->isRunning())
                    return;
                endedReplies.insert(reply, QNetworkReply::TimeoutError);
                reply->abort();
            });
            replyTargets.insert(reply, target);
            requestedFiles << relativePath(target.folder, target.name);
            QMutexLocker lock(&replyLock);
            pendingReplies.append(reply);
            ++startedDownloads;
        }
    }
    fileTimer.start();
    filePhaseDeadline.start(filePhaseDeadlineMs);
    progressDialog->setProgress(0);
    progressDialog->setEnabled(true);
    progressDialog->show();
    progressDialog->setProgressText(QStringLiteral("Downloading Files..."));
}

void FirmwareDownloader::firmwareFileDownloadFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    const QByteArray body = takeBody(reply);
    const int endedWith = endedReplies.take(reply);
    if (state != Downloading || !replyTargets.contains(reply))
        return;
    const FileTarget target = replyTargets.take(reply);
    const QString path = localPath(target.folder, target.name);

    {
        QMutexLocker lock(&replyLock);
        pendingReplies.removeOne(reply);
        const int remaining = pendingReplies.size();
        progressDialog->setProgress(100 - (remaining * 100) / startedDownloads);
        progressDialog->setProgressText(QStringLiteral("Downloading Files... %1 done.")
                                            .arg(startedDownloads - remaining));
    }
    restartFileTimer();

    int error = requestFailure(reply, endedWith);
    if (error == 0 && !isWholeParameterFile(reply, body))
        error = QNetworkReply::UnknownContentError;
    if (error != 0) {
        failedFiles << relativePath(target.folder, target.name);
        // One box for the first failure; the others are counted and named at the end.
        if (failedFiles.size() == 1) {
            // The time the user takes to read the box is not the server's: the phase's timers
            // wait for it, so that the end of the crawl is its summary, not a time-out.
            failureBoxOpen = true;
            const int phaseLeft = filePhaseDeadline.remainingTime();
            fileTimer.stop();
            filePhaseDeadline.stop();
            UiSeam::warning(parentWidget(), QStringLiteral("Network Error"),
                            QStringLiteral("There was an error getting the remote firmware "
                                           "file: %1.\nError code: %2")
                                .arg(QDir::toNativeSeparators(path))
                                .arg(error));
            failureBoxOpen = false;
            if (state == Downloading) {
                fileTimer.start();
                filePhaseDeadline.start(qMax(phaseLeft, 0));
            }
        }
    } else {
        // The name came from the listing and was checked there; the path must still lead
        // into the data folder. The file is written beside its target and replaces it only
        // once complete, so a failed write leaves the earlier file as it was.
        const QString root = absoluteTarget() + QLatin1Char('/');
        const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
        QSaveFile file(path);
        // Byte for byte: the check judged these bytes, and the import reads them.
        if (clean.startsWith(root) && file.open(QIODevice::WriteOnly)
            && file.write(body) == body.size() && WholeFile::commit(file)) {
            QMutexLocker lock(&downloadedLock);
            downloadedFiles << relativePath(target.folder, target.name);
        } else {
            file.cancelWriting();
            unwritableFiles << path;
        }
    }
    // Reached after a box as well: the replies that finished meanwhile left the end to this
    // handler.
    finishIfDone();
}

// A finished file, failed or not, is what counts as the phase's progress.
void FirmwareDownloader::restartFileTimer()
{
    QMutexLocker lock(&timerLock);
    if (fileTimer.isActive() && !failureBoxOpen)
        fileTimer.start();
}

void FirmwareDownloader::finishIfDone()
{
    if (state != Downloading || failureBoxOpen)
        return;
    bool done = false;
    {
        QMutexLocker lock(&replyLock);
        done = pendingReplies.isEmpty();
    }
    if (done)
        finishDownload();
}

// Names the failed files in the order they were requested.
QString FirmwareDownloader::failureSummary() const
{
    const QSet<QString> failed(failedFiles.cbegin(), failedFiles.cend());
    QStringList named;
    for (const QString &file : requestedFiles) {
        if (named.size() == NamedFailures)
            break;
        if (failed.contains(file) && !named.contains(file))
            named << file;
    }
    QString text = QStringLiteral("%1 of %2 default parameter files could not be downloaded:\n")
                       .arg(failedFiles.size())
                       .arg(startedDownloads)
        + named.join(QLatin1Char('\n'));
    if (failedFiles.size() > named.size())
        text += QStringLiteral("\nand %1 more.").arg(failedFiles.size() - named.size());
    return text + QStringLiteral("\n\nPlease try the download again later.");
}

void FirmwareDownloader::closeProgress()
{
    progressDialog->done(100);
    progressDialog->close();
}

void FirmwareDownloader::finishDownload()
{
    state = Finished;
    fileTimer.stop();
    filePhaseDeadline.stop();
    closeProgress();
    if (!unwritableFiles.isEmpty()) {
        writeManifest({});
        UiSeam::warning(parentWidget(), QStringLiteral("File Error"),
                        QStringLiteral("Could not write the downloaded default parameter files "
                                       "to \"%1\".")
                            .arg(targetFolder));
        emit updateFail();
        return;
    }
    if (!failedFiles.isEmpty()) {
        writeManifest({});
        UiSeam::warning(parentWidget(), QStringLiteral("Parameter Files Download Incomplete"),
                        failureSummary());
        emit updateFail();
        return;
    }
    const int removed = removeDeprecatedFiles();
    // Files missing from the list would be left behind by every later sweep.
    if (!manifestWritten) {
        UiSeam::warning(parentWidget(), QStringLiteral("File Error"),
                        QStringLiteral("Default parameter files have been downloaded to \"%1\", "
                                       "but their list could not be written to \"%2\": %3.\n\n"
                                       "Please try the download again later.")
                            .arg(targetFolder, QDir::toNativeSeparators(SettingsFile),
                                 manifestFailure));
        emit updateFail();
        return;
    }
    QString text = QStringLiteral("Default parameter files have been downloaded to \"")
        + targetFolder
        + QStringLiteral("\".\n\nThe dropdowns in the \"Load Default Parameters\" menu have been "
                         "updated with the latest Ostrel default files.");
    if (removed > 1)
        text += QStringLiteral("\n\n%1 deprecated default files were removed.").arg(removed);
    else if (removed == 1)
        text += QStringLiteral("\n\n1 deprecated default file was removed.");
    UiSeam::information(parentWidget(), QStringLiteral("Parameter Files Download Complete"),
                        text);
    emit updateSuccess();
}

QStringList FirmwareDownloader::readManifest() const
{
    QSettings settings(SettingsFile, QSettings::IniFormat);
    WholeFile::readAsWritten(settings);
    QStringList entries;
    const QStringList stored = settings.value(ManifestKey).toStringList();
    for (const QString &e : stored)
        entries << QDir::toNativeSeparators(e);
    return entries;
}

void FirmwareDownloader::writeManifest(const QStringList &removed)
{
    QStringList entries;
    const QStringList earlier = readManifest();
    for (const QString &e : earlier) {
        if (!removed.contains(e) && QFileInfo(absoluteTarget() + QDir::separator() + e).isFile())
            entries << QDir::fromNativeSeparators(e);
    }
    for (const QString &e : qAsConst(downloadedFiles)) {
        if (!entries.contains(QDir::fromNativeSeparators(e)))
            entries << QDir::fromNativeSeparators(e);
    }
    QSettings settings(SettingsFile, QSettings::IniFormat);
    WholeFile::readAsWritten(settings);
    QString why;
    if (WholeFile::storeSettings(
            settings, [&entries](QSettings &s) { s.setValue(ManifestKey, entries); }, &why))
        return;
    qDebug() << "Could not record the downloaded parameter files in" << SettingsFile << ":"
             << why;
    manifestWritten = false;
    manifestFailure = why;
}

QStringList FirmwareDownloader::listLocalFiles()
{
    QStringList candidates;
    const QDir root(absoluteTarget());
    const QStringList first = root.entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    for (const QString &folder : first) {
        const QDir sub(root.filePath(folder));
        const QStringList second = sub.entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        for (const QString &name : second)
            candidates << relativePath(folder, name);
    }
    return candidates;
}

int FirmwareDownloader::removeDeprecatedFiles()
{
    for (const QString &listed : qAsConst(remoteFiles)) {
        if (!downloadedFiles.contains(listed)) {
            writeManifest({});
            return 0;
        }
    }
    // Only files an earlier crawl wrote, in folders this crawl listed; never the index folder.
    const QStringList owned = readManifest();
    const QStringList candidates = listLocalFiles();
    QStringList removed;
    for (const QString &candidate : candidates) {
        const QString folder = candidate.section(QDir::separator(), 0, 0);
        if (remoteFiles.contains(candidate) || !owned.contains(candidate)
            || !listedFolders.contains(folder) || folder == IndexFolder)
            continue;
        const QString path = absoluteTarget() + QDir::separator() + candidate;
        if (QFileInfo(path).isFile() && QFile::remove(path))
            removed << candidate;
    }
    writeManifest(removed);
    return removed.size();
}

void FirmwareDownloader::getFirmwareListTimeout()
{
    if (state != Listing)
        return;
    // Give up on the request, so a late reply cannot carry the crawl on.
    QNetworkReply *reply = listingReply;
    listingReply = nullptr;
    if (reply)
        reply->abort();
    fail(QStringLiteral("Request Timed Out"),
         QStringLiteral("Timed out getting firmware list from ") + baseUrl.host()
             + QStringLiteral(". The server could be down or under high load."),
         false);
}

void FirmwareDownloader::getFirmwareTimeout()
{
    if (state != Downloading)
        return;
    state = Finished;
    fileTimer.stop();
    filePhaseDeadline.stop();
    QList<QNetworkReply *> outstanding;
    {
        QMutexLocker lock(&replyLock);
        outstanding = pendingReplies;
        pendingReplies.clear();
    }
    for (QNetworkReply *reply : qAsConst(outstanding))
        reply->abort();
    closeProgress();
    writeManifest({});
    fail(QStringLiteral("Request Timed Out"),
         QStringLiteral("Timed out getting firmware files from ") + baseUrl.host()
             + QStringLiteral(". The server could be down or under high load."),
         false);
}

void FirmwareDownloader::listDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    Q_UNUSED(bytesReceived)
    Q_UNUSED(bytesTotal)
    if (listTimer.isActive())
        listTimer.start();
}

// Not connected: received bytes do not keep the file phase alive (a server trickling every
// file would keep it so for hours); finished files do (restartFileTimer).
void FirmwareDownloader::fileDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    Q_UNUSED(bytesReceived)
    Q_UNUSED(bytesTotal)
}
