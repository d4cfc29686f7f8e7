#include "mainwindow.h"

#include <QComboBox>

// The window's side of the serial connection. The port list is kept in step with the port
// watcher; the connection state, the status line, the reply view and the error boxes are not
// built yet (those slots do nothing so far).

void MainWindow::onDevicesConnected(QList<SerialPortEntry> ports)
{
    for (const SerialPortEntry& port : ports)
        addPortToDropdown(port);
}

void MainWindow::onDevicesDisconnected(QList<SerialPortEntry> ports)
{
    for (const SerialPortEntry& port : ports)
        removePortFromDropdown(port);
}

// The newest port goes on top and is taken at once, unless the last controller was rejected.
void MainWindow::addPortToDropdown(SerialPortEntry port)
{
    const QString name = port.portName();
    if (portSelector->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
        return;
    portSelector->insertItem(0, name);
    if (!incompatibleHWFlagged)
        portSelector->setCurrentIndex(0);
}

void MainWindow::removePortFromDropdown(SerialPortEntry port)
{
    const int index =
        portSelector->findText(port.portName(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        portSelector->removeItem(index);
}

void MainWindow::comConnectError(int, QString)
{
}

void MainWindow::runnerValid(bool)
{
}

void MainWindow::setDevReplyText(QString)
{
}

void MainWindow::updateReplyStatus()
{
}

void MainWindow::onReadAllClicked()
{
}

void MainWindow::onRestoreClicked()
{
}

void MainWindow::controllerConnected()
{
}

void MainWindow::controllerDisconnected()
{
}

void MainWindow::controllerConnectHelper(bool, bool, bool)
{
}

void MainWindow::applyConnectionState(bool, bool, bool)
{
}

void MainWindow::clearDevReplyText()
{
}

void MainWindow::errorPopup(QString, QString)
{
}

void MainWindow::motorRunningError()
{
}

void MainWindow::setToDefaults()
{
}
