#include "mainwindow.h"

#include "commtimeoutadjust.h"
#include "corvane.h"
#include "corvanecom.h"
#include "customparameteredit.h"
#include "dashboardplot.h"
#include "focusedwheel.h"
#include "hardwaresettings.h"
#include "parameter.h"
#include "serialportlistener.h"
#include "spinboxtyping.h"
#include "spinboxwrapper.h"
#include "topstriplayout.h"
#include "unitaccount.h"
#include "ui_mainwindow.h"
#include "voltagecutoffslider.h"
#include "wholefile.h"
#include "wholetexts.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QSpacerItem>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTextDocument>
#include <QTimer>

#include <limits>

const QString MainWindow::versionString = QStringLiteral("v2.0.0b0");

// The fonts, the logo and the icon are compiled into this static library; make sure the
// linker keeps their registration.
static void initAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace {

// Registers of the device model that the window's own logic follows.
enum Register : int {
    RatedMotorPower = 73,
    PasSensorMode = 208,
    AssistLevelMode = 210,
    AnalogInput2Role = 242,
    AnalogInput3Role = 247,
    AnalogInput1Role = 249,
    FirmwareVersion = 256,
    V6HardwareId = 2025,
};

constexpr int connectionCheckIntervalMs = 1000;
constexpr int replyViewMaxLines = 10000;
constexpr int defaultBaudRate = 115200;
// The width a port selector that is not yet sized has.
constexpr int minimumSelectorWidth = 100;

// The width that shows the box's longest entry whole.
int widthForEntries(const QComboBox& box)
{
    int text = 0;
    for (int i = 0; i < box.count(); ++i)
        text = qMax(text, box.fontMetrics().horizontalAdvance(box.itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.frame = box.hasFrame();
    // The style draws the entry one pixel in from either side of its field.
    return box.style()
        ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(text + 2, box.height()), &box)
        .width();
}

const char* const driverPageUrl = "https://ftdichip.com/drivers/vcp-drivers/";

QString portToolTip()
{
    return QStringLiteral(
               "<p>You must select the communications port that is associated with the cable "
               "that is plugged into the Corvane.</p><p>The software automatically scans for "
               "available COM ports, so if you are not sure you can unplug and then replug your "
               "USB->TTL Serial cable to see that a new COM port shows up in the dropdown menu, "
               "and then select this port.</p><p>If you do not see any COM ports show up, make "
               "sure you have the appropriate FTDI VCP drivers installed on your machine (see ")
           + QLatin1String(driverPageUrl) + QStringLiteral(")</p>");
}

// The largest width the status label has had: the strip is laid out for the longest status
// text seen so far, so that it does not jump back and forth as the texts change.
int maxStatusWidth = 0;

} // namespace

bool MainWindow::versionAllowsUpdateCheck(const QString& version)
{
    static const QRegularExpression releaseForm(QStringLiteral("[v]\\d\\.\\d\\.\\d"));
    return releaseForm.match(version).hasMatch() && !version.contains(QLatin1Char('a'))
           && !version.contains(QLatin1Char('b'));
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui(new Ui_MainWindow)
{
    initAppResources();
    ui->setupUi(this);
    // Every box of the form reads a typed number as written, in any locale.
    readAsWrittenIn(this);
    settings = new QSettings(QStringLiteral("resources/preferences.ini"), QSettings::IniFormat);
    WholeFile::readAsWritten(*settings);
    WholeFile::removeLeftovers(settings->fileName());
    createTopStrip();

    ui->replyText->setReadOnly(true);
    ui->replyText->document()->setMaximumBlockCount(replyViewMaxLines);

    createTooltipManager();

    device = new Corvane;
    connect(device, &Corvane::parameterIsOriginal, this, &MainWindow::markModifiedParameter);

    portListener = new SerialPortListener;
    connect(portListener, &SerialPortListener::onDevicesConnected, this,
            &MainWindow::onDevicesConnected);
    connect(portListener, &SerialPortListener::onDevicesDisconnected, this,
            &MainWindow::onDevicesDisconnected);
    portListener->setBluetoothFilter(false);
    portSelector->setCurrentIndex(0);

    com = new CorvaneCom(device);
    firmwareCompatible = false;

    // A port change is first a disconnection, and only then the engine's new port.
    connect(portSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), portSelector,
            [this](int index) {
                controllerDisconnected();
                // A port listed or unlisted above the selected one moves its index only.
                if (portSelector->itemText(index) != com->getPortName())
                    leaveUnit();
            });
    connect(portSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), com,
            [this](int index) { com->setCurrentPortName(portSelector->itemText(index)); });
    connectEngineReports();
    com->setCurrentPortName(portSelector->currentText());
    createHardwareChecks();

    createCustomParameterEdit();
    createXmlTranslator();
    connectPageButtons();
    createDashboardPlot();
    ui->menuFWVersion->menuAction()->setVisible(false);
    connectMenuActions();

    if (versionAllowsUpdateCheck(versionString)) {
        connect(ui->checkForUpdates, &QAction::triggered, this, &MainWindow::CheckForUpdates);
        initReleaseChecker();
    } else {
        ui->checkForUpdates->setEnabled(false);
    }

    connectDevScreen();
    const int startAddress = ui->addressInput->value();
    devParameter = device->getParameter(startAddress);
    addressChanged(startAddress);
    connectHWIDDisplay();
    ui->FWVersDisplay->setPrefix(QStringLiteral("v"));

    connectViewsAndValidity();

    runnerValid(false);
    // Briefly connected, so that the disconnected state below is applied to every control.
    connected = true;
    applyConnectionState(false, false, false);

    ui->restore->setEnabled(false);
    ui->restoreAdvanced->setEnabled(false);
    ui->restoreTemperature->setEnabled(false);
    ui->restorePedalAssist->setEnabled(false);

    collectAllParameterWidgets();
    // The first-run download is started by main, in window mode only.
    applyCommunicationSettings();

    temperatureTab = ui->tabWidget->widget(2);
    pasTab = ui->tabWidget->widget(pasTabIndex);
    ui->factory_Mode->setChecked(false);

    bindWidgets(basicWidgets);
    bindAdvancedTab();
    initDashboard();
    bindWidgets(pedalAssistWidgets);
    bindWidgets(temperatureWidgets);
    initFaultDisplay();
    connectAccessLevelBox();
    initPASTab();

    initVoltageCutoffSlider();
    importInitialValues();

    connectParameterDrivenSlots();
    createCouplings();
    connect(device->getParameter(RatedMotorPower), &Parameter::valueSet, this,
            [this] { updateMaxPasPowerValue(); });
    createHallTable();
    for (int address : {AnalogInput3Role, AnalogInput1Role, AnalogInput2Role}) {
        Parameter* role = device->getParameter(address);
        connect(role, &Parameter::valueSet, role, [this] { updateDashboardUI(); });
    }
    createFirmwareUpdater();

    updateDashboardUI();
    // The strip's controls are children of the window and must not cover the menus.
    ui->menuBar->raise();
    ui->tabWidget->removeTab(ui->tabWidget->indexOf(pasTab));
    watchGesturesOf(this);
    if (customParameterEdit && !isAncestorOf(customParameterEdit))
        watchGesturesOf(customParameterEdit);
}

