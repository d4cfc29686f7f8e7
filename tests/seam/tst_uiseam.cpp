/*
 * Two tests queue answers in a UiSeamScript, call UiSeam as a program would, then check the
 * returned value and the recorded request; the third checks time through a TestClock.
 */
#include "uiseam.h"
#include "uiseamscript.h"

#include <QTest>

// The seam itself: scripted answers arrive in order, the request carries what the program
// asked for, and the real clock is back once the test clock is gone.
class tst_UiSeam : public QObject
{
    Q_OBJECT

private slots:
    void scriptedAnswersInOrder();
    void fileRequestCarriesSuffix();
    void testClockIsInstalledWhileItLives();
};

void tst_UiSeam::scriptedAnswersInOrder()
{
    UiSeamScript script;
    // The two answers differ, so handing them out in the wrong order fails the comparisons below.
    script.expectMessage(QMessageBox::Yes);
    script.expectMessage(QMessageBox::No);
    QCOMPARE(UiSeam::question(nullptr, "First", "one?"), QMessageBox::Yes);
    QCOMPARE(UiSeam::critical(nullptr, "Second", "two"), QMessageBox::No);
    QCOMPARE(script.messageTitles(), QStringList({"First", "Second"}));
    QCOMPARE(script.messages().at(1).icon, QMessageBox::Critical);
    QCOMPARE(script.pendingMessages(), 0);
}

void tst_UiSeam::fileRequestCarriesSuffix()
{
    UiSeamScript script;
    script.expectFile("/tmp/x.xml");
    QCOMPARE(UiSeam::getSaveFileName(nullptr, "Save", "/tmp", "XML (*.xml)", "xml"),
             QString("/tmp/x.xml"));
    QCOMPARE(script.fileRequests().size(), 1);
    QCOMPARE(script.fileRequests().at(0).kind, UiSeam::FileDialogKind::Save);
    // The scripted path already ends in .xml, so only the recorded request shows that the suffix
    // was passed on.
    QCOMPARE(script.fileRequests().at(0).defaultSuffix, QString("xml"));
}

void tst_UiSeam::testClockIsInstalledWhileItLives()
{
    {
        // The inner block destroys the clock before the last check.
        TestClock clock(1000);
        clock.advance(250);
        QCOMPARE(UiSeam::currentMSecsSinceEpoch(), qint64(1250));
    }
    // In milliseconds this is September 2020; a test clock left installed would still give 1250
    // and fail.
    QVERIFY(UiSeam::currentMSecsSinceEpoch() > qint64(1600000000000));
}

QTEST_MAIN(tst_UiSeam)
#include "tst_uiseam.moc"
