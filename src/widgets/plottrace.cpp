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
    slice.first = slice.low = slice.high = s;
    slice.hasValue = std::isfinite(s.value);
    return slice;
}

void PlotTrace::take(Slice& slice, const Sample& s)
{
    if (earlier(s.key, s.order, slice.first.key, slice.first.order))
        slice.first = s;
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
        lastSlicePoints = 0; // nothing drawn of the new slice yet
        if (widen(maxSlices))
            redrawAll();
        else
            redrawLastSlice();
        return;
    }
    if (index == slices.back().index) {
        take(slices.back(), s);
        redrawLastSlice();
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

// Puts the slice into the graph: its lowest and its highest sample, at their two times. Of the
// two values the one nearer to where the line comes from is drawn first, so that a stretch the
// samples fill densely costs one stroke a slice, not a zigzag across it; a slice holds at most
// a few pixels, so the swap inside it does not show.
int PlotTrace::drawSlice(const Slice& slice, const double* lineAt)
{
    QSharedPointer<QCPGraphDataContainer> data = graph->data();
    if (!slice.hasValue || slice.low.order == slice.high.order) {
        const Sample& s = slice.hasValue ? slice.low : slice.first;
        data->add(QCPGraphData(s.key, s.value));
        return 1;
    }
    const bool lowEarlier =
        earlier(slice.low.key, slice.low.order, slice.high.key, slice.high.order);
    bool lowFirst = lowEarlier;
    if (lineAt)
        lowFirst = std::abs(*lineAt - slice.low.value) <= std::abs(*lineAt - slice.high.value);
    const double firstKey = lowEarlier ? slice.low.key : slice.high.key;
    const double secondKey = lowEarlier ? slice.high.key : slice.low.key;
    data->add(QCPGraphData(firstKey, lowFirst ? slice.low.value : slice.high.value));
    data->add(QCPGraphData(secondKey, lowFirst ? slice.high.value : slice.low.value));
    return 2;
}

void PlotTrace::redrawLastSlice()
{
    if (!graph)
        return;
    // Slices cover separate stretches of time, so the points after the one before the last
    // slice's are exactly the last slice's.
    QSharedPointer<QCPGraphDataContainer> data = graph->data();
    const int kept = data->size() - lastSlicePoints;
    if (kept <= 0) {
        data->clear();
        lastSlicePoints = drawSlice(slices.back(), nullptr);
        return;
    }
    const QCPGraphData before = *data->at(kept - 1);
    data->removeAfter(before.key);
    lastSlicePoints = drawSlice(slices.back(), &before.value);
}

void PlotTrace::redrawAll()
{
    if (!graph)
        return;
    QSharedPointer<QCPGraphDataContainer> data = graph->data();
    data->clear();
    for (const Slice& slice : slices) {
        const double lineAt = data->isEmpty() ? 0 : (data->constEnd() - 1)->value;
        lastSlicePoints = drawSlice(slice, data->isEmpty() ? nullptr : &lineAt);
    }
}
