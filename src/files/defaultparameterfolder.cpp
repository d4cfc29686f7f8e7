/*
 * Chooses the data folder from the program's path alone, without creating it or checking that it
 * exists.
 */
#include "defaultparameterfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace DefaultParameterFolder {

QString forLocations(const QString &applicationDirPath, const QString &appDataLocation)
{
    // Matches anywhere in the path and by exact case, so "Program Files (x86)" counts too.
    if (applicationDirPath.contains(QLatin1String("Program Files")))
        return appDataLocation;
    return QStringLiteral("ostrel_default_parameters");
}

QString current()
{
    return forLocations(QCoreApplication::applicationDirPath(),
                        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString currentAbsolute()
{
    return QDir(current()).absolutePath();
}

} // namespace DefaultParameterFolder
