/*
 * Builds a grid of labels once in the constructor, then keeps their texts in step with the
 * device's registers. Setting one of the registers that updateChart() reads runs it again, and it
 * rewrites columns 2 to 6 of the nine level rows from low, middle and high values. Which rows and
 * columns are visible is a separate matter: setNumAssistLevels() picks and renumbers rows, then
 * has setTorqueMode() choose between the power and the torque columns. Labels are reached through
 * cell(), which gives null when the form has no grid, so the methods that write or hide cells then
 * do nothing.
 */
#include "assistlevelchart.h"

#include "corvane.h"
#include "numbertext.h"
#include "parameter.h"

#include <QGridLayout>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace {

// One header row plus nine level rows, so row r shows level r and interpolation index r - 1.
constexpr int Rows = 10;
constexpr int Columns = 7;

constexpr int MaxPhaseCurrentRegister = 71;
constexpr int KvRegister = 72;
constexpr int ReferencePowerRegister = 122;
constexpr int OffsetRegister = 175;
constexpr int MapEndRegister = 176;
constexpr int TorqueMultiplierRegister = 179;
constexpr int LowRegister = 219;
constexpr int MidRegister = 245;
constexpr int HighRegister = 250;
constexpr int LowSpeedRegister = 241;
constexpr int MidSpeedRegister = 246;
constexpr int HighSpeedRegister = 251;

// Motor torque per ampere and per unit of Kv: the double nearest 30 / pi.
constexpr double RpmPerRadPerSecond = 9.549296585513721;

} // namespace

AssistLevelChart::AssistLevelChart(QObject *parent, QWidget *container, Corvane *device)
    : QObject(parent), container(container), device(device)
{
    if (container)
        grid = container->findChild<QGridLayout *>(QStringLiteral("assistLevelGridLayout1"));
    // Without the form's grid there is nothing to fill.
    if (!grid)
        return;

    // The order here fixes the column numbers used as literals further down: 2 is speed, 3 and 4
    // are power, 5 and 6 are torque.
    const QStringList headers = {
        QStringLiteral("Level"),
        QStringLiteral("Display %"),
        QStringLiteral("Max Speed\n(km/h)"),
        QStringLiteral("Low RPM\nPower (W)"),
        QStringLiteral("High RPM\nPower (W)"),
        QStringLiteral("Torque\nMultiplier"),
        QStringLiteral("Max Motor\nTorque (Nm)"),
    };
    const QStringList levels = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    const QStringList ranges = {"25-32", "33-41", "42-49", "50-57", "58-65",
                                "66-74", "75-82", "83-90", "91-100"};
    // The label starts without a parent; adding it to the grid hands it to the widget that the
    // grid lays out, which then deletes it.
    const auto addLabel = [this](const QString &text, int row, int column) {
        auto *label = new QLabel(text);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        grid->addWidget(label, row, column);
    };
    for (int c = 0; c < Columns; ++c)
        addLabel(headers.at(c), 0, c);
    for (int r = 1; r < Rows; ++r) {
        addLabel(levels.at(r - 1), r, 0);
        addLabel(ranges.at(r - 1), r, 1);
    }
    // These cells must exist before updateChart() runs, because setCell() only changes labels
    // already in the grid and creates none.
    for (int r = 1; r < Rows; ++r) {
        for (int c = 2; c < Columns; ++c)
            addLabel(NumberText::fixed(0.0, 0), r, c);
    }
    updateChart();

    // The list has to match the registers read in updateChart(): one that is read there but left
    // out here would leave old figures standing when it changes. The direct connection refreshes
    // the table before the signal's emission returns.
    for (int address : {ReferencePowerRegister, OffsetRegister, LowRegister, MidRegister,
                        HighRegister, LowSpeedRegister, MidSpeedRegister, HighSpeedRegister,
                        TorqueMultiplierRegister, MaxPhaseCurrentRegister, KvRegister}) {
        connect(device->getParameter(address), &Parameter::valueSet, this,
                &AssistLevelChart::updateChart, Qt::DirectConnection);
    }
    // The map end appears only in a header text, so it has its own slot and no cell is recomputed.
    // The constructor does not call that slot, so the header keeps its general wording until this
    // register is first set.
    connect(device->getParameter(MapEndRegister), &Parameter::valueSet, this,
            &AssistLevelChart::updateHighRpmHeader, Qt::DirectConnection);
}

AssistLevelChart::~AssistLevelChart() = default;

double AssistLevelChart::value(int address) const
{
    return device->getParameter(address)->getValue();
}

QLabel *AssistLevelChart::cell(int row, int column) const
{
    if (!grid)
        return nullptr;
    QLayoutItem *item = grid->itemAtPosition(row, column);
    return item ? qobject_cast<QLabel *>(item->widget()) : nullptr;
}

