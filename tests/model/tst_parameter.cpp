#include "formula.h"
#include "modelfixture.h"

#include <QDoubleSpinBox>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

const QByteArray dictionary = R"({
  "1": {"name": "Scaled", "read": true, "write": true, "saved": true, "scale": 40.96},
  "2": {"name": "By 256", "read": true, "write": true, "saved": true, "scale": 256},
  "3": {"name": "Offset", "read": true, "write": true, "saved": true, "offset": "10",
        "decimals": 1},
  "4": {"name": "Scale 4096", "read": true, "write": true, "saved": true, "scale": 4096},
  "10": {"name": "Unsigned", "read": true, "write": true, "saved": true},
  "11": {"name": "Signed", "read": true, "write": true, "saved": true, "isSigned": true},
  "12": {"name": "Min above max", "read": true, "write": true, "saved": true,
         "min": 5, "max": 3},
  "13": {"name": "Read only", "read": true, "write": false, "saved": false},
  "14": {"name": "Whole max", "read": true, "write": true, "saved": true, "max": 32.75},
  "15": {"name": "Battery", "read": true, "write": true, "saved": true},
  "16": {"name": "Zero scale", "read": true, "write": true, "saved": true, "scale": "p[71]"},
  "17": {"name": "Infinite scale", "read": true, "write": true, "saved": true,
         "scale": "1 / p[71]"},
  "18": {"name": "Whole min", "read": true, "write": true, "saved": true, "min": 2.25,
         "max": 10},
  "19": {"name": "Zero scale, limited", "read": true, "write": true, "saved": true,
         "scale": "p[71]", "min": 1, "max": 5},
  "20": {"name": "Infinite scale, limited", "read": true, "write": true, "saved": true,
         "scale": "1 / p[71]", "min": 1, "max": 5},
  "21": {"name": "Infinite max", "read": true, "write": true, "saved": true,
         "scale": 10, "min": 1, "max": "1 / p[71]"},
  "22": {"name": "Min between words", "read": true, "write": true, "saved": true,
         "scale": 78.77, "min": 19, "max": 500},
  "70": {"name": "Voltage", "read": true, "write": true, "saved": true},
  "71": {"name": "Zero", "read": true, "write": true, "saved": true},
  "147": {"name": "Current", "read": true, "write": true, "saved": true, "type": "dependent",
          "scale": "40.96 * 100 / p[70]", "min": 19, "max": "p[15] > 30 * 30 + 60",
          "decimals": 2},
  "462": {"name": "Follows", "read": true, "write": false, "saved": false, "scale": "p[70]"}
})";

// Records the parameter's signals in the order they arrive.
struct SignalLog
{
    explicit SignalLog(Parameter *p)
    {
        QObject::connect(p, &Parameter::valueChanged, [this] { events << "valueChanged"; });
        QObject::connect(p, &Parameter::displayChanged,
                         [this](double v) { events << QString("displayChanged(%1)").arg(v); });
        QObject::connect(p, &Parameter::valueSet, [this] { events << "valueSet"; });
    }
    QStringList events;
};

} // namespace

class tst_Parameter : public QObject
{
    Q_OBJECT
private slots:
    void init() { model.reset(new ModelFixture(dictionary)); }
    void rawToDisplay_data();
    void rawToDisplay();
    void setValue_data();
    void setValue();
    void writableRange_data();
    void writableRange();
    void rounding();
    void signalOrderInRange();
    void dependentCurrent();
    void viewMovingTheStoreIsShown_data();
    void viewMovingTheStoreIsShown();
    void nonWritableIgnoresEdits();
    void gestureTellsWhatItsEditorStored_data();
    void gestureTellsWhatItsEditorStored();
    void brokenScales();
    void limitsThatAreNoNumbers_data();
    void limitsThatAreNoNumbers();
    void limitWordsShowWithinTheLimits_data();
    void limitWordsShowWithinTheLimits();
    void writeBackOfTheValueShown();
    void formulaMemberChanged();
    void spinBox();
    void reparse();

private:
    std::unique_ptr<ModelFixture> model;
};

