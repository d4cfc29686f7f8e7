/*
 * Draws a straight line between two nodes and keeps its ends in step with them. The constructor
 * registers the edge with both nodes, which call adjust again when they move; adjust stores the
 * end points that boundingRect and paint read. The edge does not own its nodes.
 */
#include "draggablegraphedge.h"

#include "draggablegraphnode.h"

#include <QLineF>
#include <QPainter>

DraggableGraphEdge::DraggableGraphEdge(DraggableGraphNode *source, DraggableGraphNode *dest,
                                       const QColor &color, int z)
    : source(source), dest(dest), color(color)
{
    setAcceptedMouseButtons(Qt::NoButton);
    // The node's addEdge calls adjust at once, so source and dest must both be set by then, as the
    // initialiser list ensures.
    if (source)
        source->addEdge(this);
    if (dest)
        dest->addEdge(this);
    shown = true;
    setZValue(z);
    adjust();
}

DraggableGraphEdge::~DraggableGraphEdge() = default;

void DraggableGraphEdge::adjust()
{
    if (!source || !dest)
        return;
    const QPointF p1 = mapFromItem(source, 0, 0);
    const QPointF p2 = mapFromItem(dest, 0, 0);
    const QLineF line(p1, p2);
    const qreal length = line.length();
    prepareGeometryChange();
    // The offset is 6 pixels along the line: for dx 30 and dy -40, length 50, it is (3.6, -4.8).
    // Ends 10 pixels apart or less collapse into one point, which paint skips.
    if (length > 10) {
        const QPointF offset((line.dx() * 6) / length, (line.dy() * 6) / length);
        sourcePt = source->isShown() ? p1 + offset : p1;
        destPt = dest->isShown() ? p2 - offset : p2;
    } else {
        sourcePt = destPt = p1;
    }
}

void DraggableGraphEdge::setShown(bool newShown)
{
    // Stops only the painting: the item stays in the scene and adjust keeps its ends current.
    shown = newShown;
    update();
}

void DraggableGraphEdge::setColor(const QColor &newColor)
{
    color = newColor;
    update();
}

void DraggableGraphEdge::setDrawnWithin(const QRectF &sceneArea)
{
    drawnWithin = sceneArea;
    update();
}

QRectF DraggableGraphEdge::boundingRect() const
{
    if (!source || !dest)
        return QRectF();
    // A dest left of or above source gives a negative size, hence normalized; the 2 pixels are
    // half the pen's width.
    return QRectF(sourcePt, QSizeF(destPt.x() - sourcePt.x(), destPt.y() - sourcePt.y()))
        .normalized()
        .adjusted(-2, -2, 2, 2);
}

void DraggableGraphEdge::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                               QWidget *widget)
{
    Q_UNUSED(option)
    Q_UNUSED(widget)
    if (!source || !dest || !shown)
        return;
    const QLineF line(sourcePt, destPt);
    if (qFuzzyCompare(line.length(), qreal(0.0)))
        return;
    if (!drawnWithin.isNull())
        painter->setClipRect(mapRectFromScene(drawnWithin), Qt::IntersectClip);
    painter->setPen(QPen(color, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawLine(line);
}
