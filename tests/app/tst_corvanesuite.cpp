#include "mainwindowprobe.h"

#include "controllersim.h"
#include "simunit.h"

#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QtTest>

// The program itself, started as a user starts it: what it prints and how it ends.
class tst_CorvaneSuite : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void helpStartsNoDownload();
    void windowless_data();
    void windowless();
    void windowlessHardwareChecks_data();
    void windowlessHardwareChecks();
};

namespace {

QByteArray frame(const char* hex)
{
    return ControllerSim::withCrc(ControllerSim::fromHex(hex));
}

// Two full reads of eight blocks each come before every command.
constexpr int fullReadFrames = 16;

// Runs the program with the simulator's line offered as an extra port; false when it has not
// ended within a minute.
bool runWithPort(QProcess& process, const QString& port, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_EXTRA_PORTS"), port);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CORVANE_SUITE_PATH), arguments);
    return process.waitForFinished(60000);
}

} // namespace

void tst_CorvaneSuite::commandLine_data()
{
    const QString program = QStringLiteral(CORVANE_SUITE_PATH);
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exitCode");

    const QString usage = QStringLiteral("usage: ") + program
                          + QStringLiteral(" -i(nteractive) -r(ead) -w(rite) \"value\" -a(ddr) "
                                           "\"address\" -b(aud) \"baudrate\" -s(erial) \" port "
                                           "name\" -h(elp)\n");
    const QString mandatory =
        QStringLiteral("Error: -i(nteractive) argument mandatory for no particularly good reason "
                       "when running ")
        + program + QStringLiteral(" from the commandline.\n");

    QTest::newRow("-h") << QStringList{"-h"} << usage << 0;
    QTest::newRow("-h -r") << QStringList{"-h", "-r"} << usage << 0;
    QTest::newRow("--help -a 5 -i") << QStringList{"--help", "-a", "5", "-i"} << usage << 0;
    QTest::newRow("-r") << QStringList{"-r"} << mandatory << 1;
    QTest::newRow("-a") << QStringList{"-a", "229"} << mandatory << 1;
    QTest::newRow("--write") << QStringList{"--write", "3"} << mandatory << 1;
    QTest::newRow("-s") << QStringList{"-s", "ttyUSB0"} << mandatory << 1;
    QTest::newRow("-b") << QStringList{"-b", "9600"} << mandatory << 1;
}

void tst_CorvaneSuite::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(int, exitCode);

    WindowWorkDir work;
    QVERIFY(work.isValid());
    QProcess process;
    process.start(QStringLiteral(CORVANE_SUITE_PATH), arguments);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), output);
    QCOMPARE(process.exitCode(), exitCode);
}

// A first start that only asks for help neither goes online nor marks the first run done.
void tst_CorvaneSuite::helpStartsNoDownload()
{
    WindowWorkDir work{QString()};
    QProcess process;
    process.start(QStringLiteral(CORVANE_SUITE_PATH), {QStringLiteral("-h")});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(!QSettings(work.settingsPath(), QSettings::IniFormat)
                 .contains(QStringLiteral("firstRun")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("ostrel_default_parameters")));
}

