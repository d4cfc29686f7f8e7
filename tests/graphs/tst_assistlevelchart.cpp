/*
 * Checks a chart of assist levels against a live device model: a test writes parameters through
 * p() and then reads the label texts or hidden flags of the chart's cells. Qt Test calls init()
 * and cleanup() around each test and each data row, so a case starts with a new model, container
 * and chart. Row 0 of the grid holds the headers and rows 1 to 9 hold the levels.
 */
#include "graphtesthelpers.h"

#include "assistlevelchart.h"

#include "corvane.h"
#include "parameter.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

using namespace GraphTest;

namespace {

// Addresses that p() hands to getParameter().
constexpr int ControllerCurrent = 0; // limits the phase current
constexpr int RatedVoltage = 70;     // scale of Kv
constexpr int MaxPhaseCurrent = 71;
constexpr int Kv = 72;
constexpr int Reference = 122;
constexpr int ThrottlePedalSpeed = 124; // scale of the speed limits
constexpr int Offset = 175;
constexpr int MapEnd = 176;
constexpr int TorqueMultiplier = 179;
constexpr int Low = 219;
constexpr int LowSpeed = 241;
constexpr int Mid = 245;
constexpr int MidSpeed = 246;
constexpr int High = 250;
constexpr int HighSpeed = 251;

// In column order, so the index is also the column number passed to cell(). The line breaks are
// part of the compared text.
const QStringList Headers = {"Level",
                             "Display %",
                             "Max Speed\n(km/h)",
                             "Low RPM\nPower (W)",
                             "High RPM\nPower (W)",
                             "Torque\nMultiplier",
                             "Max Motor\nTorque (Nm)"};

} // namespace

class tst_AssistLevelChart : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void buildsTheGrid();
    void powerColumns();
    void speedColumn();
    void torqueColumn();
    void torqueMultiplierColumn();
    void highRpmHeaderFollowsMapEnd();
    void rowsForLevelCount_data();
    void rowsForLevelCount();
    void torqueModeSurvivesLevelCount();
    void powerModeHidesTorqueColumns();
    void interpolation_data();
    void interpolation();
    void withoutGridNothingIsFilled();
    void chartGoneBeforeModel();
    void picture();

private:
    Parameter *p(int address) const { return device->getParameter(address); }
    // Needs a chart that found its grid, since the cell is dereferenced unchecked.
    QString text(int row, int column) const { return chart->cell(row, column)->text(); }
    QStringList column(int c) const
    {
        QStringList texts;
        // Starts at 1 to leave out the header, so entry 0 of the result is level 1.
        for (int r = 1; r <= 9; ++r)
            texts << text(r, c);
        return texts;
    }

    // The test owns the device and the container; cleanup() deletes both and leaves the chart to
    // the container.
    Corvane *device = nullptr;
    QWidget *container = nullptr;
    AssistLevelChart *chart = nullptr;
};

void tst_AssistLevelChart::init()
{
    device = new Corvane();
    // Limits and scales come first, because the phase current, Kv and speed settings written by
    // the tests depend on them.
    p(ControllerCurrent)->setValue(60);
    p(RatedVoltage)->setValue(48);
    p(ThrottlePedalSpeed)->setValue(40);
    // The form's chart widget holds the empty grid one level down.
    container = new QWidget;
    auto *outer = new QVBoxLayout(container);
    auto *inner = new QWidget(container);
    outer->addWidget(inner);
    auto *grid = new QGridLayout(inner);
    grid->setObjectName("assistLevelGridLayout1");
    // The chart is given the container and no pointer to the grid, so the grid must be in place
    // and named before this call.
    chart = new AssistLevelChart(container, container, device);
}

void tst_AssistLevelChart::cleanup()
{
    // The container goes first, so the model still exists while the widgets are torn down.
    delete container;
    delete device;
}

