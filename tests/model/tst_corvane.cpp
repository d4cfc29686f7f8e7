#include "bitvector.h"
#include "corvane.h"
#include "parameter.h"
#include "stdoutcapture.h"

#include <QtTest>

#include <memory>

namespace {

// Register 104 shows raw / 40.96 with two decimals and has no limits.
constexpr int Plain = 104;
constexpr int Features = 212;
// Register 0 is writable at access level 3; 1 as well.
constexpr int Level3 = 0;

using Emission = std::tuple<int, int, bool>;

// Records parameterIsOriginal, optionally of one register only (a change can
// re-apply dependent registers, which then report themselves too).
struct OriginalLog
{
    explicit OriginalLog(Corvane *device, int only = -1)
    {
        QObject::connect(device, &Corvane::parameterIsOriginal, [this, only](int a, int b, bool o) {
            if (only < 0 || a == only)
                events.append({a, b, o});
        });
    }
    QList<Emission> events;
};

// As after a read of a controller that holds every value as the model does: nothing is
// unsaved, not even a register whose 0 lies below its limits.
void confirmAll(Corvane *device)
{
    const QList<int> addresses = device->getParameters().keys();
    for (int a : addresses) {
        Parameter *p = device->getParameter(a);
        p->setRawValue(p->getRawValue()); // a fresh model holds 0 even below a limit
        device->confirmDeviceValue(a);
    }
}

QList<Emission> bitEmissions(int addr, int differingBit)
{
    QList<Emission> list;
    for (int i = 0; i < 16; ++i)
        list.append({addr, i, i != differingBit});
    return list;
}

} // namespace

class tst_Corvane : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void construction();
    void notTrackedBeforeValidation();
    void plainChangeTracking();
    void bitChangeTracking();
    void confirmWhatTheControllerHolds_data();
    void confirmWhatTheControllerHolds();
    void unconvertibleKeepsTheControllersWord_data();
    void unconvertibleKeepsTheControllersWord();
    void snapshot();
    void restoreFirstRead();
    void restoreWithoutSnapshot();
    void restoreLevel3KeepsMarksConsistent();
    void restorePendingWrites();
    void unflashedValuesStayUnsaved();
    void userWordsDuringReturnRead_data();
    void userWordsDuringReturnRead();
    void nameMap();
    void modelLookup_data();
    void modelLookup();
    void knownCodes();
    void recordFlags();

private:
    std::unique_ptr<Corvane> device;
};

void tst_Corvane::init()
{
    device.reset(new Corvane);
}

void tst_Corvane::construction()
{
    device.reset();
    StdoutCapture out;
    device.reset(new Corvane);
    QCOMPARE(out.lines(), QStringList());
    QCOMPARE(device->getParameters().size(), 533);
    QCOMPARE(device->getConfirmedValues().size(), 533);
    QVERIFY(device->getModifiedParameters().isEmpty());
    QVERIFY(!device->isValidated());

    for (int address : {-1, 512, 9999}) {
        Parameter *p = device->getParameter(address);
        QVERIFY(p);
        QCOMPARE(p->getName(), QString("invalid"));
        QCOMPARE(p->getValue(), -1.0);
        p->setValue(5);
        QCOMPARE(p->getRawValue(), 0);
        QVERIFY(!device->hasParameter(address));
    }
    QVERIFY(device->hasParameter(Features));
    QVERIFY(dynamic_cast<BitVector *>(device->getParameter(Features)));
}

void tst_Corvane::notTrackedBeforeValidation()
{
    OriginalLog log(device.get());
    device->getParameter(Plain)->setValue(1.5);
    QVERIFY(device->getModifiedParameters().isEmpty());
    QVERIFY(log.events.isEmpty());

    QSignalSpy validated(device.get(), &Corvane::validated);
    device->setValidated(false); // announced even without a change
    QCOMPARE(validated.count(), 1);
    QCOMPARE(validated.at(0).at(0).toBool(), false);
}

