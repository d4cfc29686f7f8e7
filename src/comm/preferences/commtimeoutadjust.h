#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class CorvaneCom;
class Corvane;
class Parameter;
class QSettings;
class SerialPortListener;

namespace Ui {
class CommTimeoutAdjust;
}

QString baudRateLabel(int value);

// "Communication Preferences": the reply time-out, the program's own serial speed
// and the controller's speed (register 4, effective after a power cycle).
class CommTimeoutAdjust : public QDialog
{
    Q_OBJECT
public:
    CommTimeoutAdjust(CorvaneCom *com, Corvane *device, SerialPortListener *watcher,
                      QSettings *settings, QWidget *parent = nullptr);
    ~CommTimeoutAdjust() override;

    // The time-out box stops here: eight times it must still fit the reply timer.
    static constexpr int MaxTimeout = 60000;
    // The speeds offered for the program's own side of the line, slowest first.
    static QList<int> suiteSpeeds();
    // The shortest time-out the dialog takes at that speed (bit/s): the longest reply must fit.
    static int minimumTimeout(int speed);
    // The engine's own reply time-out.
    static constexpr int DefaultTimeout = 100;
    // The time-out a speed runs on where none is chosen: the engine's own, or the speed's
    // shortest where that is longer. Every way of naming a speed starts its replies on it.
    static int defaultTimeout(int speed);
    // Why the program does not run at that speed: it is none of those the dialog offers (the
    // controller's own speeds); empty when it is one of them.
    static QString speedRefusal(int speed);

public slots:
    void okPressed();
    void cancelPressed();
    void validate();
    void setBaud(int index);
    void setBaudDisplay(double value);

private:
    Ui::CommTimeoutAdjust *ui;
    CorvaneCom *com;
    Corvane *device;
    Parameter *baudParameter;
    int initialDeviceBaudIndex = -1;
    int initialDeviceRaw = 0;
    QSettings *settings;
};
