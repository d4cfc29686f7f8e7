/*
 * Checks the text that a SpinBoxWrapper writes into the suffix of a target spin box, computed from
 * the target's value and that of a source box. A data table covers formats, rounding and zero
 * speed constants at construction. The remaining tests change values or switch type and source,
 * then read the suffix again. Wrappers get raw pointers while the tests own the boxes, so boxes
 * are declared before the wrappers and outlive them.
 */
#include "spinboxwrapper.h"

#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Sets precision and range before the value, because QDoubleSpinBox rounds to its decimals and
// clamps to its range. With the defaults, 750 would become 99.99 and -0.001 would become 0. The
// suffix must be in place before a wrapper is built on the box, as torque text is appended to it.
std::unique_ptr<QDoubleSpinBox> box(double value, const QString& suffix = QString())
{
    auto b = std::make_unique<QDoubleSpinBox>();
    b->setDecimals(4);
    b->setRange(-100000, 100000);
    b->setValue(value);
    b->setSuffix(suffix);
    return b;
}

} // namespace

class tst_SpinBoxWrapper : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs this with suffix() through the _data ending and runs suffix() once per row.
    void suffix_data();
    void suffix();
    void followsEitherBox();
    void sharedSourceUpdatesAllTargets();
    void assistModeSwitch();
    void sameTypeKeepsSource();
    void otherTypeCouplesNothing();
    void endsUnblockedAndChangesNoValue();
};

void tst_SpinBoxWrapper::suffix_data()
{
    // Column names and types must match the QFETCH calls in suffix(). In the rows, type 0 gives
    // torque, 1 multiplier and 2 power.
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("source");
    QTest::addColumn<QString>("savedSuffix");
    QTest::addColumn<QString>("expected");

    QTest::newRow("torque 30 A at Kv 100") << 0 << 30.0 << 100.0 << " A" << " A  (2.9 Nm)";
    QTest::newRow("torque keeps an empty suffix") << 0 << 30.0 << 100.0 << "" << "  (2.9 Nm)";
    // 90 / 12 = 7.5, and showing 71.7 needs a factor of at least 9.5533. A factor of 9.5493 would
    // give 71.62 and show 71.6, so this row is sensitive to the constant's third digit.
    QTest::newRow("torque rounds to one decimal") << 0 << 90.0 << 12.0 << " A" << " A  (71.7 Nm)";
    // Without a speed constant there is no torque to show: the box keeps its own suffix.
    QTest::newRow("torque at Kv 0") << 0 << 30.0 << 0.0 << " A" << " A";
    // With a zero divisor, positive, negative and zero currents would give +inf, -inf and NaN, so
    // each case has a row.
    QTest::newRow("torque -30 A at Kv 0") << 0 << -30.0 << 0.0 << " A" << " A";
    QTest::newRow("torque 0 A at Kv 0") << 0 << 0.0 << 0.0 << " A" << " A";
    QTest::newRow("torque at Kv 0, empty suffix") << 0 << 30.0 << 0.0 << "" << "";
    // Power and multiplier texts replace the box's own suffix, so " x" is absent from the result,
    // whereas torque keeps it.
    QTest::newRow("power 0.5 of 750 W") << 2 << 0.5 << 750.0 << " x" << " (375 W)";
    QTest::newRow("power half up") << 2 << 0.5 << 751.0 << " x" << " (376 W)";
    QTest::newRow("power half away from zero") << 2 << -0.5 << 751.0 << "" << " (-376 W)";
    // -0.001 rounds to zero and must appear without a minus sign.
    QTest::newRow("power small negative") << 2 << -0.001 << 1.0 << "" << " (0 W)";
    // The product is rounded to one decimal but printed with two: 0.75 becomes 0.8 and shows as
    // 0.80.
    QTest::newRow("multiplier 0.5 x 1.5") << 1 << 0.5 << 1.5 << " x" << " (0.80 X)";
    QTest::newRow("multiplier 2 x 1.5") << 1 << 2.0 << 1.5 << "" << " (3.00 X)";
    QTest::newRow("multiplier half away from zero") << 1 << -0.5 << 1.5 << "" << " (-0.80 X)";
}

void tst_SpinBoxWrapper::suffix()
{
    QFETCH(int, type);
    QFETCH(double, target);
    QFETCH(double, source);
    QFETCH(QString, savedSuffix);
    QFETCH(QString, expected);

    auto s = box(source);
    auto t = box(target, savedSuffix);
    SpinBoxWrapper wrapper(s.get(), t.get(), type);
    QCOMPARE(t->suffix(), expected);
}

void tst_SpinBoxWrapper::followsEitherBox()
{
    auto kv = box(100);
    auto current = box(30, " A");
    SpinBoxWrapper wrapper(kv.get(), current.get(), SpinBoxWrapper::Torque);

    // Each update starts from the suffix saved at construction, so the earlier torque text is
    // replaced and does not pile up.
    current->setValue(60);
    QCOMPARE(current->suffix(), QString(" A  (5.7 Nm)"));
    kv->setValue(50);
    QCOMPARE(current->suffix(), QString(" A  (11.5 Nm)"));
}