void tst_Corvane::plainChangeTracking()
{
    device->setValidated(true);
    Parameter *p = device->getParameter(Plain);
    OriginalLog log(device.get());

    p->setValue(2.7);
    QCOMPARE(device->getModifiedParameters().value(Plain, -99), 2);
    Parameter *gain = device->getParameter(16); // signed
    gain->setValue(-2.7);
    QCOMPARE(device->getModifiedParameters().value(16, -99), -2);
    p->setValue(0);
    QVERIFY(!device->getModifiedParameters().contains(Plain));
    QCOMPARE(log.events.last(), Emission(Plain, -1, true));
    QCOMPARE(log.events.at(0), Emission(Plain, -1, false));

    // A raw value that shows the same rounded display value counts as unchanged
    // (register 253 shows raw / 4096 with two decimals).
    Parameter *walk = device->getParameter(253);
    walk->setRawValue(4096);
    device->confirmDeviceValue(253);
    log.events.clear();
    walk->setRawValue(4097);
    QVERIFY(!device->getModifiedParameters().contains(253));
    QCOMPARE(log.events, QList<Emission>{Emission(253, -1, true)});

    // A controller reply confirms whatever is held now.
    p->setValue(30);
    QVERIFY(device->getModifiedParameters().contains(Plain));
    log.events.clear();
    device->confirmDeviceValue(Plain);
    QVERIFY(!device->getModifiedParameters().contains(Plain));
    QCOMPARE(device->getConfirmedValues().value(Plain), p->getRawValue());
    QCOMPARE(log.events, QList<Emission>{Emission(Plain, -1, true)});
}

void tst_Corvane::confirmWhatTheControllerHolds_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("controller");
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<int>("confirmed");

    QTest::newRow("same value") << Plain << 512 << 512 << false << 512;
    QTest::newRow("edited during the write") << Plain << 512 << 400 << true << 400;
    // Not unsaved, as the values shown are the same; the controller's value is its own word.
    QTest::newRow("same shown value") << 253 << 4097 << 4096 << false << 4096;
    QTest::newRow("read-only register") << 256 << 6019 << 7000 << false << 6019;
    QTest::newRow("bit vector") << Features << 8 << 0 << true << 0;
}

void tst_Corvane::confirmWhatTheControllerHolds()
{
    QFETCH(int, address);
    QFETCH(int, held);
    QFETCH(int, controller);
    QFETCH(bool, unsaved);
    QFETCH(int, confirmed);

    device->setValidated(true);
    device->getParameter(address)->setRawValue(held);
    OriginalLog log(device.get(), address);
    device->confirmDeviceValue(address, controller);
    QCOMPARE(device->getModifiedParameters().contains(address), unsaved);
    QCOMPARE(device->getConfirmedValues().value(address), confirmed);
    QCOMPARE(device->getParameter(address)->getRawValue(), held);
    if (address == Features) {
        QCOMPARE(log.events, bitEmissions(Features, 3));
    } else {
        QVERIFY(!log.events.isEmpty());
        QCOMPARE(log.events.last(), Emission(address, -1, !unsaved));
    }
}

void tst_Corvane::unconvertibleKeepsTheControllersWord_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("blank");
    QTest::addColumn<int>("word");

    // Rated 100 A, so that the limits are numbers; the scale divides by the blank register (an
    // infinite scale) or multiplies by it (a scale of 0). 70 and 71 cannot be blank: their own
    // minimums hold them.
    QTest::newRow("155 with 73 = 0") << 155 << 73 << 1000;
    QTest::newRow("155 with 73 = 0, word 0") << 155 << 73 << 0;
    QTest::newRow("156 with 73 = 0") << 156 << 73 << 1000;
    QTest::newRow("108 with 78 = 0") << 108 << 78 << 1000;
    QTest::newRow("179 with 72 = 0") << 179 << 72 << 1000;
    QTest::newRow("241 with 124 = 0") << 241 << 124 << 1000;
    QTest::newRow("93 with 19 = 0") << 93 << 19 << 1000;
}

