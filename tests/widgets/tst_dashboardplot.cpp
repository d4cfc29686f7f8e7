/*
 * Drives a DashboardPlot against a hand-moved clock, scripted dialogs and a device model, and
 * checks its graphs, legend, button texts, sample times and exported text. Rows are plotted
 * through plot(), the start/stop click sets graphing going, and tick() moves the clock one
 * interval before taking a sample, so the first sample after a fresh start lies at 0.2 s. Exports
 * go through a dialog whose answer must be queued beforehand, and the written file is read back to
 * see what was recorded. Fresh objects are built for each test run and torn down in dependency
 * order. Two tests leave this pattern: one waits on the real timer, the other reads registers from
 * a simulated controller.
 */
#include "dashboardplot.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "exchangewait.h"
#include "filesizelimit.h"
#include "parameter.h"
#include "uiseamscript.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <qcustomplot.h>

#include <cmath>
#include <memory>

#include <unistd.h>

namespace {

// Both registers lie inside the live block, which spans 258 to 339. The temperature's raw number
// is its value (25 reads as 25), while the voltage is held in 1/32 V, so raw 1536 reads as 48.
constexpr int ControllerTemperature = 259;
constexpr int BatteryVoltage = 265;
// The dashboard's live block: 82 registers from the fault register on.
constexpr int LiveBlockFirst = 258;
constexpr int LiveBlockCount = 82;

// A dashboard value row as the main window gives it: the register address in the dynamic
// property "address" and a plot-axis box with "Don't Plot", "Left Axis", "Right Axis".
class Row : public QWidget
{
public:
    // The box's index doubles as the axis argument of plot(): 0 stops plotting, 1 is the left
    // axis, 2 the right. Changing the order of the entries would change what each test asks for.
    explicit Row(int address)
    {
        setProperty("address", address);
        auto* layout = new QVBoxLayout(this);
        combo = new QComboBox(this);
        combo->addItems({"Don't Plot", "Left Axis", "Right Axis"});
        layout->addWidget(combo);
    }
    QComboBox* combo;
};

// Splits a file at its newlines and drops the empty piece that follows the last one, so the size
// is the header plus one line per sample. Trailing tabs stay, since the tests compare them. A file
// that can't be opened gives an empty list, which then fails the caller's size or content check.
QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    QStringList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Takes the first argument of each recorded emission, in order, so a test can compare the whole
// sequence of texts and notice an extra or repeated one.
QStringList buttonTexts(const QSignalSpy& spy)
{
    QStringList list;
    for (const QList<QVariant>& args : spy)
        list << args.at(0).toString();
    return list;
}

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each one and
// each data row. A slot ending in _data only supplies rows to the test of the same name. The
// helpers plot(), tick() and exportToFile() are not slots, so they are not run as tests.
class tst_DashboardPlot : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void construction();
    void ticksTakeNothingUnlessRunning();
    void pauseAndResumeCutThePause();
    void interruptionLegendEntryOnce();
    void clearWhileRunningRestartsTime();
    void coloursInTurn();
    void moreRowsThanColours();
    void axisChoice();
    void reChoosingAnAxisRestartsTheGraph();
    void autoPauseAndResume();
    void enteringAgainLeavesGraphing();
    void timerTicks();
    void samplesFollowTheLiveBlock();
    void longRunDrawsItsOutline();
    void lineEndsAtTheNewestSample();
    void drawnPointsAreSamples();

    void exportEmptyPlot();
    void exportTicksWithNothingPlotted();
    void exportTimes_data();
    void exportTimes();
    void exportColumnsInAddressOrder();
    void exportLateAndRemovedColumns();
    void exportDialogAndFolder();
    void exportCancelled();
    void exportFailureShowsBox_data();
    void exportFailureShowsBox();
    void failedExportKeepsWhatItReplaces_data();
    void failedExportKeepsWhatItReplaces();

private:
    void plot(Row& row, int axis);
    void tick(int count = 1);
    QString exportToFile();

    std::unique_ptr<TestClock> clock;
    std::unique_ptr<UiSeamScript> script;
    std::unique_ptr<Corvane> device;
    std::unique_ptr<CorvaneCom> com;
    std::unique_ptr<QWidget> window;
    // These two are plain pointers because the window owns what they point to. They dangle once
    // cleanup() has destroyed it, until the next init() sets them again.
    QCustomPlot* customPlot = nullptr;
    DashboardPlot* dashboard = nullptr;
    std::unique_ptr<QSignalSpy> texts;
    std::unique_ptr<QTemporaryDir> dir;
};

// The clock and the dialog script come first, so they are in place before the objects under test
// exist. The spy can only be made once the dashboard is there, and it records from then on, so
// texts holds every button text since construction unless a test clears it.
void tst_DashboardPlot::init()
{
    clock = std::make_unique<TestClock>();
    script = std::make_unique<UiSeamScript>();
    device = std::make_unique<Corvane>();
    com = std::make_unique<CorvaneCom>(device.get());
    window = std::make_unique<QWidget>();
    customPlot = new QCustomPlot(window.get());
    customPlot->resize(800, 400);
    dashboard = new DashboardPlot(window.get(), com.get(), device.get(), customPlot);
    texts = std::make_unique<QSignalSpy>(dashboard, &DashboardPlot::startStopButtonText);
    dir = std::make_unique<QTemporaryDir>();
    device->getParameter(ControllerTemperature)->setRawValue(25);
    // Written as 32 times the volts because the register counts in 1/32 V; tests expect 48 from
    // it.
    device->getParameter(BatteryVoltage)->setRawValue(32 * 48);
}

