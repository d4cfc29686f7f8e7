#pragma once

#include <QObject>
#include <QString>

class QDoubleSpinBox;

// Couples two spin boxes of the parameter rows: whenever either value changes, the target's
// suffix shows a quantity derived from both (the torque a current limit gives with the motor's
// speed constant, an assist level's power or its multiplier of the torque-sensor gain).
// No value and no parameter is ever changed; only the target's suffix text is rewritten.
class SpinBoxWrapper : public QObject
{
    Q_OBJECT
public:
    enum Type { Torque = 0, Multiplier = 1, Power = 2 };

    // Any type other than the three above couples nothing and leaves the suffix alone.
    SpinBoxWrapper(QDoubleSpinBox* source, QDoubleSpinBox* target, int type);

    // Switches mode and source box; the current type again changes nothing, not even the source.
    void setWrapperType(int type, QDoubleSpinBox* source);

    int getWrapperType() const { return wrapperType; }
    QDoubleSpinBox* getSource() const { return source; }

    // Turns a current in amperes and a speed constant in rpm per volt into newton-metres.
    static constexpr double TorqueConstant = 9.554140127388534;

public slots:
    void spinBoxUpdateTorque();
    void spinBoxUpdateMultiplier();
    void spinBoxUpdatePower();

private:
    using UpdateSlot = void (SpinBoxWrapper::*)();
    static UpdateSlot slotFor(int type);
    void connectMode();
    void disconnectMode();
    void update(QString (SpinBoxWrapper::*suffix)(double, double) const);
    QString torqueSuffix(double t, double s) const;
    QString multiplierSuffix(double t, double s) const;
    QString powerSuffix(double t, double s) const;

    QDoubleSpinBox* source;
    QDoubleSpinBox* target;
    QString savedSuffix;
    int wrapperType;
};
