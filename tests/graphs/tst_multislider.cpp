/*
 * Checks a vertical slider view whose scene holds a scale, movable thumbs, leader lines and shaded
 * bands. Most tests lay a track from 19 to 90 V first, because thumbs and bands are refused
 * without one, and then compare values with scene positions. The scale runs upwards from y 0 at
 * the lower end to y -200 at the upper end, so one volt takes 200 / 71, about 2.82 pixels.
 * Painting is tested by letting an item draw on a recording device and reading back its lines,
 * rectangles and texts. Each test builds its own slider, so no state passes between them.
 */
#include "graphtesthelpers.h"
#include "paintrecorder.h"

#include "multislider.h"
#include "multislidershading.h"
#include "sliderthumb.h"
#include "sliderthumbline.h"
#include "slidertrack.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cmath>
#include <limits>

using namespace GraphTest;

class tst_MultiSlider : public QObject
{
    Q_OBJECT
private slots:
    void viewSetUp();
    void trackOnlyOnce();
    void addThumb_data();
    void addThumb();
    void itemsNeedTrackButLinesOnlyAThumb();
    void valueMapping_data();
    void valueMapping();
    void newThumbSpansTheRange();
    void signalsOnlyOnRealMoves();
    void limitsMoveThumbFirst();
    void dragKeepsTrackAndStopsAtEnds_data();
    void dragKeepsTrackAndStopsAtEnds();
    void pressAndRelease();
    void leaderLineFollowsThumb();
    void bandKeepsEndsOutsideRange();
    void scaleLabelsAndTicks();
};

