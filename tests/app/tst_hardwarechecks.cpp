#include "mainwindow.h"

#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "exchangewait.h"
#include "filesizelimit.h"
#include "hardwarerepairer.h"
#include "hardwaresettings.h"
#include "mainwindowprobe.h"
#include "formula.h"
#include "parameter.h"
#include "simwindow.h"
#include "uiseamscript.h"
#include "v6identity.h"

#include <QAction>
#include <QCryptographicHash>
#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QtTest>

using Probe = MainWindowProbe;
using Registers = QList<QPair<int, int>>;
Q_DECLARE_METATYPE(Registers)

// The window's verdict on each controller it reads, against the simulated controller: accepted,
// repaired or turned away, and factory mode, in which every controller is accepted.
class tst_HardwareChecks : public QObject
{
    Q_OBJECT

private slots:
    // In two parts, the units read in full by the first identity check and those of the
    // second, so that each runs within a loaded machine's time limit.
    void verdicts_data() { verdictRows(false); }
    void verdicts() { checkVerdict(); }
    void v6Verdicts_data() { verdictRows(true); }
    void v6Verdicts() { checkVerdict(); }
    void rejectionReportsTheController_data();
    void rejectionReportsTheController();
    void repairs_data();
    void repairs();
    void replugBeforeReadBackWritesNothing();
    void portChangeDropsQueuedRepairs();
    void swapRepairSurvivesDisconnect();
    void serialKeptUntilItsWriteIsConfirmed_data();
    void serialKeptUntilItsWriteIsConfirmed();
    void twinUnitsGetNeitherSerial();
    void serialNotKeptIsShown();
    void mirtholtLimitsStayWithMirtholtUnits();
    void otherUnitGetsItsOwnRestoreValues_data();
    void otherUnitGetsItsOwnRestoreValues();
    void writeFixedIdentityOnlyWhenAsked();
    void ratingNotTakenAsksForHandChange();
    void factoryPassword_data();
    void factoryPassword();
    void leavingFactoryMode();
    void factoryPasswordAsWritten_data();
    void factoryPasswordAsWritten();
    void factoryModeAcceptsEveryController_data();
    void factoryModeAcceptsEveryController();

private:
    static void verdictRows(bool v6);
    static void checkVerdict();
};

namespace {

constexpr int accessCode = 0x2B6D;
constexpr int v6Hardware = 8 << 8 | 1; // a Corvane V6
constexpr int v6Serial = 1234;
constexpr int gainBlue = 320;
constexpr int gainGreen = -48;

// A V6 unit whose copies agree, with the signature given (the right one by default).
Registers v6Unit(int firmware, int signature, int serial = v6Serial)
{
    return {{256, firmware}, {14, gainBlue},   {16, gainGreen}, {1881, v6Hardware},
            {2016, v6Hardware}, {2023, v6Hardware}, {2017, serial}, {2024, serial},
            {2018, signature}, {2025, signature}};
}

int goodSignature(int serial = v6Serial)
{
    return V6Identity::signature(gainBlue, gainGreen, v6Hardware, serial, HardwareSettings());
}

// The register written by each write request, in order.
QList<int> writtenRegisters(const QList<QByteArray>& requests)
{
    QList<int> registers;
    for (const QByteArray& r : requests) {
        if (r.size() > 3 && r.at(1) == char(0x10))
            registers << (quint8(r.at(2)) << 8 | quint8(r.at(3)));
    }
    return registers;
}

// The registers written, each write the engine told it sent once more taken out, matched
// against those expected.
QList<int> writtenOnce(SimWindow& b, const QList<int>& expected)
{
    return withoutToldRepeats(writtenRegisters(b.sim.requests()), expected,
                              writtenRegisters(b.repeats->on(b.sim)));
}

// The read-back of 237 after the swap repair's write, and the repair's write of the serial
// number to 238, as the tests refuse them.
const QByteArray readBack237 = QByteArray::fromHex("010300ED0001");
const QByteArray serialTo238 = QByteArray::fromHex("011000EE000102044C");

// A short reply time keeps the many full reads quick; 100 ms is one a busy machine's simulated
// line still keeps, four tries in a row.
QString replyTime(int ms)
{
    return QStringLiteral("[General]\nfirstRun=false\ncommTimeout=%1\n").arg(ms);
}

} // namespace

