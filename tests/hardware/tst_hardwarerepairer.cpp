#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "hardwarecompatibility.h"
#include "hardwarerepairer.h"
#include "hardwaresettings.h"
#include "parameter.h"
#include "toldrepeats.h"
#include "unitaccount.h"
#include "v6identity.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray writeFrame(int address, int value)
{
    QByteArray f = ControllerSim::fromHex("01 10");
    f.append(char(address >> 8)).append(char(address & 0xFF));
    f.append(ControllerSim::fromHex("00 01 02"));
    f.append(char((value >> 8) & 0xFF)).append(char(value & 0xFF));
    return ControllerSim::withCrc(f);
}

// A request as the simulator is told to refuse it: without its CRC.
QByteArray bare(const QByteArray &frame)
{
    return frame.left(frame.size() - 2);
}

QByteArray readFrame(int address, int count = 1)
{
    QByteArray f = ControllerSim::fromHex("01 03");
    f.append(char(address >> 8)).append(char(address & 0xFF));
    f.append(char(0)).append(char(count));
    return ControllerSim::withCrc(f);
}

const QByteArray FlashWrite = ControllerSim::fromHex("01 10 01 ff 00 01 02 7f ff c2 ef");
const QByteArray FlashRead = readFrame(511);
constexpr int ReadAllBlocks = 8;
constexpr int Code = 0x1357;

using Registers = QList<QPair<int, int>>;

} // namespace

Q_DECLARE_METATYPE(Registers)
Q_DECLARE_METATYPE(HardwareCompatibility::Verdict)
Q_DECLARE_METATYPE(V6Identity::Verdict)

// The one-shot repairs of firmware-5921 units, checked frame by frame against the simulated
// controller, the way the window wires them: the firmware check on every store of 256 arms
// them, the next completed full read runs them; the account of the units hears of each full
// read's end and of each flash save, from handlers connected after the repairer's own.
class tst_HardwareRepairer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void repairs_data();
    void repairs();
    void readBackOfOtherUnit_data();
    void readBackOfOtherUnit();
    void ratingReadBackOfTwinUnit_data();
    void ratingReadBackOfTwinUnit();
    void serialOfTwinUnitsGoesToNeither();
    void unusableStoredSerialIsDropped_data();
    void unusableStoredSerialIsDropped();
    void disagreeingStoredSerialIsKept();
    void rewriteOfV6Identity();
    void firmwareTable_data();
    void firmwareTable();
    void v6Profiles_data();
    void v6Profiles();

private:
    void setUnit(const Registers &registers);
    bool readAllAndSettle();
    // The requests after the full read's blocks, each repeat the engine told of taken out;
    // matched against those expected where they are given.
    QList<QByteArray> afterReadAll(const QList<QByteArray> &expected = {});

    ControllerSim *sim = nullptr;
    Corvane *device = nullptr;
    CorvaneCom *com = nullptr;
    std::unique_ptr<UnitAccount> account;
    HardwareRepairer *repairer = nullptr;
    std::unique_ptr<ToldRepeats> repeats;
    QList<int> swapped;
    QList<QList<int>> undecided;
    QList<QPair<int, int>> ratings;
    QList<HardwareCompatibility::Verdict> verdicts;
};

