/*
 * Leads the user through two motor tests in one dialog, swapping a fresh page into the main frame
 * for each step or error. The launch button first has the torque command read from the controller;
 * when that comes back as zero, a static or dynamic sequencer runs and reports success or an
 * error, which picks the next page. The page type decides where Next and Back lead, and the
 * running flag decides whether the dialog may close. Spin boxes on the pages edit the shared
 * device model, so the words held at opening are kept and put back if the user leaves before
 * anything was written.
 */
#include "autotunewizard.h"

#include "autotuneregisters.h"
#include "bitvector.h"
#include "corvane.h"
#include "corvanecom.h"
#include "hallchecker.h"
#include "parameter.h"
#include "spinboxtyping.h"
#include "ui_autotunewizard.h"
#include "ui_calibrationcompleted.h"
#include "ui_commerror.h"
#include "ui_connectionerror.h"
#include "ui_faulterror.h"
#include "ui_motionfaulterror.h"
#include "ui_motionwarning.h"
#include "ui_secondautotunetest.h"
#include "ui_wizardinitialscreen.h"
#include "uiseam.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

using namespace AutotuneRegister;

namespace {

// Dynamic property the forms set on a widget to name the register it shows; widgets without it are
// left unbound.
const char *const AddressProperty = "address";
// The number added behind this text tells which way of leaving was refused: 1 for the Cancel
// button, 2 for reject, 3 for closing the window.
const QString StillRunning = QStringLiteral("Still running motor test...");

// The first of the two standard hall patterns names the maker of the motor.
const QVector<int> FirstStandardPattern = {15, 2, 4, 3, 0, 1, 5, 15};
// The index is the hall code and the value its sector: code 1 gives sector 3, code 6 gives sector
// 0, and codes 0 and 7 hold the marker 15 because they never occur.
const QVector<int> SecondStandardPattern = {15, 3, 1, 2, 5, 4, 0, 15};

// Bit numbers in the first fault register (258); the second fault register is listed without
// looking at them.
constexpr int PhaseOvercurrentBit = 1;
constexpr int InstantPhaseOvercurrentBit = 9;
// Starting upper limit of the boxes on the motion fault page; showModelValue raises it for a
// larger value.
constexpr double RowSpinBoxMaximum = 9999;

// The unit after the number, a space apart, as the main window's rows write it.
QString unitSuffix(const Parameter *p)
{
    // Where the parameter has no units, the suffix is still the single space.
    return QLatin1Char(' ') + p->getUnits();
}

// Shows the model's value as it is: a value beyond the box's range opens the range rather
// than being clamped, and showing it is no edit, so nothing flows back into the parameter.
void showModelValue(QDoubleSpinBox *box, double value)
{
    // A box being typed into keeps the typed text; the edit's end shows the value.
    if (holdBackWhileTyped(box, value))
        return;
    // Changing the limits can change the value as well, so the signals are blocked before the
    // range is touched and not just around setValue.
    const QSignalBlocker quiet(box);
    // The range has to open first because setValue clamps: with a maximum of 9999, a value of
    // 12000 raises the maximum to 12000 and is then shown in full. The range is not narrowed again
    // afterwards.
    if (value > box->maximum())
        box->setMaximum(value);
    if (value < box->minimum())
        box->setMinimum(value);
    box->setValue(value);
}

// At the edit's end the typed value goes to the parameter, also one the box held before
// something else changed the parameter while it was typed into, and one it held already.
void takeTypedValueAtEnd(QDoubleSpinBox *box, Parameter *p)
{
    // The parameter is the context object, so the connection ends with whichever of the box and
    // the parameter is destroyed first.
    QObject::connect(box, &QAbstractSpinBox::editingFinished, p, [box, p] {
        if (typedWordAtEnd(box, p->getValue()))
            p->userSetValue(box->value());
    });
}

// The form object only holds pointers to the widgets it creates, which belong to the page, so it
// can go out of scope here. Code that needs a widget later finds it by object name or type.
template<class Form>
QWidget *buildForm()
{
    auto *page = new QWidget;
    Form form;
    form.setupUi(page);
    // The page has no parent yet; installPage gives it one through the frame's layout.
    return page;
}

} // namespace

// The dialog deletes itself on closing, so it has to be created on the heap.
AutotuneWizard::AutotuneWizard(Corvane *device, CorvaneCom *engine, QWidget *parent)
    : QDialog(parent), ui(new Ui_AutotuneWizard), device(device), engine(engine)
{
    notRunning = true;
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    connect(ui->cancel, &QPushButton::clicked, this, &AutotuneWizard::cancel);
    connect(ui->next, &QPushButton::clicked, this, &AutotuneWizard::processNext);
    connect(ui->back, &QPushButton::clicked, this, &AutotuneWizard::processBack);
    const QMap<int, Parameter *> parameters = device->getParameters();
    // Raw words are kept rather than display values, so that putting them back involves no
    // conversion. Registers that are not writable are left out.
    for (const Parameter *p : parameters) {
        if (p->isWritable())
            wordsAtOpen.insert(p->getAddress(), p->getRawValue());
    }
    // Taken together with the words above: a later difference from this map shows that the unit
    // has sent a register since the dialog opened.
    confirmedAtOpen = device->getConfirmedValues();
    staticAutotune = new StaticAutotune(this, device, engine);
    dynamicAutotune = new DynamicAutotune(this, device, engine);
    clearMainFrame();
    showStaticTestPage();
    resize(widenedWidth(width(), logicalDpiX()), height());
}

