#pragma once

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QToolTip>
#include <QVector>
#include <QWidget>

#include <algorithm>
#include <cmath>

// What a user reads in a window, measured as the toolkit lays it out: a caption, a box's
// value with its suffix, a combo box's entry, a button's text. A text that does not fit its
// room is cut, unless the widget elides it and shows the whole text in its tool tip.
namespace TextFit {

struct Cut
{
    QString where;
    QString text;
    int needed = 0;
    int room = 0;
};

inline QString whereIs(const QWidget* w)
{
    QStringList chain;
    for (const QWidget* at = w; at; at = at->parentWidget()) {
        chain.prepend(at->objectName().isEmpty() ? QString::fromLatin1(at->metaObject()->className())
                                                 : at->objectName());
        if (at->isWindow())
            break;
    }
    return chain.join(QLatin1Char('/'));
}

inline int widest(const QFontMetrics& fm, const QString& text)
{
    int width = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        width = std::max(width, fm.horizontalAdvance(line));
    return width;
}

// The tool tip the widget shows where the user rests the mouse on it.
inline QString shownTip(QWidget* w)
{
    QToolTip::hideText();
    const QPoint at(w->width() / 2, w->height() / 2);
    QHelpEvent event(QEvent::ToolTip, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &event);
    const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return text;
}

inline QString plain(const QString& maybeRich)
{
    if (!Qt::mightBeRichText(maybeRich))
        return maybeRich;
    QTextDocument doc;
    doc.setHtml(maybeRich);
    return doc.toPlainText();
}

// Where a combo box writes its entry.
inline QRect comboTextArea(QComboBox* box)
{
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.editable = box->isEditable();
    opt.frame = box->hasFrame();
    opt.subControls = QStyle::SC_All;
    return box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField,
                                        box);
}

// Needed and available width of the text a widget shows, or false for a widget that shows
// no text of its own.
inline bool measure(QWidget* w, QString& text, int& needed, int& room)
{
    if (auto* label = qobject_cast<QLabel*>(w)) {
        text = label->text();
        if (text.isEmpty() || label->wordWrap())
            return false;
        const QRect contents = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                             -label->margin(), -label->margin());
        room = contents.width();
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        if (rich) {
            QTextDocument doc;
            doc.setDefaultFont(label->font());
            doc.setDocumentMargin(0);
            doc.setHtml(text);
            needed = int(std::ceil(doc.idealWidth()));
            text = doc.toPlainText();
        } else {
            needed = widest(label->fontMetrics(), text);
        }
        return true;
    }
    if (auto* box = qobject_cast<QComboBox*>(w)) {
        text = box->currentText();
        if (text.isEmpty())
            return false;
        room = comboTextArea(box).width() - 2;
        if (!box->itemIcon(box->currentIndex()).isNull())
            room -= box->iconSize().width() + 4;
        needed = box->fontMetrics().horizontalAdvance(text);
        return true;
    }
    if (auto* box = qobject_cast<QAbstractSpinBox*>(w)) {
        auto* edit = box->findChild<QLineEdit*>();
        text = box->text();
        if (!edit || text.isEmpty())
            return false;
        // The line edit keeps two pixels each side and one for the cursor.
        room = edit->contentsRect().width() - 5;
        needed = edit->fontMetrics().horizontalAdvance(text);
        return true;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (qobject_cast<QAbstractSpinBox*>(edit->parentWidget())
            || qobject_cast<QComboBox*>(edit->parentWidget()))
            return false;
        text = edit->text();
        if (text.isEmpty() || edit->echoMode() != QLineEdit::Normal)
            return false;
        room = edit->contentsRect().width() - 5;
        needed = edit->fontMetrics().horizontalAdvance(text);
        return true;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        text = button->text();
        text.remove(QLatin1Char('&'));
        if (text.isEmpty())
            return false;
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = text;
        const bool check = button->inherits("QCheckBox") || button->inherits("QRadioButton");
        const QStyle::SubElement contents = button->inherits("QCheckBox")
            ? QStyle::SE_CheckBoxContents
            : button->inherits("QRadioButton") ? QStyle::SE_RadioButtonContents
                                                : QStyle::SE_PushButtonContents;
        room = button->style()->subElementRect(contents, &opt, button).width();
        if (!check)
            room -= 2;
        if (!button->icon().isNull())
            room -= button->iconSize().width() + 4;
        needed = widest(button->fontMetrics(), text);
        return true;
    }
    return false;
}

// The texts cut in a window or page: every widget the user sees there.
inline QList<Cut> cutTexts(QWidget* root)
{
    QList<Cut> cuts;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : qAsConst(widgets)) {
        if (!w->isVisible())
            continue;
        QString text;
        int needed = 0;
        int room = 0;
        if (!measure(w, text, needed, room) || needed <= room)
            continue;
        if (plain(shownTip(w)).contains(text))
            continue;
        cuts << Cut{whereIs(w), text, needed, room};
    }
    return cuts;
}