// A parameter the unit connected gives no conversion has no limits either: a read stores the
// controller's word as it is, marks nothing, and nothing moves it afterwards.
void tst_Corvane::unconvertibleKeepsTheControllersWord()
{
    QFETCH(int, address);
    QFETCH(int, blank);
    QFETCH(int, word);

    const QList<QPair<int, int>> unit = {{0, 100}, {19, 10}, {70, 48}, {71, 50}, {72, 40},
                                         {73, 500}, {78, 4}, {124, 25}, {15, 20}};
    // Stored and confirmed register by register, as the engine stores a reply.
    const auto read = [this](int a, int w) {
        device->getParameter(a)->setRawValue(w);
        device->confirmDeviceValue(a, w);
    };
    for (const auto& r : unit)
        read(r.first, r.first == blank ? 0 : r.second);
    read(address, word);
    device->setValidated(true);

    Parameter *p = device->getParameter(address);
    QCOMPARE(p->getRawValue(), word);
    QVERIFY(!device->getModifiedParameters().contains(address));
    // A change of another register its formulas refer to re-applies nothing to it.
    read(15, 30);
    read(0, 80);
    QCOMPARE(p->getRawValue(), word);
    QVERIFY(!device->getModifiedParameters().contains(address));
}

void tst_Corvane::bitChangeTracking()
{
    device->setValidated(true);
    auto *bits = static_cast<BitVector *>(device->getParameter(Features));
    OriginalLog log(device.get(), Features);
    bits->setBit(3);
    QCOMPARE(log.events, bitEmissions(Features, 3));
    QCOMPARE(device->getModifiedParameters().value(Features), 8);

    log.events.clear();
    device->confirmDeviceValue(Features);
    QList<Emission> expected = bitEmissions(Features, -1);
    expected.append({Features, -1, true});
    QCOMPARE(log.events, expected);
    QVERIFY(device->getModifiedParameters().isEmpty());

    log.events.clear();
    bits->clearBit(3);
    QCOMPARE(log.events, bitEmissions(Features, 3));
    log.events.clear();
    bits->setBit(3);
    QCOMPARE(log.events, bitEmissions(Features, -1)); // back at the confirmed value
}

void tst_Corvane::snapshot()
{
    QVERIFY(!device->hasFirstReadSnapshot());
    device->getParameter(Plain)->setRawValue(100);
    device->getParameter(256)->setRawValue(6019);
    device->takeFirstReadSnapshot();
    QVERIFY(device->hasFirstReadSnapshot());
    device->getParameter(Plain)->setRawValue(200);
    device->takeFirstReadSnapshot(); // the first snapshot stays

    int value = -5;
    QVERIFY(device->getFirstReadValue(Plain, value));
    QCOMPARE(value, 100);
    value = -5;
    QVERIFY(!device->getFirstReadValue(256, value)); // read-only
    QVERIFY(!device->getFirstReadValue(511, value)); // the flash command
    QCOMPARE(value, -5);

    device->clearFirstReadSnapshot();
    QVERIFY(!device->hasFirstReadSnapshot());
}