AutotuneWizard::~AutotuneWizard()
{
    // A check may still be waiting for its answer. Its connections are cut before the members its
    // lambdas use are destroyed; Qt would cut them only later, in the base class destructor.
    endMotorCheck();
    delete ui;
    delete staticAutotune;
    delete dynamicAutotune;
}

// The larger limit is tested first. A width of 600 stays 600 at 96 dpi, becomes 780 at 120 dpi and
// 900 at 144 dpi; fractions are cut off.
int AutotuneWizard::widenedWidth(int width, int dpi)
{
    if (dpi > 120)
        return int(width * 1.5);
    if (dpi > 96)
        return int(width * 1.3);
    return width;
}

// ------------------------------------------------------------------ pages

QWidget *AutotuneWizard::currentPage() const
{
    // A page is the sole item of the frame's layout. There is none before the first page is
    // installed, nor between clearing the frame and installing the next page, and null is returned
    // then.
    QLayout *layout = ui->mainFrame->layout();
    if (!layout || layout->count() == 0)
        return nullptr;
    return layout->itemAt(0)->widget();
}

// Besides the buttons, this sets the flag that cancel, closeEvent and reject consult. The
// functions that show a page call it before swapping, so the launch buttons it reaches there are
// those of the outgoing page.
void AutotuneWizard::setTestRunning(bool running, bool backEnabled)
{
    if (QWidget *page = currentPage()) {
        for (QPushButton *launch : page->findChildren<QPushButton *>(QStringLiteral("launch")))
            launch->setEnabled(!running);
    }
    ui->next->setEnabled(!running);
    ui->cancel->setEnabled(!running);
    ui->back->setEnabled(backEnabled);
    notRunning = !running;
}

// Takes out the layout as well as the page, because Qt refuses to set a layout on a widget that
// still has one.
void AutotuneWizard::clearMainFrame()
{
    QLayout *layout = ui->mainFrame->layout();
    if (!layout)
        return;
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // Out of the frame at once, so no lookup meets the old page before it is gone.
            w->setParent(nullptr);
            // The page stays alive until control is back in the event loop, so a handler running
            // for one of its widgets can still finish.
            w->deleteLater();
        }
        // takeAt hands the item over to the caller; deleting it does not delete the widget it
        // held.
        delete item;
    }
    delete layout;
}

// Setting the layout makes the frame the parent, and so the owner, of the page. The same page is
// returned so that a caller can look up its widgets straight away.
QWidget *AutotuneWizard::installPage(QWidget *page)
{
    clearMainFrame();
    auto *layout = new QVBoxLayout;
    layout->addWidget(page);
    ui->mainFrame->setLayout(layout);
    return page;
}

QWidget *AutotuneWizard::createWizardInitialScreenPage()
{
    return installPage(buildForm<Ui_WizardInitialScreen>());
}

QWidget *AutotuneWizard::createMotionWarningPage()
{
    return installPage(buildForm<Ui_MotionWarning>());
}

QWidget *AutotuneWizard::createSecondAutotuneTestPage()
{
    return installPage(buildForm<Ui_SecondAutotuneTest>());
}

QWidget *AutotuneWizard::createCalibrationCompletedPage()
{
    return installPage(buildForm<Ui_CalibrationCompleted>());
}

QWidget *AutotuneWizard::createFaultErrorPage()
{
    return installPage(buildForm<Ui_FaultError>());
}

QWidget *AutotuneWizard::createMotionFaultErrorPage()
{
    return installPage(buildForm<Ui_MotionFaultError>());
}

QWidget *AutotuneWizard::setupConnectionErrorForm()
{
    return installPage(buildForm<Ui_ConnectionError>());
}

QWidget *AutotuneWizard::setupCommErrorForm()
{
    return installPage(buildForm<Ui_CommError>());
}

// Ties each spin box that carries an address to its parameter. Model changes reach the box through
// displayChanged, and edits reach the parameter through userSetValue unless the box is read-only.
void AutotuneWizard::bindParameterSpinBoxes()
{
    QWidget *page = currentPage();
    if (!page)
        return;
    for (QDoubleSpinBox *box : page->findChildren<QDoubleSpinBox *>()) {
        const QVariant address = box->property(AddressProperty);
        if (!address.isValid())
            continue;
        // The address in the form has to be one the device knows, since the parameter is used
        // without a check.
        Parameter *p = device->getParameter(address.toInt());
        box->setSuffix(unitSuffix(p));
        // A spin box rounds what it is given to its number of decimals, so these are set before
        // the value.
        box->setDecimals(p->getDecimals());
        showModelValue(box, p->getValue());
        followTyping(box, [box](double value) { showModelValue(box, value); });
        // The box is the context object here: when its page is deleted the connection goes too,
        // although the parameter lives on.
        connect(p, &Parameter::displayChanged, box,
                [box](double value) { showModelValue(box, value); });
        // The result boxes only show what the test measured; the inputs take the user's edits.
        if (!box->isReadOnly()) {
            connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), p,
                    &Parameter::userSetValue);
            takeTypedValueAtEnd(box, p);
        }
    }
}

