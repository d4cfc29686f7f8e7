#include "controllersim.h"
#include "programrun.h"
#include "simunit.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The program's window-less run on a controller slow to answer, or on a slow line: every reply
// a late send still gets arrives while a later request waits for its own. Judged by what the
// program prints and what the simulated controller holds afterwards.
class tst_WindowlessSlowUnit : public QObject
{
    Q_OBJECT

private slots:
    void lateRepliesAnswerTheirOwnRequest_data();
    void lateRepliesAnswerTheirOwnRequest();
};

void tst_WindowlessSlowUnit::lateRepliesAnswerTheirOwnRequest_data()
{
    QTest::addColumn<int>("replyMs");
    QTest::addColumn<int>("lateMs");
    // The registers the controller is slow over; empty: every request.
    QTest::addColumn<QList<int>>("slowOver");
    QTest::addColumn<int>("lineBits");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exitCode");
    // What the controller holds at 229 afterwards.
    QTest::addColumn<int>("held");
    // Settings lines besides the reply time, and what standard error must then say.
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QStringList>("told");

    const QStringList write30{"-i", "-a", "229", "-w", "30"};
    const QStringList read229{"-i", "-a", "229", "-r"};
    // The default reply time of 100 ms: a reply after 190 ms answers a resend's window and the
    // resend's own reply is still to come; after 250 ms those of two resends are.
    QTest::newRow("reads of 511 late") << 0 << 190 << QList<int>{511} << 0 << write30
                                       << "Write success\n" << 0 << 30 * 256
        << QString() << QStringList();
    QTest::newRow("reads of 511, two sends outstanding")
        << 0 << 250 << QList<int>{511} << 0 << write30 << "Write success\n" << 0 << 30 * 256
        << QString() << QStringList();
    // Where every one of the runs' twenty messages is late, twice the reply time and twice as
    // late: the same sends outstanding, with the margin a busy machine needs before the last
    // resend's window closes.
    QTest::newRow("every reply late") << 200 << 380 << QList<int>{} << 0 << write30
                                      << "Write success\n" << 0 << 30 * 256
        << QString() << QStringList();
    QTest::newRow("every reply late, two sends outstanding")
        << 200 << 500 << QList<int>{} << 0 << read229 << "25\n" << 0 << 25 * 256
        << QString() << QStringList();
    // 125 registers take 266 ms at 9600 bit/s: with the default reply time no full read can
    // end, and the run says so; with a reply time that lets them through it writes.
    QTest::newRow("9600 bit/s line") << 0 << 0 << QList<int>{} << 9600 << write30
                                     << "Fail with error: '" << -1 << 25 * 256
        << QString() << QStringList();
    QTest::newRow("9600 bit/s line, reply time for it")
        << 400 << 0 << QList<int>{} << 9600 << write30 << "Write success\n" << 0 << 30 * 256
        << QString() << QStringList();
    // Every speed starts its replies on its own least time-out, whoever names the speed: the
    // option, or the settings without a time-out; a time-out below it is raised and told.
    const QStringList at9600 = write30 + QStringList{"-b", "9600"};
    QTest::newRow("9600 bit/s line, -b 9600")
        << 0 << 0 << QList<int>{} << 9600 << at9600 << "Write success\n" << 0 << 30 * 256
        << QString() << QStringList();
    QTest::newRow("9600 bit/s line, commBaudrate=9600")
        << 0 << 0 << QList<int>{} << 9600 << write30 << "Write success\n" << 0 << 30 * 256
        << "commBaudrate=9600\n" << QStringList();
    QTest::newRow("19200 bit/s line, -b 19200")
        << 0 << 0 << QList<int>{} << 19200 << read229 + QStringList{"-b", "19200"} << "25\n"
        << 0 << 25 * 256
        << QString() << QStringList();
    QTest::newRow("9600 bit/s line, -b 9600, commTimeout=100")
        << 100 << 0 << QList<int>{} << 9600 << at9600 << "Write success\n" << 0 << 30 * 256
        << QString()
        << QStringList{"The setting commTimeout=100 in ",
                       " is outside the 540 to 60000 ms File, Preferences allows at 9600 bit/s: "
                       "540 ms is used instead"};
    // The settings' speed and the option's the same: the time-out it raises told once.
    QTest::newRow("9600 bit/s line, -b 9600, commBaudrate=9600, commTimeout=100")
        << 100 << 0 << QList<int>{} << 9600 << at9600 << "Write success\n" << 0 << 30 * 256
        << "commBaudrate=9600\n"
        << QStringList{"The setting commTimeout=100 in ",
                       " is outside the 540 to 60000 ms File, Preferences allows at 9600 bit/s: "
                       "540 ms is used instead"};
}

void tst_WindowlessSlowUnit::lateRepliesAnswerTheirOwnRequest()
{
    QFETCH(int, replyMs);
    QFETCH(int, lateMs);
    QFETCH(QList<int>, slowOver);
    QFETCH(int, lineBits);
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(int, exitCode);
    QFETCH(int, held);
    QFETCH(QString, settings);
    QFETCH(QStringList, told);

    ControllerSim sim;
    QVERIFY(sim.start());
    QVERIFY(holdSupportedUnit(sim));
    QVERIFY(sim.setRegister(229, 25 * 256));
    QVERIFY(sim.setRegister(70, 64));
    if (lateMs > 0)
        QVERIFY(sim.setLate(lateMs, slowOver));
    if (lineBits > 0)
        QVERIFY(sim.setLineSpeed(lineBits));

    QTemporaryDir work;
    QVERIFY(work.isValid());
    QByteArray text = "[General]\nfirstRun=false\n" + settings.toUtf8();
    if (replyMs > 0)
        text += "commTimeout=" + QByteArray::number(replyMs) + "\n";
    QVERIFY(writeRunSettings(work.path(), text));

    QProcess process;
    process.setWorkingDirectory(work.path());
    // Two full reads and the command, each request of them answered late: far within this.
    QVERIFY2(runWithPort(process, sim.portPath(), arguments + QStringList{"-s", sim.portPath()},
                         240000),
             "the run to end");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString printed = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(printed.startsWith(output), qPrintable(runTold(printed, errors)));
    for (const QString& words : told)
        QVERIFY2(errors.contains(words), qPrintable(errors));
    // Told once.
    if (!told.isEmpty())
        QCOMPARE(errors.count(told.first()), 1);
    if (output.endsWith(QLatin1Char('\n')))
        QCOMPARE(printed, output);
    QCOMPARE(runExitCode(process), exitCode);
    QCOMPARE(int(sim.registerValue(229)), held);
    // A run that fails writes nothing.
    if (exitCode != 0) {
        for (const QByteArray& request : sim.requests())
            QCOMPARE(request.at(1), char(3));
    }
}

QTEST_GUILESS_MAIN(tst_WindowlessSlowUnit)
#include "tst_windowlessslowunit.moc"
