/*
 * Keeps a start-up curve and three registers in step, in both directions. The hold node's x is the
 * hold time, while the ramp node's x is hold time plus spin-up time and its y is the speed. A
 * register change moves a node and then stores what the node can show; a node move stores its new
 * position. The differs tests stop these two paths from answering each other endlessly. initialize
 * has to run before the slots that touch registers, nodes or bands, since it sets the pointers
 * they use.
 */
#include "sensorlessstartinggraph.h"

#include "draggablegraphedge.h"
#include "draggablegraphnode.h"
#include "draggablegraphshading.h"
#include "graphbinding.h"

#include "corvane.h"
#include "parameter.h"

using GraphBinding::bind;
using GraphBinding::detachAround;
using GraphBinding::differs;

namespace {

constexpr int MaxRpmRegister = 108;    // R, RPM
constexpr int SpinupTimeRegister = 109; // T, ms
constexpr int HoldTimeRegister = 110;   // H, ms

// Right edge of the time axis in seconds. Bands are cut off here even when a node lies further
// out.
constexpr double Domain = 2.0;
// Limits that let the nodes leave the plot.
constexpr double FarLimit = 1e6;

} // namespace

SensorlessStartingGraph::SensorlessStartingGraph(QWidget *parent)
    : DraggableGraph(parent, 460, 250, 40, 20)
{
    setWindowTitle(tr("Sensorless Starting Map"));
    holdDragging = false;
}

SensorlessStartingGraph::~SensorlessStartingGraph() = default;

Parameter *SensorlessStartingGraph::param(int address) const
{
    return device->getParameter(address);
}

double SensorlessStartingGraph::value(int address) const
{
    // Registers hold milliseconds and the plot shows seconds, so callers convert the two times by
    // 1000; the speed is used as it is.
    return device->getParameter(address)->getValue();
}

void SensorlessStartingGraph::initialize(Corvane *newDevice)
{
    device = newDevice;
    title = QStringLiteral("Sensorless Starting Map");
    setAxes(2, 50, QStringLiteral("Seconds"), 0, QStringLiteral("RPM"), 0, 10, 10);

    origin = addNode(0, 0, Qt::red, Qt::darkRed, true, true, false, false);
    hold = addNode(0, 0, Qt::red, Qt::darkRed, false, true, true, false);
    ramp = addNode(0, 0, Qt::red, Qt::darkRed, false, false, true, false);
    DraggableGraphEdge *alignmentEdge = addEdge(origin, hold, Qt::darkRed, 3);
    DraggableGraphEdge *rampEdge = addEdge(hold, ramp, Qt::darkRed, 3);
    // The axes stay as they are (2 s, 50 RPM) while the values may lie far beyond them: the
    // curve is drawn within the plot only, never across the title or the band labels, and a
    // node beyond it is reached through its row.
    const QRectF plot(0, -plotHeight(), plotWidth(), plotHeight());
    for (DraggableGraphNode *node : {hold, ramp})
        node->setDrawnWithin(plot);
    for (DraggableGraphEdge *edge : {alignmentEdge, rampEdge})
        edge->setDrawnWithin(plot);

    // The plot is still the nodes' limit here: the nodes start inside it and
    // the values they can show are written back.
    node1ParamChanged();
    // Runs after the hold node is placed, because the ramp node's x is measured from it.
    node2XParamChanged();
    node2YParamChanged();

    // Both nodes may stand beyond the axis later, so the same cut is applied here as in the update
    // slots.
    const double xHold = qMin(hold->getX(), Domain);
    const double xRamp = qMin(ramp->getX(), Domain);
    alignmentShading = addShading(0, 0, xHold, 50, QColor(255, 0, 0, 70),
                                  QStringLiteral("Alignment"), 0, 2.0 / 3.0);
    rampShading = addShading(xHold, 0, xRamp, 50, QColor(0, 0, 255, 70),
                             QStringLiteral("Autostart Ramp"), 2.0 / 3.0, 4.0 / 3.0);
    closedLoopShading = addShading(xRamp, 0, Domain, 50, QColor(0, 0, 0, 0),
                                   QStringLiteral("Closed Loop"), 4.0 / 3.0, 2);

    // Widened only after the first placement. From here on a node can stand at a value beyond the
    // plot, such as 3 s on the 2 s axis, instead of being held at the edge.
    ramp->setMaxY(FarLimit);
    ramp->setMaxX(FarLimit);
    hold->setMaxX(FarLimit);

    bind(device, &Corvane::stateReplaced, this, &SensorlessStartingGraph::placeAfresh);
    bind(param(HoldTimeRegister), &Parameter::valueChanged, this,
         &SensorlessStartingGraph::node1ParamChanged);
    bind(hold, &DraggableGraphNode::xChanged, this, &SensorlessStartingGraph::node1Moved);
    bind(hold, &DraggableGraphNode::clicked, this,
         &SensorlessStartingGraph::startDraggingHoldTime);
    bind(hold, &DraggableGraphNode::released, this,
         &SensorlessStartingGraph::stopDraggingHoldTime);
    bind(param(SpinupTimeRegister), &Parameter::valueChanged, this,
         &SensorlessStartingGraph::node2XParamChanged);
    bind(ramp, &DraggableGraphNode::xChanged, this, &SensorlessStartingGraph::node2XMoved);
    bind(param(MaxRpmRegister), &Parameter::valueChanged, this,
         &SensorlessStartingGraph::node2YParamChanged);
    bind(ramp, &DraggableGraphNode::yChanged, this, &SensorlessStartingGraph::node2YMoved);
    // The bands have their own bindings to the node moves, so they follow a drag and a register
    // change alike.
    bind(hold, &DraggableGraphNode::xChanged, this,
         &SensorlessStartingGraph::updateLeftRedShading);
    bind(hold, &DraggableGraphNode::xChanged, this,
         &SensorlessStartingGraph::updateAutostartRegenShading);
    bind(ramp, &DraggableGraphNode::xChanged, this,
         &SensorlessStartingGraph::updateAutostartRegenShading);
    bind(ramp, &DraggableGraphNode::xChanged, this,
         &SensorlessStartingGraph::updateClosedLoopShading);
}

