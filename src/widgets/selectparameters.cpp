/*
 * Fills a list with named parameters and bits, lets the user narrow and reorder it, and emits the
 * chosen rows as pairs. The constructor wires the widgets and fills the list in name order; a
 * change of order empties and rebuilds it, then runs the search again, because new rows start out
 * visible. A double-click, the done button and Return on a single match each emit once and then
 * close, while cancel closes without emitting. sortedByName must match the rows on show, since
 * both sort slots rely on it to skip a needless rebuild.
 */
#include "selectparameters.h"
#include "ui_selectparameters.h"

#include "corvane.h"
#include "parametermarks.h"
#include "parametername.h"

#include <QKeyEvent>
#include <QMap>

SelectParameters::SelectParameters(Corvane *device, QWidget *parent)
    : QDialog(parent), ui(new Ui::SelectParameters), device(device)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);

    connect(ui->cancel, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->done, &QPushButton::clicked, this, &SelectParameters::signalParametersAndClose);
    connect(ui->sort_name, &QPushButton::clicked, this, &SelectParameters::sort_by_name);
    connect(ui->sort_address, &QPushButton::clicked, this, &SelectParameters::sort_by_address);
    // Only the user's typing searches, not text the program sets.
    connect(ui->search_params, &QLineEdit::textEdited, this, &SelectParameters::searchParameters);
    // Key presses in the field pass through eventFilter before the field itself sees them.
    ui->search_params->installEventFilter(this);
    connect(ui->paramList, &QListWidget::itemDoubleClicked, this,
            &SelectParameters::parameterDoubleClicked);

    fillByName();
}

SelectParameters::~SelectParameters() = default;

void SelectParameters::fillByName()
{
    const QMap<QString, QPair<int, int>> names = device->getParameterNameMap();
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        const int address = it.value().first;
        const QString text = ParameterMarks::marks(device->getParameter(address)) + it.key()
            + QStringLiteral(", Addr: ") + QString::number(address);
        new ParameterName(text, address, it.value().second, ui->paramList);
    }
    sortedByName = true;
}

void SelectParameters::sort_by_name()
{
    if (sortedByName)
        return;
    // Deletes the rows, so a selection made in the other order is lost.
    ui->paramList->clear();
    fillByName();
    searchParameters(ui->search_params->text());
}

void SelectParameters::sort_by_address()
{
    if (!sortedByName)
        return;
    ui->paramList->clear();
    const QMap<QString, QPair<int, int>> names = device->getParameterNameMap();
    // Swapping key and value lets the map sort by address, then by bit: bit -1 puts a whole
    // parameter ahead of its bits, as in (12, -1), (12, 0), (12, 3), (15, -1).
    QMap<QPair<int, int>, QString> byAddress;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        byAddress.insert(it.value(), it.key());
    for (auto it = byAddress.cbegin(); it != byAddress.cend(); ++it) {
        const int address = it.key().first;
        const QString text = QString::number(address)
            + ParameterMarks::marks(device->getParameter(address)) + QLatin1Char('\t')
            + it.value();
        new ParameterName(text, address, it.key().second, ui->paramList);
    }
    sortedByName = false;
    searchParameters(ui->search_params->text());
}

// What matches depends on the order, as the row texts differ: for address 12, "addr: 12" fits
// "Name, Addr: 12" but not "12", a tab and "Name". A search for "12" fits both, and address 120
// too.
void SelectParameters::searchParameters(QString text)
{
    const bool filter = text.size() >= 2;
    for (int i = 0; i < ui->paramList->count(); ++i) {
        QListWidgetItem *item = ui->paramList->item(i);
        // Hiding keeps the selection: a hidden entry that was selected is still added.
        item->setHidden(filter && !item->text().contains(text, Qt::CaseInsensitive));
    }
}

// Reports this entry alone, whatever else is selected.
void SelectParameters::parameterDoubleClicked(QListWidgetItem *item)
{
    const auto *entry = dynamic_cast<ParameterName *>(item);
    if (!entry)
        return;
    emit selectedParameters({qMakePair(entry->getAddress(), entry->getBit())});
    close();
}

void SelectParameters::signalParametersAndClose()
{
    // With nothing selected, an empty list is still emitted.
    QList<QPair<int, int>> chosen;
    const QList<QListWidgetItem *> items = ui->paramList->selectedItems();
    for (QListWidgetItem *item : items) {
        if (const auto *entry = dynamic_cast<ParameterName *>(item))
            chosen << qMakePair(entry->getAddress(), entry->getBit());
    }
    emit selectedParameters(chosen);
    close();
}

// Null when no row is shown or more than one is; the second visible row ends the scan.
QListWidgetItem *SelectParameters::onlyShownEntry() const
{
    QListWidgetItem *only = nullptr;
    for (int i = 0; i < ui->paramList->count(); ++i) {
        QListWidgetItem *item = ui->paramList->item(i);
        if (item->isHidden())
            continue;
        if (only)
            return nullptr;
        only = item;
    }
    return only;
}

bool SelectParameters::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != ui->search_params || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // Enter on the keypad carries KeypadModifier; dropping it lets that key count as unmodified.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Down && modifiers == Qt::NoModifier) {
        // Into the list, on its first entry shown, as a click there would take it.
        for (int i = 0; i < ui->paramList->count(); ++i) {
            if (!ui->paramList->item(i)->isHidden()) {
                ui->paramList->setCurrentItem(ui->paramList->item(i));
                break;
            }
        }
        // Focus moves even when the search hides every row.
        ui->paramList->setFocus(Qt::TabFocusReason);
        return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && modifiers == Qt::NoModifier) {
        // The search has found the one entry meant: it is added, as "Add" adds the chosen.
        if (QListWidgetItem *only = onlyShownEntry()) {
            // Selected first, because signalParametersAndClose reads the selection.
            only->setSelected(true);
            signalParametersAndClose();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
