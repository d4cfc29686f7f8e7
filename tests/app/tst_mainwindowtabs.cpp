/*
 * Checks how the main window's pages, lights, captions and plot follow the controller's registers.
 * Tests of display alone store raw values in the model's parameters and look at the widgets; where
 * frames, polling or saving matter, a SimWindow adds a simulator that holds registers and logs
 * requests. Values run from register to parameter to widget, while edits run the other way and
 * count as unsaved as long as they differ from the confirmed value. Pages come and go and shift
 * the ones behind them, so tab positions are asked from the probe again after such a step.
 */
#include "mainwindow.h"

#include "controllersim.h"
#include "customparameteredit.h"
#include "corvane.h"
#include "corvanecom.h"
#include "dashboardplot.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simunit.h"
#include "simwindow.h"
#include "qled.h"
#include "temperaturesensor.h"
#include "temperaturevoltagemapping.h"
#include "uiseamscript.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

using Probe = MainWindowProbe;

// How the window's tabs follow the controller's configuration: the fault display, the
// Temperature page, the setup pages, the Dashboard and the PAS page.
class tst_MainWindowTabs : public QObject
{
    Q_OBJECT

private slots:
    void faultDisplay_data();
    void faultDisplay();
    void clearFaultsOnTheWire();
    void temperaturePresetLoadsAndLocks();
    void fullReadKeepsControllerCurve();
    void temperatureRefreshReads();
    void pageRemovedWhileDevScreenShown();
    void factoryModeKeepsTemperaturePage();
    void firmwareThresholds_data();
    void firmwareThresholds();
    void bandwidthLocksGains();
    void unlockBoxes();
    void cadenceSlider();
    void analogInputRoles_data();
    void analogInputRoles();
    void motorTemperatureRow();
    void ledColours_data();
    void ledColours();
    void liveReadsOnlyOnDashboard();
    void graphPausesAndResumes();
    void liveBlockNeverQueuedTwice();
    void dashboardResumesAfterCustomPageDone();
    void enteringTheCurrentDashboardKeepsGraphing_data();
    void enteringTheCurrentDashboardKeepsGraphing();
    void pasPageShownByCommandSource();
    void pasFrames_data();
    void pasFrames();
    void km5sBoxWritesIntoSave();
    void referencePowerFollowsMaxPower();
    void assistLevelNames();
    void assistCaptionsKeepUnsavedMarks_data();
    void assistCaptionsKeepUnsavedMarks();
    void interpolation_data();
    void interpolation();
};

