#include "mainwindow.h"

#include "autotunewizard.h"
#include "commtimeoutadjust.h"
#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "customparameteredit.h"
#include "dialogseam.h"
#include "dictionarywords.h"
#include "dynamicautotune.h"
#include "exchangewait.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simunit.h"
#include "simwindow.h"
#include "staticautotune.h"
#include "windowgestures.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>
#include <QtTest>

#include <cmath>

using Probe = MainWindowProbe;
using Registers = SimWindow::Registers;

// A technician's hand on the boxes of every window: a number is read as it is written, with a
// point or a comma, in any locale; an edit the window's close or Escape abandons is gone, while
// Return, Tab, a click on another control, an arrow, a step button and Save take it; Ctrl+Z
// undoes the whole edit; and the autotune wizard's boxes keep the tabs' typing rules. Judged by
// the words the simulated controller receives and holds.
class tst_HandTyping : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void numberAsWritten_data();
    void numberAsWritten();
    // One part a locale: together they run longer than a loaded machine gives one test.
    void typedOrPastedNumberWithPoint_data() { numberTable("C"); }
    void typedOrPastedNumberWithPoint() { typedOrPastedNumber(); }
    void typedOrPastedNumberWithComma_data() { numberTable("de_DE"); }
    void typedOrPastedNumberWithComma() { typedOrPastedNumber(); }
    void wholeNumberBoxRefusesSeparators_data();
    void wholeNumberBoxRefusesSeparators();
    void abandonedEditIsNotTaken_data();
    void abandonedEditIsNotTaken();
    void windowGoesWhileDialogIsTyped_data();
    void windowGoesWhileDialogIsTyped();
    void endedEditIsTaken_data();
    void endedEditIsTaken();
    void undoUndoesTheEdit_data();
    void undoUndoesTheEdit();
    void wizardKeepsTheTypingRules_data();
    void wizardKeepsTheTypingRules();

private:
    static void numberTable(const char* locale);
    void typedOrPastedNumber();
};

namespace {

constexpr int ratedCurrent = 0;
constexpr int ratedVoltage = 70;
constexpr int phaseCurrent = 71;
constexpr int kv = 72;
constexpr int ratedPower = 73;
constexpr int polePairs = 78;
constexpr int injectionCurrent = 106;
constexpr int spinupTime = 109;
constexpr int maxBatteryCurrent = 155;
constexpr int wheelDiameter = 227;
constexpr int maximumSpeed = 229;

// Rated 52 V, 100 A and 1000 W, 50 A phase current, a Kv of 10.00 RPM/V, 10 pole pairs, a
// Hall-sensor motor at rest that spins when the controller's discovery runs it. 10.0 A from the
// battery (212.992 words an ampere), an injection current of 10.0 A (81.92 words an ampere), a
// 26.0 inch wheel, 25.0 km/h.
const Registers unit = {
    {256, plainSupportedFirmware}, {238, 1111}, {ratedVoltage, 52}, {ratedCurrent, 100},
    {ratedPower, 1000}, {phaseCurrent, 50}, {kv, 520}, {polePairs, 10},
    {maxBatteryCurrent, 2130}, {injectionCurrent, 820}, {wheelDiameter, 660},
    {maximumSpeed, 6400}, {77, 1}, {spinupTime, 3000}, {263, 300}, {282, 64}, {283, 64},
    {284, 64}, {440, 15}, {441, 2}, {442, 4}, {443, 3}, {444, 0}, {445, 1}, {446, 5}, {447, 15},
    {460, 24599}, {462, 12 * 52}};

const QString settingsText = QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n");

// Where the box stands: a row of the Basic Setup tab, the Dev Screen, the custom parameter page,
// the wizard's first page, the wizard's failed spinning test page, the Communication
// Preferences (whose Communication Timeout is no register: address is -1).
enum Place { TabRow, DevScreen, CustomPage, WizardFirstPage, WizardFaultPage, Preferences };

const DictionaryWords& dictionary()
{
    static const DictionaryWords words(QStringLiteral(":/VUZ.json"));
    return words;
}

// The word the controller stores for a value within the limits: the scale the dictionary
// gives, times the value, halves up.
int wordFor(ControllerSim& sim, int address, double value)
{
    const DictionaryWords::Words words = sim.registerValues(0, 512);
    return int(std::floor(dictionary().scale(address, words) * value + 0.5));
}

QString shownText(ControllerSim& sim, int address, const QDoubleSpinBox* box)
{
    const DictionaryWords::Words words = sim.registerValues(0, 512);
    const double shown = dictionary().display(address, sim.registerValue(address), words);
    return box->locale().toString(shown, 'f', dictionary().entry(address).decimals);
}

// The user clicks into the box and selects its number.
void clickInto(QAbstractSpinBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(box->hasFocus());
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
}

void typeInto(QAbstractSpinBox* box, const QString& text)
{
    clickInto(box);
    QTest::keyClicks(box, text);
}

// The window takes the keyboard, so that a click gives focus.
bool activated(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window)
        && QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 10000);
}

// The user opens the wizard from its button, as the window runs it, and it takes the keyboard.
QPointer<AutotuneWizard> openWizard(MainWindow& w)
{
    QPointer<AutotuneWizard> wizard;
    DialogSeam::setRunner([&wizard](QDialog* dialog) {
        wizard = qobject_cast<AutotuneWizard*>(dialog);
        dialog->show();
        return int(QDialog::Accepted);
    });
    auto* launcher = child<QPushButton>(w, "autotuneWizard");
    if (!launcher->isEnabled())
        return nullptr;
    QTest::mouseClick(launcher, Qt::LeftButton);
    if (!wizard || !QTest::qWaitForWindowExposed(wizard))
        return nullptr;
    return activated(wizard) ? wizard : nullptr;
}

