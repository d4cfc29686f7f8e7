#include "mainwindow.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "formula.h"
#include "hardwaresettings.h"
#include "hardwarerepairer.h"
#include "listunsavedparams.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "parameterdefinition.h"
#include "parameterheader.h"
#include "parameterlibrary.h"
#include "simunit.h"
#include "simwindow.h"
#include "v6identity.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QTextEdit>
#include <QtTest>

#include <cmath>
#include <memory>

using Probe = MainWindowProbe;

// The window over random controller states, on the wire: whatever a unit holds, the window holds
// the unit's words or marks what it moved, a Save sends only what is marked, and Restore then
// Save leaves the unit as it was. One window reads every state, from two simulated controllers
// in turn, each state a unit of its own. The states are drawn from a seed (STATE_SEED in the
// environment replaces the built-in one); a failing case names its seed.
class tst_ControllerStates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void states_data();
    void states();

private:
    using Words = QVector<quint16>;

    Words draw(bool v6, quint32 seed, int serial);
    bool connectTo(ControllerSim& sim, const Words& words);
    // Everything the model holds against the words the controller returned; the first failure
    // in why.
    bool holdsOrMarks(const Words& controller, QString& why);
    // Clicks Save (when something is marked) and checks what went out; the unit's words after.
    bool saveSendsMarkedOnly(ControllerSim& sim, QString& why);

    std::unique_ptr<SimWindow> s;
    ControllerSim other;
    int statesRun = 0;
    int movedByRules = 0;
    QMap<int, int> movedByLimit;
    QMap<int, int> movedByRule;
};

namespace {

constexpr int RegisterSpan = 2048;
constexpr int FlashCommand = 511;
constexpr int AccessCode = 509;
constexpr int v5Firmware = plainSupportedFirmware;
constexpr int v6Firmware = 6023;
constexpr int v6Hardware = 8 << 8 | 1; // a Corvane V6
constexpr int gainBlue = 320;
constexpr int gainGreen = -48;
constexpr int statesPerKind = 12;
constexpr quint32 builtInSeed = 4646;

// Registers every scale, offset or limit of the dictionaries refers to: drawn as 0 often.
const QList<int> referred = {0, 15, 19, 70, 71, 72, 73, 78, 124, 212};
// The voltage cut-offs of the slider, lowest first.
const int cutoffs[4] = {142, 141, 194, 195};

// What a unit's identity, its checks and its commands hold: fixed, so that every state is a
// supported unit of its own that the hardware checks accept as it is.
const QSet<int> identityAndCommands = {256, 14, 16, 67, 237, 238, 453, 454, 455, 481, 508,
                                       AccessCode, FlashCommand, 1881, 2016, 2017, 2018,
                                       2023, 2024, 2025};

quint32 baseSeed()
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("STATE_SEED").toUInt(&ok);
    return ok ? seed : builtInSeed;
}

// A word as the register holds it: signed registers read their 16 bits as a signed number.
int held(const Parameter* p, quint16 word)
{
    return p->isSigned() ? int(qint16(word)) : int(word);
}

bool convertible(const Parameter* p)
{
    if (!p->getScaleFormula() || !p->getOffsetFormula())
        return false;
    const double scale = p->getScaleFormula()->value();
    return scale != 0 && std::isfinite(scale) && std::isfinite(p->getOffsetFormula()->value());
}