namespace {

// Expects the light to be a scene with exactly one ellipse. With no item, several items or another
// kind of item it returns an invalid colour, so the comparison fails instead of passing on an old
// light left under a new one.
QColor lightColour(const MainWindow& w, const char* view)
{
    auto* graphics = child<QGraphicsView>(w, view);
    const auto items = graphics->scene()->items();
    if (items.size() != 1)
        return QColor();
    auto* light = dynamic_cast<QGraphicsEllipseItem*>(items.first());
    return light ? light->brush().color() : QColor();
}

QStringList textLines(const MainWindow& w, const char* box)
{
    const QString text = child<QTextEdit>(w, box)->toPlainText();
    // Splitting an empty text would give a list with one empty string, which is not equal to the
    // empty list the tests expect for no lines.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Confirms what the model holds now as the controller's values, as a finished full read does.
void validateModel(Corvane* device)
{
    device->setValidated(true);
    // The result is kept in a local because both iterators must come from the same container,
    // which two separate calls would not ensure if each returned a copy.
    const auto parameters = device->getParameters();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        device->confirmDeviceValue(it.key());
}

// Reads registers 93 to 98 in rising order, so that a whole curve can be compared at once with an
// earlier snapshot or with the six values given to the simulator.
QVector<int> pointRaws(Corvane* device)
{
    QVector<int> raws;
    for (int address = 93; address <= 98; ++address)
        raws << device->getParameter(address)->getRawValue();
    return raws;
}

// One editor for each of the six curve points; the lock checks go over all of them, since a preset
// locks and frees them together.
const char* const pointEditors[] = {"volts_0_deg",  "volts_25_deg",  "volts_50_deg",
                                    "volts_75_deg", "volts_100_deg", "volts_125_deg"};

// True only when all six editors are in the asked state. Asking for false is therefore not the
// opposite of asking for true: with five enabled and one disabled, both calls return false.
bool pointEditorsEnabled(const MainWindow& w, bool enabled)
{
    for (const char* name : pointEditors) {
        if (child<QDoubleSpinBox>(w, name)->isEnabled() != enabled)
            return false;
    }
    return true;
}

// Runs the two full reads of a connection against the simulator; they end as one sequence.
bool readAllTwice(CorvaneCom* com)
{
    // The spy comes before the reads and is waited on for one signal, though readAll is called
    // twice. The second call follows at once, before the first pass can end, which is what joins
    // the two. After 20 s without the signal the result is false, and the caller has to check it.
    QSignalSpy done(com, &CorvaneCom::readAllComplete);
    com->readAll();
    com->readAll();
    return QTest::qWaitFor([&done] { return done.size() >= 1; }, 20000);
}

// Gives the titles from left to right as they are set, including the padding blanks of "   Basic
// Setup   ", so a comparison checks order and presence together.
QStringList tabTitles(const MainWindow& w)
{
    auto* tabs = child<QTabWidget>(w, "tabWidget");
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

} // namespace

void tst_MainWindowTabs::faultDisplay_data()
{
    // The three words are the raw values of registers 258, 299 and 277. In these rows the flash
    // code counts eight bits to a group: bit 3 of 258 is 1,4 and bit 9 is 2,2. Register 299 goes
    // on with group 3, so its bit 0 is 3,1 and its bit 15 is 4,8.
    QTest::addColumn<int>("faults");
    QTest::addColumn<int>("faults2");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("buttons");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("none") << 0 << 0 << 0 << QColor(Qt::green) << false << QStringList();
    QTest::newRow("258 bit 3")
        << 8 << 0 << 0 << QColor(Qt::red) << true
        << QStringList{QStringLiteral("Faults[3]: Current sensor over current (flash code 1,4)")};
    // 0x0201 sets bits 0 and 9. Warnings alone turn the light yellow and leave the clear buttons
    // off; a fault in either word makes it red and turns them on.
    QTest::newRow("277 alone")
        << 0 << 0 << 0x0201 << QColor(Qt::yellow) << false
        << QStringList{QStringLiteral("Warnings[0]: Communication Timeout"),
                       QStringLiteral("Warnings[9]: Motor Temperature Rollback")};
    QTest::newRow("299 alone")
        << 0 << 0x8000 << 0 << QColor(Qt::red) << true
        << QStringList{
               QStringLiteral("Faults2[15]: Analog brake voltage out of range (flash code 4,8)")};
    // The lines go by word first and by bit within it: 258, then 299, then 277, whose 0x4000 is
    // bit 14. With faults and warnings together, red wins over yellow.
    QTest::newRow("all three, in word and bit order")
        << 0x0201 << 1 << 0x4000 << QColor(Qt::red) << true
        << QStringList{QStringLiteral("Faults[0]: Controller over voltage (flash code 1,1)"),
                       QStringLiteral("Faults[9]: Instantaneous phase over current "
                                      "(flash code 2,2)"),
                       QStringLiteral("Faults2[0]: Parameter CRC (flash code 3,1)"),
                       QStringLiteral("Warnings[14]: Cold Battery Foldback")};
}

void tst_MainWindowTabs::faultDisplay()
{
    QFETCH(int, faults);
    QFETCH(int, faults2);
    QFETCH(int, warnings);
    QFETCH(QColor, colour);
    QFETCH(bool, buttons);
    QFETCH(QStringList, lines);

    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    Corvane* device = Probe::device(w);
    // Start from a fault, so that every row shows the display rebuilt from nothing.
    device->getParameter(258)->setRawValue(0x10);
    device->getParameter(277)->setRawValue(0x1);
    // Makes sure that the starting fault has reached the display; otherwise the row without faults
    // could pass on a display that never changed.
    QVERIFY(child<QPushButton>(w, "clearFaults")->isEnabled());

    device->getParameter(258)->setRawValue(faults);
    device->getParameter(299)->setRawValue(faults2);
    device->getParameter(277)->setRawValue(warnings);

    // The fault page and the Dashboard have a light, a button and a text box each. Both sets are
    // compared, as one of them could be left behind while the other follows the registers.
    QCOMPARE(lightColour(w, "faultIndicator"), colour);
    QCOMPARE(lightColour(w, "dashboardFaultIndicator"), colour);
    QCOMPARE(child<QPushButton>(w, "clearFaults")->isEnabled(), buttons);
    QCOMPARE(child<QPushButton>(w, "dashboardClearFaults")->isEnabled(), buttons);
    QCOMPARE(textLines(w, "faultText"), lines);
    QCOMPARE(textLines(w, "dashboardFaultText"), lines);
    QCOMPARE(boxes.messages().size(), 0);
}

// Follows one click to the wire and back: the clear command goes out, the status block is read
// again, and only that reply turns the display green.
void tst_MainWindowTabs::clearFaultsOnTheWire()
{
    SimWindow s;
    ControllerSim& sim = s.sim;
    QVERIFY(s.start());
    QVERIFY(sim.setRegister(258, 8));
    // Makes the simulator act on the clear command. The status read after it then returns 258
    // without the fault, which is what the display has to follow.
    QVERIFY(sim.setFaultClearWorks(true));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    // Puts the simulator's fault into the model as well: the clear button is enabled only while
    // the model holds one, and a click on a disabled button does nothing.
    device->getParameter(258)->setRawValue(8);
    QCOMPARE(lightColour(w, "faultIndicator"), QColor(Qt::red));
    s.repeats->clearLog(sim);

    child<QPushButton>(w, "clearFaults")->click();

    QVERIFY(s.markerAnswered());
    // The first frame writes 1 to 0x01FC = 508, the second reads 258 to 299. The marker comes last
    // and shows that the click caused nothing beyond these two.
    const QList<QByteArray> frames = {ControllerSim::fromHex("01 10 01 FC 00 01 02 00 01 63 6C"),
                                      ControllerSim::fromHex("01 03 01 02 00 2A 64 29"),
                                      SimWindow::markerRequest()};
    QCOMPARE(s.repeats->requests(sim, frames), frames);
    QTRY_COMPARE_WITH_TIMEOUT(lightColour(w, "faultIndicator"), QColor(Qt::green), 30000);
    QVERIFY(!child<QPushButton>(w, "dashboardClearFaults")->isEnabled());
    QVERIFY(textLines(w, "faultText").isEmpty());
    QCOMPARE(s.boxes.messages().size(), 0);
}

void tst_MainWindowTabs::temperaturePresetLoadsAndLocks()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    Corvane* device = Probe::device(w);
    // The point voltages scale with register 19, which the built-in values leave at 0.
    device->getParameter(19)->setRawValue(4096);
    // Makes the present values the confirmed ones, so the unsaved count further down includes only
    // what the preset changes.
    validateModel(device);
    const QVector<int> controllerCurve = pointRaws(device);
    auto* presets = child<QComboBox>(w, "comboBox_tempSensorType");
    QCOMPARE(presets->count(), 4);
    QCOMPARE(presets->itemText(1), QStringLiteral("10k ntc, B=3450"));
    QCOMPARE(presets->itemText(3), QStringLiteral("Current Values"));
    QCOMPARE(presets->currentIndex(), 0);
    QCOMPARE(pointRaws(device), controllerCurve);

    // A second mapping, built apart from the window's own, supplies the expected voltages; its
    // sensor 1 belongs to entry 1 of the list. volts is a bare pointer obtained from it, so
    // builtIn has to live until the last comparison of the test.
    TemperatureVoltageMapping builtIn(device);
    builtIn.loadMappings();
    const float* volts = builtIn.sensors.at(1)->getVoltages();
    presets->setCurrentIndex(1);
    // A voltage is stored as a whole raw number and converted back, so it returns slightly
    // rounded; the comparison allows 0.0015 instead of asking for equality.
    for (int i = 0; i < TemperatureSensor::PointCount; ++i)
        QVERIFY2(qAbs(device->getParameter(93 + i)->getValue() - volts[i]) < 0.0015,
                 qPrintable(QStringLiteral("%1: %2 != %3").arg(93 + i).arg(
                     device->getParameter(93 + i)->getValue()).arg(volts[i])));
    QVERIFY(pointRaws(device) != controllerCurve);
    // All six points now differ from the confirmed values, hence 6. The editors are locked because
    // the points belong to the preset while it is chosen.
    QCOMPARE(child<QSpinBox>(w, "numUnsaved")->value(), 6);
    QVERIFY(pointEditorsEnabled(w, false));

    // Going back to the last entry restores the raw values captured from the controller. They
    // equal the confirmed ones, so the unsaved count returns to 0 without a save.
    presets->setCurrentIndex(3);
    QCOMPARE(pointRaws(device), controllerCurve);
    QCOMPARE(child<QSpinBox>(w, "numUnsaved")->value(), 0);
    QVERIFY(pointEditorsEnabled(w, true));

    // The user's own check of the sensing box applies the chosen curve again.
    presets->setCurrentIndex(1);
    // 0.5 V replaces the preset's first point, so it can be seen whether the curve is applied
    // again. Switching sensing off must leave the editors locked, and switching it on has to bring
    // volts[0] back.
    device->getParameter(93)->setValue(0.5);
    child<QCheckBox>(w, "TempSensingBox")->setChecked(false);
    QVERIFY(pointEditorsEnabled(w, false));
    child<QCheckBox>(w, "TempSensingBox")->setChecked(true);
    QVERIFY(qAbs(device->getParameter(93)->getValue() - volts[0]) < 0.0015);
    QVERIFY(child<QComboBox>(w, "comboBox_tempSensorType")->isEnabled());
    QCOMPARE(boxes.messages().size(), 0);
}

// A read that turns sensing on must leave the curve the controller holds: "Current Values"
// captures it as read, and nothing of it counts as unsaved.
void tst_MainWindowTabs::fullReadKeepsControllerCurve()
{
    SimWindow s;
    s.boxes.allowMessages();
    ControllerSim& sim = s.sim;
    QVERIFY(s.start());
    const QVector<quint16> curve = {3100, 2600, 2050, 1500, 1020, 640};
    // Six values in falling order, all different, so that a swapped or replaced point would show
    // in the comparison.
    QVERIFY(sim.setRegisters(93, curve));
    QVERIFY(sim.setRegister(19, 4096));
    // Bit 5 of 212 switches temperature sensing on in the simulated controller.
    QVERIFY(sim.setRegister(212, 1 << 5));
    QVERIFY(sim.setRegister(256, 5921));
    QVERIFY(sim.setRegister(237, 1 << 8));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    CorvaneCom* com = Probe::com(w);
    auto* presets = child<QComboBox>(w, "comboBox_tempSensorType");
    QCOMPARE(presets->currentIndex(), 0);
    Parameter* flags = device->getParameter(212);
    // Clears bit 5 in the model alone and keeps the other flags. The box is then off while the
    // controller has sensing on, so the read has to switch it: the moment at which the chosen
    // preset could overwrite the curve just read.
    flags->setRawValue(flags->getRawValue() & ~(1 << 5));
    QVERIFY(!child<QCheckBox>(w, "TempSensingBox")->isChecked());

    // One pass: the point registers come in a block before the sensing flag.
    QSignalSpy done(com, &CorvaneCom::readAllComplete);
    com->readAll();
    QVERIFY(s.waitFor([&] { return done.count() > 0; }, QStringLiteral("the full read")));

    QVERIFY(child<QCheckBox>(w, "TempSensingBox")->isChecked());
    // pointRaws returns int values, so the 16-bit registers are converted to a list of the same
    // type before the comparison.
    const QVector<int> expected(curve.cbegin(), curve.cend());
    QCOMPARE(pointRaws(device), expected);
    // The list moves from entry 0 to "Current Values" by itself, which also frees the editors.
    // Entry 0 would stand for a built-in curve that the controller does not hold.
    QCOMPARE(presets->currentIndex(), 3);
    QVERIFY(pointEditorsEnabled(w, true));
    for (int address = 93; address <= 98; ++address)
        QVERIFY(!device->getModifiedParameters().contains(address));
    QVERIFY(tabTitles(w).contains(QStringLiteral("Temperature")));

    // Choosing "Current Values" again after a preset gives back the controller's curve.
    presets->setCurrentIndex(2);
    presets->setCurrentIndex(3);
    QCOMPARE(pointRaws(device), expected);
}

// The button reads two single registers, 0x0105 = 261 and 0x018E = 398, in this order and nothing
// else. 42 is set only in the simulator, so finding it in the model proves that the reply was
// stored.
void tst_MainWindowTabs::temperatureRefreshReads()
{
    SimWindow s;
    ControllerSim& sim = s.sim;
    QVERIFY(s.start());
    QVERIFY(sim.setRegister(261, 42));
    MainWindow& w = *s.w;
    s.repeats->clearLog(sim);

    child<QPushButton>(w, "readMotorTemp")->click();

    QVERIFY(s.markerAnswered());
    const QList<QByteArray> frames = {
        ControllerSim::withCrc(ControllerSim::fromHex("01 03 01 05 00 01")),
        ControllerSim::withCrc(ControllerSim::fromHex("01 03 01 8E 00 01")),
        SimWindow::markerRequest()};
    QCOMPARE(s.repeats->requests(sim, frames), frames);
    QTRY_COMPARE_WITH_TIMEOUT(Probe::device(w)->getParameter(261)->getRawValue(), 42, 30000);
    QCOMPARE(s.boxes.messages().size(), 0);
}

// The page goes in front of the Dev Screen while that is shown: the tab widget reports the Dev
// Screen's new index, which must not count as entering the dashboard.
void tst_MainWindowTabs::pageRemovedWhileDevScreenShown()
{
    SimWindow s;
    s.boxes.allowMessages();
    ControllerSim& sim = s.sim;
    QVERIFY(s.start());
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    auto* tabs = child<QTabWidget>(w, "tabWidget");
    // Held as a widget and not as an index, since the index drops by one when the Temperature page
    // in front of it goes.
    QWidget* devScreen = tabs->widget(Probe::devScreenTabIndex(w));
    tabs->setCurrentWidget(devScreen);

    QVERIFY(readAllTwice(com));
    // The second round finds the page already gone: it must not take out another one or move the
    // indices again.
    QVERIFY(readAllTwice(com));

    QCOMPARE(tabTitles(w), (QStringList{QStringLiteral("   Basic Setup   "),
                                        QStringLiteral("Advanced Setup"),
                                        QStringLiteral("Dashboard"),
                                        QStringLiteral("Dev Screen")}));
    // While the PAS page is not shown, its index is the place where it would be inserted, which is
    // the Dashboard's own. That is why both are 2.
    QCOMPARE(Probe::pasTabIndex(w), 2);
    QCOMPARE(Probe::dashboardTabIndex(w), 2);
    QCOMPARE(Probe::devScreenTabIndex(w), 3);
    QCOMPARE(tabs->currentWidget(), devScreen);
    // A running plot timer and a disabled export action are the signs of an entered Dashboard, so
    // both must be in the opposite state after the removal.
    QVERIFY(!Probe::dashboardPlot(w)->isTimerActive());
    QVERIFY(child<QAction>(w, "exportXML")->isEnabled());
    sim.clearLog();
    // 500 ms covers at least two ticks of the 200 ms live read. The frame looked for asks for 0x52
    // = 82 registers from 258, so 258 to 339, unlike the status read of 42 registers from the same
    // address.
    QTest::qWait(500);
    const QByteArray liveRead = ControllerSim::fromHex("01 03 01 02 00 52 64 0B");
    QVERIFY(!sim.requests().contains(liveRead));

    // Entering the dashboard at its new place still counts as entering it.
    tabs->setCurrentIndex(2);
    // The Dashboard is now at index 2, and index 3, where it used to be, is the Dev Screen.
    // Entering must be recognised by the present index, as one remembered from before the removal
    // would start the plot on the wrong page.
    QVERIFY(Probe::dashboardPlot(w)->isTimerActive());
    QVERIFY(!child<QAction>(w, "exportXML")->isEnabled());
    tabs->setCurrentIndex(3);
    QVERIFY(!Probe::dashboardPlot(w)->isTimerActive());
}

void tst_MainWindowTabs::factoryModeKeepsTemperaturePage()
{
    SimWindow s;
    s.boxes.allowMessages();
    QVERIFY(s.start());
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    // Set before the read, because the read is what decides whether the Temperature page stays.
    // The indices 3 and 4 are each one higher than in pageRemovedWhileDevScreenShown, where the
    // page goes.
    child<QAction>(w, "factory_Mode")->setChecked(true);

    QVERIFY(readAllTwice(com));

    QVERIFY(tabTitles(w).contains(QStringLiteral("Temperature")));
    QCOMPARE(Probe::dashboardTabIndex(w), 3);
    QCOMPARE(Probe::devScreenTabIndex(w), 4);
}

void tst_MainWindowTabs::firmwareThresholds_data()
{
    QTest::addColumn<int>("firmware");
    QTest::addColumn<bool>("plugBraking");
    QTest::addColumn<bool>("engineBraking");
    QTest::addColumn<bool>("lowThrottle");
    // Each limit is tested with the last number before it and the first one at it: plug braking
    // starts with 5901, engine braking with 6000, and the low throttle option with 6001.
    QTest::newRow("5900") << 5900 << false << false << false;
    QTest::newRow("5901") << 5901 << true << false << false;
    QTest::newRow("6000") << 6000 << true << true << false;
    QTest::newRow("6001") << 6001 << true << true << true;
}

void tst_MainWindowTabs::firmwareThresholds()
{
    QFETCH(int, firmware);
    QFETCH(bool, plugBraking);
    QFETCH(bool, engineBraking);
    QFETCH(bool, lowThrottle);
    WindowWorkDir work;
    UiSeamScript boxes;
    boxes.allowMessages();
    MainWindow w;
    startAsProgram(w);

    Probe::device(w)->getParameter(256)->setRawValue(firmware);

    auto* frame = child<QFrame>(w, "EngineBrakingFrame");
    QCOMPARE(child<QWidget>(w, "enablePlugBraking")->isEnabled(), plugBraking);
    QCOMPARE(frame->isEnabled(), engineBraking);
    // isHidden() gives the widget's own flag. isVisible() would also be false for a widget whose
    // page or window is not on screen, so it could not tell the rows apart.
    QCOMPARE(frame->isHidden(), !engineBraking);
    QCOMPARE(child<QWidget>(w, "ignore_low_throttle_fault")->isHidden(), !lowThrottle);
}

// A bandwidth in register 51 other than 0 locks both gain editors, and 0 hands them back to the
// user. Going from 1000 to 0 on one window shows that the lock is also released.
void tst_MainWindowTabs::bandwidthLocksGains()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    Parameter* bandwidth = Probe::device(w)->getParameter(51);
    auto* kp = child<QWidget>(w, "currentRegulatorKp")->findChild<QDoubleSpinBox*>();
    auto* ki = child<QWidget>(w, "currentRegulatorKi")->findChild<QDoubleSpinBox*>();
    bandwidth->setRawValue(1000);
    QVERIFY(!kp->isEnabled());
    QVERIFY(!ki->isEnabled());
    bandwidth->setRawValue(0);
    QVERIFY(kp->isEnabled());
    QVERIFY(ki->isEnabled());
}

