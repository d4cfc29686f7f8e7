/*
 * Paints a plot's axes, titles, grid lines and tick labels in coordinates whose origin is the
 * plot's bottom left, so upward is negative y. The constructor copies the sizes, titles and font
 * names; paint works from those copies, while boundingRect asks the view for its current size.
 */
#include "draggablegraphaxes.h"

#include "draggablegraph.h"
#include "numbertext.h"

#include <QPainter>

#include <cmath>

DraggableGraphAxes::DraggableGraphAxes(DraggableGraph *view, int domain, int range,
                                       const QString &xTitle, int xTitleOffset,
                                       const QString &yTitle, int yTitleOffset, int plotWidth,
                                       int plotHeight, int margin, int viewHeight, int xTicks,
                                       int yTicks)
    : view(view), domain(domain), range(range), xTitle(xTitle), xTitleOffset(xTitleOffset),
      yTitle(yTitle), yTitleOffset(yTitleOffset),
      tickLabelFontFamily(view->getTickLabelFontFamily()),
      titleFontFamily(view->getTitleFontFamily()), plotWidth(plotWidth), plotHeight(plotHeight),
      margin(margin), viewHeight(viewHeight), xTicks(xTicks), yTicks(yTicks)
{
    setZValue(0);
}

DraggableGraphAxes::~DraggableGraphAxes() = default;

QRectF DraggableGraphAxes::boundingRect() const
{
    // The axes repaint with the whole view, whatever size the form gives it.
    return QRectF(-margin, margin - viewHeight, view->width(), view->height())
        .normalized()
        .adjusted(-1, -1, 1, 1);
}

void DraggableGraphAxes::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                               QWidget *widget)
{
    Q_UNUSED(option)
    Q_UNUSED(widget)
    painter->setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setFont(QFont(titleFontFamily, 12));

    painter->drawLine(0, 0, plotWidth, 0);
    painter->drawText(QRectF(0, xTitleOffset + 5, plotWidth, margin), Qt::AlignCenter, xTitle);

    painter->drawLine(0, 0, 0, -plotHeight);
    // Turned by 270 degrees, the painter's x runs up the screen, so the title spans the plot's
    // height and a negative y lies left of the axis. Turning back restores the coordinates the
    // grid needs.
    painter->rotate(270);
    painter->drawText(QRectF(0, -50 - yTitleOffset, plotHeight, margin), Qt::AlignCenter, yTitle);
    painter->rotate(-270);

    painter->setPen(QPen(Qt::black, 0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setFont(QFont(tickLabelFontFamily, 11));

    // A range of 5 in 10 ticks steps by 0.5, so the labels take the fixed form; 100 in 5 ticks
    // steps by 20 and they take the shortest form.
    const double yStep = double(range) / yTicks;
    const bool wholeYStep = std::floor(yStep) == yStep;
    for (int i = 1; i <= yTicks; ++i) {
        // Multiplying before dividing keeps rounding from adding up: height 160 with 3 ticks gives
        // -53, -106 and -160, the last exactly on the plot's top.
        const int yi = -(i * plotHeight) / yTicks;
        painter->drawLine(0, yi, plotWidth, yi);
        const double v = double(range) * i / yTicks;
        if (wholeYStep) {
            const QString text = NumberText::shortest(v);
            // Longer numbers start further left, 9 pixels a character, so that they still end near
            // the axis.
            painter->drawText(QPointF(-9 * text.length(), yi + 5), text);
        } else {
            const QString text = NumberText::fixed(v, 1);
            painter->drawText(QPointF(-10 * (text.length() - 1), yi + 5), text);
        }
    }
    for (int i = 1; i <= xTicks; ++i) {
        const int xi = (i * plotWidth) / xTicks;
        painter->drawLine(xi, 0, xi, -plotHeight);
        const QString text = NumberText::shortest(double(domain) * i / xTicks);
        // Three characters start 15 pixels left of their grid line, which keeps the label roughly
        // centred under it.
        painter->drawText(QPointF(xi - 5 * text.length(), 15), text);
    }
}
