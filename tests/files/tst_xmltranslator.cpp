/*
 * Checks the writing and reading of parameter files: the document format, the export choices, the
 * normal and advanced imports with their dialogs, and which registers an import may change. A
 * fresh device and translator serve each test, while the script answers message boxes and file
 * dialogs from queues that must be filled before the slot runs, in the order the dialogs appear.
 * An import is all or nothing for a malformed document, but skips excluded or unknown addresses
 * and applies the rest. The tests mostly compare raw values, the integers stored in the file, and
 * not scaled ones.
 */
#include "xmltranslator.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "exchangewait.h"
#include "modelfixture.h"
#include "parameter.h"
#include "parameterheader.h"
#include "uiseamscript.h"

#include <QBuffer>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtTest>

#include <memory>

namespace {

// Level 3 makes it the probe for what the normal export and import must leave alone.
constexpr int DeadTime = 3;          // plain, level 3
constexpr int MotorStallTimeout = 63; // plain, level 0, max 5000
constexpr int PhaseCurrentGainBlue = 14; // plain, level 3
// Holds the revision times 1000, so 6019 reads as 6.019. It is read-only, yet the All and
// Controller exports include it.
constexpr int FirmwareRevision = 256;

// A small dictionary (keyed by address) with one parameter of each kind the notes tell apart.
const QByteArray fixtureDictionary = R"({
 "3": {"name": "Dead Time", "address": 3, "read": true, "write": true, "saved": true,
       "type": "independent", "accessLevel": 3, "units": "ns", "scale": 1},
 "4": {"name": "Baud Rate", "address": 4, "read": true, "write": true, "saved": true,
       "type": "enum", "accessLevel": 0, "units": "kbps", "scale": 1,
       "enumDefs": {"96": "9600", "1152": "115200"}},
 "5": {"name": "Brake & Coast", "address": 5, "read": true, "write": true, "saved": true,
       "type": "enum", "accessLevel": 1, "scale": 1, "enumDefs": {"0": "Off", "1": ""}},
 "6": {"name": "HW Configuration Vector", "address": 6, "read": true, "write": true,
       "saved": true, "type": "bit vector", "accessLevel": 2, "scale": 1,
       "bitDefs": {"0": "Current Sensor Polarity", "1": "Low Side Current Sensing",
                   "2": "Inverted Gate Drive", "11": "Hall Pull-ups Enabled"}},
 "7": {"name": "Current Regulator Kp", "address": 7, "read": true, "write": true,
       "saved": true, "type": "independent", "accessLevel": 0, "scale": 4096},
 "9": {"name": "Trim Angle", "address": 9, "read": true, "write": true, "saved": true,
       "type": "independent", "accessLevel": 0, "units": "deg", "scale": "1.0",
       "isSigned": true},
 "12": {"name": "Odometer", "address": 12, "read": true, "write": true, "saved": true,
       "type": "independent", "accessLevel": 0, "units": "m", "scale": 0.01},
 "256": {"name": "Software Revision Level", "address": 256, "read": true, "write": false,
       "saved": true, "type": "independent", "accessLevel": 0, "scale": 1000, "decimals": 3},
 "300": {"name": "Live Value", "address": 300, "read": true, "write": false, "saved": false,
       "type": "independent", "accessLevel": 0, "scale": 1},
 "509": {"name": "Parameter Access Code", "address": 509, "read": true, "write": true,
       "saved": false, "type": "independent", "accessLevel": 0, "scale": 1},
 "512": {"name": "Extended Setting", "address": 512, "read": true, "write": true,
        "saved": true, "type": "independent", "accessLevel": 0, "scale": 1}
})";

// The "All" export of the fixture, written by hand from the file format.
const QByteArray goldenAll =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ArrayOfSerializableParameter xmlns:xsi=\"https://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"https://www.w3.org/2001/XMLSchema\">\n"
    "    <SerializableParameter>\n"
    "        <Address>4</Address>\n"
    "        <Value>1152</Value>\n"
    "        <Notes>Baud Rate: 1152[115200 kbps]</Notes>\n"
    "    </SerializableParameter>\n"
    "    <SerializableParameter>\n"
    "        <Address>5</Address>\n"
    "        <Value>1</Value>\n"
    "        <Notes>Brake &amp; Coast: 1[not defined] Level 1</Notes>\n"
    "    </SerializableParameter>\n"
    "    <SerializableParameter>\n"
    "        <Address>6</Address>\n"
    "        <Value>2082</Value>\n"
    "        <Notes>HW Configuration Vector:  Level 2\n"
    "\t\t\t0  - 0 [Current Sensor Polarity]\n"
    "\t\t\t1  - 1 [Low Side Current Sensing]\n"
    "\t\t\t2  - 0 [Inverted Gate Drive]\n"
    "\t\t\t3  - 0 []\n"
    "\t\t\t4  - 0 []\n"
    "\t\t\t5  - 0 []\n"
    "\t\t\t6  - 0 []\n"
    "\t\t\t7  - 0 []\n"
    "\t\t\t8  - 0 []\n"
    "\t\t\t9  - 0 []\n"
    "\t\t\t10 - 0 []\n"
    "\t\t\t11 - 1 [Hall Pull-ups Enabled]\n"
    "\t\t\t12 - 0 []\n"
    "\t\t\t13 - 0 []\n"
    "\t\t\t14 - 0 []\n"
    "\t\t\t15 - 0 []\n"
    "\t\t</Notes>\n"
    "    </SerializableParameter>\n"
    "    <SerializableParameter>\n"
    "        <Address>7</Address>\n"
    "        <Value>3064</Value>\n"
    "        <Notes>Current Regulator Kp: 0.75 (scale = 4096)</Notes>\n"
    "    </SerializableParameter>\n"
    "    <SerializableParameter>\n"
    "        <Address>9</Address>\n"
    "        <Value>-5</Value>\n"
    "        <Notes>Trim Angle: -5 deg (scale = 1.0)</Notes>\n"
    "    </SerializableParameter>\n"
    "    <SerializableParameter>\n"
    "        <Address>12</Address>\n"
    "        <Value>20000</Value>\n"
    "        <Notes>Odometer: 2e+06 m (scale = 0.01)</Notes>\n"
    "    </SerializableParameter>\n"
    "    <SerializableParameter>\n"
    "        <Address>256</Address>\n"
    "        <Value>6019</Value>\n"
    "        <Notes>Software Revision Level: 6.019 (scale = 1000)</Notes>\n"
    "    </SerializableParameter>\n"
    "    <SerializableParameter>\n"
    "        <Address>512</Address>\n"
    "        <Value>7</Value>\n"
    "        <Notes>Extended Setting: 7</Notes>\n"
    "    </SerializableParameter>\n"
    "</ArrayOfSerializableParameter>\n";

