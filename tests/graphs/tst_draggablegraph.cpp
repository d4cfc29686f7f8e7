/*
 * Checks the graph view and the parts drawn in its scene: axes, nodes, edges, shaded bands and
 * spinboxes. Tests share no state: nearly all build a graph with fixed sizes, put items in it
 * through its factory methods and compare graph units with scene pixels, where y is negative
 * upwards. Axes have to be set before nodes, bands or spinboxes can be made, since they give the
 * scale. Painting is checked by handing an item's paint method a recorder that keeps texts, lines
 * and rectangles, and dragging by mouse events on a shown view. The last test needs no view and
 * covers the signal binding helper.
 */
#include "graphtesthelpers.h"
#include "paintrecorder.h"

#include "assistlevelgraph.h"
#include "draggablegraph.h"
#include "draggablegraphaxes.h"
#include "draggablegraphedge.h"
#include "draggablegraphnode.h"
#include "draggablegraphshading.h"
#include "draggablegraphspinbox.h"
#include "graphbinding.h"
#include "sensorlessstartinggraph.h"
#include "temperaturefeedbackgraph.h"
#include "throttlegraph.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>

#include <memory>

using namespace GraphTest;

namespace {

// A graph with sizes of its own, as an editor sets them.
class SizedGraph : public DraggableGraph
{
public:
    // Width and height are those of the whole scene. The margin is taken off on both sides and the
    // band once more from the height, so 400 x 250 with margin 40 and band 50 leaves a plot of 400
    // - 80 = 320 by 250 - 80 - 50 = 120 pixels.
    SizedGraph(int width, int height, int margin, int band)
        : DraggableGraph(nullptr, width, height, margin, band)
    {
    }
    // Writes the base class's title directly, without a repaint. The using line below makes
    // drawBackground public, so that a test can call it with a painter of its own.
    void setTitleText(const QString &text) { title = text; }
    using DraggableGraph::drawBackground;
};

// The throttle editor's sizes: plot 320 x 120 pixels, 5 V by 100 %.
std::unique_ptr<SizedGraph> throttleSizedGraph()
{
    // The caller owns the graph, and through it the scene and its items. Raw pointers to nodes,
    // edges and bands are therefore valid only while the returned pointer lives.
    std::unique_ptr<SizedGraph> graph(new SizedGraph(400, 250, 40, 50));
    // One volt is 320 / 5 = 64 pixels and one percent 120 / 100 = 1.2 pixels; the pixel values
    // expected in the tests below rest on these two factors.
    graph->setAxes(5, 100, "Volts", 0, "Percent", 0, 10, 10);
    return graph;
}

// Gives null where the graph refuses the node, so tests that provoke a refusal must check the
// result. By default both axes are free and the node is shown. The scene keeps ownership.
DraggableGraphNode *plainNode(DraggableGraph *graph, double x, double y, bool lockX = false,
                              bool lockY = false, bool shown = true)
{
    return graph->addNode(x, y, Qt::green, Qt::darkGreen, lockX, lockY, shown, false);
}

} // namespace

// Qt Test runs the private slots as tests, in the order declared. A slot ending in _data is not a
// test itself: it fills the table for the test of the same name, which then runs once per row. A
// new test has to be declared here to be run.
class tst_DraggableGraph : public QObject
{
    Q_OBJECT
private slots:
    void defaultView();
    void editorSizes_data();
    void editorSizes();
    void secondSetAxesChangesNothing();
    void factoriesNeedAxes();
    void addNodeLimits_data();
    void addNodeLimits();
    void graphUnitsToPixels();
    void lockedAxisMovesOnlyThroughItsSetter();
    void hiddenNodeIsLockedAnchor();
    void limitSetterMovesFirst();
    void limitSetterDoesNotMoveLockedAxis();
    void dragStopsAtLimitAndEmitsBoth();
    void pressAndReleaseSignal();
    void edgeStopsShortOfVisibleNodes();
    void edgeBetweenCloseNodesCollapses();
    void replacedEdgeStaysAlive();
    void shadingIgnoresValuesOutsideAxes();
    void shadingLabelAndLeaders_data();
    void shadingLabelAndLeaders();
    void tickLabels_data();
    void tickLabels();
    void spinboxPlacement();
    void titleWithShadow();
    void stackingOrder();
    void nestedWriteBacksLeaveOneConnection();
};

