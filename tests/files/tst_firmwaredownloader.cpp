#include "firmwaredownloader.h"

#include "defaultparameterfolder.h"
#include "filesizelimit.h"
#include "localhttpsserver.h"
#include "progressdialog.h"
#include "servedtree.h"
#include "uiseamscript.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QNetworkReply>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

const QString DataFolder = QStringLiteral("ostrel_default_parameters");

// A small parameter file told apart by its text (in the notes, which the import ignores).
QByteArray doc(const QByteArray &text)
{
    return "<?xml version=\"1.0\"?>\n<ArrayOfSerializableParameter>\n  <SerializableParameter>\n"
           "    <Address>100</Address>\n    <Value>1</Value>\n    <Notes>"
        + text + "</Notes>\n  </SerializableParameter>\n</ArrayOfSerializableParameter>\n";
}

// The pace of a trickled answer: the seconds between pieces, and pieces of a size that sends
// the body in the given number of them.
QByteArray pace(const QByteArray &body, int pieces, const QByteArray &seconds)
{
    return seconds + ' ' + QByteArray::number((body.size() + pieces - 1) / pieces);
}

// A parameter file as the server holds them.
QByteArray parameterFile(int set)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<ArrayOfSerializableParameter>\n";
    for (int a = 100; a < 140; ++a) {
        xml += "  <SerializableParameter>\n    <Address>" + QByteArray::number(a)
            + "</Address>\n    <Value>" + QByteArray::number((a * 37 + set * 101) % 997)
            + "</Value>\n    <Notes />\n  </SerializableParameter>\n";
    }
    return xml + "</ArrayOfSerializableParameter>\n";
}

// A parameter file of the given (address, value) entries, as the texts stand.
QByteArray entriesFile(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<ArrayOfSerializableParameter>\n";
    for (const auto &e : entries) {
        xml += "  <SerializableParameter>\n    <Address>" + e.first + "</Address>\n    <Value>"
            + e.second + "</Value>\n    <Notes />\n  </SerializableParameter>\n";
    }
    return xml + "</ArrayOfSerializableParameter>\n";
}

// The first half of a gzip stream of the bytes: gzip's header, then the first half of the
// deflate data (qCompress gives it behind a length and the zlib header, before a checksum).
QByteArray halfGzipStream(const QByteArray &bytes)
{
    const QByteArray zlib = qCompress(bytes, 9);
    const QByteArray deflate = zlib.mid(4 + 2, zlib.size() - 4 - 2 - 4);
    return QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10)
        + deflate.left(deflate.size() / 2);
}

// A 200 answer as the server sends it, the connection closed after it.
QByteArray answer(const QByteArray &headers, const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n" + headers
        + "Connection: close\r\n\r\n" + body;
}

QByteArray chunk(const QByteArray &bytes)
{
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

// A number from the process's status, in kB; -1 when it is not there.
qint64 processStatusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

class tst_FirmwareDownloader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dataFolderRule_data();
    void dataFolderRule();
    void crawlThreeFolders();
    void indexHoldsEveryName();
    void listingFailures_data();
    void listingFailures();
    void untrustedCertificate();
    void hostileNames();
    void sweepRemovesOnlyOwnFiles();
    void unwritableDataFolder();
    void fileTimeout();
    void listingTimeout();
    void fileAnswersThatDoNotCount_data();
    void fileAnswersThatDoNotCount();
    void listingRedirectToAnotherHost();
    void folderListedOnce();
    void crawlBounds_data();
    void crawlBounds();
    void trickleMeetsTheDeadline_data();
    void trickleMeetsTheDeadline();
    void halfFailedCrawl();
    void filePhaseBounded_data();
    void filePhaseBounded();
    void failureBoxAnsweredLate_data();
    void failureBoxAnsweredLate();
    void incompleteFileKeepsTheOldOne_data();
    void incompleteFileKeepsTheOldOne();
    void endlessBodyBoundedInMemory_data();
    void endlessBodyBoundedInMemory();
    void fileTheImportRefuses_data();
    void fileTheImportRefuses();
    void fileListNotWritten();

private:
    // Serves the tree below server/ and points the download settings at it.
    bool startServer(bool trusted = true, const QString &slowPrefix = QString(),
                     double slowSeconds = 0.0);
    void serve(const QString &path, const QByteArray &bytes);
    std::unique_ptr<FirmwareDownloader> makeDownloader();
    bool runCrawl(FirmwareDownloader *d, int ms = 60000);
    void checkFileFailed(const QString &relativePath);
    // Serves F1/a.xml with the whole answer given and F1/b.xml, beside a local F1/a.xml of
    // parameterFile(1), runs a crawl and checks that a.xml holds the replacement (its old copy
    // where none is given) and how the crawl ended.
    void crawlOverAnOldCopy(const QByteArray &answerToA, const QByteArray &replacement);

    QString originalDir;
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<LocalHttpsServer> server;
    std::unique_ptr<UiSeamScript> script;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<QSignalSpy> success;
    std::unique_ptr<QSignalSpy> failure;
};

void tst_FirmwareDownloader::initTestCase()
{
    originalDir = QDir::currentPath();
}

void tst_FirmwareDownloader::init()
{
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    // The data folder is relative to the working directory.
    QVERIFY(QDir::setCurrent(work->path()));
    script = std::make_unique<UiSeamScript>();
    window = std::make_unique<QWidget>();
}

void tst_FirmwareDownloader::cleanup()
{
    success.reset();
    failure.reset();
    server.reset();
    window.reset();
    script.reset();
    QDir::setCurrent(originalDir);
    work.reset();
}

