#include "mainwindow.h"

#include "corvane.h"
#include "corvanecom.h"
#include "hardwareregisters.h"
#include "hardwaresettings.h"
#include "parameter.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QSignalBlocker>
#include <QVariant>

// Access level 3: the check box, the lock after reads and saves, and the level-3 rows.

namespace {

enum Register : int {
    FirmwareRegister = 256,
    AccessCodeRegister = 509,
};

} // namespace

// The code that opens level 3, shared with the hardware repairs.
int MainWindow::level3AccessCode() const
{
    return hardwareSettings->repairAccessCode;
}

// Locks level 3 again after a full read or a flash save. Only a level that is open is locked,
// and only on a controller that answered: a failed read must not add a failed write.
void MainWindow::disable_level_3_checkbox()
{
    auto* box = ui->advancedParameters->findChild<QCheckBox*>(QStringLiteral("AccessLevelBox"));
    const bool open = (box && box->checkState() == Qt::Checked)
                      || device->getParameter(AccessCodeRegister)->getRawValue()
                             == level3AccessCode();
    if (!open || com->getStatus() != 0 || (windowless && windowlessLocked))
        return;
    windowlessLocked = windowless;
    changeParameterAccessLevel(Qt::Unchecked);
}

void MainWindow::updateAccessLevelBox()
{
    auto* box = ui->advancedParameters->findChild<QCheckBox*>(QStringLiteral("AccessLevelBox"));
    const int raw = device->getParameter(AccessCodeRegister)->getRawValue();
    // Nobody clicks the box of a command-line run: following the controller, it writes nothing
    // back. Only the lock after a full read that found level 3 open goes out.
    const QSignalBlocker quiet(windowless ? box : nullptr);
    if (raw == 0) {
        if (box)
            box->setCheckState(Qt::Unchecked);
        setLevel3Modifyable(false);
    } else if (raw == level3AccessCode()) {
        if (box)
            box->setCheckState(Qt::Checked);
        setLevel3Modifyable(true);
    }
}

void MainWindow::disableAccessLevelFrame()
{
    const int firmware = device->getParameter(FirmwareRegister)->getRawValue();
    auto* frame = ui->advancedParameters->findChild<QFrame*>(QStringLiteral("AccessLevel3Frame"));
    if (!frame)
        return;
    const bool shown = firmware <= HardwareRegisters::LastV5Firmware;
    frame->setEnabled(shown);
    frame->setVisible(shown);
}

void MainWindow::changeParameterAccessLevel(int state)
{
    Parameter* access = device->getParameter(AccessCodeRegister);
    if (state == Qt::Checked) {
        access->setValue(level3AccessCode());
        statusLabel->setStyleSheet(QStringLiteral("QLabel {color: red;}"));
        setLevel3Modifyable(true);
    } else if (state == Qt::Unchecked) {
        access->setValue(0);
        statusLabel->setStyleSheet(QStringLiteral("QLabel {color: black;}"));
        setLevel3Modifyable(false);
    } else {
        return;
    }
    com->oneWrite(AccessCodeRegister, 1);
}

// Level 3 was opened on the unit that leaves the line: the box closes without a write, so that
// no lock goes to the next unit, whose own access register then decides.
void MainWindow::forgetLevel3OfLeavingUnit()
{
    auto* box = ui->advancedParameters->findChild<QCheckBox*>(QStringLiteral("AccessLevelBox"));
    if (!box || box->checkState() == Qt::Unchecked)
        return;
    const QSignalBlocker blocker(box);
    box->setCheckState(Qt::Unchecked);
    statusLabel->setStyleSheet(QStringLiteral("QLabel {color: black;}"));
    setLevel3Modifyable(false);
}

void MainWindow::setLevel3Modifyable(bool modifyable)
{
    setLevel3ModifyableHelper(basicWidgets, modifyable);
    setLevel3ModifyableHelper(advancedWidgets, modifyable);
}

void MainWindow::setLevel3ModifyableHelper(QMap<QPair<int, int>, QWidget*> widgets,
                                           bool modifyable)
{
    for (QWidget* row : widgets) {
        const QVariant mark = row->property("level3access");
        if (!mark.isValid() || !mark.canConvert<bool>() || !mark.toBool())
            continue;
        if (auto* spin = row->findChild<QDoubleSpinBox*>())
            spin->setEnabled(modifyable);
        else if (auto* combo = row->findChild<QComboBox*>())
            combo->setEnabled(modifyable);
    }
}

// A register of one of the rows that only access level 3 lets the controller change.
bool MainWindow::isLevel3Register(int address) const
{
    for (const QMap<QPair<int, int>, QWidget*>* rows : {&basicWidgets, &advancedWidgets}) {
        for (auto it = rows->cbegin(); it != rows->cend(); ++it) {
            const QVariant mark = it.value()->property("level3access");
            if (it.key().first == address && mark.isValid() && mark.toBool())
                return true;
        }
    }
    return false;
}

void MainWindow::connectAccessLevelBox()
{
    auto* box = ui->advancedParameters->findChild<QCheckBox*>(QStringLiteral("AccessLevelBox"));
    Parameter* access = device->getParameter(AccessCodeRegister);
    connect(access, &Parameter::valueChanged, this, &MainWindow::updateAccessLevelBox);
    if (box)
        connect(box, &QCheckBox::stateChanged, this, &MainWindow::changeParameterAccessLevel);
    setLevel3Modifyable(access->getRawValue() == level3AccessCode());
}
