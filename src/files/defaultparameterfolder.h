#pragma once

#include <QString>

// Where the downloaded default parameter sets live. An installed program (under
// "Program Files") keeps them in its per-user application-data folder; any other copy keeps
// them in "ostrel_default_parameters" below the working directory.
namespace DefaultParameterFolder {

QString forLocations(const QString &applicationDirPath, const QString &appDataLocation);
// The rule applied to this program's own folder and application-data location.
QString current();
// current() in absolute form (a relative folder resolved against the working directory).
QString currentAbsolute();

} // namespace DefaultParameterFolder