// Goes from users to what they use: the spy before the dashboard it watches, the window with its
// plot and dashboard before the link and device they were given, and the link before the device it
// was built on. Letting the member destructors do this would not help, as the next init() replaces
// the objects one at a time in another order.
void tst_DashboardPlot::cleanup()
{
    texts.reset();
    window.reset();
    com.reset();
    device.reset();
    script.reset();
    clock.reset();
    dir.reset();
}

// Sets the box first because the dashboard is then handed the row itself, not the axis. The
// dashboard call is made by hand; nothing here connects the box's change signal to it.
void tst_DashboardPlot::plot(Row& row, int axis)
{
    row.combo->setCurrentIndex(axis);
    dashboard->dashboardAddRemovePlotParameter(&row);
}

// Calls the sampling slot directly instead of waiting for the timer, which makes long runs quick
// and their times exact. The clock moves before the sample, so n ticks after a fresh start give
// times 0.2, 0.4 up to n * 0.2. It moves even while graphing is paused, when no sample is taken.
void tst_DashboardPlot::tick(int count)
{
    for (int i = 0; i < count; ++i) {
        clock->advance(DashboardPlot::TickIntervalMs);
        dashboard->updateGraphSamples();
    }
}

// The answer has to be queued before the export asks for it. The name is the same on each call, so
// a second export in one test overwrites the first.
QString tst_DashboardPlot::exportToFile()
{
    const QString path = dir->filePath("plot.txt");
    script->expectFile(path);
    dashboard->exportDashboardGraphData();
    return path;
}

// Pins the state before any row is plotted. Graph 0 is reserved for the interruption legend entry
// and is looked up with address -1, so every later graph count includes it. It starts hidden and
// out of the legend, and 14 colours are free.
void tst_DashboardPlot::construction()
{
    QCOMPARE(customPlot->graphCount(), 1);
    QCPGraph* interruptions = customPlot->graph(0);
    QCOMPARE(dashboard->graphOf(-1), interruptions);
    QCOMPARE(interruptions->name(), QString("Interruption"));
    QCOMPARE(interruptions->lineStyle(), QCPGraph::lsImpulse);
    QCOMPARE(interruptions->pen().style(), Qt::DashLine);
    QCOMPARE(interruptions->pen().color(), QColor(Qt::black));
    QCOMPARE(interruptions->pen().width(), 0);
    QVERIFY(!interruptions->visible());
    QVERIFY(!customPlot->legend->hasItemWithPlottable(interruptions));
    QVERIFY(customPlot->legend->visible());
    QVERIFY(customPlot->yAxis2->visible());
    QCOMPARE(customPlot->yAxis->range(), QCPRange(0, 1));
    QCOMPARE(customPlot->yAxis2->range(), QCPRange(0, 1));
    QCOMPARE(customPlot->axisRect()->insetLayout()->insetAlignment(0),
             Qt::AlignLeft | Qt::AlignTop);
    QVERIFY(!dashboard->isTimerActive());
    QVERIFY(!dashboard->isRunning());
    QCOMPARE(dashboard->getLastExportFolder(),
             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    QCOMPARE(dashboard->getFreeColors().size(), 14);

    // It draws nothing, so it must not cover any part of the window it hangs in.
    window->show();
    // A child widget is not visible until its window is shown, so this check would prove nothing
    // without the show() before it.
    QVERIFY(!dashboard->isVisible());
}

void tst_DashboardPlot::ticksTakeNothingUnlessRunning()
{
    Row row(ControllerTemperature);
    plot(row, 1);
    tick(2);
    QVERIFY(dashboard->getSampleTimes().isEmpty());

    dashboard->onGraphStartStopClicked();
    // Only these two ticks fall between start and pause. The two before and the three after must
    // leave no trace, neither in the sample times nor in the graph.
    tick(2);
    dashboard->onGraphStartStopClicked();
    tick(3);
    QCOMPARE(dashboard->getSampleTimes().size(), 2);
    QCOMPARE(dashboard->graphOf(ControllerTemperature)->dataCount(), 2);
}

// Graphing time must leave out the time spent paused. Three samples, a 10 s pause and two more
// samples should read as one nearly even series, with a dashed line marking the place of the cut.
void tst_DashboardPlot::pauseAndResumeCutThePause()
{
    Row row(ControllerTemperature);
    plot(row, 1);
    const Parameter* p = device->getParameter(ControllerTemperature);

    dashboard->onGraphStartStopClicked();
    tick(3);
    QCOMPARE(customPlot->itemCount(), 0); // a first start marks no interruption
    dashboard->onGraphStartStopClicked();
    // The clock runs on during the pause; if it were counted, the fourth sample would lie more
    // than 10 s after the third.
    clock->advance(10000);
    dashboard->onGraphStartStopClicked();
    tick(2);

    QCOMPARE(buttonTexts(*texts),
             QStringList({"Pause Graphing", "Resume Graphing", "Pause Graphing"}));

    const QStringList lines = readLines(exportToFile());
    // The header and five samples: three before the pause and two after it.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.at(0), QString("Time(s)\tInterrupted\t%1(%2)\t").arg(p->getName(),
                                                                         p->getUnits()));
    double previous = -1;
    QList<double> times;
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines.at(i).split('\t');
        // Each field is closed by a tab, the last one too, so three values split into four pieces
        // and the fourth is empty.
        QCOMPARE(fields.size(), 4);
        QCOMPARE(fields.at(1), QString("0"));
        QCOMPARE(fields.at(2), QString("25"));
        QCOMPARE(fields.at(3), QString());
        const double t = fields.at(0).toDouble();
        QVERIFY2(t > previous, qPrintable(lines.at(i)));
        // Starting at -1 lets the first sample pass the order check and skips the gap check for
        // it. From then on a step must stay under 0.5 s, which the 10 s pause would break.
        if (previous >= 0)
            QVERIFY2(t - previous < 0.5, qPrintable(lines.at(i)));
        previous = t;
        times << t;
    }

    QCOMPARE(customPlot->itemCount(), 1);
    auto* line = qobject_cast<QCPItemStraightLine*>(customPlot->item(0));
    QVERIFY(line);
    // Index 3 is the first sample after the resume, and the line stands at its time. A
    // straight-line item runs on endlessly through its two points, so with equal x the y values 0
    // and 2 only make it vertical and don't limit its length.
    QCOMPARE(line->point1->coords(), QPointF(times.at(3), 0));
    QCOMPARE(line->point2->coords(), QPointF(times.at(3), 2));
    QCOMPARE(line->point1->keyAxis(), customPlot->xAxis);
    QCOMPARE(line->point1->valueAxis(), customPlot->yAxis);
    QCOMPARE(line->pen().style(), Qt::DashLine);
}