void tst_MainWindowTabs::unlockBoxes()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    Corvane* device = Probe::device(w);
    auto* ratedVoltage = child<QDoubleSpinBox>(w, "doubleSpinBox_3");
    // The box only unlocks the editor. Register 70 must hold the same raw value after checking and
    // unchecking, so that a look at the field never leaves a change to save.
    const int before = device->getParameter(70)->getRawValue();
    child<QCheckBox>(w, "ratedSystemVoltageCheckBox")->setChecked(true);
    QVERIFY(ratedVoltage->isEnabled());
    child<QCheckBox>(w, "ratedSystemVoltageCheckBox")->setChecked(false);
    QVERIFY(!ratedVoltage->isEnabled());
    QCOMPARE(device->getParameter(70)->getRawValue(), before);

    // The freewheeling current follows bit 6 of 212, also when the model sets it.
    Parameter* flags = device->getParameter(212);
    // Setting and clearing bit 6 by mask leaves the other flags of 212 alone, among them bit 5 for
    // temperature sensing and bit 15 for the display, which other parts of the window follow.
    flags->setRawValue(flags->getRawValue() | (1 << 6));
    QVERIFY(child<QDoubleSpinBox>(w, "doubleSpinBox_27")->isEnabled());
    flags->setRawValue(flags->getRawValue() & ~(1 << 6));
    QVERIFY(!child<QDoubleSpinBox>(w, "doubleSpinBox_27")->isEnabled());
}

