#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QComboBox;
class QWidget;
class XMLTranslator;

// Fills the main window's pedal-sensor list from the "PAS" folder of the default-parameter
// data folder and imports the preset the user picks.
class PasDeviceLoader : public QObject
{
    Q_OBJECT
public:
    PasDeviceLoader(QWidget *parent, QComboBox *box, XMLTranslator *translator);
    ~PasDeviceLoader() override;

    QString getPasFolder() const { return pasFolder; }

public slots:
    void refreshPasDeviceList();
    void on_PAS_Device_Changed(int index);

private:
    void addPasDevice(const QString &name);

    QString pasFolder;
    XMLTranslator *translator;
    QComboBox *box;
    QStringList fileList;
};
