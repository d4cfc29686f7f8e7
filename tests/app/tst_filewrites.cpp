#include "commtimeoutadjust.h"
#include "corvane.h"
#include "corvanecom.h"
#include "dashboardplot.h"
#include "filesizelimit.h"
#include "firmwaredownloader.h"
#include "hardwarerepairer.h"
#include "hardwaresettings.h"
#include "localhttpsserver.h"
#include "parameter.h"
#include "progressdialog.h"
#include "servedtree.h"
#include "uiseamscript.h"
#include "unitaccount.h"
#include "wholefile.h"
#include "xmltranslator.h"

#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <qcustomplot.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

// Every file a user's action writes, each under three failures: the disk fills up half-way
// (a file-size limit), the chosen name is a symbolic link, the folder has gone. The file is
// replaced whole or left as it was, nothing half-written is left beside it, and the user is
// told where the write failed.
namespace {

const QString DataFolder = QStringLiteral("ostrel_default_parameters");
constexpr int ControllerTemperature = 259;
constexpr int DashboardTicks = 100;

// A small parameter file, told apart by its text.
QByteArray parameterFile(const QByteArray &text, int entries = 1)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<ArrayOfSerializableParameter>\n";
    for (int i = 0; i < entries; ++i) {
        xml += "  <SerializableParameter>\n    <Address>" + QByteArray::number(100 + i)
            + "</Address>\n    <Value>" + QByteArray::number(i) + "</Value>\n    <Notes>" + text
            + "</Notes>\n  </SerializableParameter>\n";
    }
    return xml + "</ArrayOfSerializableParameter>\n";
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// A dashboard value row as the main window gives it.
class Row : public QWidget
{
public:
    explicit Row(int address)
    {
        setProperty("address", address);
        auto *layout = new QVBoxLayout(this);
        combo = new QComboBox(this);
        combo->addItems({"Don't Plot", "Left Axis", "Right Axis"});
        layout->addWidget(combo);
    }
    QComboBox *combo;
};

// Runs a function when the watched widget is first shown.
class OnShow : public QObject
{
public:
    explicit OnShow(std::function<void()> f) : f(std::move(f)) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show && f) {
            const std::function<void()> run = f;
            f = nullptr;
            run();
        }
        return false;
    }

private:
    std::function<void()> f;
};

// A filesystem of its own, a few pages of memory, mounted while it exists. Making one needs the
// right to mount; without it `reason` says why there is none.
class SmallFilesystem
{
public:
    SmallFilesystem(const QString &folder, int kilobytes) : folder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                          options.constData())
            == 0;
        if (!mounted)
            reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallFilesystem()
    {
        if (mounted)
            ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    }
    SmallFilesystem(const SmallFilesystem &) = delete;
    SmallFilesystem &operator=(const SmallFilesystem &) = delete;

    // Takes all the room but `pagesLeft` pages, as a disk that is all but full.
    bool fill(const QString &filler, int pagesLeft = 1)
    {
        QFile f(filler);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray page(4096, 'f');
        while (f.write(page) == page.size()) {
        }
        return f.size() >= pagesLeft * page.size()
            && f.resize((f.size() / page.size() - pagesLeft) * page.size());
    }

    const QString folder;
    bool mounted = false;
    QString reason;
};

// A settings file as the program leaves it after a repair of an early unit: a few kilobytes,
// the serial number it keeps for the unit last.
QByteArray settingsKeepingASerial()
{
    return "[General]\ncommTimeout=100\nnotes=" + QByteArray(4900, 'n')
        + "\n\n[hardware]\nserialToRestore\\5921_513_1_2_1200=1200\n";
}

// A settings file of many lines, and the first line end at or past `from` in the program's write
// of it with commTimeout=12340 in place of 100 (and, with `baudrate`, commBaudrate=9600 before
// it): a limit there cuts the write at a line end, so that only the check of the keys finds it
// cut. Past the old file's size, it leaves room for a copy of the old file.
QByteArray settingsOfManyLines()
{
    QByteArray old = "[General]\ncommTimeout=100\n";
    for (int i = 0; i < 200; ++i)
        old += QByteArray("k") + QByteArray::number(1000 + i) + "=value\n";
    return old;
}

int lineEndPast(const QByteArray &old, bool baudrate, int from)
{
    QByteArray written = old;
    written.replace("commTimeout=100\n", QByteArray(baudrate ? "commBaudrate=9600\n" : "")
                                             + "commTimeout=12340\n");
    return written.indexOf('\n', from) + 1;
}

