#include "mainwindow.h"

#include "autotunewizard.h"
#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "dialogseam.h"
#include "dictionarywords.h"
#include "dynamicautotune.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simwindow.h"
#include "staticautotune.h"
#include "uiseamscript.h"
#include "windowgestures.h"

#include <QAbstractSpinBox>
#include <QBitArray>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

using Probe = MainWindowProbe;

// A random walk through the window as the program builds it, with its connection monitor, over
// two serial lines on which a relay puts one of five simulated units at a time (three with serial
// numbers, one of them with a BMS gain the window repairs, two of an early firmware whose
// identity words are 0; widened, a sixth whose swapped identity words the window repairs). Each
// step is a gesture of the
// user's, typed and clicked (a value typed into a row, Save, Read, Restore, the Dev Screen's read,
// edit and Save, the autotune wizard opened, typed into and cancelled, a port picked), or an
// event on a line (a reply lost, a request refused, the line silent, a unit unplugged,
// power-cycled, another unit plugged in, a unit swapped while a box is open).
//
// The test keeps its own account of every unit from the simulators alone: its working memory
// replayed from the frames on its line, its flash as its executed saves left it, the words the
// user meant for it, the full reads that validated it since it last appeared. After every step
// it judges:
// - no write that no gesture asked for (the repairs after a full read at most once each per
//   return of the unit);
// - every change the user made for a unit that no flash save of that unit covers is shown and
//   marked while the window shows that unit, or was named lost in a "Values Not Saved" box;
// - no unit holds, and the window shows for no unit, a word that came from another unit or from
//   an edit made for another unit;
// - no write reaches a unit before a full read of it since it appeared;
// - at most one box for one failure.
//
// A failure names the seed and every step so far. WALK_SEED in the environment replaces the
// base seed and WALK_STEPS the steps of a seed: WALK_SEED=<base> ./tst_unitwalk walk3 replays.
// With WALK_GO_ON set a walk takes each failure as it is and goes on, to tell all it meets;
// WALK_VERBOSE prints the steps of a walk that held, WALK_FRAMES every frame on the lines.
//
// The walk is widened (WALK_WIDE=0 narrows it to units that differ in every tracked word and
// the judgements above): B has A's settings (serial apart) and D equals C but for one word
// of its calibration; no two units are given the same typed value; the unit's own word typed
// back and Restore are the user's latest intent, which the window must show, and the edits they
// replaced may no longer be shown for the unit; whenever a unit answers after a silence the user
// acts while its return read runs (typing, typing back, Restore, Save, Read, a port change, or
// the wizard's Cancel), and a walk with no such gesture fails; a unit that answers must be read
// in full within a bound after the step; a "Values Not Saved" box excuses only a value the unit
// lost; a failure armed that the user's own exchange meets is told in a box; and a change the
// unit does not hold in flash must mark the Save button. Widened, the user also runs the
// autotune's static test (Kv typed) or spinning test on a motor that measures fresh values, at
// times with a reply lost or a request refused on one of the test's writes, then finishes, or
// cancels and at times saves at once, at least once a walk: what the static test sent and no
// flash save of the unit covers is the user's change; every word a failed spinning test sent
// that the unit still holds is shown as before the test, marked, until it is put back; no write
// of a test reaches another unit. A sixth unit, F, is an early one whose identity the window
// repairs after its full read (one notice for each repair that reaches its flash); it stays the
// same unit under its new identity. The user also shows the Dashboard and starts graphing, or
// pauses it and leaves, and the line's events go on while it graphs: graphing the user started
// runs whenever the window finds a unit there, and a failure the Dashboard opens no box for is
// told in its status line. WALK_SEED=<base> ./tst_unitwalk walk1 runs it on fresh seeds.
class tst_UnitWalk : public QObject
{
    Q_OBJECT

private slots:
    void walk1_data() { seedsOfPart(0); }
    void walk1() { walk(); }
    void walk2_data() { seedsOfPart(1); }
    void walk2() { walk(); }
    void walk3_data() { seedsOfPart(2); }
    void walk3() { walk(); }
    void walk4_data() { seedsOfPart(3); }
    void walk4() { walk(); }
    void walk5_data() { seedsOfPart(4); }
    void walk5() { walk(); }
    void walk6_data() { seedsOfPart(5); }
    void walk6() { walk(); }
    void walk7_data() { seedsOfPart(6); }
    void walk7() { walk(); }
    void walk8_data() { seedsOfPart(7); }
    void walk8() { walk(); }
    void walk9_data() { seedsOfPart(8); }
    void walk9() { walk(); }
    void walk10_data() { seedsOfPart(9); }
    void walk10() { walk(); }
    void walk11_data() { seedsOfPart(10); }
    void walk11() { walk(); }
    void walk12_data() { seedsOfPart(11); }
    void walk12() { walk(); }
    void walk13_data() { seedsOfPart(12); }
    void walk13() { walk(); }
    void walk14_data() { seedsOfPart(13); }
    void walk14() { walk(); }
    void walk15_data() { seedsOfPart(14); }
    void walk15() { walk(); }
    void walk16_data() { seedsOfPart(15); }
    void walk16() { walk(); }
    void walk17_data() { seedsOfPart(16); }
    void walk17() { walk(); }
    void walk18_data() { seedsOfPart(17); }
    void walk18() { walk(); }
    void walk19_data() { seedsOfPart(18); }
    void walk19() { walk(); }
    void walk20_data() { seedsOfPart(19); }
    void walk20() { walk(); }

private:
    void seedsOfPart(int part);
    void walk();
};

namespace {

constexpr int Span = 2048;
constexpr int FlashRegister = 511;
constexpr quint16 FlashCommand = 32767;
constexpr int SeedsPerPart = 1;
constexpr quint32 BuiltInSeed = 6801;
constexpr int BuiltInSteps = 50;

using Words = QVector<quint16>;

// The rows the user types into, and the registers whose words tell one unit from another.
const QList<int> typedRows = {229, 124, 206, 231};
const QList<int> tracked = {0,   14,  15, 16, 19, 70, 71, 72, 229,
                           124, 206, 231, 74, 75, 77, 79, 237, 238};
// What the autotune writes of the tracked registers: Kv, Ls, Rs, the sensor type, the hall
// offset.
const QList<int> testRegisters = {72, 74, 75, 77, 79};
constexpr int BmsGainRegister = 19;
// A BMS gain of 3.5 is a known fault, and 1.0 its repair.
constexpr int WrongBmsGain = 3584;
constexpr int RepairedBmsGain = 1024;
constexpr int KvRegister = 72;
// What the window may write by itself after a full read: the repairs and the access lock.
constexpr int AccessCodeRegister = 509;
const QList<int> repairRegisters = {AccessCodeRegister, 237, 238, FlashRegister,
                                    BmsGainRegister};
// An early unit holds its serial number in 237 and this word in 238; the window swaps them.
constexpr int SwappedHardwareWord = 513;

quint32 baseSeed()
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("WALK_SEED").toUInt(&ok);
    return ok ? seed : BuiltInSeed;
}

int stepsPerSeed()
{
    bool ok = false;
    const int steps = qEnvironmentVariable("WALK_STEPS").toInt(&ok);
    return ok && steps > 0 ? steps : BuiltInSteps;
}

int be16(const QByteArray& f, int at)
{
    return quint8(f.at(at)) << 8 | quint8(f.at(at + 1));
}

QString hex(const QByteArray& f)
{
    return QString::fromLatin1(f.toHex(' '));
}

struct Unit
{
    QString name;
    Words initial;
    Words work;  // its working memory while it is on no line
    Words flash; // what a power cycle brings back
    Words firstRead;
    bool read = false;
    bool validated = false; // a full read of it since it last appeared
    QMap<QPair<int, int>, int> autoWrites; // words written by no gesture since it last appeared
    QMap<int, int> wanted;     // the user's changes no flash save of it covers
    QMap<int, QSet<int>> legit; // the words that may be its own, per tracked register
    // Widened: the user's latest intent per typed row (typed, typed back, restored, read), and
    // the older edits it replaced, which the window may no longer show for the unit.
    QMap<int, int> intent;
    QMap<int, QSet<int>> superseded;
    // Widened: what a failed spinning test left to put back, per register: the word before the
    // test and the words the test sent.
    QMap<int, QPair<int, QSet<int>>> putBack;
    // Widened: the user's changes to autotune registers that the window shows marked and no
    // wanted entry records, and which stand over a failed test's put-back: the first read
    // Restore brought back where the unit's flash holds it and its working memory another word,
    // and a value "Values Not Saved" named lost, which the window brings back marked.
    QMap<int, int> restored;
    bool identityRepaired = false; // its flash holds the serial number in 238
};

struct PrefixFault
{
    bool refuse;
    int left;
    QByteArray beginning;
    bool met = false;
    // Spent whole, it fails the exchange that met it: every refusal, every send of one request
    // unanswered.
    bool fails = false;
};

struct Line
{
    ControllerSim* sim = nullptr;
    QString name;
    int unit = -1;
    bool silent = false;
    Words memory; // the unit's words as replayed from the line
    QBitArray covered{Span};
    bool fullReadStarted = false;
    int readStart = -1;
    int readCount = 0;
    QList<QPair<int, int>> writeBefore; // the words a write in flight replaced
    bool writeInFlight = false;
    bool flashInFlight = false;
    QList<PrefixFault> faults;
    QByteArray lastRequest;
};

Words unitWords(int firmware, int hardware, int serial, const QMap<int, int>& own)
{
    Words w(Span, 0);
    w[256] = quint16(firmware);
    w[237] = quint16(hardware);
    w[238] = quint16(serial);
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        w[it.key()] = quint16(it.value());
    return w;
}

bool isSwapped(const Words& w)
{
    return w.at(238) == SwappedHardwareWord && w.at(237) >= 1001 && w.at(237) <= 1301;
}

// Widened: an early unit of the BMS-gain unit's firmware, its serial number in 237 where its
// hardware version belongs: after its full read the window writes the hardware version to 237,
// then the number to 238, each saved to flash, and tells of it in a notice. It stays the same
// unit under its repaired identity.
QPair<QString, Words> swappedUnit()
{
    return {QStringLiteral("F (serial 1234 in 237)"),
            unitWords(5921, 1234, SwappedHardwareWord,
                      {{0, 85}, {14, 370}, {15, 5600}, {16, 350}, {70, 40}, {71, 38},
                       {72, 9 * 40}, {229, 29 * 256}, {124, 23 * 256}, {206, 2 * 256},
                       {231, 42}})};
}