// Builds a bare document without namespace declarations and with a dummy note, which the import
// does not need. Address and value go in as given, without XML escaping, so callers pass plain
// numbers as text.
QByteArray document(const QList<QPair<QString, QString>> &entries)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ArrayOfSerializableParameter>\n";
    for (const auto &e : entries) {
        xml += "<SerializableParameter><Address>" + e.first.toUtf8() + "</Address><Value>"
            + e.second.toUtf8() + "</Value><Notes>n</Notes></SerializableParameter>\n";
    }
    return xml + "</ArrayOfSerializableParameter>\n";
}

// Reads the addresses back with the translator's own parser, in document order. A document that
// fails to parse gives an empty list, the same as one without entries, so a check that an address
// is absent needs another that something is present.
QList<int> addressesOf(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    QVector<XMLTranslator::Entry> entries;
    if (!XMLTranslator::parseDocument(&reader, &entries))
        return {};
    QList<int> addresses;
    for (const auto &e : entries)
        addresses << e.first;
    return addresses;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class tst_XMLTranslator : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void goldenAllExport();
    void technicianNotes();
    void exportSlots();
    void exportCancelled();
    void exportFileCannotBeOpened();
    void exportTypes_data();
    void exportTypes();

    void normalImportLeavesLevel3();
    void advancedImportAfterRead_data();
    void advancedImportAfterRead();
    void restoreAfterImportKeepsOtherEdits_data();
    void restoreAfterImportKeepsOtherEdits();
    void neverApplied_data();
    void neverApplied();
    void modelFixups_data();
    void modelFixups();
    void badDocuments_data();
    void badDocuments();
    void encodings_data();
    void encodings();
    void unknownAddressSkipped();
    void importDialogs();
    void initialValues();

private:
    void readController();
    QString exportWith(void (XMLTranslator::*slot)(), QMessageBox::StandardButton answer,
                       const QString &name);

    QTemporaryDir dir;
    // translator works on this object through a plain pointer, so device has to be created before
    // it and destroyed after it.
    std::unique_ptr<Corvane> device;
    std::unique_ptr<XMLTranslator> translator;
    std::unique_ptr<UiSeamScript> script;
};

void tst_XMLTranslator::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir.isValid());
}

void tst_XMLTranslator::init()
{
    device = std::make_unique<Corvane>();
    translator = std::make_unique<XMLTranslator>(device.get());
    script = std::make_unique<UiSeamScript>();
}

void tst_XMLTranslator::cleanup()
{
    // An answer still waiting means that an expected box or file dialog did not open, so this
    // catches a missing dialog in each test.
    QCOMPARE(script->pendingMessages(), 0);
    QCOMPARE(script->pendingFiles(), 0);
    script.reset();
    translator.reset();
    device.reset();
}

// A full read from the simulated controller: the device model is validated and keeps the
// first-read values.
void tst_XMLTranslator::readController()
{
    ControllerSim sim;
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    // Gains and ratings the scales divide by; the rest reads 0.
    QVERIFY(sim.setRegister(0, 60));
    QVERIFY(sim.setRegister(15, 256));
    QVERIFY(sim.setRegister(19, 1024));
    QVERIFY(sim.setRegister(70, 48));
    QVERIFY(sim.setRegister(124, 256));
    QVERIFY(sim.setRegister(DeadTime, 500));
    QVERIFY(sim.setRegister(MotorStallTimeout, 400));
    QVERIFY(sim.setRegister(FirmwareRevision, 6019));
    CorvaneCom com(device.get());
    // The simulator's path is used as the port name, so the read runs through the ordinary
    // communication code.
    com.setCurrentPortName(sim.portPath());
    com.setBaseTimeout(40);
    // The spy has to exist before readAll starts, or an early completion signal would be missed.
    QSignalSpy done(&com, &CorvaneCom::readAllComplete);
    com.readAll();
    QVERIFY(waitOnExchangeFor(done, &com, &sim, QStringLiteral("the full read")));
    QVERIFY(device->isValidated());
    // From here on restoreFirstReadValues can bring back the values just read, such as 500 for the
    // dead time and 400 for the stall timeout.
    device->takeFirstReadSnapshot();
    QCOMPARE(device->getParameter(DeadTime)->getRawValue(), 500);
}

