#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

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
class FirmwareDownloader : public QObject
{
    Q_OBJECT
public:
    static const QString DefaultHost;
    static constexpr int InactivityTimeoutMs = 10000;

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
    void fail(const QString &title, const QString &text, bool warning);
    void startDownloads();
    QString absoluteTarget() const;
    QString localPath(const QString &folder, const QString &name) const;
    QString relativePath(const QString &folder, const QString &name) const;
    QStringList readIndex() const;
    QStringList readManifest() const;
    void writeManifest(const QStringList &removed);
    void closeProgress();
    QWidget *parentWidget() const;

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
};
