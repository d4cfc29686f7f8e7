/*
 * Drives a MainWindow through its menu actions and buttons and checks what opens, its parent, its
 * modality and when it is destroyed. Dialogs that would block in their own event loop are caught
 * by a runner installed in DialogSeam, which records the dialog and returns at once; the other
 * windows really open and are searched for among the widgets. The later tests add a simulated
 * controller and judge the window by the requests that reach it, so silence on the line is as much
 * a result as traffic. The installed hooks outlast a single test, which is why cleanup() resets
 * them.
 */
#include "mainwindow.h"

#include "aboutprogramwindow.h"
#include "autotunewizard.h"
#include "commtimeoutadjust.h"
#include "customparameteredit.h"
#include "defaultimporter.h"
#include "dialogseam.h"
#include "draggabletooltip.h"
#include "draggabletooltipmanager.h"
#include "exchangewait.h"
#include "firmwareupdater.h"
#include "helpwindow.h"
#include "xmltranslator.h"

#include "controllersim.h"
#include "corvanecom.h"
#include "mainwindowprobe.h"
#include "simunit.h"
#include "simwindow.h"
#include "uiseamscript.h"

#include <QAction>
#include <QTabWidget>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

using Probe = MainWindowProbe;

// Every window the main window opens: from which control, with which parent and modality, and
// who releases it; and what the window does around the firmware update and the file dialogs.
class tst_DialogLaunchers : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void autotuneRunsModallyOnTheWindow();
    void defaultImporterLivesInTheSlot_data();
    void defaultImporterLivesInTheSlot();
    void preferencesIsATopLevelWindow();
    void helpOpensANewWindowPerCall();
    void aboutIsApplicationModal();
    void customPageShownAndToolTipsClosed();
    void customPageHoldsTheLiveReads_data();
    void customPageHoldsTheLiveReads();
    void firmwareUpdateBlocksTheMonitor_data();
    void firmwareUpdateBlocksTheMonitor();
    void fileDialogHoldsOffTheDisconnection();
};

namespace {

QAction* action(const MainWindow& w, const char* name)
{
    return w.findChild<QAction*>(QString::fromLatin1(name));
}

// Searches the widgets of the whole application, so it also finds windows without a parent, which
// findChildren() on the main window would miss.
template <typename T> QList<T*> openWindows()
{
    QList<T*> found;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* window = qobject_cast<T*>(widget))
            found << window;
    }
    return found;
}

// A monitor that has seen the controller: the engine talks to the simulator.
bool connectToSim(MainWindow& w, ControllerSim& sim)
{
    CorvaneCom* com = Probe::com(w);
    // The spy must exist before the monitor starts, or a signal sent early would go uncounted; the
    // port name is likewise set first, so that the monitor's first check already goes to the
    // simulator.
    QSignalSpy connectedSpy(com, &CorvaneCom::controllerConnected);
    com->setCurrentPortName(sim.portPath());
    w.initControllerConnectionMonitor();
    return waitOnExchangeFor(connectedSpy, com, &sim, QStringLiteral("the monitor's first answered check"));
}

} // namespace

// QtTest calls this after each test function and each data row, failed ones included. The hooks
// are lambdas that capture locals of the test by reference, so one left installed would write to
// variables that no longer exist.
void tst_DialogLaunchers::cleanup()
{
    DialogSeam::setRunner({});
    FirmwareUpdater::setVersionPrompt({});
}

void tst_DialogLaunchers::autotuneRunsModallyOnTheWindow()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    QList<QDialog*> runs;
    // Returning Rejected without running the dialog keeps the test from blocking, and the wizard
    // is seen as it was when handed over.
    DialogSeam::setRunner([&](QDialog* dialog) {
        runs << dialog;
        return int(QDialog::Rejected);
    });
    w.launchAutotune();
    QCOMPARE(runs.size(), 1);
    QVERIFY(qobject_cast<AutotuneWizard*>(runs.first()));
    QCOMPARE(runs.first()->parentWidget(), &w);
    // Both controls lead there once the controller is connected.
    action(w, "autotuneAction")->setEnabled(true);
    action(w, "autotuneAction")->trigger();
    auto* button = w.findChild<QPushButton*>(QStringLiteral("autotuneWizard"));
    button->setEnabled(true);
    button->click();
    // Three runs: the direct call, the action and the button. The action's run must have built a
    // wizard of its own instead of showing the first one again.
    QCOMPARE(runs.size(), 3);
    QVERIFY(runs.at(1) != runs.first());
}

