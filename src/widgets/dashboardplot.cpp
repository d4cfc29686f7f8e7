#include "dashboardplot.h"

#include "corvane.h"
#include "parameter.h"
#include "uiseam.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <qcustomplot.h>

#include <algorithm>

namespace {

const QList<QColor>& plotColors()
{
    static const QList<QColor> colors = {
        Qt::red,     Qt::blue,     Qt::green,       Qt::cyan,     Qt::magenta,
        Qt::yellow,  Qt::black,    Qt::darkRed,     Qt::darkGreen, Qt::darkBlue,
        Qt::darkCyan, Qt::darkMagenta, Qt::darkYellow, Qt::gray,
    };
    return colors;
}

enum AxisChoice { DontPlot = 0, LeftAxis = 1, RightAxis = 2 };

// A slice of a graph's time axis (PlotTrace) takes about two pixels of the plot's width. A plot
// that has not been laid out yet is taken as this wide.
constexpr int PixelsPerSlice = 2;
constexpr int SmallestPlotWidth = 1024;

QString number(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

DashboardPlot::DashboardPlot(QWidget* parent, CorvaneCom* com, Corvane* device,
                             QCustomPlot* plot)
    : QWidget(parent), device(device), com(com), plot(plot), timer(new QTimer(this)),
      freeColors(plotColors())
{
    // A child widget shows with its window and would lie, empty, over the window's top-left
    // corner, taking the clicks meant for the menu beneath it.
    hide();

    timer->setInterval(TickIntervalMs);
    timer->setSingleShot(false);
    connect(timer, &QTimer::timeout, this, &DashboardPlot::handleTimeout);

    plot->yAxis2->setVisible(true);
    plot->yAxis->setRange(0, 1);
    plot->yAxis2->setRange(0, 1);
    plot->legend->setVisible(true);
    plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignLeft | Qt::AlignTop);

    // Never holds data: its pen is the pen of every interruption line, and its legend entry
    // stands for them.
    QCPGraph* interruptions = plot->addGraph();
    interruptions->setName(QStringLiteral("Interruption"));
    interruptions->setLineStyle(QCPGraph::lsImpulse);
    interruptions->setPen(QPen(QBrush(Qt::black), 0, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
    interruptions->setVisible(false);
    interruptions->removeFromLegend();
    graphs.insert(interruptionKey, interruptions);
    samples.insert(interruptionKey, {});

    lastExportFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

DashboardPlot::~DashboardPlot()
{
    delete timer;
}

bool DashboardPlot::isTimerActive() const
{
    return timer->isActive();
}

void DashboardPlot::handleTimeout()
{
    emit timeout();
}

void DashboardPlot::setTimerActive(bool on)
{
    if (on)
        timer->start();
    else
        timer->stop();
}

// Leaving the tab has already paused graphing that ran, so a real entry finds it stopped. The
// window also reports the tab as entered while it is shown (a page removed in front of it, the
// custom page closed): graphing is then left as it is, so it never stops behind a button that
// still offers to pause it.
bool DashboardPlot::startOnTabEnter(bool connected)
{
    timer->start();
    return connected && (pausedByDisconnect || pausedByTabLeave);
}

bool DashboardPlot::stopOnTabLeave()
{
    timer->stop();
    if (running)
        pausedByTabLeave = true;
    return running;
}

bool DashboardPlot::noteDisconnect()
{
    if (running)
        pausedByDisconnect = true;
    return running;
}

bool DashboardPlot::shouldResumeOnConnect() const
{
    return pausedByDisconnect || pausedByTabLeave;
}

void DashboardPlot::updateGraphSamples()
{
    if (!running)
        return;

    const double t = (UiSeam::currentMSecsSinceEpoch() - startTimeMs) / 1000.0;
    sampleTimes.append(t);
    const int n = sampleTimes.size() - 1;

    const int slices = slicesInPlotWidth();
    const QMap<int, QCPGraph*> snapshot = graphs;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        if (it.key() == interruptionKey) {
            if (interruptionPending)
                addInterruptionLine(t);
            interruptionPending = false;
            samples[interruptionKey].insert(n, 0);
            continue;
        }
        const double v = device->getParameter(it.key())->getValue();
        PlotTrace& trace = traces[it.key()];
        trace.append(t, v, slices);
        // The axes only grow, to hold every sample of the graph.
        if (trace.hasKeys())
            growAxis(it.value()->keyAxis(), trace.lowestKey(), trace.highestKey());
        if (trace.hasValues())
            growAxis(it.value()->valueAxis(), trace.lowestValue(), trace.highestValue());
        samples[it.key()].insert(n, v);
    }
    plot->replot();
}

int DashboardPlot::slicesInPlotWidth() const
{
    const QCPAxisRect* rect = plot->axisRect();
    const int width = rect ? rect->width() : 0;
    return std::max(width, SmallestPlotWidth) / PixelsPerSlice;
}

void DashboardPlot::growAxis(QCPAxis* axis, double lower, double upper)
{
    QCPRange range = axis->range();
    range.expand(QCPRange(lower, upper));
    axis->setRange(range);
}

void DashboardPlot::addInterruptionLine(double t)
{
    QCPGraph* interruptions = graphs.value(interruptionKey);
    auto* line = new QCPItemStraightLine(plot); // the plot owns its items from here on
    for (QCPItemPosition* position : {line->point1, line->point2}) {
        position->setType(QCPItemPosition::ptPlotCoords);
        position->setAxes(plot->xAxis, plot->yAxis);
    }
    line->point1->setCoords(t, 0);
    line->point2->setCoords(t, 2);
    line->setPen(interruptions->pen());
    interruptionLines.append(line);

    // The first line since construction or a clear brings the "Interruption" entry, at the top.
    if (interruptions->addToLegend()) {
        QCPLegend* legend = plot->legend;
        QCPPlottableLegendItem* entry = legend->itemWithPlottable(interruptions);
        legend->insertRow(0);
        legend->take(entry);
        legend->addElement(0, 0, entry);
        legend->simplify();
    }
}

void DashboardPlot::onGraphStartStopClicked()
{
    running = !running;
    const qint64 now = UiSeam::currentMSecsSinceEpoch();
    if (running) {
        pausedByDisconnect = false;
        pausedByTabLeave = false;
        if (startTimeMs == 0)
            startTimeMs = now;
        else
            startTimeMs += now - pauseTimeMs; // sample times continue where they stopped
        emit startStopButtonText(QStringLiteral("Pause Graphing"));
    } else {
        interruptionPending = true;
        pauseTimeMs = now;
        emit startStopButtonText(QStringLiteral("Resume Graphing"));
    }
}

void DashboardPlot::clearGraphData()
{
    if (!running)
        emit startStopButtonText(QStringLiteral("Start Graph"));

    while (!interruptionLines.isEmpty())
        plot->removeItem(interruptionLines.takeFirst());
    interruptionPending = false;
    plot->graph(0)->removeFromLegend();

    for (QCPGraph* graph : qAsConst(graphs))
        graph->data()->clear();
    for (PlotTrace& trace : traces)
        trace.clear();
    for (auto it = samples.begin(); it != samples.end(); ++it)
        it.value() = {};
    sampleTimes.clear();

    plot->yAxis->setRange(0, 1);
    plot->yAxis2->setRange(0, 1);
    plot->xAxis->setRange(0, 5);
    startTimeMs = running ? UiSeam::currentMSecsSinceEpoch() : 0;
    plot->replot();
}

void DashboardPlot::dashboardAddRemovePlotParameter(QWidget* widget)
{
    const int address = widget->property("address").toInt();
    const auto* combo = widget->findChild<QComboBox*>();

    removePlotGraph(address);
    const int choice = combo ? combo->currentIndex() : DontPlot;
    if (choice == LeftAxis)
        registerPlotGraph(address, plot->addGraph(plot->xAxis, plot->yAxis));
    else if (choice == RightAxis)
        registerPlotGraph(address, plot->addGraph(plot->xAxis, plot->yAxis2));

    plot->replot();
    plot->rescaleAxes();
}

void DashboardPlot::removePlotGraph(int address)
{
    if (address == interruptionKey || !graphs.contains(address))
        return;
    QCPGraph* graph = graphs.take(address);
    giveBackColor(graph->pen().color());
    plot->removeGraph(graph);
    samples.remove(address);
    traces.remove(address);
}

void DashboardPlot::registerPlotGraph(int address, QCPGraph* graph)
{
    graph->setName(device->getParameter(address)->getName());
    graph->setPen(QPen(takeColor(), 1));
    graphs.insert(address, graph);
    samples.insert(address, {});
    traces.insert(address, PlotTrace(graph));
}

QColor DashboardPlot::takeColor()
{
    if (!freeColors.isEmpty())
        return freeColors.takeFirst();
    // More rows plot than there are colours: hand the colours out once more, in order.
    const QList<QColor>& colors = plotColors();
    return colors.at(reusedColors++ % colors.size());
}

void DashboardPlot::giveBackColor(const QColor& colour)
{
    // A reused colour may already be back in the list; it must not stand there twice.
    if (!freeColors.contains(colour))
        freeColors.prepend(colour);
}

QString DashboardPlot::exportText() const
{
    const QMap<int, QMap<int, double>> columns = samples;
    QString text;
    text.reserve((sampleTimes.size() + 1) * (columns.size() + 1) * 10);

    text += QStringLiteral("Time(s)\t");
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        if (it.key() == interruptionKey) {
            text += QStringLiteral("Interrupted\t");
        } else {
            const Parameter* p = device->getParameter(it.key());
            text += p->getName() + QLatin1Char('(') + p->getUnits() + QStringLiteral(")\t");
        }
    }
    text += QLatin1Char('\n');

    // Every column's indices ascend, so one cursor per column walks it alongside the ticks.
    QVector<QMap<int, double>::const_iterator> cursors;
    QVector<QMap<int, double>::const_iterator> ends;
    for (const QMap<int, double>& column : columns) {
        cursors.append(column.cbegin());
        ends.append(column.cend());
    }
    for (int i = 0; i < sampleTimes.size(); ++i) {
        text += number(sampleTimes.at(i));
        text += QLatin1Char('\t');
        for (int c = 0; c < cursors.size(); ++c) {
            auto& cursor = cursors[c];
            while (cursor != ends.at(c) && cursor.key() < i)
                ++cursor;
            if (cursor != ends.at(c) && cursor.key() == i)
                text += number(cursor.value());
            text += QLatin1Char('\t');
        }
        text += QLatin1Char('\n');
    }
    return text;
}

void DashboardPlot::exportDashboardGraphData()
{
    // Built before the dialog opens: ticks that arrive while it is open are not in this file.
    const QString text = exportText();

    const QString name = UiSeam::getSaveFileName(
        parentWidget(), QStringLiteral("Export to Tab Separated Values File"),
        lastExportFolder + QDir::separator() + QStringLiteral("CorvanePlot.txt"),
        QStringLiteral("Text files (*.txt);"));
    if (name.isEmpty())
        return;
    lastExportFolder = QFileInfo(name).absolutePath();

    // Written beside the chosen file and renamed over it once complete, so that a failed
    // export (a full disk) leaves what was there before. The save file follows a symbolic
    // link, so the link stays and the file it leads to is the one replaced.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        reportExportError(QStringLiteral("Failed to open file"));
        return;
    }
    QTextStream out(&file);
    out << text;
    out.flush();
    if (out.status() == QTextStream::Ok && file.commit())
        return;
    // Not committed: the file written beside it is discarded.
    reportExportError(QStringLiteral("Failed to write file"));
}

void DashboardPlot::reportExportError(const QString& text)
{
    emit errorPopup(QStringLiteral("Export Error"), text);
    // The window's own box stays silent on the dashboard, where this export runs.
    UiSeam::critical(parentWidget(), QStringLiteral("Export Error"), text);
}
