/*
 * Keeps the pedal-assist page in step with the device's registers, in both directions. After
 * initPASTab has wired the signals, a change of the sensor mode or sensor type, or a completed
 * full read, runs updatePASTabUI, which arranges frames, rows and editors from registers 208 and
 * 211. A chosen preset takes the other way: pedalAssistTypeChanged writes the registers first and
 * then arranges the same widgets from the preset number. Both paths end in numAssistLevelsChanged,
 * which words the captions and sets the chart's level count. The KM5S box writes registers on a
 * click and mirrors them through a slot that cuts its own signal meanwhile.
 */
#include "mainwindow.h"

#include "assistlevelchart.h"
#include "assistlevelgraph.h"
#include "bitvector.h"
#include "corvane.h"
#include "corvanecom.h"
#include "numbertext.h"
#include "parameter.h"
#include "spinboxwrapper.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>

#include <algorithm>

// The PAS Setup page: showing and hiding it, the frames and rows that follow the pedal sensor
// type, the assist-level wording and editability, the KM5S display box, the reference PAS
// power and the hidden assist-level chart.

namespace {

enum Register : int {
    DisplayProtocol = 66,
    DisplayProtocol2 = 76,
    PasSensorMode = 208,
    AssistLevelMode = 210,
    PedalSensorType = 211,
    MaxPhaseCurrent = 71,
    MotorKv = 72,
    MaxPowerLimit = 73,
    ReferencePasPower = 122,
    TorqueSymmetry = 178,
    TorqueMultiplier = 179,
    Features = 212,
    AssistLow = 219,
    PedalPulsesPerRevolution = 234,
    SpeedLow = 241,
    AssistMid = 245,
    SpeedMid = 246,
    AssistHigh = 250,
    SpeedHigh = 251,
    MaximumSpeed = 229,
};

constexpr int km5sProtocol = 8;
constexpr int displayAssistSource = 2;
constexpr int throttleOnly = 1;
constexpr int wheelTorqueSensor = 5;
// These are bit numbers within Features, not masks: shifted, 8 gives 256, 10 gives 1024 and 15
// gives 32768.
constexpr int altSpeedLimitBit = 8;
constexpr int altPowerLimitBit = 10;
constexpr int disableKm5SpeedLimitsBit = 15;
constexpr int assistLevelCount = 9;
// Phase current in A over Kv in RPM/V gives newton-metres.
constexpr double torqueConstant = 9.549296585513721;

// Decides between the two layouts of the page: these types get the assist levels as power, the
// others as a torque multiplier. Of the sensor types the presets write, 4 is a cadence type, while
// 3, 5 and 8 are not.
bool isCadenceSensor(int type)
{
    return type == 0 || type == 1 || type == 4 || type == 6;
}

const char* const pasDashboardRows[] = {"dashboardAveragePedalTorque", "dashboardAssistLevel",
                                        "dashboardSpeedRef"};

} // namespace