void tst_Parameter::rawToDisplay_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("storedRaw");
    QTest::addColumn<double>("display");
    // raw in display units as it is, for what the controller holds.
    QTest::addColumn<double>("unclamped");

    QTest::newRow("scale 40.96") << 1 << 2048 << 2048 << 50.0 << 50.0;
    QTest::newRow("scale 256") << 2 << 300 << 300 << 1.17 << 1.171875;
    QTest::newRow("offset") << 3 << 25 << 25 << 15.0 << 15.0;
    QTest::newRow("unsigned clamp high") << 10 << 70000 << 65535 << 65535.0 << 70000.0;
    QTest::newRow("unsigned clamp low") << 10 << -5 << 0 << 0.0 << -5.0;
    QTest::newRow("signed clamp low") << 11 << -40000 << -32768 << -32768.0 << -40000.0;
    QTest::newRow("signed clamp high") << 11 << 40000 << 32767 << 32767.0 << 40000.0;
    // No word meets a min of 5 and a max of 3 at once: they impose nothing.
    QTest::newRow("min above max keeps low") << 12 << 0 << 0 << 0.0 << 0.0;
    QTest::newRow("min above max keeps high") << 12 << 100 << 100 << 100.0 << 100.0;
    QTest::newRow("whole max") << 14 << 40 << 32 << 32.0 << 40.0;
    // A min of 2.25 lets no word through that shows below it: 2 would show 2, not the 3 shown.
    QTest::newRow("whole min") << 18 << 0 << 3 << 3.0 << 0.0;
    // 19 times 78.77 is 1496.6; the truncated 1496 would show 18.99.
    QTest::newRow("min word that shows the min") << 22 << 0 << 1497 << 19.0 << 0.0;
}

void tst_Parameter::rawToDisplay()
{
    QFETCH(int, address);
    QFETCH(int, raw);
    QFETCH(int, storedRaw);
    QFETCH(double, display);
    QFETCH(double, unclamped);
    Parameter *p = model->p(address);
    p->setRawValue(raw);
    QCOMPARE(p->getRawValue(), storedRaw);
    QCOMPARE(p->getValue(), display);
    QCOMPARE(p->rawToUnclampedDisplay(raw), unclamped);
}

void tst_Parameter::writableRange_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<double>("lowest");
    QTest::addColumn<double>("highest");

    QTest::newRow("unsigned") << 10 << 0.0 << 65535.0;
    QTest::newRow("signed") << 11 << -32768.0 << 32767.0;
    // 65535 / 256 = 255.996..., which the top word shows as 256: a read of it writes back.
    QTest::newRow("scale 256") << 2 << 0.0 << 256.0;
    QTest::newRow("offset") << 3 << -10.0 << 65525.0;
    QTest::newRow("whole max") << 14 << 0.0 << 32.0;
    QTest::newRow("whole min") << 18 << 3.0 << 10.0;
    QTest::newRow("min above max: the words") << 12 << 0.0 << 65535.0;
    QTest::newRow("zero scale") << 16 << qInf() << -qInf();
    QTest::newRow("infinite scale") << 17 << qInf() << -qInf();
}

// What a write can store as given, for the command line's refusal of other values.
void tst_Parameter::writableRange()
{
    QFETCH(int, address);
    QFETCH(double, lowest);
    QFETCH(double, highest);
    double lo = 0;
    double hi = 0;
    model->p(address)->writableRange(lo, hi);
    QCOMPARE(lo, lowest);
    QCOMPARE(hi, highest);
}

