/*
 * Turns measured sizes into positions in one pass and touches no widget.
 */
#include "topstriplayout.h"

TopStripLayout TopStripLayout::compute(const Measures& m)
{
    TopStripLayout layout;
    // All widths plus 25 pixels must fit: 200 + 300 + 25 + 100 + 80 + 60 is 765, which still fits
    // a central width of 765.
    const bool tooNarrow = m.maxStatusWidth + m.tabBarWidth + 25 + m.selectorWidth
                               + m.portLabelWidth + m.logoWidth
                           > m.centralWidth;
    int statusX;
    if (tooNarrow) {
        layout.spacerHeight = m.selectorHeight + 1;
        statusX = m.portLabelX - (m.maxStatusWidth + 5);
    } else {
        layout.spacerHeight = 0;
        statusX = m.tabBarWidth + 20;
    }

    // The menu bar's bottom is its last pixel row: at 20, y0 is 24 and rows 21 to 23 stay free.
    const int y0 = m.menuBarBottom + 4;
    const int right = m.tabWidgetX + m.tabWidgetWidth;
    layout.logo = QPoint(right - m.logoWidth, y0);
    layout.selector = QPoint(right - m.logoWidth - m.selectorWidth, y0);
    // Left of the selector: placed at the logo alone, the label would cover the selector.
    layout.portLabel = QPoint(right - m.logoWidth - m.selectorWidth - m.portLabelWidth - 5,
                              y0 + m.selectorHeight / 4);
    layout.status = QPoint(statusX, y0 + m.selectorHeight / 4);
    return layout;
}
