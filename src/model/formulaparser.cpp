/*
 * Builds formula trees by recursive splitting. A text is stripped of spaces and enclosing
 * parentheses, cut into alternating operands and operators, and divided at one operator; both
 * sides then go through the same steps until a number or a register reference is left. Failure
 * travels up as a null pointer, with a line on standard output at each level, and no partial tree
 * survives it. References resolve to the parameter objects in the map, so these must exist before
 * parsing and outlive the trees.
 */
#include "formulaparser.h"

#include "formula.h"
#include "formulanode.h"
#include "parameter.h"
#include "stdoutline.h"

#include <QStringList>

namespace {

const QString OperatorMissing = QStringLiteral("Could not find operator in formula string");
const QString NoToken =
    QStringLiteral("Failed to match formula string with either op, num or param.");

// The patterns are anchored where they are tried: match on the rest of the text.
QString matchAt(const QRegularExpression &pattern, const QString &text, int at)
{
    // Cutting the text at the position lets the leading ^ match there; an empty result means no
    // match, as no pattern accepts an empty token.
    const QRegularExpressionMatch m = pattern.match(text.mid(at));
    return m.hasMatch() ? m.captured(0) : QString();
}

} // namespace

FormulaParser::FormulaParser(const QMap<int, Parameter *> &parameters, QObject *parent)
    : QObject(parent),
      parameters(parameters),
      numberPattern(QStringLiteral("^(\\+|\\-)?\\d+(\\.\\d+)?")),
      groupPattern(QStringLiteral("^\\(.*\\)")),
      referencePattern(QStringLiteral("^p\\[\\d{1,3}\\]"))
{
}

bool FormulaParser::parseAll()
{
    for (Parameter *parameter : qAsConst(parameters)) {
        if (!parseParameterFormulas(parameter))
            return false;
    }
    return true;
}

// All four texts are tried even after one fails, because each parse runs before its result is
// combined into ok. A failed text sets a null formula. Scale and offset must not be empty:
// parseNode() refuses an empty text.
bool FormulaParser::parseParameterFormulas(Parameter *parameter)
{
    bool ok = true;
    Formula *scale = parseFormula(parameter->getScaleString());
    ok = ok && scale;
    parameter->setScaleFormula(scale);
    Formula *offset = parseFormula(parameter->getOffsetString());
    ok = ok && offset;
    parameter->setOffsetFormula(offset);
    // An empty limit text is not parsed: that limit stays as it is.
    if (!parameter->getMinString().isEmpty()) {
        Formula *min = parseFormula(parameter->getMinString());
        ok = ok && min;
        parameter->setMinFormula(min);
    }
    if (!parameter->getMaxString().isEmpty()) {
        Formula *max = parseFormula(parameter->getMaxString());
        ok = ok && max;
        parameter->setMaxFormula(max);
    }
    return ok;
}

Formula *FormulaParser::parseFormula(const QString &text)
{
    FormulaNode *root = parseNode(text);
    if (!root) {
        writeStdoutLine(QStringLiteral("Could not parse formula string"));
        return nullptr;
    }
    // The formula owns the tree but has no parent itself, so the receiver must take it over.
    return new Formula(root);
}

