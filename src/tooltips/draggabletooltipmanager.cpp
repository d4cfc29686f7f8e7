/*
 * Derives text keys for registers and their bits, and keeps a table from each key to its open help
 * window. A toggle looks in that table first: a hit closes the window, a miss builds one, places
 * it and records it. Entries leave the table before a close issued here, while windows that go
 * away by themselves are dropped through their signals.
 */
#include "draggabletooltipmanager.h"

#include "draggabletooltip.h"
#include "parameter.h"
#include "parameterheader.h"

#include <QCursor>
#include <QVariant>
#include <QPushButton>
#include <QWidget>

DraggableTooltipManager::DraggableTooltipManager(QWidget *parent)
    : QObject(nullptr), tipParent(parent)
{
}

DraggableTooltipManager::~DraggableTooltipManager()
{
    // The tips are children of the window, not of the manager, so they would stay on screen after
    // it.
    closeAllTooltips();
}

QString DraggableTooltipManager::helpKey(int address) const
{
    return QLatin1Char('p') + QString::number(address);
}

QString DraggableTooltipManager::helpKey(int address, int bit) const
{
    return helpKey(address) + QLatin1Char(':') + QString::number(bit);
}

QString DraggableTooltipManager::addParameterHelp(QWidget *row, Parameter *parameter)
{
    if (!row || !parameter)
        return QString();
    if (parameter->getType() == int(ParameterType::BitVector)) {
        bool ok = false;
        // A missing or non-numeric property fails the conversion and counts as bit 0, so address
        // 100 then gives p100:0.
        int bit = row->property("bit").toInt(&ok);
        if (!ok)
            bit = 0;
        return helpKey(parameter->getAddress(), bit);
    }
    return helpKey(parameter->getAddress());
}

QString DraggableTooltipManager::addHelp(QWidget *, int address)
{
    return helpKey(address);
}

QString DraggableTooltipManager::addHelp(QWidget *, int address, int bit)
{
    return helpKey(address, bit);
}

void DraggableTooltipManager::toggleTooltip(QString key, QPushButton *button)
{
    // take() yields null for a key without an entry, which leads on to opening a new tip.
    if (DraggableTooltip *open = openTooltips.take(key)) {
        open->close();
        return;
    }

    auto *tip = new DraggableTooltip(tipParent);
    tip->setText(helpTexts.value(key, QStringLiteral("No help available [") + key
                                          + QLatin1Char(']')));
    connect(tip, &DraggableTooltip::closed, tip, [this, key, tip] {
        if (openTooltips.value(key) == tip)
            openTooltips.remove(key);
    }, Qt::DirectConnection);
    // A tip that goes with its parent window must not stay in the table.
    connect(tip, &QObject::destroyed, this, [this, key, tip] {
        // The pointer is only compared here, never followed, because the tip is already being
        // destroyed. The comparison keeps a newer tip under the same key in the table.
        if (openTooltips.value(key) == tip)
            openTooltips.remove(key);
    });

    // The anchor is the button's top-left corner on the screen: the tip ends just above and
    // left of it, or starts the button's height below it when there is no room above.
    QPoint anchor = QCursor::pos();
    int offset = 0;
    if (button) {
        anchor = button->mapToGlobal(QPoint(0, 0));
        offset = button->height();
    }
    tip->positionAt(anchor.x(), anchor.y(), offset);
    tip->show();
    openTooltips.insert(key, tip);
}

void DraggableTooltipManager::closeAllTooltips()
{
    // The keys are copied first, since the loop removes entries from the map it would otherwise be
    // walking.
    const QStringList keys = openTooltips.keys();
    for (const QString &key : keys) {
        if (DraggableTooltip *tip = openTooltips.take(key))
            tip->close();
    }
}
