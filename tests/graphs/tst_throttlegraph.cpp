/*
 * Drives a throttle and brake map through device parameters and simulated mouse drags, then checks
 * that node positions, coloured bands and register values agree. Most tests go through start,
 * which stores the registers, attaches the graph to the device and shows it; from then on a
 * parameter change moves nodes and a dragged node writes parameters back. Expected positions come
 * from four registers: node 1 stands at S, node 4 at M, nodes 2 and 3 lie D inside them, nodes 0
 * and 5 lie F outside. Later tests look at what this two-way traffic could upset: settling,
 * independence from earlier values, and signal connection counts.
 */
#include "graphtesthelpers.h"

#include "draggablegraphedge.h"
#include "draggablegraphnode.h"
#include "draggablegraphshading.h"
#include "throttlegraph.h"

#include "bitvector.h"
#include "corvane.h"
#include "parameter.h"

#include <QGraphicsScene>
#include <QRandomGenerator>

using namespace GraphTest;

using Words = QList<QPair<int, int>>;
// The alias is needed as well as the macro: written out, the comma inside QPair<int, int> would
// split the macro's argument in two. The declaration lets QFETCH carry lists of register address
// and raw word, and it has to stand outside any namespace.
Q_DECLARE_METATYPE(Words)

namespace {

// Register addresses. In ascending order they run D, F, M, S, BrakeMax, BrakeStart, which is not
// the order listed here; the tests that replay a read of the controller depend on the ascending
// one.
constexpr int S = 214;
constexpr int M = 213;
constexpr int D = 151;
constexpr int F = 152;
constexpr int BrakeStart = 216;
constexpr int BrakeMax = 215;
constexpr int Features3 = 1919;

constexpr double PixelsPerVolt = 64.0; // 320 pixels for 5 V
// A pixel is 0.015625 V, coarser than the hundredths in which the registers show, so a dragged
// position and its register value often differ slightly. Drag tests therefore either round the
// expected value or allow a tolerance of one pixel.
constexpr double Pixel = 1.0 / PixelsPerVolt;

// Display values of these registers have two decimals.
double twoDecimals(double v)
{
    // Rounds half up. For example 0.39375 becomes 39.375, then 39.875 with the half added, and
    // floor leaves 39, so the result is 0.39.
    return std::floor(v * 100 + 0.5) / 100;
}

} // namespace

// Qt Test runs init and cleanup around every test function and every data row, so each row starts
// with a fresh device and graph and no row sees values left by another. A slot ending in _data
// fills the table for the slot of the same name.
class tst_ThrottleGraph : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void initializeBuildsMap();
    void placement_data();
    void placement();
    void bandsFollowNodes();
    void parameterMovesNodes_data();
    void parameterMovesNodes();
    void startAndMaxKeepTheirGap_data();
    void startAndMaxKeepTheirGap();
    void draggingStartCarriesFollowers();
    void fastStartDragLeavesNoNodeBehind();
    void draggingDeadbandWrites();
    void draggingFaultNodeWrites();
    void ignoredLowFaultHidesNode();
    void brakeSpacingOnRelease_data();
    void brakeSpacingOnRelease();
    void brakeParameterChangeKeepsSpacing();
    void invertedBrakeSensor();
    void faultNodeBeyondPlot();
    void registersStoredTwiceInAddressOrder();
    void limitsOnWholePixelsSettle_data();
    void limitsOnWholePixelsSettle();
    void wholeStateEndsAlike();
    void connectionsNeverDoubled();
    void picture();

private:
    // The device keeps ownership of the returned parameter, so the pointer must not be used after
    // cleanup.
    Parameter *p(int address) const { return device->getParameter(address); }
    double v(int address) const { return p(address)->getValue(); }
    // Where the node stands on the plot, in volts. Tests compare it with v() because the position
    // and the register are separate values that the map has to keep in step.
    double x(int node) const { return graph->throttleNode(node)->getX(); }
    void setThrottle(double s, double m, double d, double f);
    void start(double s = 1.2, double m = 3.6, double d = 0.05, double f = 0.2,
               double brakeStart = 0.5, double brakeMax = 3.0);

    Corvane *device = nullptr;
    // Both objects are owned by the fixture: created in init and deleted in cleanup, also when a
    // check in the test has failed and returned early.
    ThrottleGraph *graph = nullptr;
};