// Runs one export slot with its two dialogs answered: first the message box, then the file dialog.
// The path comes back whether or not the slot wrote the file, so callers read the file to find
// out. A cancelled export does not fit here, as it would leave the file answer in the queue and
// fail in cleanup.
QString tst_XMLTranslator::exportWith(void (XMLTranslator::*slot)(),
                                      QMessageBox::StandardButton answer, const QString &name)
{
    const QString path = dir.filePath(name);
    // Without this a file left by an earlier test could pass for the new export.
    QFile::remove(path);
    script->expectMessage(answer);
    script->expectFile(path);
    (translator.get()->*slot)();
    return path;
}

void tst_XMLTranslator::goldenAllExport()
{
    ModelFixture fixture(fixtureDictionary);
    QVERIFY(fixture.parsed);
    QCOMPARE(fixture.parameters.size(), 11);
    // 3, 300 and 509 get values as well but must not appear in the golden text: the first is level
    // 3, the other two are marked as not saved. 0x0822 is 2082 and has bits 1, 5 and 11 set; the
    // notes show bits 1 and 11 as 1, while bit 5, which has no definition, is listed as 0. The
    // value itself keeps all three bits.
    const QList<QPair<int, int>> raws = {{3, 1000}, {4, 1152}, {5, 1},   {6, 0x0822},
                                         {7, 3064}, {9, -5},   {12, 20000}, {256, 6019},
                                         {300, 9},  {509, 3},  {512, 7}};
    for (const auto &r : raws)
        fixture.p(r.first)->setRawValue(r.second);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.setAutoFormatting(true);
    // The notes divide the raw value by the scale: 3064 / 4096 is 0.748 and shows as 0.75, and
    // 20000 / 0.01 shows as 2e+06. A scale given as the text 1.0 is printed as it stands, while
    // the number 1 adds no scale at all.
    XMLTranslator::writeDocument(&writer, fixture.parameters, false, XMLTranslator::ExportAll);
    QCOMPARE(QString::fromUtf8(out), QString::fromUtf8(goldenAll));
}

void tst_XMLTranslator::technicianNotes()
{
    ModelFixture fixture(fixtureDictionary);
    fixture.p(DeadTime)->setRawValue(1000);
    QCOMPARE(XMLTranslator::notesText(fixture.p(DeadTime)),
             QStringLiteral("Dead Time: 1000 ns Level 3"));
    // 12 is not among the defined rates 96 and 1152, so the note says so but keeps the unit inside
    // the brackets. Level 0 adds no level text.
    fixture.p(4)->setRawValue(12);
    QCOMPARE(XMLTranslator::notesText(fixture.p(4)),
             QStringLiteral("Baud Rate: 12[not defined kbps]"));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    // The flag that was false for the golden export lets level 3 in, so 3 now joins the list. The
    // unsaved 300 and 509 stay out.
    XMLTranslator::writeDocument(&writer, fixture.parameters, true, XMLTranslator::ExportAll);
    QCOMPARE(addressesOf(out), (QList<int>{3, 4, 5, 6, 7, 9, 12, 256, 512}));
}

void tst_XMLTranslator::exportSlots()
{
    QSignalSpy dialog(translator.get(), &XMLTranslator::dialogOpened);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path =
        exportWith(&XMLTranslator::exportToXML, XMLTranslator::AllAnswer, "all.xml");

    QCOMPARE(script->messages().size(), 1);
    const UiSeam::MessageRequest &box = script->messages().first();
    QCOMPARE(box.title, QStringLiteral("Select Export Type"));
    QCOMPARE(box.text, QStringLiteral("Select the type of parameters for the export."));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.parent, nullptr);
    QCOMPARE(box.styleSheet, QStringLiteral("QLabel{min-width: 440px;}"));
    // The three export types are custom buttons; Cancel is the one standard button beside them.
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));
    QStringList labels;
    for (const UiSeam::MessageButton &b : box.customButtons) {
        labels << b.text;
        QCOMPARE(b.role, QMessageBox::AcceptRole);
    }
    QCOMPARE(labels, (QStringList{"All", "Controller", "Motor"}));
    QCOMPARE(box.customButtons.at(2).toolTip,
             QStringLiteral("Export only parameters that are specific to this particular motor "
                            "setup."));

    QCOMPARE(script->fileRequests().size(), 1);
    const UiSeam::FileRequest &file = script->fileRequests().first();
    QCOMPARE(file.kind, UiSeam::FileDialogKind::Save);
    QCOMPARE(file.caption, QStringLiteral("Export to XML File"));
    QCOMPARE(file.directory, documents);
    QCOMPARE(file.filter, QStringLiteral("XML files (*.xml);;Any files (*.*)"));
    QCOMPARE(file.defaultSuffix, QStringLiteral("xml"));
    // dialogOpened brackets the file dialog, true before and false after; the message box before
    // it sends nothing, as exportCancelled shows.
    QCOMPARE(dialog.size(), 2);
    QCOMPARE(dialog.at(0).at(0).toBool(), true);
    QCOMPARE(dialog.at(1).at(0).toBool(), false);
    // The folder of the chosen file is remembered, and the technician export below must start
    // there instead of in the documents folder.
    QCOMPARE(translator->getExportFolder(), dir.path());

    const QByteArray xml = readFile(path);
    QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<ArrayOfSerializableParameter xmlns:xsi="));
    QVERIFY(xml.contains("<Notes>Baud Rate: 0[not defined kbps]</Notes>"));
    const QList<int> all = addressesOf(xml);
    QVERIFY(all.contains(FirmwareRevision));
    QVERIFY(!all.contains(DeadTime));

    // The technician export asks first, then writes level 3 as well; a name the user typed
    // with another extension is kept as it is.
    script->clear();
    const QString tech =
        exportWith(&XMLTranslator::technican_exportToXML, QMessageBox::Ok, "tech.XML");
    // The script was cleared above, so first() is the technician export's own box and not the type
    // selection of the first export.
    const UiSeam::MessageRequest &note = script->messages().first();
    QCOMPARE(note.title, QStringLiteral("Usage Note"));
    QCOMPARE(note.buttons, QMessageBox::Cancel | QMessageBox::Ok);
    QCOMPARE(note.defaultButton, QMessageBox::Cancel);
    QCOMPARE(script->fileRequests().first().directory, dir.path());
    QVERIFY(addressesOf(readFile(tech)).contains(DeadTime));
}

