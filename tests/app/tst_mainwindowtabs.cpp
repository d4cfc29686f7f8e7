#include "mainwindow.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "dashboardplot.h"
#include "mainwindowprobe.h"
#include "parameter.h"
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
};

namespace {

template <typename T> T* child(const MainWindow& w, const char* name)
{
    T* found = w.findChild<T*>(QLatin1String(name));
    if (!found)
        qWarning("no widget %s", name);
    return found;
}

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
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Confirms what the model holds now as the controller's values, as a finished full read does.
void validateModel(Corvane* device)
{
    device->setValidated(true);
    const auto parameters = device->getParameters();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        device->confirmDeviceValue(it.key());
}

QVector<int> pointRaws(Corvane* device)
{
    QVector<int> raws;
    for (int address = 93; address <= 98; ++address)
        raws << device->getParameter(address)->getRawValue();
    return raws;
}

const char* const pointEditors[] = {"volts_0_deg",  "volts_25_deg",  "volts_50_deg",
                                    "volts_75_deg", "volts_100_deg", "volts_125_deg"};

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
    QSignalSpy done(com, &CorvaneCom::readAllComplete);
    com->readAll();
    com->readAll();
    return QTest::qWaitFor([&done] { return done.size() >= 1; }, 20000);
}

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
    QTest::newRow("277 alone")
        << 0 << 0 << 0x0201 << QColor(Qt::yellow) << false
        << QStringList{QStringLiteral("Warnings[0]: Communication Timeout"),
                       QStringLiteral("Warnings[9]: Motor Temperature Rollback")};
    QTest::newRow("299 alone")
        << 0 << 0x8000 << 0 << QColor(Qt::red) << true
        << QStringList{
               QStringLiteral("Faults2[15]: Analog brake voltage out of range (flash code 4,8)")};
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
    Corvane* device = Probe::device(w);
    // Start from a fault, so that every row shows the display rebuilt from nothing.
    device->getParameter(258)->setRawValue(0x10);
    device->getParameter(277)->setRawValue(0x1);
    QVERIFY(child<QPushButton>(w, "clearFaults")->isEnabled());

    device->getParameter(258)->setRawValue(faults);
    device->getParameter(299)->setRawValue(faults2);
    device->getParameter(277)->setRawValue(warnings);

    QCOMPARE(lightColour(w, "faultIndicator"), colour);
    QCOMPARE(lightColour(w, "dashboardFaultIndicator"), colour);
    QCOMPARE(child<QPushButton>(w, "clearFaults")->isEnabled(), buttons);
    QCOMPARE(child<QPushButton>(w, "dashboardClearFaults")->isEnabled(), buttons);
    QCOMPARE(textLines(w, "faultText"), lines);
    QCOMPARE(textLines(w, "dashboardFaultText"), lines);
    QCOMPARE(boxes.messages().size(), 0);
}

void tst_MainWindowTabs::clearFaultsOnTheWire()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    ControllerSim sim;
    QVERIFY(sim.start());
    QVERIFY(sim.setRegister(258, 8));
    QVERIFY(sim.setFaultClearWorks(true));
    MainWindow w;
    Corvane* device = Probe::device(w);
    CorvaneCom* com = Probe::com(w);
    com->setCurrentPortName(sim.portPath());
    device->getParameter(258)->setRawValue(8);
    QCOMPARE(lightColour(w, "faultIndicator"), QColor(Qt::red));
    sim.clearLog();

    child<QPushButton>(w, "clearFaults")->click();

    QTRY_COMPARE_WITH_TIMEOUT(sim.requestCount(), 2, 5000);
    const QList<QByteArray> frames = sim.requests();
    QCOMPARE(frames.at(0), ControllerSim::fromHex("01 10 01 FC 00 01 02 00 01 63 6C"));
    QCOMPARE(frames.at(1), ControllerSim::fromHex("01 03 01 02 00 2A 64 29"));
    QTRY_COMPARE_WITH_TIMEOUT(lightColour(w, "faultIndicator"), QColor(Qt::green), 5000);
    QVERIFY(!child<QPushButton>(w, "dashboardClearFaults")->isEnabled());
    QVERIFY(textLines(w, "faultText").isEmpty());
    QCOMPARE(boxes.messages().size(), 0);
}

