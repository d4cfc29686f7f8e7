#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

class QWidget;

// A wheel turned over a spin box or a combo box that the user has not clicked or tabbed into
// scrolls the page it lies in and leaves the box's value alone: a user scrolling a long page
// must not change, and then save, the settings the pointer passes over. Installed on the
// application, it covers every box of the program, its pages and its dialogs alike.
//
// The wheel goes where the hand aims. A page scrolled under a resting pointer brings other
// widgets under it; a focused box among them takes no notch until the pointer moves over it,
// however slowly the wheel is turned. And a turn goes on where it began until the wheel rests,
// so that a pointer drifting onto the focused box amid a turn does not take the rest of the
// turn that was meant for the page.
class FocusedWheel : public QObject
{
    Q_OBJECT
public:
    explicit FocusedWheel(QObject* parent = nullptr);

    // The pause, in milliseconds of the window system's event times, after which the next
    // notch begins a turn of its own: longer than the gaps between the notches of one turn
    // and of a hand that takes a fresh grip of the wheel.
    static constexpr unsigned long restMs = 500;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void notePointer(QWidget* under, const QPointF& at);
    void noteNotch(QWidget* under, const QPointF& at, unsigned long time);

    // The box under the pointer when the window system last told of it, and whether the
    // pointer itself went there (moved, pressed or turned the wheel elsewhere before).
    QPointer<QWidget> underPointer;
    bool aimed = false;
    QPointF pointerAt;
    bool pointerKnown = false;

    // The focused box the current turn began over; none for a turn that began elsewhere.
    QPointer<QWidget> turnedBox;
    unsigned long lastNotch = 0;
    bool turning = false;
};
