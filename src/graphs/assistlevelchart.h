#pragma once

#include <QObject>

class Corvane;
class QGridLayout;
class QLabel;
class QWidget;

// The table of the nine assist levels: display range, speed limit, power at
// low and at high pedal cadence, torque multiplier and largest motor torque,
// computed from the low, middle and high settings in quarter steps. It fills
// an empty grid of the form and recomputes whenever a setting is set.
class AssistLevelChart : public QObject
{
    Q_OBJECT
public:
    AssistLevelChart(QObject *parent, QWidget *container, Corvane *device);
    ~AssistLevelChart() override;

    void setNumAssistLevels(int count);
    void setTorqueMode(bool torque);
    void updateChart();
    void updateHighRpmHeader();

    void setCell(double value, int row, int column, int decimals);
    void setRowHidden(int row, bool hidden);
    void hideColumn(int column);
    void showColumn(int column);
    static double interpolateLevel(int index, double low, double mid, double high);

    QLabel *cell(int row, int column) const;
    int getNumAssistLevels() const { return numAssistLevels; }
    bool isTorqueMode() const { return torqueMode; }

private:
    double value(int address) const;

    QWidget *container;
    Corvane *device;
    QGridLayout *grid = nullptr;
    bool torqueMode = false;
    int numAssistLevels = 9;
};
