#include "mainwindow.h"

#include "corvane.h"
#include "corvanecom.h"
#include "dashboardplot.h"
#include "hardwareregisters.h"
#include "hardwarerepairer.h"
#include "parameter.h"
#include "ui_mainwindow.h"
#include "uiseam.h"
#include "unitaccount.h"
#include "xmltranslator.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTextDocument>
#include <QTimer>

// The window's side of the serial connection: the port list, the connection state and what
// may be used in it, the status line, the reply view and the engine's error boxes.

namespace {

enum Register : int {
    FaultWord = 258,
    FirmwareRegister = 256,
};

constexpr int standardBaudRate = 115200;
constexpr int connectionCheckIntervalMs = 1000;

// The permission error of QSerialPort: another program holds the port.
constexpr int portHeldElsewhere = 2;

const QString notConnectedText = QStringLiteral("Controller is not connected");

// What the previous reply line said; repeats of the not-connected line are kept out.
QString previousReplyText;
// "Ignore until next startup" of the blocked-port box.
bool ignoreBlockedPort = false;

QString portToolTip()
{
    return QStringLiteral(
        "<p>You must select the communications port that is associated with the cable "
        "that is plugged into the Corvane.</p><p>The software automatically scans for "
        "available COM ports, so if you are not sure you can unplug and then replug your "
        "USB->TTL Serial cable to see that a new COM port shows up in the dropdown menu, "
        "and then select this port.</p><p>If you do not see any COM ports show up, make "
        "sure you have the appropriate FTDI VCP drivers installed on your machine (see "
        "https://ftdichip.com/drivers/vcp-drivers/)</p>");
}

} // namespace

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
    if (portSelector->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) {
        // The port a run held has come back: it was never unlisted, and it stays selected.
        if (name == heldVanishedPort)
            heldVanishedPort.clear();
        return;
    }
    portSelector->insertItem(0, name);
    // A window-less run stays on the port it was given: a cable plugged in meanwhile must not
    // receive its write. Nor does a motor test move: its requests and its stop are for the
    // motor on the line.
    if (!incompatibleHWFlagged && !runHoldsPort())
        portSelector->setCurrentIndex(0);
}