void tst_HardwareRepairer::init()
{
    sim = new ControllerSim;
    QString error;
    QVERIFY2(sim->start(&error), qPrintable(error));
    device = new Corvane;
    com = new CorvaneCom(device);
    repeats.reset(new ToldRepeats(com));
    com->setCurrentPortName(sim->portPath());
    com->setBaseTimeout(250);
    HardwareSettings settings;
    settings.repairAccessCode = Code;
    account.reset(new UnitAccount(device));
    repairer = new HardwareRepairer(device, com, *account, settings);
    connect(device, &Corvane::validated, this,
            [this](bool validated) { account->readEnded(validated); });
    connect(com, &CorvaneCom::flashSaveComplete, this, [this] { account->identityRepaired(); });
    swapped.clear();
    undecided.clear();
    ratings.clear();
    verdicts.clear();
    connect(repairer, &HardwareRepairer::identitySwapRepaired, this,
            [this](int serial) { swapped << serial; });
    connect(repairer, &HardwareRepairer::serialsUndecided, this,
            [this](const QList<int> &serials) { undecided << serials; });
    connect(repairer, &HardwareRepairer::currentRatingChecked, this,
            [this](int was, int now) { ratings << qMakePair(was, now); });
    Parameter *firmware = device->getParameter(256);
    connect(firmware, &Parameter::valueSet, firmware, [this] {
        const auto check = HardwareCompatibility::checkFirmware(*device, false);
        verdicts << check.verdict;
        if (check.verdict == HardwareCompatibility::Verdict::AcceptedRepairing)
            repairer->armOneShotRepairs(check.affectedV5);
    }, Qt::DirectConnection);
}

void tst_HardwareRepairer::cleanup()
{
    repeats.reset();
    delete repairer;
    account.reset();
    delete com;
    delete device;
    delete sim;
    repairer = nullptr;
    com = nullptr;
    device = nullptr;
    sim = nullptr;
}

void tst_HardwareRepairer::setUnit(const Registers &registers)
{
    // A plain V4 unit that needs nothing, then the case's own values.
    const Registers base = {{256, 5921}, {237, 2 << 8}, {238, 100}, {0, 60}, {19, 1024}};
    for (const auto &r : base + registers)
        QVERIFY(sim->setRegister(r.first, quint16(r.second)));
}

bool tst_HardwareRepairer::readAllAndSettle()
{
    bool complete = false;
    const auto c = connect(com, &CorvaneCom::readAllComplete, this, [&] { complete = true; });
    com->readAll();
    const bool done = QTest::qWaitFor([&] { return complete; }, 60000);
    disconnect(c);
    // Repairs and their read-backs follow the read: wait until the line stays quiet.
    for (int quiet = 0; done && quiet < 5;) {
        QTest::qWait(60);
        quiet = com->isIdle() ? quiet + 1 : 0;
    }
    return done;
}

QList<QByteArray> tst_HardwareRepairer::afterReadAll(const QList<QByteArray> &expected)
{
    // The blocks of a full read never follow their like.
    const QList<QByteArray> blocks = repeats->requests(*sim).mid(0, ReadAllBlocks);
    return repeats->requests(*sim, blocks + expected).mid(ReadAllBlocks);
}

void tst_HardwareRepairer::repairs_data()
{
    QTest::addColumn<Registers>("unit");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<QList<int>>("swapNotices");
    QTest::addColumn<int>("ratingNow");

    QTest::newRow("nothing to repair") << Registers{} << true << QList<QByteArray>{}
                                       << QList<int>{} << -1;
    QTest::newRow("BMS gain 3.5") << Registers{{19, 3584}} << true
                                  << QList<QByteArray>{writeFrame(509, Code),
                                                       writeFrame(19, 1024), FlashWrite,
                                                       FlashRead}
                                  << QList<int>{} << -1;
    QTest::newRow("affected V5 serial") << Registers{{237, 7}, {238, 1709}} << true
                                        << QList<QByteArray>{writeFrame(509, Code),
                                                             writeFrame(237, 1793), FlashWrite,
                                                             FlashRead}
                                        << QList<int>{} << -1;
    QTest::newRow("rating 120 A on code 3")
        << Registers{{237, 3 << 8}, {0, 120}} << true
        << QList<QByteArray>{writeFrame(509, Code), writeFrame(0, 95), FlashWrite, FlashRead,
                             readFrame(0)}
        << QList<int>{} << 95;
    QTest::newRow("BMS gain and rating")
        << Registers{{237, 4 << 8}, {0, 96}, {19, 3533}} << true
        << QList<QByteArray>{writeFrame(509, Code), writeFrame(19, 1024), writeFrame(509, Code),
                             writeFrame(0, 95), FlashWrite, FlashRead, readFrame(0)}
        << QList<int>{} << 95;
    QTest::newRow("swapped identity")
        << Registers{{237, 1100}, {238, 513}} << true
        << QList<QByteArray>{writeFrame(509, Code), writeFrame(237, 513), FlashWrite, FlashRead,
                             readFrame(237), writeFrame(238, 1100), FlashWrite, FlashRead}
        << QList<int>{1100} << -1;
    QTest::newRow("window-less run") << Registers{{19, 3584}, {237, 1100}, {238, 513}} << false
                                     << QList<QByteArray>{} << QList<int>{} << -1;
}

