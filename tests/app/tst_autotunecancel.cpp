#include "mainwindow.h"

#include "autotunewizard.h"
#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "dialogseam.h"
#include "listunsavedparams.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simunit.h"
#include "simwindow.h"
#include "uiseamscript.h"

#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QWindow>
#include <QtTest>

using Probe = MainWindowProbe;

// The autotune wizard closed before it wrote anything leaves every parameter as it was when it
// opened: what the user typed on its pages (the Kv guess, the pole pairs) is gone from the
// window, from the unsaved list and from the next Save, on the wire against the simulated
// controller.
class tst_AutotuneCancel : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void closedBeforeAnyTest_data();
    void closedBeforeAnyTest();
};

namespace {

using Registers = SimWindow::Registers;

constexpr int ratedVoltage = 70;
constexpr int kv = 72;
constexpr int polePairs = 78;
constexpr int maximumSpeed = 229;
// Kv 10.00 RPM/V at a rated 52 V, 10 pole pairs.
constexpr int voltsOfUnit = 52;
constexpr int kvOfUnit = 10 * voltsOfUnit;
constexpr int polePairsOfUnit = 10;
const Registers unit = {{256, plainSupportedFirmware}, {238, 1111}, {ratedVoltage, voltsOfUnit},
                        {kv, kvOfUnit}, {polePairs, polePairsOfUnit}, {maximumSpeed, 25 * 256}};

enum Closing { CancelButton, CloseButton, EscapeKey };

// The user types into a box and ends the edit with Return.
void typeInto(QAbstractSpinBox* box, const QString& text)
{
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// The user clicks into a field of the wizard, types and leaves it with Tab.
void typeIntoField(QAbstractSpinBox* box, const QString& text)
{
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(box->hasFocus());
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Tab);
    QVERIFY(!box->hasFocus());
}

void showTab(MainWindow& w, int index)
{
    QTabBar* bar = child<QTabWidget>(w, "tabWidget")->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    QCOMPARE(bar->currentIndex(), index);
}

// An edit on the Dev Screen: the register picked, its value typed.
void editOnDevScreen(MainWindow& w, int address, const QString& value)
{
    showTab(w, Probe::devScreenTabIndex(w));
    typeInto(child<QSpinBox>(w, "addressInput"), QString::number(address));
    typeInto(child<QDoubleSpinBox>(w, "valueDisplay"), value);
}

// The text of the window's row label for the register, on whichever tab it stands.
QString rowLabel(const MainWindow& w, int address)
{
    for (const ParameterRowMap* rows : {&Probe::basicWidgets(w), &Probe::advancedWidgets(w)}) {
        if (QWidget* row = rows->value(qMakePair(address, -1)))
            return row->findChild<QLabel*>()->text();
    }
    return QStringLiteral("(no row)");
}

// The addresses the unsaved list names.
QList<int> unsavedListed(Corvane* device)
{
    ListUnsavedParams list(device);
    QList<int> listed;
    const auto* text = list.findChild<QTextEdit*>(QStringLiteral("unsaved_list"));
    for (const QString& line : text->toPlainText().split(QLatin1Char('\n'))) {
        bool ok = false;
        const int address = line.section(QLatin1Char(' '), 0, 0).remove(QChar(0x00B3)).toInt(&ok);
        if (ok)
            listed << address;
    }
    return listed;
}

} // namespace

void tst_AutotuneCancel::cleanup()
{
    DialogSeam::setRunner({});
}

void tst_AutotuneCancel::closedBeforeAnyTest_data()
{
    QTest::addColumn<int>("closing");
    // Kv as edited in the window before the wizard opened, empty: as the unit holds it.
    QTest::addColumn<QString>("kvBefore");
    QTest::addColumn<bool>("typedPolePairs");

    QTest::newRow("Cancel, Kv typed") << int(CancelButton) << QString() << false;
    QTest::newRow("close button, Kv and pole pairs typed")
        << int(CloseButton) << QString() << true;
    QTest::newRow("Escape, Kv and pole pairs typed") << int(EscapeKey) << QString() << true;
    QTest::newRow("Cancel, Kv edited in the window before")
        << int(CancelButton) << QStringLiteral("15.00") << true;
}