void tst_Parameter::setValue_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("raw");
    QTest::addColumn<double>("display");
    // raw in display units as it is, for what the controller holds.
    QTest::addColumn<double>("unclamped");

    QTest::newRow("scale 40.96") << 1 << 50.004 << 2048 << 50.0;
    QTest::newRow("offset") << 3 << 20.0 << 30 << 20.0;
    QTest::newRow("min above max: as given") << 12 << 4.0 << 4 << 4.0;
    QTest::newRow("whole max") << 14 << 40.0 << 32 << 32.0;
    QTest::newRow("whole min rounds up") << 18 << 1.0 << 3 << 3.0;
    // 99999999 on scale 4096 is far past the int range: it clamps to the top.
    QTest::newRow("huge input clamps") << 4 << 99999999.0 << 65535 << 65535.0 / 4096;
    QTest::newRow("huge negative clamps") << 4 << -99999999.0 << 0 << 0.0;
    // Not a number is no value at all: nothing is stored, not even a clamped limit.
    QTest::newRow("nan ignored") << 4 << qQNaN() << 0 << 0.0;
    QTest::newRow("infinity ignored") << 4 << qInf() << 0 << 0.0;
}

void tst_Parameter::setValue()
{
    QFETCH(int, address);
    QFETCH(double, value);
    QFETCH(int, raw);
    QFETCH(double, display);
    Parameter *p = model->p(address);
    p->setValue(value);
    QCOMPARE(p->getRawValue(), raw);
    QCOMPARE(p->getValue(), p->roundToDecimals(display));
}

void tst_Parameter::rounding()
{
    Parameter *p = model->p(1); // two decimals
    QCOMPARE(p->roundToDecimals(0.125), 0.13);
    QCOMPARE(p->roundToDecimals(-0.125), -0.12);
    Parameter *whole = model->p(10);
    QCOMPARE(whole->roundToDecimals(2.5), 3.0);
    QCOMPARE(whole->roundToDecimals(-2.5), -2.0);
    QCOMPARE(whole->roundToDecimals(-2.6), -3.0);
}

void tst_Parameter::signalOrderInRange()
{
    Parameter *p = model->p(10);
    p->setRawValue(7);
    SignalLog log(p);
    p->setRawValue(7); // the same value is still announced
    QCOMPARE(log.events, (QStringList{"valueChanged", "displayChanged(7)", "valueSet"}));
    log.events.clear();
    p->setValue(9);
    QCOMPARE(log.events, (QStringList{"valueChanged", "displayChanged(9)", "valueSet"}));
    QCOMPARE(p->getLastDisplay(), 9.0);
}

// A view that answers a store by moving the value again (as the cut-off slider keeps one thumb
// 0.5 V below its neighbour at the cap) leaves its word shown last, whether the value given was
// past the limit or on it.
void tst_Parameter::viewMovingTheStoreIsShown_data()
{
    QTest::addColumn<double>("given");
    QTest::newRow("past the max") << 70.0;
    QTest::newRow("on the max") << 60.0;
}

void tst_Parameter::viewMovingTheStoreIsShown()
{
    QFETCH(double, given);
    model->p(70)->setRawValue(48);
    model->p(15)->setRawValue(20);
    Parameter *current = model->p(147);
    current->setRawValue(4096);
    QObject::connect(current, &Parameter::valueChanged, current, [current] {
        if (current->getValue() > 59.5)
            current->followValue(59.5);
    });
    QList<double> shown;
    QObject::connect(current, &Parameter::displayChanged,
                     [&shown](double value) { shown << value; });
    current->setValue(given);
    QCOMPARE(current->getValue(), 59.5);
    // 4096 words at 48 V, 59.5 V halves up.
    QCOMPARE(current->getRawValue(), 5077);
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.last(), 59.5);
}

