#include "mainwindow.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "dashboardplot.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "uiseamscript.h"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

using Probe = MainWindowProbe;

// How the window's tabs follow the controller's configuration: the fault display, the
// Temperature page, the setup pages, the Dashboard and the PAS page.
class tst_MainWindowTabs : public QObject
{
    Q_OBJECT

private slots:
    void faultDisplay_data();
    void faultDisplay();
    void clearFaultsOnTheWire();
};

namespace {

template <typename T> T* child(const MainWindow& w, const char* name)
{
    T* found = w.findChild<T*>(QLatin1String(name));
    if (!found)
        qWarning("no widget %s", name);
    return found;
}

QColor lightColour(const MainWindow& w, const char* view)
{
    auto* graphics = child<QGraphicsView>(w, view);
    const auto items = graphics->scene()->items();
    if (items.size() != 1)
        return QColor();
    auto* light = dynamic_cast<QGraphicsEllipseItem*>(items.first());
    return light ? light->brush().color() : QColor();
}

QStringList textLines(const MainWindow& w, const char* box)
{
    const QString text = child<QTextEdit>(w, box)->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

} // namespace

void tst_MainWindowTabs::faultDisplay_data()
{
    QTest::addColumn<int>("faults");
    QTest::addColumn<int>("faults2");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("buttons");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("none") << 0 << 0 << 0 << QColor(Qt::green) << false << QStringList();
    QTest::newRow("258 bit 3")
        << 8 << 0 << 0 << QColor(Qt::red) << true
        << QStringList{QStringLiteral("Faults[3]: Current sensor over current (flash code 1,4)")};
    QTest::newRow("277 alone")
        << 0 << 0 << 0x0201 << QColor(Qt::yellow) << false
        << QStringList{QStringLiteral("Warnings[0]: Communication Timeout"),
                       QStringLiteral("Warnings[9]: Motor Temperature Rollback")};
    QTest::newRow("299 alone")
        << 0 << 0x8000 << 0 << QColor(Qt::red) << true
        << QStringList{
               QStringLiteral("Faults2[15]: Analog brake voltage out of range (flash code 4,8)")};
    QTest::newRow("all three, in word and bit order")
        << 0x0201 << 1 << 0x4000 << QColor(Qt::red) << true
        << QStringList{QStringLiteral("Faults[0]: Controller over voltage (flash code 1,1)"),
                       QStringLiteral("Faults[9]: Instantaneous phase over current "
                                      "(flash code 2,2)"),
                       QStringLiteral("Faults2[0]: Parameter CRC (flash code 3,1)"),
                       QStringLiteral("Warnings[14]: Cold Battery Foldback")};
}

void tst_MainWindowTabs::faultDisplay()
{
    QFETCH(int, faults);
    QFETCH(int, faults2);
    QFETCH(int, warnings);
    QFETCH(QColor, colour);
    QFETCH(bool, buttons);
    QFETCH(QStringList, lines);

    WindowWorkDir work;
    UiSeamScript boxes;
    MainWindow w;
    Corvane* device = Probe::device(w);
    // Start from a fault, so that every row shows the display rebuilt from nothing.
    device->getParameter(258)->setRawValue(0x10);
    device->getParameter(277)->setRawValue(0x1);
    QVERIFY(child<QPushButton>(w, "clearFaults")->isEnabled());

    device->getParameter(258)->setRawValue(faults);
    device->getParameter(299)->setRawValue(faults2);
    device->getParameter(277)->setRawValue(warnings);

    QCOMPARE(lightColour(w, "faultIndicator"), colour);
    QCOMPARE(lightColour(w, "dashboardFaultIndicator"), colour);
    QCOMPARE(child<QPushButton>(w, "clearFaults")->isEnabled(), buttons);
    QCOMPARE(child<QPushButton>(w, "dashboardClearFaults")->isEnabled(), buttons);
    QCOMPARE(textLines(w, "faultText"), lines);
    QCOMPARE(textLines(w, "dashboardFaultText"), lines);
    QCOMPARE(boxes.messages().size(), 0);
}

void tst_MainWindowTabs::clearFaultsOnTheWire()
{
    WindowWorkDir work;
    UiSeamScript boxes;
    ControllerSim sim;
    QVERIFY(sim.start());
    QVERIFY(sim.setRegister(258, 8));
    QVERIFY(sim.setFaultClearWorks(true));
    MainWindow w;
    Corvane* device = Probe::device(w);
    CorvaneCom* com = Probe::com(w);
    com->setCurrentPortName(sim.portPath());
    device->getParameter(258)->setRawValue(8);
    QCOMPARE(lightColour(w, "faultIndicator"), QColor(Qt::red));
    sim.clearLog();

    child<QPushButton>(w, "clearFaults")->click();

    QTRY_COMPARE_WITH_TIMEOUT(sim.requestCount(), 2, 5000);
    const QList<QByteArray> frames = sim.requests();
    QCOMPARE(frames.at(0), ControllerSim::fromHex("01 10 01 FC 00 01 02 00 01 63 6C"));
    QCOMPARE(frames.at(1), ControllerSim::fromHex("01 03 01 02 00 2A 64 29"));
    QTRY_COMPARE_WITH_TIMEOUT(lightColour(w, "faultIndicator"), QColor(Qt::green), 5000);
    QVERIFY(!child<QPushButton>(w, "dashboardClearFaults")->isEnabled());
    QVERIFY(textLines(w, "faultText").isEmpty());
    QCOMPARE(boxes.messages().size(), 0);
}

QTEST_MAIN(tst_MainWindowTabs)
#include "tst_mainwindowtabs.moc"
