// The pointer's presses, moves and releases go through the window, as the window system hands
// them over: a move then carries the button held.
#define QTEST_QPA_MOUSE_HANDLING

#include "mainwindow.h"

#include "corvane.h"
#include "corvanecom.h"
#include "customparameteredit.h"
#include "dictionarywords.h"
#include "draggablegraphnode.h"
#include "exchangewait.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "parameterdisplay.h"
#include "selectparameters.h"
#include "sensorlessstartinggraph.h"
#include "simunit.h"
#include "simwindow.h"
#include "throttlegraph.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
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
// page scrolls it unless the box under the pointer has been clicked or tabbed into, a turn goes
// on where it began until the wheel rests, and a drag on nodes that lie on one another moves the
// one that can follow it.
class tst_HandInput : public QObject
{
    Q_OBJECT

private slots:
    void wheelOverUnfocusedBoxScrollsPage_data();
    void wheelOverUnfocusedBoxScrollsPage();
    void turnGoesOnWhereItBegan_data();
    void turnGoesOnWhereItBegan();
    void dragTakesNodeThatCanMove_data();
    void dragTakesNodeThatCanMove();
    void rampAbovePlotIsDrawnInsideIt();
    void faultNodesStayInsidePlot();
    void customPageByKeyboardAndWheel();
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

// The hand on the wheel, with the window system's clock: the notches of one turn come a few tens
// of milliseconds apart, and a rest lasts far longer than any pause within a turn.
struct WheelHand
{
    unsigned long at = 1000;

    void rest() { at += 60000; }

    // The hand waits between two notches of a slow turn, as long on the window system's clock
    // as on the test's.
    void pause(int ms)
    {
        at += ms;
        QTest::qWait(ms);
    }

    // Notches as the window system hands them over: to the window, at a point of it, as events
    // of the system's own. The window passes each to the innermost widget under the pointer,
    // and what that widget leaves goes on to the widgets it lies in. Positive notches turn the
    // wheel away from the user.
    void turnAt(QWidget* window, const QPoint& inWindow, int notches)
    {
        at += 40;
        QWheelEvent wheel(QPointF(inWindow), QPointF(window->mapToGlobal(inWindow)), QPoint(),
                          QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        wheel.setTimestamp(at);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(window->windowHandle(), &wheel);
    }

    // At the widget's centre, which must lie under the pointer there.
    void turn(QWidget* over, int notches)
    {
        QWidget* window = over->window();
        const QPoint inWindow = over->mapTo(window, over->rect().center());
        QWidget* under = window->childAt(inWindow);
        QVERIFY2(under == over || over->isAncestorOf(under), "the box is not under the pointer");
        turnAt(window, inWindow, notches);
    }
};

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
    WheelHand hand;

    // The page scrolls; the box is left as it was.
    hand.turn(editor, bar && bar->value() == bar->maximum() ? 1 : -1);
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
    hand.rest();
    hand.turn(editor, notchThatChanges(editor));
    QVERIFY(heldBy(editor) != held);
    if (bar)
        QCOMPARE(bar->value(), stays);
    if (address >= 0)
        QVERIFY(device->getModifiedParameters().contains(address));
}

void tst_HandInput::turnGoesOnWhereItBegan_data()
{
    // The pause between two notches beyond a fast turn's own.
    QTest::addColumn<int>("apartMs");
    QTest::addColumn<bool>("atPageEnd");
    QTest::addColumn<bool>("drifts");

    QTest::newRow("fast turn") << 0 << false << false;
    QTest::newRow("slow turn, notches 1.5 s apart") << 1500 << false << false;
    // The page goes no further: every notch after the first lies over the box.
    QTest::newRow("slow turn at the page's end, notches 1.5 s apart") << 1500 << true << false;
    // Amid the turn, the hand takes the pointer onto the box the page brought under it.
    QTest::newRow("fast turn, the pointer drifting onto the box") << 0 << false << true;
}

// The pointer rests just above the box that has the keyboard, the box's value typed; a turn
// scrolls the page by its every notch, also once the page has brought the box under the
// pointer, however slowly the wheel turns, for as long as the pointer rests. Moved onto the
// box, or clicked on it, the pointer's next turn changes it by its step.
void tst_HandInput::turnGoesOnWhereItBegan()
{
    QFETCH(int, apartMs);
    QFETCH(bool, atPageEnd);
    QFETCH(bool, drifts);

    SimWindow s(settingsText);
    QVERIFY(connectActive(s, base));
    MainWindow& w = *s.w;
    auto* box = qobject_cast<QDoubleSpinBox*>(editorFor(w, 155, QString()));
    QVERIFY(box);
    bringIntoView(w, box);
    QScrollArea* page = scrollAreaOf(box);
    QVERIFY(page);
    QScrollBar* bar = page->verticalScrollBar();
    const int notch = qMin(bar->singleStep() * QApplication::wheelScrollLines(), bar->pageStep());
    constexpr int notches = 3;
    // Room below for the page to scroll by every notch, the box amid the view where it can;
    // or room for one notch only.
    const int amid = box->mapTo(page->widget(), QPoint()).y() - page->viewport()->height() / 2;
    const int scrolling = atPageEnd ? 1 : notches;
    bar->setValue(atPageEnd ? bar->maximum() - notch
                            : qMin(amid, bar->maximum() - notches * notch));
    QVERIFY2(bar->value() >= 0 && bar->value() + scrolling * notch <= bar->maximum(),
             "the page is too short");
    const int scrolled = bar->value();

    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
    QVERIFY(box->hasFocus());
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("9.5"));
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(box->hasFocus());
    QCOMPARE(box->value(), 9.5);

