#pragma once

#include <QLocale>
#include <QString>

// A number as the window draws it beside its boxes, on the graphs' axes and in the charts:
// with the decimal mark of the locale the boxes write in, and, as the boxes, no group mark.
namespace NumberText {

inline QLocale locale()
{
    QLocale written;
    written.setNumberOptions(written.numberOptions() | QLocale::OmitGroupSeparator);
    return written;
}

// In a fixed number of decimals.
inline QString fixed(double value, int decimals)
{
    return locale().toString(value, 'f', decimals);
}

// In as few digits as show it, up to six.
inline QString shortest(double value)
{
    return locale().toString(value, 'g', 6);
}

} // namespace NumberText
