/*
 * Fetches a JSON release list over https, compares the version it names with the stored module
 * version and reports the outcome in message boxes. Options and results share one record per list
 * address in byUrl, which the setters create on first use. checkForUpdates() sends the request,
 * finished() sorts failures from replies, readDocument() fills the record and the notify methods
 * talk to the user. The platform key and module version are read only when the reply arrives, so
 * they have to be set by then.
 */
#include "releasechecker.h"

#include "secureserver.h"
#include "uiseam.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>

#include <memory>

const QString ReleaseChecker::HostSetting = QStringLiteral("downloadHost");
const QString ReleaseChecker::ExtraCaSetting = QStringLiteral("downloadExtraCaFile");

namespace {

const QString noticeTitle = QStringLiteral("Check For Updates");
const QString programName = QStringLiteral("Corvane Suite");

ReleaseChecker::UrlOpener& urlOpener()
{
    // Built on first use and returned by reference, so setUrlOpener() and notifyUpdate() work on
    // the same object. It starts empty, which selects the desktop's own handler.
    static ReleaseChecker::UrlOpener opener;
    return opener;
}

QList<int> versionNumbers(const QString& version)
{
    // Only digits at the start of a part count: "1.4-rc2.7" gives 1, 4, 7, while "v2.1" gives 0,
    // 1. An empty version gives a single 0, as does a part too large for an int.
    static const QRegularExpression leadingDigits(QStringLiteral("^\\d+"));
    QList<int> numbers;
    for (const QString& part : version.trimmed().split(QLatin1Char('.'))) {
        const QRegularExpressionMatch match = leadingDigits.match(part);
        numbers << (match.hasMatch() ? match.captured().toInt() : 0);
    }
    return numbers;
}

} // namespace

ReleaseChecker::ReleaseChecker(QObject* parent)
    : QObject(parent), network(new QNetworkAccessManager(this))
{
}

ReleaseChecker* ReleaseChecker::getInstance()
{
    // Goes with the application object, before the network stack is torn down.
    static QPointer<ReleaseChecker> instance;
    // The pointer turns null when the application deletes its child, so a later call builds a new
    // checker instead of returning a dangling one.
    if (!instance)
        instance = new ReleaseChecker(QCoreApplication::instance());
    return instance;
}

