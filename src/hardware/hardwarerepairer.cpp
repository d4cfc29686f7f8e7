#include "hardwarerepairer.h"

#include "corvane.h"
#include "corvanecom.h"
#include "hardwarecompatibility.h"
#include "hardwareregisters.h"
#include "parameter.h"
#include "unitaccount.h"
#include "wholefile.h"

#include <QDebug>
#include <QSettings>
#include <QVariant>

#include <algorithm>

using namespace HardwareRegisters;

namespace {

const QString SerialGroup = QStringLiteral("serialToRestore");

// What each one-shot repair writes: the access code first, then the repaired register.
HardwareWrites swapWrites(const HardwareSettings &settings)
{
    return {{AccessCode, double(settings.repairAccessCode), true},
            {HardwareVersion, double(HardwareCompatibility::SwappedHardwareVersion), false}};
}

HardwareWrites v5IdentityWrites(const HardwareSettings &settings)
{
    return {{AccessCode, double(settings.repairAccessCode), true},
            {HardwareVersion, double(HardwareCompatibility::V5HardwareVersion), false}};
}

HardwareWrites bmsGainWrites(const HardwareSettings &settings)
{
    return {{AccessCode, double(settings.repairAccessCode), true},
            {BmsGain, HardwareCompatibility::RepairedBmsGain, true}};
}

HardwareWrites ratingWrites(const HardwareSettings &settings)
{
    return {{AccessCode, double(settings.repairAccessCode), true},
            {CurrentRating, double(HardwareCompatibility::RepairedRating), true}};
}

void setInModel(Corvane &device, const HardwareWrites &writes)
{
    for (const HardwareWrite &w : writes) {
        Parameter *p = device.getParameter(w.address);
        if (w.display)
            p->setValue(w.value);
        else
            p->setRawValue(int(w.value));
    }
}

} // namespace

HardwareRepairer::HardwareRepairer(Corvane *device, CorvaneCom *com, const UnitAccount &account,
                                   const HardwareSettings &settings, QObject *parent)
    : QObject(parent), device(device), com(com), account(account), settings(settings)
{
    // The engine reports a full read complete after the model's validation, whose handler has
    // told the account which unit the read found: asked before, it would name the unit before.
    connect(com, &CorvaneCom::readAllComplete, this, [this] {
        if (!this->device->isValidated())
            return;
        forgetReadBacksOfOtherUnits();
        restoreSerials();
    });
    // The serial number is safe only once it is in the controller's flash.
    connect(com, &CorvaneCom::flashSaveComplete, this, &HardwareRepairer::checkSerialsConfirmed);
    connect(com, &CorvaneCom::comError, this, &HardwareRepairer::serialWriteFailed);
    connect(com, &CorvaneCom::motorRunning, this, &HardwareRepairer::serialWriteFailed);
}

HardwareRepairer::~HardwareRepairer()
{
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

void HardwareRepairer::disarmOneShots()
{
    disarm();
    // The next unit on the line may be another of the alike units: it is told again.
    undecidedNoticed = false;
    // A write still queued for the unit that has gone is aborted or fails.
    serialWriteFailed();
}

void HardwareRepairer::dropPending()
{
    disarmOneShots();
    const QList<int> ids = readBacks.keys();
    for (const int id : ids)
        forget(id);
}

// As the controller reported it: a repair write sets the model before it goes out.
HardwareRepairer::Unit HardwareRepairer::currentUnit() const
{
    Unit u;
    u.serial = held(SerialNumber);
    u.firmware = held(Firmware);
    u.gainBlue = held(GainBlue);
    u.gainGreen = held(GainGreen);
    return u;
}

// Only a full read that validated the model tells which unit is on the line.
void HardwareRepairer::forgetReadBacksOfOtherUnits()
{
    const QList<int> ids = readBacks.keys();
    for (const int id : ids) {
        if (!account.standsFor(readBacks.value(id).unit))
            forget(id);
    }
}

void HardwareRepairer::runOneShots()
{
    // A full read that failed half-way tells nothing sure of the unit: the repairs wait,
    // armed, for one that validates it.
    if (!device->isValidated() || com->getStatus() != 0)
        return;
    const bool v5 = armedForV5;
    disarm();
    detectProblematicV4KVL();
    if (v5)
        fixV5KVL_HWID();
    detectWrongABMSGain();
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
        setInModel(*device, {w});
        com->oneWrite(w.address, 1);
    }
}

void HardwareRepairer::planOneShots(Corvane &device, bool affectedV5,
                                    const HardwareSettings &settings)
{
    // In the order runOneShots() takes them, each judged on what the ones before it set.
    const auto raw = [&device](int address) { return device.getParameter(address)->getRawValue(); };
    const int hardwareVersion = raw(HardwareVersion);
    if (HardwareCompatibility::isSwappedV4Identity(hardwareVersion, raw(SerialNumber))) {
        setInModel(device, swapWrites(settings));
        // Once the controller confirms 237, the serial number goes to 238.
        device.getParameter(SerialNumber)->setRawValue(hardwareVersion);
    }
    if (affectedV5)
        setInModel(device, v5IdentityWrites(settings));
    if (HardwareCompatibility::isWrongBmsGain(device.getParameter(BmsGain)->getValue()))
        setInModel(device, bmsGainWrites(settings));
    if (HardwareCompatibility::isOverRatedV4(raw(HardwareVersion) >> 8, raw(CurrentRating)))
        setInModel(device, ratingWrites(settings));
}

