#include "staticautotune.h"

#include "autotuneregisters.h"
#include "corvane.h"
#include "corvanecom.h"
#include "discoverystop.h"
#include "parameter.h"
#include "uiseam.h"

#include <QDebug>

#include <cmath>

using namespace AutotuneRegister;

namespace {

// One counter for the whole program: a test sets it to 1 when it starts.
int runCounter = 1;

constexpr int Runs = 3;
constexpr double Tolerance = 0.1;

// From the queued start of a discovery until its end was seen, the controller may be in
// discovery; an abort then waits in StoppingStep for the write that ends it.
constexpr int FirstDiscoveryStep = 7;
constexpr int LastDiscoveryStep = 9;
constexpr int StoppingStep = 13;
// Kv, power limit, Ls, Rs, display protocol, sensor type, pole pairs.
constexpr int MotorRegisters = 7;

} // namespace

StaticAutotune::StaticAutotune(QObject *parent, Corvane *device, CorvaneCom *engine)
    : QObject(parent), engine(engine), device(device), runResults(new Results),
      discoveryStop(new DiscoveryStop(device, engine, this))
{
    connect(discoveryStop, &DiscoveryStop::ended, this, &StaticAutotune::finishAbort);
    lifeConnections << connect(this, &StaticAutotune::stopLog, engine, &CorvaneCom::haltLog)
                    << connect(engine, &CorvaneCom::comError, this, &StaticAutotune::comError)
                    << connect(engine, &CorvaneCom::motorRunning, this,
                               &StaticAutotune::flashError);
}

void StaticAutotune::followUnitsIn(const UnitAccount *account)
{
    discoveryStop->followUnitsIn(account);
}

StaticAutotune::~StaticAutotune()
{
    for (const QMetaObject::Connection &c : qAsConst(lifeConnections))
        disconnect(c);
    disconnectMachine();
    delete runResults;
}

void StaticAutotune::connectMachine(bool toFlash)
{
    if (toFlash) {
        connect(engine, &CorvaneCom::flashSaveComplete, this,
                &StaticAutotune::runStaticAutotune, Qt::UniqueConnection);
    } else {
        connect(engine, &CorvaneCom::comSuccess, this, &StaticAutotune::runStaticAutotune,
                Qt::UniqueConnection);
    }
}

void StaticAutotune::disconnectMachine()
{
    disconnect(engine, &CorvaneCom::comSuccess, this, &StaticAutotune::runStaticAutotune);
    disconnect(engine, &CorvaneCom::flashSaveComplete, this, &StaticAutotune::runStaticAutotune);
}

void StaticAutotune::startTest()
{
    engine->startLog(1);
    discoveryStop->testStarted();
    step = 0;
    motorWritten = false;
    motorWordsHeld.clear();
    const Corvane::WordsBeforeTest before = device->wordsBeforeTest();
    for (int address = Kv; address < Kv + MotorRegisters; ++address)
        motorWordsHeld.insert(address, before.held.value(address, -1));
    unflashedAtStart = before.unflashed;
    runStaticAutotune();
}

void StaticAutotune::comError()
{
    // A write or read of the test went unanswered: what the test wrote is settled before anything
    // else hears of it. A word the controller confirmed holding, or one it never answered for
    // (it may have taken it), is the window's own and unsaved until a flash save; one sent as
    // the controller held it changes nothing, and is not to be named lost when it is back.
    if (motorWritten && step != 0 && discoveryStop->canReachMotor()) {
        motorWritten = false;
        device->takeBackTestWrites(motorWordsHeld, unflashedAtStart);
    }
    abortTest(CommError);
}

void StaticAutotune::flashError()
{
    abortTest(FlashError);
}

bool StaticAutotune::discoveryWasStarted() const
{
    return discoveryStop->wasStarted();
}

bool StaticAutotune::discoveryWasStopped() const
{
    return discoveryStop->wasStopped();
}

void StaticAutotune::abortTest(ErrorType type)
{
    if (discoveryStop->isStopping()) {
        discoveryStop->stopFailed();
        return;
    }
    disconnectMachine();
    pendingError = type;
    if (step >= FirstDiscoveryStep && step <= LastDiscoveryStep) {
        // Left alone the controller stays in discovery: end it before anything is reported.
        step = StoppingStep;
        discoveryStop->stop();
        return;
    }
    finishAbort();
}

void StaticAutotune::finishAbort()
{
    step = 0;
    emit stopLog();
    emit reportError(pendingError);
}

