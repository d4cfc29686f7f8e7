#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

class CommTimer;
class QTimer;
class Corvane;
class Logger;
class QSerialPort;

// The one protocol engine: every register read and write passes through it as a
// Modbus RTU master (slave 1, functions 3 and 16). One message at a time: the port
// is opened for each request and closed when its reply timer expires, and the
// reply is judged only then.
class CorvaneCom : public QObject
{
    Q_OBJECT
public:
    // A register block: count first, start address second.
    using Block = QPair<int, int>;

    explicit CorvaneCom(Corvane *device);
    ~CorvaneCom() override;

    static QString statusString(int code);
    static QByteArray crc16(const QByteArray &data);
    static QByteArray appendCrc(const QByteArray &frame);
    static QString toSpacedHex(const QString &hex);

    QString getLastMessage() const { return lastMessage; }
    // The exception the controller refused the last failed request with, as "exception code 2
    // (illegal data address)"; empty when that request failed otherwise.
    QString getLastException() const { return lastException; }
    int getStatus() const { return status; }
    int getOperation() const { return operation; }

    void startSaveToFlash();
    void clearFaults();
    void startLog(int type);
    void setLogMode(int mode);
    int getLogMode() const { return logMode; }
    void writeLogLine(const QString &text);
    Logger *getTestLog() const { return testLog; }

    QString getPortName() const { return portName; }
    // The raw value the controller last returned for a register the dictionary lacks; false
    // when none has been read.
    bool unlistedRegisterValue(int address, int &value) const;
    bool setBaudRate(int rate);
    int getBaudRate() const;
    void setTimeout(int ms);
    void setBaseTimeout(int ms);
    int getTimeout() const;
    void setFileDialogOpen(bool open) { fileDialogOpen = open; }

    void abortAndClearQueues();
    bool isIdle() const;
    bool isReadQueued(int address, int count) const;
    bool isReadAllPending() const;

    // A silent controller gets its frame at most this many times more.
    static constexpr int MaxResends = 3;
    // What one Modbus frame can carry.
    static constexpr int MaxReadCount = 125;
    static constexpr int MaxWriteCount = 123;
    static constexpr int MaxRegisterAddress = 65535;
    // A line that keeps talking after a message is waited for at most this many times the
    // longest a reply still owed may take.
    static constexpr int MaxQuietPeriods = 8;

signals:
    void errorMessage(const QString &errorType, const QString &text);
    void replyProcessed();
    void replyMessageCreated(const QString &text);
    void comError();
    void comConnectError(int code, const QString &text);
    void comSuccess();
    void flashSaveComplete();
    void controllerDisconnected();
    void controllerConnected();
    void timeoutOccured();
    // The frame went out once more, as it went just before: resent after a reply that did not
    // come in time, or a read asked again after its reply failed. No request of its own.
    void frameRepeated(const QByteArray &frame);
    void motorRunning();
    void enableSaveButtons(bool valid);
    void middleFailure(const QString &text);
    void readAllComplete();
    // A read reply has been stored: count registers from address came from the controller.
    void registersRead(int address, int count);

public slots:
    void oneWrite(int addr, int numRegs);
    void oneWrite(int addr);
    void oneRead(int addr, int numRegs);
    void oneRead(int addr);
    void readAll();
    void writeAll();
    void checkConnection();
    void setCurrentPortName(const QString &name);
    void haltLog();
    void showHexMessage(bool show);
    void finishReadAll();
    void readWrapper();
    void writeWrapper();
    void saveValuesToFlash();
    void checkConnectionWrapper();
    void processWriteQueue();
    void processReadQueue();
    void readReply();
    void handleReply();
    void readError();
    void reportError(const QString &errorType);
    void checkControllerType();

private:
    bool sendFrame(const QByteArray &frame, bool resend = false);
    bool writeFrame(const QByteArray &frame);
    bool portStillOnItsDevice() const;
    bool refuseRequest(int count, int address, bool isRead);
    void endMessage();
    void discardLateBytes();
    void lineFellQuiet();
    void startMessageCount();
    void noteBytesHeard(qint64 count);
    void endQuietWait(bool quiet);
    qint64 owedReplyBytes() const;
    int lateReplyWaitMs() const;
    void awaitQuietLine();
    void clearFailureCause();
    void buildRequestHeader(QByteArray &frame, int address);
    bool sendRead(int count, int address);
    bool sendWrite(int count, int address);
    bool retryOrTimeout();
    bool mayResend();
    bool resendFrame(bool onOpenPort);
    bool resendOnQuietLine();
    void doubtReply();
    void emitReplyMessage(int index, bool emitNow, const QString &time = QString());
    void connectEndSignals(void (CorvaneCom::*slot)());
    void disconnectEndSignals(void (CorvaneCom::*slot)());
    void startReadQueue();
    void startWriteQueue();
    void queueReadBlocks(const QVector<Block> &blocks);
    void queueWriteBlocks(const QVector<Block> &blocks);
    void writeError();
    void flashSaveFailed();
    void markFlashNeeded(int address, int count);
    void closePort();
    bool replyIsFromController() const;
    bool isExceptionReply() const;
    QString replyHex(int length) const;
    bool duringConnectionCheck() const { return connectionCheckStep == 1; }
    // A save to flash is under way: a Save's, or one started by itself (the autotune's).
    bool saveUnderWay() const { return saving || (flashStep >= 1 && flashStep <= 3); }

