#include "mainwindow.h"

#include "corvane.h"
#include "corvanecom.h"
#include "customparameteredit.h"
#include "draggabletooltipmanager.h"
#include "firmwaredownloader.h"
#include "firmwareupdater.h"
#include "halltable.h"
#include "pasdeviceloader.h"
#include "temperaturesensor.h"
#include "temperaturevoltagemapping.h"
#include "ui_mainwindow.h"
#include "wholefile.h"
#include "xmltranslator.h"

#include <QComboBox>
#include <QPushButton>
#include <QSettings>

// The objects the window owns that work on the form: the movable help windows, the custom
// parameter page, the XML translator, the hall table, the firmware updater, the pedal-sensor
// presets, the temperature presets and the first-run download. Each is created and wired in
// one function here, called at its place in the construction.

namespace {

const QString firstRunKey = QStringLiteral("firstRun");

} // namespace

// The manager parents its help windows to the window and has no parent object itself.
void MainWindow::createTooltipManager()
{
    tooltipManager = new DraggableTooltipManager(this);
}

void MainWindow::addRowHelp(QWidget* row, Parameter* parameter)
{
    tooltipManager->addParameterHelp(row, parameter);
}

void MainWindow::createCustomParameterEdit()
{
    customParameterEdit = new CustomParameterEdit(device, this);
    connect(customParameterEdit, &CustomParameterEdit::write, com, &CorvaneCom::writeAll);
    connect(customParameterEdit, &CustomParameterEdit::read, com, &CorvaneCom::readAll);
    connect(customParameterEdit, &QDialog::finished, this, &MainWindow::cpel_closed);
}

void MainWindow::createXmlTranslator()
{
    xmlTranslator = new XMLTranslator(device, this);
}

void MainWindow::connectXmlTranslatorActions()
{
    connect(ui->importXML, &QAction::triggered, xmlTranslator,
            QOverload<>::of(&XMLTranslator::importFromXML));
    connect(ui->advanced_Import, &QAction::triggered, xmlTranslator,
            &XMLTranslator::advanced_importFromXML);
    connect(ui->exportXML, &QAction::triggered, xmlTranslator, &XMLTranslator::exportToXML);
    connect(ui->advanced_Export, &QAction::triggered, xmlTranslator,
            &XMLTranslator::technican_exportToXML);
    connect(xmlTranslator, &XMLTranslator::dialogOpened, this, &MainWindow::fileDialogOpened);
}

// The rows are bound by now, so they show the imported values through the parameters.
void MainWindow::importInitialValues()
{
    xmlTranslator->importFromXML(QStringLiteral(":/InitialValues.xml"));
}

void MainWindow::createHallTable()
{
    hallTable = new HallTable(this, ui->hallTableWidget, device);
}

void MainWindow::createFirmwareUpdater()
{
    firmwareUpdater = new FirmwareUpdater(this, com);
    if (auto* button = ui->devScreen->findChild<QPushButton*>(QStringLiteral("FWUpdateButton")))
        connect(button, &QPushButton::clicked, this, &MainWindow::launchFirmwareUpdater);
}

void MainWindow::createPasDeviceLoader(QComboBox* presets)
{
    pasDeviceLoader = new PasDeviceLoader(this, presets, xmlTranslator);
}

// "Current Values" is taken from the registers as they stand now, before any preset is chosen.
void MainWindow::initTemperaturePresets()
{
    auto* presets = ui->temperatureParameters->findChild<QComboBox*>(
        QStringLiteral("comboBox_tempSensorType"));
    if (!presets)
        return;
    temperatureMapping = new TemperatureVoltageMapping(device);
    temperatureMapping->loadMappings();
    temperatureMapping->importFromController();
    for (int i = 0; i < temperatureMapping->sensors.size(); ++i)
        presets->insertItem(i, temperatureMapping->sensors.at(i)->getName());
    connect(presets, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &MainWindow::tempSensorTypeChanged);
    connect(presets, QOverload<int>::of(&QComboBox::activated), this,
            &MainWindow::tempSensorPicked);
    presets->setMinimumSize(presets->minimumSizeHint());
    connect(com, &CorvaneCom::readAllComplete, this, &MainWindow::showTempSensorControllerVals);
    connect(com, &CorvaneCom::flashSaveComplete, this, &MainWindow::showTempSensorControllerVals);
    connect(device, &Corvane::resetTempSensorDropdown, this,
            &MainWindow::showTempSensorControllerVals);
}

// A missing or true "firstRun" fetches the default parameter sets. The key turns false only
// once they have arrived, so that a start that ends early or offline tries again next time.
void MainWindow::startFirstRunDownload()
{
    if (firmwareDownloader || !firstRunSetting())
        return;
    firmwareDownloader = new FirmwareDownloader(this, false);
    connect(firmwareDownloader, &FirmwareDownloader::updateSuccess, this, [this] {
        // A cut file would lose every setting behind the cut, kept serial numbers too.
        WholeFile::storeSettings(*settings,
                                 [](QSettings &s) { s.setValue(firstRunKey, false); });
    });
    firmwareDownloader->getFirmwareList();
}
