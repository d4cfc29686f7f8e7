/*
 * Declares a dialog whose state lives in its combo boxes and in the lists that fill them. The
 * constructor reads the data folder once, the box slots react to each choice, and reloadBrands
 * reads the folder again after a download.
 */
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class FirmwareDownloader;
class PasDeviceLoader;
class QComboBox;
class Ui_DefaultImporter;
class XMLTranslator;

// The "Load Defaults" dialog: applies the downloaded default parameter sets of a motor model
// and of a controller configuration, and downloads the latest sets on request.
class DefaultImporter : public QDialog
{
    Q_OBJECT
public:
    // The translator is used without a null check when the choices are applied, so it must be
    // valid and outlive the dialog; pasLoader may be null.
    DefaultImporter(QWidget *parent, XMLTranslator *translator, PasDeviceLoader *pasLoader);
    ~DefaultImporter() override;

    // The dialog keeps ownership, so the pointer is valid only as long as the dialog exists.
    FirmwareDownloader *getDownloader() const { return downloader; }

signals:
    void dataDownloaded();

public slots:
    // Slots named on_widget_signal are connected by name in setupUi, so renaming one breaks its
    // connection without a compile error.
    void on_manufacturerBox_currentIndexChanged(QString text);
    void on_applyButton_clicked();
    void on_downloadButton_clicked();
    void reloadBrands();
    void on_modelBox_currentIndexChanged(QString text);
    void on_controllerBox_currentIndexChanged(QString text);
    void on_pasBox_currentIndexChanged(QString text);

private:
    void rescanFolders();
    void resetSelections();
    void fillModels(const QString &manufacturer);
    void updateApplyState(const QComboBox *changed, const QString &text);
    bool isChoiceMade(const QComboBox *box, const QString &placeholder,
                      const QComboBox *changed, const QString &text) const;
    QStringList entryList(const QString &folder) const;
    QString pathOf(const QStringList &names) const;

    Ui_DefaultImporter *form;
    QString dataFolder;
    QStringList manufacturerList;
    QStringList modelList;
    QStringList controllerList;
    FirmwareDownloader *downloader;
    XMLTranslator *translator;
    PasDeviceLoader *pasLoader;
    QStringList pasList;
};
