/*
 * Tests the dialog that loads default parameter files, from the lists it offers to the values that
 * end up in the device. Each test starts in a fresh temporary folder that is made the current
 * directory, because the data folder and the preferences file are reached by relative paths. The
 * fixture builds a window, a device, a translator and a pedal-sensor list, and open() creates the
 * dialog on top of them. Tests then operate the dialog's boxes and buttons, found by object name,
 * and read the outcome from the device's raw values or the lists. Message boxes are expected and
 * recorded through the script object.
 */
#include "defaultimporter.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "exchangewait.h"
#include "firmwaredownloader.h"
#include "localhttpsserver.h"
#include "parameter.h"
#include "pasdeviceloader.h"
#include "uiseamscript.h"
#include "xmltranslator.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

const QString DataFolder = QStringLiteral("ostrel_default_parameters");
constexpr int DeadTime = 3;           // level 3
constexpr int MotorStallTimeout = 63; // level 0
constexpr int TorqueUpRamp = 220;     // level 0

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Builds a parameter file from pairs of address and raw value. An empty list gives a valid
// document without parameters, enough for files that only have to show up in a list.
QByteArray document(const QList<QPair<int, int>> &entries)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<ArrayOfSerializableParameter>\n";
    for (const auto &e : entries) {
        xml += "<SerializableParameter><Address>" + QByteArray::number(e.first)
            + "</Address><Value>" + QByteArray::number(e.second)
            + "</Value><Notes/></SerializableParameter>\n";
    }
    return xml + "</ArrayOfSerializableParameter>\n";
}

// Includes the placeholder at index 0, so real entries start at index 1.
QStringList items(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// A name ending in "/" stands for a folder, which needs an index.html of its own on the server.
QByteArray listing(const QStringList &names)
{
    QByteArray html = "<ul>\n";
    for (const QString &n : names)
        html += "<li><a href=\"" + n.toUtf8() + "\"> " + n.toUtf8() + "</a></li>\n";
    return html + "</ul>\n";
}

} // namespace

// Qt Test runs initTestCase() once, but init() and cleanup() around each test function and each
// data row, so files or values changed by one row don't reach the next.
class tst_DefaultImporter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listsFromFolderTree();
    void applyImportsModelThenController();
    void controllerAloneEnablesApply();
    void level3CautionAfterRead_data();
    void level3CautionAfterRead();
    void missingDataFolder();
    void downloadRebuildsLists();

private:
    std::unique_ptr<DefaultImporter> open();
    // The names must match the object names set in the dialog. A mismatch isn't caught by the
    // compiler; findChild() returns null and the test crashes when it uses the result.
    QComboBox *box(DefaultImporter *d, const char *name) { return d->findChild<QComboBox *>(name); }
    void readController();

    QString originalDir;
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<UiSeamScript> script;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<Corvane> device;
    XMLTranslator *translator = nullptr;
    QComboBox *pasBox = nullptr;
    PasDeviceLoader *pasLoader = nullptr;
};

void tst_DefaultImporter::initTestCase()
{
    originalDir = QDir::currentPath();
}

void tst_DefaultImporter::init()
{
    work = std::make_unique<QTemporaryDir>();
    // Must come before the files are written, since DataFolder is relative to the current
    // directory.
    QVERIFY(QDir::setCurrent(work->path()));
    // M1.xml and the controller file below both set the stall timeout, 600 against 700, so the
    // final value tells which was imported last. Only M1.xml sets the ramp.
    QVERIFY(writeFile(DataFolder + "/Acme/M1.xml", document({{MotorStallTimeout, 600},
                                                             {TorqueUpRamp, 10}})));
    // The lower-case name next to M1.xml shows whether sorting ignores case.
    QVERIFY(writeFile(DataFolder + "/Acme/m0.xml", document({})));
    QVERIFY(writeFile(DataFolder + "/Controller/Std_48V.xml",
                      document({{MotorStallTimeout, 700}})));
    QVERIFY(writeFile(DataFolder + "/PAS/Cadence.xml", document({})));
    // A plain file and a lower-case "pas" folder, next to the real PAS folder, show what the
    // manufacturer list leaves out and what it keeps.
    QVERIFY(writeFile(DataFolder + "/notes.txt", "notes"));
    QVERIFY(QDir().mkpath(DataFolder + "/pas"));
    script = std::make_unique<UiSeamScript>();
    window = std::make_unique<QWidget>();
    device = std::make_unique<Corvane>();
    translator = new XMLTranslator(device.get(), window.get());
    pasBox = new QComboBox(window.get());
    // The blank first entry belongs to the main window's list and has to survive a rebuild, as the
    // download test checks.
    pasBox->insertItem(0, QStringLiteral(" "));
    pasLoader = new PasDeviceLoader(window.get(), pasBox, translator);
}