void tst_Corvane::restoreFirstRead()
{
    Parameter *p = device->getParameter(Plain);
    p->setRawValue(100);
    confirmAll(device.get());
    device->setValidated(true);
    device->takeFirstReadSnapshot();
    p->setRawValue(300);
    device->getParameter(511)->setRawValue(7);
    QVERIFY(device->getModifiedParameters().contains(Plain));

    QStringList order;
    connect(device.get(), &Corvane::resetTempSensorDropdown, [&] { order << "temp"; });
    connect(device.get(), &Corvane::resetPasDeviceDropdown, [&] { order << "pas"; });
    OriginalLog log(device.get());
    device->restoreFirstReadValues();
    QCOMPARE(p->getRawValue(), 100);
    QCOMPARE(device->getParameter(511)->getRawValue(), 7);
    QVERIFY(device->getModifiedParameters().isEmpty());
    QVERIFY(log.events.contains(Emission(Plain, -1, true)));
    QCOMPARE(order, (QStringList{"temp", "pas"}));

    // A snapshot value that differs from the controller's is marked unsaved again.
    int snap = 0;
    QVERIFY(device->getFirstReadValue(Plain, snap));
    p->setRawValue(500);
    device->confirmDeviceValue(Plain);
    device->restoreFirstReadValues();
    QCOMPARE(device->getModifiedParameters().keys(), QList<int>{Plain});
}

void tst_Corvane::restoreWithoutSnapshot()
{
    // Nothing to return to: no register may be zeroed.
    device->getParameter(Plain)->setRawValue(123);
    device->setValidated(true);
    QSignalSpy temp(device.get(), &Corvane::resetTempSensorDropdown);
    device->restoreFirstReadValues();
    device->restoreLevel3FirstReadValues();
    QCOMPARE(device->getParameter(Plain)->getRawValue(), 123);
    QCOMPARE(temp.count(), 0);
}

void tst_Corvane::restoreLevel3KeepsMarksConsistent()
{
    Parameter *rating = device->getParameter(Level3);
    QCOMPARE(rating->getAccessLevel(), 3);
    rating->setRawValue(40);
    device->getParameter(Plain)->setRawValue(100);
    device->setValidated(true);
    device->takeFirstReadSnapshot();
    // The controller now holds another value than the first read.
    rating->setRawValue(50);
    device->confirmDeviceValue(Level3);
    device->getParameter(Plain)->setRawValue(300);

    OriginalLog log(device.get());
    device->restoreLevel3FirstReadValues();
    QCOMPARE(rating->getRawValue(), 40);
    QCOMPARE(device->getParameter(Plain)->getRawValue(), 300); // level 0: untouched
    // The row stays marked exactly while Save will write it.
    QVERIFY(device->getModifiedParameters().contains(Level3));
    QVERIFY(log.events.contains(Emission(Level3, -1, false)));
    QVERIFY(device->getModifiedParameters().contains(Plain));
}

void tst_Corvane::restorePendingWrites()
{
    confirmAll(device.get());
    device->setValidated(true);
    device->getParameter(Level3)->setValue(20);
    static_cast<BitVector *>(device->getParameter(Features))->setBit(5);
    device->storePendingWrites();
    device->confirmDeviceValue(Level3);
    device->confirmDeviceValue(Features);
    QVERIFY(device->getModifiedParameters().isEmpty());

    // The controller refused the save: its confirmed values are the old ones again.
    device->getParameter(Level3)->setRawValue(0);
    device->getParameter(Features)->setRawValue(0);
    device->confirmDeviceValue(Level3);
    device->confirmDeviceValue(Features);
    device->getParameter(Level3)->setValue(20);
    static_cast<BitVector *>(device->getParameter(Features))->setBit(5);
    device->confirmDeviceValue(Level3);
    device->confirmDeviceValue(Features);

    OriginalLog log(device.get());
    device->restorePendingWrites();
    QCOMPARE(device->getModifiedParameters().keys(), (QList<int>{Level3, Features}));
    QCOMPARE(log.events.size(), 17);
    QCOMPARE(log.events.first(), Emission(Level3, -1, false));
}

