/*
 * Parses formula texts against a model's registers and checks the results, the messages printed on
 * failure, the conversions to and from raw words, and the change signals. The parser is given the
 * model's parameters, so a reference such as p[70] reads the register at that address. Parsed
 * formulas are owned by the test function and are gone before init() replaces the model they refer
 * to.
 */
#include "formula.h"
#include "formulanode.h"
#include "modelfixture.h"
#include "stdoutcapture.h"

#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Plain writable registers with scale 1 and two decimals, so each shows what it holds.
const QByteArray dictionary = R"({
    "15": {"name": "A", "read": true, "write": true, "saved": true, "decimals": 2},
    "70": {"name": "B", "read": true, "write": true, "saved": true, "decimals": 2},
    "71": {"name": "C", "read": true, "write": true, "saved": true, "decimals": 2},
    "72": {"name": "D", "read": true, "write": true, "saved": true, "decimals": 2},
    "212": {"name": "Features", "read": true, "write": true, "saved": true,
            "type": "bit vector", "bitDefs": {"6": "Six"}}
})";

} // namespace

class tst_Formula : public QObject
{
    Q_OBJECT
private slots:
    void init() { model.reset(new ModelFixture(dictionary)); }
    void values_data();
    void values();
    void failures_data();
    void failures();
    void rawConversions();
    void referenceSignals();
    void evaluatedAfresh();

private:
    std::unique_ptr<ModelFixture> model;
};

// Each row gives the text, the raw words of registers 15, 70 and 212, and the expected value.
// Registers a formula doesn't use are set to 0.
void tst_Formula::values_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("p15");
    QTest::addColumn<int>("p70");
    QTest::addColumn<int>("p212");
    QTest::addColumn<double>("value");

    QTest::newRow("number") << "40.96" << 0 << 0 << 0 << 40.96;
    QTest::newRow("signed number") << "-2" << 0 << 0 << 0 << -2.0;
    QTest::newRow("plus sign") << "+5" << 0 << 0 << 0 << 5.0;
    QTest::newRow("scale over p70") << "40.96 * 100 / p[70]" << 0 << 48 << 0 << 4096.0 / 48;
    QTest::newRow("scale grouped") << "(40.96 * 100 / p[70])" << 0 << 48 << 0 << 4096.0 / 48;
    // The comparison gives 1 or 0 and binds tighter than the multiplication: 31 gives 1 * 30 + 60
    // = 90, while 20 gives 0 * 30 + 60 = 60. It is strict, so 30 itself still gives 60.
    QTest::newRow("max low") << "p[15] > 30 * 30 + 60" << 20 << 0 << 0 << 60.0;
    QTest::newRow("max at 30") << "p[15] > 30 * 30 + 60" << 30 << 0 << 0 << 60.0;
    QTest::newRow("max high") << "p[15] > 30 * 30 + 60" << 31 << 0 << 0 << 90.0;
    QTest::newRow("less") << "p[15] < 30" << 20 << 0 << 0 << 1.0;
    // The b operator yields 1 or 0 for one bit of its left side. 64 has just bit 6 set, so the
    // result is 1 * 5; 63 fills bits 0 to 5 and gives 0.
    QTest::newRow("bit set") << "p[212] b 6 * 5" << 0 << 0 << 64 << 5.0;
    QTest::newRow("bit clear") << "p[212] b 6 * 5" << 0 << 0 << 63 << 0.0;
    // Equal precedence groups from the left: (8 / 2) * 2 is 8, where grouping from the right would
    // give 2.
    QTest::newRow("left to right") << "8 / 2 * 2" << 0 << 0 << 0 << 8.0;
    QTest::newRow("minus chain") << "2 - 3 - 4" << 0 << 0 << 0 << -5.0;
    // The second minus belongs to the number, so this is 2 - (-3).
    QTest::newRow("minus negative") << "2--3" << 0 << 0 << 0 << 5.0;
    QTest::newRow("mixed precedence") << "2 + 3 * 4 - 1" << 0 << 0 << 0 << 13.0;
    QTest::newRow("groups") << "(1+2)*(3+4)" << 0 << 0 << 0 << 21.0;
    QTest::newRow("double group") << "((2))" << 0 << 0 << 0 << 2.0;
    QTest::newRow("modulo") << "7 % 3" << 0 << 0 << 0 << 1.0;
    // The remainder takes the sign of the left operand, as in C++.
    QTest::newRow("modulo negative") << "-7 % 3" << 0 << 0 << 0 << -1.0;
    // Both operands lose their fractions first, giving 7 % 3 = 1; a floating-point remainder would
    // be about 0.1.
    QTest::newRow("modulo truncates") << "7.9 % 3.9" << 0 << 0 << 0 << 1.0;
    QTest::newRow("modulo by zero is defined") << "7 % 0" << 0 << 0 << 0 << 0.0;
    // The address is read as decimal despite the leading zero, so this is register 70.
    QTest::newRow("leading zeros in reference") << "p[070] * 2" << 0 << 3 << 0 << 6.0;
    QTest::newRow("white space") << " 1 +\t2 " << 0 << 0 << 0 << 3.0;
}