void tst_MainWindowTabs::cadenceSlider()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    auto* slider = child<QSlider>(w, "rpmSlider");
    QCOMPARE(slider->minimum(), 1);
    QCOMPARE(slider->maximum(), 750);
    QCOMPARE(slider->value(), 300);
    // The label must agree with the slider from the start, before a first move could have updated
    // it.
    QCOMPARE(child<QLabel>(w, "rpmSliderDisplay")->text(), QStringLiteral("300"));
}

void tst_MainWindowTabs::analogInputRoles_data()
{
    QTest::addColumn<int>("throttle");
    QTest::addColumn<int>("regen");
    QTest::addColumn<int>("torque");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<bool>>("shown");

    // Raw values: 247 0..2 = inputs 1..3, 3 = Network; 249 0 = input 3, 1 = input 2,
    // 2 = Network; 242 0..2 = inputs 1..3, 4 = Network.
    const QString ai1 = QStringLiteral("Analog Input 1 (Thrt) Voltage");
    const QString ai2 = QStringLiteral("Analog Input 2 (Brk1) Voltage");
    const QString ai3 = QStringLiteral("Analog Input 3 (Brk2) Voltage");
    // Traced with the raw values above: 247 = 0 is input 1 for the throttle, 249 = 0 is input 3
    // for the brake, and 242 = 4 leaves the torque sensor without an input. Rows 1 and 3 are shown
    // under their role, and row 2 keeps its plain name and stays hidden.
    QTest::newRow("throttle 1, regen 3")
        << 0 << 0 << 4
        << QStringList{QStringLiteral("Throttle Voltage"), ai2, QStringLiteral("Brake Voltage")}
        << QList<bool>{true, false, true};
    QTest::newRow("throttle and regen on 2")
        << 1 << 1 << 4 << QStringList{ai1, QStringLiteral("Throttle and Brake Voltage"), ai3}
        << QList<bool>{false, true, false};
    // An input shared with the torque sensor is named after its other role alone, here the
    // throttle and in the next row the brake. "Torque Sensor Voltage" appears where the sensor has
    // the input to itself, as in the last row.
    QTest::newRow("throttle and torque on 1")
        << 0 << 2 << 0 << QStringList{QStringLiteral("Throttle Voltage"), ai2, ai3}
        << QList<bool>{true, false, false};
    QTest::newRow("regen and torque on 2")
        << 3 << 1 << 1 << QStringList{ai1, QStringLiteral("Brake Voltage"), ai3}
        << QList<bool>{false, true, false};
    QTest::newRow("torque on 3")
        << 3 << 2 << 2 << QStringList{ai1, ai2, QStringLiteral("Torque Sensor Voltage")}
        << QList<bool>{false, false, true};
}

