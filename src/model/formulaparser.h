#pragma once

#include <QMap>
#include <QObject>
#include <QRegularExpression>
#include <QString>

class Formula;
class FormulaNode;
class Parameter;

// Turns the scale, offset, min and max texts of parameters into formula trees.
// Expressions split at the rightmost operator of the loosest level that occurs,
// which makes every chain left-associative.
class FormulaParser : public QObject
{
public:
    explicit FormulaParser(const QMap<int, Parameter *> &parameters, QObject *parent = nullptr);

    // Stops at the first parameter that fails: higher addresses stay untouched.
    bool parseAll();
    bool parseParameterFormulas(Parameter *parameter);
    Formula *parseFormula(const QString &text);
    FormulaNode *parseNode(const QString &text);
    static QString findClosingParenthesis(const QString &text, int start);

private:
    QMap<int, Parameter *> parameters;
    QRegularExpression numberPattern;
    QRegularExpression groupPattern;
    QRegularExpression referencePattern;
};
