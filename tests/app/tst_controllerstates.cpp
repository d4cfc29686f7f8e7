#include "mainwindow.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "dictionarywords.h"
#include "hardwaresettings.h"
#include "hardwarerepairer.h"
#include "listunsavedparams.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simunit.h"
#include "simwindow.h"
#include "v6identity.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

#include <cmath>
#include <memory>

using Probe = MainWindowProbe;

// The window over random controller states, on the wire, driven as a user drives it. Each row
// draws a state and loads it into both simulated controllers as two units of their own. One
// unit is read and saved straight away: what it then holds is what the state comes to. The
// other is read, into the very words the first one was read into, then gets a few random steps
// (Dev Screen picks and edits, Save, Restore, Read, another unit on the other line coming and
// going), then Save, Restore and Save: it must end holding word for word what the first one
// holds. Throughout, the window holds the unit's words or marks what it moved, a Save sends
// only what is marked and listed, and a full read after a Save moves and marks nothing.
//
// What a word shows is worked out from the dictionary's texts and the controller's words
// (dictionarywords.h), not from the program's own conversions. The rows' seeds come from a base
// seed (STATE_SEED in the environment replaces the built-in one); a failing case names its seed
// and the base, and runs alone as STATE_SEED=<base> ./tst_controllerstates "<function>:<row>".
// Each row is a function of its own, so that each runs as a part of its own within the time
// limit, on a busy machine too.
class tst_ControllerStates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void states1_data() { statesOfPart(0); }
    void states1() { states(); }
    void states2_data() { statesOfPart(1); }
    void states2() { states(); }
    void states3_data() { statesOfPart(2); }
    void states3() { states(); }
    void states4_data() { statesOfPart(3); }
    void states4() { states(); }
    void states5_data() { statesOfPart(4); }
    void states5() { states(); }
    void states6_data() { statesOfPart(5); }
    void states6() { states(); }
    void states7_data() { statesOfPart(6); }
    void states7() { states(); }
    void states8_data() { statesOfPart(7); }
    void states8() { states(); }
    void states9_data() { statesOfPart(8); }
    void states9() { states(); }
    void states10_data() { statesOfPart(9); }
    void states10() { states(); }
    void states11_data() { statesOfPart(10); }
    void states11() { states(); }
    void states12_data() { statesOfPart(11); }
    void states12() { states(); }

private:
    void statesOfPart(int part);
    void states();
    using Words = QVector<quint16>;

    Words draw(bool v6, QRandomGenerator& random);
    bool switchTo(ControllerSim& sim, const Words& words, QString& why);
    bool switchTo(ControllerSim& sim, QString& why);
    // Everything the model holds against the words the controller holds and those of its first
    // read; the first failure in why. Right after a read, a word that cannot be converted is
    // held as the controller holds it, unmarked.
    bool holdsOrMarks(const Words& controller, const Words& firstRead, bool afterRead,
                      QString& why);
    // Clicks Save and checks what went out, then reads again: the unit's words are a fixed point.
    bool save(ControllerSim& sim, const Words& firstRead, QString& why);
    bool saveSendsMarkedOnly(ControllerSim& sim, const Words& firstRead, QString& why);
    // A full read: the button's, or one of the engine's alone.
    bool readAgain(bool byButton, QString& why);
    // A step of the user's on the unit; what it was in done.
    bool step(ControllerSim& sim, ControllerSim& spare, const Words& own, int visitorSerial,
              QRandomGenerator& random, QString& done, QString& why);
    bool pick(ControllerSim& sim, int address, QString& why);
    bool edit(ControllerSim& sim, const Words& own, int address, double value, QString& why);
    double drawValue(int address, QRandomGenerator& random);
    Words modelWords() const;
    void count(const Words& read);

    std::unique_ptr<SimWindow> s;
    ControllerSim other;
    const DictionaryWords dictionary{QStringLiteral(":/VUZ.json")};
    const DictionaryWords v6Dictionary{QStringLiteral(":/VUZ_v6.json")};
    QList<int> windowWritable;
    int statesRun = 0;
    int stepsRun = 0;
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
constexpr int statesPerKind = 6;
// Rows per test function, and the functions that hold them all.
constexpr int rowsPerPart = 1;
constexpr int parts = 12;
static_assert(parts * rowsPerPart == 2 * statesPerKind, "every row is in a part");
// Serial numbers per row: its own unit, the unit saved straight away, then the visitors.
constexpr int serialsPerRow = 16;
constexpr quint32 builtInSeed = 4646;

