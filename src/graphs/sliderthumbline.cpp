/*
 * Draws the connection between a moving thumb and a label that stays put. The constructor
 * registers the line with its thumb, which then calls updateLine after each move; only the start
 * point follows, the end is set once.
 */
#include "sliderthumbline.h"

#include "sliderthumb.h"

#include <QLineF>
#include <QPainter>

SliderThumbLine::SliderThumbLine(SliderThumb *thumb, int labelY, bool leftSide)
    : QGraphicsItem(nullptr), thumb(thumb), leftSide(leftSide), start(0, 0), end(0, 0)
{
    setAcceptedMouseButtons(Qt::NoButton);
    if (thumb)
        thumb->attachThumbLine(this);
    end.setX(leftSide ? -25 : 25);
    end.setY(labelY);
    updateLine();
}

SliderThumbLine::~SliderThumbLine() = default;

void SliderThumbLine::updateLine()
{
    if (!thumb)
        return;
    const QPointF origin = mapFromItem(thumb, 0, 0);
    // Has to come before start changes, because boundingRect is computed from it and the scene
    // must learn of the old area first.
    prepareGeometryChange();
    // 10 is half the thumb's width, so the line begins at its side edge.
    start = QPointF(origin.x() + (leftSide ? -10 : 10), origin.y());
}

QRectF SliderThumbLine::boundingRect() const
{
    if (!thumb)
        return QRectF();
    // Normalized because the label can lie above or below the thumb and on either side; the half
    // pixel covers the pen's width.
    return QRectF(start, end).normalized().adjusted(-0.5, -0.5, 0.5, 0.5);
}

void SliderThumbLine::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                            QWidget *widget)
{
    Q_UNUSED(option)
    Q_UNUSED(widget)
    if (!thumb)
        return;
    const QLineF line(start, end);
    if (qFuzzyCompare(line.length(), qreal(0.0)))
        return;
    painter->setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawLine(line);
    const int ex = int(end.x());
    const int ey = int(end.y());
    painter->drawLine(ex, ey, leftSide ? -30 : 30, ey);
}
