#include "focusedwheel.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>

FocusedWheel::FocusedWheel(QObject* parent) : QObject(parent) {}

bool FocusedWheel::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Wheel && type != QEvent::Show && type != QEvent::Polish)
        || !watched->isWidgetType())
        return false;
    auto* box = static_cast<QWidget*>(watched);
    if (!qobject_cast<QAbstractSpinBox*>(box) && !qobject_cast<QComboBox*>(box))
        return false;
    if (type != QEvent::Wheel) {
        // A box would take the focus from the wheel itself, before any filter sees the turn;
        // it keeps the focus it takes from a click and from the Tab key.
        if (box->focusPolicy() == Qt::WheelFocus)
            box->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (box->hasFocus())
        return false;
    // Left unaccepted, the turn goes on to the widgets the box lies in, up to the page's
    // scroll area.
    event->ignore();
    return true;
}
