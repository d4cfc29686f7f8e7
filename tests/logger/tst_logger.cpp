/*
 * Checks the text Logger makes for parameter replies and the files it keeps. A Logger built
 * without a kind only formats lines for the screen, while one built with a kind also creates a
 * file in "logs" and writes to it. Each test runs in its own temporary working directory with a
 * fresh Corvane, both set up by init() and dropped by cleanup(), so no log file carries over from
 * one test to the next.
 */
#include "corvane.h"
#include "logger.h"
#include "parameter.h"

#include <QtTest>

#include <memory>

class tst_Logger : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void replyLine_data();
    void replyLine();
    void nameField();
    void valueText();
    void fileNamesAndFolder_data();
    void fileNamesAndFolder();
    void fileLines();
    void screenLoggerWritesNothing();
    void sameSecondLogsKeptApart();
    void unopenableLogReportedOnce();

private:
    // Owns the directory that the test works in; resetting it deletes the directory with the logs
    // inside.
    std::unique_ptr<QTemporaryDir> dir;
    QString previousDir;
    // Loggers get this as a plain pointer, so each test lets its loggers go out of scope before
    // cleanup() resets it.
    std::unique_ptr<Corvane> device;
};

void tst_Logger::init()
{
    // The test log lives in "logs" below the working directory.
    dir.reset(new QTemporaryDir);
    previousDir = QDir::currentPath();
    QDir::setCurrent(dir->path());
    device.reset(new Corvane);
}

void tst_Logger::cleanup()
{
    // Leave the temporary directory before it is deleted, since some systems refuse to remove the
    // current directory.
    QDir::setCurrent(previousDir);
    device.reset();
    dir.reset();
}

void tst_Logger::replyLine_data()
{
    QTest::addColumn<bool>("first");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("prefix");

    QTest::newRow("first of a read") << true << true << "\nRead Res:\n";
    QTest::newRow("first of a write") << true << false << "\nWrite Res:\n";
    QTest::newRow("later line") << false << true << "";
}

void tst_Logger::replyLine()
{
    QFETCH(bool, first);
    QFETCH(bool, read);
    QFETCH(QString, prefix);
    device->getParameter(104)->setRawValue(512); // 12.5
    Logger screen(nullptr, device.get());
    const QString line = screen.replyLine(104, first, read);
    // The {12} is a repeat count for the space before it: the name has 23 characters and is padded
    // to 35. The prefix is escaped so that it matches literally.
    const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(prefix)
            + "\\d\\d:\\d\\d:\\d\\d  - Addr: 104 - Overload Foldback Start {12} - Value: 12\\.5"));
    QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
}

void tst_Logger::nameField()
{
    Logger screen(nullptr, device.get());
    // This message is 36 characters long, so padding to 35 adds nothing and must not cut it
    // either.
    QCOMPARE(screen.nameText(9999), QString("Could Not Find Variable: Addr - 9999").leftJustified(35));
    Parameter *p = device->getParameter(104);
    // Lengths around the field width of 35: 34 characters get one space, 35 get none, and 40 stay
    // whole.
    p->setName(QString(34, 'a'));
    QCOMPARE(screen.nameText(104), QString(34, 'a') + " ");
    p->setName(QString(35, 'b'));
    QCOMPARE(screen.nameText(104), QString(35, 'b'));
    p->setName(QString(40, 'c'));
    QCOMPARE(screen.nameText(104), QString(40, 'c'));
    QCOMPARE(screen.valueText(9999), QString());
}

void tst_Logger::valueText()
{
    Logger screen(nullptr, device.get());
    device->getParameter(300)->setRawValue(65535);
    // The expected text comes from the parameter's own value with six significant digits, so the
    // test does not depend on the scale of register 300.
    QCOMPARE(screen.valueText(300), QString::number(device->getParameter(300)->getValue(), 'g', 6));
    // Access codes never appear in the clear.
    for (int code : {62, 498, 509}) {
        device->getParameter(code)->setRawValue(4321);
        QCOMPARE(screen.valueText(code), QString("****"));
        // The time in the line has colons between its digit pairs, so it can never produce "4321"
        // by chance.
        QVERIFY(!screen.replyLine(code, false, true).contains("4321"));
    }
}

void tst_Logger::fileNamesAndFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("static") << "static" << " Static.txt";
    QTest::newRow("dynamic") << "dynamic" << " Dynamic.txt";
    // The kind is matched with its case: "Static" is not "static" and gets the dynamic name.
    QTest::newRow("capital Static") << "Static" << " Dynamic.txt";
}