void MainWindow::initPASTab()
{
    auto* presets =
        ui->pedalAssistParameters->findChild<QComboBox*>(QStringLiteral("pedal_assist_type"));
    // The blank entry takes index 0, the one resetPasDeviceDropdown goes back to and
    // pedalAssistTypeChanged treats as no preset.
    if (presets)
        presets->insertItem(0, QStringLiteral(" "));
    createPasDeviceLoader(presets);
    connect(com, &CorvaneCom::readAllComplete, this, &MainWindow::resetPasDeviceDropdown);
    connect(com, &CorvaneCom::flashSaveComplete, this, &MainWindow::resetPasDeviceDropdown);
    connect(device, &Corvane::resetPasDeviceDropdown, this, &MainWindow::resetPasDeviceDropdown);

    // Has to exist before the level box below gets its default and before updatePASTabUI first
    // runs: both paths use the chart without a null test.
    levelChart = new AssistLevelChart(this, ui->assistLevelChart1, device);

    connect(device->getParameter(PasSensorMode), &Parameter::displayChanged, this,
            &MainWindow::updatePASTabUI);
    connect(device->getParameter(PedalSensorType), &Parameter::displayChanged, this,
            &MainWindow::updatePASTabUI);
    // Connected after resetPasDeviceDropdown, and Qt calls slots in the order of connection, so a
    // full read blanks the preset box before the page is arranged from the registers.
    connect(com, &CorvaneCom::readAllComplete, this, &MainWindow::updatePASTabUI);
    updateAssistLevelEditable();

    if (auto* levels =
            ui->pedalAssistParameters->findChild<QComboBox*>(QStringLiteral("numAssistLevels"))) {
        // Filled before the signal is connected, so inserting the entries calls nothing. Picking
        // index 1, "5", afterwards does reach numAssistLevelsChanged and gives the chart its first
        // level count.
        levels->insertItems(0, {QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("9")});
        connect(levels, &QComboBox::currentTextChanged, this,
                &MainWindow::numAssistLevelsChanged);
        levels->setCurrentIndex(1);
    }
    if (auto* km5s = ui->pedalAssistParameters->findChild<QCheckBox*>(QStringLiteral("usingKM5S")))
        connect(km5s, &QCheckBox::stateChanged, this, &MainWindow::KM5SCheckboxChanged);
    // The box's row keeps the room of the unsaved mark, as the parameter rows do.
    if (auto* label = ui->pedalAssistParameters->findChild<QLabel*>(QStringLiteral("label_KM5S"))) {
        // The plain caption is kept because markKm5sRow builds both forms of the text from it, and
        // does nothing while it is empty. The width is measured while the asterisks are in the
        // label, so the text may be put back only after that.
        km5sCaption = label->text();
        label->setText(km5sCaption + QStringLiteral("**"));
        label->setMinimumWidth(label->sizeHint().width());
        label->setText(km5sCaption);
    }
    for (int address : {DisplayProtocol, DisplayProtocol2, AssistLevelMode})
        connect(device->getParameter(address), &Parameter::displayChanged, this,
                &MainWindow::KM5SValueChanged);
}

// Reading the KM5S state and ticking its box both go through this choice, so they agree on the
// register the device uses; unticking clears both registers.
int MainWindow::displayProtocolRegister() const
{
    return device->usesDisplayProtocol2() ? DisplayProtocol2 : DisplayProtocol;
}

// Both conditions are needed: protocol 8 with an assist source of 0 does not count as a KM5S in
// charge of the assist level.
bool MainWindow::km5sAssistSource() const
{
    return device->getParameter(displayProtocolRegister())->getRawValue() == km5sProtocol
           && device->getParameter(AssistLevelMode)->getRawValue() == displayAssistSource;
}

// Acts only when the page's presence differs from what is asked, so repeated calls change nothing.
// indexOf gives -1 for a page taken out of the tabs. The menu entry is set here too, because
// autoPASTabVisibility brings the page in without a click and later tests that entry.
void MainWindow::setPASTabVisible(bool show)
{
    const int index = ui->tabWidget->indexOf(pasTab);
    if (index < 1 && show) {
        ui->show_pas_tab->setChecked(true);
        insertPage(pasTab, pasTabIndex, pasTabTitle);
        for (const char* name : pasDashboardRows) {
            if (auto* row = ui->dashboardParameters->findChild<QWidget*>(QLatin1String(name)))
                row->show();
        }
        emitResizeEvent();
        emitResizeEvent();
    } else if (index >= 1 && !show) {
        ui->show_pas_tab->setChecked(false);
        removePage(pasTab);
        for (const char* name : pasDashboardRows) {
            if (auto* row = ui->dashboardParameters->findChild<QWidget*>(QLatin1String(name)))
                row->hide();
        }
    }
}

void MainWindow::updatePASTabVisibility()
{
    setPASTabVisible(ui->show_pas_tab->isChecked());
}