void tst_XMLTranslator::exportCancelled()
{
    QSignalSpy dialog(translator.get(), &XMLTranslator::dialogOpened);
    script->expectMessage(QMessageBox::Cancel);
    translator->exportToXML(); // no file dialog may follow
    script->expectMessage(QMessageBox::Cancel);
    translator->technican_exportToXML();
    // Neither cancelled box led to a file dialog, so no signal was sent.
    QCOMPARE(dialog.size(), 0);
    script->expectMessage(XMLTranslator::MotorAnswer);
    // An empty name stands for a cancelled file dialog. The pair of signals still has to arrive,
    // so that listeners are told the dialog has ended.
    script->expectFile(QString());
    translator->exportToXML();
    QCOMPARE(dialog.size(), 2);
    QCOMPARE(script->messages().size(), 3);
}

void tst_XMLTranslator::exportFileCannotBeOpened()
{
    // Two message answers are queued around the file: the type selection takes the first, the
    // error box the second.
    script->expectMessage(XMLTranslator::AllAnswer);
    // The parent folder does not exist, and opening a file for writing does not create it.
    script->expectFile(dir.filePath("missing/folder/x.xml"));
    script->expectMessage();
    translator->exportToXML();
    QCOMPARE(script->messageTitles().last(), QStringLiteral("Error"));
    QCOMPARE(script->messageTexts().last(), QStringLiteral("Failed to open/create XML file..."));
    QCOMPARE(script->messages().last().icon, QMessageBox::Critical);
    QCOMPARE(translator->getExportFolder(), dir.filePath("missing/folder"));
}

void tst_XMLTranslator::exportTypes_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("firmware");
    QTest::newRow("motor") << int(XMLTranslator::MotorAnswer) << 6019;
    // 5999 and 6000 sit on either side of the revision from which a controller export includes
    // addresses from 512 up.
    QTest::newRow("controller 5999") << int(XMLTranslator::ControllerAnswer) << 5999;
    QTest::newRow("controller 6000") << int(XMLTranslator::ControllerAnswer) << 6000;
    QTest::newRow("all") << int(XMLTranslator::AllAnswer) << 6019;
}

void tst_XMLTranslator::exportTypes()
{
    QFETCH(int, answer);
    QFETCH(int, firmware);
    device->getParameter(FirmwareRevision)->setRawValue(firmware);
    const QString path = exportWith(&XMLTranslator::exportToXML,
                                    QMessageBox::StandardButton(answer), "type.xml");
    const QList<int> addresses = addressesOf(readFile(path));
    // An empty list would make the loop below pass without checking anything, and it is also what
    // an unreadable file gives.
    QVERIFY(!addresses.isEmpty());
    for (int a : addresses) {
        const Parameter *p = device->getParameter(a);
        QVERIFY2(!nonExportableAddresses.contains(a), qPrintable(QString::number(a)));
        QVERIFY2(p->getAccessLevel() != 3, qPrintable(QString::number(a)));
        QVERIFY(p->isWritable() || a == FirmwareRevision);
        if (answer == XMLTranslator::MotorAnswer) {
            QVERIFY(motorParameterAddresses.contains(a));
        } else if (answer == XMLTranslator::ControllerAnswer) {
            QVERIFY(!motorParameterAddresses.contains(a));
            // The controller export leaves out 257 to 511 at both revisions. At 5999 it stops at
            // 256, so 1919 is missing; at 6000 the addresses from 512 up come in, and 1919 with
            // them.
            QVERIFY(firmware >= 6000 ? (a <= 256 || a >= 512) : a <= 256);
        }
    }
    const bool motor = answer == XMLTranslator::MotorAnswer;
    QCOMPARE(addresses.contains(FirmwareRevision), !motor);
    // Address 7 belongs to the motor set, so the Controller export alone lacks it; 63 and 1919 are
    // not motor parameters, and the Motor export lacks them.
    QCOMPARE(addresses.contains(7), answer != XMLTranslator::ControllerAnswer); // Kp
    QCOMPARE(addresses.contains(MotorStallTimeout), !motor);
    QCOMPARE(addresses.contains(1919), !motor && firmware >= 6000);
    if (answer == XMLTranslator::AllAnswer)
        QCOMPARE(addresses.contains(300), device->getParameter(300)->isWritable());
}

