/*
 * Shows a single circle on a fixed 20 by 20 scene and recolours it by swapping its brush, with
 * scroll bars and widget background turned off.
 */
#include "qled.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsScene>

QLed::QLed(QWidget *parent) : QGraphicsView(parent)
{
    ledScene = new QGraphicsScene(this);
    ledScene->setItemIndexMethod(QGraphicsScene::NoIndex);
    ledScene->setSceneRect(0, 0, 20, 20);
    setScene(ledScene);
    setCacheMode(CacheBackground);
    setViewportUpdateMode(BoundingRectViewportUpdate);
    setRenderHint(QPainter::Antialiasing);
    setTransformationAnchor(AnchorUnderMouse);
    scale(1, 1);
    setMinimumSize(20, 20);
    setMaximumSize(500, 20);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("background: transparent; border-style: none;"));
    // The one-pixel inset leaves room for the outline inside the scene. The fill is transparent
    // until setColor is called; the scene owns the ellipse, so the pointer lasts as long as the
    // scene.
    ellipse = ledScene->addEllipse(QRectF(1, 1, 18, 18), QPen(),
                                   QBrush(Qt::transparent, Qt::SolidPattern));
}

QLed::~QLed() = default;

void QLed::setColor(const QColor &color)
{
    ellipse->setBrush(QBrush(color, Qt::SolidPattern));
}