void tst_HardwareRepairer::repairs()
{
    QFETCH(Registers, unit);
    QFETCH(bool, allowed);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QList<int>, swapNotices);
    QFETCH(int, ratingNow);

    setUnit(unit);
    repairer->setRepairsAllowed(allowed);
    QVERIFY(readAllAndSettle());
    QCOMPARE(afterReadAll(frames), frames);
    QCOMPARE(swapped, swapNotices);
    if (ratingNow < 0) {
        QVERIFY(ratings.isEmpty());
    } else {
        QCOMPARE(ratings.size(), 1);
        QCOMPARE(ratings.first().second, ratingNow);
    }
    QVERIFY(!repairer->hasPendingReadBack());
    QVERIFY(!repairer->isArmed());

    // Once repaired, the next full read finds nothing to do.
    repeats->clearLog(*sim);
    QVERIFY(readAllAndSettle());
    QCOMPARE(afterReadAll(), QList<QByteArray>{});
}

void tst_HardwareRepairer::readBackOfOtherUnit_data()
{
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("written");
    QTest::newRow("same unit read again") << "same" << true;
    QTest::newRow("other unit plugged in") << "other" << false;
    QTest::newRow("other early unit, same 513 in 238") << "other gains" << false;
    // The serial number taken out of 237 is kept until the controller holds it in 238.
    QTest::newRow("read-back dropped, serial kept") << "drop" << true;
}

void tst_HardwareRepairer::readBackOfOtherUnit()
{
    QFETCH(QString, then);
    QFETCH(bool, written);

    setUnit({{237, 1100}, {238, 513}});
    // The read-back of 237 is refused: the repair stays pending.
    QVERIFY(sim->refuse(1, 2, bare(readFrame(237))));
    QVERIFY(readAllAndSettle());
    QCOMPARE(afterReadAll().size(), 5);
    QVERIFY(sim->clearFaults());
    QVERIFY(repairer->hasPendingReadBack());
    QCOMPARE(sim->registerValue(237), quint16(513));
    QCOMPARE(sim->registerValue(238), quint16(513));

    if (then == "other") // another unit whose hardware version happens to be 513
        QVERIFY(sim->setRegister(238, 777));
    else if (then == "other gains") // told apart only by its calibration
        QVERIFY(sim->setRegister(14, 333));
    else if (then == "drop")
        repairer->dropPending();
    repeats->clearLog(*sim);
    QVERIFY(readAllAndSettle());
    QVERIFY(!repairer->hasPendingReadBack());
    const bool wrote238 = afterReadAll().contains(writeFrame(238, 1100));
    QCOMPARE(wrote238, written);
    QCOMPARE(sim->registerValue(238), quint16(written ? 1100 : then == "other" ? 777 : 513));
    QCOMPARE(swapped, written ? QList<int>{1100} : QList<int>{});
}

void tst_HardwareRepairer::ratingReadBackOfTwinUnit_data()
{
    QTest::addColumn<int>("word15");
    // Each notice as the rating written over and the rating read back.
    QTest::addColumn<Registers>("notices");
    QTest::newRow("same unit read again") << 777 << Registers{{120, 95}};
    // Without a serial number, a unit is told from its twin by its calibration alone: here
    // by a word the repairs never look at.
    QTest::newRow("twin told apart by word 15") << 778 << Registers{};
}

