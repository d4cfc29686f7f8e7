#pragma once

#include "draggablegraph.h"

class Corvane;
class Parameter;

// The sensorless start as motor speed over time: an alignment phase at zero
// speed, a ramp up to the autostart speed, closed-loop running after that.
// The hold node sets the alignment hold time; the ramp node the spin-up time
// and the end speed of the ramp.
class SensorlessStartingGraph : public DraggableGraph
{
    Q_OBJECT
public:
    explicit SensorlessStartingGraph(QWidget *parent = nullptr);
    ~SensorlessStartingGraph() override;

    // Builds the map on the device model; called once, after the form is built.
    void initialize(Corvane *device);

    DraggableGraphNode *originNode() const { return origin; }
    DraggableGraphNode *holdNode() const { return hold; }
    DraggableGraphNode *rampNode() const { return ramp; }
    DraggableGraphShading *alignmentBand() const { return alignmentShading; }
    DraggableGraphShading *autostartRampBand() const { return rampShading; }
    DraggableGraphShading *closedLoopBand() const { return closedLoopShading; }
    bool isHoldDragging() const { return holdDragging; }

public slots:
    void stopDraggingHoldTime();
    void startDraggingHoldTime();
    void node1ParamChanged();
    void node1Moved();
    void node2XParamChanged();
    void node2YParamChanged();
    void node2XMoved();
    void node2YMoved();
    void updateNode2MinX();
    void updateLeftRedShading();
    void updateAutostartRegenShading();
    void updateClosedLoopShading();

private:
    Parameter *param(int address) const;
    double value(int address) const;
    // Places the model's state afresh, writing nothing (a whole state goes in).
    void placeAfresh();
    void carryRampWithHold();

    Corvane *device = nullptr;
    DraggableGraphNode *origin = nullptr;
    DraggableGraphNode *hold = nullptr;
    DraggableGraphNode *ramp = nullptr;
    DraggableGraphShading *alignmentShading = nullptr;
    DraggableGraphShading *rampShading = nullptr;
    DraggableGraphShading *closedLoopShading = nullptr;
    bool holdDragging = false;
};
