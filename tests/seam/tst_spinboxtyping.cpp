/*
 * Runs two table-driven tests: one feeds typed strings to readTypedNumber, the other sends real
 * key presses to a QDoubleSpinBox. Qt Test calls the function ending in _data first, then runs the
 * matching test once per row. The first test builds a NumberForm from the row and compares the
 * state, text and value that come back. The second needs an active window and keyboard focus
 * before it sends keys, then compares how often typedWordAtEnd gave a value with how often the
 * box's value changed.
 */
#include "spinboxtyping.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <cmath>

// The one reading of a typed or pasted number, as every box reads it: what it takes, what it
// may still take as more is typed, and what it refuses whole. And what the edit's end gives the
// model of a value typed that changed nothing in the box.
class tst_SpinBoxTyping : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the two slots by name, so renaming one without the other leaves the test
    // without its rows.
    void reading_data();
    void reading();
    void wordAtEditEnd_data();
    void wordAtEditEnd();
};

// Lets the state travel in a test column; it has to stand at global scope, ahead of the first
// addColumn or QFETCH of that type.
Q_DECLARE_METATYPE(TypedNumber::State)

void tst_SpinBoxTyping::reading_data()
{
    // Each row streams its values in this column order, and QFETCH looks columns up by name and
    // type.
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
    // Taking the box's " A" off the end leaves "12 A", so the unit was typed too; the kept text
    // has it once.
    row("the unit typed") << "12 A A" << 1 << a << p << number << 12.0 << "12 A";
    row("the unit typed, no space") << "12A A" << 1 << a << p << number << 12.0 << "12 A";
    // The whole text typed over: the box puts its own suffix back after the number.
    row("the unit without the box's own") << "12 A" << 1 << QStringLiteral(" A  (3.1 Nm)") << p
                                         << number << 12.0 << "12";
    row("a unit run into the number") << "10,5RPM/V" << 2 << "RPM/V" << c << number << 10.5
                                      << "10,5RPM/V";
    row("a mark, no digit after it") << "9. A" << 1 << a << p << number << 9.0 << "9. A";
    // For unfinished rows the 0.0 only fills the column, while the kept text is still compared.
    row("nothing") << " A" << 1 << a << p << unfinished << 0.0 << " A";
    row("a sign alone") << "- A" << 1 << a << p << unfinished << 0.0 << "- A";
    row("a mark alone") << ", A" << 1 << a << p << unfinished << 0.0 << ". A";
    // Without the suffix " km/h" this is "30 km", the start of the unit, so further typing can
    // still complete it.
    row("the unit begun") << "30 km km/h" << 1 << " km/h" << p << unfinished << 0.0
                          << "30 km km/h";
    row("a space after the number") << "30  km/h" << 1 << " km/h" << p << unfinished << 0.0
                                    << "30  km/h";

    // Each refusal runs under both decimal marks; the mark in the row's name keeps the two apart.
    for (const QString& point : {p, c}) {
        const auto refusedRow = [&](const char* what, const char* text, int decimals) {
            QTest::newRow(qPrintable(QStringLiteral("%1, the locale's %2").arg(what, point)))
                << QString::fromLatin1(text) + a << decimals << a << point << refused << 0.0
                << QString();
        };
        refusedRow("a point in a whole number", "1.500", 0);
        refusedRow("a comma in a whole number", "1,500", 0);
        refusedRow("a mark ending a whole number", "12.", 0);
        // Three digits follow the mark where one decimal is allowed, so the text is neither 1.5
        // nor 1500.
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
    // Every row must give a non-empty point, as its first character is taken here.
    form.point = point.at(0);
    const TypedNumber read = readTypedNumber(text, form);
    QCOMPARE(read.state, state);
    // A refusal promises nothing about text or value, so only its state is compared.
    if (state == TypedNumber::Refused)
        return;
    QCOMPARE(read.text, kept);
    // The tolerance is there because decimals such as 9.6 have no exact binary form.
    if (state == TypedNumber::Number)
        QVERIFY2(std::fabs(read.value - value) < 1e-9, qPrintable(QString::number(read.value)));
}

void tst_SpinBoxTyping::wordAtEditEnd_data()
{
    QTest::addColumn<QString>("typed");
    // The keys that end the edit, after the text typed.
    QTest::addColumn<QList<int>>("ending");
    // How often the edit's end gives the value as the user's word, and how often the box's
    // value changes (which gives it without the edit's end).
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("changed");
    const QList<int> enter = {Qt::Key_Return};
    QTest::newRow("the value shown typed back, Return") << "9.6" << enter << 1 << 0;
    QTest::newRow("the value shown typed back with its unit, Return") << "9.6 A" << enter << 1 << 0;
    QTest::newRow("the value shown typed back, Tab") << "9.6" << QList<int>{Qt::Key_Tab} << 1 << 0;
    // Return ends the edit with the focus still in the box, then Tab ends it again by leaving; the
    // word must still count once.
    QTest::newRow("the value shown typed back, Return, then Tab")
        << "9.6" << QList<int>{Qt::Key_Return, Qt::Key_Tab} << 1 << 0;
    // Here valueChanged already carries the 8, so giving it at the edit's end as well would
    // deliver it twice.
    QTest::newRow("another value, Return") << "8" << enter << 0 << 1;
    // Escape drops what was typed, so the later Tab has no word left to give.
    QTest::newRow("the value shown typed back, Escape, then Tab")
        << "9.6" << QList<int>{Qt::Key_Escape, Qt::Key_Tab} << 0 << 0;
    QTest::newRow("nothing typed, Return") << "" << enter << 0 << 0;
}

void tst_SpinBoxTyping::wordAtEditEnd()
{
    QFETCH(QString, typed);
    QFETCH(QList<int>, ending);
    QFETCH(int, given);
    QFETCH(int, changed);

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* box = new QDoubleSpinBox;
    layout->addWidget(box);
    // Gives Tab another widget to move the focus to.
    layout->addWidget(new QLineEdit);
    box->setDecimals(1);
    box->setSuffix(QStringLiteral(" A"));
    // With tracking on, typing 9.6 over the old text would pass through 9 and back, counting two
    // changes where the row expects none.
    box->setKeyboardTracking(false);
    box->setValue(9.6);
    followTyping(box);
    const double modelValue = 9.6;
    int gave = 0;
    int changes = 0;
    // Connected after setValue, so the starting value isn't counted as a change.
    connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [&] { ++changes; });
    connect(box, &QAbstractSpinBox::editingFinished, this, [&] {
        gave += typedWordAtEnd(box, modelValue);
    });
    window.show();
    window.activateWindow();
    // Widgets get keyboard focus only in an active window, so the focus wait below depends on this
    // one.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus();
    QVERIFY(QTest::qWaitFor([box] { return box->hasFocus(); }));
    // Selects the shown number so that the keys replace it rather than add to it.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, typed);
    // The focus widget is looked up anew for each key, since an earlier key may have moved the
    // focus.
    for (int key : ending)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    // Tab takes the keyboard to the next box: the edit ends there, whatever ended it before.
    if (ending.contains(Qt::Key_Tab))
        QVERIFY(!box->hasFocus());
    QCOMPARE(gave, given);
    QCOMPARE(changes, changed);
}

// Supplies main with the application object that widgets need.
QTEST_MAIN(tst_SpinBoxTyping)
#include "tst_spinboxtyping.moc"
