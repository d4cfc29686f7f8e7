#include "assistlevelgraph.h"

#include "draggablegraphedge.h"
#include "draggablegraphnode.h"
#include "graphbinding.h"

#include "corvane.h"
#include "parameter.h"

#include <QVector>

#include <cmath>

using GraphBinding::bind;

namespace {

constexpr int MaxPhaseCurrentRegister = 71;
constexpr int ReferencePowerRegister = 122;
constexpr int OffsetRegister = 175; // percent of each level's power at zero cadence
constexpr int MapEndRegister = 176; // cadence of full power
constexpr int LowRegister = 219;
constexpr int MidRegister = 245;
constexpr int HighRegister = 250;

constexpr double Domain = 150.0;

// A node cannot stand below the cadence axis: a negative power is shown at 0.
double atOrAboveAxis(double y)
{
    return std::isfinite(y) && y > 0 ? y : 0.0;
}

} // namespace

AssistLevelGraph::AssistLevelGraph(QWidget *parent) : DraggableGraph(parent, 420, 250, 40, 0)
{
    setWindowTitle(tr("Assist Level Graph"));
    numAssistLevels = 5;
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

AssistLevelGraph::~AssistLevelGraph() = default;

DraggableGraphNode *AssistLevelGraph::node(int number) const
{
    return number >= 1 && number <= 27 ? nodes[number - 1] : nullptr;
}

DraggableGraphEdge *AssistLevelGraph::rampEdge(int level) const
{
    return level >= 1 && level <= 9 ? ramps[level - 1] : nullptr;
}

DraggableGraphEdge *AssistLevelGraph::flatEdge(int level) const
{
    return level >= 1 && level <= 9 ? flats[level - 1] : nullptr;
}

double AssistLevelGraph::value(int address) const
{
    return device->getParameter(address)->getValue();
}

QVector<double> AssistLevelGraph::levelPowers() const
{
    // The nine levels step in quarters between the low, middle and high setting.
    const double ref = value(ReferencePowerRegister);
    const double l = value(LowRegister) * ref;
    const double m = value(MidRegister) * ref;
    const double h = value(HighRegister) * ref;
    return {l,           (3 * l + m) / 4, (l + m) / 2,     (l + 3 * m) / 4, m,
            (3 * m + h) / 4, (m + h) / 2,     (m + 3 * h) / 4, h};
}

void AssistLevelGraph::initialize(Corvane *newDevice)
{
    device = newDevice;
    title = QStringLiteral("Assist Level Graph");
    axes = setAxes(150, 2000, QStringLiteral("Pedal Cadence (RPM)"), 0,
                   QStringLiteral("Power (W)"), 15, 10, 10);

    const QVector<double> powers = levelPowers();
    const double k = value(OffsetRegister) / 100;
    const double mapEnd = value(MapEndRegister);
    for (int i = 1; i <= 9; ++i) {
        const bool shown = i == 1 || i == 5 || i == 9;
        const double x = i == 1 ? mapEnd : nodes[0]->getX();
        nodes[i - 1] = addNode(x, atOrAboveAxis(powers[i - 1]), Qt::red, Qt::darkRed, false,
                               false, shown, false);
    }
    for (int i = 1; i <= 9; ++i) {
        nodes[8 + i] = addNode(Domain, nodes[i - 1]->getY(), Qt::red, Qt::darkRed, false, false,
                               false, false);
    }
    for (int i = 1; i <= 9; ++i) {
        nodes[17 + i] = addNode(0, atOrAboveAxis(powers[i - 1] * k), Qt::red, Qt::darkRed, true,
                                false, i == 9, false);
    }

    bind(device, &Corvane::stateReplaced, this, &AssistLevelGraph::placeAfresh);
    bind(device->getParameter(OffsetRegister), &Parameter::valueChanged, this,
         &AssistLevelGraph::updateNodesY);
    bind(device->getParameter(MapEndRegister), &Parameter::valueChanged, this,
         &AssistLevelGraph::updateNodesX);
    bind(device->getParameter(MaxPhaseCurrentRegister), &Parameter::valueChanged, this,
         &AssistLevelGraph::updateNodesX);
    for (int address : {ReferencePowerRegister, LowRegister, MidRegister, HighRegister}) {
        bind(device->getParameter(address), &Parameter::valueChanged, this,
             &AssistLevelGraph::updateNodesY);
    }
    bind(node(1), &DraggableGraphNode::xChanged, this, &AssistLevelGraph::node1XChanged);
    bind(node(5), &DraggableGraphNode::xChanged, this, &AssistLevelGraph::node5XChanged);
    bind(node(9), &DraggableGraphNode::xChanged, this, &AssistLevelGraph::node9XChanged);
    bind(node(1), &DraggableGraphNode::yChanged, this, &AssistLevelGraph::node1YChanged);
    bind(node(5), &DraggableGraphNode::yChanged, this, &AssistLevelGraph::node5YChanged);
    bind(node(9), &DraggableGraphNode::yChanged, this, &AssistLevelGraph::node9YChanged);
    bind(node(27), &DraggableGraphNode::yChanged, this, &AssistLevelGraph::node27YChanged);

    for (int i = 1; i <= 9; ++i) {
        const QColor color = i == 1 || i == 5 || i == 9 ? Qt::darkGreen : Qt::black;
        ramps[i - 1] = addEdge(node(18 + i), node(i), color, 3);
    }
    for (int i = 1; i <= 9; ++i) {
        const QColor color = i == 1 || i == 5 || i == 9 ? Qt::darkGreen : Qt::black;
        flats[i - 1] = addEdge(node(i), node(9 + i), color, 3);
    }
    changeNumAssistLevels(QString::number(numAssistLevels));

    updateNodesX();
    updateNodesY();
}

void AssistLevelGraph::recalculateRPM(int value)
{
    Q_UNUSED(value)
    updateNodesX();
}

void AssistLevelGraph::recolourLevel(int level, const QColor &color)
{
    // The lines are recoloured in place: replacing them would leave the old
    // ones in their nodes' edge lists, growing with every change of the count.
    ramps[level - 1]->setColor(color);
    ramps[level - 1]->setZValue(3);
    flats[level - 1]->setColor(color);
    flats[level - 1]->setZValue(3);
}

void AssistLevelGraph::changeNumAssistLevels(const QString &numLevelsString)
{
    numAssistLevels = numLevelsString.toInt();
    QList<int> transparent;
    QList<int> black;
    switch (numAssistLevels) {
    case 3:
        transparent = {2, 3, 4, 6, 7, 8};
        break;
    case 4:
        transparent = {2, 3, 4, 6, 8};
        black = {7};
        break;
    case 5:
        transparent = {2, 4, 6, 8};
        black = {3, 7};
        break;
    case 9:
        black = {2, 3, 4, 6, 7, 8};
        break;
    default:
        break;
    }
    for (int level = 1; level <= 9; ++level) {
        if (transparent.contains(level))
            recolourLevel(level, Qt::transparent);
        else if (black.contains(level))
            recolourLevel(level, Qt::black);
    }
    for (int level : {1, 5, 9})
        recolourLevel(level, Qt::darkGreen);
}

QVector<QObject *> AssistLevelGraph::allNodes() const
{
    QVector<QObject *> all;
    for (DraggableGraphNode *n : nodes)
        all << n;
    return all;
}

void AssistLevelGraph::placeNodesX()
{
    node(1)->setXValue(value(MapEndRegister));
    for (int i = 2; i <= 9; ++i)
        node(i)->setXValue(node(1)->getX());
}

void AssistLevelGraph::placeNodesY()
{
    const QVector<double> powers = levelPowers();
    for (int i = 1; i <= 9; ++i)
        node(18 + i)->setYValue(powers[i - 1] * value(OffsetRegister) / 100);
    for (int i = 1; i <= 9; ++i)
        node(i)->setYValue(powers[i - 1]);
    for (int i = 1; i <= 9; ++i)
        node(9 + i)->setYValue(node(i)->getY());
}

// Placed without the nodes' signals: only the user's drag of a node writes through them.
void AssistLevelGraph::updateNodesX()
{
    {
        const GraphBinding::Quiet quiet(allNodes());
        placeNodesX();
    }
    writeBackHeldX();
}

void AssistLevelGraph::updateNodesY()
{
    {
        const GraphBinding::Quiet quiet(allNodes());
        placeNodesY();
    }
    writeBackHeldY();
}

// A value beyond the axes is shown at the axis end, and that end is written back: judged on
// the values as they are, whether or not a node moved to get there, so that the same values
// always come to the same.
void AssistLevelGraph::writeBackHeldX()
{
    if (writingBack)
        return;
    writingBack = true;
    if (GraphBinding::differs(node(1)->getX(), value(MapEndRegister)))
        node1XChanged();
    writingBack = false;
}

void AssistLevelGraph::writeBackHeldY()
{
    // Each write places the nodes again with the new value, but writes no more: an axis end
    // written in the decimals may still lie a little beyond the axis.
    if (writingBack)
        return;
    writingBack = true;
    const auto held = [this](int number, int level) {
        const double power = levelPowers()[level - 1];
        return std::isfinite(power) && GraphBinding::differs(node(number)->getY(), power);
    };
    if (held(1, 1))
        node1YChanged();
    if (held(5, 5))
        node5YChanged();
    if (held(9, 9))
        node9YChanged();
    const double offsetPower = levelPowers()[8] * value(OffsetRegister) / 100;
    if (std::isfinite(offsetPower) && GraphBinding::differs(node(27)->getY(), offsetPower))
        node27YChanged();
    writingBack = false;
}

void AssistLevelGraph::placeAfresh()
{
    // Where the nodes stood says nothing about a state that goes in whole: placed from the
    // model, writing nothing, before its values are announced.
    const GraphBinding::Quiet quiet(allNodes());
    placeNodesX();
    placeNodesY();
}

void AssistLevelGraph::writeQuotient(int address, double numerator, double divisor)
{
    // The reference power is 0 until the controller has been read: a quotient
    // that is not a number would store garbage, so nothing is written.
    if (divisor == 0)
        return;
    const double quotient = numerator / divisor;
    if (!std::isfinite(quotient))
        return;
    device->getParameter(address)->setValue(quotient);
}

void AssistLevelGraph::node1XChanged()
{
    device->getParameter(MapEndRegister)->setValue(node(1)->getX());
}

void AssistLevelGraph::node1YChanged()
{
    writeQuotient(LowRegister, node(1)->getY(), value(ReferencePowerRegister));
}

void AssistLevelGraph::node5XChanged()
{
    device->getParameter(MapEndRegister)->setValue(node(5)->getX());
}

void AssistLevelGraph::node5YChanged()
{
    writeQuotient(MidRegister, node(5)->getY(), value(ReferencePowerRegister));
}

void AssistLevelGraph::node9XChanged()
{
    device->getParameter(MapEndRegister)->setValue(node(9)->getX());
}

void AssistLevelGraph::node9YChanged()
{
    if (node(9)->getY() > 0)
        writeQuotient(HighRegister, node(9)->getY(), value(ReferencePowerRegister));
}

void AssistLevelGraph::node27YChanged()
{
    const double levelNine = value(HighRegister) * value(ReferencePowerRegister);
    if (levelNine == 0)
        return;
    const double percent = node(27)->getY() / levelNine * 100;
    if (std::isfinite(percent))
        device->getParameter(OffsetRegister)->setValue(percent);
}