void tst_DraggableGraph::defaultView()
{
    // Without arguments the scene is 400 x 280 with its origin at the plot's lower left corner: 40
    // pixels lie left of it and below it, so the top is at -(280 - 40) = -240. The plot height of
    // 160 is 280 less two margins of 40 and a band of 40.
    DraggableGraph graph;
    QCOMPARE(graph.sceneRect(), QRectF(-40, -240, 400, 280));
    QCOMPARE(graph.plotWidth(), 320);
    QCOMPARE(graph.plotHeight(), 160);
    QCOMPARE(graph.minimumSize(), QSize(400, 280));
    QCOMPARE(graph.styleSheet(), QString("background: transparent; border-style: none;"));
    QCOMPARE(graph.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(graph.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(graph.scene()->itemIndexMethod(), QGraphicsScene::NoIndex);
    QCOMPARE(graph.cacheMode(), QGraphicsView::CacheMode(QGraphicsView::CacheBackground));
    QCOMPARE(graph.viewportUpdateMode(), QGraphicsView::BoundingRectViewportUpdate);
    QVERIFY(graph.renderHints() & QPainter::Antialiasing);
    QCOMPARE(graph.transformationAnchor(), QGraphicsView::AnchorUnderMouse);
    // As a child object the scene is deleted along with the view, and the items still in it go
    // too.
    QCOMPARE(graph.scene()->parent(), &graph);
    QVERIFY(!graph.hasAxes());
    QVERIFY(graph.getTickLabelFontFamily().isEmpty());
    QVERIFY(graph.getTitleFontFamily().isEmpty());
}

// The origin stays 40 pixels from the left and the bottom in all four rows, so the top is 40 less
// the height: 40 - 250 = -210, or 40 - 200 = -160. The plots differ in the band above them:
// throttle keeps 50 pixels, sensorless 20, the other two none.
void tst_DraggableGraph::editorSizes_data()
{
    QTest::addColumn<int>("editor");
    QTest::addColumn<QRectF>("sceneRect");
    QTest::addColumn<QSize>("plot");
    QTest::addColumn<QString>("windowTitle");
    QTest::newRow("throttle") << 0 << QRectF(-40, -210, 400, 250) << QSize(320, 120)
                              << "Throttle + Brake Map";
    QTest::newRow("assist") << 1 << QRectF(-40, -210, 420, 250) << QSize(340, 170)
                            << "Assist Level Graph";
    QTest::newRow("sensorless") << 2 << QRectF(-40, -210, 460, 250) << QSize(380, 150)
                                << "Sensorless Starting Map";
    QTest::newRow("temperature") << 3 << QRectF(-40, -160, 460, 200) << QSize(380, 120)
                                 << "Temperature Voltage Map";
}

void tst_DraggableGraph::editorSizes()
{
    QFETCH(int, editor);
    QFETCH(QRectF, sceneRect);
    QFETCH(QSize, plot);
    QFETCH(QString, windowTitle);
    std::unique_ptr<DraggableGraph> graph;
    // The number from the table picks the editor, with 3 falling to the default. A row with a new
    // number needs its own case, or it would test the temperature editor.
    switch (editor) {
    case 0: graph.reset(new ThrottleGraph); break;
    case 1: graph.reset(new AssistLevelGraph); break;
    case 2: graph.reset(new SensorlessStartingGraph); break;
    default: graph.reset(new TemperatureFeedbackGraph); break;
    }
    QCOMPARE(graph->sceneRect(), sceneRect);
    QCOMPARE(QSize(graph->plotWidth(), graph->plotHeight()), plot);
    QCOMPARE(graph->minimumSize(), sceneRect.size().toSize());
    QCOMPARE(graph->windowTitle(), windowTitle);
    QCOMPARE(graph->styleSheet(), QString("background: transparent; border-style: none;"));
    QCOMPARE(graph->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(graph->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Constructing an editor sets its sizes and window title but no axes, so nodes cannot be added
    // at this point.
    QVERIFY(!graph->hasAxes());
}

void tst_DraggableGraph::secondSetAxesChangesNothing()
{
    auto graph = throttleSizedGraph();
    QVERIFY(graph->hasAxes());
    // The second call gives null and leaves domain and range alone. Items already placed were
    // scaled by the first axes, so a new scale would put them at odds with the grid.
    QVERIFY(!graph->setAxes(9, 9, "x", 0, "y", 0, 1, 1));
    QCOMPARE(graph->getDomain(), 5);
    QCOMPARE(graph->getRange(), 100);
    // Counting in the scene shows that the refused call did not leave a second axes item behind
    // either.
    int axes = 0;
    for (QGraphicsItem *item : graph->scene()->items())
        axes += dynamic_cast<DraggableGraphAxes *>(item) ? 1 : 0;
    QCOMPARE(axes, 1);
}

void tst_DraggableGraph::factoriesNeedAxes()
{
    SizedGraph graph(400, 250, 40, 50);
    // Nodes, bands and spinboxes are given in graph units, which cannot be turned into pixels
    // before there are axes. The factories then return null.
    QVERIFY(!plainNode(&graph, 1, 1));
    QVERIFY(!graph.addShading(0, 0, 1, 1, Qt::red, "x", 0, 1));
    QVERIFY(!graph.addSpinbox(1, 60, 25));

    // Edges take their ends from the nodes and so need no axes. As the graph cannot make nodes
    // yet, these are built directly, with the throttle editor's scale of 5 by 100 on 320 x 120
    // pixels, and never join the scene.
    DraggableGraphNode a(0, 0, false, false, true, 5, 100, 320, 120, false, Qt::red, Qt::red);
    DraggableGraphNode b(1, 0, false, false, true, 5, 100, 320, 120, false, Qt::red, Qt::red);
    DraggableGraphEdge *edge = graph.addEdge(&a, &b, Qt::black, 3);
    QVERIFY(edge);
    QCOMPARE(edge->scene(), graph.scene());
    // Replacing takes the first edge out of the scene without deleting it, so both edges are
    // cleaned up by hand here. The new one must leave the scene before it is deleted, and both
    // must go while the two nodes on the stack still exist.
    DraggableGraphEdge *other = graph.replaceEdgeColor(edge, Qt::blue, 1);
    QVERIFY(other);
    graph.scene()->removeItem(other);
    delete other;
    delete edge;
}

// The two axes treat low values differently: x is clamped at both ends, while a negative y gives
// no node at all. Only y above the range is lowered, as 150 to 100.
void tst_DraggableGraph::addNodeLimits_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<bool>("created");
    QTest::addColumn<double>("expectedX");
    QTest::addColumn<double>("expectedY");
    QTest::newRow("x below 0 is raised") << -1.0 << 50.0 << true << 0.0 << 50.0;
    QTest::newRow("x above domain is lowered") << 9.0 << 50.0 << true << 5.0 << 50.0;
    QTest::newRow("y below 0 gives none") << 2.0 << -1.0 << false << 0.0 << 0.0;
    QTest::newRow("y above range is lowered") << 2.0 << 150.0 << true << 2.0 << 100.0;
    QTest::newRow("inside") << 2.5 << 50.0 << true << 2.5 << 50.0;
}

void tst_DraggableGraph::addNodeLimits()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(bool, created);
    QFETCH(double, expectedX);
    QFETCH(double, expectedY);
    auto graph = throttleSizedGraph();
    DraggableGraphNode *node = plainNode(graph.get(), x, y);
    QCOMPARE(node != nullptr, created);
    // In the refused row there is no node to look at; the expected values there are only fillers.
    if (!node)
        return;
    QCOMPARE(node->scene(), graph->scene());
    GRAPH_COMPARE_NEAR(node->getX(), expectedX, 1e-12);
    GRAPH_COMPARE_NEAR(node->getY(), expectedY, 1e-12);
}

void tst_DraggableGraph::graphUnitsToPixels()
{
    auto graph = throttleSizedGraph();
    DraggableGraphNode *node = plainNode(graph.get(), 2.5, 50);
    // Half of each axis: 2.5 x 64 = 160 pixels to the right and 50 x 1.2 = 60 pixels up, which is
    // -60 because scene y grows downwards.
    QCOMPARE(node->pos(), QPointF(160, -60));
    node->setValue(5, 100);
    QCOMPARE(node->pos(), QPointF(320, -120));
    GRAPH_COMPARE_NEAR(node->getMaxX(), 5, 1e-12);
}

void tst_DraggableGraph::lockedAxisMovesOnlyThroughItsSetter()
{
    auto graph = throttleSizedGraph();
    DraggableGraphNode *node = plainNode(graph.get(), 1, 10, true, false);
    // With x locked, setValue applies only its y part: x stays 1 while y goes to 20. setXValue is
    // the way past the lock, and it moves x for that one call only.
    node->setValue(3, 20);
    GRAPH_COMPARE_NEAR(node->getX(), 1, 1e-12);
    GRAPH_COMPARE_NEAR(node->getY(), 20, 1e-12);
    node->setXValue(3);
    GRAPH_COMPARE_NEAR(node->getX(), 3, 1e-12);
    node->setValue(4, 30);
    GRAPH_COMPARE_NEAR(node->getX(), 3, 1e-12); // locked again
    // The cursor tells whether a node can be dragged: one free axis is enough for the hand, and
    // with both locked it is the plain arrow.
    QCOMPARE(node->cursor().shape(), Qt::PointingHandCursor);
    DraggableGraphNode *fixed = plainNode(graph.get(), 1, 10, true, true);
    QCOMPARE(fixed->cursor().shape(), Qt::ArrowCursor);
}

void tst_DraggableGraph::hiddenNodeIsLockedAnchor()
{
    auto graph = throttleSizedGraph();
    // Neither axis is locked in the arguments; being hidden alone locks both. Such a node serves
    // as a fixed end for an edge, and only the single-axis setters move it.
    DraggableGraphNode *anchor = plainNode(graph.get(), 1, 0, false, false, false);
    DraggableGraphNode *shown = plainNode(graph.get(), 3, 0);
    QVERIFY(!anchor->isShown());
    QCOMPARE(anchor->cursor().shape(), Qt::ArrowCursor);
    anchor->setValue(2, 50);
    GRAPH_COMPARE_NEAR(anchor->getX(), 1, 1e-12);
    GRAPH_COMPARE_NEAR(anchor->getY(), 0, 1e-12);
    // The setters still move it.
    anchor->setYValue(50);
    GRAPH_COMPARE_NEAR(anchor->getY(), 50, 1e-12);
    // Back to 0 so that both ends lie on one horizontal line and the 6 pixel gap below is purely
    // in x.
    anchor->setYValue(0);

    DraggableGraphEdge *edge = graph->addEdge(anchor, shown, Qt::black, 3);
    // The edge runs to the very centre of a hidden node but stops 6 pixels before a shown one, so
    // that no gap appears where nothing is drawn.
    QCOMPARE(edge->sourcePoint(), anchor->pos());
    QCOMPARE(edge->destPoint(), shown->pos() - QPointF(6, 0));

    PaintRecorder recorder;
    QPainter painter(&recorder);
    QStyleOptionGraphicsItem option;
    anchor->paint(&painter, &option, nullptr);
    painter.end();
    QVERIFY(recorder.texts.isEmpty() && recorder.lines.isEmpty() && recorder.rects.isEmpty());
}

void tst_DraggableGraph::limitSetterMovesFirst()
{
    auto graph = throttleSizedGraph();
    DraggableGraphNode *node = plainNode(graph.get(), 3, 50);
    // Lowering the limit below the node's place moves the node as well: from 3 to 2, that is to 2
    // x 64 = 128 pixels. Later moves are then held at the new limit.
    node->setMaxX(2);
    GRAPH_COMPARE_NEAR(node->getX(), 2, 1e-12);
    node->setValue(5, 50);
    QCOMPARE(node->pos().x(), 128.0); // the new limit, in whole pixels
    GRAPH_COMPARE_NEAR(node->getMaxX(), 2, 1e-12);

    // Between limits 1.5 and 2, asking for 0 ends at the minimum, 1.5 x 64 = 96 pixels.
    node->setMinX(1.5);
    node->setValue(0, 50);
    QCOMPARE(node->pos().x(), 96.0);

    // Raising the minimum above the node pulls it up, clamped by the old maximum.
    node->setMinX(4);
    QCOMPARE(node->pos().x(), 128.0);

    // The y limits work alike: 40 % is 48 pixels up. The single-axis setter passes a lock, as
    // tested above, but not a limit, so 90 also ends at -48.
    node->setMaxY(40);
    GRAPH_COMPARE_NEAR(node->getY(), 40, 1e-12);
    node->setYValue(90);
    QCOMPARE(node->pos().y(), -48.0);
}

void tst_DraggableGraph::limitSetterDoesNotMoveLockedAxis()
{
    auto graph = throttleSizedGraph();
    DraggableGraphNode *node = plainNode(graph.get(), 3, 50, true, false);
    // A locked axis is left where it is, even though 3 now lies beyond the new maximum of 2. Code
    // that narrows the limits of a locked node has to move it with its setter.
    node->setMaxX(2);
    GRAPH_COMPARE_NEAR(node->getX(), 3, 1e-12);
}

void tst_DraggableGraph::dragStopsAtLimitAndEmitsBoth()
{
    auto graph = throttleSizedGraph();
    DraggableGraphNode *node = plainNode(graph.get(), 2.5, 50);
    node->setMaxX(3);
    showAndWait(graph.get());
    // The spies are made after the limit is set and the view shown, so that they count the drag's
    // signals only.
    QSignalSpy xSpy(node, &DraggableGraphNode::xChanged);
    QSignalSpy ySpy(node, &DraggableGraphNode::yChanged);
    // 100 pixels right of 160 would be 260, but the limit of 3 V holds the node at 192. Its y does
    // not change, yet yChanged comes as often as xChanged, so a slot must not take the signal as
    // proof that its own axis moved.
    drag(graph.get(), node, 100, 0, 5);
    QCOMPARE(node->pos(), QPointF(192, -60));
    QVERIFY(xSpy.count() > 0);
    QCOMPARE(ySpy.count(), xSpy.count());

    // Up and left beyond the plot: held at its corner.
    drag(graph.get(), node, -400, -200, 4);
    QCOMPARE(node->pos(), QPointF(0, -120));
}

void tst_DraggableGraph::pressAndReleaseSignal()
{
    auto graph = throttleSizedGraph();
    DraggableGraphNode *node = plainNode(graph.get(), 2.5, 50);
    showAndWait(graph.get());
    QSignalSpy clicked(node, &DraggableGraphNode::clicked);
    QSignalSpy released(node, &DraggableGraphNode::released);
    // The mouse helpers work in view coordinates, so the node's scene position is converted first.
    // Pressing and releasing at the same point shows that both signals come without any movement.
    const QPoint at = viewPoint(graph.get(), node->scenePos());
    press(graph.get(), at);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(released.count(), 0);
    release(graph.get(), at);
    QCOMPARE(released.count(), 1);
}

void tst_DraggableGraph::edgeStopsShortOfVisibleNodes()
{
    auto graph = throttleSizedGraph();
    DraggableGraphNode *a = plainNode(graph.get(), 0, 0);
    // An edge is registered with both of its nodes, which is how it follows them when they move.
    // It takes no mouse buttons, so presses reach whatever lies beneath it.
    DraggableGraphNode *b = plainNode(graph.get(), 100.0 / 64, 0); // 100 pixels to the right
    DraggableGraphEdge *edge = graph->addEdge(a, b, Qt::darkGreen, 3);
    QCOMPARE(edge->zValue(), 3.0);
    QCOMPARE(edge->acceptedMouseButtons(), Qt::NoButton);
    QCOMPARE(a->edges().size(), 1);
    QCOMPARE(b->edges().size(), 1);
    QCOMPARE(edge->sourcePoint(), QPointF(6, 0));
    QCOMPARE(edge->destPoint(), QPointF(94, 0));
    // The rectangle reaches 2 pixels beyond the line on each side, 4 to 96 and -2 to 2, to leave
    // room for the pen width; anything painted outside it could leave traces on the screen.
    QCOMPARE(edge->boundingRect(), QRectF(4, -2, 92, 4));

    b->setXValue(200.0 / 64);
    QCOMPARE(edge->destPoint(), QPointF(194, 0));
}

void tst_DraggableGraph::edgeBetweenCloseNodesCollapses()
{
    auto graph = throttleSizedGraph();
    DraggableGraphNode *a = plainNode(graph.get(), 1, 0);
    // The nodes are 8 pixels apart, less than the two gaps of 6 pixels together. Shortening the
    // line at both ends would turn it round, so both ends fall on the source node and nothing is
    // painted.
    DraggableGraphNode *b = plainNode(graph.get(), 1 + 8.0 / 64, 0);
    DraggableGraphEdge *edge = graph->addEdge(a, b, Qt::darkGreen, 3);
    QCOMPARE(edge->sourcePoint(), a->pos());
    QCOMPARE(edge->destPoint(), a->pos());
    PaintRecorder recorder;
    QPainter painter(&recorder);
    QStyleOptionGraphicsItem option;
    edge->paint(&painter, &option, nullptr);
    painter.end();
    QVERIFY(recorder.lines.isEmpty());
}

void tst_DraggableGraph::replacedEdgeStaysAlive()
{
    auto graph = throttleSizedGraph();
    DraggableGraphNode *a = plainNode(graph.get(), 0, 0);
    DraggableGraphNode *b = plainNode(graph.get(), 2, 0);
    DraggableGraphEdge *old = graph->addEdge(a, b, Qt::black, 3);
    // Colour and stacking height cannot be told from the old edge's pointer afterwards: the caller
    // has to go on with the returned edge, as the old one is no longer in the scene.
    DraggableGraphEdge *replacement = graph->replaceEdgeColor(old, Qt::red, 1);
    QVERIFY(!old->scene());
    QCOMPARE(replacement->scene(), graph->scene());
    QCOMPARE(replacement->getColor(), QColor(Qt::red));
    QCOMPARE(replacement->zValue(), 1.0);
    // The old edge stays in the nodes' lists, so moving a node still updates it: 3 x 64 - 6 = 186
    // for both. Deleting it while the nodes may still move would leave them with a dangling
    // pointer.
    QCOMPARE(a->edges().size(), 2);
    b->setXValue(3);
    QCOMPARE(old->destPoint(), QPointF(186, 0));
    QCOMPARE(replacement->destPoint(), QPointF(186, 0));
    // Out of the scene, the old edge is the test's to delete, after its nodes' last move.
    delete old;
}

void tst_DraggableGraph::shadingIgnoresValuesOutsideAxes()
{
    auto graph = throttleSizedGraph();
    DraggableGraphShading *band = graph->addShading(1, 0, 2, 100, QColor(255, 0, 0, 70), "Fault",
                                                    10.0 / 3, 5);
    QCOMPARE(band->zValue(), 1.0);
    QCOMPARE(band->startXPixel(), 64);
    QCOMPARE(band->endXPixel(), 128);
    QCOMPARE(band->startYPixel(), 0);
    QCOMPARE(band->endYPixel(), -120);
    // A value off the axis is dropped, not clamped: 6 V leaves the start at 64 pixels, while 5 V,
    // the axis end itself, is accepted. Start and end are not compared, so the start may now lie
    // beyond the end at 128.
    band->setStartX(6);
    QCOMPARE(band->startXPixel(), 64);
    band->setStartX(5);
    QCOMPARE(band->startXPixel(), 320);
    band->setEndX(-0.1);
    QCOMPARE(band->endXPixel(), 128);
    band->setEndY(101);
    QCOMPARE(band->endYPixel(), -120);
    band->setEndY(50);
    QCOMPARE(band->endYPixel(), -60);
    // It spans the whole plot and the 50 pixel band above it, 120 + 50 = 170, whatever the band's
    // own values are, because the label and its leader lines are drawn above the plot.
    QCOMPARE(band->boundingRect(), QRectF(0, -170, 320, 170));
}

void tst_DraggableGraph::shadingLabelAndLeaders_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("leaderLines");
    QTest::newRow("labelled") << "Fault" << 3;
    QTest::newRow("no label") << "" << 0;
}

void tst_DraggableGraph::shadingLabelAndLeaders()
{
    QFETCH(QString, label);
    QFETCH(int, leaderLines);
    // The label box ends at 5/3 V, 106.67 pixels, cut to 106. The shaded band runs from 64 to 128
    // pixels, which puts its middle at 96.
    auto graph = throttleSizedGraph();
    DraggableGraphShading *band = graph->addShading(1, 0, 2, 100, QColor(0, 0, 255, 70), label,
                                                    0, 5.0 / 3);
    PaintRecorder recorder;
    QPainter painter(&recorder);
    QStyleOptionGraphicsItem option;
    band->paint(&painter, &option, nullptr);
    painter.end();
    QCOMPARE(recorder.lines.size(), leaderLines);
    if (leaderLines) {
        // Label box 0 ... 106 pixels: the leader starts at its middle, 53, and
        // reaches the band's middle, 96, at the top of the plot.
        QCOMPARE(recorder.lines.at(0).line, QLineF(53, -135, 53, -130));
        QCOMPARE(recorder.lines.at(1).line, QLineF(96, -125, 96, -120));
        QCOMPARE(recorder.lines.at(2).line, QLineF(53, -130, 96, -125));
    }
    QCOMPARE(recorder.texts.isEmpty(), label.isEmpty());
    // The shaded rectangle is painted first and does not depend on the label; an empty label drops
    // only the text and its three leader lines.
    QVERIFY(!recorder.rects.isEmpty());
    QCOMPARE(recorder.rects.first(), QRectF(64, -120, 64, 120));
}

void tst_DraggableGraph::tickLabels_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("yTicks");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("xs");
    // Labels are moved left by their length so that they end near the axis: -18 for two digits,
    // -27 for three. When the step is not whole, as 5 / 2 = 2.5, every y label gets one decimal,
    // so the last reads 5.0, and stands at -20.
    QTest::newRow("percent") << 100 << 10
                             << QStringList{"10", "20", "30", "40", "50", "60", "70", "80", "90",
                                            "100"}
                             << QList<int>{-18, -18, -18, -18, -18, -18, -18, -18, -18, -27};
    QTest::newRow("half volts") << 5 << 2 << QStringList{"2.5", "5.0"} << QList<int>{-20, -20};
}

