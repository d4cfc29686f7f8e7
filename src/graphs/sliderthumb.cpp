/*
 * Lets the user drag a value along a slider's track. The position is the only store of the value:
 * thumbValue and setThumbValue convert to and from y. Once the constructor has switched on
 * geometry changes, drags and setThumbValue alike pass through itemChange, which first clamps the
 * requested place and, after the move, updates the attached lines and emits positionChanged.
 */
#include "sliderthumb.h"

#include "multislider.h"
#include "sliderthumbline.h"

#include <QCursor>
#include <QPainter>
#include <QRadialGradient>
#include <QStyleOptionGraphicsItem>

SliderThumb::SliderThumb(MultiSlider *slider, double value, int lowerEnd, int upperEnd)
    : QObject(nullptr), QGraphicsItem(nullptr), slider(slider), lowerEnd(lowerEnd),
      upperEnd(upperEnd)
{
    setFlag(ItemIsMovable);
    // Placed before position changes pass through itemChange.
    setThumbValue(value);
    setFlag(ItemSendsGeometryChanges);
    setCacheMode(DeviceCoordinateCache);
    setCursor(Qt::PointingHandCursor);
    setZValue(2);
    setMin(lowerEnd);
    setMax(upperEnd);
}

SliderThumb::~SliderThumb() = default;

double SliderThumb::thumbValue() const
{
    return MultiSlider::yToValue(pos().y(), lowerEnd, upperEnd);
}

void SliderThumb::setThumbValue(double value)
{
    setPos(0, MultiSlider::valueToY(value, lowerEnd, upperEnd));
}

double SliderThumb::minVal() const
{
    // Integer arithmetic drops the fraction. With a range of 0 to 50 and a limit at y -50, this is
    // 0 + (-50 * -50) / 200 = 12, not 12.5.
    return double(lowerEnd + ((lowerEnd - upperEnd) * lowerLimit) / 200);
}

double SliderThumb::maxVal() const
{
    return double(lowerEnd + ((lowerEnd - upperEnd) * upperLimit) / 200);
}

void SliderThumb::setMin(double value)
{
    // The thumb is moved before the new limit is stored, so this move is still clamped by the old
    // limits and reaches listeners as a normal position change.
    if (value > thumbValue())
        setThumbValue(value);
    lowerLimit = int(MultiSlider::valueToY(value, lowerEnd, upperEnd));
}

void SliderThumb::setMax(double value)
{
    if (thumbValue() > value)
        setThumbValue(value);
    upperLimit = int(MultiSlider::valueToY(value, lowerEnd, upperEnd));
}

void SliderThumb::attachThumbLine(SliderThumbLine *line)
{
    // The list is what itemChange walks on later moves; the immediate update places the line at
    // the thumb's present position.
    lines << line;
    line->updateLine();
}

QRectF SliderThumb::boundingRect() const
{
    return QRectF(-21, -6, 42, 12);
}

QPainterPath SliderThumb::shape() const
{
    // Only the drawn body takes the mouse; the bounding rectangle is wider than that.
    QPainterPath path;
    path.addRect(-10, -5, 20, 10);
    return path;
}

void SliderThumb::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                        QWidget *widget)
{
    Q_UNUSED(widget)
    QRadialGradient gradient(-3, -3, 10);
    // While pressed, the highlight shifts to the opposite corner and the two colours swap, which
    // makes the thumb look pushed in.
    if (option->state & QStyle::State_Sunken) {
        gradient.setCenter(3, 3);
        gradient.setFocalPoint(3, 3);
        gradient.setColorAt(1, QColor(Qt::red).lighter(120));
        gradient.setColorAt(0, QColor(Qt::darkRed).lighter(120));
    } else {
        gradient.setColorAt(0, Qt::red);
        gradient.setColorAt(1, Qt::darkRed);
    }
    painter->setBrush(gradient);
    painter->setPen(QPen(Qt::black, 0));
    painter->drawRect(QRect(-10, -5, 20, 10));
}

QVariant SliderThumb::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemPositionChange) {
        const QPointF requested = value.toPointF();
        // Larger y is lower on the track. With limits 0 and -200, a drag to (7, 30) ends at (0, 0)
        // and one to (7, -90) at (0, -90); x is always dropped.
        if (requested.y() > lowerLimit)
            return QPointF(0, lowerLimit);
        if (requested.y() < upperLimit)
            return QPointF(0, upperLimit);
        return QPointF(0, requested.y());
    }
    if (change == ItemPositionHasChanged) {
        // Lines go first, so that a receiver of positionChanged finds them already at the new
        // place.
        for (SliderThumbLine *line : qAsConst(lines))
            line->updateLine();
        emit positionChanged();
    }
    return QGraphicsItem::itemChange(change, value);
}

void SliderThumb::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    emit clicked();
    // The thumb is painted from a cache, so the pressed look needs an explicit repaint.
    update();
    QGraphicsItem::mousePressEvent(event);
}

void SliderThumb::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    emit released();
    update();
    QGraphicsItem::mouseReleaseEvent(event);
}