void clickFrameButton(AutotuneWizard* wizard, const char* name)
{
    auto* button = wizard->findChild<QPushButton*>(QLatin1String(name));
    QVERIFY(button && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

// Next to the spinning test, whose motor spins and then finds a fault raised: the failed
// spinning test page with its rows.
bool toFaultPage(SimWindow& s, AutotuneWizard* wizard)
{
    if (!s.sim.setDiscoveryPolls(0))
        return false;
    clickFrameButton(wizard, "next");
    clickFrameButton(wizard, "next");
    DynamicAutotune* test = wizard->dynamicTest();
    bool ended = false;
    const auto end = QObject::connect(test, &DynamicAutotune::stopLog, wizard,
                                      [&ended] { ended = true; });
    const auto fault = QObject::connect(Probe::com(*s.w), &CorvaneCom::comSuccess, test,
                                        [&s, test] {
                                            if (test->currentStep() == 10)
                                                s.sim.setRegister(258, 0x0002);
                                        });
    auto* launch = wizard->currentPage()->findChild<QPushButton*>(QStringLiteral("launch"));
    if (!launch || !launch->isEnabled())
        return false;
    QTest::mouseClick(launch, Qt::LeftButton);
    const bool done = QTest::qWaitFor([&] { return ended && !wizard->isTestRunning(); }, 60000);
    QObject::disconnect(end);
    QObject::disconnect(fault);
    // The fault is gone by the time the user acts on the page.
    return done && wizard->currentPageType() == int(AutotuneWizard::MotionFaultErrorPage)
        && s.sim.setRegister(258, 0) && s.settle();
}

QDoubleSpinBox* faultPageBox(AutotuneWizard* wizard, int address)
{
    for (QWidget* row : wizard->currentPage()->findChildren<QWidget*>()) {
        if (row->property("address").toInt() == address)
            return row->findChild<QDoubleSpinBox*>();
    }
    return nullptr;
}

QDoubleSpinBox* tabRowBox(MainWindow& w, int address)
{
    QWidget* row = Probe::basicWidgets(w).value(qMakePair(address, -1));
    if (!row)
        return nullptr;
    auto* box = row->findChild<QDoubleSpinBox*>();
    bringIntoView(w, box);
    return box;
}

QDoubleSpinBox* devScreenBox(MainWindow& w, int address)
{
    showTab(w, Probe::devScreenTabIndex(w));
    auto* addressInput = child<QSpinBox>(w, "addressInput");
    typeInto(addressInput, QString::number(address));
    QTest::keyClick(addressInput, Qt::Key_Return);
    return addressInput->value() == address ? child<QDoubleSpinBox>(w, "valueDisplay") : nullptr;
}

// The page from its menu item, holding rows of the registers, which takes the keyboard.
CustomParameterEdit* openCustomPage(MainWindow& w, const QList<int>& addresses)
{
    // The window the menu is in has the keyboard as the page opens.
    if (!activated(&w))
        return nullptr;
    child<QAction>(w, "editParameter")->trigger();
    CustomParameterEdit* page = Probe::customParameterEdit(w);
    if (!QTest::qWaitForWindowExposed(page))
        return nullptr;
    QList<QPair<int, int>> picked;
    for (int address : addresses)
        picked << qMakePair(address, -1);
    // What the picker hands the page for the entries chosen.
    page->addSelectedParameters(picked);
    // New rows on a shown page show with the events that follow.
    QCoreApplication::processEvents();
    return activated(page) ? page : nullptr;
}

QDoubleSpinBox* customPageBox(CustomParameterEdit* page, int address)
{
    const QString caption = QStringLiteral("Addr: %1").arg(address);
    for (QLabel* label : page->findChildren<QLabel*>(QStringLiteral("addr"))) {
        if (label->text() == caption)
            return label->parentWidget()->findChild<QDoubleSpinBox*>(QStringLiteral("value"));
    }
    return nullptr;
}

// What the window system sends when a window's close button is clicked.
void clickCloseButton(QWidget* window)
{
    QCloseEvent close;
    QCoreApplication::sendEvent(window->windowHandle(), &close);
}

// Waits for the save that a click started, and for the line to fall quiet after it.
bool saved(SimWindow& s, QSignalSpy& flashed)
{
    return waitOnExchange(Probe::com(*s.w), &s.sim, [&flashed] { return flashed.count() > 0; },
                          QStringLiteral("the Save's flash save"))
        && s.markerAnswered();
}

// A full read of the unit, as a unit's return brings one, ended.
bool readAll(SimWindow& s)
{
    QSignalSpy ended(Probe::com(*s.w), &CorvaneCom::readAllComplete);
    Probe::com(*s.w)->readAll();
    return s.waitFor([&] { return ended.count() > 0; }, QStringLiteral("the full read"))
        && s.settle();
}

// The box of the place and register, and its window open where it has one.
struct Opened
{
    QDoubleSpinBox* box = nullptr;
    QPointer<AutotuneWizard> wizard;
    CustomParameterEdit* page = nullptr;
    QPointer<CommTimeoutAdjust> preferences;
    QSpinBox* timeBox = nullptr;
    // The box of the place, whichever kind it is.
    QAbstractSpinBox* any() const
    {
        return box ? static_cast<QAbstractSpinBox*>(box) : timeBox;
    }
};

// The Communication Preferences from their menu item, which take the keyboard.
QPointer<CommTimeoutAdjust> openPreferences(MainWindow& w)
{
    if (!activated(&w))
        return nullptr;
    child<QAction>(w, "actionPreferences")->trigger();
    QPointer<CommTimeoutAdjust> dialog;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<CommTimeoutAdjust*>(top); d && d->isVisible())
            dialog = d;
    }
    if (!dialog || !QTest::qWaitForWindowExposed(dialog))
        return nullptr;
    return activated(dialog) ? dialog : nullptr;
}

