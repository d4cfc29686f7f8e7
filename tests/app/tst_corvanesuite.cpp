#include "mainwindowprobe.h"

#include "controllersim.h"
#include "hardwaresettings.h"
#include "localhttpsserver.h"
#include "programrun.h"
#include "servedtree.h"
#include "simunit.h"
#include "v6identity.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSettings>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
    void windowlessOnUnit_data();
    void windowlessOnUnit();
    void windowlessAsTheWindowReads_data();
    void windowlessAsTheWindowReads();
    void windowlessWithoutPort();
    void windowlessCommands_data();
    void windowlessCommands();
    void withoutDisplay_data();
    void withoutDisplay();
    void windowModeWithoutDisplay_data();
    void windowModeWithoutDisplay();
    void fileSizeLimitIsAFailedWrite();
    void runScriptLeavesOutputToTheProgram();
    void windowlessWaitsForNoSettingsTurn();
    void windowlessAsSet_data();
    void windowlessAsSet();
    void windowlessWaitsForTheReplyTimer();
    void readBackWaitsForTheReplyTimer();
    void levelLockWaitsForTheReplyTimer();
    void settingsHeldToTheirRange_data();
    void settingsHeldToTheirRange();
    void commandLineWhateverTheDisplay_data();
    void commandLineWhateverTheDisplay();
    void windowOnTheToolkitsPlatform();
    void windowlessOnAHeldPort();
    void leftoversToldOnlyWhereThere_data();
    void leftoversToldOnlyWhereThere();
};

namespace {

QByteArray frame(const char* hex)
{
    return ControllerSim::withCrc(ControllerSim::fromHex(hex));
}

// Two full reads of eight blocks each come before every command.
constexpr int fullReadFrames = 16;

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
    // A mistyped option is named, on standard output as every other line, whatever else is given.
    QTest::newRow("--bogus") << QStringList{"--bogus"} << "Unknown option 'bogus'.\n" << 1;
    QTest::newRow("-i -a 229 -r --bogus")
        << QStringList{"-i", "-a", "229", "-r", "--bogus"} << "Unknown option 'bogus'.\n" << 1;
    QTest::newRow("-a without its value") << QStringList{"-i", "-r", "-a"}
                                          << "Missing value after '-a'.\n" << 1;
    // What was given is named on the refusal's one line, its line breaks shown, not made.
    QTest::newRow("--bo\\ngus") << QStringList{"--bo\ngus"} << "Unknown option 'bo\\ngus'.\n"
                               << 1;
    QTest::newRow("a port ending in a line break")
        << QStringList{"-i", "-s", "/dev/ttyUSB9\n", "-a", "229", "-r"}
        << "Could not find port /dev/ttyUSB9\\n\n" << 255;
    QTest::newRow("an address ending in a carriage return")
        << QStringList{"-i", "-s", "/dev/ttyUSB9", "-a", "x\r", "-r"} << "Invalid address x\\r\n"
        << 255;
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
    for (const char* address : {"x", "12abc", "-1"})
        QTest::newRow(qPrintable(QStringLiteral("address %1").arg(address)))
            << QStringList{"-i", "-a", address, "-s", "PORT", "-r"} << false << -1
            << QStringLiteral("Invalid address %1\n").arg(address) << -1 << false << none;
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
    // The parser keeps the last of an option given twice: a slip would go unnoticed.
    QTest::newRow("address twice")
        << QStringList{"-i", "-a", "229", "-a", "124", "-w", "20", "-s", "PORT"} << false << -1
        << "Option -a given more than once\n" << -1 << false << none;
    QTest::newRow("address, short and long")
        << QStringList{"-i", "-a", "229", "--addr", "124", "-r", "-s", "PORT"} << false << -1
        << "Option -a given more than once\n" << -1 << false << none;
    QTest::newRow("write twice")
        << QStringList{"-i", "-a", "229", "-w", "20", "--write", "30", "-s", "PORT"} << false
        << -1 << "Option -w given more than once\n" << -1 << false << none;
    QTest::newRow("read twice") << QStringList{"-i", "-a", "229", "-r", "-r", "-s", "PORT"}
                                << false << -1 << "Option -r given more than once\n" << -1
                                << false << none;
    QTest::newRow("port twice")
        << QStringList{"-i", "-a", "229", "-r", "-s", "PORT", "-s", "PORT"} << false << -1
        << "Option -s given more than once\n" << -1 << false << none;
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
    // Success is the controller's word, read back after the save.
    QTest::newRow("write 229") << QStringList{"-i", "-a", "229", "-s", "PORT", "-w", "30"}
                               << false << -1 << "Write success\n" << 0 << true
                               << (write229 + QList<QByteArray>{read229});
    QTest::newRow("write, motor running")
        << QStringList{"-i", "-a", "229", "-s", "PORT", "-w", "30"} << false << 100
        << fail + "The motor is currently running and you are trying to save values to the "
                  "Corvane.', last message: 'Save to flash refused: register 511 reads 0 after "
                  "the save command, register 477 (torque command) reads 100'\n"
        << -1
        << true << (write229 + QList<QByteArray>{frame("01 03 01 DD 00 01")});
    QTest::newRow("write, save refused")
        << QStringList{"-i", "-a", "229", "-s", "PORT", "-w", "30"} << false << 0
        << fail + "The controller did not confirm the save to flash', last message: "
                  "'Save to flash refused: register 511 reads 0 after the save command, "
                  "register 477 (torque command) reads 0'\n"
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
    QCOMPARE(runExitCode(process), exitCode);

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
    QCOMPARE(runExitCode(process), exitCode);
    // Reads only: nothing was written to the controller.
    for (const QByteArray& request : sim.requests())
        QCOMPARE(request.at(1), char(3));
}

