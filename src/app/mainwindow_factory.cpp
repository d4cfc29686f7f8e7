#include "mainwindow.h"

// Factory mode. Not built yet: the entry does nothing so far.

void MainWindow::launchFactoryModePasswordPrompt()
{
}
