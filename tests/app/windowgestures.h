#pragma once

#include "corvane.h"
#include "corvanecom.h"
#include "exchangewait.h"
#include "mainwindowprobe.h"
#include "simwindow.h"

#include <QByteArray>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QString>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <functional>

// The window tests' gestures and looks, written once: a user's clicks and typing into the window
// of a SimWindow, and what a test reads of its rows and of the frames on its line. A new case of
// a window test is a row of its table, not a new copy of these.

// The register's row on the Basic or the Advanced Setup tab, null where neither has one.
inline QWidget* rowOf(const MainWindow& w, int address)
{
    for (const ParameterRowMap* rows :
         {&MainWindowProbe::basicWidgets(w), &MainWindowProbe::advancedWidgets(w)}) {
        if (QWidget* row = rows->value(qMakePair(address, -1)))
            return row;
    }
    return nullptr;
}

// The text of the register's row label, "(no row)" where it has none.
inline QString rowLabel(const MainWindow& w, int address)
{
    QWidget* row = rowOf(w, address);
    QLabel* label = row ? row->findChild<QLabel*>() : nullptr;
    return label ? label->text() : QStringLiteral("(no row)");
}

// Whether the register's row carries the mark of a change not yet saved.
inline bool marked(const MainWindow& w, int address)
{
    return rowLabel(w, address).endsWith(QLatin1String("**"));
}

// The user clicks the tab. A click the tab bar does not take fails the test.
inline bool showTab(MainWindow& w, int index)
{
    QTabBar* bar = child<QTabWidget>(w, "tabWidget")->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    return QTest::qCompare(bar->currentIndex(), index, "the tab shown", "the tab clicked",
                           __FILE__, __LINE__);
}

// The user clicks into the box, selects its text with the keyboard, types the text and ends the
// edit with Return.
inline void typeIntoBox(QAbstractSpinBox* box, const QString& text)
{
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// The user types the value into the register's row on its tab, brought into view first.
inline bool typeIntoRow(MainWindow& w, int address, const QString& text)
{
    QWidget* row = rowOf(w, address);
    auto* box = row ? row->findChild<QDoubleSpinBox*>() : nullptr;
    if (!box)
        return false;
    bringIntoView(w, box);
    typeIntoBox(box, text);
    return true;
}

// The window found the unit, read it in full and nothing is under way.
inline bool readAfterReturn(SimWindow& s, int timeoutMs = 30000)
{
    MainWindow& w = *s.w;
    return QTest::qWaitFor(
               [&] {
                   return MainWindowProbe::isConnected(w)
                       && MainWindowProbe::device(w)->isValidated()
                       && MainWindowProbe::com(w)->isIdle();
               },
               timeoutMs)
        && s.settle();
}

// Clicks Save Parameters and waits for the flash save and the quiet line after it; returns the
// frames it sent, none where the button is off or the save never reached the flash.
inline QList<QByteArray> clickSave(SimWindow& s)
{
    MainWindow& w = *s.w;
    s.sim.clearLog();
    QSignalSpy flashed(MainWindowProbe::com(w), &CorvaneCom::flashSaveComplete);
    auto* save = child<QPushButton>(w, "saveParamsBasic");
    if (!save->isEnabled())
        return {};
    QTest::mouseClick(save, Qt::LeftButton);
    if (!waitOnExchangeFor(flashed, MainWindowProbe::com(w), &s.sim,
                           QStringLiteral("the Save's flash save"))
        || !s.markerAnswered())
        return {};
    return s.sim.requests();
}

// A "Read Fail" box: the Dev Screen reads the register (Maximum Speed by default) from a line
// that has fallen silent (the window's first line, or `line`). whileOpen runs while the box is
// open; the line stays silent unless it says otherwise. The Basic Setup tab is shown again after
// it.
inline bool readFailBox(SimWindow& s, const std::function<void()>& whileOpen, int address = 229,
                        ControllerSim* line = nullptr)
{
    MainWindow& w = *s.w;
    ControllerSim& sim = line ? *line : s.sim;
    bool shown = false;
    s.boxes.whileNextMessageOpen([&] {
        shown = true;
        whileOpen();
    });
    showTab(w, MainWindowProbe::devScreenTabIndex(w));
    auto* input = child<QSpinBox>(w, "addressInput");
    input->selectAll();
    QTest::keyClicks(input, QString::number(address));
    QTest::keyClick(input, Qt::Key_Return);
    if (!sim.setSilent(true))
        return false;
    const int before = s.boxes.messages().size();
    QTest::mouseClick(child<QPushButton>(w, "read"), Qt::LeftButton);
    const bool ok = s.waitFor([&] { return shown; }, QStringLiteral("the Read Fail box"))
        && s.boxes.messages().at(before).title == QLatin1String("Read Fail");
    showTab(w, 0);
    return ok;
}

// The word the last write among the requests sends to the address, -1 where none writes it.
inline int wordWritten(const QList<QByteArray>& requests, int address)
{
    int word = -1;
    for (const QByteArray& r : requests) {
        if (r.size() < 9 || r.at(1) != char(16))
            continue;
        const int start = quint8(r.at(2)) << 8 | quint8(r.at(3));
        const int count = quint8(r.at(4)) << 8 | quint8(r.at(5));
        const int at = 7 + 2 * (address - start);
        if (address >= start && address < start + count && at + 1 < r.size())
            word = quint8(r.at(at)) << 8 | quint8(r.at(at + 1));
    }
    return word;
}

// A status read of the connection monitor: 42 registers from 258.
inline bool isCheck(const QByteArray& request)
{
    return request.startsWith(QByteArray::fromHex("01030102002A"));
}

// The Dashboard's live read: 82 registers from 258.
inline bool isLiveRead(const QByteArray& request)
{
    return request.startsWith(QByteArray::fromHex("010301020052"));
}
