#include "parameterdisplay.h"
#include "ui_parameterdisplay.h"

#include "parameter.h"
#include "parametermarks.h"
#include "spinboxtyping.h"

#include <QSignalBlocker>

namespace {

constexpr double SpinMaximum = 65535;
constexpr double SignedSpinMinimum = -9999;

} // namespace

ParameterDisplay::ParameterDisplay(Parameter *parameter, QWidget *parent)
    : QWidget(parent), ui(new Ui::ParameterDisplay)
{
    ui->setupUi(this);
    QDoubleSpinBox *box = ui->value;
    box->setDecimals(parameter->getDecimals());
    box->setSuffix(QLatin1Char(' ') + parameter->getUnits());
    box->setMaximum(SpinMaximum);
    // A typed value reaches the parameter only when editing finishes or through the arrows.
    box->setKeyboardTracking(false);
    box->setReadOnly(!parameter->isWritable());
    box->setButtonSymbols(parameter->isWritable() ? QAbstractSpinBox::UpDownArrows
                                                  : QAbstractSpinBox::NoButtons);
    if (parameter->isSigned())
        box->setMinimum(SignedSpinMinimum);
    box->setValue(parameter->getValue());

    connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), parameter,
            &Parameter::setValue);
    // Showing the parameter's value is no edit: a value outside the box's range is shown
    // clamped, and the clamped number must not flow back into the parameter.
    // A box being typed into keeps the typed text; the edit's end shows the parameter's value.
    const auto show = [box](double value) {
        if (isBeingTyped(box))
            return;
        const QSignalBlocker blocker(box);
        box->setValue(value);
    };
    connect(parameter, &Parameter::displayChanged, box, show);
    connect(box, &QAbstractSpinBox::editingFinished, box,
            [show, parameter] { show(parameter->getValue()); });

    ui->name->setText(ParameterMarks::marks(parameter) + parameter->getName());
    ui->addr->setText(QStringLiteral("Addr: ") + QString::number(parameter->getAddress()));
}

ParameterDisplay::~ParameterDisplay() = default;
