#pragma once

#include <QObject>

class Parameter;

// One node of a parsed formula. Values are computed afresh on every evaluate(),
// so a formula always follows the current display values of what it names.
class FormulaNode : public QObject
{
    Q_OBJECT
public:
    enum Kind { MathOp = 0, Num = 1, Var = 2 };

    using QObject::QObject;

    virtual double evaluate() const = 0;
    virtual int getType() const = 0;
    virtual void connectSignals() = 0;

signals:
    void formulaParameterChanged();
};

class FormulaNodeNum : public FormulaNode
{
    Q_OBJECT
public:
    explicit FormulaNodeNum(double value) : number(value) {}

    double evaluate() const override { return number; }
    int getType() const override { return Num; }
    void connectSignals() override {}

private:
    double number;
};

class FormulaNodeVar : public FormulaNode
{
    Q_OBJECT
public:
    explicit FormulaNodeVar(Parameter *parameter) : parameter(parameter) {}

    double evaluate() const override;
    int getType() const override { return Var; }
    void connectSignals() override;

private:
    Parameter *parameter; // not owned
};

class FormulaNodeMathOp : public FormulaNode
{
    Q_OBJECT
public:
    // Operation codes by operator character.
    enum Op { Add = 0, Sub, Mul, Div, Mod, Less, Greater, BitTest, Unknown };

    // Takes ownership of both children.
    FormulaNodeMathOp(QChar op, FormulaNode *left, FormulaNode *right);
    ~FormulaNodeMathOp() override;

    static int opCode(QChar op);

    double evaluate() const override;
    int getType() const override { return MathOp; }
    void connectSignals() override;

private:
    int op;
    FormulaNode *left;
    FormulaNode *right;
};