void tst_ThrottleGraph::init()
{
    device = new Corvane();
    graph = new ThrottleGraph();
}

void tst_ThrottleGraph::cleanup()
{
    // The graph goes before the device, so that it does not outlive the parameters it follows.
    delete graph;
    delete device;
}

// On a map that is already attached, each of these calls lets the map react before the next value
// arrives, so a value can meet limits that still come from the previous settings. Tests that need
// an exact state from an unknown one call this twice.
void tst_ThrottleGraph::setThrottle(double s, double m, double d, double f)
{
    p(S)->setValue(s);
    p(M)->setValue(m);
    p(D)->setValue(d);
    p(F)->setValue(f);
}

// The defaults put the throttle nodes at 1.0, 1.2, 1.25, 3.55, 3.6 and 3.8 V and the brake nodes
// at 0.5 and 3.0 V. Registers are filled before initialize, so the graph is placed from values
// that are already there. Showing the graph comes last, and the mouse helpers need it, because
// they work in view coordinates.
void tst_ThrottleGraph::start(double s, double m, double d, double f, double brakeStart,
                              double brakeMax)
{
    setThrottle(s, m, d, f);
    p(BrakeStart)->setValue(brakeStart);
    p(BrakeMax)->setValue(brakeMax);
    graph->initialize(device);
    showAndWait(graph);
}

void tst_ThrottleGraph::initializeBuildsMap()
{
    graph->initialize(device);
    QCOMPARE(graph->styleSheet(), QString("ThrottleGraph { background-color:transparent } "));
    QCOMPARE(graph->getTitle(), QString("Throttle + Brake Map"));
    QCOMPARE(graph->getDomain(), 5);
    QCOMPARE(graph->getRange(), 100);
    int nodes = 0, edges = 0, bands = 0;
    // The scene may hold other items too. A failed dynamic_cast gives null and adds nothing, so
    // items of other types do not disturb the counts. The eight nodes are the six throttle nodes
    // and the two brake nodes.
    for (QGraphicsItem *item : graph->scene()->items()) {
        nodes += dynamic_cast<DraggableGraphNode *>(item) ? 1 : 0;
        edges += dynamic_cast<DraggableGraphEdge *>(item) ? 1 : 0;
        bands += dynamic_cast<DraggableGraphShading *>(item) ? 1 : 0;
    }
    QCOMPARE(nodes, 8);
    QCOMPARE(edges, 6);
    QCOMPARE(bands, 5);
    QCOMPARE(graph->throttleNode(0)->edges().first()->zValue(), 1.0);
    QCOMPARE(graph->throttleNode(5)->edges().first()->zValue(), 3.0);
    QCOMPARE(graph->highFaultBand()->getLabel(), QString("Fault"));
    QCOMPARE(graph->throttleActiveBand()->getLabel(), QString("Throttle\nActive"));
    QCOMPARE(graph->brakeActiveBand()->getLabel(), QString("Brake\nActive"));
    // The full brake band is the one without a caption.
    QVERIFY(graph->fullBrakeBand()->getLabel().isEmpty());
    QCOMPARE(graph->highFaultBand()->getColor(), QColor(255, 0, 0, 70));
    QCOMPARE(graph->throttleActiveBand()->getColor(), QColor(0, 0, 255, 70));
    QVERIFY(!graph->isThrottleDragging());
}

void tst_ThrottleGraph::placement_data()
{
    QTest::addColumn<double>("s");
    QTest::addColumn<double>("m");
    QTest::addColumn<double>("d");
    QTest::addColumn<double>("f");
    QTest::addColumn<QList<double>>("xs");
    // Traced: the start at 1.2 less the fault range 0.2 gives 1.0, and plus the deadband 0.05
    // gives 1.25. From the max at 3.6 the same distances are taken the other way, giving 3.55 and
    // 3.8.
    QTest::newRow("usual") << 1.2 << 3.6 << 0.05 << 0.2
                           << QList<double>{1.0, 1.2, 1.25, 3.55, 3.6, 3.8};
    QTest::newRow("wide deadband") << 1.0 << 4.0 << 0.3 << 0.5
                                   << QList<double>{0.5, 1.0, 1.3, 3.7, 4.0, 4.5};
    // Until initialize has placed them, the fault nodes are held inside the plot.
    QTest::newRow("fault range beyond plot") << 0.1 << 4.9 << 0.05 << 0.3
                                             << QList<double>{0.0, 0.1, 0.15, 4.85, 4.9, 5.0};
}

