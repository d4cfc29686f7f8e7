/*
 * Runs the spinning autotune against a simulated controller and checks the requests it sends, the
 * registers it leaves, the hall verdict and the error it reports. For each case init() builds a
 * fresh rig, clock and test object. A case that runs the autotune first changes simulated
 * registers, then calls run(), which starts the test and returns its outcome signals in order.
 * Cases that need something to happen midway connect to the com object's reply signals and act on
 * currentStep(). Request texts read as count@address, with the values after it for a write.
 */
#include "autotunerig.h"
#include "dynamicautotune.h"
#include "hallchecker.h"
#include "uiseamscript.h"

#include <QtTest>

using HallValues = QVector<quint16>;

class tst_DynamicAutotune : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls init() and cleanup() around each test function and again around each data row,
    // so no register, clock time or error carries over from one row to the next.
    void init();
    void cleanup();

    // QtTest pairs a test with its rows by name: the _data slot must be called exactly like the
    // test plus that suffix, or QFETCH finds no columns.
    void hallOffsetWrap_data();
    void hallOffsetWrap();
    void discoveryOrders_data();
    void discoveryOrders();
    void flipWritesFeaturesFirst();
    void hallTables_data();
    void hallTables();
    void discoveryNeverEndsStopsMotor();
    void stall_data();
    void stall();
    void faultsBeforeSpinStartNothing();
    void faultsAfterSpin();
    void failedStopWriteIsReported();

private:
    QStringList run(bool flip = false, int msPerReply = 0);

    std::unique_ptr<AutotuneRig> rig;
    std::unique_ptr<TestClock> clock;
    DynamicAutotune *test = nullptr;
    QObject owner;
    // Last type passed to reportError, kept as int so that -1 can mean that no error was reported.
    int error = -1;
};

void tst_DynamicAutotune::init()
{
    rig.reset(new AutotuneRig);
    QVERIFY(rig->start());
    QVERIFY(rig->healthyMotor());
    QVERIFY(rig->readModel());
    clock.reset(new TestClock);
    test = new DynamicAutotune(&owner, &rig->device, rig->com);
    error = -1;
}

void tst_DynamicAutotune::cleanup()
{
    // The test object works on the rig's device and com object, so it goes first, then the clock,
    // then the rig.
    delete test;
    test = nullptr;
    clock.reset();
    rig.reset();
}

// Returns the outcome signals in the order they came. Each successful reply moves the test clock
// by msPerReply, so long timeouts pass without real waiting; with 0 the clock moves only where a
// case sets it.
QStringList tst_DynamicAutotune::run(bool flip, int msPerReply)
{
    QStringList events;
    auto tick = connect(rig->com, &CorvaneCom::comSuccess, this,
                        [this, msPerReply] { clock->advance(msPerReply); });
    connect(test, &DynamicAutotune::stopLog, this, [&events] { events << "stopLog"; });
    connect(test, &DynamicAutotune::dynamicSuccess, this,
            [&events] { events << "dynamicSuccess"; });
    connect(test, &DynamicAutotune::reportError, this,
            [&events, this](DynamicAutotune::ErrorType type) {
                events << "reportError";
                error = type;
            });
    test->startTest(flip);
    // A full run gives two events: stopLog, then either success or an error. QVERIFY cannot be
    // used here because it returns without a value, so a timeout adds an extra entry that makes
    // the caller's comparison fail.
    if (!rig->waitFor([&] { return events.size() >= 2; }, QStringLiteral("the test's outcome")))
        events << "no outcome";
    // Nothing more may follow the outcome.
    QTest::qWait(50);
    // Only this one connection is dropped by its handle, since a case may have its own slot on
    // comSuccess. The slots on the test object write to the local list by reference, so they must
    // go before it does; this also keeps a second run from recording events twice.
    disconnect(tick);
    disconnect(test, nullptr, this, nullptr);
    return events;
}

void tst_DynamicAutotune::hallOffsetWrap_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<double>("wrapped");
    QTest::newRow("350.5") << 350.5 << -9.5;
    // The range is half open, -180 included and 180 not: 180 becomes -180, while 179.5 stays.
    // Larger angles lose a full turn, as in 350.5 - 360 = -9.5.
    QTest::newRow("180") << 180.0 << -180.0;
    QTest::newRow("270.25") << 270.25 << -89.75;
    QTest::newRow("179.5") << 179.5 << 179.5;
    QTest::newRow("0") << 0.0 << 0.0;
}

