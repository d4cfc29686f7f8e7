#pragma once

#include <QObject>

class BitVector;
class Corvane;
class QTableWidget;

// The dashboard's table of hall codes by sector position, with the sector the motor is in now
// selected.
class HallTable : public QObject
{
    Q_OBJECT
public:
    HallTable(QObject *parent, QTableWidget *table, Corvane *device);

    void updateTable();
    void highlightCurrentSector(BitVector *hallInputs);

    static constexpr int Columns = 8;
    static constexpr int Sectors = 6;

private:
    void fitRowHeaders();
    void setCellText(int row, int column, const QString &text, const QString &newItemText);

    QTableWidget *table;
    Corvane *device;
};