void tst_ThrottleGraph::placement()
{
    QFETCH(double, s);
    QFETCH(double, m);
    QFETCH(double, d);
    QFETCH(double, f);
    QFETCH(QList<double>, xs);
    start(s, m, d, f);
    for (int i = 0; i < 6; ++i) {
        GRAPH_COMPARE_NEAR(x(i), xs.at(i), 1e-9);
        // The first three nodes lie on the bottom line of the map and the last three on the top
        // line, whatever the voltages are.
        GRAPH_COMPARE_NEAR(graph->throttleNode(i)->getY(), i < 3 ? 0 : 100, 1e-9);
    }
    GRAPH_COMPARE_NEAR(graph->brakeStartNode()->getX(), 0.5, 1e-9);
    GRAPH_COMPARE_NEAR(graph->brakeMaxNode()->getX(), 3.0, 1e-9);
    GRAPH_COMPARE_NEAR(graph->brakeMaxNode()->getY(), 100, 1e-9);
    // Placing writes nothing the controller did not give.
    GRAPH_COMPARE_NEAR(v(S), s, 1e-9);
    GRAPH_COMPARE_NEAR(v(M), m, 1e-9);
    GRAPH_COMPARE_NEAR(v(D), d, 1e-9);
}

void tst_ThrottleGraph::bandsFollowNodes()
{
    start();
    QCOMPARE(graph->highFaultBand()->startXPixel(), int(3.8 * PixelsPerVolt));
    QCOMPARE(graph->highFaultBand()->endXPixel(), 320);
    QCOMPARE(graph->lowFaultBand()->startXPixel(), 0);
    QCOMPARE(graph->lowFaultBand()->endXPixel(), int(1.0 * PixelsPerVolt));
    QCOMPARE(graph->throttleActiveBand()->startXPixel(), int(1.2 * PixelsPerVolt));
    // The active band runs on to the high fault node at 3.8 V, not to the max node at 3.6 V, so it
    // meets the fault band without a hole.
    QCOMPARE(graph->throttleActiveBand()->endXPixel(), int(3.8 * PixelsPerVolt));
    QCOMPARE(graph->brakeActiveBand()->startXPixel(), int(0.5 * PixelsPerVolt));
    QCOMPARE(graph->brakeActiveBand()->endXPixel(), int(3.0 * PixelsPerVolt));
    QCOMPARE(graph->fullBrakeBand()->startXPixel(), int(3.0 * PixelsPerVolt));
    QCOMPARE(graph->fullBrakeBand()->endXPixel(), 320);

    p(S)->setValue(1.5);
    QCOMPARE(graph->throttleActiveBand()->startXPixel(), int(1.5 * PixelsPerVolt));
    // The low fault node follows the start node: 1.5 less 0.2 is 1.3 V, or 83 pixels. A band tied
    // to the old node position would still end at 64.
    QCOMPARE(graph->lowFaultBand()->endXPixel(), int(1.3 * PixelsPerVolt));
    p(M)->setValue(4.0);
    QCOMPARE(graph->highFaultBand()->startXPixel(), int(4.2 * PixelsPerVolt));
    QCOMPARE(graph->throttleActiveBand()->endXPixel(), int(4.2 * PixelsPerVolt));
    p(BrakeMax)->setValue(2.0);
    QCOMPARE(graph->brakeActiveBand()->endXPixel(), int(2.0 * PixelsPerVolt));
    QCOMPARE(graph->fullBrakeBand()->startXPixel(), int(2.0 * PixelsPerVolt));
}

// Each row changes one register and shows which nodes hang on it. The start moves nodes 0 to 2,
// the max moves nodes 3 to 5, the deadband moves nodes 2 and 3 in opposite directions, and the
// fault range moves the two outer nodes.
void tst_ThrottleGraph::parameterMovesNodes_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<double>("value");
    QTest::addColumn<QList<double>>("xs");
    QTest::newRow("start") << S << 1.5 << QList<double>{1.3, 1.5, 1.55, 3.55, 3.6, 3.8};
    QTest::newRow("max") << M << 4.0 << QList<double>{1.0, 1.2, 1.25, 3.95, 4.0, 4.2};
    QTest::newRow("deadband") << D << 0.1 << QList<double>{1.0, 1.2, 1.3, 3.5, 3.6, 3.8};
    QTest::newRow("fault range") << F << 0.3 << QList<double>{0.9, 1.2, 1.25, 3.55, 3.6, 3.9};
}

