#include "mainwindow.h"

// The Dev Screen: one register read, shown and written, the identity display and the firmware
// views. Not built yet: the slots do nothing so far.

void MainWindow::switchToFWVersion5View()
{
}

void MainWindow::switchToFWVersion6View()
{
}

void MainWindow::setFWVersionView(int)
{
}

void MainWindow::onReadClicked()
{
}

void MainWindow::onWriteClicked()
{
}

void MainWindow::addressChanged(int)
{
}

void MainWindow::devValueSet(double)
{
}

void MainWindow::displayHWIDDev()
{
}

void MainWindow::connectHWIDDisplay()
{
}

void MainWindow::on_list_unsaved_clicked()
{
}