// Indexes 0, 4 and 8 are the three settings themselves, and the others lie in quarter steps
// between neighbours. With 100, 200 and 400, index 1 gives (300 + 200) / 4 = 125 and index 5 gives
// (600 + 400) / 4 = 250. An index outside 0 to 8 gives 0.
double AssistLevelChart::interpolateLevel(int index, double low, double mid, double high)
{
    switch (index) {
    case 0:
        return low;
    case 1:
        return (3 * low + mid) / 4;
    case 2:
        return (low + mid) / 2;
    case 3:
        return (low + 3 * mid) / 4;
    case 4:
        return mid;
    case 5:
        return (3 * mid + high) / 4;
    case 6:
        return (mid + high) / 2;
    case 7:
        return (mid + 3 * high) / 4;
    case 8:
        return high;
    default:
        return 0;
    }
}

void AssistLevelChart::updateChart()
{
    if (!grid)
        return;
    const double ref = value(ReferencePowerRegister);
    const double low = value(LowRegister);
    const double mid = value(MidRegister);
    const double high = value(HighRegister);
    // The register holds a percentage: 40 becomes 0.4, so a level with 100 W in column 4 shows 40
    // W in column 3.
    const double k = value(OffsetRegister) / 100;
    const double lowSpeed = value(LowSpeedRegister);
    const double midSpeed = value(MidSpeedRegister);
    const double highSpeed = value(HighSpeedRegister);
    const double multiplier = value(TorqueMultiplierRegister);
    const double current = value(MaxPhaseCurrentRegister);
    const double kv = value(KvRegister);

    const double l = low * ref;
    const double m = mid * ref;
    const double h = high * ref;
    // A setting above 1 asks for more than the phase current limit allows.
    const auto torque = [current, kv](double setting) {
        return std::min(setting, 1.0) * current * RpmPerRadPerSecond / kv;
    };
    for (int row = 1; row < Rows; ++row) {
        const int i = row - 1;
        setCell(interpolateLevel(i, lowSpeed, midSpeed, highSpeed), row, 2, 1);
        setCell(interpolateLevel(i, l * k, m * k, h * k), row, 3, 0);
        setCell(interpolateLevel(i, l, m, h), row, 4, 0);
        setCell(interpolateLevel(i, low * multiplier, mid * multiplier, high * multiplier), row,
                5, 2);
        setCell(interpolateLevel(i, torque(low), torque(mid), torque(high)), row, 6, 1);
    }
}

void AssistLevelChart::updateHighRpmHeader()
{
    if (QLabel *header = cell(0, 4))
        header->setText(NumberText::fixed(value(MapEndRegister), 0)
                        + QStringLiteral(" RPM\nPower (W)"));
}

void AssistLevelChart::setCell(double value, int row, int column, int decimals)
{
    if (QLabel *label = cell(row, column))
        label->setText(NumberText::fixed(value, decimals));
}

void AssistLevelChart::setRowHidden(int row, bool hidden)
{
    for (int c = 0; c < Columns; ++c) {
        if (QLabel *label = cell(row, c))
            label->setHidden(hidden);
    }
}

void AssistLevelChart::hideColumn(int column)
{
    for (int r = 0; r < Rows; ++r) {
        if (QLabel *label = cell(r, column))
            label->hide();
    }
}

// Showing all ten rows here would bring back single cells of level rows that setNumAssistLevels()
// has hidden. Row 0 is in each list because the header hides and shows together with its column.
void AssistLevelChart::showColumn(int column)
{
    // Only the rows of the levels in use: hidden level rows stay hidden.
    QList<int> rows;
    if (numAssistLevels == 3)
        rows = {0, 1, 5, 9};
    else if (numAssistLevels == 5)
        rows = {0, 1, 3, 5, 7, 9};
    else if (numAssistLevels == 9)
        rows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int r : qAsConst(rows)) {
        if (QLabel *label = cell(r, column))
            label->show();
    }
}

void AssistLevelChart::setNumAssistLevels(int count)
{
    numAssistLevels = count;
    // Undoes the previous choice first: after a change from 3 levels to 9, row 5 must read 5 again
    // instead of 2.
    for (int r = 1; r < Rows; ++r) {
        setRowHidden(r, false);
        setCell(r, r, 0, 0);
    }
    // The rows that stay keep their computed values and get only a new number. With 3 levels, rows
    // 1, 5 and 9, which hold exactly the low, middle and high settings, are numbered 1, 2 and 3.
    if (count == 3) {
        for (int r : {2, 3, 4, 6, 7, 8})
            setRowHidden(r, true);
        setCell(2, 5, 0, 0);
        setCell(3, 9, 0, 0);
    } else if (count == 5) {
        for (int r : {2, 4, 6, 8})
            setRowHidden(r, true);
        setCell(2, 3, 0, 0);
        setCell(3, 5, 0, 0);
        setCell(4, 7, 0, 0);
        setCell(5, 9, 0, 0);
    }
    // Unhiding whole rows above also uncovered the columns of the mode not in use, so the current
    // mode is applied again. This has to come after numAssistLevels is stored, since showColumn()
    // reads it.
    setTorqueMode(torqueMode);
}

// Columns 0 to 2 belong to both modes and are not touched.
void AssistLevelChart::setTorqueMode(bool torque)
{
    if (torque) {
        hideColumn(3);
        hideColumn(4);
        showColumn(5);
        showColumn(6);
        torqueMode = true;
    } else {
        showColumn(3);
        showColumn(4);
        hideColumn(5);
        hideColumn(6);
        torqueMode = false;
    }
}
