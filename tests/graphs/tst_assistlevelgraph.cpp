#include "graphtesthelpers.h"

#include "assistlevelgraph.h"
#include "draggablegraphedge.h"
#include "draggablegraphnode.h"

#include "corvane.h"
#include "formula.h"
#include "formulanode.h"
#include "parameter.h"

#include <QGraphicsScene>

using namespace GraphTest;

namespace {

constexpr int Reference = 122;
constexpr int Offset = 175;
constexpr int MapEnd = 176;
constexpr int Low = 219;
constexpr int Mid = 245;
constexpr int High = 250;

} // namespace

class tst_AssistLevelGraph : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void construction();
    void levelPowers();
    void nodesFollowParameters();
    void valuesBeyondAxesWrittenBackAtLimit_data();
    void valuesBeyondAxesWrittenBackAtLimit();
    void visibleLevels_data();
    void visibleLevels();
    void otherCountKeepsColouring();
    void changingCountAddsNoEdges();
    void draggingMidNodeSideways();
    void draggingMidNodeUp();
    void draggingStartPointWritesOffset();
    void levelNodesUnderTheirAnchorsTakeTheDrag_data();
    void levelNodesUnderTheirAnchorsTakeTheDrag();
    void startPointOnRampEndPassesDragSideways_data();
    void startPointOnRampEndPassesDragSideways();
    void draggingHighNodeToZeroWritesNothing();
    void noReferencePowerWritesNothing();
    void negativePowerShownOnAxis();
    void recalculateRpmReappliesCadence();
    void picture();

private:
    Parameter *p(int address) const { return device->getParameter(address); }
    double v(int address) const { return p(address)->getValue(); }
    DraggableGraphNode *node(int n) const { return graph->node(n); }
    void setSample(double reference = 100, double low = 1, double mid = 5, double high = 9,
                   double offset = 20, double mapEnd = 90);
    void start();

    Corvane *device = nullptr;
    AssistLevelGraph *graph = nullptr;
};

void tst_AssistLevelGraph::init()
{
    device = new Corvane();
    graph = new AssistLevelGraph();
}

void tst_AssistLevelGraph::cleanup()
{
    delete graph;
    delete device;
}

void tst_AssistLevelGraph::setSample(double reference, double low, double mid, double high,
                                     double offset, double mapEnd)
{
    p(Reference)->setValue(reference);
    p(Low)->setValue(low);
    p(Mid)->setValue(mid);
    p(High)->setValue(high);
    p(Offset)->setValue(offset);
    p(MapEnd)->setValue(mapEnd);
}

void tst_AssistLevelGraph::start()
{
    setSample();
    graph->initialize(device);
    showAndWait(graph);
}

void tst_AssistLevelGraph::construction()
{
    QCOMPARE(graph->minimumSize(), QSize(420, 250));
    QCOMPARE(graph->getNumAssistLevels(), 5);
    graph->initialize(device);
    QCOMPARE(graph->getTitle(), QString("Assist Level Graph"));
    QCOMPARE(graph->getDomain(), 150);
    QCOMPARE(graph->getRange(), 2000);
    int nodes = 0, edges = 0;
    for (QGraphicsItem *item : graph->scene()->items()) {
        nodes += dynamic_cast<DraggableGraphNode *>(item) ? 1 : 0;
        edges += dynamic_cast<DraggableGraphEdge *>(item) ? 1 : 0;
    }
    QCOMPARE(nodes, 27);
    QCOMPARE(edges, 18);
    for (int n = 1; n <= 27; ++n)
        QCOMPARE(node(n)->isShown(), n == 1 || n == 5 || n == 9 || n == 27);
    for (int level = 1; level <= 9; ++level) {
        QCOMPARE(graph->rampEdge(level)->sourceNode(), node(18 + level));
        QCOMPARE(graph->rampEdge(level)->destNode(), node(level));
        QCOMPARE(graph->flatEdge(level)->sourceNode(), node(level));
        QCOMPARE(graph->flatEdge(level)->destNode(), node(9 + level));
        QCOMPARE(graph->rampEdge(level)->zValue(), 3.0);
    }
}

