#include "draggablegraphnode.h"

#include "draggablegraphedge.h"

#include <QApplication>
#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QStyleOptionGraphicsItem>

#include <cmath>

namespace {
constexpr double HalfDiagonal = 9.899494936611665; // 7 * sqrt(2)
}

DraggableGraphNode::DraggableGraphNode(double x, double y, bool lockX, bool lockY, bool shown,
                                       int domain, int range, int plotWidth, int plotHeight,
                                       bool diamond, const QColor &innerColor,
                                       const QColor &outerColor)
    : lockX(lockX || !shown), lockY(lockY || !shown), shown(shown), diamond(diamond),
      maxX(plotWidth), minX(0), minY(-plotHeight), maxY(0), domain(domain), range(range),
      plotWidth(plotWidth), plotHeight(plotHeight), innerColor(innerColor),
      outerColor(outerColor)
{
    setFlag(ItemIsMovable);
    // Placed before position changes are routed through itemChange: the first
    // position is taken as given, without limits and without signals.
    setValue(x, y);
    setFlag(ItemSendsGeometryChanges);
    setCacheMode(DeviceCoordinateCache);
    setCursor(shown && !(this->lockX && this->lockY) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setZValue(2);
}

DraggableGraphNode::~DraggableGraphNode() = default;

void DraggableGraphNode::setValue(double x, double y)
{
    setPos(x * plotWidth / domain, -y * plotHeight / range);
}

void DraggableGraphNode::setXValue(double x)
{
    const bool locked = lockX;
    lockX = false;
    setPos(x * plotWidth / domain, pos().y());
    lockX = locked;
}

void DraggableGraphNode::setYValue(double y)
{
    const bool locked = lockY;
    lockY = false;
    setPos(pos().x(), -y * plotHeight / range);
    lockY = locked;
}

double DraggableGraphNode::getX() const
{
    return pos().x() * domain / plotWidth;
}

double DraggableGraphNode::getY() const
{
    return -(pos().y() * range / plotHeight);
}

double DraggableGraphNode::getMaxX() const
{
    return double(maxX) * domain / plotWidth;
}

void DraggableGraphNode::setMaxX(double v)
{
    if (getX() > v)
        setValue(v, getY());
    maxX = int(v * plotWidth / domain);
}

void DraggableGraphNode::setMinX(double v)
{
    if (v > getX())
        setValue(v, getY());
    minX = int(v * plotWidth / domain);
}

void DraggableGraphNode::resetXLimits(double min, double max)
{
    minX = int(min * plotWidth / domain);
    maxX = int(max * plotWidth / domain);
}

void DraggableGraphNode::setMaxY(double v)
{
    if (getY() > v)
        setValue(getX(), v);
    minY = int(-v * plotHeight / range);
}

void DraggableGraphNode::setDrawnWithin(const QRectF &sceneArea)
{
    drawnWithin = sceneArea;
    update();
}

bool DraggableGraphNode::liesWhereDrawn() const
{
    return drawnWithin.isNull() || drawnWithin.contains(scenePos());
}

void DraggableGraphNode::addEdge(DraggableGraphEdge *edge)
{
    edgeList << edge;
    edge->adjust();
}

QRectF DraggableGraphNode::boundingRect() const
{
    // A diamond's corners reach 9.9 pixels out; its hit area must lie inside.
    if (diamond)
        return QRectF(-10, -10, 20, 20);
    return QRectF(-9, -9, 16, 16);
}

QPainterPath DraggableGraphNode::shape() const
{
    QPainterPath path;
    if (!liesWhereDrawn())
        return path;
    if (diamond) {
        path.moveTo(-HalfDiagonal, 0);
        path.lineTo(0, HalfDiagonal);
        path.lineTo(HalfDiagonal, 0);
        path.lineTo(0, -HalfDiagonal);
        path.closeSubpath();
    } else {
        path.addRect(-7, -7, 14, 14);
    }
    return path;
}

void DraggableGraphNode::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                               QWidget *widget)
{
    Q_UNUSED(widget)
    if (!shown || !liesWhereDrawn())
        return;
    QRadialGradient gradient(-3, -3, 10);
    if (option->state & QStyle::State_Sunken) {
        gradient.setCenter(3, 3);
        gradient.setFocalPoint(3, 3);
        gradient.setColorAt(1, innerColor.lighter(120));
        gradient.setColorAt(0, outerColor.lighter(120));
    } else {
        gradient.setColorAt(0, innerColor);
        gradient.setColorAt(1, outerColor);
    }
    painter->setBrush(gradient);
    painter->setPen(QPen(Qt::black, 0));
    painter->drawEllipse(QRectF(-5, -5, 10, 10));
}

