#include "mainwindow.h"

#include "corvane.h"
#include "corvanecom.h"
#include "hardwarecompatibility.h"
#include "hardwareregisters.h"
#include "hardwarerepairer.h"
#include "hardwaresettings.h"
#include "parameter.h"
#include "ui_mainwindow.h"
#include "uiseam.h"
#include "unitaccount.h"
#include "xmltranslator.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

// Hardware-compatibility checks after each read: supported firmware and model, the one-shot
// repairs of early units, and the path that turns an unsupported controller away.

using namespace HardwareRegisters;

namespace {

constexpr int incompatibleDelayExtraMs = 10;

} // namespace

void MainWindow::createHardwareChecks()
{
    hardwareSettings.reset(new HardwareSettings(HardwareSettings::load(*settings)));
    account.reset(new UnitAccount(device));
    repairer = new HardwareRepairer(device, com, *account, *hardwareSettings, this);
    repairer->keepSerialsIn(settings);
    dictionaryLimitMaxima = HardwareCompatibility::mirtholtLimitMaxima(*device);
    connect(com, &CorvaneCom::registersRead, this, &MainWindow::noteRegistersRead);
    // A flash save the unit confirmed may hold a word of its identity (the repair of swapped
    // identity words, a calibration word of a unit without a serial): what is kept for it
    // follows it to its new identity.
    connect(com, &CorvaneCom::flashSaveComplete, this, [this] { account->identityRepaired(); });
    connect(repairer, &HardwareRepairer::identitySwapRepaired, this, &MainWindow::fixSerialNum);
    connect(repairer, &HardwareRepairer::serialsUndecided, this,
            [this](const QList<int>& serials) {
                UiSeam::information(
                    this, QStringLiteral("Notice"),
                    HardwareCompatibility::undecidedSerialNotice(serials, *hardwareSettings));
            });
    connect(repairer, &HardwareRepairer::serialNotKept, this,
            [this](int serial, const QString &why) {
                UiSeam::warning(this, QStringLiteral("Notice"),
                                HardwareCompatibility::unkeptSerialNotice(
                                    serial, settings->fileName(), why, *hardwareSettings));
            });
    connect(repairer, &HardwareRepairer::currentRatingChecked, this,
            [this](int oldRating, int nowRating) { showRatingNotice(oldRating, nowRating); });
}

// Only what this unit sent may go into its error code. Only the code's own registers are
// noted: the live block read five times a second holds none of them.
void MainWindow::noteRegistersRead(int address, int count)
{
    for (const QVector<int>* list : {&HardwareCompatibility::codeRegisters(),
                                     &HardwareCompatibility::v6CodeRegisters()}) {
        for (const int a : *list) {
            if (a >= address && a < address + count)
                registersReadFromUnit.insert(a);
        }
    }
}

// The 90 V limits belong to firmware-5931 units: any other unit validated after one gets the
// dictionary's own limits back.
void MainWindow::restoreDictionaryLimits(bool validated)
{
    if (validated)
        HardwareCompatibility::restoreLimitsUnlessMirtholt(*device, dictionaryLimitMaxima);
}

bool MainWindow::factoryModeOn() const
{
    return ui->factory_Mode->isChecked();
}

void MainWindow::checkFirmwareCompatibility(Parameter* firmware)
{
    if (!firmware)
        return;
    ui->FWUpdateButton->setEnabled(false);
    const HardwareCompatibility::FirmwareCheck check =
        HardwareCompatibility::checkFirmware(*device, factoryModeOn());
    switch (check.verdict) {
    case HardwareCompatibility::Verdict::Incompatible:
        firmwareCompatible = false;
        flagIncompatibleHW();
        break;
    case HardwareCompatibility::Verdict::UnknownModel:
        // The deferred handling clears the compatible state with the connection.
        flagIncompatibleHW();
        break;
    case HardwareCompatibility::Verdict::AcceptedRepairing:
        repairer->armOneShotRepairs(check.affectedV5);
        firmwareCompatible = true;
        break;
    case HardwareCompatibility::Verdict::Accepted:
        firmwareCompatible = true;
        break;
    case HardwareCompatibility::Verdict::AwaitIdentity:
        // The identity check decides once the last identity register is stored.
        break;
    }
}

// Reported once: further failures before the box has been closed only keep the model from
// counting as validated.
void MainWindow::flagIncompatibleHW()
{
    device->setValidated(false);
    if (incompatibleHWFlagged)
        return;
    incompatibleHWFlagged = true;
    if (windowless) {
        reportWindowlessControllerError();
        return;
    }
    // Late enough for the reply being handled now to have ended.
    QTimer::singleShot(com->getTimeout() + incompatibleDelayExtraMs, this,
                       &MainWindow::incompatibleHWHelper);
}

void MainWindow::incompatibleHWHelper()
{
    controllerDisconnected();
    portSelector->setCurrentIndex(-1);
    com->abortAndClearQueues();
    repairer->disarmOneShots();

    // The report describes the controller that was turned away, before any value is put back.
    const HardwareCompatibility::Report report = HardwareCompatibility::incompatibleReport(
        *device, *hardwareSettings, registersReadFromUnit);
    if (HardwareCompatibility::snapshotHoldsIncompatibleFirmware(*device, factoryModeOn())) {
        device->clearFirstReadSnapshot();
        xmlTranslator->importFromXML(QStringLiteral(":/InitialValues.xml"));
    } else {
        device->restoreFirstReadValues();
    }
    showWarningBox(report.title, report.text);
    incompatibleHWFlagged = false;
}

// The repairs themselves run in the repairer, which writes only to the unit they were found on.
void MainWindow::detectProblematicV4KVL()
{
    repairer->detectProblematicV4KVL();
}

// Registers 237 and 238 have been swapped back; the user is told once.
void MainWindow::fixSerialNum(int serial_number)
{
    if (windowless)
        return;
    UiSeam::information(this, QStringLiteral("Notice"),
                        HardwareCompatibility::swapNotice(serial_number));
}

void MainWindow::fixV5KVL_HWID()
{
    repairer->fixV5KVL_HWID();
}

void MainWindow::verifyV5KVL_HWID()
{
}

void MainWindow::detectWrongABMSGain()
{
    repairer->detectWrongABMSGain();
}

void MainWindow::detectWrongCurrentRatingV4KVL()
{
    repairer->detectWrongCurrentRatingV4KVL();
}

// The rating was written as 95 A and has been read back.
void MainWindow::verifyCurrentRatingV4KVL(int old_current_rating)
{
    showRatingNotice(old_current_rating, device->getParameter(CurrentRating)->getRawValue());
}

// now is what the controller reported; the model may hold a value its limits clamped.
void MainWindow::showRatingNotice(int old_current_rating, int now)
{
    UiSeam::MessageRequest request;
    request.icon = QMessageBox::Information;
    request.parent = this;
    request.title = QStringLiteral("Notice");
    request.text = HardwareCompatibility::ratingNotice(old_current_rating, now, *hardwareSettings);
    request.textFormat =
        HardwareCompatibility::ratingNoticeIsRichText(now) ? Qt::RichText : Qt::PlainText;
    UiSeam::message(request);
}
