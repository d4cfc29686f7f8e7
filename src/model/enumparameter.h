#pragma once

#include "parameter.h"

// A register that holds one of the dictionary's named values.
class EnumParameter : public Parameter
{
public:
    explicit EnumParameter(ParameterDefinition *definition);

    QMap<int, QString> *getEnumDefs() const;
    void setEnumValue(int value);
    void setDisplayValue(double value);
};
