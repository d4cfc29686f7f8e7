/*
 * Ties the rows of the parameter tabs to the device's parameters in both directions. A row is a
 * widget carrying an "address" property, plus a "bit" property where it stands for one bit; rows
 * are gathered into maps, then captioned and connected to their parameter. An edit travels from
 * the editor's change signal to the parameter, and displayChanged brings the parameter's value
 * back to the editor. During that return trip the editor is listed in editorsShowingModel, which
 * the edit handlers check so that a shown value is not taken for an edit.
 */
#include "mainwindow.h"

#include "bitvector.h"
#include "corvane.h"
#include "enumparameter.h"
#include "parameter.h"
#include "parameterrowtext.h"
#include "spinboxtyping.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVariant>

namespace {

// Only the starting range of a spin box: showSpinBoxValue widens it when the parameter holds more.
constexpr int rowEditorLimit = 9999;

// Gives 0 when the property is missing, the same as a real address 0. collectParameterWidgets
// therefore tests the property itself before it puts a row into a map.
int rowAddress(const QWidget* row)
{
    return row->property("address").toInt();
}

// -1 stands for a row without a bit. It is also the second half of that row's key in the maps, so
// looking up a whole-register row takes (address, -1).
int rowBit(const QWidget* row)
{
    bool ok = false;
    const QVariant bit = row->property("bit");
    const int value = bit.toInt(&ok);
    return bit.isValid() && ok ? value : -1;
}

// Rows nest (a spin-box row may hold a check-box row): a row's own label and editor are its
// direct children, so those are looked at before anything deeper.
template <typename T> T* rowChild(const QWidget* row)
{
    if (T* direct = row->findChild<T*>(QString(), Qt::FindDirectChildrenOnly))
        return direct;
    return row->findChild<T*>();
}

const QString unsavedMark = QStringLiteral("**");

// The caption a tab's logic gives a row, in place of its register's name.
const char* const rowCaptionProperty = "caption";

} // namespace

// Relies on the editor emitting its change signals inside apply(), while it is still listed. Calls
// may nest for one editor: only the outermost takes it off the list, so the rest of an outer
// update stays covered after an inner one ends.
template <typename Apply> void MainWindow::showModelValue(QObject* editor, Apply apply)
{
    const bool outermost = !editorsShowingModel.contains(editor);
    editorsShowingModel.insert(editor);
    apply();
    if (outermost)
        editorsShowingModel.remove(editor);
}

bool MainWindow::isShowingModel(const QObject* editor) const
{
    return editorsShowingModel.contains(editor);
}

// Adds to the map without emptying it first. Widgets at any depth of the frames count, so a row
// nested in another row gets an entry of its own; those without an integer address are passed
// over.
void MainWindow::collectParameterWidgets(const QList<QFrame*>& frames, ParameterRowMap* widgets)
{
    for (QFrame* frame : frames) {
        const QList<QWidget*> descendants = frame->findChildren<QWidget*>();
        for (QWidget* widget : descendants) {
            const QVariant address = widget->property("address");
            bool ok = false;
            const int value = address.toInt(&ok);
            if (!address.isValid() || !ok)
                continue;
            widgets->insert(qMakePair(value, rowBit(widget)), widget);
        }
    }
}

// Expects rows not yet bound to these parameters: connections are added and none is taken away, so
// a second binding would handle each edit twice.
void MainWindow::bindWidgets(const ParameterRowMap& widgets)
{
    for (QWidget* row : widgets) {
        Parameter* parameter = device->getParameter(rowAddress(row));
        if (QLabel* label = rowChild<QLabel>(row)) {
            // The label keeps the room of the unsaved mark, so the row never moves.
            const QString text = getLabelText(parameter, row);
            label->setText(text + unsavedMark);
            label->setMinimumWidth(label->sizeHint().width());
            label->setText(text);
        }
        bindParameterWidget(row, parameter);
    }
}

