#include "mainwindow.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "listunsavedparams.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simunit.h"
#include "simwindow.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>

using Probe = MainWindowProbe;

Q_DECLARE_METATYPE(SimWindow::Registers)

// What the window holds after a full read, on the wire: the words the controller returned, and
// where one of the window's rules moves a value as it is read, that move as an unsaved change.
// A view that shows a value (a curve editor, the Dev Screen's box) writes it only when the user
// changes it there.
class tst_ValuesAsRead : public QObject
{
    Q_OBJECT

private slots:
    void cutoffMovedBySlider();
    void wordsKept_data();
    void wordsKept();
    void addressPicksWriteNothing();
    void devScreenBoxAfterRestore();
    void restoreIsOneState();
    void restoreOfWordsNotConverted();
    void assistGraphFollowsEdit();
    void sameWordsReadAlike();
    void ruleMoveShownAsReadGoesBack();
};

namespace {

// Rated 48 V: 4096 / 48 words per volt.
constexpr double wordsPerVolt = 40.96 * 100 / 48;

int word(double volts)
{
    return int(volts * wordsPerVolt + 0.5);
}

// The cut-off start at 53.9 V, below the regeneration start at 54.0 V by less than the 0.5 V the
// slider keeps between them.
const SimWindow::Registers unit = {{256, plainSupportedFirmware}, {70, 48},  {0, 100},
                                   {142, word(38)},   {141, 4599},  {194, 4608},
                                   {195, word(56)}};

QString unsavedLine(Corvane* device, int address)
{
    ListUnsavedParams list(device);
    const auto* text = list.findChild<QTextEdit*>(QStringLiteral("unsaved_list"));
    for (const QString& line : text->toPlainText().split(QLatin1Char('\n'))) {
        if (line.startsWith(QString::number(address) + QLatin1Char(' ')))
            return line.simplified();
    }
    return QString();
}

using Registers = SimWindow::Registers;

// The unit the window tests start from: rated 100 A at 48 V, 25 km/h, the cut-offs in order.
const Registers base = {{256, plainSupportedFirmware},
                        {70, 48},
                        {0, 100},
                        {71, 50},
                        {229, 6400},
                        {142, 3243},
                        {141, 3413},
                        {194, 4608},
                        {195, 4779}};
// A Kelvra V5 unit, whose temperature map is on: model code 7, BMS gain 1.
const Registers kelvraV5 = {{256, 5921}, {237, 0x0701}, {238, 77}, {19, 1024},
                            {70, 48},    {0, 100},      {71, 50},  {229, 6400},
                            {142, 3243}, {141, 3413},   {194, 4608}, {195, 4779}};

const QString settingsText = QStringLiteral("[General]\nfirstRun=false\ncommTimeout=60\n");

// The window on the unit, connected as the connection monitor connects it.
bool connectTo(SimWindow& s, const Registers& unit)
{
    s.boxes.allowMessages();
    return s.start(unit) && s.connect() && Probe::device(*s.w)->isValidated();
}

// The user selects a box's text, types the value and finishes with Return.
void typeInto(QAbstractSpinBox* box, const QString& text)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// The user types a value into the Dev Screen's box for the address.
void typeOnDevScreen(MainWindow& w, int address, double value)
{
    child<QSpinBox>(w, "addressInput")->setValue(address);
    child<QDoubleSpinBox>(w, "valueDisplay")->setValue(value);
}

} // namespace

void tst_ValuesAsRead::wordsKept_data()
{
    QTest::addColumn<Registers>("unit");
    QTest::addColumn<QList<int>>("kept");

    // Words finer than the decimals show: the editors place their nodes on the value shown.
    QTest::newRow("temperature map")
        << with(kelvraV5, {{93, 4097}, {94, 8195}, {95, 12291}, {96, 16389}, {97, 18000},
                           {98, 19000}})
        << QList<int>{93, 94, 95, 96, 97, 98};
    QTest::newRow("throttle map")
        << with(base, {{214, 4100}, {213, 14746}, {151, 820}, {152, 819}})
        << QList<int>{151, 152, 213, 214};
    // With no pole pairs the autostart speed has no scale: it cannot be converted.
    QTest::newRow("sensorless map, no pole pairs")
        << with(base, {{78, 0}, {108, 1000}, {109, 500}, {110, 200}})
        << QList<int>{78, 108, 109, 110};
    // 155's min of 1 A lies beyond its last word (scale 40.96 * 100 * 48 / 2 = 98304).
    QTest::newRow("min beyond the words") << with(base, {{73, 2}, {155, 1000}, {0, 200}})
                                          << QList<int>{155};
    // 155's min word (3) above its max word (2), and 71's min (30 A) above its max (1.25 A).
    QTest::newRow("min above max") << with(base, {{70, 28}, {73, 49864}, {0, 3}, {155, 3}})
                                   << QList<int>{71, 155};
    // A max of -1 A, below every word.
    QTest::newRow("max below the words") << with(base, {{73, 2000}, {0, 0}, {155, 1000}})
                                         << QList<int>{71, 155};
    // 142 too close below 141: the slider moves 142, and 141 keeps its word.
    QTest::newRow("cut-off pushed on reading")
        << with(base, {{70, 36}, {142, 2761}, {141, 2798}, {194, 2853}, {195, 3044}, {0, 84},
                       {71, 30}})
        << QList<int>{141, 194, 195};
}