void tst_HardwareChecks::verdictRows(bool v6)
{
    QTest::addColumn<Registers>("unit");
    // Empty: accepted without a box.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("messageStart");
    QTest::addColumn<bool>("updateEnabled");

    const QString none;
    const QString vxa = QStringLiteral("Hardware Error v1.8.4beta");
    const QString vxaText = QStringLiteral("Non-compatible VXA controller detected.");
    const int good = goodSignature();
    const int before =
        V6Identity::signature(312, -44, v6Hardware, v6Serial, HardwareSettings());
    const int otherHw =
        V6Identity::signature(gainBlue, gainGreen, v6Hardware + 1, v6Serial, HardwareSettings());

    if (!v6) {
        QTest::newRow("5838") << Registers{{256, 5838}} << none << none << false;
        QTest::newRow("5857") << Registers{{256, 5857}} << none << none << false;
        QTest::newRow("5875") << Registers{{256, 5875}} << none << none << false;
        QTest::newRow("5921 code 2") << Registers{{256, 5921}, {237, 2 << 8}, {238, 100}} << none
                                     << none << false;
        QTest::newRow("5931 code 5") << Registers{{256, 5931}, {237, 5 << 8}} << none << none
                                     << false;
        QTest::newRow("5921 code 15") << Registers{{256, 5921}, {237, 15 << 8}}
                                      << QStringLiteral("Hardware Error")
                                      << QStringLiteral("Unrecognized controller detected.")
                                      << false;
        QTest::newRow("5921 code 21") << Registers{{256, 5921}, {237, 21 << 8}} << vxa << vxaText
                                      << false;
        QTest::newRow("5921 code 0, serial 1708") << Registers{{256, 5921}, {237, 7}, {238, 1708}}
                                                  << vxa << vxaText << false;
        QTest::newRow("5999") << Registers{{256, 5999}} << vxa << vxaText << false;
        QTest::newRow("6000") << Registers{{256, 6000}} << vxa << vxaText << false;
        return;
    }
    QTest::newRow("6001, good identity") << v6Unit(6001, good) << none << none << true;
    QTest::newRow("6023, good identity") << v6Unit(6023, good) << none << none << true;
    QTest::newRow("6023, broken signature") << v6Unit(6023, good ^ 0x0100) << vxa << vxaText
                                            << false;
    QTest::newRow("6023, recalibrated Corvane V6") << v6Unit(6023, before) << none << none
                                                   << true;
    Registers disagreeing = v6Unit(6023, good);
    disagreeing << qMakePair(2016, v6Hardware + 1) << qMakePair(2018, otherHw);
    QTest::newRow("6023, copies disagree, a pair matches") << disagreeing << none << none << true;
    Registers unmatched = disagreeing;
    unmatched << qMakePair(2024, v6Serial + 1) << qMakePair(2025, good ^ 0x0100);
    unmatched << qMakePair(2018, otherHw ^ 0x0100);
    QTest::newRow("6023, copies disagree, nothing matches") << unmatched << vxa << vxaText
                                                            << false;
}

// Accepted controllers are written nothing; a rejected one ends the connection with one box,
// and the port selector is left with no selection.
void tst_HardwareChecks::checkVerdict()
{
    QFETCH(Registers, unit);
    QFETCH(QString, title);
    QFETCH(QString, messageStart);
    QFETCH(bool, updateEnabled);

    SimWindow b(replyTime(100));
    QVERIFY(b.start(unit));
    if (!title.isEmpty())
        b.boxes.expectMessage();
    QVERIFY(b.connect());
    QCOMPARE(writtenRegisters(b.sim.requests()), QList<int>{});

    const MainWindow& w = *b.w;
    QCOMPARE(child<QPushButton>(w, "FWUpdateButton")->isEnabled(), updateEnabled);
    if (title.isEmpty()) {
        QCOMPARE(b.boxes.messages().size(), 0);
        QVERIFY(Probe::firmwareCompatible(w));
        QVERIFY(Probe::isConnected(w));
        QVERIFY(Probe::device(w)->isValidated());
        QCOMPARE(Probe::portSelector(w)->currentText(), b.sim.portPath());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(b.boxes.messages().size(), 1, 30000);
    const UiSeam::MessageRequest& box = b.boxes.messages().first();
    QCOMPARE(box.title, title);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY2(box.text.startsWith(messageStart), qPrintable(box.text));
    QVERIFY(!Probe::firmwareCompatible(w));
    QVERIFY(!Probe::isConnected(w));
    QCOMPARE(Probe::portSelector(w)->currentIndex(), -1);
    QVERIFY(Probe::com(w)->isIdle());
    // A later failure of the same read (the V6 check of 6000) adds no second box.
    b.settle();
    QCOMPARE(b.boxes.messages().size(), 1);
}

void tst_HardwareChecks::rejectionReportsTheController_data()
{
    QTest::addColumn<Registers>("unit");
    QTest::addColumn<QString>("code");
    // A unit read in full on another port first: nothing of it may show in the code.
    QTest::addColumn<Registers>("previous");

    // Turned away by its firmware number, a unit is cut off before the fourth block (453 to
    // 455) is read: the simulator holds that reply back, so that it is never read in time.
    const QString unread = QStringLiteral("---- ---- ---- ---- ---- ---- ---- 4BID");

    const int broken = goodSignature() ^ 0x0100;
    const QString sig = QStringLiteral("%1").arg(broken, 4, 16, QLatin1Char('0')).toUpper();
    QTest::newRow("6023, broken signature")
        << v6Unit(6023, broken) + Registers{{455, 3}, {67, 0x1234}, {453, 0xABCD}, {454, 0x42}}
        << QStringLiteral("D00D 0003 1787 1234 ABCD 0042 0140 FFFFFFD0 D0FF\n"
                          "0801 0801 04D2 %1 0801 04D2 %1 4BID")
               .arg(sig)
        << Registers{};
    QTest::newRow("6000") << Registers{{256, 6000}}
                          << QStringLiteral("D00D ---- 1770 0000 ---- ---- 0000 0000 D0FF\n")
                                 + unread
                          << Registers{};
    QTest::newRow("5921 code 15")
        << Registers{{256, 5921}, {237, 15 << 8}, {14, 320}, {16, -48}, {67, 0x1234}}
        << QStringLiteral("D00D ---- 1721 1234 ---- ---- 0140 FFFFFFD0 D0FF") << Registers{};
    QTest::newRow("6000 after a V6 unit")
        << Registers{{256, 6000}}
        << QStringLiteral("D00D ---- 1770 0000 ---- ---- 0000 0000 D0FF\n") + unread
        << v6Unit(6023, goodSignature()) + Registers{{455, 3}, {453, 0xABCD}, {454, 0x42}};
}

// The text ends with the error code: the controller's firmware, checksums and gains, and on V6
// firmware a second line with its identity registers; a negative gain prints as 32 bits.
void tst_HardwareChecks::rejectionReportsTheController()
{
    QFETCH(Registers, unit);
    QFETCH(QString, code);
    QFETCH(Registers, previous);

    SimWindow b(replyTime(100));
    ControllerSim other;
    if (previous.isEmpty()) {
        QVERIFY(b.start(unit));
    } else {
        QVERIFY(b.start(previous));
        QVERIFY(b.connect());
        QVERIFY(other.start());
        QVERIFY(SimWindow::load(other, unit));
    }
    ControllerSim& rejected = previous.isEmpty() ? b.sim : other;
    if (unit.first().second != 6023)
        QVERIFY(rejected.delayReply(4, 2000));
    b.boxes.expectMessage();
    QVERIFY(b.connect(&rejected));
    QTRY_COMPARE_WITH_TIMEOUT(b.boxes.messages().size(), 1, 30000);
    const QString text = b.boxes.messages().first().text;
    QVERIFY2(text.endsWith(QStringLiteral("\n\nError code: \n") + code), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("support@corvane.example"))
            || text.contains(QStringLiteral("https://corvane.example/downloads")));
    QVERIFY(!Probe::device(*b.w)->isValidated());
}