void tst_DialogLaunchers::defaultImporterLivesInTheSlot_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("menu") << "importDefaultXML";
    QTest::newRow("basic") << "importDefaultsButton";
    QTest::newRow("advanced") << "importAdvancedDefaultsButton";
    QTest::newRow("temperature") << "importDefaultsButtonTemperature";
    QTest::newRow("pedal assist") << "importPedalAssistDefaultsButton";
}

void tst_DialogLaunchers::defaultImporterLivesInTheSlot()
{
    QFETCH(QString, control);
    WindowWorkDir work;
    UiSeamScript boxes;
    boxes.allowMessages();
    MainWindow w;
    startAsProgram(w);
    // The QPointer turns null when the dialog is destroyed, so it can be tested after the launch
    // without touching freed memory.
    QPointer<QDialog> importer;
    int runs = 0;
    DialogSeam::setRunner([&](QDialog* dialog) {
        ++runs;
        importer = dialog;
        return int(QDialog::Rejected);
    });
    // The control's name decides the path: if an action has that name it is triggered, otherwise a
    // button of that name is clicked.
    if (auto* menuEntry = w.findChild<QAction*>(control)) {
        menuEntry->trigger();
    } else {
        auto* button = w.findChild<QPushButton*>(control);
        QVERIFY(button);
        button->setEnabled(true);
        button->click();
    }
    // The run count has to be checked too: the pointer would also be null if no dialog had ever
    // been handed to the runner.
    QCOMPARE(runs, 1);
    QVERIFY(importer.isNull());
    QVERIFY(openWindows<DefaultImporter>().isEmpty());
}

void tst_DialogLaunchers::preferencesIsATopLevelWindow()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    action(w, "actionPreferences")->trigger();
    // The dialog has no parent, so it is looked for in the whole application and not among the
    // window's children.
    const QList<CommTimeoutAdjust*> dialogs = openWindows<CommTimeoutAdjust>();
    QCOMPARE(dialogs.size(), 1);
    QPointer<CommTimeoutAdjust> dialog = dialogs.first();
    QVERIFY(!dialog->parentWidget());
    QVERIFY(dialog->isVisible());
    dialog->reject();
    // The destruction may wait for the event loop, so the check is repeated while events are
    // processed.
    QTRY_VERIFY(dialog.isNull());
}

void tst_DialogLaunchers::helpOpensANewWindowPerCall()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    action(w, "actionHelp")->trigger();
    action(w, "actionHelp")->trigger();
    const QList<HelpWindow*> windows = w.findChildren<HelpWindow*>();
    QCOMPARE(windows.size(), 2);
    for (HelpWindow* help : windows) {
        QVERIFY(help->isVisible());
        QVERIFY(!help->isModal());
        QCOMPARE(help->size(), QSize(755, 600));
        QCOMPARE(help->windowTitle(), QStringLiteral("Help"));
        auto* browser = help->findChild<QTextBrowser*>(QStringLiteral("textBrowser"));
        QVERIFY(browser);
        QCOMPARE(browser->verticalScrollBar()->value(), 0);
        QVERIFY(browser->toPlainText().startsWith(QStringLiteral("Serial Port:")));
    }
    // Closing one help window must destroy that one alone; the second pointer shows that the other
    // stays alive and visible.
    QPointer<HelpWindow> first = windows.first();
    QPointer<HelpWindow> second = windows.last();
    first->close();
    QTRY_VERIFY(first.isNull());
    QVERIFY(second);
    QVERIFY(second->isVisible());
}

