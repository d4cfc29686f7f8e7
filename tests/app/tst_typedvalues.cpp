#include "mainwindow.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "customparameteredit.h"
#include "dictionarywords.h"
#include "mainwindowprobe.h"
#include "simunit.h"
#include "simwindow.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSpinBox>
#include <QtTest>

#include <cmath>

using Probe = MainWindowProbe;
using Registers = SimWindow::Registers;
using Words = DictionaryWords::Words;

Q_DECLARE_METATYPE(SimWindow::Registers)

// What a technician types into a row's box is what the controller stores: every writable box
// of every setup tab, typed into with the keyboard, Return, Save Parameters, and the word the
// simulated controller received judged against the dictionary's own texts for the typed value.
class tst_TypedValues : public QObject
{
    Q_OBJECT

private slots:
    void basicSetup_data() { profiles(); }
    void basicSetup() { typeIntoEveryRow(&MainWindowProbe::basicWidgets); }
    void advancedSetup_data() { profiles(); }
    void advancedSetup() { typeIntoEveryRow(&MainWindowProbe::advancedWidgets); }
    void pasSetup_data() { profiles(); }
    void pasSetup() { typeIntoEveryRow(&MainWindowProbe::pedalAssistWidgets); }
    void temperature_data();
    void temperature() { typeIntoEveryRow(&MainWindowProbe::temperatureWidgets); }

    void readWhileTypedKeepsText_data();
    void readWhileTypedKeepsText();
    void windowClosedWhileTyped();

private:
    using Rows = const ParameterRowMap& (*)(const MainWindow&);
    void profiles();
    void typeIntoEveryRow(Rows rows);
};

