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
    // An arrow or a wheel notch moves the value by the parameter's own step, as on the tabs.
    box->setSingleStep(parameter->getSingleStep());
    // A typed value reaches the parameter only when editing finishes or through the arrows.
    box->setKeyboardTracking(false);
    box->setReadOnly(!parameter->isWritable());
    box->setButtonSymbols(parameter->isWritable() ? QAbstractSpinBox::UpDownArrows
                                                  : QAbstractSpinBox::NoButtons);
    if (parameter->isSigned())
        box->setMinimum(SignedSpinMinimum);
    box->setValue(parameter->getValue());

    followTyping(box);
    connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), parameter,
            &Parameter::userSetValue);
    // Showing the parameter's value is no edit: a value outside the box's range is shown
    // clamped, and the clamped number must not flow back into the parameter.
    // A box being typed into keeps the typed text. At the edit's end the typed value goes to
    // the parameter, also one the box held before something else changed the parameter, and
    // one it held already.
    connect(parameter, &Parameter::displayChanged, box, [box](double value) {
        if (holdBackWhileTyped(box, value))
            return;
        const QSignalBlocker blocker(box);
        box->setValue(value);
    });
    connect(box, &QAbstractSpinBox::editingFinished, parameter, [box, parameter] {
        if (typedWordAtEnd(box, parameter->getValue()))
            parameter->userSetValue(box->value());
    });

    ui->name->setText(ParameterMarks::marks(parameter) + parameter->getName());
    ui->addr->setText(QStringLiteral("Addr: ") + QString::number(parameter->getAddress()));
}

ParameterDisplay::~ParameterDisplay() = default;