// The first kind of editor found decides the binding: spin box, then list, then check box. A
// spin-box row that holds a check-box row is thus bound by its spin box, and the nested row is
// bound separately through its own address.
void MainWindow::bindParameterWidget(QWidget* row, Parameter* parameter)
{
    addRowHelp(row, parameter);

    if (QLabel* label = rowChild<QLabel>(row)) {
        const QString tip = ParameterRowText::wrapTooltip(parameter->getTooltip());
        if (!tip.isEmpty())
            label->setToolTip(tip);
    }

    if (auto* box = rowChild<QDoubleSpinBox>(row)) {
        followTyping(box, [this, box](double value) { showSpinBoxValue(box, value); });
        // With the parameter as context object, the connection ends when either the box or the
        // parameter is destroyed, so the lambda never runs with a dangling pointer.
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), parameter,
                [this, box, parameter](double value) {
                    if (!isShowingModel(box))
                        parameter->userSetValue(value);
                });
        connect(parameter, &Parameter::displayChanged, box,
                [this, box](double value) { showSpinBoxValue(box, value); });
        // What is typed reaches the parameter once, when the edit ends, and the box shows the
        // parameter's answer: also a typed value the box held before something else changed
        // the parameter meanwhile, and one it held already. An edit abandoned (the box shows
        // again what it showed, not what was typed) gives nothing.
        box->setKeyboardTracking(false);
        connect(box, &QAbstractSpinBox::editingFinished, parameter, [box, parameter] {
            if (typedWordAtEnd(box, parameter->getValue()))
                parameter->userSetValue(box->value());
        });
        box->setSuffix(QLatin1Char(' ') + parameter->getUnits());
        box->setDecimals(parameter->getDecimals());
        box->setMaximum(rowEditorLimit);
        box->setFont(replyFont);
        // An unsigned parameter leaves the box with the minimum it already had.
        if (parameter->isSigned())
            box->setMinimum(-rowEditorLimit);
        box->setSingleStep(parameter->getSingleStep());
    } else if (auto* list = rowChild<QComboBox>(row)) {
        const auto* enumParameter = dynamic_cast<EnumParameter*>(parameter);
        if (const QMap<int, QString>* texts =
                enumParameter ? enumParameter->getEnumDefs() : nullptr) {
            const QString units = parameter->getUnits();
            // Each item carries its raw value as data, because positions and values can differ:
            // keys 0, 2 and 5 land at positions 0, 1 and 2, and raw value 5 is found at position
            // 2.
            for (auto it = texts->cbegin(); it != texts->cend(); ++it)
                list->addItem(ParameterRowText::enumItemText(it.key(), it.value(), units),
                              it.key());
        }
        connect(parameter, &Parameter::displayChanged, parameter,
                [this, row] { updateEnumDisplay(row); });
        // Connected after the items are in: the first item added to an empty list becomes current
        // and emits this signal, which would otherwise pass for a user's choice.
        connect(list, QOverload<int>::of(&QComboBox::currentIndexChanged), list,
                [this, row] { updateEnumParameter(row); });
    } else if (auto* check = rowChild<QCheckBox>(row)) {
        connect(check, &QCheckBox::stateChanged, check, [this, row] { updateBitParameter(row); });
        connect(parameter, &Parameter::displayChanged, parameter,
                [this, row] { updateBitDisplay(row); });
    }
}

// A value outside the box's range is shown as it is (the range opens to take it) rather than
// clamped, since a clamped value would come back as an edit and change the controller. A box
// being typed into keeps the typed text: the edit's end shows the value.
void MainWindow::showSpinBoxValue(QDoubleSpinBox* box, double value)
{
    if (holdBackWhileTyped(box, value))
        return;
    showModelValue(box, [box, value] {
        // The range must open before setValue, which clamps. With a maximum of 9999, a value of
        // 12000 first raises the maximum to 12000 and is then shown in full; the wider range stays
        // afterwards.
        if (value > box->maximum())
            box->setMaximum(value);
        if (value < box->minimum())
            box->setMinimum(value);
        box->setValue(value);
    });
}

// A caption set on the row wins, then the bit's name for a bit vector, then the parameter's name.
// An empty caption counts as none, and a bit without a name gives an empty label.
QString MainWindow::getLabelText(Parameter* parameter, QWidget* row) const
{
    const QString caption = row->property(rowCaptionProperty).toString();
    if (!caption.isEmpty())
        return caption;
    if (const auto* bits = dynamic_cast<BitVector*>(parameter)) {
        const QMap<int, QString>* names = bits->getBitDefs();
        return names ? names->value(rowBit(row)) : QString();
    }
    return parameter->getName();
}

void MainWindow::markLabel(QWidget* row, int address, bool modified)
{
    QLabel* label = rowChild<QLabel>(row);
    if (!label)
        return;
    const QString text = getLabelText(device->getParameter(address), row);
    // Built from the plain text each time, not from what the label shows, so marking a row twice
    // still leaves one mark.
    label->setText(modified ? text + unsavedMark : text);
}

