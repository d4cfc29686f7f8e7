#include "mainwindow.h"

#include "commandline.h"
#include "corvane.h"
#include "corvanecom.h"
#include "hardwarerepairer.h"
#include "parameter.h"
#include "parameterheader.h"
#include "ui_mainwindow.h"

#include <QCommandLineParser>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include <cmath>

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
// The command register that starts a flash save.
constexpr int FlashSaveRegister = 511;

void print(const QString& line)
{
    CommandLine::printLine(line + QLatin1Char('\n'));
}

QString rangeNumber(double x)
{
    return QString::number(x, 'g', 10);
}

// Nobody sees the window's clamp in a command-line run: a value outside the register's limits
// (as the model holds them for the unit on the line) is refused, not written as another.
// Empty when value lies inside them.
QString limitRefusal(const Parameter& p, int address, double value, const QString& given)
{
    double lowest = 0;
    double highest = 0;
    p.writableRange(lowest, highest);
    // Not rounded first: a value just outside must not come in through the rounding.
    if (lowest <= value && value <= highest)
        return QString();
    QString range;
    if (std::isfinite(lowest) && std::isfinite(highest)) {
        range = rangeNumber(lowest) + QStringLiteral(" to ") + rangeNumber(highest);
        if (!p.getUnits().isEmpty())
            range += QLatin1Char(' ') + p.getUnits();
        if (lowest > highest)
            range += QStringLiteral(": no value fits");
    } else {
        range = QStringLiteral("no value fits");
    }
    return QStringLiteral("Value ") + given + QStringLiteral(" is outside the limits of address ")
           + QString::number(address) + QStringLiteral(" (") + range + QLatin1Char(')');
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

// What keeps value from being written as given, before anything is set: a register whose
// words the model cannot convert, a value its enum does not name, or one outside its limits.
// Empty when none does.
QString writeRefusal(const Parameter& p, int address, double value, const QString& given)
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
    return limitRefusal(p, address, value, given);
}

QString shownWithUnits(const Parameter& p, int raw)
{
    QString text = QString::number(p.rawToHeldDisplay(raw), 'g', 6);
    if (!p.getUnits().isEmpty())
        text += QLatin1Char(' ') + p.getUnits();
    return text;
}

// The words of every register, to see what setting one value moved.
QMap<int, int> wordsOf(const QMap<int, Parameter*>& parameters)
{
    QMap<int, int> words;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        words.insert(it.key(), it.value()->getRawValue());
    return words;
}