namespace {

const DictionaryWords& dictionary()
{
    static const DictionaryWords words(QStringLiteral(":/VUZ.json"));
    return words;
}

// The registers the dictionary's texts refer to lie below this address.
constexpr int wordCount = 512;

const QString settingsText = QStringLiteral("[General]\nfirstRun=false\ncommTimeout=60\n");

// Rated 48 V and 100 A, 50 A phase current, 10 A from the battery, Hall sensors, six pole
// pairs, a Kv of 20 RPM/V, the cut-offs in order, the throttle from 1.0 V to 3.5 V and the
// brake from 0.5 V to 4.5 V (4096 words a volt); the pedal sensor commands the motor, so the
// PAS Setup page is in.
const Registers base = {{256, plainSupportedFirmware},
                        {70, 48},
                        {0, 100},
                        {71, 50},
                        {72, 960},
                        {73, 1000},
                        {78, 6},
                        {155, 40960},
                        {77, 0},
                        {142, 3243},
                        {141, 3413},
                        {194, 4608},
                        {195, 4779},
                        {208, 4},
                        {229, 6400},
                        {124, 7680},
                        {214, 4096},
                        {213, 14336},
                        {151, 1024},
                        {152, 0},
                        {216, 2048},
                        {215, 18432}};

// Cadence sensor: the PAS frame is shown.
const Registers cadence = {{211, 4}};
// A Kelvra V5 unit (model code 7, BMS gain 1), whose Temperature page is shown, with a torque
// sensor, so that the torque frame is shown, and words between the display's steps.
const Registers kelvraTorqueBetweenSteps = {
    {256, 5921}, {237, 0x0701}, {238, 77},  {19, 1024},  {211, 3},   {229, 6450},
    {124, 7701}, {230, 1290},   {205, 1030}, {206, 770}, {72, 977},  {93, 4097},
    {94, 8195},  {95, 12291},   {96, 16389}, {97, 18000}, {98, 20000}};
// A KM5S display as the assist source: the assist level rows take edits.
const Registers km5sAssistSource = {{66, 8}, {76, 8}, {210, 2}};

// The boxes that let the user at rows locked by default.
const char* const unlockingBoxes[] = {"checkBox", "ratedSystemVoltageCheckBox", "TempSensingBox"};

// Registers that a curve editor holds to its neighbours as they are typed (the cut-off
// slider's order, the throttle and brake map's, the temperature sensor's curve): typed a
// little off their own value.
const QList<int> heldByNeighbours = {141, 142, 194, 195, 151, 152, 213, 214,
                                     215, 216, 93,  94,  95,  96,  97,  98};

// A row's own box or caption: a direct child, where rows nest.
template <typename T> T* childOf(QWidget* row)
{
    if (auto* direct = row->findChild<T*>(QString(), Qt::FindDirectChildrenOnly))
        return direct;
    return row->findChild<T*>();
}

// The word the register stores for a value, as the dictionary's texts give it: the scale
// times the value plus the offset, halves rounded up; a value past a limit is held to it (with
// 0 decimals a max rounded down, a min up); then the 16 bits of the register, and the words
// the limits allow (scale times the limit, truncated toward zero).
int wordFor(int address, double value, const Words& words)
{
    const DictionaryWords& d = dictionary();
    const DictionaryWords::Entry e = d.entry(address);
    const double s = d.scale(address, words);
    const double o = d.offset(address, words);
    const double min = d.min(address, words);
    const double max = d.max(address, words);
    const bool whole = e.decimals == 0;
    double v = DictionaryWords::shown(value, e.decimals);
    const bool aboveMin = !std::isfinite(min) || std::floor(value) >= min;
    const bool belowMax = !std::isfinite(max) || value <= max;
    if (!(aboveMin && belowMax)) {
        if (std::isfinite(min) && std::isfinite(max) && min > max)
            v = min;
        else if (std::isfinite(min) && (value < min || !std::isfinite(max)))
            v = whole ? std::ceil(min) : min;
        else
            v = whole ? std::floor(max) : max;
    }
    double word = std::floor(s * (v + o) + 0.5);
    word = qBound(e.isSigned ? -32768.0 : 0.0, word, e.isSigned ? 32767.0 : 65535.0);
    if (std::isfinite(max))
        word = qMin(word, std::trunc(s * max));
    if (std::isfinite(min))
        word = qMax(word, std::trunc(s * min));
    return int(word);
}

// The first number of the form 1.5 x 10^n at or above x.
double oneAndAHalfAbove(double x)
{
    double v = 1.5e-3;
    while (v < x)
        v *= 10;
    return v;
}

// The values typed into a row, from its own limits (lowest and highest, the box's where the
// dictionary gives none) and decimals.
QList<double> valuesWithin(const DictionaryWords::Entry& e, double lowest, double highest,
                           const QDoubleSpinBox* box)
{
    const double step = std::pow(10.0, -e.decimals);
    QList<double> values;
    // Its first digit lies below the lower limit.
    values << qMin(lowest > 0 ? oneAndAHalfAbove(lowest) : 15.0, highest);
    // Its last decimal given.
    QString fraction = QString(qMax(e.decimals - 1, 0), QLatin1Char('4'));
    if (e.decimals > 0)
        fraction += QLatin1Char('5');
    const double whole = std::floor((qMax(lowest, 0.0) + qMin(highest, 100.0)) / 2);
    values << whole + (e.decimals > 0 ? (QStringLiteral("0.") + fraction).toDouble() : 7);
    // One step past the upper limit the dictionary gives.
    if (highest < box->maximum() && highest + step <= box->maximum())
        values << highest + step;
    // A negative one.
    if (e.isSigned)
        values << qMax(-oneAndAHalfAbove(step * 10), lowest);
    return values;
}

QString textOf(double value, int decimals, const QLocale& locale)
{
    QString t = QString::number(value, 'f', decimals);
    return t.replace(QLatin1Char('.'), locale.decimalPoint());
}

} // namespace

void tst_TypedValues::profiles()
{
    QTest::addColumn<Registers>("unit");
    QTest::newRow("cadence sensor") << with(base, cadence);
    QTest::newRow("Kelvra V5, torque sensor, words between steps, KM5S")
        << with(base, kelvraTorqueBetweenSteps + km5sAssistSource);
}

void tst_TypedValues::temperature_data()
{
    QTest::addColumn<Registers>("unit");
    QTest::newRow("Kelvra V5, torque sensor, words between steps")
        << with(base, kelvraTorqueBetweenSteps);
}

