#include "mainwindow.h"

#include "commandline.h"
#include "commtimeoutadjust.h"
#include "corvane.h"
#include "corvanecom.h"
#include "hardwarerepairer.h"
#include "hardwaresettings.h"
#include "parameter.h"
#include "parameterheader.h"
#include "ui_mainwindow.h"
#include "windowrules.h"

#include <QCommandLineParser>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalBlocker>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>

// The window-less command-line run: one register read or written through the Dev Screen's
// controls, its outcome printed on standard output as one line.

namespace {

// The command's reply is judged when it comes; without one the run ends here.
constexpr int commandTimeoutMs = 5000;
// A full read ends with its own report; this only keeps a lost report from hanging the run.
constexpr int fullReadLimitMs = 60000;
// Requests queued by the end of a full read (the level-3 lock) must be done first.
constexpr int idleLimitMs = 10000;
constexpr int idlePollMs = 10;
// The requests each of them waits for at most: a full read's blocks; a write, the save's
// handshake and what it reads; the lock.
constexpr int fullReadRequests = 8;
constexpr int commandRequests = 4;
constexpr int idleRequests = 1;

// A limit that a slow reply timer (the settings allow a minute) does not cut short: at least
// as long as the engine may wait for that many requests, each sent again as often as it may be
// before the engine gives up on it, and once for the replies still owed after a resend (as
// long again as the sends took, twice, and a reply period of silence).
int limitFor(int fixedMs, int requests, int replyTimeoutMs)
{
    const qint64 timer = qMax(replyTimeoutMs, 0);
    const qint64 sends = CorvaneCom::MaxResends + 1;
    const qint64 waited = qint64(requests) * sends * timer + (2 * sends + 1) * timer;
    return int(qBound<qint64>(fixedMs, waited, std::numeric_limits<int>::max()));
}

// The command registers: each is a command to the controller, not a setting, and a run judges
// its write by what the command does.
constexpr int FaultClearRegister = 508;
constexpr int FirmwareLoadRegister = 510;
constexpr int FaultClearCommand = 1;
constexpr int FlashSaveCommand = 32767;
// The status block the fault clear reads once its write is confirmed.
constexpr int StatusBlockStart = 258;
constexpr int StatusBlockCount = 42;

QString registerNamed(const Parameter& p, int address)
{
    return QStringLiteral("Address ") + QString::number(address) + QStringLiteral(" (")
           + p.getName() + QLatin1Char(')');
}

// Why a command register does not take the value, checked before anything goes on the wire;
// empty when it does, or when the register is none of them.
QString commandRefusal(const Parameter& p, int address, double value)
{
    const QString nothing = QStringLiteral(": nothing written");
    if (address == FirmwareLoadRegister)
        return registerNamed(p, address)
               + QStringLiteral(" switches the controller to its bootloader, which only a "
                                "firmware update does")
               + nothing;
    if (address == Corvane::FlashSaveRegister && value != FlashSaveCommand)
        return registerNamed(p, address)
               + QStringLiteral(" takes only %1, the command that saves the parameters to flash")
                     .arg(FlashSaveCommand)
               + nothing;
    if (address == FaultClearRegister && value != FaultClearCommand)
        return registerNamed(p, address)
               + QStringLiteral(" takes only %1, the command that clears the faults")
                     .arg(FaultClearCommand)
               + nothing;
    return QString();
}

void print(const QString& line)
{
    CommandLine::printLine(line + QLatin1Char('\n'));
}

QString rangeNumber(double x)
{
    return QString::number(x, 'g', 10);
}

QString withUnits(const Parameter& p, const QString& number)
{
    return p.getUnits().isEmpty() ? number : number + QLatin1Char(' ') + p.getUnits();
}

// What a read prints for the value the Dev Screen's box shows: six significant digits where
// they give that value, as many more as it takes otherwise, so that it writes back as printed.
QString printedValue(double value)
{
    for (int digits = 6; digits < 17; ++digits) {
        const QString text = QString::number(value, 'g', digits);
        if (text.toDouble() == value)
            return text;
    }
    return QString::number(value, 'g', 17);
}

// A value weighed before anything is sent: the controller's words as the window would hold
// them once it read them, with the new word and without it, on a model of its own with the
// window's rules (the limits judged on the whole state, the cut-off slider, the curve editors,
// the hardware checks and the repairs of the next connection). It refuses only what the new
// word makes the window do that it would not do without it.
class Weighing
{
public:
    Weighing(const Corvane& device, const HardwareSettings& settings, bool factoryMode,
             int address)
        : rules(settings, factoryMode), address(address)
    {
        const QMap<int, int> confirmed = device.getConfirmedValues();
        for (Parameter* p : device.getParameters()) {
            const int a = p->getAddress();
            if (a == Corvane::FlashSaveRegister)
                continue;
            if (confirmed.contains(a))
                returned.insert(a, confirmed.value(a));
            else
                others.insert(a, p->getRawValue());
        }
        without = rules.read(returned, others);
    }

