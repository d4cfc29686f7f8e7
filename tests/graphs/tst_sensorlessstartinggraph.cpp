/*
 * Checks a plot of speed over time that is tied both ways to three device parameters: hold time,
 * spin-up time and speed. The hold node stands at the hold time and the ramp node at hold plus
 * spin-up time, so moving the first carries the second along. Tests either set parameters and read
 * nodes and shaded bands, or drag nodes and read the parameters back. Times are in milliseconds in
 * the parameters and in seconds on the plot. A fresh device and graph are made for each test, and
 * initialize must join them before either follows the other.
 */
#include "graphtesthelpers.h"

#include "draggablegraphedge.h"
#include "draggablegraphnode.h"
#include "draggablegraphshading.h"
#include "sensorlessstartinggraph.h"

#include "corvane.h"
#include "parameter.h"

#include <QGraphicsScene>

using namespace GraphTest;

namespace {

constexpr int Rpm = 108;
constexpr int Spinup = 109;
constexpr int Hold = 110;
constexpr int PolePairs = 78; // the speed scale divides it by 60

constexpr double PixelsPerSecond = 190.0; // 380 pixels for 2 s
constexpr double PixelsPerRpm = 3.0;      // 150 pixels for 50 RPM

} // namespace

// Qt Test calls init before and cleanup after every test function, even a failed one, so the two
// pointers are valid throughout a test.
class tst_SensorlessStartingGraph : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void construction();
    void placement();
    void initializeWritesBackWhatThePlotShows();
    void parametersMoveNodes();
    void holdDragCarriesRamp();
    void rampStopsAtHoldNode();
    void rampLeavesPlotUpward();
    void rampBeyondTwoSeconds();
    void longHoldTimeFillsAlignmentBand();
    void verticalRampDragWritesOnlySpeed();
    void connectionsNeverDoubled();
    void picture();

private:
    Parameter *p(int address) const { return device->getParameter(address); }
    double v(int address) const { return p(address)->getValue(); }
    // The defaults put the hold node at 0.1 s and the ramp node at 0.1 + 0.5 = 0.6 s and 26 RPM;
    // the drag tests count from there.
    void start(double h = 100, double t = 500, double r = 26);

    Corvane *device = nullptr;
    SensorlessStartingGraph *graph = nullptr;
};

void tst_SensorlessStartingGraph::init()
{
    device = new Corvane();
    // 60 / 60 makes the speed factor one. It is set before any speed is.
    p(PolePairs)->setValue(60);
    graph = new SensorlessStartingGraph();
}

void tst_SensorlessStartingGraph::cleanup()
{
    // The graph goes first, so the device it was initialized with still exists while it is
    // destroyed.
    delete graph;
    delete device;
}

void tst_SensorlessStartingGraph::start(double h, double t, double r)
{
    // The values are set before the graph knows the device, so initialize has to pick them up by
    // itself. The graph is shown last, ready for mouse events.
    p(Hold)->setValue(h);
    p(Spinup)->setValue(t);
    p(Rpm)->setValue(r);
    graph->initialize(device);
    showAndWait(graph);
}

void tst_SensorlessStartingGraph::construction()
{
    QCOMPARE(graph->minimumSize(), QSize(460, 250));
    QVERIFY(graph->styleSheet() == "background: transparent; border-style: none;");
    graph->initialize(device);
    QCOMPARE(graph->getTitle(), QString("Sensorless Starting Map"));
    QCOMPARE(graph->styleSheet(), QString("background: transparent; border-style: none;"));
    QCOMPARE(graph->getDomain(), 2);
    QCOMPARE(graph->getRange(), 50);
    // The origin node exists but is hidden; the hold node has two edges.
    QVERIFY(!graph->originNode()->isShown());
    QVERIFY(graph->holdNode()->isShown());
    QCOMPARE(graph->holdNode()->edges().size(), 2);
    QCOMPARE(graph->alignmentBand()->getLabel(), QString("Alignment"));
    QCOMPARE(graph->autostartRampBand()->getLabel(), QString("Autostart Ramp"));
    QCOMPARE(graph->closedLoopBand()->getLabel(), QString("Closed Loop"));
    QCOMPARE(graph->closedLoopBand()->getColor(), QColor(0, 0, 0, 0));
    QCOMPARE(graph->alignmentBand()->getColor(), QColor(255, 0, 0, 70));
}

