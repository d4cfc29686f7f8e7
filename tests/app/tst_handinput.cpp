// The pointer's presses, moves and releases go through the window, as the window system hands
// them over: a move then carries the button held.
#define QTEST_QPA_MOUSE_HANDLING

#include "mainwindow.h"

#include "corvane.h"
#include "corvanecom.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simunit.h"
#include "simwindow.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QWheelEvent>
#include <QtTest>

using Probe = MainWindowProbe;
using Registers = SimWindow::Registers;

Q_DECLARE_METATYPE(SimWindow::Registers)

// What the hand does in the window, against the simulated controller: a wheel turned over the
// page scrolls it unless the box under the pointer has been clicked or tabbed into.
class tst_HandInput : public QObject
{
    Q_OBJECT

private slots:
    void wheelOverUnfocusedBoxScrollsPage_data();
    void wheelOverUnfocusedBoxScrollsPage();
};

namespace {

// Rated 48 V and 100 A, 10 A from the battery, Hall sensors.
const Registers base = {{256, plainSupportedFirmware},
                        {70, 48},
                        {0, 100},
                        {71, 50},
                        {73, 48},
                        {155, 40960},
                        {77, 0},
                        {142, 3243},
                        {141, 3413},
                        {194, 4608},
                        {195, 4779}};

const QString settingsText = QStringLiteral("[General]\nfirstRun=false\ncommTimeout=60\n");

// The window on the unit, connected as the connection monitor connects it, and the window's
// own: active, so that a click gives focus.
bool connectTo(SimWindow& s, const Registers& unit)
{
    s.boxes.allowMessages();
    if (!s.start(unit) || !s.connect() || !Probe::device(*s.w)->isValidated())
        return false;
    s.w->activateWindow();
    return QTest::qWaitForWindowActive(s.w.get());
}

QScrollArea* scrollAreaOf(QWidget* widget)
{
    for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(p))
            return area;
    }
    return nullptr;
}

// The page holding the widget comes to the front, the widget within its view.
void bringIntoView(MainWindow& w, QWidget* widget)
{
    auto* tabs = child<QTabWidget>(w, "tabWidget");
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(widget))
            tabs->setCurrentIndex(i);
    }
    // A page just put in front is laid out by the events that follow.
    QCoreApplication::processEvents();
    if (QScrollArea* area = scrollAreaOf(widget))
        area->ensureWidgetVisible(widget, 0, 0);
    QCoreApplication::processEvents();
}

// One notch of the wheel as the window system hands it over: to the window, at the point of the
// widget, as an event of the system's own. The window passes it to the innermost widget under
// the pointer, and what that widget leaves goes on to the widgets it lies in. Positive notches
// turn it away from the user.
void turnWheel(QWidget* over, int notches)
{
    QWidget* window = over->window();
    const QPoint inWindow = over->mapTo(window, over->rect().center());
    QWidget* under = window->childAt(inWindow);
    QVERIFY2(under == over || over->isAncestorOf(under), "the box is not under the pointer");
    QWheelEvent wheel(QPointF(inWindow), QPointF(window->mapToGlobal(inWindow)), QPoint(),
                      QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(window->windowHandle(), &wheel);
}

QWidget* editorFor(MainWindow& w, int address, const QString& name)
{
    if (address < 0)
        return w.findChild<QWidget*>(name);
    QWidget* row = Probe::basicWidgets(w).value(qMakePair(address, -1));
    if (!row)
        return nullptr;
    if (auto* spin = row->findChild<QDoubleSpinBox*>())
        return spin;
    return row->findChild<QComboBox*>();
}

// What the box holds, as a number of its own.
double heldBy(QWidget* editor)
{
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor))
        return spin->value();
    if (auto* spin = qobject_cast<QSpinBox*>(editor))
        return spin->value();
    return qobject_cast<QComboBox*>(editor)->currentIndex();
}

// The wheel's way that can change the box: down (toward the user) unless it stands at its
// lowest.
int notchThatChanges(QWidget* editor)
{
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor))
        return spin->value() > spin->minimum() ? -1 : 1;
    if (auto* spin = qobject_cast<QSpinBox*>(editor))
        return spin->value() > spin->minimum() ? -1 : 1;
    auto* combo = qobject_cast<QComboBox*>(editor);
    return combo->currentIndex() + 1 < combo->count() ? -1 : 1;
}

} // namespace

void tst_HandInput::wheelOverUnfocusedBoxScrollsPage_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("byClick");

    QTest::newRow("Max Battery Current, clicked") << 155 << QString() << true;
    QTest::newRow("Motor Position Sensor Type, tabbed into") << 77 << QString() << false;
    QTest::newRow("Dev Screen address, clicked") << -1 << QStringLiteral("addressInput") << true;
}

void tst_HandInput::wheelOverUnfocusedBoxScrollsPage()
{
    QFETCH(int, address);
    QFETCH(QString, name);
    QFETCH(bool, byClick);

    SimWindow s(settingsText);
    QVERIFY(connectTo(s, base));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QWidget* editor = editorFor(w, address, name);
    QVERIFY(editor);
    QVERIFY(editor->isEnabled());
    bringIntoView(w, editor);
    QVERIFY(!editor->hasFocus());

    QScrollArea* page = scrollAreaOf(editor);
    QScrollBar* bar = page ? page->verticalScrollBar() : nullptr;
    if (page)
        QVERIFY2(bar->maximum() > 0, "the page does not need scrolling");
    const int scrolled = bar ? bar->value() : 0;
    const double held = heldBy(editor);

    // The page scrolls; the box is left as it was.
    turnWheel(editor, bar && bar->value() == bar->maximum() ? 1 : -1);
    if (bar)
        QVERIFY(bar->value() != scrolled);
    QCOMPARE(heldBy(editor), held);
    QVERIFY(!editor->hasFocus());
    if (address >= 0)
        QVERIFY(!device->getModifiedParameters().contains(address));

    // Clicked or tabbed into, it takes the wheel, and the page stays.
    if (byClick)
        QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, editor->rect().center());
    else
        editor->setFocus(Qt::TabFocusReason);
    QVERIFY(editor->hasFocus());
    const int stays = bar ? bar->value() : 0;
    turnWheel(editor, notchThatChanges(editor));
    QVERIFY(heldBy(editor) != held);
    if (bar)
        QCOMPARE(bar->value(), stays);
    if (address >= 0)
        QVERIFY(device->getModifiedParameters().contains(address));
}

QTEST_MAIN(tst_HandInput)
#include "tst_handinput.moc"