void tst_AssistLevelChart::buildsTheGrid()
{
    for (int c = 0; c < 7; ++c) {
        QCOMPARE(text(0, c), Headers.at(c));
        QCOMPARE(chart->cell(0, c)->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    }
    QCOMPARE(column(0), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    QCOMPARE(column(1), (QStringList{"25-32", "33-41", "42-49", "50-57", "58-65", "66-74",
                                     "75-82", "83-90", "91-100"}));
    // With no settings made, power shows as a whole number and speed with one decimal.
    QCOMPARE(column(4), QVector<QString>(9, "0").toList());
    QCOMPARE(column(2), QVector<QString>(9, "0.0").toList());
    for (int r = 0; r < 10; ++r) {
        for (int c = 0; c < 7; ++c)
            QVERIFY(!chart->cell(r, c)->isHidden());
    }
    QVERIFY(chart->cell(5, 5)->parentWidget());
}

void tst_AssistLevelChart::powerColumns()
{
    // A setting multiplies the reference: level 1 gives 1 * 100 = 100 W and level 5 gives 5 * 100
    // = 500 W. The low RPM column is the offset's percentage of that, so level 3 gives 20% of 300
    // = 60 W.
    p(Reference)->setValue(100);
    p(Low)->setValue(1);
    p(Mid)->setValue(5);
    p(High)->setValue(9);
    p(Offset)->setValue(20);
    QCOMPARE(column(4), (QStringList{"100", "200", "300", "400", "500", "600", "700", "800",
                                     "900"}));
    QCOMPARE(column(3),
             (QStringList{"20", "40", "60", "80", "100", "120", "140", "160", "180"}));
}

void tst_AssistLevelChart::speedColumn()
{
    // The three settings anchor levels 1, 5 and 9, with four equal steps between neighbours: level
    // 2 is 10 + (20 - 10) / 4 = 12.5.
    p(LowSpeed)->setValue(10);
    p(MidSpeed)->setValue(20);
    p(HighSpeed)->setValue(30);
    QCOMPARE(column(2), (QStringList{"10.0", "12.5", "15.0", "17.5", "20.0", "22.5", "25.0",
                                     "27.5", "30.0"}));
}

void tst_AssistLevelChart::torqueColumn()
{
    // Full torque is 60 / (2 * pi * Kv) * current = 0.955 * 40 = 38.2 Nm. Level 2 has the setting
    // 0.625 and so 23.9 Nm; level 6 would have 1.125 but stays at 38.2.
    p(MaxPhaseCurrent)->setValue(40);
    p(Kv)->setValue(10);
    p(Low)->setValue(0.5);
    p(Mid)->setValue(1.0);
    p(High)->setValue(1.5);
    // A setting above 1 counts as 1: the phase current is the limit.
    QCOMPARE(column(6), (QStringList{"19.1", "23.9", "28.6", "33.4", "38.2", "38.2", "38.2",
                                     "38.2", "38.2"}));
}

void tst_AssistLevelChart::torqueMultiplierColumn()
{
    p(MaxPhaseCurrent)->setValue(40);
    p(Kv)->setValue(10);
    p(TorqueMultiplier)->setValue(2);
    // Expected texts are built from the value read back, as the model may store 2 slightly
    // rounded.
    const double m = p(TorqueMultiplier)->getValue();
    GRAPH_COMPARE_NEAR(m, 2, 0.01);
    p(Low)->setValue(0.5);
    p(Mid)->setValue(1.0);
    p(High)->setValue(1.5);
    QCOMPARE(text(1, 5), QString::number(0.5 * m, 'f', 2));
    QCOMPARE(text(3, 5), QString::number(0.75 * m, 'f', 2));
    // Unlike the torque column, this one has no cap at 1: level 9 shows 1.5 * 2 = 3.00.
    QCOMPARE(text(9, 5), QString::number(1.5 * m, 'f', 2));
}

void tst_AssistLevelChart::highRpmHeaderFollowsMapEnd()
{
    p(Reference)->setValue(100); // other settings leave the header alone
    QCOMPARE(text(0, 4), QString("High RPM\nPower (W)"));
    p(MapEnd)->setValue(90);
    QCOMPARE(text(0, 4), QString("90 RPM\nPower (W)"));
}

void tst_AssistLevelChart::rowsForLevelCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QStringList>("numbers");
    // Fewer levels keep the first, middle and last rows and spread the rest evenly. The visible
    // rows are renumbered, so with three levels row 5 reads "2".
    QTest::newRow("3") << 3 << QList<int>{1, 5, 9} << QStringList{"1", "2", "3"};
    QTest::newRow("5") << 5 << QList<int>{1, 3, 5, 7, 9}
                       << QStringList{"1", "2", "3", "4", "5"};
    QTest::newRow("9") << 9 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}
                       << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

void tst_AssistLevelChart::rowsForLevelCount()
{
    QFETCH(int, count);
    QFETCH(QList<int>, rows);
    QFETCH(QStringList, numbers);
    chart->setTorqueMode(false);
    // Starting from three levels makes the second call bring rows back as well as hide them; for
    // nine levels, rows 2 to 4 and 6 to 8 must reappear.
    chart->setNumAssistLevels(3);
    chart->setNumAssistLevels(count);
    QStringList shownNumbers;
    for (int r = 1; r <= 9; ++r) {
        // isHidden() reports the cell's own flag, which works although the container is not shown
        // here; isVisible() would be false for every cell.
        QCOMPARE(!chart->cell(r, 0)->isHidden(), rows.contains(r));
        QCOMPARE(!chart->cell(r, 1)->isHidden(), rows.contains(r));
        QCOMPARE(!chart->cell(r, 4)->isHidden(), rows.contains(r));
        QVERIFY(chart->cell(r, 5)->isHidden()); // power mode
        if (rows.contains(r))
            shownNumbers << text(r, 0);
    }
    QCOMPARE(shownNumbers, numbers);
    QVERIFY(!chart->cell(0, 3)->isHidden());
}

void tst_AssistLevelChart::torqueModeSurvivesLevelCount()
{
    chart->setNumAssistLevels(3);
    chart->setTorqueMode(true);
    // Showing rows 2 to 4 and 6 to 8 again must not bring back the power columns that torque mode
    // hides.
    chart->setNumAssistLevels(9);
    QVERIFY(chart->isTorqueMode());
    for (int r = 0; r <= 9; ++r) {
        QVERIFY(chart->cell(r, 3)->isHidden());
        QVERIFY(chart->cell(r, 4)->isHidden());
        QVERIFY(!chart->cell(r, 5)->isHidden());
        QVERIFY(!chart->cell(r, 6)->isHidden());
    }
    chart->setNumAssistLevels(5);
    // A cell shows only if both its row and its column do: row 2 falls to the level count, column
    // 4 to the mode.
    QVERIFY(chart->cell(2, 6)->isHidden());
    QVERIFY(!chart->cell(3, 6)->isHidden());
    QVERIFY(chart->cell(3, 4)->isHidden());
}

void tst_AssistLevelChart::powerModeHidesTorqueColumns()
{
    chart->setNumAssistLevels(9);
    chart->setTorqueMode(false);
    QVERIFY(!chart->isTorqueMode());
    for (int r = 0; r <= 9; ++r) {
        QVERIFY(!chart->cell(r, 3)->isHidden());
        QVERIFY(chart->cell(r, 5)->isHidden());
        QVERIFY(chart->cell(r, 6)->isHidden());
    }
}

void tst_AssistLevelChart::interpolation_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("expected");
    const double results[9] = {10, 12.5, 15, 17.5, 20, 22.5, 25, 27.5, 30};
    for (int i = 0; i < 9; ++i)
        QTest::newRow(qPrintable(QString::number(i))) << i << results[i];
    // Valid indexes run from 0 to 8, one below the grid row. Outside that range the result must be
    // exactly 0, because the fuzzy comparison of doubles has no slack around zero.
    QTest::newRow("other") << 9 << 0.0;
    QTest::newRow("negative") << -1 << 0.0;
}

