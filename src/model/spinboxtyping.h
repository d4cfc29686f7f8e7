#pragma once

#include <QDoubleSpinBox>
#include <QString>

// Whether the user is part way through typing into the box: it has the keyboard and its text
// is not the one its value shows. Until the edit ends (Return, Tab, the focus leaving, an arrow
// or a step button) nothing may rewrite that text: a rewrite after a key drops a typed "." and
// raises a first digit below a limit to that limit before the next digit comes.
inline bool isBeingTyped(const QDoubleSpinBox *box)
{
    if (!box->hasFocus())
        return false;
    const bool special = !box->specialValueText().isEmpty() && box->value() == box->minimum();
    const QString shown = special ? box->specialValueText()
                                  : box->prefix() + box->textFromValue(box->value())
                                        + box->suffix();
    return box->text() != shown;
}
