#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class DraggableTooltip;
class Parameter;
class QPushButton;
class QWidget;

// Opens and closes movable help windows by help key: "p" and the register address, with ":"
// and the bit number for one bit of a bit-vector register (p258, p100:3). One manager per
// owning window; the tips are children of that window and at most one is open per key.
class DraggableTooltipManager : public QObject
{
    Q_OBJECT
public:
    // The widget becomes the parent of every tip; the manager itself has no parent object.
    explicit DraggableTooltipManager(QWidget *parent);
    ~DraggableTooltipManager() override;

    QString helpKey(int address) const;
    QString helpKey(int address, int bit) const;

    // Registration derives the row's key and keeps nothing; the key is returned (empty for a
    // null row or parameter). A bit-vector row names its bit in its "bit" property.
    QString addParameterHelp(QWidget *row, Parameter *parameter);
    QString addHelp(QWidget *row, int address);
    QString addHelp(QWidget *row, int address, int bit);

    // Hides every open tip; none of them emits closed().
    void closeAllTooltips();

public slots:
    // Opens the tip of key next to button, or closes the one already open for key.
    void toggleTooltip(QString key, QPushButton *button);

private:
    QMap<QString, QString> helpTexts;
    QPointer<QWidget> tipParent;
    QMap<QString, DraggableTooltip *> openTooltips;
};
