// The README's "Try it without a controller" steps and "The command line" examples, run as a
// reader pastes them: every line of their `sh` blocks, in order, in one bash per section,
// against the simulated controller. A line that ends in "# prints TEXT" must print exactly
// TEXT; every line must succeed. The window step runs offscreen with a probe preloaded that
// picks the port the steps name and reports what the status line shows. Each row of the
// command line's table of refusals is run on the simulator as the row sets it, and prints the
// row's line. The scripts those steps call do as the README's details say, the start script's
// header example works, and the dictionary the README names is the one values go by.
//
// The lines run in a tree of their own that holds the real scripts, stand-ins for the install
// and build steps (the build under test is done), and the build's program and simulator, so
// that nothing is installed or built and the suite's build is the one tried. The steps'
// "/tmp/corvane-" ports are moved into that tree, so that runs side by side do not meet.
#include "hardwaresettings.h"
#include "v6identity.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <signal.h>
#include <sys/types.h>

namespace {

const QString portPrefix = QStringLiteral("/tmp/corvane-");
// A generous bound for one pasted line on a busy machine: a window-less run reads the
// controller in full twice, the window connects within seconds.
constexpr int lineDeadlineMs = 180000;

struct ShellLine
{
    QString command;  // as written, continuation lines joined
    QString expected; // the text after "# prints", if any
    bool checked = false;
    int lineNumber = 0; // in README.md
};

QString readReadme()
{
    QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/README.md"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The text of the "## TITLE" section, and the line number of its heading.
QStringList sectionLines(const QString& readme, const QString& title, int* firstLine)
{
    const QStringList lines = readme.split(QLatin1Char('\n'));
    QStringList section;
    bool inside = false;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String("## "))) {
            if (inside)
                break;
            inside = lines[i].mid(3).trimmed() == title;
            if (inside)
                *firstLine = i + 1;
            continue;
        }
        if (inside)
            section << lines[i];
    }
    return section;
}

// Every line of the section's ```sh blocks, in order.
QVector<ShellLine> shellLines(const QStringList& section, int firstLine)
{
    static const QRegularExpression prints(QStringLiteral("\\s+# prints (.*)$"));
    QVector<ShellLine> result;
    bool inBlock = false;
    QString pending;
    int pendingLine = 0;
    for (int i = 0; i < section.size(); ++i) {
        const QString text = section[i].trimmed();
        if (!inBlock) {
            inBlock = text == QLatin1String("```sh");
            continue;
        }
        if (text == QLatin1String("```")) {
            inBlock = false;
            continue;
        }
        if (pending.isEmpty())
            pendingLine = firstLine + 1 + i;
        if (text.endsWith(QLatin1Char('\\'))) {
            pending += text.chopped(1) + QLatin1Char(' ');
            continue;
        }
        ShellLine line;
        line.command = pending + text;
        line.lineNumber = pendingLine;
        pending.clear();
        const QRegularExpressionMatch match = prints.match(line.command);
        if (match.hasMatch()) {
            line.checked = true;
            line.expected = match.captured(1).trimmed();
            line.command.truncate(match.capturedStart());
        }
        if (!line.command.trimmed().isEmpty())
            result << line;
    }
    return result;
}

