#include "commandline.h"
#include "corvane.h"
#include "corvanecom.h"
#include "formula.h"
#include "hardwarerepairer.h"
#include "parameter.h"
#include "parameterdefinition.h"
#include "parameterheader.h"
#include "parameterlibrary.h"
#include "rounding.h"
#include "simwindow.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QSet>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <memory>

// The window-less run over every register that it can write, on the wire: a write stores the
// word of the value given or is refused with nothing written, and a read prints the word the
// controller holds as the Dev Screen's box shows it. The registers come from both built-in
// dictionaries; one window does all runs after one connection, as the run's full reads would
// leave it.
class tst_WindowlessRegisters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    // The registers in four parts, so that they run side by side.
    void part1_data() { rows(0); }
    void part1() { check(); }
    void part2_data() { rows(1); }
    void part2() { check(); }
    void part3_data() { rows(2); }
    void part3() { check(); }
    void part4_data() { rows(3); }
    void part4() { check(); }

private:
    using Registers = SimWindow::Registers;

    struct Outcome
    {
        int status = 0;
        QString output;
        QList<QByteArray> requests;
    };

    void rows(int part);
    void check();
    Outcome run(int address, bool read, const QString& value);
    bool waitIdle();
    bool readRegister(int address);
    bool fullRead();
    Parameter* parameter(int address) const;

    std::unique_ptr<SimWindow> s;
    QMap<int, int> baselineModel;
    // The register of the row under way, put back by cleanup().
    int current = -1;
    int refusalsOutOfRange = 0;
    int namedWrites = 0;
    int inRangeWritten = 0;
    int inRangeRefused = 0;
};

