#pragma once

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "exchangewait.h"
#include "linewait.h"
#include "mainwindowprobe.h"
#include "simunit.h"
#include "toldrepeats.h"
#include "uiseamscript.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QString>
#include <QTabWidget>
#include <QtTest>

#include <functional>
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
    // The frames the window's engine told it sent once more, on every line.
    std::unique_ptr<ToldRepeats> repeats;

    // How the program builds its window: started as the window it shows, or only constructed,
    // as the command line's run builds it. A watched window runs its connection monitor too, as
    // the program's does: it finds the unit, and loses it, by itself.
    enum Mode { WindowMode, CommandLine, WatchedWindow };

    // Starts the simulator holding the unit (by default one the hardware checks accept and
    // leave alone), builds the window and points its engine at the simulator's line.
    bool start(const Registers& unit = {{256, plainSupportedFirmware}}, Mode mode = WindowMode)
    {
        if (!sim.start() || !load(sim, unit))
            return false;
        w.reset(new MainWindow);
        repeats.reset(new ToldRepeats(Probe::com(*w)));
        if (mode != CommandLine)
            startAsProgram(*w, mode == WatchedWindow);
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
        if (!waitFor([&] { return fullReads.count() > 0 || !Probe::isConnected(*w); },
                     QStringLiteral("the connection's full read"), on))
            return false;
        return settle(on);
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
        if (!waitFor([com] { return com->isIdle(); }, QStringLiteral("an idle engine")))
            return false;
        bool answered = false;
        const QMetaObject::Connection marker = QObject::connect(
            com, &CorvaneCom::registersRead, com, [&answered](int address, int count) {
                answered = answered || (address == markerAddress && count == 1);
            });
        com->oneRead(markerAddress, 1);
        const bool done = waitFor([&] { return answered && com->isIdle(); },
                                  QStringLiteral("the marker read's answer"));
        QObject::disconnect(marker);
        return done;
    }

    // Waits until the engine has been idle for a while. An engine that never gets there while
    // its line stands still fails the test, naming its last message, instead of hanging it.
    bool settle(ControllerSim* on = nullptr)
    {
        CorvaneCom* com = Probe::com(*w);
        int quiet = 0;
        return waitFor(
            [&] {
                quiet = com->isIdle() ? quiet + 1 : 0;
                return quiet >= 6;
            },
            QStringLiteral("an idle engine"), on);
    }

    // Waits for done() as long as the exchange on the simulator's line (the window's own by
    // default) moves.
    bool waitFor(const std::function<bool()>& done, const QString& what,
                 ControllerSim* on = nullptr)
    {
        return waitOnExchange(Probe::com(*w), on ? on : &sim, done, what);
    }

private:
    using Probe = MainWindowProbe;
    static constexpr int markerAddress = 300;
};

// The unit's words with those of over in their place.
inline SimWindow::Registers with(const SimWindow::Registers& unit, const SimWindow::Registers& over)
{
    QMap<int, int> words;
    for (const auto& r : unit + over)
        words.insert(r.first, r.second);
    SimWindow::Registers all;
    for (auto it = words.cbegin(); it != words.cend(); ++it)
        all << qMakePair(it.key(), it.value());
    return all;
}

// The word the unit holds at the address (the last one given), 0 where it names none.
inline int wordIn(const SimWindow::Registers& unit, int address)
{
    int word = 0;
    for (const auto& r : unit) {
        if (r.first == address)
            word = r.second;
    }
    return word;
}

// The window on the unit, connected as the connection monitor connects it, and the window's
// own: active, so that a click gives focus.
inline bool connectActive(SimWindow& s, const SimWindow::Registers& unit)
{
    s.boxes.allowMessages();
    if (!s.start(unit) || !s.connect() || !MainWindowProbe::device(*s.w)->isValidated())
        return false;
    s.w->activateWindow();
    return QTest::qWaitForWindowActive(s.w.get());
}

// Clicks Save Parameters when anything is unsaved and waits until the line has fallen quiet
// after it.
inline bool saveParameters(SimWindow& s)
{
    if (MainWindowProbe::device(*s.w)->getModifiedParameters().isEmpty())
        return s.markerAnswered();
    QSignalSpy flashed(MainWindowProbe::com(*s.w), &CorvaneCom::flashSaveComplete);
    child<QPushButton>(*s.w, "saveParamsBasic")->click();
    return s.waitFor([&] { return flashed.count() > 0; }, QStringLiteral("the Save's flash save"))
           && s.markerAnswered();
}

inline QScrollArea* scrollAreaOf(QWidget* widget)
{
    for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(p))
            return area;
    }
    return nullptr;
}

// The page holding the widget comes to the front, the widget within its view.
inline void bringIntoView(MainWindow& w, QWidget* widget)
{
    auto* tabs = child<QTabWidget>(w, "tabWidget");
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(widget))
            tabs->setCurrentIndex(i);
    }
    // A page just put in front is laid out by the events that follow.
    QCoreApplication::processEvents();
    if (QScrollArea* area = scrollAreaOf(widget))
        area->ensureWidgetVisible(widget, 0, 0);
    QCoreApplication::processEvents();
}
