/*
 * Offers the default parameter sets found below dataFolder and hands the chosen paths to the
 * translator. The top-level entries are manufacturers, whose own entries are the models, except
 * for two reserved folders that fill the controller and PAS boxes. Changes in the boxes run slots
 * that refill the models or switch the apply button. After a successful download the tree is read
 * again and the manufacturer and model are selected once more where possible.
 */
#include "defaultimporter.h"

#include "defaultparameterfolder.h"
#include "firmwaredownloader.h"
#include "pasdeviceloader.h"
#include "ui_defaultimporter.h"
#include "xmltranslator.h"

#include <QDir>
#include <QFileInfo>
#include <QLayout>

namespace {

// Each placeholder is the first item of its box, and a box that shows it counts as not chosen. The
// texts are compared, so the lists and the checks must use the same constants.
const QString ManufacturerPlaceholder = QStringLiteral("<Select Manufacturer>");
const QString ModelPlaceholder = QStringLiteral("<Select Model>");
const QString ControllerPlaceholder = QStringLiteral("<Select Controller>");
const QString PasPlaceholder = QStringLiteral("<Select PAS Device>");
// These two folders sit beside the manufacturers' folders and must be kept out of the manufacturer
// list.
const QString ControllerFolder = QStringLiteral("Controller");
const QString PasFolder = QStringLiteral("PAS");

// Refilling changes the box's current index, so the slots connected to that change run during this
// call.
void refill(QComboBox *box, const QStringList &items)
{
    box->clear();
    box->addItems(items);
}

} // namespace

DefaultImporter::DefaultImporter(QWidget *parent, XMLTranslator *translator,
                                 PasDeviceLoader *pasLoader)
    : QDialog(parent),
      form(new Ui_DefaultImporter),
      translator(translator),
      pasLoader(pasLoader)
{
    form->setupUi(this);
    // The pedal-sensor presets are chosen on the main window; this section stays hidden.
    form->pasLabel->hide();
    form->pasInstructions->hide();
    form->pasDialogContainer->hide();
    // The form's size leaves too little height for its wrapped paragraphs at the fonts they
    // are shown in: the dialog opens as tall as its texts need at the form's width.
    ensurePolished();
    layout()->activate();
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > height())
        resize(width(), needed);
    dataFolder = DefaultParameterFolder::current();
    downloader = new FirmwareDownloader(this, false);
    connect(form->cancelButton, &QPushButton::clicked, this, &QDialog::close);
    // The loader is optional: with a null pointer the signal is simply left unconnected.
    if (pasLoader)
        connect(this, &DefaultImporter::dataDownloaded, pasLoader,
                &PasDeviceLoader::refreshPasDeviceList);
    // A missing folder is not created here; the boxes then hold only their placeholders.
    // rescanFolders would create it.
    if (QFileInfo(dataFolder).isDir())
        rescanFolders();
    else
        resetSelections();
}

DefaultImporter::~DefaultImporter()
{
    // Deletes only the form object; the widgets it points to are children of the dialog and go
    // with it.
    delete form;
    // The downloader is also a child of this dialog. Deleting it here takes it off the child list,
    // so it is not deleted twice.
    delete downloader;
}

QStringList DefaultImporter::entryList(const QString &folder) const
{
    // Lists files and folders alike, sorted without regard to case. A folder that does not exist
    // gives an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot,
                                  QDir::Name | QDir::IgnoreCase);
}

// Joins the names below the absolute data folder: no names give the folder itself, while {"PAS",
// "x.xml"} gives the file x.xml in its PAS subfolder.
QString DefaultImporter::pathOf(const QStringList &names) const
{
    QString path = QDir::toNativeSeparators(QDir(dataFolder).absolutePath());
    for (const QString &name : names)
        path += QDir::separator() + name;
    return path;
}

void DefaultImporter::rescanFolders()
{
    QDir().mkpath(dataFolder);
    manufacturerList = QStringList{ManufacturerPlaceholder} + entryList(pathOf({}));
    manufacturerList.removeOne(PasFolder);
    pasList = QStringList{PasPlaceholder} + entryList(pathOf({PasFolder}));
    refill(form->pasBox, pasList);
    manufacturerList.removeOne(ControllerFolder);
    controllerList = QStringList{ControllerPlaceholder} + entryList(pathOf({ControllerFolder}));
    refill(form->controllerBox, controllerList);
    refill(form->manufacturerBox, manufacturerList);
    // The first entry is the placeholder, so the model box ends up with no models until a
    // manufacturer is chosen.
    fillModels(manufacturerList.first());
}