bool writeExecutable(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

bool copyScript(const QString& name, const QString& tree)
{
    QFile script(QStringLiteral(CORVANE_SOURCE_DIR "/scripts/") + name);
    return script.open(QIODevice::ReadOnly)
        && writeExecutable(tree + QStringLiteral("/scripts/") + name, script.readAll());
}

bool link(const QString& target, const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    return QFile::link(target, path);
}

// The build is done: a configure makes the build folder's build file, and every call is told
// in cmake.log, one line each.
const QByteArray cmakeStandIn =
    "#!/bin/sh\n"
    "echo \"$*\" >>cmake.log\n"
    "case \" $* \" in *\" -S \"*) mkdir -p build && : >build/build.ninja ;; esac\n";

// A tree that looks like a clone after its set-up: the real scripts, the build's program and
// simulator where the scripts look for them, install and build steps that have nothing to do,
// and settings that fetch nothing at start (the test has no network).
bool makeTree(const QString& tree)
{
    return copyScript(QStringLiteral("run.sh"), tree)
        && copyScript(QStringLiteral("simulator.sh"), tree)
        && writeExecutable(tree + QStringLiteral("/scripts/install-deps.sh"), "#!/bin/sh\n")
        && writeExecutable(tree + QStringLiteral("/bin/cmake"), cmakeStandIn)
        && link(QStringLiteral(CORVANE_SUITE_PATH),
                tree + QStringLiteral("/build/src/app/corvane-suite"))
        && link(QStringLiteral(CORVANE_CONTROLLER_SIM_PATH),
                tree + QStringLiteral("/build/tests/support/corvane_controller_sim"))
        && QDir().mkpath(tree + QStringLiteral("/run/resources"))
        && writeExecutable(tree + QStringLiteral("/run/resources/preferences.ini"),
                           "[General]\nfirstRun=false\n");
}

// One bash that the lines are pasted into, one after the other.
class PastedShell
{
public:
    explicit PastedShell(const QString& tree) : m_tree(tree)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), tree + QStringLiteral("/bin:")
                                                       + environment.value(QStringLiteral("PATH")));
        environment.remove(QStringLiteral("CORVANE_EXTRA_PORTS"));
        m_bash.setProcessEnvironment(environment);
        m_bash.setWorkingDirectory(tree);
        // A session of its own, so that what a line left running ends with it.
        m_bash.start(QStringLiteral("setsid"),
                     {QStringLiteral("bash"), QStringLiteral("--norc"),
                      QStringLiteral("--noprofile"), QStringLiteral("-s")});
    }
    ~PastedShell()
    {
        // Whatever the lines left running: the simulator on every port of the tree.
        QProcess stop;
        stop.setWorkingDirectory(m_tree);
        for (const QString& state : QDir(m_tree).entryList({QStringLiteral("*.sim")},
                                                           QDir::Dirs | QDir::Hidden)) {
            stop.start(QStringLiteral("sh"),
                       {QStringLiteral("scripts/simulator.sh"), QStringLiteral("stop"),
                        m_tree + QLatin1Char('/') + state.chopped(4)});
            stop.waitForFinished(60000);
        }
        m_bash.closeWriteChannel();
        if (!m_bash.waitForFinished(10000)) {
            ::kill(-pid_t(m_bash.processId()), SIGKILL);
            m_bash.waitForFinished(10000);
        }
    }

    bool started() { return m_bash.waitForStarted(30000); }

    // Runs one line; false when it did not end in time. Its standard output and status.
    bool run(const QString& command, QString* output, QString* errors, int* status)
    {
        static const QByteArray marker = "@@pasted line ended@@";
        m_bash.write(command.toUtf8() + "\nprintf '\\n" + marker + " %d\\n' \"$?\"\n"
                     + "printf '\\n" + marker + "\\n' >&2\n");
        QByteArray out;
        QByteArray err;
        QDeadlineTimer deadline(lineDeadlineMs);
        int end = -1;
        while (!deadline.hasExpired()) {
            m_bash.waitForReadyRead(200);
            out += m_bash.readAllStandardOutput();
            err += m_bash.readAllStandardError();
            end = out.indexOf("\n" + marker + " ");
            if (end >= 0 && out.indexOf('\n', end + 1 + marker.size()) >= 0
                && err.contains(marker))
                break;
            end = -1;
            if (m_bash.state() != QProcess::Running)
                break;
        }
        *errors = QString::fromUtf8(err.left(qMax(0, err.indexOf("\n" + marker))));
        if (end < 0) {
            *output = QString::fromUtf8(out);
            return false;
        }
        *output = QString::fromUtf8(out.left(end));
        const QByteArray tail = out.mid(end + 1 + marker.size() + 1);
        *status = tail.left(tail.indexOf('\n')).trimmed().toInt();
        return true;
    }

private:
    QString m_tree;
    QProcess m_bash;
};

// The README's line with its ports moved into the tree.
QString inTree(QString command, const QString& tree)
{
    return command.replace(portPrefix, tree + QStringLiteral("/corvane-"));
}

