/*
 * Runs the spinning autotune test as a chain of numbered steps. A step stores the number of the
 * next one, sends a request and returns, and the engine's comSuccess then calls runDynamicAutotune
 * again, until the flash save, whose own completion signal drives the last step. The test's
 * register writes go through writeForTest, which remembers the earlier words. An abort follows one
 * path: abortTest ends a discovery that may still be running, finishAbort and reportAbort write
 * the old words back where the controller can still be reached, and only then is the error
 * reported.
 */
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
// Decided in step 7 and needed again in step 11, where it inserts the extra read of step 13.
bool mode9Flag = false;

constexpr int AbortedStep = 18;
// From the queued start of the discovery until its end was seen, the controller may be spinning
// the motor; an abort then waits in StoppingStep for the write that stops it. Once step 8 has
// seen the discovery end, nothing is left to stop.
constexpr int StoppingStep = 19;
// The test has ended without a result and writes back, one register at a time, what it wrote
// to run the motor.
constexpr int PuttingBackStep = 20;
constexpr int FirstDiscoveryStep = 8;
constexpr int LastDiscoveryStep = 9;
// The comparison is strict: a firmware word of 6000 still gets the plain moving discovery, 6001
// can get the other.
constexpr int MinFirmwareForMode9 = 6000;

// qFuzzyCompare is relative to the smaller operand, so against 0 only an exact 0 matches.
bool fuzzyEqual(double a, double b)
{
    return qFuzzyCompare(a, b);
}

} // namespace

DynamicAutotune::DynamicAutotune(QObject *parent, Corvane *device, CorvaneCom *engine)
    : QObject(parent), engine(engine), device(device), checker(new HallChecker(this, device)),
      discoveryStop(new DiscoveryStop(device, engine, this))
{
    // The signal's stopped argument is dropped here; reportAbort asks wasStopped() instead, which
    // DiscoveryStop sets before it emits.
    connect(discoveryStop, &DiscoveryStop::ended, this, &DynamicAutotune::finishAbort);
    // These last as long as the object, not one test. The comSuccess and flashSaveComplete
    // connections, by contrast, are made and cut by the steps.
    lifeConnections << connect(this, &DynamicAutotune::stopLog, engine, &CorvaneCom::haltLog)
                    << connect(engine, &CorvaneCom::comError, this, &DynamicAutotune::comError)
                    << connect(engine, &CorvaneCom::motorRunning, this,
                               &DynamicAutotune::flashError);
}

void DynamicAutotune::followUnitsIn(const UnitAccount *account)
{
    discoveryStop->followUnitsIn(account);
}

DynamicAutotune::~DynamicAutotune()
{
    for (const QMetaObject::Connection &c : qAsConst(lifeConnections))
        disconnect(c);
    disconnectMachine();
    disconnect(engine, &CorvaneCom::comSuccess, this, &DynamicAutotune::putBackNext);
    delete checker;
    checker = nullptr;
}

// Brings the whole degrees into -180 to 179 and adds the fraction back. For 190.5: 370 % 360 is
// 10, less 180 is -170, plus 0.5 gives -169.5. For -190.5 the cast gives -190, the first remainder
// is -10, adding 360 makes it 350, and the result is 170 - 0.5 = 169.5.
double DynamicAutotune::wrapHallOffset(double v)
{
    const int i = int(v);
    // The second + 360 and % 360 are for negative input, where the C++ remainder is negative or
    // zero.
    const int wrapped = (((i + 180) % 360) + 360) % 360;
    return wrapped - 180 + (v - i);
}

// Cuts both signals, because which of them drives the steps depends on whether step 16 has been
// reached.
void DynamicAutotune::disconnectMachine()
{
    disconnect(engine, &CorvaneCom::comSuccess, this, &DynamicAutotune::runDynamicAutotune);
    disconnect(engine, &CorvaneCom::flashSaveComplete, this,
               &DynamicAutotune::runDynamicAutotune);
}

