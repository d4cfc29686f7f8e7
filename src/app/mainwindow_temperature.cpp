#include "mainwindow.h"

#include "corvane.h"
#include "corvanecom.h"
#include "parameter.h"
#include "temperaturesensor.h"
#include "temperaturevoltagemapping.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalBlocker>

// The Temperature page: its presets, the sensing box, the refresh button and showing or hiding
// the page by controller model.

namespace {

enum Register : int { FirstPointVoltage = 93, MotorTemperature = 261, SensorVoltage = 398 };

constexpr int temperaturePageIndex = 2;

QList<QWidget*> pointEditors(Ui_MainWindow* ui)
{
    return {ui->volts_0_deg,  ui->volts_25_deg,  ui->volts_50_deg,
            ui->volts_75_deg, ui->volts_100_deg, ui->volts_125_deg};
}

} // namespace

// "Current Values" takes the controller's curve as the read left it, and is selected.
void MainWindow::showTempSensorControllerVals()
{
    if (!temperatureMapping)
        return;
    temperatureMapping->importFromController();
    // Picked here, not by the user: the points already hold the controller's curve, and
    // written back from the preset's copy (in the decimals) they would lose their words.
    QComboBox* presets = ui->comboBox_tempSensorType;
    {
        const QSignalBlocker blocker(presets);
        presets->setCurrentIndex(presets->count() - 1);
    }
    enablePointEditors();
}

// Only "Current Values" may be edited point by point.
void MainWindow::enablePointEditors()
{
    QComboBox* presets = ui->comboBox_tempSensorType;
    const bool editable = presets->currentIndex() == presets->count() - 1;
    for (QWidget* editor : pointEditors(ui))
        editor->setEnabled(editable);
}

void MainWindow::updateTemperatureTabVisibility()
{
    QTabWidget* tabs = ui->tabWidget;
    if (device->hasTemperatureSensing()) {
        if (tabs->indexOf(temperatureTab) >= 0)
            return;
        insertPage(temperatureTab, temperaturePageIndex, temperatureTabTitle);
        emitResizeEvent();
        emitResizeEvent();
        return;
    }
    if (ui->factory_Mode->isChecked() || tabs->indexOf(temperatureTab) < 0)
        return;
    removePage(temperatureTab);
}

void MainWindow::readMotorTemp()
{
    com->oneRead(MotorTemperature);
    com->oneRead(SensorVoltage);
}

// Loads the chosen curve into the six point registers; only "Current Values" may be edited.
void MainWindow::tempSensorTypeChanged(int type)
{
    if (!temperatureMapping || type < 0 || type >= temperatureMapping->sensors.size())
        return;
    const float* volts = temperatureMapping->sensors.at(type)->getVoltages();
    for (int i = 0; i < TemperatureSensor::PointCount; ++i) {
        if (Parameter* point = device->getParameter(FirstPointVoltage + i))
            point->setValue(static_cast<double>(volts[i]));
    }
    enablePointEditors();
}

// Picked by the user (after the change it made, or the same curve again): the points are the
// user's words, also where they are the controller's already.
void MainWindow::tempSensorPicked()
{
    for (int i = 0; i < TemperatureSensor::PointCount; ++i)
        device->getParameter(FirstPointVoltage + i)->tellUserGesture();
}

// Only the user's own click re-applies the chosen curve: when a read, an import or a restore
// checks the box through its binding, the point registers already hold the controller's curve
// and must keep it.
void MainWindow::on_TempSensingBox_stateChanged(int arg1)
{
    const bool enabled = arg1 != 0;
    for (QWidget* editor :
         {static_cast<QWidget*>(ui->temperature_trip_threshold),
          static_cast<QWidget*>(ui->temperature_foldback_start),
          static_cast<QWidget*>(ui->temperature_foldback_end),
          static_cast<QWidget*>(ui->motor_temperature),
          static_cast<QWidget*>(ui->comboBox_tempSensorType)})
        editor->setEnabled(enabled);
    QComboBox* presets = ui->comboBox_tempSensorType;
    if (enabled && !isShowingModel(ui->TempSensingBox)) {
        // The curve the click applies is the user's, as the tick is.
        const Parameter::UserGesture gesture;
        tempSensorTypeChanged(presets->currentIndex());
        return;
    }
    if (enabled) {
        const bool editable = presets->currentIndex() == presets->count() - 1;
        for (QWidget* editor : pointEditors(ui))
            editor->setEnabled(editable);
        return;
    }
    for (QWidget* editor : pointEditors(ui))
        editor->setEnabled(false);
}
