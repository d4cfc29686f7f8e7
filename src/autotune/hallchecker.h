#pragma once

#include <QObject>
#include <QString>

class Corvane;

// Judges the hall sector table that the spinning autotune measures (440..447, one register
// per hall code), words hall wiring faults, and keeps the results the wizard shows.
class HallChecker : public QObject
{
    Q_OBJECT
public:
    HallChecker(QObject *parent, Corvane *device);

    bool hasInvalidPattern() const;
    // Sectors of hall codes 1..6 pairwise different; codes marked as never seen do not count.
    bool sectorsDistinct() const;
    // Gives the missing sector to one of two codes that show the same sector (80 + code).
    void repairSectorTable();
    QString hallFaultDescription() const;

    double hallOffset() const { return offset; }
    void setHallOffset(double degrees) { offset = degrees; }
    QString statusText() const { return status; }
    void setStatusText(const QString &text) { status = text; }
    QString warningText() const { return warning; }
    void setWarningText(const QString &text) { warning = text; }
    bool hasHallError() const { return hallError; }
    void setHallError(bool error) { hallError = error; }

private:
    int sectorOf(int code) const;
    double valueOf(int code) const;

    Corvane *device;
    bool hallError = false;
    double offset = 0;
    QString warning;
    QString status;
};
