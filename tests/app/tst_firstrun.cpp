#include "mainwindow.h"

#include "firmwaredownloader.h"
#include "localhttpsserver.h"
#include "mainwindowprobe.h"
#include "uiseamscript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Probe = MainWindowProbe;

// The first start of a settings file fetches the default parameter sets, against a real HTTPS
// server on the loopback interface.
class tst_FirstRun : public QObject
{
    Q_OBJECT

private slots:
    void downloadClearsFirstRunOnSuccess();
    void failedDownloadLeavesFirstRunUnset_data();
    void failedDownloadLeavesFirstRunUnset();
    void firstRunAsWritten_data();
    void firstRunAsWritten();
};

namespace {

// A listing in the server's mark-up: a blank between the anchor's tag and its text.
QByteArray listing(const QStringList& names)
{
    QByteArray html = "<html><body><ul>\n<li><a href=\"/downloads/\"> Parent Directory</a></li>\n";
    for (const QString& n : names)
        html += "<li><a href=\"" + n.toUtf8() + "\"> " + n.toUtf8() + "</a></li>\n";
    return html + "</ul></body></html>\n";
}

// A pedal-sensor preset as the server holds them: a parameter file.
QByteArray presetFile()
{
    return "<?xml version=\"1.0\"?>\n<ArrayOfSerializableParameter>\n"
           "<SerializableParameter><Address>220</Address><Value>10</Value><Notes/>"
           "</SerializableParameter>\n</ArrayOfSerializableParameter>\n";
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString settingsText(const QString& host, const QString& caFile)
{
    return QStringLiteral("[General]\ndownloadHost=%1\ndownloadExtraCaFile=%2\n")
        .arg(host, caFile);
}

QVariant savedFirstRun(const WindowWorkDir& work)
{
    return QSettings(work.settingsPath(), QSettings::IniFormat).value(QStringLiteral("firstRun"));
}

} // namespace

void tst_FirstRun::downloadClearsFirstRunOnSuccess()
{
    QTemporaryDir served;
    QVERIFY(writeFile(served.filePath("downloads/cv/index.html"), listing({"PAS/"})));
    QVERIFY(writeFile(served.filePath("downloads/cv/PAS/index.html"), listing({"Pedal_A.xml"})));
    QVERIFY(writeFile(served.filePath("downloads/cv/PAS/Pedal_A.xml"),
                      presetFile()));
    LocalHttpsServer server(served.path());
    QVERIFY2(server.start(), qPrintable(server.lastError()));

    WindowWorkDir work(settingsText(server.host(), server.caFile()));
    UiSeamScript boxes;
    boxes.allowMessages();
    MainWindow w;
    QVERIFY(!Probe::firmwareDownloader(w));
    QVERIFY(!savedFirstRun(work).isValid());

    // Started as the program starts its window, the download with it.
    startAsProgram(w);
    FirmwareDownloader* downloader = Probe::firmwareDownloader(w);
    QVERIFY(downloader);
    QSignalSpy success(downloader, &FirmwareDownloader::updateSuccess);
    QSignalSpy failure(downloader, &FirmwareDownloader::updateFail);
    // Not before the files are there.
    QVERIFY(!savedFirstRun(work).isValid());
    QVERIFY(QTest::qWaitFor([&] { return !success.isEmpty() || !failure.isEmpty(); }, 20000));
    QCOMPARE(failure.size(), 0);
    QCOMPARE(savedFirstRun(work), QVariant(QStringLiteral("false")));
    QVERIFY(server.requests().contains(QStringLiteral("/downloads/cv/PAS/Pedal_A.xml")));
}

void tst_FirstRun::failedDownloadLeavesFirstRunUnset_data()
{
    QTest::addColumn<bool>("offline");
    QTest::newRow("offline") << true;
    QTest::newRow("one file of two missing") << false;
}

void tst_FirstRun::failedDownloadLeavesFirstRunUnset()
{
    QFETCH(bool, offline);
    QTemporaryDir served;
    QVERIFY(writeFile(served.filePath("downloads/cv/index.html"), listing({"PAS/"})));
    QVERIFY(writeFile(served.filePath("downloads/cv/PAS/index.html"),
                      listing({"Pedal_A.xml", "Pedal_B.xml"})));
    QVERIFY(writeFile(served.filePath("downloads/cv/PAS/Pedal_A.xml"),
                      presetFile()));
    LocalHttpsServer server(served.path());
    if (!offline)
        QVERIFY2(server.start(), qPrintable(server.lastError()));
    // Nothing listens on port 1 of the loopback interface: the connection is refused at once.
    WindowWorkDir work(offline ? settingsText(QStringLiteral("127.0.0.1:1"), QString())
                               : settingsText(server.host(), server.caFile()));
    UiSeamScript boxes;
    boxes.allowMessages();
    MainWindow w;
    startAsProgram(w);
    FirmwareDownloader* downloader = Probe::firmwareDownloader(w);
    QVERIFY(downloader);
    QSignalSpy success(downloader, &FirmwareDownloader::updateSuccess);
    QSignalSpy failure(downloader, &FirmwareDownloader::updateFail);
    QVERIFY(QTest::qWaitFor([&] { return !success.isEmpty() || !failure.isEmpty(); }, 20000));
    QCOMPARE(success.size(), 0);
    QCOMPARE(failure.size(), 1);
    QVERIFY(!savedFirstRun(work).isValid());
    QCOMPARE(boxes.messageTitles().value(0), QStringLiteral("Network Error"));
}

void tst_FirstRun::firstRunAsWritten_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("downloads");
    // Whether one line names the value as none the key takes.
    QTest::addColumn<bool>("told");

