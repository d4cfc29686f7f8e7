#include "releasechecker.h"

#include "localhttpsserver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "uiseamscript.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The release check against a real HTTPS server on the loopback interface.
class tst_ReleaseChecker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void compareVersions_data();
    void compareVersions();
    void windowOptions_data();
    void windowOptions();
    void acceptedDownloads_data();
    void acceptedDownloads();
    void notices_data();
    void notices();
    void windowChecksTheMakersDocument();
    void redirectOnTheHostFollowed();
    void plainHttpNotFetched();
    void redirectLeavingTheHostRefused_data();
    void redirectLeavingTheHostRefused();

private:
    bool writeDocument(const QByteArray& json);

    QTemporaryDir root;
    std::unique_ptr<LocalHttpsServer> server;
};

namespace {

const QString documentPath = QStringLiteral("/downloads/CORVANE/Corvane_Versions.json");

QByteArray entry(const QString& key, const QString& latest, const QString& download)
{
    return QStringLiteral("{\"updates\": {\"%1\": {\"latest-version\": \"%2\", "
                          "\"download-url\": \"%3\", \"changelog\": \"Fixes\"}}}")
        .arg(key, latest, download)
        .toUtf8();
}

} // namespace

bool tst_ReleaseChecker::writeDocument(const QByteArray& json)
{
    QDir(root.path()).mkpath(QStringLiteral("downloads/CORVANE"));
    QFile file(root.path() + documentPath);
    return file.open(QIODevice::WriteOnly) && file.write(json) == json.size();
}

void tst_ReleaseChecker::initTestCase()
{
    QVERIFY(root.isValid());
    server = std::make_unique<LocalHttpsServer>(root.path());
    QVERIFY2(server->start(), qPrintable(server->lastError()));
}

void tst_ReleaseChecker::cleanup()
{
    ReleaseChecker::setUrlOpener({});
    server->clearRequests();
}

void tst_ReleaseChecker::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("equal") << "2.0.0" << "2.0.0" << 0;
    QTest::newRow("newer patch") << "2.0.1" << "2.0.0" << 1;
    QTest::newRow("numbers, not text") << "2.10.0" << "2.9.0" << 1;
    QTest::newRow("older major") << "1.9.9" << "2.0.0" << -1;
    QTest::newRow("missing part is 0") << "2.0" << "2.0.0" << 0;
    QTest::newRow("longer is newer") << "2.0.0.1" << "2.0.0" << 1;
    QTest::newRow("pre-release mark ignored") << "2.0.0" << "2.0.0b0" << 0;
}

void tst_ReleaseChecker::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const int result = ReleaseChecker::compareVersions(a, b);
    QCOMPARE((result > 0) - (result < 0), sign);
}

void tst_ReleaseChecker::windowOptions_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("module");
    QTest::newRow("beta") << "v2.0.0b0" << false << "2.0.0b0";
    QTest::newRow("alpha") << "v2.0.0a1" << false << "2.0.0a1";
    QTest::newRow("release") << "v2.1.0" << true << "2.1.0";
    QTest::newRow("no v") << "2.1.0" << false << "2.1.0";
}

void tst_ReleaseChecker::windowOptions()
{
    QFETCH(QString, version);
    QFETCH(bool, allowed);
    QFETCH(QString, module);
    QCOMPARE(MainWindow::versionAllowsUpdateCheck(version), allowed);
    QCOMPARE(MainWindow::moduleVersion(version), module);
    QCOMPARE(MainWindow::platformKey(QStringLiteral("C:/Program Files/Corvane Suite")),
             QStringLiteral("windows_installer"));
    QCOMPARE(MainWindow::platformKey(QStringLiteral("C:/program files/Corvane Suite")),
             QStringLiteral("windows_portable"));
    QCOMPARE(MainWindow::versionsDocumentAddress(QStringLiteral("127.0.0.1:4443")),
             QStringLiteral("https://127.0.0.1:4443") + documentPath);
    // A host setting that is more than a host falls back to the maker's server.
    QCOMPARE(MainWindow::versionsDocumentAddress(QStringLiteral("evil.example/x?")),
             QStringLiteral("https://") + MainWindow::DefaultReleaseHost + documentPath);
}

