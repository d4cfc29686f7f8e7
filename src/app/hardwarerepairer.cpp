/*
 * Rewrites wrong register values on a connected controller and, for two of the repairs, acts
 * further only after the register was read back. Arming ties runOneShots to the next completed
 * full read; each repair then queues its writes, the access code first, and may leave a callback
 * with awaitReadBack. Such an entry in readBacks passes from registerStored to readEnded, and
 * forget cuts its connections.
 */
#include "hardwarerepairer.h"

#include "corvane.h"
#include "corvanecom.h"
#include "hardwarecompatibility.h"
#include "hardwareregisters.h"
#include "parameter.h"

using namespace HardwareRegisters;

HardwareRepairer::HardwareRepairer(Corvane *device, CorvaneCom *com,
                                   const HardwareSettings &settings, QObject *parent)
    : QObject(parent), device(device), com(com), settings(settings)
{
}

HardwareRepairer::~HardwareRepairer()
{
    // The QObject base would cut the connections only after readBacks is destroyed, so they are
    // cut here first.
    dropPending();
}

void HardwareRepairer::setRepairsAllowed(bool on)
{
    allowed = on;
    if (!on)
        dropPending();
}

void HardwareRepairer::armOneShotRepairs(bool affectedV5)
{
    if (!allowed)
        return;
    // Arming with true and then with false still runs the V5 write. The signal is connected only
    // once, since a second connection would run the repairs twice.
    armedForV5 = armedForV5 || affectedV5;
    if (!armed)
        armed = connect(com, &CorvaneCom::readAllComplete, this, &HardwareRepairer::runOneShots);
}

void HardwareRepairer::disarm()
{
    disconnect(armed);
    armed = {};
    armedForV5 = false;
}

void HardwareRepairer::dropPending()
{
    disarm();
    // A copy of the keys, because forget() erases from the map during the loop.
    const QList<int> ids = readBacks.keys();
    for (const int id : ids)
        forget(id);
}

void HardwareRepairer::runOneShots()
{
    // Read before disarm() clears it. Disarming precedes the repairs, so a further readAllComplete
    // cannot start them again.
    const bool v5 = armedForV5;
    disarm();
    detectProblematicV4KVL();
    if (v5)
        fixV5KVL_HWID();
    detectWrongABMSGain();
    // Comes last, so it judges the hardware version that the repairs above may have put in the
    // model.
    detectWrongCurrentRatingV4KVL();
}

int HardwareRepairer::raw(int address) const
{
    return device->getParameter(address)->getRawValue();
}

// What the controller itself reported: the model may hold a value its limits clamped.
int HardwareRepairer::held(int address) const
{
    return device->getConfirmedValues().value(address, raw(address));
}

void HardwareRepairer::write(const HardwareWrites &writes)
{
    for (const HardwareWrite &w : writes) {
        Parameter *p = device->getParameter(w.address);
        if (w.display)
            p->setValue(w.value);
        else
            p->setRawValue(int(w.value));
        com->oneWrite(w.address, 1);
    }
}

void HardwareRepairer::detectProblematicV4KVL()
{
    const int hardwareVersion = raw(HardwareVersion);
    if (!HardwareCompatibility::isSwappedV4Identity(hardwareVersion, raw(SerialNumber)))
        return;
    // The serial number sits in 237: 237 gets the hardware version first, and only once the
    // controller confirms it does the serial number move to 238.
    write({{AccessCode, double(settings.repairAccessCode), true},
           {HardwareVersion, double(HardwareCompatibility::SwappedHardwareVersion), false}});
    awaitReadBack(HardwareVersion, [this, hardwareVersion] {
        // With any other value the repair ends here: 238 stays untouched and no signal goes out.
        if (held(HardwareVersion) != HardwareCompatibility::SwappedHardwareVersion)
            return;
        write({{SerialNumber, double(hardwareVersion), false}});
        emit identitySwapRepaired(hardwareVersion);
    });
}

void HardwareRepairer::fixV5KVL_HWID()
{
    write({{AccessCode, double(settings.repairAccessCode), true},
           {HardwareVersion, double(HardwareCompatibility::V5HardwareVersion), false}});
}

void HardwareRepairer::detectWrongABMSGain()
{
    if (!HardwareCompatibility::isWrongBmsGain(device->getParameter(BmsGain)->getValue()))
        return;
    write({{AccessCode, double(settings.repairAccessCode), true},
           {BmsGain, HardwareCompatibility::RepairedBmsGain, true}});
}

void HardwareRepairer::detectWrongCurrentRatingV4KVL()
{
    const int rating = raw(CurrentRating);
    // The shift drops the low eight bits of the hardware version: 1025 (0x0401) gives 4.
    if (!HardwareCompatibility::isOverRatedV4(raw(HardwareVersion) >> 8, rating))
        return;
    write({{AccessCode, double(settings.repairAccessCode), true},
           {CurrentRating, double(HardwareCompatibility::RepairedRating), true}});
    awaitReadBack(CurrentRating,
                  [this, rating] { emit currentRatingChecked(rating, held(CurrentRating)); });
}

void HardwareRepairer::awaitReadBack(int address, std::function<void()> act)
{
    const int id = nextReadBack++;
    ReadBack &r = readBacks[id];
    r.address = address;
    // The unit as the model shows it now. In the identity swap 238 is rewritten only by the
    // callback, so a 513 noted here still matches when the read ends.
    r.serial = raw(SerialNumber);
    r.firmware = raw(Firmware);
    r.gainBlue = raw(GainBlue);
    r.gainGreen = raw(GainGreen);
    r.act = std::move(act);
    // A direct connection runs registerStored inside the emission, so the handlers for the read's
    // end are in place before the emitter goes on.
    r.stored = connect(device->getParameter(address), &Parameter::valueSet, this,
                       [this, id] { registerStored(id); }, Qt::DirectConnection);
    com->oneRead(address, 1);
}

void HardwareRepairer::registerStored(int id)
{
    auto it = readBacks.find(id);
    // A register stored twice before the read ends must not connect the handlers twice.
    if (it == readBacks.end() || it->succeeded)
        return;
    // A full read stores 237 before 238 and 256: the unit is judged once the read that
    // stored the register has ended, with every register of it in the model.
    it->succeeded = connect(com, &CorvaneCom::comSuccess, this,
                            [this, id] { readEnded(id, true); });
    it->failed = connect(com, &CorvaneCom::comError, this, [this, id] { readEnded(id, false); });
}

void HardwareRepairer::readEnded(int id, bool success)
{
    auto it = readBacks.find(id);
    if (it == readBacks.end())
        return;
    // Only the end-of-read handlers go; stored stays connected, so after a failed read the next
    // store starts the wait anew.
    disconnect(it->succeeded);
    disconnect(it->failed);
    it->succeeded = {};
    it->failed = {};
    // A failed read proves nothing: keep waiting for the next store of the register.
    if (!success)
        return;
    const bool sameUnit = raw(SerialNumber) == it->serial && raw(Firmware) == it->firmware
                          && raw(GainBlue) == it->gainBlue && raw(GainGreen) == it->gainGreen;
    // Copied out because forget() destroys the entry that holds it; the entry is gone before the
    // callback runs.
    const std::function<void()> act = it->act;
    forget(id);
    if (sameUnit)
        act();
}

void HardwareRepairer::forget(int id)
{
    auto it = readBacks.find(id);
    if (it == readBacks.end())
        return;
    disconnect(it->stored);
    disconnect(it->succeeded);
    disconnect(it->failed);
    readBacks.erase(it);
}
