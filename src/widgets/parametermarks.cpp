/*
 * Derives a name's prefix from access level and type; a null parameter gets an empty one.
 */
#include "parametermarks.h"

#include "parameter.h"
#include "parameterheader.h"

namespace ParameterMarks {

bool isLevel3(const Parameter *parameter)
{
    return parameter && parameter->getAccessLevel() == 3;
}

bool isDependent(const Parameter *parameter)
{
    return parameter && parameter->getType() == int(ParameterType::Dependent);
}

QString marks(const Parameter *parameter)
{
    QString text;
    if (isLevel3(parameter))
        text.insert(0, Level3);
    // Must come second: each insert goes to the front, giving "†³".
    if (isDependent(parameter))
        text.insert(0, Dependent);
    return text;
}

} // namespace ParameterMarks
