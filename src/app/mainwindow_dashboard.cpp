#include "mainwindow.h"

#include "bitvector.h"
#include "corvane.h"
#include "dashboardplot.h"
#include "parameter.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLCDNumber>
#include <QLabel>
#include <QTimer>

// The Dashboard page. Its rows are wired here at construction; the live reads, the
// indicators' refresh and the plot's start and stop are not built yet (those slots do nothing
// so far).

namespace {

constexpr int refreshIntervalMs = 200;
constexpr double indicatorLimit = 9999.0;

// Plotted from the start: motor speed on the right axis, battery voltage and current on the
// left, created in this order.
enum Register : int { MotorSpeed = 263, BatteryVoltage = 265, BatteryCurrent = 266 };

} // namespace

void MainWindow::initDashboard()
{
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

void MainWindow::setStartStopText(QString)
{
}

void MainWindow::tabChanged(int)
{
}

void MainWindow::readDashboardValues()
{
}

void MainWindow::updateDashboardLed(QWidget*)
{
}

void MainWindow::updateDashboardSpinbox(QWidget*)
{
}

void MainWindow::updateDashboardLCD(QWidget*)
{
}

void MainWindow::onGraphStartStopClicked()
{
}

void MainWindow::updateDashboardUI()
{
}
