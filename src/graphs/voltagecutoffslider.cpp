/*
 * Shows four voltage limits as thumbs on one track, with five coloured bands filling the space
 * between the track ends and the thumbs. A changed parameter moves its thumb, and a moved thumb is
 * stored in its parameter; both paths end in keepSpacing, which pushes the neighbours apart. A
 * pushed thumb reports its own move, so its parameter and the next neighbour follow in turn. The
 * bands listen to the thumbs alone. initialize must come before any slot, because the slots use
 * the device and thumbs it sets.
 */
#include "voltagecutoffslider.h"

#include "graphbinding.h"
#include "multislidershading.h"
#include "sliderthumb.h"

#include "corvane.h"
#include "parameter.h"

using GraphBinding::bind;
using GraphBinding::detachAround;

namespace {

constexpr int LowerEnd = 19;
constexpr int UpperEnd = 90;

// Registers of thumbs 1 to 4, lowest first.
constexpr int ThumbRegisters[4] = {
    142, // Low Voltage Cutoff (End)
    141, // Low Voltage Cutoff (Start)
    194, // Max Regen Voltage (Start)
    195, // Max Regen Voltage (End)
};

// Label positions of the leader lines, bottom of the track at 0.
constexpr int LabelY[4] = {0, -40, -70, -107};

// An alpha of 100 out of 255 lets whatever lies behind a band show through.
const QColor Red(255, 0, 0, 100);
const QColor Orange(255, 165, 0, 100);
const QColor Green(0, 255, 0, 100);

} // namespace

VoltageCutoffSlider::VoltageCutoffSlider(QWidget *parent) : MultiSlider(parent)
{
    scale(0.9, 0.85);
    setMinimumSize(80, 400);
    lowerEnd = LowerEnd;
    upperEnd = UpperEnd;
    // Least distance in volts between neighbouring thumbs, used by keepSpacing and for the
    // starting places.
    gap = 0.5;
}

VoltageCutoffSlider::~VoltageCutoffSlider() = default;

// Thumbs are numbered from 1, while band counts from 0. The result is also nullptr before
// initialize.
SliderThumb *VoltageCutoffSlider::thumb(int number) const
{
    return number >= 1 && number <= 4 ? thumbs[number - 1] : nullptr;
}

MultiSliderShading *VoltageCutoffSlider::band(int index) const
{
    return index >= 0 && index < 5 ? bands[index] : nullptr;
}

// Does no range check: number must be 1 to 4 and device already set. Number 3, for example, reads
// entry 2, register 194.
Parameter *VoltageCutoffSlider::param(int number) const
{
    return device->getParameter(ThumbRegisters[number - 1]);
}

