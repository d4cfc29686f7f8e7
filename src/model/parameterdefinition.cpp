/*
 * Stores the values it is handed and frees the two name maps when the definition goes.
 */
#include "parameterdefinition.h"

// An empty scale becomes "1", so the raw word is then shown undivided. The other texts are stored
// as given, and an empty min or max stays empty.
ParameterDefinition::ParameterDefinition(const QString &name, int address, int defaultValue,
                                         const QString &scale, const QString &units,
                                         const QString &min, const QString &max,
                                         const QString &offset, int decimals, bool isSigned,
                                         bool readable, bool writable, bool saved, bool valid,
                                         QMap<int, QString> *bitDefs,
                                         QMap<int, QString> *enumDefs, int type, int accessLevel,
                                         double singleStep, const QString &tooltip,
                                         QObject *parent)
    : QObject(parent),
      name(name),
      address(address),
      defaultValue(defaultValue),
      singleStep(singleStep),
      scale(scale.isEmpty() ? QStringLiteral("1") : scale),
      units(units),
      min(min),
      max(max),
      offset(offset),
      decimals(decimals),
      isSignedValue(isSigned),
      readable(readable),
      writable(writable),
      saved(saved),
      valid(valid),
      bitDefs(bitDefs),
      enumDefs(enumDefs),
      type(type),
      accessLevel(accessLevel),
      tooltip(tooltip)
{
    // These fields have no getter, and Q_UNUSED counts as a use of them, which keeps a compiler
    // from warning about private fields nobody reads.
    Q_UNUSED(this->defaultValue)
    Q_UNUSED(this->readable)
    Q_UNUSED(this->valid)
}

ParameterDefinition::~ParameterDefinition()
{
    // Deleting a null pointer does nothing, so a register without names needs no check.
    delete bitDefs;
    delete enumDefs;
}
