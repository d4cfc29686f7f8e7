#include "mainwindow.h"

// The dialogs the window opens and the release check. Not built yet: the entries do nothing so
// far.

void MainWindow::launchAutotune()
{
}

void MainWindow::launchCustomParameterEdit()
{
}

void MainWindow::launchCommSpeedAdjust()
{
}

void MainWindow::launchDefaultChecker()
{
}

void MainWindow::launchFirmwareUpdater()
{
}

void MainWindow::cpel_closed()
{
}

void MainWindow::fileDialogOpened(bool)
{
}

void MainWindow::showAboutProgramWindow()
{
}

void MainWindow::showHelpWindow()
{
}

void MainWindow::CheckForUpdates()
{
}

void MainWindow::initReleaseChecker()
{
}
