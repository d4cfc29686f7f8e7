#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>

class Corvane;
class ProgressDialog;
class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

// Fetches the maker's default parameter sets into the default-parameter data folder: walks
// the HTTPS listing below "/downloads/cv/", downloads every listed ".xml" file in parallel
// behind a locked progress window, and removes the files an earlier crawl fetched that the
// server no longer lists. Despite the name it fetches no firmware.
//
// Settings (the program's "resources/preferences.ini"): "downloadHost" is the server's host
// (and optional port); "downloadExtraCaFile" names a PEM file of certificates trusted in
// addition to the system's, for test servers. Certificates are always verified.
//
// A listing or file counts only when it arrives whole with HTTP status 200 and within
// MaxBodyBytes, taken as it arrives (a file also needs to be of the length the server gave, and a
// parameter file that the import takes whole and that applies at least one register); redirects are followed only on https and on the configured host. A file
// replaces its local copy only once it has been written completely. Each folder is listed at most
// once per crawl, a crawl is bounded in folders and files, and every request has an overall
// deadline besides the inactivity time-outs, so a crawl always ends. The file phase times out when
// no file finishes within the inactivity time-out (received bytes do not count, or a server
// trickling every file would hold the locked progress window open for hours) and at its own
// deadline in any case; both wait while the box of a failed file is open.
class FirmwareDownloader : public QObject
{
    Q_OBJECT
public:
    static const QString DefaultHost;
    static constexpr int InactivityTimeoutMs = 10000;
    // Longest a listing may take, and a file from the start of its answer.
    static constexpr int ListingDeadlineMs = 60000;
    static constexpr int FileDeadlineMs = 120000;
    // Longest the whole file phase may take.
    static constexpr int FilePhaseDeadlineMs = 600000;
    // A crawl lists at most this many folders (the base listing included) and files.
    static constexpr int MaxCrawlFolders = 1000;
    static constexpr int MaxCrawlFiles = 10000;
    // The largest listing or file body taken: parameter files are kilobytes, and a listing
    // at the crawl's bound of files a few megabytes.
    static constexpr qint64 MaxBodyBytes = 16 * 1024 * 1024;
    // How many failed files the closing message names.
    static constexpr int NamedFailures = 5;

    FirmwareDownloader(QWidget *parent, bool unused = false);
    ~FirmwareDownloader() override;

    void getFirmwareList();
    void requestFirmwareList(QString url);
    void finishDownload();
    int removeDeprecatedFiles();
    QStringList listLocalFiles();

    QUrl baseListingUrl() const { return baseUrl; }
    QString getTargetFolder() const { return targetFolder; }
    bool isRunning() const { return state == Listing || state == Downloading; }
    // Replaces the 10 s inactivity time-outs (tests).
    void setInactivityTimeout(int ms);
    // Replaces the overall deadlines of a listing and of a file (tests).
    void setRequestDeadlines(int listingMs, int fileMs);
    // Replaces the deadline of the whole file phase (tests).
    void setFilePhaseDeadline(int ms) { filePhaseDeadlineMs = ms; }

signals:
    void updateSuccess();
    void updateFail();

public slots:
    void getFirmwareListFinished(QNetworkReply *reply);
    void getFirmwareListTimeout();
    void firmwareFileDownloadFinished(QNetworkReply *reply);
    void getFirmwareTimeout();
    void listDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void fileDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);

private:
    enum State { Idle, Listing, Downloading, Finished };

    // One file to fetch: where it comes from and the local name taken from the listing.
    struct FileTarget
    {
        QUrl url;
        QString folder;
        QString name;
    };

    void resetCrawl();
    void requestListing(const QUrl &url, const QString &folder);
    QNetworkReply *get(QNetworkAccessManager *manager, const QUrl &url);
    void takeArrived(QNetworkReply *reply);
    QByteArray takeBody(QNetworkReply *reply);
    int requestFailure(QNetworkReply *reply, int endedWith) const;
    bool queueFolder(const QString &folder);
    void fail(const QString &title, const QString &text, bool warning);
    void startDownloads();
    void finishIfDone();
    void restartFileTimer();
    QString failureSummary() const;
    QString absoluteTarget() const;
    QString localPath(const QString &folder, const QString &name) const;
    QString relativePath(const QString &folder, const QString &name) const;
    QStringList readIndex() const;
    QStringList readManifest() const;
    void writeManifest(const QStringList &removed);
    void closeProgress();
    QWidget *parentWidget() const;
    bool isWholeParameterFile(const QNetworkReply *reply, const QByteArray &body);

    QString targetFolder;
    QTimer listTimer;
    QTimer fileTimer;
    QStringList pendingFolders;
    int pendingFolderCount = 0;
    QMap<QString, QList<FileTarget>> filesByListing;
    QStringList remoteFiles;
    QStringList downloadedFiles;
    QList<QNetworkReply *> pendingReplies;
    int startedDownloads = 0;
    QPointer<ProgressDialog> progressDialog;
    QMutex replyLock;
    QMutex downloadedLock;
    QRecursiveMutex timerLock;

    QUrl baseUrl;
    QSslConfiguration sslConfiguration;
    State state = Idle;
    QNetworkReply *listingReply = nullptr;
    QString listingFolder;
    QHash<QNetworkReply *, FileTarget> replyTargets;
    QStringList listedFolders;
    QStringList unwritableFiles;

    QTimer listDeadline;
    int fileDeadlineMs = FileDeadlineMs;
    QTimer filePhaseDeadline;
    int filePhaseDeadlineMs = FilePhaseDeadlineMs;
    // Folder paths on the server listed or queued in this crawl.
    QSet<QString> seenFolderPaths;
    // The error code a reply counts with when the downloader itself ended it (a refused
    // redirect, a deadline).
    QHash<QNetworkReply *, int> endedReplies;
    // Relative paths of the files requested in this crawl, in request order, and of those
    // that failed.
    QStringList requestedFiles;
    QStringList failedFiles;
    bool failureBoxOpen = false;
    // False once the list of the files the download keeps could not be written in this crawl,
    // and why.
    bool manifestWritten = true;
    QString manifestFailure;
    // What has arrived of each running request's body.
    QHash<QNetworkReply *, QByteArray> bodies;
    // A model of the program's dictionary that a received file is judged against as its
    // import would take it; nothing is applied to it. Made for the first file.
    std::unique_ptr<Corvane> importModel;
};
