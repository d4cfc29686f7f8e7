/*
 * Painting code can run against this device and have its output read back from three lists. A
 * QPainter opened on it gets the nested engine from paintEngine(). The engine keeps the latest pen
 * colour and transform and appends texts, lines and rectangles to the owning device with the
 * transform applied. Nothing here empties the lists, so records of successive paints add up in
 * paint order.
 */
#pragma once

#include <QColor>
#include <QLineF>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPointF>
#include <QString>
#include <QTransform>

// A paint device that draws nothing and records the texts and lines painted
// on it, in device coordinates, so that label positions can be checked.
class PaintRecorder : public QPaintDevice
{
public:
    struct Text
    {
        // The origin of the text item, which is the left end of its baseline and not a corner of
        // its bounding box.
        QPointF position;
        QString text;
        QColor pen;
    };
    struct Line
    {
        QLineF line;
        QColor pen;
    };

    PaintRecorder() : recorder(this) {}

    QPaintEngine *paintEngine() const override { return const_cast<Engine *>(&recorder); }

    QList<Text> texts;
    QList<Line> lines;
    QList<QRectF> rects;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        // Font sizes in points turn into pixels through the 96 dpi given here, so a 12 point font
        // is 12 * 96 / 72 = 16 pixels whatever the real screen.
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 2000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 500;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        // AllFeatures keeps QPainter from emulating transforms itself, so coordinates arrive
        // unmapped and the draw methods must map them.
        explicit Engine(PaintRecorder *device) : QPaintEngine(AllFeatures), device(device) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &state) override
        {
            // Only the parts flagged dirty are read; the others keep the value stored by an
            // earlier call.
            if (state.state() & DirtyPen)
                pen = state.pen().color();
            if (state.state() & DirtyTransform)
                transform = state.transform();
        }
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            device->texts << Text{transform.map(p), item.text(), pen};
        }
        void drawLines(const QLineF *lines, int count) override
        {
            for (int i = 0; i < count; ++i)
                device->lines << Line{transform.map(lines[i]), pen};
        }
        void drawRects(const QRectF *rects, int count) override
        {
            // mapRect returns the upright bounding box, so under a rotation the record can be
            // larger than the painted rectangle.
            for (int i = 0; i < count; ++i)
                device->rects << transform.mapRect(rects[i]);
        }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawEllipse(const QRectF &) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPoints(const QPointF *, int) override {}
        void drawImage(const QRectF &, const QImage &, const QRectF &,
                       Qt::ImageConversionFlags) override
        {
        }
        void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
        Type type() const override { return User; }

    private:
        PaintRecorder *device;
        QColor pen;
        QTransform transform;
    };

    Engine recorder;
};