void tst_DashboardPlot::interruptionLegendEntryOnce()
{
    Row a(ControllerTemperature);
    Row b(BatteryVoltage);
    plot(a, 1);
    plot(b, 2);
    QCPLegend* legend = customPlot->legend;
    QCOMPARE(legend->itemCount(), 2);

    dashboard->onGraphStartStopClicked();
    tick();
    // Each round pauses, lets a second pass, resumes and takes one sample, so two rounds leave two
    // lines on the plot.
    for (int round = 0; round < 2; ++round) {
        dashboard->onGraphStartStopClicked();
        clock->advance(1000);
        dashboard->onGraphStartStopClicked();
        tick();
    }
    QCOMPARE(customPlot->itemCount(), 2);
    // Two plotted rows and one shared interruption entry; an entry for each line would make it 4.
    // The cell at row 0, column 0 checks that the entry sits above the rows.
    QCOMPARE(legend->itemCount(), 3);
    auto* top = qobject_cast<QCPPlottableLegendItem*>(legend->element(0, 0));
    QVERIFY(top);
    QCOMPARE(top->plottable(), dashboard->graphOf(-1));

    // Paused, a clear resets the button and removes the lines with their entry.
    dashboard->onGraphStartStopClicked();
    texts->clear();
    dashboard->clearGraphData();
    QCOMPARE(buttonTexts(*texts), QStringList({"Start Graph"}));
    QCOMPARE(customPlot->itemCount(), 0);
    QCOMPARE(legend->itemCount(), 2);
    QVERIFY(!legend->hasItemWithPlottable(dashboard->graphOf(-1)));
    QCOMPARE(dashboard->graphOf(ControllerTemperature)->dataCount(), 0);
    QVERIFY(dashboard->getSampleTimes().isEmpty());
    QCOMPARE(customPlot->xAxis->range(), QCPRange(0, 5));
    QCOMPARE(customPlot->yAxis->range(), QCPRange(0, 1));
    QCOMPARE(customPlot->yAxis2->range(), QCPRange(0, 1));

    // The next start after a clear while paused is fresh: time 0, no line.
    clock->advance(60000);
    dashboard->onGraphStartStopClicked();
    tick();
    QCOMPARE(customPlot->itemCount(), 0);
    QCOMPARE(dashboard->getSampleTimes(), QList<double>({0.2}));
}

// A clear during graphing moves time zero to the moment of the clear and keeps graphing on. The
// clock stands at 4 s by then, 1 s of ticks and 3 s more, yet the next sample is at 0.2. The
// button is not told anything, because its text is still right.
void tst_DashboardPlot::clearWhileRunningRestartsTime()
{
    dashboard->onGraphStartStopClicked();
    tick(5);
    clock->advance(3000);
    texts->clear();
    dashboard->clearGraphData();
    QVERIFY(dashboard->isRunning());
    QVERIFY(texts->isEmpty());
    tick();
    QCOMPARE(dashboard->getSampleTimes(), QList<double>({0.2}));
}

void tst_DashboardPlot::coloursInTurn()
{
    // Widgets can't be copied or moved, so the vector holds pointers to them. There are eight rows
    // but seven are plotted first; the last waits until a colour has been given back.
    std::vector<std::unique_ptr<Row>> rows;
    for (int i = 0; i < 8; ++i)
        rows.push_back(std::make_unique<Row>(259 + i));
    for (int i = 0; i < 7; ++i)
        plot(*rows[i], 1);

    const QList<QColor> expected = {Qt::red, Qt::blue, Qt::green, Qt::cyan,
                                    Qt::magenta, Qt::yellow, Qt::black};
    for (int i = 0; i < 7; ++i) {
        QCPGraph* graph = dashboard->graphOf(259 + i);
        QVERIFY(graph);
        QCOMPARE(graph->pen().color(), expected.at(i));
        QCOMPARE(graph->pen().width(), 1);
        QCOMPARE(graph->name(), device->getParameter(259 + i)->getName());
    }

    plot(*rows[0], 0);
    QVERIFY(!dashboard->graphOf(259));
    // A returned colour goes to its place at the front, not to the end behind the seven still
    // unused ones, so the next row plotted gets red.
    QCOMPARE(dashboard->getFreeColors().first(), QColor(Qt::red));
    plot(*rows[7], 2);
    QCOMPARE(dashboard->graphOf(266)->pen().color(), QColor(Qt::red));
}