// A command-line run on a unit set up for the case: a write stores the value given or nothing
// at all, a read prints what the controller holds, and a refusal by the controller is named.
void tst_CorvaneSuite::windowlessOnUnit_data()
{
    QTest::addColumn<Registers>("unit");
    QTest::addColumn<QStringList>("arguments");
    // The request the controller refuses with exception code 2 (illegal data address); 0: none.
    QTest::addColumn<int>("refused");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exitCode");
    // The register the command names, as the controller holds it afterwards.
    QTest::addColumn<int>("held");

    // 25 km/h; rated 0 A, so that no phase current meets both the min of 30 A and the max of
    // -1 A, and the limits impose nothing; 64 V rated, so that 1 V is 64.
    const Registers plain = {{256, plainSupportedFirmware}, {229, 25 * 256}, {70, 64}};
    // A V4 unit (model code 2), whose over-voltage fault goes up to 60 V, and a Mirtholt
    // unit (model code 6), whose limit is 90 V.
    const Registers v4 = plain + Registers{{256, 5921}, {237, 2 << 8}, {238, 100}, {147, 3840}};
    const Registers mirtholt = plain + Registers{{256, 5931}, {237, 6 << 8}, {147, 3840}};
    auto limits = [](const char* value, int address, const char* range) {
        return QStringLiteral("Value %1 is outside the limits of address %2 (%3)\n")
            .arg(QLatin1String(value))
            .arg(address)
            .arg(QLatin1String(range));
    };
    auto write = [](int address, const char* value) {
        return QStringList{"-i", "-a", QString::number(address), "-w", value};
    };
    auto read = [](int address) {
        return QStringList{"-i", "-a", QString::number(address), "-r"};
    };

    for (const char* value : {"320", "99999", "1e308", "-5", "128.1"})
        QTest::newRow(qPrintable(QStringLiteral("229 := %1").arg(value)))
            << plain << write(229, value) << 0 << limits(value, 229, "0 to 128 km/h") << -1
            << 25 * 256;
    QTest::newRow("229 := 128") << plain << write(229, "128") << 0 << "Write success\n" << 0
                                << 128 * 256;
    QTest::newRow("229 := 0") << plain << write(229, "0") << 0 << "Write success\n" << 0 << 0;
    QTest::newRow("71 := 50, rated 0 A")
        << plain << write(71, "50") << 0 << "Write success\n" << 0 << 50;
    QTest::newRow("71 := 80, rated 100 A")
        << plain + Registers{{0, 100}} << write(71, "80") << 0 << limits("80", 71, "30 to 74 A")
        << -1 << 0;
    QTest::newRow("71 := 50, rated 100 A")
        << plain + Registers{{0, 100}} << write(71, "50") << 0 << "Write success\n" << 0 << 50;
    QTest::newRow("227 := 500") << plain << write(227, "500") << 0
                                << limits("500", 227, "12 to 100 inch") << -1 << 0;
    QTest::newRow("16 := -1e9") << plain << write(16, "-1e9") << 0
                                << limits("-1e9", 16, "-2048 to 2047.94 A/V") << -1 << 0;
    QTest::newRow("509 := 70000") << plain << write(509, "70000") << 0
                                  << limits("70000", 509, "0 to 65535") << -1 << 0;
    // The lowest the Dev Screen's box holds, which it shows as the access code's mask.
    QTest::newRow("509 := -99999999") << plain << write(509, "-99999999") << 0
                                      << limits("-99999999", 509, "0 to 65535") << -1 << 0;
    QTest::newRow("147 := 88, V4 unit") << v4 << write(147, "88") << 0
                                        << limits("88", 147, "19 to 60 V") << -1 << 3840;
    QTest::newRow("147 := 88, Mirtholt unit")
        << mirtholt << write(147, "88") << 0 << "Write success\n" << 0 << 88 * 64;

    // A read prints the controller's word in the program's units, beyond the limits too, as
    // the Dev Screen's box shows it: in the register's decimals (one for 229).
    QTest::newRow("read 229 holding 40000") << plain + Registers{{229, 40000}} << read(229) << 0
                                            << "156.3\n" << 0 << 40000;
    QTest::newRow("read 229 holding 6500") << plain + Registers{{229, 6500}} << read(229) << 0
                                           << "25.4\n" << 0 << 6500;
    // A value from a file with CRLF line ends, or with its line break: the refusal names it on
    // its one line.
    QTest::newRow("229 := 1000 and a line break")
        << plain << write(229, "1000\n") << 0 << limits("1000\\n", 229, "0 to 128 km/h") << -1
        << 25 * 256;
    QTest::newRow("229 := 1000 and a carriage return")
        << plain << write(229, "1000\r") << 0 << limits("1000\\r", 229, "0 to 128 km/h") << -1
        << 25 * 256;
    // 64533 words of 1/2048 show as 31.51, as 64532 do: the value a refusal names is the
    // controller's own word, which is what that value sends.
    QTest::newRow("197 := 31.5099 holding 64533")
        << plain + Registers{{197, 64533}} << write(197, "31.5099") << 0
        << "Value 31.5099 would be stored at address 197 as 31.51 (word 64533): nothing written\n"
        << -1 << 64533;
    QTest::newRow("197 := 31.51 holding 64533")
        << plain + Registers{{197, 64533}} << write(197, "31.51") << 0 << "Write success\n" << 0
        << 64533;
    QTest::newRow("read 229 holding 6426") << plain + Registers{{229, 6426}} << read(229) << 0
                                           << "25.1\n" << 0 << 6426;
    QTest::newRow("read 71 holding 200") << plain + Registers{{71, 200}} << read(71) << 0
                                         << "200\n" << 0 << 200;
    QTest::newRow("read 227 holding 0") << plain << read(227) << 0 << "0\n" << 0 << 0;
    QTest::newRow("read 147 holding 85 V, V4 unit")
        << v4 + Registers{{147, 85 * 64}} << read(147) << 0 << "85\n" << 0 << 85 * 64;

    // A value that shows as the controller's word is that word, whatever the limits, the enum
    // list or the editors would make of another: what a read printed writes back unmoved.
    QTest::newRow("229 := 25 holding 6401") << plain + Registers{{229, 6401}} << write(229, "25")
                                            << 0 << "Write success\n" << 0 << 6401;
    QTest::newRow("229 := 25.4 holding 6500") << plain + Registers{{229, 6500}}
                                              << write(229, "25.4") << 0 << "Write success\n"
                                              << 0 << 6500;
    QTest::newRow("229 := 156.3 holding 40000")
        << plain + Registers{{229, 40000}} << write(229, "156.3") << 0 << "Write success\n" << 0
        << 40000;
    QTest::newRow("40 := 0 holding 9") << plain + Registers{{40, 9}} << write(40, "0") << 0
                                       << "Write success\n" << 0 << 9;
    QTest::newRow("227 := 0 holding 0") << plain << write(227, "0") << 0 << "Write success\n"
                                        << 0 << 0;
    QTest::newRow("56 := 0 holding 0, no name") << plain << write(56, "0") << 0
                                                << "Write success\n" << 0 << 0;
    QTest::newRow("215 := 0 holding 0") << plain << write(215, "0") << 0 << "Write success\n"
                                        << 0 << 0;
    QTest::newRow("71 := 200 holding 200, rated 100 A")
        << plain + Registers{{0, 100}, {71, 200}} << write(71, "200") << 0 << "Write success\n"
        << 0 << 200;
    // Another value than the word held is judged as before.
    QTest::newRow("229 := 25.5 holding 6500") << plain + Registers{{229, 6500}}
                                              << write(229, "25.5") << 0
                                              << "Write success\n" << 0 << 6528;
    QTest::newRow("227 := 0.1 holding 0") << plain << write(227, "0.1") << 0
                                          << limits("0.1", 227, "12 to 100 inch") << -1 << 0;

    // The voltage cutoffs at 38, 40, 54 and 56 V (48 V rated: 1 V is 85.33): the hidden
    // cutoff slider would move a value it does not take; nothing is written then.
    const Registers cutoffs = plain + Registers{{70, 48}, {142, 3243}, {141, 3413}, {194, 4608},
                                                {195, 4779}};
    auto moved = [](const char* value, int address, const char* stored) {
        return QStringLiteral("Value %1 would be stored at address %2 as %3: nothing written\n")
            .arg(QLatin1String(value))
            .arg(address)
            .arg(QLatin1String(stored));
    };
    QTest::newRow("141 := 60, cutoffs")
        << cutoffs << write(141, "60") << 0
        << moved("60", 141, "53.5 V (word 4565)") << -1 << 3413;
    QTest::newRow("141 := 18, cutoffs")
        << cutoffs << write(141, "18") << 0
        << moved("18", 141, "38.5 V (word 3285)") << -1 << 3413;
    QTest::newRow("141 := 42, cutoffs") << cutoffs << write(141, "42") << 0 << "Write success\n"
                                        << 0 << 3584;
    // A value between two words names the nearest only where a value given as that would be
    // taken: here the slider would hold it at 53.5 V, where it is named.
    QTest::newRow("141 := 60.01, cutoffs")
        << cutoffs << write(141, "60.01") << 0
        << moved("60.01", 141, "53.5 V (word 4565)") << -1 << 3413;

    // An enum register takes the values it names, and no other.
    QTest::newRow("4 := 100") << plain << write(4, "100") << 0
                              << "Value 100 is not one of the values of address 4 (12, 96, 192, "
                                 "384, 576, 1152)\n"
                              << -1 << 0;
    QTest::newRow("11 := 7") << plain << write(11, "7") << 0
                             << "Value 7 is not one of the values of address 11 (0, 1, 2)\n"
                             << -1 << 0;
    QTest::newRow("4 := 96") << plain << write(4, "96") << 0 << "Write success\n" << 0 << 96;

    // A word that the model cannot convert (0 pole pairs, a power limit of 0) is no number.
    QTest::newRow("read 108, 0 pole pairs")
        << plain + Registers{{108, 1000}} << read(108) << 0
        << "Cannot convert address 108, which holds 1000: its scale p[78] / 60 is 0\n" << -1
        << 1000;
    QTest::newRow("read 155, power limit 0")
        << plain + Registers{{155, 1000}} << read(155) << 0
        << "Cannot convert address 155, which holds 1000: its scale 40.96 * 100 * p[70] / p[73] "
           "is not a finite number\n"
        << -1 << 1000;
    QTest::newRow("108 := 100, 0 pole pairs")
        << plain + Registers{{108, 1000}} << write(108, "100") << 0
        << "Cannot convert a value for address 108: its scale p[78] / 60 is 0\n" << -1 << 1000;

    const QString exception =
        QStringLiteral("Fail with error: 'The controller answered with exception code 2 (illegal "
                       "data address)', last message: 'Communication Error: - Controller Error: "
                       "exception code 2 (illegal data address) - Error code: 0'\n");
    QTest::newRow("read refused") << plain << read(229) << fullReadFrames + 1 << exception << -1
                                  << 25 * 256;
    QTest::newRow("write refused") << plain << write(229, "30") << fullReadFrames + 1
                                   << exception << -1 << 25 * 256;
}

