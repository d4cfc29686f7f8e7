#pragma once

#include "controllersim.h"
#include "corvanecom.h"
#include "mainwindowprobe.h"
#include "simunit.h"
#include "uiseamscript.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSignalSpy>
#include <QString>
#include <QtTest>

#include <memory>

// A window whose engine talks to a simulated controller: the one fixture of the window tests.
// The test gives its own settings text at construction and its unit at start().
struct SimWindow
{
    using Registers = QList<QPair<int, int>>;

    explicit SimWindow(const QString& settings = QStringLiteral("[General]\nfirstRun=false\n"))
        : work(settings)
    {
    }

    WindowWorkDir work;
    UiSeamScript boxes;
    ControllerSim sim;
    std::unique_ptr<MainWindow> w;

    // How the program builds its window: started as the window it shows, or only constructed,
    // as the command line's run builds it.
    enum Mode { WindowMode, CommandLine };

    // Starts the simulator holding the unit (by default one the hardware checks accept and
    // leave alone), builds the window and points its engine at the simulator's line.
    bool start(const Registers& unit = {{256, plainSupportedFirmware}}, Mode mode = WindowMode)
    {
        if (!sim.start() || !load(sim, unit))
            return false;
        w.reset(new MainWindow);
        if (mode == WindowMode)
            startAsProgram(*w);
        Probe::com(*w)->setCurrentPortName(sim.portPath());
        return true;
    }

    // The window on unit a, every box answered (the test checks them), and unit b on the other
    // simulator's line.
    bool startTwo(ControllerSim& other, const Registers& a, const Registers& b)
    {
        boxes.allowMessages();
        return start(a) && other.start() && load(other, b);
    }

    // Whether a write frame among the requests carries the register.
    static bool writes(const QList<QByteArray>& requests, int address)
    {
        for (const QByteArray& r : requests) {
            if (r.size() < 6 || r.at(1) != char(16))
                continue;
            const int start = quint8(r.at(2)) << 8 | quint8(r.at(3));
            const int count = quint8(r.at(4)) << 8 | quint8(r.at(5));
            if (address >= start && address < start + count)
                return true;
        }
        return false;
    }

    static bool load(ControllerSim& target, const Registers& unit)
    {
        for (const auto& r : unit) {
            if (!target.setRegister(r.first, quint16(r.second)))
                return false;
        }
        return true;
    }

    // Plugs the simulator in (another one, if given) as a new port, which the window selects.
    bool plugIn(ControllerSim* on = nullptr)
    {
        ControllerSim& target = on ? *on : sim;
        w->addPortToDropdown(SerialPortEntry(target.portPath()));
        return Probe::com(*w)->getPortName() == target.portPath();
    }

    // Plugs it in and connects as the connection monitor does: two full reads, then the line
    // stays quiet (repairs and read-backs follow the reads).
    bool connect(ControllerSim* on = nullptr)
    {
        CorvaneCom* com = Probe::com(*w);
        QSignalSpy fullReads(com, &CorvaneCom::readAllComplete);
        if (!plugIn(on))
            return false;
        w->controllerConnected();
        // A unit turned away ends the connection before its reads are done.
        if (!QTest::qWaitFor(
                [&] { return fullReads.count() > 0 || !Probe::isConnected(*w); }, 60000))
            return false;
        settle();
        return true;
    }

    // The marker read's frame: one register that no check, repair or row acts upon.
    static QByteArray markerRequest()
    {
        return ControllerSim::withCrc(QByteArray::fromHex("0103012C0001"));
    }

    // Waits for the engine to be idle, then for a marker read asked only then to be answered:
    // whatever the window asked of the line in answer to what went before has gone out by
    // then, and the events queued meanwhile have run. A check that something did not happen
    // follows this, never a fixed wait.
    bool markerAnswered()
    {
        CorvaneCom* com = Probe::com(*w);
        if (!QTest::qWaitFor([com] { return com->isIdle(); }, 20000))
            return false;
        bool answered = false;
        const QMetaObject::Connection marker = QObject::connect(
            com, &CorvaneCom::registersRead, com, [&answered](int address, int count) {
                answered = answered || (address == markerAddress && count == 1);
            });
        com->oneRead(markerAddress, 1);
        const bool done = QTest::qWaitFor([&] { return answered && com->isIdle(); }, 20000);
        QObject::disconnect(marker);
        return done;
    }

    void settle()
    {
        CorvaneCom* com = Probe::com(*w);
        for (int quiet = 0; quiet < 6;) {
            QTest::qWait(50);
            quiet = com->isIdle() ? quiet + 1 : 0;
        }
    }

private:
    using Probe = MainWindowProbe;
    static constexpr int markerAddress = 300;
};