// Brings the page in for a controller commanded by its pedal sensor; never hides it.
void MainWindow::autoPASTabVisibility()
{
    // Modes 0 and 1 leave the page as it is; the 4 that the presets write brings it in.
    if (device->getParameter(PasSensorMode)->getRawValue() > throttleOnly
        && !ui->show_pas_tab->isChecked())
        setPASTabVisible(true);
}

void MainWindow::updatePASTabUI()
{
    const int command = device->getParameter(PasSensorMode)->getRawValue();
    const int sensor = device->getParameter(PedalSensorType)->getRawValue();
    const bool cadence = isCadenceSensor(sensor);

    // The graph is shown only by pedalAssistTypeChanged for the cadence preset; arranging the page
    // from the registers hides it again.
    if (auto* graph = ui->tabWidget->findChild<AssistLevelGraph*>())
        graph->hide();
    levelChart->setTorqueMode(!cadence);
    if (auto* frame = ui->tabWidget->findChild<QFrame*>(QStringLiteral("pasConfigFrame")))
        frame->setHidden(sensor == wheelTorqueSensor);
    if (auto* frame =
            ui->tabWidget->findChild<QFrame*>(QStringLiteral("torqueSensorConfigFrame")))
        frame->setHidden(cadence);
    if (auto* row = ui->pasScreen->findChild<QWidget*>(QStringLiteral("pedal_torque_offset")))
        row->setHidden(sensor == wheelTorqueSensor);
    // Command 1 shows this row with any sensor, while command 4 shows it only with sensor type 5.
    if (auto* row = ui->pasScreen->findChild<QWidget*>(QStringLiteral("axle_torque_offset")))
        row->setHidden(command != throttleOnly && sensor != wheelTorqueSensor);
    // value() gives a null pointer for a key that is not in the map, so a row that was never
    // entered is skipped.
    if (QWidget* row = pedalAssistWidgets.value(qMakePair(int(TorqueMultiplier), -1)))
        row->setHidden(command != throttleOnly && cadence);
    // The level editors show the same registers either as a power or as a multiplier. The type and
    // the spin box they refer to must change together, or the shown numbers would relate to the
    // wrong reference.
    for (SpinBoxWrapper* wrapper : qAsConst(pasPowerWrappers)) {
        if (cadence)
            wrapper->setWrapperType(SpinBoxWrapper::Power, ui->vehicleMaxPasPowerSpinbox);
        else
            wrapper->setWrapperType(SpinBoxWrapper::Multiplier, ui->torque_pedalgain_spinbox);
    }
    // The number of levels has not changed; the call renews the captions, whose wording depends on
    // the sensor type.
    numAssistLevelsChanged(ui->numAssistLevels->currentText());
}

// Without a KM5S display as assist source the controller uses only the reference power and
// speed, so the level rows are read-only.
void MainWindow::updateAssistLevelEditable()
{
    const bool editable = km5sAssistSource();
    for (QWidget* editor : {ui->lowAssistPowerSpinbox, ui->medAssistPowerSpinbox,
                            ui->highAssistPowerPASSpinbox, ui->lowAssistSpeedSpinbox,
                            ui->medAssistSpeedSpinbox, ui->highAssistSpeedPASSpinbox})
        editor->setEnabled(editable);
}

// Nothing here works out a preset from the registers, so after a full read, a flash save or the
// device's own request the box names none.
void MainWindow::resetPasDeviceDropdown()
{
    if (auto* presets = ui->pedalAssistParameters->findChild<QComboBox*>(
            QStringLiteral("pedal_assist_type")))
        presets->setCurrentIndex(0);
}