void tst_DefaultImporter::cleanup()
{
    // The window goes first and takes its child widgets with it, while the device that the
    // translator was given still exists.
    window.reset();
    device.reset();
    // An expected message that did not appear is still pending and fails the test here.
    QCOMPARE(script->pendingMessages(), 0);
    script.reset();
    // Leave the temporary folder before deleting it; Windows, for one, refuses to remove a
    // process's current directory.
    QDir::setCurrent(originalDir);
    work.reset();
}

std::unique_ptr<DefaultImporter> tst_DefaultImporter::open()
{
    return std::make_unique<DefaultImporter>(window.get(), translator, pasLoader);
}

// Fills the device from a simulated controller, with a dead time of 500 and a stall timeout of
// 400, and takes the first-read snapshot. The simulator and the connection end with this function;
// the values stay in the device.
void tst_DefaultImporter::readController()
{
    ControllerSim sim;
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    QVERIFY(sim.setRegister(DeadTime, 500));
    QVERIFY(sim.setRegister(MotorStallTimeout, 400));
    CorvaneCom com(device.get());
    com.setCurrentPortName(sim.portPath());
    com.setBaseTimeout(40);
    QSignalSpy done(&com, &CorvaneCom::readAllComplete);
    com.readAll();
    QVERIFY(waitOnExchangeFor(done, &com, &sim, QStringLiteral("the full read")));
    QVERIFY(device->isValidated());
    device->takeFirstReadSnapshot();
}

void tst_DefaultImporter::listsFromFolderTree()
{
    auto d = open();
    QCOMPARE(d->windowTitle(), QStringLiteral("Load Defaults"));
    // "Controller" and "PAS" are missing because they have lists of their own. The match is by
    // exact case, so "pas" remains as a manufacturer.
    QCOMPARE(items(box(d.get(), "manufacturerBox")),
             (QStringList{"<Select Manufacturer>", "Acme", "notes.txt", "pas"}));
    QCOMPARE(items(box(d.get(), "modelBox")), QStringList{"<Select Model>"});
    QCOMPARE(items(box(d.get(), "controllerBox")),
             (QStringList{"<Select Controller>", "Std_48V.xml"}));
    QCOMPARE(items(box(d.get(), "pasBox")), (QStringList{"<Select PAS Device>", "Cadence.xml"}));
    auto *apply = d->findChild<QPushButton *>("applyButton");
    QVERIFY(!apply->isEnabled());
    // isVisible() is false for any child of a hidden window, so the check of the PAS container
    // means something only once the dialog is shown.
    d->show();
    QVERIFY(!d->findChild<QWidget *>("pasDialogContainer")->isVisible());

    box(d.get(), "manufacturerBox")->setCurrentText("Acme");
    // Case is ignored: "m0" comes before "M1", while a plain character comparison would put the
    // upper-case name first.
    QCOMPARE(items(box(d.get(), "modelBox")),
             (QStringList{"<Select Model>", "m0.xml", "M1.xml"}));
    QVERIFY(!apply->isEnabled()); // a manufacturer alone is no choice
    box(d.get(), "modelBox")->setCurrentIndex(2);
    QVERIFY(apply->isEnabled());
    // Changing the manufacturer empties the model choice, and Apply has to go back to disabled
    // with it. A plain file has no models to offer.
    box(d.get(), "manufacturerBox")->setCurrentText("notes.txt");
    QCOMPARE(items(box(d.get(), "modelBox")), QStringList{"<Select Model>"});
    QVERIFY(!apply->isEnabled());
}