// Runs the settings writer of the tests (a second program) to its end; its lines, or none
// where it did not end.
QStringList runWriter(QProcess &writer)
{
    if (!writer.waitForFinished(120000) || writer.exitStatus() != QProcess::NormalExit
        || writer.exitCode() != 0)
        return {};
    return QString::fromUtf8(writer.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class tst_FileWrites : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void wholeOrUntouched_data();
    void wholeOrUntouched();
    void settingsWithoutRoom_data();
    void settingsWithoutRoom();
    void settingsWrittenByHand_data();
    void settingsWrittenByHand();
    void settingsCutWithoutATemporaryFolder();
    void settingsAfterARefusedWrite();
    void settingsTextInUtf8_data();
    void settingsTextInUtf8();
    void settingsThroughALinkToNothing();
    void settingsWithoutRoomToCheck();
    void settingsNothingPendingAfterAFailure();
    void settingsWaitForATurnIsTold();
    void settingsOfTwoProgramsAtOnce();
    void settingsReplacedDuringTheCheck();

private:
    QString originalDir;
};

void tst_FileWrites::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    originalDir = QDir::currentPath();
}

void tst_FileWrites::cleanup()
{
    QDir::setCurrent(originalDir);
}

void tst_FileWrites::wholeOrUntouched_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("written");
    // Titles of the boxes after the writer's own question, and the text of the last one.
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QString>("text");

    const QString limit = QStringLiteral("file-size limit");
    const QString link = QStringLiteral("symbolic link");
    const QString gone = QStringLiteral("folder gone");
    for (const QString writer : {"Save Parameter File", "Advanced Export"}) {
        QTest::newRow(qPrintable(writer + ", " + limit))
            << writer << limit << false << QStringList{"Error"}
            << "Failed to write XML file...";
        QTest::newRow(qPrintable(writer + ", " + link))
            << writer << link << true << QStringList{} << QString();
        QTest::newRow(qPrintable(writer + ", " + gone))
            << writer << gone << false << QStringList{"Error"}
            << "Failed to open/create XML file...";
    }
    QTest::newRow("dashboard export, file-size limit")
        << "dashboard export" << limit << false << QStringList{"Export Error"}
        << "Failed to write file";
    QTest::newRow("dashboard export, symbolic link")
        << "dashboard export" << link << true << QStringList{} << QString();
    QTest::newRow("dashboard export, folder gone")
        << "dashboard export" << gone << false << QStringList{"Export Error"}
        << "Failed to open file";
    const QString notWritten = QStringLiteral("Could not write the downloaded default parameter "
                                              "files to \"%1\".")
                                   .arg(DataFolder);
    QTest::newRow("downloaded file, file-size limit")
        << "downloaded file" << limit << false << QStringList{"File Error"} << notWritten;
    QTest::newRow("downloaded file, symbolic link")
        << "downloaded file" << link << true << QStringList{"Parameter Files Download Complete"}
        << QString();
    QTest::newRow("downloaded file, folder gone")
        << "downloaded file" << gone << false << QStringList{"File Error"} << notWritten;
    // The serial number taken out of 237 must be kept in the settings, or the user told it.
    QTest::newRow("settings of a repair, file-size limit")
        << "settings of a repair" << limit << false << QStringList{"serial not kept: 1100"}
        << QString();
    QTest::newRow("settings of a repair, symbolic link")
        << "settings of a repair" << link << true << QStringList{} << QString();
    // The settings make their folder again, and are then written whole.
    QTest::newRow("settings of a repair, folder gone")
        << "settings of a repair" << gone << true << QStringList{} << QString();
    // A cut settings file would lose every setting behind the cut, kept serial numbers too.
    QTest::newRow("communication preferences, file-size limit")
        << "communication preferences" << limit << false << QStringList{"Settings Error"}
        << QString();
    QTest::newRow("communication preferences, symbolic link")
        << "communication preferences" << link << true << QStringList{} << QString();
    QTest::newRow("communication preferences, folder gone")
        << "communication preferences" << gone << true << QStringList{} << QString();
}