// A value the controller holds only in its working memory is not saved: it keeps its mark
// until a flash save, also when the controller reports holding it, and follows its unit.
void tst_Corvane::unflashedValuesStayUnsaved()
{
    constexpr int Speed = 229;
    constexpr int Throttle = 124;
    constexpr int Flash = 511;
    confirmAll(device.get());
    device->setValidated(true);
    const int speed = 32 * 256;
    device->getParameter(Speed)->setRawValue(speed);
    const int throttle = 20 * 256;
    device->getParameter(Throttle)->setRawValue(throttle);

    // Both sent; the controller confirms both.
    device->noteUnflashedWrite(Speed, speed);
    device->noteUnflashedWrite(Throttle, throttle);
    device->confirmDeviceValue(Speed, speed);
    device->confirmDeviceValue(Throttle, throttle);
    QCOMPARE(device->getModifiedParameters().keys(), (QList<int>{Throttle, Speed}));

    // The flash command itself is never a value to save.
    device->getParameter(Flash)->setValue(32767);
    QVERIFY(!device->getModifiedParameters().contains(Flash));

    // Another unit comes: its values are what the controller holds, and nothing of the first
    // unit's working memory applies to it.
    const QMap<int, int> left = device->takeUnflashedWrites();
    QCOMPARE(left.keys(), (QList<int>{Throttle, Speed}));
    device->getParameter(Speed)->setRawValue(speed);
    device->confirmDeviceValue(Speed, speed);
    QVERIFY(!device->getModifiedParameters().contains(Speed));

    // The first unit is back, its throttle limit lost meanwhile: only the speed is still held
    // in its working memory alone.
    device->getParameter(Throttle)->setRawValue(0);
    device->confirmDeviceValue(Throttle, 0);
    // The throttle limit is handed back, for the window to offer again as the user's edit.
    const QMap<int, int> lost = device->restoreUnflashedWrites(left);
    QCOMPARE(lost, (QMap<int, int>{{Throttle, throttle}}));
    QCOMPARE(device->getModifiedParameters().keys(), (QList<int>{Speed}));
    QCOMPARE(device->getUnflashedWrites().keys(), (QList<int>{Speed}));
    // A read that finds it again keeps the mark.
    device->confirmDeviceValue(Speed, speed);
    QVERIFY(device->getModifiedParameters().contains(Speed));

    OriginalLog log(device.get());
    device->flashSaveConfirmed();
    QVERIFY(device->getModifiedParameters().isEmpty());
    QVERIFY(device->getUnflashedWrites().isEmpty());
    QVERIFY(log.events.contains(Emission(Speed, -1, true)));
}

void tst_Corvane::userWordsDuringReturnRead_data()
{
    // Whether the change is told as the user's gesture, and whether it comes after the read
    // has returned the register (else before, so that the read stores over it).
    QTest::addColumn<bool>("told");
    QTest::addColumn<bool>("afterReturned");
    QTest::newRow("told, stored over by the read") << true << false;
    QTest::newRow("told, after the read returned the register") << true << true;
    QTest::newRow("untold, stored over by the read") << false << false;
    QTest::newRow("untold, after the read returned the register") << false << true;
}

// While a returning unit's read runs, only a change told as the user's gesture is taken as the
// user's word; an untold change is none, wherever it falls in the read. A change made after the
// read returned the register stays in the model at the read's end, told or not.
void tst_Corvane::userWordsDuringReturnRead()
{
    QFETCH(bool, told);
    QFETCH(bool, afterReturned);
    constexpr int unitsWord = 0;
    constexpr int changed = 2048;
    confirmAll(device.get());
    device->setValidated(true);
    Parameter *p = device->getParameter(Plain);
    QCOMPARE(p->getRawValue(), unitsWord);

    device->keepUserWordsOverReads(true);
    device->setValidated(false);
    const auto change = [&] {
        p->setRawValue(changed);
        if (told)
            p->tellUserGesture();
    };
    if (!afterReturned)
        change();
    p->setRawValue(unitsWord);
    device->confirmDeviceValue(Plain, unitsWord);
    if (afterReturned)
        change();
    device->setValidated(true);

    QCOMPARE(p->getRawValue(), afterReturned ? changed : unitsWord);
    const QMap<int, int> taken = device->takeUserWordsOverReads();
    QMap<int, int> expected;
    if (told)
        expected.insert(Plain, changed);
    QCOMPARE(taken, expected);
}