void tst_DialogLaunchers::aboutIsApplicationModal()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    w.show();
    // The second round shows that the first window was really released: one left behind would make
    // the count two.
    for (int round = 0; round < 2; ++round) {
        action(w, "actionAbout")->trigger();
        const QList<AboutProgramWindow*> windows = w.findChildren<AboutProgramWindow*>();
        QCOMPARE(windows.size(), 1);
        QPointer<AboutProgramWindow> about = windows.first();
        QVERIFY(about->isVisible());
        QCOMPARE(about->windowModality(), Qt::ApplicationModal);
        QCOMPARE(QApplication::activeModalWidget(), about.data());
        QCOMPARE(about->size(), QSize(590, 142));
        QCOMPARE(about->windowTitle(), QStringLiteral("About Corvane Suite"));
        const QIcon logo(QStringLiteral(":/icon_windows.ico"));
        // Without this check a missing resource could pass, since two empty icons give equal
        // images. QIcon has no comparison operator, so the rendered pixels are compared.
        QVERIFY(!logo.isNull());
        QCOMPARE(about->windowIcon().pixmap(32).toImage(), logo.pixmap(32).toImage());
        const auto text = [&](const char* name) {
            return about->findChild<QLabel*>(QString::fromLatin1(name))->text();
        };
        QCOMPARE(text("label"), QStringLiteral("Version: "));
        QCOMPARE(text("version_label"), QStringLiteral("v2.0.0b0 - BETA"));
        QCOMPARE(text("label_2"), QStringLiteral("Build Date:"));
        QCOMPARE(text("build_date"), QStringLiteral("Mar 07 2024"));
        QCOMPARE(text("label_3"), QStringLiteral("Website:"));
        QVERIFY(text("label_6").contains(
            QStringLiteral("href=\"https://www.ostrel.com/product-info/corvane.html\"")));
        QVERIFY(text("label_6").contains(
            QStringLiteral(">www.ostrel.com/product-info/corvane.html</span>")));
        QVERIFY(about->findChild<QLabel*>(QStringLiteral("label_6"))->openExternalLinks());
        auto* ok = about->findChild<QPushButton*>(QStringLiteral("pushButton"));
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        ok->click();
        QTRY_VERIFY(about.isNull());
        QVERIFY(!QApplication::activeModalWidget());
    }
}

void tst_DialogLaunchers::customPageShownAndToolTipsClosed()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    startAsProgram(w);
    w.show();
    DraggableTooltipManager* tips = Probe::tooltipManager(w);
    // The button is a child of the window, which deletes it; it only serves as the widget the
    // tooltip is opened for.
    auto* helpButton = new QPushButton(&w);
    tips->toggleTooltip(tips->helpKey(100), helpButton);
    QTRY_VERIFY(!w.findChildren<DraggableTooltip*>().isEmpty());
    QVERIFY(w.findChildren<DraggableTooltip*>().first()->isVisible());

    action(w, "editParameter")->trigger();
    CustomParameterEdit* page = Probe::customParameterEdit(w);
    QVERIFY(page->isVisible());
    QCOMPARE(page->parentWidget(), &w);
    // The tooltips may be hidden or already destroyed: with none left the loop has nothing to
    // check and the test passes.
    for (DraggableTooltip* tip : w.findChildren<DraggableTooltip*>())
        QVERIFY(!tip->isVisible());
    // The page lives on after it closes, and opens again.
    page->reject();
    QVERIFY(!page->isVisible());
    action(w, "editParameter")->trigger();
    QCOMPARE(Probe::customParameterEdit(w), page);
    QVERIFY(page->isVisible());
}

void tst_DialogLaunchers::customPageHoldsTheLiveReads_data()
{
    QTest::addColumn<bool>("leaveDashboard");
    QTest::newRow("closed on the Dashboard") << false;
    QTest::newRow("closed on another page") << true;
}

// The custom page reads and writes its own rows: while it is open the Dashboard's live reads
// stop, and closing it brings them back only if the Dashboard is still the current page.
void tst_DialogLaunchers::customPageHoldsTheLiveReads()
{
    QFETCH(bool, leaveDashboard);
    SimWindow s;
    ControllerSim& sim = s.sim;
    QVERIFY(s.start());
    MainWindow& w = *s.w;
    Probe::setConnection(w, true, true);
    auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    const QByteArray liveRead = ControllerSim::fromHex("01 03 01 02 00 52 64 0B");
    tabs->setCurrentIndex(Probe::dashboardTabIndex(w));
    // Two requests, not one, show that the reading repeats. count() matches the whole request, so
    // other traffic does not add to it.
    QTRY_VERIFY_WITH_TIMEOUT(sim.requests().count(liveRead) >= 2, 30000);

    action(w, "editParameter")->trigger();
    CustomParameterEdit* page = Probe::customParameterEdit(w);
    QVERIFY(page->isVisible());
    // A live read already under way gets 300 ms to reach the log before the log is cleared;
    // otherwise it would count against the silence that follows.
    QTest::qWait(300);
    sim.clearLog();
    QTest::qWait(800);
    // Not only the live reads but requests of any kind must be absent during the 800 ms.
    QCOMPARE(sim.requests().size(), 0);

    // The page is changed while the custom page is still open, so closing it has to look at the
    // current page and not at the one it was opened from.
    if (leaveDashboard)
        tabs->setCurrentIndex(0);
    page->reject();
    if (leaveDashboard) {
        QTest::qWait(800);
        QCOMPARE(sim.requests().size(), 0);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(sim.requests().count(liveRead) >= 2, 30000);
    }
    QCOMPARE(s.boxes.messages().size(), 0);
}