// A rating repaired on a unit without a serial number renames it (its rating is a word of its
// identity); the read-back waits for that unit, and is no result of another.
void tst_HardwareRepairer::ratingReadBackOfTwinUnit()
{
    QFETCH(int, word15);
    QFETCH(Registers, notices);

    setUnit({{237, 3 << 8}, {238, 0}, {0, 120}, {15, 777}});
    QVERIFY(sim->refuse(1, 2, bare(readFrame(0))));
    QVERIFY(readAllAndSettle());
    QVERIFY(afterReadAll().contains(writeFrame(0, 95)));
    QVERIFY(sim->clearFaults());
    QVERIFY(repairer->hasPendingReadBack());
    QCOMPARE(sim->registerValue(0), quint16(95));
    QVERIFY(ratings.isEmpty());

    QVERIFY(sim->setRegister(15, quint16(word15)));
    repeats->clearLog(*sim);
    QVERIFY(readAllAndSettle());
    QVERIFY(!repairer->hasPendingReadBack());
    QCOMPARE(ratings, notices);
}

namespace {

// The serial numbers the preferences file keeps, ascending.
QStringList keptSerials(QSettings &store)
{
    store.sync();
    store.beginGroup(QStringLiteral("hardware/serialToRestore"));
    QStringList kept;
    for (const QString &key : store.childKeys())
        kept << store.value(key).toString();
    store.endGroup();
    kept.sort();
    return kept;
}

} // namespace

// Two early units alike in firmware and calibration, each swapped while its 238 write was
// refused: neither gets a serial number that may be the other's, and the user is told both.
void tst_HardwareRepairer::serialOfTwinUnitsGoesToNeither()
{
    QTemporaryDir dir;
    QSettings store(dir.filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat);
    repairer->keepSerialsIn(&store);

    // Unit X: 509, 237, the flash save (2) and the read-back of 237 come first; 238 is refused.
    setUnit({{237, 1100}, {238, 513}});
    QVERIFY(sim->refuse(1, 4, bare(writeFrame(238, 1100))));
    QVERIFY(readAllAndSettle());
    QVERIFY(afterReadAll().contains(writeFrame(238, 1100)));
    QCOMPARE(sim->registerValue(238), quint16(513));
    QCOMPARE(keptSerials(store), QStringList{"1100"});

    // Unit Y, the same but for its serial number, on the same line.
    repairer->disarmOneShots();
    QVERIFY(sim->setRegister(237, 1200));
    QVERIFY(sim->refuse(1, 4, bare(writeFrame(238, 1200))));
    repeats->clearLog(*sim);
    QVERIFY(readAllAndSettle());
    QVERIFY(afterReadAll().contains(writeFrame(237, 513)));
    for (const int serial : {1100, 1200})
        QVERIFY(!afterReadAll().contains(writeFrame(238, serial)));
    QCOMPARE(sim->registerValue(238), quint16(513));
    QCOMPARE(keptSerials(store), (QStringList{"1100", "1200"}));
    QCOMPARE(undecided, (QList<QList<int>>{{1100, 1200}}));

    // Unit X again: it cannot be told from Y, so it gets neither number either.
    repairer->disarmOneShots();
    repeats->clearLog(*sim);
    QVERIFY(readAllAndSettle());
    QCOMPARE(afterReadAll(), QList<QByteArray>{});
    QCOMPARE(undecided, (QList<QList<int>>{{1100, 1200}, {1100, 1200}}));
    QVERIFY(swapped.isEmpty());
    QCOMPARE(keptSerials(store).size(), 2);
}

void tst_HardwareRepairer::unusableStoredSerialIsDropped_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("above 65535") << "5921_513_0_0" << "99999";
    QTest::newRow("negative") << "5921_513_0_0" << "-5";
    QTest::newRow("not a number") << "5921_513_0_0" << "abc";
    QTest::newRow("empty") << "5921_513_0_0" << "";
    QTest::newRow("key not a unit") << "5921_513_x_0" << "1100";
    QTest::newRow("key of three numbers") << "5921_513_0" << "1100";
}