void tst_TypedValues::typeIntoEveryRow(Rows rowsOf)
{
    QFETCH(Registers, unit);
    QVERIFY(dictionary().isLoaded());
    SimWindow s(settingsText);
    QVERIFY(connectActive(s, unit));
    MainWindow& w = *s.w;
    const ParameterRowMap& rows = rowsOf(w);
    // The user unlocks what the pages lock, and saves that first.
    for (const char* name : unlockingBoxes) {
        auto* unlock = child<QCheckBox>(w, name);
        QVERIFY(unlock);
        bringIntoView(w, unlock);
        if (!unlock->isVisible() || !unlock->isEnabled() || unlock->isChecked())
            continue;
        unlock->setFocus(Qt::TabFocusReason);
        QTest::keyClick(unlock, Qt::Key_Space);
        QVERIFY(unlock->isChecked());
    }
    QVERIFY(saveParameters(s));
    int typed = 0;
    QStringList wrong;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        const int address = it.key().first;
        QWidget* row = it.value();
        QDoubleSpinBox* box = childOf<QDoubleSpinBox>(row);
        QLabel* label = childOf<QLabel>(row);
        if (it.key().second != -1 || !box || !label || !dictionary().entry(address).writable)
            continue;
        bringIntoView(w, box);
        if (!box->isVisible() || !box->isEnabled() || box->isReadOnly())
            continue;
        const DictionaryWords::Entry e = dictionary().entry(address);
        const Words before = s.sim.registerValues(0, wordCount);
        QCOMPARE(before.size(), wordCount);
        if (!dictionary().convertible(address, before))
            continue;
        const double step = std::pow(10.0, -e.decimals);
        const double min = dictionary().min(address, before);
        const double max = dictionary().max(address, before);
        const double lowest = std::isfinite(min) ? min : box->minimum();
        const double highest = std::isfinite(max) ? max : box->maximum();

        QList<double> values;
        if (heldByNeighbours.contains(address)) {
            // A multi-digit value whose last decimal is given; for a lower limit above 9 its
            // first digit lies below it.
            const double shown =
                dictionary().display(address, dictionary().held(address, before.value(address)),
                                     before);
            values << shown + 3 * step;
            values << shown - 4 * step;
        } else {
            values << valuesWithin(e, lowest, highest, box);
        }

        for (double value : qAsConst(values)) {
            value = DictionaryWords::shown(value, e.decimals);
            if (value > box->maximum() || value < box->minimum())
                continue;
            const Words words = s.sim.registerValues(0, wordCount);
            const int expected = wordFor(address, value, words);
            // The box shows what the word stored shows: the limit the value was held to, or,
            // where the register's words end inside the limit, what its last word shows.
            const double held = dictionary().display(address, expected, words);
            const QString text = textOf(value, e.decimals, box->locale());
            const QString caption = label->text();
            box->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, text);
            // Until the edit ends the box shows what is typed, and nothing is changed yet.
            const QString whileTyped = box->cleanText();
            const QString captionWhileTyped = label->text();
            QTest::keyClick(box, Qt::Key_Return);
            const double shown = box->value();
            QVERIFY(saveParameters(s));
            const int stored = dictionary().held(address, s.sim.registerValue(address));
            ++typed;
            if (stored != expected || whileTyped != text || captionWhileTyped != caption
                || std::fabs(shown - held) > step / 2)
                wrong << QStringLiteral("%1 (%2): typed %3, shown %4 while typed and %5 after "
                                        "Return (not %6), stored %7 (not %8)")
                             .arg(address)
                             .arg(captionWhileTyped)
                             .arg(text)
                             .arg(whileTyped)
                             .arg(shown)
                             .arg(held)
                             .arg(stored)
                             .arg(expected);
        }
    }
    QVERIFY(typed > 0);
    QVERIFY2(wrong.isEmpty(), qPrintable(QLatin1Char('\n') + wrong.join(QLatin1Char('\n'))));
}

