// A rider leaves the dashboard graphing for a whole ride. With 14 plotted rows and an hour of
// 5 Hz samples (18,000 per graph), times one tick (a sample appended to every graph and one
// replot, drawn offscreen) and the export of the hour, and shows what the samples weigh.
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
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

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

    // Fill the hour. Hidden graphs keep the filling quick; the data is the same.
    const int hour = 3600 * 1000 / DashboardPlot::TickIntervalMs;
    auto setGraphsVisible = [&](bool on) {
        for (int a : addresses)
            dashboard.graphOf(a)->setVisible(on);
    };
    auto moveValues = [&](int n) {
        for (size_t i = 0; i < addresses.size(); ++i) {
            Parameter* p = device.getParameter(addresses[i]);
            p->setRawValue(int(1000 + 900 * std::sin(n * 0.01 + double(i))));
        }
    };
    const size_t heapBefore = heapInUse();
    dashboard.onGraphStartStopClicked();
    setGraphsVisible(false);
    for (int n = 0; n < hour; ++n) {
        now += DashboardPlot::TickIntervalMs;
        moveValues(n);
        dashboard.updateGraphSamples();
    }
    setGraphsVisible(true);
    const size_t heapAfter = heapInUse();

    const int runs = 50;
    std::vector<double> tick;
    for (int r = 0; r < runs; ++r) {
        now += DashboardPlot::TickIntervalMs;
        moveValues(hour + r);
        QElapsedTimer t;
        t.start();
        dashboard.updateGraphSamples();
        tick.push_back(t.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("CorvanePlot.txt");
    UiSeam::setFileHandler([&path](const UiSeam::FileRequest&) { return path; });
    std::vector<double> exports;
    for (int r = 0; r < 5; ++r) {
        QElapsedTimer t;
        t.start();
        dashboard.exportDashboardGraphData();
        exports.push_back(t.nsecsElapsed() / 1e6);
    }
    UiSeam::setFileHandler({});

    std::printf("dashboard, 14 graphs x %d samples (%d ticks)\n", hour + runs,
                int(dashboard.getSampleTimes().size()));
    std::printf("  tick (append to every graph + replot): median %.2f ms, worst %.2f ms "
                "(goal < 16 ms)\n",
                median(tick), *std::max_element(tick.begin(), tick.end()));
    std::printf("  export of the hour: median %.1f ms, worst %.1f ms (goal < 300 ms), "
                "%lld bytes\n",
                median(exports), *std::max_element(exports.begin(), exports.end()),
                QFileInfo(path).size());
    std::printf("  heap taken by the hour of samples: %.1f MB\n",
                (double(heapAfter) - double(heapBefore)) / (1024.0 * 1024.0));
    return 0;
}