void tst_FileWrites::wholeOrUntouched()
{
    QFETCH(QString, writer);
    QFETCH(QString, failure);
    QFETCH(bool, written);
    QFETCH(QStringList, told);
    QFETCH(QString, text);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    QVERIFY(QDir::setCurrent(work.path()));
    UiSeamScript script;
    Corvane device;
    CorvaneCom com(&device);
    QWidget window;
    QStringList notices;

    // Where the writer puts its file, and what was there before.
    QString target;
    QByteArray old;
    if (writer == "downloaded file") {
        target = work.filePath(DataFolder + "/F1/a.xml");
        old = parameterFile("old");
    } else if (writer == "dashboard export") {
        target = work.filePath("out/CorvanePlot.txt");
        old = "Time(s)\tInterrupted\t\n0.2\t0\t\n";
    } else if (writer == "settings of a repair" || writer == "communication preferences") {
        target = work.filePath("out/preferences.ini");
        // Of the size settings grow to: the toolkit then takes the cut file for written.
        old = "[General]\ncommTimeout=100\nnotes=" + QByteArray(2000, 'n') + "\n";
    } else {
        target = work.filePath("out/parameters.xml");
        old = parameterFile("old");
    }
    const QString folder = QFileInfo(target).absolutePath();
    const QString real = folder + "/real-" + QFileInfo(target).fileName();
    if (failure == "symbolic link") {
        QVERIFY(writeFile(real, old));
        QVERIFY(QFile::link(real, target));
    } else {
        QVERIFY(writeFile(target, old));
    }

    // Each writer: the action that writes, and what a whole new file holds.
    std::function<void()> act;
    std::function<bool(const QByteArray &)> whole;
    std::function<void()> removeFolder = [folder] { QVERIFY(QDir(folder).removeRecursively()); };
    bool folderGoesDuringAct = false;
    QByteArray served = parameterFile("new", 40);

    std::unique_ptr<XMLTranslator> translator;
    std::unique_ptr<TestClock> clock;
    std::unique_ptr<Row> row;
    DashboardPlot *dashboard = nullptr;
    std::unique_ptr<LocalHttpsServer> server;
    std::unique_ptr<FirmwareDownloader> downloader;
    std::unique_ptr<QSignalSpy> downloadEnded;
    std::unique_ptr<OnShow> onShow;
    std::unique_ptr<QSettings> store;
    const UnitAccount account(&device);
    std::unique_ptr<HardwareRepairer> repairer;

    if (writer == "Save Parameter File" || writer == "Advanced Export") {
        translator = std::make_unique<XMLTranslator>(&device, &window);
        const bool advanced = writer == "Advanced Export";
        act = [&, advanced] {
            // A motor export is a few kilobytes, the technician's export many more.
            script.expectMessage(advanced ? QMessageBox::Ok : XMLTranslator::MotorAnswer);
            script.expectFile(target);
            if (advanced)
                translator->technican_exportToXML();
            else
                translator->exportToXML();
        };
        whole = [](const QByteArray &b) {
            return XMLTranslator::isParameterDocument(b)
                && b.trimmed().endsWith("</ArrayOfSerializableParameter>");
        };
    } else if (writer == "dashboard export") {
        clock = std::make_unique<TestClock>();
        auto *customPlot = new QCustomPlot(&window);
        dashboard = new DashboardPlot(&window, &com, &device, customPlot);
        device.getParameter(ControllerTemperature)->setRawValue(25);
        row = std::make_unique<Row>(ControllerTemperature);
        row->combo->setCurrentIndex(1);
        dashboard->dashboardAddRemovePlotParameter(row.get());
        dashboard->onGraphStartStopClicked();
        for (int i = 0; i < DashboardTicks; ++i) {
            clock->advance(DashboardPlot::TickIntervalMs);
            dashboard->updateGraphSamples();
        }
        act = [&] {
            script.expectFile(target);
            dashboard->exportDashboardGraphData();
        };
        whole = [](const QByteArray &b) {
            return b.endsWith('\n') && b.count('\n') == DashboardTicks + 1;
        };
    } else if (writer == "downloaded file") {
        QVERIFY(writeFile(work.filePath("server/downloads/cv/index.html"), listing({"F1/"})));
        QVERIFY(writeFile(work.filePath("server/downloads/cv/F1/index.html"),
                          listing({"a.xml"})));
        QVERIFY(writeFile(work.filePath("server/downloads/cv/F1/a.xml"), served));
        server = std::make_unique<LocalHttpsServer>(work.filePath("server"));
        QVERIFY2(server->start(), qPrintable(server->lastError()));
        {
            QSettings settings(QStringLiteral("resources/preferences.ini"), QSettings::IniFormat);
            settings.setValue(QStringLiteral("downloadHost"), server->host());
            settings.setValue(QStringLiteral("downloadExtraCaFile"), server->caFile());
            settings.sync();
        }
        downloader = std::make_unique<FirmwareDownloader>(&window, false);
        downloadEnded = std::make_unique<QSignalSpy>(downloader.get(),
                                                     &FirmwareDownloader::updateSuccess);
        auto failed = std::make_shared<QSignalSpy>(downloader.get(),
                                                   &FirmwareDownloader::updateFail);
        // The folder goes once the crawl has made it, before any file arrives.
        folderGoesDuringAct = true;
        onShow = std::make_unique<OnShow>([&] {
            if (failure == "folder gone")
                removeFolder();
        });
        window.findChild<ProgressDialog *>()->installEventFilter(onShow.get());
        act = [&, failed] {
            downloader->getFirmwareList();
            QTRY_VERIFY_WITH_TIMEOUT(downloadEnded->size() + failed->size() > 0, 30000);
        };
        whole = [served](const QByteArray &b) { return b == served; };
    } else if (writer == "communication preferences") {
        store = std::make_unique<QSettings>(target, QSettings::IniFormat);
        store->allKeys();
        act = [&] {
            CommTimeoutAdjust dialog(&com, &device, nullptr, store.get(), &window);
            dialog.findChild<QSpinBox *>("timeBox")->setValue(12340);
            dialog.okPressed();
        };
        const bool earlierKept = failure != "folder gone";
        whole = [earlierKept](const QByteArray &b) {
            return b.endsWith('\n') && b.contains("commTimeout=12340\n")
                && (!earlierKept || b.contains("notes=n"));
        };
    } else {
        store = std::make_unique<QSettings>(target, QSettings::IniFormat);
        HardwareSettings settings;
        repairer = std::make_unique<HardwareRepairer>(&device, &com, account, settings);
        connect(repairer.get(), &HardwareRepairer::serialNotKept, this,
                [&](int serial) { notices << QStringLiteral("serial not kept: %1").arg(serial); });
        repairer->keepSerialsIn(store.get());
        // An early V4 unit holding its serial number in 237, as its read returned them.
        for (const auto &word : {qMakePair(256, 5921), qMakePair(237, 1100), qMakePair(238, 513)}) {
            device.getParameter(word.first)->setRawValue(word.second);
            device.confirmDeviceValue(word.first, word.second);
        }
        act = [&] { repairer->detectProblematicV4KVL(); };
        // A folder that has gone took the earlier settings with it.
        const bool earlierKept = failure != "folder gone";
        whole = [earlierKept](const QByteArray &b) {
            return b.endsWith('\n') && b.contains("=1100\n")
                && (!earlierKept || b.contains("commTimeout=100\n"));
        };
    }

    if (failure == "folder gone" && !folderGoesDuringAct)
        removeFolder();
    const QStringList before = entries(folder);
    // Boxes after the writer's own question are answered, and checked below.
    script.allowMessages();
    // The events that follow the write (queued notices, the settings' own deferred writes)
    // run while the limit still holds.
    QByteArray after;
    {
        std::unique_ptr<FileSizeLimit> sizeLimit;
        if (failure == "file-size limit") {
            sizeLimit = std::make_unique<FileSizeLimit>(old.size() + 1);
            QVERIFY(sizeLimit->active);
        }
        act();
        // Once what the act left queued has run: a zero timer started after the act's own
        // fires after them, and the call it queues runs after the events queued by then.
        bool behind = false;
        QTimer::singleShot(0, &window, [&] {
            QMetaObject::invokeMethod(&window, [&] { behind = true; }, Qt::QueuedConnection);
        });
        QVERIFY(QTest::qWaitFor([&] { return behind; }, 10000));
        // As the write left it: settings that failed are written again once there is room.
        after = contents(failure == "symbolic link" ? real : target);
    }

    QStringList titles = script.messageTitles();
    if (writer == "Save Parameter File" || writer == "Advanced Export")
        titles.removeFirst(); // the export type question, or the level-3 caution
    QCOMPARE(titles + notices, told);
    if (!text.isEmpty())
        QCOMPARE(script.messageTexts().last(), text);
    for (const UiSeam::MessageRequest &m : script.messages()) {
        if (m.title == "Error")
            QCOMPARE(m.icon, QMessageBox::Critical);
    }

    if (written) {
        QVERIFY2(whole(after), after.right(200).constData());
        QCOMPARE(QFileInfo(target).isSymLink(), failure == "symbolic link");
    } else if (failure == "folder gone") {
        QVERIFY(!QFileInfo::exists(target));
    } else {
        QCOMPARE(after, old);
    }
    // Nothing half-written is left beside it.
    if (failure == "folder gone" && !written)
        QVERIFY(!QFileInfo::exists(folder));
    else if (failure == "folder gone")
        QCOMPARE(entries(folder), QStringList{QFileInfo(target).fileName()});
    else
        QCOMPARE(entries(folder), before);
}

