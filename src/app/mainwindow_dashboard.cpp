#include "mainwindow.h"

#include "bitvector.h"
#include "corvane.h"
#include "corvanecom.h"
#include "customparameteredit.h"
#include "dashboardplot.h"
#include "enumparameter.h"
#include "halltable.h"
#include "parameter.h"
#include "qled.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLCDNumber>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>

#include <functional>

// The Dashboard page: its rows, the live reads while it is shown, the indicators' refresh, the
// plot's start, pause and resume, and the analog-input roles. Also the insertion and removal of
// pages in front of it, which move the stored page indices.

namespace {

constexpr int refreshIntervalMs = 200;
constexpr double indicatorLimit = 9999.0;

// Plotted from the start: motor speed on the right axis, battery voltage and current on the
// left, created in this order.
enum Register : int {
    MotorSpeed = 263,
    BatteryVoltage = 265,
    BatteryCurrent = 266,
    LiveBlockStart = 258,
    MotorTemperature = 261,
    HallInputs = 276,
    SensingFlags = 212,
    ThrottleSource = 247,
    RegenSource = 249,
    TorqueSource = 242,
};

constexpr int liveBlockCount = 82;
constexpr int statusBlockCount = 42;
constexpr int motorTemperatureSensingBit = 5;

// The plotted rows' axis choices.
constexpr int dontPlot = 0;

struct AnalogInput
{
    int address;
    const char* name;
};
constexpr AnalogInput analogInputs[] = {{270, "Analog Input 1 (Thrt)"},
                                        {271, "Analog Input 2 (Brk1)"},
                                        {272, "Analog Input 3 (Brk2)"}};

QString enumText(Corvane* device, int address)
{
    auto* role = dynamic_cast<EnumParameter*>(device->getParameter(address));
    const QMap<int, QString>* texts = role ? role->getEnumDefs() : nullptr;
    return texts ? texts->value(role->getRawValue()) : QString();
}

// A set hall bit shows a faint tint of the sensor's colour, a clear one the full colour; every
// other LED is green while its bit is set and empty while it is clear.
QColor ledColour(int address, int bit, bool set)
{
    if (address == HallInputs) {
        switch (bit) {
        case 0:
            return set ? QColor(0, 255, 0, 16) : QColor(0, 255, 0);
        case 1:
            return set ? QColor(255, 255, 0, 24) : QColor(255, 255, 0);
        case 2:
            return set ? QColor(0, 0, 255, 16) : QColor(0, 175, 255);
        default:
            break;
        }
    }
    return set ? QColor(0, 255, 0) : QColor(Qt::transparent);
}

// Runs a function whenever the watched widget is hidden, by any means.
class HideWatcher : public QObject
{
public:
    HideWatcher(QObject* parent, std::function<void()> onHide)
        : QObject(parent), onHide(std::move(onHide))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            onHide();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onHide;
};

const char* const pageWatcherName = "dashboardResumeOnHide";

// Whether this tick asks nothing of the line. A block asked for while another sequence runs
// joins that sequence, which ends only once its queue is empty; at the line's speed a live block
// asked every tick takes about a tick on the wire, so a sequence it joins would never end:
// - after a failed exchange the line is the connection monitor's until one of its checks is
//   answered (it checks only an idle line): a silence then loses the unit as it does on any other
//   page, and the unit that answers next is read in full. Without a monitor watching, the live
//   reads go on.
// - while a full read is under way the live reads wait for the engine to be idle, so that the
//   full read ends, and validates the unit it read, before its live values are read again.
bool liveReadsWait(DashboardPlot& plot, const CorvaneCom& com, bool monitorWatches)
{
    if (com.isReadAllPending())
        plot.setFullReadUnderWay(true);
    else if (com.isIdle())
        plot.setFullReadUnderWay(false);
    return plot.isFullReadUnderWay() || (plot.areLiveReadsHeld() && monitorWatches);
}

} // namespace

// The custom parameter page stops the dashboard while it is open. Its "Done" only hides it,
// which ends no dialog, so the dashboard is resumed whenever the page is hidden, as when it is
// closed. The resume is posted, so that it never runs while the window is being torn down.
void MainWindow::resumeDashboardAfterCustomPage()
{
    if (!customParameterEdit
        || customParameterEdit->findChild<QObject*>(QLatin1String(pageWatcherName)))
        return;
    auto* watcher = new HideWatcher(customParameterEdit, [this] {
        QTimer::singleShot(0, this, [this] {
            if (!customParameterEdit->isVisible()
                && ui->tabWidget->currentIndex() == dashboardTabIndex)
                tabChanged(dashboardTabIndex);
        });
    });
    watcher->setObjectName(QLatin1String(pageWatcherName));
    customParameterEdit->installEventFilter(watcher);
}

