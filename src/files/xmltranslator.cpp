#include "xmltranslator.h"

#include "bitvector.h"
#include "corvane.h"
#include "parameter.h"
#include "parameterheader.h"
#include "uiseam.h"
#include "wholefile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QStandardPaths>
#include <QWidget>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>

static void initFilesResources()
{
    Q_INIT_RESOURCE(files);
}

namespace {

constexpr int FirmwareRevisionRegister = 256;
// Raw value of register 256 from which controllers carry their settings from 512 up.
constexpr int FirstV6Firmware = 6000;
constexpr int LastBaseRegister = 511;
constexpr int FeatureBitsRegister = 212;
constexpr int MoreFeatureBitsRegister = 174;
constexpr int RegenBrakeSourceRegister = 249;
constexpr int CutoffBrakeSourceRegister = 248;
constexpr int MotorTemperatureSourceRegister = 137;
constexpr int WheelSpeedSourceRegister = 193;

const QString FileFilter = QStringLiteral("XML files (*.xml);;Any files (*.*)");
const QString ErrorTitle = QStringLiteral("Error");

// Identity, revision and command registers: a file never changes them, whatever it holds.
// Covers every register no export writes as well, so a crafted file cannot queue the access
// code or the bootloader entry for the next Save.
const QList<int> neverAppliedAddresses = {
    67, 237, 238, 256, 508, 509, 510, 511, 1881, 2016, 2017, 2018, 2023, 2024, 2025, 2026,
};

// The controller's command block, from Speed Command to Arm Datalogger: what the motor is told
// to do now (speed, torque and state commands, test and motor discovery modes, open-loop
// drive), the commands of a remote unit or display, the read access code. An "All" export
// holds them as the unit held them at that moment (a motor turning, a discovery running);
// applied to another unit they would be written and flashed by its next Save. Settings are
// never among them; the Dev Screen and the autotune write them on their own.
constexpr int FirstCommandRegister = 473;
constexpr int LastCommandRegister = 507;

QString levelSuffix(int level)
{
    return level == 0 ? QString() : QStringLiteral(" Level ") + QString::number(level);
}

bool readInt(const QString &text, int *value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok)
        *value = v;
    return ok;
}

} // namespace

XMLTranslator::XMLTranslator(Corvane *device, QWidget *parent)
    : QObject(parent),
      device(device),
      exportFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
{
    initFilesResources();
}

XMLTranslator::~XMLTranslator()
{
    delete importFile;
}

QWidget *XMLTranslator::parentWidget() const
{
    return qobject_cast<QWidget *>(parent());
}

bool XMLTranslator::isNeverApplied(int address)
{
    return neverAppliedAddresses.contains(address)
        || (address >= FirstCommandRegister && address <= LastCommandRegister);
}

// ---- export ----

void XMLTranslator::exportToXML()
{
    UiSeam::MessageRequest box;
    box.styleSheet = QStringLiteral("QLabel{min-width: 440px;}");
    box.title = QStringLiteral("Select Export Type");
    box.text = QStringLiteral("Select the type of parameters for the export.");
    box.informativeText = QStringLiteral(
        "<table>"
        "<tr><td><b>Motor</b></td><td>Export the current motor tuning parameters.</td></tr>"
        "<tr><td><b>Controller</b>&nbsp;&nbsp;&nbsp;</td>"
        "<td>Export all controller settings apart from the motor tuning.</td></tr>"
        "<tr><td><b>All</b></td><td>Export all parameters.</td></tr>"
        "</table>");
    box.customButtons = {
        {QStringLiteral("All"), QMessageBox::AcceptRole, QStringLiteral("Export all parameters."),
         AllAnswer},
        {QStringLiteral("Controller"), QMessageBox::AcceptRole,
         QStringLiteral("Export only parameters that are unrelated to which particular motor is "
                        "being used."),
         ControllerAnswer},
        {QStringLiteral("Motor"), QMessageBox::AcceptRole,
         QStringLiteral("Export only parameters that are specific to this particular motor "
                        "setup."),
         MotorAnswer},
    };
    box.buttons = QMessageBox::Cancel;
    const QMessageBox::StandardButton answer = UiSeam::message(box);
    int type = -1;
    if (answer == AllAnswer)
        type = ExportAll;
    else if (answer == ControllerAnswer)
        type = ExportController;
    else if (answer == MotorAnswer)
        type = ExportMotor;
    if (type < 0)
        return;
    finishExport(openExportFile(), false, type);
}