void tst_MainWindowTabs::analogInputRoles()
{
    QFETCH(int, throttle);
    QFETCH(int, regen);
    QFETCH(int, torque);
    QFETCH(QStringList, labels);
    QFETCH(QList<bool>, shown);
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    Corvane* device = Probe::device(w);
    DashboardPlot* plot = Probe::dashboardPlot(w);
    const char* const rows[] = {"dashboardAnalog1Voltage", "dashboardAnalog2Voltage",
                                "dashboardAnalog3Voltage"};
    // Every input plotted on the right axis before the roles change.
    device->getParameter(247)->setRawValue(0);
    // 249 = 1 gives input 2 to the brake and 242 = 2 gives input 3 to the torque sensor. With the
    // throttle on input 1, each of the three has a role, so each row can be put on the plot first.
    device->getParameter(249)->setRawValue(1);
    device->getParameter(242)->setRawValue(2);
    for (const char* name : rows)
        child<QWidget>(w, name)->findChild<QComboBox*>()->setCurrentIndex(2);

    device->getParameter(247)->setRawValue(throttle);
    device->getParameter(249)->setRawValue(regen);
    device->getParameter(242)->setRawValue(torque);

    // An input that keeps a role must keep its axis choice and its graph through the change. One
    // that loses its role goes back to entry 0 and its graph is removed, so the plot does not go
    // on drawing a row that can no longer be seen. The parameter's name, 270 to 272, has to follow
    // the label.
    for (int i = 0; i < 3; ++i) {
        QWidget* row = child<QWidget>(w, rows[i]);
        QCOMPARE(row->findChild<QLabel*>()->text(), labels.at(i));
        QCOMPARE(device->getParameter(270 + i)->getName(), labels.at(i));
        QCOMPARE(row->isHidden(), !shown.at(i));
        QCOMPARE(row->findChild<QComboBox*>()->currentIndex(), shown.at(i) ? 2 : 0);
        QCOMPARE(plot->graphOf(270 + i) != nullptr, shown.at(i));
    }
}

void tst_MainWindowTabs::motorTemperatureRow()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    Corvane* device = Probe::device(w);
    QWidget* row = child<QWidget>(w, "dashboardMotorTemperature");
    Parameter* flags = device->getParameter(212);
    // The row is put on the plot before sensing is switched off, so that hiding it has a choice to
    // reset.
    row->findChild<QComboBox*>()->setCurrentIndex(1);

    flags->setRawValue(flags->getRawValue() & ~(1 << 5));
    w.updateDashboardUI();
    QVERIFY(row->isHidden());
    QCOMPARE(row->findChild<QComboBox*>()->currentIndex(), 0);

    flags->setRawValue(flags->getRawValue() | (1 << 5));
    QVERIFY(row->isHidden()); // only a full read or a role change looks again
    w.updateDashboardUI();
    QVERIFY(!row->isHidden());
    // The earlier axis choice does not return with the row: it starts unplotted, and the user has
    // to choose again.
    QCOMPARE(row->findChild<QComboBox*>()->currentIndex(), 0);
}

void tst_MainWindowTabs::ledColours_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("bit");
    QTest::addColumn<bool>("set");
    QTest::addColumn<QColor>("colour");
    // The hall lights work the other way round from the rest: a set bit gives a faint colour, with
    // an alpha of 16 or 24, and a clear bit the full one. Wheel speed and brake light up when
    // their bit is set.
    QTest::newRow("green hall set") << "widget_hall1" << 276 << 0 << true << QColor(0, 255, 0, 16);
    QTest::newRow("green hall clear") << "widget_hall1" << 276 << 0 << false << QColor(0, 255, 0);
    QTest::newRow("yellow hall set")
        << "widget_hall2" << 276 << 1 << true << QColor(255, 255, 0, 24);
    QTest::newRow("yellow hall clear")
        << "widget_hall2" << 276 << 1 << false << QColor(255, 255, 0);
    QTest::newRow("blue hall set") << "widget_hall3" << 276 << 2 << true << QColor(0, 0, 255, 16);
    QTest::newRow("blue hall clear")
        << "widget_hall3" << 276 << 2 << false << QColor(0, 175, 255);
    QTest::newRow("wheel speed set")
        << "widget_wheelspeed" << 276 << 6 << true << QColor(0, 255, 0);
    QTest::newRow("brake set") << "widget_37" << 327 << 0 << true << QColor(0, 255, 0);
    QTest::newRow("brake clear") << "widget_37" << 327 << 0 << false << QColor(Qt::transparent);
}

void tst_MainWindowTabs::ledColours()
{
    QFETCH(QString, row);
    QFETCH(int, address);
    QFETCH(int, bit);
    QFETCH(bool, set);
    QFETCH(QColor, colour);
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    // Stores the tested bit alone or 0, so no other bit of the word can account for the colour.
    Probe::device(w)->getParameter(address)->setRawValue(set ? (1 << bit) : 0);
    auto* tabs = child<QTabWidget>(w, "tabWidget");
    tabs->setCurrentIndex(Probe::dashboardTabIndex(w));
    QLed* led = w.findChild<QWidget*>(row)->findChild<QLed*>();
    // The colour is polled because it need not change within the call that stores the value or
    // switches the tab.
    QTRY_COMPARE_WITH_TIMEOUT(led->lamp()->brush().color(), colour, 30000);
}