void tst_AssistLevelGraph::levelPowers()
{
    start();
    for (int level = 1; level <= 9; ++level) {
        GRAPH_COMPARE_NEAR(node(level)->getY(), 100.0 * level, 1e-9);
        GRAPH_COMPARE_NEAR(node(level)->getX(), 90, 1e-9);
        GRAPH_COMPARE_NEAR(node(9 + level)->getY(), 100.0 * level, 1e-9);
        GRAPH_COMPARE_NEAR(node(9 + level)->getX(), 150, 1e-9);
        GRAPH_COMPARE_NEAR(node(18 + level)->getY(), 20.0 * level, 1e-9);
        GRAPH_COMPARE_NEAR(node(18 + level)->getX(), 0, 1e-9);
    }
    // Building the graph wrote nothing new.
    GRAPH_COMPARE_NEAR(v(Low), 1, 1e-9);
    GRAPH_COMPARE_NEAR(v(Mid), 5, 1e-9);
    GRAPH_COMPARE_NEAR(v(High), 9, 1e-9);
    GRAPH_COMPARE_NEAR(v(Offset), 20, 1e-9);
    GRAPH_COMPARE_NEAR(v(MapEnd), 90, 1e-9);
}

void tst_AssistLevelGraph::nodesFollowParameters()
{
    graph->initialize(device); // before the first read: everything 0
    setSample();
    for (int level = 1; level <= 9; ++level) {
        GRAPH_COMPARE_NEAR(node(level)->getY(), 100.0 * level, 1e-9);
        GRAPH_COMPARE_NEAR(node(level)->getX(), 90, 1e-9);
        GRAPH_COMPARE_NEAR(node(18 + level)->getY(), 20.0 * level, 1e-9);
    }
    p(Mid)->setValue(3);
    GRAPH_COMPARE_NEAR(node(5)->getY(), 300, 1e-9);
    GRAPH_COMPARE_NEAR(node(3)->getY(), 200, 1e-9);
    GRAPH_COMPARE_NEAR(node(7)->getY(), 600, 1e-9);
    p(MapEnd)->setValue(60);
    for (int level = 1; level <= 9; ++level)
        GRAPH_COMPARE_NEAR(node(level)->getX(), 60, 1e-9);
    p(Offset)->setValue(50);
    GRAPH_COMPARE_NEAR(node(27)->getY(), 450, 1e-9);
}

void tst_AssistLevelGraph::valuesBeyondAxesWrittenBackAtLimit_data()
{
    QTest::addColumn<double>("reference");
    QTest::addColumn<int>("address");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("writtenBack");
    // A value given first (0: none), which puts the node at the axis end already.
    QTest::addColumn<double>("before");
    QTest::newRow("map end beyond cadence axis") << 100.0 << MapEnd << 200.0 << 150.0 << 0.0;
    // 3000 W: the register's own range ends at 16 units.
    QTest::newRow("high level beyond power axis") << 200.0 << High << 15.0 << 10.0 << 0.0;
    // The node stands at the end already and does not move: the value is written back all the
    // same.
    QTest::newRow("map end beyond, node at the end")
        << 100.0 << MapEnd << 200.0 << 150.0 << 160.0;
    QTest::newRow("high level beyond, node at the top")
        << 200.0 << High << 14.0 << 10.0 << 15.0;
}