void tst_Formula::values()
{
    QFETCH(QString, text);
    QFETCH(int, p15);
    QFETCH(int, p70);
    QFETCH(int, p212);
    QFETCH(double, value);
    model->p(15)->setRawValue(p15);
    model->p(70)->setRawValue(p70);
    model->p(212)->setRawValue(p212);
    FormulaParser parser(model->parameters);
    // Capture starts just before parsing, so the next check shows that a successful parse prints
    // nothing.
    StdoutCapture out;
    std::unique_ptr<Formula> f(parser.parseFormula(text));
    QCOMPARE(out.lines(), QStringList());
    QVERIFY(f);
    // QCOMPARE allows doubles a tiny relative difference, but a row expecting 0.0 needs exactly
    // zero.
    QCOMPARE(f->value(), value);
}

// Messages are listed in the order printed, from the innermost failure outwards, and each list
// ends with the one for the whole text.
void tst_Formula::failures_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("messages");

    const QString noOp = "Could not find operator in formula string";
    const QString noToken = "Failed to match formula string with either op, num or param.";
    const QString side = "Could not parse left or right side of root";
    const QString whole = "Could not parse formula string";
    QTest::newRow("power") << "2 ^ 3" << QStringList{noOp, whole};
    // A reference takes at most three digits, so this fails as a token; p[999] below is well
    // formed and fails at the register lookup instead.
    QTest::newRow("four digit reference") << "p[1000]" << QStringList{noToken, whole};
    QTest::newRow("bare fraction") << ".5" << QStringList{noToken, whole};
    QTest::newRow("exponent") << "1e3" << QStringList{noOp, whole};
    // The group fails at ^, then the multiplication and the addition around it each report a side
    // they could not parse.
    QTest::newRow("nested failure") << "1 + 2 * (3 ^ 4)" << QStringList{noOp, side, side, whole};
    QTest::newRow("both sides parsed") << "x + y" << QStringList{noToken, whole};
    QTest::newRow("unknown register") << "p[999] * 2"
                                      << QStringList{"Could not match parameter address.", side,
                                                     whole};
    QTest::newRow("empty") << "" << QStringList{noToken, whole};
    QTest::newRow("trailing operator") << "2 +" << QStringList{noToken, whole};
}

void tst_Formula::failures()
{
    QFETCH(QString, text);
    QFETCH(QStringList, messages);
    FormulaParser parser(model->parameters);
    StdoutCapture out;
    std::unique_ptr<Formula> f(parser.parseFormula(text));
    QVERIFY(!f);
    QCOMPARE(out.lines(), messages);
}

void tst_Formula::rawConversions()
{
    FormulaParser parser(model->parameters);
    std::unique_ptr<Formula> one(parser.parseFormula("1"));
    // toRaw() multiplies by the formula's value, here 1, and rounds halves upwards: 2.5 gives 3,
    // but -2.5 gives -2.
    QCOMPARE(one->toRaw(2.5), 3);
    QCOMPARE(one->toRaw(-2.5), -2);
    QCOMPARE(one->toRaw(-2.6), -3);
    // Far outside the int range the result saturates instead of wrapping.
    QCOMPARE(one->toRaw(1e12), std::numeric_limits<int>::max());
    // The low end is checked only loosely, for a large negative result rather than an exact
    // minimum.
    QVERIFY(one->toRaw(-1e12) < -2000000000);

    std::unique_ptr<Formula> byP70(parser.parseFormula("p[70]"));
    model->p(70)->setRawValue(0);
    // fromRaw() divides by the formula's value. With a divisor of 0 it returns -1 and sets the
    // error flag, which tells this from a real -1.
    QCOMPARE(byP70->fromRaw(10), -1.0);
    QVERIFY(byP70->hasError());
    model->p(70)->setRawValue(4);
    QCOMPARE(byP70->fromRaw(10), 2.5);
    // The error isn't permanent: a conversion with a usable divisor, 10 / 4, clears it.
    QVERIFY(!byP70->hasError());
}

void tst_Formula::referenceSignals()
{
    FormulaParser parser(model->parameters);
    std::unique_ptr<Formula> twice(parser.parseFormula("p[71] * 2 + p[71] / p[72]"));
    QSignalSpy spy(twice.get(), &Formula::formulaParameterChanged);
    model->p(71)->setValue(3);
    QCOMPARE(spy.count(), 2); // once per path to the reference
    // Register 72 occurs once in the formula and adds one signal to the two already counted;
    // register 15 below isn't in it and adds none.
    model->p(72)->setValue(3);
    QCOMPARE(spy.count(), 3);
    model->p(15)->setValue(3);
    QCOMPARE(spy.count(), 3);
}

void tst_Formula::evaluatedAfresh()
{
    FormulaParser parser(model->parameters);
    // Parsed while both registers still hold 0, so the results below show that value() reads them
    // at each call. With p[71] at 2, raising p[72] from 3 to 6 halves the result from 640 / 6.283
    // to 320 / 6.283.
    std::unique_ptr<Formula> f(parser.parseFormula("1024 * 15 * p[71] / 16 / p[72] / 6.283"));
    model->p(71)->setRawValue(2);
    model->p(72)->setRawValue(3);
    QCOMPARE(f->value(), 1024.0 * 15 * 2 / 16 / 3 / 6.283);
    model->p(72)->setRawValue(6);
    QCOMPARE(f->value(), 1024.0 * 15 * 2 / 16 / 6 / 6.283);
}

QTEST_GUILESS_MAIN(tst_Formula)
#include "tst_formula.moc"
