/*
 * Drives the three kinds of parameter row, spin box, combo box and check box, against a live
 * model, and checks that a user's edit reaches the parameter while a read value is shown without
 * being written back. The tests set a raw value, usually confirm it as the controller's, then act
 * on either the editor widget or the parameter and look at the other side. The device's modified
 * set shows whether a row has turned a mere display into an edit. Two tests swap in the small
 * dictionary, and the last one sends real requests to a simulated controller.
 */
#include "bitparameterdisplay.h"
#include "enumparameterdisplay.h"
#include "parameterdisplay.h"

#include "bitvector.h"
#include "controllersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "enumparameter.h"
#include "modelfixture.h"
#include "parameter.h"

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Registers of the built-in dictionary that the rows are tried on.
constexpr int CurrentRating = 0;   // level 3, units A, scale 1
constexpr int SwitchingFrequency = 2; // level 3
constexpr int CurrentRegulatorKp = 7; // no units, scale 4096, 2 decimals
constexpr int ThrottleMode = 11;   // enum 0 Torque, 1 Speed, 2 Power
constexpr int DcTripHysteresis = 33; // dependent, level 3
constexpr int MaxPhaseCurrent = 71; // units A, min 30, max 0.75 * p[0] - 1
constexpr int Kv = 72;             // dependent
constexpr int HallSector0 = 80;    // signed, no limits
constexpr int MotorFeatures = 127; // bit vector, every bit named
constexpr int MotorRpm = 263;      // read only, signed

// A small dictionary for what the built-in one lacks: a read-only enum and one with a limit.
const QByteArray fixtureDictionary = R"({
  "5": {"name": "Locked", "read": true, "write": false, "saved": false, "type": "enum",
        "scale": 1, "enumDefs": {"1": "One", "2": "Two"}},
  "6": {"name": "Limited", "read": true, "write": true, "saved": true, "type": "enum",
        "scale": 1, "max": 2, "enumDefs": {"1": "One", "2": "Two", "3": "Three"}},
  "9": {"name": "Flags", "read": true, "write": false, "saved": false, "type": "bit vector",
        "scale": 1, "bitDefs": {"0": "A", "1": "B"}}
})";

// Relies on the rows giving their editor the object name "value". T has to match the row's kind
// (spin box, combo box or check box), because findChild() returns null for another class and the
// callers dereference the result at once.
template <typename T>
T *editor(QWidget *row)
{
    return row->findChild<T *>(QStringLiteral("value"));
}

// The result of findChild() is dereferenced unchecked, so name must be the object name of a QLabel
// in the row, as "name" and "addr" are.
QString label(QWidget *row, const char *name)
{
    return row->findChild<QLabel *>(QLatin1String(name))->text();
}

} // namespace

// Qt Test runs init() and cleanup() around each test function, and around each row of a _data
// table, so a case can change the device freely without affecting the next one.
class tst_ParameterDisplay : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void labels_data();
    void labels();
    void plainSpinBox_data();
    void plainSpinBox();
    void buildingChangesNothing();
    void plainRowBothWays();
    void outOfRangeValueIsOnlyShown_data();
    void outOfRangeValueIsOnlyShown();
    void bitRowTogglesItsBit();
    void bitRowPartialStateChangesNothing();
    void readOnlyRows();
    void enumItems();
    void enumDisplay_data();
    void enumDisplay();
    void enumChoiceWrites();
    void enumRefusedKeyIsNotKept();
    void unknownEnumValueIsOnlyShown();
    void readsOnTheWire();

private:
    // The rows under test point into this model. They are locals of the test functions, so they
    // are gone before cleanup() destroys the parameters.
    std::unique_ptr<Corvane> device;
};

// The rating of 300 A matters to later tests: it puts the limit of MaxPhaseCurrent at 0.75 * 300 -
// 1 = 224 A. It is set before the model is validated and must not count as an edit, since
// buildingChangesNothing() expects an empty modified set.
void tst_ParameterDisplay::init()
{
    device.reset(new Corvane);
    // Watch the modified set as the program does once a full read has validated the model.
    device->getParameter(CurrentRating)->setRawValue(300);
    device->setValidated(true);
}