void tst_DynamicAutotune::hallOffsetWrap()
{
    QFETCH(double, degrees);
    QFETCH(double, wrapped);
    QCOMPARE(DynamicAutotune::wrapHallOffset(degrees), wrapped);
}

void tst_DynamicAutotune::discoveryOrders_data()
{
    QTest::addColumn<int>("firmware");
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("mode");
    // Mode 9 needs both conditions, firmware 6001 and register 2019 at 1. Each of the other rows
    // breaks one of them and must fall back to mode 2.
    QTest::newRow("6001 with 2019 at 1") << 6001 << 1 << 9;
    QTest::newRow("6000") << 6000 << 1 << 2;
    QTest::newRow("6001 with 2019 at 0") << 6001 << 0 << 2;
}

void tst_DynamicAutotune::discoveryOrders()
{
    QFETCH(int, firmware);
    QFETCH(int, setting);
    QFETCH(int, mode);
    QVERIFY(rig->sim.setRegister(256, quint16(firmware)));
    QVERIFY(rig->sim.setRegister(2019, quint16(setting)));
    // The model was already read in init(), so it is read again to pick up the two registers just
    // changed.
    QVERIFY(rig->readModel());
    QCOMPARE(run(), (QStringList{"stopLog", "dynamicSuccess"}));

    // The order matters as much as the values: pole pairs and sensorless type come before the
    // discovery starts through 481. Each poll then reads the speed block and the mode, here twice,
    // before the hall results at 440 and the status at 258 are fetched. The hall sensor type is
    // written to 77 only after the table, and the save through 511 comes last.
    QStringList expected{"write 1@78 10", "write 1@77 2", "read 44@256",
                         QString("write 1@481 %1").arg(mode), "read 22@263", "read 1@481",
                         "read 22@263", "read 1@481", "read 25@440", "read 42@258",
                         "write 1@72 864"};
    if (mode == 9)
        expected << "read 2@74";
    expected << "write 1@79 24599" << "write 8@80 15 2 4 3 0 1 5 15" << "write 1@77 1"
             << "write 1@511 32767" << "read 1@511";
    QCOMPARE(rig->requestTexts(expected), expected);

    HallChecker *checker = test->hallChecker();
    QVERIFY(!checker->hasHallError());
    // The device parameter keeps the angle as 270.25, while the checker shows it wrapped: 270.25 -
    // 360 = -89.75.
    QCOMPARE(checker->hallOffset(), -89.75);
    QCOMPARE(rig->device.getParameter(79)->getValue(), 270.25);
    QCOMPARE(checker->statusText(), QString("Hall Sensors Okay.\nUsing Motor Position Sensor "
                                            "Type: Hall sensor start and sensorless run."));
    QCOMPARE(rig->sim.registerValues(80, 8), (QVector<quint16>{15, 2, 4, 3, 0, 1, 5, 15}));
    QCOMPARE(rig->sim.registerValue(77), quint16(1));
    // After success the step is back at 0 and the started flag is cleared, unlike the timeout
    // case, where both stay set.
    QCOMPARE(test->currentStep(), 0);
    QVERIFY(!test->discoveryWasStarted());
    // The path is relative, so this count holds only if the current directory has no Dynamic log
    // from another run.
    const QStringList logs = QDir("logs").entryList({"* Dynamic.txt"}, QDir::Files);
    QCOMPARE(logs.size(), 1);
}

void tst_DynamicAutotune::flipWritesFeaturesFirst()
{
    // 0x0010 is 16, and flipping changes bit 0 alone, so the write must be 17 with the other bit
    // kept.
    QVERIFY(rig->sim.setRegister(127, 0x0010));
    QVERIFY(rig->readModel());
    QCOMPARE(run(true), (QStringList{"stopLog", "dynamicSuccess"}));
    QCOMPARE(texts(rig->requests()).first(), QString("write 1@127 17"));
    // The flip is used once: the next test starts with the pole pairs.
    rig->clearLog();
    QCOMPARE(run(false), (QStringList{"stopLog", "dynamicSuccess"}));
    QCOMPARE(texts(rig->requests()).first(), QString("write 1@78 10"));
}