// The start script without -i or -h: the window.
bool opensWindow(const QString& command)
{
    static const QRegularExpression window(QStringLiteral("(^|\\s)\\./scripts/run\\.sh\\s*$"));
    return window.match(command.trimmed()).hasMatch();
}

QString where(const ShellLine& line)
{
    return QStringLiteral("README.md:%1: %2").arg(line.lineNumber).arg(line.command.trimmed());
}

// Runs a pasted line in the shell: empty once it ended with status 0, else what it did.
QString runPasted(PastedShell& shell, const ShellLine& line, const QString& command,
                  QString* output, QString* errors)
{
    int status = -1;
    if (!shell.run(command, output, errors, &status))
        return where(line) + QStringLiteral(": did not end\n") + *output + *errors;
    if (status != 0)
        return where(line) + QStringLiteral(": status %1\n%2%3").arg(status).arg(*output, *errors);
    return QString();
}

} // namespace

class tst_Readme : public QObject
{
    Q_OBJECT

private slots:
    void tryItSteps();
    void commandLineExamples();
    void simulatorScriptRemovesOnlyItsOwn_data();
    void simulatorScriptRemovesOnlyItsOwn();
    void startScriptConfiguresOnce();
    void simulatorScriptSaysWhatEnded_data();
    void simulatorScriptSaysWhatEnded();
    void startScriptHeaderExample();
    void dictionaryNamed();
    void refusalTable_data();
    void refusalTable();
};

// Pasted as the steps say, the window connects to the simulated controller on the port the
// steps have the reader pick, with the status line's texts and the unsaved rows the steps
// name, and the simulator is gone after the last step.
void tst_Readme::tryItSteps()
{
    const QString readme = readReadme();
    QVERIFY(!readme.isEmpty());
    int firstLine = 0;
    const QString title = QStringLiteral("Try it without a controller");
    const QStringList section = sectionLines(readme, title, &firstLine);
    QVERIFY2(!section.isEmpty(), "README.md has no section \"Try it without a controller\"");
    // As read: the words of the section, whatever the line breaks.
    const QString sectionText = section.join(QLatin1Char('\n')).simplified();
    // The rows it links to, in the details' "The simulator's rows".
    int detailsLine = 0;
    QStringList rowsPart;
    bool inRows = false;
    for (const QString& line : sectionLines(readme, QStringLiteral("Details"), &detailsLine)) {
        if (line.startsWith(QLatin1String("### "))) {
            inRows = line.trimmed() == QLatin1String("### The simulator's rows");
            continue;
        }
        if (inRows)
            rowsPart << line;
    }
    const QString detailsText = rowsPart.join(QLatin1Char('\n')).simplified();
    QVERIFY2(sectionText.contains(QLatin1String("(#the-simulators-rows)")) || rowsPart.isEmpty(),
             "the steps do not link to the rows they leave to the details");
    const QVector<ShellLine> lines = shellLines(section, firstLine);

    const QRegularExpression pick(QStringLiteral("[Pp]ick \"([^\"]+)\" in \"Serial Port:\""));
    const QRegularExpressionMatch picked = pick.match(sectionText);
    QVERIFY2(picked.hasMatch(), "the steps name no port to pick in \"Serial Port:\"");

    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QVERIFY(makeTree(tree.path()));
    const QString port = inTree(picked.captured(1), tree.path());

    PastedShell shell(tree.path());
    QVERIFY(shell.started());
    int windows = 0;
    QString lastLine;
    for (const ShellLine& line : lines) {
        QString command = inTree(line.command, tree.path());
        const bool window = opensWindow(command);
        if (window) {
            ++windows;
            command = QStringLiteral("LD_PRELOAD='%1' CORVANE_PROBE_PORT='%2' %3")
                          .arg(QStringLiteral(CORVANE_WINDOWPROBE_PATH), port, command);
        }
        QString output;
        QString errors;
        const QString failure = runPasted(shell, line, command, &output, &errors);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        if (line.checked)
            QVERIFY2(output.trimmed() == line.expected,
                     qPrintable(where(line) + QStringLiteral(": printed ") + output));
        if (!window)
            continue;

        // "Success" once a read completed, then the controller's name; and the steps name
        // every row that comes up unsaved.
        const QStringList said = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(said.contains(QStringLiteral("picked: ") + port), qPrintable(output + errors));
        const int success = said.indexOf(QStringLiteral("status: Success"));
        QVERIFY2(success >= 0, qPrintable(output + errors));
        QString connected;
        for (int i = success + 1; i < said.size() && connected.isEmpty(); ++i)
            if (said[i].startsWith(QLatin1String("status: "))
                && said[i].endsWith(QLatin1String(" is connected")))
                connected = said[i].mid(8);
        QVERIFY2(!connected.isEmpty(), qPrintable(output + errors));
        QVERIFY2(sectionText.contains(QLatin1Char('"') + connected + QLatin1Char('"')),
                 qPrintable(QStringLiteral("the steps do not quote \"%1\"").arg(connected)));
        QVERIFY2(sectionText.contains(QStringLiteral("\"Success\"")), "no \"Success\" in the steps");
        for (const QString& s : said) {
            if (!s.startsWith(QLatin1String("marked: ")))
                continue;
            QString row = s.section(QStringLiteral(": "), 2);
            row.chop(2);
            QVERIFY2(sectionText.contains(row) || detailsText.contains(row),
                     qPrintable(QStringLiteral("the steps do not name the unsaved row ") + s));
        }
        QVERIFY2(!output.contains(QLatin1String("box: ")), qPrintable(output));
        QVERIFY2(said.contains(QStringLiteral("done")), qPrintable(output + errors));
        lastLine = command;
    }
    QCOMPARE(windows, 1);
    QVERIFY2(lines.size() >= 3, "the steps start the simulator, open the window and stop it");
    QVERIFY2(lines.constLast().command.contains(QLatin1String("simulator.sh stop")),
             qPrintable(where(lines.constLast())));
    // The last step has left nothing behind.
    QVERIFY2(!QFileInfo::exists(port) && !QFileInfo(port).isSymLink(), qPrintable(port));
    QVERIFY(!QFileInfo::exists(port + QStringLiteral(".sim")));
}

