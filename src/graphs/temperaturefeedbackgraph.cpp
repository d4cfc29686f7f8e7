/*
 * Draws six voltages from consecutive registers as a curve over temperature, with one spinbox per
 * node. Data flows one way here, from a parameter to its node and on to its spinbox, except that a
 * value the node cannot take is replaced in the parameter. The six slots differ only in the index
 * and slot address they hand to followParameter, which does the work. initialize must run first,
 * since the slots use the device, nodes and spinboxes it sets up.
 */
#include "temperaturefeedbackgraph.h"

#include "draggablegraphnode.h"
#include "draggablegraphspinbox.h"
#include "graphbinding.h"

#include "corvane.h"
#include "parameter.h"

using GraphBinding::bind;
using GraphBinding::detachAround;
using GraphBinding::differs;

namespace {
// Registers of the sensor voltages at 0, 25, ... 125 degrees.
constexpr int FirstVoltageRegister = 93;
} // namespace

TemperatureFeedbackGraph::TemperatureFeedbackGraph(QWidget *parent)
    : DraggableGraph(parent, 460, 200, 40, 0)
{
    setWindowTitle(tr("Temperature Voltage Map"));
}

TemperatureFeedbackGraph::~TemperatureFeedbackGraph() = default;

// Also nullptr for a valid index until initialize has filled the array.
DraggableGraphNode *TemperatureFeedbackGraph::node(int index) const
{
    return index >= 0 && index < 6 ? nodes[index] : nullptr;
}

DraggableGraphSpinbox *TemperatureFeedbackGraph::spinbox(int index) const
{
    return index >= 0 && index < 6 ? spinboxes[index] : nullptr;
}

void TemperatureFeedbackGraph::initialize(Corvane *newDevice)
{
    device = newDevice;
    title = QStringLiteral("Temperature Voltage Map");
    setAxes(125, 5, QStringLiteral("Degrees Celsius"), 0, QStringLiteral("Volts"), 0, 5, 5);

    // Node i stands at 25 * i degrees, so node 5 lands on 125, the end of the x axis. All heights
    // start at 0 until the slots run below.
    for (int i = 0; i < 6; ++i)
        nodes[i] = addNode(25 * i, 0, Qt::red, Qt::darkRed, true, true, true, false);
    for (int i = 0; i < 5; ++i)
        addEdge(nodes[i], nodes[i + 1], Qt::darkRed, 3);
    for (int i = 0; i < 6; ++i)
        spinboxes[i] = addSpinbox(25 * i, 60, 25);
    for (int i = 0; i < 6; ++i) {
        spinboxes[i]->setSuffix(QStringLiteral(" ")
                                + device->getParameter(FirstVoltageRegister + i)->getUnits());
    }

    using Slot = void (TemperatureFeedbackGraph::*)();
    // The order matters: entry i is bound to register 93 + i, and that slot must pass the same i
    // to followParameter.
    const Slot followers[6] = {&TemperatureFeedbackGraph::node0ParamChanged,
                           &TemperatureFeedbackGraph::node1ParamChanged,
                           &TemperatureFeedbackGraph::node2ParamChanged,
                           &TemperatureFeedbackGraph::node3ParamChanged,
                           &TemperatureFeedbackGraph::node4ParamChanged,
                           &TemperatureFeedbackGraph::node5ParamChanged};
    // Every stored raw value counts, changed or not.
    for (int i = 0; i < 6; ++i) {
        bind(device->getParameter(FirstVoltageRegister + i), &Parameter::valueSet, this,
             followers[i]);
    }
    // The bindings only answer later stores, so each slot runs once here to bring in the values
    // already held.
    for (int i = 0; i < 6; ++i)
        (this->*followers[i])();
}

void TemperatureFeedbackGraph::followParameter(int index,
                                               void (TemperatureFeedbackGraph::*slot)())
{
    Parameter *p = device->getParameter(FirstVoltageRegister + index);
    DraggableGraphNode *n = nodes[index];
    // valueSet also comes for a repeated value, which ends here without touching node or spinbox.
    if (!differs(n->getY(), p->getValue()))
        return;
    // A voltage outside 0 ... 5 V is shown at the limit and the limit written back.
    n->setYValue(p->getValue());
    // The write-back would raise valueSet and enter this slot again, so the slot passed in must be
    // the one bound to p. With 6.2 stored, the node stops at 5, p receives 5 and the spinbox shows
    // 5.
    detachAround(p, &Parameter::valueSet, this, slot, [p, n] { p->setValue(n->getY()); });
    spinboxes[index]->setValue(n->getY());
}

void TemperatureFeedbackGraph::node0ParamChanged()
{
    followParameter(0, &TemperatureFeedbackGraph::node0ParamChanged);
}

void TemperatureFeedbackGraph::node1ParamChanged()
{
    followParameter(1, &TemperatureFeedbackGraph::node1ParamChanged);
}

void TemperatureFeedbackGraph::node2ParamChanged()
{
    followParameter(2, &TemperatureFeedbackGraph::node2ParamChanged);
}

void TemperatureFeedbackGraph::node3ParamChanged()
{
    followParameter(3, &TemperatureFeedbackGraph::node3ParamChanged);
}

void TemperatureFeedbackGraph::node4ParamChanged()
{
    followParameter(4, &TemperatureFeedbackGraph::node4ParamChanged);
}

void TemperatureFeedbackGraph::node5ParamChanged()
{
    followParameter(5, &TemperatureFeedbackGraph::node5ParamChanged);
}
