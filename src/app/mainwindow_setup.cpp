#include "mainwindow.h"

#include "assistlevelgraph.h"
#include "corvane.h"
#include "parameter.h"
#include "sensorlessstartinggraph.h"
#include "temperaturefeedbackgraph.h"
#include "throttlegraph.h"
#include "ui_mainwindow.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>

// The setup tabs: the curve editors are started here, once the window exists; the
// firmware-dependent rows and the gain locks are not built yet (those slots do nothing so far).

namespace {

constexpr int cadenceSliderMaximum = 750;
constexpr int cadenceSliderStart = 300;

// The assist levels' chart follows these registers, in this order.
constexpr int assistLevelInputs[] = {73, 229, 122, 124, 219, 245, 241, 246};

} // namespace

void MainWindow::initDraggableGraphs()
{
    if (auto* throttle = ui->tabWidget->findChild<ThrottleGraph*>())
        throttle->initialize(device);
    if (auto* sensorless = ui->tabWidget->findChild<SensorlessStartingGraph*>())
        sensorless->initialize(device);
    if (auto* temperature = ui->tabWidget->findChild<TemperatureFeedbackGraph*>())
        temperature->initialize(device);

    initTemperaturePresets();

    auto* assist = ui->tabWidget->findChild<AssistLevelGraph*>();
    auto* slider = ui->tabWidget->findChild<QSlider*>();
    auto* sliderDisplay = ui->tabWidget->findChild<QLabel*>(QStringLiteral("rpmSliderDisplay"));
    if (!assist)
        return;
    assist->initialize(device);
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

void MainWindow::currentBWChanged()
{
}

void MainWindow::enableEngineBrakeFrame()
{
}

void MainWindow::disablePlugBrakingCheckbox()
{
}

void MainWindow::hideLowThrottleFaultCheckbox()
{
}

void MainWindow::on_ratedSystemVoltageCheckBox_stateChanged(int)
{
}

void MainWindow::on_checkBox_stateChanged(int)
{
}
