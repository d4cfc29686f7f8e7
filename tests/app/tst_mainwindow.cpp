/*
 * Runs a real MainWindow under Qt Test and checks its start-up state, parameter rows, marks for
 * unsaved changes, port list and sizes. The tests set up a working directory and a UiSeamScript
 * before the window exists, and most then call startAsProgram before checking anything. Form
 * widgets are found by object name, and the objects the window holds are reached through
 * MainWindowProbe. Value tests work in both directions: they edit a widget and read the Parameter
 * behind it, or set the Parameter and read the widgets. Each test builds its own window, so edits
 * made in one do not carry into the next through it.
 */
#include "mainwindow.h"

#include "assistlevelchart.h"
#include "customparameteredit.h"
#include "dashboardplot.h"
#include "draggabletooltipmanager.h"
#include "firmwareupdater.h"
#include "halltable.h"
#include "pasdeviceloader.h"
#include "serialportlistener.h"
#include "xmltranslator.h"

#include "bitvector.h"
#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "enumparameter.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simunit.h"
#include "simwindow.h"
#include "uiseamscript.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using Probe = MainWindowProbe;

// Qt Test runs the private slots as test functions in the order declared here. A slot whose name
// ends in _data is not a test itself: it fills the table for the slot with the same stem, which
// then runs once per row.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void constructionState();
    void leftoversOfACutWriteRemoved();
    void rowCounts();
    void ownedObjects();
    void closedWindowLeavesNothingRunning();
    void dashboardStartsWithThreeGraphs();
    void presetListsAndEditors();
    void communicationSettings_data();
    void communicationSettings();
    void savedTimeoutOutlivesFullRead();
    void bitRowSetsOneBitAndMarks();
    void sharedRegisterMarkedOnBothTabs();
    void noMarksBeforeValidation();
    void labelReservesRoomForMark();
    void enumRowItems();
    void unknownEnumValueNotWrittenBack();
    void outOfRangeValueShownNotClamped();
    void spinRowLimits_data();
    void spinRowLimits();
    void portListNewestOnTop();
    void topStripFollowsWidth();
    void startupSizeFitsScreen_data();
    void startupSizeFitsScreen();
    void noDownloadWhenNotFirstRun();
};

namespace {

// Confirms what the model holds now as the controller's values, as a finished full read does.
void validateModel(Corvane* device)
{
    // Tests that expect unsaved marks call this helper first. noMarksBeforeValidation leaves it
    // out and sees no mark for the same kind of edit.
    device->setValidated(true);
    // Held in a local so that cbegin and cend are sure to belong to the same container.
    const auto parameters = device->getParameters();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        device->confirmDeviceValue(it.key());
}

// Looks only at the row's direct children, so a label nested deeper inside the row's editor is not
// taken for its caption. A missing row or label gives a placeholder text rather than a null
// dereference, and a check that expects the trailing ** then fails on it.
QString labelText(const MainWindow& w, const char* rowName)
{
    QWidget* row = child<QWidget>(w, rowName);
    QLabel* label = row ? row->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    return label ? label->text() : QStringLiteral("<no label>");
}

} // namespace

