/*
 * Checks how ParameterLibrary turns a JSON dictionary into ParameterDefinition objects, and what
 * it prints when it rejects one. The data functions supply JSON documents as rows, and the test
 * loads each through a ModelFixture while a StdoutCapture made beforehand collects the printed
 * lines. An accepted entry is flattened by describe() and compared with the row's expected values;
 * a rejected document must print the row's messages and leave the library empty. The remaining
 * tests cover name maps, colliding addresses, a file that cannot be opened and two fixed address
 * lists.
 */
#include "modelfixture.h"
#include "stdoutcapture.h"

#include <QtTest>

namespace {

// Flattens the getters into a map so that a row can state just the fields it is about. The keys
// must match those in fields_data(): a misspelt one yields an invalid QVariant here and fails the
// comparison. Bit and enum maps are reduced to whether they exist; nameMaps() looks at their
// contents.
QVariantMap describe(const ParameterDefinition *d)
{
    QVariantMap m;
    m["name"] = d->getName();
    m["address"] = d->getAddress();
    m["scale"] = d->getScale();
    m["units"] = d->getUnits();
    m["min"] = d->getMin();
    m["max"] = d->getMax();
    m["offset"] = d->getOffset();
    m["decimals"] = d->getDecimals();
    m["singleStep"] = d->getSingleStep();
    m["isSigned"] = d->isSigned();
    m["writable"] = d->isWritable();
    m["saved"] = d->isSaved();
    m["type"] = d->getType();
    m["accessLevel"] = d->getAccessLevel();
    m["tooltip"] = d->getTooltip();
    m["hasBits"] = d->getBitDefs() != nullptr;
    m["hasEnums"] = d->getEnumDefs() != nullptr;
    return m;
}

// The four members an entry cannot do without; errors_data() breaks each of them in turn.
const QByteArray required = R"("name": "X", "read": true, "write": true, "saved": false)";

// Builds a document with one entry. The extra text is raw JSON members without a leading comma:
// key 5 with "scale": 1 puts that member after "saved" in the object under "5".
QByteArray entry(const QByteArray &key, const QByteArray &extra)
{
    QByteArray body = required;
    // An empty extra must add no comma, since JSON allows none before the closing brace.
    if (!extra.isEmpty())
        body += ", " + extra;
    return "{\"" + key + "\": {" + body + "}}";
}

} // namespace

// Qt Test pairs a slot with its rows by the _data suffix, so the two must be renamed together.
class tst_ParameterLibrary : public QObject
{
    Q_OBJECT
private slots:
    void fields_data();
    void fields();
    void nameMaps();
    void errors_data();
    void errors();
    void keyOrderAndDuplicates();
    void headerLists();
};