    QTest::newRow("false") << "false" << false << false;
    QTest::newRow("FALSE") << "FALSE" << false << false;
    QTest::newRow("0") << "0" << false << false;
    QTest::newRow("true") << "true" << true << false;
    QTest::newRow("1") << "1" << true << false;
    // Meant as false, but no word the key takes: named, and the default, true, used.
    QTest::newRow("no") << "no" << true << true;
    QTest::newRow("off") << "off" << true << true;
}

namespace {

QStringList warnings;

void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        warnings << text;
}

} // namespace

// "firstRun" takes true or false, as the program writes it; any other word is named in one line
// on standard error, as every other key's, and the default used.
void tst_FirstRun::firstRunAsWritten()
{
    QFETCH(QString, value);
    QFETCH(bool, downloads);
    QFETCH(bool, told);

    // Offline: nothing listens on port 1 of the loopback interface.
    WindowWorkDir work(QStringLiteral("[General]\nfirstRun=%1\n").arg(value)
                       + settingsText(QStringLiteral("127.0.0.1:1"), QString()).mid(10));
    UiSeamScript boxes;
    boxes.allowMessages();
    MainWindow w;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    startAsProgram(w);
    qInstallMessageHandler(previous);
    FirmwareDownloader* downloader = Probe::firmwareDownloader(w);
    QCOMPARE(downloader != nullptr, downloads);
    const QStringList naming = warnings.filter(QStringLiteral("firstRun"));
    if (!told) {
        QVERIFY2(naming.isEmpty(), qPrintable(naming.join(QLatin1Char('\n'))));
    } else {
        QVERIFY2(naming.size() == 1, qPrintable(warnings.join(QLatin1Char('\n'))));
        QVERIFY2(naming.first().startsWith(QStringLiteral("The setting firstRun=%1 in ")
                                               .arg(value)),
                 qPrintable(naming.first()));
        QVERIFY2(naming.first().endsWith(QLatin1String(": true is used instead")),
                 qPrintable(naming.first()));
    }
    if (downloader) {
        QSignalSpy failure(downloader, &FirmwareDownloader::updateFail);
        QVERIFY(QTest::qWaitFor([&] { return !failure.isEmpty(); }, 20000));
    }
}

QTEST_MAIN(tst_FirstRun)
#include "tst_firstrun.moc"
