/*
 * Tests how help tips are opened, placed, dragged and closed through their manager. Each test
 * starts with a shown window, one button and a new manager; it toggles a tip by its key, finds it
 * among the window's children and sends it mouse events directly. The closed signal is watched as
 * well as the visibility, because a click by the user emits it while closing through the manager
 * does not. Closed tips may still be children of the window, so tests tell open tips from closed
 * ones by visibility.
 */
#include "draggabletooltip.h"
#include "draggabletooltipmanager.h"

#include "corvane.h"
#include "parameter.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Delivers the event synchronously, so its effects can be checked on the next line. The global
// position is worked out from where the widget is at this moment: after a tip has moved, the same
// local point gives a different global one.
void sendMouse(QWidget *w, QEvent::Type type, const QPoint &local, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Presses the left button at (10, 10), moves by (dx, dy) and releases where the pointer is.
void dragBy(DraggableTooltip *tip, int dx, int dy)
{
    const QPoint grab(10, 10);
    sendMouse(tip, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    // A drag by (0, 0) sends no move at all, which makes it a plain press and release.
    if (dx || dy)
        sendMouse(tip, QEvent::MouseMove, grab + QPoint(dx, dy), Qt::NoButton, Qt::LeftButton);
    // The tip followed the pointer, so the pointer is over the grab point again.
    sendMouse(tip, QEvent::MouseButtonRelease, grab, Qt::LeftButton, Qt::NoButton);
}

} // namespace

class tst_DraggableTooltipManager : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs init() and cleanup() around every test function, and around every data row of
    // one.
    void init();
    void cleanup();

    void keys();
    void registrationKeepsNothing();
    void toggleOpensNextToButton();
    void toggleClosesAndReopens();
    void clickClosesTip();
    void dragOrClick_data();
    void dragOrClick();
    void otherButtonDragCloses();
    void positionAt_data();
    void positionAt();
    void closeAllTooltips();
    void separateManagersAreIndependent();

private:
    QList<DraggableTooltip *> tips() const { return window->findChildren<DraggableTooltip *>(); }
    // Returns the first visible tip, or null. With several tips open it does not tell which one it
    // found, so tests that need a certain tip keep a single one open.
    DraggableTooltip *openTip() const
    {
        for (DraggableTooltip *tip : tips()) {
            if (tip->isVisible())
                return tip;
        }
        return nullptr;
    }

    std::unique_ptr<QWidget> window;
    // Owned by the window, so the pointer is valid from init() until cleanup() destroys the
    // window.
    QPushButton *button = nullptr;
    std::unique_ptr<DraggableTooltipManager> manager;
};

void tst_DraggableTooltipManager::init()
{
    window.reset(new QWidget);
    // The position leaves room above and to the left of the button, which is at about (740, 630)
    // on the screen. A tip with its 400 pixel label needs that room to open on that side, as
    // toggleOpensNextToButton() expects.
    window->setGeometry(700, 600, 300, 200);
    button = new QPushButton(QStringLiteral("?"), window.get());
    button->setGeometry(40, 30, 24, 24);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    manager.reset(new DraggableTooltipManager(window.get()));
}

void tst_DraggableTooltipManager::cleanup()
{
    // The manager goes first, while the window that parents its tips still exists.
    manager.reset();
    window.reset();
}

void tst_DraggableTooltipManager::keys()
{
    QCOMPARE(manager->helpKey(258), QString("p258"));
    QCOMPARE(manager->helpKey(100, 3), QString("p100:3"));
    QCOMPARE(manager->helpKey(0, 12), QString("p0:12"));
}

