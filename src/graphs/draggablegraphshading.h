#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QString>

// A translucent band that marks a region of a curve editor, with a label in
// the view's label strip and a leader line from the label to the band.
class DraggableGraphShading : public QGraphicsItem
{
public:
    DraggableGraphShading(double startX, double startY, double endX, double endY,
                          const QColor &color, const QString &label, double labelLeft,
                          double labelRight, int domain, int range, int plotWidth,
                          int plotHeight, int labelBand);
    ~DraggableGraphShading() override;

    // Values outside the axes are ignored: the band keeps its old edge.
    void setStartX(double x);
    void setStartY(double y);
    void setEndX(double x);
    void setEndY(double y);
    int startXPixel() const { return startX; }
    int startYPixel() const { return startY; }
    int endXPixel() const { return endX; }
    int endYPixel() const { return endY; }
    QColor getColor() const { return color; }
    QString getLabel() const { return label; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

private:
    int startX = 0;
    int startY = 0;
    int endX = 0;
    int endY = 0;
    int domain;
    int range;
    int plotWidth;
    int plotHeight;
    int labelBand;
    QColor color;
    QString label;
    QString fontFamily;
    QString titleFontFamily;
    int labelLeft;
    int labelRight;
};