void tst_MultiSlider::viewSetUp()
{
    MultiSlider slider;
    // The scene reaches from y -220 to y 20, which leaves 20 pixels beyond either end of the
    // scale.
    QCOMPARE(slider.sceneRect(), QRectF(-30, -220, 60, 240));
    QCOMPARE(slider.minimumSize(), QSize(60, 240));
    QCOMPARE(slider.styleSheet(), QString("background: transparent; border-style: none;"));
    QCOMPARE(slider.viewportUpdateMode(), QGraphicsView::FullViewportUpdate);
    QCOMPARE(slider.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(slider.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(slider.scene()->itemIndexMethod(), QGraphicsScene::NoIndex);
    QCOMPARE(slider.scene()->parent(), &slider);
    QVERIFY(!slider.hasTrack());
}

void tst_MultiSlider::trackOnlyOnce()
{
    MultiSlider slider;
    QCOMPARE(slider.addTrack(19, 90, "V"), 0);
    // A second track is refused with -1 and must leave no trace: the ends stay 19 and 90, and the
    // scene still holds one item.
    QCOMPARE(slider.addTrack(0, 10, "A"), -1);
    QCOMPARE(slider.getLowerEnd(), 19);
    QCOMPARE(slider.getUpperEnd(), 90);
    QCOMPARE(slider.scene()->items().size(), 1);
}

// Qt Test calls a slot with this suffix before the slot of the plain name, which then runs once
// per row and fetches the columns by name.
void tst_MultiSlider::addThumb_data()
{
    QTest::addColumn<bool>("withTrack");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("created");
    QTest::newRow("no track") << false << 50.0 << false;
    QTest::newRow("lower end") << true << 19.0 << true;
    QTest::newRow("upper end") << true << 90.0 << true;
    QTest::newRow("below") << true << 18.9 << false;
    QTest::newRow("above") << true << 90.1 << false;
    // NaN is neither below nor above any limit, so a check that only asks for those two cases
    // would let it in.
    QTest::newRow("not a number") << true << std::numeric_limits<double>::quiet_NaN() << false;
}

void tst_MultiSlider::addThumb()
{
    QFETCH(bool, withTrack);
    QFETCH(double, value);
    QFETCH(bool, created);
    MultiSlider slider;
    if (withTrack)
        slider.addTrack(19, 90, "V");
    SliderThumb *thumb = slider.addThumb(value);
    QCOMPARE(thumb != nullptr, created);
    if (thumb) {
        QCOMPARE(thumb->scene(), slider.scene());
        QCOMPARE(thumb->zValue(), 2.0);
        GRAPH_COMPARE_NEAR(thumb->thumbValue(), value, 1e-12);
    }
}

void tst_MultiSlider::itemsNeedTrackButLinesOnlyAThumb()
{
    MultiSlider slider;
    QVERIFY(!slider.addShading(20, 30, Qt::red));
    QVERIFY(!slider.addThumbLine(nullptr, 0, true));
    // Declared after slider and so destroyed first: the thumb goes with its own scene while the
    // scene holding the line still exists.
    MultiSlider other;
    other.addTrack(19, 90, "V");
    SliderThumb *thumb = other.addThumb(30);
    // A line needs a thumb, not a track of its own slider.
    SliderThumbLine *line = slider.addThumbLine(thumb, -40, true);
    QVERIFY(line);
    QCOMPARE(line->scene(), slider.scene());
}

void tst_MultiSlider::valueMapping_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("y");
    // (54.5 - 19) * 200 / 71 = 100 pixels above the lower end; the sign is negative because scene
    // y grows downwards.
    QTest::newRow("middle") << 54.5 << -100.0;
    QTest::newRow("lower end") << 19.0 << 0.0;
    QTest::newRow("upper end") << 90.0 << -200.0;
}

void tst_MultiSlider::valueMapping()
{
    QFETCH(double, value);
    QFETCH(double, y);
    MultiSlider slider;
    slider.addTrack(19, 90, "V");
    SliderThumb *thumb = slider.addThumb(30);
    // The thumb starts at 30, which is in none of the rows, so each row needs a real move to pass.
    thumb->setThumbValue(value);
    QCOMPARE(thumb->pos(), QPointF(0, y));
    GRAPH_COMPARE_NEAR(thumb->thumbValue(), value, 1e-12);
}

void tst_MultiSlider::newThumbSpansTheRange()
{
    MultiSlider slider;
    slider.addTrack(19, 90, "V");
    SliderThumb *thumb = slider.addThumb(40);
    QCOMPARE(thumb->minVal(), 19.0);
    QCOMPARE(thumb->maxVal(), 90.0);
    QCOMPARE(thumb->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(thumb->boundingRect(), QRectF(-21, -6, 42, 12));
    // Unlike addThumb, which refuses a value outside the track, the setter holds it at the nearer
    // end: 100 stops at y -200 and 0 at y 0.
    thumb->setThumbValue(100);
    QCOMPARE(thumb->pos(), QPointF(0, -200));
    thumb->setThumbValue(0);
    QCOMPARE(thumb->pos(), QPointF(0, 0));
}

void tst_MultiSlider::signalsOnlyOnRealMoves()
{
    MultiSlider slider;
    slider.addTrack(19, 90, "V");
    SliderThumb *thumb = slider.addThumb(30);
    // The spy is attached after the thumb has been placed, so only later moves count.
    QSignalSpy moved(thumb, &SliderThumb::positionChanged);
    thumb->setThumbValue(30);
    QCOMPARE(moved.count(), 0);
    thumb->setThumbValue(31);
    QCOMPARE(moved.count(), 1);
    thumb->setThumbValue(90);
    thumb->setThumbValue(95); // held at the end: no move
    QCOMPARE(moved.count(), 2);
}

void tst_MultiSlider::limitsMoveThumbFirst()
{
    MultiSlider slider;
    slider.addTrack(19, 90, "V");
    SliderThumb *thumb = slider.addThumb(20);
    // The thumb stands at 20, below the new minimum, and is carried to 30 itself, not to the whole
    // pixel that serves as the limit afterwards.
    thumb->setMin(30);
    GRAPH_COMPARE_NEAR(thumb->thumbValue(), 30, 1e-12);
    thumb->setThumbValue(25);
    // 30 lies at y -30.99, and the cast cuts towards zero, so the limit is y -30 and a set to 25
    // stops there.
    QCOMPARE(thumb->pos().y(), double(int(MultiSlider::valueToY(30, 19, 90))));
    thumb->setMax(60);
    thumb->setThumbValue(80);
    // In the same way 60 lies at y -115.49, which makes the upper limit y -115.
    QCOMPARE(thumb->pos().y(), double(int(MultiSlider::valueToY(60, 19, 90))));
    // Whole numbers from whole-pixel limits: y -30 and -115.
    QCOMPARE(thumb->minVal(), double(19 + (-71 * -30) / 200));
    // Both expressions divide integers: 2130 / 200 gives 10 and 8165 / 200 gives 40, so the limits
    // read back as 29 and 59, not the 30 and 60 that were set.
    QCOMPARE(thumb->maxVal(), double(19 + (-71 * -115) / 200));
}

void tst_MultiSlider::dragKeepsTrackAndStopsAtEnds_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<double>("y");
    // Every row starts at y -100, the place of 54.5, and x must stay 0 whatever dx is.
    QTest::newRow("sideways") << 25 << 0 << -100.0;
    QTest::newRow("up a little") << 10 << -30 << -130.0;
    // 300 pixels up would end at y -400, so the thumb has to stop at the upper end.
    QTest::newRow("past the top") << 0 << -300 << -200.0;
    QTest::newRow("past the bottom") << -5 << 300 << 0.0;
}

void tst_MultiSlider::dragKeepsTrackAndStopsAtEnds()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(double, y);
    MultiSlider slider;
    slider.addTrack(19, 90, "V");
    SliderThumb *thumb = slider.addThumb(54.5);
    showAndWait(&slider);
    drag(&slider, thumb, dx, dy, 3);
    QCOMPARE(thumb->pos(), QPointF(0, y));
}

void tst_MultiSlider::pressAndRelease()
{
    MultiSlider slider;
    slider.addTrack(19, 90, "V");
    SliderThumb *thumb = slider.addThumb(54.5);
    showAndWait(&slider);
    QSignalSpy clicked(thumb, &SliderThumb::clicked);
    QSignalSpy released(thumb, &SliderThumb::released);
    // A drag over no distance is a press and a release on the spot, and each must signal once.
    drag(&slider, thumb, 0, 0);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(released.count(), 1);
}

