#pragma once

#include <QWidget>

#include <memory>

class BitVector;

namespace Ui {
class BitParameterDisplay;
}

// One named bit of a bit-vector parameter in a row, edited in a check box. Several bit rows
// of one register may stand side by side; each follows every change of the register.
class BitParameterDisplay : public QWidget
{
    Q_OBJECT
public:
    // bit must be one that the parameter's dictionary entry names.
    BitParameterDisplay(BitVector *parameter, int bit, QWidget *parent = nullptr);
    ~BitParameterDisplay() override;

public slots:
    // A check-box state: 2 sets the bit, 0 clears it, 1 changes nothing.
    void setValue(int value);
    void setDisplay(double);

private:
    std::unique_ptr<Ui::BitParameterDisplay> ui;
    BitVector *parameter;
    int bit;
};
