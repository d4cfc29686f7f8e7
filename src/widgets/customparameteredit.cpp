/*
 * Manages a dialog whose rows are chosen in a picker and sorted by kind into whole parameters,
 * enumerations and single bits. Each kind has its own list of what is shown, which blocks
 * duplicates and feeds the legend. A row's delete button does two separate things: it destroys the
 * row's widgets and takes the entry off its list. The two must stay in step, or a deleted row
 * could not be added again.
 */
#include "customparameteredit.h"
#include "ui_customparameteredit.h"

#include "bitparameterdisplay.h"
#include "bitvector.h"
#include "corvane.h"
#include "draggabletooltipmanager.h"
#include "enumparameter.h"
#include "enumparameterdisplay.h"
#include "parameter.h"
#include "parameterdisplay.h"
#include "parameterheader.h"
#include "parametermarks.h"
#include "selectparameters.h"
#include "spinboxtyping.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

CustomParameterEdit::CustomParameterEdit(Corvane *device, QWidget *parent)
    : QDialog(parent), ui(new Ui::CustomParameterEdit), device(device)
{
    ui->setupUi(this);
    ui->parameterList->setStyleSheet(QStringLiteral("background-color: white;"));
    tooltipManager = new DraggableTooltipManager(this);

    // Rows go in just before the trailing spacer, so the free space stays below them.
    auto *listLayout = new QVBoxLayout(ui->parameterList);
    // This spacer must remain the last item of the layout, because insertRow() counts back from
    // it.
    listLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding));

    connect(ui->addParameters, &QPushButton::clicked, this, &CustomParameterEdit::showParameters);
    connect(ui->done, &QPushButton::clicked, this, &QWidget::hide);
    connect(ui->done, &QPushButton::clicked, this, [this] { tooltipManager->closeAllTooltips(); });
    // Signal to signal: the click is passed on as the page's own write(), and the page does no
    // transfer itself.
    connect(ui->write, &QPushButton::clicked, this, &CustomParameterEdit::write);
    connect(ui->read, &QPushButton::clicked, this, &CustomParameterEdit::read);
    // The signal's flag drives the button both ways, so losing validation disables it again. The
    // check at the end of the constructor covers the state before the first signal.
    connect(device, &Corvane::validated, ui->write, &QWidget::setEnabled);

    ui->level_3_note->hide();
    ui->level_3_label->hide();
    ui->dependent_label->hide();

    // Values not yet read from the controller must not be saved to it.
    if (!device->isValidated())
        ui->write->setEnabled(false);
}

CustomParameterEdit::~CustomParameterEdit()
{
    tooltipManager->closeAllTooltips();
    // The manager has no parent object that would delete it. It goes here, while the page that
    // parents its tips still exists.
    delete tooltipManager;
}

void CustomParameterEdit::reject()
{
    abandonTypingIn(this);
    QDialog::reject();
}

void CustomParameterEdit::showParameters()
{
    auto *picker = new SelectParameters(device, this);
    // show() returns at once, so the choice arrives later through this signal.
    connect(picker, &SelectParameters::selectedParameters, this,
            &CustomParameterEdit::addSelectedParameters);
    picker->show();
}

void CustomParameterEdit::addSelectedParameters(QList<QPair<int, int>> addresses)
{
    // The second number decides the route: (100, 3) asks for bit 3 of register 100, while (100,
    // -1) asks for the whole register, whose type then selects the kind of row.
    for (const QPair<int, int> &entry : qAsConst(addresses)) {
        Parameter *parameter = device->getParameter(entry.first);
        if (entry.second != -1) {
            // Only a register the dictionary makes a bit vector has bits to show.
            if (parameter->getType() == int(ParameterType::BitVector))
                addBitParameter(static_cast<BitVector *>(parameter), entry.second);
        } else if (parameter->getType() == int(ParameterType::Enum)) {
            addEnumParameter(static_cast<EnumParameter *>(parameter));
        } else {
            addParameter(parameter);
        }
    }
    // The add methods leave the legend alone, so one update serves the whole batch.
    updateLegendVisibility();
}