Opened openAt(SimWindow& s, Place place, const QList<int>& addresses)
{
    MainWindow& w = *s.w;
    Opened o;
    const int address = addresses.first();
    switch (place) {
    case TabRow:
        o.box = tabRowBox(w, address);
        break;
    case DevScreen:
        o.box = devScreenBox(w, address);
        break;
    case CustomPage:
        o.page = openCustomPage(w, addresses);
        o.box = o.page ? customPageBox(o.page, address) : nullptr;
        break;
    case WizardFirstPage:
        o.wizard = openWizard(w);
        if (o.wizard)
            o.box = o.wizard->currentPage()->findChild<QDoubleSpinBox*>(QStringLiteral("KvInput"));
        break;
    case WizardFaultPage:
        o.wizard = openWizard(w);
        if (o.wizard && toFaultPage(s, o.wizard))
            o.box = faultPageBox(o.wizard, address);
        break;
    case Preferences:
        o.preferences = openPreferences(w);
        if (o.preferences)
            o.timeBox = o.preferences->findChild<QSpinBox*>(QStringLiteral("timeBox"));
        break;
    }
    return o;
}

// Saves what the box's window holds, as the user saves it there: Save Parameters on the tabs
// and the Dev Screen, the page's Save, the failed spinning test page's Save Values; the wizard's
// first page is finished (Next to the end, Finish) and the window's Save Parameters sends it.
bool saveFrom(SimWindow& s, Place place, Opened& o)
{
    QSignalSpy flashed(Probe::com(*s.w), &CorvaneCom::flashSaveComplete);
    switch (place) {
    case TabRow:
    case DevScreen:
        return saveParameters(s);
    case CustomPage:
        QTest::mouseClick(o.page->findChild<QPushButton*>(QStringLiteral("write")),
                          Qt::LeftButton);
        return saved(s, flashed);
    case WizardFaultPage:
        QTest::mouseClick(o.wizard->currentPage()->findChild<QPushButton*>(
                              QStringLiteral("saveValues")),
                          Qt::LeftButton);
        return saved(s, flashed);
    case WizardFirstPage:
        for (int page = 0; page < 4 && o.wizard; ++page)
            clickFrameButton(o.wizard, "next");
        if (!QTest::qWaitFor([&] { return o.wizard.isNull(); }, 10000))
            return false;
        return saveParameters(s);
    case Preferences: {
        auto* buttons = o.preferences->findChild<QDialogButtonBox*>();
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return QTest::qWaitFor([&] { return o.preferences.isNull(); }, 10000)
            && s.markerAnswered();
    }
    }
    return false;
}

} // namespace

void tst_HandTyping::cleanup()
{
    DialogSeam::setRunner({});
    QLocale::setDefault(QLocale::c());
}

// Both ways of writing a decimal typed into one box of each kind, under the C locale and a
// decimal-comma locale: each means the value written, on the wire.
void tst_HandTyping::numberAsWritten_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("address");
    // The value typed, first with a comma, then with a point (or the other way round).
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    QStringList locales = {QStringLiteral("C"), QStringLiteral("de_DE")};
    // Run where the system's own locale writes a decimal comma: that locale as the program
    // finds it, too.
    if (QLocale::system().decimalPoint() != QLatin1Char('.'))
        locales << QStringLiteral("system");
    for (const QString& locale : qAsConst(locales)) {
        const auto row = [locale](const char* what) -> QTestData& {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(locale, what)))
                << locale;
        };
        row("Max Battery Current on the Basic Setup tab")
            << int(TabRow) << maxBatteryCurrent << QStringLiteral("9,6") << QStringLiteral("9.4");
        row("Maximum Speed on the Dev Screen")
            << int(DevScreen) << maximumSpeed << QStringLiteral("28,5") << QStringLiteral("27.5");
        row("Wheel Diameter on the custom page")
            << int(CustomPage) << wheelDiameter << QStringLiteral("26.5") << QStringLiteral("27,5");
        row("the wizard's Kv") << int(WizardFirstPage) << kv << QStringLiteral("12,5")
                               << QStringLiteral("12.25");
        row("Autostart Injection Current on the wizard's failed spinning test page")
            << int(WizardFaultPage) << injectionCurrent << QStringLiteral("9,5")
            << QStringLiteral("8.5");
    }
}