bool tst_FirmwareDownloader::startServer(bool trusted, const QString &slowPrefix,
                                         double slowSeconds)
{
    server = std::make_unique<LocalHttpsServer>(work->filePath(QStringLiteral("server")));
    QDir().mkpath(work->filePath(QStringLiteral("server")));
    if (!server->start(trusted, slowPrefix, slowSeconds)) {
        qWarning() << server->lastError();
        return false;
    }
    QSettings settings(QStringLiteral("resources/preferences.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("downloadHost"), server->host());
    settings.setValue(QStringLiteral("downloadExtraCaFile"), server->caFile());
    settings.sync();
    return true;
}

void tst_FirmwareDownloader::serve(const QString &path, const QByteArray &bytes)
{
    QVERIFY(writeFile(work->filePath(QStringLiteral("server/") + path), bytes));
}

std::unique_ptr<FirmwareDownloader> tst_FirmwareDownloader::makeDownloader()
{
    auto d = std::make_unique<FirmwareDownloader>(window.get(), false);
    success = std::make_unique<QSignalSpy>(d.get(), &FirmwareDownloader::updateSuccess);
    failure = std::make_unique<QSignalSpy>(d.get(), &FirmwareDownloader::updateFail);
    return d;
}

bool tst_FirmwareDownloader::runCrawl(FirmwareDownloader *d, int ms)
{
    const int before = success->size() + failure->size();
    d->getFirmwareList();
    return QTest::qWaitFor([&] { return success->size() + failure->size() > before; }, ms);
}

// The crawl ended incomplete on one failed file, named in the box of the first failure.
void tst_FirmwareDownloader::checkFileFailed(const QString &relativePath)
{
    QCOMPARE(script->messageTitles(),
             (QStringList{"Network Error", "Parameter Files Download Incomplete"}));
    QVERIFY(script->messageTexts().first().startsWith(
        "There was an error getting the remote firmware file: "
        + QDir::toNativeSeparators(QDir(DataFolder).absoluteFilePath(relativePath))));
    QCOMPARE(failure->size(), 1);
    QCOMPARE(success->size(), 0);
}

void tst_FirmwareDownloader::dataFolderRule_data()
{
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QString>("expected");
    const QString appData = QStringLiteral("C:/Users/u/AppData/Roaming/Corvane");
    QTest::newRow("installed") << "C:/Program Files/Corvane Suite" << appData;
    QTest::newRow("installed 32-bit") << "C:/Program Files (x86)/Corvane" << appData;
    QTest::newRow("portable") << "D:/tools/corvane" << DataFolder;
    QTest::newRow("case differs") << "C:/program files/Corvane" << DataFolder;
}

void tst_FirmwareDownloader::dataFolderRule()
{
    QFETCH(QString, appDir);
    QFETCH(QString, expected);
    QCOMPARE(DefaultParameterFolder::forLocations(appDir,
                                                  "C:/Users/u/AppData/Roaming/Corvane"),
             expected);
}

void tst_FirmwareDownloader::crawlThreeFolders()
{
    serve("downloads/cv/index.html", listing({"F1/", "F2/", "F3/"}));
    for (const QString f : {"F1", "F2", "F3"}) {
        serve("downloads/cv/" + f + "/index.html", listing({f.toLower() + ".xml"}));
        serve("downloads/cv/" + f + "/" + f.toLower() + ".xml", doc(f.toUtf8()));
    }
    QVERIFY(startServer());
    auto d = makeDownloader();
    QCOMPARE(d->baseListingUrl().toString(),
             QStringLiteral("https://%1/downloads/cv/").arg(server->host()));
    auto *dialog = window->findChild<ProgressDialog *>();
    QVERIFY(dialog);
    QList<int> progress;
    connect(dialog->findChild<QProgressBar *>("progressBar"), &QProgressBar::valueChanged,
            [&](int v) { progress << v; });
    script->expectMessage();
    d->getFirmwareList();
    QVERIFY(d->isRunning());
    d->getFirmwareList(); // refused while the first crawl runs
    QVERIFY(QTest::qWaitFor([&] { return success->size() + failure->size() > 0; }, 15000));
    QTest::qWait(100);

    const QStringList requests = server->requests();
    QCOMPARE(requests.mid(0, 4), (QStringList{"/downloads/cv/", "/downloads/cv/F3/",
                                              "/downloads/cv/F2/", "/downloads/cv/F1/"}));
    QStringList files = requests.mid(4, 3);
    files.sort();
    QCOMPARE(files, (QStringList{"/downloads/cv/F1/f1.xml", "/downloads/cv/F2/f2.xml",
                                 "/downloads/cv/F3/f3.xml"}));
    for (const QString f : {"F1", "F2", "F3"}) {
        QCOMPARE(readFile(DataFolder + "/" + f + "/" + f.toLower() + ".xml"), doc(f.toUtf8()));
    }
    progress.removeAll(0);
    QCOMPARE(progress, (QList<int>{34, 67, 100}));
    QCOMPARE(dialog->findChild<QLabel *>("progressLabel")->text(),
             QStringLiteral("Downloading Files... 3 done."));
    QVERIFY(!dialog->isVisible());
    QCOMPARE(script->messageTitles(), QStringList{"Parameter Files Download Complete"});
    QCOMPARE(script->messageTexts().first(),
             QStringLiteral("Default parameter files have been downloaded to "
                            "\"ostrel_default_parameters\".\n\nThe dropdowns in the \"Load "
                            "Default Parameters\" menu have been updated with the latest Ostrel "
                            "default files."));
    QCOMPARE(script->messages().first().parent, window.get());
    QCOMPARE(success->size(), 1);
    QCOMPARE(failure->size(), 0);
    QCOMPARE(requests.size(), 7);

    // A second crawl on the same object starts afresh: the same requests, the same progress.
    server->clearRequests();
    progress.clear();
    script->expectMessage();
    QVERIFY(runCrawl(d.get()));
    QCOMPARE(server->requests().size(), 7);
    progress.removeAll(0);
    QCOMPARE(progress, (QList<int>{34, 67, 100}));
    QCOMPARE(success->size(), 2);
}

void tst_FirmwareDownloader::indexHoldsEveryName()
{
    serve("downloads/cv/index.html", listing({"F1/", "F2/"}));
    serve("downloads/cv/F1/index.html", listing({"a.xml"}));
    serve("downloads/cv/F2/index.html", listing({"a.xml"}));
    serve("downloads/cv/F1/a.xml", doc("new"));
    QVERIFY(writeFile(DataFolder + "/data/local_firmwares.txt", "a.xml"));
    QVERIFY(writeFile(DataFolder + "/F1/mine.xml", "mine"));
    QVERIFY(startServer());
    auto d = makeDownloader();
    script->expectMessage();
    QVERIFY(runCrawl(d.get()));
    QCOMPARE(script->messageTitles(), QStringList{"No new firmware versions"});
    QCOMPARE(script->messageTexts(),
             QStringList{"You have all of the latest firmware! There are no further firmware "
                         "versions available."});
    QCOMPARE(success->size(), 1);
    QCOMPARE(server->requests().size(), 3);
    QStringList local;
    QDirIterator it(DataFolder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        local << it.next();
    local.sort();
    QCOMPARE(local, (QStringList{DataFolder + "/F1/mine.xml",
                                 DataFolder + "/data/local_firmwares.txt"}));
}

void tst_FirmwareDownloader::listingFailures_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QString>("text");
    QTest::newRow("no blank before the name")
        << QByteArray("<ul>\n<li><a href=\"a.xml\">a.xml</a></li>\n</ul>")
        << "Failed to parse firmware list read from server.";
    QTest::newRow("text before the first item")
        << QByteArray("<ul>Files:<li><a href=\"a.xml\"> a.xml</a></li></ul>")
        << "Failed to parse firmware list read from server.";
    QTest::newRow("no list") << QByteArray("<p>maintenance</p>")
                             << "Failed to parse page read from server.";
}

void tst_FirmwareDownloader::listingFailures()
{
    QFETCH(QByteArray, html);
    QFETCH(QString, text);
    serve("downloads/cv/index.html", html);
    QVERIFY(startServer());
    auto d = makeDownloader();
    script->expectMessage();
    QVERIFY(runCrawl(d.get()));
    QCOMPARE(script->messageTitles(), QStringList{"Firmware list read failed"});
    QCOMPARE(script->messageTexts(), QStringList{text});
    QCOMPARE(failure->size(), 1);
    QCOMPARE(success->size(), 0);
}

void tst_FirmwareDownloader::untrustedCertificate()
{
    serve("downloads/cv/index.html", listing({"a.xml"}));
    QVERIFY(startServer(false));
    auto d = makeDownloader();
    script->expectMessage();
    QVERIFY(runCrawl(d.get()));
    QCOMPARE(script->messageTitles(), QStringList{"Network Error"});
    QVERIFY(script->messageTexts().first().startsWith(
        "There was a network error getting the remote firmware list.\nPlease ensure you are "
        "connected to the internet.\n\nError code: "));
    QCOMPARE(script->messages().first().icon, QMessageBox::Warning);
    QCOMPARE(failure->size(), 1);
    QVERIFY(!QFile::exists(DataFolder + "/cv/a.xml"));
}

void tst_FirmwareDownloader::hostileNames()
{
    serve("downloads/cv/index.html",
          listing({"../evil.xml", "..\\evil.xml", "a.xml.bat", ".hidden.xml", "sub/x.xml",
                   "c:evil.xml", "../", "..", "good name.xml"}));
    serve("downloads/cv/good name.xml", doc("good"));
    serve("downloads/evil.xml", "evil");
    serve("downloads/cv/a.xml.bat", "bat");
    QVERIFY(startServer());
    auto d = makeDownloader();
    script->expectMessage();
    QVERIFY(runCrawl(d.get()));
    QCOMPARE(success->size(), 1);
    QCOMPARE(server->requests(),
             (QStringList{"/downloads/cv/", "/downloads/cv/good%20name.xml"}));
    QCOMPARE(readFile(DataFolder + "/cv/good name.xml"), doc("good"));
    QStringList written;
    QDirIterator it(work->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(work->filePath("server/")) && !path.endsWith(".ini"))
            written << QDir(work->path()).relativeFilePath(path);
    }
    written.sort();
    QCOMPARE(written, QStringList{DataFolder + "/cv/good name.xml"});
}

void tst_FirmwareDownloader::sweepRemovesOnlyOwnFiles()
{
    serve("downloads/cv/index.html", listing({"F1/", "PAS/"}));
    serve("downloads/cv/F1/index.html", listing({"a.xml", "old.xml"}));
    serve("downloads/cv/PAS/index.html", listing({"p.xml"}));
    for (const QString p : {"F1/a.xml", "F1/old.xml", "PAS/p.xml"})
        serve("downloads/cv/" + p, doc("v1"));
    QVERIFY(writeFile(DataFolder + "/PAS/mine.xml", "user's own"));
    QVERIFY(writeFile(DataFolder + "/data/local_firmwares.txt", "zzz.xml"));
    QVERIFY(writeFile(DataFolder + "/Other/kept.xml", "not listed"));
    QVERIFY(startServer());
    {
        auto d = makeDownloader();
        script->expectMessage();
        QVERIFY(runCrawl(d.get()));
        QVERIFY(script->messageTexts().first().endsWith("default files."));
    }
    // The server drops old.xml; a new downloader (a new dialog) crawls again.
    serve("downloads/cv/F1/index.html", listing({"a.xml"}));
    serve("downloads/cv/F1/a.xml", doc("v2"));
    script->clear();
    auto d = makeDownloader();
    script->expectMessage();
    QVERIFY(runCrawl(d.get()));
    QVERIFY(script->messageTexts().first().endsWith(
        "default files.\n\n1 deprecated default file was removed."));
    QVERIFY(!QFile::exists(DataFolder + "/F1/old.xml"));
    QCOMPARE(readFile(DataFolder + "/F1/a.xml"), doc("v2"));
    QCOMPARE(readFile(DataFolder + "/PAS/mine.xml"), QByteArray("user's own"));
    QCOMPARE(readFile(DataFolder + "/data/local_firmwares.txt"), QByteArray("zzz.xml"));
    QCOMPARE(readFile(DataFolder + "/Other/kept.xml"), QByteArray("not listed"));
}

void tst_FirmwareDownloader::unwritableDataFolder()
{
    serve("downloads/cv/index.html", listing({"F1/"}));
    serve("downloads/cv/F1/index.html", listing({"a.xml", "b.xml"}));
    serve("downloads/cv/F1/a.xml", doc("a"));
    serve("downloads/cv/F1/b.xml", doc("b"));
    // A file where the folder should be: nothing can be created or written below it.
    QVERIFY(writeFile(DataFolder, "in the way"));
    QVERIFY(startServer());
    auto d = makeDownloader();
    script->expectMessage();
    QVERIFY(runCrawl(d.get()));
    QTest::qWait(200);
    QCOMPARE(script->messages().size(), 1);
    QCOMPARE(script->messageTitles(), QStringList{"File Error"});
    QCOMPARE(failure->size(), 1);
    QCOMPARE(success->size(), 0);
    QVERIFY(!window->findChild<ProgressDialog *>()->isVisible());
}

void tst_FirmwareDownloader::fileTimeout()
{
    serve("downloads/cv/index.html", listing({"fast.xml", "slow.xml"}));
    serve("downloads/cv/fast.xml", doc("fast"));
    serve("downloads/cv/slow.xml", doc("slow"));
    QVERIFY(startServer(true, "/downloads/cv/slow.xml", 3.0));
    auto d = makeDownloader();
    d->setInactivityTimeout(500);
    script->expectMessage();
    QVERIFY(runCrawl(d.get()));
    QCOMPARE(script->messageTitles(), QStringList{"Request Timed Out"});
    QCOMPARE(script->messageTexts(),
             QStringList{"Timed out getting firmware files from 127.0.0.1. The server could be "
                         "down or under high load."});
    QVERIFY(!window->findChild<ProgressDialog *>()->isVisible());
    QVERIFY(!d->isRunning());
    QTest::qWait(3500); // the held-back answer would have arrived by now
    QCOMPARE(script->messages().size(), 1);
    QCOMPARE(failure->size(), 1);
    QCOMPARE(success->size(), 0);
    QVERIFY(!QFile::exists(DataFolder + "/cv/slow.xml"));
}

void tst_FirmwareDownloader::listingTimeout()
{
    serve("downloads/cv/index.html", listing({"F1/"}));
    serve("downloads/cv/F1/index.html", listing({"a.xml"}));
    QVERIFY(startServer(true, "/downloads/cv/", 1.5));
    auto d = makeDownloader();
    d->setInactivityTimeout(300);
    script->expectMessage();
    QVERIFY(runCrawl(d.get()));
    QCOMPARE(script->messageTexts(),
             QStringList{"Timed out getting firmware list from 127.0.0.1. The server could be "
                         "down or under high load."});
    QTest::qWait(2000);
    QCOMPARE(server->requests(), QStringList{"/downloads/cv/"});
    QCOMPARE(failure->size(), 1);
    QCOMPARE(success->size(), 0);
}

// Only a whole 200 answer replaces a file; a redirect is followed only on the same https server.
void tst_FirmwareDownloader::fileAnswersThatDoNotCount_data()
{
    QTest::addColumn<QString>("redirect"); // %1: the server's port
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("redirect to another host")
        << "https://localhost:%1/downloads/cv/Controller/moved.xml" << doc("new")
        << QByteArray("good");
    // The test server answers plain http on its own port too: only the scheme is wrong here.
    QTest::newRow("redirect to http on the same host and port")
        << "http://127.0.0.1:%1/downloads/cv/Controller/moved.xml" << doc("new")
        << QByteArray("good");
    QTest::newRow("empty body") << "" << QByteArray() << QByteArray("good");
    QTest::newRow("redirect on the same server")
        << "https://127.0.0.1:%1/downloads/cv/Controller/moved.xml" << doc("new")
        << doc("moved");
}

void tst_FirmwareDownloader::fileAnswersThatDoNotCount()
{
    QFETCH(QString, redirect);
    QFETCH(QByteArray, served);
    QFETCH(QByteArray, expected);
    serve("downloads/cv/index.html", listing({"Controller/"}));
    serve("downloads/cv/Controller/index.html", listing({"a.xml", "b.xml"}));
    serve("downloads/cv/Controller/a.xml", doc("a"));
    serve("downloads/cv/Controller/b.xml", served);
    serve("downloads/cv/Controller/moved.xml", doc("moved"));
    QVERIFY(writeFile(DataFolder + "/Controller/b.xml", "good"));
    QVERIFY(startServer());
    if (!redirect.isEmpty())
        serve("downloads/cv/Controller/b.xml.redirect", redirect.arg(server->port()).toUtf8());
    auto d = makeDownloader();
    script->allowMessages();
    QVERIFY(runCrawl(d.get()));
    QTest::qWait(200);

    QCOMPARE(readFile(DataFolder + "/Controller/b.xml"), expected);
    QCOMPARE(readFile(DataFolder + "/Controller/a.xml"), doc("a"));
    // Nothing half-written is left beside the files.
    QCOMPARE(QDir(DataFolder + "/Controller").entryList(QDir::Files | QDir::Hidden),
             (QStringList{"a.xml", "b.xml"}));
    QVERIFY(!server->requests().contains("/downloads/cv/Controller/moved.xml")
            || expected == doc("moved"));
    if (expected == doc("moved")) {
        QCOMPARE(script->messageTitles(), QStringList{"Parameter Files Download Complete"});
        QCOMPARE(success->size(), 1);
        return;
    }
    checkFileFailed("Controller/b.xml");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(script->messageTexts().at(1),
             QStringLiteral("1 of 2 default parameter files could not be downloaded:\n%1\n\n"
                            "Please try the download again later.")
                 .arg(QDir::toNativeSeparators("Controller/b.xml")));
}

void tst_FirmwareDownloader::listingRedirectToAnotherHost()
{
    serve("downloads/cv/index.html", listing({"Controller/"}));
    serve("downloads/cv/Controller/index.html", listing({"a.xml"}));
    serve("downloads/cv/Controller/a.xml", doc("a"));
    QVERIFY(startServer());
    serve("downloads/cv/Controller/.redirect",
          QStringLiteral("https://localhost:%1/downloads/cv/Controller/").arg(server->port())
              .toUtf8());
    auto d = makeDownloader();
    script->allowMessages();
    QVERIFY(runCrawl(d.get()));
    QTest::qWait(200);
    QCOMPARE(script->messageTitles(), QStringList{"Network Error"});
    QCOMPARE(server->requests(), (QStringList{"/downloads/cv/", "/downloads/cv/Controller/"}));
    QCOMPARE(failure->size(), 1);
    QCOMPARE(success->size(), 0);
}

// A folder named again, by itself or by a folder below it, is not listed again.
void tst_FirmwareDownloader::folderListedOnce()
{
    serve("downloads/cv/index.html", listing({"F1/"}));
    serve("downloads/cv/F1/index.html", listing({"F1/", "a.xml", "F2/"}));
    serve("downloads/cv/F2/index.html", listing({"F1", "F2/"}));
    serve("downloads/cv/F1/a.xml", doc("a"));
    QVERIFY(startServer());
    auto d = makeDownloader();
    script->allowMessages();
    QVERIFY(runCrawl(d.get()));
    QCOMPARE(server->requests(), (QStringList{"/downloads/cv/", "/downloads/cv/F1/",
                                              "/downloads/cv/F2/", "/downloads/cv/F1/a.xml"}));
    QCOMPARE(script->messageTitles(), QStringList{"Parameter Files Download Complete"});
    QCOMPARE(success->size(), 1);
    QVERIFY(!d->isRunning());
}

void tst_FirmwareDownloader::crawlBounds_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("text");
    QStringList folders;
    for (int i = 0; i < FirmwareDownloader::MaxCrawlFolders; ++i)
        folders << QStringLiteral("F%1/").arg(i);
    QStringList files;
    for (int i = 0; i <= FirmwareDownloader::MaxCrawlFiles; ++i)
        files << QStringLiteral("f%1.xml").arg(i);
    QTest::newRow("folders") << folders
                             << "The server lists more than 1000 folders. The download was "
                                "stopped.";
    QTest::newRow("files") << files
                           << "The server lists more than 10000 files. The download was "
                              "stopped.";
}

