#pragma once

#include <QObject>

// A wheel turned over a spin box or a combo box that the user has not clicked or tabbed into
// scrolls the page it lies in and leaves the box's value alone: a user scrolling a long page
// must not change, and then save, the settings the pointer passes over. Installed on the
// application, it covers every box of the program, its pages and its dialogs alike.
class FocusedWheel : public QObject
{
    Q_OBJECT
public:
    explicit FocusedWheel(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;
};
