/*
 * Checks a vertical slider whose four thumbs stand for four voltage registers that must stay in
 * order, 0.5 V apart, between 19 and 90 V. Values enter from either side, by setting a parameter
 * or moving a thumb; the slider pushes the neighbours as needed and writes the results back, so
 * verifyAll compares thumbs and registers together. The rated voltage and gain have to be set
 * before any of these voltages. A test usually initializes the slider first and then calls setAll,
 * because initialize does not take over existing register values.
 */
#include "graphtesthelpers.h"

#include "multislidershading.h"
#include "sliderthumb.h"
#include "sliderthumbline.h"
#include "voltagecutoffslider.h"

#include "corvane.h"
#include "parameter.h"

#include <QGraphicsScene>

using namespace GraphTest;

namespace {

// Registers of thumbs 1 to 4.
const int Registers[4] = {142, 141, 194, 195};
constexpr int RatedVoltage = 70; // the voltage scales divide by it
constexpr int VoltageGain = 15;  // above 30 the regen voltages reach 90 V

} // namespace

class tst_VoltageCutoffSlider : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void construction();
    void initializeBuildsThumbsBandsAndLines();
    void initializeDoesNotFollowParametersYet();
    void parameterPushesNeighbours_data();
    void parameterPushesNeighbours();
    void thumbMovedFarDownPushesAllBelow();
    void valuesOutsideRangeShownAtEnds_data();
    void valuesOutsideRangeShownAtEnds();
    void writeBackEvenWithoutMove();
    void dragWritesAtOnce();
    void dragPastEndsStopsAtRange();
    void dragWithinTheShownStepKeepsTheWord();
    void connectionsNeverDoubled();
    void picture();

private:
    // Thumbs count from 1 while the array starts at 0, so only 1 to 4 are valid here.
    Parameter *param(int thumb) const { return device->getParameter(Registers[thumb - 1]); }
    double value(int thumb) const { return param(thumb)->getValue(); }
    double thumbAt(int thumb) const { return slider->thumb(thumb)->thumbValue(); }
    void setAll(double t1, double t2, double t3, double t4);
    void verifyAll(double t1, double t2, double t3, double t4);

    Corvane *device = nullptr;
    VoltageCutoffSlider *slider = nullptr;
};

void tst_VoltageCutoffSlider::init()
{
    device = new Corvane();
    // Both registers affect how the voltages scale or how far they reach, so they are set before
    // the slider exists and before any test stores a voltage.
    device->getParameter(RatedVoltage)->setValue(48);
    device->getParameter(VoltageGain)->setValue(31);
    slider = new VoltageCutoffSlider();
}

void tst_VoltageCutoffSlider::cleanup()
{
    delete slider;
    delete device;
}

void tst_VoltageCutoffSlider::setAll(double t1, double t2, double t3, double t4)
{
    // From the top down, so that no value pushes another on the way.
    param(4)->setValue(t4);
    param(3)->setValue(t3);
    param(2)->setValue(t2);
    param(1)->setValue(t1);
}

// Looks at both sides of the link, since a thumb could be pushed to the right place without its
// register being written.
void tst_VoltageCutoffSlider::verifyAll(double t1, double t2, double t3, double t4)
{
    const double expected[4] = {t1, t2, t3, t4};
    for (int i = 1; i <= 4; ++i) {
        GRAPH_COMPARE_NEAR(thumbAt(i), expected[i - 1], 1e-9);
        GRAPH_COMPARE_NEAR(value(i), expected[i - 1], 1e-9);
    }
}

void tst_VoltageCutoffSlider::construction()
{
    QCOMPARE(slider->minimumSize(), QSize(80, 400));
    QCOMPARE(slider->transform().m11(), 0.9);
    QCOMPARE(slider->transform().m22(), 0.85);
    QCOMPARE(slider->getLowerEnd(), 19);
    QCOMPARE(slider->getUpperEnd(), 90);
    QVERIFY(!slider->hasTrack());
    QCOMPARE(slider->getGap(), 0.5);
    // The thumbs travel from y 0 at 19 V up to y -200 at 90 V, as the drag tests show. The scene
    // therefore leaves 20 units free beyond either end, and upward is negative.
    QCOMPARE(slider->sceneRect(), QRectF(-30, -220, 60, 240));
    QCOMPARE(slider->styleSheet(), QString("background: transparent; border-style: none;"));
    QVERIFY(slider->scene()->items().isEmpty());
}