void tst_CorvaneSuite::windowlessOnUnit()
{
    QFETCH(Registers, unit);
    QFETCH(QStringList, arguments);
    QFETCH(int, refused);
    QFETCH(QString, output);
    QFETCH(int, exitCode);
    QFETCH(int, held);

    ControllerSim sim;
    QVERIFY(sim.start());
    for (const auto& r : unit)
        QVERIFY(sim.setRegister(r.first, quint16(r.second)));
    if (refused > 0)
        QVERIFY(sim.exceptionReply(refused, 2));

    WindowWorkDir work;
    QVERIFY(work.isValid());
    QProcess process;
    QVERIFY(runWithPort(process, sim.portPath(), arguments + QStringList{"-s", sim.portPath()}));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), output);
    QCOMPARE(runExitCode(process), exitCode);
    const int address = arguments.at(arguments.indexOf(QStringLiteral("-a")) + 1).toInt();
    QCOMPARE(int(sim.registerValue(address)), held);
    // Refused before anything was written: no write and no flash save went out.
    if (exitCode != 0 && refused == 0) {
        for (const QByteArray& request : sim.requests())
            QCOMPARE(request.at(1), char(3));
    }
}

// A value is weighed as the window would read it beside the controller's other words: every
// rule of the window, the hardware checks and the next connection's repairs, before anything
// goes out; a write counts only once the controller is read holding it. Judged by what the
// simulated controller holds afterwards.
void tst_CorvaneSuite::windowlessAsTheWindowReads_data()
{
    QTest::addColumn<Registers>("unit");
    QTest::addColumn<QStringList>("arguments");
    // Registers whose writes the controller answers but does not take.
    QTest::addColumn<QList<int>>("kept");
    // The line printed, or how it begins where it ends with "...".
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exitCode");
    // The register the command names, as the controller holds it afterwards.
    QTest::addColumn<int>("held");

    // Firmware 5857, 48 V and 100 A rated, 50 A phase current, 25 km/h, the voltage cutoffs at
    // 38, 40, 54 and 56 V.
    const Registers base = {{256, plainSupportedFirmware}, {229, 6400}, {70, 48},  {0, 100},
                            {71, 50},   {142, 3243},       {141, 3413}, {194, 4608}, {195, 4779}};
    // A Kelvra V5 (firmware 5921, model code 7) with a BMS gain of 1.
    const Registers kelvra = base + Registers{{256, 5921}, {237, 0x0701}, {19, 1024}};
    // A Corvane V6 whose identity copies agree and whose signature fits its gains.
    const int hw = 8 << 8 | 1;
    const int signature = V6Identity::signature(320, -48, hw, 1234, HardwareSettings());
    const Registers v6 = base + Registers{{256, 6023},  {14, 320},   {16, -48 & 0xFFFF},
                                          {1881, hw},   {2016, hw},  {2023, hw},
                                          {2017, 1234}, {2024, 1234}, {2018, signature},
                                          {2025, signature}};
    const QList<int> none;
    auto write = [](int address, const char* value) {
        return QStringList{"-i", "-a", QString::number(address), "-w", value};
    };
    auto read = [](int address) {
        return QStringList{"-i", "-a", QString::number(address), "-r"};
    };
    const QString success = QStringLiteral("Write success\n");

    // The program would turn the unit away with the value: nothing goes out.
    const QString turnedAway = QStringLiteral(
        "would make the program turn this unit away: its identity registers no longer match "
        "their signature and current-sensor gains: nothing written\n");
    QTest::newRow("14 := 300, V6 unit") << v6 << write(14, "300") << none
                                        << "Value 300 at address 14 " + turnedAway << -1 << 320;
    QTest::newRow("16 := 320, V6 unit") << v6 << write(16, "320") << none
                                        << "Value 320 at address 16 " + turnedAway << -1
                                        << (-48 & 0xFFFF);
    QTest::newRow("237 := 3841, Kelvra V5")
        << kelvra << write(237, "3841") << none
        << "Value 3841 at address 237 would make the program turn this unit away: its model "
           "code 15 (address 237) is not one it knows: nothing written\n"
        << -1 << 0x0701;

    // Level 3 is closed again after every full read; the controller would keep its word.
    QTest::newRow("47 := 0.5, level 3 closed")
        << base << write(47, "0.5") << QList<int>{47, 48}
        << "Address 47 (POST - Open Circuit Voltage Test Window) takes a value only while access "
           "level 3 is open, which a command-line run does not open: nothing written\n"
        << -1 << 0;
    // Its limits (0 to 0.5) are not what it takes: no other value is, while level 3 is closed.
    QTest::newRow("47 := 5, level 3 closed")
        << base << write(47, "5") << QList<int>{47, 48}
        << "Address 47 (POST - Open Circuit Voltage Test Window) takes a value only while access "
           "level 3 is open, which a command-line run does not open: nothing written\n"
        << -1 << 0;
    // The word the controller holds already is taken as it is: nothing moves.
    QTest::newRow("47 := 0 holding 0, level 3 closed")
        << base << write(47, "0") << QList<int>{47, 48} << success << 0 << 0;
    // A write the controller answers but does not take is no success.
    QTest::newRow("229 := 30, kept by the controller")
        << base << write(229, "30") << QList<int>{229}
        << "Fail with error: 'The controller holds 25 km/h (word 6400) at address 229 after the "
           "save, not the 30 km/h (word 7680) written', last message: '..."
        << -1 << 6400;

    // A limit on a lower address: 173's 5 A hold only while bit 6 of 212 is set.
    QTest::newRow("212 := 0, 173 at 3 A")
        << base + Registers{{212, 64}, {173, 246}} << write(212, "0") << none
        << "Value 0 at address 212 would move address 173 (Electronic Freewheeling Current) from "
           "3 A (word 246) to 0 A (word 0): nothing written\n"
        << -1 << 64;
    // A value between two words, where the nearest would move another register too: no
    // value is named, not one that would be refused in turn.
    QTest::newRow("212 := 0.4, 173 at 3 A")
        << base + Registers{{212, 64}, {173, 246}} << write(212, "0.4") << none
        << "Value 0.4 would not be stored at address 212 as given: nothing written\n" << -1 << 64;
    // The cutoff slider would move these to words that it would move again when given: no
    // value is named.
    QTest::newRow("194 := 19")
        << base << write(194, "19") << none
        << "Value 19 would not be stored at address 194 as given: nothing written\n" << -1
        << 4608;
    QTest::newRow("142 := 767.9")
        << base << write(142, "767.9") << none
        << "Value 767.9 would not be stored at address 142 as given: nothing written\n" << -1
        << 3243;
    // The curve editors' rules: the throttle map keeps its start below its 3.6 V maximum, the
    // temperature map its points inside 0 to 5 V.
    QTest::newRow("214 := 4, throttle max 3.6 V")
        << base + Registers{{213, 14746}, {214, 4915}} << write(214, "4") << none
        << "Value 4 would be stored at address 214 as 3.39 V (word 13885): nothing written\n"
        << -1 << 4915;
    QTest::newRow("93 := 10, Kelvra V5")
        << kelvra << write(93, "10") << none
        << "Value 10 would be stored at address 93 as 5 V (word 20480): nothing written\n" << -1
        << 0;
    // The next connection would repair a BMS gain of 3.5 to 1.
    QTest::newRow("19 := 3.5, Kelvra V5")
        << kelvra << write(19, "3.5") << none
        << "Value 3.5 at address 19 would be repaired: the program's next connection writes it "
           "as 1 V/V (word 1024): nothing written\n"
        << -1 << 1024;
    // 38 V below 40 V: the cutoffs are in conflict on the controller; 37 V ends it (3157 is
    // 37 V at 4096 words per 48 V).
    QTest::newRow("142 := 37, cutoffs in conflict")
        << base + Registers{{141, 3243}, {142, 3413}} << write(142, "37") << none << success << 0
        << 3157;

    // Every value a read prints writes back: 65534 words of 32 ms, 25627 words of 1/2.56.
    QTest::newRow("read 255 holding 65534") << base + Registers{{255, 65534}} << read(255) << none
                                            << "2097088\n" << 0 << 65534;
    QTest::newRow("255 := 2097088") << base << write(255, "2097088") << none << success << 0
                                    << 65534;
    QTest::newRow("read 113 holding 25627") << base + Registers{{113, 25627}} << read(113) << none
                                            << "10010.55\n" << 0 << 25627;
    QTest::newRow("113 := 10010.55") << base << write(113, "10010.55") << none << success << 0
                                     << 25627;
    QTest::newRow("read 113 holding 65535") << base + Registers{{113, 65535}} << read(113) << none
                                            << "25599.61\n" << 0 << 65535;

    // Where the values taken have holes, a refusal names no range: on a V4 unit whose
    // repairs are armed, a BMS gain near 3.5 is repaired, inside the register's limits.
    const Registers armedV4 = base + Registers{{256, 5921}, {237, 1100}, {238, 513}, {19, 1024}};
    QTest::newRow("19 := 70, V4 unit with repairs armed")
        << armedV4 << write(19, "70") << none
        << "Value 70 is outside the limits of address 19 (above its maximum of 64 V/V)\n" << -1
        << 1024;
    QTest::newRow("19 := -1, V4 unit with repairs armed")
        << armedV4 << write(19, "-1") << none
        << "Value -1 is outside the limits of address 19 (below its minimum of 0 V/V)\n" << -1
        << 1024;
    for (const char* repaired : {"3.5", "3.45"})
        QTest::newRow(qPrintable(QStringLiteral("19 := %1, V4 unit with repairs armed")
                                     .arg(repaired)))
            << armedV4 << write(19, repaired) << none
            << QStringLiteral("Value %1 at address 19 would be repaired: ...").arg(repaired)
            << -1 << 1024;
    QTest::newRow("19 := 4, V4 unit with repairs armed")
        << armedV4 << write(19, "4") << none << success << 0 << 4096;
    // So on a V6 unit's current-sensor gains, which its identity's signature covers, and on
    // the identity registers of a unit above firmware 5920.
    QTest::newRow("14 := 1e9, V6 unit")
        << v6 << write(14, "1e9") << none
        << "Value 1e9 is outside the limits of address 14 (above its maximum of 4095.94 A/V)\n"
        << -1 << 320;
    QTest::newRow("16 := -1e9, V6 unit")
        << v6 << write(16, "-1e9") << none
        << "Value -1e9 is outside the limits of address 16 (below its minimum of -2048 A/V)\n"
        << -1 << (-48 & 0xFFFF);
    QTest::newRow("238 := 70000, Kelvra V5")
        << kelvra << write(238, "70000") << none
        << "Value 70000 is outside the limits of address 238 (above its maximum of 65535)\n" << -1
        << 0;
    // Without repairs armed the same register's limits are one unbroken range.
    QTest::newRow("19 := 70") << base << write(19, "70") << none
                              << "Value 70 is outside the limits of address 19 (0 to 64 V/V)\n"
                              << -1 << 0;

    // The range a refusal names is the one the cutoff slider takes: 0.5 V from 142 at 38 V
    // and from 194 at 54 V, its ends taken, what lies just beyond them refused.
    QTest::newRow("141 := 800") << base << write(141, "800") << none
                                << "Value 800 is outside the limits of address 141 (38.5 to 53.5 "
                                   "V)\n"
                                << -1 << 3413;
    QTest::newRow("141 := 38.5") << base << write(141, "38.5") << none << success << 0 << 3285;
    QTest::newRow("141 := 53.5") << base << write(141, "53.5") << none << success << 0 << 4565;
    for (const char* beyond : {"38.4", "53.6"})
        QTest::newRow(qPrintable(QStringLiteral("141 := %1").arg(beyond)))
            << base << write(141, beyond) << none << QStringLiteral("Value %1 ...").arg(beyond)
            << -1 << 3413;
}