// A settings write that has not the room for its new content leaves the file as it was, byte for
// byte, also where there is no room for a second copy of the old one either: under a file-size
// limit below the old size, and on a full filesystem where the old file is held open elsewhere
// (so that replacing it frees nothing). The user is told why. The same holds where the
// filesystem gives no second name (run again under a preload that fails link()).
void tst_FileWrites::settingsWithoutRoom_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("room");
    QTest::addColumn<QStringList>("told");

    const QStringList rooms = {"limit one byte below the old size",
                               "limit a third of the old size",
                               "full filesystem, old file held open"};
    for (const QString &room : rooms) {
        QTest::newRow(qPrintable("settings of a repair, " + room))
            << "settings of a repair" << room << QStringList{"serial not kept: 1100"};
        QTest::newRow(qPrintable("communication preferences, " + room))
            << "communication preferences" << room << QStringList{"Settings Error"};
    }
}

void tst_FileWrites::settingsWithoutRoom()
{
    QFETCH(QString, writer);
    QFETCH(QString, room);
    QFETCH(QStringList, told);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    QVERIFY(QDir::setCurrent(work.path()));
    std::unique_ptr<SmallFilesystem> disk;
    QString base = work.path();
    if (room.startsWith("full filesystem")) {
        disk = std::make_unique<SmallFilesystem>(work.filePath("disk"), 64);
        if (!disk->mounted)
            QSKIP(qPrintable("A full filesystem needs a mount of its own, which this test "
                             "cannot make: " + disk->reason));
        base = disk->folder;
    }
    const QString target = base + "/out/preferences.ini";
    const QString folder = QFileInfo(target).absolutePath();
    const QByteArray old = settingsKeepingASerial();
    QVERIFY(writeFile(target, old));

    UiSeamScript script;
    Corvane device;
    CorvaneCom com(&device);
    QWidget window;
    QStringList notices;
    QSettings store(target, QSettings::IniFormat);
    const UnitAccount account(&device);
    std::unique_ptr<HardwareRepairer> repairer;
    std::function<void()> act;
    if (writer == "communication preferences") {
        act = [&] {
            CommTimeoutAdjust dialog(&com, &device, nullptr, &store, &window);
            dialog.findChild<QSpinBox *>("timeBox")->setValue(12340);
            dialog.okPressed();
        };
    } else {
        repairer = std::make_unique<HardwareRepairer>(&device, &com, account,
                                                      HardwareSettings());
        connect(repairer.get(), &HardwareRepairer::serialNotKept, this,
                [&](int serial) { notices << QStringLiteral("serial not kept: %1").arg(serial); });
        repairer->keepSerialsIn(&store);
        // An early V4 unit holding its serial number in 237, as its read returned them.
        for (const auto &word : {qMakePair(256, 5921), qMakePair(237, 1100), qMakePair(238, 513)}) {
            device.getParameter(word.first)->setRawValue(word.second);
            device.confirmDeviceValue(word.first, word.second);
        }
        act = [&] { repairer->detectProblematicV4KVL(); };
    }

    const QStringList before = entries(folder);
    script.allowMessages();
    // The log tells what became of the file: as it was, or put back.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral(
                             "^The settings file .* (could not be written; it is as it was|was "
                             "cut short by the write and is put back as it was|is left as it "
                             "was: no copy of what it holds could be kept beside it \\(.+\\))$")));
    QByteArray after;
    {
        std::unique_ptr<FileSizeLimit> sizeLimit;
        QFile heldOpen(target);
        if (room == "limit one byte below the old size")
            sizeLimit = std::make_unique<FileSizeLimit>(old.size() - 1);
        else if (room == "limit a third of the old size")
            sizeLimit = std::make_unique<FileSizeLimit>(old.size() / 3);
        if (sizeLimit)
            QVERIFY(sizeLimit->active);
        if (disk) {
            QVERIFY(heldOpen.open(QIODevice::ReadOnly));
            QVERIFY(disk->fill(disk->folder + "/filler"));
        }
        act();
        // The notice of a serial number not kept comes once the repair's reply is handled.
        if (repairer)
            QTRY_VERIFY(!notices.isEmpty());
        after = contents(target);
    }

    QCOMPARE(after, old);
    QCOMPARE(entries(folder), before);
    QCOMPARE(script.messageTitles() + notices, told);
    // The box names the file and the cause.
    if (writer == "communication preferences") {
        const QString box = script.messageTexts().last();
        QVERIFY2(box.contains(QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath())),
                 qPrintable(box));
        QVERIFY2(box.contains(QRegularExpression(
                     QStringLiteral("no room|File too large|No space left on device"))),
                 qPrintable(box));
    }
}

