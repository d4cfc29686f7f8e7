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

// Whether the arguments (without the program path) ask for no window: help, a window-less run,
// options that end with their error line, or arguments the parser refuses (which end with its
// line).
bool runsWithoutWindow(const QStringList& arguments);

// Before the application object exists: a run that shows no window needs no display, so where
// there is none (neither DISPLAY nor WAYLAND_DISPLAY) and no platform is chosen, it takes the
// offscreen platform. True when that choice rests on arguments the parser refused, which may
// have been the toolkit's own.
bool choosePlatform(int argc, char* argv[]);

// Once the application object has taken its own arguments away: whether the offscreen platform
// was guessed for a run that turns out to be the window's, which needs a display.
bool windowWithoutDisplay(bool platformGuessed, const QStringList& arguments);

// Writes text to standard output and flushes it at once.
void printLine(const QString& text);

// Where printLine writes instead of standard output; none (the default) is standard output. For
// a caller that runs the window-less run in its own process and reads its lines.
void setOutput(std::function<void(const QString&)> output);

} // namespace CommandLine
