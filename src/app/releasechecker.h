#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Tells the user about a newer release of the program. It fetches the versions document at an
// address (an HTTPS address on the maker's download server), reads the entry of the platform
// key, compares its "latest-version" with the module version, and shows either the new-release
// notice, which offers to open the download address in the web browser, or the no-update
// notice. It downloads and installs nothing itself.
//
// Every option is kept per versions-document address. A download address is offered only when
// it is an https address on the versions document's own host; redirects of the document that
// leave https or that host are refused. Certificates are always verified.
class ReleaseChecker : public QObject
{
    Q_OBJECT
public:
    // Settings (the program's "resources/preferences.ini"): the download server's host (and
    // optional port), and a PEM file of certificates trusted beside the system's (test servers).
    static const QString HostSetting;
    static const QString ExtraCaSetting;
    static constexpr int TransferTimeoutMs = 15000;

    using UrlOpener = std::function<bool(const QUrl& url)>;

    static ReleaseChecker* getInstance();

    // The host setting names a host and at most a port; anything else gives the fallback.
    static QString plainHost(const QString& host, const QString& fallback);
    // Dot-separated versions, compared number by number (the leading digits of each part count,
    // missing parts are 0): negative, 0 or positive as a is older, equal or newer than b.
    static int compareVersions(const QString& a, const QString& b);
    // Whether a download address may be offered for the versions document at documentUrl.
    static bool isAcceptedDownload(const QUrl& download, const QUrl& documentUrl);
    // Opens the download address; the system's web browser by default (tests replace it).
    static void setUrlOpener(UrlOpener opener);

    void setExtraCaFile(const QString& path);

    QString getModuleVersion(const QString& url) const { return options(url).moduleVersion; }
    QString getPlatformKey(const QString& url) const { return options(url).platformKey; }
    QString getLatestVersion(const QString& url) const { return options(url).latestVersion; }
    QString getDownloadUrl(const QString& url) const { return options(url).downloadUrl; }
    QString getChangelog(const QString& url) const { return options(url).changelog; }
    bool getUpdateAvailable(const QString& url) const { return options(url).updateAvailable; }
    bool getNotifyOnFinish(const QString& url) const { return options(url).notifyOnFinish; }
    bool getNotifyOnUpdate(const QString& url) const { return options(url).notifyOnUpdate; }
    bool getUseCustomAppcast(const QString& url) const { return options(url).customAppcast; }
    bool getDownloaderEnabled(const QString& url) const { return options(url).downloader; }
    bool getMandatoryUpdate(const QString& url) const { return options(url).mandatory; }
    bool getUseCustomInstallProcedures(const QString& url) const
    {
        return options(url).customInstall;
    }
    bool isChecking(const QString& url) const { return options(url).checking; }

signals:
    void checkingFinished(const QString& url);

public slots:
    void setModuleVersion(const QString& url, const QString& version);
    void setNotifyOnFinish(const QString& url, bool notify);
    void setNotifyOnUpdate(const QString& url, bool notify);
    void setUseCustomAppcast(const QString& url, bool custom);
    void setDownloaderEnabled(const QString& url, bool enabled);
    void setMandatoryUpdate(const QString& url, bool mandatory);
    void setUseCustomInstallProcedures(const QString& url, bool custom);
    void setPlatformKey(const QString& url, const QString& key);
    // Returns at once; the notice comes when the document has arrived. A check of an address
    // that is still running is not started again.
    void checkForUpdates(const QString& url);

private:
    struct Options
    {
        QString moduleVersion;
        QString platformKey;
        bool notifyOnFinish = false;
        bool notifyOnUpdate = true;
        bool customAppcast = false;
        bool downloader = false;
        bool mandatory = false;
        bool customInstall = false;
        bool checking = false;
        QString latestVersion;
        QString downloadUrl;
        QString changelog;
        bool updateAvailable = false;
    };

    explicit ReleaseChecker(QObject* parent = nullptr);
    Options options(const QString& url) const { return byUrl.value(url); }
    void finished(const QString& url, QNetworkReply* reply, bool redirectRefused);
    void readDocument(const QString& url, const QByteArray& bytes);
    void notifyFailure(const QString& url, const QString& reason);
    void notifyUpdate(const QString& url);

    QMap<QString, Options> byUrl;
    QNetworkAccessManager* network = nullptr;
    QString extraCaFile;
};
