#include "focusedwheel.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QWheelEvent>

namespace {

bool isBox(QWidget* widget)
{
    return qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QComboBox*>(widget);
}

// The box the widget is part of (a spin box's line edit is the spin box's), within its window.
QWidget* boxOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (isBox(w))
            return w;
    }
    return nullptr;
}

} // namespace

FocusedWheel::FocusedWheel(QObject* parent) : QObject(parent) {}

void FocusedWheel::noteNotch(QWidget* under, unsigned long at)
{
    // Event times only grow; one that goes back comes from another clock and begins anew.
    const bool rested = !turning || at < lastNotch || at - lastNotch > restMs;
    turning = true;
    lastNotch = at;
    if (!rested)
        return;
    QWidget* box = boxOf(under);
    turnedBox = box && box->hasFocus() ? box : nullptr;
}

bool FocusedWheel::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Wheel && type != QEvent::Show && type != QEvent::Polish)
        || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    // The application hands a notch first to the widget under the pointer, as the window
    // system's own event, and then, as events of its own, to the widgets that one lies in.
    if (type == QEvent::Wheel && event->spontaneous())
        noteNotch(widget, static_cast<QWheelEvent*>(event)->timestamp());
    if (!isBox(widget))
        return false;
    if (type != QEvent::Wheel) {
        // A box would take the focus from the wheel itself, before any filter sees the turn;
        // it keeps the focus it takes from a click and from the Tab key.
        if (widget->focusPolicy() == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (widget->hasFocus() && widget == turnedBox)
        return false;
    // Left unaccepted, the turn goes on to the widgets the box lies in, up to the page's
    // scroll area.
    event->ignore();
    return true;
}