void tst_ParameterDisplay::cleanup()
{
    device.reset();
}

// A bit of -1 asks for a row on the whole parameter. When a name carries both marks the dagger
// comes first, and a bit number is padded to two digits, so bit 3 reads [03].
void tst_ParameterDisplay::labels_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("bit");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("addr");

    const QString dagger = QStringLiteral("\u2020");
    const QString three = QStringLiteral("\u00b3");
    QTest::newRow("dependent level 3") << DcTripHysteresis << -1
                                       << dagger + three + "DC Voltage Trip Clear Hysterisis"
                                       << "Addr: 33";
    QTest::newRow("level 3") << SwitchingFrequency << -1 << three + "Switching Frequency"
                             << "Addr: 2";
    QTest::newRow("dependent") << Kv << -1 << dagger + "Kv" << "Addr: 72";
    QTest::newRow("plain") << CurrentRegulatorKp << -1 << "Current Regulator Kp" << "Addr: 7";
    QTest::newRow("enum") << ThrottleMode << -1 << "Throttle Control Mode" << "Addr: 11";
    QTest::newRow("bit 3") << MotorFeatures << 3 << "Motor Features[03]: Field Weakening Enable"
                           << "Addr: 127";
    QTest::newRow("bit 12") << MotorFeatures << 12 << "Motor Features[12]: Reserved"
                            << "Addr: 127";
}

void tst_ParameterDisplay::labels()
{
    QFETCH(int, address);
    QFETCH(int, bit);
    QFETCH(QString, name);
    QFETCH(QString, addr);

    Parameter *p = device->getParameter(address);
    std::unique_ptr<QWidget> row;
    // The bit is tested with >= 0 because bit 0 is a valid bit. The casts are not checked at run
    // time: a data row with a bit must name a bit vector, and type 2 must go with an
    // EnumParameter.
    if (bit >= 0)
        row.reset(new BitParameterDisplay(static_cast<BitVector *>(p), bit));
    else if (p->getType() == 2)
        row.reset(new EnumParameterDisplay(static_cast<EnumParameter *>(p)));
    else
        row.reset(new ParameterDisplay(p));
    QCOMPARE(label(row.get(), "name"), name);
    QCOMPARE(label(row.get(), "addr"), addr);
    QCOMPARE(row->size(), QSize(400, 10));
    QCOMPARE(row->windowTitle(), QString("Form"));
    QCOMPARE(row->font().family(), QString("Liberation Sans"));
}

// The suffix is a space followed by the units, and the space stays when there are no units. Signed
// parameters get a minimum of -9999 and the others 0.
void tst_ParameterDisplay::plainSpinBox_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("readOnly");

    // The box starts at 0 although the parameter's own min is 30. The box range is not the
    // parameter's limit, which the parameter applies itself when it is given a value.
    QTest::newRow("units A") << MaxPhaseCurrent << " A" << 0.0 << 0 << false;
    QTest::newRow("no units") << CurrentRegulatorKp << " " << 0.0 << 2 << false;
    QTest::newRow("signed") << HallSector0 << " " << -9999.0 << 0 << false;
    QTest::newRow("decimals") << Kv << " RPM/V" << 0.0 << 2 << false;
    QTest::newRow("read only, signed") << MotorRpm << " RPM" << -9999.0 << 0 << true;
}