void tst_ThrottleGraph::parameterMovesNodes()
{
    QFETCH(int, address);
    QFETCH(double, value);
    QFETCH(QList<double>, xs);
    start();
    p(address)->setValue(value);
    for (int i = 0; i < 6; ++i)
        GRAPH_COMPARE_NEAR(x(i), xs.at(i), 1e-9);
    // The parameters keep what was set; the nodes only follow.
    GRAPH_COMPARE_NEAR(v(S), xs.at(1), 1e-9);
    GRAPH_COMPARE_NEAR(v(M), xs.at(4), 1e-9);
    GRAPH_COMPARE_NEAR(v(D), twoDecimals(xs.at(2) - xs.at(1)), 1e-9);
    GRAPH_COMPARE_NEAR(v(F), twoDecimals(xs.at(1) - xs.at(0)), 1e-9);

    // The brake nodes have to answer their own registers still, after a throttle register has been
    // changed.
    p(BrakeStart)->setValue(1.0);
    p(BrakeMax)->setValue(4.0);
    GRAPH_COMPARE_NEAR(graph->brakeStartNode()->getX(), 1.0, 1e-9);
    GRAPH_COMPARE_NEAR(graph->brakeMaxNode()->getX(), 4.0, 1e-9);
}

void tst_ThrottleGraph::startAndMaxKeepTheirGap_data()
{
    QTest::addColumn<double>("d");
    QTest::addColumn<double>("gap");
    // The gap is the larger of 0.2 V and twice the deadband, which leaves room for both deadband
    // nodes between start and max. With 0.05 twice the deadband is 0.1, so 0.2 holds; with 0.3 it
    // is 0.6.
    QTest::newRow("narrow deadband: the throttle gap") << 0.05 << 0.2;
    QTest::newRow("wide deadband: twice the deadband") << 0.3 << 0.6;
}

void tst_ThrottleGraph::startAndMaxKeepTheirGap()
{
    QFETCH(double, d);
    QFETCH(double, gap);
    start(1.2, 3.6, d, 0.2);
    // The max node dragged far down onto the start node stops a gap above it;
    // the limit is a whole pixel, so the gap may be short by less than a pixel.
    drag(graph, graph->throttleNode(4), -300, 0, 30);
    // The drag asks for about 4.7 V downwards from 3.6 V, well past the start node at 1.2 V, so it
    // is the limit that ends the move and not the mouse. The upper bound below shows that the node
    // did not stop too early.
    QVERIFY2(x(4) - x(1) >= gap - Pixel, qPrintable(QString::number(x(4) - x(1))));
    QVERIFY(x(4) - x(1) <= gap + Pixel);
    QVERIFY(v(M) - v(S) >= gap - Pixel);
    GRAPH_COMPARE_NEAR(v(D), d, 1e-9);

    // And the start node dragged far up onto the max node.
    p(M)->setValue(3.6);
    drag(graph, graph->throttleNode(1), 300, 0, 30);
    QVERIFY(x(4) - x(1) >= gap - Pixel);
    QVERIFY(x(4) - x(1) <= gap + Pixel);
    QVERIFY(v(M) - v(S) >= gap - Pixel);
    GRAPH_COMPARE_NEAR(v(D), d, 1e-9);
}

void tst_ThrottleGraph::draggingStartCarriesFollowers()
{
    start();
    const double deadband = v(D);
    const double fault = v(F);
    // The spies are attached after start, so the writes made while the map was set up do not
    // count.
    QSignalSpy deadbandWrites(p(D), &Parameter::valueChanged);
    QSignalSpy faultWrites(p(F), &Parameter::valueChanged);
    // The last argument keeps the button pressed, which makes the dragging state visible. The
    // mouse moves 32 pixels, or 0.5 V, in single pixel steps.
    drag(graph, graph->throttleNode(1), 32, 0, 32, false);
    QVERIFY(graph->isThrottleDragging());
    // Releasing at the node's present place keeps the release from adding a move of its own.
    release(graph, viewPoint(graph, graph->throttleNode(1)->scenePos()));
    QVERIFY(!graph->isThrottleDragging());

    GRAPH_COMPARE_NEAR(v(S), 1.7, Pixel);
    GRAPH_COMPARE_NEAR(x(1), v(S), 1e-9);
    GRAPH_COMPARE_NEAR(x(0), v(S) - fault, 1e-9);
    GRAPH_COMPARE_NEAR(x(2), v(S) + deadband, 1e-9);
    GRAPH_COMPARE_NEAR(v(D), deadband, 1e-9);
    GRAPH_COMPARE_NEAR(v(F), fault, 1e-9);
    // Nodes 0 and 2 move here because the start node takes them along, not because the user
    // changed their distances. If they wrote back as in a drag of their own, the deadband and
    // fault range would take up rounding errors at every step.
    QCOMPARE(deadbandWrites.count(), 0);
    QCOMPARE(faultWrites.count(), 0);
}