// A run that ended half-way through a settings write left the earlier bytes under a second
// name, the check's copy and the link the change went through: the next start removes them,
// and nothing else.
void tst_MainWindow::leftoversOfACutWriteRemoved()
{
    // Has to come before the files are made and the window is built, since both use the resources
    // directory by a relative path.
    WindowWorkDir work;
    // All three share the prefix .preferences.ini. but differ in their endings, so the removal has
    // to recognise the kept, check and lock forms.
    const QStringList left = {".preferences.ini.3fa2c91b.kept", ".preferences.ini.77e0.check.ini",
                              ".preferences.ini.5c1d.through.ini.lock"};
    // Near misses: notes.kept has the ending without the prefix, and .other.ini.1.kept has the
    // same shape but belongs to another settings file.
    const QStringList kept = {"preferences.ini", "notes.kept", ".other.ini.1.kept"};
    // mid(1) skips preferences.ini, because opening it with WriteOnly would truncate the settings
    // to nothing.
    for (const QString& name : left + kept.mid(1)) {
        QFile f(QStringLiteral("resources/") + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The links a change was made through: one to the file, one whose file is gone.
    QVERIFY(QFile::link(QStringLiteral("preferences.ini"),
                        QStringLiteral("resources/.preferences.ini.5c1d.through.ini")));
    // QFile::exists follows links and reports false for one whose target is gone, so a clean-up
    // that asked it first would leave this link behind.
    QVERIFY(QFile::link(QStringLiteral("gone.ini"),
                        QStringLiteral("resources/.preferences.ini.9.through.ini")));
    UiSeamScript boxes;
    // Construction alone has to do the removal; startAsProgram is not called in this test.
    MainWindow w;
    // Hidden is needed for the names that start with a dot, and System for a link whose target is
    // missing. Without System, the dangling link could survive and the test would not see it.
    QStringList now =
        QDir(QStringLiteral("resources")).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QStringList expected = kept;
    // Both lists are sorted by the same comparison, since the order entryList returns need not
    // match that of a plain QStringList sort.
    now.sort();
    expected.sort();
    QCOMPARE(now, expected);
}

void tst_MainWindow::constructionState()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);

    auto* tabs = child<QTabWidget>(w, "tabWidget");
    QVERIFY(tabs);
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    // The spaces around Basic Setup are part of the caption and of the comparison.
    QCOMPARE(titles, (QStringList{QStringLiteral("   Basic Setup   "),
                                  QStringLiteral("Advanced Setup"), QStringLiteral("Temperature"),
                                  QStringLiteral("Dashboard"), QStringLiteral("Dev Screen")}));
    QCOMPARE(tabs->indexOf(child<QWidget>(w, "pasScreen")), -1);
    QCOMPARE(Probe::pasTab(w), child<QWidget>(w, "pasScreen"));
    // Both indexes are 3 without a clash, because the pedal assist page is outside the tab widget
    // at start: the titles above put Dashboard at 3 and Dev Screen at 4. Inserting the page at 3
    // would push those two to 4 and 5.
    QCOMPARE(Probe::pasTabIndex(w), 3);
    QCOMPARE(Probe::dashboardTabIndex(w), 3);
    QCOMPARE(Probe::devScreenTabIndex(w), 4);
    QCOMPARE(tabs->tabText(Probe::dashboardTabIndex(w)), QStringLiteral("Dashboard"));
    QCOMPARE(tabs->tabText(Probe::devScreenTabIndex(w)), QStringLiteral("Dev Screen"));

    // The menu's action is asked because a QMenu is itself a popup and reports not visible until
    // opened, whether or not its entry is shown.
    QVERIFY(!child<QMenu>(w, "menuFWVersion")->menuAction()->isVisible());
    for (const char* name : {"restore", "restoreAdvanced", "restoreTemperature",
                             "restorePedalAssist"})
        QVERIFY2(!child<QPushButton>(w, name)->isEnabled(), name);
    QCOMPARE(child<QSpinBox>(w, "addressInput")->value(), 229);
    QCOMPARE(child<QSpinBox>(w, "FWVersDisplay")->prefix(), QStringLiteral("v"));
    QVERIFY(!child<QAction>(w, "checkForUpdates")->isEnabled());
    QVERIFY(!child<QAction>(w, "factory_Mode")->isChecked());
    QCOMPARE(child<QPushButton>(w, "dashboardStartStopButton")->text(),
             QStringLiteral("Start Graph"));

    auto* replyView = child<QPlainTextEdit>(w, "replyText");
    QVERIFY(replyView->isReadOnly());
    // Once the limit is reached the document drops its oldest blocks, which keeps a long session's
    // log bounded.
    QCOMPARE(replyView->document()->maximumBlockCount(), 10000);

    QCOMPARE(Probe::serialPortLabel(w)->text(), QStringLiteral("Serial Port:"));
    QVERIFY(Probe::serialPortLabel(w)->toolTip().startsWith(
        QStringLiteral("<p>You must select the communications port")));
    QCOMPARE(Probe::portSelector(w)->toolTip(), Probe::serialPortLabel(w)->toolTip());
    QVERIFY(Probe::statusLabel(w)->text().isEmpty());
    QCOMPARE(Probe::statusLabel(w)->font().pointSize(), 13);
    QVERIFY(!Probe::logoLabel(w)->pixmap(Qt::ReturnByValue).isNull());
    // The entry none stays last, below whatever ports the machine has, so this holds on machines
    // with and without serial ports.
    QCOMPARE(Probe::portSelector(w)->itemText(Probe::portSelector(w)->count() - 1),
             QStringLiteral("none"));
    // The engine must hold the name that the selector shows, even though no one has picked an
    // entry yet.
    QCOMPARE(Probe::com(w)->getPortName(), Probe::portSelector(w)->currentText());
    QVERIFY(!Probe::connectionTimer(w));
    QCOMPARE(boxes.messages().size(), 0);
}