    // Two pixels short of a notch above the box's centre: the first notch brings the box under
    // the pointer.
    QWidget* window = box->window();
    QPoint pointer = box->mapTo(window, box->rect().center()) - QPoint(0, notch - 2);
    const auto underPointer = [&] {
        QWidget* under = window->childAt(pointer);
        return under == box || box->isAncestorOf(under);
    };
    QVERIFY(page->viewport()->rect().contains(page->viewport()->mapFrom(window, pointer)));
    QVERIFY(!underPointer());
    QTest::mouseMove(window, pointer);
    WheelHand hand;
    for (int turned = 1; turned <= notches; ++turned) {
        if (turned > 1 && apartMs > 0)
            hand.pause(apartMs);
        if (drifts && turned == 2) {
            pointer += QPoint(3, 0);
            QVERIFY(underPointer());
            QTest::mouseMove(window, pointer);
        }
        hand.turnAt(window, pointer, -1);
        QCOMPARE(bar->value(), scrolled + qMin(turned, scrolling) * notch);
        QCOMPARE(box->value(), 9.5);
        QVERIFY(box->hasFocus());
        if (turned == 1 || atPageEnd)
            QVERIFY(underPointer());
    }
    // 4096 words an ampere at a rated 48 V over 48 V: the value typed.
    s.sim.clearLog();
    QVERIFY(saveParameters(s));
    QCOMPARE(int(s.sim.registerValue(155)), 9 * 4096 + 2048);
    QVERIFY(SimWindow::writes(s.sim.requests(), 155));