void tst_FirmwareDownloader::crawlBounds()
{
    QFETCH(QStringList, names);
    QFETCH(QString, text);
    serve("downloads/cv/index.html", listing(names));
    QVERIFY(startServer());
    auto d = makeDownloader();
    script->allowMessages();
    QVERIFY(runCrawl(d.get()));
    QTest::qWait(200);
    QCOMPARE(script->messageTitles(), QStringList{"Firmware list read failed"});
    QCOMPARE(script->messageTexts(), QStringList{text});
    QCOMPARE(server->requests(), QStringList{"/downloads/cv/"});
    QCOMPARE(failure->size(), 1);
    QCOMPARE(success->size(), 0);
    QVERIFY(!d->isRunning());
}

// A server that keeps sending, slowly, is given up on at the request's deadline even though
// the inactivity timers never run out.
void tst_FirmwareDownloader::trickleMeetsTheDeadline_data()
{
    QTest::addColumn<QString>("trickled");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("listing") << "downloads/cv/" << QStringList{"Request Timed Out"};
    QTest::newRow("file") << "downloads/cv/slow.xml"
                          << QStringList{"Network Error", "Parameter Files Download Incomplete"};
}

void tst_FirmwareDownloader::trickleMeetsTheDeadline()
{
    QFETCH(QString, trickled);
    QFETCH(QStringList, titles);
    serve("downloads/cv/index.html", listing({"fast.xml", "slow.xml"}));
    serve("downloads/cv/fast.xml", doc("fast"));
    serve("downloads/cv/slow.xml", doc("slow"));
    serve(trickled + ".trickle", "0.2");
    QVERIFY(startServer());
    auto d = makeDownloader();
    d->setRequestDeadlines(1500, 1500);
    script->allowMessages();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(runCrawl(d.get(), 30000));
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(200);
    QCOMPARE(script->messageTitles(), titles);
    if (titles.size() > 1)
        QVERIFY(script->messageTexts().first().endsWith(
            QStringLiteral("Error code: %1").arg(int(QNetworkReply::TimeoutError))));
    QVERIFY(!window->findChild<ProgressDialog *>()->isVisible());
    QVERIFY(!d->isRunning());
    QCOMPARE(failure->size(), 1);
    QCOMPARE(success->size(), 0);
    QVERIFY(!QFile::exists(DataFolder + "/cv/slow.xml"));
}