// The window's children go with it. The engine, the device model and the port watcher have
// no parent, and the children still hold them while they are destroyed, so they go from the
// event loop afterwards (the engine before the model it reads into). Left alive, every closed
// window's watcher would go on listing the system's ports each second.
MainWindow::~MainWindow()
{
    // A box that has the keyboard ends its edit while the window is still whole: its handlers
    // reach into the window.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    // A box of a window of its own (the custom page, the wizard) would take its typed text as
    // that window goes with this one, into a window half gone: the edit goes with them.
    for (QDialog* dialog : findChildren<QDialog*>())
        abandonTypingIn(dialog);
    delete ui;
    portListener->deleteLater();
    com->deleteLater();
    device->deleteLater();
}

void MainWindow::createTopStrip()
{
    logoLabel = new QLabel(this);
    const QPixmap logo(QStringLiteral(":/ostrel_logo_revised.png"));
    if (logo.isNull())
        qDebug() << "nullptr logo pixmap! Bad resource?";
    logoLabel->setPixmap(logo);
    logoLabel->resize(logoLabel->sizeHint());
    logoLabel->show();

    portSelector = new QComboBox(this);
    portSelector->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    portSelector->setToolTip(portToolTip());
    // Sized to its longest port name by the strip's layout; a name too long for it is elided
    // in the middle, where port paths differ least.
    portSelector->setProperty(WholeTexts::ElideModeProperty, int(Qt::ElideMiddle));
    portSelector->show();

    serialPortLabel = new QLabel(QStringLiteral("Serial Port:"), this);
    serialPortLabel->setToolTip(portToolTip());
    serialPortLabel->resize(serialPortLabel->sizeHint());
    serialPortLabel->show();

    const int monoId =
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/LiberationMono-Regular.ttf"));
    const QStringList monoFamilies = QFontDatabase::applicationFontFamilies(monoId);
    replyFont = ui->replyText->document()->defaultFont();
    replyFont.setFamily(monoFamilies.isEmpty() ? QString() : monoFamilies.first());

    // Sized for the longest connection text, then emptied until there is something to say.
    statusLabel = new QLabel(this);
    statusLabel->setText(QStringLiteral("V4 Kelvra TwinLink is connected"));
    statusLabel->setFont(QFont(QStringLiteral("Liberation Sans"), 13));
    statusLabel->resize(statusLabel->sizeHint());
    statusLabel->setText(QString());
    statusLabel->show();
}