    // The row's step is 0.5 A. Where the box lies under the resting pointer, a click on it is
    // the hand's aim; elsewhere the hand takes the pointer onto it.
    hand.rest();
    const int stays = bar->value();
    if (underPointer()) {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, pointer);
    } else {
        pointer = box->mapTo(window, box->rect().center());
        QTest::mouseMove(window, pointer);
    }
    QVERIFY(box->hasFocus());
    hand.turnAt(window, pointer, -1);
    QCOMPARE(box->value(), 9.0);
    QCOMPARE(bar->value(), stays);

    s.sim.clearLog();
    QVERIFY(saveParameters(s));
    QCOMPARE(int(s.sim.registerValue(155)), 9 * 4096);
    QVERIFY(SimWindow::writes(s.sim.requests(), 155));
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
    if (name == QLatin1String("start plus deadband"))
        return throttleMap->throttleNode(2);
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
void dragAt(DraggableGraphNode* node, int dx, int dy, int steps = 4)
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
    // A drag aslant begins, as a hand's may, with a pixel aside of where it goes.
    if (dy != 0)
        QTest::mouseMove(viewport, start + QPoint(0, dy > 0 ? 1 : -1));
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
    QTest::addColumn<int>("moves");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("kept");

    // 64 pixels a volt on the throttle map, 190 pixels a second on the starting map. Each drag
    // goes level and, as a hand's drag goes, a little aslant.
    struct Drag
    {
        const char* name;
        Registers over;
        const char* pressedAt;
        int dx;
        int written;
        int word;
        int kept;
    };
    const Drag drags[] = {
        {"throttle max on its fault node, to the left", {}, "throttle max", -32, 213, 12288,
         152},
        // At a fault range of 0, the fault node takes the drags the max can follow too.
        {"fault node at a range of 0 on the max, to the right", {}, "throttle max", 32, 152,
         2048, 213},
        {"throttle max at 5 V on its fault node, to the right", {{213, 20480}}, "throttle max",
         32, 152, 2048, 213},
        {"throttle start at 0 V on its fault node, to the left", {{214, 0}}, "throttle start",
         -32, 152, 2048, 214},
        // Deadband 1.5 V between 1 V and 4 V: the node below the max stands at its lowest, on
        // the brake max at 2.5 V.
        {"brake max under the deadband node at its limit, to the left",
         {{213, 16384}, {151, 6144}, {215, 10240}}, "max minus deadband", -32, 215, 8192, 151},
        {"hold end under the ramp's end, to the left", {}, "ramp end", -38, 110, 200, 109},
        {"ramp's end on the hold end, to the right", {}, "ramp end", 38, 109, 200, 110},
    };
    for (const Drag& d : drags) {
        for (int dy : {0, -4}) {
            const QString name = dy == 0 ? QString::fromLatin1(d.name)
                                         : QStringLiteral("%1, aslant").arg(d.name);
            QTest::newRow(qPrintable(name)) << d.over << QString::fromLatin1(d.pressedAt) << d.dx
                                            << dy << 4 << d.written << d.word << d.kept;
        }
    }

    // Where nodes lie on one another between two pixels: 3.6 V is 230.4 pixels, 1.1 V 70.4,
    // 2.6 V 166.4, while a node's limit is a whole pixel. A drag of 26 pixels is 0.40625 V, the
    // value then rounded to its 2 decimals; each drag a hand's, in eight small moves and in a
    // quick flick of three.
    const Registers stackedMax = {{213, 14747}, {151, 0}, {152, 0}};
    const Registers stackedStart = {{214, 4506}, {151, 0}, {152, 0}};
    // A deadband of 1.5 V between 1.1 V and 4.1 V: both deadband nodes stand at their limits
    // halfway, at 2.6 V, the one below the max on the brake max, the one above the start on
    // the brake start.
    const Registers onBrakeMax = {{214, 4506}, {213, 16794}, {151, 6144}, {215, 10650}};
    const Registers onBrakeStart = {{214, 4506}, {213, 16794}, {151, 6144}, {216, 10650}};
    const Drag handDrags[] = {
        // 3.19 V.
        {"throttle max at 3.6 V on its deadband and fault nodes, to the left", stackedMax,
         "throttle max", -26, 213, 13066, 152},
        // 0.41 V.
        {"fault node at a range of 0 on the max at 3.6 V, to the right", stackedMax,
         "throttle max", 26, 152, 1679, 213},
        // 0.69 V.
        {"throttle start at 1.1 V on its deadband and fault nodes, to the left", stackedStart,
         "throttle start", -26, 214, 2826, 152},
        // 1.51 V.
        {"throttle start at 1.1 V on its deadband and fault nodes, to the right", stackedStart,
         "throttle start", 26, 214, 6185, 151},
        // 2.19 V.
        {"brake max under the deadband node at its limit, to the left", onBrakeMax,
         "max minus deadband", -26, 215, 8970, 151},
        // 1.09 V.
        {"deadband node on the brake max, to the right", onBrakeMax, "max minus deadband", 26,
         151, 4465, 215},
        // 3.01 V.
        {"brake start under the deadband node at its limit, to the right", onBrakeStart,
         "start plus deadband", 26, 216, 12329, 151},
        // 1.09 V.
        {"deadband node on the brake start, to the left", onBrakeStart, "start plus deadband",
         -26, 151, 4465, 216},
    };
    for (const Drag& d : handDrags) {
        for (int steps : {8, 3}) {
            const QString name = QStringLiteral("%1, %2")
                                     .arg(QString::fromLatin1(d.name),
                                          steps == 8 ? QStringLiteral("in eight moves")
                                                     : QStringLiteral("flicked"));
            QTest::newRow(qPrintable(name)) << d.over << QString::fromLatin1(d.pressedAt) << d.dx
                                            << 0 << steps << d.written << d.word << d.kept;
        }
    }
    // Shorter than the drag is judged over, in two moves: 6 pixels, 3.51 V and 3.69 V.
    QTest::newRow("throttle max at 3.6 V nudged to the left")
        << stackedMax << QStringLiteral("throttle max") << -6 << 0 << 2 << 213 << 14377 << 152;
    QTest::newRow("fault node at a range of 0 nudged to the right")
        << stackedMax << QStringLiteral("throttle max") << 6 << 0 << 2 << 152 << 369 << 213;
}

