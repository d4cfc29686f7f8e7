// One dashboard tick of the main window, without the wire: the 82-register live block stored
// into the device model (with every signal a reply's store fires, the fault display's
// included), every indicator and LED refreshed, and one plot sample with every value row
// plotted. The tick runs five times a second; prints the median and the slowest tick.
#include "mainwindow.h"

#include "corvane.h"
#include "dashboardplot.h"
#include "mainwindowprobe.h"
#include "parameter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int liveBlockStart = 258;
constexpr int liveBlockCount = 82;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir work;
    QDir(work.path()).mkpath(QStringLiteral("resources"));
    QFile settings(work.path() + QStringLiteral("/resources/preferences.ini"));
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    settings.write("[General]\nfirstRun=false\n");
    settings.close();
    QDir::setCurrent(work.path());

    MainWindow window;
    window.resize(1400, 900);
    window.show();
    auto* page = window.findChild<QWidget*>(QStringLiteral("dashboardParameters"));
    auto* plot = window.findChild<DashboardPlot*>();
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    if (!page || !plot || !tabs)
        return 1;
    tabs->setCurrentWidget(window.findChild<QWidget*>(QStringLiteral("dashboardScreen")));

    QList<QWidget*> rows;
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        if (widget->property("address").isValid())
            rows << widget;
    }
    int plotted = 0;
    for (QWidget* row : rows) {
        if (auto* axis = row->findChild<QComboBox*>()) {
            axis->setCurrentIndex(1);
            ++plotted;
        }
    }
    plot->onGraphStartStopClicked();

    // The parameters of the live block, stored as a reply stores them.
    Corvane* device = MainWindowProbe::device(window);
    QList<Parameter*> block;
    for (int address = liveBlockStart; address < liveBlockStart + liveBlockCount; ++address)
        block << device->getParameter(address);

    const int ticks = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    std::vector<double> ms, store, indicators, sample;
    for (int i = 0; i < ticks; ++i) {
        QElapsedTimer timer;
        timer.start();
        for (int k = 0; k < block.size(); ++k)
            block.at(k)->setRawValue((i * 37 + k * 11) % 1000);
        const qint64 stored = timer.nsecsElapsed();
        for (QWidget* row : rows) {
            if (row->property("bit").isValid())
                window.updateDashboardLed(row);
            else
                window.updateDashboardSpinbox(row);
        }
        const qint64 refreshed = timer.nsecsElapsed();
        plot->updateGraphSamples();
        const qint64 total = timer.nsecsElapsed();
        ms.push_back(total / 1e6);
        store.push_back(stored / 1e6);
        indicators.push_back((refreshed - stored) / 1e6);
        sample.push_back((total - refreshed) / 1e6);
    }
    const double slowest = *std::max_element(ms.begin(), ms.end());
    std::printf("dashboard tick (%d rows, %d plotted, %d ticks): median %.2f ms, "
                "slowest %.2f ms\n",
                int(rows.size()), plotted, ticks, median(ms), slowest);
    std::printf("  median store %.2f ms, indicators %.2f ms, plot sample %.2f ms\n",
                median(store), median(indicators), median(sample));
    return 0;
}