void tst_XMLTranslator::normalImportLeavesLevel3()
{
    // These two values go into the file. The ones set after the export differ, so the import must
    // turn the stall timeout from 200 into 900, while the dead time stays at 100 and does not go
    // back to 700.
    device->getParameter(DeadTime)->setRawValue(700);
    device->getParameter(MotorStallTimeout)->setRawValue(900);
    const QString path =
        exportWith(&XMLTranslator::technican_exportToXML, QMessageBox::Ok, "tech.xml");
    QVERIFY(addressesOf(readFile(path)).contains(DeadTime));

    device->getParameter(DeadTime)->setRawValue(100);
    device->getParameter(MotorStallTimeout)->setRawValue(200);
    QMap<int, int> level3Before;
    // All level 3 values are recorded, not just the dead time, because none of them may change,
    // whichever of them the file holds.
    for (Parameter *p : device->getParameters()) {
        if (p->getAccessLevel() == 3)
            level3Before.insert(p->getAddress(), p->getRawValue());
    }
    QSignalSpy dialog(translator.get(), &XMLTranslator::dialogOpened);
    script->expectFile(path);
    translator->importFromXML();
    QCOMPARE(dialog.size(), 2);
    QCOMPARE(script->fileRequests().last().caption, QStringLiteral("XML File to Import"));
    QCOMPARE(script->fileRequests().last().kind, UiSeam::FileDialogKind::Open);
    QCOMPARE(device->getParameter(MotorStallTimeout)->getRawValue(), 900);
    for (auto it = level3Before.cbegin(); it != level3Before.cend(); ++it)
        QCOMPARE(device->getParameter(it.key())->getRawValue(), it.value());
}

void tst_XMLTranslator::advancedImportAfterRead_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("deadTime");
    QTest::addColumn<int>("stallTimeout");
    // Read values 500 and 400, file values 700 and 900.
    QTest::newRow("ok keeps the file") << int(QMessageBox::Ok) << 700 << 900;
    QTest::newRow("restore all") << int(XMLTranslator::RestoreAllAnswer) << 500 << 400;
    // The dead time is level 3 and goes back to 500, while the stall timeout is level 0 and keeps
    // the file's 900.
    QTest::newRow("restore level 3") << int(XMLTranslator::RestoreLevel3Answer) << 500 << 900;
}

void tst_XMLTranslator::advancedImportAfterRead()
{
    QFETCH(int, answer);
    QFETCH(int, deadTime);
    QFETCH(int, stallTimeout);
    readController();
    // A failed check inside readController leaves that helper but not this test, so the test has
    // to stop itself.
    if (QTest::currentTestFailed())
        return;
    device->getParameter(DeadTime)->setValue(700);
    device->getParameter(MotorStallTimeout)->setValue(900);
    const QString path =
        exportWith(&XMLTranslator::technican_exportToXML, QMessageBox::Ok, "tech.xml");
    // With the read values back in place, the import changes both parameters, and the dead time
    // going from 500 to 700 is what sets off the level 3 warning.
    device->restoreFirstReadValues();
    QCOMPARE(device->getParameter(DeadTime)->getRawValue(), 500);
    script->clear();

    // Message answers and file answers are separate queues. The caution takes the first message
    // answer; the level 3 warning, which opens once the file has been applied, takes the second.
    script->expectMessage(QMessageBox::Ok);
    script->expectFile(path);
    script->expectMessage(QMessageBox::StandardButton(answer));
    translator->advanced_importFromXML();
    QCOMPARE(script->messages().size(), 2);
    const UiSeam::MessageRequest &caution = script->messages().at(0);
    QCOMPARE(caution.title, QStringLiteral("Caution!"));
    QCOMPARE(caution.icon, QMessageBox::Warning);
    QCOMPARE(caution.defaultButton, QMessageBox::Cancel);
    const UiSeam::MessageRequest &level3 = script->messages().at(1);
    QCOMPARE(level3.title, QStringLiteral("Caution!"));
    QCOMPARE(level3.text,
             QStringLiteral("You have imported and changed one or more Level 3 parameters!"));
    QCOMPARE(level3.informativeText.count(QStringLiteral("\n\n")), 2);
    QCOMPARE(level3.customButtons.size(), 2);
    QCOMPARE(level3.customButtons.at(0).text, QStringLiteral("Restore All"));
    QCOMPARE(level3.customButtons.at(1).text, QStringLiteral("Restore Level 3 Only"));
    QCOMPARE(level3.customButtons.at(1).role, QMessageBox::ResetRole);
    QCOMPARE(level3.defaultButton, XMLTranslator::RestoreAllAnswer);
    QCOMPARE(level3.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(device->getParameter(DeadTime)->getRawValue(), deadTime);
    QCOMPARE(device->getParameter(MotorStallTimeout)->getRawValue(), stallTimeout);
}

void tst_XMLTranslator::restoreAfterImportKeepsOtherEdits_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("edited");
    QTest::addColumn<int>("editedWord");
    QTest::addColumn<bool>("fileHasEdited");
    QTest::addColumn<int>("expected");
    // Read: dead time (level 3) 500, stall timeout 400, blue phase current gain (level 3) 0.
    // The file: dead time 700, and 800 for the edited register where it has one.
    const int all = XMLTranslator::RestoreAllAnswer;
    const int level3 = XMLTranslator::RestoreLevel3Answer;
    QTest::newRow("restore all, the stall timeout edited, not in the file")
        << all << MotorStallTimeout << 900 << false << 900;
    // The gain is level 3 like the dead time, but the import did not touch it, so its 320 stays.
    QTest::newRow("restore level 3, a level-3 gain edited, not in the file")
        << level3 << PhaseCurrentGainBlue << 320 << false << 320;
    // The import turns 900 into 800, and Restore All must give back the 900 from before the
    // import, not the 400 read from the controller.
    QTest::newRow("restore all, the stall timeout edited, the file changed it too")
        << all << MotorStallTimeout << 900 << true << 900;
    // The stall timeout is level 0, so the level 3 restore leaves the file's 800 in place.
    QTest::newRow("restore level 3, the stall timeout edited, the file changed it too")
        << level3 << MotorStallTimeout << 900 << true << 800;
}

