// Times a full read of the eight parameter blocks against the controller simulator
// with the default 100 ms reply timer. Whatever exceeds 8 x 100 ms is the engine's
// own cost per message (open, write, close, judge, store), which a user feels on
// every read.
#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "logger.h"
#include "parameter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSerialPort>
#include <QTime>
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
    const double perMessage = (median - 800.0) / 8.0;
    std::printf("engine overhead per message: %.2f ms (goal <= 2 ms)\n", perMessage);

    // What of it is the port itself: the engine opens the port and flushes its input for every
    // message and closes it once the reply timer has run out; on Linux each open also writes
    // (and syncs) the port's lock file and each close removes it. Timed inside that cycle, a
    // read frame sent and the 100 ms timer waited out between open and close: back to back the
    // lock file costs a fraction of what it costs there.
    QSerialPort port;
    port.setPortName(sim.portPath());
    const QByteArray frame = CorvaneCom::appendCrc(QByteArray::fromHex("010300000001"));
    const int cycles = 40;
    double opening = 0;
    double closing = 0;
    QElapsedTimer t;
    for (int i = 0; i < cycles; ++i) {
        t.start();
        if (!port.open(QIODevice::ReadWrite)) {
            std::fprintf(stderr, "open: %s\n", qPrintable(port.errorString()));
            return 1;
        }
        port.clear(QSerialPort::Input);
        opening += t.nsecsElapsed() / 1e6;
        port.write(frame);
        port.flush();
        QEventLoop wait;
        QTimer::singleShot(100, &wait, &QEventLoop::quit);
        wait.exec();
        port.readAll();
        t.start();
        port.close();
        closing += t.nsecsElapsed() / 1e6;
    }
    opening /= cycles;
    closing /= cycles;
    std::printf("port open + flush: %.2f ms, close: %.2f ms (inside the message cycle); "
                "the rest (frame, judge, store, reply lines, signals): %.2f ms per message\n",
                opening, closing, perMessage - opening - closing);

    // The engine's own work on the replies of a full read, without the wire: store and
    // confirm every register, build its reply-view line.
    Logger lines(nullptr, &device);
    const QVector<QPair<int, int>> blocks = {{125, 0}, {125, 125}, {125, 250}, {125, 375},
                                             {11, 500}, {1, 1683}, {2, 1880}, {107, 1919}};
    std::vector<double> stores;
    for (int run = 0; run < 20; ++run) {
        t.restart();
        int chars = 0;
        for (const auto &b : blocks) {
            const QString time = QTime::currentTime().toString(QStringLiteral("hh:mm:ss "));
            for (int i = 0; i < b.first; ++i) {
                const int a = b.second + i;
                if (device.hasParameter(a)) {
                    device.getParameter(a)->setRawValue(run + i);
                    device.confirmDeviceValue(a, device.getParameter(a)->getRawValue());
                }
                chars += lines.replyLine(a, i == 0, true, time).size();
            }
        }
        stores.push_back(t.nsecsElapsed() / 1e6);
        if (chars == 0)
            return 1;
    }
    std::sort(stores.begin(), stores.end());
    std::printf("store, confirm and reply lines of all 8 blocks: median %.2f ms (%.2f ms per "
                "message)\n",
                stores[stores.size() / 2], stores[stores.size() / 2] / 8.0);
    return 0;
}