void SensorlessStartingGraph::placeAfresh()
{
    // Where the nodes stood says nothing about a state that goes in whole: placed from the
    // model, writing nothing, before its values are announced.
    {
        const GraphBinding::Quiet quiet({hold, ramp});
        // From 0, inside the limits: a node moved to where it stands already is not moved at
        // all, and would keep a place outside its new limits.
        hold->resetXLimits(0, FarLimit);
        ramp->resetXLimits(0, FarLimit);
        hold->setXValue(0);
        ramp->setXValue(0);
        // The order matters: the hold node is placed first, its x becomes the ramp node's minimum,
        // and only then is the ramp node placed. With 500 ms and 1000 ms the nodes end at 0.5 s
        // and 1.5 s.
        hold->setValue(value(HoldTimeRegister) / 1000, 0);
        updateNode2MinX();
        ramp->setXValue((value(HoldTimeRegister) + value(SpinupTimeRegister)) / 1000);
        ramp->setYValue(value(MaxRpmRegister));
    }
    // Redrawn by hand because the nodes were moved quietly above.
    updateLeftRedShading();
    updateAutostartRegenShading();
    updateClosedLoopShading();
}

// Reads the hold time from its register, so callers must store it first. With a spin-up of 1000
// ms, a hold time going from 500 to 700 ms takes the ramp node from 1.5 s to 1.7 s. node2XMoved is
// detached because, until the ramp node has arrived, the gap between the nodes is not the spin-up
// time: 1.5 - 0.7 would read as 800 ms.
void SensorlessStartingGraph::carryRampWithHold()
{
    // The ramp node travels with the hold node: the spin-up time stays.
    detachAround(ramp, &DraggableGraphNode::xChanged, this, &SensorlessStartingGraph::node2XMoved,
                 [this] {
                     updateNode2MinX();
                     ramp->setXValue((value(HoldTimeRegister) + value(SpinupTimeRegister))
                                     / 1000);
                 });
}

