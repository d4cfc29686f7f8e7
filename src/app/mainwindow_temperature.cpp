#include "mainwindow.h"

// The Temperature page: its presets, the sensing box, the refresh button and showing or hiding
// the page by controller model. Not built yet: the slots do nothing so far.

void MainWindow::showTempSensorControllerVals()
{
}

void MainWindow::updateTemperatureTabVisibility()
{
}

void MainWindow::readMotorTemp()
{
}

void MainWindow::tempSensorTypeChanged(int)
{
}

void MainWindow::on_TempSensingBox_stateChanged(int)
{
}
