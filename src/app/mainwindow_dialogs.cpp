#include "mainwindow.h"

#include "unitaccount.h"

#include "aboutprogramwindow.h"
#include "autotunewizard.h"
#include "commtimeoutadjust.h"
#include "corvanecom.h"
#include "customparameteredit.h"
#include "defaultimporter.h"
#include "dialogseam.h"
#include "draggabletooltipmanager.h"
#include "dynamicautotune.h"
#include "firmwareupdater.h"
#include "helpwindow.h"
#include "releasechecker.h"
#include "staticautotune.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>

// The dialogs the window opens, and the release check.

namespace {

const QString versionsPath = QStringLiteral("/downloads/CORVANE/Corvane_Versions.json");

} // namespace

const QString MainWindow::DefaultReleaseHost = QStringLiteral("www.ostrel.com");

QString MainWindow::moduleVersion(const QString& version)
{
    QString module = version;
    return module.remove(QLatin1Char('v'));
}

QString MainWindow::platformKey(const QString& applicationDirPath)
{
    return applicationDirPath.contains(QLatin1String("Program Files"))
               ? QStringLiteral("windows_installer")
               : QStringLiteral("windows_portable");
}

QString MainWindow::versionsDocumentAddress(const QString& host)
{
    return QStringLiteral("https://") + ReleaseChecker::plainHost(host, DefaultReleaseHost)
           + versionsPath;
}

// The wizard deletes itself when it closes.
void MainWindow::launchAutotune()
{
    auto* wizard = new AutotuneWizard(device, com, this);
    watchGesturesOf(wizard);
    // The pages' changes are for the unit the window's values stand for now. On Cancel they go
    // back in the window only while its values are still that unit's, and from what is kept for
    // that unit where it was away meanwhile: another unit may have taken its place, one alike in
    // every word but its serial.
    const UnitKey unit = account->wizardOpened();
    wizard->askWhetherOnUnitAtOpen([this, unit] { return account->standsFor(unit); });
    wizard->followUnitsIn(account.get());
    connect(wizard, &AutotuneWizard::pagesPutBack, this,
            [this, unit](const QMap<int, int>& wordsAtOpen) {
                account->wizardCancelled(unit, wordsAtOpen);
            });
    // After the test's own end has run through: a port change then cuts nothing of it.
    connect(wizard->staticTest(), &StaticAutotune::stopLog, this, &MainWindow::releaseHeldPort,
            Qt::QueuedConnection);
    connect(wizard->dynamicTest(), &DynamicAutotune::stopLog, this,
            &MainWindow::releaseHeldPort, Qt::QueuedConnection);
    DialogSeam::exec(wizard);
}

void MainWindow::launchCustomParameterEdit()
{
    tooltipManager->closeAllTooltips();
    // An index that is never the Dashboard's: the live reading stops as if the user had left it.
    tabChanged(dashboardTabIndex - 1);
    customParameterEdit->show();
}

// The dialog deletes itself when it closes; it has no parent, so it is a window of its own.
void MainWindow::launchCommSpeedAdjust()
{
    auto* dialog = new CommTimeoutAdjust(com, device, portListener, settings);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void MainWindow::launchDefaultChecker()
{
    DefaultImporter importer(this, xmlTranslator, pasDeviceLoader);
    DialogSeam::exec(&importer);
}

// No connection check may reach the shared port while the bootloader is talked to: the
// monitor keeps ticking, but its ticks reach nobody, and its earlier blocking comes back.
void MainWindow::launchFirmwareUpdater()
{
    if (connectionTimer)
        firmwareUpdater->updateFirmwareWithMonitorBlocked(connectionTimer);
    else
        firmwareUpdater->updateFirmware();
}

void MainWindow::cpel_closed()
{
    if (ui->tabWidget->currentIndex() == dashboardTabIndex)
        tabChanged(dashboardTabIndex);
}

void MainWindow::fileDialogOpened(bool open)
{
    com->setFileDialogOpen(open);
}

void MainWindow::showAboutProgramWindow()
{
    (new AboutProgramWindow(this))->show();
}

void MainWindow::showHelpWindow()
{
    (new HelpWindow(this))->show();
}

void MainWindow::CheckForUpdates()
{
    static const QString address =
        versionsDocumentAddress(settings->value(ReleaseChecker::HostSetting).toString());
    ReleaseChecker* checker = ReleaseChecker::getInstance();
    checker->setExtraCaFile(settings->value(ReleaseChecker::ExtraCaSetting).toString());
    checker->setModuleVersion(address, moduleVersion(versionString));
    checker->setNotifyOnFinish(address, true);
    checker->setNotifyOnUpdate(address, true);
    checker->setUseCustomAppcast(address, false);
    checker->setDownloaderEnabled(address, false);
    checker->setMandatoryUpdate(address, false);
    checker->setUseCustomInstallProcedures(address, true);
    checker->setPlatformKey(address, platformKey(QCoreApplication::applicationDirPath()));
    checker->checkForUpdates(address);
}

void MainWindow::initReleaseChecker()
{
    updater = ReleaseChecker::getInstance();
}
