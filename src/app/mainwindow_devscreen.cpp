#include "mainwindow.h"

#include "corvane.h"
#include "corvanecom.h"
#include "listunsavedparams.h"
#include "parameter.h"
#include "spinboxtyping.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

// The Dev Screen: one register read, shown and written, the identity display and the firmware
// views.

namespace {

enum Register : int {
    V5IdentityRegister = 237,
    V5SerialRegister = 238,
    FirmwareRegister = 256,
    AccessCodeRegister = 509,
    V6IdentityRegister = 1881,
    V6SerialRegister = 2017,
};

constexpr int firstV6Firmware = 6000;

// Shown instead of the access code, as in the reply view.
const char* const maskedValueText = "****";

} // namespace

const QString MainWindow::maskedSaveRefusal =
    QStringLiteral("The value box shows \"****\", not a value: type the value to write first.");

// A register the Save button may write: one the dictionary knows and marks writable.
bool MainWindow::isDevWritable(int address) const
{
    return device->hasParameter(address) && device->getParameter(address)->isWritable();
}

void MainWindow::switchToFWVersion5View()
{
    if (ui->fw_v60xx->isChecked())
        ui->fw_v60xx->setChecked(false);
    ui->fw_v59xx->setChecked(true);
}

void MainWindow::switchToFWVersion6View()
{
    if (ui->fw_v59xx->isChecked())
        ui->fw_v59xx->setChecked(false);
    ui->fw_v60xx->setChecked(true);
}

void MainWindow::setFWVersionView(int fw_version)
{
    if (fw_version > firstV6Firmware - 1)
        switchToFWVersion6View();
    else
        switchToFWVersion5View();
}

void MainWindow::onReadClicked()
{
    emit read(ui->addressInput->value());
}

void MainWindow::onWriteClicked()
{
    // Save writes what the box shows; the mask is no value.
    if (devValueMasked()) {
        if (windowless)
            judgeWindowlessCommand(false, maskedSaveRefusal);
        else
            showWarningBox(QStringLiteral("Save Error"), maskedSaveRefusal);
        return;
    }
    emit write(ui->addressInput->value());
}

// The access code's box shows its mask, not a value typed in.
bool MainWindow::devValueMasked() const
{
    const QDoubleSpinBox* box = ui->valueDisplay;
    return ui->addressInput->value() == AccessCodeRegister && !box->specialValueText().isEmpty()
           && box->value() == box->minimum();
}

// A register the dictionary lacks shows the word the controller last returned, unsigned.
void MainWindow::showUnlistedValue()
{
    int value = 0;
    const int addr = ui->addressInput->value();
    if (device->hasParameter(addr) || !com->unlistedRegisterValue(addr, value))
        return;
    const QSignalBlocker blocker(ui->valueDisplay);
    ui->valueDisplay->setDecimals(0);
    ui->valueDisplay->setValue(value);
}

void MainWindow::addressChanged(int addr)
{
    if (devParameter) {
        disconnect(devParameter, nullptr, ui->valueDisplay, nullptr);
        disconnect(ui->valueDisplay, &QAbstractSpinBox::editingFinished, devParameter, nullptr);
    }
    devParameter = device->getParameter(addr);
    ui->name->setText(devParameter->getName());
    // The value and its unit apart, as the rows of the other pages show them.
    const QString units = devParameter->getUnits();
    ui->valueDisplay->setSuffix(units.isEmpty() ? QString() : QLatin1Char(' ') + units);

    // The access code is never shown: the page follows every register but this one.
    if (addr == AccessCodeRegister) {
        const QSignalBlocker blocker(ui->valueDisplay);
        ui->valueDisplay->setSpecialValueText(QLatin1String(maskedValueText));
        ui->valueDisplay->setDecimals(0);
        ui->valueDisplay->setValue(ui->valueDisplay->minimum());
    } else {
        // Showing the register is no edit: the box writes only what the user types into it.
        // Written back, the value shown would replace a word finer than its decimals (or one
        // that cannot be converted at all).
        const QSignalBlocker blocker(ui->valueDisplay);
        ui->valueDisplay->setSpecialValueText(QString());
        const int decimals = devParameter->getDecimals();
        if (decimals != 0) {
            ui->valueDisplay->setDecimals(decimals);
            ui->valueDisplay->setValue(devParameter->getValue());
        } else {
            ui->valueDisplay->setValue(devParameter->getValue());
            ui->valueDisplay->setDecimals(0);
        }
        QDoubleSpinBox* box = ui->valueDisplay;
        // A box being typed into keeps the typed text; the edit's end shows the value.
        const auto show = [box](double value) {
            if (holdBackWhileTyped(box, value))
                return;
            const QSignalBlocker following(box);
            box->setValue(value);
        };
        connect(devParameter, &Parameter::displayChanged, box, show);
        // At the edit's end the typed value goes to the register, also one the box held
        // before something else changed the register while it was typed into, and one it
        // held already.
        if (device->hasParameter(addr)) {
            Parameter* shown = devParameter;
            connect(box, &QAbstractSpinBox::editingFinished, shown, [this, box, shown] {
                if (typedWordAtEnd(box, shown->getValue()))
                    devValueSet(box->value());
            });
        }
        showUnlistedValue();
    }
    ui->write->setEnabled(((connected && device->isValidated()) || windowless)
                          && isDevWritable(addr));
}

void MainWindow::devValueSet(double newValue)
{
    // The masked display's placeholder is no value of the register.
    if (devValueMasked())
        return;
    const int addr = ui->addressInput->value();
    Parameter* p = device->getParameter(addr);
    p->userSetValue(newValue);
    // The masked box does not follow the register: it shows what Save will write, the value
    // typed as the limits left it.
    if (addr == AccessCodeRegister && ui->valueDisplay->value() != p->getValue()) {
        const QSignalBlocker blocker(ui->valueDisplay);
        ui->valueDisplay->setValue(p->getValue());
    }
}

void MainWindow::displayHWIDDev()
{
    const bool v6 = device->getControllerModel().firmware >= firstV6Firmware;
    const int identity =
        device->getParameter(v6 ? V6IdentityRegister : V5IdentityRegister)->getRawValue();
    const int serial =
        device->getParameter(v6 ? V6SerialRegister : V5SerialRegister)->getRawValue();
    ui->HWID_Display->setValue(identity >> 8);
    ui->batchDisplay->setValue(identity & 0xFF);
    ui->serialNumDisplay->setValue(serial);
    ui->FWVersDisplay->setValue(device->getParameter(FirmwareRegister)->getRawValue());
}

void MainWindow::connectHWIDDisplay()
{
    connect(com, &CorvaneCom::readAllComplete, this, &MainWindow::displayHWIDDev);
    for (int address : {FirmwareRegister, V5IdentityRegister, V5SerialRegister, V6SerialRegister,
                        V6IdentityRegister})
        connect(device->getParameter(address), &Parameter::valueSet, this,
                &MainWindow::displayHWIDDev);
}

void MainWindow::on_list_unsaved_clicked()
{
    ListUnsavedParams dialog(device, nullptr);
    dialog.exec();
}
