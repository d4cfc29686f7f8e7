#include "throttlegraph.h"

#include "draggablegraphedge.h"
#include "draggablegraphnode.h"
#include "draggablegraphshading.h"
#include "graphbinding.h"

#include "bitvector.h"
#include "corvane.h"
#include "parameter.h"

#include <QGraphicsScene>

using GraphBinding::bind;
using GraphBinding::detachAround;
using GraphBinding::differs;

namespace {

constexpr int ThrottleMaxRegister = 213;   // M
constexpr int ThrottleStartRegister = 214; // S
constexpr int DeadbandRegister = 151;      // D
constexpr int FaultRangeRegister = 152;    // F
constexpr int BrakeMaxRegister = 215;
constexpr int BrakeStartRegister = 216;
constexpr int Features3Register = 1919;
constexpr int IgnoreLowThrottleFaultBit = 7;

constexpr double Domain = 5.0;
// Limits that let the fault nodes leave the plot.
constexpr double FarLimit = 10000.0;
// Pixels above and below the plot in which a node and an edge along its top or bottom are
// drawn whole.
constexpr int EdgeRoom = 10;

// The map's rules answer one another through the parameters and the nodes. A limit holds a
// node on a whole pixel, which a value's two decimals may not reach: the node's write-back then
// stores the value it had, which places the node past the limit again, and two rules can answer
// each other without end. Past this depth a rule no longer answers; the map keeps what it holds.
constexpr int MaxFollowDepth = 12;

struct FollowDepth
{
    explicit FollowDepth(int &depth) : depth(depth) { ++depth; }
    ~FollowDepth() { --depth; }
    bool tooDeep() const { return depth > MaxFollowDepth; }
    int &depth;
};

const QColor FaultColor(255, 0, 0, 70);
const QColor ActiveColor(0, 0, 255, 70);

} // namespace

ThrottleGraph::ThrottleGraph(QWidget *parent) : DraggableGraph(parent, 400, 250, 40, 50)
{
    setWindowTitle(tr("Throttle + Brake Map"));
    throttleGap = 0.2;
    brakeGap = 0.2;
    throttleDragging = false;
}

ThrottleGraph::~ThrottleGraph() = default;

DraggableGraphNode *ThrottleGraph::throttleNode(int index) const
{
    return index >= 0 && index < 6 ? throttle[index] : nullptr;
}

Parameter *ThrottleGraph::param(int address) const
{
    return device->getParameter(address);
}

double ThrottleGraph::value(int address) const
{
    return device->getParameter(address)->getValue();
}