void tst_VoltageCutoffSlider::initializeBuildsThumbsBandsAndLines()
{
    slider->initialize(device);
    QVERIFY(slider->hasTrack());
    // Initialize places the thumbs at the bottom of the range, one gap of 0.5 V apart, the lowest
    // positions that keep their order.
    const double values[4] = {19, 19.5, 20, 20.5};
    for (int i = 1; i <= 4; ++i)
        GRAPH_COMPARE_NEAR(thumbAt(i), values[i - 1], 1e-12);

    const auto px = [](double v) { return int(MultiSlider::valueToY(v, 19, 90)); };
    // The five bands fill the range without holes, each starting where the one below ends. The
    // first has no height here, because thumb 1 stands on the lower end.
    const double ends[5][2] = {{19, 19}, {19, 19.5}, {19.5, 20}, {20, 20.5}, {20.5, 90}};
    const QColor colours[5] = {QColor(255, 0, 0, 100), QColor(255, 165, 0, 100),
                               QColor(0, 255, 0, 100), QColor(255, 165, 0, 100),
                               QColor(255, 0, 0, 100)};
    for (int b = 0; b < 5; ++b) {
        QCOMPARE(slider->band(b)->lowerPixel(), px(ends[b][0]));
        QCOMPARE(slider->band(b)->upperPixel(), px(ends[b][1]));
        QCOMPARE(slider->band(b)->getColor(), colours[b]);
    }

    QList<QPointF> lineEnds;
    for (QGraphicsItem *item : slider->scene()->items(Qt::AscendingOrder)) {
        if (auto *line = dynamic_cast<SliderThumbLine *>(item))
            lineEnds << line->endPoint();
    }
    // Sorting by falling y puts the lowest line first, so the check does not depend on the order
    // in which the scene returns its items.
    std::sort(lineEnds.begin(), lineEnds.end(),
              [](const QPointF &a, const QPointF &b) { return a.y() > b.y(); });
    // The line ends are spread far wider than the thumbs, which stand within 1.5 V of each other
    // at this moment.
    QCOMPARE(lineEnds, (QList<QPointF>{{-25, 0}, {-25, -40}, {-25, -70}, {-25, -107}}));

    // A second initialize stacks nothing on the first.
    const int items = slider->scene()->items().size();
    slider->initialize(device);
    QCOMPARE(slider->scene()->items().size(), items);
}

void tst_VoltageCutoffSlider::initializeDoesNotFollowParametersYet()
{
    setAll(30, 40, 50, 60);
    slider->initialize(device);
    GRAPH_COMPARE_NEAR(thumbAt(1), 19, 1e-12);
    GRAPH_COMPARE_NEAR(value(1), 30, 1e-12);
    // The first change of a parameter moves its thumb.
    param(4)->setValue(60);
    GRAPH_COMPARE_NEAR(thumbAt(4), 60, 1e-9);
}

void tst_VoltageCutoffSlider::parameterPushesNeighbours_data()
{
    QTest::addColumn<int>("thumb");
    QTest::addColumn<double>("value");
    QTest::addColumn<QList<double>>("after");
    QTest::newRow("lowest pushes all up") << 1 << 40.0 << QList<double>{40, 40.5, 41, 41.5};
    QTest::newRow("second pushes up only") << 2 << 30.0 << QList<double>{19, 30, 30.5, 31};
    // Thumb 3 at 20.2 is 0.7 above thumb 2, which stays, but only 0.3 below thumb 4, which is
    // pushed from 20.5 to 20.7.
    QTest::newRow("inside its room") << 3 << 20.2 << QList<double>{19, 19.5, 20.2, 20.7};
}

void tst_VoltageCutoffSlider::parameterPushesNeighbours()
{
    QFETCH(int, thumb);
    QFETCH(double, value);
    QFETCH(QList<double>, after);
    slider->initialize(device);
    setAll(19, 19.5, 20, 20.5);
    param(thumb)->setValue(value);
    verifyAll(after[0], after[1], after[2], after[3]);
}

