#pragma once

#include <QDialog>

class Ui_AboutProgramWindow;

// The small about box: the program's version with its pre-release mark, the build date and a
// link to the product's page. Application-modal; it deletes itself when closed.
class AboutProgramWindow : public QDialog
{
    Q_OBJECT

public:
    static const QString ProductPageUrl;
    static const QString BuildDate;
    static const QString PreReleaseMark;

    explicit AboutProgramWindow(QWidget* parent);
    ~AboutProgramWindow() override;

private slots:
    void on_pushButton_clicked();

private:
    Ui_AboutProgramWindow* ui;
};
