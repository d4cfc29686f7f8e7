/*
 * Checks a small lamp view: one ellipse in a 20 by 20 scene, whose brush carries the colour while
 * the pen stays at its default. Brush and pen are read directly, and the scene is also rendered
 * onto a white image to see what really shows.
 */
#include "graphtesthelpers.h"

#include "qled.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

class tst_QLed : public QObject
{
    Q_OBJECT
private slots:
    void newLampShowsOutlineOnly();
    void setColor_data();
    void setColor();
    void sizeLimits();
};

namespace {

// The lamp's scene drawn on white: the centre pixel shows the fill.
QColor centreColor(QLed &led)
{
    // A new QImage holds undefined pixels, so it is filled before drawing. Source and target have
    // the same size, which makes image pixel (10, 10) the scene's centre.
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    led.scene()->render(&painter, QRectF(0, 0, 20, 20), QRectF(0, 0, 20, 20));
    painter.end();
    return image.pixelColor(10, 10);
}

} // namespace

void tst_QLed::newLampShowsOutlineOnly()
{
    QLed led;
    QCOMPARE(led.sceneRect(), QRectF(0, 0, 20, 20));
    QCOMPARE(led.scene()->parent(), &led);
    QCOMPARE(led.styleSheet(), QString("background: transparent; border-style: none;"));
    QCOMPARE(led.viewportUpdateMode(), QGraphicsView::BoundingRectViewportUpdate);
    QCOMPARE(led.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(led.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QGraphicsEllipseItem *lamp = led.lamp();
    QVERIFY(lamp);
    // One unit is left free on each side, which gives the outline room inside the scene.
    QCOMPARE(lamp->rect(), QRectF(1, 1, 18, 18));
    QCOMPARE(lamp->pen(), QPen());
    QCOMPARE(lamp->brush(), QBrush(Qt::transparent, Qt::SolidPattern));
    QCOMPARE(centreColor(led), QColor(Qt::white));
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    led.scene()->render(&painter, QRectF(0, 0, 20, 20), QRectF(0, 0, 20, 20));
    painter.end();
    // The ellipse's left edge is at x 1 at half height, so this pixel must be dark although the
    // centre is white.
    QVERIFY(qGray(image.pixel(1, 10)) < 128); // the outline
}

void tst_QLed::setColor_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QColor>("centre");
    QTest::newRow("green") << QColor(Qt::green) << QColor(Qt::green);
    QTest::newRow("solid blue") << QColor(0, 175, 255) << QColor(0, 175, 255);
    // With no fill the white image shows through; yellow here would mean the earlier colour had
    // stayed.
    QTest::newRow("transparent") << QColor(Qt::transparent) << QColor(Qt::white);
}

void tst_QLed::setColor()
{
    QFETCH(QColor, color);
    QFETCH(QColor, centre);
    QLed led;
    led.setColor(Qt::yellow);
    led.setColor(color);
    QCOMPARE(led.lamp()->brush(), QBrush(color, Qt::SolidPattern));
    QCOMPARE(led.lamp()->pen(), QPen());
    QCOMPARE(centreColor(led), centre);
}

void tst_QLed::sizeLimits()
{
    QLed led;
    QCOMPARE(led.minimumSize(), QSize(20, 20));
    QCOMPARE(led.maximumSize(), QSize(500, 20));
    led.setColor(QColor(0, 255, 0, 16)); // faint: alpha is kept
    QCOMPARE(led.lamp()->brush().color().alpha(), 16);
    led.resize(800, 80);
    // Minimum and maximum height are both 20, so only the width can grow, and 800 is cut to 500.
    // The lamp keeps its scene size.
    QCOMPARE(led.size(), QSize(500, 20));
    QCOMPARE(led.lamp()->rect(), QRectF(1, 1, 18, 18));
}

QTEST_MAIN(tst_QLed)
#include "tst_qled.moc"
