#include "commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <memory>

QCommandLineParser* cmdParser = nullptr;

namespace CommandLine {

namespace {

// The seven options in their fixed order: their names, their text and, for those that take one,
// the name of their value. The parser and every check of the words given go by this one table.
struct OptionSpec
{
    QStringList names;
    QString description;
    QString valueName;
};

const QList<OptionSpec>& optionSpecs()
{
    static const QList<OptionSpec> specs = {
        {{QStringLiteral("a"), QStringLiteral("addr")}, QStringLiteral("Address of parameter"),
         QStringLiteral("address")},
        {{QStringLiteral("w"), QStringLiteral("write")}, QStringLiteral("Write value given"),
         QStringLiteral("value")},
        {{QStringLiteral("s"), QStringLiteral("serial")}, QStringLiteral("Serial port to use"),
         QStringLiteral("serial")},
        {{QStringLiteral("b"), QStringLiteral("baud")}, QStringLiteral("Baud rate"),
         QStringLiteral("baud")},
        {{QStringLiteral("r"), QStringLiteral("read")}, QStringLiteral("Read from controller"),
         QString()},
        {{QStringLiteral("i")}, QStringLiteral("Run program in interactive mode"), QString()},
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show commandline help"),
         QString()}};
    return specs;
}

// The option of that name (either of its names); none where no option has it.
const OptionSpec* optionNamed(const QString& name)
{
    for (const OptionSpec& spec : optionSpecs()) {
        if (spec.names.contains(name))
            return &spec;
    }
    return nullptr;
}

} // namespace

QCommandLineParser* createParser()
{
    auto* parser = new QCommandLineParser;
    for (const OptionSpec& spec : optionSpecs())
        parser->addOption(QCommandLineOption(spec.names, spec.description, spec.valueName));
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
    for (const OptionSpec& spec : optionSpecs()) {
        int count = 0;
        for (const QString& name : spec.names)
            count += given.count(name);
        if (count > 1)
            return spec.names.first();
    }
    return QString();
}

namespace {

// What each word of the arguments is to the parser, which reads a word of one dash as a row of
// short options (the last of them may take the rest of the word as its value).
enum class Word { Option, Value, Loose, Unknown };

struct ScannedWord
{
    Word kind = Word::Loose;
    QString name; // an unknown one's, as the line names it
};

bool takesValue(const QString& name)
{
    const OptionSpec* spec = optionNamed(name);
    return spec && !spec->valueName.isEmpty();
}

bool knownOption(const QString& name)
{
    return optionNamed(name) != nullptr;
}

// The arguments without the program path, word by word, as the parser walks them.
QVector<ScannedWord> scan(const QStringList& words)
{
    QVector<ScannedWord> scanned(words.size());
    bool loose = false;
    for (int i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        ScannedWord& here = scanned[i];
        if (loose || word == QLatin1String("-") || !word.startsWith(QLatin1Char('-')))
            continue;
        if (word == QLatin1String("--")) {
            here.kind = Word::Option;
            loose = true;
            continue;
        }
        bool valueFollows = false;
        if (word.startsWith(QLatin1String("--"))) {
            const QString name = word.mid(2).section(QLatin1Char('='), 0, 0);
            if (!knownOption(name)) {
                here.kind = Word::Unknown;
                here.name = name;
                continue;
            }
            here.kind = Word::Option;
            valueFollows = takesValue(name) && !word.contains(QLatin1Char('='));
        } else {
            here.kind = Word::Option;
            for (int at = 1; at < word.size(); ++at) {
                const QString name = word.mid(at, 1);
                if (!knownOption(name)) {
                    here.kind = Word::Unknown;
                    continue;
                }
                if (takesValue(name)) {
                    valueFollows = at + 1 == word.size();
                    break;
                }
                if (at + 1 < word.size() && word.at(at + 1) == QLatin1Char('='))
                    break;
            }
            // Named as given: "-display" is no option 'd'.
            if (here.kind == Word::Unknown)
                here.name = word.mid(1);
        }
        if (valueFollows && i + 1 < words.size())
            scanned[++i].kind = Word::Value;
    }
    return scanned;
}

} // namespace