    int controllerWord(int a) const { return returned.value(a, others.value(a)); }
    // Whether the unit's checks and repairs judge the named register's words one by one, so
    // that what they take of it may have holes.
    bool judgedOneByOne() const { return without.judged.contains(address); }
    // Where the last word weighed ends in the named register once the window has read it, and
    // whether its refusal named that.
    int keptWord() const { return lastKept; }
    bool movedItself() const { return lastMoved; }
    // The word the window would hold in the named register without the new one.
    int settledWord() const { return without.words.value(address, controllerWord(address)); }

    // Empty when word is taken as it is, else the refusal, from "Value <given>".
    QString refusal(int word, const QString& given, const std::function<QString(int)>& name)
    {
        QMap<int, int> state = returned;
        state.insert(address, word);
        QMap<int, int> rest = others;
        rest.remove(address);
        const WindowRules::Outcome with = rules.read(state, rest);
        lastKept = with.words.value(address, word);
        const QString value = QStringLiteral("Value ") + given;
        const QString at = QStringLiteral(" at address ") + QString::number(address);
        const QString nothing = QStringLiteral(": nothing written");
        if (!with.turnedAway.isEmpty() && without.turnedAway.isEmpty())
            return value + at + QStringLiteral(" would make the program turn this unit away: its ")
                   + with.turnedAway + nothing;
        const int held = with.words.value(address, word);
        lastMoved = held != word;
        if (held != word)
            return value + QStringLiteral(" would be stored") + at + QStringLiteral(" as ")
                   + rules.describe(address, namedWord(held)) + nothing;
        for (auto it = with.words.cbegin(); it != with.words.cend(); ++it) {
            const int a = it.key();
            if (a == address || it.value() == controllerWord(a)
                || it.value() == without.words.value(a))
                continue;
            return value + at + QStringLiteral(" would move address ") + QString::number(a)
                   + QStringLiteral(" (") + name(a) + QStringLiteral(") from ")
                   + rules.describe(a, controllerWord(a)) + QStringLiteral(" to ")
                   + rules.describe(a, it.value()) + nothing;
        }
        for (auto it = with.repaired.cbegin(); it != with.repaired.cend(); ++it) {
            const int a = it.key();
            // The value given would not stay; another register may end as it would anyway.
            if (a != address && without.repaired.value(a, without.words.value(a)) == it.value())
                continue;
            const QString what = a == address
                                     ? QStringLiteral("it")
                                     : QStringLiteral("address ") + QString::number(a)
                                           + QStringLiteral(" (") + name(a)
                                           + QLatin1Char(')');
            return value + at + QStringLiteral(" would be repaired: the program's next ")
                   + QStringLiteral("connection writes ") + what + QStringLiteral(" as ")
                   + rules.describe(a, it.value()) + nothing;
        }
        return QString();
    }

    // The words around from that the rules take, as far as they run on from it: false when
    // they do not take from itself.
    bool takenAround(int from, int bottom, int top, int& low, int& high,
                     const std::function<QString(int)>& name)
    {
        const auto taken = [&](int word) { return refusal(word, QString(), name).isEmpty(); };
        if (!taken(from))
            return false;
        low = edge(from, bottom, taken);
        high = edge(from, top, taken);
        return true;
    }

private:
    // The word a value named as that word's display sends: the controller's own where it shows
    // as the same value (given back, it is that word, sent again).
    int namedWord(int word) const
    {
        const auto shown = [this](int w) {
            return rules.describe(address, w).section(QStringLiteral(" (word "), 0, 0);
        };
        const auto own = returned.constFind(address);
        return own != returned.cend() && shown(own.value()) == shown(word) ? own.value() : word;
    }