// Every command-line example prints what the README says it prints, in the order given.
void tst_Readme::commandLineExamples()
{
    const QString readme = readReadme();
    QVERIFY(!readme.isEmpty());
    int firstLine = 0;
    const QStringList section =
        sectionLines(readme, QStringLiteral("The command line"), &firstLine);
    QVERIFY2(!section.isEmpty(), "README.md has no section \"The command line\"");
    const QVector<ShellLine> lines = shellLines(section, firstLine);

    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QVERIFY(makeTree(tree.path()));
    PastedShell shell(tree.path());
    QVERIFY(shell.started());
    int checked = 0;
    int windowless = 0;
    for (const ShellLine& line : lines) {
        const QString command = inTree(line.command, tree.path());
        QVERIFY2(!opensWindow(command), qPrintable(where(line)));
        QString output;
        QString errors;
        const QString failure = runPasted(shell, line, command, &output, &errors);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        if (command.contains(QLatin1String("run.sh -i")))
            ++windowless;
        if (!line.checked)
            continue;
        ++checked;
        QVERIFY2(output == line.expected + QLatin1Char('\n'),
                 qPrintable(where(line) + QStringLiteral(": printed \"") + output
                            + QStringLiteral("\", not \"") + line.expected
                            + QStringLiteral("\"\n") + errors));
    }
    // A read, a write and a script taking the read's line, at the least.
    QVERIFY2(checked >= 3, qPrintable(QStringLiteral("%1 examples checked").arg(checked)));
    QVERIFY2(windowless >= 3, qPrintable(QStringLiteral("%1 window-less runs").arg(windowless)));
}

