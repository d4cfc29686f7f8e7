/*
 * Fills a combo box with the entries of the PAS folder and hands the chosen one to the translator
 * for import.
 */
#include "pasdeviceloader.h"

#include "defaultparameterfolder.h"
#include "xmltranslator.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>

PasDeviceLoader::PasDeviceLoader(QWidget *parent, QComboBox *box, XMLTranslator *translator)
    : QObject(parent), translator(translator), box(box)
{
    pasFolder = QDir::toNativeSeparators(DefaultParameterFolder::currentAbsolute())
        + QDir::separator() + QStringLiteral("PAS");
    connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PasDeviceLoader::on_PAS_Device_Changed);
    refreshPasDeviceList();
}

PasDeviceLoader::~PasDeviceLoader() = default;

void PasDeviceLoader::refreshPasDeviceList()
{
    if (!QFileInfo(pasFolder).isDir())
        return;
    fileList = QDir(pasFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot,
                                         QDir::Name | QDir::IgnoreCase);
    if (fileList.isEmpty())
        return;
    box->clear();
    // Inserting into the emptied box makes this blank row current, so filling the list selects no
    // preset.
    box->insertItem(0, QStringLiteral(" "));
    for (const QString &name : qAsConst(fileList))
        addPasDevice(name);
}

void PasDeviceLoader::addPasDevice(const QString &name)
{
    // "My_Preset.xml" is shown as "My Preset"; the untouched name travels as item data, because
    // the path cannot be rebuilt from the label.
    QString text = name;
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    text.remove(QStringLiteral(".xml"), Qt::CaseInsensitive);
    box->addItem(text, name);
}

void PasDeviceLoader::on_PAS_Device_Changed(int index)
{
    // Refilling emits this signal too: -1 from clear(), 0 for the blank row. Neither may start an
    // import.
    if (index < 1)
        return;
    const QString name = box->currentData().toString();
    // A preset may carry level-3 values: the caution follows the import.
    translator->importCheckingLevel3({pasFolder + QDir::separator() + name});
}
