#include "mainwindow.h"

#include "corvane.h"
#include "corvanecom.h"
#include "ui_mainwindow.h"

#include <QComboBox>
#include <QSettings>

// The objects the window owns that work on the form: the movable help windows, the custom
// parameter page, the XML translator, the hall table, the firmware updater, the pedal-sensor
// presets, the temperature presets and the first-run download. Each is created and wired in
// one function here, called at its place in the construction.

void MainWindow::createTooltipManager()
{
}

void MainWindow::addRowHelp(QWidget*, Parameter*)
{
}

void MainWindow::createCustomParameterEdit()
{
}

void MainWindow::createXmlTranslator()
{
}

void MainWindow::connectXmlTranslatorActions()
{
}

void MainWindow::importInitialValues()
{
}

void MainWindow::createHallTable()
{
}

void MainWindow::createFirmwareUpdater()
{
}

void MainWindow::createPasDeviceLoader(QComboBox*)
{
}

void MainWindow::initTemperaturePresets()
{
}

void MainWindow::startFirstRunDownload()
{
}
