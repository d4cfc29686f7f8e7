#pragma once

#include "hardwaresettings.h"
#include "hardwarewrite.h"
#include "unitidentity.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>

#include <functional>

class Corvane;
class CorvaneCom;
class UnitAccount;

class QSettings;
class QVariant;

// Carries out the one-shot repairs of early firmware-5921 units on the wire: the access code
// to register 509 first, then the repaired register (the engine follows with its flash save),
// then, where the repair is confirmed, a read-back of that register. A read-back acts only on
// the unit it was started for, as the account of the units tells it (also where a repair has
// changed that unit's identity since), once the read that stored the register has ended. It
// outlives disconnections and port changes, and is forgotten when a full read validates
// another unit.
//
// The identity swap moves the serial number out of 237 before it can go to 238: until the
// controller has confirmed 238 and saved it in its flash, the number is kept (in the
// preferences file too, where one is given), and every full read of that unit that finds 237
// repaired writes it again. Early units alike in firmware and calibration look the same once
// swapped: a number goes back only to a unit that no other kept number also fits.
class HardwareRepairer : public QObject
{
    Q_OBJECT
public:
    // The account is told of each full read's end before the engine reports it complete: the
    // repairer asks it which unit a read found only then.
    HardwareRepairer(Corvane *device, CorvaneCom *com, const UnitAccount &account,
                     const HardwareSettings &settings, QObject *parent = nullptr);
    ~HardwareRepairer() override;

    void setSettings(const HardwareSettings &settings) { this->settings = settings; }
    // A window-less run never repairs: arming does nothing while repairs are not allowed.
    void setRepairsAllowed(bool allowed);
    bool repairsAllowed() const { return allowed; }

    // A firmware-5921 unit was accepted: the one-shot repairs run once when the engine next
    // reports a completed full read. Arming again before then still runs them once;
    // affectedV5 adds the model-code write.
    void armOneShotRepairs(bool affectedV5);
    bool isArmed() const { return bool(armed); }
    bool hasPendingReadBack() const { return !readBacks.isEmpty(); }
    // The one-shot repairs were armed for the unit that has gone: a disconnection or a port
    // change. Read-backs and serial numbers to restore stay for that unit's return.
    void disarmOneShots();
    // Forgets the one-shot repairs and the read-backs (serial numbers to restore are kept).
    void dropPending();

    // Serial numbers still to be written to 238 are kept in this file's "hardware" group, and
    // those it holds from an earlier run are taken up.
    void keepSerialsIn(QSettings *settings);
    bool hasSerialToRestore() const { return !serials.isEmpty(); }

    // Sets each value in the model and queues its one-register write, in order.
    void write(const HardwareWrites &writes);
    // What the one-shot repairs of an accepted firmware-5921 unit would leave in device (a
    // model of the caller's own): each repair's values are set there, nothing is sent.
    static void planOneShots(Corvane &device, bool affectedV5, const HardwareSettings &settings);

    // The one-shot repairs, in the order a completed full read runs them.
    void detectProblematicV4KVL();
    void fixV5KVL_HWID();
    void detectWrongABMSGain();
    void detectWrongCurrentRatingV4KVL();

signals:
    // Registers 237 and 238 of an early V4 unit were swapped back; serial is the number
    // the controller confirmed in 238 and saved in its flash.
    void identitySwapRepaired(int serial);
    // The current rating was written as 95 A and read back as nowRating, the value the
    // controller reported.
    void currentRatingChecked(int oldRating, int nowRating);
    // The unit on the line is one of several early units alike in firmware and calibration
    // whose serial numbers wait to go back to 238, or a kept entry for it names two numbers
    // (its key another than its value): none is written, as any might be another unit's.
    // Once per connection, in ascending order.
    void serialsUndecided(const QList<int> &serials);
    // The serial number taken out of 237 could not be kept in the settings file: until the
    // controller holds it in 238, this run of the program is the only place it is kept. `why`
    // tells what stopped the write.
    void serialNotKept(int serial, const QString &why);

private:
    // A unit as the model shows it: an early unit holds the same 513 in 238 as every other
    // one of its kind, so its factory calibration gains tell it apart.
    struct Unit
    {
        int serial = 0;
        int firmware = 0;
        int gainBlue = 0;
        int gainGreen = 0;
        bool operator==(const Unit &o) const
        {
            return serial == o.serial && firmware == o.firmware && gainBlue == o.gainBlue
                && gainGreen == o.gainGreen;
        }
        bool operator!=(const Unit &o) const { return !(*this == o); }
    };

    struct ReadBack
    {
        int address = 0;
        UnitIdentity::Key unit;
        std::function<void()> act;
        QMetaObject::Connection stored;
        QMetaObject::Connection succeeded;
        QMetaObject::Connection failed;
    };

    // A serial number taken out of 237, for the unit that held it there.
    struct SerialRestore
    {
        Unit unit; // as it was before the swap: 238 still held the hardware version
        int serial = 0;
        bool writing = false;
        // An entry whose key names another number than it holds: either may be the unit's, so
        // it is kept and never written, and both are named as undecided.
        int keyedSerial = -1;
        bool undecided() const { return keyedSerial >= 0; }
    };

    Unit currentUnit() const;
    void runOneShots();
    void disarm();
    void forgetReadBacksOfOtherUnits();
    void rememberSerial(int serial);
    static QString keyOf(const SerialRestore &restore);
    bool takeUpSerial(const QString &key, const QVariant &value);
    void restoreSerials();
    void checkSerialsConfirmed();
    void serialWriteFailed();
    bool isUnitOf(const SerialRestore &restore) const;
    void storeSerial(const QString &key, const SerialRestore *restore);
    void awaitReadBack(int address, std::function<void()> act);
    void registerStored(int id);
    void readEnded(int id, bool success);
    void forget(int id);
    int raw(int address) const;
    int held(int address) const;

    Corvane *device;
    CorvaneCom *com;
    const UnitAccount &account;
    HardwareSettings settings;
    bool allowed = true;
    QMetaObject::Connection armed;
    bool armedForV5 = false;
    QMap<int, ReadBack> readBacks;
    int nextReadBack = 0;
    // By the key they are kept under in the preferences file.
    QMap<QString, SerialRestore> serials;
    QSettings *serialStore = nullptr;
    // The user has been told, in this connection, that the unit's number cannot be decided.
    bool undecidedNoticed = false;
};