void HardwareRepairer::detectProblematicV4KVL()
{
    // The repair is for an identity the controller holds. Swapped words the window shows only as
    // the user's unsaved changes (a Restore of a first read taken before the repair) are the
    // user's to save; repaired again, the unit would be written the words it holds, and the user
    // told once more of a repair that was done.
    const int hardwareVersion = raw(HardwareVersion);
    if (!HardwareCompatibility::isSwappedV4Identity(hardwareVersion, raw(SerialNumber))
        || !HardwareCompatibility::isSwappedV4Identity(held(HardwareVersion), held(SerialNumber)))
        return;
    // The serial number sits in 237: 237 gets the hardware version first, and only once the
    // controller confirms it does the serial number move to 238. Overwriting 237 leaves the
    // number nowhere on the controller, so it is kept here before anything is sent.
    rememberSerial(hardwareVersion);
    write(swapWrites(settings));
    awaitReadBack(HardwareVersion, [this] { restoreSerials(); });
}

void HardwareRepairer::keepSerialsIn(QSettings *store)
{
    serialStore = store;
    if (!store)
        return;
    store->beginGroup(HardwareSettings::Group);
    store->beginGroup(SerialGroup);
    QStringList unusable;
    for (const QString &key : store->childKeys()) {
        if (!takeUpSerial(key, store->value(key)))
            unusable << key;
    }
    store->endGroup();
    store->endGroup();
    // An entry that names no serial number or no unit would write a number nobody kept (a
    // value beyond 16 bits goes to 238 clamped) and would never be confirmed. One whose key
    // and value disagree is kept: it may be the only copy of a unit's number.
    for (const QString &key : unusable) {
        qDebug().noquote() << "Dropped the unusable entry" << HardwareSettings::Group + "/"
                                  + SerialGroup + "/" + key
                           << "of the settings file";
        storeSerial(key, nullptr);
    }
}

// The key names the unit as it was before its swap (firmware, 238, the two gains) and, from
// this program on, the number too, so that alike units keep an entry each.
bool HardwareRepairer::takeUpSerial(const QString &key, const QVariant &value)
{
    const QStringList parts = key.split(QLatin1Char('_'));
    bool ok = parts.size() == 4 || parts.size() == 5;
    int numbers[5] = {};
    for (int i = 0; ok && i < parts.size(); ++i)
        numbers[i] = parts.at(i).toInt(&ok);
    bool serialOk = false;
    const int serial = value.toString().toInt(&serialOk);
    if (!ok || !serialOk || serial < 0 || serial > 0xFFFF)
        return false;
    SerialRestore r;
    r.unit.firmware = numbers[0];
    r.unit.serial = numbers[1];
    r.unit.gainBlue = numbers[2];
    r.unit.gainGreen = numbers[3];
    r.serial = serial;
    if (parts.size() == 5 && numbers[4] != serial)
        r.keyedSerial = qBound(0, numbers[4], 0xFFFF) == numbers[4] ? numbers[4] : serial;
    serials.insert(key, r);
    return true;
}

QString HardwareRepairer::keyOf(const SerialRestore &r)
{
    return QStringLiteral("%1_%2_%3_%4_%5")
        .arg(r.unit.firmware)
        .arg(r.unit.serial)
        .arg(r.unit.gainBlue)
        .arg(r.unit.gainGreen)
        .arg(r.serial);
}

void HardwareRepairer::rememberSerial(int serial)
{
    SerialRestore r;
    r.unit = currentUnit();
    r.serial = serial;
    const QString key = keyOf(r);
    serials.insert(key, r);
    storeSerial(key, &r);
}

// restore null: the key goes.
void HardwareRepairer::storeSerial(const QString &key, const SerialRestore *restore)
{
    if (!serialStore)
        return;
    const QString path = HardwareSettings::Group + QLatin1Char('/') + SerialGroup
                         + QLatin1Char('/') + key;
    const auto change = [&path, restore](QSettings &s) {
        if (restore)
            s.setValue(path, restore->serial);
        else
            s.remove(path);
    };
    // A program closed before the next write must still find the number: where the file did
    // not take it, the user is told the number, and why.
    QString why;
    if (WholeFile::storeSettings(*serialStore, change, &why))
        return;
    // The unit has its number back, but the file still keeps the entry: the log tells.
    if (!restore) {
        qDebug().noquote() << "The settings file" << serialStore->fileName()
                           << "still keeps the serial number under" << key << ":" << why;
        return;
    }
    qDebug().noquote() << "The settings file" << serialStore->fileName()
                       << "did not keep the serial number" << restore->serial << ":" << why;
    const int serial = restore->serial;
    // The notice is modal: it opens once the engine has finished with this reply.
    QMetaObject::invokeMethod(
        this, [this, serial, why] { emit serialNotKept(serial, why); }, Qt::QueuedConnection);
}