// The counts are exact on purpose: a row added to the form, or one lost while rows are collected,
// shows up here, and the number must be changed along with the form.
void tst_MainWindow::rowCounts()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    QCOMPARE(Probe::basicWidgets(w).size(), 35);
    QCOMPARE(Probe::advancedWidgets(w).size(), 23);
    QCOMPARE(Probe::temperatureWidgets(w).size(), 20);
    QCOMPARE(Probe::pedalAssistWidgets(w).size(), 35);
    QCOMPARE(Probe::dashboardWidgets(w).size(), 28);
    // The dashboard row whose address the form gives as text is collected as a number.
    QCOMPARE(Probe::dashboardWidgets(w).value(qMakePair(327, 7)), child<QWidget>(w, "widget_42"));
    // The keys pair a register address with a bit number: reverseEnable sits under 212 and 1, the
    // same bit that bitRowSetsOneBitAndMarks toggles.
    QCOMPARE(Probe::basicWidgets(w).value(qMakePair(212, 1)), child<QWidget>(w, "reverseEnable"));
}

// The parent decides who deletes an object. Those parented to the window go with it as QObject
// children, while those with a null parent need another way to be freed, which
// closedWindowLeavesNothingRunning checks for three of them.
void tst_MainWindow::ownedObjects()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    QObject* window = &w;
    // The objects the window keeps, with the parent each has (null: none).
    const QList<QPair<QObject*, QObject*>> owned = {
        {Probe::customParameterEdit(w), window},
        {Probe::xmlTranslator(w), window},
        {Probe::dashboardPlot(w), window},
        {Probe::firmwareUpdater(w), window},
        {Probe::pasDeviceLoader(w), window},
        {Probe::levelChart(w), window},
        {Probe::hallTable(w), window},
        {Probe::tooltipManager(w), nullptr},
        {Probe::device(w), nullptr},
        {Probe::com(w), nullptr},
        {Probe::portListener(w), nullptr},
    };
    for (int i = 0; i < owned.size(); ++i) {
        // The failure message is the position in the list above, counted from 0.
        QVERIFY2(owned.at(i).first, qPrintable(QString::number(i)));
        QCOMPARE(owned.at(i).first->parent(), owned.at(i).second);
    }
    QCOMPARE(Probe::couplingCount(w), 7);
}

// A window that is gone must not leave its port watcher listing the system's ports every
// second, nor its engine and model behind.
void tst_MainWindow::closedWindowLeavesNothingRunning()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    // Held by pointer so that the window can be destroyed in the middle of the test.
    auto window = std::make_unique<MainWindow>();
    startAsProgram(*window);
    // A QPointer turns null when its object is deleted, so it can still be tested after the window
    // is gone.
    QPointer<SerialPortListener> listener = Probe::portListener(*window);
    QPointer<CorvaneCom> com = Probe::com(*window);
    QPointer<Corvane> device = Probe::device(*window);
    int polls = 0;
    // Replaces the listing of real ports with a counter that reports no ports, so that each poll
    // becomes visible to the test.
    listener->setPortProvider([&polls] {
        ++polls;
        return QList<SerialPortEntry>();
    });
    // Proves that polling is running before the window goes; otherwise the equal counts at the end
    // would hold for a listener that had not started.
    QTRY_VERIFY_WITH_TIMEOUT(polls > 0, 30000);

    window.reset();
    // Still there while the window's children are being destroyed.
    QVERIFY(listener && com && device);
    // Objects released with deleteLater go when their DeferredDelete event is handled. The test
    // function has not returned to an event loop, so those events are sent by hand, and the null
    // receiver means for all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!listener);
    QVERIFY(!com);
    QVERIFY(!device);
    const int pollsAtClose = polls;
    // Longer than the one-second polling interval, so a surviving listener would raise the count
    // at least once.
    QTest::qWait(1500);
    QCOMPARE(polls, pollsAtClose);
}

