/*
 * Builds the scene of a vertical slider and hands out the items placed on it. addTrack has to come
 * first: it fixes the integer range that addThumb and addShading pass on to the items they create.
 * Thumbs and bands go through one linear mapping, valueToY and its inverse yToValue, so they agree
 * on the height of a value. Pointer events reach the items through the base class while a
 * UserGesture is alive.
 */
#include "multislider.h"

#include "multislidershading.h"
#include "parameter.h"
#include "sliderthumb.h"
#include "sliderthumbline.h"
#include "slidertrack.h"

#include <QGraphicsScene>
#include <QMouseEvent>

MultiSlider::MultiSlider(QWidget *parent) : QGraphicsView(parent)
{
    sliderScene = new QGraphicsScene(this);
    sliderScene->setItemIndexMethod(QGraphicsScene::NoIndex);
    sliderScene->setSceneRect(-30, -220, 60, 240);
    setScene(sliderScene);
    setCacheMode(CacheBackground);
    // The leader lines' stubs leave their bounding rectangles: repaint it all.
    setViewportUpdateMode(FullViewportUpdate);
    setRenderHint(QPainter::Antialiasing);
    setTransformationAnchor(AnchorUnderMouse);
    scale(1, 1);
    setMinimumSize(60, 240);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("background: transparent; border-style: none;"));
    trackPresent = false;
}

MultiSlider::~MultiSlider() = default;

double MultiSlider::valueToY(double value, int lowerEnd, int upperEnd)
{
    // The sign is negative because scene y grows downward. With a range of 0 to 50, the value 25
    // gives -25 * 200 / 50 = -100, the middle of the track. The two ends must differ, as their
    // distance is the divisor.
    return -(value - lowerEnd) * 200 / (upperEnd - lowerEnd);
}

double MultiSlider::yToValue(double y, int lowerEnd, int upperEnd)
{
    return lowerEnd + (-y) * (upperEnd - lowerEnd) / 200;
}

int MultiSlider::addTrack(int newLowerEnd, int newUpperEnd, const QString &units)
{
    if (trackPresent)
        return -1;
    // The scene takes ownership of what is added to it and is itself a child of the view, so the
    // items go when the slider goes.
    sliderScene->addItem(new SliderTrack(this, newLowerEnd, newUpperEnd, units));
    lowerEnd = newLowerEnd;
    upperEnd = newUpperEnd;
    trackPresent = true;
    return 0;
}

SliderThumb *MultiSlider::addThumb(double value)
{
    // Written so that NaN, which compares unordered, is refused as well.
    if (!trackPresent || !(value >= lowerEnd && value <= upperEnd))
        return nullptr;
    auto *thumb = new SliderThumb(this, value, lowerEnd, upperEnd);
    sliderScene->addItem(thumb);
    return thumb;
}

SliderThumbLine *MultiSlider::addThumbLine(SliderThumb *thumb, int labelY, bool leftSide)
{
    if (!thumb)
        return nullptr;
    auto *line = new SliderThumbLine(thumb, labelY, leftSide);
    sliderScene->addItem(line);
    return line;
}

MultiSliderShading *MultiSlider::addShading(double lowerValue, double upperValue,
                                            const QColor &color)
{
    if (!trackPresent)
        return nullptr;
    auto *shading = new MultiSliderShading(lowerValue, upperValue, color, lowerEnd, upperEnd);
    sliderScene->addItem(shading);
    return shading;
}

void MultiSlider::drawBackground(QPainter *painter, const QRectF &rect)
{
    Q_UNUSED(painter)
    Q_UNUSED(rect)
}

void MultiSlider::mousePressEvent(QMouseEvent *event)
{
    // Must outlive the base call: the handler delivers the event to the thumbs synchronously, so
    // their signals fire while the gesture object exists.
    const Parameter::UserGesture gesture;
    QGraphicsView::mousePressEvent(event);
}

void MultiSlider::mouseMoveEvent(QMouseEvent *event)
{
    const Parameter::UserGesture gesture;
    QGraphicsView::mouseMoveEvent(event);
}

void MultiSlider::mouseReleaseEvent(QMouseEvent *event)
{
    const Parameter::UserGesture gesture;
    QGraphicsView::mouseReleaseEvent(event);
}
