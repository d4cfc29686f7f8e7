#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QList>
#include <QObject>

class DraggableGraphEdge;

// A point of a curve editor that the user drags. Positions are graph units
// outside and scene pixels inside; each axis can be locked and is held inside
// pixel limits. A node that is not shown is an invisible anchor.
class DraggableGraphNode : public QObject, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)
public:
    DraggableGraphNode(double x, double y, bool lockX, bool lockY, bool shown, int domain,
                       int range, int plotWidth, int plotHeight, bool diamond,
                       const QColor &innerColor, const QColor &outerColor);
    ~DraggableGraphNode() override;

    void setValue(double x, double y);
    // A locked axis is unlocked for this one move; the limits still hold.
    void setXValue(double x);
    void setYValue(double y);
    double getX() const;
    double getY() const;
    double getMaxX() const;
    // These move the node inside the new limit first, clamped by the old limits.
    void setMaxX(double v);
    void setMinX(double v);
    void setMaxY(double v);
    // Sets the x limits as given, moving nothing: for an editor that places its nodes afresh
    // right after.
    void resetXLimits(double min, double max);
    bool isShown() const { return shown; }
    // Drawn, and taken by a press, only while it lies within the area (scene coordinates);
    // a null area, as after construction, lets it be drawn wherever it lies.
    void setDrawnWithin(const QRectF &sceneArea);
    void addEdge(DraggableGraphEdge *edge);
    QList<DraggableGraphEdge *> edges() const { return edgeList; }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

signals:
    void xChanged();
    void yChanged();
    void clicked();
    void released();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    // Where a requested position ends up: the locks and limits applied.
    QPointF limited(const QPointF &requested) const;
    double reachAlong(const QPointF &step) const;
    DraggableGraphNode *followerOf(const QPointF &moved);
    bool liesWhereDrawn() const;
    void takeOverDrag(QGraphicsSceneMouseEvent *event);
    void takeShortDrag(const QPointF &moved);

    // The other nodes under the press, topmost first, until the drag's direction is judged.
    QList<DraggableGraphNode *> lyingBelow;
    bool heldFromOther = false;
    QRectF drawnWithin;
    QList<DraggableGraphEdge *> edgeList;
    bool lockX;
    bool lockY;
    bool shown;
    bool diamond;
    int maxX;
    int minX;
    int minY;
    int maxY;
    int domain;
    int range;
    int plotWidth;
    int plotHeight;
    QColor innerColor;
    QColor outerColor;
};
