/*
 * Provides the view and scene on which the draggable graphs are built, with factory methods for
 * axes, nodes, edges, shadings and spinboxes. A graph calls setAxes() first: it stores the domain
 * and range by which later items are scaled, and until then addNode(), addShading() and
 * addSpinbox() return null. Created items go into the scene, which owns them while they are in it,
 * so the returned pointers are for use and not for deletion. Mouse events pass through to the
 * scene inside a Parameter::UserGesture, and the title is painted as background.
 */
#include "draggablegraph.h"

#include "draggablegraphaxes.h"
#include "draggablegraphedge.h"
#include "draggablegraphnode.h"
#include "draggablegraphshading.h"
#include "draggablegraphspinbox.h"
#include "parameter.h"

#include <QMouseEvent>
#include <QFontDatabase>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QPainter>
#include <QScrollBar>
#include <QTextOption>

DraggableGraph::DraggableGraph(QWidget *parent) : DraggableGraph(parent, 400, 280, 40, 40) {}

DraggableGraph::DraggableGraph(QWidget *parent, int viewWidth, int viewHeight, int margin,
                               int labelBand)
    : QGraphicsView(parent), viewWidth(viewWidth), viewHeight(viewHeight), margin(margin),
      labelBand(labelBand)
{
    setUpView();
    axesSet = false;
    setStyleSheet(QStringLiteral("background: transparent; border-style: none;"));
    registerResourceFonts();
}

DraggableGraph::~DraggableGraph() = default;