void DefaultImporter::resetSelections()
{
    manufacturerList = QStringList{ManufacturerPlaceholder};
    modelList = QStringList{ModelPlaceholder};
    controllerList = QStringList{ControllerPlaceholder};
    pasList = QStringList{PasPlaceholder};
    refill(form->manufacturerBox, manufacturerList);
    refill(form->modelBox, modelList);
    refill(form->controllerBox, controllerList);
    refill(form->pasBox, pasList);
    form->applyButton->setEnabled(false);
}

void DefaultImporter::fillModels(const QString &manufacturer)
{
    form->modelBox->clear();
    modelList = QStringList{ModelPlaceholder};
    // Only a listed manufacturer names a folder (the placeholder is none).
    if (manufacturer != ManufacturerPlaceholder && !manufacturer.isEmpty())
        modelList += entryList(pathOf({manufacturer}));
    form->modelBox->addItems(modelList);
}

// For the box whose signal is being handled, the signal's text is judged; the others are asked for
// their current text. Passing null for changed asks the box itself. Empty text counts as a choice,
// so a filled box must always contain its placeholder.
bool DefaultImporter::isChoiceMade(const QComboBox *box, const QString &placeholder,
                                   const QComboBox *changed, const QString &text) const
{
    const QString shown = box == changed ? text : box->currentText();
    return !shown.contains(placeholder);
}

void DefaultImporter::updateApplyState(const QComboBox *changed, const QString &text)
{
    // One choice among the three is enough. The manufacturer alone is not, since it names a folder
    // and no parameter set.
    const bool made = isChoiceMade(form->modelBox, ModelPlaceholder, changed, text)
        || isChoiceMade(form->controllerBox, ControllerPlaceholder, changed, text)
        || isChoiceMade(form->pasBox, PasPlaceholder, changed, text);
    form->applyButton->setEnabled(made);
}

void DefaultImporter::on_manufacturerBox_currentIndexChanged(QString text)
{
    fillModels(text);
}

void DefaultImporter::on_modelBox_currentIndexChanged(QString text)
{
    updateApplyState(form->modelBox, text);
}

void DefaultImporter::on_controllerBox_currentIndexChanged(QString text)
{
    updateApplyState(form->controllerBox, text);
}

void DefaultImporter::on_pasBox_currentIndexChanged(QString text)
{
    updateApplyState(form->pasBox, text);
}

void DefaultImporter::on_applyButton_clicked()
{
    // Collects up to three paths, in the order model, controller, PAS, and passes them on in a
    // single call.
    QStringList files;
    if (isChoiceMade(form->modelBox, ModelPlaceholder, nullptr, QString()))
        files << pathOf({form->manufacturerBox->currentText(), form->modelBox->currentText()});
    if (isChoiceMade(form->controllerBox, ControllerPlaceholder, nullptr, QString()))
        files << pathOf({ControllerFolder, form->controllerBox->currentText()});
    if (isChoiceMade(form->pasBox, PasPlaceholder, nullptr, QString()))
        files << pathOf({PasFolder, form->pasBox->currentText()});
    // Downloaded sets may carry level-3 values: the caution follows the imports once.
    translator->importCheckingLevel3(files);
    close();
}

void DefaultImporter::on_downloadButton_clicked()
{
    // reloadBrands removes this connection when the download has succeeded.
    connect(downloader, &FirmwareDownloader::updateSuccess, this, &DefaultImporter::reloadBrands);
    downloader->getFirmwareList();
}

void DefaultImporter::reloadBrands()
{
    disconnect(downloader, &FirmwareDownloader::updateSuccess, this,
               &DefaultImporter::reloadBrands);
    // Read before the rescan, which clears both boxes.
    const QString manufacturer = form->manufacturerBox->currentText();
    const QString model = form->modelBox->currentText();
    rescanFolders();
    // The earlier choice comes back when it is still listed.
    const int m = form->manufacturerBox->findText(manufacturer, Qt::MatchExactly
                                                                     | Qt::MatchCaseSensitive);
    // Index 0 is the placeholder and -1 means not found, so only a positive index is a real entry.
    if (m > 0) {
        // Selecting the manufacturer runs its slot, which fills the model box; only then can the
        // model be looked up.
        form->manufacturerBox->setCurrentIndex(m);
        const int i = form->modelBox->findText(model, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (i > 0)
            form->modelBox->setCurrentIndex(i);
    }
    emit dataDownloaded();
}