FormulaNode *FormulaParser::parseNode(const QString &input)
{
    QString text;
    text.reserve(input.size());
    for (const QChar c : input) {
        if (!c.isSpace())
            text.append(c);
    }
    // Comparing with the whole text strips only a pair that encloses everything: (1+2) becomes
    // 1+2, while (1)+(2) stays, since its first parenthesis closes early.
    while (text.startsWith(QLatin1Char('(')) && findClosingParenthesis(text, 0) == text)
        text = text.mid(1, text.size() - 2);

    if (text.isEmpty()) {
        writeStdoutLine(NoToken);
        return nullptr;
    }

    QStringList operands;
    QString operators;
    int u = 0;
    while (u < text.size()) {
        // Numbers are tried first and may carry a sign, so a sign where an operand is due belongs
        // to the number: 3--2 reads as 3, minus, -2.
        QString token = matchAt(numberPattern, text, u);
        // The greedy group pattern only shows that a closing parenthesis follows; the counting
        // search finds the one that matches.
        if (token.isEmpty() && !matchAt(groupPattern, text, u).isEmpty())
            token = findClosingParenthesis(text, u);
        if (token.isEmpty())
            token = matchAt(referencePattern, text, u);
        if (token.isEmpty()) {
            writeStdoutLine(NoToken);
            return nullptr;
        }
        operands.append(token);
        u += token.size();
        if (u >= text.size())
            break;
        // Any character is accepted here. An unknown one is refused once no known operator is left
        // to split at: 1x2+3 splits at the plus, then 1x2 fails.
        operators.append(text.at(u));
        ++u;
    }
    // A text ending in an operator has no last operand: nothing to read there.
    if (operators.size() >= operands.size()) {
        writeStdoutLine(NoToken);
        return nullptr;
    }

    if (operators.isEmpty()) {
        const QString &token = operands.first();
        if (numberPattern.match(token).hasMatch())
            return new FormulaNodeNum(token.toDouble());
        const QRegularExpressionMatch digits =
            QRegularExpression(QStringLiteral("\\d{1,3}")).match(token);
        if (!digits.hasMatch()) {
            writeStdoutLine(QStringLiteral("Could not match parameter address."));
            return nullptr;
        }
        Parameter *parameter = parameters.value(digits.captured(0).toInt(), nullptr);
        if (!parameter) {
            // A formula naming a register that does not exist cannot be evaluated.
            writeStdoutLine(QStringLiteral("Could not match parameter address."));
            return nullptr;
        }
        return new FormulaNodeVar(parameter);
    }

    // The rightmost operator becomes the root, so it is applied last: 8-3-2 splits into 8-3 and 2,
    // giving 3 and not 7.
    int split = -1;
    for (int i = operators.size() - 1; i >= 0 && split < 0; --i) {
        if (operators.at(i) == QLatin1Char('+') || operators.at(i) == QLatin1Char('-'))
            split = i;
    }
    // Comparisons and the bit test share the level of multiplication, binding tighter than plus:
    // 1+2<4 is 1+(2<4), which gives 2.
    for (int i = operators.size() - 1; i >= 0 && split < 0; --i) {
        if (QStringLiteral("%*/<>b").contains(operators.at(i)))
            split = i;
    }
    if (split < 0) {
        writeStdoutLine(OperatorMissing);
        return nullptr;
    }

    // Group tokens keep their parentheses when the sides are joined again, so 2*(3+4) passes (3+4)
    // on whole.
    QString leftText = operands.at(0);
    for (int i = 0; i < split; ++i)
        leftText += operators.at(i) + operands.at(i + 1);
    QString rightText = operands.at(split + 1);
    for (int i = split + 1; i < operators.size(); ++i)
        rightText += operators.at(i) + operands.at(i + 1);

    FormulaNode *left = parseNode(leftText);
    FormulaNode *right = parseNode(rightText);
    // When one side fails the other may hold a finished tree, which nothing else owns yet.
    if (!left || !right) {
        delete left;
        delete right;
        writeStdoutLine(QStringLiteral("Could not parse left or right side of root"));
        return nullptr;
    }
    return new FormulaNodeMathOp(operators.at(split), left, right);
}

// The character at start must be the opening parenthesis, as the depth begins at 1 for it:
// ((1)+2)*3 from 0 gives ((1)+2). Without a match the rest of the text is returned.
QString FormulaParser::findClosingParenthesis(const QString &text, int start)
{
    int depth = 1;
    for (int i = start + 1; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('('))
            ++depth;
        else if (text.at(i) == QLatin1Char(')') && --depth == 0)
            return text.mid(start, i - start + 1);
    }
    return text.mid(start);
}
