#pragma once

#include <QGraphicsItem>
#include <QString>

class MultiSlider;

// The scale of a multi-thumb slider: the track line, nine ticks and the two
// end labels with their units.
class SliderTrack : public QGraphicsItem
{
public:
    SliderTrack(MultiSlider *slider, int lowerEnd, int upperEnd, const QString &units);
    ~SliderTrack() override;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

private:
    MultiSlider *slider;
    int lowerEnd;
    int upperEnd;
    QString units;
};