void tst_HardwareChecks::repairs_data()
{
    QTest::addColumn<Registers>("unit");
    QTest::addColumn<QList<int>>("written");
    QTest::addColumn<Registers>("afterwards");
    QTest::addColumn<QString>("notice");

    const Registers v4 = {{256, 5921}, {237, 2 << 8}, {238, 100}, {0, 60}, {19, 1024}};
    QTest::newRow("swapped identity")
        << v4 + Registers{{237, 1100}, {238, 513}}
        << QList<int>{509, 509, 237, 511, 509, 509, 238, 511}
        << Registers{{237, 513}, {238, 1100}}
        << QStringLiteral("Early release V4 Kelvra detected. \n\nA minor parameter swap has "
                          "been performed to ensure consistency with current units, just click "
                          "OK as all is good and you won't see this message again!\n\nHardware "
                          "Version: 513\nSerial Number:      1100");
    QTest::newRow("rating 96 A on code 2")
        << v4 + Registers{{0, 96}} << QList<int>{509, 509, 0, 511, 509, 509}
        << Registers{{0, 95}}
        << QStringLiteral("The V4 Kelvra connected had an incorrect value for\nParameter 0: "
                          "Controller Output Current Rating\n\nThe value was automatically "
                          "changed from 96A to 95A");
    QTest::newRow("rating 96 A on code 1") << v4 + Registers{{237, 1 << 8}, {0, 96}}
                                           << QList<int>{} << Registers{{0, 96}} << QString();
    QTest::newRow("BMS gain 3.45") << v4 + Registers{{19, 3533}}
                                   << QList<int>{509, 509, 19, 511, 509, 509}
                                   << Registers{{19, 1024}} << QString();
    QTest::newRow("BMS gain 3.399") << v4 + Registers{{19, 3481}} << QList<int>{}
                                    << Registers{{19, 3481}} << QString();
    QTest::newRow("affected V5 serial 1709")
        << v4 + Registers{{237, 7}, {238, 1709}}
        << QList<int>{509, 509, 237, 511, 509, 509}
        << Registers{{237, 1793}} << QString();
}

// Each repair on the wire: the access code first, then the repaired register, the flash save
// (511) and, where the repair is confirmed, the read-back and the notice. The access code in the
// model opens level 3 in the window, which writes the code once more, and the end of the flash
// save locks level 3 again (509 := 0, from the box and from the model).
void tst_HardwareChecks::repairs()
{
    QFETCH(Registers, unit);
    QFETCH(QList<int>, written);
    QFETCH(Registers, afterwards);
    QFETCH(QString, notice);

    SimWindow b(replyTime(100));
    QVERIFY(b.start(unit));
    if (!notice.isEmpty())
        b.boxes.expectMessage();
    QVERIFY(b.connect());
    const QList<QByteArray> requests = b.sim.requests();
    QCOMPARE(writtenOnce(b, written), written);
    for (const auto& r : afterwards)
        QCOMPARE(int(b.sim.registerValue(r.first)), r.second);
    if (!written.isEmpty()) {
        const QByteArray code = QByteArray::fromHex("0110 01FD 0001 02")
                                + QByteArray::fromHex(QByteArray::number(accessCode, 16));
        // Found by function, not by place: a read resent on a busy machine moves the places.
        const auto firstWrite = std::find_if(requests.cbegin(), requests.cend(),
                                             [](const QByteArray& r) { return r.at(1) == 0x10; });
        QVERIFY(firstWrite != requests.cend());
        QVERIFY(firstWrite->startsWith(code));
    }
    if (notice.isEmpty()) {
        QCOMPARE(b.boxes.messages().size(), 0);
    } else {
        QCOMPARE(b.boxes.messages().size(), 1);
        QCOMPARE(b.boxes.messages().first().title, QStringLiteral("Notice"));
        QCOMPARE(b.boxes.messages().first().icon, QMessageBox::Information);
        QCOMPARE(b.boxes.messages().first().text, notice);
    }
    QVERIFY(Probe::firmwareCompatible(*b.w));

    // Once repaired, the next full read finds nothing to do.
    b.sim.clearLog();
    Probe::com(*b.w)->readAll();
    QVERIFY(b.markerAnswered());
    QCOMPARE(writtenRegisters(b.sim.requests()), QList<int>{});
}

