// The pointer's presses, moves and releases go through the window, as the window system hands
// them over: a move then carries the button held.
#define QTEST_QPA_MOUSE_HANDLING

#include "mainwindow.h"

#include "corvane.h"
#include "corvanecom.h"
#include "draggablegraphnode.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "sensorlessstartinggraph.h"
#include "simunit.h"
#include "simwindow.h"
#include "throttlegraph.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QPushButton>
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
// page scrolls it unless the box under the pointer has been clicked or tabbed into, and a drag
// on nodes that lie on one another moves the one the drag can move.
class tst_HandInput : public QObject
{
    Q_OBJECT

private slots:
    void wheelOverUnfocusedBoxScrollsPage_data();
    void wheelOverUnfocusedBoxScrollsPage();
    void dragTakesNodeThatCanMove_data();
    void dragTakesNodeThatCanMove();
    void rampAbovePlotIsDrawnInsideIt();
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

// 4096 words a volt: start 1.0 V, max 3.5 V, deadband 0.25 V, no fault range; the brake from
// 0.5 V to 4.5 V, clear of the throttle's nodes.
const Registers throttle = {{214, 4096}, {213, 14336}, {151, 1024}, {152, 0},
                            {216, 2048}, {215, 18432}};
// Six pole pairs (ten RPM a word): held 400 ms, no spin-up, 0 RPM: the ramp's end lies on the
// end of the hold.
const Registers sensorless = {{78, 6}, {110, 400}, {109, 0}, {108, 0}};

const QString settingsText = QStringLiteral("[General]\nfirstRun=false\ncommTimeout=60\n");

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
    QVERIFY(connectActive(s, base));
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

namespace {

DraggableGraphNode* nodeNamed(MainWindow& w, const QString& name)
{
    auto* throttleMap = w.findChild<ThrottleGraph*>();
    auto* startMap = w.findChild<SensorlessStartingGraph*>();
    if (name == QLatin1String("throttle start"))
        return throttleMap->throttleNode(1);
    if (name == QLatin1String("throttle max"))
        return throttleMap->throttleNode(4);
    if (name == QLatin1String("max minus deadband"))
        return throttleMap->throttleNode(3);
    if (name == QLatin1String("hold end"))
        return startMap->holdNode();
    if (name == QLatin1String("ramp end"))
        return startMap->rampNode();
    return nullptr;
}

QGraphicsView* viewOf(DraggableGraphNode* node)
{
    return node->scene()->views().value(0);
}

// The user presses where the node is drawn and drags by (dx, dy) in a few moves.
void dragAt(DraggableGraphNode* node, int dx, int dy)
{
    QGraphicsView* view = viewOf(node);
    QWidget* viewport = view->viewport();
    const QPoint start = view->mapFromScene(node->scenePos());
    QWidget* window = viewport->window();
    QWidget* under = window->childAt(viewport->mapTo(window, start));
    QVERIFY2(under == viewport,
             qPrintable(QStringLiteral("the node at %1,%2 of the view lies under %3 %4")
                            .arg(start.x())
                            .arg(start.y())
                            .arg(under ? under->metaObject()->className() : "nothing")
                            .arg(under ? under->objectName() : QString())));
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    constexpr int steps = 4;
    QPoint at = start;
    for (int i = 1; i <= steps; ++i) {
        at = start + QPoint(dx * i / steps, dy * i / steps);
        QTest::mouseMove(viewport, at);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

void tst_HandInput::dragTakesNodeThatCanMove_data()
{
    QTest::addColumn<Registers>("over");
    QTest::addColumn<QString>("pressedAt");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("kept");

    // 64 pixels a volt on the throttle map, 190 pixels a second on the starting map.
    QTest::newRow("throttle max on its fault node, to the left")
        << Registers() << QStringLiteral("throttle max") << -32 << 0 << 213 << 12288 << 152;
    QTest::newRow("throttle max on its fault node, to the right")
        << Registers() << QStringLiteral("throttle max") << 32 << 0 << 213 << 16384 << 152;
    QTest::newRow("throttle max at 5 V on its fault node, to the right")
        << Registers{{213, 20480}} << QStringLiteral("throttle max") << 32 << 0 << 152 << 2048
        << 213;
    QTest::newRow("throttle start at 0 V on its fault node, to the left")
        << Registers{{214, 0}} << QStringLiteral("throttle start") << -32 << 0 << 152 << 2048
        << 214;
    // Deadband 1.5 V between 1 V and 4 V: the node below the max stands at its lowest, on the
    // brake max at 2.5 V.
    QTest::newRow("brake max under the deadband node at its limit, to the left")
        << Registers{{213, 16384}, {151, 6144}, {215, 10240}}
        << QStringLiteral("max minus deadband") << -32 << 0 << 215 << 8192 << 151;
    QTest::newRow("hold end under the ramp's end, to the left")
        << Registers() << QStringLiteral("ramp end") << -38 << 0 << 110 << 200 << 109;
    QTest::newRow("ramp's end on the hold end, to the right")
        << Registers() << QStringLiteral("ramp end") << 38 << 0 << 109 << 200 << 110;
}

void tst_HandInput::dragTakesNodeThatCanMove()
{
    QFETCH(Registers, over);
    QFETCH(QString, pressedAt);
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(int, written);
    QFETCH(int, word);
    QFETCH(int, kept);

    const Registers unit = with(base, throttle + sensorless + over);
    SimWindow s(settingsText);
    QVERIFY(connectActive(s, unit));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    // Other rules of the window may move words as they are read; these two stand as read.
    QVERIFY(!device->getModifiedParameters().contains(written));
    QVERIFY(!device->getModifiedParameters().contains(kept));
    DraggableGraphNode* node = nodeNamed(w, pressedAt);
    QVERIFY(node);
    bringIntoView(w, viewOf(node));
    s.sim.clearLog();

    dragAt(node, dx, dy);
    // Let go with the button, whichever node took the drag.
    QCOMPARE(node->scene()->mouseGrabberItem(), nullptr);
    QCOMPARE(device->getParameter(written)->getRawValue(), word);
    QCOMPARE(device->getParameter(kept)->getRawValue(), wordIn(unit, kept));

    QVERIFY(saveParameters(s));
    QCOMPARE(int(s.sim.registerValue(written)), word);
    QCOMPARE(int(s.sim.registerValue(kept)), wordIn(unit, kept));
    QVERIFY(!SimWindow::writes(s.sim.requests(), kept));
}

// An Autostart Max RPM above the starting map's 50 RPM: the map keeps its axis and the value,
// the ramp's end and its edge are drawn only inside the plot, where alone the node is taken by
// a press, and the value is set through its row.
void tst_HandInput::rampAbovePlotIsDrawnInsideIt()
{
    // 60 RPM: above the plot, within the title's strip.
    const Registers unit = with(base, {{78, 6}, {110, 400}, {109, 600}, {108, 6}});
    SimWindow s(settingsText);
    QVERIFY(connectActive(s, unit));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    auto* map = w.findChild<SensorlessStartingGraph*>();
    QVERIFY(map);
    bringIntoView(w, map);
    DraggableGraphNode* ramp = map->rampNode();
    QCOMPARE(device->getParameter(108)->getValue(), 60.0);
    QCOMPARE(ramp->getY(), 60.0);
    QVERIFY(!device->getModifiedParameters().contains(108));

    const auto isCurve = [](const QColor& c) {
        return c.alpha() > 128 && c.red() > 100 && c.green() < 60 && c.blue() < 60;
    };
    const auto picture = [map] {
        return map->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    // Nothing of the curve's colour above the plot: the title and the band labels are left
    // clear.
    const QImage before = picture();
    const int plotTop = map->mapFromScene(QPointF(0, -map->plotHeight())).y();
    int above = 0;
    for (int y = 0; y < plotTop - 1 && y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x)
            above += isCurve(before.pixelColor(x, y)) ? 1 : 0;
    }
    QCOMPARE(above, 0);

    // Where the node is not drawn, a press takes nothing.
    const QPoint hidden = map->mapFromScene(ramp->scenePos());
    QVERIFY(map->viewport()->rect().contains(hidden));
    QTest::mousePress(map->viewport(), Qt::LeftButton, Qt::NoModifier, hidden);
    QTest::mouseMove(map->viewport(), hidden + QPoint(0, 30));
    QTest::mouseRelease(map->viewport(), Qt::LeftButton, Qt::NoModifier, hidden + QPoint(0, 30));
    QCOMPARE(device->getParameter(108)->getRawValue(), 6);

    // Through its row the value comes back inside the plot, where the node is drawn again, and
    // goes out as typed.
    QWidget* row = Probe::advancedWidgets(w).value(qMakePair(108, -1));
    QVERIFY(row);
    auto* box = row->findChild<QDoubleSpinBox*>();
    QVERIFY(box);
    box->setValue(30);
    QCOMPARE(ramp->getY(), 30.0);
    QCoreApplication::processEvents();
    QVERIFY(isCurve(picture().pixelColor(map->mapFromScene(ramp->scenePos()))));
    QVERIFY(saveParameters(s));
    QCOMPARE(int(s.sim.registerValue(108)), 3);
}

QTEST_MAIN(tst_HandInput)
#include "tst_handinput.moc"