void tst_MainWindowTabs::temperaturePresetLoadsAndLocks()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    w.initDraggableGraphs();
    Corvane* device = Probe::device(w);
    // The point voltages scale with register 19, which the built-in values leave at 0.
    device->getParameter(19)->setRawValue(4096);
    validateModel(device);
    const QVector<int> controllerCurve = pointRaws(device);
    auto* presets = child<QComboBox>(w, "comboBox_tempSensorType");
    QCOMPARE(presets->count(), 4);
    QCOMPARE(presets->itemText(1), QStringLiteral("10k ntc, B=3450"));
    QCOMPARE(presets->itemText(3), QStringLiteral("Current Values"));
    QCOMPARE(presets->currentIndex(), 0);
    QCOMPARE(pointRaws(device), controllerCurve);

    TemperatureVoltageMapping builtIn(device);
    builtIn.loadMappings();
    const float* volts = builtIn.sensors.at(1)->getVoltages();
    presets->setCurrentIndex(1);
    for (int i = 0; i < TemperatureSensor::PointCount; ++i)
        QVERIFY2(qAbs(device->getParameter(93 + i)->getValue() - volts[i]) < 0.0015,
                 qPrintable(QStringLiteral("%1: %2 != %3").arg(93 + i).arg(
                     device->getParameter(93 + i)->getValue()).arg(volts[i])));
    QVERIFY(pointRaws(device) != controllerCurve);
    QCOMPARE(child<QSpinBox>(w, "numUnsaved")->value(), 6);
    QVERIFY(pointEditorsEnabled(w, false));

    presets->setCurrentIndex(3);
    QCOMPARE(pointRaws(device), controllerCurve);
    QCOMPARE(child<QSpinBox>(w, "numUnsaved")->value(), 0);
    QVERIFY(pointEditorsEnabled(w, true));

    // The user's own check of the sensing box applies the chosen curve again.
    presets->setCurrentIndex(1);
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
    WindowWorkDir work;
    UiSeamScript boxes;
    boxes.allowMessages();
    ControllerSim sim;
    QVERIFY(sim.start());
    const QVector<quint16> curve = {3100, 2600, 2050, 1500, 1020, 640};
    QVERIFY(sim.setRegisters(93, curve));
    QVERIFY(sim.setRegister(19, 4096));
    QVERIFY(sim.setRegister(212, 1 << 5));
    QVERIFY(sim.setRegister(256, 5921));
    QVERIFY(sim.setRegister(237, 1 << 8));
    MainWindow w;
    w.initDraggableGraphs();
    Corvane* device = Probe::device(w);
    CorvaneCom* com = Probe::com(w);
    com->setCurrentPortName(sim.portPath());
    auto* presets = child<QComboBox>(w, "comboBox_tempSensorType");
    QCOMPARE(presets->currentIndex(), 0);
    Parameter* flags = device->getParameter(212);
    flags->setRawValue(flags->getRawValue() & ~(1 << 5));
    QVERIFY(!child<QCheckBox>(w, "TempSensingBox")->isChecked());

    // One pass: the point registers come in a block before the sensing flag.
    QSignalSpy done(com, &CorvaneCom::readAllComplete);
    com->readAll();
    QVERIFY(done.wait(20000));

    QVERIFY(child<QCheckBox>(w, "TempSensingBox")->isChecked());
    const QVector<int> expected(curve.cbegin(), curve.cend());
    QCOMPARE(pointRaws(device), expected);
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

void tst_MainWindowTabs::temperatureRefreshReads()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    ControllerSim sim;
    QVERIFY(sim.start());
    QVERIFY(sim.setRegister(261, 42));
    MainWindow w;
    Probe::com(w)->setCurrentPortName(sim.portPath());
    sim.clearLog();

    child<QPushButton>(w, "readMotorTemp")->click();

    QTRY_COMPARE_WITH_TIMEOUT(sim.requestCount(), 2, 5000);
    const QList<QByteArray> frames = sim.requests();
    QCOMPARE(frames.at(0), ControllerSim::withCrc(ControllerSim::fromHex("01 03 01 05 00 01")));
    QCOMPARE(frames.at(1), ControllerSim::withCrc(ControllerSim::fromHex("01 03 01 8E 00 01")));
    QTRY_COMPARE_WITH_TIMEOUT(Probe::device(w)->getParameter(261)->getRawValue(), 42, 5000);
    QCOMPARE(boxes.messages().size(), 0);
}