// A swap repair whose read-back fails waits for the next store of 237; a unit plugged in
// meanwhile, which holds 513 there, must not get the first unit's serial number.
void tst_HardwareChecks::replugBeforeReadBackWritesNothing()
{
    SimWindow b(replyTime(100));
    QVERIFY(b.start({{256, 5921}, {237, 1100}, {238, 513}, {0, 60}, {19, 1024}}));
    b.boxes.allowMessages();
    QVERIFY(b.sim.refuse(1, 2, readBack237));
    QVERIFY(b.connect());
    QVERIFY(b.sim.requests().contains(ControllerSim::withCrc(readBack237)));
    QVERIFY(b.sim.clearFaults());
    QVERIFY(Probe::repairer(*b.w)->hasPendingReadBack());
    QCOMPARE(int(b.sim.registerValue(238)), 513);

    ControllerSim other;
    QVERIFY(other.start());
    // Another early unit: the same 513 in 238, told apart by its calibration.
    QVERIFY(SimWindow::load(other, {{256, 5921}, {237, 513}, {238, 513}, {0, 60}, {19, 1024},
                                {14, 300}, {16, -40}}));
    QVERIFY(b.connect(&other));
    QCOMPARE(writtenRegisters(other.requests()), QList<int>{});
    QCOMPARE(int(other.registerValue(238)), 513);
}

// Repairs queued for one unit never reach the controller on a port chosen meanwhile.
void tst_HardwareChecks::portChangeDropsQueuedRepairs()
{
    SimWindow b(replyTime(100));
    // Rated 120 A with a BMS gain of 3.5: both are repaired after the first full read.
    QVERIFY(b.start({{256, 5921}, {237, 2 << 8}, {238, 100}, {0, 120}, {19, 3584}}));
    b.boxes.allowMessages();
    CorvaneCom* com = Probe::com(*b.w);
    QSignalSpy fullReads(com, &CorvaneCom::readAllComplete);
    QVERIFY(b.plugIn());
    b.w->controllerConnected();
    QVERIFY(QTest::qWaitFor([&] { return fullReads.count() > 0; }, 15000));
    QVERIFY(!com->isIdle());

    ControllerSim other;
    QVERIFY(other.start());
    QVERIFY(SimWindow::load(other, {{256, 5875}, {237, 2 << 8}, {238, 200}, {0, 120}, {19, 3584}}));
    QVERIFY(b.connect(&other));
    QVERIFY(b.markerAnswered());
    // The only write is the window's own: level 3, left open by the first unit's repairs, is
    // locked at the end of this unit's full read (509 := 0).
    const QByteArray lock = ControllerSim::withCrc(QByteArray::fromHex("011001FD0001020000"));
    for (const QByteArray& r : other.requests()) {
        if (r.at(1) == char(0x10))
            QCOMPARE(r.toHex(), lock.toHex());
    }
    QCOMPARE(int(other.registerValue(19)), 3584);
    QCOMPARE(int(other.registerValue(0)), 120);
    QCOMPARE(int(other.registerValue(509)), 0);
}

namespace {

const Registers swappedV4 = {{256, 5921}, {237, 1100}, {238, 513}, {0, 60},
                             {19, 1024},  {14, 321},   {16, -47}};

QString swapNoticeText()
{
    return QStringLiteral("Early release V4 Kelvra detected. \n\nA minor parameter swap has "
                          "been performed to ensure consistency with current units, just click "
                          "OK as all is good and you won't see this message again!\n\nHardware "
                          "Version: 513\nSerial Number:      1100");
}

QStringList serialsToRestore(const QString& settingsPath)
{
    QSettings settings(settingsPath, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("hardware"));
    settings.beginGroup(QStringLiteral("serialToRestore"));
    return settings.childKeys();
}

} // namespace

// The read-back of 237 fails and the unit drops off the line for a moment: when it answers
// again, its serial number still goes to 238.
void tst_HardwareChecks::swapRepairSurvivesDisconnect()
{
    SimWindow b(replyTime(100));
    QVERIFY(b.start(swappedV4));
    b.boxes.allowMessages();
    QVERIFY(b.sim.refuse(1, 2, readBack237));
    QVERIFY(b.connect());
    QVERIFY(b.sim.requests().contains(ControllerSim::withCrc(readBack237)));
    QVERIFY(b.sim.clearFaults());
    QCOMPARE(int(b.sim.registerValue(237)), 513);
    QCOMPARE(int(b.sim.registerValue(238)), 513);

    b.w->controllerDisconnected();
    QVERIFY(b.connect());
    QVERIFY(b.markerAnswered());
    QCOMPARE(int(b.sim.registerValue(238)), 1100);
    QVERIFY(b.boxes.messageTexts().contains(swapNoticeText()));
    QVERIFY(serialsToRestore(b.work.settingsPath()).isEmpty());
}

// The notice comes only once 238 holds the serial number; until then the number is kept, also
// in the preferences file for a program that is closed in between.
void tst_HardwareChecks::serialKeptUntilItsWriteIsConfirmed_data()
{
    QTest::addColumn<QByteArray>("refused");
    // Refused from its nth asking on.
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("held");
    // After the read-back of 237: the lock of level 3 (509 twice), then 238 and its flash save,
    // the second of the repairs.
    QTest::newRow("238 refused") << serialTo238 << 1 << 513;
    QTest::newRow("flash save after 238 refused") << QByteArray::fromHex("011001FF0001027FFF")
                                                  << 2 << 1100;
}