// Header sections of tables whose text has fewer lines' room than it has lines.
inline QList<Cut> cutHeaders(QWidget* root)
{
    QList<Cut> cuts;
    for (QHeaderView* header : root->findChildren<QHeaderView*>()) {
        if (!header->isVisible() || header->orientation() != Qt::Vertical || !header->model())
            continue;
        for (int i = 0; i < header->count(); ++i) {
            const QString text =
                header->model()->headerData(i, Qt::Vertical, Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue;
            const int needed = (text.count(QLatin1Char('\n')) + 1) * header->fontMetrics().height();
            if (needed > header->sectionSize(i))
                cuts << Cut{whereIs(header), text, needed, header->sectionSize(i)};
        }
    }
    return cuts;
}

// Wrapped paragraphs whose height is less than their text needs: the last lines are cut off.
inline QList<Cut> cutParagraphs(QWidget* root)
{
    QList<Cut> cuts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty())
            continue;
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height())
            cuts << Cut{whereIs(label), plain(label->text()), needed, label->height()};
    }
    return cuts;
}

// The marks a grab of the widget shows in an area (runs of columns with ink, ink being what
// is clearly darker than the lightest pixel of its row there), and whether three of them in a
// row make an ellipsis: three dots, each small and standing on the line the text stands on.
struct Drawn
{
    struct Mark
    {
        int left = 0;
        int right = 0;
        int top = 0;
        int bottom = 0;
    };
    QList<Mark> marks;
    int ellipsis = -1; // index of the last ellipsis's first dot, -1 for none

    bool elidedAtEnd() const { return ellipsis >= 0 && ellipsis + 3 == marks.size(); }
    // Marks of text on both sides of the ellipsis.
    bool elidedInside() const { return ellipsis > 0 && ellipsis + 3 < marks.size(); }
};

inline Drawn drawnText(QWidget* w, const QRect& area)
{
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = image.devicePixelRatio();
    const QRect rect(QRect((area.topLeft() * ratio), area.size() * ratio)
                         .intersected(image.rect()));
    // The lightest pixel of each row is its background.
    QVector<int> light(rect.height(), 0);
    for (int y = 0; y < rect.height(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            light[y] = std::max(light[y], qGray(image.pixel(x, rect.top() + y)));
    }
    Drawn drawn;
    Drawn::Mark mark;
    bool inMark = false;
    for (int x = rect.left(); x <= rect.right() + 1; ++x) {
        int top = -1;
        int bottom = -1;
        for (int y = 0; x <= rect.right() && y < rect.height(); ++y) {
            if (qGray(image.pixel(x, rect.top() + y)) < light[y] - 80) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        if (top >= 0) {
            if (!inMark)
                mark = Drawn::Mark{x, x, top, bottom};
            mark.right = x;
            mark.top = std::min(mark.top, top);
            mark.bottom = std::max(mark.bottom, bottom);
            inMark = true;
        } else if (inMark) {
            drawn.marks << mark;
            inMark = false;
        }
    }
    // The line the text stands on: the bottom most marks share.
    QMap<int, int> bottoms;
    int tallest = 0;
    for (const Drawn::Mark& m : qAsConst(drawn.marks)) {
        ++bottoms[m.bottom];
        tallest = std::max(tallest, m.bottom - m.top + 1);
    }
    int line = -1;
    for (auto it = bottoms.cbegin(); it != bottoms.cend(); ++it) {
        if (line < 0 || it.value() > bottoms.value(line))
            line = it.key();
    }
    const auto dot = [&](const Drawn::Mark& m) {
        return (m.bottom - m.top + 1) * 4 <= tallest && (m.right - m.left + 1) * 4 <= tallest
            && std::abs(m.bottom - line) <= 1;
    };
    // From the end: a full stop written before the ellipsis is no part of it.
    for (int i = drawn.marks.size() - 3; i >= 0 && drawn.ellipsis < 0; --i) {
        if (dot(drawn.marks.at(i)) && dot(drawn.marks.at(i + 1)) && dot(drawn.marks.at(i + 2)))
            drawn.ellipsis = i;
    }
    return drawn;
}

inline QString describe(const QList<Cut>& cuts)
{
    QStringList lines;
    for (const Cut& c : cuts)
        lines << QStringLiteral("%1 \"%2\" needs %3, has %4")
                     .arg(c.where, c.text)
                     .arg(c.needed)
                     .arg(c.room);
    return lines.join(QLatin1Char('\n'));
}

} // namespace TextFit
