#include "commtimeoutadjust.h"

#include "corvane.h"
#include "corvanecom.h"
#include "parameter.h"
#include "spinboxtyping.h"
#include "ui_commtimeoutadjust.h"
#include "uiseam.h"
#include "wholefile.h"

#include <QDir>
#include <QSettings>

#include <cstdlib>
#include <memory>

namespace {

constexpr int ControllerBaudRegister = 4;

// Written at once, so that the settings file is replaced whole or not at all: a cut file
// would lose every setting behind the cut. Where the file keeps what it held, the preferences
// apply now but not at the next start, and the user is told why.
void keepSettings(QSettings *settings, const QVariantMap &values, QWidget *parent)
{
    QString why;
    const auto change = [&values](QSettings &s) {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            s.setValue(it.key(), it.value());
    };
    if (WholeFile::storeSettings(*settings, change, &why))
        return;
    UiSeam::warning(parent, QStringLiteral("Settings Error"),
                    QStringLiteral("The communication preferences could not be written to "
                                   "\"%1\": %2. They apply until the program is closed.")
                        .arg(QDir::toNativeSeparators(settings->fileName()), why));
}

void keepSetting(QSettings *settings, const char *key, int value, QWidget *parent)
{
    keepSettings(settings, {{QLatin1String(key), value}}, parent);
}

// The program may switch its own speed only once the controller has stored its
// new speed: before that the controller would no longer hear it. The write of
// register 4 is known by its reply, which confirms the new value in the model.
void switchSpeedAfterControllerWrite(CorvaneCom *com, Corvane *device, QSettings *settings,
                                     int speed, int controllerRaw)
{
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    auto finish = [connections] {
        for (const auto &c : qAsConst(*connections))
            QObject::disconnect(c);
    };
    auto written = [device, controllerRaw] {
        return device->getConfirmedValues().value(ControllerBaudRegister) == controllerRaw;
    };
    // A write ends with comSuccess once its flash save is confirmed (or at once
    // while a test log is open); an earlier sequence's end does not count.
    *connections << QObject::connect(com, &CorvaneCom::comSuccess, com,
                                     [com, settings, speed, finish, written] {
                                         if (!written())
                                             return;
                                         finish();
                                         if (com->setBaudRate(speed) && settings)
                                             keepSetting(settings, "commBaudrate", speed,
                                                         nullptr);
                                     });
    // A failure empties the queues: the write is gone, the speed stays.
    *connections << QObject::connect(com, &CorvaneCom::comError, com, finish);
    *connections << QObject::connect(com, &CorvaneCom::motorRunning, com, [finish, written] {
        if (written())
            finish();
    });
}

} // namespace

QString baudRateLabel(int value)
{
    return QString::number(value) + QStringLiteral(" bit/s");
}

CommTimeoutAdjust::CommTimeoutAdjust(CorvaneCom *com, Corvane *device,
                                     SerialPortListener *watcher, QSettings *settings,
                                     QWidget *parent)
    : QDialog(parent), ui(new Ui::CommTimeoutAdjust), com(com), device(device), settings(settings)
{
    Q_UNUSED(watcher)
    ui->setupUi(this);
    baudParameter = device->getParameter(ControllerBaudRegister);

    ui->timeBox->setMaximum(MaxTimeout);
    ui->timeBox->setValue(com->getTimeout());
    ui->timeBox->setSuffix(QStringLiteral(" ms"));
    // Read as every box reads a typed number: a point or a comma in this whole number is no
    // thousands separator, and the text is refused whole. The typed value is taken at the
    // edit's end, so that a refused text gives back the value the box had before it.
    ui->timeBox->setKeyboardTracking(false);
    readAsWritten(ui->timeBox);

    for (int speed : suiteSpeeds())
        ui->baudbox->addItem(baudRateLabel(speed), speed);
    const int current = com->getBaudRate();
    int suiteIndex = ui->baudbox->findText(baudRateLabel(current));
    if (suiteIndex < 0) {
        // A speed from an older or hand-edited settings file stays what it is.
        ui->baudbox->addItem(baudRateLabel(current), current);
        suiteIndex = ui->baudbox->count() - 1;
    }
    ui->baudbox->setCurrentIndex(suiteIndex);

    if (const QMap<int, QString> *names = baudParameter->getEnumDefs()) {
        for (auto it = names->cbegin(); it != names->cend(); ++it)
            ui->device_baud_box->addItem(it.value() + QStringLiteral(" bit/s"), it.key());
    }
    initialDeviceRaw = baudParameter->getRawValue();
    initialDeviceBaudIndex = ui->device_baud_box->findData(int(baudParameter->getValue()));
    ui->device_baud_box->setCurrentIndex(initialDeviceBaudIndex);

    connect(ui->device_baud_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CommTimeoutAdjust::setBaud);
    connect(baudParameter, &Parameter::displayChanged, this, &CommTimeoutAdjust::setBaudDisplay);
    connect(ui->baudbox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CommTimeoutAdjust::validate);
    validate();
    connect(this, &QDialog::accepted, this, &CommTimeoutAdjust::okPressed);
    connect(this, &QDialog::rejected, this, &CommTimeoutAdjust::cancelPressed);
}