void MainWindow::removePortFromDropdown(SerialPortEntry port)
{
    const int index =
        portSelector->findText(port.portName(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return;
    // A motor test and a window-less run stay on their port even when the port goes: their
    // requests (a motor test's stop, the run's command) are for the unit that was on it, never
    // for the one on the neighbouring port. The port stays listed and selected, so the list
    // shows the port the engine still talks to; it goes once the run is over, unless it has
    // come back by then.
    if (index == portSelector->currentIndex() && runHoldsPort()) {
        heldVanishedPort = port.portName();
        return;
    }
    portSelector->removeItem(index);
}

bool MainWindow::runHoldsPort() const
{
    return windowless || (com && com->getLogMode() != 0);
}

// A motor test is over: a held port that did not come back goes as any vanished port does.
void MainWindow::releaseHeldPort()
{
    if (heldVanishedPort.isEmpty() || runHoldsPort())
        return;
    const QString name = heldVanishedPort;
    heldVanishedPort.clear();
    removePortFromDropdown(SerialPortEntry(name));
}

void MainWindow::updateBaudWarning(bool standardBaud)
{
    baudWarningActive = !standardBaud;
    if (standardBaud) {
        serialPortLabel->setToolTip(portToolTip());
        serialPortLabel->setStyleSheet(QStringLiteral("QLabel {color: black;}"));
    } else {
        serialPortLabel->setToolTip(
            QStringLiteral("<p>The software is currently configured to use a non-standard (")
            + QString::number(com->getBaudRate())
            + QStringLiteral(" bits/s) baudrate on the serial port.</p><p>If this was done "
                             "deliberately to communicate with a controller that has been set "
                             "to a different baudrate then that is no problem.</p><p>Otherwise "
                             "it it should be set back to the default of 115200 bit/s from "
                             "File->Preferences->Communication Speed in order to communicate "
                             "with stock controllers.</p>"));
        serialPortLabel->setStyleSheet(QStringLiteral("QLabel {color: red;}"));
    }
    emitResizeEvent();
    emitResizeEvent();
}

void MainWindow::comConnectError(int errCode, QString)
{
    // A command-line run names the cause in its line.
    if (windowless)
        windowlessOpenError = errCode;
    if (errCode != portHeldElsewhere || ignoreBlockedPort || !connected || windowless)
        return;
    statusLabel->setText(notConnectedText);

    UiSeam::MessageRequest request;
    request.parent = this;
    request.text = QStringLiteral("<p>Communication error</p>");
    request.informativeText =
        QStringLiteral("<p>Communication blocked. This normally means two copies of the Corvane "
                       "Suite are running. Please close one.</p>");
    request.detailedText = QStringLiteral(
        "The COM port couldn't be accessed. This normally means either another copy of the "
        "Corvane Suite, or some other software, has started using it. Running two instances of "
        "this software at the same time will almost always cause this error: please close "
        "either one. Ignoring or continuing with two copies of this software will often make "
        "Autotune fail, will interrupt graphing in the Dashboard tab, and can make changed (**) "
        "markers fail to display, or display incorrectly.");
    request.buttons = QMessageBox::NoButton;
    const QMessageBox::StandardButton closeAnswer = QMessageBox::Close;
    const QMessageBox::StandardButton ignoreAnswer = QMessageBox::Ignore;
    request.customButtons = {
        {QStringLiteral("Continue"), QMessageBox::ApplyRole, QString(), QMessageBox::Apply},
        {QStringLiteral("Close this instance"), QMessageBox::ApplyRole, QString(), closeAnswer},
        {QStringLiteral("Ignore until next startup"), QMessageBox::ApplyRole, QString(),
         ignoreAnswer},
    };
    const QMessageBox::StandardButton answer = UiSeam::message(request);
    if (answer == closeAnswer)
        QCoreApplication::exit(0);
    else if (answer == ignoreAnswer)
        ignoreBlockedPort = true;
}

// Follows the model's validity and the engine's save state while connected.
void MainWindow::runnerValid(bool valid)
{
    if (connected) {
        // What writes the model to the controller waits for a full read that validated the
        // unit on the line: the end of a failed first read of a new unit leaves values of
        // another in the model. Reading again is always offered.
        const bool writable = valid && device->isValidated();
        for (QWidget* control :
             std::initializer_list<QWidget*>{ui->autotuneWizard, ui->saveParamsBasic,
                                             ui->saveParamsAdvanced, ui->saveParamsPedalAssist,
                                             ui->saveParamsTemperature, ui->writeAllDev,
                                             ui->AccessLevelBox})
            control->setEnabled(writable);
        ui->readAll->setEnabled(valid);
        ui->readAllTemperature->setEnabled(valid);
        ui->autotuneAction->setEnabled(writable);
        ui->exportXML->setEnabled(writable);
    }
    // Only a full read that validated the unit on the line is its first read: the end of a
    // save, or of a read cut off half-way, holds values of no unit.
    if (valid && device->isValidated() && !device->hasFirstReadSnapshot())
        device->takeFirstReadSnapshot();
    const bool snapshot = device->hasFirstReadSnapshot();
    for (QPushButton* button :
         {ui->restore, ui->restoreAdvanced, ui->restorePedalAssist, ui->restoreTemperature})
        button->setEnabled(snapshot);
}

// Another port may hold another unit: the account keeps what the unit leaving holds for its
// return, and level 3 closes with it.
void MainWindow::leaveUnit()
{
    account->portChanged();
    forgetLevel3OfLeavingUnit();
}

// A box that held the connection monitor has closed, whatever it told.
void MainWindow::monitorHeldByBoxEnded()
{
    const bool afterUsersExchange = gestureSinceBox;
    gestureSinceBox = false;
    if (account->boxClosed(afterUsersExchange))
        forgetLevel3OfLeavingUnit();
    // The unit that answers next is read in full: as after a failure, the Dashboard's live reads
    // leave the line to the monitor until one of its checks is answered.
    if (dashboardPlot && account->readsUnitThatAnswers())
        dashboardPlot->holdLiveReads();
}

// The monitor's checks went unanswered three times in a row (and every time after that).
void MainWindow::monitorLostUnit()
{
    if (account->unitLost())
        forgetLevel3OfLeavingUnit();
}

// A check was answered and the window reads the unit on the line in full.
void MainWindow::startReadOfUnitOnLine()
{
    account->checkAnswered();
}

// The steps of a full read's end, in their order: the account first (what the user did during a
// return read, the unit's first read, what was kept for it), then the limits of the unit found,
// then what the window offers for it.
void MainWindow::fullReadEnded(bool validated)
{
    tellValuesNotSaved(account->readEnded(validated));
    restoreDictionaryLimits(validated);
    runnerValid(validated);
    // The Dev Screen's Save writes one register of the unit a full read validated, none other.
    if (!windowless)
        ui->write->setEnabled(connected && validated && isDevWritable(ui->addressInput->value()));
}

// The values a cut-off save had written that the unit, back, no longer holds: they are the
// user's changes again, and the user is told which.
void MainWindow::tellValuesNotSaved(const QMap<int, int>& lost)
{
    if (lost.isEmpty())
        return;
    QStringList values;
    for (auto it = lost.cbegin(); it != lost.cend(); ++it) {
        Parameter* p = device->getParameter(it.key());
        const QString units =
            p->getUnits().isEmpty() ? QString() : QLatin1Char(' ') + p->getUnits();
        const auto text = [p, &units](double value) {
            return QString::number(value, 'f', p->getDecimals()) + units;
        };
        // The value the save lost, as the user gave it; where it is not what the unit now
        // takes, what it became too.
        QString line = p->getName() + QStringLiteral(": ") + text(p->rawToHeldDisplay(it.value()));
        if (p->getRawValue() != it.value()) {
            line += p->isWithinLimits(it.value())
                        ? QStringLiteral(", now ") + text(p->getValue())
                        : QStringLiteral(", limited to ") + text(p->getValue())
                              + QStringLiteral(" by this unit's limits");
        }
        values << line;
    }
    if (windowless)
        return;
    const QString text =
        QStringLiteral("The controller no longer holds these values of the save that was cut "
                       "off: it was switched off or restarted before they were saved to its "
                       "flash.\n\n")
        + values.join(QLatin1Char('\n'))
        + QStringLiteral("\n\nThey are back as your changes, marked unsaved (**): Save "
                         "Parameters writes them to the controller.");
    // Told once the read that found the loss has ended: the box runs an event loop of its own.
    QTimer::singleShot(0, this, [this, text] {
        showWarningBox(QStringLiteral("Values Not Saved"), text);
    });
}

void MainWindow::setDevReplyText(QString replyText)
{
    if (previousReplyText != notConnectedText) {
        ui->replyText->appendPlainText(replyText);
        ui->replyText->document()->setDefaultFont(replyFont);
    }
    previousReplyText = replyText;
}

void MainWindow::updateReplyStatus()
{
    const QString connectedText =
        device->getControllerModel().name + QStringLiteral(" is connected");
    const bool onDashboard = ui->tabWidget->currentIndex() == dashboardTabIndex;
    switch (com->getStatus()) {
    case 0:
        statusLabel->setText(onDashboard ? connectedText : QStringLiteral("Success"));
        break;
    case 1: {
        const QString text = onDashboard ? notConnectedText
                                         : QStringLiteral("Invalid address or params");
        setDevReplyText(text);
        statusLabel->setText(text);
        break;
    }
    case 2:
        setDevReplyText(QStringLiteral("\nCommunicating..."));
        statusLabel->setText(QStringLiteral("Communicating..."));
        break;
    case 3: {
        const QString text = onDashboard ? notConnectedText
                                         : QStringLiteral("Message could not be sent");
        setDevReplyText(text);
        statusLabel->setText(text);
        break;
    }
    case 4:
        statusLabel->setText(connectedText);
        break;
    case 5:
        // One missed check is no disconnection: only the engine's own report (after three
        // failures in a row) changes the window's state.
        setDevReplyText(notConnectedText);
        statusLabel->setText(notConnectedText);
        break;
    default:
        break;
    }
}

void MainWindow::onReadAllClicked()
{
    account->readAsked();
    com->readAll();
    com->readAll();
}

void MainWindow::onRestoreClicked()
{
    device->userRestoreFirstReadValues();
}

void MainWindow::controllerConnected()
{
    // A unit that answers after a box held the monitor is one that comes back, whether the
    // window still counts it connected or not; so is any unit after a box over the user's own
    // exchange while no unit had been read in full on the port.
    if (connected && !account->readsUnitThatAnswers())
        return;
    startReadOfUnitOnLine();
    registersReadFromUnit.clear();
    applyConnectionState(true, device->isValidated(), true);
    com->readAll();
    com->readAll();
    if (dashboardPlot->shouldResumeOnConnect()
        && ui->tabWidget->currentIndex() == dashboardTabIndex)
        onGraphStartStopClicked();
    updateBaudWarning(true);
}

void MainWindow::controllerDisconnected()
{
    firmwareCompatible = false;
    // The one-shot repairs were for the unit that has gone (a port change comes here too);
    // its read-backs wait for it, and act on no other unit.
    repairer->disarmOneShots();
    if (connected)
        applyConnectionState(false, false, true);
    if (dashboardPlot && dashboardPlot->noteDisconnect())
        onGraphStartStopClicked();
    statusLabel->setText(notConnectedText);
    updateBaudWarning(com->getBaudRate() == standardBaudRate);
}

void MainWindow::controllerConnectHelper(bool isConnected, bool safeToAutotune,
                                         bool updateFaults)
{
    if (isConnected != connected)
        applyConnectionState(isConnected, safeToAutotune, updateFaults);
}

void MainWindow::applyConnectionState(bool isConnected, bool safeToAutotune, bool updateFaults)
{
    connected = isConnected;
    ui->dashboardStartStopButton->setEnabled(isConnected);
    if (updateFaults)
        updateFaultStatus(device->getParameter(FaultWord)->getValue());
    ui->autotuneAction->setEnabled(safeToAutotune);
    ui->autotuneWizard->setEnabled(safeToAutotune);
    for (QPushButton* button : {ui->readAll, ui->readAllAdvanced, ui->readAllTemperature,
                                ui->readAllPedalAssist, ui->readAllDev, ui->read})
        button->setEnabled(isConnected);
    for (QPushButton* button : {ui->saveParamsBasic, ui->saveParamsAdvanced,
                                ui->saveParamsTemperature, ui->saveParamsPedalAssist,
                                ui->writeAllDev})
        button->setEnabled(safeToAutotune);
    // A register that cannot be written keeps its Save button off, and so does a unit no full
    // read has validated since it appeared: the box may hold another unit's word.
    ui->write->setEnabled(isConnected && device->isValidated()
                          && isDevWritable(ui->addressInput->value()));
    ui->FWUpdateButton->setEnabled(isConnected
                                   && device->getParameter(FirmwareRegister)->getRawValue()
                                          > HardwareRegisters::LastV5Firmware);
    ui->fw_v59xx->setEnabled(!isConnected);
    ui->fw_v60xx->setEnabled(!isConnected);
}

void MainWindow::clearDevReplyText()
{
    ui->replyText->clear();
}

// The exchange has ended in failure. What the last judged reply left on the status line told of
// a step of it: "Success" from the good read-backs of a save the controller then refused,
// "Communicating..." from a resend. The line names the failure instead, until the next
// exchange that succeeds.
void MainWindow::showFailureInStatusLine(const QString& failure)
{
    switch (com->getStatus()) {
    case 0:
        statusLabel->setText(failure);
        break;
    case 2:
        statusLabel->setText(CorvaneCom::statusString(2));
        break;
    default:
        // The status text names the failure already.
        break;
    }
}

void MainWindow::errorPopup(QString header, QString message)
{
    showFailureInStatusLine(header);
    if (incompatibleHWFlagged || windowless
        || ui->tabWidget->currentIndex() == dashboardTabIndex)
        return;
    // The same failure again, of what the window sent by itself since the box that told it (the
    // read of a unit's return, a repair the unit refuses): told once. Its box would set the unit
    // aside once more, and the next check would read it and fail again, box after box.
    const QString failure = header + QLatin1Char('\n') + message;
    if (failuresTold.contains(failure))
        return;
    failuresTold.insert(failure);
    showWarningBox(header, message);
}

// The user asks for something (a click, a key on a button): a failure it meets is told again.
void MainWindow::noteGesture()
{
    failuresTold.clear();
    gestureSinceBox = true;
}

// Every button and menu entry of the window is a gesture.
void MainWindow::watchGesturesOf(QWidget* window)
{
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        connect(button, &QAbstractButton::pressed, this, &MainWindow::noteGesture);
    for (QAction* action : window->findChildren<QAction*>())
        connect(action, &QAction::triggered, this, &MainWindow::noteGesture);
}

void MainWindow::showWarningBox(QString title, QString text)
{
    const bool watching = connectionTimer && connectionTimer->isActive();
    if (connectionTimer)
        connectionTimer->stop();
    const QMessageBox::StandardButton answer = UiSeam::warning(this, title, text);
    // Nothing watched the line behind the box, whatever it told: a box that tells the user to
    // check power and cable is when units are switched off and on, or swapped.
    if (watching)
        monitorHeldByBoxEnded();
    if (answer == QMessageBox::Ok && connectionTimer)
        connectionTimer->start(connectionCheckIntervalMs);
}

QString MainWindow::motorRunningText()
{
    return QStringLiteral(
        "The motor is currently running and you are trying to save values to the Corvane.");
}

void MainWindow::motorRunningError()
{
    device->restorePendingWrites();
    const QString title = QStringLiteral("Save Error");
    showFailureInStatusLine(title);
    // The command line reports the refusal as its failure line.
    if (windowless)
        return;
    // A warning box as any other: it holds the monitor while it is open.
    showWarningBox(
        title,
        QStringLiteral("Save Error: ") + motorRunningText()
            + QStringLiteral("\n\nWhile the values update the Corvane's current state, they "
                             "will not be permanently saved to the controller. You must")
            + QStringLiteral(" ensure the motor is not running before a permenant save can "
                             "occur.")
            + QStringLiteral("\n\nPlease try again when the motor is not running."));
}

void MainWindow::setToDefaults()
{
    xmlTranslator->importFromXML(QStringLiteral("resources/default.xml"));
    com->writeAll();
}
