#pragma once

#include "draggablegraph.h"

class Corvane;
class Parameter;

// The throttle and brake map: input voltage (0 to 5 V) against output (0 to
// 100 %). Six throttle nodes stand for the start and max voltages, the
// deadband and the fault range; two brake nodes for the brake start and max
// voltages. Every node moves only in x and is bound both ways to its
// parameters.
class ThrottleGraph : public DraggableGraph
{
    Q_OBJECT
public:
    explicit ThrottleGraph(QWidget *parent = nullptr);
    ~ThrottleGraph() override;

    // Builds the map on the device model; called once, after the form is built.
    void initialize(Corvane *device);

    DraggableGraphNode *throttleNode(int index) const;
    DraggableGraphNode *brakeStartNode() const { return brakeStart; }
    DraggableGraphNode *brakeMaxNode() const { return brakeMax; }
    DraggableGraphShading *highFaultBand() const { return highFaultShading; }
    DraggableGraphShading *lowFaultBand() const { return lowFaultShading; }
    DraggableGraphShading *throttleActiveBand() const { return throttleActiveShading; }
    DraggableGraphShading *brakeActiveBand() const { return brakeActiveShading; }
    DraggableGraphShading *fullBrakeBand() const { return fullBrakeShading; }
    bool isThrottleDragging() const { return throttleDragging; }

public slots:
    void stopDraggingThrottleV();
    void startDraggingThrottleV();
    void node0ParamChanged();
    void node0Moved();
    void node1ParamChanged();
    void node1Moved();
    void node2ParamChanged();
    void node2Moved();
    void node3ParamChanged();
    void node3Moved();
    void node4ParamChanged();
    void node4Moved();
    void node5ParamChanged();
    void node5Moved();
    void sanitizeBrakingValues();
    void startDraggingBrakeV();
    void stopDraggingBrakeV();
    void updateBrakingNode1Value();
    void updateBrakingNode1Param();
    void updateBrakingNode2Value();
    void updateBrakingNode2Param();
    void updateFaultShading();
    void updateActiveShading();
    void updateBrakingShading();

private:
    Parameter *param(int address) const;
    double value(int address) const;
    // Places the model's state afresh, writing nothing (a whole state goes in).
    void placeAfresh();
    void placeThrottleNodes();
    void setThrottleNodeLimits();
    void placeFollowersOfMax();
    void placeFollowersOfStart();

    Corvane *device = nullptr;
    DraggableGraphNode *throttle[6] = {};
    DraggableGraphNode *brakeStart = nullptr;
    DraggableGraphNode *brakeMax = nullptr;
    DraggableGraphShading *highFaultShading = nullptr;
    DraggableGraphShading *lowFaultShading = nullptr;
    DraggableGraphShading *throttleActiveShading = nullptr;
    DraggableGraphShading *brakeActiveShading = nullptr;
    DraggableGraphShading *fullBrakeShading = nullptr;
    double throttleGap = 0.2;
    double brakeGap = 0.2;
    bool throttleDragging = false;
    // While a brake node is held, the spacing rule waits for its release.
    bool brakeDragging = false;
    // How deep the map's rules answer one another right now.
    int following = 0;
};

// Keeps the upper node at least gap above the lower one, moving the lower node
// down when the upper one has no room left.
void enforceNodeSpacing(DraggableGraphNode *lower, DraggableGraphNode *upper, double gap);