// Running out of colours must not stop a row from being plotted. With 14 colours and 16 rows, rows
// 0 and 14 share red and rows 1 and 15 share blue, and shared colours must not multiply in the
// free list when they come back.
void tst_DashboardPlot::moreRowsThanColours()
{
    std::vector<std::unique_ptr<Row>> rows;
    for (int i = 0; i < 16; ++i) {
        rows.push_back(std::make_unique<Row>(259 + i));
        plot(*rows.back(), 1 + i % 2);
    }
    QVERIFY(dashboard->getFreeColors().isEmpty());
    // The fifteenth and sixteenth rows reuse the colours from the start of the list.
    QCOMPARE(dashboard->graphOf(259 + 14)->pen().color(), QColor(Qt::red));
    QCOMPARE(dashboard->graphOf(259 + 15)->pen().color(), QColor(Qt::blue));

    dashboard->onGraphStartStopClicked();
    tick(2);
    // A row with a reused colour is sampled like the others.
    QCOMPARE(dashboard->graphOf(259 + 15)->dataCount(), 2);

    // Both red rows stop plotting: red goes back into the list once.
    plot(*rows[0], 0);
    plot(*rows[14], 0);
    QCOMPARE(dashboard->getFreeColors(), QList<QColor>({Qt::red}));
    for (int i = 1; i < 14; ++i)
        plot(*rows[i], 0);
    // Row 15 shares blue with row 1, which the loop has already removed, so this last removal must
    // not add a second blue.
    plot(*rows[15], 0);
    const QList<QColor> free = dashboard->getFreeColors();
    QCOMPARE(free.size(), 14);
    QSet<QRgb> distinct;
    for (const QColor& c : free)
        distinct.insert(c.rgb());
    // The size alone could hide one colour twice and another lost, so the distinct values are
    // counted too. The one graph left is the interruption graph.
    QCOMPARE(distinct.size(), 14);
    QCOMPARE(customPlot->graphCount(), 1);
}

void tst_DashboardPlot::axisChoice()
{
    Row left(ControllerTemperature);
    Row right(BatteryVoltage);
    plot(left, 1);
    plot(right, 2);
    QCOMPARE(dashboard->graphOf(ControllerTemperature)->valueAxis(), customPlot->yAxis);
    QCOMPARE(dashboard->graphOf(BatteryVoltage)->valueAxis(), customPlot->yAxis2);
    QCOMPARE(dashboard->graphOf(BatteryVoltage)->keyAxis(), customPlot->xAxis);

    dashboard->onGraphStartStopClicked();
    tick(3);
    QCPGraph* voltage = dashboard->graphOf(BatteryVoltage);
    QCOMPARE(voltage->dataCount(), 3);
    // The third tick lies at 3 * 0.2 = 0.6 s, and raw 1536 is drawn as 48, so graphs hold scaled
    // values and not register numbers.
    QCOMPARE(voltage->data()->at(2)->key, 0.6);
    QCOMPARE(voltage->data()->at(2)->value, 48.0);
    // The axes grow to hold the data.
    QVERIFY(customPlot->yAxis2->range().contains(48.0));
    QVERIFY(customPlot->xAxis->range().contains(0.6));

    plot(right, 0);
    QVERIFY(!dashboard->graphOf(BatteryVoltage));
    // What remains is the interruption graph and the temperature.
    QCOMPARE(customPlot->graphCount(), 2);
}

// Choosing another axis for a plotted row starts its graph afresh on that axis: the colour stays,
// the points already drawn go. Sample times belong to the whole plot, so the other row and the
// time column carry on undisturbed.
void tst_DashboardPlot::reChoosingAnAxisRestartsTheGraph()
{
    Row a(ControllerTemperature);
    Row b(BatteryVoltage);
    plot(a, 1);
    plot(b, 1);
    dashboard->onGraphStartStopClicked();
    tick(2);

    plot(a, 2);
    QCPGraph* graph = dashboard->graphOf(ControllerTemperature);
    QCOMPARE(graph->pen().color(), QColor(Qt::red));
    QCOMPARE(graph->valueAxis(), customPlot->yAxis2);
    QCOMPARE(graph->dataCount(), 0);
    QCOMPARE(dashboard->graphOf(BatteryVoltage)->pen().color(), QColor(Qt::blue));
    tick();

    const QStringList lines = readLines(exportToFile());
    QCOMPARE(lines.size(), 4);
    // The temperature field is empty for the two samples taken before the axis change, and it
    // returns at 0.6 s. An empty field means no value, which a 0 would not show.
    QCOMPARE(lines.at(1), QString("0.2\t0\t\t48\t"));
    QCOMPARE(lines.at(2), QString("0.4\t0\t\t48\t"));
    QCOMPARE(lines.at(3), QString("0.6\t0\t25\t48\t"));
}