void tst_ThrottleGraph::fastStartDragLeavesNoNodeBehind()
{
    // One mouse step of half a volt, far longer than the fault range of 0.2 V.
    start();
    drag(graph, graph->throttleNode(1), 32, 0, 1);
    GRAPH_COMPARE_NEAR(v(S), 1.7, 1e-9);
    GRAPH_COMPARE_NEAR(x(0), v(S) - v(F), 1e-9);
    GRAPH_COMPARE_NEAR(v(F), 0.2, 1e-9);
    // The node lands at 1.5 V, so the band must end at pixel 96. This checks that the band was
    // drawn from the last position and not from one on the way.
    QCOMPARE(graph->lowFaultBand()->endXPixel(), int(x(0) * PixelsPerVolt));
}

void tst_ThrottleGraph::draggingDeadbandWrites()
{
    // A deadband wide enough that the start node does not cover its neighbour.
    start(1.2, 3.6, 0.3, 0.2);
    drag(graph, graph->throttleNode(2), 6, 0, 3);
    // Six pixels are 0.09375 V, so the mouse leaves the node 0.39375 V above the start and the
    // register takes 0.39. The node then stands at 1.59, on the rounded register value and not
    // under the mouse, and its counterpart mirrors it at 3.21.
    const double deadband = twoDecimals(0.3 + 6 * Pixel);
    GRAPH_COMPARE_NEAR(v(D), deadband, 1e-9);
    GRAPH_COMPARE_NEAR(x(2), 1.2 + deadband, 1e-9);
    GRAPH_COMPARE_NEAR(x(3), 3.6 - deadband, 1e-9);
    GRAPH_COMPARE_NEAR(v(S), 1.2, 1e-9);
    GRAPH_COMPARE_NEAR(v(M), 3.6, 1e-9);
}

void tst_ThrottleGraph::draggingFaultNodeWrites()
{
    start();
    drag(graph, graph->throttleNode(5), 16, 0, 4);
    // Sixteen pixels are 0.25 V, so the fault range grows to 0.45: the high node goes to 4.05 and
    // the low one to 0.75. Start and max stay put, as both outer nodes are measured from them.
    const double fault = twoDecimals(0.2 + 16 * Pixel);
    GRAPH_COMPARE_NEAR(v(F), fault, 1e-9);
    GRAPH_COMPARE_NEAR(x(5), 3.6 + fault, 1e-9);
    GRAPH_COMPARE_NEAR(x(0), 1.2 - fault, 1e-9);

    // The low fault node writes the same fault range.
    drag(graph, graph->throttleNode(0), -8, 0, 2);
    const double lower = twoDecimals(fault + 8 * Pixel);
    GRAPH_COMPARE_NEAR(v(F), lower, 1e-9);
    GRAPH_COMPARE_NEAR(x(5), 3.6 + lower, 1e-9);
}

void tst_ThrottleGraph::ignoredLowFaultHidesNode()
{
    start();
    // The features register has to be a BitVector for its bits to be switched. The check below
    // ends the test before a null pointer would be used.
    auto *features = dynamic_cast<BitVector *>(p(Features3));
    QVERIFY(features);
    DraggableGraphNode *lowFault = graph->throttleNode(0);
    DraggableGraphEdge *edge = lowFault->edges().first();
    QVERIFY(lowFault->isVisible());
    QVERIFY(edge->isShown());

    // The bit is switched while the map is live, so the map has to react to the register's signal.
    // With the low fault ignored, the node and its edge disappear and the band shrinks to nothing
    // at pixel 0.
    features->setBit(7);
    QVERIFY(!lowFault->isVisible());
    QVERIFY(!edge->isShown());
    QCOMPARE(graph->lowFaultBand()->endXPixel(), 0);

    features->clearBit(7);
    QVERIFY(lowFault->isVisible());
    QVERIFY(edge->isShown());
    QCOMPARE(graph->lowFaultBand()->endXPixel(), int(1.0 * PixelsPerVolt));
}