void VoltageCutoffSlider::initialize(Corvane *newDevice)
{
    // A second call would stack a second set of thumbs on the first.
    if (thumbs[0])
        return;
    device = newDevice;
    addTrack(LowerEnd, UpperEnd, QStringLiteral("V"));
    // The thumbs start at 19, 19.5, 20 and 20.5, which already satisfies the spacing rule. No
    // parameter value is read in this method; values arrive through the bindings below.
    for (int i = 0; i < 4; ++i)
        thumbs[i] = addThumb(LowerEnd + i * gap);
    for (int i = 0; i < 4; ++i)
        addThumbLine(thumbs[i], LabelY[i], true);

    const auto v = [this](int i) { return thumbs[i]->thumbValue(); };
    // Neighbouring bands share a thumb as their border, so together they cover the track without a
    // hole.
    bands[0] = addShading(LowerEnd, v(0), Red);
    bands[1] = addShading(v(0), v(1), Orange);
    bands[2] = addShading(v(1), v(2), Green);
    bands[3] = addShading(v(2), v(3), Orange);
    bands[4] = addShading(v(3), UpperEnd, Red);

    using Slot = void (VoltageCutoffSlider::*)();
    // Both slot tables run in the order of ThumbRegisters, because index i picks the register, the
    // thumb and its two slots together.
    const Slot valueSlots[4] = {&VoltageCutoffSlider::updateThumb1Value,
                                &VoltageCutoffSlider::updateThumb2Value,
                                &VoltageCutoffSlider::updateThumb3Value,
                                &VoltageCutoffSlider::updateThumb4Value};
    const Slot paramSlots[4] = {&VoltageCutoffSlider::updateThumb1Param,
                                &VoltageCutoffSlider::updateThumb2Param,
                                &VoltageCutoffSlider::updateThumb3Param,
                                &VoltageCutoffSlider::updateThumb4Param};
    for (int i = 0; i < 4; ++i) {
        bind(param(i + 1), &Parameter::valueChanged, this, valueSlots[i]);
        bind(thumbs[i], &SliderThumb::positionChanged, this, paramSlots[i]);
    }
    bind(device, &Corvane::stateReplaced, this, &VoltageCutoffSlider::placeAfresh);
    // Each thumb is the border of two bands, so its move updates both.
    bind(thumbs[0], &SliderThumb::positionChanged, this,
         &VoltageCutoffSlider::updateLowerRedShading);
    bind(thumbs[0], &SliderThumb::positionChanged, this,
         &VoltageCutoffSlider::updateLowerOrangeShading);
    bind(thumbs[1], &SliderThumb::positionChanged, this,
         &VoltageCutoffSlider::updateLowerOrangeShading);
    bind(thumbs[1], &SliderThumb::positionChanged, this,
         &VoltageCutoffSlider::updateGreenShading);
    bind(thumbs[2], &SliderThumb::positionChanged, this,
         &VoltageCutoffSlider::updateGreenShading);
    bind(thumbs[2], &SliderThumb::positionChanged, this,
         &VoltageCutoffSlider::updateUpperOrangeShading);
    bind(thumbs[3], &SliderThumb::positionChanged, this,
         &VoltageCutoffSlider::updateUpperOrangeShading);
    bind(thumbs[3], &SliderThumb::positionChanged, this,
         &VoltageCutoffSlider::updateUpperRedShading);
}

void VoltageCutoffSlider::followParameter(int number, void (VoltageCutoffSlider::*slot)())
{
    // The thumb shows the parameter; what it cannot show (outside the range, or
    // moved by the spacing rule) is written back, also when it did not move. A value
    // it shows as it is keeps the controller's word.
    Parameter *p = param(number);
    SliderThumb *t = thumbs[number - 1];
    // Set first, so that the value read back below is the one the thumb really took.
    t->setThumbValue(p->getValue());
    // Storing the value can announce p again, which would re-enter this slot. The spacing runs
    // inside as well, since at a track end it can move this very thumb back and so change p once
    // more.
    detachAround(p, &Parameter::valueChanged, this, slot, [this, number, p, t] {
        p->followValue(t->thumbValue());
        // Also where the thumb stood there already (placed with a whole state): the
        // neighbours keep their distance from it.
        keepSpacing(number);
    });
}

// Treats the given thumb as the one that moved: the neighbour below gives way downward, the one
// above upward. Only direct neighbours are handled; thumbs farther off are reached when a pushed
// neighbour's own slot calls this again. If thumb 1 goes to 46 while thumb 2 is at 45, thumb 2
// moves to 46.5 and register 141 follows.
void VoltageCutoffSlider::keepSpacing(int number)
{
    if (number > 1)
        enforceThumbSpacing(thumbs[number - 2], thumbs[number - 1], gap, false);
    if (number < 4)
        enforceThumbSpacing(thumbs[number - 1], thumbs[number], gap, true);
}

void VoltageCutoffSlider::placeAfresh()
{
    // Where the thumbs stood says nothing about a state that goes in whole: placed from the
    // model, writing nothing, before its values are announced.
    {
        // Without the silence, placing one thumb beside the old place of the next would overwrite
        // the new state. With thumbs 1 and 2 at 40 and 45 and a new state of 50 and 55, thumb 1 at
        // 50 would push thumb 2 to 50.5 and store that before 55 was read.
        const GraphBinding::Quiet quiet({thumbs[0], thumbs[1], thumbs[2], thumbs[3]});
        for (int number = 1; number <= 4; ++number)
            thumbs[number - 1]->setThumbValue(param(number)->getValue());
    }
    // The bands normally move on positionChanged, which was held back above, so they are brought
    // up to date by hand.
    updateLowerRedShading();
    updateLowerOrangeShading();
    updateGreenShading();
    updateUpperOrangeShading();
    updateUpperRedShading();
}

