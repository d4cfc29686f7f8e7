#pragma once

#include <QColor>
#include <QGraphicsView>

class QGraphicsEllipseItem;
class QGraphicsScene;

// A 20-pixel indicator lamp: one circle whose fill stands for the state of a bit.
class QLed : public QGraphicsView
{
    Q_OBJECT
public:
    explicit QLed(QWidget *parent = nullptr);
    ~QLed() override;

    // A solid fill of the colour, alpha included; the outline stays.
    void setColor(const QColor &color);
    QGraphicsEllipseItem *lamp() const { return ellipse; }

private:
    QGraphicsScene *ledScene = nullptr;
    QGraphicsEllipseItem *ellipse = nullptr;
};