void tst_ReleaseChecker::acceptedDownloads_data()
{
    QTest::addColumn<QString>("download");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https on the host") << "https://dl.example:8443/a/setup.exe" << true;
    QTest::newRow("host in other case") << "https://DL.example:8443/setup.exe" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("plain http") << "http://dl.example:8443/setup.exe" << false;
    QTest::newRow("other port") << "https://dl.example/setup.exe" << false;
    QTest::newRow("other host") << "https://dl.example.evil.example:8443/setup.exe" << false;
    QTest::newRow("user info") << "https://dl.example:8443@evil.example/setup.exe" << false;
    QTest::newRow("relative") << "/setup.exe" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_ReleaseChecker::acceptedDownloads()
{
    QFETCH(QString, download);
    QFETCH(bool, accepted);
    const QUrl document(QStringLiteral("https://dl.example:8443/v.json"));
    QCOMPARE(ReleaseChecker::isAcceptedDownload(QUrl(download, QUrl::StrictMode), document),
             accepted);
}

void tst_ReleaseChecker::notices_data()
{
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("download");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("textPart");
    QTest::addColumn<bool>("opened");
    const QString onServer = QStringLiteral("https://%1/downloads/CORVANE/setup.exe");
    QTest::newRow("newer") << "2.1.0" << onServer << int(QMessageBox::Question)
                           << "/downloads/CORVANE/setup.exe" << true;
    QTest::newRow("equal") << "2.0.0" << onServer << int(QMessageBox::Information)
                           << "No updates" << false;
    QTest::newRow("older") << "1.9.0" << onServer << int(QMessageBox::Information)
                           << "No updates" << false;
    QTest::newRow("file address") << "2.1.0" << "file:///tmp/setup.exe"
                                  << int(QMessageBox::Warning) << "file:///tmp/setup.exe"
                                  << false;
    QTest::newRow("foreign host") << "2.1.0" << "https://evil.example/setup.exe"
                                  << int(QMessageBox::Warning) << "refused" << false;
}

void tst_ReleaseChecker::notices()
{
    QFETCH(QString, latest);
    QFETCH(QString, download);
    QFETCH(int, icon);
    QFETCH(QString, textPart);
    QFETCH(bool, opened);
    if (download.contains(QLatin1String("%1")))
        download = download.arg(server->host());
    QVERIFY(writeDocument(entry(QStringLiteral("windows_portable"), latest, download)));
    const QString address = MainWindow::versionsDocumentAddress(server->host());
    ReleaseChecker* checker = ReleaseChecker::getInstance();
    checker->setExtraCaFile(server->caFile());
    checker->setModuleVersion(address, QStringLiteral("2.0.0"));
    checker->setNotifyOnFinish(address, true);
    checker->setNotifyOnUpdate(address, true);
    checker->setPlatformKey(address, QStringLiteral("windows_portable"));
    QList<QUrl> openedUrls;
    ReleaseChecker::setUrlOpener([&](const QUrl& url) {
        openedUrls << url;
        return true;
    });

    UiSeamScript boxes;
    boxes.expectMessage(icon == QMessageBox::Question ? QMessageBox::Yes : QMessageBox::Ok);
    QSignalSpy finished(checker, &ReleaseChecker::checkingFinished);
    checker->checkForUpdates(address);
    QVERIFY2(finished.wait(30000), "the check did not finish in 30 s");
    QCOMPARE(server->requests(), QStringList{documentPath});
    QCOMPARE(boxes.messages().size(), 1);
    QCOMPARE(int(boxes.messages().first().icon), icon);
    QVERIFY2(boxes.messages().first().text.contains(textPart),
             qPrintable(boxes.messages().first().text));
    QCOMPARE(checker->getLatestVersion(address), latest);
    QCOMPARE(openedUrls.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(openedUrls.first().toString(), download);
}

// The window's own options, with its beta version string: the maker's document, read for the
// portable key (the test runs outside "Program Files"); "2.0.0b0" counts as 2.0.0.
void tst_ReleaseChecker::windowChecksTheMakersDocument()
{
    QVERIFY(writeDocument(entry(QStringLiteral("windows_portable"), QStringLiteral("2.0.0"),
                                QStringLiteral("https://%1/x.exe").arg(server->host()))));
    WindowWorkDir work(QStringLiteral("[General]\nfirstRun=false\ndownloadHost=%1\n"
                                      "downloadExtraCaFile=%2\n")
                           .arg(server->host(), server->caFile()));
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    boxes.expectMessage(QMessageBox::Ok);
    QSignalSpy finished(ReleaseChecker::getInstance(), &ReleaseChecker::checkingFinished);
    w.CheckForUpdates();
    QVERIFY2(finished.wait(30000), "the check did not finish in 30 s");
    const QString address = finished.first().first().toString();
    QCOMPARE(address, MainWindow::versionsDocumentAddress(server->host()));
    ReleaseChecker* checker = ReleaseChecker::getInstance();
    QCOMPARE(checker->getModuleVersion(address), QStringLiteral("2.0.0b0"));
    QVERIFY(checker->getNotifyOnFinish(address));
    QVERIFY(checker->getNotifyOnUpdate(address));
    QVERIFY(!checker->getUseCustomAppcast(address));
    QVERIFY(!checker->getDownloaderEnabled(address));
    QVERIFY(!checker->getMandatoryUpdate(address));
    QVERIFY(checker->getUseCustomInstallProcedures(address));
    QCOMPARE(checker->getPlatformKey(address), QStringLiteral("windows_portable"));
    QCOMPARE(server->requests(), QStringList{documentPath});
    QCOMPARE(boxes.messages().size(), 1);
    QVERIFY(boxes.messages().first().text.contains(QStringLiteral("No updates")));
}

// The server answers a folder without its slash with a redirect to the folder; that stays on
// the host and is followed, and the listing behind it is no release list.
void tst_ReleaseChecker::redirectOnTheHostFollowed()
{
    QVERIFY(writeDocument(entry(QStringLiteral("windows_portable"), QStringLiteral("2.0.0"),
                                QString())));
    const QString address = QStringLiteral("https://%1/downloads/CORVANE").arg(server->host());
    ReleaseChecker* checker = ReleaseChecker::getInstance();
    checker->setExtraCaFile(server->caFile());
    checker->setNotifyOnFinish(address, true);
    checker->setPlatformKey(address, QStringLiteral("windows_portable"));
    UiSeamScript boxes;
    boxes.expectMessage(QMessageBox::Ok);
    QSignalSpy finished(checker, &ReleaseChecker::checkingFinished);
    checker->checkForUpdates(address);
    QVERIFY2(finished.wait(30000), "the check did not finish in 30 s");
    QCOMPARE(server->requests(),
             QStringList({QStringLiteral("/downloads/CORVANE"),
                          QStringLiteral("/downloads/CORVANE/")}));
    QCOMPARE(boxes.messages().size(), 1);
    QCOMPARE(boxes.messages().first().icon, QMessageBox::Warning);
    QVERIFY(boxes.messages().first().text.contains(QStringLiteral("not valid JSON")));
}

void tst_ReleaseChecker::redirectLeavingTheHostRefused_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("another host") << "https://localhost:%1" + documentPath;
    QTest::newRow("plain http") << "http://127.0.0.1:%1" + documentPath;
}

// A redirect that leaves https or the host is not followed: nothing is fetched from there and
// the user is told why.
void tst_ReleaseChecker::redirectLeavingTheHostRefused()
{
    QFETCH(QString, target);
    QVERIFY(writeDocument(entry(QStringLiteral("windows_portable"), QStringLiteral("9.0.0"),
                                QString())));
    const QString port = server->host().section(QLatin1Char(':'), -1);
    const QString movedPath = QStringLiteral("/downloads/CORVANE/moved.json");
    QFile redirect(root.path() + movedPath + QStringLiteral(".redirect"));
    QVERIFY(redirect.open(QIODevice::WriteOnly));
    redirect.write(target.arg(port).toUtf8());
    redirect.close();

    const QString address = QStringLiteral("https://%1").arg(server->host()) + movedPath;
    ReleaseChecker* checker = ReleaseChecker::getInstance();
    checker->setExtraCaFile(server->caFile());
    checker->setNotifyOnFinish(address, true);
    checker->setNotifyOnUpdate(address, true);
    checker->setPlatformKey(address, QStringLiteral("windows_portable"));
    UiSeamScript boxes;
    boxes.expectMessage(QMessageBox::Ok);
    QSignalSpy finished(checker, &ReleaseChecker::checkingFinished);
    checker->checkForUpdates(address);
    QVERIFY2(finished.wait(30000), "the check did not finish in 30 s");
    QCOMPARE(server->requests(), QStringList{movedPath});
    QCOMPARE(boxes.messages().size(), 1);
    QVERIFY2(boxes.messages().first().text.contains(QStringLiteral("not followed")),
             qPrintable(boxes.messages().first().text));
}

void tst_ReleaseChecker::plainHttpNotFetched()
{
    const QString address = QStringLiteral("http://%1").arg(server->host()) + documentPath;
    ReleaseChecker* checker = ReleaseChecker::getInstance();
    checker->setNotifyOnFinish(address, true);
    UiSeamScript boxes;
    boxes.expectMessage(QMessageBox::Ok);
    QSignalSpy finished(checker, &ReleaseChecker::checkingFinished);
    checker->checkForUpdates(address);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(boxes.messages().size(), 1);
    QCOMPARE(boxes.messages().first().icon, QMessageBox::Warning);
    QTest::qWait(200);
    QVERIFY(server->requests().isEmpty());
}

QTEST_MAIN(tst_ReleaseChecker)
#include "tst_releasechecker.moc"
