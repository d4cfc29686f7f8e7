#include "spinboxtyping.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QValidator>
#include <QVariant>

namespace {

constexpr const char *typingProperty = "typedSinceValueTaken";
constexpr const char *heldBackProperty = "valueHeldBackWhileTyped";
constexpr const char *followerProperty = "typingFollower";

QLineEdit *editOf(const QAbstractSpinBox *box)
{
    return box->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
}

// Sits in front of the box's own validator: turns the number part of the text into the way the
// box's locale writes it, or refuses it, before the box judges it. Every change of the text
// passes here (a key, a paste, a drop), so what the box reads at the edit's end is already so.
class WrittenNumber : public QValidator
{
public:
    WrittenNumber(QAbstractSpinBox *box, const QValidator *own)
        : QValidator(box), box(box), own(own)
    {
    }

    State validate(QString &input, int &pos) const override
    {
        if (!asWritten(input))
            return Invalid;
        return own ? own->validate(input, pos) : Acceptable;
    }

    void fixup(QString &input) const override
    {
        if (own)
            own->fixup(input);
    }

private:
    bool asWritten(QString &input) const
    {
        QString prefix, suffix, special = box->specialValueText();
        if (const auto *d = qobject_cast<const QDoubleSpinBox *>(box)) {
            prefix = d->prefix();
            suffix = d->suffix();
        } else if (const auto *i = qobject_cast<const QSpinBox *>(box)) {
            prefix = i->prefix();
            suffix = i->suffix();
        }
        if (!special.isEmpty() && input == special)
            return true;
        int from = !prefix.isEmpty() && input.startsWith(prefix) ? prefix.size() : 0;
        int to = input.size();
        if (!suffix.isEmpty() && input.endsWith(suffix) && to - suffix.size() >= from)
            to -= suffix.size();
        while (from < to && input.at(from).isSpace())
            ++from;
        while (to > from && input.at(to - 1).isSpace())
            --to;
        const QLocale locale = box->locale();
        const QChar point = locale.decimalPoint();
        const QChar group = locale.groupSeparator();
        for (int i = from; i < to; ++i) {
            const QChar c = input.at(i);
            if (c == QLatin1Char('.') || c == QLatin1Char(',') || c == point) {
                // The box judges the point as its own: one of no decimals takes it and refuses
                // the digits after it, as it refuses any past its last; an integer box refuses
                // it.
                input[i] = point;
            } else if (c == group || c.isSpace()) {
                return false;
            }
        }
        return true;
    }

    QAbstractSpinBox *box;
    const QValidator *own;
};

// The state the rule keeps for one box it follows, and its keyboard: Ctrl+Z abandons the edit
// (the whole of it, as the line's own history could not: the box rewrites its text as it is
// typed, which clears that history after a key or two).
class TypingFollower : public QObject
{
public:
    TypingFollower(QDoubleSpinBox *box, std::function<void(double)> show)
        : QObject(box), box(box), show(std::move(show))
    {
    }

    void showValue(double value)
    {
        if (show) {
            show(value);
            return;
        }
        const QSignalBlocker quiet(box);
        box->setValue(value);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != box || box->isReadOnly())
            return false;
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Return ends the edit and does nothing else: the box passes the key on, and in a
        // dialog it would press the default button too (the wizard's Retest, or Next).
        if (event->type() == QEvent::KeyPress
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            static_cast<QObject *>(box)->event(event);
            event->accept();
            return true;
        }
        if (!key->matches(QKeySequence::Undo))
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        abandonTyping(box);
        box->selectAll();
        return true;
    }

private:
    QDoubleSpinBox *box;
    std::function<void(double)> show;
};

TypingFollower *followerOf(const QDoubleSpinBox *box)
{
    return static_cast<TypingFollower *>(box->property(followerProperty).value<QObject *>());
}

// The text the box shows for its value.
QString shownText(const QDoubleSpinBox *box)
{
    const bool special = !box->specialValueText().isEmpty() && box->value() == box->minimum();
    return special ? box->specialValueText()
                   : box->prefix() + box->textFromValue(box->value()) + box->suffix();
}

bool typedInto(const QDoubleSpinBox *box)
{
    return box->property(typingProperty).toBool() || box->text() != shownText(box);
}

} // namespace

void readAsWritten(QAbstractSpinBox *box)
{
    if (!qobject_cast<QDoubleSpinBox *>(box) && !qobject_cast<QSpinBox *>(box))
        return;
    QLineEdit *edit = editOf(box);
    if (!edit || dynamic_cast<const WrittenNumber *>(edit->validator()))
        return;
    edit->setValidator(new WrittenNumber(box, edit->validator()));
}

void readAsWrittenIn(QWidget *window)
{
    for (QAbstractSpinBox *box : window->findChildren<QAbstractSpinBox *>())
        readAsWritten(box);
}

void followTyping(QDoubleSpinBox *box, std::function<void(double)> show)
{
    QLineEdit *edit = editOf(box);
    if (!edit)
        return;
    readAsWritten(box);
    auto *follower = new TypingFollower(box, std::move(show));
    box->setProperty(followerProperty, QVariant::fromValue<QObject *>(follower));
    box->installEventFilter(follower);
    QObject::connect(edit, &QLineEdit::textEdited, box,
                     [box] { box->setProperty(typingProperty, true); });
    const auto taken = [box] { box->setProperty(typingProperty, QVariant()); };
    QObject::connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), box, taken);
    QObject::connect(box, &QAbstractSpinBox::editingFinished, box, taken);
}

bool isBeingTyped(const QDoubleSpinBox *box)
{
    return box->hasFocus() && typedInto(box);
}

bool holdBackWhileTyped(QDoubleSpinBox *box, double value)
{
    if (!isBeingTyped(box))
        return false;
    box->setProperty(heldBackProperty, value);
    return true;
}

bool takeHeldBack(QDoubleSpinBox *box)
{
    const bool held = box->property(heldBackProperty).isValid();
    box->setProperty(heldBackProperty, QVariant());
    return held;
}

void abandonTyping(QDoubleSpinBox *box)
{
    if (!typedInto(box))
        return;
    const QVariant held = box->property(heldBackProperty);
    box->setProperty(heldBackProperty, QVariant());
    // The text its value shows: nothing changes, so nothing is emitted, and the focus leaving
    // later finds no edit to take.
    box->setValue(box->value());
    box->setProperty(typingProperty, QVariant());
    if (held.isValid()) {
        if (TypingFollower *follower = followerOf(box))
            follower->showValue(held.toDouble());
    }
}

void abandonTypingIn(QWidget *window)
{
    for (QDoubleSpinBox *box : window->findChildren<QDoubleSpinBox *>())
        abandonTyping(box);
}