void ThrottleGraph::initialize(Corvane *newDevice)
{
    setStyleSheet(QStringLiteral("ThrottleGraph { background-color:transparent } "));
    device = newDevice;
    title = QStringLiteral("Throttle + Brake Map");

    setAxes(5, 100, QStringLiteral("Volts"), 0, QStringLiteral("Percent"), 0, 10, 10);

    const auto throttleAt = [this](double y) {
        return addNode(0, y, Qt::green, Qt::darkGreen, false, true, true, false);
    };
    brakeStart = addNode(0, 0, Qt::red, Qt::darkRed, false, true, true, false);
    brakeMax = addNode(0, 100, Qt::red, Qt::darkRed, false, true, true, false);
    throttle[0] = throttleAt(0);
    throttle[2] = throttleAt(0);
    throttle[1] = throttleAt(0);
    throttle[3] = throttleAt(100);
    throttle[4] = throttleAt(100);
    throttle[5] = throttleAt(100);
    // Where nodes lie on one another, a drag goes to the topmost that can follow it. Made in
    // this order, the start lies above its deadband and low fault nodes, which take only the
    // drags that the start cannot follow; the high fault node lies above the max, so that at a
    // fault range of 0 a drag to the right widens the range, and one to the left moves the max.

    placeThrottleNodes();

    updateBrakingNode1Value();
    updateBrakingNode2Value();

    DraggableGraphEdge *lowFaultEdge = addEdge(throttle[0], throttle[1], Qt::darkGreen, 1);
    for (int i = 1; i < 4; ++i)
        addEdge(throttle[i], throttle[i + 1], Qt::darkGreen, 3);
    DraggableGraphEdge *highFaultEdge = addEdge(throttle[4], throttle[5], Qt::darkGreen, 3);
    addEdge(brakeStart, brakeMax, Qt::darkRed, 3);
    // A fault range reaches past the plot's ends: the fault nodes and their edges are drawn
    // within the plot's width only, never over the axis titles and tick labels beside it, and
    // a fault node beyond it takes no press (the range is set through its row, or by the node
    // on the other side). The edges along the plot's top and bottom are drawn whole.
    const QRectF plotSpan(0, -plotHeight() - EdgeRoom, plotWidth(), plotHeight() + 2 * EdgeRoom);
    throttle[0]->setDrawnWithin(plotSpan);
    throttle[5]->setDrawnWithin(plotSpan);
    lowFaultEdge->setDrawnWithin(plotSpan);
    highFaultEdge->setDrawnWithin(plotSpan);

    auto *features = dynamic_cast<BitVector *>(param(Features3Register));
    const bool b = features && features->getBit(IgnoreLowThrottleFaultBit);
    const double x0 = throttle[0]->getX();
    const double x5 = qMin(throttle[5]->getX(), Domain);
    const double bs = brakeStart->getX();
    const double bm = brakeMax->getX();
    highFaultShading = addShading(x5, 0, Domain, 100, FaultColor, QStringLiteral("Fault"),
                                  2.0 / 3.0 * Domain, Domain);
    lowFaultShading = addShading(0, 0, !b && x0 > 0 ? x0 : 0, 100, FaultColor,
                                 QStringLiteral("Fault"), -1.0 / 6.0 * Domain, 0);
    throttleActiveShading = addShading(throttle[1]->getX(), 0, x5, 100, ActiveColor,
                                       QStringLiteral("Throttle\nActive"), 1.0 / 3.0 * Domain,
                                       2.0 / 3.0 * Domain);
    brakeActiveShading = addShading(bs, 0, bm, 100, ActiveColor, QStringLiteral("Brake\nActive"),
                                    0, 1.0 / 3.0 * Domain);
    fullBrakeShading = addShading(bm > bs ? bm : 0, 0, bm > bs ? Domain : bm, 100, ActiveColor,
                                  QString(), 0, 33);

    bind(device, &Corvane::stateReplaced, this, &ThrottleGraph::placeAfresh);
    bind(throttle[1], &DraggableGraphNode::clicked, this, &ThrottleGraph::startDraggingThrottleV);
    bind(throttle[1], &DraggableGraphNode::released, this, &ThrottleGraph::stopDraggingThrottleV);
    bind(throttle[4], &DraggableGraphNode::clicked, this, &ThrottleGraph::startDraggingThrottleV);
    bind(throttle[4], &DraggableGraphNode::released, this, &ThrottleGraph::stopDraggingThrottleV);
    bind(param(ThrottleStartRegister), &Parameter::valueChanged, this,
         &ThrottleGraph::node0ParamChanged);
    bind(param(FaultRangeRegister), &Parameter::valueChanged, this,
         &ThrottleGraph::node0ParamChanged);
    bind(throttle[0], &DraggableGraphNode::xChanged, this, &ThrottleGraph::node0Moved);
    bind(param(ThrottleStartRegister), &Parameter::valueChanged, this,
         &ThrottleGraph::node1ParamChanged);
    bind(throttle[1], &DraggableGraphNode::xChanged, this, &ThrottleGraph::node1Moved);
    bind(param(DeadbandRegister), &Parameter::valueChanged, this,
         &ThrottleGraph::node2ParamChanged);
    bind(throttle[2], &DraggableGraphNode::xChanged, this, &ThrottleGraph::node2Moved);
    bind(param(DeadbandRegister), &Parameter::valueChanged, this,
         &ThrottleGraph::node3ParamChanged);
    bind(throttle[3], &DraggableGraphNode::xChanged, this, &ThrottleGraph::node3Moved);
    bind(param(ThrottleMaxRegister), &Parameter::valueChanged, this,
         &ThrottleGraph::node4ParamChanged);
    bind(throttle[4], &DraggableGraphNode::xChanged, this, &ThrottleGraph::node4Moved);
    bind(param(FaultRangeRegister), &Parameter::valueChanged, this,
         &ThrottleGraph::node5ParamChanged);
    bind(throttle[5], &DraggableGraphNode::xChanged, this, &ThrottleGraph::node5Moved);
    bind(param(BrakeStartRegister), &Parameter::valueChanged, this,
         &ThrottleGraph::updateBrakingNode1Value);
    bind(param(BrakeStartRegister), &Parameter::valueChanged, this,
         &ThrottleGraph::sanitizeBrakingValues);
    bind(brakeStart, &DraggableGraphNode::xChanged, this, &ThrottleGraph::updateBrakingNode1Param);
    bind(brakeStart, &DraggableGraphNode::clicked, this, &ThrottleGraph::startDraggingBrakeV);
    bind(brakeStart, &DraggableGraphNode::released, this, &ThrottleGraph::stopDraggingBrakeV);
    bind(param(BrakeMaxRegister), &Parameter::valueChanged, this,
         &ThrottleGraph::updateBrakingNode2Value);
    bind(param(BrakeMaxRegister), &Parameter::valueChanged, this,
         &ThrottleGraph::sanitizeBrakingValues);
    bind(brakeMax, &DraggableGraphNode::xChanged, this, &ThrottleGraph::updateBrakingNode2Param);
    bind(brakeMax, &DraggableGraphNode::clicked, this, &ThrottleGraph::startDraggingBrakeV);
    bind(brakeMax, &DraggableGraphNode::released, this, &ThrottleGraph::stopDraggingBrakeV);
    bind(throttle[5], &DraggableGraphNode::xChanged, this, &ThrottleGraph::updateFaultShading);
    bind(throttle[0], &DraggableGraphNode::xChanged, this, &ThrottleGraph::updateFaultShading);
    bind(param(Features3Register), &Parameter::valueChanged, this,
         &ThrottleGraph::updateFaultShading);
    bind(throttle[1], &DraggableGraphNode::xChanged, this, &ThrottleGraph::updateActiveShading);
    bind(throttle[5], &DraggableGraphNode::xChanged, this, &ThrottleGraph::updateActiveShading);
    bind(brakeStart, &DraggableGraphNode::xChanged, this, &ThrottleGraph::updateBrakingShading);
    bind(brakeMax, &DraggableGraphNode::xChanged, this, &ThrottleGraph::updateBrakingShading);
}

