#include "mainwindow.h"

#include "corvane.h"
#include "hardwareregisters.h"
#include "hardwarerepairer.h"
#include "hardwaresettings.h"
#include "parameter.h"
#include "ui_mainwindow.h"
#include "v6identity.h"

#include <QAction>
#include <QPushButton>

// The identity check of V6 controllers: the copies of hardware version, serial number and
// signature must agree, and the signature must match them and the current-sensor gains.

namespace {

constexpr int corvaneV6ModelCode = 8;

} // namespace

void MainWindow::ensureHWCompatibleV6()
{
    if (device->getParameter(HardwareRegisters::Firmware)->getRawValue() <= HardwareRegisters::LastV5Firmware)
        return;
    if (factoryModeOn()) {
        // Accepted unread; a unit of unknown identity gets no firmware update.
        firmwareCompatible = true;
        return;
    }
    if (verifyV6HWParams(false)) {
        ui->FWUpdateButton->setEnabled(true);
        firmwareCompatible = true;
    } else {
        flagIncompatibleHW();
    }
}

bool MainWindow::verifyV6HWParams(bool repair)
{
    const V6Identity::Result result = V6Identity::fromDevice(*device).verify(*hardwareSettings);
    if (repair && result.verdict == V6Identity::Verdict::Consistent)
        writeFixedV6HWParams(result.hwid, result.serial, result.signature);
    return result.accepted();
}

bool MainWindow::verifyV6HWParams()
{
    return verifyV6HWParams(false);
}

void MainWindow::writeFixedV6HWParams(int hwid, int sn, int sig)
{
    repairer->write(V6Identity::fromDevice(*device).rewrites(hwid, sn, sig, *hardwareSettings));
}

bool MainWindow::detectRecalibratedV6CVL()
{
    return V6Identity::fromDevice(*device).modelCode() == corvaneV6ModelCode
           && validatePreviousCalibration();
}

bool MainWindow::validatePreviousCalibration()
{
    return V6Identity::fromDevice(*device).matchesPreviousCalibration(*hardwareSettings);
}
