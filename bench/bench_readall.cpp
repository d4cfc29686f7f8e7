// Times a full read of the eight parameter blocks against the controller simulator
// with the default 100 ms reply timer. Whatever exceeds 8 x 100 ms is the engine's
// own cost per message (open, write, close, judge, store), which a user feels on
// every read.
#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ControllerSim sim;
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }
    Corvane device;
    CorvaneCom com(&device);
    com.setCurrentPortName(sim.portPath());

    const int runs = 5;
    std::vector<double> totals;
    for (int i = 0; i < runs; ++i) {
        QEventLoop loop;
        QObject::connect(&com, &CorvaneCom::readAllComplete, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        com.readAll();
        loop.exec();
        totals.push_back(t.nsecsElapsed() / 1e6);
        if (com.getStatus() != 0) {
            std::fprintf(stderr, "read failed: %s\n", qPrintable(com.getLastMessage()));
            return 1;
        }
    }
    std::sort(totals.begin(), totals.end());
    const double median = totals[totals.size() / 2];
    std::printf("full read, 8 blocks at 100 ms: median %.1f ms, best %.1f ms, worst %.1f ms "
                "(goal <= 825 ms)\n",
                median, totals.front(), totals.back());
    std::printf("engine overhead per message: %.2f ms\n", (median - 800.0) / 8.0);
    return 0;
}