void ThrottleGraph::placeThrottleNodes()
{
    // Placed while every node has the plot as its limits, so all six start inside the plot.
    // Each starts from 0, inside them: a node moved to where it stands already is not moved at
    // all, and would keep a place outside its new limits.
    for (DraggableGraphNode *n : throttle) {
        n->resetXLimits(0, Domain);
        n->setXValue(0);
    }
    const double s = value(ThrottleStartRegister);
    const double m = value(ThrottleMaxRegister);
    const double d = value(DeadbandRegister);
    const double f = value(FaultRangeRegister);
    throttle[0]->setXValue(s - f);
    throttle[1]->setXValue(s);
    throttle[2]->setXValue(s + d);
    throttle[3]->setXValue(m - d);
    throttle[4]->setXValue(m);
    throttle[5]->setXValue(m + f);

    throttle[0]->setMinX(-FarLimit);
    throttle[4]->setMaxX(Domain);
    throttle[5]->setMaxX(FarLimit);
    setThrottleNodeLimits();
}

void ThrottleGraph::placeAfresh()
{
    // Where the nodes stood says nothing about a state that goes in whole: they are placed
    // from the model as at the start, writing nothing; the announcements of the state's
    // values then apply the map's rules to these places alone.
    {
        QVector<QObject *> nodes{brakeStart, brakeMax};
        for (DraggableGraphNode *n : throttle)
            nodes << n;
        const GraphBinding::Quiet quiet(nodes);
        placeThrottleNodes();
        brakeStart->setXValue(value(BrakeStartRegister));
        brakeMax->setXValue(value(BrakeMaxRegister));
    }
    updateFaultShading();
    updateActiveShading();
    updateBrakingShading();
}