void tst_ParameterDisplay::plainSpinBox()
{
    QFETCH(int, address);
    QFETCH(QString, suffix);
    QFETCH(double, minimum);
    QFETCH(int, decimals);
    QFETCH(bool, readOnly);

    ParameterDisplay row(device->getParameter(address));
    auto *box = editor<QDoubleSpinBox>(&row);
    QCOMPARE(box->suffix(), suffix);
    QCOMPARE(box->minimum(), minimum);
    QCOMPARE(box->maximum(), 65535.0);
    QCOMPARE(box->decimals(), decimals);
    // With keyboard tracking off the box reports a typed value only once editing ends. Otherwise
    // typing 100 would write 1 and 10 to the parameter on the way.
    QVERIFY(!box->keyboardTracking());
    QCOMPARE(box->isReadOnly(), readOnly);
    QCOMPARE(box->buttonSymbols(),
             readOnly ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
    QCOMPARE(box->width(), 180);
}

void tst_ParameterDisplay::buildingChangesNothing()
{
    Parameter *plain = device->getParameter(MaxPhaseCurrent);
    plain->setRawValue(90);
    device->confirmDeviceValue(MaxPhaseCurrent);
    Parameter *bits = device->getParameter(MotorFeatures);
    // 0x0009 sets bits 0 and 3, so the row for bit 3 has to come up checked.
    bits->setRawValue(0x0009);
    device->confirmDeviceValue(MotorFeatures);
    Parameter *choice = device->getParameter(ThrottleMode);
    choice->setRawValue(2);
    device->confirmDeviceValue(ThrottleMode);

    // The spies are attached before the rows exist, so a signal caused by filling in an editor
    // during construction is counted. Counts cannot be negative, so a sum of 0 means that each of
    // them is 0.
    QSignalSpy plainSpy(plain, &Parameter::valueChanged);
    QSignalSpy bitSpy(bits, &Parameter::valueChanged);
    QSignalSpy enumSpy(choice, &Parameter::valueChanged);
    ParameterDisplay plainRow(plain);
    BitParameterDisplay bitRow(static_cast<BitVector *>(bits), 3);
    EnumParameterDisplay enumRow(static_cast<EnumParameter *>(choice));
    QCOMPARE(plainSpy.count() + bitSpy.count() + enumSpy.count(), 0);
    QCOMPARE(editor<QDoubleSpinBox>(&plainRow)->value(), 90.0);
    QVERIFY(editor<QCheckBox>(&bitRow)->isChecked());
    QCOMPARE(editor<QComboBox>(&enumRow)->currentText(), QString("[2]Power Mode"));
    QVERIFY(device->getModifiedParameters().isEmpty());
}

void tst_ParameterDisplay::plainRowBothWays()
{
    Parameter *p = device->getParameter(MaxPhaseCurrent);
    p->setRawValue(90);
    device->confirmDeviceValue(MaxPhaseCurrent);
    ParameterDisplay row(p);
    // The second row on the same parameter shows that a change travels through the parameter and
    // not just within the row that was edited.
    ParameterDisplay twin(p);
    auto *box = editor<QDoubleSpinBox>(&row);

    box->setValue(100);
    QCOMPARE(p->getRawValue(), 100);
    // 100 differs from the confirmed 90, so the address is in the modified set with the new value.
    QCOMPARE(device->getModifiedParameters().value(MaxPhaseCurrent), 100);
    QCOMPARE(editor<QDoubleSpinBox>(&twin)->value(), 100.0);

    // A value beyond the parameter's max is taken as the max, and the row shows what it took.
    box->setValue(500);
    // The box itself would allow 500, as its maximum is 65535. The parameter cuts it to 224, and
    // the row has to follow, or it would show a value the parameter does not hold.
    QCOMPARE(p->getValue(), 224.0);
    QCOMPARE(box->value(), 224.0);

    p->setRawValue(42);
    QCOMPARE(box->value(), 42.0);
    QCOMPARE(editor<QDoubleSpinBox>(&twin)->value(), 42.0);
}

// Both values lie below the box's minimum of -9999, so the box can only show that minimum. -32768
// is the lowest value a signed 16-bit register can hold.
void tst_ParameterDisplay::outOfRangeValueIsOnlyShown_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("raw");
    QTest::addColumn<double>("shown");
    QTest::newRow("signed -12000") << HallSector0 << -12000 << -9999.0;
    QTest::newRow("signed -32768") << HallSector0 << -32768 << -9999.0;
}

void tst_ParameterDisplay::outOfRangeValueIsOnlyShown()
{
    QFETCH(int, address);
    QFETCH(int, raw);
    QFETCH(double, shown);

    Parameter *p = device->getParameter(address);
    ParameterDisplay row(p);
    p->setRawValue(raw);
    device->confirmDeviceValue(address);
    // Clipping -12000 to -9999 changes the box's value. If the row passed that change on, the
    // parameter would lose the controller's value and appear as edited by the user.
    QCOMPARE(editor<QDoubleSpinBox>(&row)->value(), shown);
    QCOMPARE(p->getRawValue(), raw);
    QVERIFY(!device->getModifiedParameters().contains(address));

    // Built on a value outside its range, a row changes nothing either.
    ParameterDisplay late(p);
    QCOMPARE(p->getRawValue(), raw);
    QVERIFY(!device->getModifiedParameters().contains(address));
}

