/*
 * Checks how the hall table shows the device's sector table in a widget of two rows and eight
 * columns. Parameters 80 to 87 give the sector of each hall code, and the table turns this round:
 * the column is the sector and the cell shows the code in binary. Highlighting takes the live hall
 * inputs, looks up the sector of their code and selects that column. Constructing the HallTable
 * already lays out the widget, so init() is all that the layout test needs.
 */
#include "bitvector.h"
#include "corvane.h"
#include "halltable.h"
#include "parameter.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using Sectors = QVector<int>;

// The table uses both the widget and the device through plain pointers; being declared last, it is
// destroyed before them.
class tst_HallTable : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void setUp();
    void update_data();
    void update();
    void highlight_data();
    void highlight();

private:
    void setSectors(const Sectors &sectors);
    QStringList hallRow() const;

    std::unique_ptr<Corvane> device;
    std::unique_ptr<QTableWidget> widget;
    std::unique_ptr<HallTable> table;
};

void tst_HallTable::init()
{
    device.reset(new Corvane);
    widget.reset(new QTableWidget);
    table.reset(new HallTable(nullptr, widget.get(), device.get()));
}

void tst_HallTable::setSectors(const Sectors &sectors)
{
    for (int code = 0; code < 8; ++code)
        device->getParameter(80 + code)->setRawValue(sectors.at(code));
}

// Reads the sector row. The cells exist from construction on, so item() may be dereferenced even
// before the first updateTable().
QStringList tst_HallTable::hallRow() const
{
    QStringList row;
    for (int c = 0; c < 8; ++c)
        row << widget->item(1, c)->text();
    return row;
}

// An ordinary test in spite of its name; the hook that QtTest runs before each test is init(). It
// sees the widget as the constructor left it, with blank sector cells.
void tst_HallTable::setUp()
{
    QCOMPARE(widget->rowCount(), 2);
    QCOMPARE(widget->columnCount(), 8);
    QVERIFY(widget->horizontalHeader()->isHidden());
    QCOMPARE(widget->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    QCOMPARE(widget->verticalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    QCOMPARE(widget->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(widget->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(widget->verticalHeaderItem(0)->text(), QString("Position"));
    QCOMPARE(widget->verticalHeaderItem(1)->text(), QString("Hall\nSector"));
    QStringList positions;
    for (int c = 0; c < 8; ++c) {
        positions << widget->item(0, c)->text();
        QVERIFY(!(widget->item(0, c)->flags() & Qt::ItemIsEditable));
        QCOMPARE(widget->item(1, c)->textAlignment(), int(Qt::AlignCenter));
    }
    QCOMPARE(positions, (QStringList{"0", "1", "2", "3", "4", "5", " - ", " - "}));
    QCOMPARE(hallRow(), (QStringList{" ", " ", " ", " ", " ", " ", " ", " "}));
}

void tst_HallTable::update_data()
{
    QTest::addColumn<Sectors>("sectors");
    QTest::addColumn<QStringList>("row");
    // Code 4 holds sector 0, so column 0 shows "100". Codes 0 and 7 have no sector and fill the
    // two spare columns 6 and 7 in code order.
    QTest::newRow("standard") << Sectors{15, 2, 4, 3, 0, 1, 5, 15}
                              << QStringList{"100", "101", "001", "011", "010", "110", "000",
                                             "111"};
    // The later code of a shared sector stays; cells no code reaches keep their text.
    QTest::newRow("all zero") << Sectors{0, 0, 0, 0, 0, 0, 0, 0}
                              << QStringList{"111", " ", " ", " ", " ", " ", " ", " "};
    // A third code outside 0..5 has no column left: the table ignores it.
    QTest::newRow("three outside") << Sectors{15, 2, 4, 3, 15, 1, 5, 15}
                                   << QStringList{" ", "101", "001", "011", "010", "110", "000",
                                                  "100"};
}

void tst_HallTable::update()
{
    QFETCH(Sectors, sectors);
    QFETCH(QStringList, row);
    setSectors(sectors);
    table->updateTable();
    QCOMPARE(hallRow(), row);
}

// The column to select is the sector, not the code. -1 stands for no selection.
void tst_HallTable::highlight_data()
{
    QTest::addColumn<int>("inputs");
    QTest::addColumn<int>("sector");
    QTest::addColumn<int>("selected");
    // Green and yellow on, blue off: code 3.
    QTest::newRow("code 3 in sector 3") << 0x3 << 3 << 3;
    // 0xF3 & 7 is 3: the inputs above the three hall bits must not change the code.
    QTest::newRow("code 3 in sector 5, other inputs on") << 0xF3 << 5 << 5;
    QTest::newRow("code 3 never seen") << 0x3 << 15 << -1;
}

void tst_HallTable::highlight()
{
    QFETCH(int, inputs);
    QFETCH(int, sector);
    QFETCH(int, selected);
    // Only the entry of code 3 (80 + 3) is set and updateTable() is not called, so the highlight
    // must come from the device's value and not from the cells' text.
    device->getParameter(83)->setRawValue(sector);
    auto *halls = static_cast<BitVector *>(device->getParameter(276));
    halls->setRawValue(inputs);
    table->highlightCurrentSector(halls);
    // selectedColumns() lists a column only if all its rows are selected, so this also proves that
    // both cells are marked.
    const QModelIndexList columns = widget->selectionModel()->selectedColumns();
    if (selected < 0) {
        QVERIFY(columns.isEmpty());
        return;
    }
    QCOMPARE(columns.size(), 1);
    QCOMPARE(columns.first().column(), selected);
}

QTEST_MAIN(tst_HallTable)
#include "tst_halltable.moc"
