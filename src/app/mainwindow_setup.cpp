#include "mainwindow.h"

#include "assistlevelgraph.h"
#include "corvane.h"
#include "parameter.h"
#include "sensorlessstartinggraph.h"
#include "temperaturefeedbackgraph.h"
#include "throttlegraph.h"
#include "ui_mainwindow.h"
#include "windowrules.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QSlider>

// The setup tabs: the curve editors are started here, once the window exists; the rows that
// follow the firmware number, the current-regulator gain locks and the two unlocking boxes.

namespace {

enum Register : int { FirmwareNumber = 256, CurrentRegulatorBandwidth = 51 };

// Raw firmware numbers above which each control is offered.
constexpr int plugBrakingAbove = 5900;
constexpr int engineBrakingAbove = 5999;
constexpr int lowThrottleFaultAbove = 6000;

constexpr int cadenceSliderMaximum = 750;
constexpr int cadenceSliderStart = 300;

// The assist levels' chart follows these registers, in this order.
constexpr int assistLevelInputs[] = {73, 229, 122, 124, 219, 245, 241, 246};

} // namespace

void MainWindow::initDraggableGraphs()
{
    auto* assist = ui->tabWidget->findChild<AssistLevelGraph*>();
    // The same call starts the editors of the command line's scratch model.
    CurveEditors{ui->tabWidget->findChild<ThrottleGraph*>(),
                 ui->tabWidget->findChild<SensorlessStartingGraph*>(),
                 ui->tabWidget->findChild<TemperatureFeedbackGraph*>(), assist}
        .initialize(device);

    initTemperaturePresets();

    auto* slider = ui->tabWidget->findChild<QSlider*>();
    auto* sliderDisplay = ui->tabWidget->findChild<QLabel*>(QStringLiteral("rpmSliderDisplay"));
    if (!assist)
        return;
    if (slider) {
        connect(slider, &QSlider::valueChanged, assist, &AssistLevelGraph::recalculateRPM);
        if (sliderDisplay)
            connect(slider, &QSlider::valueChanged, sliderDisplay,
                    QOverload<int>::of(&QLabel::setNum));
        slider->setMaximum(cadenceSliderMaximum);
        slider->setValue(cadenceSliderStart);
    }
    if (auto* levels =
            ui->pedalAssistParameters->findChild<QComboBox*>(QStringLiteral("numAssistLevels")))
        connect(levels, &QComboBox::currentTextChanged, assist,
                &AssistLevelGraph::changeNumAssistLevels);
    for (int address : assistLevelInputs)
        connect(device->getParameter(address), &Parameter::valueChanged, this,
                &MainWindow::updateAssistLevels);
}

// Kp and Ki are derived by the controller from a non-zero bandwidth, so they are locked then.
void MainWindow::currentBWChanged()
{
    Parameter* bandwidth = device->getParameter(CurrentRegulatorBandwidth);
    const bool editable = bandwidth && bandwidth->getRawValue() == 0;
    for (const char* rowName : {"currentRegulatorKi", "currentRegulatorKp"}) {
        auto* row = ui->tabWidget->findChild<QWidget*>(QLatin1String(rowName));
        if (auto* box = row ? row->findChild<QDoubleSpinBox*>() : nullptr)
            box->setEnabled(editable);
    }
}

void MainWindow::enableEngineBrakeFrame()
{
    const int firmware = device->getParameter(FirmwareNumber)->getRawValue();
    auto* frame =
        ui->advancedParameters->findChild<QFrame*>(QStringLiteral("EngineBrakingFrame"));
    if (!frame)
        return;
    const bool offered = firmware > engineBrakingAbove;
    frame->setEnabled(offered);
    frame->setVisible(offered);
}

void MainWindow::disablePlugBrakingCheckbox()
{
    const int firmware = device->getParameter(FirmwareNumber)->getRawValue();
    if (auto* row =
            ui->displayParameters->findChild<QWidget*>(QStringLiteral("enablePlugBraking")))
        row->setEnabled(firmware > plugBrakingAbove);
}

void MainWindow::hideLowThrottleFaultCheckbox()
{
    const int firmware = device->getParameter(FirmwareNumber)->getRawValue();
    if (auto* row = ui->advancedParameters->findChild<QWidget*>(
            QStringLiteral("ignore_low_throttle_fault")))
        row->setVisible(firmware > lowThrottleFaultAbove);
}

void MainWindow::on_ratedSystemVoltageCheckBox_stateChanged(int arg1)
{
    ui->doubleSpinBox_3->setEnabled(arg1 != 0);
}

void MainWindow::on_checkBox_stateChanged(int arg1)
{
    ui->doubleSpinBox_27->setEnabled(arg1 != 0);
}