void tst_ParameterDisplay::bitRowTogglesItsBit()
{
    auto *bits = static_cast<BitVector *>(device->getParameter(MotorFeatures));
    // 0x8021 sets bits 0, 5 and 15. Bits 0 and 15 have no row here and must survive every click.
    bits->setRawValue(0x8021);
    device->confirmDeviceValue(MotorFeatures);
    BitParameterDisplay bit3(bits, 3);
    BitParameterDisplay bit5(bits, 5);
    BitParameterDisplay other3(bits, 3);
    QVERIFY(!editor<QCheckBox>(&bit3)->isChecked());
    QVERIFY(editor<QCheckBox>(&bit5)->isChecked());

    editor<QCheckBox>(&bit3)->click();
    // Setting bit 3 adds 0x0008: 0x8021 becomes 0x8029. The second row for bit 3 has to follow.
    QCOMPARE(bits->getRawValue(), 0x8029);
    QVERIFY(editor<QCheckBox>(&other3)->isChecked());
    QVERIFY(editor<QCheckBox>(&bit5)->isChecked());
    QVERIFY(device->getModifiedParameters().contains(MotorFeatures));

    editor<QCheckBox>(&bit5)->click();
    // Clearing bit 5 takes away 0x0020: 0x8029 becomes 0x8009, with the bit 3 set earlier still in
    // place.
    QCOMPARE(bits->getRawValue(), 0x8009);
    QVERIFY(editor<QCheckBox>(&bit3)->isChecked());

    // Bit 3 goes off through its other row and bit 5 comes back on: 0x8009 - 0x0008 + 0x0020 =
    // 0x8021. That is the confirmed value again, so the address must leave the modified set.
    editor<QCheckBox>(&other3)->click();
    editor<QCheckBox>(&bit5)->click();
    QCOMPARE(bits->getRawValue(), 0x8021);
    QVERIFY(!editor<QCheckBox>(&bit3)->isChecked());
    QVERIFY(!device->getModifiedParameters().contains(MotorFeatures));

    // A read shows on every row without writing anything back.
    QSignalSpy changes(bits, &Parameter::valueChanged);
    bits->setRawValue(0x0008);
    // The one change is that of setRawValue() itself. A second would mean that a row had answered
    // the update with a write.
    QCOMPARE(changes.count(), 1);
    QVERIFY(editor<QCheckBox>(&bit3)->isChecked());
    QVERIFY(!editor<QCheckBox>(&bit5)->isChecked());
    QCOMPARE(bits->getRawValue(), 0x0008);
}

void tst_ParameterDisplay::bitRowPartialStateChangesNothing()
{
    auto *bits = static_cast<BitVector *>(device->getParameter(MotorFeatures));
    // 0x0004 sets the very bit the row shows, so a handler that took the partial state for
    // unchecked would clear it and leave 0.
    bits->setRawValue(0x0004);
    BitParameterDisplay row(bits, 2);
    QSignalSpy changes(bits, &Parameter::valueChanged);
    QSignalSpy shown(bits, &Parameter::displayChanged);
    row.setValue(Qt::PartiallyChecked);
    QCOMPARE(bits->getRawValue(), 0x0004);
    // Listeners still hear of the click.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(shown.count(), 1);
    // displayChanged carries the value of the whole vector, 4 here, and not the state of the
    // single bit.
    QCOMPARE(shown.first().first().toDouble(), 4.0);
}