void tst_HandTyping::numberAsWritten()
{
    QFETCH(QString, locale);
    QFETCH(int, place);
    QFETCH(int, address);
    QFETCH(QString, first);
    QFETCH(QString, second);

    const QLocale written = locale == QLatin1String("system") ? QLocale::system() : QLocale(locale);
    QLocale::setDefault(written);
    QVERIFY(dictionary().isLoaded());
    SimWindow s(settingsText);
    QVERIFY(connectActive(s, unit));

    for (const QString& typed : {first, second}) {
        Opened o = openAt(s, Place(place), {address});
        QVERIFY(o.box && o.box->isVisible() && o.box->isEnabled() && !o.box->isReadOnly());
        QCOMPARE(o.box->locale().decimalPoint(), written.decimalPoint());
        // The number as written.
        QString written = QString(typed).replace(QLatin1Char(','), QLatin1Char('.'));
        const double value = written.toDouble();
        const int expected = wordFor(s.sim, address, value);
        typeInto(o.box, typed);
        // While typed the box shows the number with the locale's own decimal point.
        QCOMPARE(o.box->cleanText(),
                 written.replace(QLatin1Char('.'), o.box->locale().decimalPoint()));
        const int page = o.wizard ? o.wizard->currentPageType() : -1;
        QTest::keyClick(o.box, Qt::Key_Return);
        QCOMPARE(o.box->value(), value);
        // Return ends the edit and nothing else: no button of the wizard is pressed.
        if (o.wizard)
            QCOMPARE(o.wizard->currentPageType(), page);
        QVERIFY(saveFrom(s, Place(place), o));
        QCOMPARE(int(s.sim.registerValue(address)), expected);
        if (o.wizard) {
            clickFrameButton(o.wizard, "cancel");
            QVERIFY(QTest::qWaitFor([&] { return o.wizard.isNull(); }, 10000));
        }
        if (o.page)
            o.page->hide();
    }
}

namespace {

enum Entering { Typed, Pasted };
enum EditEnd { EndByReturn, EndByEscape };

// One form of a number a hand may type or paste, written for a box from a number of its own
// (n, which the box takes) and its unit.
struct TypedForm
{
    const char* name;
    // The text, "N" standing for the number and "U" for the unit.
    const char* text;
    // The value the text means in a box of decimals and in one of no decimals, relative to n
    // (n + offset), or refused.
    bool decimalTakes;
    double decimalOffset;
    bool wholeTakes;
};

const TypedForm numberForms[] = {
    {"a decimal comma", "N,5", true, 0.5, false},
    {"a decimal point", "N.5", true, 0.5, false},
    {"a whole number", "N", true, 0, true},
    {"a sign", "+N", true, 0, true},
    {"the unit as shown", "N U", true, 0, true},
    {"the unit run into the number", "NU", true, 0, true},
    {"a thousands point", "1.500", false, 0, false},
    {"a thousands comma", "1,500", false, 0, false},
    {"a second mark", "N,5.5", false, 0, false},
    {"a space inside", "N 5", false, 0, false},
    {"an exponent", "1e2", false, 0, false},
    {"another letter", "Nx", false, 0, false},
    {"spaces around", " N ", false, 0, false},
    {"one decimal too many", "N,D", false, 0, false},
};

// A box of each kind, with a number it takes.
struct NumberBox
{
    const char* name;
    Place place;
    int address;
    int n;
};

const NumberBox numberBoxes[] = {
    {"Max Battery Current on the Basic Setup tab", TabRow, maxBatteryCurrent, 12},
    {"Max Power Limit on the Basic Setup tab", TabRow, ratedPower, 1200},
    {"Maximum Speed on the Dev Screen", DevScreen, maximumSpeed, 30},
    {"Max Power Limit on the custom page", CustomPage, ratedPower, 1200},
    {"the wizard's Kv", WizardFirstPage, kv, 12},
    {"Autostart Injection Current on the failed spinning test page", WizardFaultPage,
     injectionCurrent, 9},
    {"the Communication Timeout of the Preferences", Preferences, -1, 250},
};

// The box's text for the form: its number, its unit as the box shows it, and as many digits
// after a mark as the box takes, and one more.
QString formText(const TypedForm& form, const QAbstractSpinBox* box, int n)
{
    QString unit, suffix;
    int decimals = 0;
    if (const auto* d = qobject_cast<const QDoubleSpinBox*>(box)) {
        suffix = d->suffix();
        decimals = d->decimals();
    } else if (const auto* i = qobject_cast<const QSpinBox*>(box)) {
        suffix = i->suffix();
    }
    unit = suffix.section(QLatin1Char('('), 0, 0).trimmed();
    QString text = QString::fromLatin1(form.text);
    text.replace(QLatin1String("N,D"), QStringLiteral("N,") + QString(decimals + 1, '3'));
    text.replace(QLatin1Char('N'), QString::number(n));
    text.replace(QLatin1Char('U'), unit);
    return text;
}

// Saves what the box's window holds where anything changed; the Preferences are closed by
// Return already. Where nothing changed, nothing is sent, and the line falls quiet.
bool saveIfChanged(SimWindow& s, Place place, Opened& o)
{
    if (place == Preferences)
        return QTest::qWaitFor([&] { return o.preferences.isNull(); }, 10000)
            && s.markerAnswered();
    if (MainWindowProbe::device(*s.w)->getModifiedParameters().isEmpty())
        return s.markerAnswered();
    return saveFrom(s, place, o);
}

// The box of the place, opened again where its window closed.
bool reopened(SimWindow& s, Place place, int address, Opened& o)
{
    const bool gone = (place == WizardFirstPage && o.wizard.isNull())
        || (place == Preferences && o.preferences.isNull()) || !o.any();
    if (gone)
        o = openAt(s, place, {address});
    QAbstractSpinBox* box = o.any();
    return box && box->isVisible() && box->isEnabled() && !box->isReadOnly();
}

} // namespace