// An entry edited by hand that names no serial number, or no unit, is never written to a
// controller: it is dropped from the file, with a note on the debug output.
void tst_HardwareRepairer::unusableStoredSerialIsDropped()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.ini"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[hardware]\nserialToRestore\\%1=%2\n")
                       .arg(key, value)
                       .toUtf8());
    }
    QSettings store(path, QSettings::IniFormat);
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression(QStringLiteral("serialToRestore.*")
                                            + QRegularExpression::escape(key)));
    repairer->keepSerialsIn(&store);
    QVERIFY(!repairer->hasSerialToRestore());
    QCOMPARE(keptSerials(store), QStringList{});

    // A unit whose swap is done and whose 238 still holds the hardware version.
    setUnit({{237, 513}, {238, 513}});
    QVERIFY(readAllAndSettle());
    QCOMPARE(afterReadAll(), QList<QByteArray>{});
    QCOMPARE(sim->registerValue(238), quint16(513));
}

// An entry whose key names another number than it holds may still be the only copy of a unit's
// serial number: it stays in the file, nothing is written from it, and the user is told both
// numbers as undecided.
void tst_HardwareRepairer::disagreeingStoredSerialIsKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.ini"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[hardware]\nserialToRestore\\5921_513_0_0_1200=1100\n");
    }
    QSettings store(path, QSettings::IniFormat);
    repairer->keepSerialsIn(&store);
    QVERIFY(repairer->hasSerialToRestore());
    QCOMPARE(keptSerials(store), QStringList{"1100"});

    // The unit the key names, its swap done and 238 still holding the hardware version.
    setUnit({{237, 513}, {238, 513}});
    QVERIFY(readAllAndSettle());
    QCOMPARE(afterReadAll(), QList<QByteArray>{});
    QCOMPARE(sim->registerValue(238), quint16(513));
    QTRY_COMPARE_WITH_TIMEOUT(undecided, (QList<QList<int>>{{1100, 1200}}), 60000);
    QVERIFY(swapped.isEmpty());
    QCOMPARE(keptSerials(store), QStringList{"1100"});
}

void tst_HardwareRepairer::rewriteOfV6Identity()
{
    HardwareWrites writes = {{509, 4242, true}, {1881, 2050, false}, {2025, 60967, false}};
    repairer->write(writes);
    QVERIFY(QTest::qWaitFor(
        [&] { return repeats->requestCount(*sim) >= 5 && com->isIdle(); }, 60000));
    QTest::qWait(100);
    const QList<QByteArray> expected = {writeFrame(509, 4242), writeFrame(1881, 2050),
                                        writeFrame(2025, 60967), FlashWrite, FlashRead};
    QCOMPARE(repeats->requests(*sim, expected), expected);
    QCOMPARE(device->getParameter(1881)->getRawValue(), 2050);
}

void tst_HardwareRepairer::firmwareTable_data()
{
    QTest::addColumn<int>("firmware");
    QTest::addColumn<int>("hardware");
    QTest::addColumn<HardwareCompatibility::Verdict>("verdict");
    using V = HardwareCompatibility::Verdict;
    QTest::newRow("5838") << 5838 << 0 << V::Accepted;
    QTest::newRow("5857") << 5857 << 0 << V::Accepted;
    QTest::newRow("5875") << 5875 << 0 << V::Accepted;
    QTest::newRow("5921") << 5921 << (2 << 8) << V::AcceptedRepairing;
    QTest::newRow("5921 code 15") << 5921 << (15 << 8) << V::UnknownModel;
    QTest::newRow("5931") << 5931 << (6 << 8) << V::Accepted;
    QTest::newRow("6000") << 6000 << 0 << V::Incompatible;
    QTest::newRow("6001") << 6001 << 0 << V::AwaitIdentity;
    QTest::newRow("6023") << 6023 << 0 << V::AwaitIdentity;
}