void tst_SpinBoxWrapper::sharedSourceUpdatesAllTargets()
{
    auto kv = box(100);
    // Holding boxes by pointer keeps their addresses stable when the vector grows, which the raw
    // pointers in the wrappers rely on.
    std::vector<std::unique_ptr<QDoubleSpinBox>> targets;
    std::vector<std::unique_ptr<SpinBoxWrapper>> wrappers;
    for (double amps : {30.0, 10.0, 20.0, 40.0}) {
        targets.push_back(box(amps, " A"));
        wrappers.push_back(std::make_unique<SpinBoxWrapper>(kv.get(), targets.back().get(),
                                                            SpinBoxWrapper::Torque));
    }
    kv->setValue(10);
    const QStringList expected = {" A  (28.7 Nm)", " A  (9.6 Nm)", " A  (19.1 Nm)",
                                  " A  (38.2 Nm)"};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(targets[i]->suffix(), expected.at(i));
}

void tst_SpinBoxWrapper::assistModeSwitch()
{
    auto power = box(750);
    auto gain = box(1.5);
    std::vector<std::unique_ptr<QDoubleSpinBox>> levels;
    std::vector<std::unique_ptr<SpinBoxWrapper>> wrappers;
    for (double level : {0.2, 0.5, 1.0}) {
        levels.push_back(box(level, " lvl"));
        wrappers.push_back(std::make_unique<SpinBoxWrapper>(power.get(), levels.back().get(),
                                                            SpinBoxWrapper::Power));
    }
    QCOMPARE(levels[1]->suffix(), QString(" (375 W)"));

    // Switching type also swaps the source and recomputes at once, with no value change needed:
    // 0.5 x 1.5 shows as 0.80.
    for (auto& w : wrappers)
        w->setWrapperType(SpinBoxWrapper::Multiplier, gain.get());
    const QStringList multiplied = {" (0.30 X)", " (0.80 X)", " (1.50 X)"};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(levels[i]->suffix(), multiplied.at(i));

    // The power box no longer drives them; the gain box does.
    power->setValue(1000);
    QCOMPARE(levels[1]->suffix(), QString(" (0.80 X)"));
    gain->setValue(2);
    QCOMPARE(levels[1]->suffix(), QString(" (1.00 X)"));
    levels[0]->setValue(0.4);
    QCOMPARE(levels[0]->suffix(), QString(" (0.80 X)"));

    // The power box went to 1000 while detached, so the switch must read its current value: 0.4 x
    // 1000 gives 400 W.
    for (auto& w : wrappers)
        w->setWrapperType(SpinBoxWrapper::Power, power.get());
    const QStringList powered = {" (400 W)", " (500 W)", " (1000 W)"};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(levels[i]->suffix(), powered.at(i));
    gain->setValue(3);
    QCOMPARE(levels[1]->suffix(), QString(" (500 W)"));
    power->setValue(500);
    QCOMPARE(levels[1]->suffix(), QString(" (250 W)"));
}

void tst_SpinBoxWrapper::sameTypeKeepsSource()
{
    auto power = box(750);
    auto other = box(100);
    auto level = box(0.5);
    SpinBoxWrapper wrapper(power.get(), level.get(), SpinBoxWrapper::Power);

    // Passing the type already in use leaves the wrapper as it was, and the new source is ignored.
    // Following the other box at 200 would show 100 W, not 375 W.
    wrapper.setWrapperType(SpinBoxWrapper::Power, other.get());
    QCOMPARE(wrapper.getSource(), power.get());
    other->setValue(200);
    QCOMPARE(level->suffix(), QString(" (375 W)"));
    power->setValue(1000);
    QCOMPARE(level->suffix(), QString(" (500 W)"));
}

void tst_SpinBoxWrapper::otherTypeCouplesNothing()
{
    auto source = box(100);
    auto target = box(30, " A");
    // Type 3 matches none of the modes, so neither value change touches the suffix.
    SpinBoxWrapper wrapper(source.get(), target.get(), 3);
    source->setValue(10);
    target->setValue(20);
    QCOMPARE(target->suffix(), QString(" A"));

    // From no mode into one, and out again: the last text stays until the next switch.
    wrapper.setWrapperType(SpinBoxWrapper::Torque, source.get());
    QCOMPARE(target->suffix(), QString(" A  (19.1 Nm)"));
    // Leaving torque for an unknown type detaches the boxes without restoring " A". Had the source
    // still been followed, 20 A at 100 would show 1.9 Nm.
    wrapper.setWrapperType(7, source.get());
    source->setValue(100);
    QCOMPARE(target->suffix(), QString(" A  (19.1 Nm)"));
}

void tst_SpinBoxWrapper::endsUnblockedAndChangesNoValue()
{
    auto source = box(100);
    auto target = box(30, " A");
    // Both boxes start blocked to show that construction ends with signals enabled, whatever their
    // state before.
    source->blockSignals(true);
    target->blockSignals(true);
    SpinBoxWrapper wrapper(source.get(), target.get(), SpinBoxWrapper::Torque);
    QVERIFY(!source->signalsBlocked());
    QVERIFY(!target->signalsBlocked());

    // The spies are attached after the unblocked checks, since a blocked box emits nothing and a
    // count of zero would then prove nothing. They cover just the explicit update below.
    QSignalSpy targetChanged(target.get(), QOverload<double>::of(&QDoubleSpinBox::valueChanged));
    QSignalSpy sourceChanged(source.get(), QOverload<double>::of(&QDoubleSpinBox::valueChanged));
    wrapper.spinBoxUpdateTorque();
    QCOMPARE(targetChanged.count(), 0);
    QCOMPARE(sourceChanged.count(), 0);
    QCOMPARE(target->value(), 30.0);
    QCOMPARE(source->value(), 100.0);
}

// Supplies a main() with the application object that widgets need. The moc output is included
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_SpinBoxWrapper)
#include "tst_spinboxwrapper.moc"
