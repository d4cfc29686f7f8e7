#include "windowrules.h"

#include "assistlevelgraph.h"
#include "corvane.h"
#include "hardwarecompatibility.h"
#include "hardwareregisters.h"
#include "hardwarerepairer.h"
#include "parameter.h"
#include "sensorlessstartinggraph.h"
#include "temperaturefeedbackgraph.h"
#include "throttlegraph.h"
#include "v6identity.h"
#include "voltagecutoffslider.h"

using namespace HardwareRegisters;

namespace {
// Later firmware carries its model code in the hardware version.
constexpr int LastFirmwareWithoutModelCode = 5920;
} // namespace

void CurveEditors::initialize(Corvane *device) const
{
    if (throttle)
        throttle->initialize(device);
    if (sensorless)
        sensorless->initialize(device);
    if (temperature)
        temperature->initialize(device);
    if (assist)
        assist->initialize(device);
}

// The editors go before the model they follow.
struct WindowRules::Scratch
{
    Corvane model;
    VoltageCutoffSlider slider;
    ThrottleGraph throttle;
    SensorlessStartingGraph sensorless;
    TemperatureFeedbackGraph temperature;
    AssistLevelGraph assist;

    Scratch()
    {
        // As the window starts them: the slider as it is built, the curve editors after.
        slider.initialize(&model);
        CurveEditors{&throttle, &sensorless, &temperature, &assist}.initialize(&model);
    }
};

WindowRules::WindowRules(const HardwareSettings &settings, bool factoryMode)
    : settings(settings), factoryMode(factoryMode)
{
}

WindowRules::~WindowRules() = default;

WindowRules::Outcome WindowRules::read(const QMap<int, int> &returned,
                                       const QMap<int, int> &others)
{
    // One model for every state weighed: each goes in whole, as a full read leaves it, so that
    // nothing of the one before stays (the slider and the editors place themselves afresh for
    // it, the limits a Mirtholt unit's firmware set are put back as the window puts them back).
    if (!last) {
        last.reset(new Scratch);
        dictionaryMaxima = HardwareCompatibility::mirtholtLimitMaxima(last->model);
    }
    Corvane &model = last->model;
    HardwareCompatibility::restoreLimitsUnlessMirtholt(model, dictionaryMaxima);
    model.storeState(others);
    // As a full read stores them: one by one in address order, each confirmed, then again as
    // one state once the read has ended.
    for (auto it = returned.cbegin(); it != returned.cend(); ++it) {
        if (it.key() == Corvane::FlashSaveRegister || !model.hasParameter(it.key()))
            continue;
        model.getParameter(it.key())->setRawValue(it.value());
        model.confirmDeviceValue(it.key(), it.value());
    }

    Outcome outcome;
    const HardwareCompatibility::FirmwareCheck check =
        HardwareCompatibility::checkFirmware(model, factoryMode);
    const int firmware = model.getParameter(Firmware)->getRawValue();
    switch (check.verdict) {
    case HardwareCompatibility::Verdict::Incompatible:
        outcome.turnedAway =
            QStringLiteral("firmware number %1 is not one it supports").arg(firmware);
        break;
    case HardwareCompatibility::Verdict::UnknownModel:
        outcome.turnedAway = QStringLiteral("model code %1 (address %2) is not one it knows")
                                 .arg(model.getParameter(HardwareVersion)->getRawValue() >> 8)
                                 .arg(HardwareVersion);
        break;
    case HardwareCompatibility::Verdict::AwaitIdentity:
        if (!factoryMode && !V6Identity::fromDevice(model).verify(settings).accepted())
            outcome.turnedAway = QStringLiteral(
                "identity registers no longer match their signature and current-sensor gains");
        break;
    case HardwareCompatibility::Verdict::Accepted:
    case HardwareCompatibility::Verdict::AcceptedRepairing:
        break;
    }
    model.setValidated(true);
    if (check.verdict == HardwareCompatibility::Verdict::AwaitIdentity) {
        // The identity's signature covers the current-sensor gains.
        outcome.judged = {GainBlue,       GainGreen,       V6HardwareVersion,
                          V6HardwareVersionBackup,          V6SerialNumber,
                          V6Digest,       V6HardwareVersionBackup2,
                          V6SerialNumberBackup,             V6DigestBackup};
    } else if (check.verdict != HardwareCompatibility::Verdict::Incompatible
               && firmware > LastFirmwareWithoutModelCode) {
        // The model code, the early units' swapped identity and the repairs' triggers.
        outcome.judged = {HardwareVersion, SerialNumber, CurrentRating, BmsGain};
    }

    for (Parameter *p : model.getParameters()) {
        if (p->isWritable() && p->getAddress() != Corvane::FlashSaveRegister)
            outcome.words.insert(p->getAddress(), p->getRawValue());
    }
    if (outcome.turnedAway.isEmpty()
        && check.verdict == HardwareCompatibility::Verdict::AcceptedRepairing) {
        // The repairs run on a copy of this state, which stays as read for describe().
        if (!repairing)
            repairing.reset(new Scratch);
        Corvane &repaired = repairing->model;
        for (auto it = returned.cbegin(); it != returned.cend(); ++it) {
            if (!outcome.words.contains(it.key()) && repaired.hasParameter(it.key()))
                repaired.getParameter(it.key())->placeRaw(it.value());
        }
        repaired.storeState(outcome.words);
        HardwareRepairer::planOneShots(repaired, check.affectedV5, settings);
        for (auto it = outcome.words.cbegin(); it != outcome.words.cend(); ++it) {
            const int now = repaired.getParameter(it.key())->getRawValue();
            // The access code opens each repair; it repairs nothing itself.
            if (now != it.value() && it.key() != AccessCode)
                outcome.repaired.insert(it.key(), now);
        }
    }
    return outcome;
}

QString WindowRules::describe(int address, int word) const
{
    if (!last)
        return QStringLiteral("word %1").arg(word);
    const Parameter *p = last->model.getParameter(address);
    if (!p->conversionProblem().isEmpty())
        return QStringLiteral("word %1").arg(word);
    QString text = QString::number(p->rawToHeldDisplay(word), 'g', 10);
    if (!p->getUnits().isEmpty())
        text += QLatin1Char(' ') + p->getUnits();
    return text + QStringLiteral(" (word %1)").arg(word);
}