// Every form of a number, typed or pasted with Ctrl+V into a box of each kind, in the C locale
// and a decimal-comma one: a sign, digits, one decimal mark where the box has decimals (a point
// or a comma) and the unit are read as written; anything else is refused whole, at once: the
// box shows the value it had, and nothing is written. Escape abandons a typed edit in the main
// window's boxes, whatever ends the edit after it. Judged by the words the controller receives
// (or the time-out the engine waits), each form in turn in one window.
void tst_HandTyping::numberTable(const char* locale)
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("ending");

    for (const NumberBox& box : numberBoxes) {
        QTest::newRow(qPrintable(QStringLiteral("%1, %2")
                                     .arg(QLatin1String(locale), QLatin1String(box.name))))
            << QString::fromLatin1(locale) << int(box.place) << box.address << box.n
            << int(EndByReturn);
    }
    // A value typed and abandoned by Escape, then a click on another box and Save.
    for (const NumberBox& box : numberBoxes) {
        if (box.place != TabRow && box.place != DevScreen)
            continue;
        QTest::newRow(qPrintable(QStringLiteral("%1, %2, Escape")
                                     .arg(QLatin1String(locale), QLatin1String(box.name))))
            << QString::fromLatin1(locale) << int(box.place) << box.address << box.n
            << int(EndByEscape);
    }
}

void tst_HandTyping::typedOrPastedNumber()
{
    QFETCH(QString, locale);
    QFETCH(int, place);
    QFETCH(int, address);
    QFETCH(int, n);
    QFETCH(int, ending);

    QLocale::setDefault(QLocale(locale));
    SimWindow s(settingsText);
    QVERIFY(connectActive(s, unit));
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    Opened o;
    QStringList wrong;

    for (const TypedForm& form : numberForms) {
        for (Entering entering : {Typed, Pasted}) {
            // Escape is tried on a number the box would take, typed.
            if (ending == EndByEscape
                && (QLatin1String(form.text) != QLatin1String("N") || entering == Pasted))
                continue;
            QVERIFY(reopened(s, Place(place), address, o));
            QPointer<QAbstractSpinBox> box = o.any();
            QCOMPARE(box->locale().decimalPoint(), QLocale(locale).decimalPoint());
            const bool decimals = o.box && o.box->decimals() > 0;
            const QString text = formText(form, box, n);
            const bool takes =
                ending == EndByReturn && (decimals ? form.decimalTakes : form.wholeTakes);
            const double value = n + (decimals ? form.decimalOffset : 0);
            const QString before = box->text();
            const int word = address >= 0 ? int(s.sim.registerValue(address)) : 0;
            const int expected = address >= 0 && takes ? wordFor(s.sim, address, value) : word;
            const int timeout = com->getTimeout();
            s.sim.clearLog();

            clickInto(box);
            if (entering == Typed) {
                QTest::keyClicks(box, text);
            } else {
                QApplication::clipboard()->setText(text);
                QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
            }
            QStringList seen;
            // Refused at once, whole: no part of the text stays.
            if (!takes && ending == EndByReturn && box->text() != before)
                seen << QStringLiteral("shows \"%1\" once entered").arg(box->text());
            QTest::keyClick(box, ending == EndByEscape ? Qt::Key_Escape : Qt::Key_Return);
            if (!takes && box && box->text() != before)
                seen << QStringLiteral("shows \"%1\" after the key").arg(box->text());
            if (ending == EndByEscape) {
                // A click on another box: the focus leaves, and takes nothing.
                QAbstractSpinBox* other = place == DevScreen
                    ? static_cast<QAbstractSpinBox*>(child<QSpinBox>(w, "addressInput"))
                    : tabRowBox(w, address == ratedPower ? maxBatteryCurrent : ratedPower);
                QVERIFY(other);
                QTest::mouseClick(other, Qt::LeftButton);
                QVERIFY(other->hasFocus());
            }
            QVERIFY(saveIfChanged(s, Place(place), o));
            if (address < 0) {
                if (com->getTimeout() != (takes ? n : timeout))
                    seen << QStringLiteral("time-out %1 ms").arg(com->getTimeout());
            } else {
                if (int(s.sim.registerValue(address)) != expected)
                    seen << QStringLiteral("stored %1 (not %2)")
                                .arg(s.sim.registerValue(address))
                                .arg(expected);
                if (!takes && SimWindow::writes(s.sim.requests(), address))
                    seen << QStringLiteral("written");
            }
            const QString meant = takes ? QStringLiteral("taken")
                : ending == EndByEscape     ? QStringLiteral("abandoned")
                                            : QStringLiteral("refused");
            if (!seen.isEmpty())
                wrong << QStringLiteral("%1 \"%2\" %3 (%4): %5")
                             .arg(QLatin1String(form.name), text,
                                  entering == Typed ? QStringLiteral("typed")
                                                    : QStringLiteral("pasted"),
                                  meant, seen.join(QStringLiteral(", ")));
        }
    }
    if (o.wizard) {
        clickFrameButton(o.wizard, "cancel");
        QVERIFY(QTest::qWaitFor([&] { return o.wizard.isNull(); }, 10000));
    }
    if (o.page)
        o.page->hide();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

// The Dev Screen's register address, a whole number: a point or a comma typed into it refuses
// the text whole as it is typed, so the box shows the address it had, and takes it: no digit
// typed after the mark joins those before it.
void tst_HandTyping::wholeNumberBoxRefusesSeparators_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("typed");
    for (const char* locale : {"C", "de_DE"}) {
        for (const char* typed : {"2,29", "2.29"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(locale, typed)))
                << QString::fromLatin1(locale) << QString::fromLatin1(typed);
    }
}