void tst_Parameter::dependentCurrent()
{
    model->p(70)->setRawValue(48);
    model->p(15)->setRawValue(20);
    Parameter *current = model->p(147);
    current->setRawValue(5120);
    QCOMPARE(current->getValue(), 60.0);

    SignalLog log(current);
    current->setValue(70);
    QCOMPARE(log.events, (QStringList{"valueChanged", "displayChanged(60)", "valueSet",
                                      "valueChanged", "displayChanged(60)"}));
    QCOMPARE(current->getRawValue(), 5120);
    QCOMPARE(current->getLastDisplay(), 60.0);

    current->setValue(10);
    QCOMPARE(current->getRawValue(), 1621);
    QCOMPARE(current->getLastDisplay(), 19.0);

    // Above 30 V the limit rises to 90.
    model->p(15)->setRawValue(36);
    current->setValue(85);
    QCOMPARE(current->getValue(), 85.0);
}

void tst_Parameter::gestureTellsWhatItsEditorStored_data()
{
    QTest::addColumn<bool>("nested");
    QTest::addColumn<bool>("storedTwice");
    QTest::newRow("one store") << false << false;
    QTest::newRow("two stores of one register") << false << true;
    QTest::newRow("inside a gesture of its own") << true << false;
}

// An editor answers the user's gesture by a store of its own (register 2, By 256), which a view
// answers by a store in register 4 (Scale 4096): register 2 is told as the user's once, when the
// outermost gesture ends, with the word it holds then; register 4, a rule's move, never.
void tst_Parameter::gestureTellsWhatItsEditorStored()
{
    QFETCH(bool, nested);
    QFETCH(bool, storedTwice);
    Parameter *stored = model->p(2);
    Parameter *answering = model->p(4);
    QObject::connect(stored, &Parameter::valueChanged, answering,
                     [stored, answering] { answering->setValue(stored->getValue() / 2); });
    QList<QPair<int, int>> told;
    for (Parameter *p : {stored, answering})
        QObject::connect(p, &Parameter::userGesture, p,
                         [p, &told] { told << qMakePair(p->getAddress(), p->getRawValue()); });
    {
        const Parameter::UserGesture gesture;
        {
            std::unique_ptr<Parameter::UserGesture> inner;
            if (nested)
                inner.reset(new Parameter::UserGesture);
            stored->setValue(3);
            if (storedTwice)
                stored->setValue(5);
        }
        QVERIFY(told.isEmpty());
    }
    QCOMPARE(answering->getRawValue(), (storedTwice ? 5 : 3) * 4096 / 2);
    QCOMPARE(told, (QList<QPair<int, int>>{{2, (storedTwice ? 5 : 3) * 256}}));
    // Outside a gesture a store is told by no one.
    stored->setValue(7);
    QCOMPARE(told.size(), 1);
}

void tst_Parameter::nonWritableIgnoresEdits()
{
    Parameter *p = model->p(13);
    p->setRawValue(4);
    SignalLog log(p);
    p->setValue(9);
    QVERIFY(log.events.isEmpty());
    QCOMPARE(p->getRawValue(), 4);
    QCOMPARE(p->getLastDisplay(), 0.0);
}

void tst_Parameter::brokenScales()
{
    // A scale of 0 shows -1; no value converts to a word, so an edit keeps the word held.
    Parameter *zero = model->p(16);
    zero->setRawValue(12);
    QCOMPARE(zero->getValue(), -1.0);
    zero->setValue(5);
    QCOMPARE(zero->getRawValue(), 12);

    // A scale of 1 / 0 is infinite: the raw value stays and is announced again.
    Parameter *inf = model->p(17);
    inf->setRawValue(3);
    SignalLog log(inf);
    inf->setValue(5);
    QCOMPARE(inf->getRawValue(), 3);
    QCOMPARE(log.events.size(), 2);
    QCOMPARE(log.events.first(), QString("valueChanged"));

    // Without formulas the value is -1 and edits are ignored, but raw values are kept.
    ParameterDefinition def("bare", 300, 0, "1", "", "", "", "0", 0, false, true, true, false,
                            true, nullptr, nullptr, 0, 3, 1.0, "");
    Parameter bare(&def);
    QVERIFY(!bare.isValid());
    bare.setRawValue(70000);
    QCOMPARE(bare.getRawValue(), 65535);
    QCOMPARE(bare.getValue(), -1.0);
    bare.setValue(3);
    QCOMPARE(bare.getRawValue(), 65535);
}