// The unit a serial number was taken from: the same firmware and calibration, with the
// hardware version still in 238 or the serial number there already.
bool HardwareRepairer::isUnitOf(const SerialRestore &r) const
{
    const Unit now = currentUnit();
    return now.firmware == r.unit.firmware && now.gainBlue == r.unit.gainBlue
        && now.gainGreen == r.unit.gainGreen
        && (now.serial == r.unit.serial || now.serial == r.serial
            || (r.undecided() && now.serial == r.keyedSerial));
}

// 238 gets the number (and the engine its flash save) whenever 237 holds the hardware
// version, also when 238 shows the number already: only a completed flash save after this
// write proves it will survive a power cycle.
void HardwareRepairer::restoreSerials()
{
    if (!allowed || held(HardwareVersion) != HardwareCompatibility::SwappedHardwareVersion)
        return;
    QList<SerialRestore *> fitting;
    QList<int> numbers;
    bool undecided = false;
    for (SerialRestore &r : serials) {
        if (!isUnitOf(r))
            continue;
        fitting << &r;
        undecided = undecided || r.undecided();
        for (const int n : {r.serial, r.keyedSerial}) {
            if (n >= 0 && !numbers.contains(n))
                numbers << n;
        }
    }
    // Each number fits this unit as well as the unit it came from: writing one may give this
    // unit another's number, and lose its own. An entry at odds with itself decides nothing.
    if (numbers.size() > 1 || undecided) {
        if (!undecidedNoticed) {
            undecidedNoticed = true;
            std::sort(numbers.begin(), numbers.end());
            // The notice is modal: it opens once the engine has finished with this reply.
            QMetaObject::invokeMethod(
                this, [this, numbers] { emit serialsUndecided(numbers); }, Qt::QueuedConnection);
        }
        return;
    }
    bool written = false;
    for (SerialRestore *r : fitting) {
        written = written || r->writing;
        r->writing = true;
    }
    if (!fitting.isEmpty() && !written)
        write({{SerialNumber, double(numbers.first()), false}});
}

// A flash save has completed: a number written since, and confirmed in 238 by its reply, is
// in the controller's flash.
void HardwareRepairer::checkSerialsConfirmed()
{
    const int confirmed = device->getConfirmedValues().value(SerialNumber, -1);
    for (auto it = serials.begin(); it != serials.end();) {
        if (!it->writing || confirmed != it->serial || !isUnitOf(*it)) {
            ++it;
            continue;
        }
        const int serial = it->serial;
        storeSerial(it.key(), nullptr);
        it = serials.erase(it);
        // The notice is modal: it opens once the engine has finished with this save.
        QMetaObject::invokeMethod(
            this, [this, serial] { emit identitySwapRepaired(serial); }, Qt::QueuedConnection);
    }
}

// A failure empties the engine's queues, and a refused flash save keeps nothing: the next full
// read of the unit writes the number again.
void HardwareRepairer::serialWriteFailed()
{
    for (SerialRestore &r : serials)
        r.writing = false;
}

void HardwareRepairer::fixV5KVL_HWID()
{
    write(v5IdentityWrites(settings));
}

void HardwareRepairer::detectWrongABMSGain()
{
    // The repair is for a gain the controller holds. A wrong gain the window shows only as the
    // user's unsaved change (a Restore of a first read taken before the repair) is the user's to
    // save; written by itself it would be the window's write, refused and told, at every return.
    const Parameter *gain = device->getParameter(BmsGain);
    if (!HardwareCompatibility::isWrongBmsGain(gain->getValue())
        || !HardwareCompatibility::isWrongBmsGain(gain->rawToUnclampedDisplay(held(BmsGain))))
        return;
    write(bmsGainWrites(settings));
}

void HardwareRepairer::detectWrongCurrentRatingV4KVL()
{
    const int rating = raw(CurrentRating);
    if (!HardwareCompatibility::isOverRatedV4(raw(HardwareVersion) >> 8, rating))
        return;
    write(ratingWrites(settings));
    awaitReadBack(CurrentRating,
                  [this, rating] { emit currentRatingChecked(rating, held(CurrentRating)); });
}

void HardwareRepairer::awaitReadBack(int address, std::function<void()> act)
{
    const int id = nextReadBack++;
    ReadBack &r = readBacks[id];
    r.address = address;
    // The unit as the account names it: a repair of its identity words renames it.
    r.unit = account.unitOfValues();
    r.act = std::move(act);
    r.stored = connect(device->getParameter(address), &Parameter::valueSet, this,
                       [this, id] { registerStored(id); }, Qt::DirectConnection);
    com->oneRead(address, 1);
}

void HardwareRepairer::registerStored(int id)
{
    auto it = readBacks.find(id);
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
    disconnect(it->succeeded);
    disconnect(it->failed);
    it->succeeded = {};
    it->failed = {};
    // A failed read proves nothing, nor does one of a unit turned away or of another unit:
    // keep waiting for the next store of the register.
    if (!success || !device->isValidated() || !account.standsFor(it->unit))
        return;
    const std::function<void()> act = it->act;
    forget(id);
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
