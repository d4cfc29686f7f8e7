/*
 * Converts between raw and display values through a node tree, and passes on the tree's change
 * signal.
 */
#include "formula.h"

#include "formulanode.h"
#include "rounding.h"

Formula::Formula(FormulaNode *root, QObject *parent) : QObject(parent), root(root)
{
    root->connectSignals();
    connect(root, &FormulaNode::formulaParameterChanged, this, &Formula::formulaParameterChanged);
}

Formula::~Formula()
{
    delete root;
}

double Formula::value() const
{
    return root->evaluate();
}

int Formula::toRaw(double x) const
{
    return roundHalfUp(value() * x);
}

double Formula::fromRaw(int raw)
{
    const double v = value();
    // A quotient can also be -1 (raw -10, value 10), so only the flag tells the two apart.
    if (v == 0.0) {
        error = true;
        return -1.0;
    }
    error = false;
    return raw / v;
}
