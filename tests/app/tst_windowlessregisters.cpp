#include "commandline.h"
#include "corvane.h"
#include "corvanecom.h"
#include "dictionarywords.h"
#include "exchangewait.h"
#include "hardwaresettings.h"
#include "hardwarerepairer.h"
#include "parameter.h"
#include "parameterdefinition.h"
#include "parameterheader.h"
#include "parameterlibrary.h"
#include "simwindow.h"
#include "v6identity.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

// The window-less run over every register that it can write, on the wire, judged by what the
// simulated controller holds afterwards: a write either is refused with the register unchanged,
// or stores a word inside the limits that the Dev Screen's box shows as the value given; every
// value a read prints for a word inside the limits writes back and reads back the same, and a
// word past them is held at the limit's. What a word shows and which words the limits let
// through are worked out from the dictionary's own texts over the controller's words, and a
// refusal of a value the register holds is judged by the rule it names. The registers come
// from both built-in dictionaries; one window does all runs after one connection, as the run's
// full reads would leave it, on a short reply time that a busy machine still keeps.
class tst_WindowlessRegisters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    // Values that the registers cannot hold as given, and their neighbours that they can.
    void givenValues_data();
    void givenValues();
    // The registers in parts, so that they run side by side.
    void part1_data() { rows(0); }
    void part1() { check(); }
    void part2_data() { rows(1); }
    void part2() { check(); }
    void part3_data() { rows(2); }
    void part3() { check(); }
    void part4_data() { rows(3); }
    void part4() { check(); }
    void part5_data() { rows(4); }
    void part5() { check(); }
    void part6_data() { rows(5); }
    void part6() { check(); }
    // On a unit whose divisors hold working values: the registers they scale, with real values.
    void divisors_data();
    void divisors() { check(); }
    // On a V6 unit: the registers its identity check reads.
    void v6_data();
    void v6() { check(); }
    // On a unit whose current limits end on a half of their last decimal, at a word: the
    // registers they limit.
    void limits_data();
    void limits() { check(); }

private:
    using Registers = SimWindow::Registers;

    struct Outcome
    {
        int status = 0;
        QString output;
        QList<QByteArray> requests;
        // The model's words just before the command.
        QMap<int, int> before;
    };

    void rows(int part);
    void check();
    Outcome run(int address, bool read, const QString& value);
    void writeAndJudge(int address, const QString& value, bool mustWrite);
    void readBack(int address, int word);
    bool ruleRefuses(int address, const QString& value, const DictionaryWords::Words& words,
                     const QString& refusal);
    DictionaryWords::Words controllerWords();
    bool waitIdle();
    bool readRegister(int address);
    bool fullRead();
    Parameter* parameter(int address) const;
    QMap<int, int> modelWords() const;

    std::unique_ptr<SimWindow> s;
    QMap<int, int> baselineModel;
    // The registers the row under way changed on the controller, put back by cleanup().
    QSet<int> touched;
    int written = 0;
    int refused = 0;
};