void ThrottleGraph::setThrottleNodeLimits()
{
    // The start and max nodes stay at least twice the deadband (and never less
    // than the throttle gap) apart; the deadband nodes share the room between.
    const double g = qMax(2 * value(DeadbandRegister), throttleGap);
    throttle[1]->setMaxX(throttle[4]->getX() - g);
    throttle[4]->setMinX(throttle[1]->getX() + g);
    throttle[2]->setMinX(throttle[1]->getX());
    const double middle = (throttle[1]->getX() + throttle[4]->getX()) * 0.5;
    throttle[2]->setMaxX(middle);
    throttle[3]->setMinX(middle);
    throttle[3]->setMaxX(throttle[4]->getX());
    throttle[5]->setMinX(throttle[4]->getX());
    throttle[0]->setMaxX(throttle[1]->getX());
}

void ThrottleGraph::placeFollowersOfStart()
{
    // The deadband node follows the start node; its move is not a deadband edit.
    detachAround(throttle[2], &DraggableGraphNode::xChanged, this, &ThrottleGraph::node2Moved,
                 [this] {
                     setThrottleNodeLimits();
                     throttle[2]->setXValue(value(ThrottleStartRegister)
                                            + value(DeadbandRegister));
                 });
    // The low fault node followed the start voltage before its limit (the start
    // node) had moved, and is held back when the start rose by more than the
    // fault range; placed again under the new limit, as a follower, not an edit.
    detachAround(throttle[0], &DraggableGraphNode::xChanged, this, &ThrottleGraph::node0Moved,
                 [this] {
                     throttle[0]->setXValue(value(ThrottleStartRegister)
                                            - value(FaultRangeRegister));
                 });
}

void ThrottleGraph::placeFollowersOfMax()
{
    // The max-side deadband and fault nodes follow the max node; their moves
    // are not edits of the deadband or the fault range.
    detachAround(throttle[3], &DraggableGraphNode::xChanged, this, &ThrottleGraph::node3Moved,
                 [this] {
                     detachAround(throttle[5], &DraggableGraphNode::xChanged, this,
                                  &ThrottleGraph::node5Moved, [this] {
                                      setThrottleNodeLimits();
                                      throttle[3]->setXValue(value(ThrottleMaxRegister)
                                                             - value(DeadbandRegister));
                                      throttle[5]->setXValue(value(ThrottleMaxRegister)
                                                             + value(FaultRangeRegister));
                                  });
                 });
}

void ThrottleGraph::node0ParamChanged()
{
    const FollowDepth depth(following);
    if (depth.tooDeep())
        return;
    const double target = value(ThrottleStartRegister) - value(FaultRangeRegister);
    if (!differs(throttle[0]->getX(), target))
        return;
    // The low fault node only follows here. Its limit is still the old start
    // node when the start voltage rises, and a node held there, written back,
    // would silently change the fault range.
    detachAround(throttle[0], &DraggableGraphNode::xChanged, this, &ThrottleGraph::node0Moved,
                 [this, target] { throttle[0]->setXValue(target); });
}

void ThrottleGraph::node0Moved()
{
    const FollowDepth depth(following);
    if (depth.tooDeep())
        return;
    if (throttleDragging)
        return;
    const double s = value(ThrottleStartRegister);
    const double x0 = throttle[0]->getX();
    if (differs(x0, s - value(FaultRangeRegister)))
        param(FaultRangeRegister)->setValue(s - x0);
}

void ThrottleGraph::node1ParamChanged()
{
    const FollowDepth depth(following);
    if (depth.tooDeep())
        return;
    if (!differs(throttle[1]->getX(), value(ThrottleStartRegister)))
        return;
    throttle[1]->setXValue(value(ThrottleStartRegister));
    Parameter *start = param(ThrottleStartRegister);
    detachAround(start, &Parameter::valueChanged, this, &ThrottleGraph::node1ParamChanged,
                 [this, start] { start->setValue(throttle[1]->getX()); });
    placeFollowersOfStart();
}

void ThrottleGraph::node1Moved()
{
    const FollowDepth depth(following);
    if (depth.tooDeep())
        return;
    if (!differs(throttle[1]->getX(), value(ThrottleStartRegister)))
        return;
    param(ThrottleStartRegister)->setValue(throttle[1]->getX());
    placeFollowersOfStart();
}

void ThrottleGraph::node2ParamChanged()
{
    const FollowDepth depth(following);
    if (depth.tooDeep())
        return;
    const double target = value(ThrottleStartRegister) + value(DeadbandRegister);
    if (!differs(throttle[2]->getX(), target))
        return;
    throttle[2]->setXValue(target);
    Parameter *deadband = param(DeadbandRegister);
    detachAround(deadband, &Parameter::valueChanged, this, &ThrottleGraph::node2ParamChanged,
                 [this, deadband] {
                     deadband->setValue(throttle[2]->getX() - throttle[1]->getX());
                 });
    setThrottleNodeLimits();
}