// Pages are built anew each time they are shown, so their launch buttons get this connection once
// and nothing has to be disconnected.
void AutotuneWizard::connectLaunchButtons(void (AutotuneWizard::*slot)())
{
    const auto buttons = currentPage()->findChildren<QPushButton *>(QStringLiteral("launch"));
    for (QPushButton *launch : buttons)
        connect(launch, &QPushButton::clicked, this, slot);
}

void AutotuneWizard::setResultsVisible(bool visible)
{
    if (QWidget *results = currentPage()->findChild<QWidget *>(QStringLiteral("results")))
        results->setVisible(visible);
}

// Next is enabled from the start, so the static test can be skipped; Back is not, as this is the
// first step. The page has to be created before the boxes and buttons are bound, because those
// calls search the current page.
void AutotuneWizard::showStaticTestPage()
{
    setTestRunning(false, false);
    ui->next->setText(QStringLiteral("Next >"));
    ui->subtitle->setText(QStringLiteral("Step 1 - Motor Winding Static Test"));
    createWizardInitialScreenPage();
    bindParameterSpinBoxes();
    connectLaunchButtons(&AutotuneWizard::startStaticTest);
    setResultsVisible(false);
    pageType = StaticTestPage;
}

// Stands before the spinning test: Next leads on to the test page, Back returns to the static
// test.
void AutotuneWizard::showMotionWarningPage()
{
    setTestRunning(false, true);
    ui->next->setText(QStringLiteral("Next >"));
    ui->subtitle->setText(QStringLiteral("Step 2 - Spinning Motor Test"));
    createMotionWarningPage();
    pageType = MotionWarningPage;
}

void AutotuneWizard::showDynamicTestPage()
{
    setTestRunning(false, true);
    ui->next->setText(QStringLiteral("Next >"));
    ui->subtitle->setText(QStringLiteral("Step 2 - Spinning Motor Test"));
    createSecondAutotuneTestPage();
    bindParameterSpinBoxes();
    connectLaunchButtons(&AutotuneWizard::startDynamicTest);
    // Fills the table with empty sectors, which updateHallPattern later overwrites; it skips cells
    // that have no item.
    setupHallTable();
    setResultsVisible(false);
    pageType = DynamicTestPage;
}

// Leaves the buttons' enabled state as it is; only the text of Next changes, and pressing it then
// closes the dialog and keeps the edits.
void AutotuneWizard::showCompletionPage()
{
    ui->next->setText(QStringLiteral("Finish"));
    ui->subtitle->setText(QStringLiteral("Done"));
    createCalibrationCompletedPage();
    pageType = CompletionPage;
}

void AutotuneWizard::setupHallTable()
{
    auto *table = currentPage()->findChild<QTableWidget *>(QStringLiteral("hallTable"));
    if (!table)
        return;
    table->setRowCount(2);
    // One column for each of the eight codes that three hall signals can form, with the code's
    // name in the upper row and its sector in the lower.
    table->setColumnCount(HallCodes);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setStyleSheet(QStringLiteral("QTableWidget\n{\noutline: none;\nborder: none;\n"
                                        "font-size: 10pt;\n}\n\nQTableView::item\n{\n"
                                        "color: black;\nborder: 1px solid gray;\n}"));
    for (int column = 0; column < HallCodes; ++column) {
        auto *name = new QTableWidgetItem(QStringLiteral("Hall [%1]").arg(column));
        name->setTextAlignment(Qt::AlignCenter);
        table->setItem(0, column, name);
        auto *sector = new QTableWidgetItem(QStringLiteral(" "));
        sector->setTextAlignment(Qt::AlignCenter);
        table->setItem(1, column, sector);
    }
    // The table is for display, so it takes no selection or edits.
    table->setEnabled(false);
}

void AutotuneWizard::updateHallPattern()
{
    QWidget *page = currentPage();
    auto *table = page->findChild<QTableWidget *>(QStringLiteral("hallTable"));
    QVector<int> pattern;
    for (int code = 0; code < HallCodes; ++code) {
        // Each code's sector has its own register, counted from 440: code 3 is read from 443. The
        // values come from the model, which the test must have refreshed first.
        const int s = int(device->getParameter(AutotunedHallSector + code)->getValue());
        pattern.append(s);
        if (table && table->item(1, code)) {
            // Sectors run from 0 to 5. Anything else, such as the marker 15, is shown as a dash,
            // while the pattern compared below keeps the number itself.
            table->item(1, code)->setText(s >= 0 && s <= 5 ? QString::number(s)
                                                           : QStringLiteral("-"));
        }
    }
    // A standard pattern is named only when all eight entries match, the markers at codes 0 and 7
    // included; one differing sector leaves this general heading.
    QString name = QStringLiteral("Detected Hall Pattern:");
    if (pattern == FirstStandardPattern)
        name = QStringLiteral("Bafang standard hall pattern detected.");
    else if (pattern == SecondStandardPattern)
        name = QStringLiteral("eZee / Crystalyte standard hall pattern detected.");
    if (auto *label = page->findChild<QLabel *>(QStringLiteral("hallStandardLabel")))
        label->setText(name);
}