void XMLTranslator::technican_exportToXML()
{
    UiSeam::MessageRequest box;
    box.title = QStringLiteral("Usage Note");
    box.text = QStringLiteral("This feature will export all parameters from the controller "
                              "settings, including protected Level 3 parameters that are not "
                              "intended for typical user modification.");
    box.informativeText = QStringLiteral("This exported file can be useful for more advanced "
                                         "controller troubleshooting needs under the guidance of "
                                         "Ostrel Technologies.");
    box.buttons = QMessageBox::Cancel | QMessageBox::Ok;
    box.defaultButton = QMessageBox::Cancel;
    if (UiSeam::message(box) != QMessageBox::Ok)
        return;
    finishExport(openExportFile(), true, ExportAll);
}

void XMLTranslator::finishExport(QXmlStreamWriter *writer, bool includeLevel3, int exportType)
{
    if (!writer)
        return;
    writeParameters(writer, includeLevel3, exportType);
    // The chosen file is replaced only by the whole document; otherwise the file written
    // beside it is discarded and the earlier one stays as it was.
    auto *file = static_cast<QSaveFile *>(writer->device());
    const bool written = !writer->hasError() && WholeFile::commit(*file);
    delete writer;
    delete file;
    if (!written)
        UiSeam::critical(parentWidget(), ErrorTitle, QStringLiteral("Failed to write XML file..."));
}

QXmlStreamWriter *XMLTranslator::openExportFile()
{
    // A dialog given a folder that does not exist starts in the folder above it, with the
    // missing folder's name typed in as the file name. The documents folder may not exist yet
    // on a new machine (nor a folder used before, since removed): the dialog then starts in
    // the documents folder, made for it.
    if (!QFileInfo(exportFolder).isDir()) {
        exportFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QDir().mkpath(exportFolder);
    }
    emit dialogOpened(true);
    // The dialog adds the suffix to a bare name itself, so its overwrite question sees the
    // name that will really be written.
    const QString name =
        UiSeam::getSaveFileName(parentWidget(), QStringLiteral("Export to XML File"),
                                exportFolder, FileFilter, QStringLiteral("xml"));
    emit dialogOpened(false);
    if (name.isEmpty())
        return nullptr;
    exportFolder = QFileInfo(name).absolutePath();

    // Written beside the chosen file and renamed over it once whole (finishExport). The save
    // file follows a symbolic link: the link stays, and the file it leads to is replaced.
    auto file = std::make_unique<QSaveFile>(name);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Text)) {
        UiSeam::critical(parentWidget(), ErrorTitle,
                         QStringLiteral("Failed to open/create XML file..."));
        return nullptr;
    }
    auto *writer = new QXmlStreamWriter(file.release());
    writer->setAutoFormatting(true);
    return writer;
}

void XMLTranslator::writeParameters(QXmlStreamWriter *writer, bool includeLevel3, int exportType)
{
    writeDocument(writer, device->getParameters(), includeLevel3, exportType);
}

bool XMLTranslator::isExported(const Parameter *p, int firmwareRaw, bool includeLevel3,
                               int exportType)
{
    const int a = p->getAddress();
    // The firmware revision is read-only but tells the reader which controller wrote the file.
    if (!p->isWritable() && a != FirmwareRevisionRegister)
        return false;
    if (nonExportableAddresses.contains(a))
        return false;
    const bool motor = motorParameterAddresses.contains(a);
    if (exportType == ExportMotor && !motor)
        return false;
    if (exportType == ExportController) {
        if (motor)
            return false;
        if (firmwareRaw < FirstV6Firmware && a > FirmwareRevisionRegister)
            return false;
        if (firmwareRaw >= FirstV6Firmware && a > FirmwareRevisionRegister
            && a <= LastBaseRegister)
            return false;
    }
    return includeLevel3 || p->getAccessLevel() != 3;
}

void XMLTranslator::writeDocument(QXmlStreamWriter *writer,
                                  const QMap<int, Parameter *> &parameters, bool includeLevel3,
                                  int exportType)
{
    const Parameter *revision = parameters.value(FirmwareRevisionRegister, nullptr);
    const int firmwareRaw = revision ? revision->getRawValue() : 0;

    writer->writeStartDocument(QStringLiteral("1.0"));
    writer->writeStartElement(QStringLiteral("ArrayOfSerializableParameter"));
    writer->writeAttribute(QStringLiteral("xmlns:xsi"),
                           QStringLiteral("https://www.w3.org/2001/XMLSchema-instance"));
    writer->writeAttribute(QStringLiteral("xmlns:xsd"),
                           QStringLiteral("https://www.w3.org/2001/XMLSchema"));
    for (const Parameter *p : parameters) {
        if (!isExported(p, firmwareRaw, includeLevel3, exportType))
            continue;
        writer->writeStartElement(QStringLiteral("SerializableParameter"));
        writer->writeTextElement(QStringLiteral("Address"), QString::number(p->getAddress()));
        writer->writeTextElement(QStringLiteral("Value"), QString::number(p->getRawValue()));
        writer->writeTextElement(QStringLiteral("Notes"), notesText(p));
        writer->writeEndElement();
    }
    writer->writeEndElement();
    writer->writeEndDocument();
}