void tst_VoltageCutoffSlider::thumbMovedFarDownPushesAllBelow()
{
    slider->initialize(device);
    setAll(30, 40, 50, 60);
    verifyAll(30, 40, 50, 60);
    slider->thumb(4)->setThumbValue(20);
    // A thumb 4 at 20 would need the others at 19.5, 19 and 18.5, below the range. Thumb 1 stops
    // at 19 and the chain is pushed back up, so thumb 4 ends at 20.5 and not at the value asked
    // for.
    verifyAll(19, 19.5, 20, 20.5);
}

void tst_VoltageCutoffSlider::valuesOutsideRangeShownAtEnds_data()
{
    QTest::addColumn<int>("thumb");
    QTest::addColumn<double>("value");
    QTest::addColumn<QList<double>>("after");
    QTest::newRow("cutoff end below") << 1 << 10.0 << QList<double>{19, 40, 50, 60};
    QTest::newRow("cutoff start below") << 2 << 10.0 << QList<double>{19, 19.5, 50, 60};
    QTest::newRow("regen end above") << 4 << 95.0 << QList<double>{30, 40, 50, 90};
    // The end a thumb can reach depends on the thumbs beyond it. Thumb 2 needs two gaps of 0.5
    // above it, so 95 becomes 89 and not 90; in the row for 10 it stops at 19.5, one gap above
    // thumb 1. The registers take these limited values too.
    QTest::newRow("cutoff start above") << 2 << 95.0 << QList<double>{30, 89, 89.5, 90};
}

void tst_VoltageCutoffSlider::valuesOutsideRangeShownAtEnds()
{
    QFETCH(int, thumb);
    QFETCH(double, value);
    QFETCH(QList<double>, after);
    slider->initialize(device);
    setAll(30, 40, 50, 60);
    param(thumb)->setValue(value);
    verifyAll(after[0], after[1], after[2], after[3]);
}

void tst_VoltageCutoffSlider::writeBackEvenWithoutMove()
{
    slider->initialize(device);
    setAll(30, 40, 50, 60);
    QSignalSpy moves(slider->thumb(1), &SliderThumb::positionChanged);
    QSignalSpy writes(param(1), &Parameter::valueChanged);
    // Writing must not depend on a move: the thumb already stands at 30, yet the register is set
    // once more.
    slider->updateThumb1Value();
    QCOMPARE(moves.count(), 0);
    QCOMPARE(writes.count(), 1);
    GRAPH_COMPARE_NEAR(value(1), 30, 1e-9);
}

void tst_VoltageCutoffSlider::dragWritesAtOnce()
{
    slider->initialize(device);
    setAll(30, 40, 50, 60);
    showAndWait(slider);
    // Upward is negative in view pixels. At about 0.42 V per pixel, 40 pixels are nearly 17 V,
    // enough to carry thumb 3 from 50 past thumb 4 at 60.
    drag(slider, slider->thumb(3), 0, -40, 4, false);
    // Still held: the parameter already follows.
    const double held = thumbAt(3);
    QVERIFY(held > 55);
    // The register takes the thumb's position rounded to one decimal.
    GRAPH_COMPARE_NEAR(value(3), std::floor(held * 10 + 0.5) / 10, 1e-9);
    release(slider, viewPoint(slider, slider->thumb(3)->scenePos()));
    // Thumb 3 came within 0.5 V of thumb 4 and pushed it.
    QVERIFY(thumbAt(4) >= thumbAt(3) + 0.5 - 1e-9);
    GRAPH_COMPARE_NEAR(value(4), thumbAt(4), 1e-9);
    GRAPH_COMPARE_NEAR(slider->band(2)->upperPixel(),
                       int(MultiSlider::valueToY(thumbAt(3), 19, 90)), 0);
}

