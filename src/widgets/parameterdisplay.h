#pragma once

#include <QWidget>

#include <memory>

class Parameter;

namespace Ui {
class ParameterDisplay;
}

// One plain parameter in a row: its address, its marked name and a spin box bound both ways
// to the parameter. The row keeps no pointer to the parameter; the connections do the work.
class ParameterDisplay : public QWidget
{
    Q_OBJECT
public:
    explicit ParameterDisplay(Parameter *parameter, QWidget *parent = nullptr);
    ~ParameterDisplay() override;

private:
    std::unique_ptr<Ui::ParameterDisplay> ui;
};