void tst_MainWindow::dashboardStartsWithThreeGraphs()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    DashboardPlot* plot = Probe::dashboardPlot(w);
    QVERIFY(plot->graphOf(263));
    QVERIFY(plot->graphOf(265));
    QVERIFY(plot->graphOf(266));
    // Going by the item texts read from comboBox_3 below, index 0 is Don't Plot and index 2 is
    // Right Axis, so this graph starts on the right axis and the next two use the remaining
    // choice.
    QCOMPARE(child<QComboBox>(w, "comboBox_10")->currentIndex(), 2);
    QCOMPARE(child<QComboBox>(w, "comboBox_7")->currentIndex(), 1);
    QCOMPARE(child<QComboBox>(w, "comboBox_2")->currentIndex(), 1);
    QCOMPARE(child<QComboBox>(w, "comboBox_3")->currentIndex(), 0);
    // A register without a graph, so the checks above cannot pass merely because graphOf answers
    // for every address.
    QVERIFY(!plot->graphOf(259));
    QCOMPARE(child<QComboBox>(w, "comboBox_3")->itemText(0), QStringLiteral("Don't Plot"));
    QCOMPARE(child<QComboBox>(w, "comboBox_3")->itemText(2), QStringLiteral("Right Axis"));
}

// The pedal-sensor presets at construction; the curve editors and temperature presets when
// the program starts its window.
void tst_MainWindow::presetListsAndEditors()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    QCOMPARE(child<QComboBox>(w, "pedal_assist_type")->itemText(0), QStringLiteral(" "));
    auto* levels = child<QComboBox>(w, "numAssistLevels");
    QCOMPARE(levels->count(), 3);
    QCOMPARE(levels->currentText(), QStringLiteral("5"));

    auto* temperaturePresets = child<QComboBox>(w, "comboBox_tempSensorType");
    // More than one entry means that there are real presets ahead of the closing Current Values
    // item.
    QVERIFY(temperaturePresets->count() > 1);
    QCOMPARE(temperaturePresets->itemText(temperaturePresets->count() - 1),
             QStringLiteral("Current Values"));
    auto* slider = child<QSlider>(w, "rpmSlider");
    QCOMPARE(slider->maximum(), 750);
    QCOMPARE(slider->value(), 300);
    QCOMPARE(child<QLabel>(w, "rpmSliderDisplay")->text(), QStringLiteral("300"));
}

void tst_MainWindow::communicationSettings_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("baud");
    // Both values differ from the fallbacks in the next row, so a window that ignored the saved
    // settings would fail here.
    QTest::newRow("saved") << "[General]\nfirstRun=false\ncommTimeout=250\ncommBaudrate=57600\n"
                           << 250 << 57600;
    QTest::newRow("missing keys") << "[General]\nfirstRun=false\n" << 100 << 115200;
}

void tst_MainWindow::communicationSettings()
{
    QFETCH(QString, settings);
    QFETCH(int, timeout);
    QFETCH(int, baud);
    // The settings must be in place before the window is constructed.
    WindowWorkDir work(settings);
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    QCOMPARE(Probe::com(w)->getTimeout(), timeout);
    QCOMPARE(Probe::com(w)->getBaudRate(), baud);
}

