#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// Running the built program itself against the simulated controller. Its path comes from the
// test target's CORVANE_SUITE_PATH.

// Writes the settings the program reads from a work directory; false when they could not be.
inline bool writeRunSettings(const QString& workPath, const QByteArray& text)
{
    if (!QDir(workPath).mkpath(QStringLiteral("resources")))
        return false;
    QFile settings(workPath + QStringLiteral("/resources/preferences.ini"));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    const bool written = settings.write(text) == text.size();
    settings.close();
    return written;
}

// Starts the program with the simulator's line offered as an extra port.
inline void startWithPort(QProcess& process, const QString& port, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_EXTRA_PORTS"), port);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CORVANE_SUITE_PATH), arguments);
}

// Runs the program with the simulator's line offered as an extra port; false when it has not
// ended in time (a minute, unless said otherwise).
inline bool runWithPort(QProcess& process, const QString& port, const QStringList& arguments,
                        int waitMs = 60000)
{
    startWithPort(process, port, arguments);
    return process.waitForFinished(waitMs);
}

// The exit code a run ended with, an exit(-1) (255 to the system) as -1.
inline int runExitCode(const QProcess& process)
{
    return process.exitCode() == 255 ? -1 : process.exitCode();
}

// What a run printed and told on standard error, for a failed check's message.
inline QString runTold(const QString& printed, const QString& errors)
{
    return QStringLiteral("printed: ") + printed + QStringLiteral("; stderr: ") + errors;
}