void tst_ParameterLibrary::fields_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QVariantMap>("expected");

    // Gives the value of every optional field when its member is absent. Later rows list only what
    // their own member changes.
    QTest::newRow("defaults")
        << entry("0", "")
        << QVariantMap{{"address", 0}, {"scale", "1"}, {"decimals", 0}, {"offset", "0"},
                       {"min", ""}, {"max", ""}, {"singleStep", 1.0}, {"isSigned", false},
                       {"type", 0}, {"accessLevel", 3}, {"units", ""}, {"tooltip", ""},
                       {"hasBits", false}, {"hasEnums", false}, {"writable", true},
                       {"saved", false}};
    QTest::newRow("scale number 40.96")
        << entry("5", R"("scale": 40.96)") << QVariantMap{{"scale", "40.96"}, {"decimals", 2}};
    QTest::newRow("scale number 1")
        << entry("5", R"("scale": 1)") << QVariantMap{{"scale", "1"}, {"decimals", 0}};
    // A numeric scale becomes text with six significant digits, so 182.04444444444445 ends as
    // "182.044". The next row shows that a scale given as text keeps all its digits.
    QTest::newRow("scale 6 digits")
        << entry("5", R"("scale": 182.04444444444445)")
        << QVariantMap{{"scale", "182.044"}, {"decimals", 2}};
    QTest::newRow("scale text kept")
        << entry("5", R"("scale": "91.02222222")") << QVariantMap{{"scale", "91.02222222"}};
    QTest::newRow("scale text 1 with decimals")
        << entry("5", R"("scale": "1", "decimals": 3)") << QVariantMap{{"decimals", 3}};
    // The default for decimals depends on the scale's text, not its value: "1" gives 0, while
    // "1.0" gives 2, as does a formula.
    QTest::newRow("scale 1.0 text")
        << entry("5", R"("scale": "1.0")") << QVariantMap{{"decimals", 2}};
    QTest::newRow("scale formula")
        << entry("5", R"("scale": "p[70]")") << QVariantMap{{"decimals", 2}};
    // An unusable scale falls back to "1", and the decimals follow that fallback to 0.
    QTest::newRow("scale of wrong type")
        << entry("5", R"("scale": true)") << QVariantMap{{"scale", "1"}, {"decimals", 0}};
    QTest::newRow("min max numbers")
        << entry("5", R"("min": 0.75, "max": 1024)")
        << QVariantMap{{"min", "0.75"}, {"max", "1024"}};
    QTest::newRow("min max texts")
        << entry("5", R"("min": "p[0] * 2", "max": "")")
        << QVariantMap{{"min", "p[0] * 2"}, {"max", ""}};
    // Unlike scale, min and max, an offset is taken from text only; the number 5 leaves the
    // default "0".
    QTest::newRow("offset number ignored")
        << entry("5", R"("offset": 5)") << QVariantMap{{"offset", "0"}};
    QTest::newRow("offset text") << entry("5", R"("offset": "5")") << QVariantMap{{"offset", "5"}};
    QTest::newRow("units kept as written")
        << entry("5", R"("units": " V")") << QVariantMap{{"units", " V"}};
    QTest::newRow("type bit vector") << entry("5", R"("type": "bit vector")")
                                     << QVariantMap{{"type", 3}};
    // Type names are case-sensitive. An unmatched one gives 0, the same value as "independent" or
    // no type at all.
    QTest::newRow("type Bit vector") << entry("5", R"("type": "Bit vector")")
                                     << QVariantMap{{"type", 0}};
    QTest::newRow("type independent") << entry("5", R"("type": "independent")")
                                      << QVariantMap{{"type", 0}};
    QTest::newRow("type enum") << entry("5", R"("type": "enum")") << QVariantMap{{"type", 2}};
    QTest::newRow("type dependent") << entry("5", R"("type": "dependent")")
                                    << QVariantMap{{"type", 1}};
    // Fractions are cut, not rounded: 1.5 gives level 1 and 2.7 gives 2 decimals.
    QTest::newRow("default and level truncate")
        << entry("5", R"("default": 2.9, "accessLevel": 1.5, "decimals": 2.7)")
        << QVariantMap{{"accessLevel", 1}, {"decimals", 2}};
    // Optional members of the wrong type are not converted and raise no error; the text "2" leaves
    // the level at 3 and the number 1 leaves isSigned false.
    QTest::newRow("default of wrong type keeps level")
        << entry("5", R"("accessLevel": "2", "isSigned": 1, "singleStep": 0.5)")
        << QVariantMap{{"accessLevel", 3}, {"isSigned", false}, {"singleStep", 0.5}};
    QTest::newRow("signed and tooltip")
        << entry("5", R"("isSigned": true, "tooltip": "Help")")
        << QVariantMap{{"isSigned", true}, {"tooltip", "Help"}};
    QTest::newRow("address member ignored")
        << entry("12", R"("address": 99)") << QVariantMap{{"address", 12}};
    // A key that is not a number is accepted and gets address 0.
    QTest::newRow("key not a number")
        << entry("abc", "") << QVariantMap{{"address", 0}};
}

void tst_ParameterLibrary::fields()
{
    QFETCH(QByteArray, json);
    QFETCH(QVariantMap, expected);
    // The capture must exist before the fixture, because loading prints its messages during
    // construction.
    StdoutCapture out;
    ModelFixture f(json, false);
    QCOMPARE(out.lines(), QStringList());
    const auto defs = f.library->getDefinitions();
    QCOMPARE(defs.size(), 1);
    const QVariantMap actual = describe(defs.first());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(actual.value(it.key()), it.value());
}

