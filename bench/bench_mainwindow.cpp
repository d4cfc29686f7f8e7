// Constructing the main window offscreen: the form, the device model with its dictionaries,
// every object the window owns, the row binding and the start-up parameter file. Prints the
// median and the slowest of several constructions, and the process's peak resident memory.
#include "mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // A working directory of its own whose settings start no download.
    QTemporaryDir work;
    QDir(work.path()).mkpath(QStringLiteral("resources"));
    QFile settings(work.path() + QStringLiteral("/resources/preferences.ini"));
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    settings.write("[General]\nfirstRun=false\n");
    settings.close();
    QDir::setCurrent(work.path());

    // The device model and the engine live until the process ends, so every run adds one to
    // the peak: give 1 as the argument for the memory of a single window.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto window = std::make_unique<MainWindow>();
        ms.push_back(timer.nsecsElapsed() / 1e6);
        window.reset();
        QCoreApplication::processEvents();
    }
    const double first = ms.front();
    std::sort(ms.begin(), ms.end());

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("main window construction: first %.1f ms, median %.1f ms, slowest %.1f ms "
                "(%d runs)\n",
                first, ms[runs / 2], ms.back(), runs);
    std::printf("peak resident memory: %.1f MiB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