void tst_DynamicAutotune::hallTables_data()
{
    QTest::addColumn<HallValues>("halls");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("status");
    QTest::newRow("standard") << HallValues{15, 3, 1, 2, 5, 4, 0, 15} << true
                              << "Hall Sensors Okay.\nUsing Motor Position Sensor Type: Hall "
                                 "sensor start and sensorless run.";
    // Valid with the markers among codes 1..6: copied as it is, no sector invented for them.
    QTest::newRow("markers inside") << HallValues{0, 1, 15, 2, 3, 15, 4, 5} << true
                                    << "Hall Sensors Okay.\nUsing Motor Position Sensor Type: "
                                       "Hall sensor start and sensorless run.";
    // A valid table has 15 exactly twice among the eight entries in the rows above; here it stands
    // at codes 0, 4 and 7. Eight markers get a message of their own instead of the pattern one.
    QTest::newRow("three markers") << HallValues{15, 2, 4, 3, 15, 1, 5, 15} << false
                                   << "Invalid hall pattern detected. Sensors may be shorted "
                                      "together, or have connection issues.\n";
    QTest::newRow("no signals") << HallValues{15, 15, 15, 15, 15, 15, 15, 15} << false
                                << "No valid hall signals. Maybe the hall cable is "
                                   "disconnected.\n";
}

void tst_DynamicAutotune::hallTables()
{
    QFETCH(HallValues, halls);
    QFETCH(bool, valid);
    QFETCH(QString, status);
    // The sevens differ from every table in the rows, so an untouched table can be told from one
    // that was written.
    QVERIFY(rig->sim.setRegisters(80, {7, 7, 7, 7, 7, 7, 7, 7}));
    QVERIFY(rig->sim.setRegisters(440, halls));
    QVERIFY(rig->readModel());
    // A bad hall table is still a finished test: the outcome is dynamicSuccess, and the problem
    // shows only in the hall checker.
    QCOMPARE(run(), (QStringList{"stopLog", "dynamicSuccess"}));
    HallChecker *checker = test->hallChecker();
    QCOMPARE(checker->hasHallError(), !valid);
    QCOMPARE(checker->statusText(), status);
    const QStringList sent = texts(rig->requests());
    if (valid) {
        QCOMPARE(rig->sim.registerValues(80, 8), halls);
        QVERIFY(sent.endsWith("read 1@511"));
        return;
    }
    QCOMPARE(checker->warningText(), QString("Warning: Hall sensor error"));
    // The table stays, the sensorless type written at the start stays, nothing is saved.
    QCOMPARE(rig->sim.registerValues(80, 8), (QVector<quint16>{7, 7, 7, 7, 7, 7, 7, 7}));
    QCOMPARE(sent.last(), QString("write 1@79 24599"));
    QCOMPARE(rig->sim.registerValue(77), quint16(2));
}

void tst_DynamicAutotune::discoveryNeverEndsStopsMotor()
{
    // With -1 the simulated discovery never finishes, so only the test's own time limit can end
    // it.
    QVERIFY(rig->sim.setDiscoveryPolls(-1));
    // Polls answered, not frames sent: a busy machine can make the engine send a poll again.
    int modeReplies = 0;
    connect(rig->com, &CorvaneCom::registersRead, this, [&modeReplies](int address, int count) {
        if (address == 481 && count == 1)
            ++modeReplies;
    });
    // One poll is two replies, the speed block and the mode, so at 1000 ms per reply each poll
    // takes 2 s of clock time.
    QCOMPARE(run(false, 1000), (QStringList{"stopLog", "reportError"}));
    // The slot counts into a local variable, so it is removed before that variable goes out of
    // scope.
    disconnect(rig->com, &CorvaneCom::registersRead, this, nullptr);
    QCOMPARE(error, int(DynamicAutotune::CommError));
    const QStringList sent = texts(rig->requests());
    // Polls every 2 s of the clock; the eleventh mode reply is more than 20 s after the start.
    QCOMPARE(modeReplies, 10);
    // The motor stopped, the sensor type the test set to run it goes back.
    QCOMPARE(sent.mid(sent.size() - 2), (QStringList{"write 1@481 0", "write 1@77 0"}));
    QCOMPARE(rig->sim.registerValue(481), quint16(0));
    QCOMPARE(rig->sim.registerValue(77), quint16(0));
    QVERIFY(test->discoveryWasStarted());
    QVERIFY(test->motorWasStopped());
    QCOMPARE(test->currentStep(), 18);
}

void tst_DynamicAutotune::stall_data()
{
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<bool>("stalls");
    // Spin-up 3000 ms: the speed is judged from 5000 to 14000 ms after the start.
    QTest::newRow("speed 0 at 5200 ms") << 5200 << true;
    QTest::newRow("speed 0 at 4900 ms") << 4900 << false;
    QTest::newRow("speed 0 at 14500 ms") << 14500 << false;
}

