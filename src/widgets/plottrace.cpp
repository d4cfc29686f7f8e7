#include "plottrace.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

// Samples of equal time keep the order in which they came.
bool earlier(double keyA, qint64 orderA, double keyB, qint64 orderB)
{
    return keyA < keyB || (keyA == keyB && orderA < orderB);
}

// Slices cover separate stretches of time, so the last `tail` points of the graph are exactly
// the last slice's. They make way for the points of the slices drawn anew, and `tail` becomes
// the number of those that belong to the last slice.
void replaceTail(QCPGraphDataContainer& data, int& tail, const QVector<QCPGraphData>& closed,
                 const QVector<QCPGraphData>& last)
{
    const int kept = data.size() - tail;
    if (kept <= 0)
        data.clear();
    else
        data.removeAfter((data.constBegin() + (kept - 1))->key);
    for (const QCPGraphData& point : closed)
        data.add(point);
    for (const QCPGraphData& point : last)
        data.add(point);
    tail = last.size();
}

} // namespace

PlotTrace::PlotTrace(QCPGraph* graph) : graph(graph) {}

void PlotTrace::clear()
{
    slices.clear();
    width = FirstSliceWidth;
    order = 0;
    lastSlicePoints = 0;
    keysSeen = valuesSeen = false;
    keyLow = keyHigh = valueLow = valueHigh = 0;
    if (graph)
        graph->data()->clear();
}

qint64 PlotTrace::sliceIndex(double key) const
{
    // Times before the start (a clock set back) go into the first slice.
    const double slot = std::floor(key / width);
    return slot > 0 ? qint64(std::min(slot, MaxSliceIndex)) : 0;
}

PlotTrace::Slice PlotTrace::startSlice(qint64 index, const Sample& s)
{
    Slice slice;
    slice.index = index;
    slice.first = slice.last = slice.low = slice.high = s;
    slice.hasValue = std::isfinite(s.value);
    return slice;
}

void PlotTrace::take(Slice& slice, const Sample& s)
{
    if (earlier(s.key, s.order, slice.first.key, slice.first.order))
        slice.first = s;
    if (earlier(slice.last.key, slice.last.order, s.key, s.order))
        slice.last = s;
    if (!std::isfinite(s.value))
        return;
    if (!slice.hasValue || s.value < slice.low.value)
        slice.low = s;
    if (!slice.hasValue || s.value > slice.high.value)
        slice.high = s;
    slice.hasValue = true;
}

void PlotTrace::merge(Slice& into, const Slice& next)
{
    take(into, next.first);
    take(into, next.last);
    if (next.hasValue) {
        take(into, next.low);
        take(into, next.high);
    }
}

void PlotTrace::noteExtremes(double key, double value)
{
    if (std::isfinite(key)) {
        keyLow = keysSeen ? std::min(keyLow, key) : key;
        keyHigh = keysSeen ? std::max(keyHigh, key) : key;
        keysSeen = true;
    }
    if (std::isfinite(value)) {
        valueLow = valuesSeen ? std::min(valueLow, value) : value;
        valueHigh = valuesSeen ? std::max(valueHigh, value) : value;
        valuesSeen = true;
    }
}

void PlotTrace::append(double key, double value, int maxSlices)
{
    noteExtremes(key, value);
    const Sample s{key, value, order++};
    const qint64 index = sliceIndex(key);
    if (slices.empty() || index > slices.back().index) {
        slices.push_back(startSlice(index, s));
        if (widen(maxSlices))
            redrawAll();
        else
            redrawLastSlices(true);
        return;
    }
    if (index == slices.back().index) {
        take(slices.back(), s);
        redrawLastSlices(false);
        return;
    }
    // A sample earlier than the last slice: only a clock set back gives one.
    auto it = std::lower_bound(slices.begin(), slices.end(), index,
                               [](const Slice& slice, qint64 i) { return slice.index < i; });
    if (it != slices.end() && it->index == index)
        take(*it, s);
    else
        slices.insert(it, startSlice(index, s));
    redrawAll();
}

// Doubles the slice width until the slices from time 0 to the newest fit the room; true when
// the slices were merged.
bool PlotTrace::widen(int maxSlices)
{
    const qint64 room = std::max(1, maxSlices);
    if (slices.back().index < room)
        return false;
    while (slices.back().index >= room) {
        width *= 2;
        std::vector<Slice> halved;
        halved.reserve(slices.size() / 2 + 1);
        for (Slice slice : slices) {
            slice.index /= 2;
            if (!halved.empty() && halved.back().index == slice.index)
                merge(halved.back(), slice);
            else
                halved.push_back(slice);
        }
        slices.swap(halved);
    }
    return true;
}

// The slice's lowest and highest sample, each at its own time and in the order they came; the
// newest slice also ends the line at its newest sample, so that the line shows the current
// value rather than the slice's extreme. A slice without a finite value breaks the line.
QVector<QCPGraphData> PlotTrace::points(const Slice& slice, bool newest)
{
    QVector<QCPGraphData> line;
    auto add = [&line](const Sample& s) { line.append(QCPGraphData(s.key, s.value)); };
    if (!slice.hasValue) {
        add(slice.first);
        if (newest && slice.last.order != slice.first.order)
            add(slice.last);
        return line;
    }
    const bool lowFirst =
        earlier(slice.low.key, slice.low.order, slice.high.key, slice.high.order);
    const Sample& a = lowFirst ? slice.low : slice.high;
    const Sample& b = lowFirst ? slice.high : slice.low;
    add(a);
    if (b.order != a.order)
        add(b);
    if (newest && slice.last.order != a.order && slice.last.order != b.order)
        add(slice.last);
    return line;
}

// The last slice drawn anew, and when it has just opened, the one before it, which no longer
// ends the line.
void PlotTrace::redrawLastSlices(bool sliceOpened)
{
    if (!graph)
        return;
    QVector<QCPGraphData> closed;
    if (sliceOpened && slices.size() > 1)
        closed = points(slices[slices.size() - 2], false);
    replaceTail(*graph->data(), lastSlicePoints, closed, points(slices.back(), true));
}

void PlotTrace::redrawAll()
{
    if (!graph)
        return;
    QVector<QCPGraphData> all;
    for (size_t i = 0; i < slices.size(); ++i) {
        const QVector<QCPGraphData> p = points(slices[i], i + 1 == slices.size());
        all += p;
        lastSlicePoints = p.size();
    }
    graph->data()->set(all, true);
}