// The page goes in front of the Dev Screen while that is shown: the tab widget reports the Dev
// Screen's new index, which must not count as entering the dashboard.
void tst_MainWindowTabs::pageRemovedWhileDevScreenShown()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    boxes.allowMessages();
    ControllerSim sim;
    QVERIFY(sim.start());
    MainWindow w;
    w.initDraggableGraphs();
    CorvaneCom* com = Probe::com(w);
    com->setCurrentPortName(sim.portPath());
    auto* tabs = child<QTabWidget>(w, "tabWidget");
    QWidget* devScreen = tabs->widget(Probe::devScreenTabIndex(w));
    tabs->setCurrentWidget(devScreen);

    QVERIFY(readAllTwice(com));
    QVERIFY(readAllTwice(com));

    QCOMPARE(tabTitles(w), (QStringList{QStringLiteral("   Basic Setup   "),
                                        QStringLiteral("Advanced Setup"),
                                        QStringLiteral("Dashboard"),
                                        QStringLiteral("Dev Screen")}));
    QCOMPARE(Probe::pasTabIndex(w), 2);
    QCOMPARE(Probe::dashboardTabIndex(w), 2);
    QCOMPARE(Probe::devScreenTabIndex(w), 3);
    QCOMPARE(tabs->currentWidget(), devScreen);
    QVERIFY(!Probe::dashboardPlot(w)->isTimerActive());
    QVERIFY(child<QAction>(w, "exportXML")->isEnabled());
    sim.clearLog();
    QTest::qWait(500);
    const QByteArray liveRead = ControllerSim::fromHex("01 03 01 02 00 52 64 0B");
    QVERIFY(!sim.requests().contains(liveRead));

    // Entering the dashboard at its new place still counts as entering it.
    tabs->setCurrentIndex(2);
    QVERIFY(Probe::dashboardPlot(w)->isTimerActive());
    QVERIFY(!child<QAction>(w, "exportXML")->isEnabled());
    tabs->setCurrentIndex(3);
    QVERIFY(!Probe::dashboardPlot(w)->isTimerActive());
}

void tst_MainWindowTabs::factoryModeKeepsTemperaturePage()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    boxes.allowMessages();
    ControllerSim sim;
    QVERIFY(sim.start());
    MainWindow w;
    CorvaneCom* com = Probe::com(w);
    com->setCurrentPortName(sim.portPath());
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

    Probe::device(w)->getParameter(256)->setRawValue(firmware);

    auto* frame = child<QFrame>(w, "EngineBrakingFrame");
    QCOMPARE(child<QWidget>(w, "enablePlugBraking")->isEnabled(), plugBraking);
    QCOMPARE(frame->isEnabled(), engineBraking);
    QCOMPARE(frame->isHidden(), !engineBraking);
    QCOMPARE(child<QWidget>(w, "ignore_low_throttle_fault")->isHidden(), !lowThrottle);
}

void tst_MainWindowTabs::bandwidthLocksGains()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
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
    Corvane* device = Probe::device(w);
    auto* ratedVoltage = child<QDoubleSpinBox>(w, "doubleSpinBox_3");
    const int before = device->getParameter(70)->getRawValue();
    child<QCheckBox>(w, "ratedSystemVoltageCheckBox")->setChecked(true);
    QVERIFY(ratedVoltage->isEnabled());
    child<QCheckBox>(w, "ratedSystemVoltageCheckBox")->setChecked(false);
    QVERIFY(!ratedVoltage->isEnabled());
    QCOMPARE(device->getParameter(70)->getRawValue(), before);

    // The freewheeling current follows bit 6 of 212, also when the model sets it.
    Parameter* flags = device->getParameter(212);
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
    w.initDraggableGraphs();
    auto* slider = child<QSlider>(w, "rpmSlider");
    QCOMPARE(slider->minimum(), 1);
    QCOMPARE(slider->maximum(), 750);
    QCOMPARE(slider->value(), 300);
    QCOMPARE(child<QLabel>(w, "rpmSliderDisplay")->text(), QStringLiteral("300"));
}

QTEST_MAIN(tst_MainWindowTabs)
#include "tst_mainwindowtabs.moc"
