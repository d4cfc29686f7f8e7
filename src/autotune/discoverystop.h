#pragma once

#include "unitidentity.h"

#include <QObject>
#include <QString>

class Corvane;
class CorvaneCom;
class UnitAccount;

// Ends the motor discovery a test started, for both tests alike. The write that ends it is for
// the motor under test alone: it goes only to the port the test started on, and it counts as
// done only once the controller there has confirmed discovery mode off. Another sequence may end
// first, and after a port change no stop can reach that motor any more. A discovery that could
// not be ended is left running on that unit: it is ended when the unit is next read in full, on
// whichever port and whatever has become of the test and its wizard. Which unit a read found is
// the window's account's to tell, where one is given: a unit whose identity words were repaired
// since is still the unit.
class DiscoveryStop : public QObject
{
    Q_OBJECT
public:
    DiscoveryStop(Corvane *device, CorvaneCom *engine, QObject *parent);
    ~DiscoveryStop() override;

    // The window's account of the units, asked which unit a test ran on and whether a full read
    // found that unit again. Without one, the unit is the identity the model holds.
    void followUnitsIn(const UnitAccount *units) { account = units; }
    // A test starts: its motor is on the engine's port, in the unit the model was read from.
    void testStarted();
    // Whether the engine's line is still the one the test started on.
    bool canReachMotor() const;
    // The test ends while the controller may be in discovery: the write that ends it goes out,
    // or, where no write can reach the motor, ended(false) comes at once.
    void stop();
    bool isStopping() const { return stopping; }
    // The write that should end the discovery failed itself.
    void stopFailed();
    // Since the test started: whether a stop was needed, and whether the controller confirmed it.
    bool wasStarted() const { return attempted; }
    bool wasStopped() const { return confirmed; }

signals:
    void ended(bool stopped);

private:
    void sequenceEnded();
    void finish(bool stopped);

    Corvane *device;
    CorvaneCom *engine;
    const UnitAccount *account = nullptr;
    QString testPort;
    UnitIdentity::Key unit;
    bool attempted = false;
    bool confirmed = false;
    bool stopping = false;
};