// A command-line run against the simulated controller: the program finds it as the port named
// by CORVANE_EXTRA_PORTS ("PORT" in the arguments stands for it).
void tst_CorvaneSuite::windowless_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("silent");
    // -1: the flash save succeeds; else it is refused with this torque command in 477.
    QTest::addColumn<int>("torque");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exitCode");
    // Frames after the full reads; none at all when the arguments are refused.
    QTest::addColumn<bool>("fullReads");
    QTest::addColumn<QList<QByteArray>>("command");

    const QList<QByteArray> none;
    const QByteArray read229 = ControllerSim::fromHex("01 03 00 E5 00 01 95 FD");
    const QList<QByteArray> write229 = {frame("01 10 00 E5 00 01 02 1E 00"),
                                        frame("01 10 01 FF 00 01 02 7F FF"),
                                        frame("01 03 01 FF 00 01")};
    const QString fail = QStringLiteral("Fail with error: '");

    QTest::newRow("no address") << QStringList{"-i", "-s", "PORT", "-r"} << false << -1
                                << "No address found\n" << -1 << false << none;
    QTest::newRow("address 2048") << QStringList{"-i", "-a", "2048", "-s", "PORT", "-r"} << false
                                  << -1 << "Invalid address 2048\n" << -1 << false << none;
    QTest::newRow("address x") << QStringList{"-i", "-a", "x", "-s", "PORT", "-r"} << false
                               << -1 << "Invalid address 0\n" << -1 << false << none;
    QTest::newRow("unknown port") << QStringList{"-i", "-a", "229", "-s", "PORT0", "-r"} << false
                                  << -1 << "Could not find port PORT0\n" << -1 << false
                                  << none;
    QTest::newRow("no command") << QStringList{"-i", "-a", "229", "-s", "PORT"} << false << -1
                                << "Missing recognized command\n" << -1 << false << none;
    QTest::newRow("baud text") << QStringList{"-i", "-b", "fast", "-a", "229", "-r"} << false
                               << -1 << "Unable to interpret baud rate (\"fast\")\n" << -1
                               << false << none;
    QTest::newRow("baud 0") << QStringList{"-i", "-b", "0", "-a", "229", "-r"} << false << -1
                            << "Unable to interpret baud rate (\"0\")\n" << -1 << false << none;
    QTest::newRow("write text") << QStringList{"-i", "-a", "229", "-s", "PORT", "-w", "ten"}
                                << false << -1 << "Unable to interpret value (\"ten\")\n"
                                << -1 << false << none;
    for (const char* notANumber : {"nan", "NaN", "inf", "-inf"})
        QTest::newRow(qPrintable(QStringLiteral("write ") + notANumber))
            << QStringList{"-i", "-a", "229", "-s", "PORT", "-w", notANumber} << false << -1
            << QStringLiteral("Unable to interpret value (\"%1\")\n").arg(notANumber) << -1
            << false << none;
    QTest::newRow("write read-only") << QStringList{"-i", "-a", "256", "-s", "PORT", "-w", "5"}
                                     << false << -1 << "Address 256 is not writable\n" << -1
                                     << false << none;
    QTest::newRow("write, no parameter")
        << QStringList{"-i", "-a", "512", "-s", "PORT", "-w", "5"} << false << -1
        << "Address 512 is not writable\n" << -1 << false << none;
    QTest::newRow("i alone") << QStringList{"-i"} << false << -1 << "No address found\n"
                             << -1 << false << none;
    QTest::newRow("read 229") << QStringList{"-i", "-a", "229", "-s", "PORT", "-r"} << false
                              << -1 << "25\n" << 0 << true << QList<QByteArray>{read229};
    QTest::newRow("read wins over write")
        << QStringList{"-i", "-r", "-w", "30", "-a", "229", "-s", "PORT"} << false << -1
        << "25\n" << 0 << true << QList<QByteArray>{read229};
    // Addresses the dictionary lacks print the controller's raw word, unsigned.
    QTest::newRow("read 600, no parameter")
        << QStringList{"-i", "-a", "600", "-s", "PORT", "-r"} << false << -1 << "7\n" << 0
        << true << QList<QByteArray>{frame("01 03 02 58 00 01")};
    QTest::newRow("read 2030, no parameter")
        << QStringList{"-i", "-a", "2030", "-s", "PORT", "-r"} << false << -1 << "65535\n" << 0
        << true << QList<QByteArray>{frame("01 03 07 EE 00 01")};
    QTest::newRow("read 509 masked")
        << QStringList{"-i", "-a", "509", "-s", "PORT", "-r"} << false << -1 << "****\n" << 0
        << true << QList<QByteArray>{frame("01 03 01 FD 00 01")};
    QTest::newRow("write 229") << QStringList{"-i", "-a", "229", "-s", "PORT", "-w", "30"}
                               << false << -1 << "Write success\n" << 0 << true << write229;
    QTest::newRow("write, motor running")
        << QStringList{"-i", "-a", "229", "-s", "PORT", "-w", "30"} << false << 100
        << fail + "The motor is currently running and you are trying to save values to the "
                  "Corvane.', last message: 'SUCCESS - Reply: 01 03 02 00 64 b9 af'\n"
        << -1
        << true << (write229 + QList<QByteArray>{frame("01 03 01 DD 00 01")});
    QTest::newRow("write, save refused")
        << QStringList{"-i", "-a", "229", "-s", "PORT", "-w", "30"} << false << 0
        << fail + "The controller did not confirm the save to flash', last message: "
                  "'Communication Error: - Timeout Error - Error code: 0'\n"
        << -1 << true
        << (write229 + QList<QByteArray>{frame("01 03 01 DD 00 01")});
    QTest::newRow("silent") << QStringList{"-i", "-a", "229", "-s", "PORT", "-r"} << true << -1
                            << fail + "Communication timeout', last message: 'Communication "
                                      "Error: - Timeout Error - Error code: 0'\n"
                            << -1 << false << none;
}

