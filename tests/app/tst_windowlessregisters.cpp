#include "commandline.h"
#include "corvane.h"
#include "corvanecom.h"
#include "formula.h"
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
// or stores a word that the Dev Screen's box shows as the value given; every value a read
// prints for a word inside the limits writes back and reads back the same. The registers come
// from both built-in dictionaries; one window does all runs after one connection, as the run's
// full reads would leave it, on the shortest reply time the line allows.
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
    bool windowMoves(int address, const QString& value, const QString& refusal);
    bool waitIdle();
    bool readRegister(int address);
    bool fullRead();
    Parameter* parameter(int address) const;
    QMap<int, int> modelWords() const;

    std::unique_ptr<SimWindow> s;
    // The window the program shows, which judges a refusal.
    std::unique_ptr<SimWindow> oracle;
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
// The shortest reply time the preferences allow at 115200 bit/s.
const QString settings = QStringLiteral("[General]\nfirstRun=false\ncommTimeout=50\n");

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

bool convertible(Parameter* p)
{
    if (!p->getScaleFormula() || !p->getOffsetFormula())
        return false;
    const double scale = p->getScaleFormula()->value();
    return scale != 0 && std::isfinite(scale) && std::isfinite(p->getOffsetFormula()->value());
}

// A word as the register holds it: signed registers read their 16 bits as a signed number.
int held(Parameter* p, int word)
{
    return p->isSigned() ? int(qint16(quint16(word))) : int(quint16(word));
}

// The number the Dev Screen's box shows for a word the controller holds: the word over the
// scale, less the offset, in the register's decimals with halves rounded up, not held to the
// limits.
double shown(Parameter* p, int word)
{
    const double x = held(p, word) / p->getScaleFormula()->value() - p->getOffsetFormula()->value();
    const double k = std::pow(10.0, p->getDecimals());
    return std::floor(x * k + 0.5) / k;
}

// What a read prints for it: six significant digits where they give the box's number, as
// many more as it takes otherwise.
QString printed(Parameter* p, int word)
{
    const double value = shown(p, word);
    int digits = 6;
    while (QString::number(value, 'g', digits).toDouble() != value)
        ++digits;
    return QString::number(value, 'g', digits);
}

QString text(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// The words inside the register's limits, as the model holds them for the unit: from the
// lowest to the highest around one that lies inside. False when there is none.
bool wordsInside(Parameter* p, int& lowest, int& highest)
{
    const int bottom = p->isSigned() ? -32768 : 0;
    const int top = p->isSigned() ? 32767 : 65535;
    const int inside = p->getRawValue();
    if (!p->isWithinLimits(inside))
        return false;
    int a = bottom;
    int b = inside;
    while (a < b) {
        const int m = a + (b - a) / 2;
        if (p->isWithinLimits(m))
            b = m;
        else
            a = m + 1;
    }
    lowest = a;
    a = inside;
    b = top;
    while (a < b) {
        const int m = a + (b - a + 1) / 2;
        if (p->isWithinLimits(m))
            a = m;
        else
            b = m - 1;
    }
    highest = a;
    return true;
}

// A word inside [lowest, highest] that shows as value, where the register can hold it: true and
// the word in found.
bool holdable(Parameter* p, double value, int lowest, int highest, int* found = nullptr)
{
    const double scale = p->getScaleFormula()->value();
    const int near = int(std::lround(scale * (value + p->getOffsetFormula()->value())));
    for (int w = near - 2; w <= near + 2; ++w) {
        if (w >= lowest && w <= highest && shown(p, w) == value) {
            if (found)
                *found = w;
            return true;
        }
    }
    return false;
}

// The register a refusal says a rule of the window would move: another one ("would move
// address N"), or the named one itself ("would be stored at address N as ..."). -1 when the line names no rule.
int movedByRule(int address, const QString& line)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("would move address (\\d+) ")).match(line);
    if (m.hasMatch())
        return m.captured(1).toInt();
    return line.contains(QLatin1String(" would be stored at address ")) ? address : -1;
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
    QCOMPARE(MainWindowProbe::com(*s->w)->getTimeout(), 50);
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
    return (done.count() > 0 || done.wait(30000)) && waitIdle();
}