void tst_DraggableGraph::tickLabels()
{
    QFETCH(int, range);
    QFETCH(int, yTicks);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, xs);
    SizedGraph graph(400, 250, 40, 50);
    DraggableGraphAxes *axes = graph.setAxes(5, range, "Volts", 0, "Percent", 0, 10, yTicks);
    PaintRecorder recorder;
    QPainter painter(&recorder);
    QStyleOptionGraphicsItem option;
    axes->paint(&painter, &option, nullptr);
    painter.end();

    QStringList yTexts;
    QList<int> yXs;
    QStringList xTexts;
    // The recorder holds all texts in one list, so they are sorted by place: x labels share the
    // line at y = 15, y labels lie left of the axis. The axis title is there too and is left out
    // by its text.
    for (const PaintRecorder::Text &t : qAsConst(recorder.texts)) {
        if (t.position.y() == 15) {
            xTexts << t.text;
        } else if (t.position.x() < 0 && t.text != "Percent") {
            yTexts << t.text;
            yXs << int(t.position.x());
        }
    }
    QCOMPARE(yTexts, texts);
    QCOMPARE(yXs, xs);
    QCOMPARE(xTexts, (QStringList{"0.5", "1", "1.5", "2", "2.5", "3", "3.5", "4", "4.5", "5"}));
    // The first y label stands 5 pixels below its grid line.
    const int y1 = -(120 / yTicks);
    bool found = false;
    for (const PaintRecorder::Text &t : qAsConst(recorder.texts))
        found = found || (t.text == texts.first() && t.position.y() == y1 + 5);
    QVERIFY(found);
}