    // The last word from from towards end that is taken, each one between taken too as far
    // as the steps tell: doubling steps out, then halving back.
    static int edge(int from, int end, const std::function<bool(int)>& taken)
    {
        const int direction = end >= from ? 1 : -1;
        int good = from;
        int step = 1;
        int bad = end + direction;
        while (good != end) {
            const int next = direction > 0 ? qMin(end, good + step) : qMax(end, good - step);
            if (!taken(next)) {
                bad = next;
                break;
            }
            good = next;
            step *= 2;
        }
        while (std::abs(bad - good) > 1) {
            const int middle = good + (bad - good) / 2;
            if (taken(middle))
                good = middle;
            else
                bad = middle;
        }
        return good;
    }

    WindowRules rules;
    const int address;
    QMap<int, int> returned;
    QMap<int, int> others;
    WindowRules::Outcome without;
    int lastKept = 0;
    bool lastMoved = false;
};

// The words of the register that its limits let through, from those a value can be given in.
void limitWordRange(const Parameter& p, double lowest, double highest, int& low, int& high)
{
    low = p.displayToRaw(lowest);
    high = p.displayToRaw(highest);
    if (low > high)
        std::swap(low, high);
    low = p.clampToRegister(low);
    high = p.clampToRegister(high);
}

// Nobody sees the window's clamp in a command-line run: a value outside the register's limits
// (as the model holds them for the unit on the line) is refused, not written as another; the
// range named is the one the window's rules take. Empty when value lies inside the limits.
QString limitRefusal(const Parameter& p, int address, double value, const QString& given,
                     Weighing& weighing, const std::function<QString(int)>& name)
{
    double lowest = 0;
    double highest = 0;
    p.writableRange(lowest, highest);
    // Not rounded first: a value just outside must not come in through the rounding.
    if (lowest <= value && value <= highest)
        return QString();
    const QString outside = QStringLiteral("Value ") + given
                            + QStringLiteral(" is outside the limits of address ")
                            + QString::number(address) + QStringLiteral(" (");
    QString range;
    if (std::isfinite(lowest) && std::isfinite(highest) && lowest <= highest
        && weighing.judgedOneByOne()) {
        // What such a register takes need not be one unbroken run (the checks turn some words
        // away, the repairs rewrite others): no range is named, only the limit the value lies
        // beyond. Each value inside is judged on its own.
        int bottom = 0;
        int top = 0;
        limitWordRange(p, lowest, highest, bottom, top);
        const double low = p.rawToHeldDisplay(bottom);
        const double high = p.rawToHeldDisplay(top);
        const bool above = value > highest;
        return outside
               + (above ? QStringLiteral("above its maximum of ")
                        : QStringLiteral("below its minimum of "))
               + withUnits(p, rangeNumber(above ? qMax(low, high) : qMin(low, high)))
               + QLatin1Char(')');
    }
    if (std::isfinite(lowest) && std::isfinite(highest) && lowest <= highest) {
        int bottom = 0;
        int top = 0;
        limitWordRange(p, lowest, highest, bottom, top);
        int low = bottom;
        int high = top;
        const int from = qBound(bottom, weighing.settledWord(), top);
        if (weighing.takenAround(from, bottom, top, low, high, name)) {
            lowest = p.rawToHeldDisplay(low);
            highest = p.rawToHeldDisplay(high);
            if (lowest > highest)
                std::swap(lowest, highest);
        }
        range = withUnits(p, rangeNumber(lowest) + QStringLiteral(" to ") + rangeNumber(highest));
    } else if (std::isfinite(lowest) && std::isfinite(highest)) {
        range = withUnits(p, rangeNumber(lowest) + QStringLiteral(" to ")
                                 + rangeNumber(highest))
                + QStringLiteral(": no value fits");
    } else {
        range = QStringLiteral("no value fits");
    }
    return outside + range + QLatin1Char(')');
}

// The values an enum register names, for its refusal: all of them, or their count and the
// first few where there are many.
QString namedValues(const QMap<int, QString>& names)
{
    constexpr int listed = 8;
    QStringList keys;
    for (int key : names.keys().mid(0, listed))
        keys << QString::number(key);
    if (names.size() <= listed)
        return keys.join(QStringLiteral(", "));
    return QStringLiteral("one of %1 values: ").arg(names.size()) + keys.join(QStringLiteral(", "))
           + QStringLiteral(", ...");
}

// What keeps value from being written as given, before the window's rules are asked: a
// register whose words the model cannot convert, a value its enum does not name, or one
// outside its limits. Empty when none does.
QString writeRefusal(const Parameter& p, int address, double value, const QString& given,
                     Weighing& weighing, const std::function<QString(int)>& name)
{
    const QString problem = p.conversionProblem();
    if (!problem.isEmpty())
        return QStringLiteral("Cannot convert a value for address ") + QString::number(address)
               + QStringLiteral(": ") + problem;
    if (p.getType() == int(ParameterType::Enum)) {
        // Named as given: 11.5 is not the 12 it would round to.
        const QMap<int, QString>* names = p.getEnumDefs();
        const int word = p.displayToRaw(value);
        if (!names || !names->contains(word) || p.rawToHeldDisplay(word) != value)
            return QStringLiteral("Value ") + given
                   + QStringLiteral(" is not one of the values of address ")
                   + QString::number(address) + QStringLiteral(" (")
                   + (names ? namedValues(*names) : QString()) + QLatin1Char(')');
    }
    return limitRefusal(p, address, value, given, weighing, name);
}

// Ends the event loop from the loop itself: a verdict may come before the loop has started.
void exitEventLoop(int status)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [status] { QCoreApplication::exit(status); },
        Qt::QueuedConnection);
}

} // namespace

