#include "mainwindow.h"

#include "assistlevelchart.h"
#include "autotunewizard.h"
#include "dialogseam.h"
#include "draggablegraphaxes.h"
#include "mainwindowprobe.h"
#include "paintrecorder.h"
#include "parameter.h"
#include "sensorlessstartinggraph.h"
#include "simunit.h"
#include "simwindow.h"
#include "throttlegraph.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QGraphicsScene>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

using Probe = MainWindowProbe;
using Registers = SimWindow::Registers;

// The numbers the window draws itself, beside its boxes, on its graphs and in its charts, carry
// the decimal mark of the locale its boxes write in; and the autotune wizard's boxes write their
// units a space after the number, as the tabs' rows do.
class tst_DrawnNumbers : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void numbersCarryTheLocalesMark_data();
    void numbersCarryTheLocalesMark();
    void wizardSpacesItsUnits_data();
    void wizardSpacesItsUnits();
};

namespace {

const QString settingsText = QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n");

// Rated 52 V, 100 A and 1000 W, 50 A phase current, a Kv of 10.00 RPM/V, 10 pole pairs, a
// cadence sensor (the PAS page and its assist level chart are in), 25.0 km/h.
const Registers unit = {{256, plainSupportedFirmware}, {70, 52},  {0, 100},  {73, 1000},
                        {71, 50},  {72, 520},  {78, 10},  {229, 6400}, {211, 4}, {77, 1}};

// What the window draws, each where the user sees it.
enum Drawn {
    CurrentRowTorques,
    ThrottleMapAxes,
    SensorlessMapAxes,
    AssistLevelChartCells,
    PasPageLevels
};

// The texts an axes item paints.
QStringList axesTexts(DraggableGraph* graph)
{
    QStringList texts;
    for (QGraphicsItem* item : graph->scene()->items()) {
        auto* axes = dynamic_cast<DraggableGraphAxes*>(item);
        if (!axes)
            continue;
        PaintRecorder recorder;
        QPainter painter(&recorder);
        QStyleOptionGraphicsItem option;
        axes->paint(&painter, &option, nullptr);
        painter.end();
        for (const PaintRecorder::Text& t : qAsConst(recorder.texts))
            texts << t.text;
    }
    return texts;
}

QStringList drawnTexts(MainWindow& w, Drawn drawn)
{
    QStringList texts;
    switch (drawn) {
    case CurrentRowTorques: {
        // The torque each current row shows beside its amperes.
        const QRegularExpression torque(QStringLiteral("\\((.*) Nm\\)"));
        for (auto* box : w.findChildren<QDoubleSpinBox*>()) {
            const QRegularExpressionMatch m = torque.match(box->suffix());
            if (m.hasMatch())
                texts << m.captured(1);
        }
        break;
    }
    case ThrottleMapAxes:
        if (auto* graph = w.findChild<ThrottleGraph*>())
            texts = axesTexts(graph);
        break;
    case SensorlessMapAxes:
        if (auto* graph = w.findChild<SensorlessStartingGraph*>())
            texts = axesTexts(graph);
        break;
    case AssistLevelChartCells:
        // The levels' speeds (one decimal) and torque multipliers (two).
        for (int row = 1; row <= 9; ++row) {
            for (int column : {2, 5}) {
                if (QLabel* cell = Probe::levelChart(w)->cell(row, column))
                    texts << cell->text();
            }
        }
        break;
    case PasPageLevels:
        // The PAS page's levels: torque multipliers, torques and speeds, as the sensor shows.
        for (int level = 1; level <= 9; ++level) {
            for (const char* name : {"max_pwr_l", "max_spd_l", "max_pas_spd_l"}) {
                auto* label = w.findChild<QLabel*>(QLatin1String(name) + QString::number(level));
                if (label && label->isEnabled())
                    texts << label->text();
            }
        }
        break;
    }
    return texts;
}

// The user opens the wizard from its button, as the window runs it.
QPointer<AutotuneWizard> openWizard(MainWindow& w)
{
    QPointer<AutotuneWizard> wizard;
    DialogSeam::setRunner([&wizard](QDialog* dialog) {
        wizard = qobject_cast<AutotuneWizard*>(dialog);
        dialog->show();
        return int(QDialog::Accepted);
    });
    auto* launcher = child<QPushButton>(w, "autotuneWizard");
    if (!launcher->isEnabled())
        return nullptr;
    QTest::mouseClick(launcher, Qt::LeftButton);
    if (!wizard || !QTest::qWaitForWindowExposed(wizard))
        return nullptr;
    return wizard;
}

} // namespace

