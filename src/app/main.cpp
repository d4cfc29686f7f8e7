#include "commandline.h"
#include "mainwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFontDatabase>
#include <QIcon>
#include <QScreen>
#include <QStringList>

namespace {

// The family name the font database gives a built-in font, or an empty name.
QString registerFont(const QString& resource)
{
    const int id = QFontDatabase::addApplicationFont(resource);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    // The fonts and pictures are compiled into a static library.
    Q_INIT_RESOURCE(app);
    qputenv("QT_QPA_FONTDIR",
            (QCoreApplication::applicationDirPath() + QStringLiteral("/fonts")).toLocal8Bit());
    const QString sansFamily = registerFont(QStringLiteral(":/fonts/LiberationSans-Regular.ttf"));

    MainWindow window;
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon_windows.ico")));

    cmdParser = CommandLine::createParser();
    cmdParser->process(app);
    const QString program = QString::fromLocal8Bit(argv[0]);

    if (cmdParser->isSet(QStringLiteral("h"))) {
        CommandLine::printLine(CommandLine::usageLine(program));
        return 0;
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

    // Window mode only: a help request or a command-line run must not fetch anything.
    window.startFirstRunDownload();
    app.setStyleSheet(QStringLiteral("QToolTip { min-width: 600px; padding: 4px }  "
                                     "* { font-family: ")
                      + sansFamily + QStringLiteral(", sans-serif } "));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.fitStartupSize(screen->logicalDotsPerInch(), screen->availableGeometry().size());
    window.initControllerConnectionMonitor();
    window.initDraggableGraphs();
    window.show();
    window.emitResizeEvent();
    return QApplication::exec();
}