void MainWindow::connectEngineReports()
{
    connect(com, &CorvaneCom::replyProcessed, this, &MainWindow::updateReplyStatus);
    connect(com, &CorvaneCom::replyMessageCreated, this, &MainWindow::setDevReplyText);
    connect(com, &CorvaneCom::errorMessage, this, &MainWindow::errorPopup);
    connect(com, &CorvaneCom::comConnectError, this, &MainWindow::comConnectError);
    connect(com, &CorvaneCom::motorRunning, this, &MainWindow::motorRunningError);
}

void MainWindow::connectPageButtons()
{
    connect(this, &MainWindow::read, com, QOverload<int>::of(&CorvaneCom::oneRead));
    connect(this, &MainWindow::write, com, QOverload<int>::of(&CorvaneCom::oneWrite));
    connect(com, &CorvaneCom::registersRead, this, [this](int address, int count) {
        const int shown = ui->addressInput->value();
        if (shown >= address && shown < address + count)
            showUnlistedValue();
    });

    connect(ui->read, &QPushButton::clicked, this, &MainWindow::onReadClicked);
    connect(ui->write, &QPushButton::clicked, this, &MainWindow::onWriteClicked);
    for (QPushButton* button : {ui->readAll, ui->readAllDev, ui->readAllAdvanced,
                                ui->readAllTemperature, ui->readAllPedalAssist})
        connect(button, &QPushButton::clicked, this, &MainWindow::onReadAllClicked);
    for (QPushButton* button : {ui->saveParamsBasic, ui->saveParamsAdvanced,
                                ui->saveParamsTemperature, ui->saveParamsPedalAssist,
                                ui->writeAllDev})
        connect(button, &QPushButton::clicked, com, &CorvaneCom::writeAll);
    for (QPushButton* button :
         {ui->restore, ui->restoreAdvanced, ui->restoreTemperature, ui->restorePedalAssist})
        connect(button, &QPushButton::clicked, this, &MainWindow::onRestoreClicked);
    for (QPushButton* button : {ui->importDefaultsButton, ui->importAdvancedDefaultsButton,
                                ui->importDefaultsButtonTemperature,
                                ui->importPedalAssistDefaultsButton})
        connect(button, &QPushButton::clicked, this, &MainWindow::launchDefaultChecker);

    connect(com, &CorvaneCom::flashSaveComplete, this, &MainWindow::disable_level_3_checkbox);
    // In this order: the level-3 lock, then the dashboard, then the Temperature tab.
    connect(com, &CorvaneCom::readAllComplete, this, &MainWindow::disable_level_3_checkbox);
    connect(com, &CorvaneCom::readAllComplete, this, &MainWindow::updateDashboardUI);
    connect(com, &CorvaneCom::readAllComplete, this,
            &MainWindow::updateTemperatureTabVisibility);
    connect(ui->hexCheckbox, &QCheckBox::clicked, com, &CorvaneCom::showHexMessage);
}