void tst_HandTyping::wholeNumberBoxRefusesSeparators()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QLocale::setDefault(QLocale(locale));
    SimWindow s(settingsText);
    QVERIFY(connectActive(s, unit));
    MainWindow& w = *s.w;
    QVERIFY(devScreenBox(w, wheelDiameter));
    auto* addressInput = child<QSpinBox>(w, "addressInput");
    typeInto(addressInput, typed);
    QCOMPARE(addressInput->cleanText(), QString::number(wheelDiameter));
    QTest::keyClick(addressInput, Qt::Key_Return);
    QCOMPARE(addressInput->value(), wheelDiameter);
    QCOMPARE(child<QLineEdit>(w, "name")->text(),
             Probe::device(w)->getParameter(wheelDiameter)->getName());
}

enum Closing { CloseButton, EscapeKey };

// A window closed or cancelled while a box holds typed text that nothing took: the value stays
// as it was, in the window, in the unsaved marks and on the wire.
void tst_HandTyping::abandonedEditIsNotTaken_data()
{
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("closing");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("typed");

    QTest::newRow("the wizard's Kv, its close button")
        << int(WizardFirstPage) << int(CloseButton) << kv << QStringLiteral("20");
    // Once a test ran, the wizard leaves what its pages hold: only the abandoned text is gone.
    QTest::newRow("the failed spinning test page, its close button")
        << int(WizardFaultPage) << int(CloseButton) << spinupTime << QStringLiteral("4000");
    QTest::newRow("the failed spinning test page, Escape")
        << int(WizardFaultPage) << int(EscapeKey) << spinupTime << QStringLiteral("4000");
    QTest::newRow("the custom page, Escape")
        << int(CustomPage) << int(EscapeKey) << wheelDiameter << QStringLiteral("27.5");
    QTest::newRow("the custom page, its close button")
        << int(CustomPage) << int(CloseButton) << wheelDiameter << QStringLiteral("27.5");
}

void tst_HandTyping::abandonedEditIsNotTaken()
{
    QFETCH(int, place);
    QFETCH(int, closing);
    QFETCH(int, address);
    QFETCH(QString, typed);

    SimWindow s(settingsText);
    QVERIFY(connectActive(s, unit));
    Corvane* device = Probe::device(*s.w);
    Opened o = openAt(s, Place(place), {address});
    QVERIFY(o.box);
    const int word = s.sim.registerValue(address);
    const QString shown = o.box->text();
    QCOMPARE(device->getParameter(address)->getRawValue(), word);

    typeInto(o.box, typed);
    QWidget* window = o.box->window();
    if (closing == CloseButton)
        clickCloseButton(window);
    else
        QTest::keyClick(o.box, Qt::Key_Escape);
    QVERIFY(!window->isVisible() || o.wizard.isNull());
    if (o.wizard)
        QVERIFY(QTest::qWaitFor([&] { return o.wizard.isNull(); }, 10000));
    QCoreApplication::processEvents();

    QCOMPARE(device->getParameter(address)->getRawValue(), word);
    QVERIFY(!device->getModifiedParameters().contains(address));
    if (o.page) {
        // Opened again, the page shows the value as it was.
        QCOMPARE(openCustomPage(*s.w, {address}), o.page);
        QCOMPARE(o.box->text(), shown);
    }
    QVERIFY(saveParameters(s));
    QCOMPARE(int(s.sim.registerValue(address)), word);
}

// The window goes (the program ends) while a box of the custom page or the wizard holds typed
// text: the edit goes with it, and nothing reaches into the window on its way.
void tst_HandTyping::windowGoesWhileDialogIsTyped_data()
{
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("address");
    QTest::newRow("the custom page") << int(CustomPage) << wheelDiameter;
    QTest::newRow("the wizard") << int(WizardFirstPage) << kv;
}

void tst_HandTyping::windowGoesWhileDialogIsTyped()
{
    QFETCH(int, place);
    QFETCH(int, address);
    SimWindow s(settingsText);
    QVERIFY(connectActive(s, unit));
    Opened o = openAt(s, Place(place), {address});
    QVERIFY(o.box);
    typeInto(o.box, QStringLiteral("27.5"));
    QPointer<QDoubleSpinBox> gone(o.box);
    s.w.reset();
    QVERIFY(gone.isNull());
}

enum Ending { ReturnKey, TabKey, ClickOnAnotherBox, UpArrow, StepButton, SaveButton };

// The ways of ending an edit that the user means as taking it take it, on the page that closes.
void tst_HandTyping::endedEditIsTaken_data()
{
    QTest::addColumn<int>("ending");
    // The value the box holds once the edit ends.
    QTest::addColumn<double>("taken");

    // The typed 27.5 inch, a step of 0.1 added by an arrow or a step button.
    QTest::newRow("Return") << int(ReturnKey) << 27.5;
    QTest::newRow("Tab") << int(TabKey) << 27.5;
    QTest::newRow("a click on another row's box") << int(ClickOnAnotherBox) << 27.5;
    QTest::newRow("the up arrow") << int(UpArrow) << 27.6;
    QTest::newRow("the up step button") << int(StepButton) << 27.6;
    QTest::newRow("Save") << int(SaveButton) << 27.5;
}