void ThrottleGraph::node2Moved()
{
    const FollowDepth depth(following);
    if (depth.tooDeep())
        return;
    if (throttleDragging)
        return;
    const double x2 = throttle[2]->getX();
    if (differs(x2, value(ThrottleStartRegister) + value(DeadbandRegister)))
        param(DeadbandRegister)->setValue(x2 - throttle[1]->getX());
}

void ThrottleGraph::node3ParamChanged()
{
    const FollowDepth depth(following);
    if (depth.tooDeep())
        return;
    const double target = value(ThrottleMaxRegister) - value(DeadbandRegister);
    if (!differs(throttle[3]->getX(), target))
        return;
    throttle[3]->setXValue(target);
    Parameter *deadband = param(DeadbandRegister);
    detachAround(deadband, &Parameter::valueChanged, this, &ThrottleGraph::node3ParamChanged,
                 [this, deadband] {
                     deadband->setValue(throttle[4]->getX() - throttle[3]->getX());
                 });
    setThrottleNodeLimits();
}

void ThrottleGraph::node3Moved()
{
    const FollowDepth depth(following);
    if (depth.tooDeep())
        return;
    if (throttleDragging)
        return;
    const double x3 = throttle[3]->getX();
    if (differs(x3, value(ThrottleMaxRegister) - value(DeadbandRegister)))
        param(DeadbandRegister)->setValue(throttle[4]->getX() - x3);
}

void ThrottleGraph::node4ParamChanged()
{
    const FollowDepth depth(following);
    if (depth.tooDeep())
        return;
    if (!differs(throttle[4]->getX(), value(ThrottleMaxRegister)))
        return;
    throttle[4]->setXValue(value(ThrottleMaxRegister));
    Parameter *max = param(ThrottleMaxRegister);
    detachAround(max, &Parameter::valueChanged, this, &ThrottleGraph::node4ParamChanged,
                 [this, max] { max->setValue(throttle[4]->getX()); });
    placeFollowersOfMax();
}

void ThrottleGraph::node4Moved()
{
    const FollowDepth depth(following);
    if (depth.tooDeep())
        return;
    if (!differs(throttle[4]->getX(), value(ThrottleMaxRegister)))
        return;
    param(ThrottleMaxRegister)->setValue(throttle[4]->getX());
    placeFollowersOfMax();
}

void ThrottleGraph::node5ParamChanged()
{
    const FollowDepth depth(following);
    if (depth.tooDeep())
        return;
    const double target = value(ThrottleMaxRegister) + value(FaultRangeRegister);
    if (!differs(throttle[5]->getX(), target))
        return;
    throttle[5]->setXValue(target);
    Parameter *fault = param(FaultRangeRegister);
    detachAround(fault, &Parameter::valueChanged, this, &ThrottleGraph::node5ParamChanged,
                 [this, fault] { fault->setValue(throttle[5]->getX() - throttle[4]->getX()); });
}

void ThrottleGraph::node5Moved()
{
    const FollowDepth depth(following);
    if (depth.tooDeep())
        return;
    if (throttleDragging)
        return;
    const double m = value(ThrottleMaxRegister);
    const double x5 = throttle[5]->getX();
    if (differs(x5, m + value(FaultRangeRegister)))
        param(FaultRangeRegister)->setValue(x5 - m);
}

void ThrottleGraph::startDraggingThrottleV()
{
    throttleDragging = true;
}

void ThrottleGraph::stopDraggingThrottleV()
{
    // While the start or max node was held, its followers were pushed by the
    // limits without writing; they go back to where the parameters put them.
    // The low fault node is re-placed too: a mouse step longer than the fault
    // range can leave it behind the start node, because it follows the start
    // voltage before the start node's new limits are set.
    throttle[2]->setXValue(value(ThrottleStartRegister) + value(DeadbandRegister));
    throttle[3]->setXValue(value(ThrottleMaxRegister) - value(DeadbandRegister));
    throttle[0]->setXValue(value(ThrottleStartRegister) - value(FaultRangeRegister));
    throttleDragging = false;
}