void tst_Readme::simulatorScriptRemovesOnlyItsOwn_data()
{
    // What stands at the port's path before the script runs (PORT is the path), the script's
    // command, its status, and what must be there afterwards and what not (suffixes of PORT).
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("gone");

    const QString foreignFolder = QStringLiteral("mkdir PORT.sim && echo data >PORT.sim/notes.txt");
    const QString foreignLink = QStringLiteral("ln -s /nonexistent/pts/99 PORT");
    const QString started = QStringLiteral("./scripts/simulator.sh start PORT >/dev/null");
    const QStringList itsFiles = {QString(), QStringLiteral(".sim/simulator.pid"),
                                  QStringLiteral(".sim/socat.pid"), QStringLiteral(".sim/input"),
                                  QStringLiteral(".sim/simulator.log"),
                                  QStringLiteral(".sim/socat.log"), QStringLiteral(".sim/line")};
    QTest::newRow("stop beside another's folder")
        << foreignFolder << "stop" << 0 << QStringList{".sim/notes.txt"} << QStringList{""};
    QTest::newRow("start beside another's folder")
        << foreignFolder << "start" << 1 << QStringList{".sim/notes.txt"} << QStringList{""};
    QTest::newRow("stop beside another's empty folder")
        << "mkdir PORT.sim" << "stop" << 0 << QStringList{".sim"} << QStringList{""};
    QTest::newRow("stop beside another's link at the port's path")
        << foreignLink << "stop" << 0 << QStringList{""} << QStringList{".sim"};
    QTest::newRow("start beside another's link at the port's path")
        << foreignLink << "start" << 1 << QStringList{""} << QStringList{".sim"};
    QTest::newRow("stop with a note put into its folder")
        << started + QStringLiteral(" && echo data >PORT.sim/notes.txt") << "stop" << 0
        << QStringList{".sim/notes.txt"} << itsFiles;
    // A socat killed leaves its link behind, pointing to the pseudo-terminal that went with it.
    QTest::newRow("stop after its socat was killed")
        << started + QStringLiteral(" && cp PORT.sim/simulator.pid PORT.pid"
                                    " && p=$(cat PORT.sim/socat.pid) && kill -9 $p"
                                    " && for i in $(seq 600); do [ -d /proc/$p ] || break;"
                                    " grep -q '^State:[[:space:]]*Z' /proc/$p/status && break;"
                                    " sleep 0.1; done && [ -L PORT ]")
        << "stop" << 0 << QStringList() << (itsFiles + QStringList{".sim"});
}

// The simulator's script removes what it made and nothing else: a folder, a file or a link at
// the port's path that it did not make stays as it was.
void tst_Readme::simulatorScriptRemovesOnlyItsOwn()
{
    QFETCH(QString, before);
    QFETCH(QString, command);
    QFETCH(int, status);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, gone);

    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QVERIFY(makeTree(tree.path()));
    const QString port = tree.path() + QStringLiteral("/corvane-t");
    PastedShell shell(tree.path());
    QVERIFY(shell.started());
    ShellLine line;
    line.command = before.replace(QStringLiteral("PORT"), port);
    QString output;
    QString errors;
    QString failure = runPasted(shell, line, line.command, &output, &errors);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    line.command = QStringLiteral("./scripts/simulator.sh %1 %2").arg(command, port);
    int ended = -1;
    QVERIFY2(shell.run(line.command, &output, &errors, &ended), qPrintable(output + errors));
    QVERIFY2(ended == status, qPrintable(QStringLiteral("status %1\n").arg(ended) + output
                                          + errors));
    for (const QString& suffix : kept) {
        const QFileInfo file(port + suffix);
        QVERIFY2(file.exists() || file.isSymLink(), qPrintable(file.filePath()));
        if (suffix.endsWith(QLatin1String(".txt"))) {
            QFile note(file.filePath());
            QVERIFY(note.open(QIODevice::ReadOnly));
            QCOMPARE(note.readAll(), QByteArray("data\n"));
        }
    }
    for (const QString& suffix : gone) {
        const QFileInfo file(port + suffix);
        QVERIFY2(!file.exists() && !file.isSymLink(), qPrintable(file.filePath()));
    }
    // A simulator the script started has ended (gone, or waiting only to be reaped).
    QFile started(port + QStringLiteral(".pid"));
    if (started.open(QIODevice::ReadOnly)) {
        const QByteArray pid = started.readAll().trimmed();
        QFile status(QStringLiteral("/proc/") + QString::fromLatin1(pid)
                     + QStringLiteral("/status"));
        if (status.open(QIODevice::ReadOnly))
            QVERIFY2(status.readAll().contains("State:\tZ"), pid.constData());
    }
}

