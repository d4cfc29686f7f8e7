#pragma once

#include <QColor>
#include <QGraphicsItem>

// A coloured band beside a multi-thumb slider's track between two values.
// The item sits at the band's upper end.
class MultiSliderShading : public QGraphicsItem
{
public:
    MultiSliderShading(double lowerValue, double upperValue, const QColor &color, int lowerEnd,
                       int upperEnd);
    ~MultiSliderShading() override;

    // A value outside the slider's range is ignored: the band keeps that end.
    void setLowerValue(double value);
    void setUpperValue(double value);
    int lowerPixel() const { return lowerPx; }
    int upperPixel() const { return upperPx; }
    QColor getColor() const { return color; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

private:
    int lowerPx = 0;
    int upperPx = 0;
    int lowerEnd;
    int upperEnd;
    QColor color;
};
