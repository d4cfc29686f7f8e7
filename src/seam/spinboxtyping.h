#pragma once

#include <QDoubleSpinBox>

#include <functional>

class QAbstractSpinBox;
class QWidget;

// Reads what the user types into the box as a number is written by hand: a point and a comma
// both stand for the decimal point, whatever the box's locale (the box shows the locale's own),
// and no group separator is read, so that no typed character multiplies a value. An integer box
// takes neither. Installed once per box; a second call changes nothing.
void readAsWritten(QAbstractSpinBox *box);

// The same for every spin box of the window.
void readAsWrittenIn(QWidget *window);

// Keeps track of the keys the user types into the box until its value is taken (a step, Return)
// or the edit ends, and reads them as written. Made before the box's other connections, so that
// a value taken counts as taken for whatever the model answers to it. show is how the box's
// owner shows a value of the model (the box's own setValue, signals blocked, where none is
// given): a value held back while the box was typed into is shown through it when the edit is
// abandoned. Ctrl+Z while the box is typed into abandons the edit.
void followTyping(QDoubleSpinBox *box, std::function<void(double)> show = {});

// Whether the user is part way through typing into the box: it has the keyboard and keys were
// typed since its value was last taken, or its text is not the one its value shows. Until the
// edit ends (Return, Tab, the focus leaving, an arrow or a step button) nothing may rewrite that
// text: a rewrite after a key drops a typed "." and raises a first digit below a limit to that
// limit before the next digit comes.
bool isBeingTyped(const QDoubleSpinBox *box);

// True, and the box remembers the value, where a value to show is held back because the box is
// being typed into.
bool holdBackWhileTyped(QDoubleSpinBox *box, double value);

// At the edit's end: whether a value was held back meanwhile (then the typed value must still
// go to the model, even where the box held it before). Forgets it.
bool takeHeldBack(QDoubleSpinBox *box);

// The edit is abandoned: the box shows its value again as it stood before the first key, or the
// value held back meanwhile, and nothing typed reaches the model when the focus leaves.
void abandonTyping(QDoubleSpinBox *box);

// Every edit under way in the window (one that is closed or cancelled) is abandoned.
void abandonTypingIn(QWidget *window);