void tst_MultiSlider::leaderLineFollowsThumb()
{
    MultiSlider slider;
    slider.addTrack(19, 90, "V");
    SliderThumb *thumb = slider.addThumb(54.5);
    // The flag picks the side: true puts the line at negative x, false mirrors it. It starts 10
    // pixels beside the thumb's centre and ends 25 pixels beside it at the given y.
    SliderThumbLine *left = slider.addThumbLine(thumb, -40, true);
    SliderThumbLine *right = slider.addThumbLine(thumb, -70, false);
    QCOMPARE(left->startPoint(), QPointF(-10, -100));
    QCOMPARE(left->endPoint(), QPointF(-25, -40));
    QCOMPARE(right->startPoint(), QPointF(10, -100));
    QCOMPARE(right->endPoint(), QPointF(25, -70));
    QCOMPARE(left->acceptedMouseButtons(), Qt::NoButton);
    // The two points span 15 by 60 pixels; half a pixel is added on every side.
    QCOMPARE(left->boundingRect(), QRectF(-25.5, -100.5, 15 + 1, 60 + 1));
    // Only the start follows the thumb; the recorded strokes below still end at y -40.
    thumb->setThumbValue(19);
    QCOMPARE(left->startPoint(), QPointF(-10, 0));

    PaintRecorder recorder;
    QPainter painter(&recorder);
    QStyleOptionGraphicsItem option;
    left->paint(&painter, &option, nullptr);
    painter.end();
    QCOMPARE(recorder.lines.size(), 2);
    QCOMPARE(recorder.lines.at(0).line, QLineF(-10, 0, -25, -40));
    // A level tail of 5 pixels continues the slanted stroke outwards.
    QCOMPARE(recorder.lines.at(1).line, QLineF(-25, -40, -30, -40));
}

void tst_MultiSlider::bandKeepsEndsOutsideRange()
{
    MultiSlider slider;
    slider.addTrack(19, 90, "V");
    MultiSliderShading *band = slider.addShading(30, 54.5, Qt::green);
    QCOMPARE(band->zValue(), 1.0);
    QCOMPARE(band->lowerPixel(), int(MultiSlider::valueToY(30, 19, 90)));
    QCOMPARE(band->upperPixel(), -100);
    QCOMPARE(band->pos().y(), -100.0);
    // A value outside the track is ignored, not held at the end: the upper pixel stays -100
    // instead of going to -200. The lower end treats 10 the same way.
    band->setUpperValue(95);
    QCOMPARE(band->upperPixel(), -100);
    band->setLowerValue(10);
    QCOMPARE(band->lowerPixel(), int(MultiSlider::valueToY(30, 19, 90)));
    band->setUpperValue(40);
    // The item stands at the untruncated position of its upper end.
    QCOMPARE(band->pos().y(), MultiSlider::valueToY(40, 19, 90));
    // 40 lies at y -59.15, so the item stands there while its upper pixel is -59.
    QCOMPARE(band->upperPixel(), int(MultiSlider::valueToY(40, 19, 90)));

    PaintRecorder recorder;
    QPainter painter(&recorder);
    QStyleOptionGraphicsItem option;
    band->paint(&painter, &option, nullptr);
    painter.end();
    QCOMPARE(recorder.rects.size(), 1);
    // From -30 to -59 gives a height of 29. The rectangle starts at 0 because the item's own
    // origin is at its upper end.
    const int height = band->lowerPixel() - band->upperPixel();
    QCOMPARE(recorder.rects.first(), QRectF(-10, 0, 20, height));
}

void tst_MultiSlider::scaleLabelsAndTicks()
{
    MultiSlider slider;
    slider.addTrack(19, 90, "V");
    // The track is the only item so far, so the first one must be it; the cast gives null for any
    // other type.
    auto *track = dynamic_cast<SliderTrack *>(slider.scene()->items().first());
    QVERIFY(track);
    QCOMPARE(track->boundingRect(), QRectF(-30, -220, 60, 240));
    QCOMPARE(track->acceptedMouseButtons(), Qt::NoButton);
    PaintRecorder recorder;
    QPainter painter(&recorder);
    QStyleOptionGraphicsItem option;
    track->paint(&painter, &option, nullptr);
    painter.end();
    QCOMPARE(recorder.texts.size(), 2);
    QCOMPARE(recorder.texts.at(0).text, QString("90V"));
    QCOMPARE(recorder.texts.at(0).position, QPointF(-12, -205));
    QCOMPARE(recorder.texts.at(1).text, QString("19V"));
    QCOMPARE(recorder.texts.at(1).position, QPointF(-12, 15));
    QCOMPARE(recorder.lines.size(), 10);
    QCOMPARE(recorder.lines.at(0).line, QLineF(0, 0, 0, -200));
    // Ticks stand every 20 pixels from y -20 to y -180, none at the two ends; with the axis line
    // that makes ten.
    for (int i = 1; i <= 9; ++i)
        QCOMPARE(recorder.lines.at(i).line, QLineF(-5, -20 * i, 5, -20 * i));
}

// The class is declared in a source file, so the moc output has to be included after it for its
// slots to be known.
QTEST_MAIN(tst_MultiSlider)
#include "tst_multislider.moc"
