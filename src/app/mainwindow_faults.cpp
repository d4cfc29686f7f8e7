#include "mainwindow.h"

// The fault display of the Basic Setup and Dashboard pages and Clear Faults. Not built yet: the
// slots do nothing so far.

void MainWindow::initFaultDisplay()
{
}

void MainWindow::onclearFaults_clicked()
{
}

void MainWindow::updateFaultStatus(double)
{
}
