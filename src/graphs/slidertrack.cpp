/*
 * Paints the fixed scale of a slider, from the range and units given at construction; nothing here
 * changes afterwards.
 */
#include "slidertrack.h"

#include <QPainter>

SliderTrack::SliderTrack(MultiSlider *slider, int lowerEnd, int upperEnd, const QString &units)
    : slider(slider), lowerEnd(lowerEnd), upperEnd(upperEnd), units(units)
{
    setAcceptedMouseButtons(Qt::NoButton);
    // Lowest layer: bands use 1 and thumbs 2, so both cover the track.
    setZValue(0);
}

SliderTrack::~SliderTrack() = default;

QRectF SliderTrack::boundingRect() const
{
    return QRectF(-30, -220, 60, 240);
}

void SliderTrack::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                        QWidget *widget)
{
    Q_UNUSED(option)
    Q_UNUSED(widget)
    painter->setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawLine(0, 0, 0, -200);
    painter->setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Each step is a tenth of the range, 5 for a range of 0 to 50. The ends themselves get labels,
    // not ticks.
    for (int y = -20; y >= -180; y -= 20)
        painter->drawLine(-5, y, 5, y);

    painter->setFont(QFont(QStringLiteral("Liberation Mono"), 10, 75, false));
    const QString upper = QString::number(upperEnd) + units;
    const QString lower = QString::number(lowerEnd) + units;
    // Centres the text by estimate, counting 8 pixels per character: three characters start at x
    // -12.
    painter->drawText(QPointF(-4 * upper.length(), -205), upper);
    painter->drawText(QPointF(-4 * lower.length(), 15), lower);
}