void tst_HandInput::dragTakesNodeThatCanMove()
{
    QFETCH(Registers, over);
    QFETCH(QString, pressedAt);
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(int, moves);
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

    dragAt(node, dx, dy, moves);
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

// A fault range dragged to its 3.00 V top reaches past both ends of the plot: the fault nodes
// and their edges are drawn within the plot's width alone, never over the axis title and the
// tick labels beside it, while the edges along its top and bottom are drawn whole; a fault
// node beyond the plot takes no press.
void tst_HandInput::faultNodesStayInsidePlot()
{
    // Start 2.0 V, max 2.5 V, deadband 0.1 V, no fault range.
    const Registers unit = with(base, throttle + Registers{{214, 8192}, {213, 10240}, {151, 410}});
    SimWindow s(settingsText);
    QVERIFY(connectActive(s, unit));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    auto* map = w.findChild<ThrottleGraph*>();
    QVERIFY(map);
    bringIntoView(w, map);
    DraggableGraphNode* fault = map->throttleNode(5);
    DraggableGraphNode* max = map->throttleNode(4);

    // At a range of 0 the fault node takes a drag to the right; 200 pixels are 3.125 V.
    dragAt(max, 200, 0, 8);
    QCOMPARE(device->getParameter(152)->getRawValue(), 3 * 4096);
    QCOMPARE(device->getParameter(213)->getRawValue(), 10240);
    // 5.5 V and -1.0 V.
    QCOMPARE(fault->getX(), 5.5);
    QCOMPARE(map->throttleNode(0)->getX(), -1.0);

    const auto isThrottle = [](const QColor& c) {
        return c.alpha() > 128 && c.green() > 90 && c.red() < 80 && c.blue() < 80;
    };
    QCoreApplication::processEvents();
    const QImage picture =
        map->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int left = map->mapFromScene(QPointF(0, 0)).x();
    const int right = map->mapFromScene(QPointF(map->plotWidth(), 0)).x();
    // A node drawn at an end reaches 5 pixels past it.
    int outside = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if ((x < left - 6 || x > right + 6) && isThrottle(picture.pixelColor(x, y)))
                ++outside;
        }
    }
    QCOMPARE(outside, 0);
    // Inside, the edge to the fault node runs along the plot's top, on both sides of it.
    const QPoint onTop = map->mapFromScene(QPointF(map->plotWidth() - 10, -map->plotHeight()));
    QVERIFY(isThrottle(picture.pixelColor(onTop + QPoint(0, -1))));
    QVERIFY(isThrottle(picture.pixelColor(onTop + QPoint(0, 1))));
    QVERIFY(isThrottle(picture.pixelColor(map->mapFromScene(max->scenePos()))));

    // Where the fault node is not drawn, a press takes nothing.
    const QPoint hidden = map->mapFromScene(fault->scenePos());
    QVERIFY(map->viewport()->rect().contains(hidden));
    QTest::mousePress(map->viewport(), Qt::LeftButton, Qt::NoModifier, hidden);
    for (int i = 1; i <= 3; ++i)
        QTest::mouseMove(map->viewport(), hidden - QPoint(10 * i, 0));
    QTest::mouseRelease(map->viewport(), Qt::LeftButton, Qt::NoModifier, hidden - QPoint(30, 0));
    QCOMPARE(device->getParameter(152)->getRawValue(), 3 * 4096);

    s.sim.clearLog();
    QVERIFY(saveParameters(s));
    QCOMPARE(int(s.sim.registerValue(152)), 3 * 4096);
    QCOMPARE(int(s.sim.registerValue(213)), 10240);
    QCOMPARE(int(s.sim.registerValue(214)), 8192);
    QVERIFY(!SimWindow::writes(s.sim.requests(), 213));
}

namespace {

// The page's "Add Parameters" opens the picker; the user types into its search field.
SelectParameters* openPicker(CustomParameterEdit* page, const QString& search)
{
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("addParameters")),
                      Qt::LeftButton);
    const QList<SelectParameters*> pickers = page->findChildren<SelectParameters*>();
    SelectParameters* picker = pickers.isEmpty() ? nullptr : pickers.last();
    if (!picker || !QTest::qWaitForWindowExposed(picker))
        return nullptr;
    auto* field = picker->findChild<QLineEdit*>(QStringLiteral("search_params"));
    QTest::mouseClick(field, Qt::LeftButton);
    if (QApplication::focusWidget() != field)
        return nullptr;
    QTest::keyClicks(field, search);
    return picker;
}

