#pragma once

#include "draggablegraph.h"

class Corvane;

// The motor temperature sensor's calibration curve: the sensor voltage at 0,
// 25, 50, 75, 100 and 125 degrees Celsius. The nodes follow their parameters
// and cannot be dragged; the values are edited in the tab's rows.
class TemperatureFeedbackGraph : public DraggableGraph
{
    Q_OBJECT
public:
    explicit TemperatureFeedbackGraph(QWidget *parent = nullptr);
    ~TemperatureFeedbackGraph() override;

    // Builds the curve on the device model; called once, after the form is built.
    void initialize(Corvane *device);

    DraggableGraphNode *node(int index) const;
    DraggableGraphSpinbox *spinbox(int index) const;

public slots:
    void node0ParamChanged();
    void node1ParamChanged();
    void node2ParamChanged();
    void node3ParamChanged();
    void node4ParamChanged();
    void node5ParamChanged();

private:
    void followParameter(int index, void (TemperatureFeedbackGraph::*slot)());

    Corvane *device = nullptr;
    DraggableGraphNode *nodes[6] = {};
    DraggableGraphSpinbox *spinboxes[6] = {};
};