namespace {

constexpr int FlashCommandRegister = 511;
constexpr int AccessCodeRegister = 509;
constexpr int parts = 6;
// Whether a value a read printed, written back, is taken as the word read whatever a limit or a
// rule of the window would make of it: the word stays, and the write succeeds.
constexpr bool WriteBackKeepsWord = true;
// The shortest reply time the preferences allow at 115200 bit/s: the simulated line, ahead of
// other work, keeps it on a busy machine, and a reply it misses is sent again.
constexpr int replyTimeMs = 50;
const QString settings =
    QStringLiteral("[General]\nfirstRun=false\ncommTimeout=%1\n").arg(replyTimeMs);

// A unit the hardware checks accept and leave alone: rated 48 V and 100 A, 25 km/h, the voltage
// cutoffs at 38, 40, 54 and 56 V; pole pairs and power limit blank, so that the scales that
// divide by them (or multiply by them) cannot convert.
const SimWindow::Registers baseline = {{256, plainSupportedFirmware}, {229, 6400}, {70, 48},
                                       {0, 100},    {71, 50},    {142, 3243},
                                       {141, 3413}, {194, 4608}, {195, 4779}};

// The divisors of other registers' scales and limits, set to working values: 100 A rated,
// BMS gain 1, 48 V, Kv 10, 1000 W, 8 pole pairs, 25 km/h.
// The divisors the baseline leaves at 0: the registers they scale are tried on this unit.
const QList<int> blankOnBaseline = {19, 72, 73, 78, 124};
const SimWindow::Registers withDivisors =
    baseline + SimWindow::Registers{{19, 1024}, {72, 480}, {73, 1000}, {78, 8}, {124, 6400}};

// Rated 101 A, so that the current limits are 74.75 A, and a phase current of 64 A, so that
// the registers it scales hold 64 words per ampere: the word of a limit, 4784, would show
// 74.8 A, past it.
const SimWindow::Registers halfLimits = baseline + SimWindow::Registers{{0, 101}, {71, 64}};
const QList<int> limitedByRating = {0, 71, 106, 129, 154};

// A V6 unit whose identity copies agree and whose signature matches its gains.
constexpr int v6Hardware = 8 << 8 | 1;
constexpr int v6Serial = 1234;
constexpr int v6GainBlue = 320;
constexpr int v6GainGreen = -48;
SimWindow::Registers v6Unit()
{
    const int signature = V6Identity::signature(v6GainBlue, v6GainGreen, v6Hardware, v6Serial,
                                                HardwareSettings());
    return baseline
           + SimWindow::Registers{{256, 6023},         {14, v6GainBlue},   {16, v6GainGreen},
                                  {1881, v6Hardware},  {2016, v6Hardware}, {2023, v6Hardware},
                                  {2017, v6Serial},    {2024, v6Serial},   {2018, signature},
                                  {2025, signature}};
}

// The unit of this run: the function named on the command line decides.
const SimWindow::Registers& unitOfRun()
{
    static const SimWindow::Registers unit = [] {
        const QStringList arguments = QCoreApplication::arguments();
        if (arguments.contains(QStringLiteral("divisors")))
            return withDivisors;
        if (arguments.contains(QStringLiteral("v6")))
            return v6Unit();
        if (arguments.contains(QStringLiteral("limits")))
            return halfLimits;
        return baseline;
    }();
    return unit;
}

int baselineWord(int address)
{
    int word = 0;
    for (const auto& r : unitOfRun()) {
        if (r.first == address)
            word = r.second;
    }
    return word;
}

// The two rows of the Advanced Setup's access-level-3 frame: the controller takes them only
// while level 3 is open.
bool level3Row(int address)
{
    return address == 47 || address == 48;
}

// The command registers other than the access code: the fault clear, the bootloader switch and
// the flash save, each judged by what its command does.
bool commandRegister(int address)
{
    return address == 508 || address == 510 || address == FlashCommandRegister;
}

// The function-16 frames of a request log: (start register, first word).
QList<QPair<int, int>> writes(const QList<QByteArray>& requests)
{
    QList<QPair<int, int>> found;
    for (const QByteArray& r : requests) {
        if (r.size() >= 9 && quint8(r.at(1)) == 16)
            found << qMakePair(quint8(r.at(2)) << 8 | quint8(r.at(3)),
                               quint8(r.at(7)) << 8 | quint8(r.at(8)));
    }
    return found;
}

// The registers as the dictionary's own texts give them over the controller's words: the
// test's view, kept apart from the program's parameters and formulas so that it can judge them.
using Words = DictionaryWords::Words;

const DictionaryWords& dictionary()
{
    static const DictionaryWords words(QStringLiteral(":/VUZ.json"));
    return words;
}

int decimalsOf(int address)
{
    return dictionary().entry(address).decimals;
}

bool convertible(int address, const Words& words)
{
    return dictionary().convertible(address, words);
}

// A word as the register holds it: signed registers read their 16 bits as a signed number.
int held(int address, int word)
{
    return dictionary().held(address, quint16(word));
}

// The number the Dev Screen's box shows for a word the controller holds: the word over the
// scale, less the offset, in the register's decimals with halves rounded up, not held to the
// limits.
double shown(int address, int word, const Words& words)
{
    return DictionaryWords::shown(dictionary().value(address, held(address, word), words),
                                  decimalsOf(address));
}

// What a read prints for it: six significant digits where they give the box's number, as
// many more as it takes otherwise.
QString printed(int address, int word, const Words& words)
{
    const double value = shown(address, word, words);
    int digits = 6;
    while (QString::number(value, 'g', digits).toDouble() != value)
        ++digits;
    return QString::number(value, 'g', digits);
}

QString text(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// The words the limits let a register hold, as the rule states them: a limit's word is the
// scale times the limit, truncated toward zero; no word they let through shows past its limit
// in the decimals (the next word inward is the limit's word then); limits that no word of the
// register meets impose nothing. False where no limit applies: every word of the register.
bool limitWords(int address, const Words& words, int& lowest, int& highest)
{
    const DictionaryWords& d = dictionary();
    const DictionaryWords::Entry e = d.entry(address);
    const qint64 bottom = e.isSigned ? -32768 : 0;
    const qint64 top = e.isSigned ? 32767 : 65535;
    lowest = int(bottom);
    highest = int(top);
    if (!convertible(address, words))
        return false;
    const double scale = d.scale(address, words);
    const double offset = d.offset(address, words);
    const double min = d.min(address, words);
    const double max = d.max(address, words);
    const auto show = [&](qint64 w) {
        return DictionaryWords::shown(double(w) / scale - offset, e.decimals);
    };
    const auto truncated = [](double x) { return qint64(qBound(-1e12, x, 1e12)); };
    qint64 low = bottom;
    qint64 high = top;
    if (std::isfinite(max) && std::isfinite(scale * max)) {
        high = truncated(scale * max);
        while (scale > 0 && high >= bottom && show(high) > max)
            --high;
    }
    if (std::isfinite(min) && std::isfinite(scale * min)) {
        low = truncated(scale * min);
        while (scale > 0 && low <= top && show(low) < min)
            ++low;
    }
    if (low > top || high < bottom || low > high)
        return false;
    lowest = int(qMax(low, bottom));
    highest = int(qMin(high, top));
    return true;
}

bool withinLimits(int address, int word, const Words& words)
{
    int lowest = 0;
    int highest = 0;
    limitWords(address, words, lowest, highest);
    const int h = held(address, word);
    return h >= lowest && h <= highest;
}

// A word inside [lowest, highest] that shows as value, where the register can hold it: true and
// the word (as the register holds it) in found.
bool holdable(int address, double value, int lowest, int highest, const Words& words,
              int* found = nullptr)
{
    const double scale = dictionary().scale(address, words);
    const double offset = dictionary().offset(address, words);
    const int near = int(std::lround(scale * (value + offset)));
    for (int w = near - 2; w <= near + 2; ++w) {
        if (w >= lowest && w <= highest && shown(address, w & 0xFFFF, words) == value) {
            if (found)
                *found = w;
            return true;
        }
    }
    return false;
}

// Whether a curve editor of the window, as its rule states it, would move the register over
// the words: the cut-off slider, the throttle and brake map, the motor temperature sensor's
// curve, the pedal speed map.
bool editorMoves(int named, const Words& with)
{
    const auto volts = [&with](int a) { return shown(a, with.value(a), with); };
    // The cut-off slider: the four cut-offs in ascending order, 19 V to 90 V, at least 0.5 V
    // apart.
    const QList<int> cutoffs = {142, 141, 194, 195};
    if (cutoffs.contains(named)) {
        for (int i = 0; i < cutoffs.size(); ++i) {
            const double v = volts(cutoffs.at(i));
            if (v < 19 || v > 90)
                return true;
            if (i > 0 && v - volts(cutoffs.at(i - 1)) < 0.5 - 1e-9)
                return true;
        }
    }
    // The throttle and brake map: start and max voltages on its axis of 0 V to 5 V, the
    // throttle's max above its start by twice the deadband and at least 0.2 V, the brake's max
    // at least 0.2 V above its start.
    const QList<int> map = {213, 214, 215, 216, 151, 152};
    if (map.contains(named)) {
        for (int a : {213, 214, 215, 216}) {
            if (volts(a) < 0 || volts(a) > 5)
                return true;
        }
        if (volts(213) - volts(214) < qMax(2 * volts(151), 0.2) - 1e-9
            || volts(215) - volts(216) < 0.2 - 1e-9)
            return true;
    }
    // The motor temperature sensor's curve: its voltages on the axis of 0 V to 5 V.
    if (named >= 93 && named <= 98 && (volts(named) < 0 || volts(named) > 5))
        return true;
    // The pedal speed map: its end on the cadence axis of 0 to 150 RPM.
    if (named == 176 && (volts(176) < 0 || volts(176) > 150))
        return true;
    return false;
}

// The register a refusal says a rule of the window would move: another one ("would move
// address N"), or the named one itself ("would be stored at address N as ...", or "would not
// be stored at address N as given" where what it would be stored as is refused in turn). -1
// when the line names no rule.
int movedByRule(int address, const QString& line)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("would move address (\\d+) ")).match(line);
    if (m.hasMatch())
        return m.captured(1).toInt();
    return line.contains(QLatin1String(" would be stored at address "))
                   || line.contains(QLatin1String(" would not be stored at address "))
               ? address
               : -1;
}

} // namespace