// ------------------------------------------------------------- navigation

void AutotuneWizard::processNext()
{
    // The communication, connection and fault error pages fall through to the default, and
    // prepareErrorPage disables Next on them in any case.
    switch (pageType) {
    case StaticTestPassed:
    case StaticTestPage:
        showMotionWarningPage();
        break;
    case DynamicTestPage:
    case DynamicTestStarted:
        showCompletionPage();
        break;
    case MotionWarningPage:
        showDynamicTestPage();
        break;
    case CompletionPage:
        // Set before close, because closing runs closeEvent and through it cancel, which would
        // otherwise put the old values back over the accepted ones.
        finishing = true;
        close();
        break;
    case MotionFaultErrorPage:
        showMotionWarningPage();
        break;
    default:
        break;
    }
}

// DynamicTestPage and DynamicTestStarted show the same page but lead back differently: to the
// motion warning from the former, to the static test from the latter.
void AutotuneWizard::processBack()
{
    switch (pageType) {
    case DynamicTestPage:
    case CompletionPage:
        showMotionWarningPage();
        break;
    case MotionWarningPage:
    case DynamicTestStarted:
    case CommErrorPage:
    case FaultErrorPage:
    case ConnectionErrorPage:
        showStaticTestPage();
        break;
    case MotionFaultErrorPage:
        // The motion fault page had renamed this button to Retest.
        ui->back->setText(QStringLiteral("< Back"));
        showDynamicTestPage();
        break;
    default:
        break;
    }
}

// The Cancel button, closeEvent and reject all end here. Closing from the button runs closeEvent
// and so this function a second time; putBackValuesAtOpen then finds nothing left to do, Qt
// answers a close made inside a close at once, and a repeated deleteLater still deletes once.
void AutotuneWizard::cancel()
{
    if (notRunning) {
        // A box's text that no Return, Tab or click took goes with the wizard.
        abandonTypingIn(this);
        // After Finish the edits stay in the model.
        if (!finishing)
            putBackValuesAtOpen();
        close();
        deleteLater();
    } else {
        UiSeam::information(this, QStringLiteral("Continuing"), StillRunning + "[1]");
    }
}

void AutotuneWizard::closeEvent(QCloseEvent *evt)
{
    if (notRunning) {
        cancel();
    } else {
        // An ignored close event keeps the dialog open until the test has ended.
        evt->ignore();
        UiSeam::information(this, QStringLiteral("Continuing"), StillRunning + "[3]");
    }
}

// The Escape key comes here without a close event, so the running flag has to be checked here too.
void AutotuneWizard::reject()
{
    if (notRunning) {
        // Before the dialog hides: hiding a box would take what is typed into it.
        abandonTypingIn(this);
        QDialog::reject();
        cancel();
    } else {
        UiSeam::information(this, QStringLiteral("Continuing"), StillRunning + "[2]");
    }
}

void AutotuneWizard::followUnitsIn(const UnitAccount *account)
{
    staticAutotune->followUnitsIn(account);
    dynamicAutotune->followUnitsIn(account);
}

// Undoes what the pages changed in the model. It acts once at most, since it empties the saved
// words, and not at all after a test, a save or a fault clearing has set wroteToController.
void AutotuneWizard::putBackValuesAtOpen()
{
    // Once a test has run, what it wrote is the controller's own: nothing is taken back.
    if (wroteToController || wordsAtOpen.isEmpty())
        return;
    // Another unit on the line now holds the window's values: the pages' changes were never its
    // own, and what they were made over is kept for the unit they were made on.
    const bool onUnit = !onUnitAtOpen || onUnitAtOpen();
    // In the comparison below, -1 replaces a missing entry. The extra check on contains tells a
    // register that was not confirmed from one confirmed as -1.
    const QMap<int, int> confirmed = device->getConfirmedValues();
    QMap<int, int> words;
    QList<int> alreadyBack;
    for (auto it = wordsAtOpen.cbegin(); it != wordsAtOpen.cend(); ++it) {
        const int address = it.key();
        // A word the unit has sent since (the torque command the motor check read) is
        // what it holds now, no edit of the pages.
        const bool sentSince = confirmed.value(address, -1) != confirmedAtOpen.value(address, -1)
            || confirmed.contains(address) != confirmedAtOpen.contains(address);
        if (!onUnit || sentSince)
            continue;
        // For example, a register that held 480 at opening and now holds 520 goes into words with
        // 480. If the user has already returned it to 480, it goes into alreadyBack instead.
        if (device->getParameter(address)->getRawValue() != it.value())
            words.insert(address, it.value());
        else
            alreadyBack << address;
    }
    // The saved words are copied and cleared before the signal goes out, so that a call arriving
    // while its receivers run returns at the top. The signal carries the full set, even when no
    // word has to be restored.
    const QMap<int, int> atOpen = wordsAtOpen;
    wordsAtOpen.clear();
    emit pagesPutBack(atOpen);
    // All at once, so that a limit that follows another register judges the old words alone;
    // the change tracking takes each back off the unsaved list or keeps an earlier edit on it.
    if (!words.isEmpty())
        device->userStoreState(words);
    // The user's word again where it is already back too: a read of the unit that went over it
    // meanwhile keeps no page's change for it.
    for (const int address : qAsConst(alreadyBack))
        device->getParameter(address)->tellUserGesture();
}

