#pragma once

#include <QChar>
#include <QDoubleSpinBox>
#include <QString>

#include <functional>

class QAbstractSpinBox;
class QWidget;

// How a text typed or pasted into a box reads.
struct TypedNumber
{
    enum State {
        // A number of the box, value, written as the box's locale writes it in text.
        Number,
        // Not yet a number, but more typing may make one: nothing, a sign, a decimal mark with
        // no digit yet, the first letters of the unit.
        Unfinished,
        // No number of the box, whatever is typed after it.
        Refused
    };
    State state = Refused;
    double value = 0;
    // The text as the box keeps it: the marks the locale's own, a unit typed in full gone.
    QString text;
    // That text without what follows the number (spaces, the first letters of the unit).
    QString number;
};

// What a box shows around the number typed into it, and how many decimals it takes.
struct NumberForm
{
    QString prefix;
    QString suffix;
    int decimals = 0;
    // The decimal mark of the box's locale.
    QChar point = QLatin1Char('.');
};

// The one reading of a number typed or pasted into a box: an optional sign, digits, at most
// one decimal mark where the box has decimals (a point or a comma, in any locale: the text
// comes back with the locale's own), no more digits after it than the box shows, and the
// box's unit as the box shows it (with or without the space before it), which may be left
// out. Anything else (a mark in a box of no decimals, a second mark, a space or a group mark
// between digits, an exponent, any other letter) is no number: no typed character is dropped
// or read as something else, so none changes the size of the value.
TypedNumber readTypedNumber(const QString &text, const NumberForm &form);

// The form of the box as it stands now.
NumberForm numberFormOf(const QAbstractSpinBox *box);

// Makes the box read what is typed or pasted into it by readTypedNumber. A text it refuses
// is refused whole, as it is typed or pasted: the box shows again the value it had before the
// edit, selected, and takes no key that would write more of that text (a key of another kind,
// a click or the edit's end lets the user type anew), so that no digit typed after a refused
// character joins the digits before it. Escape abandons the edit: the value shown before it
// comes back and nothing is taken. Installed once per box; a second call changes nothing.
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

// At the edit's end (Return, Tab, the focus leaving): whether the value the box holds is the
// user's word to give the model, though no change of the box's value carried it there. So it is
// where the text typed since the value was last taken reads (by readTypedNumber) as the value
// the box shows: a value typed back over the same value is the user's word as much as another
// value is. So it is too where a value was held back while the box was typed into and the box's
// value is no longer the model's, modelValue. Forgets both. An edit abandoned (Escape, Ctrl+Z,
// a refused text) gives nothing; a box followTyping does not follow gives only the latter.
bool typedWordAtEnd(QDoubleSpinBox *box, double modelValue);

// The edit is abandoned: the box shows its value again as it stood before the first key, or the
// value held back meanwhile, and nothing typed reaches the model when the focus leaves.
void abandonTyping(QDoubleSpinBox *box);

// Every edit under way in the window (one that is closed or cancelled) is abandoned.
void abandonTypingIn(QWidget *window);
