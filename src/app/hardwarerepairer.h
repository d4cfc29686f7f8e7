#pragma once

#include "hardwaresettings.h"
#include "hardwarewrite.h"

#include <QMap>
#include <QMetaObject>
#include <QObject>

#include <functional>

class Corvane;
class CorvaneCom;

// Carries out the one-shot repairs of early firmware-5921 units on the wire: the access code
// to register 509 first, then the repaired register (the engine follows with its flash save),
// then, where the repair is confirmed, a read-back of that register. A read-back acts only on
// the unit it was started for (same serial number, firmware number and calibration gains),
// once the read that stored the register has ended; dropPending() forgets every pending
// repair, as the window does on a disconnection, a port change and the incompatible-hardware
// reset.
class HardwareRepairer : public QObject
{
    Q_OBJECT
public:
    HardwareRepairer(Corvane *device, CorvaneCom *com, const HardwareSettings &settings,
                     QObject *parent = nullptr);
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
    void dropPending();

    // Sets each value in the model and queues its one-register write, in order.
    void write(const HardwareWrites &writes);

    // The one-shot repairs, in the order a completed full read runs them.
    void detectProblematicV4KVL();
    void fixV5KVL_HWID();
    void detectWrongABMSGain();
    void detectWrongCurrentRatingV4KVL();

signals:
    // Registers 237 and 238 of an early V4 unit were swapped back; serial is the number
    // written to 238.
    void identitySwapRepaired(int serial);
    // The current rating was written as 95 A and read back as nowRating, the value the
    // controller reported.
    void currentRatingChecked(int oldRating, int nowRating);

private:
    struct ReadBack
    {
        int address = 0;
        // The unit: an early unit holds the same 513 in 238 as every other one of its kind, so
        // its factory calibration gains tell it apart.
        int serial = 0;
        int firmware = 0;
        int gainBlue = 0;
        int gainGreen = 0;
        std::function<void()> act;
        QMetaObject::Connection stored;
        QMetaObject::Connection succeeded;
        QMetaObject::Connection failed;
    };

    void runOneShots();
    void disarm();
    void awaitReadBack(int address, std::function<void()> act);
    void registerStored(int id);
    void readEnded(int id, bool success);
    void forget(int id);
    int raw(int address) const;
    int held(int address) const;

    Corvane *device;
    CorvaneCom *com;
    HardwareSettings settings;
    bool allowed = true;
    QMetaObject::Connection armed;
    bool armedForV5 = false;
    QMap<int, ReadBack> readBacks;
    int nextReadBack = 0;
};