void tst_ParameterLibrary::nameMaps()
{
    ModelFixture f(entry("4", R"("enumDefs": {"12": "1200", "96": "9600"},
                                  "bitDefs": {"0": "A", "x": "B", "15": 7})"));
    const ParameterDefinition *d = f.library->getDefinitions().value(4);
    QVERIFY(d);
    QCOMPARE(*d->getEnumDefs(), (QMap<int, QString>{{12, "1200"}, {96, "9600"}}));
    // "x" converts to 0 and sorts after "0", so "B" replaces "A". The number 7 is not text and
    // leaves an empty name for bit 15.
    QCOMPARE(*d->getBitDefs(), (QMap<int, QString>{{0, "B"}, {15, ""}}));
}

void tst_ParameterLibrary::errors_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("messages");

    // A valid entry that is read before the faulty "2", so an empty library proves that entries
    // already read are dropped too.
    const QByteArray good = R"("1": {"name": "A", "read": true, "write": true, "saved": true})";
    QTest::newRow("empty root") << QByteArray("{}") << QStringList();
    // Text that fails to parse gives the same message as a root of the wrong kind.
    QTest::newRow("malformed") << QByteArray("{\"1\": ") << QStringList{"Document is not object. Abort."};
    QTest::newRow("array root") << QByteArray("[]") << QStringList{"Document is not object. Abort."};
    QTest::newRow("entry not object")
        << "{" + good + R"(, "2": 5})" << QStringList{"Parameter is not object. Abort."};
    QTest::newRow("name missing")
        << "{" + good + R"(, "2": {"read": true, "write": true, "saved": true}})"
        << QStringList{"Incorrect parameter item type (name). Abort."};
    QTest::newRow("read is a string")
        << "{" + good + R"(, "2": {"name": "B", "read": "yes", "write": true, "saved": true}})"
        << QStringList{"Incorrect parameter item type (readable). Abort."};
    QTest::newRow("write missing")
        << "{" + good + R"(, "2": {"name": "B", "read": true, "saved": true}})"
        << QStringList{"Incorrect parameter item type (writeable). Abort."};
    QTest::newRow("saved null")
        << "{" + good + R"(, "2": {"name": "B", "read": true, "write": true, "saved": null}})"
        << QStringList{"Incorrect parameter item type (saved). Abort."};
    // All four required members are missing or of the wrong type here, yet only the name is
    // reported: reading stops at the first error.
    QTest::newRow("first missing required key wins")
        << QByteArray(R"({"2": {"name": 1, "saved": 1}})")
        << QStringList{"Incorrect parameter item type (name). Abort."};
}

void tst_ParameterLibrary::errors()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, messages);
    StdoutCapture out;
    ModelFixture f(json, false);
    QCOMPARE(out.lines(), messages);
    QVERIFY(f.library->getDefinitions().isEmpty());
}

void tst_ParameterLibrary::keyOrderAndDuplicates()
{
    // "7" sorts after "07": the later text wins the shared address. An error in
    // "9" comes after "10" and "7" were read, and still empties the library.
    ModelFixture f(R"({"7": {"name": "seven", "read": true, "write": false, "saved": false},
                       "07": {"name": "zero seven", "read": true, "write": false, "saved": false},
                       "10": {"name": "ten", "read": true, "write": false, "saved": false}})");
    const auto defs = f.library->getDefinitions();
    QCOMPARE(defs.keys(), (QList<int>{7, 10}));
    QCOMPARE(defs.value(7)->getName(), QString("seven"));

    StdoutCapture out;
    ModelFixture bad(R"({"7": {"name": "seven", "read": true, "write": false, "saved": false},
                         "9": {"name": "nine"},
                         "10": {"name": "ten", "read": true, "write": false, "saved": false}})");
    QCOMPARE(out.lines(), QStringList{"Incorrect parameter item type (readable). Abort."});
    QVERIFY(bad.library->getDefinitions().isEmpty());

    // A fresh capture, so that the message from the faulty document above is not counted among
    // these two lines.
    StdoutCapture missing;
    ParameterLibrary none(QStringLiteral("/nonexistent/dict.json"));
    const QStringList lines = missing.lines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QString("Could not open JSON file."));
    // Only the prefix is compared; the rest of the line is left open.
    QVERIFY(lines.at(1).startsWith("Error: "));
    QVERIFY(none.getDefinitions().isEmpty());
}

void tst_ParameterLibrary::headerLists()
{
    // Size and both ends are pinned, so adding or removing an address means updating these numbers
    // as well.
    QCOMPARE(motorParameterAddresses.size(), 45);
    QCOMPARE(motorParameterAddresses.first(), 7);
    QCOMPARE(motorParameterAddresses.last(), 231);
    QCOMPARE(nonExportableAddresses.size(), 14);
    QCOMPARE(nonExportableAddresses.first(), 67);
    QCOMPARE(nonExportableAddresses.last(), 2026);
}

// The tests need no windows, so a main without a GUI application is enough. The moc include below
// is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_ParameterLibrary)
#include "tst_parameterlibrary.moc"