// The user's own unsaved edit, then an Advanced Import that changes a level-3 value: the restore
// buttons of the caution put back what the import changed (all of it, or its level-3 values), as
// it was before it; the user's edit that the file did not change stays, unsaved.
void tst_XMLTranslator::restoreAfterImportKeepsOtherEdits()
{
    QFETCH(int, answer);
    QFETCH(int, edited);
    QFETCH(int, editedWord);
    QFETCH(bool, fileHasEdited);
    QFETCH(int, expected);
    readController();
    if (QTest::currentTestFailed())
        return;
    // The edit comes after the full read, so it counts as unsaved, and before the import, whose
    // starting point is what the restore goes back to.
    device->getParameter(edited)->setRawValue(editedWord);
    QVERIFY(device->getModifiedParameters().contains(edited));
    QList<QPair<QString, QString>> entries = {{QString::number(DeadTime), "700"}};
    if (fileHasEdited)
        entries << qMakePair(QString::number(edited), QStringLiteral("800"));
    const QString path = dir.filePath(QStringLiteral("level3.xml"));
    QVERIFY(writeFile(path, document(entries)));

    script->expectMessage(QMessageBox::Ok);
    script->expectFile(path);
    script->expectMessage(QMessageBox::StandardButton(answer));
    translator->advanced_importFromXML();
    QCOMPARE(script->messages().size(), 2);
    QCOMPARE(script->messages().at(1).text,
             QStringLiteral("You have imported and changed one or more Level 3 parameters!"));
    QCOMPARE(device->getParameter(DeadTime)->getRawValue(), 500);
    // Back at the read value of 500, the dead time no longer counts as a change, while the edited
    // register still differs from its read value: 900 or 800 against 400, or 320 against 0.
    QVERIFY(!device->getModifiedParameters().contains(DeadTime));
    QCOMPARE(device->getParameter(edited)->getRawValue(), expected);
    QVERIFY(device->getModifiedParameters().contains(edited));
}

void tst_XMLTranslator::neverApplied_data()
{
    QTest::addColumn<int>("address");
    // The import skips these even when a file names them. 508 to 511 directly follow the command
    // block added below, which starts at 473.
    for (int a : {67, 237, 238, 256, 508, 509, 510, 511, 1881, 2016, 2018, 2023, 2024, 2025})
        QTest::newRow(qPrintable(QString::number(a))) << a;
    // The command block: the live speed, torque and state commands, test and discovery modes,
    // the open-loop, remote and display commands, the read access code, the datalogger's arm.
    // The default-parameter and pedal-preset imports take files through this import too.
    for (int a = 473; a <= 507; ++a)
        QTest::newRow(qPrintable(QStringLiteral("command %1").arg(a))) << a;
}

void tst_XMLTranslator::neverApplied()
{
    QFETCH(int, address);
    const int before = device->getParameter(address)->getRawValue();
    const QString path = dir.filePath("never.xml");
    // The entry for the stall timeout comes after the excluded one: its 777 must arrive, which
    // shows that the file was read and that the excluded address was skipped without ending the
    // import.
    QVERIFY(writeFile(path, document({{QString::number(address), "1234"},
                                      {QString::number(MotorStallTimeout), "777"}})));
    translator->importFromXML(path);
    QCOMPARE(device->getParameter(address)->getRawValue(), before);
    QCOMPARE(device->getParameter(MotorStallTimeout)->getRawValue(), 777);
}

void tst_XMLTranslator::modelFixups_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QList<int>>("expected"); // 212, 174, 249, 248, 137, 193
    // Imported: 212 = 0x4001, 174 = 3, 249 = 2, 248 = 2, 137 = 0, 193 = 0.
    QTest::newRow("generic") << 0 << QList<int>{0x4001, 3, 2, 2, 0, 0};
    // Three registers end up different from the file for this model: 212 loses bit 14 (0x4001
    // becomes 0x0001), 249 goes from 2 to 0 and 248 from 2 to 4.
    QTest::newRow("hall copy") << -1 << QList<int>{0x0001, 3, 0, 4, 0, 0};
    // Here 212 keeps the file's value, while 174 goes from 3 to 1, 249 from 2 to 1 and 248 from 2
    // to 4; 137 and 193 change from 0 to 2 and 1.
    QTest::newRow("fault led, alt inputs") << 1 << QList<int>{0x4001, 1, 1, 4, 2, 1};
    QTest::newRow("hall copy, alt inputs") << 8 << QList<int>{0x0001, 3, 1, 4, 2, 1};
}