// Five units, each of its own words in every tracked register. Widened, as a workshop has
// them: B is of A's model with A's settings, serial apart, and D equals C (neither has a serial)
// in all but one word of the calibration that tells such units apart (16, a voltage gain).
QList<Unit> pool(bool wide)
{
    const QList<QPair<QString, Words>> made = {
        {QStringLiteral("A (serial 1111)"),
         unitWords(5857, 0, 1111,
                   {{0, 60}, {14, 321}, {15, 20 * 256}, {16, 300}, {70, 48}, {71, 35},
                    {72, 10 * 48}, {229, 25 * 256}, {124, 20 * 256}, {206, 5 * 256}, {231, 36}})},
        {QStringLiteral("B (serial 2222)"),
         unitWords(5857, 0, 2222,
                   {{0, 70}, {14, 330}, {15, 5200}, {16, 310}, {70, 52}, {71, 40},
                    {72, 12 * 52}, {229, 30 * 256}, {124, 22 * 256}, {206, 4 * 256}, {231, 24}})},
        {QStringLiteral("C (no identity)"),
         unitWords(5875, 0, 0,
                   {{0, 90}, {14, 340}, {15, 5300}, {16, 320}, {70, 36}, {71, 45},
                    {72, 15 * 36}, {229, 32 * 256}, {124, 28 * 256}, {206, 6 * 256}, {231, 48}})},
        {QStringLiteral("D (no identity)"),
         unitWords(5875, 0, 0,
                   {{0, 110}, {14, 350}, {15, 5400}, {16, 330}, {70, 60}, {71, 50},
                    {72, 7 * 60}, {229, 35 * 256}, {124, 26 * 256}, {206, 7 * 256}, {231, 30}})},
        // Its BMS gain is repaired after its full read.
        {QStringLiteral("E (serial 3333, BMS gain 3.5)"),
         unitWords(5921, 2 << 8, 3333,
                   {{0, 80}, {14, 360}, {15, 5500}, {16, 340}, {19, WrongBmsGain}, {70, 44},
                    {71, 42}, {72, 11 * 44}, {229, 27 * 256}, {124, 24 * 256}, {206, 3 * 256},
                    {231, 60}})},
    };
    QList<QPair<QString, Words>> all = made;
    if (wide) {
        all[1].first = QStringLiteral("B (serial 2222, A's settings)");
        all[1].second = made.at(0).second;
        all[1].second[238] = 2222;
        all[3].first = QStringLiteral("D (no identity, C's but for 16)");
        all[3].second = made.at(2).second;
        all[3].second[16] = made.at(3).second.at(16);
    }
    if (wide)
        all << swappedUnit();
    QList<Unit> units;
    for (const auto& m : all) {
        Unit u;
        u.name = m.first;
        u.initial = u.work = u.flash = m.second;
        for (int a : tracked)
            u.legit[a].insert(m.second.at(a));
        if (m.second.at(BmsGainRegister) == WrongBmsGain)
            u.legit[BmsGainRegister].insert(RepairedBmsGain);
        if (isSwapped(m.second)) {
            u.legit[237].insert(SwappedHardwareWord);
            u.legit[238].insert(m.second.at(237));
        }
        units << u;
    }
    return units;
}

// The registers' names as the dictionary gives them.
QMap<int, QString> registerNames()
{
    QMap<int, QString> names;
    QFile file(QStringLiteral(":/VUZ.json"));
    if (!file.open(QIODevice::ReadOnly))
        return names;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = root.constBegin(); it != root.constEnd(); ++it)
        names.insert(it.key().toInt(),
                     it.value().toObject().value(QLatin1String("name")).toString().trimmed());
    return names;
}

QRandomGenerator generator(quint64 seed)
{
    const quint32 words[2] = {quint32(seed), quint32(seed >> 32)};
    return QRandomGenerator(words, 2);
}

// The walk of one seed: the window, its two lines, the account and the steps.
class Walk
{
public:
    Walk(quint64 seed, const DictionaryWords& dictionary)
        : walkRandom(generator(seed)), dictionary(dictionary), seed(seed)
    {
    }

    bool run(int steps, QString& why);
    QString story() const;
    QString tally() const;
    int stepCount() const { return steps.size(); }

private:
    // The window and its lines.
    bool start(QString& why);
    MainWindow& w() { return *s->w; }
    Corvane* device() { return Probe::device(*s->w); }
    CorvaneCom* com() { return Probe::com(*s->w); }
    Line& windowLine() { return lines[current]; }

    // The account.
    void absorb(Line& line);
    void absorbAll();
    void readValidated(Line& line);
    void followIdentity(Unit& u);
    bool identityNotice(const UiSeam::MessageRequest& m);
    int mostAutoWrites(const Unit& u, const QPair<int, int>& written) const;
    void applyWrite(Line& line, const QByteArray& r, bool repeated);
    bool judge(QString& why);
    void takeBoxes();
    void violation(const QString& what);

    // The relay.
    void relayTo(Line& line, int unit, bool powerCycle);
    void setSilent(Line& line, bool on);
    int freeUnit(int except = -1, int draw = -1);

    // Steps.
    bool step(int forcedLineEvent);
    bool gesture(int kind);
    bool lineEvent(int kind);
    bool typeIntoRow(int address, int typedValue);
    bool typeBack();
    void intend(Unit& u, int address, int word);
    int freshValue(int address);
    bool duringReturnRead();
    bool save();
    bool readAllClicked();
    bool restore();
    bool devRead(int address);
    bool devEdit(int address, int typedValue);
    bool devSave();
    AutotuneWizard* openWizard(QPushButton* button);
    bool wizard();
    bool autotune();
    void testWrote(Line& line, const QByteArray& r);
    void endOfTest();
    void judgeTestWords();
    QList<int> judgedRows() const;
    bool portChange();
    bool armFault(bool refuse);
    bool lineOff();
    bool lineBack();
    bool otherLineEvent();
    bool onDashboard();
    bool wizardAtHand();
    bool settleLine();
    QPushButton* graphButton() { return child<QPushButton>(w(), "dashboardStartStopButton"); }
    int whileGraphing(int pick);
    bool dashboardStep(int kind);
    bool startGraphing();
    bool stopGraphing();
    void failureOnDashboard(const QString& header);
    void judgeGraphing();
    bool watchedOnDashboard();
    void boxAction();
    void onBoxOpen();
    bool afterStep();
    // A line of two leading blanks tells of what the step before led to.
    void record(const QString& what)
    {
        if (what.startsWith(QLatin1String("  ")) && !steps.isEmpty())
            steps.last() += QStringLiteral("; ") + what.trimmed();
        else
            steps << what;
    }

    // The walk's draws: one for each step, from which the step draws all it does, so that a step
    // the window does not offer changes none of the steps after it.
    QRandomGenerator walkRandom;
    QRandomGenerator random;
    const DictionaryWords& dictionary;
    const QMap<int, QString> names = registerNames();
    quint64 seed;
    std::unique_ptr<SimWindow> s;
    ControllerSim second;
    Line lines[2];
    int current = 0;
    const bool wide = qEnvironmentVariable("WALK_WIDE") != QLatin1String("0");
    QList<Unit> units = pool(wide);
    // Widened: the typed values given so far, per row, so that no two units get the same one.
    QSet<QPair<int, int>> typedValues;
    int returnReadGestures = 0;
    // Widened: the autotune runs of the walk, and the one under way: its unit, its kind, the
    // words it sent per register and the unit's words before it.
    int autotunes = 0;
    bool autotuneDue = false;
    int testUnit = -1;
    bool testSpinning = false;
    QMap<int, QSet<int>> testSent;
    QMap<int, int> testLast;
    Words testBefore;
    int identityNoticesDue = 0;
    // Widened: the user's last click on the Dashboard's button started graphing; this step's
    // pick was made while the Dashboard graphed; the failures the Dashboard's status line told
    // in this step.
    bool graphingAsked = false;
    bool graphingStep = false;
    int failuresToldOnDashboard = 0;
    int shown = -1; // the unit the window read last on its line, whose changes it shows
    QStringList steps;
    QStringList faults;
    const bool goOn = qEnvironmentVariableIsSet("WALK_GO_ON");
    QStringList allFaults;

    // This step's doings.
    bool writingGesture = false;
    bool readGesture = false;
    bool gestureReads = false; // the user's read runs, no box has come yet
    int gestureReadFor = -1;   // the unit the window showed when the user asked for the read
    // The user asked for the read while no full read had validated the unit on the line (its
    // return read ran): only a full read that validates it shows what it holds; one that fails
    // half-way decides nothing.
    bool readAskedAway = false;
    // The boxes of failures when the user asked for the read: one since, and the user's read
    // failed, and the queue with it.
    int boxesAtReadAsked = 0;
    // The unit whose words such a read found, and its words, to replace the user's changes for it
    // at the end of the step; the registers a "Values Not Saved" box named meanwhile.
    int readReplaces = -1;
    Words readFound;
    QSet<int> namedLost;
    int failureBoxCount() const
    {
        int n = 0;
        for (const auto& m : s->boxes.messages())
            n += m.title != QLatin1String("Values Not Saved") && m.title != QLatin1String("Notice");
        return n;
    }
    bool failureSource = false;
    int consumedFaults = 0;
    int mustTell = 0;
    int boxesSeen = 0;
    QList<int> validatedInStep;
    bool windowLineChanged = false;
    int boxPick = 0;
    int boxNext = 0;
};

// How often the walk did each kind of thing.
QString Walk::tally() const
{
    const QList<QPair<QString, QString>> kinds = {
        {QStringLiteral("typed"), QStringLiteral("type ")},
        {QStringLiteral("Save"), QStringLiteral(": Save")},
        {QStringLiteral("Read"), QStringLiteral(": Read")},
        {QStringLiteral("Restore"), QStringLiteral(": Restore")},
        {QStringLiteral("Dev Screen"), QStringLiteral("Dev Screen: ")},
        {QStringLiteral("wizard"), QStringLiteral("the wizard")},
        {QStringLiteral("autotune tests"), QStringLiteral("autotune: ")},
        {QStringLiteral("port picked"), QStringLiteral(": pick ")},
        {QStringLiteral("replies lost"), QStringLiteral("lose their replies")},
        {QStringLiteral("requests refused"), QStringLiteral(" refused")},
        {QStringLiteral("silent"), QStringLiteral("falls silent")},
        {QStringLiteral("plugged in"), QStringLiteral("plugged in")},
        {QStringLiteral("power-cycled"), QStringLiteral("power-cycled")},
        {QStringLiteral("unplugged"), QStringLiteral("unplugged")},
        {QStringLiteral("typed back"), QStringLiteral(" back into ")},
        {QStringLiteral("gestures while a return read runs"), QStringLiteral("return read runs")},
        {QStringLiteral("boxes"), QStringLiteral("box \"")},
        {QStringLiteral("identities repaired"), QStringLiteral("identity repaired")},
        {QStringLiteral("graphing started"), QStringLiteral("Dashboard: start graphing")},
        {QStringLiteral("graphing paused"), QStringLiteral("Dashboard: pause graphing")},
        {QStringLiteral("steps while graphing"), QStringLiteral("while graphing")},
        {QStringLiteral("failures told on the Dashboard"), QStringLiteral("status line tells")},
        {QStringLiteral("full reads"), QStringLiteral("read in full")}};
    const QString all = story();
    QStringList counts;
    for (const auto& kind : kinds)
        counts << QStringLiteral("%1 %2").arg(all.count(kind.second)).arg(kind.first);
    return counts.join(QStringLiteral(", "));
}

