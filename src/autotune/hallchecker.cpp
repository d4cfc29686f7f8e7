/*
 * Reads the measured sector of each hall code from the device's parameters at every call, so the
 * answers follow whatever those hold at that moment. Two checks judge the table and one method
 * words wiring faults, all without changing it. The repair reads the same measured entries but
 * writes its correction into the separate sector table in use, so the checks give the same answer
 * after it.
 */
#include "hallchecker.h"

#include "autotuneregisters.h"
#include "corvane.h"
#include "parameter.h"

#include <QMap>
#include <QVector>

#include <algorithm>

using namespace AutotuneRegister;

namespace {

// The % operator keeps the sign of its left side, so sector 0 minus 1 needs the added 6 to become
// 5.
int mod6(int x)
{
    return ((x % 6) + 6) % 6;
}

} // namespace

HallChecker::HallChecker(QObject *parent, Corvane *device) : QObject(parent), device(device) {}

double HallChecker::valueOf(int code) const
{
    return device->getParameter(AutotunedHallSector + code)->getValue();
}

int HallChecker::sectorOf(int code) const
{
    return int(valueOf(code));
}

bool HallChecker::hasInvalidPattern() const
{
    int markers = 0;
    QVector<int> sectors;
    for (int code = 0; code < HallCodes; ++code) {
        const int s = sectorOf(code);
        if (s == HallMarker)
            ++markers;
        else
            sectors.append(s);
    }
    // Three sensors give eight codes for six sectors, so exactly two must be marked; which two is
    // not checked here.
    if (markers != 2)
        return true;
    // Once sorted, six sectors must read 0 to 5, so a repeat, a gap or an out-of-range value shows
    // as a mismatch.
    std::sort(sectors.begin(), sectors.end());
    for (int i = 0; i < sectors.size(); ++i) {
        if (sectors.at(i) != i)
            return true;
    }
    return false;
}

// A table with only markers passes as well.
bool HallChecker::sectorsDistinct() const
{
    QVector<int> seen;
    for (int code = 1; code <= 6; ++code) {
        const int s = sectorOf(code);
        // A code that never occurred has no sector to repeat.
        if (s == HallMarker)
            continue;
        if (seen.contains(s))
            return false;
        seen.append(s);
    }
    return true;
}

void HallChecker::repairSectorTable()
{
    QMap<int, int> firstCode; // sector -> first code that showed it
    int repeated = -1;
    int repeatingCode = -1;
    for (int code = 1; code <= 6; ++code) {
        const int s = sectorOf(code);
        // The marker is no sector: a table whose only repeat is the marker needs no repair.
        if (s == HallMarker)
            continue;
        if (firstCode.contains(s)) {
            // A later repeat replaces an earlier one, so one call changes at most one entry.
            repeated = s;
            repeatingCode = code;
        } else {
            firstCode.insert(s, code);
        }
    }
    if (repeatingCode < 0)
        return;

    // The missing sector lies beside the repeated one, and the neighbour is the sector on its far
    // side.
    int missing;
    int neighbour;
    if (firstCode.contains(mod6(repeated + 1))) {
        missing = mod6(repeated - 1);
        neighbour = mod6(repeated + 4);
    } else {
        missing = mod6(repeated + 1);
        neighbour = mod6(repeated + 2);
    }
    // Codes of adjoining sectors differ in one bit. If codes 1, 2, 3 show 0, 2, 2 and sector 3 was
    // seen, sector 1 is missing and its neighbour 0 has code 1; 1 ^ 3 = 2 is a single bit, so code
    // 3 gets sector 1.
    const int x = firstCode.value(neighbour, 0) ^ repeatingCode;
    const bool adjacent = x != 0 && (x & (x - 1)) == 0;
    const int code = adjacent ? repeatingCode : firstCode.value(repeated);
    device->getParameter(HallSectorTable + code)->setValue(missing);
}

QString HallChecker::hallFaultDescription() const
{
    // A bit left in andMask was set in every seen code; one absent from orMask was set in none.
    int andMask = 7;
    int orMask = 0;
    for (int code = 0; code < HallCodes; ++code) {
        if (valueOf(code) != HallMarker) {
            andMask &= code;
            orMask |= code;
        }
    }
    if (andMask == 7 || orMask == 0)
        return QStringLiteral("No valid hall signals. Maybe the hall cable is disconnected.\n");

    QString text;
    if (!(orMask & 1))
        text += QStringLiteral("Green hall faulty (high - disconnected or shorted to Hall V+?)\n");
    if (!(orMask & 2))
        text += QStringLiteral(
            "Yellow hall faulty (high - disconnected or shorted to Hall V+?)\n");
    if (!(orMask & 4))
        text += QStringLiteral("Blue hall faulty (high - disconnected or shorted to Hall V+?)\n");
    if (andMask & 1)
        text += QStringLiteral("Green hall faulty (low - shorted to ground?)\n");
    if (andMask & 2)
        text += QStringLiteral("Yellow hall faulty (low - shorted to ground?)\n");
    if (andMask & 4)
        text += QStringLiteral("Blue hall faulty (low - shorted to ground?)\n");
    if (text.isEmpty()) {
        text = QStringLiteral("Invalid hall pattern detected. Sensors may be shorted together, or "
                              "have connection issues.\n");
    }
    return text;
}
