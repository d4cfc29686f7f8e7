/*
 * Checks a plot of six voltages at fixed temperatures from 0 to 125 degrees, one parameter per
 * node. Data flows from parameter to node to a hidden, read-only spin box; the plot writes back
 * only when a value had to be limited to its 5 V axis. Tests set parameters after initialize, or
 * before it to see that stored values are picked up, and compare node, box and parameter. Device
 * and graph are made anew for each test.
 */
#include "graphtesthelpers.h"

#include "draggablegraphedge.h"
#include "draggablegraphnode.h"
#include "draggablegraphspinbox.h"
#include "temperaturefeedbackgraph.h"

#include "corvane.h"
#include "parameter.h"

#include <QGraphicsScene>

using namespace GraphTest;

namespace {
constexpr int FirstVoltage = 93;
constexpr int BmsGain = 19; // the voltage scales divide by it
} // namespace

class tst_TemperatureFeedbackGraph : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void construction();
    void nodesFollowParameters_data();
    void nodesFollowParameters();
    void equalValueChangesNothing();
    void valueAboveAxisWrittenBackAtLimit();
    void followsEveryStoredValue();
    void nodesCannotBeDragged();
    void picture();

private:
    // The six parameters have consecutive addresses, so node i belongs to address 93 + i.
    Parameter *p(int i) const { return device->getParameter(FirstVoltage + i); }

    Corvane *device = nullptr;
    TemperatureFeedbackGraph *graph = nullptr;
};

void tst_TemperatureFeedbackGraph::init()
{
    device = new Corvane();
    // The gain is set to one before any voltage is, because their scales depend on it.
    device->getParameter(BmsGain)->setValue(1);
    graph = new TemperatureFeedbackGraph();
}

void tst_TemperatureFeedbackGraph::cleanup()
{
    // As the graph follows the device's parameters, it is deleted before them.
    delete graph;
    delete device;
}

void tst_TemperatureFeedbackGraph::construction()
{
    QCOMPARE(graph->minimumSize(), QSize(460, 200));
    graph->initialize(device);
    QCOMPARE(graph->getTitle(), QString("Temperature Voltage Map"));
    QCOMPARE(graph->getDomain(), 125);
    QCOMPARE(graph->getRange(), 5);
    int edges = 0;
    // Edges are counted by type among all scene items; five are enough to join six nodes in a
    // chain.
    for (QGraphicsItem *item : graph->scene()->items())
        edges += dynamic_cast<DraggableGraphEdge *>(item) ? 1 : 0;
    QCOMPARE(edges, 5);
    for (int i = 0; i < 6; ++i) {
        GRAPH_COMPARE_NEAR(graph->node(i)->getX(), 25 * i, 1e-9);
        QCOMPARE(graph->node(i)->cursor().shape(), Qt::ArrowCursor);
        DraggableGraphSpinbox *box = graph->spinbox(i);
        QCOMPARE(box->suffix(), QString(" V"));
        QVERIFY(box->isReadOnly());
        QVERIFY(box->isHidden());
        QCOMPARE(box->decimals(), 3);
        // One step of 25 degrees is 76 pixels and the box starts 30 to the left of its node: -30,
        // 46, 122 and so on.
        QCOMPARE(box->positionX(), int(25 * i * 380 / 125.0 - 30));
        QCOMPARE(box->positionY(), -132);
    }
}

void tst_TemperatureFeedbackGraph::nodesFollowParameters_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("volts");
    QTest::newRow("0 degrees") << 0 << 3.1;
    QTest::newRow("50 degrees") << 2 << 1.75;
    QTest::newRow("125 degrees") << 5 << 0.25;
}

