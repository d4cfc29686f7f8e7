#pragma once

#include <QObject>
#include <QString>

class Corvane;
class QFile;

// Turns register replies into text: one line per register for the reply view,
// and, with a file, the autotune test log.
class Logger : public QObject
{
public:
    // Reply-view logger: formats lines, writes no file.
    Logger(QObject *parent, Corvane *device);
    // Test logger: opens a new file in "logs", named by date and time and kind.
    Logger(QObject *parent, const QString &kind, Corvane *device);
    ~Logger() override;

    QString valueText(int address) const;
    QString nameText(int address) const;
    QString replyLine(int address, bool firstLine, bool isRead) const;
    // The same line with the time text ("hh:mm:ss ") given: a reply of many registers
    // reads the clock once.
    QString replyLine(int address, bool firstLine, bool isRead, const QString &time) const;
    void logReply(int address, bool firstLine, bool isRead);
    void writeLine(const QString &text);

    QString filePath() const;
    bool isOpen() const;

    // Logs of one kind started within the same second are told apart by a counter up to this.
    static constexpr int MaxSameSecondLogs = 99;

    // Access codes are never shown or written in the clear.
    static bool isAccessCodeRegister(int address);

private:
    void append(const QString &text);

    QFile *logFile = nullptr;
    Corvane *device;
    QString folder = QStringLiteral("logs");
};