void tst_XMLTranslator::modelFixups()
{
    QFETCH(int, model);
    QFETCH(QList<int>, expected);
    // The model has to be set before the import, since the corrections depend on it.
    device->setControllerModel(model);
    QCOMPARE(device->getControllerModel().code, model);
    const QList<int> registers = {212, 174, 249, 248, 137, 193};
    const QString path = dir.filePath("fixups.xml");
    // 16385 is 0x4001. The file lists the addresses in ascending order, while registers has them
    // in the order of the expected values.
    QVERIFY(writeFile(path, document({{"137", "0"}, {"174", "3"}, {"193", "0"},
                                      {"212", "16385"}, {"248", "2"}, {"249", "2"}})));
    translator->importFromXML(path);
    for (int i = 0; i < registers.size(); ++i)
        QCOMPARE(device->getParameter(registers.at(i))->getRawValue(), expected.at(i));
}

void tst_XMLTranslator::badDocuments_data()
{
    QTest::addColumn<QByteArray>("xml");
    // A valid entry that all rows but the last place first. If the import applied entries as it
    // read them, 63 would become 777 before the fault was reached.
    const QByteArray good = "<SerializableParameter><Address>63</Address><Value>777</Value>"
                            "</SerializableParameter>";
    const QByteArray head = "<?xml version=\"1.0\"?><ArrayOfSerializableParameter>" + good;
    const QByteArray tail = "</ArrayOfSerializableParameter>";
    auto entry = [](const QByteArray &inner) {
        return "<SerializableParameter>" + inner + "</SerializableParameter>";
    };
    QTest::newRow("address not a number")
        << head + entry("<Address>x7</Address><Value>1</Value>") + tail;
    QTest::newRow("address not an integer")
        << head + entry("<Address>7.5</Address><Value>1</Value>") + tail;
    QTest::newRow("value not a number")
        << head + entry("<Address>7</Address><Value>ten</Value>") + tail;
    // 65535 is the largest 16-bit word, so 65536 is one too many.
    QTest::newRow("value above 16 bits")
        << head + entry("<Address>7</Address><Value>65536</Value>") + tail;
    // A minus sign is fine for a signed parameter, such as 144 with its -10 in the initial values,
    // but 63 is unsigned.
    QTest::newRow("negative into unsigned")
        << head + entry("<Address>63</Address><Value>-1</Value>") + tail;
    QTest::newRow("value beyond int")
        << head + entry("<Address>7</Address><Value>99999999999</Value>") + tail;
    QTest::newRow("missing address") << head + entry("<Value>1</Value>") + tail;
    QTest::newRow("lower-case address")
        << head + entry("<address>7</address><Value>1</Value>") + tail;
    QTest::newRow("missing value") << head + entry("<Address>7</Address>") + tail;
    QTest::newRow("nested element")
        << head + entry("<Address>7</Address><Value><b>1</b></Value>") + tail;
    QTest::newRow("truncated tail")
        << head + "<SerializableParameter><Address>7</Address><Val";
    // Its one entry is complete, but without the closing root tag the document may have been cut
    // off and is refused.
    QTest::newRow("no end of root") << head;
    QTest::newRow("not xml") << QByteArray("Address=63, Value=777");
}

// Every encoding an XML file may have, with either line end: the import reads the bytes the
// download check judged, whole, by a file name and from the menu.
void tst_XMLTranslator::encodings_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<bool>("crlf");
    // Four encodings with two line ends give eight rows. The UTF-16 ones carry a byte order mark
    // as well.
    for (const char *codec : {"UTF-8", "UTF-8 with BOM", "UTF-16LE", "UTF-16BE"}) {
        for (bool crlf : {false, true})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(codec).arg(crlf ? "CRLF" : "LF")))
                << QString::fromLatin1(codec) << crlf;
    }
}

void tst_XMLTranslator::encodings()
{
    QFETCH(QString, codec);
    QFETCH(bool, crlf);
    // Forty entries whose notes hold a letter beyond Latin-1 (U+010D), so that an odd byte
    // lost in a two-byte encoding shifts every one after it.
    const QString eol = crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    // The declaration names utf-16 for both byte orders; the mark at the start tells them apart.
    const bool utf16 = codec.startsWith(QLatin1String("UTF-16"));
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>")
                       .arg(utf16 ? QStringLiteral("utf-16") : QStringLiteral("utf-8"))
                   + eol + QStringLiteral("<ArrayOfSerializableParameter>") + eol;
    QMap<int, int> values;
    for (int i = 0; i < 40; ++i) {
        // Forty entries share the 16 addresses 157 to 172, so addresses repeat and the last entry
        // must win: 157 gets 1000, then 1016, then 1032. The map is overwritten in the same way
        // and so holds the expected result.
        const int address = 157 + (i % 16);
        values.insert(address, 1000 + i);
        text += QStringLiteral("  <SerializableParameter>") + eol
                + QStringLiteral("    <Address>%1</Address>").arg(address) + eol
                + QStringLiteral("    <Value>%1</Value>").arg(1000 + i) + eol
                + QStringLiteral("    <Notes>\u010Desk\u00E1 %1</Notes>").arg(i) + eol
                + QStringLiteral("  </SerializableParameter>") + eol;
    }
    text += QStringLiteral("</ArrayOfSerializableParameter>") + eol;
    QByteArray bytes;
    if (codec == QLatin1String("UTF-16LE") || codec == QLatin1String("UTF-16BE")) {
        const bool little = codec == QLatin1String("UTF-16LE");
        bytes = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        // Writes the two bytes of each UTF-16 unit in the chosen order. U+010D becomes 0D 01 in
        // little-endian; its 0D is also the code of a carriage return, so a line-end conversion on
        // the raw bytes could damage the text.
        for (const QChar c : text) {
            const char lo = char(c.unicode() & 0xFF);
            const char hi = char(c.unicode() >> 8);
            bytes.append(little ? lo : hi).append(little ? hi : lo);
        }
    } else {
        bytes = text.toUtf8();
        if (codec.endsWith(QLatin1String("BOM")))
            bytes.prepend("\xEF\xBB\xBF");
    }
    QVERIFY(XMLTranslator::isApplicableDefault(bytes, *device));
    const QString path = dir.filePath("encoded.xml");
    QVERIFY(writeFile(path, bytes));
    translator->importFromXML(path);
    QCOMPARE(script->messageTitles(), QStringList{});
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        QCOMPARE(device->getParameter(it.key())->getRawValue(), it.value());

    // Zeroed so that the second import, this time through the file dialog, has to write the values
    // again and cannot pass on what the first one left.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        device->getParameter(it.key())->setRawValue(0);
    script->expectFile(path);
    translator->importFromXML();
    QCOMPARE(script->messageTitles(), QStringList{});
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        QCOMPARE(device->getParameter(it.key())->getRawValue(), it.value());
}