// A script that calls the start script once per register pays for configuring the build only
// on the first call; every call builds.
void tst_Readme::startScriptConfiguresOnce()
{
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QVERIFY(makeTree(tree.path()));
    PastedShell shell(tree.path());
    QVERIFY(shell.started());
    ShellLine line;
    line.command = QStringLiteral("./scripts/run.sh -h >/dev/null");
    for (int call = 0; call < 3; ++call) {
        QString output;
        QString errors;
        const QString failure = runPasted(shell, line, line.command, &output, &errors);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    QFile log(tree.path() + QStringLiteral("/cmake.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList calls =
        QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(calls.filter(QRegularExpression(QStringLiteral("(^| )-S( |$)"))).size(), 1);
    QCOMPARE(calls.filter(QRegularExpression(QStringLiteral("(^| )--build( |$)"))).size(), 3);
}

void tst_Readme::simulatorScriptSaysWhatEnded_data()
{
    // The stand-in put in place of socat (in the tree's bin/) or of the simulator, which ends
    // at once as one that cannot start does; the cause the script must name, and what the
    // stand-in said, which the script shows.
    QTest::addColumn<QString>("replaced");
    QTest::addColumn<QString>("cause");

    QTest::newRow("socat ends") << "bin/socat" << "simulator.sh: socat ended";
    QTest::newRow("the simulator ends")
        << "build/tests/support/corvane_controller_sim" << "simulator.sh: the simulator ended";
}

// If the simulator does not start, the script says why and stops what it started: a socat or a
// simulator that ended is taken for ended as soon as it has, not waited for as one still coming
// up and then named for the wrong cause.
void tst_Readme::simulatorScriptSaysWhatEnded()
{
    QFETCH(QString, replaced);
    QFETCH(QString, cause);

    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QVERIFY(makeTree(tree.path()));
    const QString standIn = tree.path() + QLatin1Char('/') + replaced;
    QFile::remove(standIn);
    const QByteArray said = "stand-in: cannot come up";
    QVERIFY(writeExecutable(standIn, "#!/bin/sh\necho '" + said + "' >&2\nexit 1\n"));
    const QString port = tree.path() + QStringLiteral("/corvane-t");
    PastedShell shell(tree.path());
    QVERIFY(shell.started());
    QString output;
    QString errors;
    int status = -1;
    QVERIFY2(shell.run(QStringLiteral("./scripts/simulator.sh start ") + port, &output, &errors,
                       &status),
             qPrintable(output + errors));
    QVERIFY2(status == 1, qPrintable(QStringLiteral("status %1\n").arg(status) + output + errors));
    const QStringList lines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.filter(QStringLiteral("simulator.sh: ")) == QStringList{cause},
             qPrintable(errors));
    QVERIFY2(errors.contains(QString::fromLatin1(said)), qPrintable(errors));
    QVERIFY2(!errors.contains(QLatin1String("No such file")), qPrintable(errors));
    // It stopped what it started and removed what it made.
    QVERIFY(!QFileInfo::exists(port) && !QFileInfo(port).isSymLink());
    QVERIFY(!QFileInfo::exists(port + QStringLiteral(".sim")));
}

// The start script's header shows how a script takes a command-line run's line: as written (its
// port moved to the README's simulator in the tree), it gives the register's value.
void tst_Readme::startScriptHeaderExample()
{
    QFile script(QStringLiteral(CORVANE_SOURCE_DIR "/scripts/run.sh"));
    QVERIFY(script.open(QIODevice::ReadOnly));
    QStringList examples;
    for (const QString& line : QString::fromUtf8(script.readAll()).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1Char('#')))
            break;
        const int at = line.indexOf(QLatin1String("v=$(./scripts/run.sh "));
        if (at >= 0)
            examples << line.mid(at).trimmed();
    }
    QVERIFY2(examples.size() == 1, qPrintable(examples.join(QLatin1Char('\n'))));

    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QVERIFY(makeTree(tree.path()));
    PastedShell shell(tree.path());
    QVERIFY(shell.started());
    const QString port = inTree(QStringLiteral("/tmp/corvane-a"), tree.path());
    ShellLine line;
    for (const QString& command :
         {QStringLiteral("./scripts/simulator.sh start ") + port + QStringLiteral(" >/dev/null"),
          QStringLiteral("export CORVANE_EXTRA_PORTS=") + port,
          inTree(examples.first(), tree.path()) + QStringLiteral(" && echo \"v=$v\"")}) {
        line.command = command;
        QString output;
        QString errors;
        const QString failure = runPasted(shell, line, command, &output, &errors);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        if (command.contains(QLatin1String("echo")))
            QCOMPARE(output, QStringLiteral("v=25\n"));
    }
}