// The tab and connection calls only answer whether a click is due and remember a pause that was
// not the user's; the caller then makes the click. So each true answer here is followed by
// onGraphStartStopClicked(), and the order matters: ask first, click second. The timer follows the
// tab, on when entered and off when left, apart from whether graphing runs.
void tst_DashboardPlot::autoPauseAndResume()
{
    // Leaving the tab while graphing runs pauses it; coming back while connected resumes.
    dashboard->startOnTabEnter(false);
    dashboard->onGraphStartStopClicked();
    QVERIFY(dashboard->stopOnTabLeave());
    QVERIFY(!dashboard->isTimerActive());
    dashboard->onGraphStartStopClicked();
    QCOMPARE(texts->last().at(0).toString(), QString("Resume Graphing"));
    QVERIFY(dashboard->shouldResumeOnConnect());
    QVERIFY(dashboard->startOnTabEnter(true));
    QVERIFY(dashboard->isTimerActive());
    dashboard->onGraphStartStopClicked();
    QVERIFY(dashboard->isRunning());
    // Resuming uses up the remembered pause, so a later connection won't click a second time and
    // pause the graph.
    QVERIFY(!dashboard->shouldResumeOnConnect());

    // Coming back while disconnected stays paused until the controller connects again.
    QVERIFY(dashboard->stopOnTabLeave());
    dashboard->onGraphStartStopClicked();
    QVERIFY(!dashboard->startOnTabEnter(false));
    QVERIFY(!dashboard->isRunning());
    // The timer is on again here although graphing is still paused, which the next block relies
    // on.
    QVERIFY(dashboard->shouldResumeOnConnect());
    dashboard->onGraphStartStopClicked();

    // A disconnection pauses without touching the timer.
    QVERIFY(dashboard->noteDisconnect());
    QVERIFY(dashboard->isTimerActive());
    dashboard->onGraphStartStopClicked();
    QVERIFY(dashboard->shouldResumeOnConnect());
    dashboard->onGraphStartStopClicked();

    // A manual pause is never resumed by a tab change or a reconnection.
    dashboard->onGraphStartStopClicked();
    QVERIFY(!dashboard->stopOnTabLeave());
    QVERIFY(!dashboard->noteDisconnect());
    QVERIFY(!dashboard->startOnTabEnter(true));
    QVERIFY(!dashboard->shouldResumeOnConnect());
    QVERIFY(!dashboard->isRunning());
}

// The tab reported as entered while it is already shown: graphing stays as it was.
void tst_DashboardPlot::enteringAgainLeavesGraphing()
{
    dashboard->startOnTabEnter(true);
    dashboard->onGraphStartStopClicked();
    tick();
    // A true answer would make the caller click, and that click would pause a running graph. The
    // single button text at the end shows that no such toggle took place.
    QVERIFY(!dashboard->startOnTabEnter(true));
    QVERIFY(dashboard->isRunning());
    QVERIFY(dashboard->isTimerActive());
    tick();
    QCOMPARE(dashboard->getSampleTimes().size(), 2);
    QCOMPARE(buttonTexts(*texts), QStringList({"Pause Graphing"}));
}

// The only test of the real timer, which runs on actual time and not on the test clock. The 10 s
// is a ceiling for a loaded machine; the wait ends at the first tick.
void tst_DashboardPlot::timerTicks()
{
    QSignalSpy ticks(dashboard, &DashboardPlot::timeout);
    dashboard->setTimerActive(true);
    QVERIFY(dashboard->isTimerActive());
    QVERIFY2(ticks.wait(10000), "the plot's timer did not tick in 10 s");
    dashboard->setTimerActive(false);
    QVERIFY(!dashboard->isTimerActive());
}

void tst_DashboardPlot::samplesFollowTheLiveBlock()
{
    ControllerSim sim;
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    com->setCurrentPortName(sim.portPath());
    com->setBaseTimeout(40);
    // These values differ from the 25 and 48 that init() put in the device model, so each exported
    // line shows whether it was taken before or after a read landed.
    QVERIFY(sim.setRegister(ControllerTemperature, 31));
    QVERIFY(sim.setRegister(BatteryVoltage, 32 * 52));

    Row temperature(ControllerTemperature);
    Row voltage(BatteryVoltage);
    plot(temperature, 1);
    plot(voltage, 2);
    dashboard->onGraphStartStopClicked();

    // A tick as the main window runs it: the live block read is queued, the sample taken at
    // once; the read lands in the device model in time for the next tick.
    QSignalSpy done(com.get(), &CorvaneCom::comSuccess);
    for (int i = 0; i < 2; ++i) {
        com->oneRead(LiveBlockFirst, LiveBlockCount);
        tick();
        // Waiting here makes sure the reply is in the device model before the next sample. The
        // first sample still sees 25 and 48, the second sees 31 and 52: each shows the block read
        // one tick earlier.
        QVERIFY(waitOnExchangeFor(done, com.get(), &sim, QStringLiteral("the live block's read")));
    }
    QCOMPARE(readLines(exportToFile()).mid(1),
             QStringList({"0.2\t0\t25\t48\t", "0.4\t0\t31\t52\t"}));
}

