#include "controllersim.h"
#include "programrun.h"
#include "simunit.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Hardware settings the program cannot take, on a run of the program itself against the
// simulated controller: each is named on standard error with the value used instead, and the
// run goes on as with the default.
class tst_SettingsRefusedOnRun : public QObject
{
    Q_OBJECT

private slots:
    void namedAndRefused_data();
    void namedAndRefused();
};

void tst_SettingsRefusedOnRun::namedAndRefused_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("gainScale=inf") << "gainScale" << "inf";
    QTest::newRow("gainScale=-inf") << "gainScale" << "-inf";
    QTest::newRow("gainScale=nan") << "gainScale" << "nan";
    QTest::newRow("searchHalfWidth=-1") << "searchHalfWidth" << "-1";
    QTest::newRow("searchHalfWidth=-50") << "searchHalfWidth" << "-50";
}

void tst_SettingsRefusedOnRun::namedAndRefused()
{
    QFETCH(QString, key);
    QFETCH(QString, value);

    ControllerSim sim;
    QVERIFY(sim.start());
    QVERIFY(holdSupportedUnit(sim));
    QVERIFY(sim.setRegister(229, 25 * 256));
    QVERIFY(sim.setRegister(70, 64));

    QTemporaryDir work;
    QVERIFY(work.isValid());
    QVERIFY(writeRunSettings(work.path(), "[General]\nfirstRun=false\n[hardware]\n"
                                              + key.toLatin1() + '=' + value.toLatin1() + '\n'));

    QProcess process;
    process.setWorkingDirectory(work.path());
    QVERIFY2(runWithPort(process, sim.portPath(), {"-i", "-a", "229", "-r", "-s", sim.portPath()},
                         120000),
             "the run to end");
    const QString printed = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    const QString told = runTold(printed, errors);
    QVERIFY2(printed == QLatin1String("25\n"), qPrintable(told));
    QCOMPARE(process.exitCode(), 0);
    // One line names the setting as given and the value used instead.
    int naming = 0;
    const QString named = QStringLiteral("hardware/") + key + QLatin1Char('=') + value;
    for (const QString& line : errors.split(QLatin1Char('\n'))) {
        if (line.contains(named) && line.contains(QLatin1String("is used instead")))
            ++naming;
    }
    QVERIFY2(naming == 1, qPrintable(told));
}

QTEST_GUILESS_MAIN(tst_SettingsRefusedOnRun)
#include "tst_settingsrefusedonrun.moc"
