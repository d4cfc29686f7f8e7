#include "mainwindow.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "dialogseam.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simwindow.h"
#include "xmltranslator.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>


using Probe = MainWindowProbe;
using Registers = SimWindow::Registers;

Q_DECLARE_METATYPE(SimWindow::Registers)

// What the user's gestures leave, on the wire: a register that no gesture changed (or whose
// change shows nothing) keeps the controller's word, in the window, in what Save writes and in
// the exported file.
class tst_GesturesAndMarks : public QObject
{
    Q_OBJECT

private slots:
    void temperatureMapKeepsWords_data();
    void temperatureMapKeepsWords();
    void fileValuesShownAlike_data();
    void fileValuesShownAlike();
};

namespace {

// A Kelvra V5 unit, whose controller model senses the motor temperature: model code 7, a BMS
// gain of 1, so that a point voltage is its word over 4096. The six points lie between the
// steps of the three decimals shown.
const Registers kelvraV5 = {{256, 5921}, {237, 0x0701}, {238, 77},  {19, 1024},  {70, 48},
                            {0, 100},    {71, 50},      {229, 6400}, {142, 3243}, {141, 3413},
                            {194, 4608}, {195, 4779},   {93, 14001}, {94, 8195},  {95, 5001},
                            {96, 4003},  {97, 2501},    {98, 1365}};

const QString settingsText = QStringLiteral("[General]\nfirstRun=false\ncommTimeout=60\n");

Registers with(const Registers& unit, const Registers& over)
{
    QMap<int, int> words;
    for (const auto& r : unit + over)
        words.insert(r.first, r.second);
    Registers all;
    for (auto it = words.cbegin(); it != words.cend(); ++it)
        all << qMakePair(it.key(), it.value());
    return all;
}

int wordIn(const Registers& unit, int address)
{
    for (const auto& r : unit) {
        if (r.first == address)
            return r.second;
    }
    return 0;
}

bool connectTo(SimWindow& s, const Registers& unit)
{
    s.boxes.allowMessages();
    return s.start(unit) && s.connect() && Probe::device(*s.w)->isValidated();
}

// The user clicks the page's tab.
bool openPage(MainWindow& w, QWidget* page)
{
    auto* tabs = child<QTabWidget>(w, "tabWidget");
    const int index = tabs->indexOf(page);
    if (index < 0)
        return false;
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier,
                      tabs->tabBar()->tabRect(index).center());
    return tabs->currentWidget() == page;
}

// The words of a parameter file, by address.
QMap<int, int> fileWords(const QString& path)
{
    QMap<int, int> words;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return words;
    QXmlStreamReader xml(&file);
    int address = -1;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("Address"))
            address = xml.readElementText().toInt();
        else if (xml.name() == QLatin1String("Value"))
            words.insert(address, xml.readElementText().toInt());
    }
    return words;
}

// Save Parameter File, all parameters, into path.
QMap<int, int> exported(SimWindow& s, const QString& path)
{
    s.boxes.expectMessage(QMessageBox::StandardButton(XMLTranslator::AllAnswer));
    s.boxes.expectFile(path);
    child<QAction>(*s.w, "exportXML")->trigger();
    return fileWords(path);
}

// Clicks the page's Save when anything is unsaved and waits until the line is quiet after it.
bool save(SimWindow& s, const char* button)
{
    if (Probe::device(*s.w)->getModifiedParameters().isEmpty())
        return s.markerAnswered();
    QSignalSpy flashed(Probe::com(*s.w), &CorvaneCom::flashSaveComplete);
    child<QPushButton>(*s.w, button)->click();
    return flashed.wait(20000) && s.markerAnswered();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray parameterFile(const Registers& words)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ArrayOfSerializableParameter>\n";
    for (const auto& w : words)
        xml += "<SerializableParameter><Address>" + QByteArray::number(w.first)
            + "</Address><Value>" + QByteArray::number(w.second)
            + "</Value><Notes></Notes></SerializableParameter>\n";
    return xml + "</ArrayOfSerializableParameter>\n";
}

QString labelText(QWidget* row)
{
    if (auto* label = row->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        return label->text();
    return row->findChild<QLabel*>()->text();
}

// The user clicks the sensing box twice, or picks another preset and then the controller's
// curve again, by the keyboard.
void reTemperatureMap(MainWindow& w, const QString& gesture)
{
    if (gesture == QLatin1String("sensing")) {
        auto* sensing = child<QCheckBox>(w, "TempSensingBox");
        QVERIFY(sensing->isVisible() && sensing->isEnabled());
        const bool was = sensing->isChecked();
        QTest::mouseClick(sensing, Qt::LeftButton);
        QCOMPARE(sensing->isChecked(), !was);
        QTest::mouseClick(sensing, Qt::LeftButton);
        QCOMPARE(sensing->isChecked(), was);
        return;
    }
    auto* presets = child<QComboBox>(w, "comboBox_tempSensorType");
    QVERIFY(presets->isVisible() && presets->isEnabled());
    QCOMPARE(presets->currentText(), QStringLiteral("Current Values"));
    presets->setFocus();
    QTest::keyClick(presets, Qt::Key_Up);
    QVERIFY(presets->currentText() != QStringLiteral("Current Values"));
    QVERIFY(Probe::device(w)->getModifiedParameters().contains(93));
    QTest::keyClick(presets, Qt::Key_Down);
    QCOMPARE(presets->currentText(), QStringLiteral("Current Values"));
}

} // namespace