void tst_DynamicAutotune::stall()
{
    QFETCH(int, elapsed);
    QFETCH(bool, stalls);
    QVERIFY(rig->sim.setRegister(263, 0));
    // With 0 the discovery is already over at the first mode read, which leaves a single speed
    // reading to place in time.
    QVERIFY(rig->sim.setDiscoveryPolls(0));
    // One speed reading, taken `elapsed` ms after the discovery was started.
    qint64 startMs = 0;
    // The first reply seen at step 8 marks the start. At step 9 the clock is set to an absolute
    // time rather than advanced, so a repeated reply cannot push the reading later than intended.
    connect(rig->com, &CorvaneCom::comSuccess, this, [&] {
        if (test->currentStep() == 8 && startMs == 0)
            startMs = clock->now();
        else if (test->currentStep() == 9)
            clock->set(startMs + elapsed);
    });
    const QStringList events = run();
    const QStringList sent = texts(rig->requests());
    QCOMPARE(sent.count("read 22@263"), 1);
    if (!stalls) {
        QCOMPARE(events, (QStringList{"stopLog", "dynamicSuccess"}));
        return;
    }
    QCOMPARE(events, (QStringList{"stopLog", "reportError"}));
    QCOMPARE(error, int(DynamicAutotune::MotionFaultError));
    QVERIFY(test->faultText().startsWith("The spinning autotune test could not complete"));
    // The stall is judged once the discovery has ended: there is nothing left to stop, only
    // the sensor type the test set to run the motor to put back.
    QCOMPARE(sent.mid(sent.size() - 2), (QStringList{"read 42@258", "write 1@77 0"}));
    QVERIFY(!sent.contains("write 1@481 0"));
    QVERIFY(!sent.contains("write 1@72 864"));
}

void tst_DynamicAutotune::faultsBeforeSpinStartNothing()
{
    // Register 299 is the last one of the first status read, 44 registers from 256, so the fault
    // is seen before anything is written to 481. Only the sensor type has to be put back.
    QVERIFY(rig->sim.setRegister(299, 0x0040));
    QVERIFY(rig->readModel());
    QCOMPARE(run(), (QStringList{"stopLog", "reportError"}));
    QCOMPARE(error, int(DynamicAutotune::FaultError));
    QCOMPARE(texts(rig->requests()),
             (QStringList{"write 1@78 10", "write 1@77 2", "read 44@256", "write 1@77 0"}));
    QVERIFY(!test->discoveryWasStarted());
}

void tst_DynamicAutotune::faultsAfterSpin()
{
    // The status read after the spin finds a fault the spin raised.
    QVERIFY(rig->sim.setDiscoveryPolls(0));
    // Register 258 is also part of the status read before the spin, so the fault must be raised
    // only at step 10. Set earlier, it would end the test before the discovery, with FaultError
    // instead of MotionFaultError.
    connect(rig->com, &CorvaneCom::comSuccess, this, [this] {
        if (test->currentStep() == 10)
            rig->sim.setRegister(258, 0x0002);
    });
    QCOMPARE(run(), (QStringList{"stopLog", "reportError"}));
    QCOMPARE(error, int(DynamicAutotune::MotionFaultError));
    // The discovery had ended before the fault was read: no stop is ordered, none is claimed;
    // the sensor type goes back.
    const QStringList sent = texts(rig->requests());
    QCOMPARE(sent.mid(sent.size() - 2), (QStringList{"read 42@258", "write 1@77 0"}));
    QVERIFY(!sent.contains("write 1@481 0"));
    QVERIFY(!test->discoveryWasStarted());
}

void tst_DynamicAutotune::failedStopWriteIsReported()
{
    QVERIFY(rig->sim.setDiscoveryPolls(-1));
    // The controller goes silent during the discovery: the poll fails, and so does the stop.
    connect(rig->com, &CorvaneCom::comSuccess, this, [this] {
        if (test->currentStep() == 8)
            rig->sim.setSilent(true);
    });
    QCOMPARE(run(), (QStringList{"stopLog", "reportError"}));
    QCOMPARE(error, int(DynamicAutotune::CommError));
    // The stop order was sent but never answered, so the discovery still counts as started and the
    // motor must not be reported as stopped. The stop is also the last request: no write to 77
    // follows it.
    QVERIFY(test->discoveryWasStarted());
    QVERIFY(!test->motorWasStopped());
    QVERIFY(texts(rig->requests()).endsWith("write 1@481 0"));
}

// The generated main() creates the application object whose event loop the waits rely on. The moc
// file is included by hand because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(tst_DynamicAutotune)
#include "tst_dynamicautotune.moc"