void tst_CorvaneSuite::windowlessAsTheWindowReads()
{
    QFETCH(Registers, unit);
    QFETCH(QStringList, arguments);
    QFETCH(QList<int>, kept);
    QFETCH(QString, output);
    QFETCH(int, exitCode);
    QFETCH(int, held);

    ControllerSim sim;
    QVERIFY(sim.start());
    for (const auto& r : unit)
        QVERIFY(sim.setRegister(r.first, quint16(r.second)));
    QVERIFY(sim.keepRegisters(kept));

    WindowWorkDir work;
    QVERIFY(work.isValid());
    QProcess process;
    QVERIFY(runWithPort(process, sim.portPath(), arguments + QStringList{"-s", sim.portPath()}));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString printed = QString::fromLocal8Bit(process.readAllStandardOutput());
    if (output.endsWith(QLatin1String("...")))
        QVERIFY2(printed.startsWith(output.chopped(3)) && printed.endsWith(QLatin1Char('\n'))
                     && printed.count(QLatin1Char('\n')) == 1,
                 qPrintable(printed));
    else
        QCOMPARE(printed, output);
    QCOMPARE(runExitCode(process), exitCode);
    const int address = arguments.at(arguments.indexOf(QStringLiteral("-a")) + 1).toInt();
    QCOMPARE(int(sim.registerValue(address)), held);
    // Nothing but the named register, the flash command and the level-3 lock goes out.
    for (const QByteArray& request : sim.requests()) {
        if (request.at(1) != char(16))
            continue;
        const int start = quint8(request.at(2)) << 8 | quint8(request.at(3));
        QVERIFY2(exitCode == 0 || !kept.isEmpty(), qPrintable(QStringLiteral(
                                                        "refused, yet wrote %1").arg(start)));
        QVERIFY2(start == address || start == 511 || start == 509,
                 qPrintable(QStringLiteral("wrote %1").arg(start)));
    }
    QMap<int, int> words;
    for (const auto& r : unit)
        words.insert(r.first, r.second);
    for (auto it = words.cbegin(); it != words.cend(); ++it) {
        if (it.key() != address)
            QCOMPARE(int(sim.registerValue(it.key())), it.value());
    }
}

// Without -s the run takes the top entry of the port list; when that is "none", there is no
// controller to talk to.
void tst_CorvaneSuite::windowlessWithoutPort()
{
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (!info.portName().contains(QLatin1String("ttyS")))
            QSKIP("This machine lists a serial port of its own");
    }
    WindowWorkDir work;
    QVERIFY(work.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("CORVANE_EXTRA_PORTS"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CORVANE_SUITE_PATH), {"-i", "-a", "229", "-r"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()),
             QStringLiteral("No serial port given (-s) and none found\n"));
    QCOMPARE(process.exitCode(), 255);
}

using Writes = QList<QPair<int, int>>;

// The function-16 frames of a request log: (start register, first word).
Writes writesIn(const QList<QByteArray>& requests)
{
    Writes found;
    for (const QByteArray& r : requests) {
        if (r.size() >= 9 && r.at(1) == char(16))
            found << qMakePair(quint8(r.at(2)) << 8 | quint8(r.at(3)),
                               quint8(r.at(7)) << 8 | quint8(r.at(8)));
    }
    return found;
}