// Stores the words as a read stores them, every one of them, so that every view and formula
// follows; what the window's rules make of them.
QMap<int, int> storeAsRead(const QMap<int, Parameter*>& parameters, const QMap<int, int>& words)
{
    for (auto it = words.cbegin(); it != words.cend(); ++it)
        parameters.value(it.key())->setRawValue(it.value());
    return wordsOf(parameters);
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

    const QString baud = parser->value(QStringLiteral("baud"));
    if (!baud.isEmpty()) {
        bool ok = false;
        const int rate = baud.toInt(&ok);
        if (!ok || rate <= 0) {
            print(QStringLiteral("Unable to interpret baud rate (\"") + baud
                  + QStringLiteral("\")"));
            return -1;
        }
        if (!com->setBaudRate(rate)) {
            print(QStringLiteral("Unable to set baud rate (to \"") + baud + QStringLiteral("\")"));
            return -1;
        }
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
        print(QStringLiteral("Invalid address ") + QString::number(address));
        return -1;
    }

    const QString portName = parser->value(QStringLiteral("serial"));
    int portIndex = portSelector->currentIndex();
    if (!portName.isEmpty()) {
        portIndex = portSelector->findText(portName, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (portIndex < 0) {
            print(QStringLiteral("Could not find port ") + portName);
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
            print(QStringLiteral("Unable to interpret value (\"") + valueText
                  + QStringLiteral("\")"));
            return -1;
        }
        if (!isDevWritable(address)) {
            print(QStringLiteral("Address ") + QString::number(address)
                  + QStringLiteral(" is not writable"));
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

    return startWindowlessCommand(address, value, valueText);
}

// The command itself, on the unit the full reads found: 0 when it has gone out (its end comes
// through finishWindowlessRun), -1 when it was refused and its line printed.
int MainWindow::startWindowlessCommand(int address, double value, const QString& valueText)
{
    windowlessFinished = false;
    windowlessSucceeded = false;
    windowlessCause.clear();
    windowlessStarted = false;

    // The limits are those of the unit the full reads found.
    if (!windowlessRead) {
        QString refusal = writeRefusal(*device->getParameter(address), address, value, valueText);
        if (refusal.isEmpty())
            refusal = setWindowlessValue(address, value, valueText);
        if (!refusal.isEmpty()) {
            print(refusal);
            return -1;
        }
    }

    // Only the command's own end counts: nothing else is queued by now.
    windowlessStarted = true;
    windowlessConnections << connect(com, &CorvaneCom::comSuccess, this,
                                     [this] { judgeWindowlessCommand(true); });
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
    windowlessTimer->start(commandTimeoutMs);

    if (windowlessRead)
        ui->read->click();
    else
        ui->write->click();
    return 0;
}

// Sets the value for the Save button as typing it does, even where the box shows it already,
// and without the box, whose rounding would come back. Only the named register is written, so
// the value counts as given only when its word, shown as the Dev Screen's box shows it, is the
// value given, and when the new word, beside the controller's other words, leaves the window's
// rules (the cutoffs keep their order and distance) doing what they would do without it: a
// register they would move only because of it would leave the controller in a state the window
// would rewrite. The model is put back to what it held, the named register aside where the
// value is taken. Empty when the value is held as given, else the line of the refusal.
QString MainWindow::setWindowlessValue(int address, double value, const QString& given)
{
    Parameter* p = device->getParameter(address);
    const int word = p->displayToRaw(value);
    const QMap<int, Parameter*> parameters = device->getParameters();
    const QMap<int, int> before = wordsOf(parameters);
    {
        const QSignalBlocker blocker(ui->valueDisplay);
        ui->valueDisplay->setValue(value);
        devValueSet(value);
    }
    const int stored = p->getRawValue();
    const QMap<int, int> set = wordsOf(parameters);
    const int intended = p->isSigned() ? qBound(-32768, word, 32767) : qBound(0, word, 65535);

    auto storedAs = [&](int raw, int instead) {
        QString line = QStringLiteral("Value ") + given
                       + QStringLiteral(" would be stored at address ") + QString::number(address)
                       + QStringLiteral(" as ") + shownWithUnits(*p, raw);
        // A word of its own that a rule moved, or the nearest one the register holds.
        line += raw != instead && p->isWithinLimits(instead)
                    ? QStringLiteral(" (word %1 instead of %2)").arg(raw).arg(instead)
                    : QStringLiteral(" (word %1)").arg(raw);
        return line + QStringLiteral(": nothing written");
    };

    QString refusal;
    if (p->rawToHeldDisplay(stored) != value) {
        refusal = storedAs(stored, intended);
    } else {
        // The controller's words, as the window holds them once it reads them: without the
        // new word, and with it. The flash command is no setting.
        QMap<int, int> controller = before;
        const QMap<int, int> confirmed = device->getConfirmedValues();
        for (auto it = controller.begin(); it != controller.end(); ++it) {
            if (it.key() != FlashSaveRegister && confirmed.contains(it.key()))
                it.value() = confirmed.value(it.key());
        }
        const QMap<int, int> unchanged = storeAsRead(parameters, controller);
        controller.insert(address, stored);
        const QMap<int, int> changed = storeAsRead(parameters, controller);
        auto firstMoved = [address](const QMap<int, int>& from, const QMap<int, int>& to) {
            for (auto it = to.cbegin(); it != to.cend(); ++it) {
                if (it.key() != address && it.value() != from.value(it.key()))
                    return it.key();
            }
            return -1;
        };
        const bool refused =
            changed.value(address) != stored || firstMoved(unchanged, changed) >= 0;
        // Named as the user would see it: the register that setting the value moved, where the
        // controller's words move it, or the named one, too; else the one they move.
        int moved = firstMoved(before, set);
        QMap<int, int> becomes = set;
        if (moved < 0
            || (changed.value(moved) == unchanged.value(moved)
                && changed.value(address) == stored)) {
            moved = firstMoved(unchanged, changed);
            becomes = changed;
        }
        if (refused && moved >= 0) {
            const Parameter* other = parameters.value(moved);
            refusal = QStringLiteral("Value ") + given + QStringLiteral(" at address ")
                      + QString::number(address) + QStringLiteral(" would move address ")
                      + QString::number(moved) + QStringLiteral(" (") + other->getName()
                      + QStringLiteral(") to ") + shownWithUnits(*other, becomes.value(moved))
                      + QStringLiteral(" (word %1 instead of %2): nothing written")
                            .arg(becomes.value(moved))
                            .arg(controller.value(moved));
        } else if (refused) {
            refusal = storedAs(changed.value(address), stored);
        }
    }

    // Put back as a read stores, so that every view follows; what a view moves again on the
    // way goes back without it.
    QMap<int, int> target = before;
    if (refusal.isEmpty())
        target.insert(address, stored);
    storeAsRead(parameters, target);
    for (auto it = target.cbegin(); it != target.cend(); ++it) {
        Parameter* changed = parameters.value(it.key());
        if (changed->getRawValue() == it.value())
            continue;
        {
            const QSignalBlocker blocker(changed);
            changed->setRawValue(it.value());
        }
        device->parameterChanged(it.key());
    }
    return refusal;
}

// The verdict of the command's own end; the first one holds. cause: what failed, where the
// engine's status does not say it.
void MainWindow::judgeWindowlessCommand(bool success, const QString& cause)
{
    if (windowlessFinished)
        return;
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
        print(masked ? shown->specialValueText() : QString::number(value, 'g', 6));
        exitEventLoop(0);
    } else {
        print(QStringLiteral("Write success"));
        exitEventLoop(0);
    }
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
    if (cause.isEmpty() && com->getStatus() != 0)
        cause = CorvaneCom::statusString(com->getStatus());
    if (cause.isEmpty())
        cause = windowlessRead || !windowlessStarted
                    ? QStringLiteral("The controller did not confirm the read")
                    : QStringLiteral("The controller did not confirm the save to flash");
    return QStringLiteral("Fail with error: '") + cause + QStringLiteral("', last message: '")
           + last + QLatin1Char('\'');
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
    limit.start(fullReadLimitMs);
    com->readAll();
    if (!ended && !failed)
        loop.exec();
    return ended && !failed && com->getStatus() == 0;
}

bool MainWindow::waitUntilEngineIdle()
{
    QElapsedTimer clock;
    clock.start();
    while (!com->isIdle()) {
        if (clock.elapsed() > idleLimitMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(idlePollMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
