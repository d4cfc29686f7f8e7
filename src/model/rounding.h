#pragma once

#include <cmath>
#include <limits>

// Conversions of display values round halves toward positive infinity
// (2.5 -> 3, -2.5 -> -2, -2.6 -> -3). The value is held inside the int range
// in double arithmetic first, so a huge input clamps instead of wrapping.
inline int clampToInt(double y)
{
    if (std::isnan(y))
        return 0;
    constexpr double lo = double(std::numeric_limits<int>::min()) + 1.0;
    constexpr double hi = double(std::numeric_limits<int>::max());
    if (y < lo)
        y = lo;
    if (y > hi)
        y = hi;
    return int(y);
}

inline int roundHalfUp(double y)
{
    if (std::isnan(y))
        return 0;
    constexpr double lo = double(std::numeric_limits<int>::min()) + 1.0;
    constexpr double hi = double(std::numeric_limits<int>::max());
    if (y >= hi)
        return std::numeric_limits<int>::max();
    if (y <= lo)
        return std::numeric_limits<int>::min() + 1;
    if (y >= 0)
        return clampToInt(y + 0.5);
    const int t = clampToInt(y - 1);
    return clampToInt(y - t + 0.5) + t;
}