// Resets what an earlier test left behind and takes the snapshots before the first step, which may
// already change MotorFeatures. The first step runs directly from here; the later ones wait for
// the engine.
void DynamicAutotune::startTest(bool flipDirection)
{
    engine->startLog(2);
    discoveryStop->testStarted();
    step = 0;
    flip = flipDirection;
    lineLost = false;
    leftOnController.clear();
    wordsBefore.clear();
    heldBefore.clear();
    toPutBack.clear();
    userWordsOverPutBack.clear();
    // Every register the test may write, as it stands before the test changes any of it.
    wordsAtStart.clear();
    // Two views of the same registers: wordsAtStart has the window's words, possibly unsaved
    // edits, and heldAtStart the controller's, with -1 where no word is known.
    heldAtStart.clear();
    const Corvane::WordsBeforeTest before = device->wordsBeforeTest();
    QList<int> addresses = {MotorFeatures, PolePairs, SensorType, Kv, HallOffset};
    for (int code = 0; code < HallCodes; ++code)
        addresses << HallSectorTable + code;
    for (const int a : qAsConst(addresses)) {
        wordsAtStart.insert(a, device->getParameter(a)->getRawValue());
        heldAtStart.insert(a, before.held.value(a, -1));
    }
    unflashedBefore = before.unflashed;
    runDynamicAutotune();
}

// Notes the old words of the registers before sending them. They come from the snapshot, since
// callers have usually changed the parameter by now. An address must therefore be in startTest's
// list, or 0 would be recorded as its old word.
void DynamicAutotune::writeForTest(int address, int count)
{
    for (int a = address; a < address + count; ++a) {
        // Only the first write counts: SensorType can be written in step 4 and again in step 15,
        // and the word to restore is still the one from before step 4.
        if (!wordsBefore.contains(a)) {
            wordsBefore.insert(a, wordsAtStart.value(a));
            heldBefore.insert(a, heldAtStart.value(a));
        }
    }
    engine->oneWrite(address, count);
}

// Marks the line as lost, which the discovery timeout in step 8 does not do although it reports
// the same error type. After a timeout the registers can still be written back; after this they
// cannot.
void DynamicAutotune::comError()
{
    lineLost = true;
    abortTest(CommError, QString());
}

bool DynamicAutotune::endsWithoutResult(ErrorType type)
{
    return type == CommError || type == FaultError || type == MotionFaultError;
}

// Sets the window to the words the put-back will send, since a write takes its value from the
// parameter. If the controller held 4 and the user had typed 8, the window gets 4 and the 8 waits
// in userWordsOverPutBack. With controllersWords false the window goes straight back to 8.
void DynamicAutotune::putBackInWindow(bool controllersWords)
{
    // The controller gets back what it held before the test, not an edit the user had not
    // saved: that stays the user's, in the window, once the put-back is done.
    userWordsOverPutBack.clear();
    QMap<int, int> words;
    for (auto it = wordsBefore.cbegin(); it != wordsBefore.cend(); ++it) {
        const int held = heldBefore.value(it.key(), -1);
        const int word = controllersWords && held != -1 ? held : it.value();
        if (word != it.value())
            userWordsOverPutBack.insert(it.key(), it.value());
        if (device->getParameter(it.key())->getRawValue() != word)
            words.insert(it.key(), word);
    }
    // All at once, so that a limit that follows another register judges the old words alone.
    if (!words.isEmpty())
        device->storeState(words);
}

void DynamicAutotune::restoreUserWords()
{
    // The swap empties the member, so a second call stores nothing.
    QMap<int, int> words;
    words.swap(userWordsOverPutBack);
    if (!words.isEmpty())
        device->storeState(words);
}

// Closes the books on the test's writes. With the record empty it returns early, so the second
// call after a lost line, from reportAbort, changes nothing.
void DynamicAutotune::settleTestWrites()
{
    disconnect(engine, &CorvaneCom::comSuccess, this, &DynamicAutotune::putBackNext);
    toPutBack.clear();
    if (wordsBefore.isEmpty())
        return;
    QMap<int, int> held;
    const QMap<int, int> heldNow = device->getConfirmedValues();
    for (auto it = wordsBefore.cbegin(); it != wordsBefore.cend(); ++it) {
        const int address = it.key();
        held.insert(address, heldBefore.value(address));
        const int now = heldNow.value(address, -1);
        // Notes a word that is neither the controller's old one nor the user's. With 4 held
        // before, 8 in the window and 6 confirmed from the test, the 6 is noted; a confirmed 4 or
        // 8 is not.
        if (now != heldBefore.value(address) && now != it.value())
            leftOnController.insert(address, now);
    }
    wordsBefore.clear();
    heldBefore.clear();
    // After a port change the model's working-memory words are another line's.
    if (discoveryStop->canReachMotor())
        device->takeBackTestWrites(held, unflashedBefore);
}