void tst_AutotuneCancel::closedBeforeAnyTest()
{
    QFETCH(int, closing);
    QFETCH(QString, kvBefore);
    QFETCH(bool, typedPolePairs);

    SimWindow s(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=200\n"));
    QVERIFY(s.start(unit));
    s.boxes.allowMessages();
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    Corvane* device = Probe::device(w);
    QVERIFY(s.connect());
    QVERIFY(device->isValidated());

    if (!kvBefore.isEmpty())
        editOnDevScreen(w, kv, kvBefore);
    // What the window holds as the wizard opens.
    const int kvAtOpen = device->getParameter(kv)->getRawValue();
    const QMap<int, int> unsavedAtOpen = device->getModifiedParameters();
    const QString kvLabelAtOpen = rowLabel(w, kv);
    const QList<int> listedAtOpen = unsavedListed(device);
    QCOMPARE(kvAtOpen, kvBefore.isEmpty() ? kvOfUnit : 15 * voltsOfUnit);
    QCOMPARE(kvLabelAtOpen.endsWith(QLatin1String("**")), !kvBefore.isEmpty());

    QPointer<AutotuneWizard> wizard;
    DialogSeam::setRunner([&wizard](QDialog* dialog) {
        wizard = qobject_cast<AutotuneWizard*>(dialog);
        dialog->show();
        return int(QDialog::Accepted);
    });
    auto* launcher = child<QPushButton>(w, "autotuneWizard");
    QVERIFY(launcher->isEnabled());
    QTest::mouseClick(launcher, Qt::LeftButton);
    QVERIFY(wizard);
    QVERIFY(QTest::qWaitForWindowExposed(wizard));

    // The first page's guesses, typed as the user types them.
    auto* kvInput = wizard->currentPage()->findChild<QDoubleSpinBox*>(QStringLiteral("KvInput"));
    auto* polePairsInput =
        wizard->currentPage()->findChild<QDoubleSpinBox*>(QStringLiteral("polePairsInput"));
    QVERIFY(kvInput && polePairsInput);
    wizard->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(wizard));
    typeIntoField(kvInput, QStringLiteral("20.00"));
    QCOMPARE(device->getParameter(kv)->getRawValue(), 20 * voltsOfUnit);
    if (typedPolePairs) {
        typeIntoField(polePairsInput, QStringLiteral("14"));
        QCOMPARE(device->getParameter(polePairs)->getRawValue(), 14);
    }
    // The guesses stand in the window while the wizard is open.
    QVERIFY(rowLabel(w, kv).endsWith(QLatin1String("**")));

    switch (closing) {
    case CancelButton:
        QTest::mouseClick(wizard->findChild<QPushButton*>(QStringLiteral("cancel")),
                          Qt::LeftButton);
        break;
    case CloseButton: {
        // What the window system sends when its close button is clicked.
        QCloseEvent close;
        QCoreApplication::sendEvent(wizard->windowHandle(), &close);
        break;
    }
    case EscapeKey:
        QTest::keyClick(wizard, Qt::Key_Escape);
        break;
    }
    QTRY_VERIFY(wizard.isNull());

    // Every parameter as it was when the wizard opened.
    QCOMPARE(device->getParameter(kv)->getRawValue(), kvAtOpen);
    QCOMPARE(device->getParameter(polePairs)->getRawValue(), polePairsOfUnit);
    QCOMPARE(device->getModifiedParameters(), unsavedAtOpen);
    QCOMPARE(rowLabel(w, kv), kvLabelAtOpen);
    QVERIFY2(!rowLabel(w, polePairs).endsWith(QLatin1String("**")),
             qPrintable(rowLabel(w, polePairs)));
    QCOMPARE(unsavedListed(device), listedAtOpen);

    // The next Save, made for another change, writes that change and what stood before the
    // wizard opened, nothing typed in it.
    editOnDevScreen(w, maximumSpeed, QStringLiteral("30.0"));
    QVERIFY(device->getModifiedParameters().contains(maximumSpeed));
    s.sim.clearLog();
    QSignalSpy flashed(com, &CorvaneCom::flashSaveComplete);
    auto* save = child<QPushButton>(w, "writeAllDev");
    QVERIFY(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    QVERIFY(flashed.wait(15000));
    s.settle();
    const QList<QByteArray> requests = s.sim.requests();
    QVERIFY(SimWindow::writes(requests, maximumSpeed));
    QCOMPARE(SimWindow::writes(requests, kv), !kvBefore.isEmpty());
    QVERIFY(!SimWindow::writes(requests, polePairs));
    QCOMPARE(s.sim.registerValue(kv), quint16(kvAtOpen));
    QCOMPARE(s.sim.registerValue(polePairs), quint16(polePairsOfUnit));
    QVERIFY(device->getModifiedParameters().isEmpty());
}

QTEST_MAIN(tst_AutotuneCancel)
#include "tst_autotunecancel.moc"