// Returns the delete button so that the caller can attach the removal from its own list; only the
// widgets are handled here. Ownership passes down through the layouts: the container holds the row
// and button, and the list widget holds the container.
QPushButton *CustomParameterEdit::insertRow(QWidget *row)
{
    auto *remove = new QPushButton;
    remove->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    remove->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);

    auto *container = new QWidget;
    auto *rowLayout = new QHBoxLayout;
    rowLayout->setContentsMargins(0, 0, 8, 0);
    rowLayout->addWidget(row);
    rowLayout->addWidget(remove);
    container->setLayout(rowLayout);
    // The button lies inside the container, so deleting at once would destroy the sender in the
    // middle of its own signal. The deferred delete also lets the caller's slot on the same click
    // run.
    connect(remove, &QPushButton::clicked, container, &QObject::deleteLater);

    auto *listLayout = static_cast<QVBoxLayout *>(ui->parameterList->layout());
    listLayout->setSpacing(0);
    listLayout->setContentsMargins(0, 0, 0, 0);
    // With two rows and the spacer the count is 3, so the new row takes index 2 and the spacer
    // moves to 3.
    listLayout->insertWidget(listLayout->count() - 1, container);
    return remove;
}

void CustomParameterEdit::addParameter(Parameter *parameter)
{
    const int address = parameter->getAddress();
    // A second pick of the same register adds nothing, so one removal is enough to clear its
    // entry.
    if (parameterAddresses.contains(address))
        return;
    auto *row = new ParameterDisplay(parameter);
    QPushButton *remove = insertRow(row);
    connect(remove, &QPushButton::clicked, this, [this, address] { removeParameter(address); });
    tooltipManager->addHelp(row, address);
    parameterAddresses.append(address);
}

void CustomParameterEdit::addEnumParameter(EnumParameter *parameter)
{
    const int address = parameter->getAddress();
    if (enumAddresses.contains(address))
        return;
    auto *row = new EnumParameterDisplay(parameter);
    QPushButton *remove = insertRow(row);
    connect(remove, &QPushButton::clicked, this,
            [this, address] { removeEnumParameter(address); });
    tooltipManager->addHelp(row, address);
    enumAddresses.append(address);
}

void CustomParameterEdit::addBitParameter(BitVector *parameter, int bit)
{
    const int address = parameter->getAddress();
    // Address and bit together identify a row: (100, 3) and (100, 5) can both be shown, but
    // neither twice.
    const QPair<int, int> entry(address, bit);
    if (bitAddresses.contains(entry))
        return;
    auto *row = new BitParameterDisplay(parameter, bit);
    QPushButton *remove = insertRow(row);
    connect(remove, &QPushButton::clicked, this,
            [this, address, bit] { removeBitParameter(address, bit); });
    tooltipManager->addHelp(row, address, bit);
    bitAddresses.append(entry);
}

// Updates only the list and the legend. The row itself is deleted by the connection made in
// insertRow(), so calling this alone leaves the row visible.
void CustomParameterEdit::removeParameter(int addr)
{
    parameterAddresses.removeOne(addr);
    updateLegendVisibility();
}

void CustomParameterEdit::removeEnumParameter(int addr)
{
    enumAddresses.removeOne(addr);
    updateLegendVisibility();
}

void CustomParameterEdit::removeBitParameter(int addr, int bit)
{
    bitAddresses.removeOne(qMakePair(addr, bit));
    updateLegendVisibility();
}

// Works the marks out afresh from all remaining rows, since several rows can share a mark and
// removing one of them must not hide its legend. A register with two bit rows appears twice in the
// merged list, which does not change the result. With no rows left, everything is hidden.
void CustomParameterEdit::updateLegendVisibility()
{
    QList<int> addresses = parameterAddresses + enumAddresses;
    for (const QPair<int, int> &entry : qAsConst(bitAddresses))
        addresses << entry.first;

    bool level3 = false;
    bool dependent = false;
    for (int address : qAsConst(addresses)) {
        const Parameter *parameter = device->getParameter(address);
        level3 = level3 || ParameterMarks::isLevel3(parameter);
        dependent = dependent || ParameterMarks::isDependent(parameter);
    }
    // The note only tells the user; the page itself checks no access level.
    ui->level_3_note->setVisible(level3);
    ui->level_3_label->setVisible(level3);
    ui->dependent_label->setVisible(dependent);
}
