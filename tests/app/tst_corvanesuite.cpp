#include "mainwindowprobe.h"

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
};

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

QTEST_GUILESS_MAIN(tst_CorvaneSuite)
#include "tst_corvanesuite.moc"
