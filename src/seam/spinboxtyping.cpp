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
// The text last typed into the box since its value was last taken or the edit abandoned.
constexpr const char *typedTextProperty = "textTypedSinceValueTaken";

QLineEdit *editOf(const QAbstractSpinBox *box)
{
    return box->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
}

constexpr const char *refusingProperty = "typedTextRefused";

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isMark(QChar c, QChar point)
{
    return c == QLatin1Char('.') || c == QLatin1Char(',') || c == point;
}

// The unit the box shows after its number: its suffix without the spaces around it and
// without what a row adds in brackets (the torque a current gives, an assist level's power).
QString unitOf(const QString &suffix)
{
    const int bracket = suffix.indexOf(QLatin1Char('('));
    return (bracket < 0 ? suffix : suffix.left(bracket)).trimmed();
}

// A key that writes a character into the text (a letter, a digit, a mark, a space) or pastes.
bool writesText(const QKeyEvent *key)
{
    if (key->matches(QKeySequence::Paste))
        return true;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt
        || key == Qt::Key_Meta || key == Qt::Key_AltGr;
}

void setRefusing(QAbstractSpinBox *box, bool refusing)
{
    box->setProperty(refusingProperty, refusing ? QVariant(true) : QVariant());
}

bool isRefusing(const QAbstractSpinBox *box)
{
    return box->property(refusingProperty).toBool();
}

// The box shows the value it had before the edit again.
void showValueAgain(QAbstractSpinBox *box)
{
    if (auto *d = qobject_cast<QDoubleSpinBox *>(box))
        abandonTyping(d);
    else if (auto *i = qobject_cast<QSpinBox *>(box))
        i->setValue(i->value());
}

// Sits in front of the box's own validator: every change of the text passes here (a key, a
// paste, a drop), so whatever the box reads at the edit's end has been read as written, in the
// locale's own form, before the box judges its range. Watches the box's keys too: a key or a
// paste whose text is refused refuses the edit whole.
class WrittenNumber : public QValidator
{
public:
    WrittenNumber(QAbstractSpinBox *box, const QValidator *own)
        : QValidator(box), box(box), own(own)
    {
    }

    State validate(QString &input, int &pos) const override
    {
        const State state = judge(input, pos);
        refused = refused || state == Invalid;
        return state;
    }

    void fixup(QString &input) const override
    {
        if (own)
            own->fixup(input);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            return watched == box && key(static_cast<QKeyEvent *>(event));
        case QEvent::MouseButtonPress:
        case QEvent::FocusOut:
            setRefusing(box, false);
            return false;
        default:
            return false;
        }
    }

private:
    State judge(QString &input, int &pos) const
    {
        const QString special = box->specialValueText();
        if (!special.isEmpty() && input == special)
            return own ? own->validate(input, pos) : Acceptable;
        const TypedNumber read = readTypedNumber(input, numberFormOf(box));
        if (read.state == TypedNumber::Refused)
            return Invalid;
        // The typed unit goes (the box shows its own); the marks are the locale's.
        if (read.text != input) {
            const int kept = commonStart(input, read.text);
            if (pos > kept)
                pos = qMax(kept, pos - (input.size() - read.text.size()));
            input = read.text;
        }
        if (!own)
            return read.state == TypedNumber::Number ? Acceptable : Intermediate;
        // The box judges the number alone against its range: the spaces and the first letters
        // of a unit that may follow it are no part of it.
        if (read.number == input)
            return qMin(own->validate(input, pos), read.state == TypedNumber::Number
                                                       ? Acceptable
                                                       : Intermediate);
        QString number = read.number;
        int at = qMin(pos, number.size());
        const State state = own->validate(number, at);
        return state == Invalid ? Invalid : Intermediate;
    }

    static int commonStart(const QString &a, const QString &b)
    {
        int i = 0;
        while (i < a.size() && i < b.size() && a.at(i) == b.at(i))
            ++i;
        return i;
    }

    bool key(QKeyEvent *event)
    {
        if (box->isReadOnly())
            return false;
        if (isRefusing(box)) {
            if (writesText(event)) {
                event->accept();
                return true;
            }
            if (!isModifierKey(event->key()))
                setRefusing(box, false);
        }
        if (event->key() == Qt::Key_Escape) {
            // The key goes on: a dialog closes on it, as it does.
            showValueAgain(box);
            return false;
        }
        if (!writesText(event))
            return false;
        refused = false;
        static_cast<QObject *>(box)->event(event);
        if (refused) {
            showValueAgain(box);
            box->selectAll();
            setRefusing(box, true);
        }
        return true;
    }

    QAbstractSpinBox *box;
    const QValidator *own;
    // Whether a text judged since the key came was refused.
    mutable bool refused = false;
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