// Runs twice when there is something to put back: the first pass starts the writes and returns,
// and putBackNext calls it again after the last one. By then the confirmed words match the
// window's, the list comes out empty and the error is reported.
void DynamicAutotune::reportAbort(ErrorType type)
{
    pendingError = type;
    // At rest means no stop was needed or the controller confirmed it. Otherwise no registers are
    // written back, as the motor may still be in discovery.
    const bool motorAtRest = !discoveryStop->wasStarted() || discoveryStop->wasStopped();
    if (endsWithoutResult(type) && !lineLost && motorAtRest && !wordsBefore.isEmpty()
        && discoveryStop->canReachMotor()) {
        const QMap<int, int> held = device->getConfirmedValues();
        toPutBack.clear();
        for (auto it = wordsBefore.cbegin(); it != wordsBefore.cend(); ++it) {
            // putBackInWindow has already set the old words in the window, so a difference here
            // means the controller still has to be given one.
            if (held.value(it.key(), -1) != device->getParameter(it.key())->getRawValue())
                toPutBack << it.key();
        }
        if (!toPutBack.isEmpty()) {
            step = PuttingBackStep;
            engine->oneWrite(toPutBack.first(), 1);
            connect(engine, &CorvaneCom::comSuccess, this, &DynamicAutotune::putBackNext,
                    Qt::UniqueConnection);
            return;
        }
    }
    if (endsWithoutResult(type)) {
        restoreUserWords();
        settleTestWrites();
    } else {
        // A refused flash save leaves the results written: they stand.
        wordsBefore.clear();
        heldBefore.clear();
    }
    step = AbortedStep;
    emit stopLog();
    emit reportError(type);
}

void DynamicAutotune::putBackNext()
{
    if (step != PuttingBackStep || toPutBack.isEmpty())
        return;
    // Another sequence may end first: only the confirmed write-back moves on.
    const int address = toPutBack.first();
    // Compares the controller's confirmed word with the one sent; on a mismatch it simply waits
    // for the next comSuccess.
    if (device->getConfirmedValues().value(address, -1)
        != device->getParameter(address)->getRawValue())
        return;
    toPutBack.removeFirst();
    if (!toPutBack.isEmpty()) {
        engine->oneWrite(toPutBack.first(), 1);
        return;
    }
    reportAbort(pendingError);
}

void DynamicAutotune::flashError()
{
    abortTest(FlashError, QString());
}

bool DynamicAutotune::discoveryWasStarted() const
{
    return discoveryStop->wasStarted();
}

bool DynamicAutotune::motorWasStopped() const
{
    return discoveryStop->wasStopped();
}

// Can be entered again while an abort is under way. The first two branches handle that and keep
// the first error in pendingError, so a failure during the clean-up does not replace the cause.
void DynamicAutotune::abortTest(ErrorType type, const QString &text)
{
    if (discoveryStop->isStopping()) {
        // Emits ended(false), which leads through finishAbort to the report without a put-back.
        discoveryStop->stopFailed();
        return;
    }
    if (step == PuttingBackStep) {
        // The controller no longer answers: what it has not taken back is the window's to save.
        reportAbort(pendingError);
        return;
    }
    disconnectMachine();
    if (!text.isEmpty())
        lastFaultText = text;
    if (endsWithoutResult(type)) {
        putBackInWindow(!lineLost);
        // Nothing more reaches the controller: the window no longer counts the test's words as
        // the controller's, before anything else hears of the lost line.
        if (lineLost)
            settleTestWrites();
    }
    pendingError = type;
    // The step and pendingError must be set before stop(): after a port change it emits ended at
    // once, and finishAbort runs inside the call.
    if (step >= FirstDiscoveryStep && step <= LastDiscoveryStep) {
        // The discovery may still be spinning the motor: end it before anything is reported.
        step = StoppingStep;
        discoveryStop->stop();
        return;
    }
    finishAbort();
}