// ------------------------------------------------------------ test start

bool AutotuneWizard::modelIsRead()
{
    // The tests write registers as the model holds them: they must come from the controller.
    if (device->isValidated())
        return true;
    UiSeam::warning(this, QStringLiteral("Parameters Not Read"),
                    QStringLiteral("The controller's parameters have not been read yet.\n"
                                   "Please read the parameters from the controller before "
                                   "starting an autotune test."));
    return false;
}

// The test kind tells the motor check which sequencer to start, and step 0 makes it begin with a
// new read.
void AutotuneWizard::startStaticTest()
{
    if (!modelIsRead())
        return;
    pageType = StaticTestPage;
    testKind = 0;
    motorCheckStep = 0;
    checkMotorSpinning();
}

void AutotuneWizard::startDynamicTest()
{
    if (!modelIsRead())
        return;
    pageType = DynamicTestStarted;
    testKind = 1;
    motorCheckStep = 0;
    checkMotorSpinning();
}

// The lambdas can be cut only through their stored handles, the member slot by naming it. Calling
// this with no check in progress does nothing, so it can be used freely on start, end, error and
// destruction.
void AutotuneWizard::endMotorCheck()
{
    for (const QMetaObject::Connection &c : qAsConst(motorCheckConnections))
        disconnect(c);
    motorCheckConnections.clear();
    disconnect(engine, &CorvaneCom::comSuccess, this, &AutotuneWizard::checkMotorSpinning);
}

// Works in two passes. The direct call at step 0 connects the signals, asks for the torque command
// and returns. Each later comSuccess calls it again at step 1, until the value has arrived and the
// read has left the queue; only then is the torque judged and the test started.
void AutotuneWizard::checkMotorSpinning()
{
    if (motorCheckStep == 0) {
        // Pressing launch again while a check is waiting drops the older check's connections, so
        // two checks do not run side by side.
        endMotorCheck();
        torqueCommandRead = false;
        connect(engine, &CorvaneCom::comSuccess, this, &AutotuneWizard::checkMotorSpinning,
                Qt::UniqueConnection);
        // Another sequence may end before this read is answered: only a value the controller
        // has just sent for 477 completes the check.
        motorCheckConnections
            << connect(device->getParameter(TorqueCommand), &Parameter::valueSet, this,
                       [this] { torqueCommandRead = true; })
            << connect(engine, &CorvaneCom::comError, this, [this] {
                   endMotorCheck();
                   motorCheckStep = 0;
                   pageType = CommErrorPage;
                   showCommErrorPage(CommErrorPage);
               });
        // Advanced before the read is requested: a success signal arriving at step 0 would start
        // the check from the beginning.
        motorCheckStep = 1;
        engine->oneRead(TorqueCommand, 1);
        return;
    }
    // Returning here leaves the connections in place, so the next comSuccess tries again.
    if (motorCheckStep != 1 || !torqueCommandRead || engine->isReadQueued(TorqueCommand, 1))
        return;
    // Cut before the test starts, because the test's own traffic also raises comSuccess and would
    // call this function again.
    endMotorCheck();
    motorCheckStep = 0;
    const double torque = device->getParameter(TorqueCommand)->getValue();
    // qFuzzyCompare is of no use against zero, so 1 is added to both sides: a torque of 0 compares
    // 1 with 1 and passes, while 0.5 compares 1.5 with 1 and brings up the warning.
    if (qFuzzyCompare(1 + torque, 1.0)) {
        if (testKind == 0)
            discoverStaticAutotune();
        else if (testKind == 1)
            discoverDynamicAutotune();
        return;
    }
    UiSeam::warning(this, QStringLiteral("Motor is Running"),
                    QStringLiteral("To start this test, you must stop you motor from running. \n"
                                   "Please make sure your throttle is not on before starting "
                                   "the test."));
}

void AutotuneWizard::discoverStaticAutotune()
{
    // From here on leaving the dialog takes nothing back, however the test ends.
    wroteToController = true;
    if (auto *progress = currentPage()->findChild<QProgressBar *>()) {
        progress->show();
        // With minimum and maximum both 0, Qt shows a busy bar instead of a percentage.
        progress->setMaximum(0);
        progress->setMinimum(0);
    }
    setResultsVisible(false);
    // The running state and the connections below come before startTest, so that an error reported
    // while it is still starting finds its handler and is not overwritten by the running state.
    setTestRunning(true, false);
    // The connection is removed at the end of each run, and UniqueConnection keeps a repeated
    // start from adding a second one.
    connect(staticAutotune, &StaticAutotune::staticSuccess, this,
            &AutotuneWizard::finishedDiscoverStaticAutotune, Qt::UniqueConnection);
    connect(staticAutotune, &StaticAutotune::reportError, this,
            &AutotuneWizard::handleStaticErrors, Qt::UniqueConnection);
    staticAutotune->startTest();
}