void tst_DraggableGraph::spinboxPlacement()
{
    SizedGraph graph(460, 200, 40, 0);
    graph.setAxes(125, 5, "Degrees Celsius", 0, "Volts", 0, 5, 5);
    // 25 of 125 degrees on a 380 pixel plot is 76; less half the box's width of 60 gives 46.
    // Vertically the box is centred on the plot's top, -120 less half of 25 in whole pixels, 12,
    // which gives -132.
    DraggableGraphSpinbox *box = graph.addSpinbox(25, 60, 25);
    QCOMPARE(QPoint(box->positionX(), box->positionY()), QPoint(46, -132));
    QVERIFY(box->graphicsProxyWidget());
    QCOMPARE(box->graphicsProxyWidget()->pos(), QPointF(46, -132));
    QVERIFY(box->isReadOnly());
    QCOMPARE(box->decimals(), 3);
    QCOMPARE(box->buttonSymbols(), QAbstractSpinBox::NoButtons);
    QCOMPARE(box->maximumSize(), QSize(60, 25));
    QVERIFY(box->isHidden());
}

void tst_DraggableGraph::titleWithShadow()
{
    SizedGraph graph(400, 250, 40, 50);
    graph.setTitleText("Throttle + Brake Map");
    PaintRecorder recorder;
    QPainter painter(&recorder);
    graph.drawBackground(&painter, graph.sceneRect());
    painter.end();
    // The title is drawn twice, first in grey 2 pixels to the right and down, then in black. The
    // order matters: the other way round the shadow would cover the text.
    QCOMPARE(recorder.texts.size(), 2);
    QCOMPARE(recorder.texts.at(0).pen, QColor(192, 192, 192));
    QCOMPARE(recorder.texts.at(1).pen, QColor(Qt::black));
    QCOMPARE(recorder.texts.at(0).position - recorder.texts.at(1).position, QPointF(2, 2));
    // The scene begins at -40, so the title keeps at least 4 pixels from its left edge.
    QVERIFY(recorder.texts.at(1).position.x() >= -36);
    QVERIFY(recorder.rects.isEmpty()); // no background fill
}

