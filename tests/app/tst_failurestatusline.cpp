#include "mainwindow.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "mainwindowprobe.h"
#include "parameter.h"
#include "simwindow.h"
#include "uiseamscript.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using Probe = MainWindowProbe;

// The status line once an exchange has failed, on the wire with the simulated controller: it
// names the failure until the next exchange that succeeds, and never reads "Success" or
// "Communicating..." for an exchange that is over and failed.
class tst_FailureStatusLine : public QObject
{
    Q_OBJECT

private slots:
    void endOfFailedExchange_data();
    void endOfFailedExchange();
};

namespace {

enum Failure { FlashRefused, MotorRunning, SilentRead, SilentSave };

} // namespace

void tst_FailureStatusLine::endOfFailedExchange_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("status");

    // The controller answered every request of a save it refused: the line names the refusal
    // as its box does.
    QTest::newRow("flash save refused") << int(FlashRefused) << "Save to Flash Fail"
                                        << "Save to Flash Fail";
    QTest::newRow("flash save refused, motor running")
        << int(MotorRunning) << "Save Error" << "Save Error";
    QTest::newRow("silent during Read Parameters")
        << int(SilentRead) << "Read Fail" << "Communication timeout";
    QTest::newRow("silent during a save") << int(SilentSave) << "Write Fail"
                                          << "Communication timeout";
}

void tst_FailureStatusLine::endOfFailedExchange()
{
    QFETCH(int, failure);
    QFETCH(QString, box);
    QFETCH(QString, status);

    SimWindow s;
    s.boxes.allowMessages();
    QVERIFY(s.start({{256, plainSupportedFirmware}, {229, 25 * 256}}));
    MainWindow& w = *s.w;
    CorvaneCom* com = Probe::com(w);
    Corvane* device = Probe::device(w);
    QLabel* statusLine = Probe::statusLabel(w);
    QVERIFY(s.connect());
    QVERIFY(device->isValidated());

    switch (failure) {
    case FlashRefused:
    case MotorRunning:
        QVERIFY(s.sim.setFlashReadback(0));
        QVERIFY(s.sim.setRegister(477, failure == MotorRunning ? 300 : 0));
        break;
    default:
        QVERIFY(s.sim.setSilent(true));
        break;
    }
    if (failure == SilentRead) {
        child<QPushButton>(w, "readAll")->click();
    } else {
        device->getParameter(229)->setRawValue(30 * 256);
        QVERIFY(device->getModifiedParameters().contains(229));
        QVERIFY(child<QPushButton>(w, "saveParamsBasic")->isEnabled());
        child<QPushButton>(w, "saveParamsBasic")->click();
    }
    QVERIFY(s.waitFor([&] { return s.boxes.messageTitles().contains(box); }, "the box " + box));
    QVERIFY(s.settle());
    QCOMPARE(statusLine->text(), status);

    // The next exchange that succeeds tells its own outcome.
    QVERIFY(s.sim.clearFaults());
    QSignalSpy success(com, &CorvaneCom::comSuccess);
    com->oneRead(229);
    QVERIFY(s.waitFor([&] { return success.count() > 0; }, QStringLiteral("the read's success")));
    QCOMPARE(statusLine->text(), QStringLiteral("Success"));
}

QTEST_MAIN(tst_FailureStatusLine)
#include "tst_failurestatusline.moc"
