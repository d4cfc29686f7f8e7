/*
 * Checks the top strip's layout arithmetic on plain numbers, without widgets: each data row pairs
 * a set of measures with the spacer height and status position expected, while the logo, selector
 * and port label must come out the same for every row.
 */
#include "topstriplayout.h"

#include <QtTest>

class tst_TopStripLayout : public QObject
{
    Q_OBJECT

private slots:
    void compute_data();
    void compute();
};

// Lets a test data column carry the struct; it has to stand outside any namespace and before the
// first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(TopStripLayout::Measures)

namespace {

TopStripLayout::Measures measures(int maxStatus, int central)
{
    TopStripLayout::Measures m;
    m.maxStatusWidth = maxStatus;
    m.tabBarWidth = 500;
    m.selectorWidth = 120;
    m.selectorHeight = 22;
    m.portLabelX = 560;
    m.portLabelWidth = 70;
    m.logoWidth = 160;
    m.tabWidgetX = 9;
    m.tabWidgetWidth = 1000;
    m.menuBarBottom = 20;
    m.centralWidth = central;
    return m;
}

} // namespace

void tst_TopStripLayout::compute_data()
{
    QTest::addColumn<TopStripLayout::Measures>("m");
    QTest::addColumn<int>("spacer");
    QTest::addColumn<QPoint>("status");

    // Needed width: status + 500 + 25 + 120 + 70 + 160 = status + 875.
    QTest::newRow("fits") << measures(200, 1075) << 0 << QPoint(520, 29);
    // Needs 201 + 875 = 1076 against 1075, so the spacer appears and the status starts its width
    // plus 5 left of portLabelX, at 354.
    QTest::newRow("one pixel short") << measures(201, 1075) << 23 << QPoint(560 - 206, 29);
    QTest::newRow("narrow") << measures(300, 900) << 23 << QPoint(560 - 305, 29);
}

void tst_TopStripLayout::compute()
{
    QFETCH(TopStripLayout::Measures, m);
    QFETCH(int, spacer);
    QFETCH(QPoint, status);
    const TopStripLayout layout = TopStripLayout::compute(m);
    QCOMPARE(layout.spacerHeight, spacer);
    QCOMPARE(layout.status, status);
    // y0 = menu bar bottom + 4; the logo's right edge meets the tab widget's (9 + 1000).
    QCOMPARE(layout.logo, QPoint(1009 - 160, 24));
    QCOMPARE(layout.selector, QPoint(1009 - 160 - 120, 24));
    // The label stands left of the selector, not on it.
    QCOMPARE(layout.portLabel, QPoint(1009 - 160 - 120 - 70 - 5, 24 + 22 / 4));
}

QTEST_APPLESS_MAIN(tst_TopStripLayout)
#include "tst_topstriplayout.moc"