void tst_SensorlessStartingGraph::placement()
{
    start();
    GRAPH_COMPARE_NEAR(graph->holdNode()->getX(), 0.1, 1e-9);
    GRAPH_COMPARE_NEAR(graph->holdNode()->getY(), 0, 1e-9);
    GRAPH_COMPARE_NEAR(graph->rampNode()->getX(), 0.6, 1e-9);
    GRAPH_COMPARE_NEAR(graph->rampNode()->getY(), 26, 1e-9);
    QCOMPARE(graph->alignmentBand()->startXPixel(), 0);
    // Bands use whole pixels and share their borders: 0.1 s is pixel 19, 0.6 s is pixel 114, and
    // the last band runs to the plot's edge at 380.
    QCOMPARE(graph->alignmentBand()->endXPixel(), int(0.1 * PixelsPerSecond));
    QCOMPARE(graph->autostartRampBand()->startXPixel(), int(0.1 * PixelsPerSecond));
    QCOMPARE(graph->autostartRampBand()->endXPixel(), int(0.6 * PixelsPerSecond));
    QCOMPARE(graph->closedLoopBand()->startXPixel(), int(0.6 * PixelsPerSecond));
    QCOMPARE(graph->closedLoopBand()->endXPixel(), 380);
    // Placing the nodes must not alter the parameters when the values fit the plot.
    GRAPH_COMPARE_NEAR(v(Hold), 100, 1e-9);
    GRAPH_COMPARE_NEAR(v(Spinup), 500, 1e-9);
    GRAPH_COMPARE_NEAR(v(Rpm), 26, 1e-9);
}

void tst_SensorlessStartingGraph::initializeWritesBackWhatThePlotShows()
{
    // Built while the plot is still the nodes' limit: 2 s and 50 RPM.
    start(3000, 500, 80);
    // 3000 ms is held at the 2 s edge. The ramp node would need 2.5 s and is held there too, which
    // leaves no time between the nodes, so the spin-up time becomes 0.
    GRAPH_COMPARE_NEAR(v(Hold), 2000, 1e-9);
    GRAPH_COMPARE_NEAR(v(Spinup), 0, 1e-9);
    GRAPH_COMPARE_NEAR(v(Rpm), 50, 1e-9);
    GRAPH_COMPARE_NEAR(graph->rampNode()->getX(), 2, 1e-9);
    // Afterwards the nodes may leave the plot.
    p(Spinup)->setValue(500);
    GRAPH_COMPARE_NEAR(graph->rampNode()->getX(), 2.5, 1e-9);
    GRAPH_COMPARE_NEAR(v(Spinup), 500, 1e-9);
}

void tst_SensorlessStartingGraph::parametersMoveNodes()
{
    // Here the order is the reverse of start: the graph is tied to the device first and must
    // follow each later set.
    graph->initialize(device); // before the first read
    p(Hold)->setValue(100);
    p(Spinup)->setValue(500);
    p(Rpm)->setValue(26);
    GRAPH_COMPARE_NEAR(graph->holdNode()->getX(), 0.1, 1e-9);
    GRAPH_COMPARE_NEAR(graph->rampNode()->getX(), 0.6, 1e-9);
    GRAPH_COMPARE_NEAR(graph->rampNode()->getY(), 26, 1e-9);
    p(Hold)->setValue(200);
    GRAPH_COMPARE_NEAR(graph->holdNode()->getX(), 0.2, 1e-9);
    // A longer hold time shifts the ramp node by the same 0.1 s, so the spin-up time between them
    // stays 500 ms.
    GRAPH_COMPARE_NEAR(graph->rampNode()->getX(), 0.7, 1e-9);
    GRAPH_COMPARE_NEAR(v(Spinup), 500, 1e-9);
    p(Spinup)->setValue(800);
    GRAPH_COMPARE_NEAR(graph->rampNode()->getX(), 1.0, 1e-9);
    p(Rpm)->setValue(30);
    GRAPH_COMPARE_NEAR(graph->rampNode()->getY(), 30, 1e-9);
    GRAPH_COMPARE_NEAR(v(Hold), 200, 1e-9);
}

void tst_SensorlessStartingGraph::holdDragCarriesRamp()
{
    start();
    // Comparing the value alone would miss a write that was later undone, so the signals are
    // counted as well.
    QSignalSpy spinupWrites(p(Spinup), &Parameter::valueChanged);
    // 38 pixels are 0.2 s, which takes the hold node from 0.1 to 0.3 s. The last argument leaves
    // the button down, so the state during the drag can be read before release.
    drag(graph, graph->holdNode(), int(0.2 * PixelsPerSecond), 0, 4, false);
    QVERIFY(graph->isHoldDragging());
    GRAPH_COMPARE_NEAR(v(Hold), 300, 1e-9); // written while still held
    release(graph, viewPoint(graph, graph->holdNode()->scenePos()));
    QVERIFY(!graph->isHoldDragging());
    GRAPH_COMPARE_NEAR(graph->holdNode()->getX(), 0.3, 1e-9);
    GRAPH_COMPARE_NEAR(graph->rampNode()->getX(), 0.8, 1e-9);
    GRAPH_COMPARE_NEAR(v(Spinup), 500, 1e-9);
    QCOMPARE(spinupWrites.count(), 0);
    QCOMPARE(graph->alignmentBand()->endXPixel(), int(0.3 * PixelsPerSecond));
}

