/*
 * Checks the HTML that HelpWindow::document() returns, without opening a window. Most tests load
 * it into a fresh QTextDocument and inspect the parsed paragraphs or table, so they depend on the
 * text a reader gets rather than on the markup; the link and image test searches the raw HTML
 * instead. The tests share no state and can run in any order.
 */
#include "helpwindow.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QtTest>

// The help document's outline: the sections and the pole-pair table it promises.
class tst_HelpWindow : public QObject
{
    Q_OBJECT

private slots:
    void sectionsInOrder();
    void polePairTable();
    void noLinksOrImages();
    void namesTheFamily_data();
    void namesTheFamily();
};

namespace {

// Walks the blocks in document order, so table cells and empty paragraphs are in the list too. A
// QTextDocument has at least one block, which keeps first() and last() valid for callers.
QStringList paragraphs(const QTextDocument& document)
{
    QStringList texts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        texts << block.text();
    return texts;
}

} // namespace

void tst_HelpWindow::sectionsInOrder()
{
    QTextDocument document;
    document.setHtml(HelpWindow::document());
    const QStringList texts = paragraphs(document);
    QVERIFY(texts.first().startsWith(QStringLiteral("Serial Port:")));
    // The lazy capture leaves an optional space before the closing stars out of the title: both
    // "Dashboard" and "Dashboard " between the stars give "Dashboard".
    const QRegularExpression separator(QStringLiteral("^\\*{25} (.+?) ?\\*{24}$"));
    QStringList sections;
    for (const QString& text : texts) {
        const QRegularExpressionMatch match = separator.match(text);
        if (match.hasMatch())
            sections << match.captured(1);
    }
    QCOMPARE(sections, QStringList({"Basic Setup", "Advanced Setup", "Temperature Setup",
                                    "PAS Setup", "Dashboard", "Dev Screen"}));
    // Pins the exact line, with no space before the closing stars, which the pattern above would
    // accept either way.
    QVERIFY(texts.contains(QStringLiteral("************************* Basic Setup"
                                          "************************")));
    QVERIFY(texts.last().startsWith(QStringLiteral("Value:")));
}

void tst_HelpWindow::polePairTable()
{
    QTextDocument document;
    document.setHtml(HelpWindow::document());
    QList<QTextTable*> tables;
    // Looks only at direct children of the root frame, so a table nested inside another is not
    // counted.
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame))
            tables << table;
    }
    // A failed check returns from the test, so first() below never runs on an empty list.
    QCOMPARE(tables.size(), 1);
    QTextTable* table = tables.first();
    QCOMPARE(table->rows(), 10);
    QCOMPARE(table->columns(), 2);
    const auto cell = [table](int row, int column) {
        return table->cellAt(row, column).firstCursorPosition().block().text();
    };
    QCOMPARE(cell(0, 0), QStringLiteral("Crysatlyte 400 series:"));
    QCOMPARE(cell(0, 1), QStringLiteral("8"));
    QCOMPARE(cell(3, 1), QStringLiteral("23"));
    QCOMPARE(cell(9, 0), QStringLiteral("eZee, MAC, BMC:"));
    QCOMPARE(cell(9, 1), QStringLiteral("80"));
}

void tst_HelpWindow::noLinksOrImages()
{
    const QString html = HelpWindow::document();
    // The trailing space keeps tags such as "<address>" from matching.
    QVERIFY(!html.contains(QStringLiteral("<a "), Qt::CaseInsensitive));
    QVERIFY(!html.contains(QStringLiteral("<img"), Qt::CaseInsensitive));
}

void tst_HelpWindow::namesTheFamily_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("heading");
    QTest::newRow("sibling model") << "Kelvra" << "Read:";
    QTest::newRow("maker") << "Ostrel" << "Enable Access Level 3:";
    QTest::newRow("handlebar display") << "Gaugewell" << "Vehicle Maximum Speed:";
    QTest::newRow("firmware maker") << "VXA" << "Address:";
    QTest::newRow("hall connector") << "K3" << "Motor position sensor type:";
    QTest::newRow("temperature connector") << "M12" << "Motor Temperature Sensing Enable:";
}

// Besides the product, the document names its family where the sections call for them.
void tst_HelpWindow::namesTheFamily()
{
    QFETCH(QString, name);
    QFETCH(QString, heading);
    QTextDocument document;
    document.setHtml(HelpWindow::document());
    const QStringList texts = paragraphs(document);
    // Only the first paragraph starting with the heading is examined.
    const auto paragraph = std::find_if(texts.cbegin(), texts.cend(), [&](const QString& text) {
        return text.startsWith(heading);
    });
    QVERIFY(paragraph != texts.cend());
    // Word boundaries stop "K3" from matching inside "K30". The name goes into the pattern
    // unescaped, so rows need names without regex metacharacters.
    QVERIFY2(paragraph->contains(QRegularExpression(QStringLiteral("\\b") + name
                                                     + QStringLiteral("\\b"))),
             qPrintable(*paragraph));
}

QTEST_MAIN(tst_HelpWindow)
#include "tst_helpwindow.moc"
