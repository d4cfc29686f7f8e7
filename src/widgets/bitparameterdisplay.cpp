#include "bitparameterdisplay.h"
#include "ui_bitparameterdisplay.h"

#include "bitvector.h"
#include "parametermarks.h"

#include <QSignalBlocker>

BitParameterDisplay::BitParameterDisplay(BitVector *parameter, int bit, QWidget *parent)
    : QWidget(parent), ui(new Ui::BitParameterDisplay), parameter(parameter), bit(bit)
{
    ui->setupUi(this);
    ui->value->setEnabled(parameter->isWritable());
    ui->value->setChecked(parameter->getBit(bit));

    connect(ui->value, &QCheckBox::stateChanged, this, &BitParameterDisplay::setValue);
    connect(parameter, &Parameter::displayChanged, this, &BitParameterDisplay::setDisplay);

    const QMap<int, QString> *bitNames = parameter->getBitDefs();
    const QString bitName = bitNames ? bitNames->value(bit) : QString();
    const QString text = parameter->getName() + QLatin1Char('[')
        + QStringLiteral("%1").arg(bit, 2, 10, QLatin1Char('0')) + QStringLiteral("]: ")
        + bitName;
    ui->name->setText(ParameterMarks::marks(parameter) + text);
    ui->addr->setText(QStringLiteral("Addr: ") + QString::number(parameter->getAddress()));
}

BitParameterDisplay::~BitParameterDisplay() = default;

void BitParameterDisplay::setValue(int value)
{
    if (value == Qt::Checked)
        parameter->setBit(bit);
    else if (value == Qt::Unchecked)
        parameter->clearBit(bit);
    if (value == Qt::Checked || value == Qt::Unchecked)
        parameter->tellUserGesture();
    // Every listener of the register follows the click, also when the bit did not change,
    // and the device model sees the change.
    emit parameter->valueChanged();
    emit parameter->displayChanged(parameter->getValue());
}

void BitParameterDisplay::setDisplay(double)
{
    // Showing the register's state is no click: it must not write the bit back.
    const QSignalBlocker blocker(ui->value);
    ui->value->setChecked(parameter->getBit(bit));
}