CommTimeoutAdjust::~CommTimeoutAdjust()
{
    delete ui;
}

QList<int> CommTimeoutAdjust::suiteSpeeds()
{
    return {1200, 9600, 19200, 38400, 57600, 115200};
}

int CommTimeoutAdjust::minimumTimeout(int speed)
{
    int m = std::abs(5120000 / speed + 1);
    if (m % 10 != 0)
        m += 10 - m % 10;
    return m;
}

int CommTimeoutAdjust::defaultTimeout(int speed)
{
    return qMax(DefaultTimeout, minimumTimeout(speed));
}

QString CommTimeoutAdjust::speedRefusal(int speed)
{
    const QList<int> speeds = suiteSpeeds();
    if (speeds.contains(speed))
        return QString();
    QStringList offered;
    for (int s : speeds)
        offered << QString::number(s);
    return QStringLiteral("is none of the speeds File, Preferences offers (%1 bit/s)")
        .arg(offered.join(QStringLiteral(", ")));
}

void CommTimeoutAdjust::validate()
{
    const int b = ui->baudbox->currentData().toInt();
    if (b <= 0)
        return;
    ui->timeBox->setMinimum(minimumTimeout(b));
}

void CommTimeoutAdjust::setBaud(int index)
{
    // No item selected means no speed: nothing to put into register 4.
    if (index < 0)
        return;
    const double v = ui->device_baud_box->itemData(index).toInt();
    baudParameter->setValue(v);
    emit baudParameter->valueChanged();
    emit baudParameter->displayChanged(v);
}

void CommTimeoutAdjust::setBaudDisplay(double value)
{
    ui->device_baud_box->setCurrentIndex(ui->device_baud_box->findData(int(value)));
}

void CommTimeoutAdjust::okPressed()
{
    const int timeout = ui->timeBox->value();
    com->setBaseTimeout(timeout);
    QVariantMap kept{{QStringLiteral("commTimeout"), timeout}};

    const int speed = ui->baudbox->currentData().toInt();
    const bool suiteChanged = speed != com->getBaudRate();
    const bool deviceChanged = ui->device_baud_box->currentIndex() != initialDeviceBaudIndex;
    // The controller hears only the speed it runs at now: its new speed is written and saved
    // first, and the program moves over after that.
    const bool controllerFirst = deviceChanged && ui->device_baud_box->currentIndex() >= 0;

    if (suiteChanged && !controllerFirst && com->setBaudRate(speed))
        kept.insert(QStringLiteral("commBaudrate"), speed);
    // Both keys in one write, so that one failure is told once.
    if (settings)
        keepSettings(settings, kept, parentWidget());

    if (controllerFirst) {
        if (suiteChanged)
            switchSpeedAfterControllerWrite(com, device, settings, speed,
                                            baudParameter->getRawValue());
        com->oneWrite(ControllerBaudRegister, 1);
    }
}

void CommTimeoutAdjust::cancelPressed()
{
    ui->device_baud_box->setCurrentIndex(initialDeviceBaudIndex);
    // With no item to go back to, the value held at opening is put back directly.
    if (initialDeviceBaudIndex < 0 && baudParameter->getRawValue() != initialDeviceRaw)
        baudParameter->setRawValue(initialDeviceRaw);
}
