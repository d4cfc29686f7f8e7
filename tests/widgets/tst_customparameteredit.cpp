/*
 * Tests the page on which a user gathers chosen parameters, one row each, to read and save them.
 * Choices are pairs of address and bit, with -1 for a whole parameter, and are mostly handed
 * straight to the page; one test goes through the picker dialog. The helpers read the rows back
 * from the page's layout, so order and kind of display are checked together. The last test joins
 * the page to a communication object and a simulated controller and follows values from register
 * to widget and back.
 */
#include "bitparameterdisplay.h"
#include "customparameteredit.h"
#include "enumparameterdisplay.h"
#include "parameterdisplay.h"
#include "selectparameters.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "parameter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using Choice = QList<QPair<int, int>>;

namespace {

constexpr int SwitchingFrequency = 2; // level 3
constexpr int CurrentRegulatorKp = 7; // scale 4096
constexpr int ThrottleMode = 11;      // enum
constexpr int DcTripHysteresis = 33;  // dependent, level 3
constexpr int Kv = 72;                // dependent
constexpr int MotorFeatures = 127;    // bit vector

// A snapshot of one row as found in the layout. The pointers belong to the page and dangle once
// that row is removed, so rows() is called anew after each change.
struct Row
{
    QString kind;
    QString name;
    QWidget *row = nullptr;
    QPushButton *remove = nullptr;
};

} // namespace

class tst_CustomParameterEdit : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void form();
    void sameChoiceGivesOneRow();
    void removeAndAddAgain();
    void legends_data();
    void legends();
    void saveFollowsValidation();
    void doneHidesAndKeepsRows();
    void closeButtonFinishes();
    void pickerAddsRows();
    void readAndWriteOnTheWire();

private:
    QList<Row> rows() const;
    QStringList rowNames() const;
    QPushButton *button(const char *name) const
    {
        return page->findChild<QPushButton *>(QLatin1String(name));
    }
    // Asks isHidden() rather than isVisible(), because most tests never show the page and a child
    // of a hidden window is never visible. The label must exist, as the result of the search is
    // used unchecked.
    bool shown(const char *label) const
    {
        return !page->findChild<QLabel *>(QLatin1String(label))->isHidden();
    }
    void removeRow(int index)
    {
        rows().at(index).remove->click();
        // No event loop runs between the steps of a test, so deletions put off with deleteLater()
        // are carried out here. Otherwise a removed row could still turn up in the next call of
        // rows().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<Corvane> device;
    // Declared after the device the page is built on, so it is destroyed first; cleanup() keeps
    // the same order.
    std::unique_ptr<CustomParameterEdit> page;
};

void tst_CustomParameterEdit::init()
{
    device.reset(new Corvane);
    page.reset(new CustomParameterEdit(device.get()));
}

void tst_CustomParameterEdit::cleanup()
{
    page.reset();
    device.reset();
}

// Reads the rows from top to bottom out of the list's layout. Each container must hold the display
// as its first item and the remove button as its second; a change to that structure in the page
// has to be followed here.
QList<Row> tst_CustomParameterEdit::rows() const
{
    QList<Row> found;
    QLayout *list = page->findChild<QWidget *>("parameterList")->layout();
    for (int i = 0; i < list->count(); ++i) {
        QWidget *container = list->itemAt(i)->widget();
        // The spacer at the end has no widget and is not a row.
        if (!container)
            continue;
        Row r;
        r.row = container->layout()->itemAt(0)->widget();
        r.remove = qobject_cast<QPushButton *>(container->layout()->itemAt(1)->widget());
        // The class name tells which kind of display the page chose for the parameter.
        r.kind = QString::fromLatin1(r.row->metaObject()->className());
        r.name = r.row->findChild<QLabel *>("name")->text();
        found << r;
    }
    // The free space stays below the rows.
    if (list->count() > 0 && !list->itemAt(list->count() - 1)->spacerItem())
        found.clear();
    // A layout that does not end in a spacer yields an empty list, so a comparison with expected
    // names fails when a row was put below the free space.
    return found;
}

QStringList tst_CustomParameterEdit::rowNames() const
{
    QStringList names;
    for (const Row &r : rows())
        names << r.kind + ":" + r.name;
    return names;
}