// After the first failed file the others are counted, and the crawl ends as a failure.
void tst_FirmwareDownloader::halfFailedCrawl()
{
    QStringList names;
    for (int i = 1; i <= 9; ++i)
        names << QStringLiteral("f%1.xml").arg(i);
    serve("downloads/cv/index.html", listing(names));
    // f1, f2, f3 are good; the other six are missing on the server.
    for (int i = 1; i <= 3; ++i)
        serve(QStringLiteral("downloads/cv/f%1.xml").arg(i), doc("good"));
    QVERIFY(startServer());
    auto d = makeDownloader();
    script->allowMessages();
    QVERIFY(runCrawl(d.get()));
    QTest::qWait(200);
    QCOMPARE(script->messageTitles(),
             (QStringList{"Network Error", "Parameter Files Download Incomplete"}));
    const QString sep = QDir::separator();
    QCOMPARE(script->messageTexts().at(1),
             QStringLiteral("6 of 9 default parameter files could not be downloaded:\n"
                            "cv%1f4.xml\ncv%1f5.xml\ncv%1f6.xml\ncv%1f7.xml\ncv%1f8.xml\n"
                            "and 1 more.\n\nPlease try the download again later.")
                 .arg(sep));
    QCOMPARE(failure->size(), 1);
    QCOMPARE(success->size(), 0);
    QVERIFY(!window->findChild<ProgressDialog *>()->isVisible());
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(readFile(DataFolder + QStringLiteral("/cv/f%1.xml").arg(i)), doc("good"));
}

