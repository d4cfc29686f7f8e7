#include "bitvector.h"

#include "parameterdefinition.h"

BitVector::BitVector(ParameterDefinition *definition) : Parameter(definition, nullptr) {}

QMap<int, QString> *BitVector::getBitDefs() const
{
    return getDefinition()->getBitDefs();
}

bool BitVector::isNamed(int bit) const
{
    const QMap<int, QString> *names = getBitDefs();
    return names && names->contains(bit) && bit >= 0 && bit < 32;
}

bool BitVector::getBit(int bit) const
{
    return isNamed(bit) && ((getRawValue() >> bit) & 1);
}

void BitVector::storeAndAnnounce(int raw)
{
    // The bits are the register's 16 bits: bit 15 of a signed register is its sign.
    raw &= 0xFFFF;
    if (isSigned() && raw > 32767)
        raw -= 65536;
    storeRaw(raw);
    const Announcing during;
    emit valueChanged();
    emit displayChanged(double(getRawValue()));
}

void BitVector::setBit(int bit)
{
    if (!isNamed(bit) || getBit(bit))
        return;
    storeAndAnnounce(getRawValue() | (1 << bit));
}

void BitVector::clearBit(int bit)
{
    if (!isNamed(bit) || !getBit(bit))
        return;
    storeAndAnnounce(getRawValue() & ~(1 << bit));
}

void BitVector::toggleBit(int bit)
{
    if (!isNamed(bit))
        return;
    storeAndAnnounce(getRawValue() ^ (1 << bit));
}