void MainWindow::initDashboard()
{
    resumeDashboardAfterCustomPage();
    connect(com, &CorvaneCom::comError, dashboardPlot, &DashboardPlot::holdLiveReads,
            Qt::UniqueConnection);
    connect(com, &CorvaneCom::controllerConnected, dashboardPlot,
            &DashboardPlot::releaseLiveReads, Qt::UniqueConnection);
    dashboardTimer = new QTimer(this);
    dashboardTimer->setInterval(refreshIntervalMs);

    for (auto it = dashboardWidgets.cbegin(); it != dashboardWidgets.cend(); ++it) {
        QWidget* row = it.value();
        const int address = row->property("address").toInt();
        Parameter* parameter = device->getParameter(address);
        addRowHelp(row, parameter);

        QLabel* label = row->findChild<QLabel*>();
        if (auto* axis = row->findChild<QComboBox*>()) {
            axis->insertItem(0, QStringLiteral("Don't Plot"));
            axis->insertItem(1, QStringLiteral("Left Axis"));
            axis->insertItem(2, QStringLiteral("Right Axis"));
            connect(axis, QOverload<int>::of(&QComboBox::currentIndexChanged), axis,
                    [this, row] { dashboardPlot->dashboardAddRemovePlotParameter(row); });
            if (address == BatteryVoltage || address == BatteryCurrent)
                axis->setCurrentIndex(1);
            else if (address == MotorSpeed)
                axis->setCurrentIndex(2);
        }

        if (auto* bits = dynamic_cast<BitVector*>(parameter)) {
            const QMap<int, QString>* names = bits->getBitDefs();
            const int bit = dashboardWidgets.key(row, qMakePair(0, 0)).second;
            if (label)
                label->setText(names ? names->value(bit) : QString());
            connect(dashboardTimer, &QTimer::timeout, row,
                    [this, row] { updateDashboardLed(row); });
            continue;
        }

        if (label)
            label->setText(parameter->getName());
        if (auto* box = row->findChild<QDoubleSpinBox*>()) {
            connect(dashboardTimer, &QTimer::timeout, row,
                    [this, row] { updateDashboardSpinbox(row); });
            box->setSuffix(QLatin1Char(' ') + parameter->getUnits());
            box->setDecimals(parameter->getDecimals());
            box->setMaximum(indicatorLimit);
            box->setFont(replyFont);
            if (parameter->isSigned())
                box->setMinimum(-indicatorLimit);
        } else if (row->findChild<QLCDNumber*>()) {
            connect(dashboardTimer, &QTimer::timeout, row,
                    [this, row] { updateDashboardLCD(row); });
        }
    }
}

void MainWindow::setStartStopText(QString text)
{
    ui->dashboardStartStopButton->setText(text);
}

// The stored page indices move before the tab widget changes, so that the tab change it
// reports meanwhile (a page removed in front of the current one) is judged against the pages'
// new places.
void MainWindow::insertPage(QWidget* page, int index, const QString& title)
{
    if (page != pasTab && index <= pasTabIndex)
        ++pasTabIndex;
    if (index <= dashboardTabIndex)
        ++dashboardTabIndex;
    if (index <= devScreenTabIndex)
        ++devScreenTabIndex;
    ui->tabWidget->insertTab(index, page, title);
}

void MainWindow::removePage(QWidget* page)
{
    const int index = ui->tabWidget->indexOf(page);
    if (index < 0)
        return;
    if (page != pasTab && index < pasTabIndex)
        --pasTabIndex;
    if (index < dashboardTabIndex)
        --dashboardTabIndex;
    if (index < devScreenTabIndex)
        --devScreenTabIndex;
    ui->tabWidget->removeTab(index);
}

void MainWindow::tabChanged(int index)
{
    if (index == dashboardTabIndex) {
        connect(dashboardPlot, &DashboardPlot::timeout, this, &MainWindow::readDashboardValues,
                Qt::UniqueConnection);
        for (QAction* action : {ui->autotuneAction, ui->exportXML, ui->importXML,
                                ui->advanced_Export, ui->advanced_Import})
            action->setEnabled(false);
        dashboardTimer->start();
        ui->dashboardExportPlot->setEnabled(true);
        hallTable->updateTable();
        if (dashboardPlot->startOnTabEnter(connected))
            onGraphStartStopClicked();
    } else {
        dashboardTimer->stop();
        disconnect(dashboardPlot, &DashboardPlot::timeout, this,
                   &MainWindow::readDashboardValues);
        ui->autotuneAction->setEnabled(device->isValidated());
        for (QAction* action :
             {ui->exportXML, ui->importXML, ui->advanced_Export, ui->advanced_Import})
            action->setEnabled(true);
        if (dashboardPlot->stopOnTabLeave())
            onGraphStartStopClicked();
    }

    if (index == devScreenTabIndex) {
        QTextCursor cursor = ui->replyText->textCursor();
        cursor.movePosition(QTextCursor::End);
        ui->replyText->setTextCursor(cursor);
    }
}