Parameter* tst_WindowlessRegisters::parameter(int address) const
{
    return MainWindowProbe::device(*s->w)->getParameter(address);
}

QMap<int, int> tst_WindowlessRegisters::modelWords() const
{
    // The flash command is no setting: a save leaves its own word there.
    QMap<int, int> words;
    for (Parameter* p : MainWindowProbe::device(*s->w)->getParameters()) {
        if (p->getAddress() != FlashCommandRegister)
            words.insert(p->getAddress(), p->getRawValue());
    }
    return words;
}

void tst_WindowlessRegisters::initTestCase()
{
    s.reset(new SimWindow(settings));
    QVERIFY(s->start(unitOfRun(), SimWindow::CommandLine));
    QVERIFY(s->connect());
    QVERIFY(MainWindowProbe::firmwareCompatible(*s->w));
    QCOMPARE(MainWindowProbe::com(*s->w)->getTimeout(), replyTimeMs);
    MainWindowProbe::repairer(*s->w)->setRepairsAllowed(false);
    baselineModel = modelWords();
}

void tst_WindowlessRegisters::cleanupTestCase()
{
    CommandLine::setOutput(nullptr);
    qInfo("%d values written, %d refused", written, refused);
}

// The unit back at its baseline: the registers on the controller, and the model read anew
// where the run changed more than them.
void tst_WindowlessRegisters::cleanup()
{
    if (touched.isEmpty() || !s || !s->w)
        return;
    const QSet<int> addresses = touched;
    touched.clear();
    QVERIFY(waitIdle());
    for (int address : addresses) {
        QVERIFY(s->sim.setRegister(address, quint16(baselineWord(address))));
        QVERIFY(readRegister(address));
    }
    if (modelWords() != baselineModel)
        QVERIFY(fullRead());
    const QMap<int, int> now = modelWords();
    for (auto it = baselineModel.cbegin(); it != baselineModel.cend(); ++it)
        QVERIFY2(now.value(it.key()) == it.value(),
                 qPrintable(QStringLiteral("the model's %1 holds %2, not %3 as at the start")
                                .arg(it.key())
                                .arg(now.value(it.key()))
                                .arg(it.value())));
}