void tst_Logger::fileNamesAndFolder()
{
    QFETCH(QString, kind);
    QFETCH(QString, suffix);
    // The folder must be absent here, or the check after the constructor would not prove that
    // Logger made it.
    QVERIFY(!QDir("logs").exists());
    const QDateTime before = QDateTime::currentDateTime();
    Logger log(nullptr, kind, device.get());
    QVERIFY(QDir("logs").exists());
    const QFileInfo file(log.filePath());
    QCOMPARE(file.absolutePath(), QDir("logs").absolutePath());
    QVERIFY(file.exists());
    const QRegularExpression name(QRegularExpression::anchoredPattern(
        "\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d" + QRegularExpression::escape(suffix)));
    QVERIFY2(name.match(file.fileName()).hasMatch(), qPrintable(file.fileName()));
    // Only month and day are compared, as the seconds may move on between the two clock readings.
    QVERIFY(file.fileName().startsWith(before.toString("MM-dd")));
}

void tst_Logger::fileLines()
{
    QString path;
    {
        device->getParameter(104)->setRawValue(512);
        device->getParameter(509)->setRawValue(4321);
        Logger log(nullptr, "static", device.get());
        // The path is kept because the Logger is destroyed at the end of this block, which
        // finishes the file before it is read back.
        path = log.filePath();
        log.logReply(104, true, true);
        log.logReply(509, false, true);
        log.logReply(104, true, false);
        log.writeLine("Status text");
        log.writeLine("two\nlines");
        log.writeLine("End of Test");
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    const QString stamp = "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d ";
    // Each entry is a pattern, not plain text, hence the escaped dots and asterisks. The empty
    // first entry comes from the line end that starts "\nRead Res:\n", and the empty last one from
    // the line end after "End of Test".
    const QStringList expected = {
        "",
        "Read Res:",
        stamp + "Addr: 104: Overload Foldback Start {12} - Value: 12\\.5",
        stamp + "Addr: 509: Parameter Access Code {14} - Value: \\*\\*\\*\\*",
        "",
        "Write Res:",
        stamp + "Addr: 104: Overload Foldback Start {12} - Value: 12\\.5",
        "Status text",
        // A text that holds a line end anywhere gets none added.
        "two",
        "linesEnd of Test",
        "",
    };
    // Checked first so that the loop can index both lists by the same i.
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i) {
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(expected.at(i)))
                     .match(lines.at(i)).hasMatch(),
                 qPrintable(QString("line %1: %2").arg(i).arg(lines.at(i))));
    }
}

void tst_Logger::screenLoggerWritesNothing()
{
    Logger screen(nullptr, device.get());
    screen.writeLine("ignored");
    screen.logReply(104, true, true);
    // Without a kind there is no file, so neither call above may create the folder.
    QVERIFY(screen.filePath().isEmpty());
    QVERIFY(!QDir("logs").exists());
}

void tst_Logger::sameSecondLogsKeptApart()
{
    // Three logs of one kind in a row: most often within one second, so they share a stamp.
    QStringList paths;
    {
        Logger a(nullptr, "dynamic", device.get());
        Logger b(nullptr, "dynamic", device.get());
        Logger c(nullptr, "dynamic", device.get());
        a.writeLine("first");
        b.writeLine("second");
        c.writeLine("third");
        paths << a.filePath() << b.filePath() << c.filePath();
        // All three are open at once, so a later log cannot simply take over the file of an
        // earlier one.
        QVERIFY(a.isOpen() && b.isOpen() && c.isOpen());
    }
    QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), 3);
    const QStringList texts = {"first\n", "second\n", "third\n"};
    for (int i = 0; i < 3; ++i) {
        QFile f(paths.at(i));
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        QCOMPARE(QString::fromUtf8(f.readAll()), texts.at(i));
    }
    // The stamp "MM-dd hh-mm-ss" is 14 characters long. If the clock moved on between the first
    // two logs, their stamps differ and the " (2)" check is skipped.
    const QString stampOf0 = QFileInfo(paths.at(0)).fileName().left(14);
    if (QFileInfo(paths.at(1)).fileName().startsWith(stampOf0))
        QCOMPARE(QFileInfo(paths.at(1)).fileName(), stampOf0 + " (2) Dynamic.txt");
}

namespace {
// A Qt message handler is a plain function without state of its own, so the count has to live
// outside it.
int loggerWarnings = 0;
void countWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Other messages are neither counted nor passed on while this handler is installed.
    if (type == QtWarningMsg && text.startsWith("Test log "))
        ++loggerWarnings;
}
} // namespace

void tst_Logger::unopenableLogReportedOnce()
{
    // A file where the folder should be: neither the folder nor the log can be made.
    QFile blocker("logs");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    loggerWarnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countWarnings);
    {
        Logger log(nullptr, "static", device.get());
        QVERIFY(!log.isOpen());
        log.writeLine("lost");
        log.logReply(104, true, true);
        log.writeLine("End of Test");
    }
    // The old handler goes back before the count is checked, so a failed comparison cannot leave
    // the counting one in place.
    qInstallMessageHandler(previous);
    // Three writes follow the failed open, yet only one warning may appear in all.
    QCOMPARE(loggerWarnings, 1);
    QVERIFY(QFileInfo("logs").isFile());
}

QTEST_GUILESS_MAIN(tst_Logger)
#include "tst_logger.moc"