void tst_HardwareChecks::serialKeptUntilItsWriteIsConfirmed()
{
    QFETCH(QByteArray, refused);
    QFETCH(int, nth);
    QFETCH(int, held);
    SimWindow b(replyTime(100));
    QVERIFY(b.start(swappedV4));
    b.boxes.allowMessages();
    QVERIFY(b.sim.refuse(nth, 4, refused));
    QVERIFY(b.connect());
    QVERIFY(b.markerAnswered());
    QVERIFY(b.sim.clearFaults());
    QCOMPARE(int(b.sim.registerValue(237)), 513);
    QCOMPARE(int(b.sim.registerValue(238)), held);
    QVERIFY2(!b.boxes.messageTexts().contains(swapNoticeText()),
             qPrintable(b.boxes.messageTitles().join(QLatin1Char(','))));
    QCOMPARE(serialsToRestore(b.work.settingsPath()).size(), 1);

    // The program is closed and started again; the same unit is connected.
    b.w.reset();
    b.boxes.clear();
    b.w.reset(new MainWindow);
    startAsProgram(*b.w);
    b.sim.clearLog();
    QVERIFY(b.connect());
    QVERIFY(b.markerAnswered());
    QCOMPARE(int(b.sim.registerValue(238)), 1100);
    // Written again and saved, whatever 238 showed.
    QVERIFY(writtenRegisters(b.sim.requests()).contains(238));
    QTRY_COMPARE_WITH_TIMEOUT(b.boxes.messageTexts(), QStringList{swapNoticeText()}, 30000);
    QVERIFY(serialsToRestore(b.work.settingsPath()).isEmpty());
}

// Two early units alike but for their serial numbers, the first one's 238 write refused: the
// second gets neither number, and the notice names both, for a technician to decide.
void tst_HardwareChecks::twinUnitsGetNeitherSerial()
{
    SimWindow b(replyTime(100));
    QVERIFY(b.start(swappedV4));
    b.boxes.allowMessages();
    QVERIFY(b.sim.refuse(1, 4, serialTo238));
    QVERIFY(b.connect());
    QCOMPARE(int(b.sim.registerValue(238)), 513);

    ControllerSim twin;
    QVERIFY(twin.start());
    QVERIFY(SimWindow::load(twin, swappedV4 + Registers{{237, 1200}}));
    QVERIFY(b.connect(&twin));
    QVERIFY(b.markerAnswered());
    QCOMPARE(int(twin.registerValue(237)), 513);
    QCOMPARE(int(twin.registerValue(238)), 513);
    QVERIFY(!writtenRegisters(twin.requests()).contains(238));
    QStringList notices;
    QTRY_VERIFY_WITH_TIMEOUT(
        (notices = b.boxes.messageTexts().filter(QStringLiteral("waiting"))).size() == 1, 30000);
    const HardwareSettings settings;
    QVERIFY2(notices.first().contains(QStringLiteral("Serial Numbers waiting: 1100, 1200")),
             qPrintable(notices.first()));
    QVERIFY(notices.first().contains(settings.supportEmail));
    QVERIFY(notices.first().contains(settings.supportPhone));
    QVERIFY(!b.boxes.messageTexts().contains(swapNoticeText()));
    QCOMPARE(serialsToRestore(b.work.settingsPath()).size(), 2);
}