void tst_WindowlessRegisters::rows(int part)
{
    QTest::addColumn<int>("address");
    Corvane model;
    QSet<int> addresses;
    for (const char* path : {":/VUZ.json", ":/VUZ_v6.json"}) {
        ParameterLibrary library{QLatin1String(path)};
        for (ParameterDefinition* d : library.getDefinitions()) {
            if (d->isWritable())
                addresses << d->getAddress();
        }
    }
    QList<int> sorted = addresses.values();
    std::sort(sorted.begin(), sorted.end());
    QVERIFY(sorted.size() > 300);
    const int size = (sorted.size() + parts - 1) / parts;
    for (int address : sorted.mid(part * size, size))
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(address).arg(
            model.getParameter(address)->getName())))
            << address;
}

void tst_WindowlessRegisters::divisors_data()
{
    QTest::addColumn<int>("address");
    Corvane model;
    const QRegularExpression reference(QStringLiteral("p\\[(\\d+)\\]"));
    for (Parameter* p : model.getParameters()) {
        if (!p->isWritable())
            continue;
        bool scaled = false;
        for (const QString& text : {p->getScaleString(), p->getOffsetString(), p->getMinString(),
                                    p->getMaxString()}) {
            auto it = reference.globalMatch(text);
            while (it.hasNext()) {
                if (blankOnBaseline.contains(it.next().captured(1).toInt()))
                    scaled = true;
            }
        }
        if (scaled)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(p->getAddress()).arg(p->getName())))
                << p->getAddress();
    }
}

void tst_WindowlessRegisters::limits_data()
{
    QTest::addColumn<int>("address");
    Corvane model;
    for (int address : limitedByRating)
        QTest::newRow(qPrintable(
            QStringLiteral("%1 %2").arg(address).arg(model.getParameter(address)->getName())))
            << address;
}

void tst_WindowlessRegisters::v6_data()
{
    QTest::addColumn<int>("address");
    Corvane model;
    for (int address : {14, 16})
        QTest::newRow(qPrintable(
            QStringLiteral("%1 %2").arg(address).arg(model.getParameter(address)->getName())))
            << address;
}

bool tst_WindowlessRegisters::waitIdle()
{
    CorvaneCom* com = MainWindowProbe::com(*s->w);
    return QTest::qWaitFor([com] { return com->isIdle(); }, 30000);
}

bool tst_WindowlessRegisters::readRegister(int address)
{
    CorvaneCom* com = MainWindowProbe::com(*s->w);
    QSignalSpy done(com, &CorvaneCom::comSuccess);
    com->oneRead(address);
    return waitOnExchange(com, nullptr, [&done] { return done.count() > 0; },
                          QStringLiteral("the read of %1").arg(address))
        && waitIdle();
}

bool tst_WindowlessRegisters::fullRead()
{
    CorvaneCom* com = MainWindowProbe::com(*s->w);
    QSignalSpy done(com, &CorvaneCom::readAllComplete);
    com->readAll();
    if (!waitOnExchange(com, nullptr, [&done] { return done.count() > 0; },
                        QStringLiteral("a full read"))
        || !waitIdle())
        return false;
    s->settle();
    return true;
}

// One window-less command, as the run gives it after its full reads, until its verdict.
tst_WindowlessRegisters::Outcome tst_WindowlessRegisters::run(int address, bool read,
                                                             const QString& value)
{
    Outcome outcome;
    // A read comes to the register anew, as a run of its own does.
    if (read)
        child<QSpinBox>(*s->w, "addressInput")->setValue(address == 0 ? 1 : 0);
    waitIdle();
    const int before = s->sim.requestCount();
    outcome.before = modelWords();
    CommandLine::setOutput([&outcome](const QString& line) { outcome.output += line; });
    // As the run names the register: on the Dev Screen.
    child<QSpinBox>(*s->w, "addressInput")->setValue(address);
    outcome.status = MainWindowProbe::startWindowlessCommand(*s->w, address, read, value);
    if (outcome.status == 0) {
        // The run's own limit ends every command; this one only keeps a broken run from
        // hanging the test.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(120000);
        outcome.status = QCoreApplication::exec();
    }
    CommandLine::setOutput(nullptr);
    waitIdle();
    s->sim.sync();
    outcome.requests = s->sim.requests().mid(before);
    return outcome;
}

