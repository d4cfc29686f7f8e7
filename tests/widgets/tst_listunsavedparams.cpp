#include "listunsavedparams.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "exchangewait.h"
#include "parameter.h"

#include <QLabel>
#include <QTextCursor>
#include <QTextEdit>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

namespace {

const QString Arrow = QStringLiteral("  --->  ");

QString blanks(int n)
{
    return QString(n, QLatin1Char(' '));
}

} // namespace

class tst_ListUnsavedParams : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void form();
    void nothingUnsaved();
    void paddedLines();
    void valuesInTheLocalesMark();
    void level3LabelOnlyForLevel3();
    void snapshotDoesNotFollow();
    void oldValueAsTheControllerHoldsIt_data();
    void oldValueAsTheControllerHoldsIt();

private:
    // The controller confirmed raw, then the user changed the display value to shown.
    void change(int address, int raw, double shown)
    {
        Parameter *p = device->getParameter(address);
        p->setRawValue(raw);
        device->confirmDeviceValue(address);
        p->setValue(shown);
        QVERIFY(device->getModifiedParameters().contains(address));
    }
    static QString text(const ListUnsavedParams &list)
    {
        return list.findChild<QTextEdit *>("unsaved_list")->toPlainText();
    }
    static bool labelShown(const ListUnsavedParams &list)
    {
        return !list.findChild<QLabel *>("level_3_label")->isHidden();
    }

    std::unique_ptr<Corvane> device;
};

void tst_ListUnsavedParams::init()
{
    device.reset(new Corvane);
    // A current rating of 300 A lets the phase current go up to 224 A.
    device->getParameter(0)->setRawValue(300);
    device->confirmDeviceValue(0);
    device->setValidated(true);
}

void tst_ListUnsavedParams::cleanup()
{
    device.reset();
}

void tst_ListUnsavedParams::form()
{
    ListUnsavedParams list(device.get(), nullptr);
    QCOMPARE(list.objectName(), QString("ListUnsavedParams"));
    QCOMPARE(list.windowTitle(), QString("List of All Unsaved Parameters"));
    QCOMPARE(list.size(), QSize(800, 500));
    QCOMPARE(list.font().family(), QString("Liberation Mono"));
    QCOMPARE(list.font().pointSize(), 11);
    QCOMPARE(list.findChild<QWidget *>("layoutWidget")->geometry(), QRect(0, -3, 801, 501));
    QCOMPARE(list.findChild<QLabel *>("level_3_label")->text(),
             QString("\u00b3 - Level 3 Parameter"));
    // The monospaced font is built in, so the columns line up on any machine.
    QVERIFY(QFile::exists(":/fonts/LiberationMono-Regular.ttf"));
    QCOMPARE(list.findChild<QTextEdit *>("unsaved_list")->font().family(),
             QString("Liberation Mono"));
}

void tst_ListUnsavedParams::nothingUnsaved()
{
    ListUnsavedParams list(device.get(), nullptr);
    QVERIFY(text(list).isEmpty());
    QVERIFY(!labelShown(list));
}

void tst_ListUnsavedParams::paddedLines()
{
    change(107, 200, 250);   // a name of 48 characters
    change(91, 100, 110);    // a name of 35 characters
    change(72, 0, 2340.54);  // Kv with two decimals: 65535 / 28
    change(71, 90, 100);
    change(2, 10000, 12000); // level 3

    ListUnsavedParams list(device.get(), nullptr);
    const QStringList lines = text(list).split(QLatin1Char('\n'));
    const QStringList expected = {
        "2\u00b3" + blanks(4) + "Switching Frequency" + blanks(16) + "10000 " + Arrow + "12000 "
            + "Hz",
        "71" + blanks(4) + "Max Phase Current" + blanks(18) + "90" + blanks(4) + Arrow + "100"
            + blanks(3) + "A",
        "72" + blanks(4) + "Kv" + blanks(33) + "0" + blanks(5) + Arrow + "2340.54" + "RPM/V",
        "91" + blanks(4) + "Motor Foldback Starting Temperature" + blanks(13) + "100" + blanks(3)
            + Arrow + "110" + blanks(3) + "deg C",
        "107" + blanks(3) + "Sensorless Open Loop Injection Current Ramp Time" + "200"
            + blanks(3) + Arrow + "250" + blanks(3) + "ms",
    };
    QCOMPARE(lines, expected);
    QVERIFY(labelShown(list));
    // The view starts at the first line.
    QCOMPARE(list.findChild<QTextEdit *>("unsaved_list")->textCursor().position(), 0);
}

