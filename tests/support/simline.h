#pragma once

#include <QString>

#include <functional>
#include <memory>

class QObject;
class QProcess;
class QTemporaryDir;

// A simulator program on one end of a private socat pty pair; the program under test opens the
// other end, portPath(), with QSerialPort as it would open a real adapter.
//
// Each line lives in a temporary folder of its own, so parallel ctest runs never share a line or
// a lock file. socat and the simulator die with the test, also when the test binary crashes or
// ctest's timeout kills it.
class SimLine
{
public:
    // folderPattern: the temporary folder's name below the system's, ending in XXXXXX.
    explicit SimLine(const QString& folderPattern);
    ~SimLine();
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    // Starts socat, waits for both links, then runs program on the far end with the end's path
    // as its one argument and its standard error in "sim.log". setUp sees the simulator's
    // process before it starts. Then waits until ready() holds, calling poll() whenever output
    // has come. False, with why set, when any of it fails within StartTimeoutMs; the line is
    // stopped then.
    bool start(const QString& program, QObject* owner,
               const std::function<void(QProcess*)>& setUp, const std::function<bool()>& ready,
               const std::function<void()>& poll, QString* why);
    // The adapter replugged: ends the simulator (drained runs once it has ended) and socat, as
    // stop() does but keeping the folder, then starts both again as start() does, so that
    // portPath() leads to a new device at the same path.
    bool replug(const QString& program, QObject* owner,
                const std::function<void(QProcess*)>& setUp, const std::function<bool()>& ready,
                const std::function<void()>& poll, const std::function<void()>& drained,
                QString* why);
    // Ends the simulator (stdin EOF first, so that it restores the line), then socat. drained
    // runs once the simulator has ended, before its process goes.
    void stop(const std::function<void()>& drained = {});
    // Ends socat alone: portPath() goes and the end the program under test holds hangs up, as
    // an unplugged adapter's does; the simulator goes on (its end of the line gone).
    void unplug();

    QProcess* simulator() const { return m_sim; }
    bool socatRunning() const;
    // 0 while socat does not run.
    qint64 socatPid() const;
    // Empty while no line is up.
    QString portPath() const;
    // The end of one of the line's logs ("socat.log", "sim.log"), for error messages.
    QString logTail(const QString& file) const;

    static constexpr int StartTimeoutMs = 5000;
    static constexpr int StopTimeoutMs = 1000;

private:
    bool plugIn(const QString& program, QObject* owner,
                const std::function<void(QProcess*)>& setUp, const std::function<bool()>& ready,
                const std::function<void()>& poll, QString* why);
    void endSimulator(const std::function<void()>& drained);

    QString m_pattern;
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess* m_socat = nullptr;
    QProcess* m_sim = nullptr;
};