QString ReleaseChecker::plainHost(const QString& host, const QString& fallback)
{
    // A name must begin and end with a letter or digit: "server-1:8443" passes, while
    // "server/path", "user@server" and an empty setting give the fallback.
    static const QRegularExpression plain(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?$"));
    return plain.match(host).hasMatch() ? host : fallback;
}

int ReleaseChecker::compareVersions(const QString& a, const QString& b)
{
    const QList<int> left = versionNumbers(a);
    const QList<int> right = versionNumbers(b);
    for (int i = 0; i < qMax(left.size(), right.size()); ++i) {
        // The default 0 pads the shorter list, so "1.2" equals "1.2.0". Parts compare as numbers,
        // not text, which makes "1.10" newer than "1.9".
        const int l = left.value(i, 0);
        const int r = right.value(i, 0);
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

bool ReleaseChecker::isAcceptedDownload(const QUrl& download, const QUrl& documentUrl)
{
    return SecureServer::isSameSecureServer(download, documentUrl) && !download.host().isEmpty();
}

void ReleaseChecker::setUrlOpener(UrlOpener opener)
{
    urlOpener() = std::move(opener);
}

void ReleaseChecker::setExtraCaFile(const QString& path)
{
    extraCaFile = path;
}

void ReleaseChecker::setModuleVersion(const QString& url, const QString& version)
{
    // The index operator creates a record with default options for an unknown address; the getters
    // go through options() and create nothing.
    byUrl[url].moduleVersion = version;
}

void ReleaseChecker::setNotifyOnFinish(const QString& url, bool notify)
{
    byUrl[url].notifyOnFinish = notify;
}

void ReleaseChecker::setNotifyOnUpdate(const QString& url, bool notify)
{
    byUrl[url].notifyOnUpdate = notify;
}

void ReleaseChecker::setUseCustomAppcast(const QString& url, bool custom)
{
    byUrl[url].customAppcast = custom;
}

void ReleaseChecker::setDownloaderEnabled(const QString& url, bool enabled)
{
    byUrl[url].downloader = enabled;
}

void ReleaseChecker::setMandatoryUpdate(const QString& url, bool mandatory)
{
    byUrl[url].mandatory = mandatory;
}

void ReleaseChecker::setUseCustomInstallProcedures(const QString& url, bool custom)
{
    byUrl[url].customInstall = custom;
}

void ReleaseChecker::setPlatformKey(const QString& url, const QString& key)
{
    byUrl[url].platformKey = key;
}

void ReleaseChecker::checkForUpdates(const QString& url)
{
    Options& entry = byUrl[url];
    if (entry.checking)
        return;
    // Old results are dropped before anything can fail, so the getters never show the previous
    // check's release during this check or after a failed one.
    entry.latestVersion.clear();
    entry.downloadUrl.clear();
    entry.changelog.clear();
    entry.updateAvailable = false;

    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QLatin1String("https")
        || address.host().isEmpty()) {
        // This path emits checkingFinished before the call returns, so listeners have to be
        // connected beforehand. The checking flag is not set yet and needs no reset.
        notifyFailure(url, QStringLiteral("The address of the release list is not a secure "
                                          "web address: %1").arg(url));
        emit checkingFinished(url);
        return;
    }
    entry.checking = true;

    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!extraCaFile.isEmpty()) {
        // The extra certificates join a copy of the default list and apply to this request alone.
        // A file that yields no certificates adds nothing.
        QList<QSslCertificate> trusted = ssl.caCertificates();
        trusted += QSslCertificate::fromPath(extraCaFile, QSsl::Pem);
        ssl.setCaCertificates(trusted);
    }
    QNetworkRequest request(address);
    request.setSslConfiguration(ssl);
    // Under this policy a redirect waits until redirectAllowed is emitted, so the handler below
    // must either emit it or abort.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    // A stalled transfer is aborted and ends in finished() with an error, which clears the
    // checking flag; without a limit it could block later checks of this address.
    request.setTransferTimeout(TransferTimeoutMs);
    QNetworkReply* reply = network->get(request);
    // Shared by both handlers, because the value must be read when the reply ends, not when the
    // handlers are connected.
    auto refused = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::redirected, reply, [reply, address, refused](const QUrl& to) {
        // Every target is held against the original address, not the previous hop, so a chain of
        // redirects cannot drift to another host step by step.
        if (SecureServer::isSameSecureServer(address.resolved(to), address)) {
            emit reply->redirectAllowed();
        } else {
            *refused = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, url, reply, refused] { finished(url, reply, *refused); });
}

void ReleaseChecker::finished(const QString& url, QNetworkReply* reply, bool redirectRefused)
{
    // The reply is still emitting its signal here, so it may only be deleted later, from the event
    // loop.
    reply->deleteLater();
    // Cleared before any notice or signal, so a slot on checkingFinished can start the next check
    // at once.
    byUrl[url].checking = false;
    // Tested first: the abort also leaves an error on the reply, which would otherwise give the
    // general fetch message.
    if (redirectRefused) {
        notifyFailure(url, QStringLiteral("The server sent the release list elsewhere than to "
                                          "a secure address on its own host; it was not "
                                          "followed."));
    } else if (reply->error() != QNetworkReply::NoError) {
        notifyFailure(url, QStringLiteral("The release list could not be fetched: %1")
                               .arg(reply->errorString()));
    } else {
        readDocument(url, reply->readAll());
    }
    emit checkingFinished(url);
}

void ReleaseChecker::readDocument(const QString& url, const QByteArray& bytes)
{
    Options& entry = byUrl[url];
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A missing or mistyped level turns into an empty object, so the chain can run before the
    // parse error is looked at.
    const QJsonObject platform = document.object()
                                     .value(QStringLiteral("updates"))
                                     .toObject()
                                     .value(entry.platformKey)
                                     .toObject();
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        notifyFailure(url, QStringLiteral("The release list is not valid JSON."));
        return;
    }
    // Only a JSON string counts; an unquoted 2.1 reads as empty and is reported as a missing
    // entry.
    const QString latest = platform.value(QStringLiteral("latest-version")).toString();
    if (latest.isEmpty()) {
        notifyFailure(url, QStringLiteral("The release list has no entry for this program "
                                          "(\"%1\").").arg(entry.platformKey));
        return;
    }
    entry.latestVersion = latest;
    entry.downloadUrl = platform.value(QStringLiteral("download-url")).toString();
    entry.changelog = platform.value(QStringLiteral("changelog")).toString();
    // An equal or older listed version is no update. An unset module version counts as 0, so "0.1"
    // would already be newer.
    entry.updateAvailable = compareVersions(latest, entry.moduleVersion) > 0;

    // With an update found and notifyOnUpdate off nothing is shown, even if notifyOnFinish is on;
    // the result is then only in the getters.
    if (entry.updateAvailable) {
        if (entry.notifyOnUpdate)
            notifyUpdate(url);
    } else if (entry.notifyOnFinish) {
        UiSeam::information(nullptr, noticeTitle,
                            QStringLiteral("No updates are available for the moment.\n\nYou are "
                                           "running the latest version of %1 (%2).")
                                .arg(programName, entry.moduleVersion));
    }
}

void ReleaseChecker::notifyFailure(const QString& url, const QString& reason)
{
    // Failures follow notifyOnFinish, which is off by default, so a check fails without a message
    // unless the caller asked for one.
    if (options(url).notifyOnFinish)
        UiSeam::warning(nullptr, noticeTitle, reason);
}

// The address comes from the server: it is shown in full and opened only when it is an https
// address on the release list's own host.
void ReleaseChecker::notifyUpdate(const QString& url)
{
    // A copy, so the texts and the address stay those of this check even if the stored record
    // changes before the user answers.
    const Options entry = options(url);
    const QUrl download(entry.downloadUrl, QUrl::StrictMode);
    const QString intro = QStringLiteral("A new version of %1 is available: %2 (you are running "
                                         "%3).")
                              .arg(programName, entry.latestVersion, entry.moduleVersion);
    if (!isAcceptedDownload(download, QUrl(url))) {
        UiSeam::warning(nullptr, noticeTitle,
                        intro + QStringLiteral("\n\nIts download address was refused, because it "
                                               "is not a secure address on %1:\n%2")
                                    .arg(QUrl(url).host(), entry.downloadUrl));
        return;
    }
    const QString changes = entry.changelog.isEmpty()
                                ? QString()
                                : QStringLiteral("\n\n") + entry.changelog;
    const QString question = intro + changes
                             + QStringLiteral("\n\nWould you like to open its download page?\n")
                             + download.toString();
    // Any answer but Yes, closing the box included, leaves the address unopened.
    if (UiSeam::question(nullptr, noticeTitle, question) != QMessageBox::Yes)
        return;
    if (urlOpener())
        urlOpener()(download);
    else
        QDesktopServices::openUrl(download);
}