void tst_Parameter::limitsThatAreNoNumbers_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("storedRaw");

    // A scale that cannot convert gives limits in display units no meaning for words.
    QTest::newRow("zero scale") << 19 << 1000 << 1000;
    QTest::newRow("zero scale, raw 0") << 19 << 0 << 0;
    QTest::newRow("infinite scale") << 20 << 1000 << 1000;
    QTest::newRow("infinite scale, raw 0") << 20 << 0 << 0;
    // A limit that is not a number imposes nothing; the other one still holds.
    QTest::newRow("infinite max") << 21 << 1000 << 1000;
    QTest::newRow("infinite max, below the min") << 21 << 3 << 10;
}

void tst_Parameter::limitsThatAreNoNumbers()
{
    QFETCH(int, address);
    QFETCH(int, raw);
    QFETCH(int, storedRaw);
    model->p(71)->setRawValue(0);
    Parameter *p = model->p(address);
    p->setRawValue(raw);
    QCOMPARE(p->getRawValue(), storedRaw);
    QCOMPARE(p->isWithinLimits(raw), raw == storedRaw);
}

void tst_Parameter::limitWordsShowWithinTheLimits_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("raw");
    // The word the limits keep, worked out by hand from the numbers.
    QTest::addColumn<int>("kept");

    // 40.96 times 48.87 is 2001.7; the truncated 2001 is 48.853, which shows 48.9 in one
    // decimal, past the max. 2000 is 48.828 and shows 48.8.
    QTest::newRow("max: truncated word shows past it") << 40.96 << 1 << 0.0 << 48.87 << 2500
                                                       << 2000;
    // 40.96 times 48.9 is 2002.9; 2002 is 48.877 and shows 48.9, the max itself.
    QTest::newRow("max: truncated word shows it") << 40.96 << 1 << 0.0 << 48.9 << 2500 << 2002;
    // 40.96 times 19.45 is 796.7; the truncated 796 is 19.434 and shows 19.4, below the min.
    // 797 is 19.458 and shows 19.5.
    QTest::newRow("min: truncated word shows past it") << 40.96 << 1 << 19.45 << 100.0 << 0
                                                       << 797;
}

// A word past a limit is held to the outermost word that shows within it in the decimals.
void tst_Parameter::limitWordsShowWithinTheLimits()
{
    QFETCH(double, scale);
    QFETCH(int, decimals);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, raw);
    QFETCH(int, kept);
    const QByteArray json = QStringLiteral(
        R"({"5": {"name": "Limited", "read": true, "write": true, "saved": true,
                  "scale": %1, "decimals": %2, "min": %3, "max": %4}})")
                                .arg(scale, 0, 'g', 17)
                                .arg(decimals)
                                .arg(min, 0, 'g', 17)
                                .arg(max, 0, 'g', 17)
                                .toUtf8();
    ModelFixture limited(json);
    QVERIFY(limited.parsed);
    Parameter *p = limited.p(5);
    QVERIFY(p);
    const double step = std::pow(10.0, decimals);
    const auto shows = [&](int word) { return std::floor(word / scale * step + 0.5) / step; };

    p->setRawValue(raw);
    const int word = p->getRawValue();
    QCOMPARE(word, kept);
    // The word kept shows within the limit; the next word outwards shows past it or lies past
    // it before rounding, so the limit gave up no word it could have kept.
    if (raw > word) {
        QVERIFY2(shows(word) <= max, qPrintable(QString::number(shows(word))));
        QVERIFY(shows(word + 1) > max || (word + 1) / scale > max);
    } else {
        QVERIFY2(shows(word) >= min, qPrintable(QString::number(shows(word))));
        QVERIFY(shows(word - 1) < min || (word - 1) / scale < min);
    }
}