void tst_AssistLevelGraph::valuesBeyondAxesWrittenBackAtLimit()
{
    QFETCH(double, reference);
    QFETCH(int, address);
    QFETCH(double, value);
    QFETCH(double, writtenBack);
    QFETCH(double, before);
    start();
    p(Reference)->setValue(reference);
    if (before != 0)
        p(address)->setValue(before);
    p(address)->setValue(value);
    GRAPH_COMPARE_NEAR(v(address), writtenBack, 1e-9);
    if (address == MapEnd) {
        for (int level = 1; level <= 9; ++level)
            GRAPH_COMPARE_NEAR(node(level)->getX(), 150, 1e-9);
    } else {
        GRAPH_COMPARE_NEAR(node(9)->getY(), 2000, 1e-9);
    }
    // Every line stands where the parameters, as written back, put it.
    const double l = v(Low) * v(Reference);
    const double m = v(Mid) * v(Reference);
    const double h = v(High) * v(Reference);
    const double powers[9] = {l, (3 * l + m) / 4, (l + m) / 2, (l + 3 * m) / 4, m,
                              (3 * m + h) / 4, (m + h) / 2, (m + 3 * h) / 4, h};
    for (int level = 1; level <= 9; ++level) {
        GRAPH_COMPARE_NEAR(node(level)->getY(), qMin(powers[level - 1], 2000.0), 1e-9);
        GRAPH_COMPARE_NEAR(node(9 + level)->getY(), node(level)->getY(), 1e-9);
        GRAPH_COMPARE_NEAR(node(18 + level)->getY(), powers[level - 1] * v(Offset) / 100, 1e-9);
    }
}

void tst_AssistLevelGraph::visibleLevels_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<QList<int>>("visible");
    QTest::newRow("3") << "3" << QList<int>{1, 5, 9};
    QTest::newRow("4") << "4" << QList<int>{1, 5, 7, 9};
    QTest::newRow("5") << "5" << QList<int>{1, 3, 5, 7, 9};
    QTest::newRow("9") << "9" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9};
}

void tst_AssistLevelGraph::visibleLevels()
{
    QFETCH(QString, count);
    QFETCH(QList<int>, visible);
    start();
    graph->changeNumAssistLevels("9");
    graph->changeNumAssistLevels(count);
    QCOMPARE(graph->getNumAssistLevels(), count.toInt());
    for (int level = 1; level <= 9; ++level) {
        const QColor ramp = graph->rampEdge(level)->getColor();
        const QColor flat = graph->flatEdge(level)->getColor();
        QCOMPARE(ramp, flat);
        QCOMPARE(ramp.alpha() != 0, visible.contains(level));
        if (level == 1 || level == 5 || level == 9)
            QCOMPARE(ramp, QColor(Qt::darkGreen));
        else if (visible.contains(level))
            QCOMPARE(ramp, QColor(Qt::black));
    }
}

void tst_AssistLevelGraph::otherCountKeepsColouring()
{
    start();
    QCOMPARE(graph->rampEdge(3)->getColor(), QColor(Qt::black)); // five levels after building
    QCOMPARE(graph->rampEdge(2)->getColor().alpha(), 0);
    graph->changeNumAssistLevels("3");
    graph->changeNumAssistLevels("7");
    graph->changeNumAssistLevels("many");
    for (int level : {2, 3, 4, 6, 7, 8})
        QCOMPARE(graph->rampEdge(level)->getColor().alpha(), 0);
    for (int level : {1, 5, 9})
        QCOMPARE(graph->flatEdge(level)->getColor(), QColor(Qt::darkGreen));
    QCOMPARE(graph->getNumAssistLevels(), 0);
}

void tst_AssistLevelGraph::changingCountAddsNoEdges()
{
    start();
    for (int round = 0; round < 100; ++round)
        graph->changeNumAssistLevels(QString::number(QList<int>{3, 4, 5, 9}.at(round % 4)));
    int edges = 0;
    for (QGraphicsItem *item : graph->scene()->items())
        edges += dynamic_cast<DraggableGraphEdge *>(item) ? 1 : 0;
    QCOMPARE(edges, 18);
    QCOMPARE(node(1)->edges().size(), 2);
    QCOMPARE(node(19)->edges().size(), 1);
    QCOMPARE(node(10)->edges().size(), 1);
}

void tst_AssistLevelGraph::draggingMidNodeSideways()
{
    start();
    // 340 pixels for 150 RPM: 34 pixels are 15 RPM.
    drag(graph, node(5), -34, 0, 2);
    GRAPH_COMPARE_NEAR(v(MapEnd), 75, 1e-9);
    for (int level = 1; level <= 9; ++level)
        GRAPH_COMPARE_NEAR(node(level)->getX(), 75, 1e-9);
    GRAPH_COMPARE_NEAR(v(Low), 1, 1e-9);
    GRAPH_COMPARE_NEAR(v(Mid), 5, 1e-9);
    GRAPH_COMPARE_NEAR(v(High), 9, 1e-9);
}