QString XMLTranslator::notesText(const Parameter *p)
{
    QString text = p->getName() + QStringLiteral(": ");
    const QString units = p->getUnits();
    const QString level = levelSuffix(p->getAccessLevel());
    const int raw = p->getRawValue();
    if (p->getType() == int(ParameterType::Enum)) {
        const QMap<int, QString> *defs = p->getEnumDefs();
        QString name = defs ? defs->value(raw) : QString();
        if (name.isEmpty())
            name = QStringLiteral("not defined");
        text += QString::number(raw) + QLatin1Char('[') + name;
        if (!units.isEmpty())
            text += QLatin1Char(' ') + units;
        text += QLatin1Char(']') + level;
    } else if (p->getType() == int(ParameterType::BitVector)) {
        const auto *bits = static_cast<const BitVector *>(p);
        const QMap<int, QString> *names = bits->getBitDefs();
        text += level;
        for (int i = 0; i < 16; ++i) {
            text += QStringLiteral("\n\t\t\t") + QString::number(i)
                + (i < 10 ? QStringLiteral("  ") : QStringLiteral(" ")) + QStringLiteral("- ")
                + (bits->getBit(i) ? QLatin1Char('1') : QLatin1Char('0')) + QStringLiteral(" [")
                + (names ? names->value(i) : QString()) + QLatin1Char(']');
        }
        text += QStringLiteral("\n\t\t");
    } else {
        text += QString::number(p->getValue(), 'g', 6);
        if (!units.isEmpty())
            text += QLatin1Char(' ') + units;
        if (p->getScaleString() != QLatin1String("1"))
            text += QStringLiteral(" (scale = ") + p->getScaleString() + QLatin1Char(')');
        text += level;
    }
    return text;
}

// ---- import ----

void XMLTranslator::importFromXML(QString name)
{
    QFile file(name);
    // Read as bytes, as the download check reads them: the XML reader decodes them (either
    // byte order of UTF-16 too), and text mode would drop every 0x0D byte of such a file.
    if (!file.open(QIODevice::ReadOnly)) {
        UiSeam::critical(parentWidget(), ErrorTitle, QStringLiteral("Failed to open XML file..."));
        return;
    }
    QXmlStreamReader reader(&file);
    importDocument(&reader, true);
    file.close();
}

void XMLTranslator::importXmlFromWeb(QByteArray xmlFile)
{
    QXmlStreamReader reader(xmlFile);
    importDocument(&reader, true);
}

void XMLTranslator::importFromXML()
{
    importChosenFile(false);
}

void XMLTranslator::advanced_importFromXML()
{
    UiSeam::MessageRequest box;
    box.icon = QMessageBox::Warning;
    box.title = QStringLiteral("Caution!");
    box.text = QStringLiteral("This feature will import all parameters contained in the "
                              "selected XML file, including Level 3 parameters, which are not "
                              "intended for typical user modification.");
    box.informativeText = QStringLiteral(
        "If the target file has Level 3 parameters, those will be included with this import. "
        "Use caution when modifying Level 3 parameters, as you run the risk of producing "
        "unexpected behaviour, or permanently damaging or bricking your device. Ostrel "
        "Technologies may have sent you this file in order to help with troubleshooting your "
        "controller. Do you agree with the above warning, and wish to proceed?");
    box.buttons = QMessageBox::Cancel | QMessageBox::Ok;
    box.defaultButton = QMessageBox::Cancel;
    if (UiSeam::message(box) != QMessageBox::Ok)
        return;
    importChosenFile(true);
}

void XMLTranslator::importChosenFile(bool advanced)
{
    std::unique_ptr<QXmlStreamReader> reader(openImportFile(QString()));
    if (!reader)
        return;
    const QMap<int, int> before = settingWords();
    bool applied = false;
    {
        const QScopedValueRollback<bool> users(usersImport, true);
        applied = importDocument(reader.get(), advanced);
    }
    reader.reset();
    importFile->close();
    delete importFile;
    importFile = nullptr;
    if (applied && advanced)
        checkLevel3Changes(before);
}