void tst_ThrottleGraph::brakeSpacingOnRelease_data()
{
    QTest::addColumn<double>("startFrom");
    QTest::addColumn<double>("maxAt");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<double>("startAfter");
    QTest::addColumn<double>("maxAfter");
    // Brake start and max must stay 0.2 V apart. In the first row 32 pixels bring the start to
    // 1.0, only 0.1 below the max, which is pushed to 1.2. In the second, 96 pixels bring it to
    // 4.9; the max cannot go to 5.1, so the start returns to 4.8.
    QTest::newRow("max pushed up") << 0.5 << 1.1 << 32 << 1.0 << 1.2;
    QTest::newRow("no room above: start pushed back") << 3.4 << 5.0 << 96 << 4.8 << 5.0;
}

void tst_ThrottleGraph::brakeSpacingOnRelease()
{
    QFETCH(double, startFrom);
    QFETCH(double, maxAt);
    QFETCH(int, pixels);
    QFETCH(double, startAfter);
    QFETCH(double, maxAfter);
    start(1.2, 3.6, 0.05, 0.2, startFrom, maxAt);
    drag(graph, graph->brakeStartNode(), pixels, 0, 4, false);
    // Held: the spacing waits.
    GRAPH_COMPARE_NEAR(v(BrakeMax), maxAt, 1e-9);
    GRAPH_COMPARE_NEAR(v(BrakeStart), startFrom + pixels * Pixel, 1e-9);
    // The end of the drag is what applies the spacing. Correcting earlier would push the other
    // node about while the user is still passing by.
    release(graph, viewPoint(graph, graph->brakeStartNode()->scenePos()));
    GRAPH_COMPARE_NEAR(graph->brakeStartNode()->getX(), startAfter, 1e-9);
    GRAPH_COMPARE_NEAR(graph->brakeMaxNode()->getX(), maxAfter, 1e-9);
    GRAPH_COMPARE_NEAR(v(BrakeStart), startAfter, 1e-9);
    GRAPH_COMPARE_NEAR(v(BrakeMax), maxAfter, 1e-9);
}

void tst_ThrottleGraph::brakeParameterChangeKeepsSpacing()
{
    start(1.2, 3.6, 0.05, 0.2, 0.5, 3.0);
    // Nothing is being dragged, so the spacing applies at once, inside setValue. The requested 0.6
    // is only 0.1 above the start; the changed value gives way and becomes 0.7, while the start
    // keeps its 0.5.
    p(BrakeMax)->setValue(0.6);
    GRAPH_COMPARE_NEAR(v(BrakeMax), 0.7, 1e-9);
    GRAPH_COMPARE_NEAR(graph->brakeMaxNode()->getX(), 0.7, 1e-9);
    GRAPH_COMPARE_NEAR(v(BrakeStart), 0.5, 1e-9);
}

void tst_ThrottleGraph::invertedBrakeSensor()
{
    // Here the voltage falls as the brake is pressed, so the start lies above the max. Full brake
    // then covers the low end, from 0 to pixel 64, and the active band has a start pixel of 224
    // that is greater than its end pixel of 64. Code that uses the bands cannot assume start is
    // below end.
    start(1.2, 3.6, 0.05, 0.2, 3.0, 1.0);
    p(BrakeStart)->setValue(3.5);
    QCOMPARE(graph->fullBrakeBand()->startXPixel(), 0);
    QCOMPARE(graph->fullBrakeBand()->endXPixel(), int(1.0 * PixelsPerVolt));
    QCOMPARE(graph->brakeActiveBand()->startXPixel(), int(3.5 * PixelsPerVolt));
    QCOMPARE(graph->brakeActiveBand()->endXPixel(), int(1.0 * PixelsPerVolt));
}