void tst_Corvane::nameMap()
{
    auto names = device->getParameterNameMap();
    QCOMPARE(names.value("Features[05]: Motor Temperature Sensing Enable"),
             qMakePair(Features, 5));
    QCOMPARE(names.value("Hardware Version"), qMakePair(1881, -1));
    QVERIFY(!names.contains("Features"));
    QCOMPARE(names.value("Baud Rate"), qMakePair(4, -1));

    device->setControllerModel(-1); // firmware 5838: registers up to 511 only
    names = device->getParameterNameMap();
    QCOMPARE(names.value("Hardware Version"), qMakePair(237, -1));
    for (const auto &entry : qAsConst(names))
        QVERIFY(entry.first < 512);
}

void tst_Corvane::modelLookup_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("firmware");
    QTest::addColumn<bool>("temperature");
    QTest::addColumn<bool>("protocol2");

    QTest::newRow("code 8 lowest row") << 8 << "Corvane V6" << 8 << 6019 << true << true;
    QTest::newRow("firmware 5857") << 5857 << "Corvane" << -1 << 5857 << false << false;
    QTest::newRow("code -1") << -1 << "Corvane" << -1 << 5838 << false << false;
    QTest::newRow("code -3") << -3 << "Kelvra M12" << -3 << 5857 << false << false;
    QTest::newRow("code 3") << 3 << "Kelvra V4 TwinLink" << 3 << 5921 << true << true;
    QTest::newRow("code 9") << 9 << "Kelvra V6 M12" << 9 << 6023 << true << true;
    QTest::newRow("code 11") << 11 << "Kelvra V6 K3" << 11 << 6025 << true << false;
    QTest::newRow("firmware 5931") << 5931 << "Mirtholt M12" << 5 << 5931 << true << false;
    QTest::newRow("unknown 12") << 12 << "Controller" << 0 << 5800 << false << false;
    QTest::newRow("unknown -4") << -4 << "Controller" << 0 << 5800 << false << false;
}

void tst_Corvane::modelLookup()
{
    QFETCH(int, value);
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(int, firmware);
    QFETCH(bool, temperature);
    QFETCH(bool, protocol2);

    const ControllerModelRecord start = device->getControllerModel();
    QCOMPARE(start.name, QString("Corvane V6"));
    QCOMPARE(start.firmware, 6019);
    QVERIFY(start.hasTemperatureSensing && !start.variantFlag && !start.hdqIsFaultLed
            && start.hdqReplicatesHall && start.altInputSources);

    device->setControllerModel(value);
    const ControllerModelRecord m = device->getControllerModel();
    QCOMPARE(m.name, name);
    QCOMPARE(m.code, code);
    QCOMPARE(m.firmware, firmware);
    QCOMPARE(device->hasTemperatureSensing(), temperature);
    QCOMPARE(device->usesDisplayProtocol2(), protocol2);
}

void tst_Corvane::knownCodes()
{
    for (int code : {0, -1, -2, -3, 12})
        QVERIFY2(!device->isKnownControllerCode(code), qPrintable(QString::number(code)));
    for (int code = 1; code <= 11; ++code)
        QVERIFY(device->isKnownControllerCode(code));
    QCOMPARE(device->getControllerModels().size(), 19);
    QVERIFY(device->getControllerModels().at(9).variantFlag);
}

void tst_Corvane::recordFlags()
{
    const ControllerModelRecord both("X", 1, 1, false, false, true, true, false);
    QVERIFY(both.hdqIsFaultLed);
    QVERIFY(!both.hdqReplicatesHall);
    const ControllerModelRecord hall("X", 1, 1, false, false, false, true, false);
    QVERIFY(hall.hdqReplicatesHall);
}

QTEST_MAIN(tst_Corvane)
#include "tst_corvane.moc"