QLabel* rowLabel(QWidget* row)
{
    if (auto* l = row->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        return l;
    return row->findChild<QLabel*>();
}

// The lines of the unsaved list, by address.
QMap<int, QString> unsavedLines(Corvane* device)
{
    ListUnsavedParams list(device);
    QMap<int, QString> lines;
    const auto* text = list.findChild<QTextEdit*>(QStringLiteral("unsaved_list"));
    for (const QString& line : text->toPlainText().split(QLatin1Char('\n'))) {
        bool ok = false;
        const int address = line.section(QLatin1Char(' '), 0, 0)
                                .remove(QChar(0x00B3))
                                .toInt(&ok);
        if (ok)
            lines.insert(address, line);
    }
    return lines;
}

// Function-16 frames: each register written with its word, in order.
QList<QPair<int, quint16>> writtenWords(const QList<QByteArray>& requests)
{
    QList<QPair<int, quint16>> words;
    for (const QByteArray& r : requests) {
        if (r.size() < 7 || quint8(r.at(1)) != 16)
            continue;
        const int start = quint8(r.at(2)) << 8 | quint8(r.at(3));
        const int count = quint8(r.at(4)) << 8 | quint8(r.at(5));
        for (int i = 0; i < count && 8 + 2 * i < r.size(); ++i)
            words << qMakePair(start + i,
                               quint16(quint8(r.at(7 + 2 * i)) << 8 | quint8(r.at(8 + 2 * i))));
    }
    return words;
}

// The model whose formulas the drawing uses to place words at the limits and on rounding ties.
Corvane& drawingModel()
{
    static Corvane model;
    return model;
}

} // namespace