// The settings file cannot take the serial number taken out of 237 (the disk is full): the
// user is told the number, and the file keeps what it held.
void tst_HardwareChecks::serialNotKeptIsShown()
{
    // Larger than the serial port's lock file, which the limit must leave room for.
    SimWindow b(replyTime(100) + QStringLiteral("notes=") + QString(2000, 'n') + "\n");
    QVERIFY(b.start(swappedV4));
    b.boxes.allowMessages();
    QFile file(b.work.settingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    {
        FileSizeLimit limit(before.size() + 1);
        QVERIFY(limit.active);
        QVERIFY(b.connect());
        QTRY_VERIFY_WITH_TIMEOUT(
            !b.boxes.messageTexts().filter(QStringLiteral("could not be saved")).isEmpty(),
            10000);
    }
    const QString notice =
        b.boxes.messageTexts().filter(QStringLiteral("could not be saved")).first();
    QVERIFY2(notice.contains(QStringLiteral("Serial Number: 1100")), qPrintable(notice));
    QVERIFY(notice.contains(QFileInfo(b.work.settingsPath()).absoluteFilePath()));
    // And why: the limit stopped the write.
    QVERIFY2(notice.contains(QStringLiteral("file-size limit")), qPrintable(notice));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

// The 90 V limits of a Mirtholt unit go with it: the next unit has the dictionary's limits.
void tst_HardwareChecks::mirtholtLimitsStayWithMirtholtUnits()
{
    SimWindow b(replyTime(100));
    QVERIFY(b.start({{256, 5931}, {237, 5 << 8}}));
    Corvane* device = Probe::device(*b.w);
    QMap<int, QString> dictionary;
    for (const int a : {147, 148, 149, 150, 194, 195})
        dictionary.insert(a, device->getParameter(a)->getMaxString());
    const double kelvraLimit = device->getParameter(147)->getMaxFormula()->value();
    QVERIFY(b.connect());
    QCOMPARE(device->getParameter(147)->getMaxString(), QStringLiteral("90"));

    ControllerSim other;
    QVERIFY(other.start());
    QVERIFY(SimWindow::load(other, {{256, 5921}, {237, 2 << 8}, {238, 100}, {19, 1024}}));
    QVERIFY(b.connect(&other));
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        QCOMPARE(device->getParameter(it.key())->getMaxString(), it.value());
    Parameter* overVoltage = device->getParameter(147);
    overVoltage->setValue(kelvraLimit + 20);
    QCOMPARE(overVoltage->getValue(), kelvraLimit);
}

void tst_HardwareChecks::otherUnitGetsItsOwnRestoreValues_data()
{
    QTest::addColumn<Registers>("first");
    QTest::addColumn<Registers>("second");
    // The second unit's first full read fails in its third block (registers 250 to 374).
    QTest::addColumn<bool>("halfRead");

    const Registers v4 = {{256, 5921}, {237, 2 << 8}, {238, 100}, {229, 25 * 256}, {254, 11}};
    const Registers otherV4 = {{256, 5921}, {237, 2 << 8}, {238, 200}, {229, 30 * 256},
                               {254, 22}};
    const Registers v6 = v6Unit(6023, goodSignature()) + Registers{{229, 25 * 256}, {254, 11}};
    const Registers otherV6 =
        v6Unit(6023, goodSignature(4321), 4321) + Registers{{229, 30 * 256}, {254, 22}};
    QTest::newRow("V4 serial") << v4 << otherV4 << false;
    QTest::newRow("V6 serial") << v6 << otherV6 << false;
    QTest::newRow("V4 serial, first read fails half-way") << v4 << otherV4 << true;
}

// Restore puts back what the unit on the line held when first read in full, not another
// unit's values, nor a mixture of two units from a read that failed half-way.
void tst_HardwareChecks::otherUnitGetsItsOwnRestoreValues()
{
    QFETCH(Registers, first);
    QFETCH(Registers, second);
    QFETCH(bool, halfRead);

    SimWindow b(replyTime(100));
    QVERIFY(b.start(first));
    QVERIFY(b.connect());
    ControllerSim other;
    QVERIFY(other.start());
    QVERIFY(SimWindow::load(other, second));
    if (halfRead) {
        b.boxes.allowMessages();
        QVERIFY(other.exceptionReply(3, 2));
    }
    QVERIFY(b.connect(&other));
    Corvane* device = Probe::device(*b.w);
    if (halfRead) {
        QSignalSpy fullReads(Probe::com(*b.w), &CorvaneCom::readAllComplete);
        Probe::com(*b.w)->readAll();
        QVERIFY(waitOnExchangeFor(fullReads, Probe::com(*b.w), &other, QStringLiteral("the full read of the other unit")));
        QVERIFY(device->isValidated());
    }

    int value = 0;
    QVERIFY(device->getFirstReadValue(254, value));
    QCOMPARE(value, 22);
    device->getParameter(229)->setRawValue(40 * 256);
    device->getParameter(254)->setRawValue(33);
    child<QPushButton>(*b.w, "restore")->click();
    QCOMPARE(device->getParameter(229)->getRawValue(), 30 * 256);
    QCOMPARE(device->getParameter(254)->getRawValue(), 22);
    if (second.first().second < 6000)
        QCOMPARE(device->getParameter(238)->getRawValue(), 200);
}

void tst_HardwareChecks::writeFixedIdentityOnlyWhenAsked()
{
    // The copies of the hardware version agree, the backup serial differs, and the signature
    // of 1881 and 2017 is the first stored copy.
    Registers unit = v6Unit(6023, goodSignature());
    unit << qMakePair(2024, v6Serial + 7) << qMakePair(2025, 0x1111);
    SimWindow b(replyTime(100));
    QVERIFY(b.start(unit));
    QVERIFY(b.connect());
    QCOMPARE(b.boxes.messages().size(), 0);
    QVERIFY(child<QPushButton>(*b.w, "FWUpdateButton")->isEnabled());
    QCOMPARE(writtenRegisters(b.sim.requests()), QList<int>{});

    b.sim.clearLog();
    QVERIFY(b.w->verifyV6HWParams(true));
    QVERIFY(b.markerAnswered());
    // No 509: the hardware version stays; 2018 already holds the signature.
    QCOMPARE(writtenRegisters(b.sim.requests()), (QList<int>{2024, 2025, 511}));
    QCOMPARE(int(b.sim.registerValue(2024)), v6Serial);
    QCOMPARE(int(b.sim.registerValue(2025)), goodSignature());
    QVERIFY(b.w->verifyV6HWParams());
}

// A rating that does not read back as 95 A asks the user to change it by hand, in rich text
// with the link to the instructions. The model clamps the 96 read back to its own limit of 95;
// the notice goes by what the controller reported.
void tst_HardwareChecks::ratingNotTakenAsksForHandChange()
{
    SimWindow b(replyTime(100));
    QVERIFY(b.start({{256, 5921}, {237, 2 << 8}, {238, 100}, {0, 96}, {19, 1024}}));
    b.boxes.allowMessages();
    // The rating write, 95 A, which the controller refuses.
    QVERIFY(b.sim.refuse(1, 4, QByteArray::fromHex("01100000000102005F")));
    QVERIFY(b.connect());
    QVERIFY(b.sim.clearFaults());
    QCOMPARE(int(b.sim.registerValue(0)), 96);
    QCOMPARE(b.boxes.messageTitles(), QStringList{QStringLiteral("Write Fail")});

    // The read-back waits for the next store of register 0.
    Probe::com(*b.w)->readAll();
    QTRY_COMPARE_WITH_TIMEOUT(b.boxes.messages().size(), 2, 30000);
    const UiSeam::MessageRequest& notice = b.boxes.messages().last();
    QCOMPARE(notice.title, QStringLiteral("Notice"));
    QCOMPARE(notice.textFormat, Qt::RichText);
    QVERIFY2(notice.text.startsWith(QStringLiteral(
                 "The V4 Kelvra connected has an incorrect value for<br>Parameter 0: Controller "
                 "Output Current Rating<br><br>To fix this issue, please change the value of "
                 "<br>Parameter 0 from 96A to 95A.<br><br>For instructions on how to do this, "
                 "refer to <a href='https://corvane.example/videos/current-rating'>")),
             qPrintable(notice.text));
}

void tst_HardwareChecks::factoryPassword_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("on");

    QTest::newRow("the password") << "quillfern" << true << true;
    QTest::newRow("upper case") << "Quillfern" << true << false;
    QTest::newRow("leading blank") << " quillfern" << true << false;
    QTest::newRow("trailing blank") << "quillfern " << true << false;
    QTest::newRow("empty") << "" << true << false;
    QTest::newRow("cancelled") << "quillfern" << false << false;
}

// Checking the entry asks for the password; only the exact text turns the mode on and shows
// the Temperature page at index 2, moving the later pages by one.
void tst_HardwareChecks::factoryPassword()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(bool, on);

    SimWindow b(replyTime(100));
    QVERIFY(b.start({{256, 5857}}));
    QVERIFY(b.connect());
    MainWindow& w = *b.w;
    QTabWidget* tabs = child<QTabWidget>(w, "tabWidget");
    QWidget* temperature = Probe::temperatureTab(w);
    // This unit has no temperature sensing: its read took the page away.
    QCOMPARE(tabs->indexOf(temperature), -1);
    const int dashboard = Probe::dashboardTabIndex(w);
    const int devScreen = Probe::devScreenTabIndex(w);
    const int pas = Probe::pasTabIndex(w);
    QWidget* dashboardPage = tabs->widget(dashboard);
    QWidget* devScreenPage = tabs->widget(devScreen);

    QAction* entry = child<QAction>(w, "factory_Mode");
    b.boxes.expectText(typed, accepted);
    entry->trigger();
    QCOMPARE(b.boxes.pendingTexts(), 0);
    const UiSeam::TextRequest& prompt = b.boxes.textRequests().first();
    QCOMPARE(prompt.title, QStringLiteral("Password Required"));
    QCOMPARE(prompt.label, QStringLiteral("Password:"));
    QCOMPARE(prompt.echoMode, QLineEdit::Password);
    QVERIFY(prompt.text.isEmpty());
    QCOMPARE(prompt.parent, &w);

    QCOMPARE(entry->isChecked(), on);
    QCOMPARE(tabs->indexOf(temperature), on ? 2 : -1);
    const int moved = on ? 1 : 0;
    QCOMPARE(Probe::dashboardTabIndex(w), dashboard + moved);
    QCOMPARE(Probe::devScreenTabIndex(w), devScreen + moved);
    QCOMPARE(Probe::pasTabIndex(w), pas + moved);
    if (on) {
        QCOMPARE(tabs->tabText(2), QStringLiteral("Temperature"));
        QCOMPARE(tabs->indexOf(dashboardPage), Probe::dashboardTabIndex(w));
        QCOMPARE(tabs->indexOf(devScreenPage), Probe::devScreenTabIndex(w));
    }
    QCOMPARE(b.boxes.messages().size(), 0);
}