QXmlStreamReader *XMLTranslator::openImportFile(const QString &startFolder)
{
    emit dialogOpened(true);
    const QString name = UiSeam::getOpenFileName(
        parentWidget(), QStringLiteral("XML File to Import"), startFolder, FileFilter);
    emit dialogOpened(false);
    if (name.isEmpty())
        return nullptr;
    delete importFile;
    importFile = new QFile(name);
    // As bytes: the XML reader decodes them.
    if (!importFile->open(QIODevice::ReadOnly)) {
        delete importFile;
        importFile = nullptr;
        UiSeam::critical(parentWidget(), ErrorTitle, QStringLiteral("Failed to open XML file..."));
        return nullptr;
    }
    return new QXmlStreamReader(importFile);
}

bool XMLTranslator::parseDocument(QXmlStreamReader *reader, QVector<Entry> *entries)
{
    QVector<Entry> parsed;
    bool inEntry = false;
    bool haveAddress = false;
    bool haveValue = false;
    Entry entry;
    bool ok = true;
    while (ok && !reader->atEnd()) {
        const QXmlStreamReader::TokenType token = reader->readNext();
        if (token == QXmlStreamReader::EndElement
            && reader->name() == QLatin1String("SerializableParameter")) {
            ok = haveAddress && haveValue;
            parsed.append(entry);
            inEntry = false;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = reader->name();
        if (name == QLatin1String("SerializableParameter")) {
            // Entries do not nest.
            ok = !inEntry;
            inEntry = true;
            haveAddress = haveValue = false;
        } else if (inEntry && name == QLatin1String("Address")) {
            const QString text = reader->readElementText();
            ok = !haveAddress && !reader->hasError() && readInt(text, &entry.first)
                && entry.first >= 0;
            haveAddress = true;
        } else if (inEntry && name == QLatin1String("Value")) {
            const QString text = reader->readElementText();
            // A register holds 16 bits, written signed or unsigned.
            ok = !haveValue && !reader->hasError() && readInt(text, &entry.second)
                && entry.second >= -32768 && entry.second <= 65535;
            haveValue = true;
        } else if (inEntry) {
            // Notes and anything else inside an entry: read past it (nesting is an error).
            reader->readElementText();
        }
    }
    if (!ok || reader->hasError() || inEntry) {
        entries->clear();
        return false;
    }
    *entries = parsed;
    return true;
}

bool XMLTranslator::isParameterDocument(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::StartElement) {
    }
    if (reader.tokenType() != QXmlStreamReader::StartElement
        || reader.name() != QLatin1String("ArrayOfSerializableParameter"))
        return false;
    QVector<Entry> entries;
    return parseDocument(&reader, &entries) && !entries.isEmpty();
}

bool XMLTranslator::isApplied(const Corvane &model, int address, bool advanced)
{
    return !isNeverApplied(address) && model.hasParameter(address)
        && (advanced || model.getParameter(address)->getAccessLevel() != 3);
}

bool XMLTranslator::entriesToApply(QXmlStreamReader *reader, const Corvane &model,
                                   bool advanced, QVector<Entry> *entries)
{
    QVector<Entry> parsed;
    bool ok = parseDocument(reader, &parsed);
    entries->clear();
    for (int i = 0; ok && i < parsed.size(); ++i) {
        const int a = parsed.at(i).first;
        if (!model.hasParameter(a))
            continue;
        const Parameter *p = model.getParameter(a);
        const int v = parsed.at(i).second;
        // Each register's own range: a signed register cannot take 40000, an unsigned one -1.
        ok = p->isSigned() ? v <= 32767 : v >= 0;
        if (isApplied(model, a, advanced))
            entries->append(parsed.at(i));
    }
    if (!ok)
        entries->clear();
    return ok;
}

bool XMLTranslator::isApplicableDefault(const QByteArray &bytes, const Corvane &model)
{
    if (!isParameterDocument(bytes))
        return false;
    // Downloaded defaults are imported as named files, level-3 values included.
    QXmlStreamReader reader(bytes);
    QVector<Entry> entries;
    return entriesToApply(&reader, model, true, &entries) && !entries.isEmpty();
}

bool XMLTranslator::importDocument(QXmlStreamReader *reader, bool advanced)
{
    QVector<Entry> entries;
    if (!entriesToApply(reader, *device, advanced, &entries)) {
        UiSeam::critical(parentWidget(), ErrorTitle,
                         QStringLiteral("Failed to parse XML file..."));
        return false;
    }
    // Limits that depend on other registers take the file's values in the second pass.
    readParameters(entries, advanced);
    readParameters(entries, advanced);
    return true;
}

