/*
 * Runs a socat process that holds a linked pair of ptys and a simulator process on one of them,
 * and takes both down again. start() makes a fresh temporary folder and replug() keeps the one
 * there is; both then hand over to plugIn(), which starts socat, waits for its links and starts
 * the simulator on ttyB. stop() undoes this in reverse: simulator, socat, folder. The folder
 * pointer decides whether there is a line to replug, a path to give out or a log to read, so it is
 * reset last. Any failure in start() or plugIn() ends in stop().
 */
#include "simline.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#ifndef CORVANE_SOCAT_PATH
#error "CORVANE_SOCAT_PATH must be set by the build"
#endif

namespace {

// A child that dies with the test: if the test binary crashes or is killed by ctest's timeout,
// socat and the simulator must not live on holding ptys.
class ChildProcess : public QProcess
{
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override
    {
        const pid_t parent = m_parent;
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that ends after prctl(). One that ended before has
        // already been replaced as parent, so the pid no longer matches and the child leaves at
        // once.
        if (::getppid() != parent)
            ::_exit(1);
        // A controller answers in its own time, whatever else the PC runs: the stand-in and
        // its line go ahead of other work on a busy machine, where the system lets them
        // (elsewhere they keep the priority they were given, and answer late more often).
        ::setpriority(PRIO_PROCESS, 0, -10);
    }

private:
    // Read when the object is made, in the test's process; asked in the child, getpid() would give
    // the child itself.
    pid_t m_parent = ::getpid();
};

// Each step gets StopTimeoutMs before the next harsher one: closed input if asked for, SIGTERM,
// then SIGKILL. A process that ignores all but the last holds the caller for about 2 s with
// closeInput, 1 s without.
void endProcess(QProcess* process, bool closeInput)
{
    if (closeInput) {
        process->closeWriteChannel();
        if (process->waitForFinished(SimLine::StopTimeoutMs))
            return;
    }
    process->terminate();
    if (!process->waitForFinished(SimLine::StopTimeoutMs)) {
        process->kill();
        process->waitForFinished(SimLine::StopTimeoutMs);
    }
}

} // namespace

SimLine::SimLine(const QString& folderPattern)
    : m_pattern(folderPattern)
{
}

SimLine::~SimLine()
{
    // The processes are QObject children of owner, so owner must still be alive here, or stop()
    // must have run before it goes.
    stop();
}

bool SimLine::start(const QString& program, QObject* owner,
                    const std::function<void(QProcess*)>& setUp,
                    const std::function<bool()>& ready, const std::function<void()>& poll,
                    QString* why)
{
    stop();
    auto failed = [this, why](const QString& what) {
        if (why)
            *why = what;
        // The caller has built the message by now; stop() deletes the process and the folder it
        // quotes from.
        stop();
        return false;
    };

    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1Char('/') + m_pattern);
    if (!m_dir->isValid())
        return failed(QStringLiteral("no temporary folder: ") + m_dir->errorString());
    return plugIn(program, owner, setUp, ready, poll, why);
}

bool SimLine::replug(const QString& program, QObject* owner,
                     const std::function<void(QProcess*)>& setUp,
                     const std::function<bool()>& ready, const std::function<void()>& poll,
                     const std::function<void()>& drained, QString* why)
{
    if (!m_dir) {
        if (why)
            *why = QStringLiteral("no line to replug");
        return false;
    }
    endSimulator(drained);
    unplug();
    return plugIn(program, owner, setUp, ready, poll, why);
}