void tst_CustomParameterEdit::form()
{
    QCOMPARE(page->windowTitle(), QString("Custom Parameter Edit"));
    QCOMPARE(page->size(), QSize(840, 480));
    QCOMPARE(page->windowModality(), Qt::ApplicationModal);
    auto *area = page->findChild<QScrollArea *>("scrollArea");
    QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(area->widgetResizable());
    QWidget *list = page->findChild<QWidget *>("parameterList");
    QCOMPARE(area->widget(), list);
    QCOMPARE(list->styleSheet(), QString("background-color: white;"));
    QCOMPARE(button("addParameters")->text(), QString("+"));
    QCOMPARE(button("addParameters")->toolTip(), QString("Add parameters..."));
    QCOMPARE(button("write")->text(), QString("Save"));
    QCOMPARE(button("read")->text(), QString("Read"));
    QCOMPARE(button("done")->text(), QString("Done"));
    QCOMPARE(page->findChild<QLabel *>("level_3_note")->text(),
             QString("You must enable Access Level 3 to successfully save Level 3 parameters"));
    QCOMPARE(page->findChild<QLabel *>("level_3_note")->font().pointSize(), 10);
    QVERIFY(!shown("level_3_note") && !shown("level_3_label") && !shown("dependent_label"));
    QVERIFY(rows().isEmpty());
}

