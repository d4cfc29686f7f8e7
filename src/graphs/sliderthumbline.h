#pragma once

#include <QGraphicsItem>
#include <QPointF>

class SliderThumb;

// A leader line from a thumb to a fixed label position beside the track,
// ending in a short horizontal stub.
class SliderThumbLine : public QGraphicsItem
{
public:
    SliderThumbLine(SliderThumb *thumb, int labelY, bool leftSide);
    ~SliderThumbLine() override;

    void updateLine();
    QPointF startPoint() const { return start; }
    QPointF endPoint() const { return end; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

private:
    SliderThumb *thumb;
    bool leftSide;
    QPointF start;
    QPointF end;
};