// The two rows tell restoring the earlier state from simply unblocking: a monitor blocked before
// the update must still be blocked after it.
void tst_DialogLaunchers::firmwareUpdateBlocksTheMonitor_data()
{
    QTest::addColumn<bool>("blockedBefore");
    QTest::newRow("monitor running") << false;
    QTest::newRow("monitor blocked before") << true;
}

// The updater's first step, the version choice, runs while the monitor would tick twice.
void tst_DialogLaunchers::firmwareUpdateBlocksTheMonitor()
{
    QFETCH(bool, blockedBefore);
    WindowWorkDir work;
    UiSeamScript boxes;
    boxes.allowMessages();
    ControllerSim sim;
    QVERIFY(sim.start());
    QVERIFY(holdSupportedUnit(sim));
    MainWindow w;
    startAsProgram(w);
    QVERIFY(connectToSim(w, sim));
    // The connection's two full reads end first: the updater waits for an idle engine anyway.
    QTRY_VERIFY_WITH_TIMEOUT(Probe::com(w)->isIdle(), 15000);
    QTimer* monitor = Probe::connectionTimer(w);
    // Blocking signals does not stop a QTimer: it keeps running but its timeout reaches nobody, so
    // isActive() holds below in both rows.
    monitor->blockSignals(blockedBefore);

    int prompts = 0;
    // Starts at -1 so that a prompt that never ran cannot pass for an update without requests.
    int requestsDuringUpdate = -1;
    bool blockedDuringUpdate = false;
    FirmwareUpdater::setVersionPrompt([&](const UiSeam::MessageRequest&, const QStringList&) {
        ++prompts;
        blockedDuringUpdate = monitor->signalsBlocked();
        const int before = sim.requestCount();
        QTest::qWait(2500);
        requestsDuringUpdate = sim.requestCount() - before;
        return -1;
    });
    w.launchFirmwareUpdater();
    QCOMPARE(prompts, 1);
    QVERIFY(blockedDuringUpdate);
    QCOMPARE(requestsDuringUpdate, 0);
    QCOMPARE(monitor->signalsBlocked(), blockedBefore);
    QVERIFY(monitor->isActive());
    // Only a monitor that was not blocked before can be expected to send requests again.
    if (!blockedBefore) {
        const int after = sim.requestCount();
        QTRY_VERIFY_WITH_TIMEOUT(sim.requestCount() > after, 30000);
    }
    // The Dev Screen's button leads there too.
    auto* button = w.findChild<QPushButton*>(QStringLiteral("FWUpdateButton"));
    QVERIFY(button);
    button->setEnabled(true);
    // The prompt runs a second time here and overwrites the values it captured, which have been
    // checked by now.
    button->click();
    QCOMPARE(prompts, 2);
}

void tst_DialogLaunchers::fileDialogHoldsOffTheDisconnection()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    boxes.allowMessages();
    ControllerSim sim;
    QVERIFY(sim.start());
    QVERIFY(holdSupportedUnit(sim));
    MainWindow w;
    startAsProgram(w);
    QVERIFY(connectToSim(w, sim));
    CorvaneCom* com = Probe::com(w);
    QSignalSpy disconnected(com, &CorvaneCom::controllerDisconnected);
    XMLTranslator* translator = Probe::xmlTranslator(w);

    // The translator's own signal stands in for a file dialog, so none has to be opened.
    emit translator->dialogOpened(true);
    QVERIFY(sim.setSilent(true));
    // Long enough for more than three checks, one a second, to fail; with no dialog open that
    // would disconnect.
    QTest::qWait(5000);
    QCOMPARE(disconnected.count(), 0);

    // The count starts again from where it stood: the third failure from here disconnects.
    emit translator->dialogOpened(false);
    // Too short for three more failures, so a disconnection here would mean that those during the
    // dialog had been counted.
    QTest::qWait(1500);
    QCOMPARE(disconnected.count(), 0);
    // Waits for the signal to come once the failures add up.
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 30000);
}

QTEST_MAIN(tst_DialogLaunchers)
#include "tst_dialoglaunchers.moc"