void tst_CustomParameterEdit::sameChoiceGivesOneRow()
{
    // Duplicates are tried within one call and across calls. A row is identified by address and
    // bit together, so bits 3 and 5 of the same parameter get a row each, and rows keep the order
    // in which they were first added.
    page->addSelectedParameters({{CurrentRegulatorKp, -1}, {CurrentRegulatorKp, -1}});
    page->addSelectedParameters({{CurrentRegulatorKp, -1}, {MotorFeatures, 3}});
    page->addSelectedParameters({{MotorFeatures, 5}, {MotorFeatures, 3}, {ThrottleMode, -1}});
    page->addSelectedParameters({{ThrottleMode, -1}});
    QCOMPARE(rowNames(), QStringList({
        "ParameterDisplay:Current Regulator Kp",
        "BitParameterDisplay:Motor Features[03]: Field Weakening Enable",
        "BitParameterDisplay:Motor Features[05]: Regen on Throttle Release",
        "EnumParameterDisplay:Throttle Control Mode",
    }));
    const Row first = rows().first();
    QVERIFY(first.remove->text().isEmpty());
    QVERIFY(!first.remove->icon().isNull());
    QCOMPARE(first.remove->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    QCOMPARE(first.row->parentWidget()->layout()->contentsMargins(), QMargins(0, 0, 8, 0));
}

void tst_CustomParameterEdit::removeAndAddAgain()
{
    page->addSelectedParameters(
        {{CurrentRegulatorKp, -1}, {MotorFeatures, 3}, {ThrottleMode, -1}, {MotorFeatures, 4}});
    // The rows move up after each removal: taking index 0 twice removes the regulator gain and
    // then bit 3, leaving the throttle mode and bit 4.
    removeRow(0);
    removeRow(0);
    QCOMPARE(rowNames(), QStringList({"EnumParameterDisplay:Throttle Control Mode",
                                      "BitParameterDisplay:Motor Features[04]: "
                                      "Sensorless Speed Estimate"}));
    // A removed choice can be added again and goes to the end, not back to its old place.
    page->addSelectedParameters({{MotorFeatures, 3}, {CurrentRegulatorKp, -1}});
    QCOMPARE(rowNames().mid(2), QStringList({
        "BitParameterDisplay:Motor Features[03]: Field Weakening Enable",
        "ParameterDisplay:Current Regulator Kp"}));
    // Index 1 is now bit 4. Adding it again with the throttle mode, which is still listed, gives
    // four rows and not five, with bit 4 last.
    removeRow(1);
    page->addSelectedParameters({{MotorFeatures, 4}, {ThrottleMode, -1}});
    QCOMPARE(rowNames().size(), 4);
    QCOMPARE(rowNames().last(), QString("BitParameterDisplay:Motor Features[04]: "
                                        "Sensorless Speed Estimate"));
}

void tst_CustomParameterEdit::legends_data()
{
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<bool>("level3");
    QTest::addColumn<bool>("dependent");
    // The legends depend on what the listed parameters need: level 3 brings up its label and its
    // note, a dependent parameter its own label, and one parameter can call for both.
    QTest::newRow("plain") << Choice({{CurrentRegulatorKp, -1}, {MotorFeatures, 1}}) << false
                           << false;
    QTest::newRow("level 3") << Choice({{SwitchingFrequency, -1}}) << true << false;
    QTest::newRow("dependent") << Choice({{Kv, -1}}) << false << true;
    QTest::newRow("both in one") << Choice({{DcTripHysteresis, -1}}) << true << true;
}

void tst_CustomParameterEdit::legends()
{
    QFETCH(Choice, choice);
    QFETCH(bool, level3);
    QFETCH(bool, dependent);
    // This row needs no legend and stays at index 0, so the loop below can remove the others from
    // index 1 on and show that a remaining plain row keeps no legend alive.
    page->addSelectedParameters({{ThrottleMode, -1}});
    page->addSelectedParameters(choice);
    QCOMPARE(shown("level_3_label"), level3);
    QCOMPARE(shown("level_3_note"), level3);
    QCOMPARE(shown("dependent_label"), dependent);
    // Removing the rows that called for a legend takes it away again.
    while (rows().size() > 1)
        removeRow(1);
    QVERIFY(!shown("level_3_note") && !shown("level_3_label") && !shown("dependent_label"));
    removeRow(0);
    QVERIFY(rows().isEmpty());
    QVERIFY(!shown("level_3_note") && !shown("level_3_label") && !shown("dependent_label"));
}

void tst_CustomParameterEdit::saveFollowsValidation()
{
    QVERIFY(!button("write")->isEnabled());
    // No rows are needed for this: the save button follows the device's validated state alone, in
    // both directions.
    device->setValidated(true);
    QVERIFY(button("write")->isEnabled());
    device->setValidated(false);
    QVERIFY(!button("write")->isEnabled());
    device->setValidated(true);
    // A page built after the device was validated sees no change of state, so it must take over
    // the current one when it is constructed.
    CustomParameterEdit later(device.get());
    QVERIFY(later.findChild<QPushButton *>("write")->isEnabled());
}

void tst_CustomParameterEdit::doneHidesAndKeepsRows()
{
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    page->addSelectedParameters({{ThrottleMode, -1}, {CurrentRegulatorKp, -1}});
    const QStringList before = rowNames();
    QSignalSpy finished(page.get(), &QDialog::finished);
    button("done")->click();
    QVERIFY(!page->isVisible());
    // The done button hides the dialog without finishing it, so code waiting for finished() hears
    // nothing; closing the window, tested next, does emit it.
    QCOMPARE(finished.count(), 0);
    page->show();
    QCOMPARE(rowNames(), before);
}

void tst_CustomParameterEdit::closeButtonFinishes()
{
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    page->addSelectedParameters({{ThrottleMode, -1}});
    QSignalSpy finished(page.get(), &QDialog::finished);
    QVERIFY(page->close());
    QCOMPARE(finished.count(), 1);
    // Closing the window counts as a rejection, yet the row stays listed.
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
    QCOMPARE(rowNames().size(), 1);
}

void tst_CustomParameterEdit::pickerAddsRows()
{
    page->show();
    button("addParameters")->click();
    // A QPointer becomes null when its object is destroyed, which is how the test sees below that
    // the picker is gone.
    QPointer<SelectParameters> picker = page->findChild<SelectParameters *>();
    QVERIFY(picker);
    QVERIFY(picker->isVisible());
    auto *list = picker->findChild<QListWidget *>("paramList");
    for (int i = 0; i < list->count(); ++i) {
        const QString text = list->item(i)->text();
        if (text == "Throttle Control Mode, Addr: 11"
            || text.startsWith("Motor Features[02]"))
            list->item(i)->setSelected(true);
    }
    picker->findChild<QPushButton *>("done")->click();
    // Carries out the deferred deletion of the picker now, since no event loop has run since the
    // click.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(picker.isNull());
    QStringList names = rowNames();
    // Sorted because the test is about which rows are added, not about the order in which the
    // picker hands them over.
    names.sort();
    QCOMPARE(names, QStringList({"BitParameterDisplay:Motor Features[02]: Hall Interpolation "
                                 "Enable",
                                 "EnumParameterDisplay:Throttle Control Mode"}));
    // Each press opens a picker of its own.
    button("addParameters")->click();
    button("addParameters")->click();
    // The first picker was already deleted, so the two counted here come from the last two clicks.
    QCOMPARE(page->findChildren<SelectParameters *>().size(), 2);
}

void tst_CustomParameterEdit::readAndWriteOnTheWire()
{
    ControllerSim sim;
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    CorvaneCom com(device.get());
    com.setCurrentPortName(sim.portPath());
    com.setBaseTimeout(40);
    // As the main window wires its page.
    connect(page.get(), &CustomParameterEdit::read, &com, &CorvaneCom::readAll);
    // The page only emits signals; reading and saving happen in the communication object, which
    // shares the device with the page.
    connect(page.get(), &CustomParameterEdit::write, &com, &CorvaneCom::writeAll);
    QSignalSpy readDone(&com, &CorvaneCom::readAllComplete);
    QSignalSpy saved(&com, &CorvaneCom::flashSaveComplete);
    QSignalSpy failed(&com, &CorvaneCom::comError);

    // The register holds the value times 4096, so 8192 must appear in the spin box as 2.0.
    QVERIFY(sim.setRegister(CurrentRegulatorKp, 8192));
    QVERIFY(sim.setRegister(ThrottleMode, 1));
    // Bits 15 and 3 are set. Bit 15 has no row on the page, so it shows later whether saving
    // leaves unlisted bits alone.
    QVERIFY(sim.setRegister(MotorFeatures, 0x8008));
    page->addSelectedParameters(
        {{CurrentRegulatorKp, -1}, {ThrottleMode, -1}, {MotorFeatures, 3}, {MotorFeatures, 5}});
    const QList<Row> r = rows();
    auto *kp = r.at(0).row->findChild<QDoubleSpinBox *>("value");
    auto *mode = r.at(1).row->findChild<QComboBox *>("value");
    auto *bit3 = r.at(2).row->findChild<QCheckBox *>("value");
    auto *bit5 = r.at(3).row->findChild<QCheckBox *>("value");
    // Nothing has been read yet, so the device is not validated and saving is barred.
    QVERIFY(!button("write")->isEnabled());

    button("read")->click();
    // Waits for the signal and for the idle state, so that no request is still under way when the
    // results are checked.
    QVERIFY(QTest::qWaitFor([&] { return readDone.count() == 1 && com.isIdle(); }, 20000));
    QCOMPARE(failed.count(), 0);
    QVERIFY(device->isValidated());
    QVERIFY(button("write")->isEnabled());
    QCOMPARE(kp->value(), 2.0);
    QCOMPARE(mode->currentText(), QString("[1]Speed Mode"));
    QVERIFY(bit3->isChecked());
    QVERIFY(!bit5->isChecked());
    // Only the listed registers are looked at: a blank simulator holds values below some
    // other registers' limits, which the model may count as unsaved.
    const QList<int> listed = {CurrentRegulatorKp, ThrottleMode, MotorFeatures};
    // Values that just came from the controller must not count as unsaved changes.
    for (int address : listed)
        QVERIFY(!device->getModifiedParameters().contains(address));

    // Changes all three kinds of widget, and both bits in opposite directions, so that each
    // display is shown to pass its edit on to the device.
    kp->setValue(3.0);
    mode->setCurrentIndex(2);
    bit5->click();
    bit3->click();
    for (int address : listed)
        QVERIFY(device->getModifiedParameters().contains(address));
    // Drops the requests of the read, so the log examined below holds just those of the save.
    sim.clearLog();

    button("write")->click();
    QVERIFY(QTest::qWaitFor([&] { return saved.count() == 1 && com.isIdle(); }, 20000));
    QCOMPARE(failed.count(), 0);
    // 3.0 times 4096 is 12288.
    QCOMPARE(sim.registerValue(CurrentRegulatorKp), quint16(12288));
    QCOMPARE(sim.registerValue(ThrottleMode), quint16(2));
    // From 0x8008, setting bit 5 gives 0x8028 and clearing bit 3 gives 0x8020; bit 15 has
    // survived.
    QCOMPARE(sim.registerValue(MotorFeatures), quint16(0x8020));
    QList<int> written;
    for (const QByteArray &request : sim.requests()) {
        // Picks the write requests by their second byte and takes the address from the next two,
        // high byte first: 0x01 and 0xFF give 256 + 255 = 511. The casts matter because char may
        // be signed, and a negative byte would spoil the combined number. Only the address at
        // which a request starts is noted, so each listed register must begin a request of its
        // own.
        if (quint8(request.at(1)) == 16)
            written << (quint8(request.at(2)) << 8 | quint8(request.at(3)));
    }
    for (int address : listed) {
        QVERIFY(written.contains(address));
        // A successful save also clears the unsaved mark of each listed parameter.
        QVERIFY(!device->getModifiedParameters().contains(address));
    }
    // The flash save comes last.
    QCOMPARE(written.last(), 511);
}

QTEST_MAIN(tst_CustomParameterEdit)
#include "tst_customparameteredit.moc"
