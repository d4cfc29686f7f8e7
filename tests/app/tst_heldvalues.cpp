#include "mainwindow.h"

#include "corvane.h"
#include "dictionarywords.h"
#include "graphtesthelpers.h"
#include "hardwaresettings.h"
#include "mainwindowprobe.h"
#include "simunit.h"
#include "simwindow.h"
#include "sliderthumb.h"
#include "v6identity.h"
#include "voltagecutoffslider.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLocale>
#include <QtTest>

#include <cmath>

using Probe = MainWindowProbe;
using Registers = SimWindow::Registers;

Q_DECLARE_METATYPE(SimWindow::Registers)

// A value that a rule moves or holds (the voltage cut-offs kept in order 0.5 V apart and under
// the regen cap) shows, in its row and as soon as it moves, the word that Save then writes:
// whichever path moved it, a value typed into its own row, a neighbour's row pushing it, or a
// thumb of the cut-off slider dragged. Judged by the texts of the rows right after the gesture
// and the words the simulated controller holds after Save.
class tst_HeldValues : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void pushedValueShowsItsWord_data();
    void pushedValueShowsItsWord();
};

namespace {

constexpr int lvcEnd = 142;
constexpr int lvcStart = 141;
constexpr int regenStart = 194;
constexpr int regenEnd = 195;
const int cutoffs[] = {lvcEnd, lvcStart, regenStart, regenEnd};

const QString settingsText = QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n");

// Rated 48 V (4096 / 48 words a volt on the cut-offs), 100 A, 50 A phase current, 25 km/h,
// the cut-offs at 38, 40, 54 and 56 V.
const Registers base = {{256, plainSupportedFirmware}, {229, 6400}, {70, 48},   {0, 100},
                        {71, 50},   {lvcEnd, 3243},    {lvcStart, 3413}, {regenStart, 4608},
                        {regenEnd, 4779}};

// A Kelvra V5 (firmware 5921, model code 7, BMS gain 1) of a voltage gain under 30: its regen
// voltages go up to 60 V.
Registers kelvra()
{
    return with(base, {{256, 5921}, {237, 0x0701}, {19, 1024}});
}

// A Corvane V6 whose identity copies agree and whose signature fits its gains, of a voltage
// gain over 30: its regen voltages go up to 90 V.
Registers v6()
{
    const int hw = 8 << 8 | 1;
    const int signature = V6Identity::signature(320, -48, hw, 1234, HardwareSettings());
    return with(base, {{256, 6023},   {14, 320},    {15, 31 * 256}, {16, -48 & 0xFFFF},
                       {1881, hw},    {2016, hw},   {2023, hw},     {2017, 1234},
                       {2024, 1234},  {2018, signature}, {2025, signature}});
}

const DictionaryWords& dictionary()
{
    static const DictionaryWords words(QStringLiteral(":/VUZ.json"));
    return words;
}

// The word the controller stores for a cut-off voltage within its limits: the dictionary's
// scale times the value, halves up.
int wordFor(ControllerSim& sim, int address, double value)
{
    const DictionaryWords::Words words = sim.registerValues(0, 512);
    return int(std::floor(dictionary().scale(address, words) * value + 0.5));
}

// The value the word shows, in the row's decimals.
double shownFor(ControllerSim& sim, int address)
{
    const DictionaryWords::Words words = sim.registerValues(0, 512);
    return dictionary().display(address, sim.registerValue(address), words);
}

QWidget* rowOf(MainWindow& w, int address)
{
    const auto key = qMakePair(address, -1);
    for (const ParameterRowMap* rows : {&Probe::basicWidgets(w), &Probe::advancedWidgets(w)}) {
        if (QWidget* row = rows->value(key))
            return row;
    }
    return nullptr;
}

QDoubleSpinBox* rowBox(MainWindow& w, int address)
{
    QWidget* row = rowOf(w, address);
    auto* box = row ? row->findChild<QDoubleSpinBox*>() : nullptr;
    if (box)
        bringIntoView(w, box);
    return box;
}

// The row's caption, which carries the unsaved mark.
QLabel* rowLabel(MainWindow& w, int address)
{
    QWidget* row = rowOf(w, address);
    if (!row)
        return nullptr;
    auto* label = row->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    return label ? label : row->findChild<QLabel*>();
}

// The user clicks into the row's box, selects its number, types and presses Return.
bool typeIntoRow(MainWindow& w, int address, const QString& typed)
{
    QDoubleSpinBox* box = rowBox(w, address);
    if (!box)
        return false;
    QTest::mouseClick(box, Qt::LeftButton);
    if (!box->hasFocus())
        return false;
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, typed);
    QTest::keyClick(box, Qt::Key_Return);
    return true;
}

