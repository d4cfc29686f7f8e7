/*
 * Evaluates a formula tree from the root down and carries change notices the other way: a
 * register's display signal enters at its reference node and climbs through each operator node
 * above it. connectSignals() has to run just once, from the root, since a second run would double
 * the notices.
 */
#include "formulanode.h"

#include "parameter.h"
#include "rounding.h"

#include <QCoreApplication>
#include <QDebug>

double FormulaNodeVar::evaluate() const
{
    return parameter->getValue();
}

void FormulaNodeVar::connectSignals()
{
    connect(parameter, &Parameter::displayChanged, this, &FormulaNode::formulaParameterChanged);
}

FormulaNodeMathOp::FormulaNodeMathOp(QChar op, FormulaNode *left, FormulaNode *right)
    : op(opCode(op)), left(left), right(right)
{
}

FormulaNodeMathOp::~FormulaNodeMathOp()
{
    delete left;
    delete right;
}

int FormulaNodeMathOp::opCode(QChar op)
{
    switch (op.unicode()) {
    case '+': return Add;
    case '-': return Sub;
    case '*': return Mul;
    case '/': return Div;
    case '%': return Mod;
    case '<': return Less;
    case '>': return Greater;
    case 'b': return BitTest;
    default: return Unknown;
    }
}

double FormulaNodeMathOp::evaluate() const
{
    const double a = left->evaluate();
    const double b = right->evaluate();
    switch (op) {
    case Add: return a + b;
    case Sub: return a - b;
    case Mul: return a * b;
    case Div: return a / b;
    case Mod: {
        // The remainder is taken on ints and keeps the dividend's sign: -7 % 3 gives -1, while Div
        // stays in floating point.
        const int divisor = clampToInt(b);
        // A zero divisor has no remainder; 0 keeps the formula defined.
        return divisor == 0 ? 0.0 : double(clampToInt(a) % divisor);
    }
    case Less: return a < b ? 1.0 : 0.0;
    case Greater: return a > b ? 1.0 : 0.0;
    // The mask keeps the shift within 0 to 31: 6 b 1 gives (6 >> 1) & 1 = 1, and 6 b 33 reads the
    // same bit.
    case BitTest: return double((clampToInt(a) >> (clampToInt(b) & 31)) & 1);
    // The parser splits only at characters opCode() knows, so its trees do not get here.
    default:
        qDebug() << "unknown math operation called";
        QCoreApplication::quit();
        return 0.0;
    }
}

void FormulaNodeMathOp::connectSignals()
{
    left->connectSignals();
    right->connectSignals();
    connect(left, &FormulaNode::formulaParameterChanged, this,
            &FormulaNode::formulaParameterChanged);
    connect(right, &FormulaNode::formulaParameterChanged, this,
            &FormulaNode::formulaParameterChanged);
}