void tst_DraggableTooltipManager::registrationKeepsNothing()
{
    Corvane device;
    Parameter *bits = device.getParameter(127);
    // The keys below depend on this type: parameter 127 gets a bit suffix from the row's "bit"
    // property, while parameter 71 gets a bare key.
    QCOMPARE(bits->getType(), 3);
    QWidget row;
    QCOMPARE(manager->addParameterHelp(&row, bits), QString("p127:0"));
    row.setProperty("bit", 5);
    QCOMPARE(manager->addParameterHelp(&row, bits), QString("p127:5"));
    // Text that is no number counts as bit 0, just like the missing property in the first check.
    row.setProperty("bit", QStringLiteral("five"));
    QCOMPARE(manager->addParameterHelp(&row, bits), QString("p127:0"));
    QCOMPARE(manager->addParameterHelp(&row, device.getParameter(71)), QString("p71"));
    QVERIFY(manager->addParameterHelp(nullptr, bits).isEmpty());
    QVERIFY(manager->addParameterHelp(&row, nullptr).isEmpty());
    QCOMPARE(manager->addHelp(&row, 1881), QString("p1881"));
    QCOMPARE(manager->addHelp(&row, 100, 5), QString("p100:5"));

    // Registered keys still have no help text, and nothing was opened.
    QVERIFY(tips().isEmpty());
    manager->toggleTooltip(QStringLiteral("p127:5"), button);
    QCOMPARE(openTip()->text(), QString("No help available [p127:5]"));
}

void tst_DraggableTooltipManager::toggleOpensNextToButton()
{
    manager->toggleTooltip(QStringLiteral("p258"), button);
    DraggableTooltip *tip = openTip();
    QVERIFY(tip);
    QCOMPARE(tip->parentWidget(), window.get());
    QCOMPARE(tip->text(), QString("No help available [p258]"));
    QCOMPARE(tip->findChild<QLabel *>()->width(), 400);
    QVERIFY(tip->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(tip->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(tip->windowType(), Qt::ToolTip);
    // The tip ends just above and left of the button's corner.
    const QPoint anchor = button->mapToGlobal(QPoint(0, 0));
    const QRect frame = tip->frameGeometry();
    QVERIFY(frame.height() < anchor.y() && frame.width() < anchor.x());
    // Width and height are added by hand because QRect::bottomRight() lies one pixel short of the
    // true corner. A frame 420 wide that starts at x = 320 ends at 740 by this sum, but
    // bottomRight() would give 739.
    QCOMPARE(frame.topLeft() + QPoint(frame.width(), frame.height()), anchor);
}

void tst_DraggableTooltipManager::toggleClosesAndReopens()
{
    const QString key = QStringLiteral("p258");
    manager->toggleTooltip(key, button);
    DraggableTooltip *first = openTip();
    QVERIFY(first);
    QSignalSpy closed(first, &DraggableTooltip::closed);

    manager->toggleTooltip(key, button);
    QVERIFY(!first->isVisible());
    QVERIFY(!openTip());
    // Closing through the manager is silent; compare clickClosesTip(), where the signal comes
    // once.
    QCOMPARE(closed.count(), 0);

    manager->toggleTooltip(key, button);
    DraggableTooltip *second = openTip();
    QVERIFY(second);
    QVERIFY(second != first);
    QVERIFY(!first->isVisible());
    QCOMPARE(second->text(), first->text());
    // The closed tip is still a child here, so two are counted. This also makes the comparison of
    // the two pointers meaningful, as the address of a living object cannot be used again.
    QCOMPARE(tips().size(), 2);
}

void tst_DraggableTooltipManager::clickClosesTip()
{
    manager->toggleTooltip(QStringLiteral("p7"), button);
    DraggableTooltip *tip = openTip();
    QSignalSpy closed(tip, &DraggableTooltip::closed);
    dragBy(tip, 0, 0);
    QVERIFY(!tip->isVisible());
    QCOMPARE(closed.count(), 1);
    // The entry went with the click: the next toggle opens a new tip instead of closing.
    manager->toggleTooltip(QStringLiteral("p7"), button);
    QVERIFY(openTip());
    QVERIFY(openTip() != tip);
}

void tst_DraggableTooltipManager::dragOrClick_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<bool>("staysOpen");
    // Horizontal and vertical distance are added without their signs: 4 + 3 = 7 closes the tip,
    // and so does -3, -4, while 4 + 4 = 8 keeps it open.
    QTest::newRow("7 pixels is a click") << 4 << 3 << false;
    QTest::newRow("7 pixels up and left") << -3 << -4 << false;
    QTest::newRow("8 pixels is a drag") << 4 << 4 << true;
    QTest::newRow("far drag") << -150 << 60 << true;
}

void tst_DraggableTooltipManager::dragOrClick()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(bool, staysOpen);
    manager->toggleTooltip(QStringLiteral("p258"), button);
    DraggableTooltip *tip = openTip();
    const QPoint start = tip->pos();
    QSignalSpy closed(tip, &DraggableTooltip::closed);
    dragBy(tip, dx, dy);
    // The tip follows the pointer even when the move is short enough to count as a click, so the
    // position is checked in both cases.
    QCOMPARE(tip->pos(), start + QPoint(dx, dy));
    QCOMPARE(tip->isVisible(), staysOpen);
    QCOMPARE(closed.count(), staysOpen ? 0 : 1);
}

