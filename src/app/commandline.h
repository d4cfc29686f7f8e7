#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QCommandLineParser;

// The program's command line: the parser of the seven options, created once by main and kept
// for the whole run.
extern QCommandLineParser* cmdParser;

namespace CommandLine {

// A parser carrying the options in their fixed order, without the toolkit's own help or
// version options.
QCommandLineParser* createParser();

// The line printed for -h, with the program path as the argument vector holds it.
QString usageLine(const QString& program);

// The line printed when options are given without -i.
QString interactiveMandatoryLine(const QString& program);

// Whether any option that needs -i was given (address, write, serial, read, baud).
bool hasWindowlessOption(const QCommandLineParser& parser);

// The short name of the first option given more than once (by either of its names), or an
// empty text.
QString repeatedOption(const QCommandLineParser& parser);

// The line that names what the parser refused in the arguments (with the program path first):
// an option it does not know named as given (a word of one dash is a row of short options to the
// parser, and "-display" would be named 'd'), any other refusal in the parser's own words.
QString parseRefusal(const QCommandLineParser& parser, const QStringList& arguments);

// Whether help was asked for in the arguments (with the program path first), also where the
// parser refused something else in them: help wins over everything.
bool helpAsked(const QCommandLineParser& parser);

// The line for the first word the parser found that no option takes (a second value after -w, a
// word after -r), naming it and, from the arguments parsed (with the program path first), the
// word before it; an empty text when every word belongs to an option.
QString strayArgument(const QCommandLineParser& parser, const QStringList& arguments);

// Whether the arguments (without the program path) ask for no window: help, a window-less run,
// options that end with their error line, or arguments the parser refuses (which end with its
// line).
bool runsWithoutWindow(const QStringList& arguments);

// The arguments without those the toolkit takes for itself (-platform, -style, -reverse, ...),
// as the application object would leave them.
QStringList withoutToolkitArguments(const QStringList& arguments);

// Before the application object exists: a run that shows no window needs no display, so unless
// QT_QPA_PLATFORM chooses a platform it takes the offscreen one, whatever DISPLAY or
// WAYLAND_DISPLAY hold (the toolkit's own -platform wins over both). True when it took it.
bool choosePlatform(int argc, char* argv[]);

// Once the application object has taken its own arguments away: whether the offscreen platform
// was chosen for a run that turns out to be the window's (arguments of the toolkit's that the
// choice took for the command line's), which shows nothing there.
bool windowWithoutDisplay(bool offscreenChosen, const QStringList& arguments);

// An argument as a line names it: as given, but for line breaks and other control characters,
// which are shown escaped (\n, \r, \t, \xHH), so that the line stays one line.
QString asGiven(const QString& argument);

// Writes text to standard output and flushes it at once.
void printLine(const QString& text);

// Where printLine writes instead of standard output; none (the default) is standard output. For
// a caller that runs the window-less run in its own process and reads its lines.
void setOutput(std::function<void(const QString&)> output);

} // namespace CommandLine
