#include "commandline.h"
#include "mainwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <csignal>

int main(int argc, char* argv[])
{
#ifdef SIGXFSZ
    // A file-size limit is one more way a write fails: each writer then gets its error, tells
    // the user and leaves the file whole, instead of the program ending half-way.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    const bool offscreenChosen = CommandLine::choosePlatform(argc, argv);
    QApplication app(argc, argv);
    // The window on the platform chosen for a run without it: no window shows there.
    if (CommandLine::windowWithoutDisplay(offscreenChosen, QCoreApplication::arguments())) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")
            && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qFatal("The window could not connect to display: neither DISPLAY nor WAYLAND_DISPLAY "
                   "is set");
        qFatal("The window cannot start with these arguments: give the toolkit's -platform too");
    }
    // The fonts and pictures are compiled into a static library.
    Q_INIT_RESOURCE(app);
    qputenv("QT_QPA_FONTDIR",
            (QCoreApplication::applicationDirPath() + QStringLiteral("/fonts")).toLocal8Bit());
    const QString sansFamily = MainWindow::registerSansFont();

    MainWindow window;
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon_windows.ico")));

    cmdParser = CommandLine::createParser();
    const bool parsed = cmdParser->parse(QCoreApplication::arguments());
    const QString program = QString::fromLocal8Bit(argv[0]);
    // Help wins over everything, an option the parser refuses too.
    if (CommandLine::helpAsked(*cmdParser)) {
        CommandLine::printLine(CommandLine::usageLine(program));
        return 0;
    }
    // An unknown option or a missing value: one line on standard output, as every other line
    // of the command line, with or without a display.
    if (!parsed) {
        CommandLine::printLine(
            CommandLine::asGiven(
                CommandLine::parseRefusal(*cmdParser, QCoreApplication::arguments()))
            + QLatin1Char('\n'));
        return 1;
    }
    if (cmdParser->isSet(QStringLiteral("i"))) {
        const int started = window.runWindowless(cmdParser);
        if (started < 0)
            return started;
        return QApplication::exec();
    }
    if (CommandLine::hasWindowlessOption(*cmdParser)) {
        CommandLine::printLine(CommandLine::interactiveMandatoryLine(program));
        return 1;
    }

    // Window mode only: a help request or a command-line run must not fetch anything, nor
    // build the curve editors or start the connection monitor.
    MainWindow::WindowModeSteps steps;
    steps.fontFamily = sansFamily;
    window.startWindowMode(steps);
    return QApplication::exec();
}