void tst_ThrottleGraph::faultNodeBeyondPlot()
{
    start();
    p(M)->setValue(4.8);
    p(F)->setValue(0.5);
    // After initialize the fault node may leave the plot, unlike in the placement test, where it
    // is held at 5.0. Its bands stop at the right edge, pixel 320, while the register keeps the
    // full 0.5; holding the node inside would cut the range to 0.2.
    GRAPH_COMPARE_NEAR(x(5), 5.3, 1e-9);
    QCOMPARE(graph->highFaultBand()->startXPixel(), 320);
    QCOMPARE(graph->highFaultBand()->endXPixel(), 320);
    QCOMPARE(graph->throttleActiveBand()->endXPixel(), 320);
    GRAPH_COMPARE_NEAR(v(F), 0.5, 1e-9);
}

void tst_ThrottleGraph::registersStoredTwiceInAddressOrder()
{
    // As a read of all parameters stores them: raw values in address order,
    // the whole read done twice, onto a map built before any read.
    graph->initialize(device);
    const QList<QPair<int, double>> stored = {{D, 0.2}, {F, 0.2}, {M, 3.6},
                                              {S, 1.2}, {BrakeMax, 4.0}, {BrakeStart, 1.0}};
    for (int pass = 0; pass < 2; ++pass) {
        // 4096 words make one volt, so 0.2 V is stored as 819, which is 0.19995 V and shows as
        // 0.20. In the first pass a value may be limited by registers not yet stored; the second
        // pass stores it again beside the others.
        for (const auto &r : stored)
            p(r.first)->setRawValue(int(std::lround(r.second * 4096)));
    }
    for (const auto &r : stored)
        GRAPH_COMPARE_NEAR(v(r.first), r.second, 1e-9);
    GRAPH_COMPARE_NEAR(x(1), 1.2, 1e-9);
    GRAPH_COMPARE_NEAR(x(2), 1.4, 1e-9);
    GRAPH_COMPARE_NEAR(x(3), 3.4, 1e-9);
    GRAPH_COMPARE_NEAR(x(4), 3.6, 1e-9);
}

void tst_ThrottleGraph::limitsOnWholePixelsSettle_data()
{
    QTest::addColumn<Words>("before");
    QTest::addColumn<Words>("read");

    // The nodes' limits fall on whole pixels (1/64 V) that the two decimals of the deadband
    // cannot reach, so that each write-back of the deadband places its node past its limit
    // again: from a map that held the deadband node far right, a read of a narrow one.
    QTest::newRow("narrow after wide")
        << Words{{D, 7104}, {F, 3716}, {M, 19789}, {S, 879}}
        << Words{{D, 1292}, {F, 1775}, {M, 1751}, {S, 16437}};
    QTest::newRow("tight deadband")
        << Words{{D, 820}, {F, 819}, {M, 14746}, {S, 4100}}
        << Words{{D, 532}, {F, 12288}, {M, 1393}, {S, 328}};
}

// Units read one after the other, each stored as a read stores it (twice, in address order):
// the map settles, its nodes in order.
void tst_ThrottleGraph::limitsOnWholePixelsSettle()
{
    QFETCH(Words, before);
    QFETCH(Words, read);
    graph->initialize(device);
    for (const Words &unit : {before, read}) {
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto &r : unit)
                p(r.first)->setRawValue(r.second);
        }
    }
    // Reaching this loop is part of the test, since write-backs that kept answering each other
    // would not return. Nodes 1 to 4 may share a place but not cross; the small allowance covers
    // floating point error.
    for (int node = 1; node < 4; ++node)
        QVERIFY2(x(node) <= x(node + 1) + 1e-9, qPrintable(QString::number(node)));
}

// A state stored whole (a read's end, a Restore) ends the same whatever the map showed before:
// its rules meet the state's own values, in the same order every time.
void tst_ThrottleGraph::wholeStateEndsAlike()
{
    graph->initialize(device);
    // The fixed seed gives the same draws in every run, so a trial number printed on failure can
    // be found again.
    QRandomGenerator random(51);
    const auto word = [&random] {
        const int pick = int(random.bounded(3));
        // A third of the words are 0, a third stay below 2000 (0.49 V) and a third below 20000
        // (4.88 V). The many small values crowd the nodes together, where the limits act most
        // often.
        return pick == 0 ? 0 : int(random.bounded(pick == 1 ? 2000 : 20000));
    };
    const int registers[] = {D, F, M, S, BrakeMax, BrakeStart};
    const auto draw = [&] {
        QMap<int, int> words;
        for (int address : registers)
            words.insert(address, word());
        return words;
    };
    const auto held = [this, &registers] {
        QMap<int, int> words;
        for (int address : registers)
            words.insert(address, p(address)->getRawValue());
        return words;
    };
    for (int trial = 0; trial < 500; ++trial) {
        const QMap<int, int> state = draw();
        device->storeState(draw());
        device->storeState(state);
        const QMap<int, int> once = held();
        device->storeState(draw());
        device->storeState(state);
        // The two results are compared with each other and not with the drawn state, because the
        // rules may change values that break a limit. What counts is that the random state stored
        // just before each time leaves no trace.
        QVERIFY2(held() == once, qPrintable(QString::number(trial)));
    }
}

