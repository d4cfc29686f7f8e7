#pragma once

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QString>
#include <QVariant>

namespace SpinBoxTyping {
constexpr const char *typingProperty = "typedSinceValueTaken";
constexpr const char *heldBackProperty = "valueHeldBackWhileTyped";
} // namespace SpinBoxTyping

// Keeps track of the keys the user types into the box until its value is taken (a step, Return)
// or the edit ends. Made before the box's other connections, so that a value taken counts as
// taken for whatever the model answers to it.
inline void followTyping(QDoubleSpinBox *box)
{
    auto *edit = box->findChild<QLineEdit *>();
    if (!edit)
        return;
    QObject::connect(edit, &QLineEdit::textEdited, box,
                     [box] { box->setProperty(SpinBoxTyping::typingProperty, true); });
    const auto taken = [box] { box->setProperty(SpinBoxTyping::typingProperty, QVariant()); };
    QObject::connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), box, taken);
    QObject::connect(box, &QAbstractSpinBox::editingFinished, box, taken);
}

// Whether the user is part way through typing into the box: it has the keyboard and keys were
// typed since its value was last taken, or its text is not the one its value shows. Until the
// edit ends (Return, Tab, the focus leaving, an arrow or a step button) nothing may rewrite that
// text: a rewrite after a key drops a typed "." and raises a first digit below a limit to that
// limit before the next digit comes.
inline bool isBeingTyped(const QDoubleSpinBox *box)
{
    if (!box->hasFocus())
        return false;
    if (box->property(SpinBoxTyping::typingProperty).toBool())
        return true;
    const bool special = !box->specialValueText().isEmpty() && box->value() == box->minimum();
    const QString shown = special ? box->specialValueText()
                                  : box->prefix() + box->textFromValue(box->value())
                                        + box->suffix();
    return box->text() != shown;
}

// True, and the box remembers it, where a value to show is held back because the box is being
// typed into.
inline bool holdBackWhileTyped(QDoubleSpinBox *box)
{
    if (!isBeingTyped(box))
        return false;
    box->setProperty(SpinBoxTyping::heldBackProperty, true);
    return true;
}

// At the edit's end: whether a value was held back meanwhile (then the typed value must still
// go to the model, even where the box held it before). Forgets it.
inline bool takeHeldBack(QDoubleSpinBox *box)
{
    const bool held = box->property(SpinBoxTyping::heldBackProperty).toBool();
    box->setProperty(SpinBoxTyping::heldBackProperty, QVariant());
    return held;
}
