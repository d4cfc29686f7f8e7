#pragma once

#include <QColor>
#include <QGraphicsView>
#include <QString>

class MultiSliderShading;
class QGraphicsScene;
class SliderThumb;
class SliderThumbLine;

// A vertical slider on its own scene: one 200-pixel track (y 0 is the lower
// end of the range, y -200 the upper end) that carries several thumbs, leader
// lines from the thumbs to fixed label positions, and coloured bands.
class MultiSlider : public QGraphicsView
{
    Q_OBJECT
public:
    explicit MultiSlider(QWidget *parent = nullptr);
    ~MultiSlider() override;

    // -1, changing nothing, when a track is already present; else 0.
    int addTrack(int lowerEnd, int upperEnd, const QString &units);
    // Null without a track or for a value outside the range (the ends count).
    SliderThumb *addThumb(double value);
    SliderThumbLine *addThumbLine(SliderThumb *thumb, int labelY, bool leftSide);
    MultiSliderShading *addShading(double lowerValue, double upperValue, const QColor &color);

    bool hasTrack() const { return trackPresent; }
    int getLowerEnd() const { return lowerEnd; }
    int getUpperEnd() const { return upperEnd; }

    // The mapping between values and track positions shared by all slider items.
    static double valueToY(double value, int lowerEnd, int upperEnd);
    static double yToValue(double y, int lowerEnd, int upperEnd);

protected:
    void drawBackground(QPainter *painter, const QRectF &rect) override;
    // The user's pointer on the editor: what its nodes' moves store is the user's gesture.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

    QGraphicsScene *sliderScene = nullptr;
    int lowerEnd = 0;
    int upperEnd = 0;
    bool trackPresent = false;
};