void tst_HandTyping::endedEditIsTaken()
{
    QFETCH(int, ending);
    QFETCH(double, taken);

    SimWindow s(settingsText);
    QVERIFY(connectActive(s, unit));
    Opened o = openAt(s, CustomPage, {wheelDiameter, maximumSpeed});
    QVERIFY(o.box);
    const int expected = wordFor(s.sim, wheelDiameter, taken);
    typeInto(o.box, QStringLiteral("27.5"));
    switch (ending) {
    case ReturnKey:
        QTest::keyClick(o.box, Qt::Key_Return);
        break;
    case TabKey:
        QTest::keyClick(o.box, Qt::Key_Tab);
        break;
    case ClickOnAnotherBox: {
        QDoubleSpinBox* other = customPageBox(o.page, maximumSpeed);
        QVERIFY(other);
        QTest::mouseClick(other, Qt::LeftButton);
        QVERIFY(other->hasFocus());
        break;
    }
    case UpArrow:
        QTest::keyClick(o.box, Qt::Key_Up);
        break;
    case StepButton: {
        QStyleOptionSpinBox option;
        option.initFrom(o.box);
        option.subControls = QStyle::SC_SpinBoxUp;
        option.buttonSymbols = o.box->buttonSymbols();
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        const QRect up = o.box->style()->subControlRect(QStyle::CC_SpinBox, &option,
                                                        QStyle::SC_SpinBoxUp, o.box);
        QVERIFY(!up.isEmpty());
        QTest::mouseClick(o.box, Qt::LeftButton, {}, up.center());
        break;
    }
    case SaveButton:
        break;
    }
    // The page closed by Escape after the edit's end, or saved by its button straight away.
    if (ending != SaveButton) {
        QCOMPARE(o.box->value(), taken);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!o.page->isVisible());
        QCOMPARE(openCustomPage(*s.w, {wheelDiameter, maximumSpeed}), o.page);
    }
    QVERIFY(saveFrom(s, CustomPage, o));
    QCOMPARE(int(s.sim.registerValue(wheelDiameter)), expected);
    QCOMPARE(int(s.sim.registerValue(maximumSpeed)), wordIn(unit, maximumSpeed));
}

// Ctrl+Z in a box takes the whole typed edit back to the value before it: Return then sends
// nothing, and the box takes a new edit as before.
void tst_HandTyping::undoUndoesTheEdit_data()
{
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("address");
    // A full read, with a new word for the register, ends while the box is typed into.
    QTest::addColumn<int>("readMeanwhile");

    QTest::newRow("Max Battery Current on the Basic Setup tab") << int(TabRow) << maxBatteryCurrent
                                                                << -1;
    QTest::newRow("Max Battery Current, a read meanwhile")
        << int(TabRow) << maxBatteryCurrent << 2300;
    QTest::newRow("Maximum Speed on the Dev Screen") << int(DevScreen) << maximumSpeed << -1;
    QTest::newRow("Wheel Diameter on the custom page") << int(CustomPage) << wheelDiameter << -1;
    QTest::newRow("the wizard's Kv") << int(WizardFirstPage) << kv << -1;
}

