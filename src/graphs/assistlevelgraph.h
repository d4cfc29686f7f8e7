#pragma once

#include "draggablegraph.h"

class Corvane;

// The motor power each of the nine pedal-assist levels asks for over the
// pedal cadence. Each level rises from its starting power at zero cadence to
// its full power where the pedal speed map ends and stays flat beyond. The
// ramp ends of levels 1, 5 and 9 and the start of level 9 can be dragged.
class AssistLevelGraph : public DraggableGraph
{
    Q_OBJECT
public:
    explicit AssistLevelGraph(QWidget *parent = nullptr);
    ~AssistLevelGraph() override;

    // Builds the nodes and lines on the device model; called once.
    void initialize(Corvane *device);

    // Nodes 1 to 27: ramp ends of levels 1 to 9, their flat ends at the right
    // edge, their starts at zero cadence.
    DraggableGraphNode *node(int number) const;
    DraggableGraphEdge *rampEdge(int level) const;
    DraggableGraphEdge *flatEdge(int level) const;
    int getNumAssistLevels() const { return numAssistLevels; }

public slots:
    void recalculateRPM(int value);
    void changeNumAssistLevels(const QString &numLevelsString);
    void updateNodesX();
    void updateNodesY();
    void node1XChanged();
    void node1YChanged();
    void node5XChanged();
    void node5YChanged();
    void node9XChanged();
    void node9YChanged();
    void node27YChanged();

private:
    double value(int address) const;
    QVector<double> levelPowers() const;
    void writeQuotient(int address, double numerator, double divisor);
    // Places the model's state afresh, writing nothing (a whole state goes in).
    void placeAfresh();
    QVector<QObject *> allNodes() const;
    void placeNodesX();
    void placeNodesY();
    void writeBackHeldX();
    void writeBackHeldY();
    void recolourLevel(int level, const QColor &color);

    Corvane *device = nullptr;
    DraggableGraphAxes *axes = nullptr;
    DraggableGraphNode *nodes[27] = {};
    DraggableGraphEdge *ramps[9] = {};
    DraggableGraphEdge *flats[9] = {};
    int numAssistLevels = 5;
    // While the values held at an axis end are written back.
    bool writingBack = false;
};