// A server that trickles every file cannot keep the locked window open: the phase times out
// when no file finishes within the inactivity window, and at its own deadline in any case.
void tst_FirmwareDownloader::filePhaseBounded_data()
{
    QTest::addColumn<QList<int>>("sizes"); // of the files in pieces, each trickled at 0.5 s a piece
    QTest::addColumn<int>("inactivityMs");
    QTest::addColumn<int>("phaseDeadlineMs"); // 0: the built-in one
    QTest::newRow("no file finishes") << QList<int>{60, 60, 60, 60, 60, 60, 60, 60} << 1000 << 0;
    // The files finish at most 2 s apart, well within the inactivity window, the last after 6.5 s.
    QTest::newRow("files keep finishing") << QList<int>{4, 6, 10, 14} << 4000 << 3500;
}

void tst_FirmwareDownloader::filePhaseBounded()
{
    QFETCH(QList<int>, sizes);
    QFETCH(int, inactivityMs);
    QFETCH(int, phaseDeadlineMs);
    QStringList names;
    for (int i = 0; i < sizes.size(); ++i) {
        names << QStringLiteral("f%1.xml").arg(i + 1);
        const QByteArray file = doc(names.last().toUtf8());
        serve("downloads/cv/" + names.last(), file);
        serve("downloads/cv/" + names.last() + ".trickle", pace(file, sizes.at(i), "0.5"));
    }
    serve("downloads/cv/index.html", listing(names));
    QVERIFY(startServer());
    auto d = makeDownloader();
    d->setInactivityTimeout(inactivityMs);
    if (phaseDeadlineMs > 0)
        d->setFilePhaseDeadline(phaseDeadlineMs);
    script->allowMessages();
    QVERIFY(runCrawl(d.get(), 30000));
    QTest::qWait(200);
    QCOMPARE(script->messageTitles(), QStringList{"Request Timed Out"});
    QCOMPARE(script->messageTexts(),
             QStringList{"Timed out getting firmware files from 127.0.0.1. The server could be "
                         "down or under high load."});
    QCOMPARE(failure->size(), 1);
    QCOMPARE(success->size(), 0);
    QVERIFY(!window->findChild<ProgressDialog *>()->isVisible());
    QVERIFY(!d->isRunning());
}