// The engine puts its reply timer back to the base after every sequence: the saved time-out
// must be that base.
void tst_MainWindow::savedTimeoutOutlivesFullRead()
{
    // 250 differs from 100, the value used when the key is missing, so a reset to the built-in
    // time-out would be noticed.
    SimWindow s(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=250\n"));
    s.boxes.allowMessages();
    QVERIFY(s.start());
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    // Connected before readAll starts, so the completion signal cannot be missed.
    QSignalSpy done(com, &CorvaneCom::readAllComplete);
    com->readAll();
    QVERIFY(s.waitFor([&] { return done.count() > 0; }, QStringLiteral("the full read")));
    QCOMPARE(com->getTimeout(), 250);
    // A finished full read sets the same flag that validateModel sets by hand in the tests without
    // a simulated controller.
    QVERIFY(Probe::device(w)->isValidated());
}

void tst_MainWindow::bitRowSetsOneBitAndMarks()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    Corvane* device = Probe::device(w);
    validateModel(device);
    const int before = device->getParameter(212)->getRawValue();
    auto* temperatureSensing = child<QCheckBox>(w, "TempSensingBox");
    const bool sensingBefore = temperatureSensing->isChecked();

    // Relies on bit 1 being clear at start: setChecked with the current state emits no signal, so
    // nothing would be written and the unsaved count would stay 0.
    child<QCheckBox>(w, "checkBoxReverseEnable")->setChecked(true);

    // Only bit 1 may change. A register holding binary 0101, for example, must become 0111, not
    // 0010.
    QCOMPARE(device->getParameter(212)->getRawValue(), before | (1 << 1));
    QCOMPARE(temperatureSensing->isChecked(), sensingBefore);
    // One edit changes the caption of all five save buttons, not just the one on the edited tab.
    for (const char* name : {"saveParamsBasic", "saveParamsAdvanced", "saveParamsTemperature",
                             "saveParamsPedalAssist", "writeAllDev"})
        QCOMPARE(child<QPushButton>(w, name)->text(), QStringLiteral("**Save Parameters"));
    QCOMPARE(child<QSpinBox>(w, "numUnsaved")->value(), 1);
    QVERIFY(labelText(w, "reverseEnable").endsWith(QStringLiteral("**")));
    // This row and the next must stay unmarked, which shows that the mark goes to the edited row
    // and not to every row.
    QVERIFY(!labelText(w, "horizontalWidget_3").endsWith(QStringLiteral("**")));
    QVERIFY(!labelText(w, "widget_87").endsWith(QStringLiteral("**")));

    // Unchecking brings back the controller's value: no mark, the captions go back.
    child<QCheckBox>(w, "checkBoxReverseEnable")->setChecked(false);
    QCOMPARE(device->getParameter(212)->getRawValue(), before);
    QVERIFY(!labelText(w, "reverseEnable").endsWith(QStringLiteral("**")));
    QCOMPARE(child<QPushButton>(w, "writeAllDev")->text(), QStringLiteral("Save Parameters"));
    QCOMPARE(child<QSpinBox>(w, "numUnsaved")->value(), 0);
}

void tst_MainWindow::sharedRegisterMarkedOnBothTabs()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    Corvane* device = Probe::device(w);
    validateModel(device);
    auto* pasPower = child<QDoubleSpinBox>(w, "highAssistPowerTorqueThrottleSpinbox");
    // Moves relative to the current value so that the box really changes and emits its signal,
    // whatever register 73 starts with.
    pasPower->setValue(pasPower->value() + 50);

    QCOMPARE(device->getParameter(73)->getValue(), pasPower->value());
    // Despite its name this is an editable spin box, the second editor of register 73. It has to
    // follow the model when the other box is edited.
    QCOMPARE(child<QDoubleSpinBox>(w, "ratedMotorPowerLabel")->value(), pasPower->value());
    QVERIFY(labelText(w, "ratedMotorPowerWidget").endsWith(QStringLiteral("**")));
    QVERIFY(labelText(w, "widget_84").endsWith(QStringLiteral("**")));
    // Dashboard rows never carry the mark.
    for (QWidget* row : Probe::dashboardWidgets(w))
        QVERIFY(!row->findChild<QLabel*>()->text().endsWith(QStringLiteral("**")));
}

