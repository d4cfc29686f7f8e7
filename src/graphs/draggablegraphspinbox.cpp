/*
 * Sets up a read-only number box and works out its centred position once, from graph x and the
 * plot's sizes.
 */
#include "draggablegraphspinbox.h"

DraggableGraphSpinbox::DraggableGraphSpinbox(double x, int width, int height, int domain,
                                             int range, int plotWidth, int plotHeight,
                                             int labelBand)
    : posX(int(x * plotWidth / domain - width / 2)),
      posY(-(height / 2) - (plotHeight + labelBand))
{
    Q_UNUSED(range)
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setMaximumSize(width, height);
    setReadOnly(true);
    setDecimals(3);
    hide();
    // For example, x 50 of domain 100, plot width 320 and box width 60 give 160 - 30 = 130.
    move(posX, posY);
}

DraggableGraphSpinbox::~DraggableGraphSpinbox() = default;
