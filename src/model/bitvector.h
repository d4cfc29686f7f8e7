#pragma once

#include "parameter.h"

// A register of independent flags. Only the bits the dictionary names are read
// or changed; the others stay as the controller reported them.
class BitVector : public Parameter
{
public:
    explicit BitVector(ParameterDefinition *definition);

    QMap<int, QString> *getBitDefs() const;
    bool getBit(int bit) const;
    void setBit(int bit);
    void clearBit(int bit);
    void toggleBit(int bit);

private:
    bool isNamed(int bit) const;
    void storeAndAnnounce(int raw);
};
