#pragma once

#include <QObject>
#include <QProxyStyle>
#include <QString>

class QComboBox;
class QAbstractSpinBox;
class QWidget;

// Texts whose box the form sizes too small for them: a combo box shows its entry elided
// (at the end, or in the middle where the widget's "textElideMode" property asks for it), and
// the tool tip of such a box, or of a spin box whose value and unit run past its edge, starts
// with the whole text. A box whose text fits keeps the tool tip it was given.
namespace WholeTexts {

// The name of the dynamic property that holds a combo box's Qt::TextElideMode.
extern const char* const ElideModeProperty;

// The text the box shows and whether its box cuts it; false for a widget without such a text.
bool isCut(const QWidget* widget, QString* whole = nullptr);

// Elides combo box entries; built on the style of the given name.
class ElidingStyle : public QProxyStyle
{
public:
    explicit ElidingStyle(const QString& baseStyle);
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

// Answers the tool tip request of a box that cuts its text.
class ToolTips : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Both, for the whole application.
void install();

} // namespace WholeTexts