// The README names the dictionary the program converts every unit's values by, a V6 unit's too:
// a word in a register that the two dictionaries scale differently (130) is read as the named
// dictionary's scale and decimals make it.
void tst_Readme::dictionaryNamed()
{
    const QString readme = readReadme();
    static const QRegularExpression named(QStringLiteral(
        "converts every unit's values, a V6 unit's too, by `resources/([A-Za-z0-9_]+\\.json)`"));
    const QRegularExpressionMatch match = named.match(readme.simplified());
    QVERIFY2(match.hasMatch(), "the README names no dictionary the program converts by");
    QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/resources/") + match.captured(1));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject entry =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("130")).toObject();
    // A number, or a text that is one.
    const QString scaleText = entry.value(QStringLiteral("scale")).toVariant().toString();
    const double scale = scaleText.toDouble();
    QVERIFY2(scale > 0, "register 130 has no scale of a number there");
    // Two decimals unless the scale is 1 or the entry says otherwise.
    const int decimals =
        entry.value(QStringLiteral("decimals")).toInt(scaleText == QLatin1String("1") ? 0 : 2);
    constexpr int word = 9102;
    const double shown = std::round(word / scale * std::pow(10, decimals)) / std::pow(10, decimals);

    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QVERIFY(makeTree(tree.path()));
    PastedShell shell(tree.path());
    QVERIFY(shell.started());
    const QString port = inTree(QStringLiteral("/tmp/corvane-a"), tree.path());
    const QString log = port + QStringLiteral(".sim/simulator.log");
    QStringList pasted = {QStringLiteral("./scripts/simulator.sh start ") + port
                              + QStringLiteral(" >/dev/null"),
                          QStringLiteral("export CORVANE_EXTRA_PORTS=") + port};
    // A Corvane V6 unit (firmware 6023, model code 8) whose identity copies agree and whose
    // signature fits its current-sensor gains, as the program accepts it.
    const int hw = 8 << 8 | 1;
    const int signature = V6Identity::signature(320, -48, hw, 1234, HardwareSettings());
    QStringList words = {QStringLiteral("set 256 6023"), QStringLiteral("set 14 320"),
                         QStringLiteral("set 16 %1").arg(-48 & 0xFFFF)};
    for (int copy : {1881, 2016, 2023})
        words << QStringLiteral("set %1 %2").arg(copy).arg(hw);
    for (int copy : {2017, 2024})
        words << QStringLiteral("set %1 1234").arg(copy);
    for (int copy : {2018, 2025})
        words << QStringLiteral("set %1 %2").arg(copy).arg(signature);
    words << QStringLiteral("set 130 %1").arg(word);
    for (const QString& given : words)
        pasted << QStringLiteral("n=$(grep -c '^OK' %1); echo '%2' >%3.sim/input; i=0;"
                                 " until [ \"$(grep -c '^OK' %1)\" -gt \"$n\" ]; do"
                                 " [ $i -lt 1200 ] || exit 1; i=$((i + 1)); sleep 0.1; done")
                      .arg(log, given, port);
    for (const QString& command : pasted) {
        ShellLine step;
        step.command = command;
        QString output;
        QString errors;
        const QString failure = runPasted(shell, step, command, &output, &errors);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    ShellLine run;
    run.command = QStringLiteral("./scripts/run.sh -i -s %1 -a 130 -r").arg(port);
    QString output;
    QString errors;
    const QString failure = runPasted(shell, run, run.command, &output, &errors);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(output, QString::number(shown, 'g', 6) + QLatin1Char('\n'));
}

// The rows of the command line's table of refusals: what the simulator is given first, the
// start script's options, the line the run prints.
void tst_Readme::refusalTable_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("line");

    // In the details, beside the rest of the command line's.
    int firstLine = 0;
    const QStringList section = sectionLines(readReadme(), QStringLiteral("Details"), &firstLine);
    static const QRegularExpression code(QStringLiteral("`([^`]*)`"));
    int rows = 0;
    bool inTable = false;
    for (int i = 0; i < section.size(); ++i) {
        const QString text = section[i].trimmed();
        if (!inTable) {
            inTable = text.startsWith(QLatin1String("| refused |"));
            if (inTable)
                ++i; // the header's rule
            continue;
        }
        if (!text.startsWith(QLatin1Char('|')))
            break;
        const QStringList cells = text.mid(1, text.size() - 2).split(QLatin1Char('|'));
        QStringList quoted[3];
        for (int c = 1; c < 4 && c < cells.size(); ++c)
            for (auto m = code.globalMatch(cells[c]); m.hasNext();)
                quoted[c - 1] << m.next().captured(1);
        const int number = firstLine + 1 + i;
        QTest::newRow(qPrintable(QStringLiteral("README.md:%1: %2")
                                     .arg(number)
                                     .arg(cells.value(0).trimmed())))
            << quoted[0] << (quoted[1].size() == 1 ? quoted[1][0] : QString())
            << (quoted[2].size() == 1 ? quoted[2][0] : QString());
        ++rows;
    }
    if (rows < 10)
        QTest::newRow("the table of refusals") << QStringList() << QString() << QString();
}

