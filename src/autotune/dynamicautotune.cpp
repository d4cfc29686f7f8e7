#include "dynamicautotune.h"

#include "autotuneregisters.h"
#include "bitvector.h"
#include "corvane.h"
#include "corvanecom.h"
#include "discoverystop.h"
#include "hallchecker.h"
#include "parameter.h"
#include "uiseam.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

using namespace AutotuneRegister;

namespace {

// Set for the whole program: cleared when a test starts.
bool stallFlag = false;
bool mode9Flag = false;

constexpr int AbortedStep = 18;
// From the queued start of the discovery until its end was seen, the controller may be spinning
// the motor; an abort then waits in StoppingStep for the write that stops it. Once step 8 has
// seen the discovery end, nothing is left to stop.
constexpr int StoppingStep = 19;
constexpr int FirstDiscoveryStep = 8;
constexpr int LastDiscoveryStep = 9;
constexpr int MinFirmwareForMode9 = 6000;

bool fuzzyEqual(double a, double b)
{
    return qFuzzyCompare(a, b);
}

} // namespace

DynamicAutotune::DynamicAutotune(QObject *parent, Corvane *device, CorvaneCom *engine)
    : QObject(parent), engine(engine), device(device), checker(new HallChecker(this, device))
{
    lifeConnections << connect(this, &DynamicAutotune::stopLog, engine, &CorvaneCom::haltLog)
                    << connect(engine, &CorvaneCom::comError, this, &DynamicAutotune::comError)
                    << connect(engine, &CorvaneCom::motorRunning, this,
                               &DynamicAutotune::flashError);
}

DynamicAutotune::~DynamicAutotune()
{
    for (const QMetaObject::Connection &c : qAsConst(lifeConnections))
        disconnect(c);
    disconnectMachine();
    disconnect(engine, &CorvaneCom::comSuccess, this, &DynamicAutotune::discoveryStopped);
    delete checker;
    checker = nullptr;
}

double DynamicAutotune::wrapHallOffset(double v)
{
    const int i = int(v);
    const int wrapped = (((i + 180) % 360) + 360) % 360;
    return wrapped - 180 + (v - i);
}

void DynamicAutotune::disconnectMachine()
{
    disconnect(engine, &CorvaneCom::comSuccess, this, &DynamicAutotune::runDynamicAutotune);
    disconnect(engine, &CorvaneCom::flashSaveComplete, this,
               &DynamicAutotune::runDynamicAutotune);
}

void DynamicAutotune::startTest(bool flipDirection)
{
    engine->startLog(2);
    testPort = engine->getPortName();
    step = 0;
    flip = flipDirection;
    stopAttempted = false;
    motorStopped = false;
    runDynamicAutotune();
}

void DynamicAutotune::comError()
{
    abortTest(CommError, QString());
}

void DynamicAutotune::flashError()
{
    abortTest(FlashError, QString());
}

void DynamicAutotune::abortTest(ErrorType type, const QString &text)
{
    if (step == StoppingStep) {
        // The write that should stop the motor failed itself.
        finishAbort(false);
        return;
    }
    disconnectMachine();
    if (!text.isEmpty())
        lastFaultText = text;
    if (step >= FirstDiscoveryStep && step <= LastDiscoveryStep) {
        // The discovery may still be spinning the motor: end it before anything is reported.
        pendingError = type;
        stopAttempted = true;
        if (!DiscoveryStop::canReach(*engine, testPort)) {
            finishAbort(false);
            return;
        }
        step = StoppingStep;
        device->getParameter(DiscoveryMode)->setValue(DiscoveryModeValue::Off);
        connect(engine, &CorvaneCom::comSuccess, this, &DynamicAutotune::discoveryStopped,
                Qt::UniqueConnection);
        engine->oneWrite(DiscoveryMode, 1);
        return;
    }
    step = AbortedStep;
    emit stopLog();
    emit reportError(type);
}