void tst_HardwareChecks::factoryPasswordAsWritten_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<bool>("readable");

    // The salt and the SHA-256 of it followed by "newpassword", as a workshop sets its own.
    const auto digestOf = [](const QString& salt) {
        return QString::fromLatin1(QCryptographicHash::hash((salt + "newpassword").toUtf8(),
                                                            QCryptographicHash::Sha256)
                                       .toHex());
    };
    const auto pair = [&](const QString& salt, const QString& equals = QStringLiteral("="),
                          const QString& end = QString()) {
        return "factoryPasswordSalt" + equals + salt + end + "\nfactoryPasswordDigest" + equals
               + digestOf(salt) + end + "\n";
    };
    QTest::newRow("plain") << pair("5be0c2a7") << true;
    QTest::newRow("not ASCII") << pair("grün-salz") << true;
    QTest::newRow("blanks inside") << pair("salt and pepper") << true;
    QTest::newRow("an equals sign") << pair("a=b") << true;
    QTest::newRow("a comma") << pair("sel,poivre") << false;
    QTest::newRow("a quote") << pair("q\"uote") << false;
    QTest::newRow("markup") << pair("@Invalid()") << false;
    QTest::newRow("a semicolon") << pair("a;b") << false;
    QTest::newRow("a backslash") << pair("back\\slash") << false;
    // Blanks around "=" and at the line's end set the value apart, as the toolkit reads it.
    QTest::newRow("blanks around the equals sign") << pair("5be0c2a7", " = ") << true;
    QTest::newRow("blanks at the line's end") << pair("5be0c2a7", "=", " \t ") << true;
    QTest::newRow("a salt without a digest") << "factoryPasswordSalt=pepper\n" << false;
    QTest::newRow("a digest without a salt")
        << "factoryPasswordDigest=" + digestOf(QString()) + "\n" << false;
    QTest::newRow("an empty salt")
        << "factoryPasswordSalt=\nfactoryPasswordDigest=" + digestOf(QString()) + "\n" << false;
    QTest::newRow("a digest of 63 digits")
        << "factoryPasswordSalt=pepper\nfactoryPasswordDigest=" + QString(63, 'a') + "\n"
        << false;
    QTest::newRow("a digest of 64 characters, not hexadecimal")
        << "factoryPasswordSalt=pepper\nfactoryPasswordDigest="
               + digestOf("pepper").replace(0, 1, "g") + "\n"
        << false;
}