// Type is the index in the preset box. Index 0 writes only the sensor mode, and an index above 5
// changes only the feature bits; both then get the layout of a torque sensor that is not in the
// wheel.
void MainWindow::pedalAssistTypeChanged(int type)
{
    bool cadenceOnly = false;
    bool wheelTorque = false;
    if (type == 0) {
        device->getParameter(PasSensorMode)->setValue(1);
    } else {
        Parameter* features = device->getParameter(Features);
        // Each step reads the register again and touches one bit, so the other features survive.
        // Starting from 1280 (bits 8 and 10), the three writes are 1024, 0 and 32768.
        features->setValue(features->getRawValue() & ~(1 << altSpeedLimitBit));
        features->setValue(features->getRawValue() & ~(1 << altPowerLimitBit));
        features->setValue(features->getRawValue() | (1 << disableKm5SpeedLimitsBit));
        // Per preset: 208, 211, 234, 178; -1 leaves the register as it is.
        struct Preset
        {
            int command, sensor, pulses, symmetry;
        };
        // Row type - 1 belongs to the chosen type: type 3 writes 4, 3, 18 and 1. A further preset
        // also needs the range test below widened and, for a cadence or wheel sensor, the two
        // flags.
        static const Preset presets[] = {{4, 4, -1, -1}, {4, 8, 36, 1}, {4, 3, 18, 1},
                                         {4, 3, 16, 0},  {4, 5, -1, 0}};
        if (type >= 1 && type <= 5) {
            const Preset& preset = presets[type - 1];
            const QPair<int, int> writes[] = {{PasSensorMode, preset.command},
                                              {PedalSensorType, preset.sensor},
                                              {PedalPulsesPerRevolution, preset.pulses},
                                              {TorqueSymmetry, preset.symmetry}};
            for (const auto& write : writes) {
                // Zero is a real value here, as the symmetry of types 4 and 5 shows, so only
                // negative entries are skipped.
                if (write.second >= 0)
                    device->getParameter(write.first)->setValue(write.second);
            }
            // The flags must match the sensor column: type 1 writes sensor 4, a cadence type, and
            // type 5 writes sensor 5, the wheel torque sensor.
            cadenceOnly = type == 1;
            wheelTorque = type == 5;
        }
    }

    // Comes after the register writes, since those may run updatePASTabUI through displayChanged,
    // and that hides the graph.
    if (auto* graph = ui->tabWidget->findChild<AssistLevelGraph*>())
        graph->setHidden(!cadenceOnly);
    if (auto* frame = ui->tabWidget->findChild<QFrame*>(QStringLiteral("pasConfigFrame")))
        frame->setHidden(wheelTorque);
    if (auto* frame =
            ui->tabWidget->findChild<QFrame*>(QStringLiteral("torqueSensorConfigFrame")))
        frame->setHidden(cadenceOnly);
    if (auto* row = ui->pasScreen->findChild<QWidget*>(QStringLiteral("pedal_torque_offset")))
        row->setHidden(wheelTorque);
    if (auto* row = ui->pasScreen->findChild<QWidget*>(QStringLiteral("axle_torque_offset")))
        row->setHidden(!wheelTorque);
    for (int address : {int(ReferencePasPower), int(TorqueMultiplier)}) {
        if (QWidget* row = pedalAssistWidgets.value(qMakePair(address, -1)))
            row->setHidden(cadenceOnly);
    }
    for (SpinBoxWrapper* wrapper : qAsConst(pasPowerWrappers)) {
        if (cadenceOnly)
            wrapper->setWrapperType(SpinBoxWrapper::Power, ui->vehicleMaxPasPowerSpinbox);
        else
            wrapper->setWrapperType(SpinBoxWrapper::Multiplier, ui->torque_pedalgain_spinbox);
    }
    numAssistLevelsChanged(ui->numAssistLevels->currentText());
}

