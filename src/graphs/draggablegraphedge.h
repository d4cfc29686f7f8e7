#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QPointF>

class DraggableGraphNode;

// A line between two nodes; it stops short of visible nodes and reaches hidden
// anchors. It takes no mouse buttons.
class DraggableGraphEdge : public QGraphicsItem
{
public:
    DraggableGraphEdge(DraggableGraphNode *source, DraggableGraphNode *dest, const QColor &color,
                       int z);
    ~DraggableGraphEdge() override;

    void adjust();
    void setShown(bool shown);
    bool isShown() const { return shown; }
    DraggableGraphNode *sourceNode() const { return source; }
    DraggableGraphNode *destNode() const { return dest; }
    QColor getColor() const { return color; }
    // Recolouring in place keeps the nodes' edge lists from growing.
    void setColor(const QColor &color);
    // Drawn only within the area (scene coordinates); a null area, as after construction,
    // lets it be drawn whole.
    void setDrawnWithin(const QRectF &sceneArea);
    QPointF sourcePoint() const { return sourcePt; }
    QPointF destPoint() const { return destPt; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

private:
    DraggableGraphNode *source;
    DraggableGraphNode *dest;
    QPointF sourcePt;
    QPointF destPt;
    QColor color;
    bool shown = true;
    QRectF drawnWithin;
};