void tst_MainWindowTabs::liveReadsOnlyOnDashboard()
{
    SimWindow s;
    ControllerSim& sim = s.sim;
    QVERIFY(s.start());
    MainWindow& w = *s.w;
    Probe::setConnection(w, true, true);
    auto* tabs = child<QTabWidget>(w, "tabWidget");
    const QByteArray liveRead = ControllerSim::fromHex("01 03 01 02 00 52 64 0B");

    // The log is cleared only after the tab change, so the count covers the 2 s on the Dashboard
    // and nothing earlier.
    tabs->setCurrentIndex(Probe::dashboardTabIndex(w));
    s.repeats->clearLog(sim);
    QTest::qWait(2000);
    const QList<QByteArray> onDashboard = s.repeats->requests(sim);
    // One block per 200 ms tick at most; a loaded machine may skip ticks, so only a floor.
    QVERIFY2(onDashboard.count(liveRead) >= 2 && onDashboard.count(liveRead) <= 12,
             qPrintable(QString::number(onDashboard.count(liveRead))));
    // Every request in this time has to be the live block, so no other read runs beside it. The
    // ceiling of 12 above comes from 2000 / 200 = 10 ticks and a little room at the ends.
    QCOMPARE(onDashboard.count(liveRead), onDashboard.size());

    tabs->setCurrentIndex(0);
    // A block already under way may still be sent after the tab change. 300 ms lets it pass before
    // the log is cleared, and the 600 ms after that cover three ticks in which nothing may come.
    QTest::qWait(300);
    sim.clearLog();
    QTest::qWait(600);
    QCOMPARE(sim.requests().size(), 0);
    QCOMPARE(s.boxes.messages().size(), 0);
}

// Ticks that find the block still queued add no copy of it: one block on the wire and one
// waiting is the most there ever is.
void tst_MainWindowTabs::liveBlockNeverQueuedTwice()
{
    SimWindow s;
    s.boxes.allowMessages();
    ControllerSim& sim = s.sim;
    QVERIFY(s.start());
    MainWindow& w = *s.w;
    Probe::setConnection(w, true, true);
    auto* tabs = child<QTabWidget>(w, "tabWidget");
    tabs->setCurrentIndex(Probe::dashboardTabIndex(w));
    sim.clearLog();
    // The loop does not return to the event loop, so no reply can arrive between the calls: the
    // first block goes out, the second waits, and the other three find it waiting and add nothing.
    for (int i = 0; i < 5; ++i)
        w.readDashboardValues();
    // Leaving the Dashboard stops its ticks before the wait for the marker, where they could add
    // further blocks.
    tabs->setCurrentIndex(0);
    QVERIFY(s.markerAnswered());
    const QByteArray liveRead = ControllerSim::fromHex("01 03 01 02 00 52 64 0B");
    const QList<QByteArray> expected = {liveRead, liveRead, SimWindow::markerRequest()};
    QCOMPARE(s.repeats->requests(sim, expected), expected);
}

// An automatic pause ends on return to the tab; a manual pause stays.
void tst_MainWindowTabs::graphPausesAndResumes()
{
    SimWindow s;
    QVERIFY(s.start());
    MainWindow& w = *s.w;
    Probe::setConnection(w, true, true);
    auto* tabs = child<QTabWidget>(w, "tabWidget");
    auto* button = child<QPushButton>(w, "dashboardStartStopButton");
    const int dashboard = Probe::dashboardTabIndex(w);

    tabs->setCurrentIndex(dashboard);
    // The button names what the next click will do, so "Pause Graphing" means that graphing runs.
    // This first click starts it.
    button->click();
    QCOMPARE(button->text(), QStringLiteral("Pause Graphing"));
    tabs->setCurrentIndex(0);
    QCOMPARE(button->text(), QStringLiteral("Resume Graphing"));
    tabs->setCurrentIndex(dashboard);
    QCOMPARE(button->text(), QStringLiteral("Pause Graphing"));

    // This pause comes from the user. The trip to another tab and back must not end it, unlike the
    // pause made by leaving the tab just before.
    button->click();
    QCOMPARE(button->text(), QStringLiteral("Resume Graphing"));
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(dashboard);
    QCOMPARE(button->text(), QStringLiteral("Resume Graphing"));
    // A paused graph still holds its samples, so they can be exported.
    QVERIFY(child<QPushButton>(w, "dashboardExportPlot")->isEnabled());
}

// The custom parameter page stops the dashboard while open; its "Done" hides it without
// ending the dialog, and the dashboard must run again.
void tst_MainWindowTabs::dashboardResumesAfterCustomPageDone()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    auto* tabs = child<QTabWidget>(w, "tabWidget");
    const int dashboard = Probe::dashboardTabIndex(w);
    tabs->setCurrentIndex(dashboard);
    DashboardPlot* plot = Probe::dashboardPlot(w);
    QVERIFY(plot->isTimerActive());

    CustomParameterEdit* page = Probe::customParameterEdit(w);
    // Tells the window that another tab was entered while the Dashboard stays the current tab,
    // which stops the plot as for an opened custom page. The resume below therefore cannot come
    // from a real tab change.
    w.tabChanged(dashboard - 1);
    page->show();
    QVERIFY(!plot->isTimerActive());

    page->findChild<QPushButton*>(QStringLiteral("done"))->click();
    QVERIFY(!page->isVisible());
    // Polled, since the restart may come only after control is back in the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(plot->isTimerActive(), 30000);
    QVERIFY(!child<QAction>(w, "exportXML")->isEnabled());

    // Hidden while another tab is current: the dashboard stays stopped.
    tabs->setCurrentIndex(0);
    page->show();
    page->hide();
    // Gives a restart that was put off to the event loop the time to happen; checking at once
    // would pass even if one were still on its way.
    QTest::qWait(50);
    QVERIFY(!plot->isTimerActive());
}

void tst_MainWindowTabs::enteringTheCurrentDashboardKeepsGraphing_data()
{
    QTest::addColumn<bool>("customPage");
    // The first row needs a real full read to make the page in front disappear; the second needs
    // only the click on "Done".
    QTest::newRow("page removed in front of it") << false;
    QTest::newRow("custom page done") << true;
}

