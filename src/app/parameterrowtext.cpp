/*
 * Builds the tool tip and list texts of parameter rows purely from the arguments, with no state
 * kept between calls.
 */
#include "parameterrowtext.h"

namespace ParameterRowText {

QString wrapTooltip(const QString& tooltip)
{
    constexpr int firstLineBudget = 120;
    constexpr int lineBudget = 119;

    QString wrapped = tooltip;
    int budget = firstLineBudget;
    for (int i = 1; i < wrapped.size(); ++i) {
        const QChar c = wrapped.at(i);
        if (c == QLatin1Char('\n')) {
            budget = lineBudget;
        } else if (budget > 0) {
            --budget;
        } else if (c == QLatin1Char(' ')) {
            // Swapping the space in place keeps the length, so i stays valid. The earliest break
            // is at index 121, the next 120 characters further on.
            wrapped[i] = QLatin1Char('\n');
            budget = lineBudget;
        } else {
            --budget;
        }
    }
    return wrapped;
}

QString enumItemText(int key, const QString& text, const QString& units)
{
    if (units.isEmpty())
        return QLatin1Char('[') + QString::number(key) + QStringLiteral("] ") + text;
    return text + units;
}

} // namespace ParameterRowText
