#include "halltable.h"

#include "autotuneregisters.h"
#include "bitvector.h"
#include "corvane.h"
#include "parameter.h"

#include <QHeaderView>
#include <QTableWidget>

using namespace AutotuneRegister;

namespace {

constexpr int PositionRow = 0;
constexpr int HallRow = 1;

void makeReadOnly(QTableWidgetItem *item)
{
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
}

} // namespace

HallTable::HallTable(QObject *parent, QTableWidget *table, Corvane *device)
    : QObject(parent), table(table), device(device)
{
    table->setRowCount(2);
    table->setColumnCount(Columns);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    const QStringList rowNames = {QStringLiteral("Position"), QStringLiteral("Hall\nSector")};
    for (int row = 0; row < rowNames.size(); ++row) {
        auto *header = new QTableWidgetItem(rowNames.at(row));
        header->setTextAlignment(Qt::AlignCenter);
        makeReadOnly(header);
        table->setVerticalHeaderItem(row, header);
    }

    for (int row = PositionRow; row <= HallRow; ++row) {
        for (int column = 0; column < Columns; ++column) {
            const QString text =
                column < Sectors ? QString::number(column) : QStringLiteral(" - ");
            setCellText(row, column, text, row == PositionRow ? text : QStringLiteral(" "));
        }
    }
}

void HallTable::setCellText(int row, int column, const QString &text, const QString &newItemText)
{
    QTableWidgetItem *item = table->item(row, column);
    if (item) {
        item->setText(text);
    } else {
        item = new QTableWidgetItem(newItemText);
        makeReadOnly(item);
        table->setItem(row, column, item);
    }
    item->setTextAlignment(Qt::AlignCenter);
}

// The rows share the table's height: it is kept tall enough for each row's header text (the
// second has two lines) in the fonts the table is shown with, which the window's style sheet
// sets only once it is shown.
void HallTable::fitRowHeaders()
{
    QHeaderView *rows = table->verticalHeader();
    int tallest = 0;
    for (int row = 0; row < table->rowCount(); ++row)
        tallest = qMax(tallest, rows->sectionSizeHint(row));
    // Stretched, every row gets an equal share.
    table->setMinimumHeight(2 * table->frameWidth() + table->rowCount() * tallest);
}

void HallTable::updateTable()
{
    fitRowHeaders();
    int spare = Sectors;
    for (int code = 0; code < HallCodes; ++code) {
        const int s = int(device->getParameter(HallSectorTable + code)->getValue());
        int column = s;
        if (s < 0 || s >= Sectors)
            column = spare++;
        // More codes outside 0..5 than spare columns: the table has no place for them.
        if (column >= Columns)
            continue;
        const QString bits = QString::number(code, 2).rightJustified(3, QLatin1Char('0'));
        setCellText(HallRow, column, bits, bits);
    }
}

void HallTable::highlightCurrentSector(BitVector *hallInputs)
{
    const int code = int(hallInputs->getBit(0)) + 2 * int(hallInputs->getBit(1))
        + 4 * int(hallInputs->getBit(2));
    const int s = int(device->getParameter(HallSectorTable + code)->getValue());
    if (s < 0 || s >= table->columnCount()) {
        // An unknown sector selects nothing.
        table->clearSelection();
        return;
    }
    table->selectColumn(s);
}