// One write of the value as given, judged by the controller's word afterwards: refused with
// the register unchanged, or stored as a word inside its limits that shows as the value (or
// the word it held, of which the value is what a read prints). mustWrite: the register holds
// the value inside its limits, so only a rule of the window may refuse it.
void tst_WindowlessRegisters::writeAndJudge(int address, const QString& value, bool mustWrite)
{
    const QString what = QStringLiteral("%1 := %2").arg(address).arg(value);
    Parameter* p = parameter(address);
    touched << address;
    const Words words = controllerWords();
    const int heldBefore = s->sim.registerValue(address);
    const Outcome o = run(address, false, value);
    QVERIFY2(o.output.count(QLatin1Char('\n')) == 1, qPrintable(what + ": " + o.output));
    const QList<QPair<int, int>> frames = writes(o.requests);
    const QMap<int, int> after = modelWords();
    // Only the named register may change, on the wire and in the model.
    for (const auto& f : frames)
        QVERIFY2(f.first == address || f.first == FlashCommandRegister,
                 qPrintable(what + QStringLiteral(": wrote %1 := %2").arg(f.first).arg(f.second)));
    for (auto it = o.before.cbegin(); it != o.before.cend(); ++it)
        QVERIFY2(it.key() == address || after.value(it.key()) == it.value(),
                 qPrintable(what + QStringLiteral(": the model's %1 went from %2 to %3")
                                       .arg(it.key())
                                       .arg(it.value())
                                       .arg(after.value(it.key()))));
    const int word = s->sim.registerValue(address);
    if (o.output == QLatin1String("Write success\n")) {
        ++written;
        QCOMPARE(o.status, 0);
        // The save command succeeds on the controller's answer that the save is done.
        if (address == FlashCommandRegister) {
            QCOMPARE(word, 4096);
            return;
        }
        QVERIFY2(shown(address, word, words) == value.toDouble(),
                 qPrintable(what + QStringLiteral(": the controller holds %1, which shows %2")
                                       .arg(word)
                                       .arg(printed(address, word, words))));
        int lowest = 0;
        int highest = 0;
        limitWords(address, words, lowest, highest);
        QVERIFY2(word == heldBefore || withinLimits(address, word, words),
                 qPrintable(what + QStringLiteral(": the controller holds %1, outside the "
                                                  "words %2 to %3 the limits let through")
                                       .arg(held(address, word))
                                       .arg(lowest)
                                       .arg(highest)));
        QVERIFY2(held(address, word) == p->getRawValue(),
                 qPrintable(what + QStringLiteral(": the model holds %1, the controller %2")
                                       .arg(p->getRawValue())
                                       .arg(word)));
    } else {
        ++refused;
        QVERIFY2(o.status == -1, qPrintable(what + ": " + o.output));
        QVERIFY2(frames.isEmpty(), qPrintable(what + QStringLiteral(": refused, but wrote %1 := %2")
                                                         .arg(frames.first().first)
                                                         .arg(frames.first().second)));
        QCOMPARE(word, heldBefore);
        if (address != FlashCommandRegister)
            QCOMPARE(p->getRawValue(), o.before.value(address));
        if (commandRegister(address))
            QVERIFY2(o.output.startsWith(QStringLiteral("Address %1 (").arg(address))
                         && o.output.endsWith(QLatin1String(": nothing written\n")),
                     qPrintable(what + ": " + o.output));
        else if (level3Row(address) && mustWrite)
            QVERIFY2(o.output.contains(QLatin1String("access level 3")), qPrintable(o.output));
        else if (mustWrite)
            QVERIFY2(ruleRefuses(address, value, words, o.output),
                     qPrintable(what + QStringLiteral(": refused, though the register holds it: ")
                                + o.output));
    }
}

DictionaryWords::Words tst_WindowlessRegisters::controllerWords()
{
    return s->sim.registerValues(0, 2048);
}

// Whether a refusal of a value that the register takes inside its limits is one a rule of the
// window states, over the controller's words with the value's word in place: the limits of
// the register it names (a register whose scale or limits the value changes is held to them
// anew, and one out of range under them goes to them), the cut-off slider's order and spacing,
// the throttle and brake map's axis and spacing, or a V6 unit's identity.
bool tst_WindowlessRegisters::ruleRefuses(int address, const QString& value, const Words& words,
                                          const QString& refusal)
{
    int lowest = 0;
    int highest = 0;
    limitWords(address, words, lowest, highest);
    int word = 0;
    if (!holdable(address, value.toDouble(), lowest, highest, words, &word))
        return false;
    Words with = words;
    with[address] = quint16(word);
    // The identity's signature covers the unit's current-sensor gains: another word in them is
    // another unit's, which the program turns away.
    if (refusal.contains(QLatin1String("turn this unit away")))
        return unitOfRun() == v6Unit() && (address == 14 || address == 16)
               && (word & 0xFFFF) != baselineWord(address);
    const int named = movedByRule(address, refusal);
    if (named < 0)
        return false;

    // The limits, as the rule states them, of the register named.
    if (dictionary().contains(named) && convertible(named, with)) {
        const int kept = named == address ? word : held(named, with.value(named));
        if (!withinLimits(named, kept & 0xFFFF, with))
            return true;
        // A register whose texts name the one written takes its value again under them: one
        // out of range goes to a limit.
        const DictionaryWords::Entry e = dictionary().entry(named);
        const QString reference = QStringLiteral("p[%1]").arg(address);
        if (named != address
            && (e.scale.contains(reference) || e.offset.contains(reference)
                || e.min.contains(reference) || e.max.contains(reference))) {
            const double v = dictionary().display(named, kept, with);
            const double min = dictionary().min(named, with);
            const double max = dictionary().max(named, with);
            if ((std::isfinite(min) && std::floor(v) < min) || (std::isfinite(max) && v > max))
                return true;
        }
    }
    return editorMoves(named, with);
}

