#include "mainwindow.h"

// Access level 3: the check box, the lock after reads and saves, and the level-3 rows. Not built
// yet: the slots do nothing so far.

void MainWindow::disable_level_3_checkbox()
{
}

void MainWindow::updateAccessLevelBox()
{
}

void MainWindow::disableAccessLevelFrame()
{
}

void MainWindow::changeParameterAccessLevel(int)
{
}

void MainWindow::setLevel3Modifyable(bool)
{
}

void MainWindow::setLevel3ModifyableHelper(QMap<QPair<int, int>, QWidget*>, bool)
{
}

void MainWindow::connectAccessLevelBox()
{
}