bool SimLine::plugIn(const QString& program, QObject* owner,
                     const std::function<void(QProcess*)>& setUp,
                     const std::function<bool()>& ready, const std::function<void()>& poll,
                     QString* why)
{
    auto failed = [this, why](const QString& what) {
        if (why)
            *why = what;
        stop();
        return false;
    };
    const QString ttyA = m_dir->filePath(QStringLiteral("ttyA"));
    const QString ttyB = m_dir->filePath(QStringLiteral("ttyB"));

    // Logs go to files, not pipes: a pipe nobody reads would fill and stall the line.
    m_socat = new ChildProcess(owner);
    m_socat->setStandardInputFile(QProcess::nullDevice());
    m_socat->setStandardOutputFile(QProcess::nullDevice());
    m_socat->setStandardErrorFile(m_dir->filePath(QStringLiteral("socat.log")));
    m_socat->start(QStringLiteral(CORVANE_SOCAT_PATH),
                   {QStringLiteral("pty,raw,echo=0,link=") + ttyA,
                    QStringLiteral("pty,raw,echo=0,link=") + ttyB});
    if (!m_socat->waitForStarted(StartTimeoutMs))
        return failed(QStringLiteral("socat did not start: ") + m_socat->errorString());

    // socat makes the links a moment after it starts.
    QDeadlineTimer linksDeadline(StartTimeoutMs);
    while (!(QFileInfo::exists(ttyA) && QFileInfo::exists(ttyB))) {
        if (m_socat->state() != QProcess::Running)
            return failed(QStringLiteral("socat ended: ") + logTail(QStringLiteral("socat.log")));
        if (linksDeadline.hasExpired())
            return failed(QStringLiteral("no pty links after %1 ms").arg(StartTimeoutMs));
        QThread::msleep(5);
    }

    m_sim = new ChildProcess(owner);
    m_sim->setStandardErrorFile(m_dir->filePath(QStringLiteral("sim.log")));
    if (setUp)
        setUp(m_sim);
    m_sim->start(program, {ttyB});
    if (!m_sim->waitForStarted(StartTimeoutMs))
        return failed(QStringLiteral("simulator did not start: ") + m_sim->errorString());
    QDeadlineTimer readyDeadline(StartTimeoutMs);
    while (!ready()) {
        if (m_sim->state() != QProcess::Running)
            return failed(QStringLiteral("simulator ended: ") + logTail(QStringLiteral("sim.log")));
        if (readyDeadline.hasExpired())
            return failed(QStringLiteral("simulator not ready after %1 ms").arg(StartTimeoutMs));
        // Waits at most 50 ms, so ready() and the deadline are looked at again even when the
        // simulator prints nothing; poll() runs after such an empty wait too.
        m_sim->waitForReadyRead(50);
        poll();
    }
    return true;
}

void SimLine::stop(const std::function<void()>& drained)
{
    endSimulator(drained);
    unplug();
    m_dir.reset();
}

void SimLine::endSimulator(const std::function<void()>& drained)
{
    if (!m_sim)
        return;
    endProcess(m_sim, true);
    // The process object still holds output that came before the end, so drained can read it until
    // the delete.
    if (drained)
        drained();
    delete m_sim;
    m_sim = nullptr;
}

void SimLine::unplug()
{
    if (!m_socat)
        return;
    // SIGTERM lets socat remove its links and close both ptys.
    endProcess(m_socat, false);
    delete m_socat;
    m_socat = nullptr;
}

bool SimLine::socatRunning() const
{
    return m_socat && m_socat->state() == QProcess::Running;
}

qint64 SimLine::socatPid() const
{
    return socatRunning() ? m_socat->processId() : 0;
}

QString SimLine::portPath() const
{
    // Goes by the folder, not by socat: after unplug() the path is still returned though its link
    // is gone.
    return m_dir ? m_dir->filePath(QStringLiteral("ttyA")) : QString();
}

QString SimLine::logTail(const QString& file) const
{
    if (!m_dir)
        return QString();
    QFile f(m_dir->filePath(file));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(no %1)").arg(file);
    // Cuts by bytes, not lines: of a 1200-byte log the last 500 are kept, so the text may begin in
    // the middle of a line.
    return QString::fromLocal8Bit(f.readAll().right(500)).trimmed();
}