void AutotuneWizard::discoverDynamicAutotune()
{
    wroteToController = true;
    if (auto *progress = currentPage()->findChild<QProgressBar *>()) {
        progress->show();
        progress->setMaximum(0);
        progress->setMinimum(0);
        progress->setValue(-1);
    }
    setResultsVisible(false);
    setTestRunning(true, false);
    connect(dynamicAutotune, &DynamicAutotune::dynamicSuccess, this,
            &AutotuneWizard::finishedDiscoverDynamicAutotune, Qt::UniqueConnection);
    connect(dynamicAutotune, &DynamicAutotune::reportError, this,
            &AutotuneWizard::handleDynamicErrors, Qt::UniqueConnection);
    // The check box is found by type alone, so the first one on the page is taken as the flip; a
    // page without one runs unflipped.
    auto *flip = currentPage()->findChild<QCheckBox *>();
    const bool flipped = flip && flip->isChecked();
    dynamicAutotune->startTest(flipped);
    // A flip applies to one run only.
    if (flipped)
        flip->setChecked(false);
}

// --------------------------------------------------------------- outcomes

void AutotuneWizard::finishedDiscoverStaticAutotune()
{
    // Both outcomes are disconnected, so a late signal from the sequencer cannot change a page the
    // user has moved on to.
    disconnect(staticAutotune, &StaticAutotune::staticSuccess, this,
               &AutotuneWizard::finishedDiscoverStaticAutotune);
    disconnect(staticAutotune, &StaticAutotune::reportError, this,
               &AutotuneWizard::handleStaticErrors);
    pageType = StaticTestPassed;
    if (auto *progress = currentPage()->findChild<QProgressBar *>()) {
        // Gives the bar a real range again, which ends the busy display and lets 100 show as full.
        progress->setMaximum(100);
        progress->setValue(100);
    }
    setResultsVisible(true);
    setTestRunning(false, false);
}

void AutotuneWizard::finishedDiscoverDynamicAutotune()
{
    disconnect(dynamicAutotune, &DynamicAutotune::dynamicSuccess, this,
               &AutotuneWizard::finishedDiscoverDynamicAutotune);
    disconnect(dynamicAutotune, &DynamicAutotune::reportError, this,
               &AutotuneWizard::handleDynamicErrors);
    // Leaving the started state makes Back lead to the motion warning rather than all the way to
    // the static test.
    pageType = DynamicTestPage;
    HallChecker *checker = dynamicAutotune->hallChecker();
    QWidget *page = currentPage();
    // The page's form has to contain widgets with these names, as they are used below without a
    // check.
    auto *offsetWidget = page->findChild<QWidget *>(QStringLiteral("hallOffsetWidget"));
    auto *offsetValue = page->findChild<QLabel *>(QStringLiteral("hallOffsetValue_2"));
    auto *warning = page->findChild<QLabel *>(QStringLiteral("hallWarning"));
    auto *status = page->findChild<QLabel *>(QStringLiteral("hallStatusText"));
    if (checker->hasHallError()) {
        offsetWidget->hide();
        status->setText(checker->statusText());
        status->adjustSize();
        warning->setText(checker->warningText());
        warning->show();
    } else {
        // Shows at most six significant digits: 123.456789 becomes 123.457 degrees.
        offsetValue->setText(QString::number(checker->hallOffset(), 'g', 6)
                             + QStringLiteral(" degrees"));
        offsetWidget->show();
        status->setText(checker->statusText());
        status->adjustSize();
        warning->hide();
    }
    if (auto *progress = page->findChild<QProgressBar *>()) {
        progress->setMaximum(100);
        progress->setValue(100);
    }
    setTestRunning(false, true);
    updateHallPattern();
    setResultsVisible(true);
}

// The page stays, without results or progress bar, and can launch the test again. The test kind
// decides Back: disabled on the static page, enabled on the dynamic one.
void AutotuneWizard::flashSaveWasInterrupted()
{
    if (auto *progress = currentPage()->findChild<QProgressBar *>())
        progress->hide();
    setResultsVisible(false);
    if (testKind == 0)
        setTestRunning(false, false);
    else if (testKind == 1)
        setTestRunning(false, true);
}

void AutotuneWizard::handleStaticErrors(StaticAutotune::ErrorType type)
{
    disconnect(staticAutotune, &StaticAutotune::staticSuccess, this,
               &AutotuneWizard::finishedDiscoverStaticAutotune);
    disconnect(staticAutotune, &StaticAutotune::reportError, this,
               &AutotuneWizard::handleStaticErrors);
    switch (type) {
    case StaticAutotune::CommError:
        pageType = CommErrorPage;
        showCommErrorPage(CommErrorPage);
        break;
    case StaticAutotune::ConnectionError:
        pageType = ConnectionErrorPage;
        showConnectionErrorPage(ConnectionErrorPage);
        break;
    case StaticAutotune::FaultError:
        pageType = FaultErrorPage;
        showFaultErrorPage();
        break;
    case StaticAutotune::FlashError:
        flashSaveWasInterrupted();
        break;
    }
    // Comes after the switch because the note is placed on the page now showing; earlier it would
    // have gone onto the page being replaced.
    noteDiscoveryStop(staticAutotune->discoveryWasStarted(),
                      staticAutotune->discoveryWasStopped());
}

