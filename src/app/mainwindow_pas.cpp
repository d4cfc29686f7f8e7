#include "mainwindow.h"

#include "assistlevelchart.h"
#include "corvane.h"
#include "corvanecom.h"
#include "parameter.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QComboBox>

// The PAS Setup page. Its set-up is in place; showing and hiding the page and the rules that
// follow the sensor type and the display are not built yet (those slots do nothing so far).

namespace {

enum Register : int {
    DisplayProtocol = 66,
    DisplayProtocol2 = 76,
    PasSensorMode = 208,
    AssistLevelMode = 210,
    PedalSensorType = 211,
};

} // namespace

void MainWindow::initPASTab()
{
    auto* presets =
        ui->pedalAssistParameters->findChild<QComboBox*>(QStringLiteral("pedal_assist_type"));
    if (presets)
        presets->insertItem(0, QStringLiteral(" "));
    createPasDeviceLoader(presets);
    connect(com, &CorvaneCom::readAllComplete, this, &MainWindow::resetPasDeviceDropdown);
    connect(com, &CorvaneCom::flashSaveComplete, this, &MainWindow::resetPasDeviceDropdown);
    connect(device, &Corvane::resetPasDeviceDropdown, this, &MainWindow::resetPasDeviceDropdown);

    levelChart = new AssistLevelChart(this, ui->assistLevelChart1, device);

    connect(device->getParameter(PasSensorMode), &Parameter::displayChanged, this,
            &MainWindow::updatePASTabUI);
    connect(device->getParameter(PedalSensorType), &Parameter::displayChanged, this,
            &MainWindow::updatePASTabUI);
    connect(com, &CorvaneCom::readAllComplete, this, &MainWindow::updatePASTabUI);
    updateAssistLevelEditable();

    if (auto* levels =
            ui->pedalAssistParameters->findChild<QComboBox*>(QStringLiteral("numAssistLevels"))) {
        levels->insertItems(0, {QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("9")});
        connect(levels, &QComboBox::currentTextChanged, this,
                &MainWindow::numAssistLevelsChanged);
        levels->setCurrentIndex(1);
    }
    if (auto* km5s = ui->pedalAssistParameters->findChild<QCheckBox*>(QStringLiteral("usingKM5S")))
        connect(km5s, &QCheckBox::stateChanged, this, &MainWindow::KM5SCheckboxChanged);
    for (int address : {DisplayProtocol, DisplayProtocol2, AssistLevelMode})
        connect(device->getParameter(address), &Parameter::displayChanged, this,
                &MainWindow::KM5SValueChanged);
}

void MainWindow::updatePASTabVisibility()
{
}

void MainWindow::autoPASTabVisibility()
{
}

void MainWindow::updatePASTabUI()
{
}

void MainWindow::updateAssistLevelEditable()
{
}

void MainWindow::resetPasDeviceDropdown()
{
}

void MainWindow::pedalAssistTypeChanged(int)
{
}

void MainWindow::numAssistLevelsChanged(QString)
{
}

void MainWindow::updateAssistLevels()
{
}

void MainWindow::KM5SCheckboxChanged(int)
{
}

void MainWindow::KM5SValueChanged()
{
}

void MainWindow::updateMaxPasPowerValue()
{
}