void enforceNodeSpacing(DraggableGraphNode *lower, DraggableGraphNode *upper, double gap)
{
    if (gap <= upper->getX() - lower->getX())
        return;
    if (upper->getMaxX() > lower->getX() + gap) {
        upper->setXValue(lower->getX() + gap);
    } else {
        const double top = upper->getMaxX();
        upper->setXValue(top);
        lower->setXValue(top - gap);
    }
}

void ThrottleGraph::sanitizeBrakingValues()
{
    const FollowDepth depth(following);
    if (depth.tooDeep())
        return;
    if (brakeDragging)
        return;
    if (brakeMax->getX() >= brakeStart->getX())
        enforceNodeSpacing(brakeStart, brakeMax, brakeGap);
    else
        enforceNodeSpacing(brakeMax, brakeStart, brakeGap);
}

void ThrottleGraph::startDraggingBrakeV()
{
    // The spacing rule waits until the brake node is let go.
    brakeDragging = true;
}

void ThrottleGraph::stopDraggingBrakeV()
{
    brakeDragging = false;
    sanitizeBrakingValues();
}

void ThrottleGraph::updateBrakingNode1Value()
{
    const FollowDepth depth(following);
    if (depth.tooDeep())
        return;
    Parameter *start = param(BrakeStartRegister);
    if (!differs(brakeStart->getX(), start->getValue()))
        return;
    brakeStart->setXValue(start->getValue());
    detachAround(start, &Parameter::valueChanged, this, &ThrottleGraph::updateBrakingNode1Value,
                 [this, start] { start->setValue(brakeStart->getX()); });
}

void ThrottleGraph::updateBrakingNode1Param()
{
    const FollowDepth depth(following);
    if (depth.tooDeep())
        return;
    Parameter *start = param(BrakeStartRegister);
    if (differs(brakeStart->getX(), start->getValue()))
        start->setValue(brakeStart->getX());
}

void ThrottleGraph::updateBrakingNode2Value()
{
    const FollowDepth depth(following);
    if (depth.tooDeep())
        return;
    Parameter *max = param(BrakeMaxRegister);
    if (!differs(brakeMax->getX(), max->getValue()))
        return;
    brakeMax->setXValue(max->getValue());
    detachAround(max, &Parameter::valueChanged, this, &ThrottleGraph::updateBrakingNode2Value,
                 [this, max] { max->setValue(brakeMax->getX()); });
}

void ThrottleGraph::updateBrakingNode2Param()
{
    const FollowDepth depth(following);
    if (depth.tooDeep())
        return;
    Parameter *max = param(BrakeMaxRegister);
    if (differs(brakeMax->getX(), max->getValue()))
        max->setValue(brakeMax->getX());
}

void ThrottleGraph::updateFaultShading()
{
    highFaultShading->setStartX(qMin(throttle[5]->getX(), Domain));
    // A parameter that is not a bit vector (the model's placeholder before the
    // dictionary is known) counts as the bit clear.
    auto *features = dynamic_cast<BitVector *>(param(Features3Register));
    const bool ignoreLow = features && features->getBit(IgnoreLowThrottleFaultBit);
    throttle[0]->setVisible(!ignoreLow);
    const QList<DraggableGraphEdge *> edges = throttle[0]->edges();
    for (DraggableGraphEdge *edge : edges)
        edge->setShown(!ignoreLow);
    const double x0 = throttle[0]->getX();
    lowFaultShading->setEndX(!ignoreLow && x0 > 0 ? x0 : 0);
}

void ThrottleGraph::updateActiveShading()
{
    throttleActiveShading->setEndX(qMin(throttle[5]->getX(), Domain));
    throttleActiveShading->setStartX(throttle[1]->getX());
}

void ThrottleGraph::updateBrakingShading()
{
    const double bs = brakeStart->getX();
    const double bm = brakeMax->getX();
    brakeActiveShading->setEndX(bm);
    brakeActiveShading->setStartX(bs);
    if (bm > bs) {
        fullBrakeShading->setStartX(bm);
        fullBrakeShading->setEndX(Domain);
    } else {
        fullBrakeShading->setStartX(0);
        fullBrakeShading->setEndX(bm);
    }
}
