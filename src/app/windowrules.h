#pragma once

#include "hardwaresettings.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <memory>

class AssistLevelGraph;
class Corvane;
class SensorlessStartingGraph;
class TemperatureFeedbackGraph;
class ThrottleGraph;
class VoltageCutoffSlider;

// The curve editors whose rules move values the model holds. The window builds its own on its
// model, and a scratch model gets a set of its own, by the same call.
struct CurveEditors
{
    ThrottleGraph *throttle = nullptr;
    SensorlessStartingGraph *sensorless = nullptr;
    TemperatureFeedbackGraph *temperature = nullptr;
    AssistLevelGraph *assist = nullptr;

    // Each editor given is started on device, in the order the window starts them.
    void initialize(Corvane *device) const;
};

// What the window would make of a controller's words, worked out on a model of its own: the
// cut-off slider and the curve editors built on it as the window builds them, the words stored
// as a full read stores them, and the program's hardware checks and the repairs of its next
// connection run on the result. Nothing reaches the controller or the program's own state, so
// that a value can be weighed before anything is sent.
class WindowRules
{
public:
    struct Outcome
    {
        // Every setting's word once the read has ended (the flash command aside).
        QMap<int, int> words;
        // Why the program would turn the unit away; empty when it takes it.
        QString turnedAway;
        // What the next connection's one-shot repairs would write, where it differs from words.
        QMap<int, int> repaired;
        // The registers whose words the unit's checks and repairs judge one by one: what they
        // take of such a register need not be one unbroken run.
        QSet<int> judged;
    };

    WindowRules(const HardwareSettings &settings, bool factoryMode);
    ~WindowRules();

    // returned: the words the controller holds (a full read's), stored as the read stores
    // them; others: what the window holds in the registers the controller never returned.
    Outcome read(const QMap<int, int> &returned, const QMap<int, int> &others);

    // A word as the last state read shows it: its value and units, and the word itself; only
    // the word where that state cannot convert it.
    QString describe(int address, int word) const;

private:
    struct Scratch;
    const HardwareSettings settings;
    const bool factoryMode;
    std::unique_ptr<Scratch> last;
    // The model the next connection's repairs are worked out on.
    std::unique_ptr<Scratch> repairing;
    QMap<int, QString> dictionaryMaxima;
};