// The user may take long to close the box of the first failed file; the crawl then still ends
// with the failure summary (or times out only on a file that is still running).
void tst_FirmwareDownloader::failureBoxAnsweredLate_data()
{
    QTest::addColumn<int>("slowSize"); // in pieces, trickled at 0.5 s a piece
    QTest::addColumn<int>("answerAfterMs");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("the other file ends while the box is open")
        << 4 << 3000 << QStringList{"Network Error", "Parameter Files Download Incomplete"};
    QTest::newRow("the other file still runs when the box closes")
        << 20 << 2000 << QStringList{"Network Error", "Request Timed Out"};
}

void tst_FirmwareDownloader::failureBoxAnsweredLate()
{
    QFETCH(int, slowSize);
    QFETCH(int, answerAfterMs);
    QFETCH(QStringList, titles);
    // gone.xml is missing on the server and fails at once.
    serve("downloads/cv/index.html", listing({"gone.xml", "slow.xml"}));
    serve("downloads/cv/slow.xml", doc("slow"));
    serve("downloads/cv/slow.xml.trickle", pace(doc("slow"), slowSize, "0.5"));
    QVERIFY(startServer());
    auto d = makeDownloader();
    d->setInactivityTimeout(1000);
    script->allowMessages();
    script->answerMessagesAfter(answerAfterMs);
    QVERIFY(runCrawl(d.get()));
    QCOMPARE(script->messageTitles(), titles);
    QCOMPARE(failure->size(), 1);
    QCOMPARE(success->size(), 0);
    QVERIFY(!d->isRunning());
    if (titles.last() == "Request Timed Out")
        return;
    QCOMPARE(script->messageTexts().at(1),
             QStringLiteral("1 of 2 default parameter files could not be downloaded:\n%1\n\n"
                            "Please try the download again later.")
                 .arg(QDir::toNativeSeparators("cv/gone.xml")));
    QCOMPARE(readFile(DataFolder + "/cv/slow.xml"), doc("slow"));
}

