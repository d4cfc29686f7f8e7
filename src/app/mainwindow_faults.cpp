#include "mainwindow.h"

#include "bitvector.h"
#include "corvane.h"
#include "corvanecom.h"
#include "dashboardplot.h"
#include "parameter.h"
#include "ui_mainwindow.h"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QTextEdit>
#include <QTimer>

// The fault display of the Basic Setup and Dashboard pages and Clear Faults. Both places show
// the same: a light (red on any fault, yellow on warnings only, else green), one line per set
// named bit, and Clear Faults enabled exactly while a fault word is non-zero.

namespace {

enum Register : int { Faults = 258, Faults2 = 299, Warnings = 277 };

constexpr qreal basicLightSize = 29;
constexpr qreal dashboardLightSize = 18;

int wordOf(Corvane* device, int address)
{
    Parameter* parameter = device->getParameter(address);
    return parameter ? static_cast<int>(parameter->getValue()) : 0;
}

// The lines of one word's set bits, in ascending bit order; unnamed bits give no line.
QStringList bitLines(Corvane* device, int address, const QString& prefix)
{
    QStringList lines;
    auto* bits = dynamic_cast<BitVector*>(device->getParameter(address));
    const QMap<int, QString>* names = bits ? bits->getBitDefs() : nullptr;
    if (!names)
        return lines;
    for (auto it = names->cbegin(); it != names->cend(); ++it) {
        if (bits->getBit(it.key()))
            lines << prefix + QString::number(it.key()) + QStringLiteral("]: ") + it.value();
    }
    return lines;
}

} // namespace

void MainWindow::initFaultDisplay()
{
    Parameter* faults = device->getParameter(Faults);
    Parameter* faults2 = device->getParameter(Faults2);
    Parameter* warnings = device->getParameter(Warnings);

    auto* basicScene = new QGraphicsScene(this);
    auto* dashboardScene = new QGraphicsScene(this);
    ui->faultIndicator->setScene(basicScene);
    ui->dashboardFaultIndicator->setScene(dashboardScene);
    ui->faultIndicator->setStyleSheet(QStringLiteral("background: transparent"));
    ui->dashboardFaultIndicator->setStyleSheet(QStringLiteral("background: transparent"));

    const QBrush green(Qt::green, Qt::SolidPattern);
    faultLight = basicScene->addEllipse(0, 0, basicLightSize, basicLightSize, QPen(), green);
    dashboardFaultLight =
        dashboardScene->addEllipse(0, 0, dashboardLightSize, dashboardLightSize, QPen(), green);

    ui->clearFaults->setEnabled(false);
    ui->dashboardClearFaults->setEnabled(false);

    updateFaultStatus(faults ? faults->getValue() : 0.0);

    for (Parameter* word : {faults, faults2, warnings}) {
        if (word)
            connect(word, &Parameter::displayChanged, this, &MainWindow::updateFaultStatus);
    }
    connect(ui->clearFaults, &QPushButton::clicked, this, &MainWindow::onclearFaults_clicked);
    connect(ui->dashboardClearFaults, &QPushButton::clicked, this,
            &MainWindow::onclearFaults_clicked);
}

void MainWindow::onclearFaults_clicked()
{
    // No dashboard tick may queue its block read while the clear is queued.
    const bool onDashboard = ui->tabWidget->currentIndex() == dashboardTabIndex;
    if (onDashboard) {
        dashboardTimer->stop();
        dashboardPlot->setTimerActive(false);
    }
    com->clearFaults();
    if (onDashboard && ui->tabWidget->currentIndex() == dashboardTabIndex) {
        dashboardTimer->start();
        dashboardPlot->setTimerActive(true);
    }
}

// The argument is ignored: the display is rebuilt from all three words every time.
void MainWindow::updateFaultStatus(double)
{
    const int faults = wordOf(device, Faults);
    const int faults2 = wordOf(device, Faults2);
    const int warnings = wordOf(device, Warnings);

    if (faults != 0 || faults2 != 0) {
        const QBrush red(Qt::red, Qt::SolidPattern);
        faultLight->setBrush(red);
        dashboardFaultLight->setBrush(red);
        ui->clearFaults->setEnabled(true);
        ui->dashboardClearFaults->setEnabled(true);
    } else {
        ui->clearFaults->setEnabled(false);
        ui->dashboardClearFaults->setEnabled(false);
        const QBrush light(warnings == 0 ? Qt::green : Qt::yellow, Qt::SolidPattern);
        faultLight->setBrush(light);
        dashboardFaultLight->setBrush(light);
    }

    // One paragraph per line, the whole list set at once, and only when it differs: every
    // status and live reply runs this three times, and the boxes need no new layout then.
    const QStringList lines = bitLines(device, Faults, QStringLiteral("Faults["))
                              + bitLines(device, Faults2, QStringLiteral("Faults2["))
                              + bitLines(device, Warnings, QStringLiteral("Warnings["));
    const QString text = lines.join(QLatin1Char('\n'));
    for (QTextEdit* box : {ui->faultText, ui->dashboardFaultText}) {
        if (box->toPlainText() != text)
            box->setPlainText(text);
    }
}