// The word on the controller read as a run reads it, written back as printed, and read again.
void tst_WindowlessRegisters::readBack(int address, int word)
{
    Parameter* p = parameter(address);
    Q_UNUSED(p);
    const QString what = QStringLiteral("%1 holding %2").arg(address).arg(word);
    touched << address;
    QVERIFY(s->sim.setRegister(address, quint16(word)));
    const Words words = controllerWords();
    const Outcome r = run(address, true, QString());
    for (const auto& w : writes(r.requests))
        QVERIFY2(false, qPrintable(what + QStringLiteral(": a read wrote %1").arg(w.first)));
    QCOMPARE(r.output, printed(address, word, words) + QLatin1Char('\n'));
    QCOMPARE(r.status, 0);
    const QString value = r.output.trimmed();
    QCOMPARE(value.toDouble(), shown(address, word, words));
    // A word past the limits the window holds at the limit's.
    int lowest = 0;
    int highest = 0;
    limitWords(address, words, lowest, highest);
    const int kept = qBound(lowest, held(address, word), highest);
    if (kept != held(address, word)) {
        QVERIFY2(parameter(address)->getRawValue() == kept || editorMoves(address, words),
                 qPrintable(what + QStringLiteral(": the window holds %1, not %2 (the limits let "
                                                  "through %3 to %4)")
                                       .arg(parameter(address)->getRawValue())
                                       .arg(kept)
                                       .arg(lowest)
                                       .arg(highest)));
        // Past the limits: the value printed is the controller's word, which it keeps; or,
        // where a write-back does not keep the word, one inside the limits that shows it.
        const Outcome w = run(address, false, value);
        const int stored = s->sim.registerValue(address);
        if (WriteBackKeepsWord || w.output != QLatin1String("Write success\n")) {
            QCOMPARE(w.output == QLatin1String("Write success\n"), WriteBackKeepsWord);
            QCOMPARE(stored, word);
        } else {
            QVERIFY2(withinLimits(address, stored, words)
                         && shown(address, stored, words) == value.toDouble(),
                     qPrintable(what + QStringLiteral(": %1 stored %2").arg(value).arg(stored)));
        }
        return;
    }

    const int before = s->sim.registerValue(address);
    const Outcome w = run(address, false, value);
    if (!WriteBackKeepsWord && w.output != QLatin1String("Write success\n")) {
        // Another cutoff next to it, or a register kept to it, that the window would move.
        QVERIFY2(ruleRefuses(address, value, words, w.output),
                 qPrintable(what + QStringLiteral(": %1 refused: ").arg(value) + w.output));
        QCOMPARE(int(s->sim.registerValue(address)), before);
        return;
    }
    QCOMPARE(w.output, QStringLiteral("Write success\n"));
    ++written;
    const int stored = s->sim.registerValue(address);
    if (WriteBackKeepsWord)
        QVERIFY2(stored == before,
                 qPrintable(what + QStringLiteral(": %1 stored %2").arg(value).arg(stored)));
    QVERIFY2(shown(address, stored, words) == value.toDouble(),
             qPrintable(what + QStringLiteral(": %1 stored %2").arg(value).arg(stored)));
    const Outcome again = run(address, true, QString());
    QCOMPARE(again.output, r.output);
}