void tst_XMLTranslator::badDocuments()
{
    QFETCH(QByteArray, xml);
    const QString path = dir.filePath("bad.xml");
    QVERIFY(writeFile(path, xml));
    // A copy of all raw values, so that a change anywhere shows, including in 63, which the valid
    // first entry would set to 777.
    QMap<int, int> before;
    for (Parameter *p : device->getParameters())
        before.insert(p->getAddress(), p->getRawValue());
    script->expectMessage();
    translator->importFromXML(path);
    QCOMPARE(script->messageTitles(), QStringList{"Error"});
    QCOMPARE(script->messageTexts(), QStringList{"Failed to parse XML file..."});
    for (Parameter *p : device->getParameters())
        QCOMPARE(p->getRawValue(), before.value(p->getAddress()));
    // The same verdict on a downloaded copy, which then does not replace a local one.
    QVERIFY(!XMLTranslator::isApplicableDefault(xml, *device));

    // From the menu as well.
    script->clear();
    script->expectFile(path);
    script->expectMessage();
    translator->importFromXML();
    QCOMPARE(script->messageTexts(), QStringList{"Failed to parse XML file..."});
    QCOMPARE(device->getParameter(MotorStallTimeout)->getRawValue(),
             before.value(MotorStallTimeout));
}

void tst_XMLTranslator::unknownAddressSkipped()
{
    // getParameter(-1) gives a parameter object although -1 is no real address. The entry for 3000
    // must not write its 55 there, and the entry for 63 behind it must still be applied.
    const int placeholderBefore = device->getParameter(-1)->getRawValue();
    translator->importXmlFromWeb(document({{"3000", "55"}, {"63", "321"}}));
    QCOMPARE(device->getParameter(MotorStallTimeout)->getRawValue(), 321);
    QCOMPARE(device->getParameter(-1)->getRawValue(), placeholderBefore);
}

void tst_XMLTranslator::importDialogs()
{
    QSignalSpy dialog(translator.get(), &XMLTranslator::dialogOpened);
    script->expectFile(QString());
    translator->importFromXML(); // cancelled: nothing else
    QCOMPARE(dialog.size(), 2);

    script->expectMessage(QMessageBox::Cancel);
    translator->advanced_importFromXML(); // no file dialog after a cancelled caution
    // Still 2, since the cancelled caution comes before the file dialog.
    QCOMPARE(dialog.size(), 2);

    script->expectFile(dir.filePath("does-not-exist.xml"));
    script->expectMessage();
    translator->importFromXML();
    QCOMPARE(script->messageTexts().last(), QStringLiteral("Failed to open XML file..."));

    script->expectMessage();
    // With a file name given there is no dialog, so no file answer is queued; the error box still
    // appears.
    translator->importFromXML(dir.filePath("does-not-exist.xml"));
    QCOMPARE(script->messageTitles().last(), QStringLiteral("Error"));
    QCOMPARE(script->messageTexts().last(), QStringLiteral("Failed to open XML file..."));
}

void tst_XMLTranslator::initialValues()
{
    QFile file(QStringLiteral(":/InitialValues.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<int> addresses = addressesOf(file.readAll());
    QCOMPARE(addresses.size(), 306);
    QCOMPARE(addresses.first(), 0);
    QCOMPARE(addresses.last(), 2025);
    // Strictly rising, which also rules out an address given twice.
    for (int i = 1; i < addresses.size(); ++i)
        QVERIFY(addresses.at(i - 1) < addresses.at(i));

    // The start-up import: values from the dictionary's defaults, no box.
    translator->importFromXML(QStringLiteral(":/InitialValues.xml"));
    QCOMPARE(device->getParameter(MotorStallTimeout)->getRawValue(), 500);
    QCOMPARE(device->getParameter(144)->getRawValue(), -10);
    // Loading the defaults must not count as the user's unsaved edits.
    QCOMPARE(device->getModifiedParameters().size(), 0);
}

QTEST_MAIN(tst_XMLTranslator)
#include "tst_xmltranslator.moc"
