#pragma once

#include <QString>

// Texts of the main window's parameter rows that need no window: the wrapped label tool tip
// and the items of an enum row's list.
namespace ParameterRowText {

// Breaks a long tool tip into lines of about 120 characters: counting from the second
// character, the first space after the budget is spent becomes a line break; an existing
// line break starts the count again. Text without spaces stays as it is.
QString wrapTooltip(const QString& tooltip);

// "[key] text" for a parameter without units, else the text directly followed by the units.
QString enumItemText(int key, const QString& text, const QString& units);

} // namespace ParameterRowText
