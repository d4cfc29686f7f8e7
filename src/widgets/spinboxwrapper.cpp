#include "spinboxwrapper.h"

#include "numbertext.h"
#include "spinboxtyping.h"

#include <QDoubleSpinBox>

#include <cmath>

namespace {

const auto valueChangedSignal = QOverload<double>::of(&QDoubleSpinBox::valueChanged);

// The derived numbers round halves away from zero, unlike the raw/display conversions.
double roundHalfAway(double x)
{
    return std::round(x);
}

} // namespace

SpinBoxWrapper::SpinBoxWrapper(QDoubleSpinBox* source, QDoubleSpinBox* target, int type)
    : QObject(nullptr), source(source), target(target), savedSuffix(target->suffix()),
      wrapperType(type)
{
    connectMode();
}

SpinBoxWrapper::UpdateSlot SpinBoxWrapper::slotFor(int type)
{
    switch (type) {
    case Torque:
        return &SpinBoxWrapper::spinBoxUpdateTorque;
    case Multiplier:
        return &SpinBoxWrapper::spinBoxUpdateMultiplier;
    case Power:
        return &SpinBoxWrapper::spinBoxUpdatePower;
    default:
        return nullptr;
    }
}

void SpinBoxWrapper::connectMode()
{
    const UpdateSlot slot = slotFor(wrapperType);
    if (!slot)
        return;
    connect(target, valueChangedSignal, this, slot);
    connect(source, valueChangedSignal, this, slot);
    connect(target, &QAbstractSpinBox::editingFinished, this, slot);
    (this->*slot)();
}

void SpinBoxWrapper::disconnectMode()
{
    const UpdateSlot slot = slotFor(wrapperType);
    if (!slot)
        return;
    disconnect(target, valueChangedSignal, this, slot);
    disconnect(source, valueChangedSignal, this, slot);
    disconnect(target, &QAbstractSpinBox::editingFinished, this, slot);
}

void SpinBoxWrapper::setWrapperType(int type, QDoubleSpinBox* newSource)
{
    if (type == wrapperType)
        return;
    disconnectMode();
    wrapperType = type;
    source = newSource;
    connectMode();
}

void SpinBoxWrapper::spinBoxUpdateTorque()
{
    update(&SpinBoxWrapper::torqueSuffix);
}

void SpinBoxWrapper::spinBoxUpdateMultiplier()
{
    update(&SpinBoxWrapper::multiplierSuffix);
}

void SpinBoxWrapper::spinBoxUpdatePower()
{
    update(&SpinBoxWrapper::powerSuffix);
}

void SpinBoxWrapper::update(QString (SpinBoxWrapper::*suffix)(double, double) const)
{
    // A new suffix rewrites the whole text: a target being typed into gets it when the edit
    // ends.
    if (isBeingTyped(target))
        return;
    // Nobody listening to either box, this coupling included, sees the suffix change.
    target->blockSignals(true);
    source->blockSignals(true);
    target->setSuffix((this->*suffix)(target->value(), source->value()));
    source->blockSignals(false);
    target->blockSignals(false);
}

QString SpinBoxWrapper::torqueSuffix(double t, double s) const
{
    // Without a speed constant (none read yet, or a Kv of 0) there is no torque: "inf Nm" or
    // "nan Nm" beside a current would read as a value.
    const double torque = roundHalfAway(t * TorqueConstant / s * 10) / 10;
    if (s == 0 || !std::isfinite(torque))
        return savedSuffix;
    return savedSuffix + QStringLiteral("  (") + NumberText::fixed(torque, 1)
           + QStringLiteral(" Nm)");
}

QString SpinBoxWrapper::multiplierSuffix(double t, double s) const
{
    const double factor = roundHalfAway(t * s * 10) / 10;
    return QStringLiteral(" (") + NumberText::fixed(factor, 2) + QStringLiteral(" X)");
}

QString SpinBoxWrapper::powerSuffix(double t, double s) const
{
    const double watts = roundHalfAway(t * s);
    // Through an integer, so that a small negative product shows 0 rather than -0.
    const QString number = std::fabs(watts) < 1e15 ? QString::number(qint64(watts))
                                                   : QString::number(watts, 'f', 0);
    return QStringLiteral(" (") + number + QStringLiteral(" W)");
}