void tst_WindowlessRegisters::givenValues_data()
{
    QTest::addColumn<Registers>("unit");
    QTest::addColumn<int>("address");
    // Empty: a read.
    QTest::addColumn<QString>("value");
    // The line printed, or how it begins where it ends with "...".
    QTest::addColumn<QString>("output");
    // The register as the controller holds it afterwards.
    QTest::addColumn<int>("held");

    const QString success = QStringLiteral("Write success\n");
    auto stored = [](const char* value, int address, const char* as) {
        return QStringLiteral("Value %1 would be stored at address %2 as %3: nothing written\n")
            .arg(QLatin1String(value))
            .arg(address)
            .arg(QLatin1String(as));
    };
    auto moves = [](const char* value, int address, int other) {
        return QStringLiteral("Value %1 at address %2 would move address %3 (...")
            .arg(QLatin1String(value))
            .arg(address)
            .arg(other);
    };

    // Values between two words, or with more decimals than shown: what the register would
    // hold shows as another number.
    QTest::newRow("255 := 100") << Registers{} << 255 << "100"
                                << stored("100", 255, "96 ms (word 3)") << 0;
    QTest::newRow("12 := 1.05") << Registers{} << 12 << "1.05" << stored("1.05", 12, "1 (word 8)")
                                << 0;
    QTest::newRow("74 := 0.5") << Registers{} << 74 << "0.5" << stored("0.5", 74, "1 uH (word 1)")
                               << 0;
    QTest::newRow("229 := 25.05") << Registers{} << 229 << "25.05"
                                  << stored("25.05", 229, "25.1 km/h (word 6426)") << 6400;
    // Not a named value, and not inside the limits, though each rounds to one that is.
    QTest::newRow("4 := 11.5") << Registers{} << 4 << "11.5"
                               << "Value 11.5 is not one of the values of address 4 (12, 96, "
                                  "192, 384, 576, 1152)\n"
                               << 0;
    QTest::newRow("71 := 29.5") << Registers{} << 71 << "29.5"
                                << "Value 29.5 is outside the limits of address 71 (30 to 74 A)\n"
                                << 50;
    QTest::newRow("90 := 128.4") << Registers{} << 90 << "128.4"
                                 << "Value 128.4 is outside the limits of address 90 (0 to 128 "
                                    "deg C)\n"
                                 << 0;
    // Held as given: seven digits that a word shows exactly, and a whole number with a decimal.
    QTest::newRow("255 := 2097088") << Registers{} << 255 << "2097088" << success << 65534;
    // The value the controller's word shows is that word.
    QTest::newRow("229 := 25.0") << Registers{{229, 6401}} << 229 << "25.0" << success << 6401;
    QTest::newRow("229 := 25.1") << Registers{} << 229 << "25.1" << success << 6426;

    // The top of the words: what a read of them prints writes back.
    QTest::newRow("16 := 2047.94") << Registers{} << 16 << "2047.94" << success << 32767;
    QTest::newRow("12 := 8191.88") << Registers{} << 12 << "8191.88" << success << 65535;
    QTest::newRow("read 16 holding 32767") << Registers{{16, 32767}} << 16 << QString()
                                           << "2047.94\n" << 32767;

    // A cutoff that the window's slider takes only by moving the one next to it.
    // The slider holds a cutoff 0.5 V from the next one, as it does when it reads them.
    QTest::newRow("141 := 53.9") << Registers{} << 141 << "53.9"
                                 << stored("53.9", 141, "53.5 V (word 4565)") << 3413;
    QTest::newRow("194 := 56") << Registers{} << 194 << "56"
                               << stored("56", 194, "55.5 V (word 4736)") << 4608;
    QTest::newRow("142 := 39.6") << Registers{} << 142 << "39.6" << moves("39.6", 142, 141)
                                 << 3243;
    QTest::newRow("195 := 54.4") << Registers{} << 195 << "54.4" << moves("54.4", 195, 194)
                                 << 4779;
    QTest::newRow("141 := 53.5") << Registers{} << 141 << "53.5" << success << 4565;
    // A unit whose cutoffs the window moves already as it reads them (53.9 V next to 54 V): a
    // value is judged beside the controller's words, not beside what the window made of them.
    const Registers tooClose = {{141, 4599}};
    QTest::newRow("194 := 54.3, 141 at 53.9")
        << tooClose << 194 << "54.3" << moves("54.3", 194, 141) << 4608;
    QTest::newRow("141 := 53.8, 141 at 53.9")
        << tooClose << 141 << "53.8" << QStringLiteral("Value 53.8 ...") << 4599;
    QTest::newRow("229 := 30, 141 at 53.9") << tooClose << 229 << "30" << success << 7680;
    QTest::newRow("141 := 53.5, 141 at 53.9") << tooClose << 141 << "53.5" << success << 4565;

    // Negative ties round up, as the Dev Screen's box shows them.
    QTest::newRow("read 16 holding -1.125") << Registers{{16, 0xFFEE}} << 16 << QString()
                                            << "-1.12\n" << 0xFFEE;
    QTest::newRow("read 183 holding -1.125") << Registers{{183, 0xFFB8}} << 183 << QString()
                                             << "-1.12\n" << 0xFFB8;
    // Seven digits where six would not write back: 65534 words of 32 ms.
    QTest::newRow("read 255 holding 65534") << Registers{{255, 65534}} << 255 << QString()
                                            << "2097088\n" << 65534;
}

void tst_WindowlessRegisters::givenValues()
{
    QFETCH(Registers, unit);
    QFETCH(int, address);
    QFETCH(QString, value);
    QFETCH(QString, output);
    QFETCH(int, held);

    touched << address;
    for (const auto& r : unit) {
        touched << r.first;
        QVERIFY(s->sim.setRegister(r.first, quint16(r.second)));
        QVERIFY(readRegister(r.first));
    }
    const QMap<int, int> before = modelWords();
    QMap<int, quint16> controller;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        controller.insert(it.key(), s->sim.registerValue(it.key()));

    const Outcome o = run(address, value.isEmpty(), value);
    if (output.endsWith(QLatin1String("...")))
        QVERIFY2(o.output.startsWith(output.chopped(3)) && o.output.endsWith(QLatin1Char('\n'))
                     && o.output.count(QLatin1Char('\n')) == 1,
                 qPrintable(o.output));
    else
        QCOMPARE(o.output, output);
    QCOMPARE(o.status, output == QLatin1String("Write success\n") || value.isEmpty() ? 0 : -1);
    QCOMPARE(int(s->sim.registerValue(address)), held);
    // Nothing else changed, on the controller or in the model.
    for (auto it = controller.cbegin(); it != controller.cend(); ++it) {
        if (it.key() != address)
            QVERIFY2(s->sim.registerValue(it.key()) == it.value(),
                     qPrintable(QStringLiteral("%1 changed").arg(it.key())));
    }
    if (!value.isEmpty()) {
        const QMap<int, int> after = modelWords();
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (it.key() != address)
                QVERIFY2(after.value(it.key()) == it.value(),
                         qPrintable(QStringLiteral("the model's %1 changed").arg(it.key())));
        }
    }
}