void SensorlessStartingGraph::node1ParamChanged()
{
    const double h = value(HoldTimeRegister);
    // Nothing to do when the node already shows the register, as after a drag that node1Moved has
    // just stored.
    if (!differs(hold->getX() * 1000, h))
        return;
    hold->setValue(h / 1000, 0);
    Parameter *holdTime = param(HoldTimeRegister);
    // A limit may have held the node back, so the register receives the position actually reached.
    // This slot is detached meanwhile so that its own write does not call it again.
    detachAround(holdTime, &Parameter::valueChanged, this,
                 &SensorlessStartingGraph::node1ParamChanged,
                 [this, holdTime] { holdTime->setValue(hold->getX() * 1000); });
    carryRampWithHold();
}

void SensorlessStartingGraph::node1Moved()
{
    if (!differs(hold->getX() * 1000, value(HoldTimeRegister)))
        return;
    // Stored before the ramp node is carried along, since carryRampWithHold takes the new hold
    // time from the register.
    param(HoldTimeRegister)->setValue(hold->getX() * 1000);
    carryRampWithHold();
}

void SensorlessStartingGraph::node2XParamChanged()
{
    const double t = value(SpinupTimeRegister);
    // Compares absolute times: a spin-up of 1000 ms with the hold node at 0.5 s matches a ramp
    // node at 1.5 s, 1500 on both sides.
    if (!differs(ramp->getX() * 1000, t + 1000 * hold->getX()))
        return;
    // The minimum is refreshed first so that the ramp node is placed against the current hold
    // position, not an earlier one.
    updateNode2MinX();
    ramp->setXValue(value(SpinupTimeRegister) / 1000 + hold->getX());
    Parameter *spinup = param(SpinupTimeRegister);
    detachAround(spinup, &Parameter::valueChanged, this,
                 &SensorlessStartingGraph::node2XParamChanged, [this, spinup] {
                     // Takes the hold time off again, as the register stores the ramp's duration
                     // and not its end: (1.5 - 0.5) * 1000 = 1000.
                     spinup->setValue((ramp->getX() - hold->getX()) * 1000);
                 });
}

void SensorlessStartingGraph::node2YParamChanged()
{
    if (!differs(ramp->getY(), value(MaxRpmRegister)))
        return;
    ramp->setYValue(value(MaxRpmRegister));
    Parameter *rpm = param(MaxRpmRegister);
    // Same write-back as for the times, but without a factor, as the node's y is already in RPM.
    detachAround(rpm, &Parameter::valueChanged, this,
                 &SensorlessStartingGraph::node2YParamChanged,
                 [this, rpm] { rpm->setValue(ramp->getY()); });
}

void SensorlessStartingGraph::node2XMoved()
{
    // While the hold node is dragged, the ramp node moves only as its follower, and storing that
    // would alter a spin-up time the user has not touched.
    if (holdDragging)
        return;
    const double t = (ramp->getX() - hold->getX()) * 1000;
    if (differs(t, value(SpinupTimeRegister)))
        param(SpinupTimeRegister)->setValue(t);
}

void SensorlessStartingGraph::node2YMoved()
{
    if (holdDragging)
        return;
    if (differs(ramp->getY(), value(MaxRpmRegister)))
        param(MaxRpmRegister)->setValue(ramp->getY());
}

void SensorlessStartingGraph::updateNode2MinX()
{
    // Keeps the ramp from ending before the hold phase does, which would mean a negative spin-up
    // time.
    ramp->setMinX(hold->getX());
}

void SensorlessStartingGraph::startDraggingHoldTime()
{
    // Set from the hold node's click until its release; in between, node2XMoved and node2YMoved
    // store nothing.
    holdDragging = true;
}

void SensorlessStartingGraph::stopDraggingHoldTime()
{
    holdDragging = false;
}

void SensorlessStartingGraph::updateLeftRedShading()
{
    alignmentShading->setEndX(qMin(hold->getX(), Domain));
}

void SensorlessStartingGraph::updateAutostartRegenShading()
{
    // The start coincides with the end of the alignment band. With both nodes past 2 s, start and
    // end are both 2 and the band has no width.
    rampShading->setStartX(qMin(hold->getX(), Domain));
    rampShading->setEndX(qMin(ramp->getX(), Domain));
}

void SensorlessStartingGraph::updateClosedLoopShading()
{
    // Only the start moves; the end stays at the right edge given in initialize.
    closedLoopShading->setStartX(qMin(ramp->getX(), Domain));
}
