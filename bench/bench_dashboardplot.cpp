// A rider leaves the dashboard graphing for a whole ride. With 14 plotted rows sampled at 5 Hz,
// times one tick (a sample appended to every graph and one replot, drawn offscreen) as the run
// grows, up to eight hours (144,000 samples a graph), then the export of the whole run, and
// shows what the samples weigh. Goals: a tick at most 5 ms after one hour and after eight
// hours, the export of eight hours at most 2 s.
//
// bench_dashboardplot [hours [picture.png]]   (default 8 hours; figures at 1/4 hour, 1 hour
// and each doubling; the plot as drawn at the end of the run is saved to picture.png)
#include "corvane.h"
#include "dashboardplot.h"
#include "parameter.h"
#include "uiseam.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Small blocks and the large ones that malloc maps by themselves.
double heapMegabytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

constexpr int ticksPerHour = 3600 * 1000 / DashboardPlot::TickIntervalMs;

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double hours = argc > 1 ? std::max(0.25, std::atof(argv[1])) : 8.0;

    qint64 now = 1700000000000;
    UiSeam::setClock([&now] { return now; });

    Corvane device;
    QWidget window;
    auto* plot = new QCustomPlot(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(plot);
    window.resize(1280, 500);
    window.show();
    QCoreApplication::processEvents();
    DashboardPlot dashboard(&window, nullptr, &device, plot);

    // The dashboard's measured values: the live block from register 259 on, bit vectors aside.
    const std::vector<int> addresses = {259, 260, 261, 262, 263, 264, 265,
                                        266, 267, 268, 270, 271, 272, 273};
    std::vector<std::unique_ptr<QWidget>> rows;
    for (size_t i = 0; i < addresses.size(); ++i) {
        auto row = std::make_unique<QWidget>();
        row->setProperty("address", addresses[i]);
        auto* combo = new QComboBox(row.get());
        combo->addItems({"Don't Plot", "Left Axis", "Right Axis"});
        combo->setCurrentIndex(1 + int(i % 2));
        dashboard.dashboardAddRemovePlotParameter(row.get());
        rows.push_back(std::move(row));
    }

    // Hidden graphs keep the filling quick; the data, and what each graph keeps to draw, are
    // the same.
    auto setGraphsVisible = [&](bool on) {
        for (int a : addresses)
            dashboard.graphOf(a)->setVisible(on);
    };
    int n = 0;
    auto nextTick = [&] {
        now += DashboardPlot::TickIntervalMs;
        for (size_t i = 0; i < addresses.size(); ++i) {
            Parameter* p = device.getParameter(addresses[i]);
            p->setRawValue(int(1000 + 900 * std::sin(n * 0.01 + double(i))));
        }
        ++n;
    };

    const double heapBefore = heapMegabytes();
    dashboard.onGraphStartStopClicked();

    std::printf("dashboard plot, 14 graphs at 5 Hz; tick = a sample appended to every graph + "
                "one replot (offscreen, %d x %d)\n",
                plot->width(), plot->height());
    std::printf("  run       samples/graph   tick median   tick worst   heap taken since the "
                "start\n");
    std::vector<double> checkpoints = {0.25};
    for (double h = 1; h <= hours; h *= 2)
        checkpoints.push_back(h);
    if (checkpoints.back() < hours)
        checkpoints.push_back(hours);
    const int runs = 50;
    for (double hour : checkpoints) {
        const int target = int(hour * ticksPerHour) - runs;
        setGraphsVisible(false);
        while (n < target) {
            nextTick();
            dashboard.updateGraphSamples();
        }
        setGraphsVisible(true);
        plot->replot();
        QCoreApplication::processEvents();
        std::vector<double> tick;
        for (int r = 0; r < runs; ++r) {
            nextTick();
            QElapsedTimer t;
            t.start();
            dashboard.updateGraphSamples();
            tick.push_back(t.nsecsElapsed() / 1e6);
            QCoreApplication::processEvents();
        }
        const char* goal = hour == 1 || hour == 8 ? "  (goal <= 5 ms)" : "";
        std::printf("  %5.2f h   %13d   %8.2f ms   %7.2f ms   %9.1f MB%s\n", hour,
                    int(dashboard.getSampleTimes().size()), median(tick),
                    *std::max_element(tick.begin(), tick.end()), heapMegabytes() - heapBefore,
                    goal);
        std::fflush(stdout);
    }
    int drawn = 0;
    for (int a : addresses)
        drawn = std::max(drawn, dashboard.graphOf(a)->dataCount());
    std::printf("  points a graph holds to draw: at most %d\n", drawn);
    if (argc > 2 && !plot->savePng(QString::fromLocal8Bit(argv[2])))
        std::fprintf(stderr, "could not save %s\n", argv[2]);

    QTemporaryDir dir;
    const QString path = dir.filePath("CorvanePlot.txt");
    UiSeam::setFileHandler([&path](const UiSeam::FileRequest&) { return path; });
    std::vector<double> exports;
    for (int r = 0; r < 3; ++r) {
        QElapsedTimer t;
        t.start();
        dashboard.exportDashboardGraphData();
        exports.push_back(t.nsecsElapsed() / 1e6);
    }
    UiSeam::setFileHandler({});
    std::printf("  export of the %.2f h run: median %.0f ms, worst %.0f ms%s, %lld bytes\n",
                double(n) / ticksPerHour, median(exports),
                *std::max_element(exports.begin(), exports.end()),
                hours >= 8 ? " (goal <= 2000 ms)" : "", QFileInfo(path).size());
    return 0;
}