bool StaticAutotune::faulted() const
{
    return device->getParameter(Faults)->getRawValue() != 0
        || device->getParameter(Faults2)->getRawValue() != 0;
}

void StaticAutotune::runStaticAutotune()
{
    const qint64 now = UiSeam::currentMSecsSinceEpoch();
    switch (step) {
    case 0:
    case 1:
        runResults->clear();
        runCounter = 1;
        Q_FALLTHROUGH();
    case 2:
        connectMachine(false);
        step = 3;
        if (faulted()) {
            device->getParameter(FaultClear)->setRawValue(1);
            engine->oneWrite(FaultClear, 1);
            startTime = now;
        } else {
            limitKvAndWriteMotor();
        }
        break;
    case 3:
        if (!faulted()) {
            limitKvAndWriteMotor();
        } else if (now - FaultClearWaitMs > startTime) {
            abortTest(FaultError);
        } else {
            engine->oneRead(Faults, 42);
        }
        break;
    case 4:
        step = 5;
        engine->oneRead(FirmwareRevision, 44);
        break;
    case 5:
        if (faulted()) {
            abortTest(FaultError);
            break;
        }
        Q_FALLTHROUGH();
    case 6:
        device->getParameter(DiscoveryMode)->setValue(DiscoveryModeValue::Stationary);
        step = 7;
        engine->oneWrite(DiscoveryMode, 1);
        startTime = now;
        break;
    case 7:
        step = 8;
        engine->oneRead(PhaseCurrents, 3);
        break;
    case 8:
        step = 9;
        engine->oneRead(DiscoveryMode, 1);
        break;
    case 9:
        if (int(device->getParameter(DiscoveryMode)->getValue()) == DiscoveryModeValue::Off) {
            step = 10;
            engine->oneRead(RsResult, 2);
        } else if (now - DiscoveryWaitMs > startTime) {
            abortTest(CommError);
        } else {
            step = 8;
            engine->oneRead(PhaseCurrents, 3);
        }
        break;
    case 10:
        runResults->append({device->getParameter(RsResult)->getValue(),
                            device->getParameter(LsResult)->getValue()});
        if (runCounter < Runs) {
            ++runCounter;
            step = 4;
            engine->oneRead(RsResult, 2);
        } else {
            evaluateRuns();
        }
        break;
    case 11:
        step = 12;
        disconnect(engine, &CorvaneCom::comSuccess, this, &StaticAutotune::runStaticAutotune);
        connectMachine(true);
        engine->startSaveToFlash();
        break;
    case 12:
        step = 0;
        disconnectMachine();
        emit stopLog();
        emit staticSuccess();
        break;
    default:
        break;
    }
}

void StaticAutotune::limitKvAndWriteMotor()
{
    step = 6;
    Parameter *kv = device->getParameter(Kv);
    const double polePairs = device->getParameter(PolePairs)->getValue();
    const double voltage = device->getParameter(RatedVoltage)->getValue();
    if (kv->getValue() * polePairs * voltage > MaxElectricalSpeed)
        kv->setValue(MaxElectricalSpeed / (polePairs * voltage));
    // Kv, power limit, Ls, Rs, display protocol, sensor type, pole pairs.
    motorWritten = true;
    engine->oneWrite(Kv, MotorRegisters);
}

void StaticAutotune::evaluateRuns()
{
    if (!resultsConsistent(*runResults)) {
        qDebug() << "10 percent BOUND FAIL";
        step = 0;
        abortTest(ConnectionError);
        return;
    }
    double rs = 0;
    double ls = 0;
    for (const auto &r : qAsConst(*runResults)) {
        rs += r.first;
        ls += r.second;
    }
    device->getParameter(Rs)->setValue(rs / runResults->size());
    device->getParameter(Ls)->setValue(ls / runResults->size());
    step = 11;
    engine->oneWrite(Ls, 2);
}

bool StaticAutotune::resultsConsistent(const Results &results)
{
    for (int i = 0; i < results.size(); ++i) {
        for (int j = i + 1; j < results.size(); ++j) {
            const double rsI = results.at(i).first, lsI = results.at(i).second;
            const double rsJ = results.at(j).first, lsJ = results.at(j).second;
            // A zero means no motor answered the measurement.
            if (rsI == 0 || lsI == 0 || rsJ == 0 || lsJ == 0)
                return false;
            const double d = std::abs(rsI - rsJ);
            if (d / rsI > Tolerance || d / rsJ > Tolerance)
                return false;
            const double e = std::abs(lsI - lsJ);
            if (e / lsI > Tolerance || e / lsJ > Tolerance)
                return false;
        }
    }
    return true;
}