// Hours of graphing: what a graph draws stays as small as the plot is wide and keeps the
// outline of every sample; the axes hold every sample and the export has each one.
void tst_DashboardPlot::longRunDrawsItsOutline()
{
    Row row(ControllerTemperature);
    plot(row, 1);
    Parameter* p = device->getParameter(ControllerTemperature);
    dashboard->onGraphStartStopClicked();
    QCPGraph* graph = dashboard->graphOf(ControllerTemperature);
    auto run = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            // A slow wave between 20 and 60. The single samples 95 and -30 lie outside it, so they
            // are the outline's true extremes, and thinning that merely skipped samples would be
            // likely to lose them.
            int value = int(std::lround(40 + 20 * std::sin(i * 0.05)));
            if (i == 2345)
                value = 95;
            else if (i == 5678)
                value = -30;
            p->setRawValue(value);
            tick();
        }
    };
    run(0, 4000);
    const int drawnAfterFirst = graph->dataCount();
    run(4000, 8000);
    const int drawn = graph->dataCount();
    // Two bounds on the thinning: fewer than a quarter of the 8000 samples are drawn, and doubling
    // the run may add at most half to the drawn count. A count that grew in step with the samples
    // would double.
    QVERIFY2(drawn < 8000 / 4, qPrintable(QString::number(drawn)));
    QVERIFY2(drawn <= drawnAfterFirst * 1.5, qPrintable(QString("%1 after %2").arg(drawn)
                                                            .arg(drawnAfterFirst)));

    bool found = false;
    const QCPRange values = graph->data()->valueRange(found);
    QVERIFY(found);
    QCOMPARE(values.lower, -30.0);
    QCOMPARE(values.upper, 95.0);
    const QCPRange keys = graph->data()->keyRange(found);
    // Sample i is taken at (i + 1) * 0.2 s, so the run covers 0.2 to 1600 s. Drawn keys must stay
    // within that, and the last must lie in the final second.
    QVERIFY(keys.lower >= 0.2 && keys.upper <= 1600.0);
    QVERIFY2(keys.upper > 1600.0 - 1.0, qPrintable(QString::number(keys.upper)));
    double previous = -1;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
        QVERIFY(it->key >= previous);
        previous = it->key;
    }
    QVERIFY(customPlot->yAxis->range().contains(95.0));
    QVERIFY(customPlot->yAxis->range().contains(-30.0));
    QVERIFY(customPlot->xAxis->range().contains(0.2));
    QVERIFY(customPlot->xAxis->range().contains(1600.0));

    const QStringList lines = readLines(exportToFile());
    QCOMPARE(lines.size(), 1 + 8000);
    QCOMPARE(lines.at(1 + 2345), QString("469.2\t0\t95\t"));
    QCOMPARE(lines.at(1 + 5678), QString("1135.8\t0\t-30\t"));
    QCOMPARE(lines.last(), QString("1600\t0\t%1\t").arg(p->getValue()));
}

// However wide the slice it falls in has grown, the newest sample is the line's last point;
// a spike that has passed is drawn where it was taken, not as the current value.
void tst_DashboardPlot::lineEndsAtTheNewestSample()
{
    Row row(ControllerTemperature);
    plot(row, 1);
    Parameter* p = device->getParameter(ControllerTemperature);
    dashboard->onGraphStartStopClicked();
    p->setRawValue(40);
    // 6000 ticks reach 1200 s, enough for slices to have widened. The spike then falls at 1200.2
    // and the return to 41 at 1200.4.
    tick(6000);
    p->setRawValue(90);
    tick();
    p->setRawValue(41);
    tick();
    QSharedPointer<QCPGraphDataContainer> data = dashboard->graphOf(ControllerTemperature)->data();
    const auto last = data->constEnd() - 1;
    QCOMPARE(last->key, 1200.4);
    QCOMPARE(last->value, 41.0);
    QCOMPARE((last - 1)->key, 1200.2);
    QCOMPARE((last - 1)->value, 90.0);
}

// Every point drawn is a sample at the time it was taken: a slice's lowest and highest samples
// keep their own times, in the order they came.
void tst_DashboardPlot::drawnPointsAreSamples()
{
    Row row(ControllerTemperature);
    plot(row, 1);
    Parameter* p = device->getParameter(ControllerTemperature);
    dashboard->onGraphStartStopClicked();
    QMap<double, double> taken;
    for (int i = 0; i < 4000; ++i) {
        // The second, faster wave turns about every ten samples on top of the slow one, so lows
        // and highs come in both orders within slices.
        p->setRawValue(int(std::lround(40 + 20 * std::sin(i * 0.05) + 7 * std::sin(i * 0.31))));
        tick();
        taken.insert(dashboard->getSampleTimes().last(), p->getValue());
    }
    QSharedPointer<QCPGraphDataContainer> data = dashboard->graphOf(ControllerTemperature)->data();
    // Guards the loop below, which would pass without checking anything on an empty graph.
    QVERIFY(data->size() > 100);
    for (auto it = data->constBegin(); it != data->constEnd(); ++it) {
        // The map finds a key only if it is exactly equal, so a drawn point must carry the very
        // time that was recorded; a slice's middle or an averaged value would fail.
        QVERIFY2(taken.contains(it->key) && taken.value(it->key) == it->value,
                 qPrintable(QString("(%1, %2) is no sample").arg(it->key).arg(it->value)));
    }
}

void tst_DashboardPlot::exportEmptyPlot()
{
    const QString path = exportToFile();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Compared as raw bytes, because readLines() would hide a missing final newline.
    QCOMPARE(f.readAll(), QByteArray("Time(s)\tInterrupted\t\n"));
}

// Times are recorded even with no row plotted, so the export still has a line for each sample,
// with just the time and the interruption column.
void tst_DashboardPlot::exportTicksWithNothingPlotted()
{
    dashboard->onGraphStartStopClicked();
    tick(2);
    QCOMPARE(readLines(exportToFile()),
             QStringList({"Time(s)\tInterrupted\t", "0.2\t0\t", "0.4\t0\t"}));
}