void tst_DefaultImporter::applyImportsModelThenController()
{
    auto d = open();
    d->show();
    box(d.get(), "manufacturerBox")->setCurrentText("Acme");
    box(d.get(), "modelBox")->setCurrentText("M1.xml");
    box(d.get(), "controllerBox")->setCurrentText("Std_48V.xml");
    QTest::mouseClick(d->findChild<QPushButton *>("applyButton"), Qt::LeftButton);
    // The ramp of 10 comes from the model file alone and shows that it was imported too, not just
    // skipped in favour of the controller's.
    QCOMPARE(device->getParameter(TorqueUpRamp)->getRawValue(), 10);
    QCOMPARE(device->getParameter(MotorStallTimeout)->getRawValue(), 700); // controller last
    QVERIFY(!d->isVisible());
}

void tst_DefaultImporter::controllerAloneEnablesApply()
{
    auto d = open();
    d->show();
    box(d.get(), "controllerBox")->setCurrentIndex(1);
    auto *apply = d->findChild<QPushButton *>("applyButton");
    QVERIFY(apply->isEnabled());
    QTest::mouseClick(apply, Qt::LeftButton);
    QCOMPARE(device->getParameter(MotorStallTimeout)->getRawValue(), 700);
    // No model was chosen, so the ramp keeps the 0 of a new device.
    QCOMPARE(device->getParameter(TorqueUpRamp)->getRawValue(), 0);
}

void tst_DefaultImporter::level3CautionAfterRead_data()
{
    QTest::addColumn<bool>("changesLevel3");
    // The user's own unsaved stall timeout before the defaults are applied, 0 for none.
    QTest::addColumn<int>("editedBefore");
    QTest::newRow("level 3 in the file") << true << 0;
    QTest::newRow("no level 3") << false << 0;
    QTest::newRow("level 3 in the file, the user's own edit before it") << true << 900;
}

void tst_DefaultImporter::level3CautionAfterRead()
{
    QFETCH(bool, changesLevel3);
    QFETCH(int, editedBefore);
    readController();
    // A failed QVERIFY in readController() returns only from that helper, so the caller has to
    // stop by itself.
    if (QTest::currentTestFailed())
        return;
    if (editedBefore != 0)
        device->getParameter(MotorStallTimeout)->setRawValue(editedBefore);
    QList<QPair<int, int>> entries = {{MotorStallTimeout, 800}};
    if (changesLevel3)
        entries << qMakePair(DeadTime, 900);
    // Replaces the controller file written by init(). The stall timeout of 800 differs from both
    // the 400 read and the 900 edited, so each outcome can be told apart.
    QVERIFY(writeFile(DataFolder + "/Controller/Std_48V.xml", document(entries)));
    auto d = open();
    box(d.get(), "controllerBox")->setCurrentIndex(1);
    // The answer must be queued before the click, because the message comes up while the click is
    // being handled: the count is checked as soon as it returns.
    if (changesLevel3)
        script->expectMessage(XMLTranslator::RestoreAllAnswer);
    // The dialog isn't shown in this test; click() works on a hidden button, unlike a simulated
    // mouse press.
    d->findChild<QPushButton *>("applyButton")->click();
    QCOMPARE(script->messages().size(), changesLevel3 ? 1 : 0);
    if (changesLevel3) {
        QCOMPARE(script->messageTexts().first(),
                 QStringLiteral("You have imported and changed one or more Level 3 parameters!"));
        // Restore All puts back what the defaults changed, as it was before them: the user's
        // own edit where there was one, not the first read.
        QCOMPARE(device->getParameter(DeadTime)->getRawValue(), 500);
        QCOMPARE(device->getParameter(MotorStallTimeout)->getRawValue(),
                 editedBefore != 0 ? editedBefore : 400);
        // With an edit of 900, the import sets 800 and Restore All returns to 900, which still
        // counts as modified against the 400 that was read. Without an edit the value is back at
        // 400 and no longer modified.
        QCOMPARE(device->getModifiedParameters().contains(MotorStallTimeout), editedBefore != 0);
    } else {
        QCOMPARE(device->getParameter(MotorStallTimeout)->getRawValue(), 800);
    }
}

