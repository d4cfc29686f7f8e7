#include "mainwindow.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simunit.h"
#include "simwindow.h"
#include "uiseamscript.h"
#include "xmltranslator.h"

#include <QAction>
#include <QFile>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using Probe = MainWindowProbe;

// A parameter file carries one unit's settings to another, never its commands: a file saved
// from a unit whose motor turned and ran a discovery, or one made by hand, opened on another
// unit and saved there, writes none of that unit's command registers (the live speed, torque
// and state commands, the test and discovery modes, the open-loop, remote and display commands,
// fault clear, the access codes, the bootloader entry). The unit keeps its own words; the
// file's settings go out as ever.
class tst_ParameterFileCommands : public QObject
{
    Q_OBJECT

private slots:
    void fileOpenedOnAnotherUnit_data();
    void fileOpenedOnAnotherUnit();
};

namespace {

using Registers = SimWindow::Registers;

// The dictionaries' command block: from Speed Command (473) to Load Firmware to Flash (510).
// Write Parameters to Flash (511) is the Save's own flash command.
constexpr int firstCommand = 473;
constexpr int lastCommand = 510;

constexpr int maximumSpeed = 229;
constexpr int speedOfA = 25 * 256;
constexpr int speedOfB = 10 * 256;

// Unit A drives its motor and runs a motor discovery: speed, torque and state commands, test
// mode on, discovery mode stationary, its own motoring and braking limits, an open-loop and a
// remote command, the datalogger armed.
const Registers unitA = {{256, plainSupportedFirmware}, {238, 1111}, {maximumSpeed, speedOfA},
                         {473, 300}, {474, 50}, {475, 30}, {476, 3}, {477, 410}, {480, 1},
                         {481, 1}, {483, 20}, {490, 700}, {494, 900}, {501, 2}, {507, 1}};
// Unit B is idle, with limits of its own.
const Registers unitB = {{256, plainSupportedFirmware}, {238, 2222}, {maximumSpeed, speedOfB},
                         {474, 100}, {475, 100}};

// What a file made by hand holds: test mode on, beside a setting.
const QByteArray handMadeFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ArrayOfSerializableParameter>\n"
    "  <SerializableParameter>\n    <Address>229</Address>\n    <Value>6400</Value>\n"
    "    <Notes>Maximum Speed</Notes>\n  </SerializableParameter>\n"
    "  <SerializableParameter>\n    <Address>480</Address>\n    <Value>1</Value>\n"
    "    <Notes>Test Mode</Notes>\n  </SerializableParameter>\n"
    "</ArrayOfSerializableParameter>\n";

// The (address, value) entries of a parameter file, read as any XML reader reads them.
QMap<int, int> fileEntries(const QString& path)
{
    QMap<int, int> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    QXmlStreamReader reader(&file);
    int address = -1;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("Address"))
            address = reader.readElementText().toInt();
        else if (reader.name() == QLatin1String("Value"))
            entries.insert(address, reader.readElementText().toInt());
    }
    return entries;
}

// The user opens the File menu with the mouse and clicks one of its entries.
void chooseFromFileMenu(MainWindow& w, const char* actionName)
{
    auto* bar = child<QMenuBar>(w, "menuBar");
    auto* menu = child<QMenu>(w, "menuFile");
    QAction* action = child<QAction>(w, actionName);
    QVERIFY(bar && menu && action);
    QVERIFY(action->isEnabled());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    QTRY_VERIFY(!menu->isVisible());
}

int valueIn(const Registers& unit, int address)
{
    for (const auto& r : unit) {
        if (r.first == address)
            return r.second;
    }
    return 0;
}

} // namespace

void tst_ParameterFileCommands::fileOpenedOnAnotherUnit_data()
{
    QTest::addColumn<bool>("exportedFromA");
    QTest::newRow("Save Parameter File on unit A, All") << true;
    QTest::newRow("file made by hand") << false;
}

void tst_ParameterFileCommands::fileOpenedOnAnotherUnit()
{
    QFETCH(bool, exportedFromA);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("settings.xml"));
    SimWindow s(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n"));
    ControllerSim b;
    QVERIFY(s.startTwo(b, unitA, unitB));
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    Corvane* device = Probe::device(w);

    if (exportedFromA) {
        QVERIFY(s.connect());
        QVERIFY(device->isValidated());
        s.boxes.expectMessage(XMLTranslator::AllAnswer);
        s.boxes.expectFile(path);
        chooseFromFileMenu(w, "exportXML");
        QCOMPARE(s.boxes.pendingFiles(), 0);
        // The file holds A's commands as A held them.
        const QMap<int, int> saved = fileEntries(path);
        for (int address : {477, 480, 481, 476})
            QCOMPARE(saved.value(address, -1), valueIn(unitA, address));
        QCOMPARE(saved.value(maximumSpeed, -1), speedOfA);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(handMadeFile), qint64(handMadeFile.size()));
    }
    const QMap<int, int> inFile = fileEntries(path);

    QVERIFY(s.connect(&b));
    QVERIFY(device->isValidated());
    QCOMPARE(device->getParameter(maximumSpeed)->getRawValue(), speedOfB);
    b.clearLog();

    s.boxes.expectFile(path);
    chooseFromFileMenu(w, "importXML");
    QCOMPARE(s.boxes.pendingFiles(), 0);
    // The file's setting is taken for the Save.
    QCOMPARE(device->getParameter(maximumSpeed)->getRawValue(), int(inFile.value(maximumSpeed)));
    QVERIFY(device->getModifiedParameters().contains(maximumSpeed));

    QSignalSpy flashed(com, &CorvaneCom::flashSaveComplete);
    auto* save = child<QPushButton>(w, "saveParamsBasic");
    QVERIFY(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(s.waitFor([&] { return flashed.count() > 0; }, QStringLiteral("the flash save")));
    s.settle();

    const QList<QByteArray> requests = b.requests();
    QVERIFY(SimWindow::writes(requests, maximumSpeed));
    QCOMPARE(b.registerValue(maximumSpeed), quint16(inFile.value(maximumSpeed)));
    for (int address = firstCommand; address <= lastCommand; ++address) {
        QVERIFY2(!SimWindow::writes(requests, address),
                 qPrintable(QStringLiteral("%1 written").arg(address)));
        QCOMPARE(b.registerValue(address), quint16(valueIn(unitB, address)));
    }
    // The window shows B's own commands, nothing left unsaved.
    QVERIFY(device->getModifiedParameters().isEmpty());
    for (int address = firstCommand; address <= lastCommand; ++address)
        QCOMPARE(device->getParameter(address)->getRawValue(), valueIn(unitB, address));
}

QTEST_MAIN(tst_ParameterFileCommands)
#include "tst_parameterfilecommands.moc"