void MainWindow::setRowCaption(QWidget* row, const QString& caption)
{
    // Stored before markLabel runs, since that reads the caption back through getLabelText.
    row->setProperty(rowCaptionProperty, caption);
    const int address = rowAddress(row);
    // The room of the mark, for the new caption too.
    if (QLabel* label = rowChild<QLabel>(row)) {
        label->setText(caption + unsavedMark);
        // The width only grows: at a minimum of 120, a caption needing 90 keeps 120.
        label->setMinimumWidth(qMax(label->minimumWidth(), label->sizeHint().width()));
    }
    markLabel(row, address, device->getModifiedParameters().contains(address));
}

void MainWindow::bindAdvancedTab()
{
    bindWidgets(advancedWidgets);
    connect(device->getParameter(51), &Parameter::valueChanged, this,
            &MainWindow::currentBWChanged);
    // The connection reports only later changes, so the gain boxes get their first state from this
    // call.
    currentBWChanged();
}

// The count comes from the device, so its list of modified parameters must be up to date before
// this is called. A register may have a row on several tabs, hence the lookup in each map;
// original means the value is back to the saved one and takes the mark off.
void MainWindow::markModifiedParameter(int addr, int bit, bool original)
{
    const int unsaved = device->getModifiedParameters().size();
    ui->numUnsaved->setValue(unsaved);
    const QString caption =
        unsaved > 0 ? QStringLiteral("**Save Parameters") : QStringLiteral("Save Parameters");
    for (QPushButton* button : {ui->saveParamsBasic, ui->saveParamsAdvanced,
                                ui->saveParamsPedalAssist, ui->saveParamsTemperature,
                                ui->writeAllDev})
        button->setText(caption);

    const QPair<int, int> key(addr, bit);
    for (const ParameterRowMap* rows :
         {&basicWidgets, &advancedWidgets, &pedalAssistWidgets, &temperatureWidgets}) {
        if (QWidget* row = rows->value(key))
            markLabel(row, addr, !original);
    }
    markKm5sRow(addr);
}

void MainWindow::allParamsSaved()
{
    for (const ParameterRowMap* rows : {&basicWidgets, &advancedWidgets}) {
        for (QWidget* row : *rows)
            markLabel(row, rowAddress(row), false);
    }
}

void MainWindow::reconnectAllParameters()
{
    bindWidgets(basicWidgets);
    // Goes through bindAdvancedTab, not bindWidgets, so that the bandwidth connection and the gain
    // locks are set up along with the rows.
    bindAdvancedTab();
    initDashboard();
    bindWidgets(pedalAssistWidgets);
    bindWidgets(temperatureWidgets);
}

void MainWindow::updateEnumDisplay(QWidget* row)
{
    Parameter* parameter = device->getParameter(rowAddress(row));
    QComboBox* list = rowChild<QComboBox>(row);
    if (!list)
        return;
    showModelValue(list, [list, parameter] {
        // findData gives -1 for a raw value without an item, which leaves the list with nothing
        // selected; updateEnumParameter ignores that index.
        list->setCurrentIndex(list->findData(parameter->getRawValue()));
    });
}

// Index -1 is a list that has no item for the model's value: nothing the user chose.
void MainWindow::updateEnumParameter(QWidget* row)
{
    QComboBox* list = rowChild<QComboBox>(row);
    if (!list || list->currentIndex() < 0 || isShowingModel(list))
        return;
    auto* parameter = dynamic_cast<EnumParameter*>(device->getParameter(rowAddress(row)));
    if (!parameter)
        return;
    parameter->setEnumValue(list->currentData().toInt());
    parameter->tellUserGesture();
}

// Each bit row of a register listens to the same parameter, so one displayChanged refreshes them
// all, each reading just its own bit.
void MainWindow::updateBitDisplay(QWidget* row)
{
    auto* bits = dynamic_cast<BitVector*>(device->getParameter(rowAddress(row)));
    QCheckBox* check = rowChild<QCheckBox>(row);
    if (!check || !bits)
        return;
    const bool set = bits->getBit(rowBit(row));
    showModelValue(check, [check, set] { check->setChecked(set); });
}

void MainWindow::updateBitParameter(QWidget* row)
{
    QCheckBox* check = rowChild<QCheckBox>(row);
    auto* bits = dynamic_cast<BitVector*>(device->getParameter(rowAddress(row)));
    if (!check || !bits || isShowingModel(check))
        return;
    switch (check->checkState()) {
    case Qt::Unchecked:
        bits->clearBit(rowBit(row));
        break;
    case Qt::Checked:
        bits->setBit(rowBit(row));
        break;
    case Qt::PartiallyChecked:
        // A half-checked box names no bit value, so this returns at once, without reporting a user
        // gesture.
        return;
    }
    bits->tellUserGesture();
}
