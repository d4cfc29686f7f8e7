#pragma once

#include "dynamicautotune.h"
#include "staticautotune.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

class Corvane;
class CorvaneCom;
class UnitAccount;
class QCloseEvent;
class QWidget;
class Ui_AutotuneWizard;

// The modal dialog that guides the user through the motor autotune: the static winding test,
// a warning, the spinning test and a completion page, with error pages for failed tests.
class AutotuneWizard : public QDialog
{
    Q_OBJECT
public:
    enum PageType {
        StaticTestPassed = 0,
        StaticTestPage = 1,
        DynamicTestPage = 2,
        MotionWarningPage = 3,
        DynamicTestStarted = 4,
        CompletionPage = 5,
        CommErrorPage = 6,
        FaultErrorPage = 7,
        MotionFaultErrorPage = 8,
        ConnectionErrorPage = 9,
    };
    Q_ENUM(PageType)

    AutotuneWizard(Corvane *device, CorvaneCom *engine, QWidget *parent);
    ~AutotuneWizard() override;

    int currentPageType() const { return pageType; }
    bool isTestRunning() const { return !notRunning; }
    // The page form now shown in the main frame.
    QWidget *currentPage() const;
    Ui_AutotuneWizard *frame() const { return ui; }
    StaticAutotune *staticTest() const { return staticAutotune; }
    DynamicAutotune *dynamicTest() const { return dynamicAutotune; }

    QString faultListText() const;
    // Whether the window's values still stand for the unit they stood for as the wizard opened:
    // the one question the Cancel asks before it puts the pages' changes back in the window.
    // Unasked, they do.
    void askWhetherOnUnitAtOpen(std::function<bool()> onUnit)
    {
        onUnitAtOpen = std::move(onUnit);
    }
    // The window's account of the units, which the tests ask where a discovery they could not
    // end is left running.
    void followUnitsIn(const UnitAccount *account);
    // The dialog is widened on screens above 96 dots per inch.
    static int widenedWidth(int width, int dpi);

signals:
    // Cancelled before any test wrote: the pages' registers go back to these words, the window's
    // when the wizard opened.
    void pagesPutBack(const QMap<int, int> &wordsAtOpen);

public slots:
    void cancel();
    void closeEvent(QCloseEvent *evt) override;
    void reject() override;
    void processNext();
    void processBack();
    void checkMotorSpinning();
    void flashSaveWasInterrupted();
    void startStaticTest();
    void discoverStaticAutotune();
    void finishedDiscoverStaticAutotune();
    void handleStaticErrors(StaticAutotune::ErrorType type);
    void startDynamicTest();
    void discoverDynamicAutotune();
    void finishedDiscoverDynamicAutotune();
    void handleDynamicErrors(DynamicAutotune::ErrorType type);
    void comError();
    void onclearFaults_clicked();

private:
    void setTestRunning(bool running, bool backEnabled);
    void clearMainFrame();
    QWidget *installPage(QWidget *page);
    QWidget *createWizardInitialScreenPage();
    QWidget *createMotionWarningPage();
    QWidget *createSecondAutotuneTestPage();
    QWidget *createCalibrationCompletedPage();
    QWidget *createFaultErrorPage();
    QWidget *createMotionFaultErrorPage();
    QWidget *setupConnectionErrorForm();
    QWidget *setupCommErrorForm();
    void bindParameterSpinBoxes();
    void connectLaunchButtons(void (AutotuneWizard::*slot)());
    void setResultsVisible(bool visible);

    void showStaticTestPage();
    void showMotionWarningPage();
    void showDynamicTestPage();
    void showCompletionPage();
    void showCommErrorPage(int type);
    void showConnectionErrorPage(int type);
    void showFaultErrorPage();
    void showMotionFaultErrorPage(const QString &text = QString());
    void prepareErrorPage();
    void setupHallTable();
    void updateHallPattern();
    // On the error page of a test that had started the motor discovery: whether the controller
    // confirmed its end.
    void noteDiscoveryStop(bool started, bool stopped);
    // On the error page of a spinning test cut off by a lost line: what the controller may
    // still hold of the test's, which the window does not count as the user's.
    void noteWordsLeftOnController();
    void endMotorCheck();
    bool modelIsRead();
    // Closed before anything went to the controller: every value edited on the pages goes back
    // to what the window held as the wizard opened.
    void putBackValuesAtOpen();

    int pageType = StaticTestPage;
    int motorCheckStep = 0;
    int testKind = 0;
    bool notRunning = true;
    Ui_AutotuneWizard *ui;
    StaticAutotune *staticAutotune;
    DynamicAutotune *dynamicAutotune;
    Corvane *device;
    CorvaneCom *engine;

    // The writable registers as the window held them when the wizard opened, and what the
    // controller had confirmed of them then.
    QMap<int, int> wordsAtOpen;
    QMap<int, int> confirmedAtOpen;
    std::function<bool()> onUnitAtOpen;
    // A test has started (it writes the page's values) or a page has written to the controller.
    bool wroteToController = false;
    // Finish closes the dialog with what the pages hold.
    bool finishing = false;

    // The motor check completes only on the reply of its own read of the torque command.
    bool torqueCommandRead = false;
    QList<QMetaObject::Connection> motorCheckConnections;
};
