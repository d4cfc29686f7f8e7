#include "mainwindow.h"

// The window-less command-line run. Not built yet: it reports a failure before starting.

int MainWindow::runWindowless(QCommandLineParser*)
{
    windowless = true;
    return -1;
}

void MainWindow::finishWindowlessRun()
{
}