void MainWindow::createDashboardPlot()
{
    dashboardPlot = new DashboardPlot(this, com, device, ui->dashboardPlot);
    connect(ui->clearGraphsButton, &QPushButton::clicked, dashboardPlot,
            &DashboardPlot::clearGraphData);
    connect(ui->dashboardStartStopButton, &QPushButton::clicked, this,
            &MainWindow::onGraphStartStopClicked);
    connect(ui->dashboardExportPlot, &QPushButton::clicked, dashboardPlot,
            &DashboardPlot::exportDashboardGraphData);
    connect(dashboardPlot, &DashboardPlot::startStopButtonText, this,
            &MainWindow::setStartStopText);
    ui->dashboardStartStopButton->setText(QStringLiteral("Start Graph"));
}

void MainWindow::connectMenuActions()
{
    connect(ui->editParameter, &QAction::triggered, this,
            &MainWindow::launchCustomParameterEdit);
    connect(ui->importDefaultXML, &QAction::triggered, this, &MainWindow::launchDefaultChecker);
    connect(ui->show_pas_tab, &QAction::triggered, this, &MainWindow::updatePASTabVisibility);
    connect(ui->factory_Mode, &QAction::triggered, this,
            &MainWindow::launchFactoryModePasswordPrompt);
    connectXmlTranslatorActions();
    connect(ui->fw_v59xx, &QAction::triggered, this, &MainWindow::switchToFWVersion5View);
    connect(ui->fw_v60xx, &QAction::triggered, this, &MainWindow::switchToFWVersion6View);
    connect(ui->actionPreferences, &QAction::triggered, this,
            &MainWindow::launchCommSpeedAdjust);
    connect(ui->exit, &QAction::triggered, this, &MainWindow::close);
}

void MainWindow::connectDevScreen()
{
    connect(ui->autotuneAction, &QAction::triggered, this, &MainWindow::launchAutotune);
    connect(ui->autotuneWizard, &QPushButton::clicked, this, &MainWindow::launchAutotune);
    connect(ui->addressInput, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &MainWindow::addressChanged);
    followTyping(ui->valueDisplay);
    connect(ui->valueDisplay, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &MainWindow::devValueSet);
    connect(ui->clearButton, &QPushButton::clicked, this, &MainWindow::clearDevReplyText);
    connect(com, &CorvaneCom::timeoutOccured, this, &MainWindow::updateReplyStatus);
    connect(com, &CorvaneCom::comError, this, &MainWindow::updateReplyStatus);
}

void MainWindow::connectViewsAndValidity()
{
    connect(ui->actionAbout, &QAction::triggered, this, &MainWindow::showAboutProgramWindow);
    connect(ui->actionHelp, &QAction::triggered, this, &MainWindow::showHelpWindow);
    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &MainWindow::tabChanged);
    // One handler, whose steps run in their order: the order of connections is no place for it.
    connect(device, &Corvane::validated, this, &MainWindow::fullReadEnded);
    connect(com, &CorvaneCom::enableSaveButtons, this, &MainWindow::runnerValid);
}

