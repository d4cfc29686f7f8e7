#pragma once

#include <QDialog>

class Ui_HelpWindow;

// The help document: what each control of the main window does, in sections named after its
// tabs. Not modal; several can be open at once, and each deletes itself when closed.
class HelpWindow : public QDialog
{
    Q_OBJECT

public:
    explicit HelpWindow(QWidget* parent);
    ~HelpWindow() override;

    // The rich-text document the window shows.
    static QString document();

private:
    Ui_HelpWindow* ui;
};
