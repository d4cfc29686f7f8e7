/*
 * Fills a rectangle of the plot and joins it to a label above by a three-part leader line. The
 * setters turn graph values into whole pixels once, and paint uses only those pixels. Y pixels are
 * negative above the origin, so startY is the band's lower edge and endY its upper one.
 */
#include "draggablegraphshading.h"

#include "draggablegraph.h"

#include <QPainter>

DraggableGraphShading::DraggableGraphShading(double startX, double startY, double endX,
                                             double endY, const QColor &color,
                                             const QString &label, double labelLeft,
                                             double labelRight, int domain, int range,
                                             int plotWidth, int plotHeight, int labelBand)
    : domain(domain), range(range), plotWidth(plotWidth), plotHeight(plotHeight),
      labelBand(labelBand), color(color), label(label),
      labelLeft(int(labelLeft * plotWidth / domain)),
      labelRight(int(labelRight * plotWidth / domain))
{
    // Above the axes at 0 and below the nodes at 2.
    setZValue(1);
    // A value refused here leaves that edge at its initial 0, the plot's origin.
    setStartX(startX);
    setStartY(startY);
    setEndX(endX);
    setEndY(endY);
    DraggableGraph::registerResourceFonts();
}

DraggableGraphShading::~DraggableGraphShading() = default;

void DraggableGraphShading::setStartX(double x)
{
    // Called before the edge changes, and even for a refused value; the setters have no update
    // call, so the repaint comes from here.
    prepareGeometryChange();
    if (x >= 0 && x <= domain)
        startX = int(x * plotWidth / domain);
}

void DraggableGraphShading::setEndX(double x)
{
    prepareGeometryChange();
    if (x >= 0 && x <= domain)
        endX = int(x * plotWidth / domain);
}

void DraggableGraphShading::setStartY(double y)
{
    prepareGeometryChange();
    if (y >= 0 && y <= range)
        startY = int(-y * plotHeight / range);
}

void DraggableGraphShading::setEndY(double y)
{
    prepareGeometryChange();
    if (y >= 0 && y <= range)
        endY = int(-y * plotHeight / range);
}

QRectF DraggableGraphShading::boundingRect() const
{
    // The height is chosen so that the rectangle ends at startY: it runs from the top of the label
    // strip down to the band's lower edge.
    return QRectF(0, -(plotHeight + labelBand), plotWidth, startY + plotHeight + labelBand);
}

void DraggableGraphShading::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                                  QWidget *widget)
{
    Q_UNUSED(option)
    Q_UNUSED(widget)
    painter->fillRect(QRect(startX, endY, endX - startX, startY - endY),
                      QBrush(color, Qt::SolidPattern));

    painter->setFont(QFont(fontFamily, 10));
    painter->setPen(Qt::black);
    painter->drawText(QRectF(labelLeft, -(plotHeight + labelBand) - 10, labelRight - labelLeft,
                             labelBand - 10),
                      Qt::AlignCenter, label);
    if (label.isEmpty())
        return;
    // The leader drops from the label's middle, slants across to the band's middle and drops to
    // the plot's top: for height 160, y goes -175, -170, -165, -160.
    const int lx = (labelLeft + labelRight) / 2;
    const int sx = (startX + endX) / 2;
    painter->drawLine(lx, -plotHeight - 15, lx, -plotHeight - 10);
    painter->drawLine(sx, -plotHeight - 5, sx, -plotHeight);
    painter->drawLine(lx, -plotHeight - 10, sx, -plotHeight - 5);
}