// Lines a user may write by hand, which the toolkit reads otherwise than they are written or not
// at all: a write of the program's own settings is still taken for what it is.
void tst_FileWrites::settingsWrittenByHand_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::newRow("a line commented out") << QByteArray("[General]\n//commBaudrate=9600\n"
                                                       "commTimeout=100\n");
    QTest::newRow("a group ending in a slash")
        << QByteArray("[General]\ncommTimeout=100\n\n[hardware/]\nx=1\n");
    QTest::newRow("a key with a double slash") << QByteArray("[General]\ncommTimeout=100\n"
                                                           "a//b=1\n");
    QTest::newRow("a key starting with a slash") << QByteArray("[General]\n/a=1\n"
                                                             "commTimeout=100\n");
    QTest::newRow("a byte-order mark") << QByteArray("\xEF\xBB\xBF[General]\ncommTimeout=100\n");
    QTest::newRow("a line without =") << QByteArray("[General]\ncommTimeout=100\na note\n");
}

void tst_FileWrites::settingsWrittenByHand()
{
    QFETCH(QByteArray, old);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString target = work.filePath("preferences.ini");
    QVERIFY(writeFile(target, old));
    UiSeamScript script;
    Corvane device;
    CorvaneCom com(&device);
    QWidget window;
    QSettings store(target, QSettings::IniFormat);
    WholeFile::readAsWritten(store);
    script.allowMessages();
    {
        CommTimeoutAdjust dialog(&com, &device, nullptr, &store, &window);
        dialog.findChild<QSpinBox *>("timeBox")->setValue(12340);
        dialog.okPressed();
    }
    QVERIFY2(script.messageTitles().isEmpty(), qPrintable(script.messageTexts().join(" | ")));
    QVERIFY2(contents(target).contains("commTimeout=12340\n"), contents(target).constData());
    QCOMPARE(entries(work.path()), QStringList{"preferences.ini"});
}