void tst_SensorlessStartingGraph::rampStopsAtHoldNode()
{
    start();
    // The ramp node is only 114 pixels from the axis, so 200 to the left would pass the hold node
    // at pixel 19. It stops there, and the spin-up time is 0, not negative.
    drag(graph, graph->rampNode(), -200, 0, 5);
    GRAPH_COMPARE_NEAR(graph->rampNode()->getX(), graph->holdNode()->getX(), 1e-9);
    GRAPH_COMPARE_NEAR(v(Spinup), 0, 1e-9);
    GRAPH_COMPARE_NEAR(v(Hold), 100, 1e-9);
}

void tst_SensorlessStartingGraph::rampLeavesPlotUpward()
{
    start();
    // 34 RPM are 102 pixels upwards, from 26 to 60, which is above the 50 RPM axis; the node may
    // leave the plot and the speed is not cut.
    drag(graph, graph->rampNode(), 0, -int(34 * PixelsPerRpm), 6);
    GRAPH_COMPARE_NEAR(v(Rpm), 60, 1e-9);
    GRAPH_COMPARE_NEAR(graph->rampNode()->getY(), 60, 1e-9);
    GRAPH_COMPARE_NEAR(v(Spinup), 500, 1e-9);
}

void tst_SensorlessStartingGraph::rampBeyondTwoSeconds()
{
    start();
    // 342 pixels are 1.8 s, so the node ends at 2.4 s. Less the 0.1 s of hold time, that is 2300
    // ms.
    drag(graph, graph->rampNode(), int(1.8 * PixelsPerSecond), 0, 6);
    GRAPH_COMPARE_NEAR(graph->rampNode()->getX(), 2.4, 1e-9);
    GRAPH_COMPARE_NEAR(v(Spinup), 2300, 1e-9);
    // Node and parameter go past the edge but the bands do not: the ramp band is cut at 380 and
    // the closed-loop band has no width left.
    QCOMPARE(graph->autostartRampBand()->endXPixel(), 380);
    QCOMPARE(graph->closedLoopBand()->startXPixel(), 380);
}

void tst_SensorlessStartingGraph::longHoldTimeFillsAlignmentBand()
{
    start();
    p(Hold)->setValue(3000);
    GRAPH_COMPARE_NEAR(graph->holdNode()->getX(), 3, 1e-9);
    GRAPH_COMPARE_NEAR(v(Hold), 3000, 1e-9);
    // The 500 ms of spin-up time survive, so the ramp node goes to 3.5 s, also off the plot.
    GRAPH_COMPARE_NEAR(graph->rampNode()->getX(), 3.5, 1e-9);
    QCOMPARE(graph->alignmentBand()->startXPixel(), 0);
    QCOMPARE(graph->alignmentBand()->endXPixel(), 380);
}

void tst_SensorlessStartingGraph::verticalRampDragWritesOnlySpeed()
{
    start();
    QSignalSpy spinupWrites(p(Spinup), &Parameter::valueChanged);
    // 30 pixels down are 10 RPM, from 26 to 16. With no sideways movement the spin-up time must
    // not be written at all.
    drag(graph, graph->rampNode(), 0, 30, 3);
    GRAPH_COMPARE_NEAR(v(Rpm), 16, 1e-9);
    QCOMPARE(spinupWrites.count(), 0);
}

void tst_SensorlessStartingGraph::connectionsNeverDoubled()
{
    start();
    const auto counts = [this] {
        return QList<int>{receiverCount(p(Hold), SIGNAL(valueChanged())),
                          receiverCount(p(Spinup), SIGNAL(valueChanged())),
                          receiverCount(p(Rpm), SIGNAL(valueChanged())),
                          receiverCount(graph->rampNode(), SIGNAL(xChanged())),
                          receiverCount(graph->holdNode(), SIGNAL(xChanged()))};
    };
    // Values present before the map is built: placing the nodes restores their
    // connections once, and building the map must not add a second.
    const QList<int> before = counts();
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // separators of macro arguments.
    QCOMPARE(before, (QList<int>{2, 2, 2, 3, 3}));
    // Every drag has its way back, so the nodes stay in reach. A connection added once per cycle
    // would show up thirtyfold in the counts.
    for (int cycle = 0; cycle < 30; ++cycle) {
        drag(graph, graph->holdNode(), 10, 0, 2);
        drag(graph, graph->holdNode(), -10, 0, 2);
        drag(graph, graph->rampNode(), 10, -6, 2);
        drag(graph, graph->rampNode(), -10, 6, 2);
        p(Hold)->setValue(150);
        p(Hold)->setValue(100);
    }
    QCOMPARE(counts(), before);
}

void tst_SensorlessStartingGraph::picture()
{
    // Hold node at 0.3 s, ramp node at 1.0 s and 35 RPM, so all three bands have some width.
    start(300, 700, 35);
    savePicture(graph, "sensorlessstartinggraph.png");
}

QTEST_MAIN(tst_SensorlessStartingGraph)
#include "tst_sensorlessstartinggraph.moc"