// In a decimal-comma locale the list writes the comma the boxes write, and no group mark.
void tst_ListUnsavedParams::valuesInTheLocalesMark()
{
    const QLocale before;
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    change(72, 0, 2340.54);
    change(2, 10000, 12000);

    ListUnsavedParams list(device.get(), nullptr);
    const QStringList lines = text(list).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).contains(Arrow + "12000 Hz"), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).endsWith(Arrow + "2340,54RPM/V"), qPrintable(lines.at(1)));
}

void tst_ListUnsavedParams::level3LabelOnlyForLevel3()
{
    change(71, 90, 100);
    ListUnsavedParams list(device.get(), nullptr);
    QCOMPARE(text(list).count(QLatin1Char('\n')), 0);
    QVERIFY(!labelShown(list));
}

void tst_ListUnsavedParams::snapshotDoesNotFollow()
{
    change(71, 90, 100);
    ListUnsavedParams list(device.get(), nullptr);
    const QString before = text(list);
    device->getParameter(71)->setValue(120);
    change(2, 10000, 12000);
    QCOMPARE(text(list), before);
    QVERIFY(!labelShown(list));
}

using Registers = QList<QPair<int, int>>;

void tst_ListUnsavedParams::oldValueAsTheControllerHoldsIt_data()
{
    QTest::addColumn<Registers>("controller");
    QTest::addColumn<QString>("line");

    // Rated 100 A, the phase current's min of 30 A lifts a 0.
    QTest::newRow("71 holding 0, rated 100 A")
        << Registers{{0, 100}, {71, 0}}
        << "71" + blanks(4) + "Max Phase Current" + blanks(18) + "0" + blanks(5) + Arrow + "30"
               + blanks(4) + "A";
    QTest::newRow("71 holding 200, rated 100 A")
        << Registers{{0, 100}, {71, 200}}
        << "71" + blanks(4) + "Max Phase Current" + blanks(18) + "200" + blanks(3) + Arrow
               + "74" + blanks(4) + "A";
    // 40000 / 256 = 156.25 km/h, beyond the 128 km/h the program allows; shown with the
    // register's one decimal.
    QTest::newRow("229 holding 40000")
        << Registers{{229, 40000}}
        << "229" + blanks(3) + "Maximum Speed" + blanks(22) + "156.3" + blanks(1) + Arrow + "128"
               + blanks(3) + "km/h";
    // 33000 / 256 = 128.90625 km/h: as many decimals as the new column, not six digits.
    QTest::newRow("229 holding 33000")
        << Registers{{229, 33000}}
        << "229" + blanks(3) + "Maximum Speed" + blanks(22) + "128.9" + blanks(1) + Arrow + "128"
               + blanks(3) + "km/h";
    // -12808 / 64 = -200.125 Nm/V, below the -200 allowed: a tie, rounded up as the Dev
    // Screen's box shows it.
    QTest::newRow("183 holding -200.125")
        << Registers{{183, 0x10000 - 12808}}
        << "183" + blanks(3) + "Torque Sensor Gain" + blanks(17) + "-200.12" + Arrow + "-200"
               + blanks(2) + "Nm/V";
}

// A controller holding values beyond the program's limits, read over the line: the list's old
// column shows what it holds, so that a Save's change is seen as one.
void tst_ListUnsavedParams::oldValueAsTheControllerHoldsIt()
{
    QFETCH(Registers, controller);
    QFETCH(QString, line);

    ControllerSim sim;
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    for (const auto &r : controller)
        QVERIFY(sim.setRegister(r.first, quint16(r.second)));
    device.reset(new Corvane);
    CorvaneCom com(device.get());
    com.setCurrentPortName(sim.portPath());
    QSignalSpy read(&com, &CorvaneCom::readAllComplete);
    com.readAll();
    QVERIFY(waitOnExchangeFor(read, &com, &sim, QStringLiteral("the full read")));
    QVERIFY(device->isValidated());

    // The simulator's zeros put other registers beyond their limits too: only the case's
    // own line is judged.
    ListUnsavedParams list(device.get(), nullptr);
    const QString address = line.section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ');
    const QStringList lines = text(list).split(QLatin1Char('\n')).filter(QRegularExpression(
        QLatin1Char('^') + QRegularExpression::escape(address)));
    QCOMPARE(lines, QStringList{line});
}

QTEST_MAIN(tst_ListUnsavedParams)
#include "tst_listunsavedparams.moc"