void tst_DefaultImporter::missingDataFolder()
{
    // init() has just created the folder. Without it the dialog must still open, with only the
    // placeholders to choose from.
    QVERIFY(QDir(DataFolder).removeRecursively());
    auto d = open();
    QCOMPARE(items(box(d.get(), "manufacturerBox")), QStringList{"<Select Manufacturer>"});
    QCOMPARE(items(box(d.get(), "controllerBox")), QStringList{"<Select Controller>"});
    QVERIFY(!d->findChild<QPushButton *>("applyButton")->isEnabled());
}

void tst_DefaultImporter::downloadRebuildsLists()
{
    // The server's tree lies beside the data folder, so its files can reach the lists only by
    // being downloaded.
    const QString root = work->filePath("server");
    QVERIFY(writeFile(root + "/downloads/cv/index.html", listing({"Zeta/", "PAS/"})));
    QVERIFY(writeFile(root + "/downloads/cv/Zeta/index.html", listing({"z1.xml"})));
    QVERIFY(writeFile(root + "/downloads/cv/Zeta/z1.xml", document({{TorqueUpRamp, 12}})));
    QVERIFY(writeFile(root + "/downloads/cv/PAS/index.html", listing({"Torque_B.xml"})));
    QVERIFY(writeFile(root + "/downloads/cv/PAS/Torque_B.xml",
                      document({{MotorStallTimeout, 500}})));
    LocalHttpsServer server(root);
    QVERIFY2(server.start(), qPrintable(server.lastError()));
    // The preferences file lies in the temporary folder as well, through the current directory, so
    // the user's own settings are not touched.
    QSettings settings(QStringLiteral("resources/preferences.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("downloadHost"), server.host());
    settings.setValue(QStringLiteral("downloadExtraCaFile"), server.caFile());
    // Writes the values to disk now, so that another QSettings object or a direct read of the file
    // sees them.
    settings.sync();

    auto d = open();
    QSignalSpy downloaded(d.get(), &DefaultImporter::dataDownloaded);
    // The choice is made before the download so that the test can see it return after the lists
    // are rebuilt.
    box(d.get(), "manufacturerBox")->setCurrentText("Acme");
    box(d.get(), "modelBox")->setCurrentText("M1.xml");
    script->expectMessage();
    QTest::mouseClick(d->findChild<QPushButton *>("downloadButton"), Qt::LeftButton);
    // wait() counts only signals that arrive after it begins, so the download must finish from the
    // event loop and not within the click.
    QVERIFY2(downloaded.wait(30000), "the download of M1.xml did not end in 30 s");
    QCOMPARE(script->messageTitles(), QStringList{"Parameter Files Download Complete"});
    // The download adds to the folder: Zeta is new, and the local entries the server does not list
    // are still there.
    QCOMPARE(items(box(d.get(), "manufacturerBox")),
             (QStringList{"<Select Manufacturer>", "Acme", "notes.txt", "pas", "Zeta"}));
    // The earlier choice is selected again.
    QCOMPARE(box(d.get(), "manufacturerBox")->currentText(), QStringLiteral("Acme"));
    QCOMPARE(box(d.get(), "modelBox")->currentText(), QStringLiteral("M1.xml"));
    // The main window's pedal-sensor list follows the new PAS folder.
    QCOMPARE(items(pasBox), (QStringList{" ", "Cadence", "Torque B"}));
    QCOMPARE(downloaded.size(), 1);
}

// These tests create widgets, so they need the full application object, unlike tests without a
// GUI.
QTEST_MAIN(tst_DefaultImporter)
#include "tst_defaultimporter.moc"
