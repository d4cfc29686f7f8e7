#pragma once

#include <QMainWindow>
#include <QMap>
#include <QPair>
#include <QVector>

class Ui_MainWindow;

// Builds a new form on window and returns it; the caller deletes the form. setupUi is
// compiled only where it is called, so the test calls it through here.
Ui_MainWindow *buildForm(QMainWindow *window);

// Stands in for the main window while only its form exists: it builds the form on
// itself the way the main window does, offers the slots that the form connects by
// object name, and records each call so that a test can see the connections work.
class FormHost : public QMainWindow
{
    Q_OBJECT
public:
    explicit FormHost(QWidget *parent = nullptr);
    ~FormHost() override;

    // Applies the form's texts again, as a language change would.
    void retranslate();

    Ui_MainWindow *ui = nullptr;
    QVector<int> checkBoxStates;
    QVector<int> ratedVoltageStates;
    QVector<int> tempSensingStates;
    int listUnsavedClicks = 0;

public slots:
    void on_checkBox_stateChanged(int state);
    void on_ratedSystemVoltageCheckBox_stateChanged(int state);
    void on_TempSensingBox_stateChanged(int state);
    void on_list_unsaved_clicked();
    void setLevel3ModifyableHelper(QMap<QPair<int, int>, QWidget *> rows, bool modifyable);
};
