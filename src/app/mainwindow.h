#pragma once

#include "serialportentry.h"

#include <QFont>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QVector>
#include <QMetaObject>
#include <QPair>
#include <QSet>
#include <QSignalBlocker>
#include <QString>

#include <memory>

class AssistLevelChart;
class Corvane;
class CorvaneCom;
class CustomParameterEdit;
class DashboardPlot;
class DraggableTooltipManager;
class FirmwareDownloader;
class FirmwareUpdater;
class HallTable;
class HardwareRepairer;
class Parameter;
class PasDeviceLoader;
class QComboBox;
class QDoubleSpinBox;
class QCommandLineParser;
class QFrame;
class QGraphicsEllipseItem;
class QLabel;
class QResizeEvent;
class QSettings;
class QTimer;
class ReleaseChecker;
class SerialPortListener;
class SpinBoxWrapper;
class TemperatureVoltageMapping;
class Ui_MainWindow;
class UnitAccount;
class XMLTranslator;
struct HardwareSettings;

// Parameter rows of one page, keyed by (register address, bit number or -1).
using ParameterRowMap = QMap<QPair<int, int>, QWidget*>;
// What tells one physical unit from another (UnitIdentity::key, UnitAccount::Key).
using UnitKey = QVector<int>;

// The program's one top-level window. It builds the form, owns the device model, the protocol
// engine, the port watcher and every object that works on the form, binds each parameter row
// to its parameter, and reacts to the controller and to the user.
//
// The class is defined in several files by concern: construction and wiring (mainwindow.cpp),
// parameter rows (mainwindow_rows.cpp), the connection (mainwindow_connection.cpp), the Dev
// Screen, access level 3, each tab, the hardware checks, the dialogs and the window-less run.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The program's version, shown by the About window and judged by the release check.
    static const QString versionString;
    // Release checks are offered only for a plain release: "v" and three numbers somewhere in
    // the version, and no pre-release letter.
    static bool versionAllowsUpdateCheck(const QString& version);
    // The release check: the maker's download server when the host setting names none, the
    // version without its "v", the platform key by the program's folder and the address of
    // the versions document on a host.
    static const QString DefaultReleaseHost;
    static QString moduleVersion(const QString& version);
    static QString platformKey(const QString& applicationDirPath);
    static QString versionsDocumentAddress(const QString& host);

    int runWindowless(QCommandLineParser* parser);

    // Level step (0 to 8) of nine assist levels spread over three points; 0 outside.
    static double interpolateAssistValue(int step, double low, double mid, double high);

    // On the first start of a settings file, fetches the default parameter sets; called by main
    // in window mode only, so that neither a help request nor a command-line run goes online.
    void startFirstRunDownload();

    // The start-up size: wider on screens denser than the 96 dpi the form was laid out for,
    // and never beyond the screen's available size (the pages scroll in a smaller window).
    void fitStartupSize(qreal dpi, const QSize& available);

    // What the program's entry does with the constructed window in window mode, in its order:
    // the first-run download, the style sheet, the start-up size, the connection monitor, the
    // curve editors with the temperature presets, showing the window and placing its top strip.
    // The window tests start their window by this same call; a test leaves a step out only
    // where it says why.
    struct WindowModeSteps
    {
        // The family of the built-in font, for the style sheet.
        QString fontFamily;
        bool firstRunDownload = true;
        bool connectionMonitor = true;
    };
    void startWindowMode(const WindowModeSteps& steps);
    // Registers the built-in sans font and gives the family the font database reports for it
    // (empty if none), for the style sheet of the window mode.
    static QString registerSansFont();

signals:
    void read(int addr);
    void write(int addr);