void tst_DraggableGraph::stackingOrder()
{
    auto graph = throttleSizedGraph();
    DraggableGraphNode *node = plainNode(graph.get(), 1, 0);
    // Nodes lie above the axes at 0. Bands and edges get their height from the factory call
    // instead, so an edge added with 3 lies above the nodes.
    QCOMPARE(node->zValue(), 2.0);
    for (QGraphicsItem *item : graph->scene()->items()) {
        if (dynamic_cast<DraggableGraphAxes *>(item))
            QCOMPARE(item->zValue(), 0.0);
    }
    // The graphics-item part is reachable through the meta-object system.
    QVERIFY(node->qt_metacast("QGraphicsItem"));
    // Both the class name and the interface identifier must be known to the meta-object;
    // qobject_cast to QGraphicsItem looks for the latter.
    QVERIFY(node->qt_metacast("org.qt-project.Qt.QGraphicsItem"));
}

void tst_DraggableGraph::nestedWriteBacksLeaveOneConnection()
{
    // A write-back holds its slot back while it runs, nested or not; the connection is made
    // once and keeps its place among the signal's slots.
    DraggableGraphNode node(0, 0, false, false, true, 5, 100, 320, 120, false, Qt::red, Qt::red);
    // Each emission starts the timer first, with a time far too long to run out during the test.
    // If it is still active afterwards, the bound slot was not run.
    QTimer target; // any object with a slot of its own: stop() shows that it ran
    QObject before;
    QObject after;
    QStringList ran;
    QObject::connect(&node, &DraggableGraphNode::xChanged, &before, [&] { ran << "before"; });
    GraphBinding::bind(&node, &DraggableGraphNode::xChanged, &target, &QTimer::stop);
    // Binding the same pair again must add nothing: the three receivers counted below are the two
    // lambdas and one bound slot.
    GraphBinding::bind(&node, &DraggableGraphNode::xChanged, &target, &QTimer::stop);
    QObject::connect(&node, &DraggableGraphNode::xChanged, &after, [&] {
        ran << (target.isActive() ? "after, bound slot not run" : "after the bound slot");
    });
    QCOMPARE(receiverCount(&node, SIGNAL(xChanged())), 3);

    // Clears the record, emits once and returns a copy of what ran. The slots run directly within
    // the emit, so the record is complete when it returns.
    const auto emitted = [&] {
        ran.clear();
        target.start(100000);
        emit node.xChanged();
        return ran;
    };
    const QStringList inOrder{"before", "after the bound slot"};
    const QStringList heldBack{"before", "after, bound slot not run"};
    QCOMPARE(emitted(), inOrder);
    GraphBinding::detachAround(&node, &DraggableGraphNode::xChanged, &target, &QTimer::stop, [&] {
        QCOMPARE(emitted(), heldBack);
        GraphBinding::detachAround(&node, &DraggableGraphNode::xChanged, &target,
                                   &QTimer::stop, [&] { QCOMPARE(emitted(), heldBack); });
        // The inner call has ended but the outer one still runs, so the slot must stay held back.
        // A plain on/off flag would fail here, as the inner end would switch the slot on too
        // early.
        QCOMPARE(emitted(), heldBack);
    });
    // After the outer call the slot runs again between the other two. Disconnecting and connecting
    // anew would have put it last, after the slot that reports on it.
    QCOMPARE(emitted(), inOrder);
    QCOMPARE(receiverCount(&node, SIGNAL(xChanged())), 3);
}

// Supplies main with the application object that the views need. The moc file has to be included
// below because the class with Q_OBJECT is defined in this source file, not in a header.
QTEST_MAIN(tst_DraggableGraph)
#include "tst_draggablegraph.moc"