// The check reads the file beside it, not through a temporary folder it may not get: with
// TMPDIR unusable, a write cut exactly at a line end is still found cut and put back, with the
// rights the file had (it may hold secrets), also where what goes back is a copy.
void tst_FileWrites::settingsCutWithoutATemporaryFolder()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString target = work.filePath("preferences.ini");
    const QByteArray old = settingsOfManyLines();
    QVERIFY(writeFile(target, old));
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
        | QFile::WriteUser;
    QVERIFY(QFile::setPermissions(target, ownerOnly));
    const int cutAt = lineEndPast(old, true, old.size());

    const QByteArray tmp = qgetenv("TMPDIR");
    // A file where the temporary folder should be: no folder can be made in it, not even by a
    // user with every right.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString notAFolder = elsewhere.filePath("not-a-folder");
    QVERIFY(writeFile(notAFolder, "x"));
    qputenv("TMPDIR", QFile::encodeName(notAFolder));
    UiSeamScript script;
    Corvane device;
    CorvaneCom com(&device);
    QWidget window;
    QSettings store(target, QSettings::IniFormat);
    WholeFile::readAsWritten(store);
    script.allowMessages();
    {
        FileSizeLimit limit(cutAt);
        QVERIFY(limit.active);
        CommTimeoutAdjust dialog(&com, &device, nullptr, &store, &window);
        dialog.findChild<QSpinBox *>("timeBox")->setValue(12340);
        auto *speeds = dialog.findChild<QComboBox *>("baudbox");
        speeds->setCurrentIndex(speeds->findData(9600));
        dialog.okPressed();
    }
    if (tmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmp);
    QCOMPARE(script.messageTitles(), QStringList{"Settings Error"});
    QCOMPARE(contents(target), old);
    QCOMPARE(QFileInfo(target).permissions(), ownerOnly);
    QCOMPARE(entries(work.path()), QStringList{"preferences.ini"});
}

// The toolkit keeps the first error it met for an object's whole life: a write after one that
// the toolkit refused (its folder could not be made then) is judged on its own.
void tst_FileWrites::settingsAfterARefusedWrite()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString blocker = work.filePath("resources");
    QVERIFY(writeFile(blocker, "a file where the folder should be"));
    const QString target = blocker + "/preferences.ini";
    QSettings store(target, QSettings::IniFormat);
    WholeFile::readAsWritten(store);
    store.setValue("refused", 1);
    store.sync();
    QCOMPARE(store.status(), QSettings::AccessError);

    QVERIFY(QFile::remove(blocker));
    QString why;
    QVERIFY2(WholeFile::storeSettings(
                 store, [](QSettings &s) { s.setValue("commTimeout", 12340); }, &why),
             qPrintable(why));
    QVERIFY2(contents(target).contains("commTimeout=12340\n"), contents(target).constData());
}

// Text written by hand in UTF-8 reads as written, the escapes of earlier versions too, and a
// write keeps it as it is.
void tst_FileWrites::settingsTextInUtf8_data()
{
    QTest::addColumn<QByteArray>("old");
    const QByteArray digest = "factoryPasswordDigest=" + QByteArray(64, 'a') + "\n";
    QTest::newRow("UTF-8") << QByteArray("[hardware]\n" + digest + "factoryPasswordSalt=gr\xC3\xBCn-salz\n"
                                         "supportPhone=J\xC3\xBCrgen M\xC3\xBCller\n");
    QTest::newRow("escapes") << QByteArray("[hardware]\n" + digest + "factoryPasswordSalt=gr\\xfcn-salz\n"
                                           "supportPhone=J\\xfcrgen M\\xfcller\n");
}

void tst_FileWrites::settingsTextInUtf8()
{
    QFETCH(QByteArray, old);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString target = work.filePath("preferences.ini");
    QVERIFY(writeFile(target, old));
    QSettings store(target, QSettings::IniFormat);
    WholeFile::readAsWritten(store);
    const HardwareSettings settings = HardwareSettings::load(store);
    QCOMPARE(settings.factoryPasswordSalt, QStringLiteral("gr\u00fcn-salz"));
    QCOMPARE(settings.supportPhone, QStringLiteral("J\u00fcrgen M\u00fcller"));
    QVERIFY(WholeFile::storeSettings(
        store, [](QSettings &s) { s.setValue(QStringLiteral("commTimeout"), 100); }));
    QVERIFY2(contents(target).contains("J\xC3\xBCrgen M\xC3\xBCller\n"), contents(target).constData());
}

// The settings file is a link whose target is missing, and the write is cut: the link stays,
// and no cut file is left at its target.
void tst_FileWrites::settingsThroughALinkToNothing()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QVERIFY(QDir(work.path()).mkpath("real"));
    const QString target = work.filePath("real/preferences.ini");
    const QString link = work.filePath("preferences.ini");
    QVERIFY(QFile::link(target, link));
    QSettings store(link, QSettings::IniFormat);
    WholeFile::readAsWritten(store);
    bool synced = true;
    {
        FileSizeLimit limit(120);
        QVERIFY(limit.active);
        synced = WholeFile::storeSettings(store, [](QSettings &s) {
            for (int i = 0; i < 50; ++i)
                s.setValue(QStringLiteral("note%1").arg(i), QString(40, QLatin1Char('n')));
        });
    }
    QVERIFY(!synced);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(entries(work.filePath("real")), QStringList{});
}