void tst_DraggableTooltipManager::otherButtonDragCloses()
{
    manager->toggleTooltip(QStringLiteral("p258"), button);
    DraggableTooltip *tip = openTip();
    const QPoint start = tip->pos();
    QSignalSpy closed(tip, &DraggableTooltip::closed);
    sendMouse(tip, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
    sendMouse(tip, QEvent::MouseMove, QPoint(30, 30), Qt::NoButton, Qt::RightButton);
    // No release is sent: the tip must already be closed by the move with the right button held,
    // and must not have followed it.
    QVERIFY(!tip->isVisible());
    QCOMPARE(tip->pos(), start);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!openTip());
}

void tst_DraggableTooltipManager::positionAt_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QPoint>("expected");
    // The tip is 420 by 80 and the offset is 20. At (300, 50) neither side fits, so x becomes 0
    // and y becomes 50 + 20 = 70. At (900, 500) both fit: 900 - 420 = 480 and 500 - 80 = 420.
    QTest::newRow("no room above or left") << QPoint(300, 50) << QPoint(0, 70);
    QTest::newRow("room above and left") << QPoint(900, 500) << QPoint(480, 420);
    // The limit is strict for the height: at y = 80 the tip would start at 0, which counts as no
    // room, so it goes below at 80 + 20 = 100. At y = 81 it goes above and starts at 1.
    QTest::newRow("room left only") << QPoint(421, 80) << QPoint(1, 100);
    QTest::newRow("room above only") << QPoint(420, 81) << QPoint(0, 1);
}

void tst_DraggableTooltipManager::positionAt()
{
    QFETCH(QPoint, point);
    QFETCH(QPoint, expected);
    DraggableTooltip tip(window.get());
    tip.setText(QStringLiteral("help"));
    tip.resize(420, 80);
    tip.positionAt(point.x(), point.y(), 20);
    QCOMPARE(tip.pos(), expected);
}

void tst_DraggableTooltipManager::closeAllTooltips()
{
    // With nothing open yet, the call must simply do nothing.
    manager->closeAllTooltips();
    const QStringList keys = {"p1", "p2:3", "p258"};
    for (const QString &key : keys)
        manager->toggleTooltip(key, button);
    const QList<DraggableTooltip *> open = tips();
    QCOMPARE(open.size(), 3);
    int closedSignals = 0;
    for (DraggableTooltip *tip : open) {
        QVERIFY(tip->isVisible());
        connect(tip, &DraggableTooltip::closed, this, [&closedSignals] { ++closedSignals; });
    }

    manager->closeAllTooltips();
    // The pointers are read after the closing, so this relies on the tips being hidden at once but
    // not yet deleted when closeAllTooltips() returns.
    for (DraggableTooltip *tip : open)
        QVERIFY(!tip->isVisible());
    QCOMPARE(closedSignals, 0);

    manager->toggleTooltip(QStringLiteral("p2:3"), button);
    // Three closed tips and the new one. Had the key stayed registered as open, this toggle would
    // have closed a tip instead of opening one.
    QCOMPARE(tips().size(), 4);
    QCOMPARE(openTip()->text(), QString("No help available [p2:3]"));
}

void tst_DraggableTooltipManager::separateManagersAreIndependent()
{
    DraggableTooltipManager other(window.get());
    manager->toggleTooltip(QStringLiteral("p258"), button);
    other.toggleTooltip(QStringLiteral("p258"), button);
    QCOMPARE(tips().size(), 2);
    other.closeAllTooltips();
    // The other manager closed its own tip for the same key and left this one alone.
    QVERIFY(openTip());
    // A manager that goes closes its tips; a destroyed parent takes them along.
    manager.reset();
    QVERIFY(!openTip());
}

QTEST_MAIN(tst_DraggableTooltipManager)
#include "tst_draggabletooltipmanager.moc"
