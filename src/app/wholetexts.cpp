/*
 * Finds combo box entries and spin box values that are wider than their box and makes them
 * readable. ElidingStyle shortens the combo text while it is drawn, and ToolTips puts the full
 * text into the tip. Both measure combo boxes with comboTextWidth(), so the drawn text and the tip
 * agree on what is cut. install() sets up both and needs an existing QApplication.
 */
#include "wholetexts.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QToolTip>

namespace WholeTexts {

const char* const ElideModeProperty = "textElideMode";

namespace {

// Where the style writes a combo box's entry: its edit field, less the icon and one pixel on
// either side (as the toolkit's styles draw it).
int comboTextWidth(const QStyleOptionComboBox& option, const QStyle* style, const QWidget* box)
{
    int width =
        style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
            .width()
        - 2;
    // The icon takes its width and a gap of 4: an edit field of 100 with a 16 pixel icon leaves 98
    // - 20 = 78 for text.
    if (!option.currentIcon.isNull())
        width -= option.iconSize.width() + 4;
    return width;
}

QStyleOptionComboBox comboOption(const QComboBox* box)
{
    // Filled by hand because the combo box's own initStyleOption() is protected; a field left out
    // here could make the measured width differ from the drawn one.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    option.subControls = QStyle::SC_All;
    option.currentText = box->currentText();
    option.currentIcon = box->itemIcon(box->currentIndex());
    option.iconSize = box->iconSize();
    return option;
}

Qt::TextElideMode elideMode(const QWidget* widget)
{
    const QVariant mode = widget ? widget->property(ElideModeProperty) : QVariant();
    return mode.isValid() ? Qt::TextElideMode(mode.toInt()) : Qt::ElideRight;
}

} // namespace

bool isCut(const QWidget* widget, QString* whole)
{
    QString text;
    bool cut = false;
    if (const auto* box = qobject_cast<const QComboBox*>(widget)) {
        // An editable box shows its text in a line edit, which drawControl() does not elide
        // either.
        if (box->isEditable())
            return false;
        const QStyleOptionComboBox option = comboOption(box);
        text = option.currentText;
        cut = box->fontMetrics().horizontalAdvance(text)
            > comboTextWidth(option, box->style(), box);
    } else if (const auto* box = qobject_cast<const QAbstractSpinBox*>(widget)) {
        const auto* edit = box->findChild<const QLineEdit*>();
        if (!edit)
            return false;
        text = box->text();
        // The line edit keeps two pixels on either side and one for the cursor.
        cut = edit->fontMetrics().horizontalAdvance(text) > edit->contentsRect().width() - 5;
    } else {
        return false;
    }
    // Filled in even when the text fits; the early returns above leave it untouched.
    if (whole)
        *whole = text;
    return cut && !text.isEmpty();
}

ElidingStyle::ElidingStyle(const QString& baseStyle) : QProxyStyle(baseStyle) {}

void ElidingStyle::drawControl(ControlElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const
{
    if (element == CE_ComboBoxLabel) {
        if (const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
            if (!box->editable) {
                // The option passed in is const, so the shortened text goes into a copy and the
                // box keeps its full entry.
                QStyleOptionComboBox elided(*box);
                elided.currentText = box->fontMetrics.elidedText(
                    box->currentText, elideMode(widget), comboTextWidth(*box, this, widget));
                QProxyStyle::drawControl(element, &elided, painter, widget);
                return;
            }
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

bool ToolTips::eventFilter(QObject* watched, QEvent* event)
{
    // Returning false hands the event on, so the widget shows its own tip as usual.
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    // The mouse on a spin box rests on its line edit.
    if (qobject_cast<QLineEdit*>(widget)
        && qobject_cast<QAbstractSpinBox*>(widget->parentWidget()))
        widget = widget->parentWidget();
    QString whole;
    if (!isCut(widget, &whole))
        return false;
    // The paragraph tags make the tip rich text, which can wrap; escaping keeps a value such as
    // "<5 A" literal. The widget's own tip needs the same treatment unless it is rich text
    // already.
    QString tip = QStringLiteral("<p>") + whole.toHtmlEscaped() + QStringLiteral("</p>");
    const QString own = widget->toolTip();
    if (!own.isEmpty())
        tip += Qt::mightBeRichText(own) ? own
                                        : QStringLiteral("<p>") + own.toHtmlEscaped()
                + QStringLiteral("</p>");
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, widget);
    // The event stops here, otherwise the widget would go on to show its own tip instead.
    return true;
}

void install()
{
    // A second run would add another filter and replace the style again. The application owns both
    // the style and the filter.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QApplication::setStyle(new ElidingStyle(QApplication::style()->objectName()));
    qApp->installEventFilter(new ToolTips(qApp));
}

} // namespace WholeTexts