// A full read (as the return of a unit brings one) that ends while the user is typing into a box
// leaves the typed text alone, the coupled suffix too; Return then stores what was typed.
void tst_TypedValues::readWhileTypedKeepsText_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Registers>("read");
    QTest::addColumn<int>("ending");

    const int ret = Qt::Key_Return;
    const int tab = Qt::Key_Tab;
    // Max Phase Current's suffix shows its torque over the Kv, which the read changes too.
    QTest::newRow("Basic Setup row with its torque")
        << QStringLiteral("row") << 71 << QStringLiteral("45") << Registers{{71, 40}, {72, 1200}}
        << ret;
    QTest::newRow("PAS Setup row")
        << QStringLiteral("row") << 232 << QStringLiteral("150") << Registers{{232, 2000}} << ret;
    // The value the box showed before the read, typed again: still what is stored.
    QTest::newRow("PAS Setup row, its own value again, Tab")
        << QStringLiteral("row") << 232 << QStringLiteral("1000") << Registers{{232, 2000}}
        << tab;
    QTest::newRow("custom page row")
        << QStringLiteral("custom page") << 232 << QStringLiteral("150")
        << Registers{{232, 2000}} << ret;
    QTest::newRow("custom page row, its own value again, Tab")
        << QStringLiteral("custom page") << 232 << QStringLiteral("1000")
        << Registers{{232, 2000}} << tab;
    QTest::newRow("Dev Screen")
        << QStringLiteral("Dev Screen") << 232 << QStringLiteral("150")
        << Registers{{232, 2000}} << ret;
    QTest::newRow("Dev Screen, its own value again, Tab")
        << QStringLiteral("Dev Screen") << 232 << QStringLiteral("1000")
        << Registers{{232, 2000}} << tab;
}

void tst_TypedValues::readWhileTypedKeepsText()
{
    QFETCH(QString, where);
    QFETCH(int, address);
    QFETCH(QString, typed);
    QFETCH(Registers, read);
    QFETCH(int, ending);

    SimWindow s(settingsText);
    QVERIFY(connectActive(s, with(base, cadence + Registers{{232, 1000}})));
    MainWindow& w = *s.w;
    QDoubleSpinBox* box = nullptr;
    if (where == QLatin1String("row")) {
        for (const ParameterRowMap* rows :
             {&Probe::basicWidgets(w), &Probe::pedalAssistWidgets(w)}) {
            if (QWidget* row = rows->value(qMakePair(address, -1)))
                box = childOf<QDoubleSpinBox>(row);
        }
        QVERIFY(box);
        bringIntoView(w, box);
    } else if (where == QLatin1String("custom page")) {
        CustomParameterEdit* page = Probe::customParameterEdit(w);
        QVERIFY(page);
        page->addSelectedParameters({qMakePair(address, -1)});
        page->show();
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page));
        box = page->findChild<QDoubleSpinBox*>();
    } else {
        auto* addressInput = child<QSpinBox>(w, "addressInput");
        bringIntoView(w, addressInput);
        addressInput->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(addressInput, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(addressInput, QString::number(address));
        QTest::keyClick(addressInput, Qt::Key_Return);
        box = child<QDoubleSpinBox>(w, "valueDisplay");
    }
    QVERIFY(box && box->isVisible() && box->isEnabled());
    const QString suffix = box->suffix();

    box->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, typed);
    QVERIFY(SimWindow::load(s.sim, read));
    QSignalSpy readEnded(Probe::com(w), &CorvaneCom::readAllComplete);
    Probe::com(w)->readAll();
    QVERIFY(s.waitFor([&] { return readEnded.count() > 0; }, QStringLiteral("the full read")));
    QVERIFY(s.settle());
    QCOMPARE(box->cleanText(), typed);
    QCOMPARE(box->suffix(), suffix);
    QVERIFY(box->hasFocus());

    const Words words = s.sim.registerValues(0, wordCount);
    QTest::keyClick(box, Qt::Key(ending));
    QVERIFY(saveParameters(s));
    QCOMPARE(int(s.sim.registerValue(address)), wordFor(address, typed.toDouble(), words));
}

// The window goes while a box holds typed text: the edit ends while the window is still whole.
void tst_TypedValues::windowClosedWhileTyped()
{
    SimWindow s(settingsText);
    QVERIFY(connectActive(s, with(base, cadence)));
    QWidget* row = Probe::pedalAssistWidgets(*s.w).value(qMakePair(232, -1));
    QVERIFY(row);
    auto* box = childOf<QDoubleSpinBox>(row);
    bringIntoView(*s.w, box);
    box->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, QStringLiteral("150"));
    QVERIFY(box->hasFocus());
    QPointer<QDoubleSpinBox> gone(box);
    s.w.reset();
    QVERIFY(gone.isNull());
}

QTEST_MAIN(tst_TypedValues)
#include "tst_typedvalues.moc"