void tst_MainWindow::noMarksBeforeValidation()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    child<QCheckBox>(w, "checkBoxReverseEnable")->setChecked(true);
    // The edit does reach the register; what is missing without validation is only the mark.
    QVERIFY(Probe::device(w)->getParameter(212)->getRawValue() & (1 << 1));
    QVERIFY(!labelText(w, "reverseEnable").endsWith(QStringLiteral("**")));
    QCOMPARE(child<QPushButton>(w, "saveParamsBasic")->text(), QStringLiteral("Save Parameters"));
}

// The label's minimum width already fits its text plus the two asterisks, so a mark can appear
// without widening the label and shifting the row.
void tst_MainWindow::labelReservesRoomForMark()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    for (const ParameterRowMap* rows : {&Probe::basicWidgets(w), &Probe::temperatureWidgets(w)}) {
        for (QWidget* row : *rows) {
            auto* label = row->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
            QVERIFY(label);
            const QString name = Probe::device(w)
                                     ->getParameter(row->property("address").toInt())
                                     ->getName();
            // Measures the marked text with a throwaway label in the same font, since the font
            // decides the width.
            QLabel probe(label->text() + QStringLiteral("**"));
            probe.setFont(label->font());
            QCOMPARE(label->minimumWidth(), probe.sizeHint().width());
            // Rows for a single bit carry their own caption, because several of them can share one
            // register; rows for a whole register must show the parameter's name.
            if (!row->property("bit").isValid())
                QCOMPARE(label->text(), name);
        }
    }
}

void tst_MainWindow::enumRowItems()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    auto* list = child<QComboBox>(w, "comboBox");  // register 77
    auto* parameter = Probe::device(w)->getParameter(77);
    // Relies on register 77 being an EnumParameter, the type that offers getEnumDefs.
    const QMap<int, QString>* texts = dynamic_cast<EnumParameter*>(parameter)->getEnumDefs();
    QVERIFY(texts && !texts->isEmpty());
    QCOMPARE(list->count(), texts->size());
    int i = 0;
    // QMap iterates in ascending key order, so item i must belong to the i-th smallest key. The
    // key is compared through the item data because keys need not equal positions.
    for (auto it = texts->cbegin(); it != texts->cend(); ++it, ++i) {
        QCOMPARE(list->itemData(i).toInt(), it.key());
        // Without units the key is shown in front, so key 2 with the text Fast reads [2] Fast.
        // With units the key is left out and the units are appended directly to the text.
        const QString expected =
            parameter->getUnits().isEmpty()
                ? QStringLiteral("[%1] %2").arg(it.key()).arg(it.value())
                : it.value() + parameter->getUnits();
        QCOMPARE(list->itemText(i), expected);
    }

    // Choosing an item sets the register; the model's value selects the item.
    const int lastKey = texts->lastKey();
    // The last item stands for the largest key, because the items follow the map's order.
    list->setCurrentIndex(list->count() - 1);
    QCOMPARE(parameter->getRawValue(), lastKey);
    parameter->setRawValue(texts->firstKey());
    QCOMPARE(list->currentIndex(), 0);
}

void tst_MainWindow::unknownEnumValueNotWrittenBack()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    Corvane* device = Probe::device(w);
    auto* list = child<QComboBox>(w, "comboBox");
    Parameter* parameter = device->getParameter(77);
    const QMap<int, QString>* texts = dynamic_cast<EnumParameter*>(parameter)->getEnumDefs();
    int unknown = 0;
    // Finds the smallest non-negative number that is not a key: keys 0, 1 and 3 give 2, and keys
    // 0, 1 and 2 give 3.
    while (texts->contains(unknown))
        ++unknown;
    // Validated first, so that a value written back by the window would count as a modification
    // and show in the last check.
    validateModel(device);
    parameter->setRawValue(unknown);
    device->confirmDeviceValue(77);
    // Index -1 means no selection. Had the window fallen back to a listed item and stored its key,
    // the raw value would no longer be the unknown number.
    QCOMPARE(list->currentIndex(), -1);
    QCOMPARE(parameter->getRawValue(), unknown);
    QVERIFY(!device->getModifiedParameters().contains(77));
}