// Both report the Dashboard as entered while it is already the current tab: graphing that
// runs goes on, and the button keeps saying so.
void tst_MainWindowTabs::enteringTheCurrentDashboardKeepsGraphing()
{
    QFETCH(bool, customPage);
    SimWindow s;
    s.boxes.allowMessages();
    QVERIFY(s.start());
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    Probe::setConnection(w, true, true);
    auto* tabs = child<QTabWidget>(w, "tabWidget");
    auto* button = child<QPushButton>(w, "dashboardStartStopButton");
    DashboardPlot* plot = Probe::dashboardPlot(w);
    CustomParameterEdit* page = Probe::customParameterEdit(w);
    // The removal row depends on the page being there at the start; without it nothing would shift
    // and the test would prove nothing.
    QVERIFY(tabTitles(w).contains(QStringLiteral("Temperature")));

    if (customPage)
        w.launchCustomParameterEdit(); // opened from another tab, then the Dashboard is shown
    tabs->setCurrentIndex(Probe::dashboardTabIndex(w));
    // Starts graphing by hand, so that there is something running that the repeated entry could
    // pause or restart.
    button->click();
    QCOMPARE(button->text(), QStringLiteral("Pause Graphing"));

    if (customPage) {
        page->findChild<QPushButton*>(QStringLiteral("done"))->click();
        // Lets work put off to the event loop run, so that the checks below see the state after
        // the Dashboard was reported as entered again.
        QTest::qWait(50);
    } else {
        // Factory mode is off: a controller without temperature sensing loses the page.
        QVERIFY(readAllTwice(com));
        QVERIFY(!tabTitles(w).contains(QStringLiteral("Temperature")));
    }
    QCOMPARE(tabs->currentIndex(), Probe::dashboardTabIndex(w));
    QVERIFY(plot->isRunning());
    QCOMPARE(button->text(), QStringLiteral("Pause Graphing"));
    // The running state and the caption could both survive a timer that has stopped. Two samples
    // more than now prove that data is still being taken.
    const int taken = plot->getSampleTimes().size();
    QTRY_VERIFY_WITH_TIMEOUT(plot->getSampleTimes().size() >= taken + 2, 30000);
}

// Command source 2 in register 208 puts the PAS page in front of the Dashboard, at index 3 behind
// the two setup pages and the Temperature page. The Dashboard moves to 4 and the Dev Screen to 5,
// and the pedal torque row appears together with the page.
void tst_MainWindowTabs::pasPageShownByCommandSource()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    Corvane* device = Probe::device(w);
    auto* tabs = child<QTabWidget>(w, "tabWidget");
    auto* showPas = child<QAction>(w, "show_pas_tab");
    QWidget* pedalTorque = child<QWidget>(w, "dashboardAveragePedalTorque");
    QVERIFY(pedalTorque->isHidden());

    device->getParameter(208)->setRawValue(2);
    QCOMPARE(tabs->indexOf(Probe::pasTab(w)), 3);
    QCOMPARE(tabs->tabText(3), QStringLiteral("PAS Setup"));
    QCOMPARE(Probe::dashboardTabIndex(w), 4);
    QCOMPARE(Probe::devScreenTabIndex(w), 5);
    QCOMPARE(tabs->tabText(4), QStringLiteral("Dashboard"));
    QVERIFY(showPas->isChecked());
    QVERIFY(!pedalTorque->isHidden());
    QVERIFY(!child<QWidget>(w, "dashboardSpeedRef")->isHidden());

    // The user hides it; the next store of 208 brings it back.
    tabs->setCurrentIndex(5);
    // Index 5 is the Dev Screen. Taking the page out moves it to 4, and it has to stay current;
    // the changed index must not count as entering the Dashboard, so the plot stays stopped.
    showPas->trigger();
    QCOMPARE(tabs->indexOf(Probe::pasTab(w)), -1);
    QCOMPARE(Probe::dashboardTabIndex(w), 3);
    QCOMPARE(Probe::devScreenTabIndex(w), 4);
    QCOMPARE(tabs->currentIndex(), 4);
    QVERIFY(!Probe::dashboardPlot(w)->isTimerActive());
    QVERIFY(pedalTorque->isHidden());
    // The same value 2 is stored again, so the page can return only if a store counts even when
    // the value does not change.
    device->getParameter(208)->setRawValue(2);
    QCOMPARE(tabs->indexOf(Probe::pasTab(w)), 3);
    QVERIFY(showPas->isChecked());
}

void tst_MainWindowTabs::pasFrames_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("sensor");
    QTest::addColumn<bool>("pasFrame");
    QTest::addColumn<bool>("torqueFrame");
    QTest::addColumn<bool>("pedalOffset");
    QTest::addColumn<bool>("axleOffset");
    QTest::addColumn<bool>("multiplierRow");
    // Visible (true) or hidden, for each.
    QTest::newRow("wheel torque") << 4 << 5 << false << true << false << true << true;
    QTest::newRow("two-wire PAS") << 4 << 4 << true << false << true << false << false;
    QTest::newRow("two-wire PAS, throttle") << 1 << 4 << true << false << true << true << true;
    QTest::newRow("torque, LDS") << 2 << 8 << true << true << true << false << true;
}

void tst_MainWindowTabs::pasFrames()
{
    QFETCH(int, command);
    QFETCH(int, sensor);
    QFETCH(bool, pasFrame);
    QFETCH(bool, torqueFrame);
    QFETCH(bool, pedalOffset);
    QFETCH(bool, axleOffset);
    QFETCH(bool, multiplierRow);
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    Corvane* device = Probe::device(w);
    // Both registers are stored before the first check, because the layout depends on the pair and
    // in between it is that of the new command with the old sensor.
    device->getParameter(208)->setRawValue(command);
    device->getParameter(211)->setRawValue(sensor);

    QCOMPARE(!child<QWidget>(w, "pasConfigFrame")->isHidden(), pasFrame);
    QCOMPARE(!child<QWidget>(w, "torqueSensorConfigFrame")->isHidden(), torqueFrame);
    QCOMPARE(!child<QWidget>(w, "pedal_torque_offset")->isHidden(), pedalOffset);
    QCOMPARE(!child<QWidget>(w, "axle_torque_offset")->isHidden(), axleOffset);
    QCOMPARE(!Probe::pedalAssistWidgets(w).value(qMakePair(179, -1))->isHidden(), multiplierRow);
}

void tst_MainWindowTabs::km5sBoxWritesIntoSave()
{
    SimWindow s;
    s.boxes.allowMessages();
    ControllerSim& sim = s.sim;
    QVERIFY(s.start());
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    CorvaneCom* com = Probe::com(w);
    // The full reads come first, so the model holds the controller's values and counts as read.
    // The box and the power field then start from what the simulator reports.
    QVERIFY(readAllTwice(com));
    QVERIFY(!device->usesDisplayProtocol2());
    auto* km5s = child<QCheckBox>(w, "usingKM5S");
    QVERIFY(!km5s->isChecked());
    QVERIFY(!child<QDoubleSpinBox>(w, "lowAssistPowerSpinbox")->isEnabled());

    km5s->setChecked(true);
    // One check sets three things in the model: 66 to 8, 210 to 2 and bit 15 of 212. Nothing is
    // saved yet, but the low assist power field is freed at once.
    QCOMPARE(device->getParameter(66)->getRawValue(), 8);
    QCOMPARE(device->getParameter(210)->getRawValue(), 2);
    QVERIFY(device->getParameter(212)->getRawValue() & (1 << 15));
    QVERIFY(km5s->isChecked());
    QVERIFY(child<QDoubleSpinBox>(w, "lowAssistPowerSpinbox")->isEnabled());

    sim.clearLog();
    Probe::setConnection(w, true, true); // Save is offered only to a connected controller
    child<QPushButton>(w, "saveParamsPedalAssist")->click();
    // The registers are written one after the other, so the condition waits until all three have
    // arrived; checking after the first would depend on timing.
    QTRY_VERIFY_WITH_TIMEOUT(sim.registerValue(66) == 8 && sim.registerValue(210) == 2
                                 && (sim.registerValue(212) & (1 << 15)),
                             10000);
    QCOMPARE(sim.registerValue(76), quint16(0));
}