void AutotuneWizard::handleDynamicErrors(DynamicAutotune::ErrorType type)
{
    disconnect(dynamicAutotune, &DynamicAutotune::dynamicSuccess, this,
               &AutotuneWizard::finishedDiscoverDynamicAutotune);
    disconnect(dynamicAutotune, &DynamicAutotune::reportError, this,
               &AutotuneWizard::handleDynamicErrors);
    switch (type) {
    case DynamicAutotune::CommError:
        pageType = CommErrorPage;
        showCommErrorPage(CommErrorPage);
        break;
    case DynamicAutotune::ConnectionError:
        pageType = ConnectionErrorPage;
        showConnectionErrorPage(ConnectionErrorPage);
        break;
    case DynamicAutotune::FlashError:
        flashSaveWasInterrupted();
        break;
    case DynamicAutotune::FaultError:
        pageType = FaultErrorPage;
        showFaultErrorPage();
        break;
    case DynamicAutotune::MotionFaultError:
        // The sequencer's explanation of the failed spin stands ahead of the fault list.
        showMotionFaultErrorPage(dynamicAutotune->faultText());
        break;
    }
    noteDiscoveryStop(dynamicAutotune->discoveryWasStarted(),
                      dynamicAutotune->motorWasStopped());
    // Both notes are inserted at position 1, so this later one ends up above the note about the
    // motor.
    noteWordsLeftOnController();
}

void AutotuneWizard::noteWordsLeftOnController()
{
    const QMap<int, int> left = dynamicAutotune->wordsLeftOnController();
    QWidget *page = currentPage();
    // Inserting at a position needs a box layout; a page with another kind of layout, or none,
    // gets no note.
    auto *layout = page ? qobject_cast<QBoxLayout *>(page->layout()) : nullptr;
    if (left.isEmpty() || !layout)
        return;
    QStringList values;
    for (auto it = left.cbegin(); it != left.cend(); ++it) {
        const Parameter *p = device->getParameter(it.key());
        const QMap<int, QString> *names = p->getEnumDefs();
        const double shown = p->rawToHeldDisplay(it.value());
        QString value;
        // A value with a name is written as number and name, so 2 becomes [2] and its name. Others
        // get the parameter's decimals and units: 12.5 with one decimal and the unit V reads 12.5
        // V.
        if (names && names->contains(int(shown))) {
            value = QStringLiteral("[%1] %2").arg(int(shown)).arg(names->value(int(shown)));
        } else {
            value = QString::number(shown, 'f', p->getDecimals());
            if (!p->getUnits().isEmpty())
                value += QLatin1Char(' ') + p->getUnits();
        }
        values << p->getName() + QStringLiteral(": ") + value;
    }
    // Belongs to the page, so it disappears when the page is replaced.
    auto *note = new QLabel(page);
    note->setObjectName(QStringLiteral("testValuesNote"));
    note->setWordWrap(true);
    note->setText(QStringLiteral("The line to the controller went silent before the test could "
                                 "put back what it wrote to run the motor. Until it is switched "
                                 "off, the controller may still hold these values of the "
                                 "test's:\n")
                  + values.join(QLatin1Char('\n'))
                  + QStringLiteral("\nThe window keeps the values from before the test, marked "
                                   "unsaved (**): Save Parameters writes them to the "
                                   "controller."));
    layout->insertWidget(1, note);
}

// Says nothing when discovery was not started, since the motor was then given nothing to stop.
void AutotuneWizard::noteDiscoveryStop(bool started, bool stopped)
{
    if (!started)
        return;
    QWidget *page = currentPage();
    auto *layout = page ? qobject_cast<QBoxLayout *>(page->layout()) : nullptr;
    if (!layout)
        return;
    auto *note = new QLabel(page);
    note->setObjectName(QStringLiteral("motorStopNote"));
    note->setWordWrap(true);
    note->setText(stopped
                      ? QStringLiteral("The motor discovery was stopped: the motor was told to "
                                       "stop spinning.")
                      : QStringLiteral("The motor discovery could not be stopped. Switch the "
                                       "controller off before touching the wheel."));
    // Position 1 puts the note right below the page's first item.
    layout->insertWidget(1, note);
}

void AutotuneWizard::comError()
{
    showCommErrorPage(CommErrorPage);
}

// ------------------------------------------------------------ error pages

void AutotuneWizard::prepareErrorPage()
{
    // This enables Next along with the other buttons, so Next has to be disabled after it, not
    // before.
    setTestRunning(false, true);
    ui->next->setEnabled(false);
}

// The type passed in becomes the page type and so decides where Back leads.
void AutotuneWizard::showCommErrorPage(int type)
{
    prepareErrorPage();
    setupCommErrorForm();
    pageType = type;
}

void AutotuneWizard::showConnectionErrorPage(int type)
{
    prepareErrorPage();
    setupConnectionErrorForm();
    pageType = type;
}

void AutotuneWizard::showFaultErrorPage()
{
    prepareErrorPage();
    QWidget *page = createFaultErrorPage();
    pageType = FaultErrorPage;
    if (auto *label = page->findChild<QLabel *>(QStringLiteral("faultDescriptionLabel"))) {
        label->setText(faultListText());
        label->updateGeometry();
    }
}

