/*
 * Works the dialog that lists a device's parameters and checks which ones it hands back, as pairs
 * of address and bit with -1 for a whole parameter. init() shows the dialog on a parent page and
 * gathers what it emits in choices; the tests then use its buttons, search box and list as a user
 * would. The dialog deletes itself when closed, so picker is a guarded pointer, and a test must
 * not touch the list or its items after closing.
 */
#include "parametername.h"
#include "selectparameters.h"

#include "corvane.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <memory>

using Choice = QList<QPair<int, int>>;

namespace {

const QString Dagger = QStringLiteral("\u2020");
const QString Three = QStringLiteral("\u00b3");

} // namespace

class tst_SelectParameters : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void form();
    void nameOrder();
    void addressOrder();
    void sortButtonsRebuildOnlyOnChange();
    void search_data();
    void search();
    void searchSurvivesOrderChange();
    void addEmitsSelection();
    void addWithNothingSelected();
    void doubleClickTakesOne();
    void cancelCloses();

private:
    QListWidget *list() const { return picker->findChild<QListWidget *>("paramList"); }
    QPushButton *button(const char *name) const
    {
        return picker->findChild<QPushButton *>(QLatin1String(name));
    }
    // The search hides items without removing them, so the full list still holds what visibleOnly
    // leaves out. Texts come in row order, so without visibleOnly an index in the result is also a
    // row number in the list.
    QStringList texts(bool visibleOnly = false) const
    {
        QStringList all;
        for (int i = 0; i < list()->count(); ++i) {
            if (!visibleOnly || !list()->item(i)->isHidden())
                all << list()->item(i)->text();
        }
        return all;
    }
    // The cast is unchecked and relies on the dialog filling its list with ParameterName items
    // only.
    ParameterName *entry(int row) const { return static_cast<ParameterName *>(list()->item(row)); }
    // The search answers typing and not text set by the program, so setText() would not start it.
    // sendEvent() delivers the key press at once, so the list is already filtered when this
    // returns.
    void type(const QString &text)
    {
        auto *search = picker->findChild<QLineEdit *>("search_params");
        search->clear();
        // Typed as one key press carrying the text, so marks can be typed too.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(search, &press);
        QCOMPARE(search->text(), text);
    }
    // Closing only posts the deletion, which would normally wait for the event loop. Sending the
    // deferred deletes here carries it out at once, and the guarded pointer then turns null.
    bool closedAndDeleted()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return picker.isNull();
    }

    std::unique_ptr<Corvane> device;
    // Parent of the dialog, and so its owner for as long as the dialog stays open.
    std::unique_ptr<QWidget> page;
    QPointer<SelectParameters> picker;
    // One entry for each signal, which keeps an empty selection (one empty entry) apart from no
    // signal at all (no entry).
    QList<Choice> choices;
};

void tst_SelectParameters::init()
{
    device.reset(new Corvane);
    page.reset(new QWidget);
    picker = new SelectParameters(device.get(), page.get());
    connect(picker.data(), &SelectParameters::selectedParameters, this,
            [this](const Choice &c) { choices << c; });
    picker->show();
    // The double-click test needs a window that is really on screen, with its items laid out.
    QVERIFY(QTest::qWaitForWindowExposed(picker.data()));
    // The same test object serves all test functions, so choices from an earlier one would
    // otherwise remain.
    choices.clear();
}

// The page goes first because it deletes a dialog that is still open, and the dialog was given the
// device. A dialog that has closed itself is no longer a child of the page, so it is not deleted
// twice.
void tst_SelectParameters::cleanup()
{
    page.reset();
    device.reset();
}

