/*
 * Declares the scene item that paints a curve editor's axes from sizes and titles fixed at
 * construction; there are no setters, so a different domain or tick count needs a new item.
 */
#pragma once

#include <QGraphicsItem>
#include <QString>

class DraggableGraph;

// The two axes of a curve editor with their titles, grid lines and tick labels.
class DraggableGraphAxes : public QGraphicsItem
{
public:
    DraggableGraphAxes(DraggableGraph *view, int domain, int range, const QString &xTitle,
                       int xTitleOffset, const QString &yTitle, int yTitleOffset, int plotWidth,
                       int plotHeight, int margin, int viewHeight, int xTicks, int yTicks);
    ~DraggableGraphAxes() override;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

private:
    // Not owned, and read again at each boundingRect call, so it must outlive the painting of this
    // item.
    DraggableGraph *view;
    int domain;
    int range;
    QString xTitle;
    int xTitleOffset;
    QString yTitle;
    int yTitleOffset;
    QString tickLabelFontFamily;
    QString titleFontFamily;
    int plotWidth;
    int plotHeight;
    int margin;
    int viewHeight;
    int xTicks;
    int yTicks;
};