void DynamicAutotune::discoveryStopped()
{
    const DiscoveryStop::Verdict verdict =
        DiscoveryStop::onSequenceEnd(*engine, *device, testPort);
    if (verdict != DiscoveryStop::Verdict::Wait)
        finishAbort(verdict == DiscoveryStop::Verdict::Stopped);
}

void DynamicAutotune::finishAbort(bool stopped)
{
    disconnect(engine, &CorvaneCom::comSuccess, this, &DynamicAutotune::discoveryStopped);
    motorStopped = stopped;
    step = AbortedStep;
    emit stopLog();
    emit reportError(pendingError);
}

bool DynamicAutotune::faulted() const
{
    return device->getParameter(Faults)->getRawValue() != 0
        || device->getParameter(Faults2)->getRawValue() != 0;
}

void DynamicAutotune::runDynamicAutotune()
{
    const qint64 now = UiSeam::currentMSecsSinceEpoch();
    switch (step) {
    case 0:
    case 1:
    case 2:
        stallFlag = false;
        connect(engine, &CorvaneCom::comSuccess, this, &DynamicAutotune::runDynamicAutotune,
                Qt::UniqueConnection);
        if (flip) {
            static_cast<BitVector *>(device->getParameter(MotorFeatures))->toggleBit(0);
            step = 3;
            engine->oneWrite(MotorFeatures, 1);
            flip = false;
            break;
        }
        Q_FALLTHROUGH();
    case 3:
        step = 4;
        engine->oneWrite(PolePairs, 1);
        break;
    case 4:
        device->getParameter(SensorType)->setValue(SensorTypeValue::Sensorless);
        step = 5;
        engine->oneWrite(SensorType, 1);
        break;
    case 5:
        step = 6;
        engine->oneRead(FirmwareRevision, 44);
        break;
    case 6:
        if (faulted()) {
            abortTest(FaultError, QString());
            break;
        }
        Q_FALLTHROUGH();
    case 7: {
        const bool mode9 = device->getParameter(FirmwareRevision)->getRawValue()
                > MinFirmwareForMode9
            && device->getParameter(MovingDiscoverySetting)->getRawValue() > 0;
        mode9Flag = mode9;
        device->getParameter(DiscoveryMode)
            ->setValue(mode9 ? DiscoveryModeValue::MovingWithRsLs : DiscoveryModeValue::Moving);
        step = 8;
        engine->oneWrite(DiscoveryMode, 1);
        startTime = now;
        blueSeen = yellowSeen = greenSeen = false;
        break;
    }
    case 8:
        if (device->getParameter(DiscoveryMode)->getValue() <= 0) {
            step = 10;
            engine->oneRead(AutotunedHallSector, 25);
        } else if (now - DiscoveryLimitMs > startTime) {
            abortTest(CommError, QString());
        } else {
            step = 9;
            engine->oneRead(MotorRpm, 22);
        }
        break;
    case 9:
        judgeStall(now);
        notePhaseCurrents();
        step = 8;
        engine->oneRead(DiscoveryMode, 1);
        break;
    case 10:
        step = 11;
        engine->oneRead(Faults, 42);
        break;
    case 11:
        if (faulted() || stallFlag) {
            abortTest(MotionFaultError, motionFaultText());
            break;
        }
        device->getParameter(Kv)->setValue(device->getParameter(AutotunedKv)->getValue());
        step = mode9Flag ? 13 : 12;
        engine->oneWrite(Kv, 1);
        break;
    case 13:
        step = 12;
        engine->oneRead(Ls, 2);
        break;
    case 12: {
        const double offset = device->getParameter(AutotunedHallOffset)->getValue();
        device->getParameter(HallOffset)->setValue(offset);
        step = 14;
        engine->oneWrite(HallOffset, 1);
        checker->setHallOffset(wrapHallOffset(offset));
        break;
    }
    case 14:
        checkHalls();
        break;
    case 15:
        device->getParameter(SensorType)->setValue(SensorTypeValue::HallStartSensorlessRun);
        step = 16;
        engine->oneWrite(SensorType, 1);
        break;
    case 16:
        step = 17;
        disconnect(engine, &CorvaneCom::comSuccess, this, &DynamicAutotune::runDynamicAutotune);
        connect(engine, &CorvaneCom::flashSaveComplete, this,
                &DynamicAutotune::runDynamicAutotune, Qt::UniqueConnection);
        engine->startSaveToFlash();
        break;
    case 17:
        step = 0;
        disconnectMachine();
        emit stopLog();
        emit dynamicSuccess();
        break;
    default:
        break;
    }
}