// A password setting of the file's own opens factory mode with its password only; one the
// program cannot read as written is told, in the log and in the box the entry opens, and the
// built-in password opens nothing either.
void tst_HardwareChecks::factoryPasswordAsWritten()
{
    QFETCH(QString, lines);
    QFETCH(bool, readable);

    if (!readable)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^The factory password setting in .*"
                                                "preferences\\.ini could not be read: "));
    SimWindow b(replyTime(100) + "[hardware]\n" + lines);
    QVERIFY(b.start({{256, 5857}}));
    MainWindow& w = *b.w;
    QAction* entry = child<QAction>(w, "factory_Mode");
    for (const QString typed : {"quillfern", "newpassword"}) {
        b.boxes.clear();
        if (readable)
            b.boxes.expectText(typed);
        else
            b.boxes.expectMessage();
        entry->trigger();
        QCOMPARE(b.boxes.pendingTexts() + b.boxes.pendingMessages(), 0);
        QCOMPARE(entry->isChecked(), readable && typed == QLatin1String("newpassword"));
        if (readable) {
            QCOMPARE(b.boxes.messages().size(), 0);
        } else {
            QCOMPARE(b.boxes.textRequests().size(), 0);
            QCOMPARE(b.boxes.messages().size(), 1);
            QCOMPARE(b.boxes.messages().first().title, QStringLiteral("Factory Mode"));
            QVERIFY2(b.boxes.messages().first().text.contains(
                         "The factory password setting in \""
                         + QFileInfo(b.work.settingsPath()).absoluteFilePath()
                         + "\" could not be read: "),
                     qPrintable(b.boxes.messages().first().text));
        }
        if (entry->isChecked())
            entry->trigger();
    }
}

// Unchecking asks nothing; the page goes only with a connected unit that has no sensing.
void tst_HardwareChecks::leavingFactoryMode()
{
    SimWindow b(replyTime(100));
    QVERIFY(b.start({{256, 5857}}));
    MainWindow& w = *b.w;
    QTabWidget* tabs = child<QTabWidget>(w, "tabWidget");
    QWidget* temperature = Probe::temperatureTab(w);
    QAction* entry = child<QAction>(w, "factory_Mode");

    // Not connected: the page stays where it is.
    QCOMPARE(tabs->indexOf(temperature), 2);
    b.boxes.expectText(QStringLiteral("quillfern"));
    entry->trigger();
    QVERIFY(entry->isChecked());
    entry->trigger();
    QVERIFY(!entry->isChecked());
    QCOMPARE(b.boxes.textRequests().size(), 1);
    QCOMPARE(tabs->indexOf(temperature), 2);

    // Connected to a unit without sensing: factory mode kept the page through the read.
    b.boxes.expectText(QStringLiteral("quillfern"));
    entry->trigger();
    QVERIFY(b.connect());
    QCOMPARE(tabs->indexOf(temperature), 2);
    const int dashboard = Probe::dashboardTabIndex(w);
    entry->trigger();
    QVERIFY(!entry->isChecked());
    QCOMPARE(tabs->indexOf(temperature), -1);
    QCOMPARE(Probe::dashboardTabIndex(w), dashboard - 1);
    QCOMPARE(b.boxes.textRequests().size(), 2);
}

void tst_HardwareChecks::factoryModeAcceptsEveryController_data()
{
    QTest::addColumn<Registers>("unit");
    QTest::newRow("6000") << Registers{{256, 6000}};
    QTest::newRow("5921 code 21") << Registers{{256, 5921}, {237, 21 << 8}};
    QTest::newRow("6023, broken signature") << v6Unit(6023, goodSignature() ^ 0x0100);
    QTest::newRow("6023, good identity") << v6Unit(6023, goodSignature());
}

// In factory mode no controller is turned away, and a V6 unit whose identity was not checked
// gets no firmware update.
void tst_HardwareChecks::factoryModeAcceptsEveryController()
{
    QFETCH(Registers, unit);

    SimWindow b(replyTime(100));
    QVERIFY(b.start(unit));
    b.boxes.expectText(QStringLiteral("quillfern"));
    child<QAction>(*b.w, "factory_Mode")->trigger();
    QVERIFY(b.connect());
    QVERIFY(b.markerAnswered());
    QCOMPARE(b.boxes.messages().size(), 0);
    QVERIFY(Probe::firmwareCompatible(*b.w));
    QVERIFY(Probe::isConnected(*b.w));
    QVERIFY(!child<QPushButton>(*b.w, "FWUpdateButton")->isEnabled());
    QCOMPARE(writtenRegisters(b.sim.requests()), QList<int>{});
}

QTEST_MAIN(tst_HardwareChecks)
#include "tst_hardwarechecks.moc"