// Setting 73 alone must carry 122 along: 750 there is also the raw value expected here. The test
// never writes 122 itself.
void tst_MainWindowTabs::referencePowerFollowsMaxPower()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    Corvane* device = Probe::device(w);
    device->getParameter(73)->setValue(750);
    QCOMPARE(device->getParameter(122)->getRawValue(), 750);
}

void tst_MainWindowTabs::assistLevelNames()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    Corvane* device = Probe::device(w);
    auto* sensorType = child<QComboBox>(w, "pedal_sensor_type");
    // The entry is found by a part of its text, so its place in the list does not matter. A
    // missing entry gives -1, which is caught before it is used as an index, where it would clear
    // the selection.
    const int torque = sensorType->findText(QStringLiteral("Torque"), Qt::MatchContains);
    QVERIFY(torque >= 0);
    sensorType->setCurrentIndex(torque);
    // The first entry of the level list goes with the names Low, Mid and High. The sensor type
    // supplies the front part, so the parameter names 219, 245 and 250 need both choices.
    child<QComboBox>(w, "numAssistLevels")->setCurrentIndex(0);
    QCOMPARE(device->getParameter(219)->getName(),
             QStringLiteral("Torque Assist Multiplier (Low)"));
    QCOMPARE(device->getParameter(245)->getName(),
             QStringLiteral("Torque Assist Multiplier (Mid)"));
    QCOMPARE(device->getParameter(250)->getName(),
             QStringLiteral("Torque Assist Multiplier (High)"));
    // The caption on the page must follow the parameter's name. The throttle-only speed keeps its
    // own text, although it stands among the captions that are rewritten.
    QCOMPARE(child<QLabel>(w, "highAssistPowerPASLabel")->text(),
             QStringLiteral("Torque Assist Multiplier (High)"));
    QCOMPARE(child<QLabel>(w, "highAssistSpeedTorqueThrottleLabel")->text(),
             QStringLiteral("Max Throttle-Only Speed"));
}

void tst_MainWindowTabs::assistCaptionsKeepUnsavedMarks_data()
{
    QTest::addColumn<QList<int>>("unsaved");
    // The combo box the user changes: the number of levels or the pedal sensor type.
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QString>("prefix");

    // 219, 245 and 250 are the low, mid and high assist values and 229 is the throttle-only speed.
    // A new level count keeps the power wording, while the torque sensor type changes it, which is
    // what the prefix column holds.
    const QList<int> all{219, 245, 250, 229};
    const QString power = QStringLiteral("Max PAS Power ");
    const QString torque = QStringLiteral("Torque Assist Multiplier ");
    QTest::newRow("all four, level count") << all << "numAssistLevels" << power;
    QTest::newRow("all four, sensor type") << all << "pedal_sensor_type" << torque;
    QTest::newRow("low only, sensor type") << QList<int>{219} << "pedal_sensor_type" << torque;
    QTest::newRow("throttle speed only, level count")
        << QList<int>{229} << "numAssistLevels" << power;
}

// The captions the level count and the sensor type rewrite keep the unsaved mark of their rows,
// and give none to a row that holds the controller's value.
void tst_MainWindowTabs::assistCaptionsKeepUnsavedMarks()
{
    QFETCH(QList<int>, unsaved);
    QFETCH(QString, changed);
    QFETCH(QString, prefix);
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    Corvane* device = Probe::device(w);
    validateModel(device);
    for (int address : unsaved) {
        Parameter* p = device->getParameter(address);
        // One more than the confirmed value is enough to make the parameter count as modified. It
        // relies on validateModel before it, which set the value to compare with.
        p->setValue(p->getValue() + 1);
        QVERIFY(device->getModifiedParameters().contains(address));
    }

    auto* list = child<QComboBox>(w, qPrintable(changed));
    const int other = changed == QLatin1String("numAssistLevels")
                          ? list->findText(QStringLiteral("3"))
                          : list->findText(QStringLiteral("Torque"), Qt::MatchContains);
    QVERIFY(other >= 0);
    // Choosing the entry that is already current would emit no change, so the captions would not
    // be rewritten and the test would pass without testing anything.
    QVERIFY(other != list->currentIndex());
    list->setCurrentIndex(other);

    // With only 219 unsaved and the sensor type changed, the first caption is "Torque Assist
    // Multiplier (Low)**" and the other three end without the mark.
    const struct
    {
        const char* label;
        int address;
        QString caption;
    } rows[] = {{"lowAssistPowerLabel", 219, prefix + QStringLiteral("(Low)")},
                {"medAssistPowerLabel", 245, prefix + QStringLiteral("(Mid)")},
                {"highAssistPowerPASLabel", 250, prefix + QStringLiteral("(High)")},
                {"highAssistSpeedTorqueThrottleLabel", 229,
                 QStringLiteral("Max Throttle-Only Speed")}};
    for (const auto& row : rows) {
        const QString mark = unsaved.contains(row.address) ? QStringLiteral("**") : QString();
        QCOMPARE(child<QLabel>(w, row.label)->text(), row.caption + mark);
    }
}

// The middle value belongs to step 4. Below it each step adds (30 - 10) / 4 = 5, above it (70 -
// 30) / 4 = 10, so step 3 gives 25 and step 5 gives 40. Steps outside 0 to 8 give 0.
void tst_MainWindowTabs::interpolation_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<double>("expected");
    // low 10, mid 30, high 70
    const double values[] = {10, 15, 20, 25, 30, 40, 50, 60, 70};
    for (int step = 0; step < 9; ++step)
        QTest::addRow("step %d", step) << step << values[step];
    QTest::newRow("step 9") << 9 << 0.0;
    QTest::newRow("step -1") << -1 << 0.0;
}

void tst_MainWindowTabs::interpolation()
{
    QFETCH(int, step);
    QFETCH(double, expected);
    // Called on the class and not on an object, so this test needs neither a window nor a work
    // directory.
    QCOMPARE(MainWindow::interpolateAssistValue(step, 10, 30, 70), expected);
}

QTEST_MAIN(tst_MainWindowTabs)
#include "tst_mainwindowtabs.moc"
