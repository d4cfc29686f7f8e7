#include "formhost.h"

#include "ui_mainwindow.h"

#include <QComboBox>
#include <QDoubleSpinBox>

Ui_MainWindow *buildForm(QMainWindow *window)
{
    auto *form = new Ui_MainWindow;
    form->setupUi(window);
    return form;
}

FormHost::FormHost(QWidget *parent)
    : QMainWindow(parent), ui(new Ui_MainWindow)
{
    ui->setupUi(this);
}

// The form's members do not own their widgets: deleting the form leaves the widget
// tree to the window.
FormHost::~FormHost()
{
    delete ui;
}

void FormHost::retranslate()
{
    ui->retranslateUi(this);
}

void FormHost::on_checkBox_stateChanged(int state)
{
    checkBoxStates.append(state);
    ui->doubleSpinBox_27->setEnabled(state != 0);
}

void FormHost::on_ratedSystemVoltageCheckBox_stateChanged(int state)
{
    ratedVoltageStates.append(state);
    ui->doubleSpinBox_3->setEnabled(state != 0);
}

// The main window re-applies the selected sensor preset when sensing is switched on;
// the host has no presets, so it only follows the switch.
void FormHost::on_TempSensingBox_stateChanged(int state)
{
    tempSensingStates.append(state);
    const bool on = state != 0;
    for (const char *name : {"temperature_trip_threshold", "temperature_foldback_start",
                             "temperature_foldback_end", "motor_temperature",
                             "comboBox_tempSensorType"}) {
        if (QWidget *w = ui->temperatureParameters->findChild<QWidget *>(name))
            w->setEnabled(on);
    }
    if (!on) {
        for (const char *name : {"volts_0_deg", "volts_25_deg", "volts_50_deg", "volts_75_deg",
                                 "volts_100_deg", "volts_125_deg"}) {
            if (QWidget *w = ui->temperatureParameters->findChild<QWidget *>(name))
                w->setEnabled(false);
        }
    }
}

// The main window shows the list of unsaved parameters in a modal dialog here; a test
// cannot answer a dialog, so the host only counts the clicks.
void FormHost::on_list_unsaved_clicked()
{
    ++listUnsavedClicks;
}

void FormHost::setLevel3ModifyableHelper(QMap<QPair<int, int>, QWidget *> rows, bool modifyable)
{
    for (QWidget *row : rows) {
        if (!row || !row->property("level3access").toBool())
            continue;
        if (auto *spin = row->findChild<QDoubleSpinBox *>())
            spin->setEnabled(modifyable);
        else if (auto *box = row->findChild<QComboBox *>())
            box->setEnabled(modifyable);
    }
}
