#pragma once

#include <QChar>
#include <QString>

class Parameter;

// The marks that parameter lists put in front of a name: "³" for access level 3 and "†" for a
// dependent parameter; a parameter that is both carries "†" first, then "³".
namespace ParameterMarks {

inline const QChar Level3 = QChar(0x00B3);
inline const QChar Dependent = QChar(0x2020);

QString marks(const Parameter *parameter);
bool isLevel3(const Parameter *parameter);
bool isDependent(const Parameter *parameter);

} // namespace ParameterMarks
