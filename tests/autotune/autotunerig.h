#pragma once

#include "controllersim.h"
#include "corvane.h"
#include "linewait.h"
#include "corvanecom.h"
#include "parameter.h"
#include "toldrepeats.h"

#include <QDir>
#include <QList>
#include <QTemporaryDir>
#include <QVector>
#include <QtTest>

#include <functional>
#include <memory>

// One request as the controller received it.
struct Request
{
    int function = 0;
    int address = 0;
    int count = 0;
    QVector<int> values; // a write's register values

    bool is(int fn, int addr, int n) const
    {
        return function == fn && address == addr && count == n;
    }
    QString text() const
    {
        QString t = QStringLiteral("%1 %2@%3").arg(function == 3 ? "read" : "write").arg(count)
                        .arg(address);
        for (int v : values)
            t += QStringLiteral(" %1").arg(v);
        return t;
    }
};

inline QList<Request> decode(const QList<QByteArray> &frames)
{
    QList<Request> out;
    for (const QByteArray &f : frames) {
        if (f.size() < 8)
            continue;
        auto byte = [&f](int i) { return int(quint8(f.at(i))); };
        Request r;
        r.function = byte(1);
        r.address = (byte(2) << 8) | byte(3);
        r.count = (byte(4) << 8) | byte(5);
        if (r.function == 16) {
            for (int i = 0; i < r.count && 8 + 2 * i < f.size(); ++i)
                r.values << ((byte(7 + 2 * i) << 8) | byte(8 + 2 * i));
        }
        out << r;
    }
    return out;
}

inline QStringList texts(const QList<Request> &requests)
{
    QStringList t;
    for (const Request &r : requests)
        t << r.text();
    return t;
}

// A controller with a motor on a private line, the device model and the engine; the model is
// read from the controller once, as the program does on connecting. Log files go to a
// temporary working folder.
class AutotuneRig
{
public:
    AutotuneRig() : previousDir(QDir::currentPath()) {}
    ~AutotuneRig()
    {
        repeats.reset();
        delete com;
        QDir::setCurrent(previousDir);
    }

    bool start()
    {
        QString error;
        if (!sim.start(&error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        QDir::setCurrent(workDir.path());
        com = new CorvaneCom(&device);
        repeats.reset(new ToldRepeats(com));
        com->setCurrentPortName(sim.portPath());
        // Replies on a pseudo-terminal are instant: a short reply time keeps the run quick.
        com->setBaseTimeout(40);
        return true;
    }

    // A healthy motor at rest, on firmware `firmware`.
    bool healthyMotor(int firmware = 6023, int movingSetting = 1)
    {
        return sim.setRegister(70, 72)             // rated voltage
            && sim.setRegister(72, 10 * 72)        // Kv 10
            && sim.setRegisters(73, {500, 20, 30, 0, 0, 10, 0}) // power, Ls, Rs, .., pole pairs
            && sim.setRegister(109, 3000)          // spin-up time
            && sim.setRegister(256, quint16(firmware))
            && sim.setRegister(263, 300)           // rpm while spinning
            && sim.setRegisters(282, {64, 64, 64}) // phase currents
            && sim.setRegisters(440, {15, 2, 4, 3, 0, 1, 5, 15})
            && sim.setRegister(460, 24599)         // 270.25 degrees
            && sim.setRegister(462, 12 * 72)       // autotuned Kv 12
            && sim.setRegister(2019, quint16(movingSetting))
            && sim.setDiscoveryPolls(1);
    }

    bool readModel()
    {
        bool done = false;
        auto c = QObject::connect(com, &CorvaneCom::readAllComplete, [&done] { done = true; });
        com->readAll();
        const bool ok = waitFor([&] { return done; }, QStringLiteral("the full read"));
        QObject::disconnect(c);
        clearLog();
        return ok && device.isValidated();
    }

    // The requests the controller received, each frame the engine told it sent once more taken
    // out. Where a request may follow its like, requestTexts() tells them apart.
    QList<Request> requests() { return decode(repeats->requests(sim)); }
    // The requests as texts, matched against those expected, each told repeat taken out.
    QStringList requestTexts(const QStringList &expected)
    {
        return withoutToldRepeats(texts(decode(sim.requests())), expected,
                                  texts(decode(repeats->on(sim))));
    }
    void clearLog() { repeats->clearLog(sim); }

    // Waits for done() as long as requests reach the controller; fails naming the engine's last
    // message once they stop.
    bool waitFor(const std::function<bool()> &done, const QString &what)
    {
        return waitWhileMoving(
            done, [this] { return qint64(sim.isRunning() ? sim.requestCount() : 0); },
            [this] { return com->getLastMessage().trimmed(); }, what);
    }

    ControllerSim sim;
    Corvane device;
    CorvaneCom *com = nullptr;
    std::unique_ptr<ToldRepeats> repeats;
    QTemporaryDir workDir;

private:
    QString previousDir;
};