    Corvane *device;
    QString portName;
    int connectionFailures = 0;
    QSerialPort *port;
    QByteArray replyBuffer;
    int bytesReceived = -1;
    int operation = 3;
    int status = 3;
    QString lastMessage;
    int messageCount = -1;
    int messageAddress = -1;
    CommTimer *commTimer;
    Logger *testLog = nullptr;
    Logger *screenLog;
    bool showHex = false;
    int readStep = 2;
    QVector<Block> readQueue;
    int writeStep = 4;
    QVector<Block> writeQueue;
    int flashRetries = 0;
    bool flashNeeded = false;
    int connectionCheckStep = 2;
    int logMode = 0;
    int flashStep = 0;

    int messageFunction = 0;
    int resends = 0;
    bool fileDialogOpen = false;
    // A save (writeAll) is under way until its flash save is confirmed or it fails.
    bool saving = false;
    bool lastEndWasError = false;
    int abortCount = 0;
    // A port change's abort is being told: whatever is asked for in answer was meant for the
    // unit that has gone, and is refused.
    bool reportingAbort = false;
    QMetaObject::Connection readyReadConnection;

    // Raw values of the write in flight, as they went out: a reply confirms these, not
    // whatever the parameters hold by the time it arrives.
    QVector<int> sentValues;
    // The line did not fall quiet after the last message: the next one waits for it too.
    bool replyMayBeLate = false;
    // What the line owes the message in flight: every send of its frame may still be answered,
    // and a read reply carries no address to tell whose it is. Counted from its first send.
    QElapsedTimer messageClock;
    int messageInterval = 0;
    int framesSent = 0;
    qint64 bytesHeard = 0;
    qint64 firstByteMs = -1;
    // What the window of the last send heard, up to its reply timer.
    qint64 windowBytes = 0;
    // The reply of the message in flight was in doubt: once the line is quiet it is sent again.
    bool resendWhenQuiet = false;
    // The wait for the line to fall quiet after a message.
    QTimer *quietTimer;
    QElapsedTimer quietClock;
    QElapsedTimer sinceLastByte;
    // Why the last message failed, for the error report.
    int openErrorCode = 0;
    QString openErrorText;
    int exceptionCode = -1;
    QString refusal;
    QString lastException;
    // A flash save the controller did not do: what its read-backs showed.
    QString saveRefusal;
    QHash<int, quint16> unlistedValues;
};
