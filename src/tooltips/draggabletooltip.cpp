#include "draggabletooltip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace {

constexpr int TipTextWidth = 400;
// A press and release that moved the tip no further than this (in x plus y) is a click.
constexpr int ClickSlack = 7;

} // namespace

DraggableTooltip::DraggableTooltip(QWidget *parent)
    : QDialog(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                          | Qt::NoDropShadowWindowHint),
      pressPosition(0, 0), pressWindowPosition(0, 0)
{
    label = new QLabel(QStringLiteral("test text"), this);
    label->setVisible(true);
    label->setMinimumWidth(TipTextWidth);
    label->setMaximumWidth(TipTextWidth);
    label->setWordWrap(true);
    // Every press, move and release over the text must reach the tip, which drags and closes.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(label);
}

void DraggableTooltip::setText(const QString &text)
{
    label->setText(text);
    label->resize(label->sizeHint());
    resize(sizeHint());
}

QString DraggableTooltip::text() const
{
    return label->text();
}

void DraggableTooltip::positionAt(int x, int y, int offset)
{
    // Before the window exists its frame is not known (Qt then reports it a pixel short);
    // the tip is frameless, so its own size is the frame size until then.
    const QSize frame = testAttribute(Qt::WA_WState_Created) ? frameGeometry().size() : size();
    const int top = frame.height() < y ? y - frame.height() : y + offset;
    const int left = frame.width() < x ? x - frame.width() : 0;
    move(left, top);
}

void DraggableTooltip::closeByMouse()
{
    close();
    emit closed();
}

void DraggableTooltip::mousePressEvent(QMouseEvent *event)
{
    pressPosition = event->localPos().toPoint();
    pressWindowPosition = pos();
}

void DraggableTooltip::mouseMoveEvent(QMouseEvent *event)
{
    // Without mouse tracking a move only comes with a button held: any drag but a
    // left-button one closes the tip.
    if (!(event->buttons() & Qt::LeftButton)) {
        closeByMouse();
        return;
    }
    raise();
    move(mapToParent(event->pos() - pressPosition));
}

void DraggableTooltip::mouseReleaseEvent(QMouseEvent *)
{
    if ((pos() - pressWindowPosition).manhattanLength() <= ClickSlack)
        closeByMouse();
}