void tst_CorvaneSuite::windowless()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, silent);
    QFETCH(int, torque);
    QFETCH(QString, output);
    QFETCH(int, exitCode);
    QFETCH(bool, fullReads);
    QFETCH(QList<QByteArray>, command);

    ControllerSim sim;
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    QVERIFY(holdSupportedUnit(sim));
    QVERIFY(sim.setRegister(229, 25 * 256));
    QVERIFY(sim.setRegister(600, 7));
    QVERIFY(sim.setRegister(2030, 0xFFFF));
    // A controller holding the access code opens level 3 in the window, which locks it again.
    const bool accessCode = arguments.contains(QStringLiteral("509"));
    if (accessCode)
        QVERIFY(sim.setRegister(509, 0x2B6D));
    QVERIFY(sim.setSilent(silent));
    if (torque >= 0) {
        QVERIFY(sim.setFlashReadback(0));
        QVERIFY(sim.setRegister(477, quint16(torque)));
    }
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^PORT")), sim.portPath());
    output.replace(QStringLiteral("PORT"), sim.portPath());

    WindowWorkDir work;
    QVERIFY(work.isValid());
    QProcess process;
    QVERIFY(runWithPort(process, sim.portPath(), arguments));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), output);
    QCOMPARE(process.exitCode() == 255 ? -1 : process.exitCode(), exitCode);

    const QList<QByteArray> requests = sim.requests();
    if (accessCode) {
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.last(), command.last());
    } else if (fullReads) {
        QCOMPARE(requests.size(), fullReadFrames + command.size());
        QCOMPARE(requests.mid(fullReadFrames), command);
        for (const QByteArray& request : requests.mid(0, fullReadFrames))
            QCOMPARE(request.at(1), char(3));
    } else if (!silent) {
        QCOMPARE(requests, command);
    }
    if (!fullReads && !silent)
        QCOMPARE(int(sim.registerValue(229)), 25 * 256);
}

using Registers = QList<QPair<int, int>>;

void tst_CorvaneSuite::windowlessHardwareChecks_data()
{
    QTest::addColumn<Registers>("unit");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("6000") << Registers{{256, 6000}} << "256" << "Controller error\n" << -1;
    QTest::newRow("5921 code 21") << Registers{{256, 5921}, {237, 21 << 8}} << "229"
                                  << "Controller error\n" << -1;
    QTest::newRow("6023, broken identity") << Registers{{256, 6023}, {1881, 0x801}} << "229"
                                           << "Controller error\n" << -1;
    // The window would repair all three; a command-line run changes nothing but its register.
    QTest::newRow("V4 unit with repairs due")
        << Registers{{256, 5921}, {237, 1100}, {238, 513}, {19, 3584}} << "229" << "25\n" << 0;
}

// A command-line read of a controller this program does not support prints one line and ends
// with -1; a supported one is never repaired on the way.
void tst_CorvaneSuite::windowlessHardwareChecks()
{
    QFETCH(Registers, unit);
    QFETCH(QString, address);
    QFETCH(QString, output);
    QFETCH(int, exitCode);

    ControllerSim sim;
    QVERIFY(sim.start());
    QVERIFY(sim.setRegister(229, 25 * 256));
    for (const auto& r : unit)
        QVERIFY(sim.setRegister(r.first, quint16(r.second)));

    WindowWorkDir work;
    QVERIFY(work.isValid());
    QProcess process;
    QVERIFY(runWithPort(process, sim.portPath(),
                        {"-i", "-a", address, "-s", sim.portPath(), "-r"}));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), output);
    QCOMPARE(process.exitCode() == 255 ? -1 : process.exitCode(), exitCode);
    // Reads only: nothing was written to the controller.
    for (const QByteArray& request : sim.requests())
        QCOMPARE(request.at(1), char(3));
}

QTEST_GUILESS_MAIN(tst_CorvaneSuite)
#include "tst_corvanesuite.moc"