void MainWindow::collectAllParameterWidgets()
{
    collectParameterWidgets(ui->displayParameters->findChildren<QFrame*>(), &basicWidgets);
    collectParameterWidgets(ui->advancedParameters->findChildren<QFrame*>(), &advancedWidgets);
    collectParameterWidgets(ui->dashboardParameters->findChildren<QFrame*>(),
                            &dashboardWidgets);
    collectParameterWidgets(ui->pedalAssistParameters->findChildren<QFrame*>(),
                            &pedalAssistWidgets);
    collectParameterWidgets(ui->temperatureParameters->findChildren<QFrame*>(),
                            &temperatureWidgets);
}

namespace {

// A whole number as the settings file gives it, or false: a list (a value with a comma) is none,
// and a number beyond an int is none either, rather than wrapped around.
bool settingNumber(const QVariant& value, int* number)
{
    bool ok = false;
    if (value.type() == QVariant::String) {
        *number = value.toString().trimmed().toInt(&ok);
    } else if (value.canConvert<qlonglong>() && value.type() != QVariant::StringList) {
        // Given by the program itself rather than read from the file.
        const qlonglong n = value.toLongLong(&ok);
        ok = ok && n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max();
        *number = int(n);
    }
    return ok;
}

// What the file gives, on one line whatever it holds.
QString givenText(const QVariant& value)
{
    QString text = value.type() == QVariant::StringList
                       ? value.toStringList().join(QLatin1Char(','))
                       : value.toString();
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    return text;
}

// One line on standard error for a setting of the window's that is not taken.
void tellSetting(const QSettings& settings, const QString& key, const QString& why,
                 const QString& used)
{
    qWarning("%s", qPrintable(QStringLiteral("The setting %1=%2 in %3 %4: %5 is used instead")
                                  .arg(key, givenText(settings.value(key)),
                                       QDir::toNativeSeparators(settings.fileName()), why,
                                       used)));
}

} // namespace

// The saved time-out becomes the engine's base, so that it outlives the engine's reset of the
// reply timer after each sequence (as the preferences dialog applies it). Each is held to what
// File, Preferences lets the user choose: a value beyond it (a reply timer of days, a speed no
// controller has) is no more taken than one that is no number, and standard error says so.
void MainWindow::applyCommunicationSettings()
{
    const QString baudKey = QStringLiteral("commBaudrate");
    int speed = defaultBaudRate;
    if (settings->contains(baudKey)) {
        const QString used = QString::number(defaultBaudRate) + QStringLiteral(" bit/s");
        int given = 0;
        if (!settingNumber(settings->value(baudKey), &given))
            tellSetting(*settings, baudKey, QStringLiteral("is no whole number"), used);
        else if (!CommTimeoutAdjust::speedRefusal(given).isEmpty())
            tellSetting(*settings, baudKey, CommTimeoutAdjust::speedRefusal(given), used);
        else
            speed = given;
    }
    com->setBaudRate(speed);
    applyReplyTimeout(speed);
}

// The reply time-out for the speed the engine runs at, whoever named it (the settings, -b): the
// saved one where the dialog would take it at that speed, else the speed's own default. A line
// told already for the setting is not told again.
void MainWindow::applyReplyTimeout(int speed)
{
    const QString timeoutKey = QStringLiteral("commTimeout");
    const int fallback = CommTimeoutAdjust::defaultTimeout(speed);
    int timeout = fallback;
    if (settings->contains(timeoutKey)) {
        const int lowest = CommTimeoutAdjust::minimumTimeout(speed);
        const int highest = CommTimeoutAdjust::MaxTimeout;
        const QString used = QString::number(fallback) + QStringLiteral(" ms");
        QString why;
        int given = 0;
        if (!settingNumber(settings->value(timeoutKey), &given))
            why = QStringLiteral("is no whole number");
        else if (given < lowest || given > highest)
            why = QStringLiteral("is outside the %1 to %2 ms File, Preferences allows at %3 bit/s")
                      .arg(lowest)
                      .arg(highest)
                      .arg(speed);
        else
            timeout = given;
        const QString told = why + used;
        if (!why.isEmpty() && told != replyTimeoutTold) {
            tellSetting(*settings, timeoutKey, why, used);
            replyTimeoutTold = told;
        }
    }
    com->setBaseTimeout(timeout);
}

