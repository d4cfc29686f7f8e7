#pragma once

#include <QWidget>

#include <memory>

class EnumParameter;

namespace Ui {
class EnumParameterDisplay;
}

// One enum parameter in a row, edited in a drop-down list of its named values "[key]text".
class EnumParameterDisplay : public QWidget
{
    Q_OBJECT
public:
    explicit EnumParameterDisplay(EnumParameter *parameter, QWidget *parent = nullptr);
    ~EnumParameterDisplay() override;

public slots:
    // A list index chosen by the user; -1 (no selection) has no value and changes nothing.
    void setValue(int index);
    // Selects the item of the value cut to an integer; no item for it leaves no selection.
    void setDisplay(double value);

private:
    std::unique_ptr<Ui::EnumParameterDisplay> ui;
    EnumParameter *parameter;
};