void tst_TemperatureFeedbackGraph::nodesFollowParameters()
{
    QFETCH(int, index);
    QFETCH(double, volts);
    graph->initialize(device);
    p(index)->setValue(volts);
    GRAPH_COMPARE_NEAR(graph->node(index)->getY(), volts, 1e-9);
    // 120 pixels for 5 V make 24 per volt, so 1.75 V lies at y -42.
    GRAPH_COMPARE_NEAR(graph->node(index)->pos().y(), -volts * 120 / 5, 1e-9);
    GRAPH_COMPARE_NEAR(graph->node(index)->getX(), 25 * index, 1e-9);
    GRAPH_COMPARE_NEAR(graph->spinbox(index)->value(), volts, 1e-9);
    GRAPH_COMPARE_NEAR(p(index)->getValue(), volts, 1e-9);
}

void tst_TemperatureFeedbackGraph::equalValueChangesNothing()
{
    graph->initialize(device);
    p(2)->setValue(2.0);
    graph->spinbox(2)->setValue(9); // a mark: the slot must leave the box alone
    // Both spies start after the first set and the mark, so they count only what the repeated set
    // causes.
    QSignalSpy moves(graph->node(2), &DraggableGraphNode::yChanged);
    QSignalSpy writes(p(2), &Parameter::valueSet);
    p(2)->setValue(2.0);
    QCOMPARE(moves.count(), 0);
    // valueSet is emitted even for an equal value, so a write-back would raise the count to 2.
    QCOMPARE(writes.count(), 1); // only the set itself, no write-back
    QCOMPARE(graph->spinbox(2)->value(), 9.0);
}

void tst_TemperatureFeedbackGraph::valueAboveAxisWrittenBackAtLimit()
{
    graph->initialize(device);
    // 5.5 V is above the axis: the node stops at 5, and parameter and box must follow it, so that
    // all three agree.
    p(4)->setValue(5.5);
    GRAPH_COMPARE_NEAR(graph->node(4)->getY(), 5, 1e-9);
    GRAPH_COMPARE_NEAR(p(4)->getValue(), 5, 1e-9);
    GRAPH_COMPARE_NEAR(graph->spinbox(4)->value(), 5, 1e-9);
}

void tst_TemperatureFeedbackGraph::followsEveryStoredValue()
{
    // Values present before the map is built are shown at once; a raw value
    // stored by a read is followed like an edit.
    p(1)->setValue(2.5);
    graph->initialize(device);
    GRAPH_COMPARE_NEAR(graph->node(1)->getY(), 2.5, 1e-9);
    // With a gain of one, raw 4096 stands for 1 V.
    p(3)->setRawValue(4096);
    GRAPH_COMPARE_NEAR(graph->node(3)->getY(), 1.0, 1e-9);
    GRAPH_COMPARE_NEAR(graph->spinbox(3)->value(), 1.0, 1e-9);
}

void tst_TemperatureFeedbackGraph::nodesCannotBeDragged()
{
    graph->initialize(device);
    // The values fall from 3.0 to 1.0 V, so each node has room to move 20 pixels up and a refused
    // drag cannot be mistaken for a stop at the axis limit.
    for (int i = 0; i < 6; ++i)
        p(i)->setValue(3.0 - 0.4 * i);
    showAndWait(graph);
    for (int i = 0; i < 6; ++i) {
        const QPointF before = graph->node(i)->pos();
        drag(graph, graph->node(i), 20, -20, 2);
        QCOMPARE(graph->node(i)->pos(), before);
        GRAPH_COMPARE_NEAR(p(i)->getValue(), 3.0 - 0.4 * i, 1e-9);
    }
}

void tst_TemperatureFeedbackGraph::picture()
{
    graph->initialize(device);
    // The voltages fall with rising temperature and stay below 5 V, so none is limited in the
    // picture.
    const double volts[6] = {4.2, 3.4, 2.5, 1.7, 1.1, 0.7};
    for (int i = 0; i < 6; ++i)
        p(i)->setValue(volts[i]);
    savePicture(graph, "temperaturefeedbackgraph.png");
}

QTEST_MAIN(tst_TemperatureFeedbackGraph)
#include "tst_temperaturefeedbackgraph.moc"
