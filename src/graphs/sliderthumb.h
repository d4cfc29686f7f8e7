#pragma once

#include <QGraphicsItem>
#include <QList>
#include <QObject>

class MultiSlider;
class SliderThumbLine;

// A draggable thumb of a multi-thumb slider: it moves only along the track and
// stays between its lower and upper limit (whole-pixel track positions).
class SliderThumb : public QObject, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)
public:
    SliderThumb(MultiSlider *slider, double value, int lowerEnd, int upperEnd);
    ~SliderThumb() override;

    double thumbValue() const;
    void setThumbValue(double value);
    // The values of the limits, always whole numbers.
    double minVal() const;
    double maxVal() const;
    void setMin(double value);
    void setMax(double value);
    void attachThumbLine(SliderThumbLine *line);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

signals:
    void positionChanged();
    void clicked();
    void released();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    MultiSlider *slider;
    QList<SliderThumbLine *> lines;
    int lowerEnd;
    int upperEnd;
    // The lower limit is the larger y: the track grows upward.
    int lowerLimit = 0;
    int upperLimit = -200;
};