void tst_DrawnNumbers::cleanup()
{
    DialogSeam::setRunner({});
    QLocale::setDefault(QLocale::c());
}

void tst_DrawnNumbers::numbersCarryTheLocalesMark_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("drawn");
    for (const char* locale : {"C", "de_DE"}) {
        const auto row = [locale](const char* what) -> QTestData& {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(locale, what)))
                << QString::fromLatin1(locale);
        };
        row("the torque beside the current rows") << int(CurrentRowTorques);
        row("the throttle map's axes") << int(ThrottleMapAxes);
        row("the sensorless starting map's axes") << int(SensorlessMapAxes);
        row("the assist level chart") << int(AssistLevelChartCells);
        row("the PAS page's levels") << int(PasPageLevels);
    }
}

void tst_DrawnNumbers::numbersCarryTheLocalesMark()
{
    QFETCH(QString, locale);
    QFETCH(int, drawn);
    const QLocale written(locale);
    QLocale::setDefault(written);
    SimWindow s(settingsText);
    QVERIFY(connectActive(s, unit));

    // The mark the rows' boxes write, and the other one.
    const QChar mark = written.decimalPoint();
    const QChar other = mark == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
    const QStringList texts = drawnTexts(*s.w, Drawn(drawn));
    QVERIFY(!texts.isEmpty());
    bool marked = false;
    for (const QString& text : texts) {
        QVERIFY2(!text.contains(other), qPrintable(text));
        marked = marked || text.contains(mark);
    }
    // Numbers with decimals are among them.
    QVERIFY2(marked, qPrintable(texts.join(QLatin1Char('|'))));
}

void tst_DrawnNumbers::wizardSpacesItsUnits_data()
{
    QTest::addColumn<QString>("locale");
    // The Kv box's text as the unit holds it: 520 words at 52 V.
    QTest::addColumn<QString>("kvText");
    QTest::newRow("C") << QStringLiteral("C") << QStringLiteral("10.00 RPM/V");
    QTest::newRow("de_DE") << QStringLiteral("de_DE") << QStringLiteral("10,00 RPM/V");
}

void tst_DrawnNumbers::wizardSpacesItsUnits()
{
    QFETCH(QString, locale);
    QFETCH(QString, kvText);
    QLocale::setDefault(QLocale(locale));
    SimWindow s(settingsText);
    QVERIFY(connectActive(s, unit));
    QPointer<AutotuneWizard> wizard = openWizard(*s.w);
    QVERIFY(wizard);

    bool kvSeen = false;
    for (auto* box : wizard->currentPage()->findChildren<QDoubleSpinBox*>()) {
        const QVariant address = box->property("address");
        if (!address.isValid())
            continue;
        const QString units = Probe::device(*s.w)->getParameter(address.toInt())->getUnits();
        QCOMPARE(box->text(), box->cleanText() + QLatin1Char(' ') + units);
        if (address.toInt() == 72) {
            QCOMPARE(box->text(), kvText);
            kvSeen = true;
        }
    }
    QVERIFY(kvSeen);
    auto* cancel = wizard->findChild<QPushButton*>(QStringLiteral("cancel"));
    QVERIFY(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return wizard.isNull(); }, 10000));
}

QTEST_MAIN(tst_DrawnNumbers)
#include "tst_drawnnumbers.moc"
