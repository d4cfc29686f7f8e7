#include "mainwindow.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "dialogseam.h"
#include "exchangewait.h"
#include "listunsavedparams.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simwindow.h"
#include "xmltranslator.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>

using Probe = MainWindowProbe;
using Registers = SimWindow::Registers;

Q_DECLARE_METATYPE(SimWindow::Registers)

// What the user's gestures leave, on the wire: a register that no gesture changed (or whose
// change shows nothing) keeps the controller's word, in the window, in what Save writes and in
// the exported file; every change that lights the save buttons marks the row it belongs to.
class tst_GesturesAndMarks : public QObject
{
    Q_OBJECT

private slots:
    void temperatureMapKeepsWords_data();
    void temperatureMapKeepsWords();
    void fileValuesShownAlike_data();
    void fileValuesShownAlike();
    void throttleOnlySpeedCaption();
    void km5sBoxMarksItsRow();
    void bitRowMarksOnlyItsBit_data();
    void bitRowMarksOnlyItsBit();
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

// The user selects the box's text, types the value and finishes with Return.
void typeInto(QAbstractSpinBox* box, const QString& text)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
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
    return waitOnExchangeFor(flashed, Probe::com(*s.w), &s.sim, QStringLiteral("the Save's flash save"))
        && s.markerAnswered();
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

bool unsavedListNames(Corvane* device, int address)
{
    ListUnsavedParams list(device);
    const auto* text = list.findChild<QTextEdit*>(QStringLiteral("unsaved_list"));
    for (const QString& line : text->toPlainText().split(QLatin1Char('\n'))) {
        if (line.startsWith(QString::number(address) + QLatin1Char(' ')))
            return true;
    }
    return false;
}

// The user clicks the sensing box twice, picks another preset and then the controller's curve
// again by the keyboard, or types another value for a point and then the one shown before.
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
    if (gesture == QLatin1String("typed")) {
        auto* point = child<QDoubleSpinBox>(w, "volts_0_deg");
        QVERIFY(point->isVisible() && point->isEnabled());
        typeInto(point, QStringLiteral("3.5"));
        QVERIFY(Probe::device(w)->getModifiedParameters().contains(93));
        typeInto(point, QStringLiteral("3.418"));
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
    // The 0 C point typed away and back to the 3.418 V the controller's word shows.
    QTest::newRow("typed away and back") << with(kelvraV5, {{212, 32}}) << "typed";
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
        QVERIFY2(!SimWindow::writes(s.sim.requests(), address),
                 qPrintable(QString::number(address)));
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

// The PAS row of 229 keeps its caption through Read, edits and Restore; the mark follows the
// value. The Basic Setup row of the same register keeps the register's name.
void tst_GesturesAndMarks::throttleOnlySpeedCaption()
{
    // A pedal-sensor command source (208 above 1) brings the PAS page in.
    const Registers unit = with(kelvraV5, {{208, 2}});
    SimWindow s(settingsText);
    QVERIFY(connectTo(s, unit));
    MainWindow& w = *s.w;
    QWidget* pasRow = Probe::pedalAssistWidgets(w).value(qMakePair(229, -1));
    QWidget* basicRow = Probe::basicWidgets(w).value(qMakePair(229, -1));
    QVERIFY(pasRow && basicRow);
    const QString caption = QStringLiteral("Max Throttle-Only Speed");
    const QString name = QStringLiteral("Maximum Speed");
    QVERIFY(openPage(w, Probe::pasTab(w)));
    QCOMPARE(labelText(pasRow), caption);
    QCOMPARE(labelText(basicRow), name);

    auto* box = pasRow->findChild<QDoubleSpinBox*>();
    QVERIFY(box->isVisible() && box->isEnabled());
    typeInto(box, QStringLiteral("30"));
    QCOMPARE(Probe::device(w)->getParameter(229)->getRawValue(), 30 * 256);
    QCOMPARE(labelText(pasRow), caption + QStringLiteral("**"));
    QCOMPARE(labelText(basicRow), name + QStringLiteral("**"));

    // Back to the controller's 25 km/h by hand: no mark.
    typeInto(box, QStringLiteral("25"));
    QCOMPARE(labelText(pasRow), caption);

    typeInto(box, QStringLiteral("30"));
    QTest::mouseClick(child<QPushButton>(w, "restorePedalAssist"), Qt::LeftButton);
    QCOMPARE(Probe::device(w)->getParameter(229)->getRawValue(), 6400);
    QCOMPARE(labelText(pasRow), caption);
    QCOMPARE(labelText(basicRow), name);

    typeInto(box, QStringLiteral("28"));
    QVERIFY(save(s, "saveParamsPedalAssist"));
    QCOMPARE(s.sim.registerValue(229), quint16(28 * 256));
    QCOMPARE(labelText(pasRow), caption);

    s.sim.setRegister(229, 6400);
    QSignalSpy fullReads(Probe::com(w), &CorvaneCom::readAllComplete);
    auto* read = child<QPushButton>(w, "readAllPedalAssist");
    QTest::mouseClick(read, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return fullReads.count() >= 1; }, 60000));
    QVERIFY(s.markerAnswered());
    QCOMPARE(Probe::device(w)->getParameter(229)->getRawValue(), 6400);
    QCOMPARE(labelText(pasRow), caption);
    typeInto(box, QStringLiteral("26"));
    QCOMPARE(labelText(pasRow), caption + QStringLiteral("**"));
}