// The page's rows by the names they show.
QMap<QString, ParameterDisplay*> pageRows(CustomParameterEdit* page)
{
    QMap<QString, ParameterDisplay*> rows;
    for (ParameterDisplay* row : page->findChildren<ParameterDisplay*>())
        rows.insert(row->findChild<QLabel*>(QStringLiteral("name"))->text(), row);
    return rows;
}

} // namespace

// On the custom parameter page, by the keyboard: Return in the picker's search field with one
// entry found adds it; Down there moves into the list, whose entry Return then adds. A wheel
// notch on a row's box moves it by the register's own step, and Save writes that value.
void tst_HandInput::customPageByKeyboardAndWheel()
{
    // A BMS gain of 1: 4096 words a volt for the temperature points.
    const int zero = 93;
    const Registers unit = with(base, {{19, 1024}, {zero, 14001}, {94, 8195}});
    SimWindow s(settingsText);
    QVERIFY(connectActive(s, unit));
    MainWindow& w = *s.w;
    child<QAction>(w, "editParameter")->trigger();
    CustomParameterEdit* page = Probe::customParameterEdit(w);
    QVERIFY(QTest::qWaitForWindowExposed(page));
    page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(page));

    QPointer<SelectParameters> picker = openPicker(page, QStringLiteral("Voltage at 0C"));
    QVERIFY(picker);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Closed, it is gone.
    QTRY_VERIFY(!picker);
    QCOMPARE(pageRows(page).keys(), QStringList({"Temperature Voltage at 0C"}));

    picker = openPicker(page, QStringLiteral("Voltage at 25C"));
    QVERIFY(picker);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    auto* list = picker->findChild<QListWidget*>(QStringLiteral("paramList"));
    QCOMPARE(QApplication::focusWidget(), list);
    QVERIFY(list->currentItem() && list->currentItem()->isSelected());
    QVERIFY(list->currentItem()->text().startsWith(QLatin1String("Temperature Voltage at 25C")));
    QTest::keyClick(list, Qt::Key_Return);
    // Closed, it is gone.
    QTRY_VERIFY(!picker);
    QCOMPARE(pageRows(page).keys(),
             QStringList({"Temperature Voltage at 0C", "Temperature Voltage at 25C"}));

    // The shown value and the step, by the dictionary's texts.
    const DictionaryWords dictionary(QStringLiteral(":/VUZ.json"));
    QVERIFY(dictionary.isLoaded());
    DictionaryWords::Words words(512, 0);
    for (const auto& r : unit)
        words[r.first] = quint16(r.second);
    const int decimals = dictionary.entry(zero).decimals;
    const double shown = dictionary.display(zero, wordIn(unit, zero), words);
    const double stepped = DictionaryWords::shown(shown + dictionary.entry(zero).step, decimals);
    auto* box = pageRows(page).value(QStringLiteral("Temperature Voltage at 0C"))
                    ->findChild<QDoubleSpinBox*>(QStringLiteral("value"));
    QCOMPARE(box->text(), QString::number(shown, 'f', decimals) + QStringLiteral(" V"));
    // The picker gone, the window system gives the page back the keyboard.
    page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(page));
    QTest::mouseClick(box->findChild<QLineEdit*>(), Qt::LeftButton);
    QVERIFY(box->hasFocus());
    WheelHand hand;
    hand.turn(box, 1);
    QCOMPARE(box->text(), QString::number(stepped, 'f', decimals) + QStringLiteral(" V"));

    QSignalSpy flashed(Probe::com(w), &CorvaneCom::flashSaveComplete);
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("write")), Qt::LeftButton);
    QVERIFY(waitOnExchangeFor(flashed, Probe::com(w), &s.sim, QStringLiteral("the Save's flash save")));
    QVERIFY(s.markerAnswered());
    QCOMPARE(dictionary.display(zero, s.sim.registerValue(zero), words), stepped);
    QCOMPARE(int(s.sim.registerValue(94)), wordIn(unit, 94));
}

QTEST_MAIN(tst_HandInput)
#include "tst_handinput.moc"