void tst_Parameter::writeBackOfTheValueShown()
{
    // 4096 words to the unit: the word 4097 shows as 1 in the decimals. An editor writing back
    // the value shown keeps the controller's word.
    Parameter *p = model->p(4);
    p->setRawValue(4097);
    const double shown = p->getValue();
    QCOMPARE(shown, 1.0);
    SignalLog log(p);
    p->followValue(shown);
    QCOMPARE(p->getRawValue(), 4097);
    QCOMPARE(log.events, (QStringList{"valueChanged", "displayChanged(1)", "valueSet"}));
    // Another value is converted as given, and a value given is always converted.
    p->followValue(1.5);
    QCOMPARE(p->getRawValue(), 6144);
    p->setRawValue(4097);
    p->setValue(shown);
    QCOMPARE(p->getRawValue(), 4096);

    // A scale member changing holds the word to the new limits and otherwise leaves it: at
    // 4096 / 29 words per volt the word 2800 shows 19.82, which would be the word 2799.
    model->p(70)->setRawValue(48);
    model->p(15)->setRawValue(20);
    Parameter *current = model->p(147);
    current->setRawValue(2800);
    model->p(70)->setRawValue(29);
    QCOMPARE(current->getValue(), 19.82);
    QCOMPARE(current->getRawValue(), 2800);
}

void tst_Parameter::formulaMemberChanged()
{
    // A writable dependent re-applies its display value under the new scale and limits.
    model->p(70)->setRawValue(48);
    model->p(15)->setRawValue(20);
    Parameter *current = model->p(147);
    current->setValue(30);
    QCOMPARE(current->getRawValue(), 2560);
    // Under the doubled scale raw 2560 would show 15, below the minimum of 19:
    // the minimum is written back at once.
    model->p(70)->setRawValue(24);
    QCOMPARE(current->getValue(), 19.0);
    QCOMPARE(current->getRawValue(), 3243);

    // A read-only one changes its display value without a signal of its own.
    Parameter *follows = model->p(462);
    follows->setRawValue(96);
    SignalLog log(follows);
    QSignalSpy scaleSpy(follows->getScaleFormula(), &Formula::formulaParameterChanged);
    model->p(70)->setRawValue(48);
    QCOMPARE(scaleSpy.count(), 1);
    QVERIFY(log.events.isEmpty());
    QCOMPARE(follows->getValue(), 2.0);
}

void tst_Parameter::spinBox()
{
    ModelFixture units(R"({"1": {"name": "V", "read": true, "write": true, "saved": true,
                                 "scale": 40.96, "units": "V", "decimals": 1}})");
    Parameter *p = units.p(1);
    p->setRawValue(2048);
    QDoubleSpinBox box;
    box.setRange(0, 1000);
    p->connectSpinBox(&box);
    QCOMPARE(box.value(), 50.0);
    QCOMPARE(box.suffix(), QString("V"));
    QCOMPARE(box.decimals(), 1);
    box.setValue(25.0);
    QCOMPARE(p->getRawValue(), 1024);
    p->setRawValue(4096);
    QCOMPARE(box.value(), 100.0);
}

void tst_Parameter::reparse()
{
    // A second parse replaces the formulas whose texts are given; an empty limit
    // text leaves that limit as it was.
    Parameter *p = model->p(14);
    p->setMaxString("20");
    FormulaParser(model->parameters).parseParameterFormulas(p);
    p->setValue(25);
    QCOMPARE(p->getValue(), 20.0);
    p->setMaxString("");
    FormulaParser(model->parameters).parseParameterFormulas(p);
    QVERIFY(p->getMaxFormula());
    p->setValue(25);
    QCOMPARE(p->getValue(), 20.0);
}

QTEST_MAIN(tst_Parameter)
#include "tst_parameter.moc"