bool tst_WindowlessRegisters::fullRead()
{
    CorvaneCom* com = MainWindowProbe::com(*s->w);
    QSignalSpy done(com, &CorvaneCom::readAllComplete);
    com->readAll();
    if (!(done.count() > 0 || done.wait(60000)) || !waitIdle())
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
// the register unchanged, or stored as a word that shows as the value. mustWrite: the register
// holds the value inside its limits, so only a window rule may refuse it.
void tst_WindowlessRegisters::writeAndJudge(int address, const QString& value, bool mustWrite)
{
    const QString what = QStringLiteral("%1 := %2").arg(address).arg(value);
    Parameter* p = parameter(address);
    touched << address;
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
        QVERIFY2(shown(p, word) == value.toDouble(),
                 qPrintable(what + QStringLiteral(": the controller holds %1, which shows %2")
                                       .arg(word)
                                       .arg(printed(p, word))));
        QVERIFY2(held(p, word) == p->getRawValue(),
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
            QVERIFY2(windowMoves(address, value, o.output),
                     qPrintable(what + QStringLiteral(": refused, though the register holds it: ")
                                + o.output));
    }
}

// Whether the refusal of a value that the register holds is the window's: with the value's
// word on the controller beside the others, a full read leaves the register the line names
// otherwise in the window than on the controller. The unit is put back and read anew.
bool tst_WindowlessRegisters::windowMoves(int address, const QString& value,
                                          const QString& refusal)
{
    Parameter* p = parameter(address);
    // The identity's signature covers the unit's current-sensor gains: another word in them is
    // another unit's, which the program turns away.
    if (refusal.contains(QLatin1String("turn this unit away")))
        return unitOfRun() == v6Unit() && (address == 14 || address == 16)
               && p->displayToRaw(value.toDouble()) != baselineWord(address);
    const int other = movedByRule(address, refusal);
    int lowest = 0;
    int highest = -1;
    int word = 0;
    if (other < 0 || !wordsInside(p, lowest, highest)
        || !holdable(p, value.toDouble(), lowest, highest, &word))
        return false;
    // The judge is the window the program shows, curve editors and all, on a line of its own
    // that holds the same words, the value's among them.
    if (!oracle) {
        oracle.reset(new SimWindow(settings));
        if (!oracle->start(unitOfRun(), SimWindow::WindowMode) || !oracle->connect())
            return false;
    }
    QSet<int> copied = touched;
    copied << address;
    for (int a : copied) {
        const int w = a == address ? word : s->sim.registerValue(a);
        if (!oracle->sim.setRegister(a, quint16(w)))
            return false;
    }
    CorvaneCom* com = MainWindowProbe::com(*oracle->w);
    QSignalSpy done(com, &CorvaneCom::readAllComplete);
    com->readAll();
    if (!(done.count() > 0 || done.wait(60000)))
        return false;
    oracle->settle();
    Parameter* q = MainWindowProbe::device(*oracle->w)->getParameter(other);
    const bool moved = q->getRawValue() != held(q, oracle->sim.registerValue(other));
    for (int a : copied) {
        if (!oracle->sim.setRegister(a, quint16(baselineWord(a))))
            return false;
    }
    return moved;
}

// The word on the controller read as a run reads it, written back as printed, and read again.
void tst_WindowlessRegisters::readBack(int address, int word)
{
    Parameter* p = parameter(address);
    const QString what = QStringLiteral("%1 holding %2").arg(address).arg(word);
    touched << address;
    QVERIFY(s->sim.setRegister(address, quint16(word)));
    const Outcome r = run(address, true, QString());
    for (const auto& w : writes(r.requests))
        QVERIFY2(false, qPrintable(what + QStringLiteral(": a read wrote %1").arg(w.first)));
    QCOMPARE(r.output, printed(p, word) + QLatin1Char('\n'));
    QCOMPARE(r.status, 0);
    const QString value = r.output.trimmed();
    QCOMPARE(value.toDouble(), shown(p, word));

    const int before = s->sim.registerValue(address);
    const Outcome w = run(address, false, value);
    if (w.output != QLatin1String("Write success\n")) {
        // Another cutoff next to it, or a register kept to it, that the window would move.
        QVERIFY2(windowMoves(address, value, w.output),
                 qPrintable(what + QStringLiteral(": %1 refused: ").arg(value) + w.output));
        QCOMPARE(int(s->sim.registerValue(address)), before);
        return;
    }
    ++written;
    const int stored = s->sim.registerValue(address);
    QVERIFY2(shown(p, stored) == value.toDouble(),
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
    Parameter* p = parameter(address);
    const int d = p->getDecimals();
    const double step = std::pow(10.0, -d);

    if (!convertible(p)) {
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
    const bool inside = wordsInside(p, lowWord, highWord);
    // The values to write: whether the register can hold each inside its limits.
    QStringList values;
    const auto* names = p->getType() == int(ParameterType::Enum) ? p->getEnumDefs() : nullptr;
    if (names) {
        int unnamed = 0;
        while (names->contains(unnamed))
            ++unnamed;
        for (int key : names->keys())
            values << QString::number(key);
        values << QString::number(unnamed) << text(names->firstKey() + 0.5, 1);
    } else {
        double lowest = 0;
        double highest = 0;
        p->writableRange(lowest, highest);
        if (std::isfinite(lowest) && std::isfinite(highest)) {
            // The limits, just inside and just outside them.
            for (double v : {lowest, lowest + step, highest - step, highest, lowest - step,
                             highest + step})
                values << text(v, d);
            // In the middle: on a step, a tie of the rounding, one decimal more than shown.
            const double middle =
                lowest + std::floor((highest - lowest) / step / 2) * step;
            values << text(middle, d) << text(middle + step / 2, d + 1)
                   << text(middle + 3 * step / 10, d + 1);
            // A step between two words, where one word spans several steps.
            for (int k = 1; k < 20; ++k) {
                const double v = middle + k * step;
                if (inside && v <= highest && !holdable(p, v, lowWord, highWord)) {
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
        } else {
            values << QStringLiteral("0") << QStringLiteral("1");
        }
    }
    values.removeDuplicates();
    for (const QString& value : values) {
        const bool must = inside && holdable(p, value.toDouble(), lowWord, highWord)
                          && (!names || names->contains(value.toInt()));
        writeAndJudge(address, value, must);
        if (QTest::currentTestFailed())
            return;
    }

    // Words inside the limits, read, written back as printed and read again: both ends, the
    // middle, a negative one, one between two steps, a tie of the rounding.
    // The access code prints its mask, the flash command holds the answer of the last save, and
    // the other command registers take only their command.
    if (address == AccessCodeRegister || commandRegister(address) || !inside)
        return;
    if (names) {
        // Its words are the values it names.
        const QList<int> keys = names->keys();
        for (int key : {keys.first(), keys.at(keys.size() / 2), keys.last()}) {
            readBack(address, key & 0xFFFF);
            if (QTest::currentTestFailed())
                return;
        }
        return;
    }
    QList<int> words = {lowWord, highWord, lowWord + (highWord - lowWord) / 2};
    if (lowWord < 0)
        words << qMin(-1, highWord);
    const double k = std::pow(10.0, d);
    const double scale = p->getScaleFormula()->value();
    auto units = [&](int w) {
        return (held(p, w) / scale - p->getOffsetFormula()->value()) * k;
    };
    const int centre = words.at(2);
    bool between = false;
    bool tie = false;
    for (int w = centre; w <= qMin(highWord, centre + 64) && !(between && tie); ++w) {
        const double x = units(w);
        const double fraction = x - std::floor(x);
        if (!between && fraction != 0 && fraction != 0.5) {
            words << w;
            between = true;
        }
        if (!tie && fraction == 0.5) {
            words << w;
            tie = true;
        }
    }
    // The negative tie, where the register holds negative words.
    for (int w = qMin(-1, highWord); lowWord < 0 && w >= qMax(lowWord, -64); --w) {
        const double x = units(w);
        if (x - std::floor(x) == 0.5) {
            words << w;
            break;
        }
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    for (int w : words) {
        readBack(address, w & 0xFFFF);
        if (QTest::currentTestFailed())
            return;
    }
}

QTEST_MAIN(tst_WindowlessRegisters)
#include "tst_windowlessregisters.moc"
