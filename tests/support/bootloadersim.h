#pragma once

#include "simline.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QProcess;

// A simulated controller with its bootloader on a private serial line, for the firmware update
// tests.
//
// start() creates a pty pair with socat in a temporary folder of its own and runs
// corvane_bootloader_sim on one end; the program under test opens the other end, portPath().
// The simulator starts in normal mode (Modbus: the firmware number and the boot-mode write);
// the updater's own frames switch it to its bootloader, or setBootMode() does.
//
// The command methods return once the simulator has confirmed the command, within a few
// seconds; otherwise they return false, lastError() says why and the running test fails.
// While the program under test blocks the thread, the simulator keeps its log; frames() and
// the other log readers collect it afterwards.
class BootloaderSim : public QObject
{
    Q_OBJECT

public:
    struct Frame
    {
        bool received = true; // true: sent by the program under test
        qint64 us = 0;        // microseconds since the simulator started
        QByteArray bytes;
    };

    explicit BootloaderSim(QObject* parent = nullptr);
    ~BootloaderSim() override;

    bool start(QString* error = nullptr);
    void stop();
    bool isRunning() const;
    QString portPath() const;
    QString lastError() const;

    // Device.
    bool setFirmwareNumber(int number);
    // The next firmware-number read gets these bytes as its reply.
    bool setVersionReply(const QByteArray& bytes);
    bool setBootWord(quint16 word);
    // Keys as 32 hexadecimal digits each.
    bool setKeys(const QString& stageOne, const QString& stageTwo);
    bool setChallenge(quint64 challenge);
    bool setBootMode(bool boot);
    // Faults.
    bool refuse(int n);
    bool ignoreBootWrites(int n);
    bool setNeverEnter(bool on);
    bool setEraseStatus(const QByteArray& status);
    bool setSplitReplies(bool on);
    bool silentAfterRecord(int k);
    bool closeAfterRecord(int k);
    // The next frame of this command byte unplugs the line (as unplug()) the moment it has
    // arrived, unanswered: the simulator itself ends socat, while the program under test waits.
    bool unplugOnCommand(quint8 commandByte);
    // The port vanishes at once (socat ends); the simulator keeps its log and its commands.
    void unplug();
    // The next reply to this command byte leaves ms late; later replies wait behind it.
    bool delayReplyTo(quint8 commandByte, int ms);
    // Replies leave after the wire time of request and reply at this speed (0: at once).
    bool setBaud(int bitsPerSecond);
    // Faults off, record count 0. Device settings stay.
    bool clearFaults();

    int recordCount();
    bool isUnlocked();

    // Returns once every frame received so far has been logged and answered.
    bool sync();
    // Every frame on the line since start() or clearLog(), in order; each implies sync().
    QList<Frame> frames();
    QList<QByteArray> requests();
    QList<QByteArray> replies();
    void clearLog();

    static constexpr int kCommandTimeoutMs = 5000;

private:
    bool command(const QByteArray& line, QByteArray* answer = nullptr);
    bool fail(const QString& what);
    void readOutput();

    SimLine m_line{QStringLiteral("corvane-boot-XXXXXX")};
    QProcess* m_sim = nullptr; // the line's simulator while it runs
    bool m_ready = false;
    QList<QByteArray> m_answers;
    QList<Frame> m_frames;
    QString m_lastError;
};