void tst_ThrottleGraph::connectionsNeverDoubled()
{
    // The wide deadband and fault range keep the neighbouring throttle nodes about 19 pixels
    // apart, so that a press lands on the node meant and not on one covering it.
    start(1.2, 3.6, 0.3, 0.3);
    QList<QPair<QObject *, const char *>> signalsWatched;
    for (int address : {S, M, D, F, BrakeStart, BrakeMax})
        signalsWatched << qMakePair<QObject *, const char *>(p(address), SIGNAL(valueChanged()));
    QList<DraggableGraphNode *> nodes;
    for (int i = 0; i < 6; ++i)
        nodes << graph->throttleNode(i);
    nodes << graph->brakeStartNode() << graph->brakeMaxNode();
    for (DraggableGraphNode *n : nodes)
        signalsWatched << qMakePair<QObject *, const char *>(n, SIGNAL(xChanged()));
    const auto counts = [&] {
        QList<int> c;
        for (const auto &s : signalsWatched)
            c << receiverCount(s.first, s.second);
        return c;
    };
    const auto oneChange = [this] {
        // The spies are connections themselves. Being local, they are gone when the lambda returns
        // and do not raise the receiver counts taken afterwards.
        QSignalSpy moves(graph->throttleNode(1), &DraggableGraphNode::xChanged);
        QSignalSpy writes(p(S), &Parameter::valueChanged);
        p(S)->setValue(v(S) + 0.25);
        return qMakePair(moves.count(), writes.count());
    };

    const QList<int> before = counts();
    // Brake values present before the map is built: placing the brake node
    // restores its connection once, and building the map must not add a second.
    QCOMPARE(receiverCount(p(BrakeStart), SIGNAL(valueChanged())), 3);
    QCOMPARE(receiverCount(p(BrakeMax), SIGNAL(valueChanged())), 3);
    const auto changeBefore = oneChange();
    // One move of the start node, and one write-back beside the change itself.
    QCOMPARE(changeBefore, qMakePair(1, 2));
    p(S)->setValue(1.2);

    // Nested write-backs: a max voltage below the start and gap makes the
    // max node's own limit push it while its followers are detached.
    p(S)->setValue(0);
    // With a deadband of 0.3 the gap is 0.6, so a max of 0.1 over a start of 0 cannot stand. Every
    // connection taken off during that correction must be back once setValue returns.
    p(M)->setValue(0.1);
    QCOMPARE(counts(), before);
    setThrottle(1.2, 3.6, 0.3, 0.3);
    setThrottle(1.2, 3.6, 0.3, 0.3);
    for (int cycle = 0; cycle < 50; ++cycle) {
        for (DraggableGraphNode *n : nodes) {
            drag(graph, n, 6, 0, 2);
            drag(graph, n, -6, 0, 2);
        }
    }
    setThrottle(1.2, 3.6, 0.3, 0.3);
    setThrottle(1.2, 3.6, 0.3, 0.3);
    // After 800 drags, even one connection left behind per drag would show clearly. Repeating the
    // single change from the same settings also checks what the user would notice: no extra moves
    // or writes.
    QCOMPARE(counts(), before);
    QCOMPARE(oneChange(), changeBefore);
}

void tst_ThrottleGraph::picture()
{
    // The throttle's active range starts at 1.2 V and the brake's ends at 2.2 V, so the picture
    // shows how the two bands look where they overlap.
    start(1.2, 3.6, 0.1, 0.3, 0.8, 2.2);
    savePicture(graph, "throttlegraph.png");
}

// The moc include below is required because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(tst_ThrottleGraph)
#include "tst_throttlegraph.moc"
