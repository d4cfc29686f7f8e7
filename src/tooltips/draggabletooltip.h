#pragma once

#include <QDialog>
#include <QPoint>

class QLabel;

// A frameless, always-on-top help window with one word-wrapped text. The user drags it with
// the left mouse button and closes it with a click; it hides on close and is never deleted
// by closing, so its owner's parent-child tree frees it.
class DraggableTooltip : public QDialog
{
    Q_OBJECT
public:
    explicit DraggableTooltip(QWidget *parent = nullptr);

    // Sizes the label and then the window, so the frame size is current before placing it.
    void setText(const QString &text);
    QString text() const;
    // Above and left of the global point (x, y) when there is room, otherwise below it by
    // offset or at the left screen edge.
    void positionAt(int x, int y, int offset);

signals:
    // Only when the tip closed itself in answer to the mouse.
    void closed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void closeByMouse();

    QPoint pressPosition;
    QPoint pressWindowPosition;
    QLabel *label;
};
