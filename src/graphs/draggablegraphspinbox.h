#pragma once

#include <QDoubleSpinBox>

// A small read-only number box on a curve editor, centred on a graph x at the
// top edge of the label strip. It starts hidden; its owner decides to show it.
class DraggableGraphSpinbox : public QDoubleSpinBox
{
public:
    DraggableGraphSpinbox(double x, int width, int height, int domain, int range, int plotWidth,
                          int plotHeight, int labelBand);
    ~DraggableGraphSpinbox() override;

    int positionX() const { return posX; }
    int positionY() const { return posY; }

private:
    int posX;
    int posY;
};