void tst_GesturesAndMarks::temperatureMapKeepsWords_data()
{
    QTest::addColumn<Registers>("unit");
    QTest::addColumn<QString>("gesture");

    // Sensing on (bit 5 of 212): unticked, then ticked, which puts the chosen curve back.
    QTest::newRow("sensing unticked and ticked") << with(kelvraV5, {{212, 32}}) << "sensing";
    QTest::newRow("sensing ticked and unticked") << kelvraV5 << "sensing";
    QTest::newRow("preset and back") << with(kelvraV5, {{212, 32}}) << "preset";
}

// The gestures that re-place the temperature map leave its points as the controller holds
// them: unmarked, not written by Save, exported as the controller's words.
void tst_GesturesAndMarks::temperatureMapKeepsWords()
{
    QFETCH(Registers, unit);
    QFETCH(QString, gesture);

    SimWindow s(settingsText);
    QVERIFY(connectTo(s, unit));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(openPage(w, Probe::temperatureTab(w)));
    s.sim.clearLog();

    reTemperatureMap(w, gesture);
    if (QTest::currentTestFailed())
        return;
    for (int address = 93; address <= 98; ++address) {
        const QString at = QString::number(address);
        QVERIFY2(device->getParameter(address)->getRawValue() == wordIn(unit, address),
                 qPrintable(at + QStringLiteral(" holds ")
                            + QString::number(device->getParameter(address)->getRawValue())));
        QVERIFY2(!device->getModifiedParameters().contains(address), qPrintable(at));
    }

    QTemporaryDir dir;
    const QMap<int, int> file = exported(s, dir.filePath(QStringLiteral("all.xml")));
    for (int address = 93; address <= 98; ++address)
        QVERIFY2(file.value(address, -1) == wordIn(unit, address),
                 qPrintable(QStringLiteral("%1 exported as %2").arg(address).arg(
                     file.value(address, -1))));

    QVERIFY(save(s, "saveParamsTemperature"));
    for (int address = 93; address <= 98; ++address) {
        QVERIFY2(!SimWindow::writes(s.sim.requests(), address), qPrintable(QString::number(address)));
        QCOMPARE(s.sim.registerValue(address), quint16(wordIn(unit, address)));
    }
}

void tst_GesturesAndMarks::fileValuesShownAlike_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("Open Parameter File") << "importXML";
    QTest::newRow("Load Default Parameters") << "importDefaultXML";
}

// A file's value that shows as the controller's leaves the controller's word; one that shows
// otherwise is marked and goes out as the word of the value shown.
void tst_GesturesAndMarks::fileValuesShownAlike()
{
    QFETCH(QString, way);

    SimWindow s(settingsText);
    QVERIFY(connectTo(s, kelvraV5));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);

    // 93: 13999 shows 3.418 V, as the controller's 14001 does. 94: 8300 shows 2.026 V (the
    // controller's 8195 shows 2.001 V), whose word is 2.026 * 4096 = 8298.496, so 8298.
    const QByteArray document = parameterFile({{93, 13999}, {94, 8300}});
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("chosen.xml"));
    QVERIFY(writeFile(chosen, document));
    QVERIFY(writeFile(QStringLiteral("ostrel_default_parameters/Controller/Kelvra V5.xml"),
                      document));
    s.sim.clearLog();

    if (way == QLatin1String("importXML")) {
        s.boxes.expectFile(chosen);
        child<QAction>(w, "importXML")->trigger();
    } else {
        int runs = 0;
        DialogSeam::setRunner([&runs](QDialog* dialog) {
            ++runs;
            dialog->show();
            auto* controller = dialog->findChild<QComboBox*>(QStringLiteral("controllerBox"));
            controller->setCurrentIndex(controller->findText(QStringLiteral("Kelvra V5.xml")));
            auto* apply = dialog->findChild<QPushButton*>(QStringLiteral("applyButton"));
            if (apply->isEnabled())
                QTest::mouseClick(apply, Qt::LeftButton);
            return int(QDialog::Accepted);
        });
        child<QAction>(w, "importDefaultXML")->trigger();
        DialogSeam::setRunner(nullptr);
        QCOMPARE(runs, 1);
    }

    QCOMPARE(device->getParameter(93)->getRawValue(), 14001);
    QVERIFY(!device->getModifiedParameters().contains(93));
    QCOMPARE(device->getParameter(94)->getRawValue(), 8298);
    QVERIFY(device->getModifiedParameters().contains(94));
    QVERIFY(labelText(Probe::temperatureWidgets(w).value(qMakePair(94, -1))).endsWith("**"));
    QVERIFY(!labelText(Probe::temperatureWidgets(w).value(qMakePair(93, -1))).endsWith("**"));

    const QMap<int, int> file = exported(s, dir.filePath(QStringLiteral("all.xml")));
    QCOMPARE(file.value(93, -1), 14001);
    QCOMPARE(file.value(94, -1), 8298);

    QVERIFY(save(s, "saveParamsTemperature"));
    QVERIFY(!SimWindow::writes(s.sim.requests(), 93));
    QCOMPARE(s.sim.registerValue(93), quint16(14001));
    QCOMPARE(s.sim.registerValue(94), quint16(8298));
}

QTEST_MAIN(tst_GesturesAndMarks)
#include "tst_gesturesandmarks.moc"