public slots:
    void comConnectError(int errCode, QString errMsg);
    void emitResizeEvent();
    void initControllerConnectionMonitor();
    void initDraggableGraphs();
    void reconnectAllParameters();
    void launchAutotune();
    void launchCustomParameterEdit();
    void launchCommSpeedAdjust();
    void launchDefaultChecker();
    void launchFactoryModePasswordPrompt();
    void switchToFWVersion5View();
    void switchToFWVersion6View();
    void launchFirmwareUpdater();
    void runnerValid(bool valid);
    void markModifiedParameter(int addr, int bit, bool original);
    void allParamsSaved();
    void setDevReplyText(QString replyText);
    void updateReplyStatus();
    void onReadAllClicked();
    void onRestoreClicked();
    void controllerConnected();
    void controllerDisconnected();
    void controllerConnectHelper(bool connected, bool safeToAutotune, bool updateFaults);
    void updateEnumParameter(QWidget* row);
    void updateEnumDisplay(QWidget* row);
    void updateBitParameter(QWidget* row);
    void updateBitDisplay(QWidget* row);
    void setStartStopText(QString text);
    void tabChanged(int index);
    void cpel_closed();
    void readDashboardValues();
    void updateDashboardLed(QWidget* row);
    void updateDashboardSpinbox(QWidget* row);
    void updateDashboardLCD(QWidget* row);
    void onGraphStartStopClicked();
    void finishWindowlessRun();
    void showTempSensorControllerVals();
    void disable_level_3_checkbox();
    void fileDialogOpened(bool open);
    void updateDashboardUI();
    void updateTemperatureTabVisibility();
    void updatePASTabVisibility();
    void autoPASTabVisibility();
    void updatePASTabUI();
    void updateAssistLevelEditable();
    void resetPasDeviceDropdown();
    void setFWVersionView(int fw_version);
    void readMotorTemp();
    void onReadClicked();
    void onWriteClicked();
    void addressChanged(int addr);
    void devValueSet(double newValue);
    void displayHWIDDev();
    void clearDevReplyText();
    void currentBWChanged();
    void updateAccessLevelBox();
    void disableAccessLevelFrame();
    void enableEngineBrakeFrame();
    void changeParameterAccessLevel(int state);
    void setLevel3Modifyable(bool modifyable);
    void setLevel3ModifyableHelper(QMap<QPair<int, int>, QWidget*> widgets, bool modifyable);
    void disablePlugBrakingCheckbox();
    void hideLowThrottleFaultCheckbox();
    void onclearFaults_clicked();
    void updateFaultStatus(double);
    void errorPopup(QString header, QString message);
    void incompatibleHWHelper();
    void detectProblematicV4KVL();
    void fixSerialNum(int serial_number);
    void fixV5KVL_HWID();
    void verifyV5KVL_HWID();
    void detectWrongABMSGain();
    void detectWrongCurrentRatingV4KVL();
    void verifyCurrentRatingV4KVL(int old_current_rating);
    void ensureHWCompatibleV6();
    bool verifyV6HWParams(bool repair);
    bool verifyV6HWParams();
    void writeFixedV6HWParams(int hwid, int sn, int sig);
    bool detectRecalibratedV6CVL();
    bool validatePreviousCalibration();
    void onDevicesConnected(QList<SerialPortEntry> ports);
    void onDevicesDisconnected(QList<SerialPortEntry> ports);
    void addPortToDropdown(SerialPortEntry port);
    void removePortFromDropdown(SerialPortEntry port);
    void setToDefaults();
    void showAboutProgramWindow();
    void showHelpWindow();
    void motorRunningError();
    void tempSensorTypeChanged(int type);
    void tempSensorPicked();
    void pedalAssistTypeChanged(int type);
    void numAssistLevelsChanged(QString numLevelsString);
    void updateAssistLevels();
    void KM5SCheckboxChanged(int value);
    void KM5SValueChanged();
    void updateMaxPasPowerValue();
    void on_ratedSystemVoltageCheckBox_stateChanged(int arg1);
    void on_checkBox_stateChanged(int arg1);
    void on_TempSensingBox_stateChanged(int arg1);
    void on_list_unsaved_clicked();
    void CheckForUpdates();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class MainWindowProbe;
    void enablePointEditors();

    // Construction, by concern; the constructor calls them in its fixed order.
    void createTopStrip();
    void createTooltipManager();
    void addRowHelp(QWidget* row, Parameter* parameter);
    void connectEngineReports();
    void createCustomParameterEdit();
    void createXmlTranslator();
    void connectPageButtons();
    void createDashboardPlot();
    void connectMenuActions();
    void connectXmlTranslatorActions();
    void connectDevScreen();
    void connectViewsAndValidity();
    void collectAllParameterWidgets();
    void applyCommunicationSettings();
    void applyReplyTimeout(int speed);
    bool firstRunSetting() const;
    void initVoltageCutoffSlider();
    void importInitialValues();
    void connectParameterDrivenSlots();
    void createCouplings();
    void createHallTable();
    void connectAssistPowerAndDashboardRules();
    void createFirmwareUpdater();
    void createPasDeviceLoader(QComboBox* presets);
    void initTemperaturePresets();

    // Parameter rows and unsaved marks.
    void collectParameterWidgets(const QList<QFrame*>& frames, ParameterRowMap* widgets);
    void bindWidgets(const ParameterRowMap& widgets);
    void bindParameterWidget(QWidget* row, Parameter* parameter);
    QString getLabelText(Parameter* parameter, QWidget* row) const;
    void markLabel(QWidget* row, int address, bool modified);
    // The tab's logic names a row otherwise than its register; the row keeps that caption
    // through every mark.
    void setRowCaption(QWidget* row, const QString& caption);
    // The "Using KM5S Display" row, whose registers have no row of their own.
    void markKm5sRow(int addr);
    void bindAdvancedTab();
    void showSpinBoxValue(QDoubleSpinBox* box, double value);
    template <typename Apply> void showModelValue(QObject* editor, Apply apply);
    bool isShowingModel(const QObject* editor) const;

    // Set-up steps of the tabs, the Dev Screen and the connection state.
    void initDashboard();
    void initFaultDisplay();
    void connectAccessLevelBox();
    void initPASTab();
    void connectHWIDDisplay();
    void applyConnectionState(bool isConnected, bool safeToAutotune, bool updateFaults);
    bool runHoldsPort() const;
    void releaseHeldPort();

    // Hardware checks: the firmware and model test after each store of the firmware number, the
    // V6 identity check, and the path that turns a controller away.
    void createHardwareChecks();
    bool factoryModeOn() const;
    void checkFirmwareCompatibility(Parameter* firmware);
    void flagIncompatibleHW();
    // What the window does when the unit on the line changes: each tells the account of the
    // units, then closes what the window opened for a unit that went.
    void leaveUnit();
    void monitorHeldByBoxEnded();
    void monitorLostUnit();
    void startReadOfUnitOnLine();
    // The one handler of the model's validity: a full read that validated the unit on the line,
    // or the model standing for no unit. Its steps run in the order they must.
    void fullReadEnded(bool validated);
    void tellValuesNotSaved(const QMap<int, int>& lost);
    void noteGesture();
    void watchGesturesOf(QWidget* window);
    void forgetLevel3OfLeavingUnit();
    void restoreDictionaryLimits(bool validated);
    void noteRegistersRead(int address, int count);
    void showRatingNotice(int old_current_rating, int now);
    void initReleaseChecker();

    // The window-less run and the registers the Dev Screen may write.
    bool waitForFullRead();
    int startWindowlessCommand(int address, double value, const QString& valueText);
    QString setWindowlessValue(int address, double value, const QString& given);
    bool waitUntilEngineIdle();
    QString windowlessFailureLine() const;
    bool portHeldByAnother() const;
    void judgeWindowlessCommand(bool success, const QString& cause = QString());
    void reportWindowlessControllerError();
    bool endWindowlessRun();
    void readBackWindowlessWrite();
    bool isDevWritable(int address) const;
    bool devValueMasked() const;
    static QString motorRunningText();
    static const QString maskedSaveRefusal;
    void showUnlistedValue();
    int level3AccessCode() const;
    bool isLevel3Register(int address) const;
    void showWarningBox(QString title, QString text);
    void showFailureInStatusLine(const QString& failure);
    void updateBaudWarning(bool standardBaud);
    // Pages put in or taken out in front of the PAS, Dashboard and Dev Screen pages; the stored
    // page indices move with them.
    void insertPage(QWidget* page, int index, const QString& title);
    void removePage(QWidget* page);
    void setPASTabVisible(bool show);
    void resumeDashboardAfterCustomPage();
    int displayProtocolRegister() const;
    bool km5sAssistSource() const;

    bool incompatibleHWFlagged = false;
    bool baudWarningActive = false;
    bool windowless = false;
    // The command of the window-less run is a read (else a write); its verdict is given once.
    bool windowlessRead = false;
    bool windowlessFinished = false;
    bool windowlessSucceeded = false;
    // What failed, where the engine's status does not tell (it may still read "Success").
    QString windowlessCause;
    // The command has gone out (the full reads before it are done).
    bool windowlessStarted = false;
    // A write has gone out and been saved: the word it wrote, read back before it counts.
    bool windowlessReadingBack = false;
    int windowlessWord = 0;
    // The run has locked level 3 once: with an access code of 0 the lock is the open level's
    // word too, and the next full read would find it open again.
    bool windowlessLocked = false;
    // The code of the last port that could not be opened in this run; 0 where none.
    int windowlessOpenError = 0;
    std::unique_ptr<QSignalBlocker> readBackQuiet;
    QList<QMetaObject::Connection> windowlessConnections;
    // Ends a command that has no verdict in time.
    QTimer* windowlessTimer = nullptr;
    Ui_MainWindow* ui = nullptr;
    QSettings* settings = nullptr;
    QComboBox* portSelector = nullptr;
    // The selected port that went while a motor test or the window-less run held it: it stays
    // listed and selected until the run is over, unless it comes back first.
    QString heldVanishedPort;
    QLabel* serialPortLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QLabel* logoLabel = nullptr;
    QGraphicsEllipseItem* faultLight = nullptr;
    QGraphicsEllipseItem* dashboardFaultLight = nullptr;
    QFont replyFont;
    SerialPortListener* portListener = nullptr;
    CorvaneCom* com = nullptr;
    Corvane* device = nullptr;
    Parameter* devParameter = nullptr;
    HallTable* hallTable = nullptr;
    ParameterRowMap basicWidgets;
    ParameterRowMap advancedWidgets;
    ParameterRowMap pedalAssistWidgets;
    ParameterRowMap temperatureWidgets;
    CustomParameterEdit* customParameterEdit = nullptr;
    XMLTranslator* xmlTranslator = nullptr;
    QList<SpinBoxWrapper*> torqueWrappers;
    QList<SpinBoxWrapper*> pasPowerWrappers;
    QWidget* temperatureTab = nullptr;
    QWidget* pasTab = nullptr;
    PasDeviceLoader* pasDeviceLoader = nullptr;
    AssistLevelChart* levelChart = nullptr;
    FirmwareUpdater* firmwareUpdater = nullptr;
    std::unique_ptr<HardwareSettings> hardwareSettings;
    // Carries the repairs of early units and their read-backs.
    HardwareRepairer* repairer = nullptr;
    // What the window keeps of each unit it has met, and which unit its values stand for.
    std::unique_ptr<UnitAccount> account;
    // The failures told in a box since the user last asked for an exchange: what the window
    // sends by itself (a return read, a repair, the level-3 lock) and fails the same way again
    // is not told again, so that a box never opens the next.
    QSet<QString> failuresTold;
    // The user asked for something since the last box that held the connection monitor.
    bool gestureSinceBox = false;
    // The last line told for the reply time-out setting, so that it is told once.
    QString replyTimeoutTold;
    // The error code's registers read from the unit on the line since its connection came up:
    // only these describe it in the code.
    QSet<int> registersReadFromUnit;
    // The dictionary's own maxima of the limits a firmware-5931 unit sets to 90 V.
    QMap<int, QString> dictionaryLimitMaxima;
    TemperatureVoltageMapping* temperatureMapping = nullptr;
    FirmwareDownloader* firmwareDownloader = nullptr;
    DashboardPlot* dashboardPlot = nullptr;
    QTimer* connectionTimer = nullptr;
    bool connected = false;
    ParameterRowMap dashboardWidgets;
    QTimer* dashboardTimer = nullptr;
    QString temperatureTabTitle = QStringLiteral("Temperature");
    QString pasTabTitle = QStringLiteral("PAS Setup");
    // The form's caption of the "Using KM5S Display" row, which marks add to.
    QString km5sCaption;
    int pasTabIndex = 3;
    int dashboardTabIndex = 3;
    int devScreenTabIndex = 4;
    bool firmwareCompatible = false;
    DraggableTooltipManager* tooltipManager = nullptr;
    ReleaseChecker* updater = nullptr;

    // Editors that are showing a value of the device model right now. What such an editor
    // reports meanwhile is the model's own value coming back (or clamped by the editor's range)
    // and is never written to the model again.
    QSet<const QObject*> editorsShowingModel;
};