// What a run writes on the wire, all of it: the command registers by what each command does,
// a word written back as it is, and the level-3 lock only where a full read found it open.
void tst_CorvaneSuite::windowlessCommands_data()
{
    QTest::addColumn<Registers>("unit");
    QTest::addColumn<QStringList>("arguments");
    // -1: the flash save succeeds; else it is refused with this torque command in 477.
    QTest::addColumn<int>("torque");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exitCode");
    // Every write frame of the run, in order.
    QTest::addColumn<Writes>("writes");
    // The last requests of the run; with none at all, the run sent nothing.
    QTest::addColumn<QList<QByteArray>>("tail");
    // Registers as the controller holds them afterwards.
    QTest::addColumn<Registers>("after");
    // The request the controller refuses with exception code 2; 0: none.
    QTest::addColumn<int>("refused");

    const Registers unit = {{256, plainSupportedFirmware}, {229, 6400}};
    auto args = [](int address, const char* value) {
        QStringList a{"-i", "-a", QString::number(address)};
        if (value)
            a << "-w" << value;
        else
            a << "-r";
        return a;
    };
    const QByteArray save = frame("01 10 01 FF 00 01 02 7F FF");
    const QByteArray readSave = frame("01 03 01 FF 00 01");
    const QByteArray readTorque = frame("01 03 01 DD 00 01");
    const QByteArray read229 = frame("01 03 00 E5 00 01");
    const QList<QByteArray> nothing;
    const QString success = QStringLiteral("Write success\n");
    const QString refusedSave =
        QStringLiteral("Fail with error: 'The controller did not confirm the save to flash', "
                       "last message: 'Save to flash refused: register 511 reads 0 after the "
                       "save command, register 477 (torque command) reads 0'\n");
    const QString motorRunning = QStringLiteral(
        "Fail with error: 'The motor is currently running and you are trying to save values to "
        "the Corvane.', last message: 'Save to flash refused: register 511 reads 0 after the save "
        "command, register 477 (torque command) reads 100'\n");

    // The word held goes out again, with its save, and is read back.
    QTest::newRow("229 := 25.4 holding 6500")
        << unit + Registers{{229, 6500}} << args(229, "25.4") << -1 << success << 0
        << Writes{{229, 6500}, {511, 32767}}
        << QList<QByteArray>{frame("01 10 00 E5 00 01 02 19 64"), save, readSave, read229}
        << Registers{{229, 6500}} << 0;

    // 511: the save command is the flash save, judged by its own handshake.
    QTest::newRow("511 := 32767") << unit << args(511, "32767") << -1 << success << 0
                                  << Writes{{511, 32767}} << QList<QByteArray>{save, readSave}
                                  << Registers{{511, 4096}} << 0;
    QTest::newRow("511 := 32767, save refused")
        << unit << args(511, "32767") << 0 << refusedSave << -1 << Writes{{511, 32767}}
        << QList<QByteArray>{save, readSave, readTorque} << Registers{{511, 0}} << 0;
    QTest::newRow("511 := 32767, motor running")
        << unit << args(511, "32767") << 100 << motorRunning << -1 << Writes{{511, 32767}}
        << QList<QByteArray>{save, readSave, readTorque} << Registers{{511, 0}} << 0;
    for (const char* other : {"4096", "0", "1"})
        QTest::newRow(qPrintable(QStringLiteral("511 := %1").arg(other)))
            << unit << args(511, other) << -1
            << "Address 511 (Write Parameters to Flash) takes only 32767, the command that saves "
               "the parameters to flash: nothing written\n"
            << -1 << Writes{} << nothing << Registers{{511, 0}} << 0;

    // 508: the fault clear, judged by its own sequence: the write, then the status block.
    const Registers faults = unit + Registers{{258, 0x21}, {299, 1}};
    QTest::newRow("508 := 1") << faults << args(508, "1") << -1 << success << 0
                              << Writes{{508, 1}}
                              << QList<QByteArray>{frame("01 10 01 FC 00 01 02 00 01"),
                                                   frame("01 03 01 02 00 2A")}
                              << Registers{{258, 0}, {299, 0}} << 0;
    // The status block read after the write is part of the command: refused, the clear fails.
    QTest::newRow("508 := 1, status block refused")
        << faults << args(508, "1") << -1
        << "Fail with error: 'The controller answered with exception code 2 (illegal data "
           "address)', last message: 'Communication Error: - Controller Error: exception code 2 "
           "(illegal data address) - Error code: 0'\n"
        << -1 << Writes{{508, 1}}
        << QList<QByteArray>{frame("01 10 01 FC 00 01 02 00 01"), frame("01 03 01 02 00 2A")}
        << Registers{{258, 0}, {299, 0}} << fullReadFrames + 2;
    for (const char* other : {"0", "2"})
        QTest::newRow(qPrintable(QStringLiteral("508 := %1").arg(other)))
            << faults << args(508, other) << -1
            << "Address 508 (Fault Clear) takes only 1, the command that clears the faults: "
               "nothing written\n"
            << -1 << Writes{} << nothing << Registers{{258, 0x21}, {299, 1}} << 0;

    // 510 switches the controller to its bootloader: a firmware update's step, no value.
    for (const char* value : {"0", "1"})
        QTest::newRow(qPrintable(QStringLiteral("510 := %1").arg(value)))
            << unit << args(510, value) << -1
            << "Address 510 (Load Firmware to Flash) switches the controller to its bootloader, "
               "which only a firmware update does: nothing written\n"
            << -1 << Writes{} << nothing << Registers{{510, 0}} << 0;

    // Level 3 found open is locked once, and the access code is never echoed.
    const Registers open = unit + Registers{{509, 0x2B6D}};
    QTest::newRow("read 229, level 3 open") << open << args(229, nullptr) << -1 << "25\n" << 0
                                            << Writes{{509, 0}} << QList<QByteArray>{read229}
                                            << Registers{{509, 0}} << 0;
    QTest::newRow("229 := 30, level 3 open")
        << open << args(229, "30") << -1 << success << 0
        << Writes{{509, 0}, {229, 7680}, {511, 32767}}
        << QList<QByteArray>{save, readSave, read229} << Registers{{509, 0}, {229, 7680}} << 0;
    QTest::newRow("read 229, level 3 closed") << unit << args(229, nullptr) << -1 << "25\n" << 0
                                              << Writes{} << QList<QByteArray>{read229}
                                              << Registers{{509, 0}} << 0;
}

void tst_CorvaneSuite::windowlessCommands()
{
    QFETCH(Registers, unit);
    QFETCH(QStringList, arguments);
    QFETCH(int, torque);
    QFETCH(QString, output);
    QFETCH(int, exitCode);
    QFETCH(Writes, writes);
    QFETCH(QList<QByteArray>, tail);
    QFETCH(Registers, after);
    QFETCH(int, refused);

    ControllerSim sim;
    QVERIFY(sim.start());
    for (const auto& r : unit)
        QVERIFY(sim.setRegister(r.first, quint16(r.second)));
    QVERIFY(sim.setFaultClearWorks(true));
    if (refused > 0)
        QVERIFY(sim.exceptionReply(refused, 2));
    if (torque >= 0) {
        QVERIFY(sim.setFlashReadback(0));
        QVERIFY(sim.setRegister(477, quint16(torque)));
    }

    WindowWorkDir work;
    QVERIFY(work.isValid());
    QProcess process;
    QVERIFY(runWithPort(process, sim.portPath(), arguments + QStringList{"-s", sim.portPath()}));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), output);
    QCOMPARE(runExitCode(process), exitCode);

    const QList<QByteArray> requests = sim.requests();
    QCOMPARE(writesIn(requests), writes);
    if (tail.isEmpty()) {
        QCOMPARE(requests.size(), 0);
    } else {
        QVERIFY(requests.size() >= fullReadFrames + tail.size());
        QCOMPARE(requests.mid(requests.size() - tail.size()), tail);
    }
    for (const auto& r : after)
        QCOMPARE(int(sim.registerValue(r.first)), r.second);
}

// Without a display (ssh, cron) the window-less run and the help need none.
void tst_CorvaneSuite::withoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exitCode");

    const QString usage = QStringLiteral("usage: ") + QStringLiteral(CORVANE_SUITE_PATH)
                          + QStringLiteral(" -i(nteractive) -r(ead) -w(rite) \"value\" -a(ddr) "
                                           "\"address\" -b(aud) \"baudrate\" -s(erial) \" port "
                                           "name\" -h(elp)\n");
    QTest::newRow("-h") << QStringList{"-h"} << usage << 0;
    QTest::newRow("--help") << QStringList{"--help"} << usage << 0;
    QTest::newRow("read 229") << QStringList{"-i", "-a", "229", "-r", "-s", "PORT"} << "25\n" << 0;
    QTest::newRow("write 229") << QStringList{"-i", "-a", "229", "-w", "30", "-s", "PORT"}
                               << "Write success\n" << 0;
    // Arguments the parser refuses end with its line, not in want of a display.
    QTest::newRow("--bogus") << QStringList{"--bogus"} << "Unknown option 'bogus'.\n" << 1;
    QTest::newRow("-i -a 229 -r --bogus")
        << QStringList{"-i", "-a", "229", "-r", "--bogus"} << "Unknown option 'bogus'.\n" << 1;
    // The toolkit's own arguments are taken away before the options are parsed.
    QTest::newRow("read 229, -reverse") << QStringList{"-i", "-a", "229", "-r", "-s", "PORT",
                                                       "-reverse"}
                                        << "25\n" << 0;
}

namespace {

// The environment of a session without a display, the toolkit left to choose its platform.
QProcessEnvironment withoutDisplayEnvironment(const QString& port)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("CORVANE_EXTRA_PORTS"), port);
    return environment;
}

} // namespace

