#include "mainwindow.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "listunsavedparams.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simunit.h"
#include "simwindow.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

using Probe = MainWindowProbe;

// What the window holds after a full read, on the wire: the words the controller returned, and
// where one of the window's rules moves a value as it is read, that move as an unsaved change.
class tst_ValuesAsRead : public QObject
{
    Q_OBJECT

private slots:
    void cutoffMovedBySlider();
};

namespace {

// Rated 48 V: 4096 / 48 words per volt.
constexpr double wordsPerVolt = 40.96 * 100 / 48;

int word(double volts)
{
    return int(volts * wordsPerVolt + 0.5);
}

// The cut-off start at 53.9 V, below the regeneration start at 54.0 V by less than the 0.5 V the
// slider keeps between them.
const SimWindow::Registers unit = {{256, plainSupportedFirmware}, {70, 48},  {0, 100},
                                   {142, word(38)},   {141, 4599},  {194, 4608},
                                   {195, word(56)}};

QString unsavedLine(Corvane* device, int address)
{
    ListUnsavedParams list(device);
    const auto* text = list.findChild<QTextEdit*>(QStringLiteral("unsaved_list"));
    for (const QString& line : text->toPlainText().split(QLatin1Char('\n'))) {
        if (line.startsWith(QString::number(address) + QLatin1Char(' ')))
            return line.simplified();
    }
    return QString();
}

} // namespace

void tst_ValuesAsRead::cutoffMovedBySlider()
{
    SimWindow s(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=60\n"));
    QVERIFY(s.start(unit));
    MainWindow& w = *s.w;
    Corvane* device = Probe::device(w);
    QVERIFY(s.connect());
    QVERIFY(device->isValidated());

    // The slider keeps the start 0.5 V below 54.0 V: 53.5 V, the user's change now, not the
    // controller's value.
    const int moved = word(53.5);
    QCOMPARE(device->getParameter(141)->getRawValue(), moved);
    QCOMPARE(device->getConfirmedValues().value(141), 4599);
    QVERIFY(device->getModifiedParameters().contains(141));
    auto* label = Probe::basicWidgets(w).value(qMakePair(141, -1))->findChild<QLabel*>();
    QVERIFY(label->text().endsWith(QLatin1String("**")));
    QCOMPARE(unsavedLine(device, 141),
             QStringLiteral("141 Low Voltage Cutoff (Start) 53.9 ---> 53.5 V"));
    int first = 0;
    QVERIFY(device->getFirstReadValue(141, first));
    QCOMPARE(first, 4599);
    // Nothing went to the controller for it.
    QVERIFY(!SimWindow::writes(s.sim.requests(), 141));
    QCOMPARE(s.sim.registerValue(141), quint16(4599));

    // Restore puts back the controller's word; the slider moves it again, and marks it again.
    child<QPushButton>(w, "restore")->click();
    QCOMPARE(device->getParameter(141)->getRawValue(), moved);
    QVERIFY(device->getModifiedParameters().contains(141));
    QVERIFY(label->text().endsWith(QLatin1String("**")));
    QVERIFY(!SimWindow::writes(s.sim.requests(), 141));

    // A Save writes it.
    QSignalSpy flashed(Probe::com(w), &CorvaneCom::flashSaveComplete);
    child<QPushButton>(w, "saveParamsBasic")->click();
    QVERIFY(flashed.wait(10000));
    s.settle();
    QCOMPARE(s.sim.registerValue(141), quint16(moved));
    QVERIFY(!device->getModifiedParameters().contains(141));
    QVERIFY(!label->text().endsWith(QLatin1String("**")));
}

QTEST_MAIN(tst_ValuesAsRead)
#include "tst_valuesasread.moc"