int MainWindow::runWindowless(QCommandLineParser* parser)
{
    windowless = true;
    // A command-line run changes only the register it names.
    repairer->setRepairsAllowed(false);
    ui->read->setEnabled(true);
    ui->write->setEnabled(true);

    // The parser would take the last of the two: a slip would go unnoticed.
    const QString repeated = CommandLine::repeatedOption(*parser);
    if (!repeated.isEmpty()) {
        print(QStringLiteral("Option -") + repeated + QStringLiteral(" given more than once"));
        return -1;
    }
    // A word no option takes is a slip too (a value with a stray space, a variable unquoted):
    // the value before it would be written as if it were all.
    const QString stray = CommandLine::strayArgument(*parser, QCoreApplication::arguments());
    if (!stray.isEmpty()) {
        print(stray);
        return -1;
    }

    const QString baud = parser->value(QStringLiteral("baud"));
    if (!baud.isEmpty()) {
        bool ok = false;
        const int rate = baud.toInt(&ok);
        if (!ok || rate <= 0) {
            print(QStringLiteral("Unable to interpret baud rate (\"")
                  + CommandLine::asGiven(baud)
                  + QStringLiteral("\")"));
            return -1;
        }
        // A speed named here is held to the dialog's speeds as the settings' is.
        const QString refusal = CommTimeoutAdjust::speedRefusal(rate);
        if (!refusal.isEmpty()) {
            print(QStringLiteral("Unable to set baud rate (to \"") + CommandLine::asGiven(baud)
                  + QStringLiteral("\"): it ") + refusal);
            return -1;
        }
        if (!com->setBaudRate(rate)) {
            print(QStringLiteral("Unable to set baud rate (to \"") + CommandLine::asGiven(baud)
                  + QStringLiteral("\")"));
            return -1;
        }
        // Its replies take as long as at that speed from the settings.
        applyReplyTimeout(rate);
    }

    // Every argument is checked before anything goes on the wire.
    const QString addressText = parser->value(QStringLiteral("addr"));
    if (addressText.isEmpty()) {
        print(QStringLiteral("No address found"));
        return -1;
    }
    bool addressOk = false;
    const int address = addressText.toInt(&addressOk);
    ui->addressInput->setValue(address);
    if (!addressOk || ui->addressInput->value() != address) {
        // Named as given: "12abc" is no address 0.
        print(QStringLiteral("Invalid address ") + CommandLine::asGiven(addressText));
        return -1;
    }

    const QString portName = parser->value(QStringLiteral("serial"));
    int portIndex = portSelector->currentIndex();
    if (!portName.isEmpty()) {
        portIndex = portSelector->findText(portName, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (portIndex < 0) {
            print(QStringLiteral("Could not find port ") + CommandLine::asGiven(portName));
            return -1;
        }
    } else if (portIndex < 0 || portSelector->itemText(portIndex) == QLatin1String("none")) {
        // The list puts every port found above its "none".
        print(QStringLiteral("No serial port given (-s) and none found"));
        return -1;
    }

    windowlessRead = parser->isSet(QStringLiteral("read"));
    const QString valueText = parser->value(QStringLiteral("write"));
    double value = 0;
    if (!windowlessRead) {
        if (valueText.isEmpty()) {
            print(QStringLiteral("Missing recognized command"));
            return -1;
        }
        bool valueOk = false;
        value = valueText.toDouble(&valueOk);
        // "nan" and "inf" read as numbers, but no register holds them: clamped, they would
        // write a limit nobody asked for.
        if (!valueOk || !std::isfinite(value)) {
            print(QStringLiteral("Unable to interpret value (\"") + CommandLine::asGiven(valueText)
                  + QStringLiteral("\")"));
            return -1;
        }
        if (!isDevWritable(address)) {
            print(QStringLiteral("Address ") + QString::number(address)
                  + QStringLiteral(" is not writable"));
            return -1;
        }
        const QString refusal = commandRefusal(*device->getParameter(address), address, value);
        if (!refusal.isEmpty()) {
            print(refusal);
            return -1;
        }
    }

    // The full reads go to the port the command is for.
    portSelector->setCurrentIndex(portIndex);
    for (int pass = 0; pass < 2; ++pass) {
        const bool read = waitForFullRead();
        // A controller turned away has had its line already.
        if (windowlessFinished)
            return -1;
        if (!read) {
            print(windowlessFailureLine());
            return -1;
        }
    }
    const bool idle = waitUntilEngineIdle();
    if (windowlessFinished)
        return -1;
    if (!idle) {
        print(windowlessFailureLine());
        return -1;
    }

    // Every refusal names the value as given, on its one line.
    return startWindowlessCommand(address, value, CommandLine::asGiven(valueText));
}

// The command itself, on the unit the full reads found: 0 when it has gone out (its end comes
// through finishWindowlessRun), -1 when it was refused and its line printed.
int MainWindow::startWindowlessCommand(int address, double value, const QString& valueText)
{
    windowlessFinished = false;
    windowlessSucceeded = false;
    windowlessCause.clear();
    windowlessStarted = false;
    windowlessReadingBack = false;

    // Checked before the full reads already; the command below goes by the address alone.
    if (!windowlessRead) {
        const QString refusal = commandRefusal(*device->getParameter(address), address, value);
        if (!refusal.isEmpty()) {
            print(refusal);
            return -1;
        }
    }
    const bool flashSave = !windowlessRead && address == Corvane::FlashSaveRegister;
    const bool faultClear = !windowlessRead && address == FaultClearRegister;
    // The limits are those of the unit the full reads found.
    if (!windowlessRead && !flashSave && !faultClear) {
        const QString refusal = setWindowlessValue(address, value, valueText);
        if (!refusal.isEmpty()) {
            print(refusal);
            return -1;
        }
    }

    // Only the command's own end counts: nothing else is queued by now.
    windowlessStarted = true;
    // The fault clear ends with the read of the status block that follows its write.
    auto statusRead = std::make_shared<bool>(!faultClear);
    if (faultClear)
        windowlessConnections << connect(com, &CorvaneCom::registersRead, this,
                                         [statusRead](int start, int count) {
                                             if (start == StatusBlockStart
                                                 && count == StatusBlockCount)
                                                 *statusRead = true;
                                         });
    windowlessConnections << connect(com, &CorvaneCom::comSuccess, this, [this, statusRead] {
        if (*statusRead)
            judgeWindowlessCommand(true);
    });
    windowlessConnections << connect(com, &CorvaneCom::comError, this,
                                     [this] { judgeWindowlessCommand(false); });
    if (!windowlessRead)
        windowlessConnections << connect(com, &CorvaneCom::motorRunning, this, [this] {
            judgeWindowlessCommand(false, motorRunningText());
        });
    if (!windowlessTimer) {
        windowlessTimer = new QTimer(this);
        windowlessTimer->setSingleShot(true);
        connect(windowlessTimer, &QTimer::timeout, this, &MainWindow::finishWindowlessRun);
    }
    windowlessTimer->start(limitFor(commandTimeoutMs, commandRequests, com->getTimeout()));

    if (windowlessRead)
        ui->read->click();
    else if (flashSave)
        com->startSaveToFlash();
    else if (faultClear)
        com->clearFaults();
    else
        ui->write->click();
    return 0;
}

// Weighs the value before anything is sent, then sets it for the Save button. Only the named
// register is written, so the value counts as given only when its word, shown as the Dev
// Screen's box shows it, is the value given, and when that word beside the controller's others
// leaves the window's rules doing what they would do without it. Weighing happens on a model
// of its own: no hardware check, repair or request of this window runs for it. The value the
// controller's own word shows needs no weighing: it is that word, sent again as it is. Empty
// when the value is set as given, else the line of the refusal.
QString MainWindow::setWindowlessValue(int address, double value, const QString& given)
{
    Parameter* p = device->getParameter(address);
    const QMap<int, int> confirmed = device->getConfirmedValues();
    const auto storedAs = [&](int word) {
        const QString shown = rangeNumber(p->rawToHeldDisplay(word));
        // The value named is what the user gives next; where the controller's own word shows as
        // that value, that word is what it sends.
        if (confirmed.contains(address) && p->conversionProblem().isEmpty()
            && p->rawToHeldDisplay(confirmed.value(address)) == shown.toDouble())
            word = confirmed.value(address);
        return QStringLiteral("Value ") + given + QStringLiteral(" would be stored at address ")
               + QString::number(address) + QStringLiteral(" as ") + withUnits(*p, shown)
               + QStringLiteral(" (word %1): nothing written").arg(word);
    };
    // As typed into the box, but unannounced: the window's own checks of the word have been
    // weighed already, and nothing but this register may follow it. Empty when it is set.
    const auto take = [&](int word, bool asHeld) {
        {
            const QSignalBlocker box(ui->valueDisplay);
            ui->valueDisplay->setValue(value);
        }
        if (asHeld) {
            // The controller's word as it is, beyond the limits too: the model would hold such
            // a word at its limit.
            p->placeRaw(word);
        } else {
            const QSignalBlocker quiet(p);
            p->setRawValue(word);
        }
        device->parameterChanged(address);
        if (p->getRawValue() != word)
            return storedAs(p->getRawValue());
        windowlessWord = word;
        return QString();
    };

    // The value a read of the controller's word prints is that word: written back, nothing
    // moves, whatever the limits, the enum list or the editors would make of another word.
    if (confirmed.contains(address) && p->conversionProblem().isEmpty()
        && p->rawToHeldDisplay(confirmed.value(address)) == value)
        return take(confirmed.value(address), true);

    // After every full read the window closes access level 3 again, and a controller keeps
    // such a register as it is while the level is closed: no other value is taken, whatever
    // its limits would say of it.
    if (isLevel3Register(address))
        return QStringLiteral("Address ") + QString::number(address) + QStringLiteral(" (")
               + p->getName()
               + QStringLiteral(") takes a value only while access level 3 is open, which a "
                                "command-line run does not open: nothing written");

    const auto name = [this](int a) { return device->getParameter(a)->getName(); };
    Weighing weighing(*device, *hardwareSettings, factoryModeOn(), address);
    QString refusal = writeRefusal(*p, address, value, given, weighing, name);
    if (!refusal.isEmpty())
        return refusal;

    // A refusal names where the value would end only where a value given as that would be
    // taken itself; otherwise it names none.
    const QString notAsGiven = QStringLiteral("Value ") + given
                               + QStringLiteral(" would not be stored at address ")
                               + QString::number(address)
                               + QStringLiteral(" as given: nothing written");
    const int word = p->clampToRegister(p->displayToRaw(value));
    if (p->rawToHeldDisplay(word) != value) {
        if (weighing.refusal(word, given, name).isEmpty())
            return storedAs(word);
        // The window's rules would hold the nearest word on another: that is where it ends.
        const int kept = weighing.keptWord();
        if (kept != word && weighing.refusal(kept, given, name).isEmpty())
            return storedAs(kept);
        return notAsGiven;
    }
    int taken = word;
    refusal = weighing.refusal(word, given, name);
    const bool moved = weighing.movedItself();
    // The window's rules may hold the value on another of its words, as they do when it is
    // typed into the window: that word is the value as given.
    const int kept = weighing.keptWord();
    if (!refusal.isEmpty() && kept != word) {
        const bool keptTaken = weighing.refusal(kept, given, name).isEmpty();
        if (keptTaken && p->rawToHeldDisplay(kept) == value) {
            taken = kept;
            refusal.clear();
        } else if (moved && !keptTaken) {
            refusal = notAsGiven;
        }
    }
    if (!refusal.isEmpty())
        return refusal;
    return take(taken, false);
}

// The verdict of the command's own end; the first one holds. cause: what failed, where the
// engine's status does not say it.
void MainWindow::judgeWindowlessCommand(bool success, const QString& cause)
{
    if (windowlessFinished)
        return;
    // A saved write counts only once the controller shows it holds the word. A command register
    // is judged by its own answer: the save by its handshake, the fault clear by its sequence.
    const int address = ui->addressInput->value();
    if (success && !windowlessRead && !windowlessReadingBack
        && address != Corvane::FlashSaveRegister && address != FaultClearRegister) {
        readBackWindowlessWrite();
        return;
    }
    windowlessSucceeded = success;
    windowlessCause = cause;
    finishWindowlessRun();
}

// Also the time-out of the run: a command without a verdict by then has failed.
void MainWindow::finishWindowlessRun()
{
    if (!endWindowlessRun())
        return;
    if (!windowlessSucceeded) {
        print(windowlessFailureLine());
        exitEventLoop(-1);
    } else if (windowlessRead) {
        // A masked register prints its mask, as the page shows it.
        const QDoubleSpinBox* shown = ui->valueDisplay;
        const bool masked = !shown->specialValueText().isEmpty()
                            && shown->value() == shown->minimum();
        double value = shown->value();
        // The page holds a value beyond the limits clamped; the line tells what the
        // controller holds, as the page would show it without the limits.
        const int address = ui->addressInput->value();
        if (!masked && device->hasParameter(address)) {
            const Parameter* p = device->getParameter(address);
            const int word = device->getConfirmedValues().value(address, p->getRawValue());
            const QString problem = p->conversionProblem();
            if (!problem.isEmpty()) {
                print(QStringLiteral("Cannot convert address ") + QString::number(address)
                      + QStringLiteral(", which holds ") + QString::number(word)
                      + QStringLiteral(": ") + problem);
                exitEventLoop(-1);
                return;
            }
            value = p->rawToHeldDisplay(word);
        }
        print(masked ? shown->specialValueText() : printedValue(value));
        exitEventLoop(0);
    } else {
        const int address = ui->addressInput->value();
        const Parameter* p = device->getParameter(address);
        const QMap<int, int> confirmed = device->getConfirmedValues();
        const int held = confirmed.value(address, windowlessWord - 1);
        if (!windowlessReadingBack || (confirmed.contains(address) && held == windowlessWord)) {
            print(QStringLiteral("Write success"));
            exitEventLoop(0);
            return;
        }
        const auto described = [p](int word) {
            const QString number = p->conversionProblem().isEmpty()
                                       ? withUnits(*p, rangeNumber(p->rawToHeldDisplay(word)))
                                             + QStringLiteral(" (word %1)").arg(word)
                                       : QStringLiteral("word %1").arg(word);
            return number;
        };
        windowlessCause = QStringLiteral("The controller holds ") + described(held)
                          + QStringLiteral(" at address ") + QString::number(address)
                          + QStringLiteral(" after the save, not the ")
                          + described(windowlessWord) + QStringLiteral(" written");
        print(windowlessFailureLine());
        exitEventLoop(-1);
    }
}

// The write and its save are confirmed: the register is read again, and only the word it
// holds then tells whether the write was taken.
void MainWindow::readBackWindowlessWrite()
{
    windowlessReadingBack = true;
    windowlessTimer->start(limitFor(commandTimeoutMs, commandRequests, com->getTimeout()));
    // Stored unannounced: what the register holds is judged here, and nothing else of the
    // window follows it (the run ends with the verdict).
    readBackQuiet.reset(new QSignalBlocker(device->getParameter(ui->addressInput->value())));
    com->oneRead(ui->addressInput->value(), 1);
}

// An unsupported controller ends the run, whatever else was under way; its line is the only
// one printed.
void MainWindow::reportWindowlessControllerError()
{
    if (!endWindowlessRun())
        return;
    print(QStringLiteral("Controller error"));
    exitEventLoop(-1);
}

// The run's verdict is given once: false when it has been given already.
bool MainWindow::endWindowlessRun()
{
    if (windowlessFinished)
        return false;
    windowlessFinished = true;
    readBackQuiet.reset();
    if (windowlessTimer)
        windowlessTimer->stop();
    for (const QMetaObject::Connection& connection : windowlessConnections)
        disconnect(connection);
    windowlessConnections.clear();
    return true;
}

QString MainWindow::windowlessFailureLine() const
{
    QString last = com->getLastMessage();
    while (last.endsWith(QLatin1Char('\n')) || last.endsWith(QLatin1Char('\r')))
        last.chop(1);
    last.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The engine's status tells a failed message; a refused or unconfirmed save leaves it at
    // "Success", which a failure line never names.
    QString cause = windowlessCause;
    // An exception reply leaves the status of a short reply, whose text names the port.
    if (cause.isEmpty() && com->getStatus() == 1 && !com->getLastException().isEmpty())
        cause = QStringLiteral("The controller answered with ") + com->getLastException();
    if (cause.isEmpty() && com->getStatus() != 0 && portHeldByAnother())
        cause = QStringLiteral("Another program holds the port ") + com->getPortName()
                + QStringLiteral(": a Corvane Suite window, another command-line run or a "
                                 "terminal program");
    if (cause.isEmpty() && com->getStatus() != 0)
        cause = CorvaneCom::statusString(com->getStatus());
    if (cause.isEmpty())
        cause = windowlessRead || !windowlessStarted
                    ? QStringLiteral("The controller did not confirm the read")
                    : QStringLiteral("The controller did not confirm the save to flash");
    return QStringLiteral("Fail with error: '") + cause + QStringLiteral("', last message: '")
           + last + QLatin1Char('\'');
}

// Whether the port could not be opened because another program holds it: the system refused
// it, though this user may read and write the port.
bool MainWindow::portHeldByAnother() const
{
    if (windowlessOpenError != int(QSerialPort::PermissionError))
        return false;
#ifdef Q_OS_WIN
    // A port there has no rights of its own: only another program keeps one from opening.
    return true;
#else
    const QString name = com->getPortName();
    const QFileInfo port(name.startsWith(QLatin1Char('/')) ? name
                                                            : QStringLiteral("/dev/") + name);
    return port.exists() && port.isReadable() && port.isWritable();
#endif
}

// One full read, waited for in a local loop that cannot miss its end or hang.
bool MainWindow::waitForFullRead()
{
    QEventLoop loop;
    bool ended = false;
    bool failed = false;
    // A failure empties every queue, and an interrupted read never reports its end.
    connect(com, &CorvaneCom::comError, &loop, [&failed, &loop] {
        failed = true;
        loop.quit();
    });
    connect(com, &CorvaneCom::readAllComplete, &loop, [&ended, &loop] {
        ended = true;
        loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(limitFor(fullReadLimitMs, fullReadRequests, com->getTimeout()));
    com->readAll();
    if (!ended && !failed)
        loop.exec();
    return ended && !failed && com->getStatus() == 0;
}

bool MainWindow::waitUntilEngineIdle()
{
    QElapsedTimer clock;
    clock.start();
    const int limit = limitFor(idleLimitMs, idleRequests, com->getTimeout());
    while (!com->isIdle()) {
        if (clock.elapsed() > limit)
            return false;
        QEventLoop loop;
        QTimer::singleShot(idlePollMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