void tst_CorvaneSuite::withoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(int, exitCode);

    ControllerSim sim;
    QVERIFY(sim.start());
    QVERIFY(holdSupportedUnit(sim));
    QVERIFY(sim.setRegister(229, 25 * 256));
    arguments.replaceInStrings(QStringLiteral("PORT"), sim.portPath());

    WindowWorkDir work;
    QVERIFY(work.isValid());
    QProcess process;
    process.setProcessEnvironment(withoutDisplayEnvironment(sim.portPath()));
    process.start(QStringLiteral(CORVANE_SUITE_PATH), arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), output);
    QCOMPARE(process.exitCode(), exitCode);
}

void tst_CorvaneSuite::windowModeWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The display variables set, each naming a display that is not there.
    QTest::addColumn<QStringList>("display");
    QTest::newRow("no arguments") << QStringList() << QStringList();
    // An argument of the toolkit's own, which the option parser alone would refuse.
    QTest::newRow("-reverse") << QStringList{"-reverse"} << QStringList();
    QTest::newRow("-style fusion") << QStringList{"-style", "fusion"} << QStringList();
    QTest::newRow("-style fusion, DISPLAY gone")
        << QStringList{"-style", "fusion"} << QStringList{"DISPLAY=:99"};
    QTest::newRow("DISPLAY gone") << QStringList() << QStringList{"DISPLAY=:99"};
    QTest::newRow("WAYLAND_DISPLAY gone")
        << QStringList() << QStringList{"WAYLAND_DISPLAY=gone-99"};
}

// The window is a window: without a display it does not start hidden on another platform.
void tst_CorvaneSuite::windowModeWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, display);

    WindowWorkDir work;
    QVERIFY(work.isValid());
    QProcess process;
    QProcessEnvironment environment = withoutDisplayEnvironment(QString());
    for (const QString& variable : display)
        environment.insert(variable.section(QLatin1Char('='), 0, 0),
                           variable.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CORVANE_SUITE_PATH), arguments);
    const bool ended = process.waitForFinished(30000);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    QVERIFY2(ended, "the window started without a display");
    QVERIFY(process.exitStatus() == QProcess::CrashExit || process.exitCode() != 0);
    // As the README's troubleshooting has it.
    const QString told = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(told.contains(QLatin1String("could not connect to display")), qPrintable(told));
}

// The toolkit's own choice of platform holds without a display too: the window starts there
// (on the offscreen platform, with a probe that picks the simulated controller's port, waits
// for it to connect and closes the window).
void tst_CorvaneSuite::windowOnTheToolkitsPlatform()
{
    ControllerSim sim;
    QVERIFY(sim.start());
    QVERIFY(holdSupportedUnit(sim));

    WindowWorkDir work;
    QVERIFY(work.isValid());
    QProcess process;
    QProcessEnvironment environment = withoutDisplayEnvironment(sim.portPath());
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CORVANE_WINDOWPROBE_PATH));
    environment.insert(QStringLiteral("CORVANE_PROBE_PORT"), sim.portPath());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CORVANE_SUITE_PATH),
                  {QStringLiteral("-platform"), QStringLiteral("offscreen")});
    const bool ended = process.waitForFinished(240000);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    const QString said = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString told = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(ended, qPrintable(QStringLiteral("the window did not end\n") + said + told));
    QVERIFY2(said.split(QLatin1Char('\n')).contains(QStringLiteral("picked: ") + sim.portPath()),
             qPrintable(said + told));
    QVERIFY2(said.split(QLatin1Char('\n')).contains(QStringLiteral("done")),
             qPrintable(said + told));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

// Under a file-size limit the first-run download's file cannot be written: the program goes on
// (and tells the user), it is not ended by the limit's signal. Started as a shell starts it,
// with the signal at its default.
void tst_CorvaneSuite::fileSizeLimitIsAFailedWrite()
{
    QTemporaryDir served;
    QVERIFY(served.isValid());
    QVERIFY(writeFile(served.filePath("downloads/cv/index.html"), listing({"F1/"})));
    QVERIFY(writeFile(served.filePath("downloads/cv/F1/index.html"), listing({"a.xml"})));
    QByteArray xml = "<?xml version=\"1.0\"?>\n<ArrayOfSerializableParameter>\n";
    for (int i = 0; i < 100; ++i)
        xml += "  <SerializableParameter>\n    <Address>229</Address>\n    <Value>6400</Value>\n"
               "    <Notes>a default</Notes>\n  </SerializableParameter>\n";
    xml += "</ArrayOfSerializableParameter>\n";
    QVERIFY(xml.size() > 8192);
    QVERIFY(writeFile(served.filePath("downloads/cv/F1/a.xml"), xml));
    LocalHttpsServer server(served.path());
    QVERIFY2(server.start(), qPrintable(server.lastError()));

    WindowWorkDir work(QStringLiteral("[General]\ndownloadHost=%1\ndownloadExtraCaFile=%2\n")
                           .arg(server.host(), server.caFile()));
    QVERIFY(work.isValid());
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    // 8 blocks of 512 bytes: room for the settings, none for the file.
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                         QStringLiteral("ulimit -f 8; exec \"$0\""),
                                         QStringLiteral(CORVANE_SUITE_PATH)});
    QVERIFY(process.waitForStarted());
    QVERIFY(QTest::qWaitFor(
        [&] { return server.requests().contains(QStringLiteral("/downloads/cv/F1/a.xml")); },
        60000));
    // Ended by the limit, it would be gone at once; it goes on, its box open.
    QVERIFY2(!process.waitForFinished(3000),
             qPrintable(QStringLiteral("ended: status %1, code %2")
                            .arg(int(process.exitStatus()))
                            .arg(process.exitCode())));
    process.kill();
    QVERIFY(process.waitForFinished(10000));
}

namespace {

bool writeScript(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

} // namespace

// A workshop script takes the program's line from the start script's standard output
// (v=$(./scripts/run.sh -i -a 229 -r)): what the install and build steps print goes to standard
// error. Run in a tree of its own, with stand-ins for the steps and the program that print as
// they do, so that nothing is installed or built.
void tst_CorvaneSuite::runScriptLeavesOutputToTheProgram()
{
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QFile script(QStringLiteral(CORVANE_SOURCE_DIR "/scripts/run.sh"));
    QVERIFY(script.open(QIODevice::ReadOnly));
    QVERIFY(writeScript(tree.filePath("scripts/run.sh"), script.readAll()));
    QVERIFY(writeScript(tree.filePath("scripts/install-deps.sh"),
                        "#!/bin/sh\necho 'Reading package lists...'\n"));
    QVERIFY(writeScript(tree.filePath("bin/cmake"),
                        "#!/bin/sh\necho '-- Configuring done'\necho 'ninja: no work to do.'\n"));
    QVERIFY(writeScript(tree.filePath("build/src/app/corvane-suite"),
                        "#!/bin/sh\necho \"$*\"\npwd >&2\n"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       tree.filePath("bin") + QLatin1Char(':') + environment.value("PATH"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("sh"),
                  {tree.filePath("scripts/run.sh"), "-i", "-a", "229", "-r"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()),
             QStringLiteral("-i -a 229 -r\n"));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    for (const char* line : {"Reading package lists...", "-- Configuring done",
                             "ninja: no work to do."})
        QVERIFY2(errors.contains(QLatin1String(line)), qPrintable(errors));
    // The program runs in run/, where it keeps its settings.
    QVERIFY2(errors.trimmed().endsWith(QStringLiteral("/run")), qPrintable(errors));
    QVERIFY(QFileInfo(tree.filePath("run/resources")).isDir());
}

// A run that writes no settings waits for no program writing them: while another one holds the
// settings folder's turn all through the run, the read ends as ever, and nothing tells of a wait.
void tst_CorvaneSuite::windowlessWaitsForNoSettingsTurn()
{
    ControllerSim sim;
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    QVERIFY(holdSupportedUnit(sim));
    QVERIFY(sim.setRegister(229, 25 * 256));
    WindowWorkDir work;
    QVERIFY(work.isValid());
    const QString folder = QFileInfo(work.settingsPath()).absolutePath();
    const int turn =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(turn >= 0);
    QVERIFY(::flock(turn, LOCK_EX) == 0);
    QProcess process;
    const bool ended =
        runWithPort(process, sim.portPath(), {"-i", "-a", "229", "-s", sim.portPath(), "-r"});
    ::close(turn);
    QVERIFY(ended);
    const QString told = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), QStringLiteral("25\n"));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(!told.contains(QLatin1String("Waiting for another program")), qPrintable(told));
}

// A command-line run under settings of the workshop's own.
void tst_CorvaneSuite::windowlessAsSet_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<Registers>("unit");
    QTest::addColumn<QString>("output");
    QTest::addColumn<Writes>("writes");