void tst_VoltageCutoffSlider::dragPastEndsStopsAtRange()
{
    slider->initialize(device);
    setAll(30, 40, 50, 60);
    showAndWait(slider);
    // The 3 pixels sideways must have no effect, since x stays 0. The 400 pixels upwards are far
    // more than the track has, so the end of the range stops the thumb.
    drag(slider, slider->thumb(4), 3, -400, 5);
    QCOMPARE(slider->thumb(4)->pos(), QPointF(0, -200));
    GRAPH_COMPARE_NEAR(value(4), 90, 1e-9);
    drag(slider, slider->thumb(1), -3, 400, 5);
    QCOMPARE(slider->thumb(1)->pos(), QPointF(0, 0));
    GRAPH_COMPARE_NEAR(value(1), 19, 1e-9);
}

void tst_VoltageCutoffSlider::dragWithinTheShownStepKeepsTheWord()
{
    slider->initialize(device);
    setAll(30, 40, 50, 60);
    // At 48 V rated, 142 has 4096 / 48 words to the volt: 30 V is the word 2560, and the
    // controller's 2562 (30.023 V) shows as 30.0 in the one decimal too.
    param(1)->setRawValue(2562);
    QCOMPARE(value(1), 30.0);
    GRAPH_COMPARE_NEAR(thumbAt(1), 30, 1e-9);
    QCOMPARE(param(1)->getRawValue(), 2562);

    // A view pixel is 0.42 V at the slider's own scale; magnified, a one-pixel drag moves the
    // thumb by 0.02 V, inside the 0.1 V step the value shows in.
    slider->scale(1, 20);
    showAndWait(slider);
    // After the magnification the thumb may lie outside the visible part, where the mouse could
    // not reach it.
    slider->centerOn(slider->thumb(1));
    QSignalSpy moves(slider->thumb(1), &SliderThumb::positionChanged);
    QSignalSpy writes(param(1), &Parameter::valueSet);
    drag(slider, slider->thumb(1), 0, -1, 1);
    QVERIFY(moves.count() > 0);
    QVERIFY(writes.count() > 0);
    // The thumb is back on the value shown, and the controller's word is what it was.
    GRAPH_COMPARE_NEAR(thumbAt(1), 30, 1e-9);
    // Converting 30.0 afresh would give 2560 and change the controller's value by two words. The
    // spies above show that a move and a write did take place, so the word survived a real write.
    QCOMPARE(param(1)->getRawValue(), 2562);
    QCOMPARE(value(1), 30.0);
}

void tst_VoltageCutoffSlider::connectionsNeverDoubled()
{
    slider->initialize(device);
    setAll(30, 40, 50, 60);
    QList<int> before;
    for (int i = 1; i <= 4; ++i)
        before << receiverCount(param(i), SIGNAL(valueChanged()));
    const auto oneChange = [this] {
        QSignalSpy moves(slider->thumb(2), &SliderThumb::positionChanged);
        QSignalSpy writes(param(2), &Parameter::valueChanged);
        param(2)->setValue(41);
        return qMakePair(moves.count(), writes.count());
    };
    const auto changeBefore = oneChange();
    QCOMPARE(changeBefore.first, 1);
    // Restores the state from before the change, so that the repetition at the end starts from the
    // same positions and its counts can be compared.
    param(2)->setValue(40);

    showAndWait(slider);
    for (int cycle = 0; cycle < 30; ++cycle) {
        for (int i = 1; i <= 4; ++i) {
            // Eight pixels are about 3.3 V, less than the 10 V between neighbours, so these drags
            // push nobody. The pushing comes from the parameter change further down.
            drag(slider, slider->thumb(i), 0, -8, 2);
            drag(slider, slider->thumb(i), 0, 8, 2);
        }
        param(1)->setValue(60); // pushes every thumb above it
        setAll(30, 40, 50, 60);
    }
    QList<int> after;
    for (int i = 1; i <= 4; ++i)
        after << receiverCount(param(i), SIGNAL(valueChanged()));
    QCOMPARE(after, before);
    QCOMPARE(oneChange(), changeBefore);
}

void tst_VoltageCutoffSlider::picture()
{
    slider->initialize(device);
    // With these values the bands around the green one, from 40 to 54 V, are 4 V high, tall enough
    // to be seen in the picture.
    setAll(36, 40, 54, 58);
    slider->resize(80, 400);
    savePicture(slider, "voltagecutoffslider.png");
}

QTEST_MAIN(tst_VoltageCutoffSlider)
#include "tst_voltagecutoffslider.moc"
