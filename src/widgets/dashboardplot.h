#pragma once

#include "plottrace.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

class Corvane;
class CorvaneCom;
class QCPAxis;
class QCPGraph;
class QCPItemStraightLine;
class QCustomPlot;
class QTimer;

// Steers the dashboard's live plot: one graph per plotted register on the left or right value
// axis, a sample of every plotted parameter at each 200 ms tick while graphing runs, pause and
// resume with the paused span cut out of the time axis (a dashed vertical line marks each
// resumption), and every sample kept for the tab-separated export. Draws nothing itself.
//
// A tick does not grow with the number of samples taken: each graph draws only the outline of
// its samples at the plot's resolution (PlotTrace), and the axes grow by the extremes that each
// trace keeps as the samples arrive, instead of by a scan of all of them.
class DashboardPlot : public QWidget
{
    Q_OBJECT
public:
    DashboardPlot(QWidget* parent, CorvaneCom* com, Corvane* device, QCustomPlot* plot);
    ~DashboardPlot() override;

    static constexpr int TickIntervalMs = 200;

    void updateGraphSamples();
    void setTimerActive(bool on);
    bool startOnTabEnter(bool connected);
    bool stopOnTabLeave();
    bool noteDisconnect();
    bool shouldResumeOnConnect() const;
    void removePlotGraph(int address);
    void registerPlotGraph(int address, QCPGraph* graph);

    // Whether the live reads wait for the connection monitor's next answered check.
    bool areLiveReadsHeld() const { return liveReadsHeld; }
    // A full read seen on its way, until the engine is next found idle: the live reads wait.
    void setFullReadUnderWay(bool on) { fullReadUnderWay = on; }
    bool isFullReadUnderWay() const { return fullReadUnderWay; }
    bool isRunning() const { return running; }
    bool isTimerActive() const;
    QList<double> getSampleTimes() const { return sampleTimes; }
    QString getLastExportFolder() const { return lastExportFolder; }
    QList<QColor> getFreeColors() const { return freeColors; }
    // The graph of a plotted address (or of the interruptions, under -1); null when none.
    QCPGraph* graphOf(int address) const { return graphs.value(address); }

signals:
    void errorPopup(QString title, QString text);
    void startStopButtonText(QString text);
    void timeout();

public slots:
    void exportDashboardGraphData();
    void onGraphStartStopClicked();
    void clearGraphData();
    void dashboardAddRemovePlotParameter(QWidget* widget);
    void handleTimeout();
    // An exchange on the line failed: the connection monitor checks only an idle line, and live
    // reads that fail one after another would keep it busy for as long as the line is silent,
    // so that it never counts the silence. The live reads wait until a check is answered.
    void holdLiveReads() { liveReadsHeld = true; }
    void releaseLiveReads() { liveReadsHeld = false; }

private:
    QString exportText() const;
    void reportExportError(const QString& text);
    QColor takeColor();
    void giveBackColor(const QColor& colour);
    void addInterruptionLine(double t);
    int slicesInPlotWidth() const;
    static void growAxis(QCPAxis* axis, double lower, double upper);

    static constexpr int interruptionKey = -1;

    Corvane* device;
    CorvaneCom* com;
    QCustomPlot* plot;
    QTimer* timer;
    bool running = false;
    bool interruptionPending = false;
    bool pausedByDisconnect = false;
    bool pausedByTabLeave = false;
    bool liveReadsHeld = false;
    bool fullReadUnderWay = false;
    qint64 startTimeMs = 0;
    qint64 pauseTimeMs = 0;
    QMap<int, QCPGraph*> graphs;
    // What each plotted address's graph draws (the interruption graph draws nothing).
    QMap<int, PlotTrace> traces;
    QList<double> sampleTimes;
    QMap<int, QMap<int, double>> samples;
    QList<QCPItemStraightLine*> interruptionLines;
    QList<QColor> freeColors;
    // Where the colours come from once more rows plot than there are colours.
    int reusedColors = 0;
    QString lastExportFolder;
};
