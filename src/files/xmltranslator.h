#pragma once

#include <QByteArray>
#include <QMap>
#include <QMessageBox>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class Corvane;
class Parameter;
class QFile;
class QWidget;
class QXmlStreamReader;
class QXmlStreamWriter;

// Reads and writes parameter files: one "SerializableParameter" (Address, raw Value, Notes) per
// register under the root "ArrayOfSerializableParameter". Imports change the device model
// only; the user's Save sends the values to the controller.
class XMLTranslator : public QObject
{
    Q_OBJECT
public:
    // Export types.
    enum { ExportAll = 0, ExportMotor = 1, ExportController = 2 };

    // What the export type box and the level-3 caution return for their own buttons.
    static constexpr QMessageBox::StandardButton AllAnswer = QMessageBox::YesToAll;
    static constexpr QMessageBox::StandardButton ControllerAnswer = QMessageBox::Yes;
    static constexpr QMessageBox::StandardButton MotorAnswer = QMessageBox::Apply;
    static constexpr QMessageBox::StandardButton RestoreAllAnswer = QMessageBox::RestoreDefaults;
    static constexpr QMessageBox::StandardButton RestoreLevel3Answer = QMessageBox::Reset;

    // One register of a parsed document.
    using Entry = QPair<int, int>;

    XMLTranslator(Corvane *device, QWidget *parent = nullptr);
    ~XMLTranslator() override;

    QXmlStreamWriter *openExportFile();
    void writeParameters(QXmlStreamWriter *writer, bool includeLevel3, int exportType);
    // The document for any set of parameters (the device model's, or a test dictionary's).
    static void writeDocument(QXmlStreamWriter *writer, const QMap<int, Parameter *> &parameters,
                              bool includeLevel3, int exportType);
    static bool isExported(const Parameter *p, int firmwareRaw, bool includeLevel3,
                           int exportType);
    static QString notesText(const Parameter *p);

    QXmlStreamReader *openImportFile(const QString &startFolder);
    // Reads the whole document into (address, raw value) pairs; false, with nothing in entries,
    // when anything in it is malformed.
    static bool parseDocument(QXmlStreamReader *reader, QVector<Entry> *entries);
    // A parameter file the import takes values from: the root "ArrayOfSerializableParameter"
    // and at least one whole entry. A well-formed page of another kind is none.
    static bool isParameterDocument(const QByteArray &bytes);
    // The import's own verdict on a document, given the model it would go into and left
    // untouched: false when the import refuses the document (malformed, or a value outside its
    // register's range); otherwise entries holds what it applies, in document order.
    static bool entriesToApply(QXmlStreamReader *reader, const Corvane &model, bool advanced,
                               QVector<Entry> *entries);
    // A default parameter file as the importer of downloaded defaults would take it: a
    // parameter file that the import of a named file takes whole and that applies at least one
    // register.
    static bool isApplicableDefault(const QByteArray &bytes, const Corvane &model);
    // One pass over a parsed document.
    void readParameters(const QVector<Entry> &entries, bool advanced);
    // After the user's import: the level-3 caution, when a level-3 value is unsaved. Its restore
    // buttons put back the words the import changed (all, or those of level 3) as they were
    // before it (wordsBefore, the settings' words then), and leave the user's other edits.
    void checkLevel3Changes(const QMap<int, int> &wordsBefore);
    // Imports files the user did not open one by one (downloaded defaults, presets) with
    // importFromXML(QString); shows the level-3 caution once when they changed a level-3 value.
    void importCheckingLevel3(const QStringList &names);

    QString getExportFolder() const { return exportFolder; }
    // Registers whose value no import ever applies.
    static bool isNeverApplied(int address);

signals:
    void dialogOpened(bool open);

public slots:
    void importFromXML(QString name);
    void importXmlFromWeb(QByteArray xmlFile);
    void importFromXML();
    void advanced_importFromXML();
    void exportToXML();
    void technican_exportToXML();

private:
    QWidget *parentWidget() const;
    // Parses, then applies the document twice; shows the parse failure. True when applied.
    bool importDocument(QXmlStreamReader *reader, bool advanced);
    // Whether an import in this mode applies a value to the register.
    static bool isApplied(const Corvane &model, int address, bool advanced);
    void importChosenFile(bool advanced);
    void finishExport(QXmlStreamWriter *writer, bool includeLevel3, int exportType);
    int adjustForModel(int address, int value) const;
    // The words of every setting, as the model holds them now.
    QMap<int, int> settingWords() const;

    Corvane *device;
    QFile *importFile = nullptr;
    // An import the user asked for (a file opened, defaults or a preset picked): each value it
    // stores is told to the model as the user's word.
    bool usersImport = false;
    QString exportFolder;
};