    const Registers unit = {{256, plainSupportedFirmware}, {229, 6400}};
    // An access code of 0 is also the lock's word: each full read finds level 3 open, and the
    // lock goes out once all the same.
    QTest::newRow("access code 0") << "[hardware]\nrepairAccessCode=0\n" << unit << "25\n"
                                   << Writes{{509, 0}};
}

void tst_CorvaneSuite::windowlessAsSet()
{
    QFETCH(QString, settings);
    QFETCH(Registers, unit);
    QFETCH(QString, output);
    QFETCH(Writes, writes);

    ControllerSim sim;
    QVERIFY(sim.start());
    for (const auto& r : unit)
        QVERIFY(sim.setRegister(r.first, quint16(r.second)));

    WindowWorkDir work(QStringLiteral("[General]\nfirstRun=false\n") + settings);
    QVERIFY(work.isValid());
    QProcess process;
    QVERIFY(runWithPort(process, sim.portPath(), {"-i", "-a", "229", "-r", "-s", sim.portPath()}));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), output);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(writesIn(sim.requests()), writes);
}

// Each exchange lasts the reply timer the settings give (the Preferences allow up to a minute):
// the run waits for as many of them as it needs, well beyond its usual limits.
void tst_CorvaneSuite::windowlessWaitsForTheReplyTimer()
{
    ControllerSim sim;
    QVERIFY(sim.start());
    QVERIFY(holdSupportedUnit(sim));
    QVERIFY(sim.setRegister(229, 25 * 256));

    WindowWorkDir work(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=8000\n"));
    QVERIFY(work.isValid());
    QProcess process;
    // 17 exchanges of 8 s each.
    QVERIFY(runWithPort(process, sim.portPath(), {"-i", "-a", "229", "-r", "-s", sim.portPath()},
                        450000));
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), QStringLiteral("25\n"));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(sim.requests().size(), fullReadFrames + 1);
}

namespace {

QByteArray hexWord(int word)
{
    return QByteArray::number(word, 16).rightJustified(4, '0');
}

// The request frame (CRC left out) of a read of one register, and of a write of one word there.
QByteArray readFrame(int address)
{
    return QByteArray::fromHex("0103" + hexWord(address) + "0001");
}

QByteArray writeFrame(int address, int word)
{
    return QByteArray::fromHex("0110" + hexWord(address) + "000102" + hexWord(word));
}

} // namespace

// A write's read-back waits by the reply timer, as the command does: with a long one (the
// Preferences allow a minute), one lost reply to the read-back and its resend last longer than
// a run waits by its own fixed limits, and the verdict is still the controller's word.
void tst_CorvaneSuite::readBackWaitsForTheReplyTimer()
{
    ControllerSim sim;
    QVERIFY(sim.start());
    QVERIFY(holdSupportedUnit(sim));
    QVERIFY(sim.setRegister(229, 25 * 256));
    // The full reads read blocks: the first read of 229 alone is the write's read-back.
    QVERIFY(sim.loseReplies(1, readFrame(229)));

    WindowWorkDir work(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=3000\n"));
    QVERIFY(work.isValid());
    QProcess process;
    QVERIFY(runWithPort(process, sim.portPath(),
                        {"-i", "-a", "229", "-w", "30", "-s", sim.portPath()}, 280000));
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()),
             QStringLiteral("Write success\n"));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(int(sim.registerValue(229)), 30 * 256);
    // The read-back was asked for again, and answered.
    const QByteArray readBack = ControllerSim::withCrc(readFrame(229));
    QCOMPARE(sim.requests().count(readBack), 2);
}

// So does the wait for the level-3 lock that the second full read sends where it finds level 3
// open (opened meanwhile, as by another program): its reply lost once, the lock and its resend
// outlast the wait's own limit.
void tst_CorvaneSuite::levelLockWaitsForTheReplyTimer()
{
    ControllerSim sim;
    QVERIFY(sim.start());
    QVERIFY(holdSupportedUnit(sim));
    QVERIFY(sim.setRegister(229, 25 * 256));

    WindowWorkDir work(QStringLiteral("[General]\nfirstRun=false\ncommTimeout=4000\n"));
    QVERIFY(work.isValid());
    QProcess process;
    startWithPort(process, sim.portPath(), {"-i", "-a", "229", "-r", "-s", sim.portPath()});
    // The second full read has begun: its first block is asked for a second time. Level 3 opens
    // now, seconds of exchanges before that read comes to the access code (block 500).
    const QByteArray firstBlock = frame("01 03 00 00 00 7d");
    QVERIFY2(QTest::qWaitFor([&] { return sim.requests().count(firstBlock) >= 2; }, 200000),
             "the second full read did not begin");
    QVERIFY(sim.setRegister(509, HardwareSettings().repairAccessCode));
    QVERIFY(sim.loseReplies(1, writeFrame(509, 0)));
    const bool ended = process.waitForFinished(200000);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    QVERIFY2(ended, "the run did not end");
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), QStringLiteral("25\n"));
    QCOMPARE(process.exitCode(), 0);
    // The lock went out, was asked for again and taken, and only then came the command.
    const QList<QByteArray> requests = sim.requests();
    const QByteArray lock = ControllerSim::withCrc(writeFrame(509, 0));
    QVERIFY2(requests.count(lock) == 2, "the second full read found level 3 closed");
    QVERIFY(requests.lastIndexOf(lock) < requests.indexOf(ControllerSim::withCrc(readFrame(229))));
    QCOMPARE(int(sim.registerValue(509)), 0);
}

// Each communication setting is held to what File, Preferences lets the user choose (a reply
// timer from the speed's shortest to a minute, one of its six speeds), each other setting to
// its range: a value outside it, or beyond an int, is taken as one that is no number is, and
// one line on standard error names it. No setting keeps a run from ending.
void tst_CorvaneSuite::settingsHeldToTheirRange_data()
{
    QTest::addColumn<QString>("settings");
    // The words of the line on standard error, in order; none: nothing is told.
    QTest::addColumn<QStringList>("told");
    // Every write frame of the run.
    QTest::addColumn<Writes>("writes");

    const QString taken = QStringLiteral("100 ms is used instead");
    QTest::newRow("commTimeout beyond an int, below")
        << "commTimeout=-2147483649\n"
        << QStringList{"commTimeout=-2147483649", "is no whole number", taken} << Writes();
    QTest::newRow("commTimeout beyond an int, wrapping to 100")
        << "commTimeout=4294967396\n"
        << QStringList{"commTimeout=4294967396", "is no whole number", taken} << Writes();
    QTest::newRow("commTimeout of 1000 s")
        << "commTimeout=1000000\n"
        << QStringList{"commTimeout=1000000", "50 to 60000 ms", "115200 bit/s", taken}
        << Writes();
    QTest::newRow("commTimeout 0") << "commTimeout=0\n"
                                   << QStringList{"commTimeout=0", "50 to 60000 ms", taken}
                                   << Writes();
    QTest::newRow("commTimeout below the speed's shortest")
        << "commTimeout=40\n" << QStringList{"commTimeout=40", "50 to 60000 ms", taken}
        << Writes();
    QTest::newRow("commTimeout not a number")
        << "commTimeout=abc\n" << QStringList{"commTimeout=abc", "is no whole number", taken}
        << Writes();
    QTest::newRow("commTimeout in range") << "commTimeout=250\n" << QStringList() << Writes();
    // 9600 bit/s needs 540 ms at the least.
    QTest::newRow("commTimeout below 9600 bit/s's shortest")
        << "commBaudrate=9600\ncommTimeout=100\n"
        << QStringList{"commTimeout=100", "540 to 60000 ms", "9600 bit/s",
                       "540 ms is used instead"}
        << Writes();
    QTest::newRow("commBaudrate no speed offered")
        << "commBaudrate=250000\n"
        << QStringList{"commBaudrate=250000", "1200, 9600, 19200, 38400, 57600, 115200",
                       "115200 bit/s is used instead"}
        << Writes();
    QTest::newRow("commBaudrate beyond an int, wrapping to 115200")
        << "commBaudrate=4295082496\n"
        << QStringList{"commBaudrate=4295082496", "is no whole number",
                       "115200 bit/s is used instead"}
        << Writes();
    // Wrapped round, this would be 5, the word in 509, and level 3 would be taken for open.
    QTest::newRow("repairAccessCode beyond an int")
        << "[hardware]\nrepairAccessCode=4294967301\n"
        << QStringList{"hardware/repairAccessCode=4294967301", "0 to 65535",
                       "11117 is used instead"}
        << Writes();
    QTest::newRow("repairAccessCode 5") << "[hardware]\nrepairAccessCode=5\n" << QStringList()
                                        << Writes{{509, 0}};
}

