#pragma once

#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QObject>
#include <QtTest>

#include <cmath>

// Mouse drags on a graphics view as the user makes them. A graphics item only
// follows moves that carry the held button, which QTest::mouseMove does not
// send, so the moves are sent as events of their own.
namespace GraphTest {

inline QPoint viewPoint(QGraphicsView *view, const QPointF &scenePoint)
{
    return view->mapFromScene(scenePoint);
}

inline void press(QGraphicsView *view, const QPoint &at)
{
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

inline void moveHeld(QGraphicsView *view, const QPoint &to)
{
    QMouseEvent move(QEvent::MouseMove, to, view->viewport()->mapToGlobal(to), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
}

inline void release(QGraphicsView *view, const QPoint &at)
{
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Presses on the item, moves by (dx, dy) view pixels in the given number of
// equal steps, and releases unless told to keep holding.
inline QPoint drag(QGraphicsView *view, const QGraphicsItem *item, int dx, int dy, int steps = 1,
                   bool releaseAtEnd = true)
{
    const QPoint start = viewPoint(view, item->scenePos());
    press(view, start);
    QPoint at = start;
    for (int i = 1; i <= steps; ++i) {
        at = start + QPoint(dx * i / steps, dy * i / steps);
        moveHeld(view, at);
    }
    if (releaseAtEnd)
        release(view, at);
    return at;
}

inline void showAndWait(QWidget *widget)
{
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));
}

// The number of connections of a signal, to see that none is ever doubled.
struct ReceiverPeek : QObject
{
    using QObject::receivers;
};

inline int receiverCount(QObject *sender, const char *signal)
{
    int (QObject::*peek)(const char *) const = &ReceiverPeek::receivers;
    return (sender->*peek)(signal);
}

inline bool near(double actual, double expected, double tolerance = 1e-9)
{
    return std::fabs(actual - expected) <= tolerance;
}

// Saves a picture of the widget into the test's working folder for a person to look at.
inline void savePicture(QWidget *widget, const QString &fileName)
{
    QVERIFY(widget->grab().save(fileName, "PNG"));
}

} // namespace GraphTest

#define GRAPH_COMPARE_NEAR(actual, expected, tolerance)                                           \
    do {                                                                                          \
        const double a_ = (actual);                                                               \
        const double e_ = (expected);                                                             \
        if (!GraphTest::near(a_, e_, (tolerance)))                                                \
            QFAIL(qPrintable(QStringLiteral("%1 is %2, expected %3")                              \
                                 .arg(QStringLiteral(#actual))                                    \
                                 .arg(a_, 0, 'g', 12)                                             \
                                 .arg(e_, 0, 'g', 12)));                                          \
    } while (false)
