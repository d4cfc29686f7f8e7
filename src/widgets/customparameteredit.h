#pragma once

#include <QDialog>
#include <QList>
#include <QPair>

#include <memory>

class BitVector;
class Corvane;
class DraggableTooltipManager;
class EnumParameter;
class Parameter;

namespace Ui {
class CustomParameterEdit;
}

// A page on which the user collects any parameters, or single bits of bit-vector parameters,
// as editing rows picked from the parameter picker. Read and Save go to the protocol engine
// through the page's signals; Save stays disabled until the device model is validated.
// Hiding or closing the page keeps its rows.
class CustomParameterEdit : public QDialog
{
    Q_OBJECT
public:
    CustomParameterEdit(Corvane *device, QWidget *parent = nullptr);
    ~CustomParameterEdit() override;

    // Escape and the close button: a box's text that no Return, Tab or click took goes with the
    // page, before hiding it would take it.
    void reject() override;

signals:
    void read();
    void write();

public slots:
    void showParameters();
    // Pairs of (address, bit); bit -1 names a whole parameter.
    void addSelectedParameters(QList<QPair<int, int>> addresses);
    void removeParameter(int addr);
    void removeEnumParameter(int addr);
    void removeBitParameter(int addr, int bit);

private:
    void addParameter(Parameter *parameter);
    void addEnumParameter(EnumParameter *parameter);
    void addBitParameter(BitVector *parameter, int bit);
    // Wraps the row with its delete button and puts it at the end of the list.
    QPushButton *insertRow(QWidget *row);
    void updateLegendVisibility();

    std::unique_ptr<Ui::CustomParameterEdit> ui;
    Corvane *device;
    QList<int> parameterAddresses;
    QList<int> enumAddresses;
    QList<QPair<int, int>> bitAddresses;
    DraggableTooltipManager *tooltipManager;
};