void tst_MainWindow::outOfRangeValueShownNotClamped()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    Corvane* device = Probe::device(w);
    validateModel(device);
    Parameter* power = device->getParameter(73);
    // QDoubleSpinBox clamps setValue to its range. If that happened here, its change signal could
    // carry the clamped number back into register 73 and mark it as modified.
    power->setRawValue(12000);
    device->confirmDeviceValue(73);
    QCOMPARE(power->getRawValue(), 12000);
    QVERIFY(!device->getModifiedParameters().contains(73));
    QCOMPARE(child<QDoubleSpinBox>(w, "ratedMotorPowerLabel")->value(), 12000.0);
    // The second editor of the same register must show the full value as well, not just the first.
    QCOMPARE(child<QDoubleSpinBox>(w, "highAssistPowerTorqueThrottleSpinbox")->value(), 12000.0);
    QVERIFY(!labelText(w, "ratedMotorPowerWidget").endsWith(QStringLiteral("**")));
}

void tst_MainWindow::spinRowLimits_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("address");
    QTest::newRow("Kv") << "KvValue" << 72;
    QTest::newRow("wheel") << "doubleSpinBox_32" << 227;
    QTest::newRow("motor temperature") << "motor_temperature" << 261;
}

void tst_MainWindow::spinRowLimits()
{
    QFETCH(QString, box);
    QFETCH(int, address);
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    auto* spin = w.findChild<QDoubleSpinBox*>(box);
    QVERIFY(spin);
    Parameter* parameter = Probe::device(w)->getParameter(address);
    QCOMPARE(spin->maximum(), 9999.0);
    // A signed register gets a range that mirrors the maximum. For an unsigned one the test asks
    // only for a higher minimum and does not pin the bound.
    if (parameter->isSigned())
        QCOMPARE(spin->minimum(), -9999.0);
    else
        QVERIFY(spin->minimum() > -9999.0);
    QCOMPARE(spin->decimals(), parameter->getDecimals());
    QCOMPARE(spin->singleStep(), parameter->getSingleStep());
    QCOMPARE(spin->suffix(), QLatin1Char(' ') + parameter->getUnits());
    // The rows are given the monospaced reply font, but the program's style sheet puts its
    // sans family on every widget, so that is what the boxes show.
    QCOMPARE(spin->font().family(), QStringLiteral("Liberation Sans"));
}

void tst_MainWindow::portListNewestOnTop()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    QComboBox* ports = Probe::portSelector(w);
    // Later counts are relative to this one, because the machine's own ports are in the list too.
    const int before = ports->count();
    w.addPortToDropdown(SerialPortEntry(QStringLiteral("ttyUSB7")));
    QCOMPARE(ports->count(), before + 1);
    QCOMPARE(ports->currentIndex(), 0);
    QCOMPARE(ports->currentText(), QStringLiteral("ttyUSB7"));
    // A newly added port is selected at once and handed to the engine, without any action by the
    // user.
    QCOMPARE(Probe::com(w)->getPortName(), QStringLiteral("ttyUSB7"));
    // A port that is already listed must not be added a second time.
    w.addPortToDropdown(SerialPortEntry(QStringLiteral("ttyUSB7")));
    QCOMPARE(ports->count(), before + 1);
    w.removePortFromDropdown(SerialPortEntry(QStringLiteral("ttyUSB7")));
    QCOMPARE(ports->count(), before);
    // Removing the selected port moves the selection to another entry, and the engine must follow
    // it rather than keep the name of a port that is gone.
    QCOMPARE(Probe::com(w)->getPortName(), ports->currentText());
}

void tst_MainWindow::startupSizeFitsScreen_data()
{
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("size");
    // The form is 1200 x 940.
    QTest::newRow("96 dpi, large screen") << qreal(96) << QSize(2560, 1400) << QSize(1200, 940);
    // 1200 x 1.3 = 1560: only the width is scaled, the height stays at 940.
    QTest::newRow("100 dpi, large screen") << qreal(100) << QSize(2560, 1400)
                                           << QSize(1560, 940);
    // 1200 x 1.5 = 1800, and 144 / 96 is also 1.5. The row above gets 1.3 although 100 / 96 is
    // only about 1.04, so the factor is not simply that ratio.
    QTest::newRow("144 dpi, large screen") << qreal(144) << QSize(2560, 1400)
                                           << QSize(1800, 940);
    // The widened 1560 is cut to the 1280 available, and the height from 940 to 770.
    QTest::newRow("100 dpi, 1280 x 800") << qreal(100) << QSize(1280, 770) << QSize(1280, 770);
    // No widening applies at 96 dpi, yet both sides are still cut to what the screen offers.
    QTest::newRow("96 dpi, 1024 x 768") << qreal(96) << QSize(1024, 738) << QSize(1024, 738);
}