// "firstRun" as the program writes it, true or false (1 or 0 too); any other word is told in one
// line and the default, true, used, as every other setting beyond what it takes.
bool MainWindow::firstRunSetting() const
{
    const QString key = QStringLiteral("firstRun");
    if (!settings->contains(key))
        return true;
    const QVariant value = settings->value(key);
    if (value.type() == QVariant::Bool)
        return value.toBool();
    const QString word = value.type() == QVariant::String ? value.toString().trimmed().toLower()
                                                          : QString();
    if (word == QLatin1String("true") || word == QLatin1String("1"))
        return true;
    if (word == QLatin1String("false") || word == QLatin1String("0"))
        return false;
    tellSetting(*settings, key, QStringLiteral("is neither true nor false"),
                QStringLiteral("true"));
    return true;
}

void MainWindow::initVoltageCutoffSlider()
{
    if (auto* slider = ui->tabWidget->findChild<VoltageCutoffSlider*>())
        slider->initialize(device);
}

void MainWindow::connectParameterDrivenSlots()
{
    connect(ui->readMotorTemp, &QPushButton::clicked, this, &MainWindow::readMotorTemp);

    // In this order: the compatibility verdict comes before the controls that follow the
    // firmware number.
    Parameter* firmware = device->getParameter(FirmwareVersion);
    connect(firmware, &Parameter::valueSet, firmware,
            [this, firmware] { checkFirmwareCompatibility(firmware); });
    connect(firmware, &Parameter::valueSet, firmware, [this] { disableAccessLevelFrame(); });
    connect(firmware, &Parameter::valueSet, firmware, [this] { enableEngineBrakeFrame(); });
    connect(firmware, &Parameter::valueSet, firmware, [this] { disablePlugBrakingCheckbox(); });
    connect(firmware, &Parameter::valueSet, firmware,
            [this] { hideLowThrottleFaultCheckbox(); });
    incompatibleHWFlagged = false;

    Parameter* hardwareId = device->getParameter(V6HardwareId);
    connect(hardwareId, &Parameter::valueSet, hardwareId, [this] { ensureHWCompatibleV6(); });
    Parameter* sensorMode = device->getParameter(PasSensorMode);
    connect(sensorMode, &Parameter::displayChanged, sensorMode,
            [this] { autoPASTabVisibility(); });
    Parameter* levelMode = device->getParameter(AssistLevelMode);
    connect(levelMode, &Parameter::valueSet, levelMode, [this] { updateAssistLevelEditable(); });
}

// The window keeps its couplings for its whole life; they have no parent.
void MainWindow::createCouplings()
{
    for (QDoubleSpinBox* target :
         {ui->doubleSpinBox_6, ui->doubleSpinBox_7, ui->doubleSpinBox_23, ui->doubleSpinBox_27})
        torqueWrappers.append(new SpinBoxWrapper(ui->KvValue, target, SpinBoxWrapper::Torque));
    for (QDoubleSpinBox* target : {ui->lowAssistPowerSpinbox, ui->medAssistPowerSpinbox,
                                   ui->highAssistPowerPASSpinbox})
        pasPowerWrappers.append(
            new SpinBoxWrapper(ui->vehicleMaxPasPowerSpinbox, target, SpinBoxWrapper::Power));
}

void MainWindow::fitStartupSize(qreal dpi, const QSize& available)
{
    int width = this->width();
    if (dpi > 96 && dpi <= 120) {
        qDebug() << "DPI is higher than normal: at 120";
        width = int(width * 1.3);
    } else if (dpi > 120) {
        qDebug() << "DPI is higher than normal: at 150";
        width = int(width * 1.5);
    }
    // A window wider or taller than the screen hides the port selector, which comes first.
    resize(qMin(width, available.width()), qMin(height(), available.height()));
}

