#include "spinboxtyping.h"

#include <QTest>

#include <cmath>

// The one reading of a typed or pasted number, as every box reads it: what it takes, what it
// may still take as more is typed, and what it refuses whole.
class tst_SpinBoxTyping : public QObject
{
    Q_OBJECT

private slots:
    void reading_data();
    void reading();
};

Q_DECLARE_METATYPE(TypedNumber::State)

void tst_SpinBoxTyping::reading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("point");
    QTest::addColumn<TypedNumber::State>("state");
    // The value of a number, and the text the box keeps.
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("kept");

    const auto number = TypedNumber::Number;
    const auto unfinished = TypedNumber::Unfinished;
    const auto refused = TypedNumber::Refused;
    const QString a = QStringLiteral(" A");
    const QString p = QStringLiteral(".");
    const QString c = QStringLiteral(",");
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    row("digits") << "12 A" << 1 << a << p << number << 12.0 << "12 A";
    row("a comma in a point locale") << "9,6 A" << 1 << a << p << number << 9.6 << "9.6 A";
    row("a point in a comma locale") << "9.6 A" << 1 << a << c << number << 9.6 << "9,6 A";
    row("a minus") << "-3,5 A" << 1 << a << c << number << -3.5 << "-3,5 A";
    row("a plus") << "+3 A" << 1 << a << p << number << 3.0 << "+3 A";
    row("the unit typed") << "12 A A" << 1 << a << p << number << 12.0 << "12 A";
    row("the unit typed, no space") << "12A A" << 1 << a << p << number << 12.0 << "12 A";
    // The whole text typed over: the box puts its own suffix back after the number.
    row("the unit without the box's own") << "12 A" << 1 << QStringLiteral(" A  (3.1 Nm)") << p
                                         << number << 12.0 << "12";
    row("a unit run into the number") << "10,5RPM/V" << 2 << "RPM/V" << c << number << 10.5
                                      << "10,5RPM/V";
    row("a mark, no digit after it") << "9. A" << 1 << a << p << number << 9.0 << "9. A";
    row("nothing") << " A" << 1 << a << p << unfinished << 0.0 << " A";
    row("a sign alone") << "- A" << 1 << a << p << unfinished << 0.0 << "- A";
    row("a mark alone") << ", A" << 1 << a << p << unfinished << 0.0 << ". A";
    row("the unit begun") << "30 km km/h" << 1 << " km/h" << p << unfinished << 0.0
                          << "30 km km/h";
    row("a space after the number") << "30  km/h" << 1 << " km/h" << p << unfinished << 0.0
                                    << "30  km/h";

    for (const QString& point : {p, c}) {
        const auto refusedRow = [&](const char* what, const char* text, int decimals) {
            QTest::newRow(qPrintable(QStringLiteral("%1, the locale's %2").arg(what, point)))
                << QString::fromLatin1(text) + a << decimals << a << point << refused << 0.0
                << QString();
        };
        refusedRow("a point in a whole number", "1.500", 0);
        refusedRow("a comma in a whole number", "1,500", 0);
        refusedRow("a mark ending a whole number", "12.", 0);
        refusedRow("a thousands point before decimals", "1.500", 1);
        refusedRow("a second mark", "9,6.1", 2);
        refusedRow("two points", "1.2.3", 2);
        refusedRow("a space inside", "30 5", 1);
        refusedRow("a space inside a whole number", "1 500", 0);
        refusedRow("an exponent", "1e3", 1);
        refusedRow("an exponent, capital", "1E3", 1);
        refusedRow("another letter", "12x", 1);
        refusedRow("a space before", " 20", 1);
        refusedRow("a space first", " ", 1);
        refusedRow("spaces around", " 20 ", 1);
        refusedRow("one decimal too many", "7,25", 1);
        refusedRow("a sign after digits", "7-", 1);
        refusedRow("a unit not the box's", "12 V", 1);
        refusedRow("a thin space", "1\u20095", 1);
    }
}

void tst_SpinBoxTyping::reading()
{
    QFETCH(QString, text);
    QFETCH(int, decimals);
    QFETCH(QString, suffix);
    QFETCH(QString, point);
    QFETCH(TypedNumber::State, state);
    QFETCH(double, value);
    QFETCH(QString, kept);

    NumberForm form;
    form.suffix = suffix;
    form.decimals = decimals;
    form.point = point.at(0);
    const TypedNumber read = readTypedNumber(text, form);
    QCOMPARE(read.state, state);
    if (state == TypedNumber::Refused)
        return;
    QCOMPARE(read.text, kept);
    if (state == TypedNumber::Number)
        QVERIFY2(std::fabs(read.value - value) < 1e-9, qPrintable(QString::number(read.value)));
}

QTEST_MAIN(tst_SpinBoxTyping)
#include "tst_spinboxtyping.moc"