void tst_SelectParameters::form()
{
    QCOMPARE(picker->windowTitle(), QString("Select Parameters"));
    QCOMPARE(picker->size(), QSize(570, 500));
    QCOMPARE(picker->windowModality(), Qt::ApplicationModal);
    QVERIFY(picker->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(picker->parentWidget(), page.get());
    QCOMPARE(picker->findChild<QLineEdit *>("search_params")->placeholderText(),
             QString("Search"));
    QCOMPARE(button("sort_address")->text(), QString("Sort by Address"));
    QCOMPARE(button("sort_name")->text(), QString("Sort by Name"));
    QCOMPARE(button("cancel")->text(), QString("Cancel"));
    QCOMPARE(button("done")->text(), QString("Add"));
    QVERIFY(button("done")->autoDefault());
    QVERIFY(!button("cancel")->autoDefault());
    QCOMPARE(list()->selectionMode(), QAbstractItemView::ExtendedSelection);
    auto *dependent = picker->findChild<QLabel *>("dependent_label");
    auto *level3 = picker->findChild<QLabel *>("level_3_label");
    QCOMPARE(dependent->text(), Dagger + " - Dependent Parameters (different from VXA)");
    QCOMPARE(level3->text(), Three + " - Level 3 Parameter");
    // isVisible() is true only because init() has shown the dialog; it would be false for a child
    // of a hidden window.
    QVERIFY(dependent->isVisible() && level3->isVisible());
    QCOMPARE(button("done")->nextInFocusChain(), button("cancel"));
}

void tst_SelectParameters::nameOrder()
{
    const QStringList all = texts();
    // One item for each entry of the name map, so a name shared by two parameters counts once.
    QCOMPARE(all.size(), device->getParameterNameMap().size());
    QVERIFY(all.contains(Dagger + Three + "DC Voltage Trip Clear Hysterisis, Addr: 33"));
    QVERIFY(all.contains(Three + "Switching Frequency, Addr: 2"));
    QVERIFY(all.contains(Dagger + "Kv, Addr: 72"));
    QVERIFY(all.contains("Throttle Control Mode, Addr: 11"));
    QVERIFY(all.contains("Motor Features[03]: Field Weakening Enable, Addr: 127"));
    // A bit vector is listed only through its named bits.
    QVERIFY(!all.contains("Motor Features, Addr: 127"));
    // Of two parameters with one name the higher address stays.
    QVERIFY(all.contains("Ic RMS, Addr: 434"));
    QVERIFY(!all.contains("Ic RMS, Addr: 290"));

    QString previous;
    for (int row = 0; row < list()->count(); ++row) {
        QString name = list()->item(row)->text();
        name.remove(QRegularExpression(QStringLiteral("^[\u2020\u00b3]+")));
        name.remove(QRegularExpression(QStringLiteral(", Addr: \\d+$")));
        QVERIFY2(previous < name, qPrintable(name));
        previous = name;
    }
    const int kv = all.indexOf(Dagger + "Kv, Addr: 72");
    QCOMPARE(entry(kv)->getAddress(), 72);
    QCOMPARE(entry(kv)->getBit(), -1);
    const int bit3 = all.indexOf("Motor Features[03]: Field Weakening Enable, Addr: 127");
    QCOMPARE(entry(bit3)->getAddress(), 127);
    QCOMPARE(entry(bit3)->getBit(), 3);
}

void tst_SelectParameters::addressOrder()
{
    button("sort_address")->click();
    const QStringList all = texts();
    QCOMPARE(all.size(), device->getParameterNameMap().size());
    // In this order the address leads, the marks follow it, and a tab separates them from the
    // name.
    QCOMPARE(all.first(), "0" + Three + "\tController Output Current Rating");
    QVERIFY(all.contains("33" + Dagger + Three + "\tDC Voltage Trip Clear Hysterisis"));
    QVERIFY(all.contains("127\tMotor Features[03]: Field Weakening Enable"));
    QVERIFY(all.contains("434\tIc RMS"));
    // Pairs compare by address first and then by bit, which keeps the bits of one vector in
    // ascending order. (-1, -1) lies below the first real entry, (0, -1).
    QPair<int, int> previous(-1, -1);
    for (int row = 0; row < list()->count(); ++row) {
        const QPair<int, int> here(entry(row)->getAddress(), entry(row)->getBit());
        QVERIFY(previous < here);
        previous = here;
    }
    button("sort_name")->click();
    QVERIFY(texts().contains(Dagger + "Kv, Addr: 72"));
}

void tst_SelectParameters::sortButtonsRebuildOnlyOnChange()
{
    QListWidgetItem *first = list()->item(0);
    list()->setCurrentItem(first);
    button("sort_name")->click();
    // A rebuild would create new items and drop the selection. The selection is checked too,
    // because a new item could happen to get the old one's memory address.
    QCOMPARE(list()->item(0), first);
    QVERIFY(first->isSelected());

    button("sort_address")->click();
    QListWidgetItem *byAddress = list()->item(0);
    byAddress->setSelected(true);
    button("sort_address")->click();
    QCOMPARE(list()->item(0), byAddress);
    QVERIFY(byAddress->isSelected());
}

// One character filters nothing, while two already do. The search looks at the text as displayed,
// so "Addr:" matches every item in name order and none in address order, where the items do not
// contain it. An empty mustShow means that no particular item is expected.
void tst_SelectParameters::search_data()
{
    QTest::addColumn<bool>("byAddress");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("everything");
    QTest::addColumn<QString>("mustShow");
    QTest::addColumn<QString>("mustHide");

    QTest::newRow("one character") << false << "K" << true << "" << "";
    QTest::newRow("case ignored") << false << "kV" << false << Dagger + "Kv, Addr: 72"
                                  << "Throttle Control Mode, Addr: 11";
    QTest::newRow("digits find addresses") << false << "127"
                                           << false
                                           << "Motor Features[03]: Field Weakening Enable, Addr: 127"
                                           << "Throttle Control Mode, Addr: 11";
    QTest::newRow("marks are searched") << false << Dagger + Three << false
                                        << Dagger + Three + "DC Voltage Trip Clear Hysterisis, Addr: 33"
                                        << Dagger + "Kv, Addr: 72";
    QTest::newRow("Addr: in name order") << false << "Addr:" << true << "" << "";
    QTest::newRow("Addr: in address order") << true << "Addr:" << false << ""
                                            << "11\tThrottle Control Mode";
    QTest::newRow("tab in address order") << true << "72" << false << "72" + Dagger + "\tKv"
                                          << "11\tThrottle Control Mode";
}

void tst_SelectParameters::search()
{
    QFETCH(bool, byAddress);
    QFETCH(QString, text);
    QFETCH(bool, everything);
    QFETCH(QString, mustShow);
    QFETCH(QString, mustHide);

    // The order is switched before typing, so the search runs on the texts of that order.
    if (byAddress)
        button("sort_address")->click();
    type(text);
    const QStringList shown = texts(true);
    if (everything) {
        QCOMPARE(shown.size(), list()->count());
        return;
    }
    for (const QString &t : shown)
        QVERIFY2(t.contains(text, Qt::CaseInsensitive), qPrintable(t));
    QVERIFY(mustShow.isEmpty() || shown.contains(mustShow));
    QVERIFY(!shown.contains(mustHide));
    // The item must exist in the full list. Otherwise a misspelt expectation would pass the check
    // above without proving anything.
    QVERIFY(texts().contains(mustHide));
}

void tst_SelectParameters::searchSurvivesOrderChange()
{
    type("Motor Features");
    const int byName = texts(true).size();
    // Motor Features has 16 named bits with an item each. The same 16 must be left after every
    // change of order, though the items are built anew.
    QCOMPARE(byName, 16);
    button("sort_address")->click();
    QCOMPARE(texts(true).size(), byName);
    QVERIFY(texts(true).first().startsWith("127\tMotor Features[00]"));
    button("sort_name")->click();
    QCOMPARE(texts(true).size(), byName);
    // Text the program sets does not search.
    picker->findChild<QLineEdit *>("search_params")->setText(QString());
    // setText() does not emit textEdited, so the filter stays as it was even though the box is now
    // empty.
    QCOMPARE(texts(true).size(), byName);
}

void tst_SelectParameters::addEmitsSelection()
{
    const QStringList all = texts();
    QListWidgetItem *kv = list()->item(all.indexOf(Dagger + "Kv, Addr: 72"));
    QListWidgetItem *bit3 =
        list()->item(all.indexOf("Motor Features[03]: Field Weakening Enable, Addr: 127"));
    // setSelected() adds to the selection, so both items are selected together.
    kv->setSelected(true);
    bit3->setSelected(true);
    // A selected entry that the search hides is still taken.
    type("Motor");
    QVERIFY(kv->isHidden());
    // The dialog and its items go away after this click, so kv has to be checked before it.
    button("done")->click();
    QCOMPARE(choices.size(), 1);
    QCOMPARE(choices.first().size(), 2);
    // The order within the emitted list is left open, so each pair is looked for by itself.
    QVERIFY(choices.first().contains(qMakePair(72, -1)));
    QVERIFY(choices.first().contains(qMakePair(127, 3)));
    QVERIFY(closedAndDeleted());
}

void tst_SelectParameters::addWithNothingSelected()
{
    button("done")->click();
    // Add with no selection still emits once, with an empty list, unlike Cancel, which emits
    // nothing.
    QCOMPARE(choices, QList<Choice>({Choice()}));
    QVERIFY(closedAndDeleted());
}

void tst_SelectParameters::doubleClickTakesOne()
{
    const int row = texts().indexOf("Motor Features[03]: Field Weakening Enable, Addr: 127");
    QListWidgetItem *item = list()->item(row);
    list()->scrollToItem(item);
    // Another item is selected beforehand, so a result with a single pair shows that the double
    // click takes only the item under the mouse.
    list()->item(0)->setSelected(true);
    // Taken after scrolling, since the position is relative to the viewport and changes with it.
    const QPoint at = list()->visualItemRect(item).center();
    // The view takes a double click only on the item its press went to.
    QTest::mousePress(list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(choices, QList<Choice>({Choice({qMakePair(127, 3)})}));
    QVERIFY(closedAndDeleted());
}

void tst_SelectParameters::cancelCloses()
{
    // With something selected, an empty choices shows that Cancel drops the selection and not
    // merely that there was none.
    list()->item(0)->setSelected(true);
    button("cancel")->click();
    QVERIFY(choices.isEmpty());
    QVERIFY(closedAndDeleted());
}

QTEST_MAIN(tst_SelectParameters)
#include "tst_selectparameters.moc"