// Shows the sequencer's explanation followed by the active faults, and offers rows of parameters
// to correct before a retest. The rows are the widgets that carry an address, each holding a label
// and a spin box.
void AutotuneWizard::showMotionFaultErrorPage(const QString &text)
{
    prepareErrorPage();
    QWidget *page = createMotionFaultErrorPage();
    pageType = MotionFaultErrorPage;
    if (auto *faults = page->findChild<QTextBrowser *>(QStringLiteral("faultText"))) {
        faults->setText(text + faultListText());
        faults->updateGeometry();
    }
    // The Back button serves as the retest here; processBack restores its text and shows the
    // dynamic test page.
    ui->back->setText(QStringLiteral("Retest"));
    if (auto *save = page->findChild<QPushButton *>(QStringLiteral("saveValues"))) {
        // Slots run in the order they were connected, so the flag is set before writeAll begins
        // and a later cancel does not undo the saved values.
        connect(save, &QPushButton::clicked, this, [this] { wroteToController = true; });
        connect(save, &QPushButton::clicked, engine, &CorvaneCom::writeAll);
    }
    if (auto *clear = page->findChild<QPushButton *>(QStringLiteral("clearFaults")))
        connect(clear, &QPushButton::clicked, this, &AutotuneWizard::onclearFaults_clicked);

    // Keyed by address: if two widgets carry the same one, the widget found last is used.
    QMap<int, QWidget *> rows;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        const QVariant address = w->property(AddressProperty);
        // A property that is set but cannot be read as a number is skipped, instead of being taken
        // for register 0.
        bool ok = false;
        const int a = address.toInt(&ok);
        if (address.isValid() && ok)
            rows.insert(a, w);
    }
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        Parameter *p = device->getParameter(it.key());
        if (auto *label = it.value()->findChild<QLabel *>()) {
            // The width is measured with the unsaved mark ** attached and kept as the minimum, so
            // a name that gains the mark still fits. The plain name is then set.
            label->setText(p->getName() + QStringLiteral("**"));
            label->setMinimumWidth(label->sizeHint().width());
            label->setText(p->getName());
            label->setToolTip(p->getTooltip());
        }
        auto *box = it.value()->findChild<QDoubleSpinBox *>();
        if (!box)
            continue;
        // What is typed reaches the parameter once, when the edit ends.
        box->setKeyboardTracking(false);
        followTyping(box, [box](double value) { showModelValue(box, value); });
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), p,
                &Parameter::userSetValue);
        // Showing a value must not write it back: only the user's edits change the parameter.
        connect(p, &Parameter::displayChanged, box,
                [box](double value) { showModelValue(box, value); });
        takeTypedValueAtEnd(box, p);
        box->setSuffix(unitSuffix(p));
        box->setDecimals(p->getDecimals());
        box->setMaximum(RowSpinBoxMaximum);
        showModelValue(box, p->getValue());
    }
}

// Lists the active faults of both registers from the model, one to a line and in ascending bit
// order within each register. The result is empty when no named bit is set.
QString AutotuneWizard::faultListText() const
{
    QString text;
    bool advised = false;
    auto *faults = static_cast<BitVector *>(device->getParameter(Faults));
    // A register of another type, or one without bit names, adds nothing to the list.
    if (faults->getType() == 3 && faults->getBitDefs()) {
        const QMap<int, QString> names = *faults->getBitDefs();
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            if (!faults->getBit(it.key()))
                continue;
            // The line break goes in front of an entry once there is text, so the list neither
            // starts nor ends with an empty line.
            if (!text.isEmpty())
                text += QLatin1Char('\n');
            const bool overcurrent =
                it.key() == PhaseOvercurrentBit || it.key() == InstantPhaseOvercurrentBit;
            // The advice takes the place of the fault's name and appears once. With bits 1 and 9
            // both set, bit 1 yields the advice and bit 9 is listed by its name.
            if (overcurrent && !advised) {
                text += QStringLiteral(
                    "*Phase Overcurrent Fault. The PLL and Current Regulator Bandwidth "
                    "parameters may need to be increased, or the sensorless self start settings "
                    "may need to be changed.");
                advised = true;
            } else {
                text += QLatin1Char('*') + it.value();
            }
        }
    }
    auto *faults2 = static_cast<BitVector *>(device->getParameter(Faults2));
    if (faults2->getType() == 3 && faults2->getBitDefs()) {
        const QMap<int, QString> names = *faults2->getBitDefs();
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            if (!faults2->getBit(it.key()))
                continue;
            // The text may already hold faults from the first register, so this check also
            // separates the two lists.
            if (!text.isEmpty())
                text += QLatin1Char('\n');
            text += QLatin1Char('*') + it.value();
        }
    }
    return text;
}

void AutotuneWizard::onclearFaults_clicked()
{
    wroteToController = true;
    // The word goes into the model before the write is requested, because register writes send
    // what the model holds.
    device->getParameter(FaultClear)->setRawValue(1);
    engine->oneWrite(FaultClear, 1);
    // Reading 42 registers from 258 on ends at 299, so one read brings back both fault registers
    // after the clearing.
    engine->oneRead(Faults, 42);
}
