#include "controllersim.h"
#include "programrun.h"
#include "simunit.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The program's arguments as a script gives them, slips included: every argument is checked
// before anything goes on the wire, and what is refused is named as given, on one line. Judged
// by what the program prints, how it ends and what the simulated controller received.
class tst_WindowlessArguments : public QObject
{
    Q_OBJECT

private slots:
    void refusedBeforeTheWire_data();
    void refusedBeforeTheWire();
};

void tst_WindowlessArguments::refusedBeforeTheWire_data()
{
    // "PORT" stands for the simulator's line.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exitCode");

    const QString program = QStringLiteral(CORVANE_SUITE_PATH);
    const QString usage = QStringLiteral("usage: ") + program
                          + QStringLiteral(" -i(nteractive) -r(ead) -w(rite) \"value\" -a(ddr) "
                                           "\"address\" -b(aud) \"baudrate\" -s(erial) \" port "
                                           "name\" -h(elp)\n");
    const QString stray =
        QStringLiteral("Unexpected argument '%1' after '%2': no option takes it\n");
    const QStringList at229{"-i", "-s", "PORT", "-a", "229"};

    // 30 typed with a stray space: 3 must not be written.
    QTest::newRow("-w 3 0") << at229 + QStringList{"-w", "3", "0"} << stray.arg("0", "-w 3")
                            << -1;
    QTest::newRow("-w 2 6") << at229 + QStringList{"-w", "2", "6"} << stray.arg("6", "-w 2")
                            << -1;
    // v="25 .4"; -w $v
    QTest::newRow("-w $v holding a space")
        << at229 + QStringList{"-w", "25", ".4"} << stray.arg(".4", "-w 25") << -1;
    QTest::newRow("-r extra") << at229 + QStringList{"-r", "extra"} << stray.arg("extra", "-r")
                              << -1;
    QTest::newRow("a word after the port")
        << QStringList{"-i", "-a", "229", "-w", "3", "-s", "PORT", "0"}
        << stray.arg("0", "-s PORT") << -1;
    QTest::newRow("a word after --")
        << at229 + QStringList{"-r", "--", "-w"} << stray.arg("-w", "--") << -1;

    // The speeds the preferences offer, and no other.
    const QString speed = QStringLiteral(
        "Unable to set baud rate (to \"%1\"): it is none of the speeds File, Preferences offers "
        "(1200, 9600, 19200, 38400, 57600, 115200 bit/s)\n");
    for (const char* given : {"1", "4000000", "14400"})
        QTest::newRow(qPrintable(QStringLiteral("-b %1").arg(given)))
            << at229 + QStringList{"-r", "-b", given} << speed.arg(given) << -1;

    // An option the parser does not know, named as given: a word of one dash is no row of
    // letters to the user.
    QTest::newRow("-display :84")
        << QStringList{"-display", ":84", "-i", "-s", "PORT", "-a", "229", "-r"}
        << "Unknown option 'display'.\n" << 1;
    QTest::newRow("-rx") << at229 + QStringList{"-rx"} << "Unknown option 'rx'.\n" << 1;
    QTest::newRow("--bogus -dq")
        << at229 + QStringList{"-r", "--bogus", "-dq"} << "Unknown options: bogus, dq.\n" << 1;

    // Help wins over everything.
    QTest::newRow("-h -x") << QStringList{"-h", "-x"} << usage << 0;
    QTest::newRow("-h --serial") << QStringList{"-h", "--serial"} << usage << 0;
    QTest::newRow("-i -a 229 -r -h extra")
        << at229 + QStringList{"-r", "-h", "extra"} << usage << 0;
}

void tst_WindowlessArguments::refusedBeforeTheWire()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(int, exitCode);

    ControllerSim sim;
    QVERIFY(sim.start());
    QVERIFY(holdSupportedUnit(sim));
    QVERIFY(sim.setRegister(229, 25 * 256));
    arguments.replaceInStrings(QStringLiteral("PORT"), sim.portPath());
    output.replace(QStringLiteral("PORT"), sim.portPath());

    QTemporaryDir work;
    QVERIFY(work.isValid());
    QVERIFY(writeRunSettings(work.path(), "[General]\nfirstRun=false\n"));

    QProcess process;
    process.setWorkingDirectory(work.path());
    // A refusal ends at once; two full reads and a command, had they gone out, within this too.
    QVERIFY2(runWithPort(process, sim.portPath(), arguments, 120000), "the run to end");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), output);
    QCOMPARE(runExitCode(process), exitCode);
    // Nothing went on the wire.
    sim.sync();
    QVERIFY(sim.sync());
    QCOMPARE(sim.requestCount(), 0);
    QCOMPARE(int(sim.registerValue(229)), 25 * 256);
}

QTEST_GUILESS_MAIN(tst_WindowlessArguments)
#include "tst_windowlessarguments.moc"