void tst_ParameterDisplay::readOnlyRows()
{
    ModelFixture model(fixtureDictionary);
    // Has to pass before the rows are built, as they take their parameters from the parsed
    // dictionary.
    QVERIFY(model.parsed);
    EnumParameterDisplay locked(model.enumeration(5));
    BitParameterDisplay flags(model.bits(9), 1);
    QVERIFY(!editor<QComboBox>(&locked)->isEnabled());
    QVERIFY(!editor<QCheckBox>(&flags)->isEnabled());
    // Disabling the editor stops the user but not the model, so values read later must still
    // appear. The raw 2 is the key of "Two" in the enum and sets bit 1 in the vector.
    model.p(5)->setRawValue(2);
    model.p(9)->setRawValue(2);
    QCOMPARE(editor<QComboBox>(&locked)->currentText(), QString("[2]Two"));
    QVERIFY(editor<QCheckBox>(&flags)->isChecked());
}

void tst_ParameterDisplay::enumItems()
{
    EnumParameterDisplay row(static_cast<EnumParameter *>(device->getParameter(ThrottleMode)));
    auto *box = editor<QComboBox>(&row);
    QStringList texts;
    QList<int> keys;
    for (int i = 0; i < box->count(); ++i) {
        texts << box->itemText(i);
        // Each item carries its key as item data. The index alone will not do, since keys need not
        // start at 0, as the fixture dictionary shows.
        keys << box->itemData(i).toInt();
    }
    QCOMPARE(texts, QStringList({"[0]Torque Mode", "[1]Speed Mode", "[2]Power Mode"}));
    QCOMPARE(keys, QList<int>({0, 1, 2}));
    QVERIFY(box->isEnabled());
    QCOMPARE(box->minimumSize(), QSize(180, 24));
    // The popup must be at least as wide as its widest item, so that long names are not cut when
    // the list opens.
    QVERIFY(box->view()->minimumWidth() >= box->view()->sizeHintForColumn(0));
}

// A value is cut toward zero to find its key, so 2.7 gives 2 and -0.5 gives 0, where rounding down
// would give -1. A value without a key selects nothing, index -1. 1e12 does not fit in an int,
// where a plain conversion is undefined in C++.
void tst_ParameterDisplay::enumDisplay_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("index");
    QTest::newRow("key 2") << 2.0 << 2;
    QTest::newRow("2.7 is key 2") << 2.7 << 2;
    QTest::newRow("0.9 is key 0") << 0.9 << 0;
    QTest::newRow("no key 7") << 7.0 << -1;
    QTest::newRow("-0.5 is key 0") << -0.5 << 0;
    QTest::newRow("huge") << 1e12 << -1;
}

void tst_ParameterDisplay::enumDisplay()
{
    QFETCH(double, value);
    QFETCH(int, index);
    auto *p = static_cast<EnumParameter *>(device->getParameter(ThrottleMode));
    // Key 1 puts the box on index 1, which no data row expects, so the box has to move in every
    // case.
    p->setRawValue(1);
    EnumParameterDisplay row(p);
    QSignalSpy changes(p, &Parameter::valueChanged);
    // setDisplay() is called directly, without the parameter changing, so the checks below can
    // tell showing a value from writing it.
    row.setDisplay(value);
    QCOMPARE(editor<QComboBox>(&row)->currentIndex(), index);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(p->getRawValue(), 1);
}

void tst_ParameterDisplay::enumChoiceWrites()
{
    auto *p = static_cast<EnumParameter *>(device->getParameter(ThrottleMode));
    p->setRawValue(0);
    device->confirmDeviceValue(ThrottleMode);
    EnumParameterDisplay row(p);
    EnumParameterDisplay twin(p);
    // setCurrentIndex() does not emit activated(), so this write reaches the parameter only if the
    // row listens to index changes. Those also fire when the row updates its own box.
    editor<QComboBox>(&row)->setCurrentIndex(1);
    QCOMPARE(p->getRawValue(), 1);
    QCOMPARE(editor<QComboBox>(&twin)->currentText(), QString("[1]Speed Mode"));
    QVERIFY(device->getModifiedParameters().contains(ThrottleMode));
}