// Ticking "Using KM5S Display" writes registers that have no row of their own: the box's own
// row carries their mark, and the unsaved list names them, until Save.
void tst_GesturesAndMarks::km5sBoxMarksItsRow()
{
    const Registers unit = with(kelvraV5, {{208, 2}});
    SimWindow s(settingsText);
    QVERIFY(connectTo(s, unit));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(openPage(w, Probe::pasTab(w)));
    auto* km5s = child<QCheckBox>(w, "usingKM5S");
    auto* label = child<QLabel>(w, "label_KM5S");
    const QString caption = label->text();
    QVERIFY(!caption.endsWith(QLatin1String("**")));
    // What the read's limits moved is unsaved already, none of it the box's.
    const QList<int> before = device->getModifiedParameters().keys();
    for (int address : {66, 76, 210, 212})
        QVERIFY(!before.contains(address));

    QVERIFY(km5s->isVisible());
    QTest::mouseClick(km5s, Qt::LeftButton);
    QVERIFY(km5s->isChecked());
    QCOMPARE(child<QPushButton>(w, "saveParamsPedalAssist")->text(),
             QStringLiteral("**Save Parameters"));
    QCOMPARE(label->text(), caption + QStringLiteral("**"));
    const int protocol = device->usesDisplayProtocol2() ? 76 : 66;
    for (int address : {protocol, 210, 212})
        QVERIFY2(unsavedListNames(device, address), qPrintable(QString::number(address)));

    // Unticked again: the protocol and the assist source are back, bit 15 of 212 stays set.
    QTest::mouseClick(km5s, Qt::LeftButton);
    QVERIFY(!km5s->isChecked());
    QList<int> after = before;
    after << 212;
    std::sort(after.begin(), after.end());
    QCOMPARE(device->getModifiedParameters().keys(), after);
    QCOMPARE(label->text(), caption + QStringLiteral("**"));

    QVERIFY(save(s, "saveParamsPedalAssist"));
    QCOMPARE(s.sim.registerValue(212), quint16(1 << 15));
    QCOMPARE(child<QPushButton>(w, "saveParamsPedalAssist")->text(),
             QStringLiteral("Save Parameters"));
    QCOMPARE(label->text(), caption);
}

void tst_GesturesAndMarks::bitRowMarksOnlyItsBit_data()
{
    QTest::addColumn<int>("bit");
    QTest::newRow("Walk Mode Enable") << 11;
    QTest::newRow("Rolling Start Enable") << 9;
    QTest::newRow("Enable Virtual Freewheeling") << 6;
}

// Ticking one bit of the features register marks that bit's row alone: neither the other bits'
// rows nor the "Using KM5S Display" row, whose bit of the register is another; ticked back, the
// row is unmarked again.
void tst_GesturesAndMarks::bitRowMarksOnlyItsBit()
{
    QFETCH(int, bit);
    const int features = 212;
    SimWindow s(settingsText);
    QVERIFY(connectTo(s, with(kelvraV5, {{208, 2}})));
    MainWindow& w = *s.w;
    QList<QWidget*> others;
    QWidget* own = nullptr;
    for (const ParameterRowMap* rows :
         {&Probe::basicWidgets(w), &Probe::advancedWidgets(w), &Probe::pedalAssistWidgets(w),
          &Probe::temperatureWidgets(w)}) {
        for (auto it = rows->cbegin(); it != rows->cend(); ++it) {
            if (it.key().first != features)
                continue;
            if (it.key().second == bit)
                own = it.value();
            else
                others << it.value();
        }
    }
    QVERIFY(own && !others.isEmpty());
    auto* tabs = child<QTabWidget>(w, "tabWidget");
    QWidget* page = nullptr;
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(own))
            page = tabs->widget(i);
    }
    QVERIFY(page && openPage(w, page));
    auto* box = own->findChild<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(box && box->isVisible() && box->isEnabled());
    const QString caption = labelText(own);
    auto* km5s = child<QLabel>(w, "label_KM5S");
    const QString km5sCaption = km5s->text();
    const auto nothingElseMarked = [&] {
        for (QWidget* row : qAsConst(others))
            QVERIFY2(!labelText(row).endsWith(QLatin1String("**")), qPrintable(labelText(row)));
        QCOMPARE(km5s->text(), km5sCaption);
    };
    QVERIFY(!caption.endsWith(QLatin1String("**")));
    QVERIFY(!km5sCaption.endsWith(QLatin1String("**")));

    const bool was = box->isChecked();
    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(box->isChecked(), !was);
    QVERIFY(unsavedListNames(Probe::device(w), features));
    QCOMPARE(labelText(own), caption + QStringLiteral("**"));
    nothingElseMarked();
    if (QTest::currentTestFailed())
        return;

    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(box->isChecked(), was);
    QCOMPARE(labelText(own), caption);
    nothingElseMarked();
}

QTEST_MAIN(tst_GesturesAndMarks)
#include "tst_gesturesandmarks.moc"
