#include "focusedwheel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QMouseEvent>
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

void FocusedWheel::notePointer(QWidget* under, const QPointF& at)
{
    underPointer = boxOf(under);
    aimed = true;
    pointerAt = at;
    pointerKnown = true;
}

void FocusedWheel::noteNotch(QWidget* under, const QPointF& at, unsigned long time)
{
    QWidget* box = boxOf(under);
    if (!pointerKnown || at != pointerAt) {
        // The pointer came here on its way from where it was last seen: the hand aims at what
        // it finds under it.
        aimed = true;
    } else if (box != underPointer) {
        // The pointer rests, and something else lies under it: the page moved, not the hand.
        aimed = false;
    }
    underPointer = box;
    pointerAt = at;
    pointerKnown = true;

    // Event times only grow; one that goes back comes from another clock and begins anew.
    const bool rested = !turning || time < lastNotch || time - lastNotch > restMs;
    turning = true;
    lastNotch = time;
    if (!rested)
        return;
    turnedBox = box && box->hasFocus() && aimed ? box : nullptr;
}

bool FocusedWheel::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if ((type == QEvent::MouseMove || type == QEvent::MouseButtonPress) && event->spontaneous()) {
        // The window system tells where the hand has taken the pointer. A move with a button
        // held goes to the widget the button went down on, wherever the pointer is.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        QWidget* under = widget;
        if (mouse->buttons() != Qt::NoButton && !widget->rect().contains(mouse->pos()))
            under = QApplication::widgetAt(mouse->globalPos());
        notePointer(under, mouse->screenPos());
        return false;
    }
    if (type != QEvent::Wheel && type != QEvent::Show && type != QEvent::Polish)
        return false;
    // The application hands a notch first to the widget under the pointer, as the window
    // system's own event, and then, as events of its own, to the widgets that one lies in.
    if (type == QEvent::Wheel && event->spontaneous()) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        noteNotch(widget, wheel->globalPosition(), wheel->timestamp());
    }
    if (!isBox(widget))
        return false;
    if (type != QEvent::Wheel) {
        // A box would take the focus from the wheel itself, before any filter sees the turn;
        // it keeps the focus it takes from a click and from the Tab key.
        if (widget->focusPolicy() == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (widget->hasFocus() && widget == turnedBox && widget == underPointer && aimed)
        return false;
    // Left unaccepted, the turn goes on to the widgets the box lies in, up to the page's
    // scroll area.
    event->ignore();
    return true;
}