void tst_HardwareRepairer::firmwareTable()
{
    QFETCH(int, firmware);
    QFETCH(int, hardware);
    QFETCH(HardwareCompatibility::Verdict, verdict);
    setUnit({{256, firmware}, {237, hardware}});
    QVERIFY(readAllAndSettle());
    QCOMPARE(verdicts, QList<HardwareCompatibility::Verdict>{verdict});
    // Accepting, waiting and turning away write nothing; the plain 5921 unit needs nothing.
    QCOMPARE(afterReadAll(), QList<QByteArray>{});
}

void tst_HardwareRepairer::v6Profiles_data()
{
    QTest::addColumn<Registers>("identity");
    QTest::addColumn<V6Identity::Verdict>("verdict");
    using V = V6Identity::Verdict;
    HardwareSettings s;
    const int hw = 8 << 8 | 1; // a Corvane V6
    const int good = V6Identity::signature(320, -48, hw, 1234, s);
    const int before = V6Identity::signature(312, -44, hw, 1234, s);
    const int other = V6Identity::signature(320, -48, hw + 1, 1234, s);
    auto unit = [&](int h2, int s2, int g1, int g2) {
        return Registers{{14, 320}, {16, -48}, {1881, hw},   {2016, h2}, {2023, hw},
                         {2017, 1234}, {2024, s2}, {2018, g1}, {2025, g2}};
    };
    QTest::newRow("good signature") << unit(hw, 1234, good, good) << V::Match;
    QTest::newRow("broken signature") << unit(hw, 1234, good ^ 0x100, good ^ 0x100)
                                      << V::Mismatch;
    QTest::newRow("recalibrated") << unit(hw, 1234, before, before) << V::Recalibrated;
    QTest::newRow("copies disagree, h2 pair matches")
        << unit(hw + 1, 1234, other, good) << V::Consistent;
    QTest::newRow("copies disagree, nothing matches")
        << unit(hw + 1, 1235, good ^ 0x100, other ^ 0x100) << V::Mismatch;
}

void tst_HardwareRepairer::v6Profiles()
{
    QFETCH(Registers, identity);
    QFETCH(V6Identity::Verdict, verdict);
    setUnit(Registers{{256, 6023}} + identity);
    QVERIFY(readAllAndSettle());
    const V6Identity id = V6Identity::fromDevice(*device);
    QCOMPARE(id.gainGreen, -48);
    const V6Identity::Result r = id.verify(HardwareSettings());
    QCOMPARE(r.verdict, verdict);
    // The check itself never writes.
    QCOMPARE(afterReadAll(), QList<QByteArray>{});
    if (verdict != V6Identity::Verdict::Consistent)
        return;
    QCOMPARE(r.hwid, 8 << 8 | 2);
    // Asked to, the rewrite makes every copy agree with the pair found.
    HardwareSettings settings;
    settings.v6AccessCode = 0x2468;
    repairer->write(id.rewrites(r.hwid, r.serial, r.signature, settings));
    QVERIFY(QTest::qWaitFor([&] { return afterReadAll().size() >= 6 && com->isIdle(); }, 60000));
    QTest::qWait(100);
    const QList<QByteArray> expected = {writeFrame(509, 0x2468), writeFrame(1881, r.hwid),
                                        writeFrame(2023, r.hwid), writeFrame(2025, r.signature),
                                        FlashWrite, FlashRead};
    QCOMPARE(afterReadAll(expected), expected);
    for (const int a : {1881, 2016, 2023})
        QCOMPARE(int(sim->registerValue(a)), r.hwid);
    QCOMPARE(int(sim->registerValue(2018)), r.signature);
    QCOMPARE(int(sim->registerValue(2025)), r.signature);
}

QTEST_GUILESS_MAIN(tst_HardwareRepairer)
#include "tst_hardwarerepairer.moc"
