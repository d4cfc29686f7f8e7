#pragma once

#include "firmwareimage.h"
#include "hexrecord.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <functional>

class CorvaneCom;
class QProgressDialog;
class QSerialPort;
class QWidget;

namespace UiSeam {
struct MessageRequest;
}

// Replaces the controller's firmware with one of the built-in firmware containers, through the
// controller's bootloader, on a serial port object of its own opened on the engine's port.
//
// Everything is synchronous: each frame is written and the updater blocks until its reply has
// arrived whole or its timeout has passed. A run blocks the GUI thread; events are processed
// only in its message boxes and when its window-modal progress window takes a new value.
//
// The unlock keys and the boot-mode command word are shared secrets of the controller family:
// they are settings without a built-in value, and never printed. Neither is what derives from
// the keys: the debug lines show the challenge and the unlock response only by their length.
class FirmwareUpdater : public QObject
{
    Q_OBJECT
public:
    // The version chooser returns the index of the chosen entry of choices, or -1 (Cancel).
    using VersionPrompt =
        std::function<int(const UiSeam::MessageRequest& request, const QStringList& choices)>;
    using Key = std::array<quint32, 4>;

    FirmwareUpdater(QWidget* parent, CorvaneCom* com);
    ~FirmwareUpdater() override;

    // Settings (in settingsPath(), INI format) that a run needs and that have no built-in value.
    static const char* const UnlockKeyOneSetting;  // 32 hexadecimal digits, K[0] first
    static const char* const UnlockKeyTwoSetting;  // 32 hexadecimal digits, K[0] first
    static const char* const BootWordSetting;      // 16-bit value, e.g. 0x1234 or 4660
    static const char* const DefaultSettingsPath;

    // Reply timeouts.
    static constexpr int CommandTimeoutMs = 3000;
    static constexpr int EraseTimeoutMs = 8000;
    static constexpr int ModbusTimeoutMs = 30000;
    static constexpr int BootPauseMs = 2000;
    // Longest wait for the engine to finish the message in flight.
    static constexpr int IdleWaitMs = 10000;
    // Boot-mode writes that are answered while the bootloader stays silent, before giving up.
    static constexpr int MaxAnsweredBootWrites = 5;
    static constexpr int OldestUpdatableFirmware = 6000;

    // Container and records.
    bool readFirmwareFile(const QString& path);
    QByteArray parseSectorMask();
    bool parseHexRecords();
    bool parseHexLine(const QString& line);
    QString getFirmwareDocument() const { return firmwareDocument; }
    QList<HexRecord> getRecords() const { return records; }

    // Bootloader frames.
    QByteArray bootloaderCrc(const QByteArray& bytes) const;
    QByteArray buildFrame(const QByteArray& command, const QByteArray& payload) const;
    QByteArray command(int index) const { return commands.value(index); }
    // The payload of a well-formed reply frame: the frame unstuffed, without its command byte,
    // CRC and frame end.
    static QByteArray replyPayload(const QByteArray& reply);
    // ok is false when the reply holds fewer than 8 payload bytes.
    quint64 extractChallenge(const QByteArray& reply, bool* ok = nullptr) const;

    // Unlock response, with the keys read by loadSecrets() (or set by setUnlockKeys()).
    quint64 unlockResponse(quint64 challenge) const;
    quint64 unlockStageOne(quint64 value) const;
    quint64 unlockStageTwo(quint64 value) const;
    void setUnlockKeys(const Key& stageOne, const Key& stageTwo);

    // The Modbus frame that switches a running controller to its bootloader.
    QByteArray bootCommandFrame() const;

    // Talking to the controller on the open port.
    QByteArray transact(const QByteArray& command, const QByteArray& payload, int timeoutMs);
    int readFirmwareVersion();
    QByteArray sendBootCommand();
    bool enterBootMode();
    bool writeFirmware();

    // Reads the secrets from the settings file; on failure names the missing setting.
    bool loadSecrets(QString* missingSetting = nullptr);
    QString settingsPath() const { return settingsFile; }
    void setSettingsPath(const QString& path) { settingsFile = path; }

    // The versions offered (the two built-in containers unless replaced).
    QVector<FirmwareImage> getImages() const { return images; }
    void setImages(const QVector<FirmwareImage>& list) { images = list; }
    static bool imageIsIntact(const FirmwareImage& image);

    // Runs updateFirmware() with the signals of the connection monitor blocked, and gives the
    // monitor back its previous blocking state afterwards, however the run ends.
    void updateFirmwareWithMonitorBlocked(QObject* connectionMonitor);

    // An empty prompt puts the real choice box back.
    static void setVersionPrompt(VersionPrompt prompt);

public slots:
    void updateFirmware();

private:
    int askVersion() const;
    bool waitForIdleEngine();
    // The port closed, or failed while a frame went out or its reply was awaited.
    bool lineBroken() const;
    QByteArray readModbusReply(int expectedLength, int timeoutMs, bool stopAtFrameEnd);
    void clearInput();
    void closePort();
    void closeProgress();
    void appendProgressLine(const QString& line, int value);
    void fail(const QString& text);

    QWidget* parentWidget;
    CorvaneCom* com;
    QSerialPort* port;
    // The last frame transact() sent left whole, with the line unbroken while it went out.
    bool lastFrameSent = false;
    QProgressDialog* progress = nullptr;
    QString firmwareDocument;
    QList<HexRecord> records;
    QByteArray frameEnd;
    QByteArray errorEnd;
    std::array<quint16, 16> crcTable;
    QMap<int, QByteArray> commands;

    QVector<FirmwareImage> images;
    QString settingsFile;
    Key stageOneKey{};
    Key stageTwoKey{};
    quint16 bootWord = 0;
    bool running = false;
};