// The read leaves the controller's words, unmarked; neither a Save nor Restore and a Save
// send them.
void tst_ValuesAsRead::wordsKept()
{
    QFETCH(Registers, unit);
    QFETCH(QList<int>, kept);

    SimWindow s(settingsText);
    QVERIFY(connectTo(s, unit));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);

    const auto check = [&](const char* when) {
        for (int address : kept) {
            const int word = wordIn(unit, address);
            const QString at = QStringLiteral("%1: %2").arg(when).arg(address);
            if (device->getParameter(address)->getRawValue() != word
                || device->getModifiedParameters().contains(address)
                || s.sim.registerValue(address) != quint16(word))
                return at + QStringLiteral(" holds %1 (%2), the unit %3, given %4")
                                .arg(device->getParameter(address)->getRawValue())
                                .arg(device->getModifiedParameters().contains(address)
                                         ? "marked"
                                         : "unmarked")
                                .arg(s.sim.registerValue(address))
                                .arg(word);
        }
        return QString();
    };
    QString why = check("read");
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(saveParameters(s));
    why = check("Save");
    QVERIFY2(why.isEmpty(), qPrintable(why));
    child<QPushButton>(w, "restore")->click();
    QVERIFY(saveParameters(s));
    why = check("Restore, Save");
    QVERIFY2(why.isEmpty(), qPrintable(why));
    for (int address : kept)
        QVERIFY2(!SimWindow::writes(s.sim.requests(), address), qPrintable(QString::number(address)));
}

// Picking an address on the Dev Screen shows its value and writes nothing, also a value that
// cannot be converted; a later edit of another register does not send it either.
void tst_ValuesAsRead::addressPicksWriteNothing()
{
    const Registers unit =
        with(base, {{214, 4100}, {213, 14746}, {176, 100}, {78, 0}, {108, 1000}});
    SimWindow s(settingsText);
    QVERIFY(connectTo(s, unit));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    // What the read moved (limits a register at 0 does not meet) stays as it is.
    QList<int> marked = device->getModifiedParameters().keys();

    for (int address : {214, 176, 108}) {
        child<QSpinBox>(w, "addressInput")->setValue(address);
        QCOMPARE(device->getParameter(address)->getRawValue(), wordIn(unit, address));
        QCOMPARE(device->getModifiedParameters().keys(), marked);
    }

    // Eight pole pairs: 108 can be converted now, and still holds the controller's word.
    typeOnDevScreen(w, 78, 8);
    marked << 78;
    std::sort(marked.begin(), marked.end());
    QCOMPARE(device->getModifiedParameters().keys(), marked);
    QVERIFY(saveParameters(s));
    QCOMPARE(s.sim.registerValue(78), quint16(8));
    for (int address : {214, 176, 108})
        QCOMPARE(s.sim.registerValue(address), quint16(wordIn(unit, address)));
    QVERIFY(!SimWindow::writes(s.sim.requests(), 108));
}

// The Dev Screen's box follows register 229 from the start; Restore puts back the first read's
// word, and the box showing it writes nothing.
void tst_ValuesAsRead::devScreenBoxAfterRestore()
{
    const Registers unit = with(base, {{229, 6500}});
    SimWindow s(settingsText);
    QVERIFY(connectTo(s, unit));
    MainWindow& w = *s.w;
    QCOMPARE(child<QSpinBox>(w, "addressInput")->value(), 229);

    auto* row = Probe::basicWidgets(w).value(qMakePair(229, -1));
    QVERIFY(row);
    row->findChild<QDoubleSpinBox*>()->setValue(30);
    QVERIFY(saveParameters(s));
    QCOMPARE(s.sim.registerValue(229), quint16(30 * 256));
    child<QPushButton>(w, "restore")->click();
    QVERIFY(saveParameters(s));
    QCOMPARE(s.sim.registerValue(229), quint16(6500));
    QVERIFY(Probe::device(w)->getModifiedParameters().isEmpty());
}