// A write that leaves no room to read the file back under a second name, where the filesystem
// gives none but a copy: the write is not taken, and the file gets back what it held. The disk
// has room for the copy kept of the old file (one page), the toolkit's lock (one page) and the
// new file (two pages), but not, once the lock has gone, for a copy of the new file; the old
// one is held open elsewhere, so that replacing it frees nothing. With hard links, the check
// needs no room and the write is taken.
void tst_FileWrites::settingsWithoutRoomToCheck()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    SmallFilesystem disk(work.filePath("disk"), 64);
    if (!disk.mounted)
        QSKIP(qPrintable("A full filesystem needs a mount of its own, which this test cannot "
                         "make: " + disk.reason));
    const QString target = disk.folder + "/preferences.ini";
    const QByteArray old = "[General]\ncommTimeout=100\nnotes=" + QByteArray(3000, 'n') + "\n";
    QVERIFY(writeFile(target, old));
    const bool linked = ::link(QFile::encodeName(target).constData(),
                               QFile::encodeName(target + ".probe").constData())
        == 0;
    QFile::remove(target + ".probe");

    QSettings store(target, QSettings::IniFormat);
    WholeFile::readAsWritten(store);
    QFile heldOpen(target);
    QVERIFY(heldOpen.open(QIODevice::ReadOnly));
    QVERIFY(disk.fill(disk.folder + "/filler", 4));
    if (!linked) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be checked after it was "
                                                              "written$"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is put back as it was$"));
    }
    QString why;
    const bool stored = WholeFile::storeSettings(
        store, [](QSettings &s) { s.setValue("more", QString(5000, QLatin1Char('m'))); }, &why);
    const QByteArray after = contents(target);
    QCOMPARE(stored, linked);
    if (linked) {
        QVERIFY(after.contains("more=" + QByteArray(5000, 'm') + "\n"));
    } else {
        QCOMPARE(after, old);
        QCOMPARE(why, QStringLiteral("it could not be read back to check the write"));
    }
    QCOMPARE(entries(disk.folder), QStringList({"filler", "preferences.ini"}));
}

// Two programs write the same settings file at once, one of them under a file-size limit that
// cuts each of its writes, and held up in the middle of each. Neither takes the other's file
// for its own cut, nor puts back over it what was there before: every write of the other is
// still in the file when it writes next, and the file ends whole, with what it held and the
// other's last value.
// A write that failed leaves nothing for the toolkit to write later: with a page free again and
// the event loop run, neither the object that failed, nor another one on the same file, nor one
// made afresh writes the file, and the object shows what the file holds.
void tst_FileWrites::settingsNothingPendingAfterAFailure()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    SmallFilesystem disk(work.filePath("disk"), 64);
    if (!disk.mounted)
        QSKIP(qPrintable("A full filesystem needs a mount of its own, which this test cannot "
                         "make: " + disk.reason));
    const QString target = disk.folder + "/preferences.ini";
    const QByteArray old = "[General]\ncommTimeout=100\nnotes=" + QByteArray(6000, 'n')
        + "\n\n[firmware]\nunlockKey1=4660\n";
    QVERIFY(writeFile(target, old));
    const QString filler = disk.folder + "/filler";
    {
        QSettings store(target, QSettings::IniFormat);
        WholeFile::readAsWritten(store);
        QCOMPARE(store.value("commTimeout").toInt(), 100);
        // No page left: not even the toolkit's lock file can be made.
        QVERIFY(disk.fill(filler, 0));
        QString why;
        QVERIFY(!WholeFile::storeSettings(
            store, [](QSettings &s) { s.setValue("commTimeout", 12340); }, &why));
        QCOMPARE(contents(target), old);

        // Room for the lock and part of a file: a write of the toolkit's now would be cut.
        QVERIFY(QFile::resize(filler, QFileInfo(filler).size() - 2 * 4096));
        QTest::qWait(20);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(contents(target), old);
        QCOMPARE(store.value("commTimeout").toInt(), 100);
        store.sync();
        QSettings other(target, QSettings::IniFormat);
        QCOMPARE(other.value("commTimeout").toInt(), 100);
        other.sync();
        QCOMPARE(contents(target), old);
    }
    QCOMPARE(contents(target), old);
    QCOMPARE(entries(disk.folder), QStringList({"filler", "preferences.ini"}));
}