void tst_HandTyping::undoUndoesTheEdit()
{
    QFETCH(int, place);
    QFETCH(int, address);
    QFETCH(int, readMeanwhile);

    SimWindow s(settingsText);
    QVERIFY(connectActive(s, unit));
    Corvane* device = Probe::device(*s.w);
    Opened o = openAt(s, Place(place), {address});
    QVERIFY(o.box);
    const QString before = o.box->cleanText();

    // The whole text selected as a hand does, by a triple click, and typed over.
    QLineEdit* edit = o.box->findChild<QLineEdit*>();
    QTest::mouseClick(edit, Qt::LeftButton);
    QVERIFY(o.box->hasFocus());
    QTest::mouseDClick(edit, Qt::LeftButton);
    QTest::mouseClick(edit, Qt::LeftButton);
    QCOMPARE(edit->selectedText(), edit->text());
    QTest::keyClicks(o.box, QStringLiteral("20"));
    QCOMPARE(o.box->cleanText(), QStringLiteral("20"));
    if (readMeanwhile >= 0) {
        QVERIFY(s.sim.setRegister(address, quint16(readMeanwhile)));
        QVERIFY(readAll(s));
        QVERIFY(o.box->hasFocus());
        QCOMPARE(o.box->cleanText(), QStringLiteral("20"));
    }
    const int word = s.sim.registerValue(address);
    QTest::keyClick(o.box, Qt::Key_Z, Qt::ControlModifier);
    // The value the box showed before the edit, or the one read meanwhile.
    QCOMPARE(o.box->cleanText(), readMeanwhile >= 0 ? shownText(s.sim, address, o.box) : before);
    QTest::keyClick(o.box, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(o.box, Qt::Key_Return);
    QTest::keyClick(o.box, Qt::Key_Tab);
    QCOMPARE(device->getParameter(address)->getRawValue(), word);
    QVERIFY(!device->getModifiedParameters().contains(address));

    // A new edit after the undo is typed and taken as any.
    typeInto(o.box, QStringLiteral("15"));
    QTest::keyClick(o.box, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClicks(o.box, QStringLiteral("14"));
    QTest::keyClick(o.box, Qt::Key_Return);
    const int expected = wordFor(s.sim, address, 14);
    QVERIFY(saveFrom(s, Place(place), o));
    QCOMPARE(int(s.sim.registerValue(address)), expected);
}

enum WizardRule { TypedAgainEndsTyping, ReadHeldBack, TrackingOff, FinerWordKept };

// The wizard's boxes, on its first page and on its failed spinning test page, type as the
// tabs' boxes do.
void tst_HandTyping::wizardKeepsTheTypingRules_data()
{
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("rule");
    QTest::addColumn<int>("address");

    // The box's own value typed again and Return: a read that follows shows in the box, and
    // the focus leaving sends nothing.
    QTest::newRow("the first page, Kv typed again unchanged, then a read")
        << int(WizardFirstPage) << int(TypedAgainEndsTyping) << kv;
    QTest::newRow("the failed spinning test page, typed again unchanged, then a read")
        << int(WizardFaultPage) << int(TypedAgainEndsTyping) << injectionCurrent;
    // A read that ends part way through the typing leaves the typed text, "." and all.
    QTest::newRow("the first page, a read while Kv is typed")
        << int(WizardFirstPage) << int(ReadHeldBack) << kv;
    QTest::newRow("the failed spinning test page, a read while typed")
        << int(WizardFaultPage) << int(ReadHeldBack) << injectionCurrent;
    // The keys reach nothing until the edit ends.
    QTest::newRow("the failed spinning test page, the keys before the edit's end")
        << int(WizardFaultPage) << int(TrackingOff) << spinupTime;
    // The box's shown value typed while a read brings a word finer than it shows: the edit's
    // end keeps that word.
    QTest::newRow("the failed spinning test page, a finer word read while its value is typed")
        << int(WizardFaultPage) << int(FinerWordKept) << injectionCurrent;
}

void tst_HandTyping::wizardKeepsTheTypingRules()
{
    QFETCH(int, place);
    QFETCH(int, rule);
    QFETCH(int, address);

    SimWindow s(settingsText);
    QVERIFY(connectActive(s, unit));
    Corvane* device = Probe::device(*s.w);
    Opened o = openAt(s, Place(place), {address});
    QVERIFY(o.box);
    const int word = s.sim.registerValue(address);

    switch (rule) {
    case TypedAgainEndsTyping: {
        typeInto(o.box, o.box->cleanText());
        QTest::keyClick(o.box, Qt::Key_Return);
        // The controller's word changes, by 8 % of the value, and is read.
        const int moved = word + word / 12;
        QVERIFY(s.sim.setRegister(address, quint16(moved)));
        QVERIFY(readAll(s));
        QCOMPARE(o.box->cleanText(), shownText(s.sim, address, o.box));
        QTest::keyClick(o.box, Qt::Key_Tab);
        QCOMPARE(device->getParameter(address)->getRawValue(), moved);
        QVERIFY(!device->getModifiedParameters().contains(address));
        QVERIFY(saveFrom(s, Place(place), o));
        QCOMPARE(int(s.sim.registerValue(address)), moved);
        break;
    }
    case ReadHeldBack: {
        typeInto(o.box, QStringLiteral("12."));
        QVERIFY(s.sim.setRegister(address, quint16(word + word / 12)));
        QVERIFY(readAll(s));
        QCOMPARE(o.box->cleanText(), QStringLiteral("12."));
        QTest::keyClicks(o.box, QStringLiteral("5"));
        QTest::keyClick(o.box, Qt::Key_Return);
        const int expected = wordFor(s.sim, address, 12.5);
        QVERIFY(saveFrom(s, Place(place), o));
        QCOMPARE(int(s.sim.registerValue(address)), expected);
        break;
    }
    case TrackingOff: {
        typeInto(o.box, QStringLiteral("4000"));
        // Nothing is changed yet.
        QCOMPARE(device->getParameter(address)->getRawValue(), word);
        QVERIFY(!device->getModifiedParameters().contains(address));
        QTest::keyClick(o.box, Qt::Key_Return);
        QVERIFY(device->getModifiedParameters().contains(address));
        QVERIFY(saveFrom(s, Place(place), o));
        QCOMPARE(int(s.sim.registerValue(address)), 4000);
        break;
    }
    case FinerWordKept: {
        const QString shown = o.box->cleanText();
        // A word that shows as the box's value but is not the word that value is stored as.
        const DictionaryWords::Words words = s.sim.registerValues(0, 512);
        const int typedWord = wordFor(s.sim, address, o.box->value());
        int finer = -1;
        for (int c = typedWord - 20; c <= typedWord + 20 && finer < 0; ++c) {
            if (c != typedWord && c != word
                && dictionary().display(address, c, words) == o.box->value())
                finer = c;
        }
        QVERIFY(finer >= 0);
        typeInto(o.box, shown);
        QVERIFY(s.sim.setRegister(address, quint16(finer)));
        QVERIFY(readAll(s));
        QCOMPARE(shownText(s.sim, address, o.box), shown);
        QTest::keyClick(o.box, Qt::Key_Return);
        QTest::keyClick(o.box, Qt::Key_Tab);
        QCOMPARE(device->getParameter(address)->getRawValue(), finer);
        QVERIFY(!device->getModifiedParameters().contains(address));
        QVERIFY(saveParameters(s));
        QCOMPARE(int(s.sim.registerValue(address)), finer);
        break;
    }
    }
}

QTEST_MAIN(tst_HandTyping)
#include "tst_handtyping.moc"