void tst_AssistLevelGraph::draggingMidNodeUp()
{
    start();
    // 170 pixels for 2000 W: 17 pixels are 200 W, 2 in units of the reference power.
    drag(graph, node(5), 0, -17, 3);
    GRAPH_COMPARE_NEAR(v(Mid), 7, 1e-9);
    GRAPH_COMPARE_NEAR(node(5)->getY(), 700, 1e-9);
    GRAPH_COMPARE_NEAR(node(3)->getY(), 400, 1e-9);
    GRAPH_COMPARE_NEAR(node(7)->getY(), 800, 1e-9);
    GRAPH_COMPARE_NEAR(v(Low), 1, 1e-9);
    GRAPH_COMPARE_NEAR(v(High), 9, 1e-9);
    GRAPH_COMPARE_NEAR(v(MapEnd), 90, 1e-9);
}

void tst_AssistLevelGraph::levelNodesUnderTheirAnchorsTakeTheDrag_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("address");
    QTest::addColumn<double>("expected");
    QTest::addColumn<int>("dx");

    // 17 pixels down are 200 W, 2 units of the 100 W reference. Aslant, the drag leans to the
    // right, where the nodes stand at the cadence axis's end already.
    QTest::newRow("low") << 1 << Low << 1.0 << 0;
    QTest::newRow("low, aslant") << 1 << Low << 1.0 << 3;
    QTest::newRow("mid") << 5 << Mid << 3.0 << 0;
    QTest::newRow("mid, aslant") << 5 << Mid << 3.0 << 3;
    QTest::newRow("high") << 9 << High << 7.0 << 0;
    QTest::newRow("high, aslant") << 9 << High << 7.0 << 3;
}

// At the cadence axis's end the levels' flat lines end where they do: on each shown node lies
// an invisible anchor, which must not keep the drag.
void tst_AssistLevelGraph::levelNodesUnderTheirAnchorsTakeTheDrag()
{
    QFETCH(int, level);
    QFETCH(int, address);
    QFETCH(double, expected);
    QFETCH(int, dx);

    setSample(100, 3, 5, 9, 20, 150);
    graph->initialize(device);
    showAndWait(graph);
    QCOMPARE(node(level)->scenePos(), node(9 + level)->scenePos());
    drag(graph, node(level), dx, 17, 2);
    GRAPH_COMPARE_NEAR(v(address), expected, 1e-9);
    GRAPH_COMPARE_NEAR(v(MapEnd), 150, 1e-9);
}

void tst_AssistLevelGraph::startPointOnRampEndPassesDragSideways_data()
{
    QTest::addColumn<int>("dy");

    QTest::newRow("level") << 0;
    QTest::newRow("aslant") << -4;
}

// With the pedal speed map ending at 0 RPM and the start at the whole power, level 9's start
// lies on its ramp's end, above it. The start moves only up and down: a drag to the right goes
// to the ramp's end, also where the drag leans up or down, which the start could follow.
void tst_AssistLevelGraph::startPointOnRampEndPassesDragSideways()
{
    QFETCH(int, dy);

    setSample(100, 1, 5, 9, 100, 0);
    graph->initialize(device);
    showAndWait(graph);
    QCOMPARE(node(27)->scenePos(), node(9)->scenePos());
    // 34 pixels are 15 RPM; 170 pixels are 2000 W, 20 units of the reference. Aslant, the
    // drag begins, as a hand's may, with a pixel aside of where it goes.
    const QPoint start = viewPoint(graph, node(27)->scenePos());
    press(graph, start);
    if (dy != 0)
        moveHeld(graph, start + QPoint(0, dy > 0 ? 1 : -1));
    moveHeld(graph, start + QPoint(17, dy / 2));
    moveHeld(graph, start + QPoint(34, dy));
    release(graph, start + QPoint(34, dy));
    GRAPH_COMPARE_NEAR(v(MapEnd), 15, 1e-9);
    // The high setting keeps two decimals.
    GRAPH_COMPARE_NEAR(v(High), 9 - dy * 20.0 / 170, 0.005);
    GRAPH_COMPARE_NEAR(v(Offset), 100, 1e-9);
    GRAPH_COMPARE_NEAR(node(27)->getX(), 0, 1e-9);
}

