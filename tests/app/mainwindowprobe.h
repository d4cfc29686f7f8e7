#pragma once

#include "mainwindow.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <QTemporaryDir>

#include <memory>

class QComboBox;
class QLabel;

// What the window tests read of the window beyond its form widgets (which they find by object
// name): the objects it owns and its row maps.
class MainWindowProbe
{
public:
    static Corvane* device(const MainWindow& w) { return w.device; }
    static CorvaneCom* com(const MainWindow& w) { return w.com; }
    static QComboBox* portSelector(const MainWindow& w) { return w.portSelector; }
    static QLabel* statusLabel(const MainWindow& w) { return w.statusLabel; }
    static QLabel* serialPortLabel(const MainWindow& w) { return w.serialPortLabel; }
    static QLabel* logoLabel(const MainWindow& w) { return w.logoLabel; }
    static const ParameterRowMap& basicWidgets(const MainWindow& w) { return w.basicWidgets; }
    static const ParameterRowMap& advancedWidgets(const MainWindow& w)
    {
        return w.advancedWidgets;
    }
    static const ParameterRowMap& temperatureWidgets(const MainWindow& w)
    {
        return w.temperatureWidgets;
    }
    static const ParameterRowMap& pedalAssistWidgets(const MainWindow& w)
    {
        return w.pedalAssistWidgets;
    }
    static const ParameterRowMap& dashboardWidgets(const MainWindow& w)
    {
        return w.dashboardWidgets;
    }
    static int pasTabIndex(const MainWindow& w) { return w.pasTabIndex; }
    static int dashboardTabIndex(const MainWindow& w) { return w.dashboardTabIndex; }
    static int devScreenTabIndex(const MainWindow& w) { return w.devScreenTabIndex; }
    static QWidget* pasTab(const MainWindow& w) { return w.pasTab; }
    static bool isConnected(const MainWindow& w) { return w.connected; }
    static bool firmwareCompatible(const MainWindow& w) { return w.firmwareCompatible; }
    static QWidget* temperatureTab(const MainWindow& w) { return w.temperatureTab; }
    static HardwareRepairer* repairer(const MainWindow& w) { return w.repairer; }
    static void setWindowless(MainWindow& w, bool on) { w.windowless = on; }
    // The window-less run's command on the unit the window has read, as the run gives it after
    // its full reads: 0 when it went out, -1 when it was refused (its line printed).
    static int startWindowlessCommand(MainWindow& w, int address, bool read,
                                      const QString& value)
    {
        w.windowless = true;
        w.windowlessRead = read;
        return w.startWindowlessCommand(address, value.toDouble(), value);
    }
    // The connection state as the connection monitor and the hardware checks leave it.
    static void setConnection(MainWindow& w, bool connected, bool compatible)
    {
        // With the controls enabled as a real connection leaves them.
        w.applyConnectionState(connected, connected, false);
        w.firmwareCompatible = compatible;
    }
    static QTimer* connectionTimer(const MainWindow& w) { return w.connectionTimer; }
    // The objects the window owns.
    static CustomParameterEdit* customParameterEdit(const MainWindow& w)
    {
        return w.customParameterEdit;
    }
    static XMLTranslator* xmlTranslator(const MainWindow& w) { return w.xmlTranslator; }
    static DashboardPlot* dashboardPlot(const MainWindow& w) { return w.dashboardPlot; }
    static FirmwareUpdater* firmwareUpdater(const MainWindow& w) { return w.firmwareUpdater; }
    static PasDeviceLoader* pasDeviceLoader(const MainWindow& w) { return w.pasDeviceLoader; }
    static AssistLevelChart* levelChart(const MainWindow& w) { return w.levelChart; }
    static DraggableTooltipManager* tooltipManager(const MainWindow& w)
    {
        return w.tooltipManager;
    }
    static SerialPortListener* portListener(const MainWindow& w) { return w.portListener; }
    static HallTable* hallTable(const MainWindow& w) { return w.hallTable; }
    static int couplingCount(const MainWindow& w)
    {
        return w.torqueWrappers.size() + w.pasPowerWrappers.size();
    }
    static FirmwareDownloader* firmwareDownloader(const MainWindow& w)
    {
        return w.firmwareDownloader;
    }
};

// The window started as the program's entry starts it in window mode. The connection monitor
// stays off unless the test asks for it: the tests connect their unit themselves, at a moment
// they know, and its probe every second would interleave with the frames they count.
inline void startAsProgram(MainWindow& w, bool connectionMonitor = false)
{
    MainWindow::WindowModeSteps steps;
    steps.fontFamily = MainWindow::registerSansFont();
    steps.connectionMonitor = connectionMonitor;
    w.startWindowMode(steps);
}

// A widget or action of the window's form by object name; a missing one is named in the log.
template <typename T> T* child(const MainWindow& w, const char* name)
{
    T* found = w.findChild<T*>(QLatin1String(name));
    if (!found)
        qWarning("no widget %s", name);
    return found;
}

// A private working directory for one window: the window keeps its settings in
// "resources/preferences.ini" below the working directory. The previous directory is back when
// the folder goes, also after a failed check.
class WindowWorkDir
{
public:
    // Without settings text no settings file is written.
    explicit WindowWorkDir(const QString& settings = QStringLiteral("[General]\nfirstRun=false\n"))
        : previous(QDir::currentPath())
    {
        QDir(dir.path()).mkpath(QStringLiteral("resources"));
        if (!settings.isEmpty()) {
            QFile file(settingsPath());
            if (file.open(QIODevice::WriteOnly))
                file.write(settings.toUtf8());
        }
        QDir::setCurrent(dir.path());
    }
    ~WindowWorkDir() { QDir::setCurrent(previous); }
    WindowWorkDir(const WindowWorkDir&) = delete;
    WindowWorkDir& operator=(const WindowWorkDir&) = delete;

    bool isValid() const { return dir.isValid(); }
    QString settingsPath() const
    {
        return dir.path() + QStringLiteral("/resources/preferences.ini");
    }

private:
    QTemporaryDir dir;
    QString previous;
};