void tst_AssistLevelChart::interpolation()
{
    QFETCH(int, index);
    QFETCH(double, expected);
    QCOMPARE(AssistLevelChart::interpolateLevel(index, 10, 20, 30), expected);
}

void tst_AssistLevelChart::withoutGridNothingIsFilled()
{
    QWidget bare;
    // It has no parent because it lives on the stack, and being declared after the widget it is
    // destroyed before it.
    AssistLevelChart lonely(nullptr, &bare, device);
    QVERIFY(!lonely.cell(0, 0));
    lonely.setNumAssistLevels(5);
    lonely.setTorqueMode(true);
    // These changes reach the model that the chart from init() also uses, so both charts are
    // exposed to them.
    p(Reference)->setValue(100);
    p(MapEnd)->setValue(90);
    QVERIFY(bare.children().isEmpty());
}

void tst_AssistLevelChart::chartGoneBeforeModel()
{
    delete chart; // the chart goes, the device model stays
    chart = nullptr;
    // Writing to the model now must not call into the deleted chart; the last check shows that the
    // value was still stored.
    p(Reference)->setValue(150);
    p(MapEnd)->setValue(80);
    QCOMPARE(p(Reference)->getValue(), 150.0);
}

void tst_AssistLevelChart::picture()
{
    p(Reference)->setValue(100);
    p(Low)->setValue(1);
    p(Mid)->setValue(5);
    p(High)->setValue(9);
    p(Offset)->setValue(20);
    p(MapEnd)->setValue(90);
    p(LowSpeed)->setValue(10);
    p(MidSpeed)->setValue(20);
    p(HighSpeed)->setValue(30);
    // Five levels in power mode give a picture with both rows and columns hidden. The image is
    // saved, not compared.
    chart->setNumAssistLevels(5);
    chart->setTorqueMode(false);
    container->resize(640, 300);
    showAndWait(container);
    savePicture(container, "assistlevelchart.png");
}

// Supplies a main() with the QApplication that widgets need. The moc output is included because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_AssistLevelChart)
#include "tst_assistlevelchart.moc"