void DraggableGraph::setUpView()
{
    graphScene = new QGraphicsScene(this);
    // Without an index the scene has no search structure to keep up to date while nodes are
    // dragged; looking through the items one by one is cheap for the few a graph holds.
    graphScene->setItemIndexMethod(QGraphicsScene::NoIndex);
    // Puts the scene's origin one margin in from the left edge and one margin up from the bottom.
    // With 400 by 280 and margin 40, x runs from -40 to 360 and y from -240 to 40. Scene y grows
    // downwards, so points above the origin have negative y.
    graphScene->setSceneRect(-margin, margin - viewHeight, viewWidth, viewHeight);
    setScene(graphScene);
    // The title is painted into this cache, so one changed after the first paint shows only when
    // the cache is rebuilt, for example by resetCachedContent().
    setCacheMode(CacheBackground);
    setViewportUpdateMode(BoundingRectViewportUpdate);
    setRenderHint(QPainter::Antialiasing);
    setTransformationAnchor(AnchorUnderMouse);
    scale(1, 1);
    setMinimumSize(viewWidth, viewHeight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void DraggableGraph::registerResourceFonts()
{
    // The families are not kept: labels use the default family at their sizes.
    static const bool registered = [] {
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/LiberationMono-Regular.ttf"));
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/LiberationSans-Regular.ttf"));
        return true;
    }();
    Q_UNUSED(registered)
}

DraggableGraphAxes *DraggableGraph::setAxes(int newDomain, int newRange, const QString &xTitle,
                                            int xTitleOffset, const QString &yTitle,
                                            int yTitleOffset, int xTicks, int yTicks)
{
    // Axes can be set once. A second call changes nothing and returns null, not the existing axes,
    // so the caller must keep the first result.
    if (axesSet)
        return nullptr;
    auto *axes = new DraggableGraphAxes(this, newDomain, newRange, xTitle, xTitleOffset, yTitle,
                                        yTitleOffset, plotWidth(), plotHeight(), margin,
                                        viewHeight, xTicks, yTicks);
    graphScene->addItem(axes);
    domain = newDomain;
    range = newRange;
    axesSet = true;
    return axes;
}

DraggableGraphNode *DraggableGraph::addNode(double x, double y, const QColor &innerColor,
                                            const QColor &outerColor, bool lockX, bool lockY,
                                            bool shown, bool diamond)
{
    if (!axesSet)
        return nullptr;
    // Values too large are moved to the axis end, but a negative y is refused. With domain 150 and
    // range 2000, the point (180, 2500) becomes (150, 2000), while y = -5 returns null. Callers
    // that use the node at once must raise y to 0 beforehand, as AssistLevelGraph does with
    // atOrAboveAxis().
    x = qMax(qMin(x, double(domain)), 0.0);
    y = qMin(y, double(range));
    if (y < 0)
        return nullptr;
    auto *node = new DraggableGraphNode(x, y, lockX, lockY, shown, domain, range, plotWidth(),
                                        plotHeight(), diamond, innerColor, outerColor);
    graphScene->addItem(node);
    return node;
}

// Needs no check for axes: its end points come from addNode(), which makes none before the axes
// are set.
DraggableGraphEdge *DraggableGraph::addEdge(DraggableGraphNode *source, DraggableGraphNode *dest,
                                            const QColor &color, int z)
{
    auto *edge = new DraggableGraphEdge(source, dest, color, z);
    graphScene->addItem(edge);
    return edge;
}

// Colour and depth are given to a new edge between the same two nodes. The caller must store the
// returned pointer in place of the old one, which is no longer in the scene.
DraggableGraphEdge *DraggableGraph::replaceEdgeColor(DraggableGraphEdge *edge,
                                                     const QColor &color, int z)
{
    auto *replacement = new DraggableGraphEdge(edge->sourceNode(), edge->destNode(), color, z);
    if (edge->scene())
        edge->scene()->removeItem(edge);
    graphScene->addItem(replacement);
    return replacement;
}

DraggableGraphShading *DraggableGraph::addShading(double startX, double startY, double endX,
                                                  double endY, const QColor &color,
                                                  const QString &label, double labelLeft,
                                                  double labelRight)
{
    if (!axesSet)
        return nullptr;
    // Unlike addNode(), this passes the corners on as given, without limiting them to the axes
    // here.
    auto *shading = new DraggableGraphShading(startX, startY, endX, endY, color, label, labelLeft,
                                              labelRight, domain, range, plotWidth(),
                                              plotHeight(), labelBand);
    graphScene->addItem(shading);
    return shading;
}

DraggableGraphSpinbox *DraggableGraph::addSpinbox(double x, int width, int height)
{
    if (!axesSet)
        return nullptr;
    auto *spinbox = new DraggableGraphSpinbox(x, width, height, domain, range, plotWidth(),
                                              plotHeight(), labelBand);
    // The scene wraps the widget in a proxy item and takes it over, which requires a widget
    // without a parent.
    graphScene->addWidget(spinbox);
    return spinbox;
}

void DraggableGraph::drawBackground(QPainter *painter, const QRectF &rect)
{
    // The exposed area is ignored and the whole title is laid out from the scene rectangle, so its
    // position does not depend on which part is repainted.
    Q_UNUSED(rect)
    const QRectF r = sceneRect();
    const QRectF textBox(r.x() + 4, r.y() + 4, r.width() - 4, r.height() - 4);
    QFont font = painter->font();
    font.setWeight(75);
    font.setPointSize(14);
    painter->setFont(font);
    // The grey copy, shifted by 2 in both directions, has to be drawn first so that the black text
    // lies over it as a shadow.
    painter->setPen(QColor(192, 192, 192));
    painter->drawText(textBox.translated(2, 2), title, QTextOption());
    painter->setPen(Qt::black);
    painter->drawText(textBox, title, QTextOption());
}

void DraggableGraph::mousePressEvent(QMouseEvent *event)
{
    // The object must be a named local: it then lasts until the handler returns and covers the
    // base call, in which the scene's items receive the event and may change parameters. A
    // temporary would be gone before that call.
    const Parameter::UserGesture gesture;
    QGraphicsView::mousePressEvent(event);
}

void DraggableGraph::mouseMoveEvent(QMouseEvent *event)
{
    const Parameter::UserGesture gesture;
    QGraphicsView::mouseMoveEvent(event);
}

void DraggableGraph::mouseReleaseEvent(QMouseEvent *event)
{
    // The release gets the same cover, as items can still react to it by changing a value.
    const Parameter::UserGesture gesture;
    QGraphicsView::mouseReleaseEvent(event);
}