// Each refusal the table shows is the line the program prints, on the simulator as the steps
// start it and given the words the row names, and the run ends as a failure does.
void tst_Readme::refusalTable()
{
    QFETCH(QStringList, given);
    QFETCH(QString, options);
    QFETCH(QString, line);
    QVERIFY2(!options.isEmpty() && !line.isEmpty(),
             "a row with one run and one line printed, at least ten rows");

    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QVERIFY(makeTree(tree.path()));
    PastedShell shell(tree.path());
    QVERIFY(shell.started());
    const QString port = inTree(QStringLiteral("/tmp/corvane-a"), tree.path());
    QStringList pasted = {QStringLiteral("./scripts/simulator.sh start ") + port,
                          QStringLiteral("export CORVANE_EXTRA_PORTS=") + port};
    // As a reader gives the simulator a word, then waiting until it has taken it.
    const QString log = port + QStringLiteral(".sim/simulator.log");
    for (const QString& word : given) {
        QVERIFY2(word.startsWith(QLatin1String("set ")), qPrintable(word));
        pasted << QStringLiteral("n=$(grep -c '^OK' %1); echo '%2' >%3.sim/input; i=0;"
                                 " until [ \"$(grep -c '^OK' %1)\" -gt \"$n\" ]; do"
                                 " [ $i -lt 1200 ] || exit 1; i=$((i + 1)); sleep 0.1; done;"
                                 " ! grep -q '^ERR' %1")
                      .arg(log, word, port);
    }
    for (const QString& command : pasted) {
        ShellLine step;
        step.command = command;
        QString output;
        QString errors;
        const QString failure = runPasted(shell, step, command, &output, &errors);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    ShellLine run;
    run.command = QStringLiteral("./scripts/run.sh ") + inTree(options, tree.path());
    QString output;
    QString errors;
    int status = 0;
    QVERIFY2(shell.run(run.command, &output, &errors, &status), qPrintable(output + errors));
    QVERIFY2(output == inTree(line, tree.path()) + QLatin1Char('\n'),
             qPrintable(QStringLiteral("printed \"") + output + QStringLiteral("\"\n") + errors));
    QCOMPARE(status, 255);
}

QTEST_GUILESS_MAIN(tst_Readme)
#include "tst_readme.moc"