QString MainWindow::registerSansFont()
{
    initAppResources();
    const int id = QFontDatabase::addApplicationFont(
        QStringLiteral(":/fonts/LiberationSans-Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

void MainWindow::startWindowMode(const WindowModeSteps& steps)
{
    if (steps.firstRunDownload)
        startFirstRunDownload();
    qApp->installEventFilter(new FocusedWheel(this));
    WholeTexts::install();
    qApp->setStyleSheet(QStringLiteral("QToolTip { min-width: 600px; padding: 4px }  "
                                       "* { font-family: ")
                        + steps.fontFamily + QStringLiteral(", sans-serif } "));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        fitStartupSize(screen->logicalDotsPerInch(), screen->availableGeometry().size());
    if (steps.connectionMonitor)
        initControllerConnectionMonitor();
    initDraggableGraphs();
    show();
    emitResizeEvent();
}

void MainWindow::emitResizeEvent()
{
    resizeEvent(nullptr);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    if (event)
        QMainWindow::resizeEvent(event);
    maxStatusWidth = qMax(maxStatusWidth, statusLabel->width());
    // Wide enough for the longest port name, but never more than a quarter of the window.
    const int selectorWidth = qBound(minimumSelectorWidth, widthForEntries(*portSelector),
                                     qMax(minimumSelectorWidth, ui->centralWidget->width() / 4));
    if (portSelector->width() != selectorWidth)
        portSelector->resize(selectorWidth, portSelector->height());

    TopStripLayout::Measures m;
    m.maxStatusWidth = maxStatusWidth;
    m.tabBarWidth = ui->tabWidget->tabBar()->width();
    m.selectorWidth = portSelector->width();
    m.selectorHeight = portSelector->height();
    m.portLabelX = serialPortLabel->x();
    m.portLabelWidth = serialPortLabel->width();
    m.logoWidth = logoLabel->width();
    m.tabWidgetX = ui->tabWidget->x();
    m.tabWidgetWidth = ui->tabWidget->width();
    m.menuBarBottom = ui->menuBar->y() + ui->menuBar->height() - 1;
    m.centralWidth = ui->centralWidget->width();
    const TopStripLayout layout = TopStripLayout::compute(m);

    logoLabel->move(layout.logo);
    portSelector->move(layout.selector);
    if (!baudWarningActive || connected) {
        serialPortLabel->setText(QStringLiteral("Serial Port:"));
        serialPortLabel->resize(serialPortLabel->sizeHint());
        serialPortLabel->move(layout.portLabel);
    } else {
        serialPortLabel->setText(QStringLiteral("Serial Port:\nAlert: ")
                                 + QString::number(com->getBaudRate())
                                 + QStringLiteral(" baud"));
        serialPortLabel->resize(serialPortLabel->sizeHint());
        serialPortLabel->move(layout.portLabel - QPoint(0, TopStripLayout::alertLift));
    }

    if (QLayoutItem* item = ui->layout_aboveTabs->itemAt(0)) {
        if (QSpacerItem* spacer = item->spacerItem()) {
            spacer->changeSize(0, layout.spacerHeight, QSizePolicy::Minimum,
                               QSizePolicy::Minimum);
            ui->layout_aboveTabs->invalidate();
        }
    }
    statusLabel->move(layout.status);
}

void MainWindow::initControllerConnectionMonitor()
{
    connect(com, &CorvaneCom::controllerConnected, this, &MainWindow::controllerConnected);
    connect(com, &CorvaneCom::controllerDisconnected, this, &MainWindow::controllerDisconnected);
    connect(com, &CorvaneCom::controllerDisconnected, this, &MainWindow::monitorLostUnit);
    connectionTimer = new QTimer(this);
    connect(connectionTimer, &QTimer::timeout, com, &CorvaneCom::checkConnection);
    connected = false;
    connectionTimer->start(connectionCheckIntervalMs);
}
