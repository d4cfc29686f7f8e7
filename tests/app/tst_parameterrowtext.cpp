#include "parameterrowtext.h"

#include <QtTest>

class tst_ParameterRowText : public QObject
{
    Q_OBJECT

private slots:
    void wrapTooltip_data();
    void wrapTooltip();
    void enumItemText_data();
    void enumItemText();
};

namespace {

// 300 characters: nine letters and a space, thirty times.
QString spacedEveryTen()
{
    QString text;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("abcdefghi ");
    return text;
}

QString withBreaksAt(QString text, const QList<int>& positions)
{
    for (int i : positions)
        text[i] = QLatin1Char('\n');
    return text;
}

} // namespace

void tst_ParameterRowText::wrapTooltip_data()
{
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QString>("wrapped");

    // Spaces sit at 9, 19, 29, ...: the first at 121 or later is 129, then the first at least
    // 120 after it is 249.
    QTest::newRow("spaces every ten") << spacedEveryTen()
                                      << withBreaksAt(spacedEveryTen(), {129, 249});
    QTest::newRow("no spaces") << QString(300, QLatin1Char('x')) << QString(300, QLatin1Char('x'));
    QTest::newRow("short") << QStringLiteral("Peak power") << QStringLiteral("Peak power");
    QTest::newRow("empty") << QString() << QString();

    // A break of its own at 99 restarts the count with 119: the space at 219 breaks.
    const QString ownBreak = withBreaksAt(spacedEveryTen(), {99});
    QTest::newRow("own line break") << ownBreak << withBreaksAt(ownBreak, {219});

    // The count starts at the second character: a space at index 120 is still inside the
    // budget, one at 121 is the first that may break.
    const QString edge =
        QString(120, QLatin1Char('x')) + QStringLiteral("  ") + QString(5, QLatin1Char('x'));
    QTest::newRow("budget edge") << edge << withBreaksAt(edge, {121});
}

void tst_ParameterRowText::wrapTooltip()
{
    QFETCH(QString, tooltip);
    QFETCH(QString, wrapped);
    QCOMPARE(ParameterRowText::wrapTooltip(tooltip), wrapped);
}

void tst_ParameterRowText::enumItemText_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("units");
    QTest::addColumn<QString>("item");
    QTest::newRow("no units") << 2 << "Hall sensors" << "" << "[2] Hall sensors";
    QTest::newRow("negative key") << -1 << "Off" << "" << "[-1] Off";
    QTest::newRow("units") << 5 << "36" << "V" << "36V";
    QTest::newRow("units with blank") << 48 << "48" << " V" << "48 V";
}

void tst_ParameterRowText::enumItemText()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QString, units);
    QFETCH(QString, item);
    QCOMPARE(ParameterRowText::enumItemText(key, text, units), item);
}

QTEST_APPLESS_MAIN(tst_ParameterRowText)
#include "tst_parameterrowtext.moc"