// Widened on dense screens, but never beyond the screen: the port selector stays in view.
void tst_MainWindow::startupSizeFitsScreen()
{
    QFETCH(qreal, dpi);
    QFETCH(QSize, available);
    QFETCH(QSize, size);
    WindowWorkDir work;
    UiSeamScript boxes;
    // The sizing from the form's own size: the program's start has already sized it for this
    // screen.
    MainWindow w;
    QCOMPARE(w.size(), QSize(1200, 940));
    w.fitStartupSize(dpi, available);
    QCOMPARE(w.size(), size);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Lays out the top strip for the final size before positions are read.
    w.emitResizeEvent();
    for (QWidget* strip : std::initializer_list<QWidget*>{Probe::portSelector(w),
                                                          Probe::logoLabel(w)}) {
        // Translates the widget's rectangle into window coordinates; contains then demands that
        // all of it lies inside, not just a part.
        const QRect onWindow(strip->mapTo(&w, QPoint(0, 0)), strip->size());
        QVERIFY(w.rect().contains(onWindow));
    }
    // The logo meets the window's edge: its artwork leaves clear columns there.
    const QImage art = Probe::logoLabel(w)->pixmap(Qt::ReturnByValue).toImage();
    int clear = 0;
    // Counts fully transparent columns from the right edge inwards and stops at the first column
    // with any visible pixel. If that column is at width - 13, the count is 12. An empty image
    // gives 0 and fails the check below.
    for (int x = art.width() - 1; x >= 0; --x, ++clear) {
        bool opaque = false;
        for (int y = 0; y < art.height() && !opaque; ++y)
            opaque = qAlpha(art.pixel(x, y)) > 0;
        if (opaque)
            break;
    }
    QVERIFY2(clear >= 8, qPrintable(QString::number(clear)));
}

void tst_MainWindow::topStripFollowsWidth()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    w.resize(1600, 900);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.emitResizeEvent();
    auto* tabs = child<QTabWidget>(w, "tabWidget");
    QLabel* logo = Probe::logoLabel(w);
    // Adds x and width instead of using QRect::right, which for historical reasons is one less
    // than that sum.
    QCOMPARE(logo->x() + logo->width(), tabs->x() + tabs->width());
    QCOMPARE(Probe::statusLabel(w)->x(), tabs->tabBar()->width() + 20);
    QCOMPARE(Probe::portSelector(w)->x(), logo->x() - Probe::portSelector(w)->width());
    // Remembered as the reference for the narrow layout below.
    const int wideTabTop = tabs->y();

    // Too narrow for the status text beside the tab bar: the tabs move down by one selector
    // height and the status goes left of the port label.
    w.resize(tabs->tabBar()->width() + 300, 900);
    // Retried because a window system may apply a resize of a shown window later than the call.
    QTRY_VERIFY(tabs->y() > wideTabTop);
    // The status position is taken from where the port label stood before the strip moved:
    // one more layout settles it, as the window's own double layout does.
    w.emitResizeEvent();
    // The status text ends 5 pixels before the port label: with a label at 700 and a status width
    // of 200, the status starts at 495.
    QCOMPARE(Probe::statusLabel(w)->x() + Probe::statusLabel(w)->width() + 5,
             Probe::serialPortLabel(w)->x());
}

void tst_MainWindow::noDownloadWhenNotFirstRun()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    // A null downloader shows that start-up did not create one.
    QVERIFY(!Probe::firmwareDownloader(w));
}

// Expands to a main function that creates the application object and runs the class. The moc
// output is included after it because the Q_OBJECT class is defined in a source file, and the
// generated code needs that definition.
QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