void MainWindow::numAssistLevelsChanged(QString numLevelsString)
{
    bool ok = false;
    // Text that is no number, such as that of a box with nothing selected, gives the chart 0
    // levels.
    int levels = numLevelsString.toInt(&ok, 10);
    if (!ok)
        levels = 0;
    // The wording follows the text shown in the sensor box, not register 211, so the box must
    // already show the new type when this runs. The match is case-sensitive.
    const QString prefix = ui->pedal_sensor_type->currentText().contains(QLatin1String("Torque"))
                               ? QStringLiteral("Torque Assist Multiplier ")
                               : QStringLiteral("Max PAS Power ");
    const QString low = prefix + QStringLiteral("(Low)");
    const QString mid = prefix + QStringLiteral("(Mid)");
    const QString high = prefix + QStringLiteral("(High)");
    // The parameters are renamed along with the rows, so the model and the page use the same
    // wording. The speed row below gets only a new caption.
    device->getParameter(AssistLow)->setName(low);
    device->getParameter(AssistMid)->setName(mid);
    device->getParameter(AssistHigh)->setName(high);
    const QString throttleOnlySpeed = QStringLiteral("Max Throttle-Only Speed");
    const QPair<int, QString> captions[] = {
        {AssistLow, low}, {AssistMid, mid}, {AssistHigh, high}, {MaximumSpeed, throttleOnlySpeed}};
    for (const auto& caption : captions) {
        if (QWidget* row = pedalAssistWidgets.value(qMakePair(caption.first, -1)))
            setRowCaption(row, caption.second);
    }
    levelChart->setNumAssistLevels(levels);
}

double MainWindow::interpolateAssistValue(int step, double low, double mid, double high)
{
    // The nine levels between the three assist points, as the assist chart spreads them.
    return AssistLevelChart::interpolateLevel(step, low, mid, high);
}

// Keeps the form's hidden nine-level chart filled from the three assist points.
void MainWindow::updateAssistLevels()
{
    auto p = [this](int address) { return device->getParameter(address)->getValue(); };
    const double levels[] = {p(AssistLow), p(AssistMid), p(AssistHigh)};
    const double speeds[] = {p(SpeedLow), p(SpeedMid), p(SpeedHigh)};
    double motorTorque[3];
    // Torque is level times phase current times the constant, over Kv. A level of 0.5 with 100 A
    // and 10 RPM/V gives about 47.7 Nm; a level of 1.5 counts as 1.0 and gives about 95.5 Nm, as
    // the current limit allows no more.
    for (int i = 0; i < 3; ++i)
        motorTorque[i] =
            std::min(levels[i], 1.0) * p(MaxPhaseCurrent) * torqueConstant / p(MotorKv);

    // The levels are factors of these two references: 0.25, 0.5 and 1 with a reference power of
    // 400 give the points 100, 200 and 400, and with a multiplier of 2 the points 0.5, 1 and 2.
    const double pasPower = p(ReferencePasPower);
    const double multiplier = p(TorqueMultiplier);
    for (int j = 1; j <= assistLevelCount; ++j) {
        // Label names count from 1 and interpolation steps from 0, so "max_pwr_l1" shows step 0
        // and "max_pwr_l9" step 8.
        const int step = j - 1;
        auto label = [this, j](const char* name) {
            return ui->pedalAssistParameters->findChild<QLabel*>(QLatin1String(name)
                                                                 + QString::number(j));
        };
        // Despite their object names, these two labels take the torque multiplier and the motor
        // torque; the max_pas pair below takes power and speed. A pair is filled only when both
        // labels exist and are enabled.
        QLabel* torqueMultiplier = label("max_pwr_l");
        QLabel* torque = label("max_spd_l");
        if (torqueMultiplier && torque && torqueMultiplier->isEnabled() && torque->isEnabled()) {
            torqueMultiplier->setText(NumberText::fixed(
                interpolateAssistValue(step, levels[0] * multiplier, levels[1] * multiplier,
                                       levels[2] * multiplier),
                2));
            torque->setText(NumberText::fixed(
                interpolateAssistValue(step, motorTorque[0], motorTorque[1], motorTorque[2]),
                1));
        }
        QLabel* power = label("max_pas_pwr_l");
        QLabel* speed = label("max_pas_spd_l");
        if (power && speed && power->isEnabled() && speed->isEnabled()) {
            power->setText(NumberText::fixed(
                interpolateAssistValue(step, levels[0] * pasPower, levels[1] * pasPower,
                                       levels[2] * pasPower),
                0));
            speed->setText(NumberText::fixed(
                interpolateAssistValue(step, speeds[0], speeds[1], speeds[2]), 1));
        }
    }
}