void VoltageCutoffSlider::updateThumb1Value()
{
    followParameter(1, &VoltageCutoffSlider::updateThumb1Value);
}

void VoltageCutoffSlider::updateThumb2Value()
{
    followParameter(2, &VoltageCutoffSlider::updateThumb2Value);
}

void VoltageCutoffSlider::updateThumb3Value()
{
    followParameter(3, &VoltageCutoffSlider::updateThumb3Value);
}

void VoltageCutoffSlider::updateThumb4Value()
{
    followParameter(4, &VoltageCutoffSlider::updateThumb4Value);
}

void VoltageCutoffSlider::updateThumb1Param()
{
    // Stored before spacing: if keepSpacing moves this thumb back, its positionChanged runs the
    // slot again and stores the corrected value.
    param(1)->followValue(thumbs[0]->thumbValue());
    keepSpacing(1);
}

void VoltageCutoffSlider::updateThumb2Param()
{
    param(2)->followValue(thumbs[1]->thumbValue());
    keepSpacing(2);
}

void VoltageCutoffSlider::updateThumb3Param()
{
    param(3)->followValue(thumbs[2]->thumbValue());
    keepSpacing(3);
}

void VoltageCutoffSlider::updateThumb4Param()
{
    param(4)->followValue(thumbs[3]->thumbValue());
    keepSpacing(4);
}

// Separates two neighbours by moving the one that did not start the change, chosen by pushUpward.
// Only when that one would leave its range does the other give way too.
void VoltageCutoffSlider::enforceThumbSpacing(SliderThumb *lower, SliderThumb *upper, double gap,
                                              bool pushUpward)
{
    // A distance of exactly gap is enough, which also ends the chain of pushes.
    if (lower->thumbValue() + gap <= upper->thumbValue())
        return;
    if (pushUpward) {
        const double wanted = lower->thumbValue() + gap;
        // With a top of 90 and the lower thumb at 89.8, wanted is 90.3, so the upper goes to 90
        // and the lower back to 89.5.
        if (wanted > upper->maxVal()) {
            const double top = upper->maxVal();
            upper->setThumbValue(top);
            lower->setThumbValue(top - gap);
        } else {
            upper->setThumbValue(wanted);
        }
    } else {
        const double wanted = upper->thumbValue() - gap;
        // The mirror case: with a bottom of 19 and the upper thumb at 19.2, wanted is 18.7, so the
        // thumbs end at 19 and 19.5.
        if (wanted < lower->minVal()) {
            const double bottom = lower->minVal();
            lower->setThumbValue(bottom);
            upper->setThumbValue(bottom + gap);
        } else {
            lower->setThumbValue(wanted);
        }
    }
}

void VoltageCutoffSlider::updateLowerRedShading()
{
    // The other edge stays at LowerEnd, where initialize put it.
    bands[0]->setUpperValue(thumbs[0]->thumbValue());
}

void VoltageCutoffSlider::updateLowerOrangeShading()
{
    // Both edges are read again whichever thumb moved, so one slot serves both connections.
    bands[1]->setLowerValue(thumbs[0]->thumbValue());
    bands[1]->setUpperValue(thumbs[1]->thumbValue());
}

void VoltageCutoffSlider::updateGreenShading()
{
    bands[2]->setLowerValue(thumbs[1]->thumbValue());
    bands[2]->setUpperValue(thumbs[2]->thumbValue());
}

void VoltageCutoffSlider::updateUpperOrangeShading()
{
    bands[3]->setLowerValue(thumbs[2]->thumbValue());
    bands[3]->setUpperValue(thumbs[3]->thumbValue());
}

void VoltageCutoffSlider::updateUpperRedShading()
{
    bands[4]->setLowerValue(thumbs[3]->thumbValue());
}
