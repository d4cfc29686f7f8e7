#include "discoverystop.h"

#include "autotuneregisters.h"
#include "corvane.h"
#include "corvanecom.h"
#include "parameter.h"
#include "unitaccount.h"

#include <QList>

#include <algorithm>

using namespace AutotuneRegister;

namespace {

bool discoveryOff(const Corvane &device)
{
    return device.getConfirmedValues().value(DiscoveryMode, -1) == DiscoveryModeValue::Off;
}

// The unit whose values the model holds: as the account names it, where one is given.
UnitIdentity::Key unitOfValues(const Corvane &device, const UnitAccount *account)
{
    if (account)
        return account->unitOfValues();
    const UnitIdentity identity = UnitIdentity::fromDevice(device);
    return identity.isValid() ? identity.key() : UnitIdentity::Key();
}

bool standsFor(const Corvane &device, const UnitAccount *account, const UnitIdentity::Key &unit)
{
    if (account)
        return account->standsFor(unit);
    return !unit.isEmpty() && unitOfValues(device, nullptr) == unit;
}

// Asks the controller on the line to end its discovery.
void writeDiscoveryOff(Corvane &device, CorvaneCom &engine)
{
    device.getParameter(DiscoveryMode)->setValue(DiscoveryModeValue::Off);
    engine.oneWrite(DiscoveryMode, 1);
}

// The units a test left in discovery, kept with the engine for as long as it talks to units:
// each is asked to end it when a full read next finds it on the line still in discovery, and is
// forgotten once it has confirmed discovery mode off, or the read finds it off already.
class DiscoveriesLeftRunning : public QObject
{
    Q_OBJECT
public:
    static DiscoveriesLeftRunning *of(Corvane *device, CorvaneCom *engine)
    {
        auto *kept = engine->findChild<DiscoveriesLeftRunning *>(QString(),
                                                                  Qt::FindDirectChildrenOnly);
        return kept ? kept : new DiscoveriesLeftRunning(device, engine);
    }

    void leftOn(const UnitIdentity::Key &unit, const UnitAccount *units)
    {
        account = units;
        if (!unit.isEmpty() && !this->units.contains(unit))
            this->units << unit;
    }

private:
    DiscoveriesLeftRunning(Corvane *device, CorvaneCom *engine)
        : QObject(engine), device(device), engine(engine)
    {
        connect(engine, &CorvaneCom::readAllComplete, this, &DiscoveriesLeftRunning::unitRead);
    }

    // The engine reports a full read complete after the model's validation, whose handler has
    // told the account which unit the read found.
    void unitRead()
    {
        if (!device->isValidated() || engine->getStatus() != 0 || writing)
            return;
        const auto found = std::find_if(units.cbegin(), units.cend(),
                                        [this](const UnitIdentity::Key &unit) {
                                            return standsFor(*device, account, unit);
                                        });
        if (found == units.cend())
            return;
        const UnitIdentity::Key unit = *found;
        if (discoveryOff(*device)) {
            units.removeAll(unit);
            return;
        }
        writing = true;
        writingFor = unit;
        portWritten = engine->getPortName();
        connect(engine, &CorvaneCom::comSuccess, this, &DiscoveriesLeftRunning::sequenceEnded,
                Qt::UniqueConnection);
        connect(engine, &CorvaneCom::comError, this, &DiscoveriesLeftRunning::writeFailed,
                Qt::UniqueConnection);
        writeDiscoveryOff(*device, *engine);
    }

    void sequenceEnded()
    {
        // Another sequence may end first: only the unit's confirmed word ends the stop.
        if (engine->getPortName() != portWritten) {
            writeFailed();
            return;
        }
        if (!discoveryOff(*device))
            return;
        units.removeAll(writingFor);
        endWrite();
    }

    // Kept for the unit's next read.
    void writeFailed() { endWrite(); }

    void endWrite()
    {
        disconnect(engine, &CorvaneCom::comSuccess, this, &DiscoveriesLeftRunning::sequenceEnded);
        disconnect(engine, &CorvaneCom::comError, this, &DiscoveriesLeftRunning::writeFailed);
        writing = false;
    }

    Corvane *device;
    CorvaneCom *engine;
    const UnitAccount *account = nullptr;
    QList<UnitIdentity::Key> units;
    bool writing = false;
    UnitIdentity::Key writingFor;
    QString portWritten;
};

} // namespace

DiscoveryStop::DiscoveryStop(Corvane *device, CorvaneCom *engine, QObject *parent)
    : QObject(parent), device(device), engine(engine)
{
}

DiscoveryStop::~DiscoveryStop()
{
    disconnect(engine, &CorvaneCom::comSuccess, this, &DiscoveryStop::sequenceEnded);
}

void DiscoveryStop::testStarted()
{
    testPort = engine->getPortName();
    unit = unitOfValues(*device, account);
    attempted = false;
    confirmed = false;
    stopping = false;
}

bool DiscoveryStop::canReachMotor() const
{
    return engine->getPortName() == testPort;
}

void DiscoveryStop::stop()
{
    attempted = true;
    if (!canReachMotor()) {
        finish(false);
        return;
    }
    stopping = true;
    connect(engine, &CorvaneCom::comSuccess, this, &DiscoveryStop::sequenceEnded,
            Qt::UniqueConnection);
    writeDiscoveryOff(*device, *engine);
}

void DiscoveryStop::stopFailed()
{
    finish(false);
}

void DiscoveryStop::sequenceEnded()
{
    // Any sequence's end while the stop is under way.
    if (!canReachMotor())
        finish(false);
    else if (discoveryOff(*device))
        finish(true);
}

void DiscoveryStop::finish(bool stopped)
{
    disconnect(engine, &CorvaneCom::comSuccess, this, &DiscoveryStop::sequenceEnded);
    stopping = false;
    confirmed = stopped;
    if (!stopped)
        DiscoveriesLeftRunning::of(device, engine)->leftOn(unit, account);
    emit ended(stopped);
}

#include "discoverystop.moc"