// Times are written with six significant digits: 1234.567 s becomes 1234.57, 100000.4 s loses its
// fraction, and 1234567 s no longer fits and turns to exponent form.
void tst_DashboardPlot::exportTimes_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a fifth") << qint64(200) << "0.2";
    QTest::newRow("six digits") << qint64(1234567) << "1234.57";
    QTest::newRow("whole seconds") << qint64(100000400) << "100000";
    QTest::newRow("exponent") << qint64(1234567000) << "1.23457e+06";
}

void tst_DashboardPlot::exportTimes()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, expected);
    dashboard->onGraphStartStopClicked();
    // Moves the clock by hand instead of through tick(), so that the one sample lies at exactly
    // the given time.
    clock->advance(elapsedMs);
    dashboard->updateGraphSamples();
    // value() gives an empty string if the line is absent, so a short file fails the comparison
    // instead of reading past the list.
    QCOMPARE(readLines(exportToFile()).value(1), expected + "\t0\t");
}

// The voltage is plotted first but comes second in the file, as 259 sorts before 265. Neither the
// order of plotting nor the axis decides the column order.
void tst_DashboardPlot::exportColumnsInAddressOrder()
{
    Row voltage(BatteryVoltage);
    Row temperature(ControllerTemperature);
    plot(voltage, 1);
    plot(temperature, 2);
    device->getParameter(BatteryVoltage)->setRawValue(1580); // 49.375 V
    dashboard->onGraphStartStopClicked();
    tick();
    const Parameter* t = device->getParameter(ControllerTemperature);
    const Parameter* v = device->getParameter(BatteryVoltage);
    QCOMPARE(readLines(exportToFile()),
             QStringList({QString("Time(s)\tInterrupted\t%1(%2)\t%3(%4)\t")
                              .arg(t->getName(), t->getUnits(), v->getName(), v->getUnits()),
                          QString("0.2\t0\t25\t%1\t").arg(v->getValue(), 0, 'g', 6)}));
}

// The export's columns are the rows plotted at that moment. A row added late has empty fields for
// the samples before it, and a row removed by then has no column at all, even though it was
// sampled 52 times.
void tst_DashboardPlot::exportLateAndRemovedColumns()
{
    Row late(ControllerTemperature);
    Row removed(BatteryVoltage);
    plot(removed, 1);
    dashboard->onGraphStartStopClicked();
    tick(50);
    plot(late, 1);
    tick(2);
    plot(removed, 0);

    const QStringList lines = readLines(exportToFile());
    QCOMPARE(lines.size(), 53);
    QVERIFY(lines.at(0).endsWith("Interrupted\t"
                                 + device->getParameter(ControllerTemperature)->getName()
                                 + "(deg C)\t"));
    for (int i = 1; i <= 50; ++i)
        QVERIFY2(lines.at(i).endsWith("\t0\t\t"), qPrintable(lines.at(i)));
    QVERIFY(lines.at(51).endsWith("\t0\t25\t"));
    QVERIFY(lines.at(52).endsWith("\t0\t25\t"));
}

void tst_DashboardPlot::exportDialogAndFolder()
{
    const QString documents = dashboard->getLastExportFolder();
    const QString first = exportToFile();
    QCOMPARE(script->fileRequests().size(), 1);
    const UiSeam::FileRequest request = script->fileRequests().at(0);
    QCOMPARE(request.kind, UiSeam::FileDialogKind::Save);
    QCOMPARE(request.parent, window.get());
    QCOMPARE(request.caption, QString("Export to Tab Separated Values File"));
    QCOMPARE(request.directory, documents + QDir::separator() + "CorvanePlot.txt");
    QCOMPARE(request.filter, QString("Text files (*.txt);"));
    QVERIFY(QFile::exists(first));

    // An existing file is replaced, and the next dialog proposes the folder just used.
    dashboard->onGraphStartStopClicked();
    tick();
    exportToFile();
    // The first export had only a header. Two lines now mean the file was replaced; appending
    // would have left three.
    QCOMPARE(readLines(first).size(), 2);
    QCOMPARE(script->fileRequests().at(1).directory,
             dir->path() + QDir::separator() + "CorvanePlot.txt");
}

// A cancelled dialog must write nothing and leave the remembered folder alone, since no folder was
// chosen.
void tst_DashboardPlot::exportCancelled()
{
    const QString documents = dashboard->getLastExportFolder();
    script->expectFile(QString());
    dashboard->exportDashboardGraphData();
    QCOMPARE(dashboard->getLastExportFolder(), documents);
    QVERIFY(QDir(dir->path()).isEmpty());
}

// The cases separate a file that can't be opened from one that opens but can't be filled, as the
// box names them differently. The folder "gone" is never created.
void tst_DashboardPlot::exportFailureShowsBox_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("room"); // bytes a file may take; -1: no limit
    QTest::addColumn<QString>("text");
    QTest::newRow("folder gone") << "gone" << -1 << "Failed to open file";
    // The file opens but its contents do not fit, as on a full disk.
    QTest::newRow("no room at all") << "" << 0 << "Failed to write file";
    QTest::newRow("room for a part") << "" << 4096 << "Failed to write file";
}