// Restore puts back every word of the first read before it judges a limit: 173's max of 5 A
// holds while bit 6 of 212 is set, whatever the addresses' order.
void tst_ValuesAsRead::restoreIsOneState()
{
    const Registers unit = with(base, {{212, 64}, {173, 300}});
    SimWindow s(settingsText);
    QVERIFY(connectTo(s, unit));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QCOMPARE(device->getParameter(173)->getRawValue(), 300);

    typeOnDevScreen(w, 212, 0);
    QCOMPARE(device->getParameter(173)->getRawValue(), 0);
    QVERIFY(saveParameters(s));
    QCOMPARE(s.sim.registerValue(212), quint16(0));
    QCOMPARE(s.sim.registerValue(173), quint16(0));

    child<QPushButton>(w, "restore")->click();
    QCOMPARE(device->getParameter(212)->getRawValue(), 64);
    QCOMPARE(device->getParameter(173)->getRawValue(), 300);
    QVERIFY(saveParameters(s));
    QCOMPARE(s.sim.registerValue(212), quint16(64));
    QCOMPARE(s.sim.registerValue(173), quint16(300));
}

// With a BMS gain of 0 the temperature points have no scale. The gain set, the map holds a
// point to 5 V; Restore puts the first read back, the points' words too, and Save writes them.
void tst_ValuesAsRead::restoreOfWordsNotConverted()
{
    const Registers unit = with(kelvraV5, {{19, 0}, {93, 30000}, {94, 900}, {95, 800},
                                           {96, 700}, {97, 600}, {98, 500}});
    SimWindow s(settingsText);
    QVERIFY(connectTo(s, unit));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(!device->getModifiedParameters().contains(93));

    // A gain of 1: 30000 / 4096 is 7.3 V, which the map holds to 5 V.
    typeOnDevScreen(w, 19, 1);
    QCOMPARE(device->getParameter(93)->getRawValue(), 5 * 4096);
    QVERIFY(saveParameters(s));
    QCOMPARE(s.sim.registerValue(93), quint16(5 * 4096));

    child<QPushButton>(w, "restore")->click();
    QVERIFY(saveParameters(s));
    for (int address : {19, 93, 94, 95, 96, 97, 98})
        QVERIFY2(s.sim.registerValue(address) == quint16(wordIn(unit, address)),
                 qPrintable(QStringLiteral("%1 holds %2").arg(address).arg(
                     s.sim.registerValue(address))));
    QVERIFY(device->getModifiedParameters().isEmpty());
}

// An edit of the low assist level moves the assist graph's nodes; the map's end, which the
// nodes show, keeps its word.
void tst_ValuesAsRead::assistGraphFollowsEdit()
{
    const Registers unit = with(base, {{176, 5000}, {122, 500}, {219, 1024}});
    SimWindow s(settingsText);
    QVERIFY(connectTo(s, unit));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);

    QList<int> marked = device->getModifiedParameters().keys();
    typeOnDevScreen(w, 219, 0.5);
    QCOMPARE(device->getParameter(219)->getRawValue(), 2048);
    QCOMPARE(device->getParameter(176)->getRawValue(), 5000);
    marked << 219;
    std::sort(marked.begin(), marked.end());
    QCOMPARE(device->getModifiedParameters().keys(), marked);
    QVERIFY(saveParameters(s));
    QCOMPARE(s.sim.registerValue(176), quint16(5000));
    QCOMPARE(s.sim.registerValue(219), quint16(2048));
}

// Two units holding the same words read alike, whatever the Dev Screen shows meanwhile: the
// throttle map moves the same values of both (a deadband of 4.78 V leaves no room between
// 0.38 V and 3.56 V).
void tst_ValuesAsRead::sameWordsReadAlike()
{
    const Registers throttle = {{214, 1556}, {213, 14582}, {151, 19579}, {152, 8025}};
    SimWindow s(settingsText);
    ControllerSim other;
    QVERIFY(s.startTwo(other, with(base, throttle + Registers{{238, 1}}),
                       with(base, throttle + Registers{{238, 2}})));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(s.connect());
    const auto held = [device] {
        QMap<int, int> words;
        for (int address : {151, 152, 213, 214})
            words.insert(address, device->getParameter(address)->getRawValue());
        return words;
    };
    const QMap<int, int> first = held();
    const QMap<int, int> given{{151, 19579}, {152, 8025}, {213, 14582}, {214, 1556}};
    QVERIFY(first != given);

    child<QSpinBox>(w, "addressInput")->setValue(152);
    QVERIFY(s.connect(&other));
    QCOMPARE(held(), first);
}

