#include "enumparameterdisplay.h"
#include "ui_enumparameterdisplay.h"

#include "enumparameter.h"
#include "parametermarks.h"

#include <QListView>
#include <QSignalBlocker>

#include <cmath>

EnumParameterDisplay::EnumParameterDisplay(EnumParameter *parameter, QWidget *parent)
    : QWidget(parent), ui(new Ui::EnumParameterDisplay), parameter(parameter)
{
    ui->setupUi(this);
    QComboBox *box = ui->value;
    box->setView(new QListView(box));
    if (const QMap<int, QString> *names = parameter->getEnumDefs()) {
        for (auto it = names->cbegin(); it != names->cend(); ++it) {
            box->addItem(QLatin1Char('[') + QString::number(it.key()) + QLatin1Char(']')
                             + it.value(),
                         it.key());
        }
    }
    // Long texts are not cut in the open list.
    box->view()->setMinimumWidth(box->view()->sizeHintForColumn(0));
    box->setEnabled(parameter->isWritable());
    setDisplay(parameter->getValue());

    connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &EnumParameterDisplay::setValue);
    connect(parameter, &Parameter::displayChanged, this, &EnumParameterDisplay::setDisplay);

    ui->name->setText(ParameterMarks::marks(parameter) + parameter->getName());
    ui->addr->setText(QStringLiteral("Addr: ") + QString::number(parameter->getAddress()));
}

EnumParameterDisplay::~EnumParameterDisplay() = default;

void EnumParameterDisplay::setDisplay(double value)
{
    int index = -1;
    if (std::isfinite(value) && std::fabs(value) < 2147483648.0)
        index = ui->value->findData(int(std::trunc(value)), Qt::UserRole, Qt::MatchExactly);
    // Showing the parameter's value is no choice of the user: with no item for the value the
    // list shows no selection, and neither that nor a match may be written back.
    const QSignalBlocker blocker(ui->value);
    ui->value->setCurrentIndex(index);
}

void EnumParameterDisplay::setValue(int index)
{
    if (index < 0)
        return;
    const int key = ui->value->itemData(index).toInt();
    parameter->setDisplayValue(key);
    parameter->tellUserGesture();
    // Listeners are told the value the parameter now holds: a key it refused must not stay
    // selected as if it had been taken.
    emit parameter->valueChanged();
    emit parameter->displayChanged(parameter->getValue());
}
