/*
 * Restricts a register to the values its dictionary names: display input is checked against the
 * names and limits, scaled to a raw value, then handed to the raw setter, which stores and
 * announces it.
 */
#include "enumparameter.h"

#include "formula.h"
#include "parameterdefinition.h"
#include "rounding.h"

EnumParameter::EnumParameter(ParameterDefinition *definition) : Parameter(definition, nullptr) {}

QMap<int, QString> *EnumParameter::getEnumDefs() const
{
    return getDefinition()->getEnumDefs();
}

void EnumParameter::setEnumValue(int value)
{
    const QMap<int, QString> *names = getEnumDefs();
    if (!names || !names->contains(value))
        return;
    storeRaw(clampToRegister(value));
    const Announcing during;
    emit valueChanged();
    emit displayChanged(getValue());
}

void EnumParameter::setDisplayValue(double x)
{
    Formula *scale = getScaleFormula();
    if (!scale || !isWritable())
        return;
    const int key = clampToInt(roundToDecimals(x));
    const QMap<int, QString> *names = getEnumDefs();
    if (!names || !names->contains(key))
        return;
    // Nothing is stored beyond a limit, but the held value is announced again, so that a view
    // still showing the refused input can return to it.
    if (limitsApply()
        && ((getMinFormula() && x < getMinFormula()->value())
            || (getMaxFormula() && x > getMaxFormula()->value()))) {
        const Announcing during;
        emit valueChanged();
        emit displayChanged(getValue());
        return;
    }
    setEnumValue(scale->toRaw(roundToDecimals(x)));
}
