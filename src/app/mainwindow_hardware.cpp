#include "mainwindow.h"

// Hardware-compatibility checks and repairs after each read. Not built yet: the slots do nothing
// so far.

void MainWindow::checkFirmwareCompatibility(Parameter*)
{
}

void MainWindow::incompatibleHWHelper()
{
}

void MainWindow::detectProblematicV4KVL()
{
}

void MainWindow::fixSerialNum(int)
{
}

void MainWindow::fixV5KVL_HWID()
{
}

void MainWindow::verifyV5KVL_HWID()
{
}

void MainWindow::detectWrongABMSGain()
{
}

void MainWindow::detectWrongCurrentRatingV4KVL()
{
}

void MainWindow::verifyCurrentRatingV4KVL(int)
{
}