// At the edit's end: whether a value was held back meanwhile. Forgets it.
bool takeHeldBack(QDoubleSpinBox *box)
{
    const bool held = box->property(heldBackProperty).isValid();
    box->setProperty(heldBackProperty, QVariant());
    return held;
}

} // namespace

TypedNumber readTypedNumber(const QString &text, const NumberForm &form)
{
    TypedNumber read;
    int from = !form.prefix.isEmpty() && text.startsWith(form.prefix) ? form.prefix.size() : 0;
    int to = text.size();
    if (!form.suffix.isEmpty() && text.endsWith(form.suffix) && to - form.suffix.size() >= from)
        to -= form.suffix.size();
    QString number;
    int i = from;
    if (i < to && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        number += text.at(i++);
    int digits = 0;
    int decimals = -1;
    for (; i < to; ++i) {
        const QChar c = text.at(i);
        if (isDigit(c)) {
            ++digits;
            if (decimals >= 0 && ++decimals > form.decimals)
                return read;
            number += c;
        } else if (isMark(c, form.point)) {
            if (form.decimals <= 0 || decimals >= 0)
                return read;
            decimals = 0;
            number += QLatin1Char('.');
        } else {
            break;
        }
    }
    const int numberEnd = i;
    while (i < to && text.at(i).isSpace())
        ++i;
    // A space before any digit is none between a number and its unit.
    if (digits == 0 && i > numberEnd)
        return read;
    const QString unit = unitOf(form.suffix);
    const QString rest = text.mid(i, to - i);
    bool unitTyped = false;
    if (!rest.isEmpty()) {
        if (unit.isEmpty() || !unit.startsWith(rest))
            return read;
        unitTyped = rest.size() == unit.size();
    }
    // Spaces after the number may be those before its unit.
    const bool complete = unitTyped || i == numberEnd;
    read.state = digits > 0 && complete ? TypedNumber::Number : TypedNumber::Unfinished;
    read.value = read.state == TypedNumber::Number ? number.toDouble() : 0;
    read.text = text;
    for (int m = from; m < numberEnd; ++m) {
        if (isMark(read.text.at(m), form.point))
            read.text[m] = form.point;
    }
    if (unitTyped)
        read.text.remove(numberEnd, to - numberEnd);
    read.number = read.text.left(numberEnd) + text.mid(to);
    return read;
}

NumberForm numberFormOf(const QAbstractSpinBox *box)
{
    NumberForm form;
    if (const auto *d = qobject_cast<const QDoubleSpinBox *>(box)) {
        form.prefix = d->prefix();
        form.suffix = d->suffix();
        form.decimals = d->decimals();
    } else if (const auto *i = qobject_cast<const QSpinBox *>(box)) {
        form.prefix = i->prefix();
        form.suffix = i->suffix();
    }
    form.point = box->locale().decimalPoint();
    return form;
}

void readAsWritten(QAbstractSpinBox *box)
{
    if (!qobject_cast<QDoubleSpinBox *>(box) && !qobject_cast<QSpinBox *>(box))
        return;
    QLineEdit *edit = editOf(box);
    if (!edit || dynamic_cast<const WrittenNumber *>(edit->validator()))
        return;
    auto *reading = new WrittenNumber(box, edit->validator());
    edit->setValidator(reading);
    box->installEventFilter(reading);
    edit->installEventFilter(reading);
    QObject::connect(box, &QAbstractSpinBox::editingFinished, reading,
                     [box] { setRefusing(box, false); });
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
    QObject::connect(edit, &QLineEdit::textEdited, box, [box](const QString &text) {
        box->setProperty(typingProperty, true);
        box->setProperty(typedTextProperty, text);
    });
    const auto taken = [box] { box->setProperty(typingProperty, QVariant()); };
    // A change of the value carries the typed value to the model: nothing is left to give at
    // the edit's end.
    QObject::connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), box, [box] {
        box->setProperty(typingProperty, QVariant());
        box->setProperty(typedTextProperty, QVariant());
    });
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

bool typedWordAtEnd(QDoubleSpinBox *box, double modelValue)
{
    const bool heldBack = takeHeldBack(box);
    const QVariant typed = box->property(typedTextProperty);
    box->setProperty(typedTextProperty, QVariant());
    if (heldBack && box->value() != modelValue)
        return true;
    if (!typed.isValid())
        return false;
    const TypedNumber read = readTypedNumber(typed.toString(), numberFormOf(box));
    return read.state == TypedNumber::Number
        && box->textFromValue(read.value) == box->textFromValue(box->value());
}

void abandonTyping(QDoubleSpinBox *box)
{
    box->setProperty(typedTextProperty, QVariant());
    setRefusing(box, false);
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