void tst_ControllerStates::initTestCase()
{
    // The shortest reply time the simulated line keeps on a busy machine.
    s.reset(new SimWindow(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=40\n")));
    s->boxes.allowMessages();
    QVERIFY(s->start({{256, v5Firmware}}));
    QVERIFY(other.start());
    // The checks' repairs would write on their own; they have tests of their own.
    Probe::repairer(*s->w)->setRepairsAllowed(false);
    qInfo("states drawn from seed %u", baseSeed());
}

void tst_ControllerStates::cleanupTestCase()
{
    qInfo("%d states, %d values moved on reading and marked", statesRun, movedByRules);
    const auto list = [](const QMap<int, int>& counts) {
        QStringList moved;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            moved << QStringLiteral("%1 (%2x)").arg(it.key()).arg(it.value());
        return moved.join(QStringLiteral(", "));
    };
    qInfo("moved by a limit: %s", qPrintable(list(movedByLimit)));
    qInfo("moved by an editor's rule: %s", qPrintable(list(movedByRule)));
}

void tst_ControllerStates::states_data()
{
    QTest::addColumn<bool>("v6");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("serial");
    const quint32 base = baseSeed();
    for (int i = 0; i < 2 * statesPerKind; ++i) {
        const bool v6 = i % 2 == 1;
        const quint32 seed = base + quint32(i);
        QTest::newRow(qPrintable(QStringLiteral("%1 seed %2").arg(v6 ? "V6" : "V5").arg(seed)))
            << v6 << seed << 1000 + i;
    }
}

tst_ControllerStates::Words tst_ControllerStates::draw(bool v6, quint32 seed, int serial)
{
    QRandomGenerator random(seed);
    Words words(RegisterSpan, 0);
    Corvane& model = drawingModel();
    // The referred registers first, so that the words of the others can be placed by the
    // scales and limits they give.
    auto at = [&](int address) -> quint16& { return words[address]; };
    for (int address : referred) {
        Parameter* p = model.getParameter(address);
        const int pick = random.bounded(10);
        if (pick < 3)
            at(address) = 0;
        else if (pick < 5)
            at(address) = quint16(random.bounded(65536));
        else if (address == 70)
            at(address) = quint16(QList<int>{24, 36, 48, 52, 60, 72}.at(random.bounded(6)));
        else
            at(address) = quint16(random.bounded(1, 200));
        p->setRawValue(held(p, at(address)));
    }

    QSet<int> writable;
    // The registers of the unit's own dictionary.
    ParameterLibrary library{v6 ? QStringLiteral(":/VUZ_v6.json") : QStringLiteral(":/VUZ.json")};
    for (ParameterDefinition* d : library.getDefinitions()) {
        if (d->isWritable() && d->getAddress() < RegisterSpan)
            writable << d->getAddress();
    }
    QList<int> addresses = writable.values();
    std::sort(addresses.begin(), addresses.end());
    for (int address : addresses) {
        if (referred.contains(address) || identityAndCommands.contains(address))
            continue;
        Parameter* p = model.getParameter(address);
        const bool scaled = convertible(p);
        const double scale = scaled ? p->getScaleFormula()->value() : 1.0;
        const int pick = random.bounded(10);
        int word = 0;
        if (pick < 2) {
            word = 0;
        } else if (pick < 4) {
            word = random.bounded(65536);
        } else if (pick < 6 && scaled && (p->getMinFormula() || p->getMaxFormula())) {
            // Just beyond a limit, or just inside it.
            Formula* limit = p->getMaxFormula() && (!p->getMinFormula() || random.bounded(2))
                ? p->getMaxFormula()
                : p->getMinFormula();
            word = int(std::floor(limit->value() * scale)) + random.bounded(-2, 3);
        } else if (pick < 8 && scaled) {
            // On a tie of the rounding to the decimals, where one is near.
            const double steps = std::pow(10.0, p->getDecimals()) / scale;
            const int from = random.bounded(2000);
            word = from;
            for (int w = from; w < from + 400; ++w) {
                const double x = w * steps;
                if (x - std::floor(x) == 0.5) {
                    word = w;
                    break;
                }
            }
        } else {
            word = random.bounded(2000);
        }
        at(address) = quint16(p->isSigned() ? qBound(-32768, word, 32767)
                                            : qBound(0, word, 65535));
    }

    // The cut-offs as four voltages in any order, often closer than the slider keeps them.
    const double cutoffScale = words[70] ? 40.96 * 100 / words[70] : 0.0;
    if (cutoffScale > 0 && random.bounded(4) > 0) {
        double v = 15 + random.bounded(70.0);
        for (int address : cutoffs) {
            at(address) = quint16(qBound(0, int(std::lround(v * cutoffScale)), 65535));
            v += random.bounded(3.0) - 1.0;
        }
    }

    // The identity: a unit of its own, accepted as it is.
    if (v6) {
        at(256) = v6Firmware;
        at(14) = gainBlue;
        at(16) = quint16(gainGreen);
        for (int address : {1881, 2016, 2023})
            at(address) = v6Hardware;
        for (int address : {2017, 2024})
            at(address) = quint16(serial);
        const int signature =
            V6Identity::signature(gainBlue, gainGreen, v6Hardware, serial, HardwareSettings());
        for (int address : {2018, 2025})
            at(address) = quint16(signature);
    } else {
        at(256) = v5Firmware;
        at(238) = quint16(serial);
    }
    return words;
}

// The unit on the other line now holds the words; the window is switched to it and connects.
bool tst_ControllerStates::connectTo(ControllerSim& sim, const Words& words)
{
    for (int from = 0; from < RegisterSpan; from += 100) {
        if (!sim.setRegisters(from, words.mid(from, qMin(100, RegisterSpan - from))))
            return false;
    }
    if (!sim.clearFaults())
        return false;
    QComboBox* ports = Probe::portSelector(*s->w);
    if (ports->findText(sim.portPath()) < 0)
        return s->connect(&sim);
    ports->setCurrentIndex(ports->findText(sim.portPath()));
    return s->connect(&sim);
}

bool tst_ControllerStates::holdsOrMarks(const Words& controller, QString& why)
{
    MainWindow& w = *s->w;
    Corvane* device = Probe::device(w);
    const QMap<int, int> modified = device->getModifiedParameters();
    const QMap<int, int> confirmed = device->getConfirmedValues();
    const QMap<int, QString> listed = unsavedLines(device);
    const QList<const ParameterRowMap*> tabs = {
        &Probe::basicWidgets(w), &Probe::advancedWidgets(w), &Probe::pedalAssistWidgets(w),
        &Probe::temperatureWidgets(w)};
    for (Parameter* p : device->getParameters()) {
        const int a = p->getAddress();
        if (!p->isWritable() || a == FlashCommand || a >= RegisterSpan)
            continue;
        const int word = held(p, controller.at(a));
        const int now = p->getRawValue();
        const QString name = QStringLiteral("%1 %2: ").arg(a).arg(p->getName());
        int first = 0;
        if (!device->getFirstReadValue(a, first) || first != word) {
            why = name + QStringLiteral("first read %1, the controller returned %2")
                             .arg(first).arg(word);
            return false;
        }
        if (confirmed.value(a) != word) {
            why = name + QStringLiteral("confirmed %1, the controller holds %2")
                             .arg(confirmed.value(a)).arg(word);
            return false;
        }
        if (!convertible(p) && now != word) {
            why = name + QStringLiteral("cannot be converted, yet holds %1 for %2")
                             .arg(now).arg(word);
            return false;
        }
        if (now == word)
            continue;
        if (!modified.contains(a) || !listed.contains(a)) {
            why = name + QStringLiteral("holds %1 for the controller's %2, %3")
                             .arg(now).arg(word)
                             .arg(modified.contains(a) ? "not listed" : "not marked");
            return false;
        }
        for (const ParameterRowMap* rows : tabs) {
            for (auto it = rows->cbegin(); it != rows->cend(); ++it) {
                if (it.key().first != a)
                    continue;
                const int bit = it.key().second;
                const bool differs = bit < 0 || ((now ^ word) >> bit & 1);
                QLabel* label = rowLabel(it.value());
                if (differs && label && !label->text().endsWith(QLatin1String("**"))) {
                    why = name + QStringLiteral("row %1 not marked (%2 for %3)")
                                     .arg(it.value()->objectName()).arg(now).arg(word);
                    return false;
                }
            }
        }
    }
    return true;
}

bool tst_ControllerStates::saveSendsMarkedOnly(ControllerSim& sim, QString& why)
{
    MainWindow& w = *s->w;
    Corvane* device = Probe::device(w);
    const QMap<int, int> marked = device->getModifiedParameters();
    const QMap<int, QString> listed = unsavedLines(device);
    sim.clearLog();
    if (!marked.isEmpty()) {
        QPushButton* save = child<QPushButton>(w, "saveParamsBasic");
        if (!save->isEnabled()) {
            why = QStringLiteral("Save is not offered");
            return false;
        }
        save->click();
    }
    if (!s->markerAnswered()) {
        why = QStringLiteral("the line did not fall quiet after Save");
        return false;
    }
    for (const auto& sent : writtenWords(sim.requests())) {
        // The flash save that ends a Save, and the lock of access level 3 that the window
        // writes after every flash save: commands, not values.
        if ((sent.first == FlashCommand && sent.second == 32767)
            || (sent.first == AccessCode && sent.second == 0))
            continue;
        Parameter* p = device->getParameter(sent.first);
        const QString name = QStringLiteral("%1 %2: ").arg(sent.first).arg(p->getName());
        if (!listed.contains(sent.first)) {
            why = name + QStringLiteral("sent %1 unlisted").arg(sent.second);
            return false;
        }
        if (!convertible(p)) {
            why = name + QStringLiteral("cannot be converted, yet sent %1").arg(sent.second);
            return false;
        }
        // The list's new column, where it is a number: the word sent, shown in the register's
        // decimals with halves rounded up.
        const QString line = listed.value(sent.first);
        bool number = false;
        const double listedNew = line.section(QStringLiteral("--->"), 1)
                                     .simplified()
                                     .section(QLatin1Char(' '), 0, 0)
                                     .toDouble(&number);
        const double k = std::pow(10.0, p->getDecimals());
        const double x = held(p, sent.second) / p->getScaleFormula()->value()
                         - p->getOffsetFormula()->value();
        const double shown = std::floor(x * k + 0.5) / k;
        if (number && shown != listedNew) {
            why = name + QStringLiteral("sent %1, which shows %2; the list names %3")
                             .arg(sent.second)
                             .arg(shown)
                             .arg(listedNew);
            return false;
        }
    }
    return true;
}

void tst_ControllerStates::states()
{
    QFETCH(bool, v6);
    QFETCH(quint32, seed);
    QFETCH(int, serial);
    ControllerSim& sim = statesRun % 2 == 0 ? other : s->sim;
    ++statesRun;
    const Words words = draw(v6, seed, serial);
    QVERIFY2(connectTo(sim, words), qPrintable(QStringLiteral("seed %1").arg(seed)));
    MainWindow& w = *s->w;
    Corvane* device = Probe::device(w);
    QVERIFY2(device->isValidated() && Probe::firmwareCompatible(w),
             qPrintable(QStringLiteral("seed %1: unit not accepted").arg(seed)));

    QString why;
    // What the read left: the controller's words, or marked.
    QVERIFY2(holdsOrMarks(words, why), qPrintable(QStringLiteral("seed %1, read: %2")
                                                      .arg(seed).arg(why)));
    const QMap<int, int> moved = device->getModifiedParameters();
    movedByRules += moved.size();
    for (auto it = moved.cbegin(); it != moved.cend(); ++it) {
        Parameter* p = device->getParameter(it.key());
        // For the log: what a limit moved, and what a rule of the window's editors moved.
        if (p->isWithinLimits(held(p, words.at(it.key()))))
            ++movedByRule[it.key()];
        else
            ++movedByLimit[it.key()];
    }

    // A Save with no edit.
    QVERIFY2(saveSendsMarkedOnly(sim, why), qPrintable(QStringLiteral("seed %1, Save: %2")
                                                           .arg(seed).arg(why)));
    QVERIFY2(device->getModifiedParameters().isEmpty(),
             qPrintable(QStringLiteral("seed %1: still unsaved after the Save").arg(seed)));

    // Restore, then Save: the unit holds its words again, but where a rule moves them again;
    // those are marked, unless the unit already holds what they were moved to.
    const Words saved = sim.registerValues(0, RegisterSpan);
    child<QPushButton>(w, "restore")->click();
    Words expected = words;
    const QMap<int, int> movedAgain = device->getModifiedParameters();
    QString afterRestore;
    for (Parameter* p : device->getParameters()) {
        const int a = p->getAddress();
        if (p->isWritable() && a != FlashCommand && a < RegisterSpan
            && p->getRawValue() != held(p, words.at(a))) {
            if (!movedAgain.contains(a) && p->getRawValue() != held(p, saved.at(a))) {
                afterRestore = QStringLiteral("%1 %2: restored %3 for %4, not marked")
                                   .arg(a).arg(p->getName()).arg(p->getRawValue())
                                   .arg(held(p, words.at(a)));
                break;
            }
            expected[a] = quint16(p->getRawValue());
        }
    }
    QVERIFY2(afterRestore.isEmpty(),
             qPrintable(QStringLiteral("seed %1, Restore: %2").arg(seed).arg(afterRestore)));
    QVERIFY2(saveSendsMarkedOnly(sim, why),
             qPrintable(QStringLiteral("seed %1, Save after Restore: %2").arg(seed).arg(why)));
    const Words after = sim.registerValues(0, RegisterSpan);
    for (Parameter* p : device->getParameters()) {
        const int a = p->getAddress();
        if (!p->isWritable() || a == FlashCommand || a == AccessCode || a >= RegisterSpan)
            continue;
        QVERIFY2(after.at(a) == expected.at(a),
                 qPrintable(QStringLiteral("seed %1, after Restore and Save: %2 %3 holds %4, "
                                           "held %5")
                                .arg(seed).arg(a).arg(p->getName()).arg(after.at(a))
                                .arg(expected.at(a))));
    }
}

QTEST_MAIN(tst_ControllerStates)
#include "tst_controllerstates.moc"