// A file replaces its local copy only when it arrived complete and is a parameter file the
// import takes values from; otherwise it fails like a network error, and the crawl ends
// incomplete.
void tst_FirmwareDownloader::incompleteFileKeepsTheOldOne_data()
{
    QTest::addColumn<QByteArray>("served"); // the whole answer to the file's request
    QTest::addColumn<bool>("replaces");
    const QByteArray file = parameterFile(3);
    const QByteArray half = file.left(file.size() / 2);
    const QByteArray cutGzip = halfGzipStream(file);
    QTest::newRow("gzip stream cut in half, its length given")
        << answer("Content-Encoding: gzip\r\nContent-Length: "
                      + QByteArray::number(cutGzip.size()) + "\r\n",
                  cutGzip)
        << false;
    QTest::newRow("document cut short, its length given")
        << answer("Content-Length: 29\r\n", file.left(29)) << false;
    QTest::newRow("document cut short, ended by the close") << answer({}, half) << false;
    QTest::newRow("shorter than its length")
        << answer("Content-Length: " + QByteArray::number(file.size()) + "\r\n", half)
        << false;
    QTest::newRow("chunked, without its last chunk")
        << answer("Transfer-Encoding: chunked\r\n", chunk(half) + chunk(file.mid(half.size())))
        << false;
    QTest::newRow("cut inside a chunk")
        << answer("Transfer-Encoding: chunked\r\n",
                  chunk(half) + QByteArray::number(file.size() - half.size(), 16) + "\r\n"
                      + file.mid(half.size(), 10))
        << false;
    QTest::newRow("whole, chunked")
        << answer("Transfer-Encoding: chunked\r\n",
                  chunk(half) + chunk(file.mid(half.size())) + "0\r\n\r\n")
        << true;
    QTest::newRow("whole, ended by the close") << answer({}, file) << true;
    // Well-formed pages a proxy or portal sends with 200 in place of the file.
    QTest::newRow("XHTML error page")
        << answer({}, "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                      "<head><title>503 Service Unavailable</title></head><body><h1>Service "
                      "Unavailable</h1></body></html>\n")
        << false;
    QTest::newRow("another document") << answer({}, "<a/>") << false;
    QTest::newRow("entries under another root")
        << answer({}, "<Other><SerializableParameter><Address>100</Address><Value>5</Value>"
                      "<Notes/></SerializableParameter></Other>\n")
        << false;
    QTest::newRow("the root without entries")
        << answer({}, "<?xml version=\"1.0\"?>\n<ArrayOfSerializableParameter/>\n") << false;
}

void tst_FirmwareDownloader::crawlOverAnOldCopy(const QByteArray &answerToA,
                                                const QByteArray &replacement)
{
    serve("downloads/cv/index.html", listing({"F1/"}));
    serve("downloads/cv/F1/index.html", listing({"a.xml", "b.xml"}));
    serve("downloads/cv/F1/a.xml.raw", answerToA);
    serve("downloads/cv/F1/b.xml", parameterFile(2));
    QVERIFY(writeFile(DataFolder + "/F1/a.xml", parameterFile(1)));
    QVERIFY(startServer());
    auto d = makeDownloader();
    script->allowMessages();
    QVERIFY(runCrawl(d.get()));
    QTest::qWait(200);

    QCOMPARE(readFile(DataFolder + "/F1/a.xml"),
             replacement.isEmpty() ? parameterFile(1) : replacement);
    // The toolkit may queue b.xml behind a.xml on the connection the server cuts, and b.xml
    // then fails with it (on a busy machine it does): named in the summary, with nothing of it
    // left, whole or in part. Otherwise it is whole.
    const bool bCutWithA = replacement.isEmpty() && !QFile::exists(DataFolder + "/F1/b.xml")
        && script->messageTexts().size() == 2
        && script->messageTexts().last().contains(QStringLiteral("2 of 2 ")
                                                  + QStringLiteral("default parameter files"))
        && script->messageTexts().last().contains(QStringLiteral("\nF1/b.xml\n"));
    if (!bCutWithA)
        QCOMPARE(readFile(DataFolder + "/F1/b.xml"), parameterFile(2));
    QCOMPARE(QDir(DataFolder + "/F1").entryList(QDir::Files | QDir::Hidden),
             bCutWithA ? QStringList{"a.xml"} : (QStringList{"a.xml", "b.xml"}));
    if (!replacement.isEmpty()) {
        QCOMPARE(script->messageTitles(), QStringList{"Parameter Files Download Complete"});
        QCOMPARE(success->size(), 1);
        QCOMPARE(failure->size(), 0);
        return;
    }
    checkFileFailed("F1/a.xml");
}

void tst_FirmwareDownloader::incompleteFileKeepsTheOldOne()
{
    QFETCH(QByteArray, served);
    QFETCH(bool, replaces);
    crawlOverAnOldCopy(served, replaces ? parameterFile(3) : QByteArray());
}

// A body that never ends fails its request once it passes the size bound, and the process
// grows by no more than that bound and a little: nothing is kept of the body beyond it.
void tst_FirmwareDownloader::endlessBodyBoundedInMemory_data()
{
    QTest::addColumn<QString>("endless");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("listing") << "downloads/cv/.endless" << QStringList{"Network Error"};
    QTest::newRow("a file among small ones")
        << "downloads/cv/big.xml.endless"
        << QStringList{"Network Error", "Parameter Files Download Incomplete"};
}