// A program that waits for its turn at the settings says so on standard error after a second,
// and writes once the turn is free.
void tst_FileWrites::settingsWaitForATurnIsTold()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString target = work.filePath("preferences.ini");
    QVERIFY(writeFile(target, "[General]\ncommTimeout=100\n"));
    const int turn =
        ::open(QFile::encodeName(work.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(turn >= 0);
    QVERIFY(::flock(turn, LOCK_EX) == 0);
    QProcess writer;
    writer.start(CORVANE_SETTINGS_WRITER, {target, "commTimeout", "12340", "12340"});
    QByteArray told;
    const bool waiting = QTest::qWaitFor(
        [&] {
            told += writer.readAllStandardError();
            return told.contains('\n') || writer.state() == QProcess::NotRunning;
        },
        60000);
    ::close(turn);
    QVERIFY(waiting);
    QCOMPARE(QString::fromLocal8Bit(told),
             "Waiting for another program to finish writing the settings file " + target + "\n");
    QCOMPARE(runWriter(writer), QStringList({"ok"}));
    QVERIFY(contents(target).contains("commTimeout=12340\n"));
}

void tst_FileWrites::settingsOfTwoProgramsAtOnce()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString target = work.filePath("preferences.ini");
    const QByteArray old = settingsKeepingASerial();
    QVERIFY(writeFile(target, old));
    constexpr int CutWrites = 50;
    constexpr int Writes = 300;
    // Room for the file with the other's line ("wholeKey=300"), so that it can be kept as a copy
    // where there are no hard links, but not with a line of the cut program's key beside it.
    const QString cutKey = QStringLiteral("cutKeyOfALengthThatNoLimitBelowLeavesRoomFor");
    const int limit = old.size() + 20;
    QProcess cut;
    QProcess whole;
    // Their logs tell of every cut write.
    cut.setStandardErrorFile(QProcess::nullDevice());
    whole.setStandardErrorFile(QProcess::nullDevice());
    cut.start(QStringLiteral(CORVANE_SETTINGS_WRITER),
              {target, cutKey, "1", QString::number(CutWrites), QString::number(limit), "20"});
    QVERIFY(cut.waitForStarted());
    whole.start(QStringLiteral(CORVANE_SETTINGS_WRITER),
                {target, "wholeKey", "1", QString::number(Writes)});
    const QStringList cutLines = runWriter(cut);
    const QStringList wholeLines = runWriter(whole);

    QCOMPARE(wholeLines, QStringList(QVector<QString>(Writes, QStringLiteral("ok")).toList()));
    QCOMPARE(cutLines,
             QStringList(QVector<QString>(CutWrites,
                                          QStringLiteral("failed: there was no room for it on the "
                                                         "disk, or a file-size limit stopped the "
                                                         "write"))
                             .toList()));
    const QByteArray after = contents(target);
    QVERIFY2(after.endsWith('\n'), after.right(200).constData());
    QSettings file(target, QSettings::IniFormat);
    QCOMPARE(file.value("commTimeout").toString(), QStringLiteral("100"));
    QCOMPARE(file.value("notes").toString(), QString(4900, QLatin1Char('n')));
    QCOMPARE(file.value("hardware/serialToRestore/5921_513_1_2_1200").toString(),
             QStringLiteral("1200"));
    QCOMPARE(file.value("wholeKey").toString(), QString::number(Writes));
    QVERIFY(!file.contains(cutKey));
    QCOMPARE(entries(work.path()), QStringList{"preferences.ini"});
}

// Another program replaces the settings file with a whole one of its own while a cut write is
// checked: its file stays as it wrote it, and the cut write is told as failed.
void tst_FileWrites::settingsReplacedDuringTheCheck()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString target = work.filePath("preferences.ini");
    const QByteArray old = settingsOfManyLines();
    QVERIFY(writeFile(target, old));
    const QByteArray theirs = "[General]\ncommTimeout=250\neditedBy=hand\n";
    const QString replacement = work.filePath("theirs.ini");
    QVERIFY(writeFile(replacement, theirs));

    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", QStringLiteral(CORVANE_REPLACE_ON_CHECK));
    env.insert("CORVANE_REPLACEMENT", replacement);
    writer.setProcessEnvironment(env);
    writer.setStandardErrorFile(QProcess::nullDevice());
    writer.start(QStringLiteral(CORVANE_SETTINGS_WRITER),
                 {target, "commTimeout", "12340", "12340",
                  QString::number(lineEndPast(old, false, old.size() / 2))});
    QCOMPARE(runWriter(writer),
             QStringList{"failed: another program wrote it at the same time"});
    QCOMPARE(contents(target), theirs);
    // The earlier bytes stay beside it (that program may have read the cut file) until the next
    // start removes them.
    const QStringList kept = entries(work.path()).filter(QRegularExpression("\\.kept$"));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(contents(work.filePath(kept.first())), old);
    QCOMPARE(entries(work.path()), QStringList({kept.first(), "preferences.ini"}));
    WholeFile::removeLeftovers(target);
    QCOMPARE(entries(work.path()), QStringList{"preferences.ini"});
}

QTEST_MAIN(tst_FileWrites)
#include "tst_filewrites.moc"