void tst_CorvaneSuite::settingsHeldToTheirRange()
{
    QFETCH(QString, settings);
    QFETCH(QStringList, told);
    QFETCH(Writes, writes);

    ControllerSim sim;
    QVERIFY(sim.start());
    QVERIFY(holdSupportedUnit(sim));
    QVERIFY(sim.setRegister(229, 25 * 256));
    QVERIFY(sim.setRegister(509, 5));

    WindowWorkDir work(QStringLiteral("[General]\nfirstRun=false\n") + settings);
    QVERIFY(work.isValid());
    QProcess process;
    const bool ended = runWithPort(process, sim.portPath(),
                                   {"-i", "-a", "229", "-r", "-s", sim.portPath()}, 120000);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    QVERIFY2(ended, "the run did not end within two minutes");
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), QStringLiteral("25\n"));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(writesIn(sim.requests()), writes);
    const QStringList lines = QString::fromLocal8Bit(process.readAllStandardError())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList naming = lines.filter(QStringLiteral("preferences.ini"));
    if (told.isEmpty()) {
        QVERIFY2(naming.isEmpty(), qPrintable(naming.join(QLatin1Char('\n'))));
        return;
    }
    QVERIFY2(naming.size() == 1, qPrintable(lines.join(QLatin1Char('\n'))));
    int from = 0;
    for (const QString& words : told) {
        const int at = naming.first().indexOf(words, from);
        QVERIFY2(at >= 0,
                 qPrintable(QStringLiteral("no \"%1\" in: %2").arg(words, naming.first())));
        from = at + words.size();
    }
}

// Neither the help nor a run without the window touches the window system: whatever the
// display variables name (a display long gone, as a terminal multiplexer keeps DISPLAY after an
// X-forwarded session), they print their line and end as always.
void tst_CorvaneSuite::commandLineWhateverTheDisplay_data()
{
    QTest::addColumn<QStringList>("display");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exitCode");

    const QString usage = QStringLiteral("usage: ") + QStringLiteral(CORVANE_SUITE_PATH)
                          + QStringLiteral(" -i(nteractive) -r(ead) -w(rite) \"value\" -a(ddr) "
                                           "\"address\" -b(aud) \"baudrate\" -s(erial) \" port "
                                           "name\" -h(elp)\n");
    const QList<QPair<const char*, QStringList>> displays = {
        {"no display variable", {}},
        {"DISPLAY gone", {"DISPLAY=:99"}},
        {"WAYLAND_DISPLAY gone", {"WAYLAND_DISPLAY=gone-99"}},
        {"both gone", {"DISPLAY=:99", "WAYLAND_DISPLAY=gone-99"}},
    };
    for (const auto& display : displays) {
        const QString name = QLatin1String(display.first);
        QTest::newRow(qPrintable(name + QStringLiteral(", -h"))) << display.second
                                                                << QStringList{"-h"} << usage << 0;
        QTest::newRow(qPrintable(name + QStringLiteral(", read 229")))
            << display.second << QStringList{"-i", "-s", "PORT", "-a", "229", "-r"} << "25\n" << 0;
        QTest::newRow(qPrintable(name + QStringLiteral(", -r without -i")))
            << display.second << QStringList{"-r"}
            << QStringLiteral("Error: -i(nteractive) argument mandatory for no particularly good "
                              "reason when running ")
                   + QStringLiteral(CORVANE_SUITE_PATH) + QStringLiteral(" from the commandline.\n")
            << 1;
    }
    QTest::newRow("DISPLAY gone, -i -style fusion")
        << QStringList{"DISPLAY=:99"}
        << QStringList{"-i", "-s", "PORT", "-a", "229", "-r", "-style", "fusion"} << "25\n" << 0;
}

void tst_CorvaneSuite::commandLineWhateverTheDisplay()
{
    QFETCH(QStringList, display);
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(int, exitCode);

    ControllerSim sim;
    QVERIFY(sim.start());
    QVERIFY(holdSupportedUnit(sim));
    QVERIFY(sim.setRegister(229, 25 * 256));
    arguments.replaceInStrings(QStringLiteral("PORT"), sim.portPath());

    WindowWorkDir work;
    QVERIFY(work.isValid());
    QProcessEnvironment environment = withoutDisplayEnvironment(sim.portPath());
    for (const QString& variable : display)
        environment.insert(variable.section(QLatin1Char('='), 0, 0),
                           variable.section(QLatin1Char('='), 1));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CORVANE_SUITE_PATH), arguments);
    QVERIFY(process.waitForFinished(60000));
    const QString told = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, qPrintable(told));
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), output);
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY2(!told.contains(QLatin1String("display")), qPrintable(told));
}

// The window (or any other program) holds the port: the run's line says so, not that this user
// may not open it.
void tst_CorvaneSuite::windowlessOnAHeldPort()
{
    ControllerSim sim;
    QVERIFY(sim.start());
    QVERIFY(holdSupportedUnit(sim));
    QSerialPort other(sim.portPath());
    QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));

    WindowWorkDir work;
    QVERIFY(work.isValid());
    QProcess process;
    QVERIFY(runWithPort(process, sim.portPath(), {"-i", "-s", sim.portPath(), "-a", "229", "-r"}));
    other.close();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString printed = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY2(printed.startsWith(QStringLiteral("Fail with error: 'Another program holds the port ")
                                + sim.portPath()
                                + QStringLiteral(": a Corvane Suite window, another command-line "
                                                 "run or a terminal program', last message: '")),
             qPrintable(printed));
    QCOMPARE(printed.count(QLatin1Char('\n')), 1);
    QCOMPARE(process.exitCode(), 255);
    QCOMPARE(sim.requests().size(), 0);
}

void tst_CorvaneSuite::leftoversToldOnlyWhereThere_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("turnHeld");
    QTest::addColumn<QString>("leftover");

    QTest::newRow("no settings folder") << false << false << QString();
    QTest::newRow("another program's turn") << true << true << QString();
    QTest::newRow("a leftover, another program's turn")
        << true << true << QStringLiteral(".preferences.ini.3fa2c91b.kept");
}

// A start from a folder without its settings folder, or while another program writes there,
// says nothing of leftovers where there are none (a cron job mails what it says); a leftover it
// cannot sweep now is told, and stays for the next start.
void tst_CorvaneSuite::leftoversToldOnlyWhereThere()
{
    QFETCH(bool, folder);
    QFETCH(bool, turnHeld);
    QFETCH(QString, leftover);

    WindowWorkDir work;
    QVERIFY(work.isValid());
    const QString settingsFolder = QFileInfo(work.settingsPath()).absolutePath();
    if (!folder)
        QVERIFY(QDir(settingsFolder).removeRecursively());
    if (!leftover.isEmpty())
        QVERIFY(writeFile(settingsFolder + QLatin1Char('/') + leftover, "firstRun=true\n"));
    int turn = -1;
    if (turnHeld) {
        turn = ::open(QFile::encodeName(settingsFolder).constData(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(turn >= 0);
        QVERIFY(::flock(turn, LOCK_EX) == 0);
    }
    QProcess process;
    process.start(QStringLiteral(CORVANE_SUITE_PATH), {QStringLiteral("-h")});
    const bool ended = process.waitForFinished(60000);
    if (turn >= 0)
        ::close(turn);
    QVERIFY(ended);
    QCOMPARE(process.exitCode(), 0);
    const QString told = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(told.contains(QLatin1String("Leftovers of settings writes")), !leftover.isEmpty());
    if (!leftover.isEmpty())
        QVERIFY(QFileInfo::exists(settingsFolder + QLatin1Char('/') + leftover));
}

QTEST_GUILESS_MAIN(tst_CorvaneSuite)
#include "tst_corvanesuite.moc"