void tst_FirmwareDownloader::endlessBodyBoundedInMemory()
{
    QFETCH(QString, endless);
    QFETCH(QStringList, titles);
    QStringList names = {"big.xml"};
    for (int i = 0; i < 20; ++i) {
        names << QStringLiteral("f%1.xml").arg(i);
        serve("downloads/cv/" + names.last(), parameterFile(i));
    }
    serve("downloads/cv/index.html", listing(names));
    serve(endless, "<li><a href=\"x.xml\"> x.xml</a></li>\n");
    QVERIFY(startServer());
    auto d = makeDownloader();
    script->allowMessages();

    // The body may be held twice for a moment while its buffer grows (its old block and a new
    // one of up to twice the bound, where the old cannot grow in place), and a busy machine lets
    // more of the reply's pieces pile up before they are freed; an unbounded body passes any
    // such margin within seconds.
    const qint64 limitKb = (3 * FirmwareDownloader::MaxBodyBytes + 8 * 1024 * 1024) / 1024;
    // The peak from here on; where the kernel cannot reset it, the samples below stand in.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    const bool peakReset = clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
    clearRefs.close();
    const qint64 before = processStatusKb("VmRSS");
    QVERIFY(before > 0);
    qint64 sampled = before;
    bool overrun = false;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        sampled = std::max(sampled, processStatusKb("VmRSS"));
        // Without a bound the body would take the machine's memory: stop it here.
        if (!overrun && sampled - before > limitKb) {
            overrun = true;
            d.reset();
        }
    });
    sampler.start(10);
    d->getFirmwareList();
    const bool ended = QTest::qWaitFor(
        [&] { return overrun || success->size() + failure->size() > 0; }, 60000);
    sampler.stop();
    QVERIFY2(!overrun, qPrintable(QStringLiteral("grew by more than %1 kB").arg(limitKb)));
    QVERIFY(ended);
    const qint64 peak = peakReset ? processStatusKb("VmHWM") : sampled;
    QVERIFY2(peak - before <= limitKb,
             qPrintable(QStringLiteral("grew by %1 kB").arg(peak - before)));
    QTest::qWait(200);
    QCOMPARE(script->messageTitles(), titles);
    QCOMPARE(failure->size(), 1);
    QCOMPARE(success->size(), 0);
    QVERIFY(!d->isRunning());
    QVERIFY(!window->findChild<ProgressDialog *>()->isVisible());
    QVERIFY(!QFile::exists(DataFolder + "/cv/big.xml"));
    qInfo() << "grew by" << peak - before << "kB";
}

// A downloaded default replaces its local copy only where importing it would take the whole
// file and apply at least one register; a file the import refuses, or draws nothing from, fails
// as a network error does and the old copy stays.
void tst_FirmwareDownloader::fileTheImportRefuses_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("replaces");
    // Register 4 (the controller's serial speed) is unsigned, 80 (a hall sector) signed; 100
    // takes 1.
    QTest::newRow("a good entry and -5 for an unsigned register")
        << entriesFile({{"100", "1"}, {"4", "-5"}}) << false;
    QTest::newRow("a good entry and 40000 for a signed register")
        << entriesFile({{"100", "1"}, {"80", "40000"}}) << false;
    QTest::newRow("only registers the dictionary lacks")
        << entriesFile({{"4000", "1"}, {"9999", "2"}, {"60000", "3"}}) << false;
    QTest::newRow("only registers no import changes")
        << entriesFile({{"511", "1"}, {"510", "2"}, {"237", "513"}}) << false;
    // As an export writes it, the firmware revision included, with values at the ends of
    // their registers' ranges.
    QTest::newRow("good file")
        << entriesFile({{"4", "65535"}, {"80", "-32768"}, {"100", "1"}, {"256", "5921"}}) << true;
    // The same in UTF-16 (low byte first) with CRLF line ends: saved byte for byte, as the
    // import reads it.
    QString text = QString::fromUtf8(
        entriesFile({{"4", "65535"}, {"80", "-32768"}, {"100", "1"}, {"256", "5921"}}));
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    QByteArray utf16("\xFF\xFE");
    for (const QChar c : text)
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    QTest::newRow("good file in UTF-16 with CRLF") << utf16 << true;
}

void tst_FirmwareDownloader::fileTheImportRefuses()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, replaces);
    crawlOverAnOldCopy(answer({}, file), replaces ? file : QByteArray());
}

// The list of the files a download keeps lives in the settings; where it could not be written,
// later sweeps would leave those files behind, and the crawl does not end "Complete".
void tst_FirmwareDownloader::fileListNotWritten()
{
    serve("downloads/cv/index.html", listing({"F1/"}));
    serve("downloads/cv/F1/index.html", listing({"a.xml"}));
    serve("downloads/cv/F1/a.xml", doc("new"));
    QVERIFY(startServer());
    const QString settingsFile = QStringLiteral("resources/preferences.ini");
    {
        QSettings settings(settingsFile, QSettings::IniFormat);
        settings.setValue(QStringLiteral("notes"), QString(3000, QLatin1Char('n')));
        settings.sync();
    }
    const QByteArray settingsBefore = readFile(settingsFile);
    auto d = makeDownloader();
    script->allowMessages();
    {
        // Room for the downloaded file, none for the settings file to grow by the list.
        FileSizeLimit limit(settingsBefore.size() + 1);
        QVERIFY(limit.active);
        QVERIFY(runCrawl(d.get()));
    }

    QCOMPARE(script->messageTitles(), QStringList{"File Error"});
    QCOMPARE(script->messageTexts().first(),
             QStringLiteral("Default parameter files have been downloaded to \"%1\", but their "
                            "list could not be written to \"%2\": there was no room for it on "
                            "the disk, or a file-size limit stopped the write.\n\nPlease try "
                            "the download again later.")
                 .arg(DataFolder, QDir::toNativeSeparators(settingsFile)));
    QCOMPARE(failure->size(), 1);
    QCOMPARE(success->size(), 0);
    QCOMPARE(readFile(DataFolder + "/F1/a.xml"), doc("new"));
    QCOMPARE(readFile(settingsFile), settingsBefore);

    // Again in the same dialog, with room: this crawl ends as its own outcome says.
    script->clear();
    script->allowMessages();
    QVERIFY(runCrawl(d.get()));
    QCOMPARE(script->messageTitles(), QStringList{"Parameter Files Download Complete"});
    QCOMPARE(success->size(), 1);
    QVERIFY(readFile(settingsFile).contains("F1/a.xml"));
}

QTEST_MAIN(tst_FirmwareDownloader)
#include "tst_firmwaredownloader.moc"