// The display as the controller is configured writes the three display registers.
void MainWindow::KM5SCheckboxChanged(int value)
{
    // Only the user's click reaches here: the box shown from the model is disconnected.
    const Parameter::UserGesture gesture;
    if (value == Qt::Checked) {
        // Until the assist source is written as well, km5sAssistSource may still be false, and
        // KM5SValueChanged may untick the box for a moment. The second write completes the pair
        // and ticks it again.
        device->getParameter(displayProtocolRegister())->setValue(km5sProtocol);
        device->getParameter(AssistLevelMode)->setValue(displayAssistSource);
        Parameter* features = device->getParameter(Features);
        features->setValue(features->getRawValue() | (1 << disableKm5SpeedLimitsBit));
        return;
    }
    // Both protocol registers are cleared, whichever the device uses. Bit 15 of the features stays
    // as it was.
    device->getParameter(AssistLevelMode)->setValue(0);
    device->getParameter(DisplayProtocol)->setValue(0);
    device->getParameter(DisplayProtocol2)->setValue(0);
}

// What the box writes (the display protocol, the assist source and bit 15 of the features)
// has no row of its own: while any of it differs from the controller, the box's row is marked.
void MainWindow::markKm5sRow(int addr)
{
    if (addr != DisplayProtocol && addr != DisplayProtocol2 && addr != AssistLevelMode
        && addr != Features)
        return;
    auto* label = ui->pedalAssistParameters->findChild<QLabel*>(QStringLiteral("label_KM5S"));
    if (!label || km5sCaption.isEmpty())
        return;
    const QMap<int, int> unsaved = device->getModifiedParameters();
    const int bit15 = 1 << disableKm5SpeedLimitsBit;
    // Only bit 15 counts, because other features can change without the box. With a confirmed
    // value of 0, a present 256 leaves the row unmarked and 32768 marks it.
    const bool featureUnsaved = unsaved.contains(Features)
        && (device->getParameter(Features)->getRawValue() & bit15)
            != (device->getConfirmedValues().value(Features) & bit15);
    const bool marked = unsaved.contains(DisplayProtocol) || unsaved.contains(DisplayProtocol2)
        || unsaved.contains(AssistLevelMode) || featureUnsaved;
    // Built from the kept caption rather than the label's present text, so repeated calls cannot
    // pile up asterisks.
    label->setText(marked ? km5sCaption + QStringLiteral("**") : km5sCaption);
}

// Mirrors the device into the box without writing back.
void MainWindow::KM5SValueChanged()
{
    auto* box = ui->pedalAssistParameters->findChild<QCheckBox*>(QStringLiteral("usingKM5S"));
    if (!box)
        return;
    // setChecked emits stateChanged when the state changes, and the slot would take that for a
    // click. With protocol 8 and source 0 read from the controller, unticking the box would then
    // write 0 over the protocol. Connecting again afterwards leaves exactly one connection.
    disconnect(box, &QCheckBox::stateChanged, this, &MainWindow::KM5SCheckboxChanged);
    box->setChecked(km5sAssistSource());
    connect(box, &QCheckBox::stateChanged, this, &MainWindow::KM5SCheckboxChanged);
}

// Copies one way only: the reference power takes the whole power limit, and a later edit of the
// reference does not reach the limit.
void MainWindow::updateMaxPasPowerValue()
{
    Parameter* maxPower = device->getParameter(MaxPowerLimit);
    device->getParameter(ReferencePasPower)->setValue(maxPower->getValue());
}