void tst_ParameterDisplay::enumRefusedKeyIsNotKept()
{
    ModelFixture model(fixtureDictionary);
    EnumParameter *p = model.enumeration(6);
    p->setRawValue(1);
    EnumParameterDisplay row(p);
    auto *box = editor<QComboBox>(&row);
    QSignalSpy shown(p, &Parameter::displayChanged);
    // The keys start at 1 here, so key 3 sits at index 2 and has to be looked up by its data.
    box->setCurrentIndex(box->findData(3));
    // Three is above the max: the parameter keeps One and the row goes back to it.
    QCOMPARE(p->getRawValue(), 1);
    QCOMPARE(box->currentText(), QString("[1]One"));
    // The raw value stays 1 throughout, yet the parameter must still announce its display value.
    // Without that signal the box would stay on the refused choice.
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.last().first().toDouble(), 1.0);
}

void tst_ParameterDisplay::unknownEnumValueIsOnlyShown()
{
    auto *p = static_cast<EnumParameter *>(device->getParameter(ThrottleMode));
    p->setRawValue(2);
    device->confirmDeviceValue(ThrottleMode);
    EnumParameterDisplay row(p);
    p->setRawValue(9);
    device->confirmDeviceValue(ThrottleMode);
    // The dictionary has no key 9, so the box goes to -1. That is an index change as well, and the
    // row must not turn it into a write.
    QCOMPARE(editor<QComboBox>(&row)->currentIndex(), -1);
    QCOMPARE(p->getRawValue(), 9);
    QVERIFY(!device->getModifiedParameters().contains(ThrottleMode));
    // An empty selection has no value to write, whoever reports it.
    row.setValue(-1);
    QCOMPARE(p->getRawValue(), 9);
}

void tst_ParameterDisplay::readsOnTheWire()
{
    ControllerSim sim;
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    CorvaneCom com(device.get());
    com.setCurrentPortName(sim.portPath());
    com.setBaseTimeout(40);

    auto *choice = static_cast<EnumParameter *>(device->getParameter(ThrottleMode));
    auto *bits = static_cast<BitVector *>(device->getParameter(MotorFeatures));
    Parameter *sector = device->getParameter(HallSector0);
    // The rows exist before the reads start, so each answer arrives while a row is listening and
    // could write back.
    EnumParameterDisplay enumRow(choice);
    BitParameterDisplay bitRow(bits, 4);
    ParameterDisplay sectorRow(sector);

    // Each register tries a case that could provoke a write: 9 has no enum key, and -12000, stored
    // as 53536, lies below the spin box's minimum. 0x0010 sets bit 4, the one shown.
    QVERIFY(sim.setRegister(ThrottleMode, 9));
    QVERIFY(sim.setRegister(HallSector0, quint16(-12000)));
    QVERIFY(sim.setRegister(MotorFeatures, 0x0010));
    int successes = 0;
    connect(&com, &CorvaneCom::comSuccess, this, [&successes] { ++successes; });
    com.oneRead(ThrottleMode, 1);
    com.oneRead(HallSector0, 1);
    com.oneRead(MotorFeatures, 1);
    // The three reads are expected to end in a single comSuccess, so the wait needs both that
    // count and an idle link. qWaitFor() keeps the event loop running and gives up after 30
    // seconds.
    QVERIFY(QTest::qWaitFor([&] { return successes == 1 && com.isIdle(); }, 30000));

    QCOMPARE(choice->getRawValue(), 9);
    QCOMPARE(editor<QComboBox>(&enumRow)->currentIndex(), -1);
    QCOMPARE(sector->getRawValue(), -12000);
    QCOMPARE(editor<QDoubleSpinBox>(&sectorRow)->value(), -9999.0);
    QCOMPARE(bits->getRawValue(), 0x0010);
    QVERIFY(editor<QCheckBox>(&bitRow)->isChecked());
    QVERIFY(device->getModifiedParameters().isEmpty());
    // Nothing the rows showed went back to the controller.
    const QList<QByteArray> requests = sim.requests();
    // The second byte tells the kind of request, and it is 3 for the reads made here. The cast to
    // quint8 keeps bytes above 127 from turning negative where char is signed.
    for (const QByteArray &request : requests)
        QCOMPARE(int(quint8(request.at(1))), 3);
}

// Supplies a main() with the application object that widgets need. The .moc file is included after
// it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_ParameterDisplay)
#include "tst_parameterdisplay.moc"
