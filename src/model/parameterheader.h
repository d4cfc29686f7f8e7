#pragma once

#include <QList>
#include <QString>

// Key words of the parameter dictionary format and the register lists that
// the parameter-file export relies on. Defined once, never changed at run time.
namespace ParameterKeys {
inline const QString Name = QStringLiteral("name");
inline const QString Address = QStringLiteral("address");
inline const QString SingleStep = QStringLiteral("singleStep");
inline const QString Read = QStringLiteral("read");
inline const QString Write = QStringLiteral("write");
inline const QString Saved = QStringLiteral("saved");
inline const QString Scale = QStringLiteral("scale");
inline const QString Units = QStringLiteral("units");
inline const QString Min = QStringLiteral("min");
inline const QString Max = QStringLiteral("max");
inline const QString Offset = QStringLiteral("offset");
inline const QString Tooltip = QStringLiteral("tooltip");
inline const QString Default = QStringLiteral("default");
inline const QString Decimals = QStringLiteral("decimals");
inline const QString IsSigned = QStringLiteral("isSigned");
inline const QString BitDefs = QStringLiteral("bitDefs");
inline const QString EnumDefs = QStringLiteral("enumDefs");
inline const QString Type = QStringLiteral("type");
inline const QString AccessLevel = QStringLiteral("accessLevel");

inline const QString TypeEnum = QStringLiteral("enum");
inline const QString TypeBitVector = QStringLiteral("bit vector");
inline const QString TypeDependent = QStringLiteral("dependent");
} // namespace ParameterKeys

// The run-time class of a parameter is chosen by this code.
enum class ParameterType : int {
    Independent = 0,
    Dependent = 1,
    Enum = 2,
    BitVector = 3,
};

// Motor-specific settings: a motor export writes only these registers.
inline const QList<int> motorParameterAddresses = {
    7,  8,  12, 13, 51, 52, 53, 54, 55, 71, 72, 73, 74,  75,  77,  78,  79,  80,  81,  82,  83,  84, 85,
    86, 87, 90, 91, 92, 93, 94, 95, 96, 97, 98, 106, 107, 108, 109, 110, 122, 127, 154, 155, 156, 231,
};

// Identity and command registers: no export ever writes them.
inline const QList<int> nonExportableAddresses = {
    67, 237, 238, 508, 509, 510, 511, 1881, 2016, 2017, 2018, 2023, 2024, 2026,
};