// Registers every scale, offset or limit of the dictionaries refers to: drawn as 0 often, and
// edited often.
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

QRandomGenerator generator(quint64 seed)
{
    const quint32 words[2] = {quint32(seed), quint32(seed >> 32)};
    return QRandomGenerator(words, 2);
}

// The unit's identity: of its own serial number, accepted as it is.
void identify(QVector<quint16>& words, bool v6, int serial)
{
    if (v6) {
        words[256] = v6Firmware;
        words[14] = gainBlue;
        words[16] = quint16(gainGreen);
        for (int address : {1881, 2016, 2023})
            words[address] = v6Hardware;
        for (int address : {2017, 2024})
            words[address] = quint16(serial);
        const int signature =
            V6Identity::signature(gainBlue, gainGreen, v6Hardware, serial, HardwareSettings());
        for (int address : {2018, 2025})
            words[address] = quint16(signature);
    } else {
        words[256] = v5Firmware;
        words[238] = quint16(serial);
    }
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

// Function-6 and function-16 frames: each register written with its word, in order.
QList<QPair<int, quint16>> writtenWords(const QList<QByteArray>& requests)
{
    QList<QPair<int, quint16>> words;
    for (const QByteArray& r : requests) {
        if (r.size() >= 6 && quint8(r.at(1)) == 6) {
            words << qMakePair(quint8(r.at(2)) << 8 | quint8(r.at(3)),
                               quint16(quint8(r.at(4)) << 8 | quint8(r.at(5))));
            continue;
        }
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

// The user types into a Dev Screen box and finishes the edit with Return.
void typeInto(QAbstractSpinBox* box, const QString& text)
{
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

QString addresses(const QList<int>& list)
{
    QStringList texts;
    for (int a : list)
        texts << QString::number(a);
    return texts.join(QLatin1Char(' '));
}

} // namespace

void tst_ControllerStates::initTestCase()
{
    QVERIFY(dictionary.isLoaded() && v6Dictionary.isLoaded());
    // The registers the window's model writes: the window reads every unit through the first
    // dictionary.
    for (int a : dictionary.addresses()) {
        if (dictionary.entry(a).writable && a < RegisterSpan && a != FlashCommand)
            windowWritable << a;
    }
    // A short reply time that the simulated line still keeps on a busy machine.
    s.reset(new SimWindow(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=100\n")));
    s->boxes.allowMessages();
    QVERIFY(s->start({{256, v5Firmware}}));
    QVERIFY(other.start());
    // The checks' repairs would write on their own; they have tests of their own.
    Probe::repairer(*s->w)->setRepairsAllowed(false);
    // The user works on the Dev Screen; Save, Restore and Read are one click away on any tab.
    child<QTabWidget>(*s->w, "tabWidget")->setCurrentIndex(Probe::devScreenTabIndex(*s->w));
    qInfo("states drawn from seed %u", baseSeed());
}

void tst_ControllerStates::cleanupTestCase()
{
    qInfo("%d states, %d steps, %d values moved on reading and marked", statesRun, stepsRun,
          movedByRules);
    const auto list = [](const QMap<int, int>& counts) {
        QStringList moved;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            moved << QStringLiteral("%1 (%2x)").arg(it.key()).arg(it.value());
        return moved.join(QStringLiteral(", "));
    };
    qInfo("moved by a limit: %s", qPrintable(list(movedByLimit)));
    qInfo("moved by an editor's rule: %s", qPrintable(list(movedByRule)));
}

void tst_ControllerStates::statesOfPart(int part)
{
    QTest::addColumn<bool>("v6");
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<int>("serial");
    // Rows of different base seeds never share a seed.
    const quint64 base = baseSeed();
    for (int i = part * rowsPerPart; i < (part + 1) * rowsPerPart; ++i) {
        const bool v6 = i % 2 == 1;
        const quint64 seed = base * 1000 + quint64(i);
        QTest::newRow(qPrintable(QStringLiteral("%1 seed %2").arg(v6 ? "V6" : "V5").arg(seed)))
            << v6 << seed << 1000 + serialsPerRow * i;
    }
}

tst_ControllerStates::Words tst_ControllerStates::draw(bool v6, QRandomGenerator& random)
{
    Words words(RegisterSpan, 0);
    // The referred registers first, so that the words of the others can be placed by the
    // scales and limits they give.
    for (int address : referred) {
        const int pick = random.bounded(10);
        if (pick < 3)
            words[address] = 0;
        else if (pick < 5)
            words[address] = quint16(random.bounded(65536));
        else if (address == 70)
            words[address] = quint16(QList<int>{24, 36, 48, 52, 60, 72}.at(random.bounded(6)));
        else
            words[address] = quint16(random.bounded(1, 200));
    }

    // The registers of the unit's own dictionary, placed by what the window shows of them.
    const DictionaryWords& own = v6 ? v6Dictionary : dictionary;
    for (int address : own.addresses()) {
        if (!own.entry(address).writable || address >= RegisterSpan
            || referred.contains(address) || identityAndCommands.contains(address))
            continue;
        const bool scaled = dictionary.convertible(address, words);
        const double scale = scaled ? dictionary.scale(address, words) : 1.0;
        const double min = dictionary.min(address, words);
        const double max = dictionary.max(address, words);
        const bool limited = std::isfinite(min) || std::isfinite(max);
        const int pick = random.bounded(10);
        int word = 0;
        if (pick < 2) {
            word = 0;
        } else if (pick < 4) {
            word = random.bounded(65536);
        } else if (pick < 6 && scaled && limited) {
            // Just beyond a limit, or just inside it.
            const double limit =
                std::isfinite(max) && (!std::isfinite(min) || random.bounded(2)) ? max : min;
            word = int(std::floor(limit * scale)) + random.bounded(-2, 3);
        } else if (pick < 8 && scaled) {
            // On a tie of the rounding to the decimals, where one is near.
            const double steps = std::pow(10.0, dictionary.entry(address).decimals) / scale;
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
        words[address] = quint16(own.entry(address).isSigned ? qBound(-32768, word, 32767)
                                                             : qBound(0, word, 65535));
    }

    // The cut-offs as four voltages in any order, often closer than the slider keeps them.
    const double cutoffScale = words[70] ? 40.96 * 100 / words[70] : 0.0;
    if (cutoffScale > 0 && random.bounded(4) > 0) {
        double v = 15 + random.bounded(70.0);
        for (int address : cutoffs) {
            words[address] = quint16(qBound(0, int(std::lround(v * cutoffScale)), 65535));
            v += random.bounded(3.0) - 1.0;
        }
    }
    return words;
}

// The window is switched to the unit on the other line, which now holds the words, and connects.
bool tst_ControllerStates::switchTo(ControllerSim& sim, const Words& words, QString& why)
{
    for (int from = 0; from < RegisterSpan; from += 100) {
        if (!sim.setRegisters(from, words.mid(from, qMin(100, RegisterSpan - from)))) {
            why = QStringLiteral("the simulator took no words: ") + sim.lastError();
            return false;
        }
    }
    return switchTo(sim, why);
}

bool tst_ControllerStates::switchTo(ControllerSim& sim, QString& why)
{
    if (!sim.clearFaults()) {
        why = QStringLiteral("the simulator took no command: ") + sim.lastError();
        return false;
    }
    QComboBox* ports = Probe::portSelector(*s->w);
    if (ports->findText(sim.portPath()) >= 0)
        ports->setCurrentIndex(ports->findText(sim.portPath()));
    if (!s->connect(&sim) || !s->markerAnswered()) {
        why = QStringLiteral("no full read of the unit");
        return false;
    }
    if (!Probe::device(*s->w)->isValidated() || !Probe::firmwareCompatible(*s->w)) {
        why = QStringLiteral("unit not accepted");
        return false;
    }
    return true;
}

tst_ControllerStates::Words tst_ControllerStates::modelWords() const
{
    Words words(RegisterSpan, 0);
    const QMap<int, Parameter*> parameters = Probe::device(*s->w)->getParameters();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        if (it.key() < RegisterSpan)
            words[it.key()] = quint16(it.value()->getRawValue());
    }
    return words;
}

bool tst_ControllerStates::holdsOrMarks(const Words& controller, const Words& firstRead,
                                        bool afterRead, QString& why)
{
    MainWindow& w = *s->w;
    Corvane* device = Probe::device(w);
    const QMap<int, int> modified = device->getModifiedParameters();
    const QMap<int, int> confirmed = device->getConfirmedValues();
    const QMap<int, QString> listed = unsavedLines(device);
    const QList<const ParameterRowMap*> tabs = {
        &Probe::basicWidgets(w), &Probe::advancedWidgets(w), &Probe::pedalAssistWidgets(w),
        &Probe::temperatureWidgets(w)};
    for (int a : windowWritable) {
        Parameter* p = device->getParameter(a);
        const int word = dictionary.held(a, controller.at(a));
        const int now = p->getRawValue();
        const QString name = QStringLiteral("%1 %2: ").arg(a).arg(p->getName());
        int first = 0;
        if (!device->getFirstReadValue(a, first) || first != dictionary.held(a, firstRead.at(a))) {
            why = name + QStringLiteral("first read %1, the unit's first read returned %2")
                             .arg(first).arg(dictionary.held(a, firstRead.at(a)));
            return false;
        }
        if (confirmed.value(a) != word) {
            why = name + QStringLiteral("confirmed %1, the controller holds %2")
                             .arg(confirmed.value(a)).arg(word);
            return false;
        }
        if (afterRead && !dictionary.convertible(a, controller)
            && (now != word || modified.contains(a))) {
            why = name + QStringLiteral("cannot be converted, yet holds %1 for %2%3")
                             .arg(now).arg(word)
                             .arg(modified.contains(a) ? ", marked" : "");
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

bool tst_ControllerStates::saveSendsMarkedOnly(ControllerSim& sim, const Words& firstRead,
                                               QString& why)
{
    MainWindow& w = *s->w;
    Corvane* device = Probe::device(w);
    const QMap<int, int> marked = device->getModifiedParameters();
    const QMap<int, QString> listed = unsavedLines(device);
    QPushButton* save = child<QPushButton>(w, "saveParamsBasic");
    if (!save->isEnabled()) {
        if (!marked.isEmpty()) {
            why = QStringLiteral("Save is not offered");
            return false;
        }
        return true;
    }
    sim.clearLog();
    QSignalSpy flashed(Probe::com(w), &CorvaneCom::flashSaveComplete);
    save->click();
    if ((!marked.isEmpty()
         && !s->waitFor([&] { return flashed.count() > 0; }, QStringLiteral("the Save"), &sim))
        || !s->markerAnswered()) {
        why = QStringLiteral("the Save did not end");
        return false;
    }
    // What each word sent shows is judged on what the unit holds now.
    const Words after = sim.registerValues(0, RegisterSpan);
    for (const auto& sent : writtenWords(sim.requests())) {
        // The flash save that ends a Save, and the lock of access level 3 that the window
        // writes after every flash save: commands, not values.
        if ((sent.first == FlashCommand && sent.second == 32767)
            || (sent.first == AccessCode && sent.second == 0))
            continue;
        const int a = sent.first;
        const QString name =
            QStringLiteral("%1 %2: ").arg(a).arg(device->getParameter(a)->getName());
        if (!listed.contains(a)) {
            why = name + QStringLiteral("sent %1 unlisted").arg(sent.second);
            return false;
        }
        if (!dictionary.convertible(a, after)) {
            // Restore may put back the first read's word of a register that the unit's own
            // divisors leave without a scale; no other word of it has a meaning.
            if (sent.second == firstRead.value(a))
                continue;
            why = name + QStringLiteral("cannot be converted, yet sent %1").arg(sent.second);
            return false;
        }
        // The list's new column, where it is a number: what the word sent shows.
        const QString line = listed.value(a);
        bool number = false;
        const double listedNew = line.section(QStringLiteral("--->"), 1)
                                     .simplified()
                                     .section(QLatin1Char(' '), 0, 0)
                                     .toDouble(&number);
        const double shown = dictionary.display(a, dictionary.held(a, sent.second), after);
        if (number && shown != listedNew) {
            why = name + QStringLiteral("sent %1, which shows %2 (scale %3, from %4 to %5); "
                                        "the list names %6")
                             .arg(sent.second)
                             .arg(shown)
                             .arg(dictionary.scale(a, after))
                             .arg(dictionary.min(a, after))
                             .arg(dictionary.max(a, after))
                             .arg(listedNew);
            return false;
        }
    }
    return true;
}

bool tst_ControllerStates::readAgain(bool byButton, QString& why)
{
    QPushButton* read = child<QPushButton>(*s->w, "readAll");
    if (!read->isEnabled()) {
        why = QStringLiteral("Read Parameters is not offered");
        return false;
    }
    QSignalSpy reads(Probe::com(*s->w), &CorvaneCom::readAllComplete);
    if (byButton)
        read->click();
    else
        Probe::com(*s->w)->readAll();
    if (!s->waitFor([&] { return reads.count() > 0; }, QStringLiteral("the full read"))
        || !s->markerAnswered()) {
        why = QStringLiteral("the read did not end");
        return false;
    }
    return true;
}

bool tst_ControllerStates::save(ControllerSim& sim, const Words& firstRead, QString& why)
{
    if (!saveSendsMarkedOnly(sim, firstRead, why))
        return false;
    Corvane* device = Probe::device(*s->w);
    if (!device->getModifiedParameters().isEmpty()) {
        why = QStringLiteral("still unsaved after the Save: ")
              + addresses(device->getModifiedParameters().keys());
        return false;
    }
    // One full read tells a fixed point.
    if (!readAgain(false, why))
        return false;
    const Words unit = sim.registerValues(0, RegisterSpan);
    for (int a : windowWritable) {
        if (a == AccessCode)
            continue;
        const int word = dictionary.held(a, unit.at(a));
        Parameter* p = device->getParameter(a);
        if (p->getRawValue() != word) {
            why = QStringLiteral("%1 %2: holds %3 after a read of the saved %4")
                      .arg(a).arg(p->getName()).arg(p->getRawValue()).arg(word);
            return false;
        }
    }
    if (!device->getModifiedParameters().isEmpty()) {
        why = QStringLiteral("a read of what was saved marks ")
              + addresses(device->getModifiedParameters().keys());
        return false;
    }
    return true;
}

bool tst_ControllerStates::pick(ControllerSim& sim, int address, QString& why)
{
    MainWindow& w = *s->w;
    Corvane* device = Probe::device(w);
    const Words before = modelWords();
    const QMap<int, int> marked = device->getModifiedParameters();
    if (!s->markerAnswered()) {
        why = QStringLiteral("the line did not fall quiet");
        return false;
    }
    sim.clearLog();
    auto* box = child<QSpinBox>(w, "addressInput");
    typeInto(box, QString::number(address));
    if (box->value() != address) {
        why = QStringLiteral("the address box shows %1").arg(box->value());
        return false;
    }
    if (!s->markerAnswered()) {
        why = QStringLiteral("the line did not fall quiet");
        return false;
    }
    for (const QByteArray& r : sim.requests()) {
        if (r != SimWindow::markerRequest()) {
            why = QStringLiteral("the pick sent %1").arg(QString::fromLatin1(r.toHex(' ')));
            return false;
        }
    }
    const Words after = modelWords();
    for (int a = 0; a < RegisterSpan; ++a) {
        if (after.at(a) != before.at(a)) {
            why = QStringLiteral("%1 moved from %2 to %3")
                      .arg(a).arg(before.at(a)).arg(after.at(a));
            return false;
        }
    }
    if (device->getModifiedParameters() != marked) {
        why = QStringLiteral("marked %1 before, %2 after")
                  .arg(addresses(marked.keys()))
                  .arg(addresses(device->getModifiedParameters().keys()));
        return false;
    }
    return true;
}

// A value the user means for the register: 0 for a divisor at times, one within the limits the
// unit's words give, one beyond them, a bit of a bit register toggled.
double tst_ControllerStates::drawValue(int address, QRandomGenerator& random)
{
    const Words words = modelWords();
    const int word = dictionary.held(address, words.at(address));
    if (address == 212) {
        const int bit = random.bounded(3) == 0 ? 6 : random.bounded(16);
        return word ^ (1 << bit);
    }
    if (referred.contains(address) && random.bounded(3) == 0)
        return 0;
    const double min = dictionary.min(address, words);
    const double max = dictionary.max(address, words);
    const double now = dictionary.display(address, word, words);
    const int pick = random.bounded(6);
    if (pick == 0 && std::isfinite(max))
        return max + random.bounded(1, 50);
    if (pick == 1 && std::isfinite(min))
        return min - random.bounded(1, 50);
    if (pick < 4 && std::isfinite(min) && std::isfinite(max) && max > min)
        return min + random.bounded(max - min);
    if (address == 70)
        return QList<int>{24, 36, 48, 52, 60, 72}.at(random.bounded(6));
    if (std::isfinite(now) && now != 0 && pick < 5)
        return now * (0.5 + random.bounded(1.0));
    return random.bounded(address == 78 || address == 19 ? 40 : 2000);
}

bool tst_ControllerStates::edit(ControllerSim& sim, const Words& own, int address, double value,
                                QString& why)
{
    MainWindow& w = *s->w;
    auto* addressBox = child<QSpinBox>(w, "addressInput");
    if (addressBox->value() != address)
        typeInto(addressBox, QString::number(address));
    if (!s->markerAnswered()) {
        why = QStringLiteral("the line did not fall quiet");
        return false;
    }
    sim.clearLog();
    auto* box = child<QDoubleSpinBox>(w, "valueDisplay");
    QLocale c = box->locale();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    typeInto(box, c.toString(qBound(-99999999.0, value, 99999999.0), 'f', box->decimals()));
    if (!s->markerAnswered()) {
        why = QStringLiteral("the line did not fall quiet");
        return false;
    }
    if (!writtenWords(sim.requests()).isEmpty()) {
        why = QStringLiteral("an edit wrote %1").arg(writtenWords(sim.requests()).first().first);
        return false;
    }
    return holdsOrMarks(sim.registerValues(0, RegisterSpan), own, false, why);
}

bool tst_ControllerStates::step(ControllerSim& sim, ControllerSim& spare, const Words& own,
                                int visitorSerial, QRandomGenerator& random, QString& done,
                                QString& why)
{
    MainWindow& w = *s->w;
    // Edits most often; a unit coming and going, which reads twice over, least.
    const int kind = random.bounded(20);
    if (kind < 3) {
        const int address = random.bounded(2)
                                ? random.bounded(RegisterSpan)
                                : windowWritable.at(random.bounded(windowWritable.size()));
        done = QStringLiteral("pick %1").arg(address);
        return pick(sim, address, why);
    }
    if (kind < 12) {
        QList<int> editable;
        for (int a : windowWritable) {
            if (!identityAndCommands.contains(a))
                editable << a;
        }
        const int address = random.bounded(5) < 2 ? referred.at(random.bounded(referred.size()))
                                                  : editable.at(random.bounded(editable.size()));
        const double value = drawValue(address, random);
        done = QStringLiteral("edit %1 = %2").arg(address).arg(value);
        return edit(sim, own, address, value, why);
    }
    if (kind < 15) {
        done = QStringLiteral("Save");
        return save(sim, own, why);
    }
    if (kind < 17) {
        done = QStringLiteral("Restore");
        QPushButton* restore = child<QPushButton>(w, "restore");
        if (!restore->isEnabled()) {
            why = QStringLiteral("Restore is not offered");
            return false;
        }
        sim.clearLog();
        restore->click();
        if (!s->markerAnswered()) {
            why = QStringLiteral("the line did not fall quiet");
            return false;
        }
        if (!writtenWords(sim.requests()).isEmpty()) {
            why = QStringLiteral("Restore wrote %1")
                      .arg(writtenWords(sim.requests()).first().first);
            return false;
        }
        return holdsOrMarks(sim.registerValues(0, RegisterSpan), own, false, why);
    }
    if (kind < 19) {
        done = QStringLiteral("Read");
        return readAgain(true, why)
               && holdsOrMarks(sim.registerValues(0, RegisterSpan), own, true, why);
    }
    // Another unit on the other line, read, and this one back: it holds what it held, with its
    // own first read; the visitor was only read.
    const bool v6 = random.bounded(2);
    Words visitor = draw(v6, random);
    identify(visitor, v6, visitorSerial);
    done = QStringLiteral("a %1 unit comes and goes").arg(v6 ? "V6" : "V5");
    const Words held = sim.registerValues(0, RegisterSpan);
    if (!switchTo(spare, visitor, why) || !holdsOrMarks(visitor, visitor, true, why)) {
        why = QStringLiteral("the visitor: ") + why;
        return false;
    }
    if (!switchTo(sim, why) || !holdsOrMarks(held, own, true, why)) {
        why = QStringLiteral("back: ") + why;
        return false;
    }
    if (sim.registerValues(0, RegisterSpan) != held) {
        why = QStringLiteral("the unit changed while it was away");
        return false;
    }
    const Words visited = spare.registerValues(0, RegisterSpan);
    for (int a = 0; a < RegisterSpan; ++a) {
        if (visited.at(a) != visitor.at(a)) {
            why = QStringLiteral("the visitor's %1 became %2 (was %3)")
                      .arg(a).arg(visited.at(a)).arg(visitor.at(a));
            return false;
        }
    }
    return true;
}

// For the log: what a limit moved on reading, and what a rule of the window's editors moved.
void tst_ControllerStates::count(const Words& read)
{
    const QMap<int, int> moved = Probe::device(*s->w)->getModifiedParameters();
    movedByRules += moved.size();
    for (auto it = moved.cbegin(); it != moved.cend(); ++it) {
        if (dictionary.withinLimits(it.key(), read))
            ++movedByRule[it.key()];
        else
            ++movedByLimit[it.key()];
    }
}

void tst_ControllerStates::states()
{
    QFETCH(bool, v6);
    QFETCH(quint64, seed);
    QFETCH(int, serial);
    QRandomGenerator random = generator(seed);
    // The two lines take turns: the unit saved straight away on the line the window is not on,
    // then the unit of the steps on the other one.
    const bool onFirst = Probe::com(*s->w)->getPortName() == s->sim.portPath();
    ControllerSim& reference = onFirst ? other : s->sim;
    ControllerSim& sim = onFirst ? s->sim : other;
    ++statesRun;
    const Words drawn = draw(v6, random);
    Words own = drawn;
    identify(own, v6, serial);
    Words twin = drawn;
    identify(twin, v6, serial + 1);
    QString done = QStringLiteral("seed %1 (STATE_SEED=%2)").arg(seed).arg(baseSeed());
    QString why;
// The check's outcome first: the message names what it found.
#define CHECK(check, at)                                                                       \
    do {                                                                                       \
        const bool passed = (check);                                                           \
        QVERIFY2(passed, qPrintable(done + QStringLiteral(", ") + (at) + QStringLiteral(": ")  \
                                    + why));                                                   \
    } while (false)

    // The state saved straight after its first read.
    CHECK(switchTo(reference, twin, why), QStringLiteral("twin"));
    CHECK(holdsOrMarks(twin, twin, true, why), QStringLiteral("twin read"));
    count(twin);
    const Words twinRead = modelWords();
    CHECK(save(reference, twin, why), QStringLiteral("twin Save"));
    const Words saved = reference.registerValues(0, RegisterSpan);

    // The same state on its own unit, read as the twin was read, through the user's steps.
    CHECK(switchTo(sim, own, why), QStringLiteral("connect"));
    CHECK(holdsOrMarks(own, own, true, why), QStringLiteral("read"));
    const Words ownRead = modelWords();
    for (int a : windowWritable) {
        why = QStringLiteral("%1 holds %2, read from the twin %3 (the word read %4)")
                  .arg(a).arg(ownRead.at(a)).arg(twinRead.at(a)).arg(own.at(a));
        CHECK(identityAndCommands.contains(a) || ownRead.at(a) == twinRead.at(a),
              QStringLiteral("read"));
    }
    const int steps = random.bounded(4, 9);
    for (int i = 0; i < steps; ++i) {
        QString what;
        const bool ok = step(sim, reference, own, serial + 2 + i, random, what, why);
        done += QStringLiteral(", ") + what;
        ++stepsRun;
        CHECK(ok, QStringLiteral("then"));
    }
    CHECK(save(sim, own, why), QStringLiteral("Save"));
    QPushButton* restore = child<QPushButton>(*s->w, "restore");
    why = QStringLiteral("not offered");
    CHECK(restore->isEnabled(), QStringLiteral("Restore"));
    restore->click();
    CHECK(s->markerAnswered() && save(sim, own, why), QStringLiteral("Restore, Save"));
#undef CHECK

    const Words after = sim.registerValues(0, RegisterSpan);
    for (int a = 0; a < RegisterSpan; ++a) {
        if (identityAndCommands.contains(a))
            continue;
        QVERIFY2(after.at(a) == saved.at(a),
                 qPrintable(done
                            + QStringLiteral(", Save, Restore, Save: %1 %2 holds %3, saved "
                                             "straight after the first read %4 (first read %5)")
                                  .arg(a).arg(Probe::device(*s->w)->getParameter(a)->getName())
                                  .arg(after.at(a)).arg(saved.at(a)).arg(own.at(a))));
    }
}

QTEST_MAIN(tst_ControllerStates)
#include "tst_controllerstates.moc"
