#include "logger.h"

#include "corvane.h"
#include "parameter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

QString replyPrefix(bool firstLine, bool isRead)
{
    if (!firstLine)
        return QString();
    return isRead ? QStringLiteral("\nRead Res:\n") : QStringLiteral("\nWrite Res:\n");
}

} // namespace

Logger::Logger(QObject *parent, Corvane *device) : QObject(parent), device(device) {}

Logger::Logger(QObject *parent, const QString &kind, Corvane *device)
    : QObject(parent), device(device)
{
    // The folder is made with its parents; a failure shows when the file cannot be opened.
    QDir().mkpath(folder);
    const QString suffix = kind == QLatin1String("static") ? QStringLiteral(" Static.txt")
                                                           : QStringLiteral(" Dynamic.txt");
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("MM-dd hh-mm-ss"));
    const QString base = QDir(folder).absolutePath() + QDir::separator() + stamp;
    logFile = new QFile(base + suffix);
    // Two tests started within one second must not share a file: a later one gets a counter
    // in its name instead of truncating the earlier log.
    for (int n = 2; !logFile->open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::NewOnly);
         ++n) {
        if (!logFile->exists() || n > MaxSameSecondLogs) {
            // A log that cannot be opened only loses its lines; the test goes on.
            qWarning("Test log %s could not be opened: %s", qPrintable(logFile->fileName()),
                     qPrintable(logFile->errorString()));
            break;
        }
        logFile->setFileName(base + QStringLiteral(" (%1)").arg(n) + suffix);
    }
}

Logger::~Logger()
{
    if (logFile) {
        logFile->close();
        delete logFile;
    }
}

QString Logger::filePath() const
{
    return logFile ? logFile->fileName() : QString();
}

bool Logger::isOpen() const
{
    return logFile && logFile->isOpen();
}

bool Logger::isAccessCodeRegister(int address)
{
    // Flash parameter read, parameter read and parameter access codes.
    return address == 62 || address == 498 || address == 509;
}

QString Logger::valueText(int address) const
{
    if (!device || !device->hasParameter(address))
        return QString();
    if (isAccessCodeRegister(address))
        return QStringLiteral("****");
    return QString::number(device->getParameter(address)->getValue(), 'g', 6);
}

QString Logger::nameText(int address) const
{
    QString name = device->hasParameter(address)
        ? device->getParameter(address)->getName()
        : QStringLiteral("Could Not Find Variable: Addr - ") + QString::number(address);
    while (name.size() < 35)
        name.append(QLatin1Char(' '));
    return name;
}

QString Logger::replyLine(int address, bool firstLine, bool isRead) const
{
    return replyLine(address, firstLine, isRead,
                     QTime::currentTime().toString(QStringLiteral("hh:mm:ss ")));
}

QString Logger::replyLine(int address, bool firstLine, bool isRead, const QString &time) const
{
    return replyPrefix(firstLine, isRead) + time + QStringLiteral(" - Addr: ")
        + QString::number(address) + QStringLiteral(" - ") + nameText(address)
        + QStringLiteral(" - Value: ") + valueText(address);
}

void Logger::logReply(int address, bool firstLine, bool isRead)
{
    append(replyPrefix(firstLine, isRead)
           + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss "))
           + QStringLiteral("Addr: ") + QString::number(address) + QStringLiteral(": ")
           + nameText(address) + QStringLiteral(" - Value: ") + valueText(address)
           + QLatin1Char('\n'));
}

void Logger::writeLine(const QString &text)
{
    append(text.contains(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'));
}

void Logger::append(const QString &text)
{
    if (!logFile || !logFile->isOpen())
        return;
    QTextStream out(logFile);
    out.setCodec("UTF-8");
    out << text;
}