void DynamicAutotune::judgeStall(qint64 now)
{
    const qint64 elapsed = now - startTime;
    const double spinup = device->getParameter(SpinupTime)->getValue();
    if (elapsed > std::max(double(StallWindowStartMs), spinup) && elapsed < StallWindowEndMs
        && device->getParameter(MotorRpm)->getValue() <= StandingRpm)
        stallFlag = true;
}

void DynamicAutotune::notePhaseCurrents()
{
    // Any current read on a phase shows that its winding is connected.
    if (device->getParameter(PhaseCurrents)->getRawValue() != 0)
        blueSeen = true;
    if (device->getParameter(PhaseCurrents + 1)->getRawValue() != 0)
        yellowSeen = true;
    if (device->getParameter(PhaseCurrents + 2)->getRawValue() != 0)
        greenSeen = true;
}

QString DynamicAutotune::motionFaultText() const
{
    QString text;
    if (stallFlag) {
        text += QStringLiteral(
            "The spinning autotune test could not complete properly with these starting "
            "parameters. If the motor appeared to repeatedly spin and stop, spin and stop, then "
            "the sensorless self-starting values (Alignment Time, Spinnup Time and Autostart Max "
            "RPM) likely need adjustment to suit your motor.\n");
    }
    const int clear = int(!blueSeen) + int(!yellowSeen) + int(!greenSeen);
    if (clear == 1) {
        const QString phase = !blueSeen ? QStringLiteral("Blue")
            : !yellowSeen               ? QStringLiteral("Yellow")
                                        : QStringLiteral("Green");
        text += QStringLiteral("No current detected on ") + phase
            + QStringLiteral(" phase. Please check motor connection and try again.\n");
    } else if (clear > 1) {
        text += QStringLiteral("*No phase currents detected. Please ensure that all 3 phases are "
                               "connected to motor windings.\n");
    }
    return text;
}

void DynamicAutotune::checkHalls()
{
    Parameter *sensorType = device->getParameter(SensorType);
    if (checker->hasInvalidPattern()) {
        QString status = checker->hallFaultDescription();
        const bool sensorless = fuzzyEqual(sensorType->getValue(), SensorTypeValue::Sensorless);
        if (!sensorless)
            status += QStringLiteral("\nUsing Motor Position Sensor Type: Sensorless.");
        checker->setStatusText(status);
        checker->setWarningText(QStringLiteral("Warning: Hall sensor error"));
        checker->setHallError(true);
        step = 17;
        if (sensorless) {
            runDynamicAutotune();
        } else {
            sensorType->setValue(SensorTypeValue::Sensorless);
            engine->oneWrite(SensorType, 1);
        }
        return;
    }

    for (int code = 0; code < HallCodes; ++code) {
        device->getParameter(HallSectorTable + code)
            ->setValue(device->getParameter(AutotunedHallSector + code)->getValue());
    }
    if (!checker->sectorsDistinct())
        checker->repairSectorTable();
    const bool hallStart = int(sensorType->getValue()) == SensorTypeValue::HallStartSensorlessRun;
    QString status = QStringLiteral("Hall Sensors Okay.\n");
    if (!hallStart) {
        status += QStringLiteral(
            "Using Motor Position Sensor Type: Hall sensor start and sensorless run.");
    }
    checker->setStatusText(status);
    checker->setHallError(false);
    step = hallStart ? 16 : 15;
    engine->oneWrite(HallSectorTable, HallCodes);
}