QPointF DraggableGraphNode::limited(const QPointF &p) const
{
    const QPointF current = pos();
    double x;
    if (lockX)
        x = current.x();
    else if (p.x() < minX)
        x = minX;
    else
        x = qMin(p.x(), double(maxX));
    double y;
    if (lockY)
        y = current.y();
    else if (p.y() > maxY)
        y = maxY;
    else
        y = qMax(p.y(), double(minY));
    return QPointF(x, y);
}

double DraggableGraphNode::reachAlong(const QPointF &step) const
{
    // How far the node follows the step, along it. A limit is a whole pixel while the node
    // may stand between two, so a node at its limit can still go a part of a pixel, or even
    // back to the limit: it does not follow the step.
    const double length = std::hypot(step.x(), step.y());
    if (length == 0)
        return 0;
    const QPointF moved = limited(pos() + step) - pos();
    return (moved.x() * step.x() + moved.y() * step.y()) / length;
}

DraggableGraphNode *DraggableGraphNode::followerOf(const QPointF &moved)
{
    // The first node from the top that follows the drag's main direction by a pixel at least.
    const QPointF along = qAbs(moved.x()) >= qAbs(moved.y()) ? QPointF(moved.x(), 0)
                                                             : QPointF(0, moved.y());
    QList<DraggableGraphNode *> candidates = lyingBelow;
    candidates.prepend(this);
    lyingBelow.clear();
    for (DraggableGraphNode *node : candidates) {
        if (node->reachAlong(along) >= 1.0)
            return node;
    }
    return this;
}

QVariant DraggableGraphNode::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemPositionChange)
        return limited(value.toPointF());
    if (change == ItemPositionHasChanged) {
        const QList<DraggableGraphEdge *> attached = edgeList;
        for (DraggableGraphEdge *edge : attached)
            edge->adjust();
        // The cached picture does not know whether the node has left its area.
        if (!drawnWithin.isNull())
            update();
        emit xChanged();
        emit yChanged();
    }
    return QGraphicsItem::itemChange(change, value);
}

void DraggableGraphNode::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // Nodes lie on one another (a fault node on the max it follows, a ramp's end on the end of
    // the hold, an invisible anchor on a level's end): the topmost takes the press, and the
    // drag goes to the first of them, from the top, that can follow its main direction.
    lyingBelow.clear();
    if (scene() && event->button() == Qt::LeftButton) {
        const QList<QGraphicsItem *> under =
            scene()->items(event->scenePos(), Qt::IntersectsItemShape, Qt::DescendingOrder);
        for (QGraphicsItem *item : under) {
            auto *other = dynamic_cast<DraggableGraphNode *>(item);
            if (other && other != this)
                lyingBelow << other;
        }
    }
    emit clicked();
    update();
    QGraphicsItem::mousePressEvent(event);
}

void DraggableGraphNode::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (!lyingBelow.isEmpty()) {
        // The drag goes to the node that can follow where the hand goes, judged over the
        // drag's first few pixels: its first pixel may go aside (a level drag's first move can
        // be a pixel up), and the node pressed would keep a drag that it follows by that pixel
        // alone. Until then the node stays where it was pressed.
        const QPointF moved = event->scenePos() - event->buttonDownScenePos(Qt::LeftButton);
        if (moved.manhattanLength() < QApplication::startDragDistance())
            return;
        DraggableGraphNode *follower = followerOf(moved);
        if (follower != this) {
            // Let go as on a release, before the other is taken, as on a press.
            emit released();
            update();
            follower->takeOverDrag(event);
            return;
        }
    }
    QGraphicsItem::mouseMoveEvent(event);
}

void DraggableGraphNode::takeOverDrag(QGraphicsSceneMouseEvent *event)
{
    grabMouse();
    heldFromOther = true;
    emit clicked();
    update();
    QGraphicsItem::mouseMoveEvent(event);
}

void DraggableGraphNode::takeShortDrag(const QPointF &moved)
{
    emit clicked();
    setPos(pos() + moved);
    emit released();
    update();
}

void DraggableGraphNode::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (!lyingBelow.isEmpty() && event->button() == Qt::LeftButton) {
        // A drag shorter than the few pixels it is judged over goes, once let go, to the node
        // that follows it, by the whole of it: a short drag is a fine adjustment, not a click.
        const QPointF moved = event->scenePos() - event->buttonDownScenePos(Qt::LeftButton);
        if (!moved.isNull()) {
            DraggableGraphNode *follower = followerOf(moved);
            if (follower == this) {
                setPos(pos() + moved);
            } else {
                emit released();
                update();
                follower->takeShortDrag(moved);
                QGraphicsItem::mouseReleaseEvent(event);
                return;
            }
        }
    }
    lyingBelow.clear();
    emit released();
    update();
    QGraphicsItem::mouseReleaseEvent(event);
    if (heldFromOther) {
        heldFromOther = false;
        // A grab taken over is not let go by the scene when the button comes up.
        if (scene() && scene()->mouseGrabberItem() == this)
            ungrabMouse();
    }
}
