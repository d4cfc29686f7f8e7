#pragma once

#include <QPoint>

// Where the controls of the strip above the tab widget go: the logo in the top right corner,
// the port selector left of it, the port label left of that, and the status label right of
// the tab bar while everything fits beside it, else left of the port label with the tab widget
// pushed down by one selector height.
struct TopStripLayout
{
    struct Measures
    {
        int maxStatusWidth = 0;  // widest the status label has been
        int tabBarWidth = 0;
        int selectorWidth = 0;
        int selectorHeight = 0;
        int portLabelX = 0;
        int portLabelWidth = 0;
        int logoWidth = 0;
        int tabWidgetX = 0;
        int tabWidgetWidth = 0;
        int menuBarBottom = 0;   // y + height - 1
        int centralWidth = 0;
    };

    QPoint logo;
    QPoint selector;
    QPoint portLabel;            // before the baud alert's lift
    QPoint status;
    int spacerHeight = 0;

    // The port label sits this much higher while it shows the two-line baud alert.
    static constexpr int alertLift = 5;

    static TopStripLayout compute(const Measures& m);
};
