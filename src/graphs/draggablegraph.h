#pragma once

#include <QColor>
#include <QGraphicsView>
#include <QString>

class DraggableGraphAxes;
class DraggableGraphEdge;
class DraggableGraphNode;
class DraggableGraphShading;
class DraggableGraphSpinbox;
class QGraphicsScene;
class QPainter;

// The base of every curve editor: a view with its own scene on which an editor
// places axes, draggable nodes, edges, shaded bands and read-only spin boxes.
// It maps graph units (volts, percent, seconds, degrees) to scene pixels: the
// origin is the bottom left of the plot, graph y grows upward.
class DraggableGraph : public QGraphicsView
{
    Q_OBJECT
public:
    explicit DraggableGraph(QWidget *parent = nullptr);
    ~DraggableGraph() override;

    // Null, changing nothing, when axes were already set. Must come first: the
    // other factories but addEdge and replaceEdgeColor return null without axes.
    DraggableGraphAxes *setAxes(int domain, int range, const QString &xTitle, int xTitleOffset,
                                const QString &yTitle, int yTitleOffset, int xTicks, int yTicks);
    // x is held inside 0 ... domain; y only below range: a y below 0 gives null.
    DraggableGraphNode *addNode(double x, double y, const QColor &innerColor,
                                const QColor &outerColor, bool lockX, bool lockY, bool shown,
                                bool diamond);
    DraggableGraphEdge *addEdge(DraggableGraphNode *source, DraggableGraphNode *dest,
                                const QColor &color, int z);
    // The old edge leaves the scene but stays alive: both nodes still adjust it.
    DraggableGraphEdge *replaceEdgeColor(DraggableGraphEdge *edge, const QColor &color, int z);
    DraggableGraphShading *addShading(double startX, double startY, double endX, double endY,
                                      const QColor &color, const QString &label,
                                      double labelLeft, double labelRight);
    DraggableGraphSpinbox *addSpinbox(double x, int width, int height);

    int getDomain() const { return domain; }
    int getRange() const { return range; }
    QString getTitle() const { return title; }
    bool hasAxes() const { return axesSet; }
    int getViewWidth() const { return viewWidth; }
    int getViewHeight() const { return viewHeight; }
    int getMargin() const { return margin; }
    int getLabelBand() const { return labelBand; }
    int plotWidth() const { return viewWidth - 2 * margin; }
    int plotHeight() const { return viewHeight - labelBand - 2 * margin; }
    QString getTickLabelFontFamily() const { return tickLabelFontFamily; }
    QString getTitleFontFamily() const { return titleFontFamily; }

    // Makes the program's label fonts known to the font database, once per run.
    static void registerResourceFonts();

protected:
    // For the editors: the view set up with their own sizes.
    DraggableGraph(QWidget *parent, int viewWidth, int viewHeight, int margin, int labelBand);

    // Draws only the title: the view's background stays transparent.
    void drawBackground(QPainter *painter, const QRectF &rect) override;
    // The user's pointer on the editor: what its nodes' moves store is the user's gesture.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

    QString tickLabelFontFamily;
    QString titleFontFamily;
    int domain = 0;
    int range = 0;
    QString title;
    QGraphicsScene *graphScene = nullptr;
    bool axesSet = false;
    int viewWidth = 400;
    int viewHeight = 280;
    int margin = 40;
    int labelBand = 40;

private:
    void setUpView();
};