namespace {

constexpr int FlashCommandRegister = 511;
constexpr int AccessCodeRegister = 509;
constexpr int parts = 4;

// A unit the hardware checks accept and leave alone: rated 48 V and 100 A, the voltage cutoffs
// at 38, 40, 54 and 56 V; pole pairs and power limit blank, so that the scales that divide by
// them (or multiply by them) cannot convert.
const SimWindow::Registers baseline = {{256, plainSupportedFirmware}, {70, 48},  {0, 100},
                                       {71, 50},   {142, 3243},          {141, 3413},
                                       {194, 4608}, {195, 4779}};

int baselineWord(int address)
{
    for (const auto& r : baseline) {
        if (r.first == address)
            return r.second;
    }
    return 0;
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

// What the model's formulas make of a value written: rounded to the decimals, plus the
// offset, times the scale.
int conversion(Parameter* p, double value)
{
    return roundHalfUp(p->getScaleFormula()->value()
                       * (p->roundToDecimals(value) + p->getOffsetFormula()->value()));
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
    return p->isSigned() ? int(qint16(quint16(word))) : word;
}

// The number the Dev Screen's box shows for a word: unclamped, in the box's decimals.
QString shown(Parameter* p, int word)
{
    QDoubleSpinBox box;
    box.setRange(-1e12, 1e12);
    box.setDecimals(p->getDecimals());
    box.setValue(held(p, word) / p->getScaleFormula()->value() - p->getOffsetFormula()->value());
    return QString::number(box.value(), 'g', 6);
}

QString text(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace

Parameter* tst_WindowlessRegisters::parameter(int address) const
{
    return MainWindowProbe::device(*s->w)->getParameter(address);
}

void tst_WindowlessRegisters::initTestCase()
{
    s.reset(new SimWindow);
    QVERIFY(s->start(baseline));
    QVERIFY(s->connect());
    QVERIFY(MainWindowProbe::firmwareCompatible(*s->w));
    MainWindowProbe::repairer(*s->w)->setRepairsAllowed(false);
    for (Parameter* p : MainWindowProbe::device(*s->w)->getParameters())
        baselineModel.insert(p->getAddress(), p->getRawValue());
}

void tst_WindowlessRegisters::cleanupTestCase()
{
    CommandLine::setOutput(nullptr);
    // How the values went, for the log.
    qInfo("%d out-of-range and unnamed values refused, %d named values written; in range, %d "
          "written and %d refused",
          refusalsOutOfRange, namedWrites, inRangeWritten, inRangeRefused);
}

// The unit back at its baseline: the register on the controller, and the model read anew
// where the run changed more than that register.
void tst_WindowlessRegisters::cleanup()
{
    if (current < 0 || !s || !s->w)
        return;
    const int address = current;
    current = -1;
    QVERIFY(waitIdle());
    QVERIFY(s->sim.setRegister(address, quint16(baselineWord(address))));
    QVERIFY(readRegister(address));
    Corvane* device = MainWindowProbe::device(*s->w);
    for (Parameter* p : device->getParameters()) {
        if (p->getRawValue() != baselineModel.value(p->getAddress())) {
            QVERIFY(fullRead());
            break;
        }
    }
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
    const int before = s->sim.requestCount();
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

void tst_WindowlessRegisters::check()
{
    QFETCH(int, address);
    current = address;
    QVERIFY(waitIdle());
    // Every register of the dictionaries has its parameter in the model.
    QVERIFY(MainWindowProbe::device(*s->w)->hasParameter(address));
    Parameter* p = parameter(address);
    const bool canConvert = convertible(p);
    const double step = std::pow(10.0, -p->getDecimals());

    // The word the register holds for the read, and later the write between two steps: where
    // one display step spans several words, one that lies between two of them.
    int word = baselineWord(address);
    int exact = 0;
    double between = qQNaN();
    double lowest = qInf();
    double highest = -qInf();
    if (canConvert) {
        p->writableRange(lowest, highest);
        if (lowest <= highest) {
            const double middle = std::floor((highest - lowest) / step / 2) * step;
            const double x = p->roundToDecimals(lowest + middle);
            exact = conversion(p, x);
            for (int w : {exact + 1, exact - 1}) {
                const int held16 = p->isSigned() ? int(qint16(quint16(w))) : int(quint16(w));
                if (held16 == w && p->isWithinLimits(w) && p->rawToDisplay(w) == x
                    && w != exact) {
                    word = w;
                    between = x;
                    break;
                }
            }
        }
    }

    // The run names the register on the Dev Screen before its reads. A word between two steps
    // comes after the step's own word, so that the window's views (the Dev Screen's box
    // among them) show the step already and leave the word as the controller holds it.
    child<QSpinBox>(*s->w, "addressInput")->setValue(address);
    if (!std::isnan(between)) {
        QVERIFY(s->sim.setRegister(address, quint16(exact)));
        QVERIFY(readRegister(address));
        QVERIFY(s->sim.setRegister(address, quint16(word)));
        QVERIFY(readRegister(address));
    }

    // The values to write, and whether each must be refused (1), written (0) or may be either
    // (-1, a value in range that a rule of the window may still change).
    QList<QPair<QString, int>> values;
    const auto* names = p->getType() == int(ParameterType::Enum) ? p->getEnumDefs() : nullptr;
    if (names && canConvert) {
        int unnamed = 0;
        while (names->contains(unnamed))
            ++unnamed;
        for (int key : names->keys())
            values << qMakePair(QString::number(key), 0);
        values << qMakePair(QString::number(unnamed), 1);
    } else if (canConvert && lowest <= highest) {
        const int d = p->getDecimals();
        if (!std::isnan(between))
            values << qMakePair(text(between, d), -1);
        for (double v : {lowest, lowest + step, highest - step, highest})
            values << qMakePair(text(v, d), -1);
        values << qMakePair(text(lowest - step, d), 1) << qMakePair(text(highest + step, d), 1);
    } else {
        // No value can be stored as given.
        values << qMakePair(QStringLiteral("0"), 1) << qMakePair(QStringLiteral("1"), 1);
    }

    for (const auto& v : values) {
        const QString what = QStringLiteral("%1 := %2").arg(address).arg(v.first);
        QVERIFY(waitIdle());
        const int heldBefore = s->sim.registerValue(address);
        const int expected = canConvert ? conversion(p, v.first.toDouble()) : 0;
        const Outcome o = run(address, false, v.first);
        const QList<QPair<int, int>> frames = writes(o.requests);
        QVERIFY2(o.output.count(QLatin1Char('\n')) == 1, qPrintable(what + ": " + o.output));
        if (o.output == QLatin1String("Write success\n")) {
            QVERIFY2(o.status == 0, qPrintable(what));
            QVERIFY2(v.second != 1, qPrintable(what + QStringLiteral(": written")));
            QVERIFY2(!frames.isEmpty() && frames.first().first == address,
                     qPrintable(what + QStringLiteral(": no write frame")));
            QVERIFY2(frames.first().second == (expected & 0xFFFF),
                     qPrintable(what + QStringLiteral(": the frame carries %1, not %2")
                                           .arg(frames.first().second)
                                           .arg(expected & 0xFFFF)));
            QCOMPARE(int(s->sim.registerValue(address)), expected & 0xFFFF);
            if (names)
                ++namedWrites;
            else
                ++inRangeWritten;
        } else {
            QVERIFY2(o.status == -1, qPrintable(what + ": " + o.output));
            QVERIFY2(v.second != 0, qPrintable(what + ": refused: " + o.output));
            for (const auto& f : frames)
                QVERIFY2(f.first != address && f.first != FlashCommandRegister,
                         qPrintable(what + QStringLiteral(": refused, but wrote %1 := %2")
                                               .arg(f.first)
                                               .arg(f.second)));
            QCOMPARE(int(s->sim.registerValue(address)), heldBefore);
            if (v.second == 1)
                ++refusalsOutOfRange;
            else
                ++inRangeRefused;
        }
    }

    // The read, of the word between two steps where there is one (after the step's own word,
    // as above), on a Dev Screen that comes to the register anew, as in a run of its own.
    child<QSpinBox>(*s->w, "addressInput")->setValue(address == 0 ? 1 : 0);
    if (!std::isnan(between)) {
        QVERIFY(s->sim.setRegister(address, quint16(exact)));
        QVERIFY(readRegister(address));
    }
    QVERIFY(s->sim.setRegister(address, quint16(word)));
    const Outcome r = run(address, true, QString());
    QVERIFY2(r.output.count(QLatin1Char('\n')) == 1, qPrintable(r.output));
    for (const auto& w : writes(r.requests))
        QVERIFY2(false, qPrintable(QStringLiteral("a read wrote register %1").arg(w.first)));
    if (address == AccessCodeRegister) {
        QCOMPARE(r.output, QStringLiteral("****\n"));
    } else if (canConvert) {
        QCOMPARE(r.output, shown(p, word) + QLatin1Char('\n'));
        QCOMPARE(r.status, 0);
    } else {
        // Nothing to print that the controller holds: one line that names the register.
        QCOMPARE(r.status, -1);
        QVERIFY2(r.output.contains(QString::number(address)), qPrintable(r.output));
    }
}

QTEST_MAIN(tst_WindowlessRegisters)
#include "tst_windowlessregisters.moc"