// The user drags the slider's thumb by dy pixels (upward when negative), in small moves.
bool dragThumb(MainWindow& w, int number, int dy)
{
    auto* slider = w.findChild<VoltageCutoffSlider*>();
    if (!slider || !slider->thumb(number))
        return false;
    bringIntoView(w, slider);
    GraphTest::drag(slider, slider->thumb(number), 0, dy, 16);
    return true;
}

QString text(double value)
{
    return QLocale().toString(value, 'f', 1);
}

} // namespace

void tst_HeldValues::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

void tst_HeldValues::pushedValueShowsItsWord_data()
{
    QTest::addColumn<Registers>("unit");
    // The row typed into (0 for the slider's LVC Start thumb, dragged to the top).
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("typed");
    // The four cut-offs as the rules hold them, lowest first: End and Start of the low voltage
    // cutoff, Start and End of the regen voltage.
    QTest::addColumn<QList<double>>("held");

    // Past the cap of 60 V the regen voltages stop at 60 V and 59.5 V, 0.5 V apart, and the
    // low voltage cutoff below them.
    QTest::newRow("Kelvra V5, LVC Start typed 70")
        << kelvra() << lvcStart << QStringLiteral("70") << QList<double>{38, 59, 59.5, 60};
    QTest::newRow("Kelvra V5, LVC End typed 70")
        << kelvra() << lvcEnd << QStringLiteral("70") << QList<double>{58.5, 59, 59.5, 60};
    QTest::newRow("Kelvra V5, Regen Start typed 70")
        << kelvra() << regenStart << QStringLiteral("70") << QList<double>{38, 40, 59.5, 60};
    QTest::newRow("Kelvra V5, LVC Start dragged to the top of the slider")
        << kelvra() << 0 << QString() << QList<double>{38, 59, 59.5, 60};
    // Typed onto the cap itself, the Start makes room for the End there.
    QTest::newRow("Kelvra V5, Regen Start typed 60")
        << kelvra() << regenStart << QStringLiteral("60") << QList<double>{38, 40, 59.5, 60};
    // The V6's cap of 90 V is also the top of the slider.
    QTest::newRow("V6, Regen Start typed 95")
        << v6() << regenStart << QStringLiteral("95") << QList<double>{38, 40, 89.5, 90};
}

void tst_HeldValues::pushedValueShowsItsWord()
{
    QFETCH(Registers, unit);
    QFETCH(int, address);
    QFETCH(QString, typed);
    QFETCH(QList<double>, held);

    // The comma locale: the rows' texts are those a decimal-comma country reads.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    QVERIFY(dictionary().isLoaded());
    SimWindow s(settingsText);
    QVERIFY(connectActive(s, unit));
    MainWindow& w = *s.w;

    if (address)
        QVERIFY(typeIntoRow(w, address, typed));
    else
        QVERIFY(dragThumb(w, 2, -400));

    // What each row shows as soon as the gesture is done, and whether it is marked unsaved.
    QStringList shown;
    QList<bool> marked;
    for (int cutoff : cutoffs) {
        QDoubleSpinBox* box = rowBox(w, cutoff);
        QVERIFY(box);
        shown << box->cleanText();
        QLabel* label = rowLabel(w, cutoff);
        QVERIFY(label);
        marked << label->text().endsWith(QLatin1String("**"));
    }
    QStringList expected;
    QList<bool> moved;
    for (int i = 0; i < 4; ++i) {
        expected << text(held.at(i));
        moved << (wordFor(s.sim, cutoffs[i], held.at(i)) != wordIn(unit, cutoffs[i]));
    }
    QCOMPARE(shown, expected);
    // A value the rules moved is one Save is still to write.
    QCOMPARE(marked, moved);

    QVERIFY(saveParameters(s));
    for (int i = 0; i < 4; ++i) {
        const int cutoff = cutoffs[i];
        QCOMPARE(int(s.sim.registerValue(cutoff)), wordFor(s.sim, cutoff, held.at(i)));
        // The word held is the one the row showed.
        QCOMPARE(text(shownFor(s.sim, cutoff)), shown.at(i));
    }
}

QTEST_MAIN(tst_HeldValues)
#include "tst_heldvalues.moc"
