#pragma once

#include <QVector>
#include <QtGlobal>

#include <vector>

class QCPGraph;
class QCPGraphData;

// What one dashboard graph draws. Every sample goes through it, but the graph keeps of each
// slice of the time axis only the lowest and the highest sample, each at its own time and in
// the order they came, and of the newest slice also its newest sample, which ends the line:
// that is the outline of all the samples at the plot's resolution, and its cost no longer grows
// with the number of samples. A slice starts a tenth of a second wide (less than a tick, so a
// short run keeps every sample) and doubles whenever the run needs more slices than the plot's
// width has room for. The dashboard keeps every sample itself, for the export.
class PlotTrace
{
public:
    explicit PlotTrace(QCPGraph* graph = nullptr);

    // One sample; maxSlices is how many slices the plot's width has room for (at least 1).
    void append(double key, double value, int maxSlices);
    void clear();

    // The extremes of every sample appended since the start or the last clear, non-finite
    // numbers aside: what the axes must hold.
    bool hasKeys() const { return keysSeen; }
    double lowestKey() const { return keyLow; }
    double highestKey() const { return keyHigh; }
    bool hasValues() const { return valuesSeen; }
    double lowestValue() const { return valueLow; }
    double highestValue() const { return valueHigh; }

    double sliceWidth() const { return width; }

    static constexpr double FirstSliceWidth = 0.1;

private:
    static constexpr double MaxSliceIndex = 1e15;

    struct Sample
    {
        double key = 0;
        double value = 0;
        qint64 order = 0;
    };
    struct Slice
    {
        qint64 index = 0;
        Sample first;
        Sample last;
        Sample low;
        Sample high;
        bool hasValue = false; // low and high are finite samples
    };

    qint64 sliceIndex(double key) const;
    static Slice startSlice(qint64 index, const Sample& s);
    static void take(Slice& slice, const Sample& s);
    static void merge(Slice& into, const Slice& next);
    static QVector<QCPGraphData> points(const Slice& slice, bool newest);
    void noteExtremes(double key, double value);
    bool widen(int maxSlices);
    void redrawLastSlices(bool sliceOpened);
    void redrawAll();

    QCPGraph* graph;
    std::vector<Slice> slices;
    double width = FirstSliceWidth;
    qint64 order = 0;
    // Points the last slice put into the graph: the ones replaced when it takes a sample.
    int lastSlicePoints = 0;
    bool keysSeen = false;
    bool valuesSeen = false;
    double keyLow = 0;
    double keyHigh = 0;
    double valueLow = 0;
    double valueHigh = 0;
};
