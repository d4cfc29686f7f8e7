#pragma once

#include <QObject>

class FormulaNode;

// A parsed scale, offset, min or max expression. Owns its node tree.
class Formula : public QObject
{
    Q_OBJECT
public:
    explicit Formula(FormulaNode *root, QObject *parent = nullptr);
    ~Formula() override;

    double value() const;
    // value() times x, halves rounded toward positive infinity.
    int toRaw(double x) const;
    // raw divided by value(); a zero value sets the error flag and gives -1.
    double fromRaw(int raw);
    bool hasError() const { return error; }

signals:
    void formulaParameterChanged();

private:
    FormulaNode *root;
    bool error = false;
};