void tst_DashboardPlot::exportFailureShowsBox()
{
    QFETCH(QString, folder);
    QFETCH(int, room);
    QFETCH(QString, text);
    Row row(ControllerTemperature);
    plot(row, 1);
    dashboard->onGraphStartStopClicked();
    // 3000 samples take at least 10 bytes a line, some 30 kB, which is well over the 4096 bytes
    // allowed, so the export is sure to hit the limit partway.
    tick(3000);
    QSignalSpy popups(dashboard, &DashboardPlot::errorPopup);
    const QString chosenFolder = folder.isEmpty() ? dir->path() : dir->filePath(folder);
    const QString path = chosenFolder + "/CorvanePlot.txt";
    script->expectFile(path);
    // The error box needs its answer queued before the export, as the file dialog does.
    script->expectMessage();
    if (room >= 0) {
        // Scoped to this block so that the limit is gone before the later export, which needs the
        // room. Checking that it is active keeps the test from going on without a limit.
        FileSizeLimit limit(static_cast<rlim_t>(room));
        QVERIFY(limit.active);
        dashboard->exportDashboardGraphData();
    } else {
        dashboard->exportDashboardGraphData();
    }

    QCOMPARE(script->messages().size(), 1);
    const UiSeam::MessageRequest box = script->messages().at(0);
    QCOMPARE(box.title, QString("Export Error"));
    QCOMPARE(box.text, text);
    QCOMPARE(box.parent, window.get());
    // The failure is announced twice over, by the box and by the signal, with the same title and
    // text.
    QCOMPARE(popups.count(), 1);
    QCOMPARE(popups.at(0).at(0).toString(), QString("Export Error"));
    QCOMPARE(popups.at(0).at(1).toString(), text);
    // No partial file passes for the export.
    QVERIFY(!QFile::exists(path));
    // The folder is taken before the file is opened, so the next dialog proposes it.
    QCOMPARE(dashboard->getLastExportFolder(), chosenFolder);
    // For the missing folder there is no limit to lift, so the retry applies only to the other two
    // cases.
    if (room < 0)
        return;
    // With room again, the same export succeeds.
    exportToFile();
    QCOMPARE(readLines(dir->filePath("plot.txt")).size(), 3001);
}

// The chosen file is replaced whole or left as it was: an export that runs out of room leaves
// an earlier export (or, through a link, the file the link leads to) untouched.
void tst_DashboardPlot::failedExportKeepsWhatItReplaces_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("plain file") << "plain";
    QTest::newRow("symbolic link") << "symbolic";
    QTest::newRow("hard link") << "hard";
}

void tst_DashboardPlot::failedExportKeepsWhatItReplaces()
{
    QFETCH(QString, kind);
    const QByteArray earlier = "Time(s)\tInterrupted\t\n0.2\t0\t\n";
    const QString chosen = dir->filePath("CorvanePlot.txt");
    const QString other = dir->filePath("earlier.txt");
    if (kind == "plain") {
        QFile f(chosen);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(earlier) == earlier.size());
    } else {
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(earlier) == earlier.size());
        f.close();
        // The symbolic link's target is a bare name, resolved against the link's own folder. The
        // hard link needs the system call, as QFile::link() makes symbolic links on Unix; both
        // names then lead to the same file.
        if (kind == "symbolic")
            QVERIFY(QFile::link("earlier.txt", chosen));
        else
            QCOMPARE(::link(QFile::encodeName(other).constData(),
                            QFile::encodeName(chosen).constData()),
                     0);
    }
    // The marker text keeps a missing file apart from an empty one when a comparison fails.
    auto contents = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };
    // Taken before the export, with hidden and system entries included, so that a leftover
    // temporary file would show up in the comparisons below whatever its name.
    const QStringList names = QDir(dir->path()).entryList(QDir::Files | QDir::System
                                                          | QDir::Hidden);

    Row row(ControllerTemperature);
    plot(row, 1);
    dashboard->onGraphStartStopClicked();
    tick(3000);
    script->expectFile(chosen);
    script->expectMessage();
    {
        FileSizeLimit limit(4096);
        QVERIFY(limit.active);
        dashboard->exportDashboardGraphData();
    }
    QCOMPARE(script->messages().size(), 1);
    QCOMPARE(script->messages().at(0).title, QString("Export Error"));
    // Checked under both names: the chosen one must still read as before, and for a link so must
    // the file it shares or leads to.
    QCOMPARE(contents(chosen), earlier);
    if (kind != "plain")
        QCOMPARE(contents(other), earlier);
    QCOMPARE(QFileInfo(chosen).isSymLink(), kind == "symbolic");
    // Nothing half-written is left beside it.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::System | QDir::Hidden), names);

    // With room again the export replaces it whole; a link stays a link.
    script->expectFile(chosen);
    dashboard->exportDashboardGraphData();
    // Still the one box from the failed attempt, so the second export raised none.
    QCOMPARE(script->messages().size(), 1);
    QCOMPARE(readLines(chosen).size(), 3001);
    QCOMPARE(QFileInfo(chosen).isSymLink(), kind == "symbolic");
    // Through a symbolic link the new contents must reach the target. For a hard link nothing is
    // asked of the other name after a successful export, only after a failed one.
    if (kind == "symbolic")
        QCOMPARE(readLines(other).size(), 3001);
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::System | QDir::Hidden), names);
}

// Supplies main() with the application object that the widgets need. The moc include has to follow
// the class because Q_OBJECT is used in a source file and not in a header.
QTEST_MAIN(tst_DashboardPlot)
#include "tst_dashboardplot.moc"