void MainWindow::readDashboardValues()
{
    if (!connected)
        return;
    const bool monitorWatches = connectionTimer && connectionTimer->isActive();
    if (!liveReadsWait(*dashboardPlot, *com, monitorWatches)) {
        if (!firmwareCompatible && !com->isReadAllPending()) {
            com->readAll();
            com->readAll();
        }
        if (!com->isReadQueued(LiveBlockStart, liveBlockCount)
            && !com->isReadQueued(LiveBlockStart, statusBlockCount))
            com->oneRead(LiveBlockStart, liveBlockCount);
    }
    dashboardPlot->updateGraphSamples();
}

void MainWindow::updateDashboardLed(QWidget* row)
{
    const int address = row->property("address").toInt();
    const int bit = row->property("bit").toInt();
    auto* bits = dynamic_cast<BitVector*>(device->getParameter(address));
    auto* led = row->findChild<QLed*>();
    if (!bits || !led)
        return;
    if (address == HallInputs && bit >= 0 && bit <= 2)
        hallTable->highlightCurrentSector(bits);
    led->setColor(ledColour(address, bit, bits->getBit(bit)));
}

void MainWindow::updateDashboardSpinbox(QWidget* row)
{
    Parameter* parameter = device->getParameter(row->property("address").toInt());
    auto* box = row->findChild<QDoubleSpinBox*>();
    if (parameter && box)
        box->setValue(parameter->getValue());
}

void MainWindow::updateDashboardLCD(QWidget* row)
{
    Parameter* parameter = device->getParameter(row->property("address").toInt());
    auto* lcd = row->findChild<QLCDNumber*>();
    if (parameter && lcd)
        lcd->display(parameter->getValue());
}

// Export is offered whenever there are samples to save: while graphing runs or is paused.
void MainWindow::onGraphStartStopClicked()
{
    dashboardPlot->onGraphStartStopClicked();
    ui->dashboardExportPlot->setEnabled(true);
}

void MainWindow::updateDashboardUI()
{
    const QString throttle = enumText(device, ThrottleSource);
    const QString regen = enumText(device, RegenSource);
    const QString torque = enumText(device, TorqueSource);

    for (const AnalogInput& input : analogInputs) {
        QWidget* row = dashboardWidgets.value(qMakePair(input.address, -1));
        Parameter* parameter = device->getParameter(input.address);
        if (!row || !parameter)
            continue;
        row->show();
        const QString name = QLatin1String(input.name);
        QString label;
        bool shown = true;
        if (throttle == name && regen == name)
            label = QStringLiteral("Throttle and Brake Voltage");
        else if (throttle == name)
            label = QStringLiteral("Throttle Voltage");
        else if (regen == name)
            label = QStringLiteral("Brake Voltage");
        else if (torque == name)
            label = QStringLiteral("Torque Sensor Voltage");
        else {
            label = name + QStringLiteral(" Voltage");
            shown = false;
        }
        parameter->setName(label);
        if (auto* text = row->findChild<QLabel*>())
            text->setText(label);

        auto* axis = row->findChild<QComboBox*>();
        if (shown) {
            // Plotted again under the new name, on the same axis.
            if (axis && axis->currentIndex() != dontPlot) {
                const int former = axis->currentIndex();
                axis->setCurrentIndex(dontPlot);
                axis->setCurrentIndex(former);
            }
        } else {
            row->hide();
            if (axis)
                axis->setCurrentIndex(dontPlot);
        }
    }

    QWidget* temperatureRow = dashboardWidgets.value(qMakePair(MotorTemperature, -1));
    auto* flags = dynamic_cast<BitVector*>(device->getParameter(SensingFlags));
    if (!temperatureRow)
        return;
    if (flags && flags->getBit(motorTemperatureSensingBit)) {
        temperatureRow->show();
    } else {
        temperatureRow->hide();
        if (auto* axis = temperatureRow->findChild<QComboBox*>())
            axis->setCurrentIndex(dontPlot);
    }
}