QString Walk::story() const
{
    QStringList lines;
    for (int i = 0; i < steps.size(); ++i)
        lines << QStringLiteral("%1: %2").arg(i + 1).arg(steps.at(i));
    return lines.join(QLatin1Char('\n'));
}

void Walk::violation(const QString& what)
{
    faults << what;
}

bool Walk::start(QString& why)
{
    s.reset(new SimWindow(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=100\n")));
    s->boxes.allowMessages();
    // Line 1 holds unit A, line 2 unit B; the others wait on the shelf.
    if (!s->start(SimWindow::Registers(), SimWindow::WatchedWindow) || !second.start()) {
        why = QStringLiteral("no simulators");
        return false;
    }
    QObject::connect(com(), &CorvaneCom::errorMessage, s->w.get(),
                     [this](const QString& header, const QString&) { failureOnDashboard(header); });
    lines[0].sim = &s->sim;
    lines[0].name = QStringLiteral("line 1");
    lines[1].sim = &second;
    lines[1].name = QStringLiteral("line 2");
    for (Line& line : lines) {
        line.sim->setSilent(true);
        line.silent = true;
        line.memory = Words(Span, 0);
        s->repeats->clearLog(*line.sim);
    }
    relayTo(lines[0], 0, false);
    relayTo(lines[1], 1, false);
    // The newest port is taken: line 1 last.
    w().addPortToDropdown(SerialPortEntry(second.portPath()));
    w().addPortToDropdown(SerialPortEntry(s->sim.portPath()));
    current = 0;
    w().activateWindow();
    if (!QTest::qWaitForWindowActive(s->w.get())) {
        why = QStringLiteral("the window never became active");
        return false;
    }
    record(QStringLiteral("start: %1 on line 1, %2 on line 2, line 1 picked")
               .arg(units[0].name, units[1].name));
    windowLineChanged = true;
    return afterStep();
}

// The relay puts the unit (-1: none) on the line; the one there goes to the shelf with its
// working memory. A unit power-cycled comes with what its flash holds.
void Walk::relayTo(Line& line, int unit, bool powerCycle)
{
    absorb(line);
    const bool wasSilent = line.silent;
    if (!wasSilent)
        line.sim->setSilent(true);
    if (line.unit >= 0) {
        Unit& leaving = units[line.unit];
        leaving.work = line.sim->registerValues(0, Span);
        leaving.validated = false;
    }
    line.unit = unit;
    line.covered.fill(false);
    line.fullReadStarted = false;
    line.readStart = -1;
    line.writeInFlight = false;
    line.flashInFlight = false;
    line.lastRequest.clear();
    // The faults of the line go with the unit that was on it.
    line.sim->clearFaults();
    line.sim->setSilent(true);
    line.faults.clear();
    if (unit >= 0) {
        Unit& u = units[unit];
        if (powerCycle)
            u.work = u.flash;
        u.validated = false;
        u.autoWrites.clear();
        line.sim->setRegisters(0, u.work);
        line.memory = u.work;
        line.sim->setSilent(false);
        line.silent = false;
    } else {
        line.silent = true;
    }
    s->repeats->clearLog(*line.sim);
}

void Walk::setSilent(Line& line, bool on)
{
    absorb(line);
    line.sim->setSilent(on || line.unit < 0);
    line.silent = on || line.unit < 0;
    if (on)
        failureSource = true;
}

int Walk::freeUnit(int except, int draw)
{
    QList<int> free;
    for (int i = 0; i < units.size(); ++i) {
        if (i != except && lines[0].unit != i && lines[1].unit != i)
            free << i;
    }
    if (free.isEmpty())
        return -1;
    return free.at((draw >= 0 ? draw : int(random.bounded(free.size()))) % free.size());
}

// The frames since the last look, in the order they were on the line, applied to the account.
void Walk::absorb(Line& line)
{
    if (!line.sim || !line.sim->isRunning())
        return;
    const QList<ControllerSim::Frame> frames = line.sim->frames();
    // The frames the window's engine told it sent once more: a busy machine's resends.
    QList<QByteArray> told = s->repeats->on(*line.sim);
    s->repeats->clearLog(*line.sim);
    const auto endWrite = [&] {
        if (line.writeInFlight && line.flashInFlight && line.unit >= 0) {
            units[line.unit].flash = line.memory;
            // The access code is no saved value: a controller starts with level 3 closed.
            units[line.unit].flash[AccessCodeRegister] = 0;
            followIdentity(units[line.unit]);
        }
        line.writeInFlight = false;
        line.flashInFlight = false;
    };
    static const bool showFrames = qEnvironmentVariableIsSet("WALK_FRAMES");
    for (const ControllerSim::Frame& f : frames) {
        if (showFrames)
            qInfo("%s %s %s%s", qPrintable(line.name), f.request ? "RX" : "TX",
                  qPrintable(hex(f.bytes)), line.silent ? " (silent)" : "");
        if (f.request) {
            endWrite();
            line.readStart = -1;
            const QByteArray& r = f.bytes;
            if (line.silent || line.unit < 0 || r.size() < 8 || r.at(0) != 1)
                continue;
            // A fault armed for requests that begin so is spent on this one.
            for (PrefixFault& fault : line.faults) {
                if (fault.left > 0 && r.startsWith(fault.beginning)) {
                    --fault.left;
                    // Widened: a failure the user's own exchange met is told.
                    if (fault.left == 0 && fault.fails
                        && (writingGesture || readGesture || gestureReads))
                        ++mustTell;
                    // One failure, however often it is asked again: one box at most.
                    if (!fault.met)
                        ++consumedFaults;
                    fault.met = true;
                    break;
                }
            }
            const int fc = quint8(r.at(1));
            if (fc == 3) {
                line.readStart = be16(r, 2);
                line.readCount = be16(r, 4);
                if (line.readStart == 0) {
                    line.covered.fill(false);
                    line.fullReadStarted = true;
                }
            } else if (fc == 16 || fc == 6) {
                const bool repeated = r == line.lastRequest && told.contains(r);
                if (repeated)
                    told.removeOne(r);
                applyWrite(line, r, repeated);
            }
            line.lastRequest = r;
            continue;
        }
        const QByteArray& t = f.bytes;
        if (t.size() < 3)
            continue;
        if (quint8(t.at(1)) & 0x80) {
            // Refused: the write was not executed.
            for (const auto& old : line.writeBefore)
                line.memory[old.first] = quint16(old.second);
            line.writeBefore.clear();
            line.writeInFlight = false;
            line.flashInFlight = false;
            line.readStart = -1;
            continue;
        }
        if (t.at(1) == char(3) && line.readStart >= 0
            && quint8(t.at(2)) == 2 * line.readCount) {
            for (int a = line.readStart; a < qMin(Span, line.readStart + line.readCount); ++a)
                line.covered.setBit(a);
            // What the user's own read brought, before any box, replaces the user's changes for
            // the unit the window showed. What it kept for a unit it did not show (one that left
            // with a port change) comes back with that unit, whoever asked for the read.
            if (gestureReads && !readAskedAway && &line == &windowLine() && line.unit >= 0
                && line.unit == gestureReadFor) {
                QMap<int, int>& wanted = units[line.unit].wanted;
                for (auto it = wanted.begin(); it != wanted.end();) {
                    const bool read = it.key() >= line.readStart
                        && it.key() < line.readStart + line.readCount;
                    if (read && line.memory.at(it.key()) != it.value())
                        it = wanted.erase(it);
                    else
                        ++it;
                }
                for (int a = line.readStart; a < line.readStart + line.readCount; ++a)
                    units[line.unit].restored.remove(a);
                for (int a : typedRows) {
                    const bool read = a >= line.readStart && a < line.readStart + line.readCount;
                    if (wide && read && units[line.unit].intent.contains(a))
                        intend(units[line.unit], a, line.memory.at(a));
                }
            }
            line.readStart = -1;
            bool whole = line.fullReadStarted;
            for (int a = 0; whole && a < FlashRegister; ++a)
                whole = line.covered.testBit(a);
            if (whole)
                readValidated(line);
        } else if (t.at(1) == char(16)) {
            endWrite();
        }
    }
    // The replay is checked against the unit: the account must not drift from the simulator.
    if (line.unit >= 0) {
        Words now = line.sim->registerValues(0, Span);
        if (now.size() == Span) {
            now[FlashRegister] = line.memory.at(FlashRegister);
            for (int a = 0; a < Span; ++a) {
                if (now.at(a) != line.memory.at(a)) {
                    qWarning("%s: the replay holds %d at %d, the unit %d", qPrintable(line.name),
                             line.memory.at(a), a, now.at(a));
                    line.memory = now;
                    break;
                }
            }
        }
    }
}

void Walk::absorbAll()
{
    for (Line& line : lines)
        absorb(line);
}

void Walk::readValidated(Line& line)
{
    line.covered.fill(false);
    line.fullReadStarted = false;
    Unit& u = units[line.unit];
    u.validated = true;
    if (!u.read) {
        u.read = true;
        u.firstRead = line.memory;
    }
    // Widened: a read that finds the swapped identity in the unit's working memory (its first
    // read restored and saved, the flash save refused) is followed by a repair, told again.
    if (isSwapped(u.initial) && isSwapped(line.memory))
        u.identityRepaired = false;
    record(QStringLiteral("  %1 read in full on %2").arg(u.name, line.name));
    // Taken once the step's boxes are: a value the read finds lost of a cut-off save is named,
    // and the user's change again.
    if (gestureReads && readAskedAway && readReplaces < 0 && &line == &windowLine()
        && line.unit == gestureReadFor && failureBoxCount() == boxesAtReadAsked) {
        readReplaces = line.unit;
        readFound = line.memory;
    }
    if (&line == &windowLine()) {
        shown = line.unit;
        validatedInStep << line.unit;
    }
}

void Walk::applyWrite(Line& line, const QByteArray& r, bool repeated)
{
    if (testUnit >= 0)
        testWrote(line, r);
    Unit& u = units[line.unit];
    const int start = be16(r, 2);
    const int count = quint8(r.at(1)) == 6 ? 1 : be16(r, 4);
    const int first = quint8(r.at(1)) == 6 ? 4 : 7;
    QStringList words;
    line.writeBefore.clear();
    line.writeInFlight = true;
    for (int i = 0; i < count && first + 2 * i + 1 < r.size(); ++i) {
        const int a = start + i;
        const quint16 word = quint16(be16(r, first + 2 * i));
        words << QStringLiteral("%1 := %2").arg(a).arg(word);
        if (a >= Span)
            continue;
        line.writeBefore << qMakePair(a, int(line.memory.at(a)));
        line.memory[a] = word;
        if (a == FlashRegister && word == FlashCommand)
            line.flashInFlight = true;
    }
    const QString what = QStringLiteral("%1 on %2: %3").arg(u.name, line.name,
                                                         words.join(QStringLiteral(", ")));
    if (!u.validated)
        violation(QStringLiteral("a write before a full read of the unit since it appeared: ")
                  + what);
    if (writingGesture || repeated)
        return;
    // No gesture wrote: only a repair after a full read, each word once per return of the unit.
    // The access code a repair opens level 3 with, and the lock after it, are written twice:
    // the level-3 box follows the register and writes it again.
    for (int i = 0; i < count && first + 2 * i + 1 < r.size(); ++i) {
        const QPair<int, int> written(start + i, be16(r, first + 2 * i));
        // Level 3 locked, as after every complete read and flash save, writes no value.
        if (written == qMakePair(AccessCodeRegister, 0))
            continue;
        const int most = mostAutoWrites(u, written);
        if (!repairRegisters.contains(written.first) || u.autoWrites.value(written) >= most) {
            violation(QStringLiteral("a write no gesture asked for: ") + what);
            return;
        }
        ++u.autoWrites[written];
    }
}

// Widened: the window tells once of each repair of an early unit's identity that reaches its
// flash. The unit may be given its swapped words back (a Restore of its first read, saved): its
// next full read repairs them again, and tells again.
void Walk::followIdentity(Unit& u)
{
    if (!isSwapped(u.initial))
        return;
    if (isSwapped(u.flash)) {
        u.identityRepaired = false;
        return;
    }
    if (u.identityRepaired || u.flash.at(238) != u.initial.at(237))
        return;
    u.identityRepaired = true;
    ++identityNoticesDue;
    record(QStringLiteral("  %1: identity repaired in its flash").arg(u.name));
}

// The notice of a repaired identity, for a repair the account saw reach the unit's flash.
bool Walk::identityNotice(const UiSeam::MessageRequest& m)
{
    if (m.title != QLatin1String("Notice") || identityNoticesDue == 0)
        return false;
    for (const Unit& u : units) {
        if (u.identityRepaired && m.text.contains(QString::number(u.initial.at(237)))) {
            --identityNoticesDue;
            return true;
        }
    }
    return false;
}

// How often the window may write the word by itself per return of the unit: the access code
// twice (the level-3 box follows the register and writes it again), and, for an early unit whose
// identity it repairs, the flash save after each of the two identity words.
int Walk::mostAutoWrites(const Unit& u, const QPair<int, int>& written) const
{
    if (written.first == AccessCodeRegister)
        return 2;
    if (written == qMakePair(FlashRegister, int(FlashCommand)) && isSwapped(u.initial))
        return 2;
    return 1;
}

// The boxes shown in this step, counted against the failures that could open them.
void Walk::takeBoxes()
{
    const QList<UiSeam::MessageRequest>& all = s->boxes.messages();
    int failureBoxes = 0;
    int lossBoxes = 0;
    QStringList titles;
    for (int i = boxesSeen; i < all.size(); ++i) {
        const UiSeam::MessageRequest& m = all.at(i);
        titles << m.title;
        record(QStringLiteral("  box \"%1\"").arg(m.title));
        if (m.title == QLatin1String("Values Not Saved")) {
            ++lossBoxes;
            // What it names is told lost, for the unit the window read back.
            const QString text = m.text + QLatin1Char('\n') + m.informativeText;
            QList<int> back = validatedInStep;
            if (back.isEmpty() && shown >= 0)
                back << shown;
            for (int u : back) {
                const Line* on = nullptr;
                for (const Line& l : lines) {
                    if (l.unit == u)
                        on = &l;
                }
                for (auto it = units[u].wanted.begin(); it != units[u].wanted.end();) {
                    if (!text.contains(names.value(it.key()) + QLatin1Char(':'))) {
                        ++it;
                        continue;
                    }
                    // Widened: the box excuses only a value the unit lost.
                    if (wide && on && on->memory.at(it.key()) == it.value()) {
                        violation(QStringLiteral("\"Values Not Saved\" names %1 for %2, which "
                                                 "holds the word %3")
                                      .arg(it.key())
                                      .arg(units[u].name)
                                      .arg(it.value()));
                        ++it;
                        continue;
                    }
                    namedLost.insert(it.key());
                    if (testRegisters.contains(it.key()))
                        units[u].restored.insert(it.key(), it.value());
                    it = units[u].wanted.erase(it);
                }
            }
            continue;
        }
        if (identityNotice(m))
            continue;
        ++failureBoxes;
    }
    boxesSeen = all.size();
    const int allowed = (failureSource ? 1 : 0) + consumedFaults;
    if (failureBoxes > allowed) {
        violation(QStringLiteral("%1 boxes for %2 failures: %3")
                      .arg(failureBoxes)
                      .arg(allowed)
                      .arg(titles.join(QStringLiteral(", "))));
    }
    if (wide && mustTell > 0 && failureBoxes == 0 && failuresToldOnDashboard == 0)
        violation(QStringLiteral("%1 failure(s) armed and met by the user's exchange, and no box "
                                 "told them")
                      .arg(mustTell));
    // One for each unit read back.
    const QSet<int> unitsBack(validatedInStep.cbegin(), validatedInStep.cend());
    const int back = qMax(1, int(unitsBack.size()));
    if (lossBoxes > back)
        violation(QStringLiteral("%1 \"Values Not Saved\" boxes for %2 units back in one step")
                      .arg(lossBoxes)
                      .arg(back));
}

// What the window and the units hold now, against the account.
bool Walk::judge(QString& why)
{
    // No unit holds a word that is not its own.
    for (Line& line : lines) {
        if (line.unit < 0)
            continue;
        Unit& u = units[line.unit];
        for (int a : tracked) {
            if (!u.legit.value(a).contains(line.memory.at(a))) {
                if (goOn)
                    u.legit[a].insert(line.memory.at(a));
                violation(QStringLiteral("%1 holds %2 at %3, a word of another unit or of an edit "
                                         "made for another (its own: %4)")
                              .arg(u.name)
                              .arg(line.memory.at(a))
                              .arg(a)
                              .arg(u.initial.at(a)));
            }
        }
    }
    // A change covered by the unit's flash is the unit's own now.
    for (Unit& u : units) {
        for (auto it = u.wanted.begin(); it != u.wanted.end();) {
            if (u.flash.at(it.key()) == it.value())
                it = u.wanted.erase(it);
            else
                ++it;
        }
    }
    // The window back on a unit shows its words and the user's changes for it, marked.
    Line& line = windowLine();
    if (shown >= 0 && line.unit == shown && !line.silent && device()->isValidated()
        && com()->isIdle()) {
        Unit& u = units[shown];
        for (int a : judgedRows()) {
            QWidget* row = rowOf(w(), a);
            auto* box = row ? row->findChild<QDoubleSpinBox*>() : nullptr;
            QLabel* label = row ? row->findChild<QLabel*>() : nullptr;
            if (!box || !label)
                continue;
            const double scale = dictionary.scale(a, line.memory);
            bool own = false;
            for (int word : u.legit.value(a)) {
                // Widened: an edit the user replaced since is no longer the unit's to show.
                if (wide && u.superseded.value(a).contains(word))
                    continue;
                own = own || std::abs(box->value() - word / scale) < 1e-6;
            }
            if (!own) {
                if (goOn)
                    u.legit[a].insert(int(std::lround(box->value() * scale)));
                violation(QStringLiteral("the window shows %1 for %2 at %3, a value of another "
                                         "unit or of an edit made for another")
                              .arg(box->value())
                              .arg(u.name)
                              .arg(a));
            }
            if (wide && u.intent.contains(a) && !u.wanted.contains(a)
                && std::abs(box->value() - u.intent.value(a) / scale) > 1e-6) {
                violation(QStringLiteral("the user's latest value %1 at %2 for %3 is not shown: "
                                         "the row shows %4 \"%5\"")
                              .arg(u.intent.value(a) / scale)
                              .arg(a)
                              .arg(u.name)
                              .arg(box->value())
                              .arg(label->text()));
                if (goOn)
                    u.intent.remove(a);
            }
            if (!u.wanted.contains(a))
                continue;
            const double wanted = u.wanted.value(a) / scale;
            if (std::abs(box->value() - wanted) > 1e-6
                || !label->text().endsWith(QLatin1String("**"))) {
                if (goOn)
                    u.wanted.remove(a);
                violation(QStringLiteral("the change of %1 to %2 made for %3 is neither kept nor "
                                         "named lost: the row shows %4 \"%5\"")
                              .arg(a)
                              .arg(wanted)
                              .arg(u.name)
                              .arg(box->value())
                              .arg(label->text()));
            }
        }
    }
    judgeGraphing();
    // Widened: a change the unit does not hold in flash marks the Save button.
    if (wide && shown >= 0 && line.unit == shown && !line.silent && device()->isValidated()
        && com()->isIdle() && !units[shown].wanted.isEmpty()) {
        const QString text = child<QPushButton>(w(), "saveParamsBasic")->text();
        if (!text.startsWith(QLatin1String("**")))
            violation(QStringLiteral("changes of %1 not in its flash (%2), the Save button "
                                     "reads \"%3\"")
                          .arg(units[shown].name)
                          .arg(units[shown].wanted.keys().size())
                          .arg(text));
    }
    judgeTestWords();
    if (!faults.isEmpty()) {
        why = faults.join(QStringLiteral("\n  "));
        if (!goOn)
            return false;
        // Taken as it is, and on: the walk tells every kind of failure it meets.
        for (const QString& f : faults) {
            allFaults << QStringLiteral("step %1: %2").arg(steps.size()).arg(f);
            record(QStringLiteral("  FAILED: ") + f);
        }
        faults.clear();
    }
    return true;
}

// Waits for the line to fall quiet after a step; after a box or a change on the window's line,
// also for the window to read a unit that answers.
bool Walk::afterStep()
{
    bool expectRead = false;
    for (int round = 0; round < 4; ++round) {
        if (!settleLine())
            return false;
        const int boxes = s->boxes.messages().size();
        const bool boxed = boxes > boxesSeen;
        Line& line = windowLine();
        if ((boxed || windowLineChanged) && line.unit >= 0 && !line.silent) {
            // A window that reads no unit meanwhile is judged on no unit's rows.
            if (!QTest::qWaitFor([&] { return device()->isValidated() && com()->isIdle(); },
                                 6000)) {
                record(QStringLiteral("  no unit read in full within 6 s"));
            }
            expectRead = true;
            if (!settleLine())
                return false;
        }
        windowLineChanged = false;
        if (s->boxes.messages().size() == boxes)
            break;
    }
    absorbAll();
    // Widened: a unit that answers after a box or a change of the line is read in full within a
    // bound, unless a failure armed met the read.
    Line& line = windowLine();
    if (wide && expectRead && line.unit >= 0 && !line.silent && consumedFaults == 0
        && !QTest::qWaitFor([&] { return device()->isValidated() && com()->isIdle(); }, 20000)) {
        absorbAll();
        violation(QStringLiteral("%1 answers, and the window has read no unit in full 20 s "
                                 "after the step")
                      .arg(units[line.unit].name));
    }
    takeBoxes();
    if (readReplaces >= 0) {
        Unit& u = units[readReplaces];
        for (auto it = u.wanted.begin(); it != u.wanted.end();) {
            if (!namedLost.contains(it.key()) && readFound.at(it.key()) != it.value())
                it = u.wanted.erase(it);
            else
                ++it;
        }
        for (int a : typedRows) {
            if (wide && u.intent.contains(a) && !namedLost.contains(a))
                intend(u, a, readFound.at(a));
        }
        u.restored.clear();
    }
    readReplaces = -1;
    namedLost.clear();
    return true;
}

bool Walk::typeIntoRow(int address, int typedValue)
{
    QWidget* row = rowOf(w(), address);
    auto* box = row ? row->findChild<QDoubleSpinBox*>() : nullptr;
    if (!box || !box->isEnabled() || shown < 0)
        return false;
    ::typeIntoRow(w(), address, QString::number(typedValue));
    record(QStringLiteral("type %1 into %2 (for %3)").arg(typedValue).arg(address)
               .arg(units[shown].name));
    if (std::abs(box->value() - typedValue) > 1e-6) {
        record(QStringLiteral("  the row shows %1: not taken").arg(box->value()));
        return true;
    }
    const int word = int(std::lround(typedValue * dictionary.scale(address, units[shown].initial)));
    units[shown].wanted.insert(address, word);
    units[shown].legit[address].insert(word);
    if (wide) {
        typedValues.insert(qMakePair(address, typedValue));
        intend(units[shown], address, word);
    }
    return true;
}

// The user's latest word for the row of a unit; the one it replaces, unless the unit holds it in
// flash, is no longer the unit's to show.
void Walk::intend(Unit& u, int address, int word)
{
    const auto it = u.intent.constFind(address);
    if (it != u.intent.cend() && it.value() != word && it.value() != u.initial.at(address)
        && it.value() != u.flash.at(address))
        u.superseded[address].insert(it.value());
    u.superseded[address].remove(word);
    u.intent.insert(address, word);
}

// A value to type into the row: widened, one no unit was given before, and no unit's own word.
int Walk::freshValue(int address)
{
    const auto draw = [&] {
        return address == 231 ? 1 + int(random.bounded(120)) : 8 + int(random.bounded(50));
    };
    int value = draw();
    if (!wide)
        return value;
    const auto taken = [&](int v) {
        if (typedValues.contains(qMakePair(address, v)))
            return true;
        for (const Unit& u : units) {
            if (std::lround(v * dictionary.scale(address, u.initial)) == u.initial.at(address))
                return true;
        }
        return false;
    };
    for (int attempt = 0; attempt < 100 && taken(value); ++attempt)
        value = draw();
    return value;
}

// Widened: the unit's own flash word typed back into a row whose value the user had changed.
bool Walk::typeBack()
{
    if (shown < 0)
        return false;
    Unit& u = units[shown];
    QList<int> changed;
    for (int a : typedRows) {
        if (u.intent.contains(a) && u.intent.value(a) != u.flash.at(a))
            changed << a;
    }
    if (changed.isEmpty())
        return false;
    const int address = changed.at(int(random.bounded(changed.size())));
    QWidget* row = rowOf(w(), address);
    auto* box = row ? row->findChild<QDoubleSpinBox*>() : nullptr;
    if (!box || !box->isEnabled())
        return false;
    const int word = u.flash.at(address);
    const double value = word / dictionary.scale(address, u.flash);
    ::typeIntoRow(w(), address, QString::number(value, 'f', box->decimals()));
    record(QStringLiteral("type %1 back into %2 (for %3)").arg(value).arg(address).arg(u.name));
    if (std::abs(box->value() - value) > 1e-6) {
        record(QStringLiteral("  the row shows %1: not taken").arg(box->value()));
        return true;
    }
    u.wanted.insert(address, word);
    intend(u, address, word);
    return true;
}

bool Walk::save()
{
    QPushButton* button = child<QPushButton>(w(), "saveParamsBasic");
    if (!button->isEnabled())
        return false;
    record(QStringLiteral("Save"));
    writingGesture = true;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

bool Walk::readAllClicked()
{
    QPushButton* button = child<QPushButton>(w(), "readAll");
    if (!button->isEnabled())
        return false;
    record(QStringLiteral("Read"));
    readGesture = true;
    gestureReads = true;
    gestureReadFor = shown;
    readAskedAway = !device()->isValidated();
    boxesAtReadAsked = failureBoxCount();
    // The full read asked for may find a word the window repairs (one a Save put back): its
    // repairs may come once more, from this read on.
    if (windowLine().unit >= 0)
        units[windowLine().unit].autoWrites.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

bool Walk::restore()
{
    QPushButton* button = child<QPushButton>(w(), "restore");
    if (!button->isEnabled() || shown < 0 || !units[shown].read)
        return false;
    record(QStringLiteral("Restore (for %1)").arg(units[shown].name));
    QTest::mouseClick(button, Qt::LeftButton);
    Unit& u = units[shown];
    for (int a : judgedRows()) {
        u.putBack.remove(a);
        const int first = u.firstRead.at(a);
        if (first == u.flash.at(a))
            u.wanted.remove(a);
        else
            u.wanted.insert(a, first);
        if (first == u.flash.at(a) && windowLine().memory.at(a) != first
            && testRegisters.contains(a))
            u.restored.insert(a, first);
        else
            u.restored.remove(a);
        if (wide && typedRows.contains(a))
            intend(u, a, first);
    }
    return true;
}

bool Walk::devRead(int address)
{
    QPushButton* button = child<QPushButton>(w(), "read");
    showTab(w(), Probe::devScreenTabIndex(w()));
    auto* box = child<QSpinBox>(w(), "addressInput");
    if (!button->isEnabled() || !box->isEnabled())
        return false;
    typeIntoBox(box, QString::number(address));
    record(QStringLiteral("Dev Screen: read %1").arg(address));
    gestureReads = true;
    gestureReadFor = shown;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

bool Walk::devEdit(int address, int typedValue)
{
    showTab(w(), Probe::devScreenTabIndex(w()));
    auto* box = child<QSpinBox>(w(), "addressInput");
    auto* value = child<QDoubleSpinBox>(w(), "valueDisplay");
    if (!box->isEnabled() || !value->isEnabled() || shown < 0)
        return false;
    typeIntoBox(box, QString::number(address));
    if (box->value() != address)
        return false;
    typeIntoBox(value, QString::number(typedValue));
    record(QStringLiteral("Dev Screen: type %1 for %2 (for %3)").arg(typedValue).arg(address)
               .arg(units[shown].name));
    if (std::abs(value->value() - typedValue) > 1e-6) {
        record(QStringLiteral("  the box shows %1: not taken").arg(value->value()));
        return true;
    }
    const int word = int(std::lround(typedValue * dictionary.scale(address, units[shown].initial)));
    units[shown].wanted.insert(address, word);
    units[shown].legit[address].insert(word);
    if (wide) {
        typedValues.insert(qMakePair(address, typedValue));
        intend(units[shown], address, word);
    }
    return true;
}

bool Walk::devSave()
{
    showTab(w(), Probe::devScreenTabIndex(w()));
    QPushButton* button = child<QPushButton>(w(), "write");
    if (!button->isEnabled())
        return false;
    const int address = child<QSpinBox>(w(), "addressInput")->value();
    record(QStringLiteral("Dev Screen: Save %1").arg(address));
    writingGesture = true;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

// The wizard opened, Kv typed on its first page, at times launched on a silent line, and
// cancelled.
bool Walk::wizard()
{
    QPushButton* button = child<QPushButton>(w(), "autotuneWizard");
    if (!wizardAtHand() || !button->isEnabled())
        return false;
    QPointer<AutotuneWizard> dialog = openWizard(button);
    if (!dialog)
        return false;
    const int kv = 5 + random.bounded(30);
    record(QStringLiteral("the wizard: Kv %1 typed").arg(kv));
    if (auto* kvInput = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("KvInput"))) {
        QTest::mouseClick(kvInput, Qt::LeftButton);
        QTest::keyClick(kvInput, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(kvInput, QString::number(kv));
        QTest::keyClick(kvInput, Qt::Key_Tab);
    }
    // Widened: a guess that stands in the window once a test was launched is the user's.
    if (wide && shown >= 0)
        units[shown].legit[KvRegister].insert(
            int(std::lround(kv * dictionary.scale(KvRegister, windowLine().memory))));
    if (random.bounded(3) == 0) {
        // The line falls silent and the static test is launched: it fails.
        setSilent(windowLine(), true);
        record(QStringLiteral("  %1 silent, Launch Static Test").arg(windowLine().name));
        boxAction();
        const int boxes = s->boxes.messages().size();
        if (auto* launch = dialog->findChild<QPushButton*>(QStringLiteral("launch")))
            QTest::mouseClick(launch, Qt::LeftButton);
        s->waitFor([&] { return s->boxes.messages().size() > boxes; },
                   QStringLiteral("the box of the launch"), windowLine().sim);
        // Widened: where a unit answers after the box, Cancel while its return read runs.
        const Line& line = windowLine();
        const bool answers = wide && line.unit >= 0 && !line.silent;
        const auto returnReadRuns = [&] {
            return com()->isReadAllPending() && !device()->isValidated();
        };
        const auto readStartsOrEnds = [&] {
            return returnReadRuns() || device()->isValidated();
        };
        if (answers && QTest::qWaitFor(readStartsOrEnds, 6000) && returnReadRuns()) {
            ++returnReadGestures;
            record(QStringLiteral("  Cancel while the return read runs"));
        } else {
            s->settle(windowLine().sim);
            record(QStringLiteral("  Cancel"));
        }
    } else {
        record(QStringLiteral("  Cancel"));
    }
    if (auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("cancel")))
        QTest::mouseClick(cancel, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 10000))
        record(QStringLiteral("  the wizard stays open"));
    if (dialog && !dialog->isVisible())
        delete dialog;
    w().activateWindow();
    if (!QTest::qWaitForWindowActive(s->w.get()))
        record(QStringLiteral("  the window is not active again"));
    return true;
}

// The wizard opened by a click on its button, shown as the window shows it, and made the active
// window, as the user's next keys go there.
AutotuneWizard* Walk::openWizard(QPushButton* button)
{
    QPointer<AutotuneWizard> wizard;
    DialogSeam::setRunner([&wizard](QDialog* d) {
        wizard = qobject_cast<AutotuneWizard*>(d);
        d->show();
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    DialogSeam::setRunner({});
    if (!wizard)
        return nullptr;
    wizard->activateWindow();
    if (!QTest::qWaitForWindowExposed(wizard) || !QTest::qWaitForWindowActive(wizard))
        record(QStringLiteral("  the wizard is not the active window"));
    return wizard;
}

// Widened: the rows judged for what they show: the typed ones and those the autotune writes.
QList<int> Walk::judgedRows() const
{
    return wide ? typedRows + testRegisters : typedRows;
}

// Widened: the autotune wizard opened on the unit the window shows, its static test (Kv typed
// first) or its spinning test launched on a motor that measures fresh values, at times with a
// reply lost or a request refused on one of the test's writes; then the user finishes, or
// cancels and at times clicks Save at once.
bool Walk::autotune()
{
    Line& line = windowLine();
    QPushButton* button = child<QPushButton>(w(), "autotuneWizard");
    if (!wide || !wizardAtHand() || !button->isEnabled() || line.unit < 0 || line.silent
        || shown != line.unit || !device()->isValidated() || !com()->isIdle())
        return false;
    absorb(line);
    const bool spinning = random.bounded(2);
    // The motor's measurements, of no unit's before: the static test's Rs and Ls, the spinning
    // test's hall offset and Kv.
    const int run = autotunes;
    const int rs = 200 + 11 * run;
    const int ls = 100 + 7 * run;
    const int volts = line.memory.at(70);
    const Words motor = {15, 2, 4, 3, 0, 1, 5, 15};
    line.sim->setDiscoveryPolls(0);
    line.sim->setDiscoveryResults({{quint16(rs), quint16(ls)}, {quint16(rs), quint16(ls)},
                                   {quint16(rs), quint16(ls)}});
    line.sim->setRegisters(440, motor);
    for (int i = 0; i < motor.size(); ++i)
        line.memory[440 + i] = motor.at(i);
    const QList<QPair<int, int>> measured = {{460, 1000 + 37 * run},
                                             {462, (40 + 2 * run) * volts}};
    for (const auto& m : measured) {
        line.sim->setRegister(m.first, quint16(m.second));
        line.memory[m.first] = quint16(m.second);
    }

    QPointer<AutotuneWizard> wizard = openWizard(button);
    if (!wizard)
        return false;
    ++autotunes;
    const auto click = [&](const char* name) {
        auto* b = wizard ? wizard->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
        if (!b || !b->isEnabled())
            return false;
        QTest::mouseClick(b, Qt::LeftButton);
        return true;
    };
    Unit& u = units[line.unit];
    QString what;
    if (spinning) {
        click("next"); // the warning
        click("next"); // the spinning test page
        what = QStringLiteral("autotune: spinning test (for %1)").arg(u.name);
    } else {
        const int kv = 35 + 2 * run;
        if (auto* kvInput = wizard->currentPage()->findChild<QDoubleSpinBox*>(
                QStringLiteral("KvInput"))) {
            QTest::mouseClick(kvInput, Qt::LeftButton);
            QTest::keyClick(kvInput, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(kvInput, QString::number(kv));
            QTest::keyClick(kvInput, Qt::Key_Tab);
        }
        what = QStringLiteral("autotune: static test, Kv %1 typed (for %2)").arg(kv).arg(u.name);
    }
    // A fault on one of the test's writes: the static test's results, the spinning test's Kv,
    // sensor type or hall offset.
    const int armed = int(random.bounded(3));
    if (armed > 0) {
        const QList<QByteArray> beginnings = spinning
            ? QList<QByteArray>{QByteArray::fromHex("011000480001"),
                                QByteArray::fromHex("0110004d0001"),
                                QByteArray::fromHex("0110004f0001")}
            : QList<QByteArray>{QByteArray::fromHex("0110004a0002")};
        const QByteArray beginning = beginnings.at(int(random.bounded(beginnings.size())));
        const bool refuse = armed == 2;
        const int k = refuse ? 1 : (random.bounded(2) ? 1 : 1 + CorvaneCom::MaxResends);
        if (refuse)
            line.sim->refuseNext(k, random.bounded(2) ? 2 : 4, beginning);
        else
            line.sim->loseReplies(k, beginning);
        line.faults << PrefixFault{refuse, k, beginning, false,
                                   refuse || k >= 1 + CorvaneCom::MaxResends};
        what += QStringLiteral(", the next %1 request(s) beginning %2 %3")
                    .arg(k)
                    .arg(hex(beginning), refuse ? QStringLiteral("refused")
                                               : QStringLiteral("lose their replies"));
    }
    record(what);
    testUnit = line.unit;
    testSpinning = spinning;
    testSent.clear();
    testLast.clear();
    testBefore = line.memory;
    writingGesture = true;
    bool ended = false;
    const auto a = QObject::connect(wizard->staticTest(), &StaticAutotune::stopLog, wizard,
                                    [&ended] { ended = true; });
    const auto b = QObject::connect(wizard->dynamicTest(), &DynamicAutotune::stopLog, wizard,
                                    [&ended] { ended = true; });
    const int boxes = s->boxes.messages().size();
    if (!click("launch"))
        record(QStringLiteral("  no launch"));
    if (!QTest::qWaitFor(
            [&] {
                return !wizard
                    || ((ended || s->boxes.messages().size() > boxes)
                        && !wizard->isTestRunning());
            },
            60000))
        record(QStringLiteral("  the test never ends"));
    if (wizard) {
        QObject::disconnect(a);
        QObject::disconnect(b);
    }
    s->settle(windowLine().sim);
    const int page = wizard ? wizard->currentPageType() : -1;
    const bool passed = page == AutotuneWizard::StaticTestPassed
        || page == AutotuneWizard::StaticTestPage || page == AutotuneWizard::DynamicTestPage;
    const bool finish = passed && random.bounded(2);
    record(QStringLiteral("  page %1, %2").arg(page).arg(finish ? QStringLiteral("Finish")
                                                                : QStringLiteral("Cancel")));
    if (finish) {
        for (int i = 0; i < 4 && wizard && wizard->isVisible(); ++i)
            click("next");
    } else {
        click("cancel");
    }
    if (!QTest::qWaitFor([&] { return wizard.isNull() || !wizard->isVisible(); }, 10000))
        record(QStringLiteral("  the wizard stays open"));
    if (wizard && !wizard->isVisible())
        delete wizard;
    w().activateWindow();
    if (!QTest::qWaitForWindowActive(s->w.get()))
        record(QStringLiteral("  the window is not active again"));
    s->settle(windowLine().sim);
    absorbAll();
    endOfTest();
    // At times the user saves at once.
    QPushButton* save = child<QPushButton>(w(), "saveParamsBasic");
    if (random.bounded(2) && save->isEnabled()) {
        record(QStringLiteral("  then Save"));
        QTest::mouseClick(save, Qt::LeftButton);
    }
    return true;
}

// A write during the test, as the frames tell it: it lands on the test's unit alone. The static
// test's words are the user's values; the spinning test's are the test's own.
void Walk::testWrote(Line& line, const QByteArray& r)
{
    const int start = be16(r, 2);
    const bool single = quint8(r.at(1)) == 6;
    const int count = single ? 1 : be16(r, 4);
    const int first = single ? 4 : 7;
    for (int i = 0; i < count && first + 2 * i + 1 < r.size(); ++i) {
        const int a = start + i;
        const int word = be16(r, first + 2 * i);
        if (!testRegisters.contains(a))
            continue;
        if (line.unit != testUnit) {
            violation(QStringLiteral("the autotune of %1 writes %2 := %3 to %4 on %5")
                          .arg(units[testUnit].name)
                          .arg(a)
                          .arg(word)
                          .arg(units[line.unit].name, line.name));
            continue;
        }
        Unit& u = units[testUnit];
        u.legit[a].insert(word);
        testSent[a].insert(word);
        testLast.insert(a, word);
        if (!testSpinning) {
            u.wanted.insert(a, word);
            u.restored.remove(a);
        }
    }
}

// The test over: a spinning test whose words its unit did not save to flash left them to be put
// back, every one it sent.
void Walk::endOfTest()
{
    const int t = testUnit;
    testUnit = -1;
    if (t < 0 || !testSpinning)
        return;
    Unit& u = units[t];
    bool flashed = true;
    for (auto it = testLast.cbegin(); it != testLast.cend(); ++it)
        flashed = flashed && u.flash.at(it.key()) == it.value();
    // The test gave the unit its words in flash: an earlier change of the user's to those
    // registers is no longer the user's latest.
    if (flashed) {
        for (auto it = testSent.cbegin(); it != testSent.cend(); ++it)
            u.wanted.remove(it.key());
        return;
    }
    QStringList left;
    for (auto it = testSent.cbegin(); it != testSent.cend(); ++it) {
        int before = testBefore.at(it.key());
        QSet<int> sent = it.value();
        // A word an earlier failed test left, which this one found, still owes what came before.
        const auto older = u.putBack.constFind(it.key());
        if (older != u.putBack.cend() && older.value().second.contains(before)) {
            sent += older.value().second;
            before = older.value().first;
        }
        sent.remove(before);
        if (sent.isEmpty())
            continue;
        u.putBack.insert(it.key(), qMakePair(before, sent));
        left << QString::number(it.key());
    }
    if (!left.isEmpty())
        record(QStringLiteral("  the test failed: %1 to put back")
                   .arg(left.join(QLatin1Char(' '))));
}

// A failed spinning test's word its unit still holds is not the unit's to keep: the window,
// while it shows the unit, shows the word from before the test, marked, and marks the Save
// button, even after a flash save of another change kept the test's word.
void Walk::judgeTestWords()
{
    for (Line& line : lines) {
        if (line.unit < 0)
            continue;
        Unit& u = units[line.unit];
        const bool onWindow = &line == &windowLine() && shown == line.unit && !line.silent
            && device()->isValidated() && com()->isIdle();
        for (auto it = u.restored.begin(); it != u.restored.end();) {
            if (line.memory.at(it.key()) == it.value())
                it = u.restored.erase(it);
            else
                ++it;
        }
        for (auto it = u.putBack.begin(); it != u.putBack.end();) {
            const int a = it.key();
            const int before = it.value().first;
            const int now = line.memory.at(a);
            if (now == before || !it.value().second.contains(now)) {
                it = u.putBack.erase(it);
                continue;
            }
            ++it;
            if (!onWindow || u.wanted.contains(a))
                continue;
            QWidget* row = rowOf(w(), a);
            auto* box = row ? row->findChild<QDoubleSpinBox*>() : nullptr;
            QLabel* label = row ? row->findChild<QLabel*>() : nullptr;
            if (!box || !label)
                continue;
            // The user's Restore before the test stands over the word from before it.
            const int owed = u.restored.value(a, before);
            const double word = owed / dictionary.scale(a, line.memory);
            if (std::abs(box->value() - word) > 1e-6
                || !label->text().endsWith(QLatin1String("**")))
                violation(QStringLiteral("%1 holds the failed spinning test's word %2 at %3, "
                                         "and the row shows %4 \"%5\", not the word %6 from "
                                         "before the test or the user's Restore, marked")
                              .arg(u.name)
                              .arg(now)
                              .arg(a)
                              .arg(box->value())
                              .arg(label->text())
                              .arg(word));
        }
        if (onWindow && !u.putBack.isEmpty()) {
            const QString text = child<QPushButton>(w(), "saveParamsBasic")->text();
            if (!text.startsWith(QLatin1String("**")))
                violation(QStringLiteral("%1 holds %2 word(s) of a failed spinning test, the "
                                         "Save button reads \"%3\"")
                              .arg(u.name)
                              .arg(u.putBack.size())
                              .arg(text));
        }
    }
}

bool Walk::portChange()
{
    QComboBox* ports = Probe::portSelector(w());
    const int other = 1 - current;
    const int index = ports->findText(lines[other].sim->portPath());
    if (index < 0 || !ports->isEnabled())
        return false;
    absorbAll();
    record(QStringLiteral("pick %1's port").arg(lines[other].name));
    // A read, write or save under way is cut off, for the unit on the port left: told once.
    if (!com()->isIdle())
        failureSource = true;
    while (ports->currentIndex() != index) {
        const int before = ports->currentIndex();
        QTest::keyClick(ports, ports->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
        if (ports->currentIndex() == before)
            return true;
    }
    current = other;
    shown = -1;
    // The unit on that line must be read before the window may write to it.
    if (windowLine().unit >= 0) {
        units[windowLine().unit].validated = false;
        units[windowLine().unit].autoWrites.clear();
    }
    windowLineChanged = true;
    return true;
}

// What happens on the window's line while the next box is open.
void Walk::boxAction()
{
    boxPick = random.bounded(6);
    boxNext = random.bounded(4);
    s->boxes.whileNextMessageOpen([this] { onBoxOpen(); });
}

void Walk::onBoxOpen()
{
    // A box that tells, and holds nothing: the monitor runs on and would not see a unit swapped
    // at once. The action waits for a box of a failure.
    const QString title = s->boxes.messages().last().title;
    if (title == QLatin1String("Values Not Saved") || title == QLatin1String("Notice")) {
        s->boxes.whileNextMessageOpen([this] { onBoxOpen(); });
        return;
    }
    // What the user's read brought so far is taken before the box; after it the window reads
    // by itself.
    absorb(windowLine());
    gestureReads = false;
    const int pick = boxPick;
    {
        Line& line = windowLine();
        QString what;
        if (pick == 0) {
            return;
        } else if (pick == 1 || (pick == 2 && line.unit < 0)) {
            if (line.unit < 0)
                return;
            // Silent, it may have been any unit: it is one that appears now.
            if (line.silent) {
                units[line.unit].validated = false;
                units[line.unit].autoWrites.clear();
            }
            setSilent(line, false);
            what = QStringLiteral("back");
        } else if (pick == 2) {
            relayTo(line, line.unit, true);
            what = QStringLiteral("power-cycled");
        } else if (pick <= 4) {
            const int next = freeUnit(line.unit, boxNext);
            if (next < 0)
                return;
            relayTo(line, next, boxNext % 2);
            what = units[next].name + QStringLiteral(" plugged in");
        } else {
            relayTo(line, -1, false);
            what = QStringLiteral("unplugged");
        }
        line.faults.clear();
        line.sim->clearFaults();
        if (line.unit < 0)
            line.sim->setSilent(true);
        windowLineChanged = true;
        record(QStringLiteral("  while the box is open, %1: %2").arg(line.name, what));
    }
}

bool Walk::armFault(bool refuse)
{
    Line& line = windowLine();
    if (line.unit < 0 || line.silent)
        return false;
    // Writes, the save to flash, or a block of a full read.
    const QList<QByteArray> beginnings = {QByteArray::fromHex("0110"),
                                          QByteArray::fromHex("011000e5"),
                                          QByteArray::fromHex("011001ff"),
                                          QByteArray::fromHex("01030000"),
                                          QByteArray::fromHex("010300fa")};
    QByteArray beginning = beginnings.at(random.bounded(beginnings.size()));
    int k = refuse ? 1 : (random.bounded(2) ? 1 : 1 + CorvaneCom::MaxResends);
    // A unit that takes no write of its BMS gain, as one whose access level stays closed.
    if (refuse && units[line.unit].initial.at(BmsGainRegister) == WrongBmsGain
        && random.bounded(2)) {
        beginning = QByteArray::fromHex("01100013");
        k = 100000;
    }
    absorb(line);
    if (refuse)
        line.sim->refuseNext(k, random.bounded(2) ? 2 : 4, beginning);
    else
        line.sim->loseReplies(k, beginning);
    line.faults << PrefixFault{refuse, k, beginning, false,
                               refuse || k >= 1 + CorvaneCom::MaxResends};
    record(QStringLiteral("%1: the next %2 request(s) beginning %3 %4")
               .arg(line.name)
               .arg(k)
               .arg(hex(beginning), refuse ? QStringLiteral("refused")
                                          : QStringLiteral("lose their replies")));
    return true;
}

bool Walk::lineOff()
{
    Line& line = windowLine();
    if (line.silent)
        return false;
    setSilent(line, true);
    record(QStringLiteral("%1 falls silent (%2 on it)").arg(line.name, units[line.unit].name));
    return true;
}

bool Walk::lineBack()
{
    Line& line = windowLine();
    if (!line.silent)
        return false;
    // The window must find the line dead before another unit can be told from the one before.
    const bool noticed = QTest::qWaitFor([&] { return !Probe::isConnected(w()); }, 15000);
    const int pick = random.bounded(4);
    if (!noticed && line.unit >= 0) {
        // Not found dead, it may only be the unit that was there.
        setSilent(line, false);
        record(QStringLiteral("%1: %2 back, never found gone").arg(line.name,
                                                                 units[line.unit].name));
        return true;
    }
    QString what;
    if (pick == 0 && line.unit >= 0) {
        setSilent(line, false);
        units[line.unit].validated = false;
        units[line.unit].autoWrites.clear();
        what = units[line.unit].name + QStringLiteral(" back");
    } else if (pick == 1 && line.unit >= 0) {
        relayTo(line, line.unit, true);
        what = units[line.unit].name + QStringLiteral(" back, power-cycled");
    } else {
        const int next = freeUnit(line.unit);
        if (next < 0)
            return false;
        relayTo(line, next, random.bounded(2));
        what = units[next].name + QStringLiteral(" plugged in");
    }
    windowLineChanged = true;
    record(QStringLiteral("%1: %2").arg(line.name, what));
    // Widened: the user acts while the return read runs, whichever unit answers.
    if (wide && !watchedOnDashboard()) {
        duringReturnRead();
        return true;
    }
    // At times the user types while the return read of the unit runs.
    if (pick < 2 && random.bounded(2) == 0 && shown == line.unit && shown >= 0) {
        s->waitFor([&] { return com()->isReadAllPending() || device()->isValidated(); },
                   QStringLiteral("the return read"), line.sim);
        const int address = typedRows.at(random.bounded(typedRows.size()));
        const int value = address == 231 ? 1 + random.bounded(120) : 8 + random.bounded(50);
        typeIntoRow(address, value);
        steps.last() += QStringLiteral(" while the return read runs");
    }
    return true;
}

// Widened: while the window reads the unit that answers, the user types a value, types the
// unit's own word back, clicks Restore, Save or Read, or picks the other port.
bool Walk::duringReturnRead()
{
    Line& line = windowLine();
    if (shown < 0 || line.unit < 0)
        return false;
    s->waitFor([&] { return com()->isReadAllPending() || device()->isValidated(); },
               QStringLiteral("the return read"), line.sim);
    const bool running = com()->isReadAllPending() && !device()->isValidated();
    const int address = typedRows.at(int(random.bounded(typedRows.size())));
    const int value = freshValue(address);
    const int pick = int(random.bounded(6));
    bool done = false;
    switch (pick) {
    case 1: done = typeBack(); break;
    case 2: done = restore(); break;
    case 3: done = save(); break;
    case 4: done = readAllClicked(); break;
    case 5: done = portChange(); break;
    default: break;
    }
    if (!done)
        done = typeIntoRow(address, value);
    if (done && running) {
        ++returnReadGestures;
        steps.last() += QStringLiteral(" while the return read runs");
    }
    return done;
}

// The line the window is not on: its unit swapped, power-cycled or unplugged, freely.
bool Walk::otherLineEvent()
{
    Line& line = lines[1 - current];
    const int pick = random.bounded(3);
    QString what;
    if (pick == 0 && line.unit >= 0) {
        relayTo(line, line.unit, true);
        what = units[line.unit].name + QStringLiteral(" power-cycled");
    } else if (pick == 1 && line.unit >= 0) {
        relayTo(line, -1, false);
        what = QStringLiteral("unplugged");
    } else {
        const int next = freeUnit(line.unit);
        if (next < 0)
            return false;
        relayTo(line, next, random.bounded(2));
        what = units[next].name + QStringLiteral(" plugged in");
    }
    record(QStringLiteral("%1 (not the window's): %2").arg(line.name, what));
    return true;
}

bool Walk::onDashboard()
{
    return child<QTabWidget>(w(), "tabWidget")->currentIndex() == Probe::dashboardTabIndex(w());
}

// The wizard's button is on the Basic page: the user on the Dashboard, graphing or paused, does
// not click it there. The Dashboard's live reads, which run there either way, would also keep the
// line from ever settling while the wizard's test runs.
bool Walk::wizardAtHand()
{
    return !onDashboard();
}

// Waits for the window's line to settle. The Dashboard's live reads keep the engine busy five
// times a second: there the line has settled once the engine has been seen idle between them six
// times, with no full read under way since the first of them.
bool Walk::settleLine()
{
    if (!onDashboard())
        return s->settle(windowLine().sim);
    int idle = 0;
    return s->waitFor(
        [&] {
            if (com()->isReadAllPending())
                idle = 0;
            else if (com()->isIdle())
                ++idle;
            return idle >= 6;
        },
        QStringLiteral("an engine idle between the Dashboard's live reads"), windowLine().sim);
}

// Widened: while the Dashboard graphs, the user watches it: half the typing and the Dev Screen's
// gestures, which leave it, are the line's events instead, and the wizard, whose menu entry the
// Dashboard turns off, is not opened.
int Walk::whileGraphing(int pick)
{
    graphingStep = wide && graphingAsked && onDashboard();
    if (!graphingStep)
        return pick;
    const bool leaves = pick < 24 || (pick >= 45 && pick < 60);
    const bool wizardPick = pick >= 60 && pick < 64;
    if (wizardPick || (leaves && random.bounded(2)))
        return 70 + int(random.bounded(30));
    return pick;
}

// Widened: half the time a unit answers while the Dashboard graphs, the user only watches it
// while the return read runs.
bool Walk::watchedOnDashboard()
{
    if (!graphingAsked || !onDashboard() || random.bounded(2))
        return false;
    // A walk that has no gesture during a return read yet makes one.
    if (returnReadGestures == 0)
        return false;
    steps.last() += QStringLiteral(", watched on the Dashboard");
    return true;
}

// Widened: the Dashboard shown and graphing started, or graphing paused and another page shown.
bool Walk::dashboardStep(int kind)
{
    return kind < 3 ? startGraphing() : stopGraphing();
}

bool Walk::startGraphing()
{
    if (!onDashboard() && !showTab(w(), Probe::dashboardTabIndex(w())))
        return false;
    const QString before = graphButton()->text();
    // Its button is off while the window finds no unit.
    if (!graphButton()->isEnabled()) {
        record(QStringLiteral("Dashboard: shown, its button off (\"%1\")").arg(before));
        return true;
    }
    // Graphing the user started and did not pause runs again on the Dashboard shown again, where
    // the window finds a unit.
    if (graphingAsked && Probe::isConnected(w()) && before != QLatin1String("Pause Graphing"))
        violation(QStringLiteral("graphing the user started does not run on the Dashboard shown "
                                 "again: the button reads \"%1\"")
                      .arg(before));
    if (before != QLatin1String("Pause Graphing"))
        QTest::mouseClick(graphButton(), Qt::LeftButton);
    graphingAsked = true;
    record(QStringLiteral("Dashboard: start graphing (the button read \"%1\")").arg(before));
    if (graphButton()->text() != QLatin1String("Pause Graphing"))
        violation(QStringLiteral("the Dashboard's button reads \"%1\" after graphing was "
                                 "started")
                      .arg(graphButton()->text()));
    return true;
}

bool Walk::stopGraphing()
{
    if (!onDashboard())
        return false;
    if (graphButton()->isEnabled() && graphButton()->text() == QLatin1String("Pause Graphing")) {
        QTest::mouseClick(graphButton(), Qt::LeftButton);
        graphingAsked = false;
    }
    const int page = random.bounded(2) ? 0 : Probe::devScreenTabIndex(w());
    record(QStringLiteral("Dashboard: pause graphing (the button reads \"%1\"), tab %2 shown")
               .arg(graphButton()->text())
               .arg(page));
    showTab(w(), page);
    return true;
}

// Widened: the Dashboard opens no box for a failure; its status line tells it instead, as the
// window's failure has ended the exchange: the failure, the timeout, or, for a line that
// answered no request or refused it, the Dashboard's own words for it.
void Walk::failureOnDashboard(const QString& header)
{
    if (!wide || !onDashboard())
        return;
    const QString text = Probe::statusLabel(w())->text();
    const QStringList failures = {header, CorvaneCom::statusString(2),
                                  QStringLiteral("Controller is not connected")};
    if (failures.contains(text)) {
        if (++failuresToldOnDashboard == 1)
            record(QStringLiteral("  the Dashboard's status line tells \"%1\"").arg(text));
    } else
        violation(QStringLiteral("the failure \"%1\" on the Dashboard is told neither in a box "
                                 "nor in the status line, which reads \"%2\"")
                      .arg(header, text));
}

// Widened: graphing the user started runs while the Dashboard is shown and the window finds a
// unit (a unit lost pauses it, the unit read again resumes it).
void Walk::judgeGraphing()
{
    if (!wide || !graphingAsked || !onDashboard() || !Probe::isConnected(w())
        || !com()->isIdle())
        return;
    if (graphButton()->text() != QLatin1String("Pause Graphing"))
        violation(QStringLiteral("the window finds %1 on the Dashboard, and graphing the user "
                                 "started does not run: the button reads \"%2\"")
                      .arg(windowLine().unit >= 0 ? units[windowLine().unit].name
                                                  : QStringLiteral("no unit"),
                           graphButton()->text()));
}

bool Walk::gesture(int kind)
{
    // The window's line silent or empty, or a fault armed: the gesture may meet a failure.
    const Line& line = windowLine();
    failureSource = line.silent || line.unit < 0;
    // A gesture that meets a refusal told before is told it again.
    for (Line& l : lines) {
        for (PrefixFault& fault : l.faults)
            fault.met = false;
    }
    boxAction();
    const int address = typedRows.at(random.bounded(typedRows.size()));
    const int value = freshValue(address);
    switch (kind) {
    case 0: return typeIntoRow(address, value);
    case 1: return save();
    case 2: return readAllClicked();
    case 3: return restore();
    case 4: return devRead(address);
    case 5: return devEdit(address, value);
    case 6: return devSave();
    case 7: return wide && random.bounded(3) != 0 ? autotune() : wizard();
    case 9: return autotune();
    default: return portChange();
    }
}

bool Walk::lineEvent(int kind)
{
    switch (kind) {
    case 0: return armFault(false);
    case 1: return armFault(true);
    case 2: return lineOff();
    case 3: return lineBack();
    default: return otherLineEvent();
    }
}

bool Walk::step(int forcedLineEvent)
{
    writingGesture = false;
    readGesture = false;
    gestureReads = false;
    readAskedAway = false;
    failureSource = false;
    consumedFaults = 0;
    mustTell = 0;
    failuresToldOnDashboard = 0;
    validatedInStep.clear();
    random = QRandomGenerator(walkRandom.generate());
    s->boxes.whileNextMessageOpen({});
    // Typing and saving most often; the line's events a fifth of the time.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (forcedLineEvent >= 0) {
            lineEvent(forcedLineEvent);
            break;
        }
        // The autotune due is run once the user has left the Dashboard, graphing or paused,
        // where the wizard is not at hand.
        if (autotuneDue && !wizardAtHand() && stopGraphing())
            break;
        if (autotuneDue && gesture(9))
            break;
        const int pick = whileGraphing(random.bounded(wide ? 106 : 100));
        bool done = false;
        if (pick >= 100)
            done = dashboardStep(pick - 100);
        else if (pick < 24)
            done = gesture(0);
        else if (pick < 36)
            done = gesture(1);
        else if (pick < 41)
            done = gesture(2);
        else if (pick < 45)
            done = gesture(3);
        else if (pick < 49)
            done = gesture(4);
        else if (pick < 55)
            done = gesture(5);
        else if (pick < 60)
            done = gesture(6);
        else if (pick < 64)
            done = gesture(7);
        else if (pick < 70)
            done = gesture(8);
        else if (pick < 76)
            done = lineEvent(0);
        else if (pick < 80)
            done = lineEvent(1);
        else if (pick < 86)
            done = lineEvent(2);
        else if (pick < 95)
            done = lineEvent(3);
        else
            done = lineEvent(4);
        if (done)
            break;
    }
    if (graphingStep && !steps.isEmpty())
        steps.last() += QStringLiteral(" while graphing");
    return afterStep();
}

bool Walk::run(int count, QString& why)
{
    if (!start(why))
        return false;
    if (!judge(why))
        return false;
    for (int i = 0; i < count; ++i) {
        // Widened: a walk with no gesture during a return read yet ends with the line falling
        // silent and a unit answering on it.
        const bool force = wide && returnReadGestures == 0 && i >= count - 6;
        // Widened: a walk with no autotune test yet runs one from its middle on.
        autotuneDue = wide && autotunes == 0 && i >= count / 2;
        if (!step(force ? (windowLine().silent ? 3 : 2) : -1)) {
            why = QStringLiteral("the line did not fall quiet after the step");
            return false;
        }
        // A unit the user's read reached is read in full again: its repairs may come once more.
        if (readGesture) {
            for (int u : validatedInStep)
                units[u].autoWrites.clear();
        }
        if (!judge(why))
            return false;
    }
    if (!allFaults.isEmpty()) {
        why = allFaults.join(QStringLiteral("\n  "));
        return false;
    }
    if (wide && returnReadGestures == 0) {
        why = QStringLiteral("no gesture while a return read ran");
        return false;
    }
    if (wide && autotunes == 0) {
        why = QStringLiteral("no autotune test ran");
        return false;
    }
    return true;
}

} // namespace

void tst_UnitWalk::seedsOfPart(int part)
{
    QTest::addColumn<quint64>("seed");
    const quint64 base = baseSeed();
    for (int i = part * SeedsPerPart; i < (part + 1) * SeedsPerPart; ++i) {
        const quint64 seed = base * 100 + quint64(i);
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
}

void tst_UnitWalk::walk()
{
    QFETCH(quint64, seed);
    const DictionaryWords dictionary(QStringLiteral(":/VUZ.json"));
    QVERIFY(dictionary.isLoaded());
    Walk walk(seed, dictionary);
    QString why;
    const bool held = walk.run(stepsPerSeed(), why);
    qInfo("seed %llu: %s", seed, qPrintable(walk.tally()));
    if (!held || qEnvironmentVariableIsSet("WALK_VERBOSE"))
        qInfo("seed %llu, again with WALK_SEED=%u WALK_STEPS=%d %s %s; the steps:\n%s", seed,
              baseSeed(), stepsPerSeed(), qPrintable(QCoreApplication::arguments().value(0)),
              QTest::currentTestFunction(), qPrintable(walk.story()));
    QVERIFY2(held, qPrintable(QStringLiteral("seed %1 (WALK_SEED=%2), after step %3: %4")
                                  .arg(seed)
                                  .arg(baseSeed())
                                  .arg(walk.stepCount())
                                  .arg(why)));
}

QTEST_MAIN(tst_UnitWalk)
#include "tst_unitwalk.moc"
