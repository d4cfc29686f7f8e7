/*
 * Paints a translucent or solid band between two values of a slider. The setters turn values into
 * whole-pixel track positions, and paint uses only the difference between them, because the item
 * itself is moved to the upper value.
 */
#include "multislidershading.h"

#include "multislider.h"

#include <QPainter>

MultiSliderShading::MultiSliderShading(double lowerValue, double upperValue, const QColor &color,
                                       int lowerEnd, int upperEnd)
    : QGraphicsItem(nullptr), lowerEnd(lowerEnd), upperEnd(upperEnd), color(color)
{
    setZValue(1);
    setLowerValue(lowerValue);
    setUpperValue(upperValue);
    setAcceptedMouseButtons(Qt::NoButton);
}

MultiSliderShading::~MultiSliderShading() = default;

void MultiSliderShading::setLowerValue(double value)
{
    prepareGeometryChange();
    // Both ends of the range are accepted; the stored pixel changes only after this test.
    if (value < lowerEnd || value > upperEnd)
        return;
    lowerPx = int(MultiSlider::valueToY(value, lowerEnd, upperEnd));
}

void MultiSliderShading::setUpperValue(double value)
{
    prepareGeometryChange();
    if (value < lowerEnd || value > upperEnd)
        return;
    const double y = MultiSlider::valueToY(value, lowerEnd, upperEnd);
    upperPx = int(y);
    setY(y);
}

QRectF MultiSliderShading::boundingRect() const
{
    return QRectF(-30, -220, 60, 240);
}

void MultiSliderShading::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                               QWidget *widget)
{
    Q_UNUSED(option)
    Q_UNUSED(widget)
    painter->setPen(Qt::NoPen);
    // Local y 0 is the upper value. With a range of 0 to 50 and values 10 and 30, the pixels are
    // -40 and -120, so the rectangle runs from row 0 to row 79: 80 rows, as QRect corners are
    // inclusive.
    painter->setBrush(QBrush(color, Qt::SolidPattern));
    // Values given the other way round cover the same span.
    painter->drawRect(
        QRect(QPoint(-10, 0), QPoint(9, lowerPx - upperPx - 1)).normalized());
}