QString parseRefusal(const QCommandLineParser& parser, const QStringList& arguments)
{
    const QString refused = parser.errorText();
    // The parser's own words for a missing or unexpected value.
    if (parser.unknownOptionNames().isEmpty() || !refused.startsWith(QLatin1String("Unknown")))
        return refused;
    QStringList unknown;
    for (const ScannedWord& word : scan(arguments.mid(1))) {
        if (word.kind == Word::Unknown && !unknown.contains(word.name))
            unknown << word.name;
    }
    if (unknown.isEmpty())
        return refused;
    if (unknown.size() == 1)
        return QStringLiteral("Unknown option '%1'.").arg(unknown.first());
    return QStringLiteral("Unknown options: %1.").arg(unknown.join(QStringLiteral(", ")));
}

bool helpAsked(const QCommandLineParser& parser)
{
    return parser.isSet(QStringLiteral("h"));
}

QString strayArgument(const QCommandLineParser& parser, const QStringList& arguments)
{
    const QStringList loose = parser.positionalArguments();
    if (loose.isEmpty())
        return QString();
    const QString named = QStringLiteral("Unexpected argument '") + asGiven(loose.first())
                          + QLatin1Char('\'');
    const QString end = QStringLiteral(": no option takes it");
    const QStringList words = arguments.mid(1);
    const QVector<ScannedWord> scanned = scan(words);
    for (int i = 0; i < words.size(); ++i) {
        if (scanned.at(i).kind != Word::Loose)
            continue;
        // Arguments other than those parsed: the word alone.
        if (words.at(i) != loose.first())
            break;
        QString line = named;
        if (i > 0) {
            // An option's value is named with its option: "-w 3 0" is 0 after "-w 3".
            QString before = asGiven(words.at(i - 1));
            if (scanned.at(i - 1).kind == Word::Value && i > 1)
                before = asGiven(words.at(i - 2)) + QLatin1Char(' ') + before;
            line += QStringLiteral(" after '") + before + QLatin1Char('\'');
        }
        return line + end;
    }
    return named + end;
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

QStringList withoutToolkitArguments(const QStringList& arguments)
{
    // As the application object and its platforms take them: each name with one dash or two,
    // those with a value only where one follows.
    static const QStringList withValue = {
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowtitle"),
        QStringLiteral("qwindowicon"),     QStringLiteral("session"),
        QStringLiteral("style"),           QStringLiteral("stylesheet"),
        QStringLiteral("display"),         QStringLiteral("geometry"),
        QStringLiteral("title"),           QStringLiteral("icon"),
        QStringLiteral("name"),            QStringLiteral("visual")};
    static const QStringList alone = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("testability"), QStringLiteral("nograb"),
                                      QStringLiteral("dograb"), QStringLiteral("sync"),
                                      QStringLiteral("qdevel"), QStringLiteral("qdebug")};
    static const QStringList joined = {QStringLiteral("style="), QStringLiteral("stylesheet="),
                                       QStringLiteral("qmljsdebugger=")};
    QStringList own;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        QString name = argument;
        if (name.startsWith(QLatin1String("--")))
            name.remove(0, 1);
        if (!name.startsWith(QLatin1Char('-')) || name.size() < 2) {
            own << argument;
            continue;
        }
        name.remove(0, 1);
        if (alone.contains(name))
            continue;
        if (std::any_of(joined.cbegin(), joined.cend(),
                        [&name](const QString& start) { return name.startsWith(start); }))
            continue;
        if (withValue.contains(name) && i + 1 < arguments.size()) {
            ++i;
            continue;
        }
        own << argument;
    }
    return own;
}

bool choosePlatform(int argc, char* argv[])
{
    // A platform chosen for the toolkit holds, whatever it is.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The toolkit's own arguments (its -platform among them) go to it; the rest tells whether
    // the run shows the window.
    const QStringList own = withoutToolkitArguments(arguments);
    const std::unique_ptr<QCommandLineParser> parser(createParser());
    const bool refused = !parser->parse(QStringList{QString()} + own);
    if (!refused && !runsWithoutWindow(own))
        return false;
    // A run without the window never needs the window system: whatever DISPLAY names (a display
    // long gone, as a terminal multiplexer keeps it), the toolkit would end the run on it.
    // Arguments the parser refuses may be more of the toolkit's own, which the application object
    // takes away before the options are parsed: only then does it tell for sure.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

bool windowWithoutDisplay(bool offscreenChosen, const QStringList& arguments)
{
    return offscreenChosen && !runsWithoutWindow(arguments.mid(1));
}

QString asGiven(const QString& argument)
{
    QString shown;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\n'))
            shown += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            shown += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            shown += QStringLiteral("\\t");
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                 || c.category() == QChar::Separator_Paragraph)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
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
