#include "commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>
#include <memory>

QCommandLineParser* cmdParser = nullptr;

namespace CommandLine {

QCommandLineParser* createParser()
{
    auto* parser = new QCommandLineParser;
    parser->addOption(QCommandLineOption(QStringList{QStringLiteral("a"), QStringLiteral("addr")},
                                         QStringLiteral("Address of parameter"),
                                         QStringLiteral("address")));
    parser->addOption(QCommandLineOption(QStringList{QStringLiteral("w"), QStringLiteral("write")},
                                         QStringLiteral("Write value given"),
                                         QStringLiteral("value")));
    parser->addOption(QCommandLineOption(
        QStringList{QStringLiteral("s"), QStringLiteral("serial")},
        QStringLiteral("Serial port to use"), QStringLiteral("serial")));
    parser->addOption(QCommandLineOption(QStringList{QStringLiteral("b"), QStringLiteral("baud")},
                                         QStringLiteral("Baud rate"), QStringLiteral("baud")));
    parser->addOption(QCommandLineOption(QStringList{QStringLiteral("r"), QStringLiteral("read")},
                                         QStringLiteral("Read from controller")));
    parser->addOption(QCommandLineOption(QStringList{QStringLiteral("i")},
                                         QStringLiteral("Run program in interactive mode")));
    parser->addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                         QStringLiteral("Show commandline help")));
    return parser;
}

QString usageLine(const QString& program)
{
    return QStringLiteral("usage: ") + program
           + QStringLiteral(" -i(nteractive) -r(ead) -w(rite) \"value\" -a(ddr) \"address\" "
                            "-b(aud) \"baudrate\" -s(erial) \" port name\" -h(elp)\n");
}

QString interactiveMandatoryLine(const QString& program)
{
    return QStringLiteral("Error: -i(nteractive) argument mandatory for no particularly good "
                          "reason when running ")
           + program + QStringLiteral(" from the commandline.\n");
}

bool hasWindowlessOption(const QCommandLineParser& parser)
{
    for (const char* name : {"a", "w", "s", "r", "b"}) {
        if (parser.isSet(QLatin1String(name)))
            return true;
    }
    return false;
}

QString repeatedOption(const QCommandLineParser& parser)
{
    const QStringList given = parser.optionNames();
    const QList<QStringList> options = {{"a", "addr"}, {"w", "write"}, {"s", "serial"},
                                        {"b", "baud"},  {"r", "read"},  {"i"},
                                        {"h", "help"}};
    for (const QStringList& names : options) {
        int count = 0;
        for (const QString& name : names)
            count += given.count(name);
        if (count > 1)
            return names.first();
    }
    return QString();
}

bool runsWithoutWindow(const QStringList& arguments)
{
    const std::unique_ptr<QCommandLineParser> parser(createParser());
    // Arguments the parser refuses end the run with its one line.
    if (!parser->parse(QStringList{QString()} + arguments))
        return true;
    return parser->isSet(QStringLiteral("h")) || parser->isSet(QStringLiteral("i"))
           || hasWindowlessOption(*parser);
}

bool choosePlatform(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The toolkit's own choice on the command line wins over any made here.
    if (arguments.contains(QStringLiteral("-platform"))
        || arguments.contains(QStringLiteral("--platform")))
        return false;
    if (!runsWithoutWindow(arguments))
        return false;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Arguments the parser refuses may be the toolkit's own (-style), which the application
    // object takes away before the options are parsed: only then does it tell whether they
    // were all there was.
    const std::unique_ptr<QCommandLineParser> parser(createParser());
    return !parser->parse(QStringList{QString()} + arguments);
}

bool windowWithoutDisplay(bool platformGuessed, const QStringList& arguments)
{
    return platformGuessed && !runsWithoutWindow(arguments.mid(1));
}

namespace {
std::function<void(const QString&)> redirected;
}

void setOutput(std::function<void(const QString&)> output)
{
    redirected = std::move(output);
}

void printLine(const QString& text)
{
    if (redirected) {
        redirected(text);
        return;
    }
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace CommandLine