void DynamicAutotune::finishAbort()
{
    step = AbortedStep;
    reportAbort(pendingError);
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
            writeForTest(MotorFeatures, 1);
            flip = false;
            break;
        }
        // Nothing was sent without a flip, so no comSuccess would come to start step 3; it has to
        // run in this same call.
        Q_FALLTHROUGH();
    case 3:
        step = 4;
        writeForTest(PolePairs, 1);
        break;
    case 4:
        device->getParameter(SensorType)->setValue(SensorTypeValue::Sensorless);
        step = 5;
        writeForTest(SensorType, 1);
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
        // Set before the write goes out, so that even a failure of this write counts as a
        // discovery possibly started and makes abortTest send the stop.
        step = 8;
        // Sent without writeForTest: DiscoveryMode is not among the words to put back, and
        // DiscoveryStop is what turns it off after an abort.
        engine->oneWrite(DiscoveryMode, 1);
        startTime = now;
        blueSeen = yellowSeen = greenSeen = false;
        break;
    }
    case 8:
        // The controller clears the mode when it is done. Until then steps 8 and 9 alternate, one
        // reading the speed and currents, the other the mode again.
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
        // Judged only after the discovery has ended, so step 11 is outside the discovery range and
        // the abort goes to the put-back without a stop.
        if (faulted() || stallFlag) {
            abortTest(MotionFaultError, motionFaultText());
            break;
        }
        device->getParameter(Kv)->setValue(device->getParameter(AutotunedKv)->getValue());
        // Step 13 comes before 12 despite its number: it reads Ls and the register after it, then
        // joins the common path.
        step = mode9Flag ? 13 : 12;
        writeForTest(Kv, 1);
        break;
    case 13:
        step = 12;
        engine->oneRead(Ls, 2);
        break;
    case 12: {
        const double offset = device->getParameter(AutotunedHallOffset)->getValue();
        // The register gets the offset as the controller measured it; only the checker works with
        // the wrapped angle.
        device->getParameter(HallOffset)->setValue(offset);
        step = 14;
        writeForTest(HallOffset, 1);
        checker->setHallOffset(wrapHallOffset(offset));
        break;
    }
    case 14:
        checkHalls();
        break;
    case 15:
        device->getParameter(SensorType)->setValue(SensorTypeValue::HallStartSensorlessRun);
        step = 16;
        writeForTest(SensorType, 1);
        break;
    case 16:
        step = 17;
        // From here only flashSaveComplete may advance the test. A comSuccess left connected could
        // run step 17 and report success before the save is complete.
        disconnect(engine, &CorvaneCom::comSuccess, this, &DynamicAutotune::runDynamicAutotune);
        connect(engine, &CorvaneCom::flashSaveComplete, this,
                &DynamicAutotune::runDynamicAutotune, Qt::UniqueConnection);
        engine->startSaveToFlash();
        break;
    case 17:
        step = 0;
        // The results stand: nothing the test wrote is taken back any more.
        wordsBefore.clear();
        heldBefore.clear();
        disconnectMachine();
        emit stopLog();
        emit dynamicSuccess();
        break;
    default:
        break;
    }
}

// A single reading at or below StandingRpm inside the window marks a stall, and later readings do
// not clear it. The window opens after the longer of its fixed start and the spin-up time; a
// spin-up time at or past the window's end therefore rules out a stall.
void DynamicAutotune::judgeStall(qint64 now)
{
    const qint64 elapsed = now - startTime;
    const double spinup = device->getParameter(SpinupTime)->getValue();
    if (elapsed > std::max(double(StallWindowStartMs), spinup) && elapsed < StallWindowEndMs
        && device->getParameter(MotorRpm)->getValue() <= StandingRpm)
        stallFlag = true;
}

// The flags only ever go up during a test, so a phase whose current happens to read zero in one
// sample is not reported as open.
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
    // Counts the phases that never showed current. With blue and green seen, the count is 1 and
    // Yellow is named; at 2 or 3 the general message is used. With no stall and all phases seen
    // the text stays empty.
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

// Step 14 in two outcomes. A bad hall pattern does not fail the test: it selects sensorless
// running and goes to step 17, past the flash save of step 16. A good one writes the sector table
// and moves on to the hall start setting.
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
        // With the type already sensorless there is nothing to write and no reply to wait for, so
        // the last step is called directly.
        if (sensorless) {
            runDynamicAutotune();
        } else {
            sensorType->setValue(SensorTypeValue::Sensorless);
            writeForTest(SensorType, 1);
        }
        return;
    }

    for (int code = 0; code < HallCodes; ++code) {
        device->getParameter(HallSectorTable + code)
            ->setValue(device->getParameter(AutotunedHallSector + code)->getValue());
    }
    // Has to precede the write below, which sends the table as it stands at that moment.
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
    // Step 15 only sets the hall start type, so it is skipped when that type is already selected.
    // The step is chosen before the write whose comSuccess runs it.
    step = hallStart ? 16 : 15;
    writeForTest(HallSectorTable, HallCodes);
}