void XMLTranslator::readParameters(const QVector<Entry> &entries, bool advanced)
{
    for (const Entry &e : entries) {
        if (!isApplied(*device, e.first, advanced))
            continue;
        Parameter *p = device->getParameter(e.first);
        p->setRawValue(adjustForModel(e.first, e.second));
        // Moves a raw value between two display steps onto the step.
        p->setValue(p->getValue());
        if (usersImport)
            p->tellUserGesture();
    }
}

int XMLTranslator::adjustForModel(int address, int v) const
{
    const ControllerModelRecord model = device->getControllerModel();
    switch (address) {
    case FeatureBitsRegister:
        if (model.hdqReplicatesHall)
            return v & ~0x4000;
        if (model.hdqIsFaultLed)
            return v | 0x4000;
        return v;
    case MoreFeatureBitsRegister:
        if (model.hdqReplicatesHall)
            return v | 0x2;
        if (model.hdqIsFaultLed)
            return v & ~0x2;
        return v;
    case RegenBrakeSourceRegister:
        if (model.altInputSources)
            return 1;
        return model.code != 0 ? 0 : v;
    case CutoffBrakeSourceRegister:
        return model.code != 0 ? 4 : v;
    case MotorTemperatureSourceRegister:
        return model.altInputSources ? 2 : v;
    case WheelSpeedSourceRegister:
        return model.altInputSources ? 1 : v;
    default:
        return v;
    }
}

QMap<int, int> XMLTranslator::settingWords() const
{
    QMap<int, int> words;
    const QMap<int, Parameter *> parameters = device->getParameters();
    for (const Parameter *p : parameters) {
        if (p->isWritable() && p->getAddress() != Corvane::FlashSaveRegister)
            words.insert(p->getAddress(), p->getRawValue());
    }
    return words;
}

void XMLTranslator::importCheckingLevel3(const QStringList &names)
{
    const QMap<int, int> before = settingWords();
    {
        const QScopedValueRollback<bool> users(usersImport, true);
        for (const QString &name : names)
            importFromXML(name);
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const Parameter *p = device->getParameter(it.key());
        if (p->getAccessLevel() == 3 && p->getRawValue() != it.value()) {
            checkLevel3Changes(before);
            return;
        }
    }
}

void XMLTranslator::checkLevel3Changes(const QMap<int, int> &wordsBefore)
{
    const QMap<int, int> modified = device->getModifiedParameters();
    bool level3 = false;
    for (auto it = modified.cbegin(); it != modified.cend() && !level3; ++it)
        level3 = device->getParameter(it.key())->getAccessLevel() == 3;
    if (!level3)
        return;

    UiSeam::MessageRequest box;
    box.icon = QMessageBox::Warning;
    box.title = QStringLiteral("Caution!");
    box.text = QStringLiteral("You have imported and changed one or more Level 3 parameters!");
    box.informativeText = QStringLiteral(
        "Level 3 parameters alter calibration constants and safety limits that are not meant to "
        "be altered by the typical user. If this file came from Ostrel Technologies, or your are "
        "confident that you know what you are doing, proceed. Otherwise, please use caution, as "
        "Level 3 parameters have the potential to produce unexpected behaviour or permanently "
        "damage your device.\n\n"
        "If you wish to revert the changes made by importing, click one of the restore buttons."
        "\n\n"
        "If you want to use the imported Level 3 parameters, click OK.Be sure to check that "
        "Level 3 access is enabled before saving these imported parameters to the controller.");
    box.customButtons = {
        {QStringLiteral("Restore All"), QMessageBox::ResetRole, QString(), RestoreAllAnswer},
        {QStringLiteral("Restore Level 3 Only"), QMessageBox::ResetRole, QString(),
         RestoreLevel3Answer},
    };
    box.buttons = QMessageBox::Ok;
    box.defaultButton = RestoreAllAnswer;
    const QMessageBox::StandardButton answer = UiSeam::message(box);
    if (answer != RestoreAllAnswer && answer != RestoreLevel3Answer)
        return;
    // What the import changed goes back as it was before it, all at once (a limit that follows
    // another register judges the old words alone); an edit of the user's that the file never
    // touched, and a Save made since the first read, stay.
    QMap<int, int> putBack;
    for (auto it = wordsBefore.cbegin(); it != wordsBefore.cend(); ++it) {
        const Parameter *p = device->getParameter(it.key());
        if (p->getRawValue() != it.value()
            && (answer == RestoreAllAnswer || p->getAccessLevel() == 3))
            putBack.insert(it.key(), it.value());
    }
    device->userStoreState(putBack);
}