void tst_WindowlessRegisters::check()
{
    QFETCH(int, address);
    QVERIFY(waitIdle());
    // Every register of the dictionaries has its parameter in the model.
    QVERIFY(MainWindowProbe::device(*s->w)->hasParameter(address));
    QVERIFY(dictionary().contains(address));
    const DictionaryWords::Entry entry = dictionary().entry(address);
    const int d = entry.decimals;
    const double step = std::pow(10.0, -d);
    const Words words = controllerWords();

    if (!convertible(address, words)) {
        // No value can be stored as given, and a read has nothing to print.
        for (const char* value : {"0", "1"})
            writeAndJudge(address, QLatin1String(value), false);
        touched << address;
        QVERIFY(s->sim.setRegister(address, 1000));
        const Outcome r = run(address, true, QString());
        QCOMPARE(r.status, -1);
        QVERIFY2(r.output.contains(QString::number(address)), qPrintable(r.output));
        return;
    }

    int lowWord = 0;
    int highWord = -1;
    limitWords(address, words, lowWord, highWord);
    // The values to write: whether the register can hold each inside its limits.
    QStringList values;
    const QList<int>& names = entry.enumWords;
    if (!names.isEmpty()) {
        int unnamed = 0;
        while (names.contains(unnamed))
            ++unnamed;
        for (int key : names)
            values << QString::number(key);
        values << QString::number(unnamed) << text(names.first() + 0.5, 1);
    } else {
        // What the words at the ends of the limits show.
        const double lowest = shown(address, lowWord & 0xFFFF, words);
        const double highest = shown(address, highWord & 0xFFFF, words);
        // The limits, just inside and just outside them.
        for (double v : {lowest, lowest + step, highest - step, highest, lowest - step,
                         highest + step})
            values << text(v, d);
        // In the middle: on a step, a tie of the rounding, one decimal more than shown.
        const double middle = lowest + std::floor((highest - lowest) / step / 2) * step;
        values << text(middle, d) << text(middle + step / 2, d + 1)
               << text(middle + 3 * step / 10, d + 1);
        // A step between two words, where one word spans several steps.
        for (int k = 1; k < 20; ++k) {
            const double v = middle + k * step;
            if (v <= highest && !holdable(address, v, lowWord, highWord, words)) {
                values << text(v, d);
                break;
            }
        }
        // Negative values: inside where the limits take them, or below zero.
        if (lowest < 0) {
            const double negative = std::ceil(lowest / 2 / step) * step;
            values << text(negative, d) << text(negative - step / 2, d + 1);
        } else {
            values << text(-step, d);
        }
    }
    values.removeDuplicates();
    for (const QString& value : values) {
        const bool must = holdable(address, value.toDouble(), lowWord, highWord, words)
                          && (names.isEmpty() || names.contains(value.toInt()));
        writeAndJudge(address, value, must);
        if (QTest::currentTestFailed())
            return;
    }

    // Words inside the limits, read, written back as printed and read again: both ends, the
    // middle, a negative one, one between two steps, a tie of the rounding.
    // The access code prints its mask, the flash command holds the answer of the last save, and
    // the other command registers take only their command.
    if (address == AccessCodeRegister || commandRegister(address))
        return;
    if (!names.isEmpty()) {
        // Its words are the values it names.
        for (int key : {names.first(), names.at(names.size() / 2), names.last()}) {
            readBack(address, key & 0xFFFF);
            if (QTest::currentTestFailed())
                return;
        }
        return;
    }
    QList<int> readWords = {lowWord, highWord, lowWord + (highWord - lowWord) / 2};
    if (lowWord < 0)
        readWords << qMin(-1, highWord);
    const double k = std::pow(10.0, d);
    auto units = [&](int w) { return dictionary().value(address, w, words) * k; };
    const int centre = readWords.at(2);
    bool between = false;
    bool tie = false;
    for (int w = centre; w <= qMin(highWord, centre + 64) && !(between && tie); ++w) {
        const double x = units(w);
        const double fraction = x - std::floor(x);
        if (!between && fraction != 0 && fraction != 0.5) {
            readWords << w;
            between = true;
        }
        if (!tie && fraction == 0.5) {
            readWords << w;
            tie = true;
        }
    }
    // The negative tie, where the register holds negative words.
    for (int w = qMin(-1, highWord); lowWord < 0 && w >= qMax(lowWord, -64); --w) {
        const double x = units(w);
        if (x - std::floor(x) == 0.5) {
            readWords << w;
            break;
        }
    }
    // Just past the limits, where the register has such words.
    const int bottom = entry.isSigned ? -32768 : 0;
    const int top = entry.isSigned ? 32767 : 65535;
    if (lowWord > bottom)
        readWords << lowWord - 1;
    if (highWord < top)
        readWords << highWord + 1;
    std::sort(readWords.begin(), readWords.end());
    readWords.erase(std::unique(readWords.begin(), readWords.end()), readWords.end());
    for (int w : readWords) {
        readBack(address, w & 0xFFFF);
        if (QTest::currentTestFailed())
            return;
    }
}

QTEST_MAIN(tst_WindowlessRegisters)
#include "tst_windowlessregisters.moc"
