#include "mainwindow.h"

// The identity check of V6 controllers. Not built yet: the slots do nothing so far.

void MainWindow::ensureHWCompatibleV6()
{
}

bool MainWindow::verifyV6HWParams(bool)
{
    return false;
}

bool MainWindow::verifyV6HWParams()
{
    return false;
}

void MainWindow::writeFixedV6HWParams(int, int, int)
{
}

bool MainWindow::detectRecalibratedV6CVL()
{
    return false;
}

bool MainWindow::validatePreviousCalibration()
{
    return false;
}