// With no power limit the battery current has no scale (40.96 * 100 * 48 / 73). A power limit
// holds the controller's 0 A to the 1 A minimum, a marked move; without one again that move
// shows nothing and goes back to the controller's word, so that the next limit holds the
// controller's word, not the earlier move: 48 W gives 4096 words per A, and 1 A goes out.
void tst_ValuesAsRead::ruleMoveShownAsReadGoesBack()
{
    const Registers unit = with(base, {{73, 0}, {155, 0}});
    SimWindow s(settingsText);
    QVERIFY(connectTo(s, unit));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    auto* power = Probe::basicWidgets(w).value(qMakePair(73, -1))->findChild<QDoubleSpinBox*>();
    QVERIFY(power->isVisible() && power->isEnabled());
    QVERIFY(!device->getModifiedParameters().contains(155));

    // 24 W: 8192 words per A.
    typeInto(power, QStringLiteral("24"));
    QCOMPARE(device->getParameter(73)->getRawValue(), 24);
    QCOMPARE(device->getParameter(155)->getRawValue(), 8192);
    QVERIFY(device->getModifiedParameters().contains(155));

    typeInto(power, QStringLiteral("0"));
    QCOMPARE(device->getParameter(155)->getRawValue(), 0);
    QVERIFY(!device->getModifiedParameters().contains(155));

    typeInto(power, QStringLiteral("48"));
    QCOMPARE(device->getParameter(155)->getRawValue(), 4096);
    QVERIFY(device->getModifiedParameters().contains(155));
    QVERIFY(saveParameters(s));
    QCOMPARE(s.sim.registerValue(73), quint16(48));
    QCOMPARE(s.sim.registerValue(155), quint16(4096));
}

void tst_ValuesAsRead::cutoffMovedBySlider()
{
    SimWindow s(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=60\n"));
    QVERIFY(s.start(unit));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(s.connect());
    QVERIFY(device->isValidated());

    // The slider keeps the start 0.5 V below 54.0 V: 53.5 V, the user's change now, not the
    // controller's value.
    const int moved = word(53.5);
    QCOMPARE(device->getParameter(141)->getRawValue(), moved);
    QCOMPARE(device->getConfirmedValues().value(141), 4599);
    QVERIFY(device->getModifiedParameters().contains(141));
    auto* label = Probe::basicWidgets(w).value(qMakePair(141, -1))->findChild<QLabel*>();
    QVERIFY(label->text().endsWith(QLatin1String("**")));
    QCOMPARE(unsavedLine(device, 141),
             QStringLiteral("141 Low Voltage Cutoff (Start) 53.9 ---> 53.5 V"));
    int first = 0;
    QVERIFY(device->getFirstReadValue(141, first));
    QCOMPARE(first, 4599);
    // Nothing went to the controller for it.
    QVERIFY(!SimWindow::writes(s.sim.requests(), 141));
    QCOMPARE(s.sim.registerValue(141), quint16(4599));

    // Restore puts back the controller's word; the slider moves it again, and marks it again.
    child<QPushButton>(w, "restore")->click();
    QCOMPARE(device->getParameter(141)->getRawValue(), moved);
    QVERIFY(device->getModifiedParameters().contains(141));
    QVERIFY(label->text().endsWith(QLatin1String("**")));
    QVERIFY(!SimWindow::writes(s.sim.requests(), 141));

    // A Save writes it.
    QSignalSpy flashed(Probe::com(w), &CorvaneCom::flashSaveComplete);
    child<QPushButton>(w, "saveParamsBasic")->click();
    QVERIFY(s.waitFor([&] { return flashed.count() > 0; }, QStringLiteral("the flash save")));
    s.settle();
    QCOMPARE(s.sim.registerValue(141), quint16(moved));
    QVERIFY(!device->getModifiedParameters().contains(141));
    QVERIFY(!label->text().endsWith(QLatin1String("**")));
}

QTEST_MAIN(tst_ValuesAsRead)
#include "tst_valuesasread.moc"
