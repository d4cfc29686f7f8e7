#pragma once

#include "multislider.h"

class Corvane;
class Parameter;

// The battery voltage thresholds on one scale from 19 V to 90 V: the low
// voltage cutoff end and start, and the max regen voltage start and end, as
// four thumbs kept in ascending order at least 0.5 V apart, with red, orange,
// green, orange and red bands between them.
class VoltageCutoffSlider : public MultiSlider
{
    Q_OBJECT
public:
    explicit VoltageCutoffSlider(QWidget *parent = nullptr);
    ~VoltageCutoffSlider() override;

    // Builds the thumbs and bands and binds them to the device model; called
    // once. The thumbs follow the parameters' next changes.
    void initialize(Corvane *device);

    // Thumbs 1 to 4, lowest first.
    SliderThumb *thumb(int number) const;
    // Bands 0 to 4 from the bottom: lower red, lower orange, green, upper orange,
    // upper red.
    MultiSliderShading *band(int index) const;
    double getGap() const { return gap; }

    static void enforceThumbSpacing(SliderThumb *lower, SliderThumb *upper, double gap,
                                    bool pushUpward);

public slots:
    void updateThumb1Value();
    void updateThumb1Param();
    void updateThumb2Value();
    void updateThumb2Param();
    void updateThumb3Value();
    void updateThumb3Param();
    void updateThumb4Value();
    void updateThumb4Param();
    void updateLowerRedShading();
    void updateLowerOrangeShading();
    void updateGreenShading();
    void updateUpperOrangeShading();
    void updateUpperRedShading();

private:
    Parameter *param(int number) const;
    void followParameter(int number, void (VoltageCutoffSlider::*slot)());
    // Places the model's state afresh, writing nothing (a whole state goes in).
    void placeAfresh();
    // The thumbs beside thumb number (1 to 4) are pushed to keep their distance from it.
    void keepSpacing(int number);

    Corvane *device = nullptr;
    SliderThumb *thumbs[4] = {};
    MultiSliderShading *bands[5] = {};
    double gap = 0.5;
};