void tst_AssistLevelGraph::draggingStartPointWritesOffset()
{
    start();
    // From 180 W, 17 pixels up: 380 W of level 9's 900 W, 42 %.
    drag(graph, node(27), 30, -17, 2);
    GRAPH_COMPARE_NEAR(node(27)->getX(), 0, 1e-9);
    GRAPH_COMPARE_NEAR(v(Offset), 42, 1e-9);
    GRAPH_COMPARE_NEAR(node(27)->getY(), 900 * 0.42, 1e-9);
    GRAPH_COMPARE_NEAR(node(19)->getY(), 100 * 0.42, 1e-9);
}

void tst_AssistLevelGraph::draggingHighNodeToZeroWritesNothing()
{
    start();
    QSignalSpy writes(p(High), &Parameter::valueChanged);
    drag(graph, node(9), 0, 200, 1);
    GRAPH_COMPARE_NEAR(node(9)->getY(), 0, 1e-9);
    QCOMPARE(writes.count(), 0);
    GRAPH_COMPARE_NEAR(v(High), 9, 1e-9);
}

void tst_AssistLevelGraph::noReferencePowerWritesNothing()
{
    // Before the first read the reference power is 0: every level stands at 0 W.
    setSample(0, 1, 5, 9, 20, 90);
    graph->initialize(device);
    showAndWait(graph);
    QList<QSignalSpy *> spies;
    for (int address : {Low, Mid, High, Offset})
        spies << new QSignalSpy(p(address), &Parameter::valueChanged);
    node(1)->setYValue(500);
    node(5)->setYValue(600);
    node(9)->setYValue(700);
    node(27)->setYValue(100);
    drag(graph, node(9), 0, -30, 3);
    drag(graph, node(27), 0, -30, 3);
    for (QSignalSpy *spy : qAsConst(spies))
        QCOMPARE(spy->count(), 0);
    qDeleteAll(spies);
    GRAPH_COMPARE_NEAR(v(Low), 1, 1e-9);
    GRAPH_COMPARE_NEAR(v(Mid), 5, 1e-9);
    GRAPH_COMPARE_NEAR(v(High), 9, 1e-9);
    GRAPH_COMPARE_NEAR(v(Offset), 20, 1e-9);
}

void tst_AssistLevelGraph::negativePowerShownOnAxis()
{
    // A reference power that shows as negative (here through an offset in its
    // formula) puts every level below the cadence axis.
    p(Reference)->setOffsetFormula(new Formula(new FormulaNodeNum(200)));
    p(Reference)->setRawValue(100);
    QCOMPARE(v(Reference), -100.0);
    setSample(-100, 1, 5, 9, 20, 90);
    p(Reference)->setRawValue(100);
    graph->initialize(device);
    for (int n = 1; n <= 27; ++n) {
        QVERIFY(node(n));
        QVERIFY(node(n)->getY() >= 0);
    }
    GRAPH_COMPARE_NEAR(node(9)->getY(), 0, 1e-9);
    GRAPH_COMPARE_NEAR(node(9)->getX(), 90, 1e-9);
}

void tst_AssistLevelGraph::recalculateRpmReappliesCadence()
{
    start();
    // Level 2's node writes no parameter: moved by hand it stays off the cadence
    // until the slider's change re-applies it.
    node(2)->setXValue(30);
    QVERIFY(qAbs(node(2)->getX() - v(MapEnd)) > 1);
    graph->recalculateRPM(300);
    for (int level = 1; level <= 9; ++level)
        GRAPH_COMPARE_NEAR(node(level)->getX(), v(MapEnd), 1e-9);
}

void tst_AssistLevelGraph::picture()
{
    start();
    graph->changeNumAssistLevels("5");
    savePicture(graph, "assistlevelgraph.png");
}

QTEST_MAIN(tst_AssistLevelGraph)
#include "tst_assistlevelgraph.moc"
