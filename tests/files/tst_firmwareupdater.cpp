/*
 * Runs the firmware updater's byte-level functions against fixed expected values, with no serial
 * port behind them. Qt Test calls init() and cleanup() around each data row, so a row gets a new
 * updater and a new temporary directory and inherits no keys, records or settings path. Container
 * tests follow one path: a document is wrapped and written to disk by loadDocument(), read by
 * readFirmwareFile(), then parsed for its sector mask or hex records. That order matters, because
 * the parsers take no document argument and work on what the updater last read. Settings tests
 * likewise write an INI file, pass its path, then call loadSecrets().
 */
#include "firmwareupdater.h"

#include "firmwarecontainerbuilder.h"

#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Turns spaced hex text into bytes, so "29 b1" gives the two bytes 29 B1. fromHex() skips
// characters that are not hex digits without reporting them, so a mistyped digit changes the
// expected value instead of raising an error.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Changing a word of either key changes the unlock answers, so the responses in
// unlockKnownAnswers_data() have to be worked out again with it.
const FirmwareUpdater::Key kKeyOne{0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};
const FirmwareUpdater::Key kKeyTwo{0x0f1e2d3c, 0x4b5a6978, 0x8796a5b4, 0xc3d2e1f0};

} // namespace

// The frame, container and unlock functions of the firmware updater, without a line.
class tst_FirmwareUpdater : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test finds the rows of a test by name: crc_data() feeds crc(). Rename both together, or
    // the QFETCH calls find no columns.
    void crc_data();
    void crc();
    void frames_data();
    void frames();
    void bootCommandFrame();
    void challenge_data();
    void challenge();
    void unlockKnownAnswers_data();
    void unlockKnownAnswers();
    void unlockStagesInvertEachOther_data();
    void unlockStagesInvertEachOther();
    void sectorMask_data();
    void sectorMask();
    void hexLine_data();
    void hexLine();
    void hexRecords_data();
    void hexRecords();
    void recordsRefilledPerDocument();
    void builtInContainers_data();
    void builtInContainers();
    void builtInContainersAreGenerated_data();
    void builtInContainersAreGenerated();
    void unreadableContainers_data();
    void unreadableContainers();
    void documentEndsAtZeroByte();
    void damagedContainerIsNotIntact();
    void secrets_data();
    void secrets();
    void noPortMeansNoReply();

private:
    bool loadDocument(const QByteArray& innerXml);

    // Both objects are owned here and live for one data row: init() creates them and cleanup()
    // deletes them.
    FirmwareUpdater* updater = nullptr;
    QTemporaryDir* dir = nullptr;
};

void tst_FirmwareUpdater::initTestCase()
{
    // Every frame is traced on the debug channel: keep the test log readable.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void tst_FirmwareUpdater::init()
{
    // Files of one row cannot leak into the next, since the directory and its contents go when the
    // object is deleted.
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    // Built with two null pointers. The functions under test have to work in that state, and
    // noPortMeansNoReply() pins what the sending functions return in it.
    updater = new FirmwareUpdater(nullptr, nullptr);
}

void tst_FirmwareUpdater::cleanup()
{
    delete updater;
    delete dir;
    // Deleting a null pointer does nothing, so resetting both keeps cleanup() harmless if a later
    // init() stops at its QVERIFY before creating the updater.
    updater = nullptr;
    dir = nullptr;
}

// Wraps the inner XML in a container, writes it to the temporary directory and has the updater
// read it. The result is false when the file cannot be opened or the updater refuses it. A second
// call in the same row overwrites doc.ehx, which is how recordsRefilledPerDocument() replaces one
// document with another.
bool tst_FirmwareUpdater::loadDocument(const QByteArray& innerXml)
{
    const QString path = dir->filePath(QStringLiteral("doc.ehx"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Base64 lets the inner document carry its own markup, and even a zero byte, without
    // disturbing the outer XML.
    f.write("<?xml version=\"1.0\"?><file><doc-type>csed</doc-type><protocol>0</protocol>"
            "<protected>false</protected><checksum>0</checksum><data>"
            + innerXml.toBase64() + "</data></file>");
    // Closing flushes the buffered bytes; readFirmwareFile() opens the path separately and could
    // otherwise see a short file.
    f.close();
    return updater->readFirmwareFile(path);
}

void tst_FirmwareUpdater::crc_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("crc");
    // The result is two bytes, high byte first: 29 b1 stands for 0x29B1.
    QTest::newRow("check value") << QByteArray("123456789") << hex("29 b1");
    // With no input the start value FFFF comes back unchanged.
    QTest::newRow("nothing") << QByteArray() << hex("ff ff");
    // The same 2a 8d follows d0 in the ping row of frames_data(), which ties this function to the
    // frames.
    QTest::newRow("ping") << hex("d0") << hex("2a 8d");
    QTest::newRow("all ones") << hex("ff ff ff ff") << hex("1d 0f");
}

void tst_FirmwareUpdater::crc()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, crc);
    QCOMPARE(updater->bootloaderCrc(bytes).toHex(' '), crc.toHex(' '));
}

// A frame is the payload, the command byte, a two-byte CRC over both, and the end mark FF FE. FF
// bytes before the end mark are doubled, so a receiver can tell data from the mark. The number in
// the first column is an index passed to command(), not the byte sent: index 1 gives d6.
void tst_FirmwareUpdater::frames_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("ping") << 0 << QByteArray() << hex("d0 2a 8d ff fe");
    QTest::newRow("second") << 1 << QByteArray() << hex("d6 4a 4b ff fe");
    QTest::newRow("challenge") << 2 << QByteArray() << hex("dc eb 01 ff fe");
    QTest::newRow("after unlock") << 4 << QByteArray() << hex("d7 5a 6a ff fe");
    QTest::newRow("erase 003e") << 5 << hex("00 3e") << hex("00 3e d1 31 5a ff fe");
    // The CRC is taken before doubling: 0a d3 belongs to 00 3e c0 00 ff 01 d5, with a single FF.
    // Doubling first would change the CRC.
    QTest::newRow("record, FF in payload")
        << 6 << hex("00 3e c0 00 ff 01") << hex("00 3e c0 00 ff ff 01 d5 0a d3 ff fe");
    // The CRC is 11 FF, and its FF is doubled like one in the payload. The frame therefore ends in
    // ff ff ff fe: one escaped FF, then the end mark.
    QTest::newRow("record, FF in CRC") << 6 << hex("57") << hex("57 d5 11 ff ff ff fe");
    QTest::newRow("finish") << 7 << QByteArray() << hex("d8 ab 85 ff fe");
}

void tst_FirmwareUpdater::frames()
{
    QFETCH(int, command);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    // Comparing as spaced hex makes a failure print readable bytes; the other frame tests do the
    // same.
    QCOMPARE(updater->buildFrame(updater->command(command), payload).toHex(' '),
             frame.toHex(' '));
}

// The boot command has a layout of its own: it does not finish with FF FE as the buildFrame()
// frames do. The word from the settings appears in it as 12 34, high byte first.
void tst_FirmwareUpdater::bootCommandFrame()
{
    QSettings s(dir->filePath("p.ini"), QSettings::IniFormat);
    // The keys do not show up in the expected bytes, but loadSecrets() fails unless both are
    // present and well formed.
    s.setValue(FirmwareUpdater::UnlockKeyOneSetting, QString(32, QLatin1Char('1')));
    s.setValue(FirmwareUpdater::UnlockKeyTwoSetting, QString(32, QLatin1Char('2')));
    s.setValue(FirmwareUpdater::BootWordSetting, "0x1234");
    // The values have to be in the file before the updater is pointed at it.
    s.sync();
    updater->setSettingsPath(dir->filePath("p.ini"));
    QVERIFY(updater->loadSecrets());
    QCOMPARE(updater->bootCommandFrame().toHex(' '),
             hex("01 10 01 fe 00 01 02 12 34 ae 39").toHex(' '));
}

void tst_FirmwareUpdater::challenge_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint64>("value");
    // Eight value bytes, high byte first, then dc, two CRC bytes and FF FE make 13.
    QTest::newRow("13 bytes") << hex("01 23 45 67 89 ab cd ef dc 11 22 ff fe") << true
                              << Q_UINT64_C(0x0123456789abcdef);
    // The doubled FF counts as one value byte, so 01 ff ff 45 becomes 01 ff 45 and eight bytes
    // remain. A parser that relied on a fixed reply length of 13 would fail here.
    QTest::newRow("escaped FF, 14 bytes") << hex("01 ff ff 45 67 89 ab cd ef dc 11 22 ff fe")
                                          << true << Q_UINT64_C(0x01ff456789abcdef);
    QTest::newRow("escaped FF in CRC") << hex("01 23 45 67 89 ab cd ef dc ff ff 22 ff fe")
                                       << true << Q_UINT64_C(0x0123456789abcdef);
    // One byte short before dc: a failed parse yields the value 0 along with a false flag.
    QTest::newRow("7 payload bytes") << hex("01 23 45 67 89 ab cd dc 11 22 ff fe") << false
                                     << Q_UINT64_C(0);
    QTest::newRow("no reply") << QByteArray() << false << Q_UINT64_C(0);
}

void tst_FirmwareUpdater::challenge()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(quint64, value);
    // Starts as the opposite of the expected flag, so a function that never writes it fails the
    // test.
    bool got = !ok;
    QCOMPARE(updater->extractChallenge(reply, &got), value);
    QCOMPARE(got, ok);
}

void tst_FirmwareUpdater::unlockKnownAnswers_data()
{
    // Worked out independently of this code, with the sign-copying shift.
    QTest::addColumn<quint64>("challenge");
    QTest::addColumn<quint64>("response");
    QTest::newRow("plain") << Q_UINT64_C(0x0123456789abcdef) << Q_UINT64_C(0x0d928ac149c7a0e2);
    // The rows with top bits set tell a sign-copying shift from one that fills with zeros; small
    // values alone could hide the difference.
    QTest::newRow("top bits of both words")
        << Q_UINT64_C(0x8000000180000001) << Q_UINT64_C(0x8b9ee2d5e23c6de0);
    QTest::newRow("high word negative")
        << Q_UINT64_C(0xfedcba9876543210) << Q_UINT64_C(0x76c6f5478d5deecd);
    // A zero challenge still gives a non-zero response, as the keys enter the result.
    QTest::newRow("zero") << Q_UINT64_C(0) << Q_UINT64_C(0x266388881109b66c);
}

void tst_FirmwareUpdater::unlockKnownAnswers()
{
    QFETCH(quint64, challenge);
    QFETCH(quint64, response);
    updater->setUnlockKeys(kKeyOne, kKeyTwo);
    QCOMPARE(QString::number(updater->unlockResponse(challenge), 16),
             QString::number(response, 16));
}

void tst_FirmwareUpdater::unlockStagesInvertEachOther_data()
{
    QTest::addColumn<quint64>("value");
    QTest::newRow("small") << Q_UINT64_C(42);
    QTest::newRow("top bit high word") << Q_UINT64_C(0x80000000deadbeef);
    QTest::newRow("top bit low word") << Q_UINT64_C(0x12345678f0000000);
    QTest::newRow("all ones") << ~Q_UINT64_C(0);
}

// Stage two must undo stage one when both use the same key. This checks the pair against each
// other, while unlockKnownAnswers() checks the combined result with two different keys.
void tst_FirmwareUpdater::unlockStagesInvertEachOther()
{
    QFETCH(quint64, value);
    // The same key goes in both places, because stage two can only undo stage one under an equal
    // key.
    updater->setUnlockKeys(kKeyOne, kKeyOne);
    const quint64 once = updater->unlockStageOne(value);
    // Without this, two stages that returned their input unchanged would pass.
    QVERIFY(once != value);
    QCOMPARE(updater->unlockStageTwo(once), value);
}

void tst_FirmwareUpdater::sectorMask_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QByteArray>("mask");
    // A mask of one byte is padded in front to two, so 3e becomes 00 3e. Longer masks keep their
    // length, as the next two rows show.
    QTest::newRow("3e") << QByteArray("<sector-mask>3e</sector-mask>") << hex("00 3e");
    QTest::newRow("0102") << QByteArray("<sector-mask>0102</sector-mask>") << hex("01 02");
    QTest::newRow("six digits") << QByteArray("<sector-mask>01023e</sector-mask>")
                                << hex("01 02 3e");
    // An empty element and a missing one differ: the first gives a single zero byte, the second an
    // empty array.
    QTest::newRow("empty") << QByteArray("<sector-mask></sector-mask>") << hex("00");
    QTest::newRow("missing") << QByteArray("<sectors>3e</sectors>") << QByteArray();
    QTest::newRow("first of two") << QByteArray("<sector-mask>3e</sector-mask>"
                                                "<sector-mask>ff</sector-mask>")
                                  << hex("00 3e");
}

void tst_FirmwareUpdater::sectorMask()
{
    QFETCH(QByteArray, element);
    QFETCH(QByteArray, mask);
    QVERIFY(loadDocument("<ehx-data><author>a</author>" + element + "</ehx-data>"));
    QCOMPARE(updater->parseSectorMask().toHex(' '), mask.toHex(' '));
}

void tst_FirmwareUpdater::hexLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("good");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("data");
    // At 11 characters this is the shortest valid line: colon, count, address, type and checksum,
    // with no data. The 10-character row below lies just under that limit.
    QTest::newRow("end of file") << ":00000001FF" << true << hex("00 00") << hex("01")
                                 << QByteArray();
    QTest::newRow("extended address") << ":020000040001F9" << true << hex("00 00") << hex("04")
                                      << hex("00 01");
    QTest::newRow("space inside") << ":02401000FF 01AE" << false << QByteArray()
                                      << QByteArray() << QByteArray();
    // Count 02, address 4010, type 00, data FF 01, checksum AE. The bytes add up to 0x200, whose
    // low byte is zero as the checksum rule demands. With AF in the row "sum not zero" the total
    // is 0x201.
    QTest::newRow("data") << ":02401000FF01AE" << true << hex("40 10") << hex("00")
                          << hex("ff 01");
    QTest::newRow("10 characters") << ":0000000FF" << false << QByteArray() << QByteArray()
                                   << QByteArray();
    QTest::newRow("no colon") << "000000001FF" << false << QByteArray() << QByteArray()
                              << QByteArray();
    QTest::newRow("sum not zero") << ":02401000FF01AF" << false << QByteArray() << QByteArray()
                                  << QByteArray();
    QTest::newRow("count not hex") << ":G0000001FF" << false << QByteArray() << QByteArray()
                                   << QByteArray();
    // The checksums of this row and the next are right for their bytes, so only the mismatch
    // between count and data can reject them. Here 03 announces three data bytes and two follow.
    QTest::newRow("fewer bytes than counted")
        << ":03401000FF01AD" << false << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("more bytes than counted")
        << ":01401000FF0100AF" << false << QByteArray() << QByteArray() << QByteArray();
}

void tst_FirmwareUpdater::hexLine()
{
    QFETCH(QString, line);
    QFETCH(bool, good);
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, data);
    QCOMPARE(updater->parseHexLine(line), good);
    const QList<HexRecord> records = updater->getRecords();
    // A rejected line must leave no partial record behind.
    QCOMPARE(records.size(), good ? 1 : 0);
    if (good) {
        QCOMPARE(records.first().address, address);
        QCOMPARE(records.first().type, type);
        QCOMPARE(records.first().data, data);
    }
}

void tst_FirmwareUpdater::hexRecords_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("good");
    QTest::addColumn<int>("records");
    // The record is kept although the document is refused, so the return value and the record list
    // have to be checked separately. Three good lines do pass, in recordsRefilledPerDocument().
    QTest::newRow("one good line") << QStringList{":00000001FF"} << false << 1;
    // The image has three lines besides its 2441 data lines, hence 2444 records.
    QTest::newRow("2441 data records")
        << FirmwareContainerBuilder::imageLines(2441, 7) << true << 2444;
    // A bad line is skipped, not a reason to stop: the record after it is still collected, but the
    // overall result is false.
    QTest::newRow("one bad line among good ones")
        << (QStringList{":020000040000FA", ":02401000FF01AF", ":00000001FF"}) << false << 2;
    QTest::newRow("no lines") << QStringList() << false << 0;
}

void tst_FirmwareUpdater::hexRecords()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, good);
    QFETCH(int, records);
    QByteArray doc = "<ehx-data><sector-mask>3e</sector-mask><hex>";
    // Each line gets an element name of its own, L0, L1 and so on, the form the record parser
    // reads.
    for (int i = 0; i < lines.size(); ++i)
        doc += "<L" + QByteArray::number(i) + '>' + lines.at(i).toLatin1() + "</L"
            + QByteArray::number(i) + '>';
    // A valid record outside the hex element must not be collected. In the row "no lines" it would
    // turn the expected 0 into 1.
    doc += "</hex><after><L0>:00000001FF</L0></after></ehx-data>";
    QVERIFY(loadDocument(doc));
    QCOMPARE(updater->parseHexRecords(), good);
    QCOMPARE(updater->getRecords().size(), records);
}

void tst_FirmwareUpdater::recordsRefilledPerDocument()
{
    // Fills the list with thousands of records first, so leftovers would show in the count of 3
    // below.
    QVERIFY(updater->readFirmwareFile(":/FW_6025.ehx"));
    QVERIFY(updater->parseHexRecords());
    QVERIFY(loadDocument("<ehx-data><hex><L0>:020000040000FA</L0><L1>:02401000FF01AE</L1>"
                         "<L2>:00000001FF</L2></hex></ehx-data>"));
    QVERIFY(updater->parseHexRecords());
    QCOMPARE(updater->getRecords().size(), 3);
    QCOMPARE(updater->getRecords().at(1).data, hex("ff 01"));
}

void tst_FirmwareUpdater::builtInContainers_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("path");
    QTest::newRow("6.023") << 0 << "6.023" << ":/FW_6023.ehx";
    QTest::newRow("6.025") << 1 << "6.025" << ":/FW_6025.ehx";
}

void tst_FirmwareUpdater::builtInContainers()
{
    QFETCH(int, index);
    QFETCH(QString, button);
    QFETCH(QString, path);
    const FirmwareImage image = updater->getImages().at(index);
    QCOMPARE(image.buttonText, button);
    QCOMPARE(image.versionText, button);
    QCOMPARE(image.path, path);
    // Needs no updater state: the image carries both the path and the expected hash.
    QVERIFY(FirmwareUpdater::imageIsIntact(image));

    QVERIFY(updater->readFirmwareFile(path));
    QVERIFY(updater->getFirmwareDocument().startsWith("<?xml"));
    QCOMPARE(updater->parseSectorMask(), hex("00 3e"));
    QVERIFY(updater->parseHexRecords());
    const QList<HexRecord> records = updater->getRecords();
    int extended = 0;
    int data = 0;
    for (const HexRecord& r : records) {
        if (r.type == hex("04"))
            ++extended;
        if (r.type == hex("00")) {
            ++data;
            // The size is fixed for data records only; the address and end records are shorter.
            QCOMPARE(r.data.size(), 32);
        }
    }
    QCOMPARE(extended, 2);
    QVERIFY2(data >= 2440 && data <= 2500, qPrintable(QString::number(data)));
    QCOMPARE(records.first().type, hex("04"));
    QCOMPARE(records.last().type, hex("01"));
    // Two extended address records and one end record make up the 3, so no other record type may
    // occur.
    QCOMPARE(records.size(), data + 3);
}

void tst_FirmwareUpdater::builtInContainersAreGenerated_data()
{
    // Shares the rows of builtInContainers(), so an image added there is covered here too.
    builtInContainers_data();
}

// The pins hold what the stand-in generator writes, whatever the containers in the source tree
// hold; the containers committed and built in must be that output.
void tst_FirmwareUpdater::builtInContainersAreGenerated()
{
    QFETCH(int, index);
    QFETCH(QString, path);
    QProcess generator;
    generator.start(QStringLiteral(CORVANE_PYTHON3_PATH),
                    {QStringLiteral(CORVANE_STAND_IN_GENERATOR), dir->path()});
    // Also false when the interpreter cannot be started, so a missing Python fails the test here
    // instead of at the file comparison.
    QVERIFY(generator.waitForFinished(60000));
    QVERIFY2(generator.exitStatus() == QProcess::NormalExit && generator.exitCode() == 0,
             generator.readAllStandardError().constData());
    // Drops the ":/" prefix: ":/FW_6023.ehx" becomes "FW_6023.ehx", the name used both in the
    // output directory and in the source tree.
    const QString name = path.mid(2);
    QFile generatedFile(dir->filePath(name));
    QVERIFY(generatedFile.open(QIODevice::ReadOnly));
    const QByteArray generated = generatedFile.readAll();

    const FirmwareImage image = updater->getImages().at(index);
    // Three separate comparisons show which copy is out of step: the hash in the code, the file in
    // the source tree, or the resource compiled into the program. A container changed on disk
    // without a rebuild passes the second and fails the third.
    QCOMPARE(image.sha256, FirmwareContainerBuilder::sha256Hex(generated));
    QFile committed(QStringLiteral(CORVANE_RESOURCE_DIR "/") + name);
    QVERIFY(committed.open(QIODevice::ReadOnly));
    QVERIFY2(committed.readAll() == generated, "the committed container is not the generated");
    QFile builtIn(path);
    QVERIFY(builtIn.open(QIODevice::ReadOnly));
    QVERIFY2(builtIn.readAll() == generated, "the built-in container is not the generated");
    QVERIFY(FirmwareUpdater::imageIsIntact(image));
}

void tst_FirmwareUpdater::unreadableContainers_data()
{
    QTest::addColumn<QByteArray>("content");
    // Well-formed XML is not enough; without a data element there is no document to decode.
    QTest::newRow("no data element") << QByteArray("<file><doc-type>csed</doc-type></file>");
    QTest::newRow("not XML") << QByteArray("\x01\x02 plain bytes");
    QTest::newRow("empty") << QByteArray();
}

void tst_FirmwareUpdater::unreadableContainers()
{
    QFETCH(QByteArray, content);
    const QString path = dir->filePath("bad.ehx");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    QVERIFY(!updater->readFirmwareFile(path));
    // This file is never created, so a path that cannot be opened must be reported the same way as
    // bad content.
    QVERIFY(!updater->readFirmwareFile(dir->filePath("missing.ehx")));
}

void tst_FirmwareUpdater::documentEndsAtZeroByte()
{
    // The length is given because the constructor would otherwise stop at the zero byte: 11
    // characters of XML, the zero and 8 of "trailing" make 20.
    QVERIFY(loadDocument(QByteArray("<ehx-data/>\0trailing", 20)));
    QCOMPARE(updater->getFirmwareDocument(), QString("<ehx-data/>"));
}

void tst_FirmwareUpdater::damagedContainerIsNotIntact()
{
    QFile in(":/FW_6023.ehx");
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    FirmwareImage image = updater->getImages().first();
    // Points the image at a copy that can be altered, keeping the expected hash. The first check
    // proves that the unmodified copy passes, so the later failure comes from the changed byte.
    image.path = dir->filePath("copy.ehx");
    QFile out(image.path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    QVERIFY(FirmwareUpdater::imageIsIntact(image));

    // Flips one bit in the middle. The size stays the same, so only a check of the content can
    // notice it.
    bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x01);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
    out.close();
    QVERIFY(!FirmwareUpdater::imageIsIntact(image));
    image.sha256.clear();
    QVERIFY(!FirmwareUpdater::imageIsIntact(image));
}

void tst_FirmwareUpdater::secrets_data()
{
    QTest::addColumn<QString>("keyOne");
    QTest::addColumn<QString>("keyTwo");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("missing");
    // 32 hex digits, as many as the four words of a Key take.
    const QString good = QStringLiteral("00112233445566778899aabbccddeeff");
    // The word is accepted in decimal or with a 0x prefix; 4660 is 0x1234.
    QTest::newRow("all set") << good << good << "4660" << "";
    QTest::newRow("hex word") << good << good << "0xBEEF" << "";
    QTest::newRow("no first key") << "" << good << "1" << FirmwareUpdater::UnlockKeyOneSetting;
    // One digit short, while the next row has the right length but the wrong characters, so length
    // and content are each tested alone.
    QTest::newRow("short second key") << good << good.left(31) << "1"
                                      << FirmwareUpdater::UnlockKeyTwoSetting;
    QTest::newRow("second key not hex") << good << QString(32, QLatin1Char('g')) << "1"
                                        << FirmwareUpdater::UnlockKeyTwoSetting;
    QTest::newRow("no word") << good << good << "" << FirmwareUpdater::BootWordSetting;
    // One above 65535, the largest value that fits in 16 bits.
    QTest::newRow("word too big") << good << good << "65536"
                                  << FirmwareUpdater::BootWordSetting;
}

void tst_FirmwareUpdater::secrets()
{
    QFETCH(QString, keyOne);
    QFETCH(QString, keyTwo);
    QFETCH(QString, word);
    QFETCH(QString, missing);
    const QString path = dir->filePath("preferences.ini");
    {
        QSettings s(path, QSettings::IniFormat);
        // Empty columns are left out of the file, so these rows test an absent setting, not one
        // with an empty value.
        if (!keyOne.isEmpty())
            s.setValue(FirmwareUpdater::UnlockKeyOneSetting, keyOne);
        if (!keyTwo.isEmpty())
            s.setValue(FirmwareUpdater::UnlockKeyTwoSetting, keyTwo);
        if (!word.isEmpty())
            s.setValue(FirmwareUpdater::BootWordSetting, word);
    }
    // The block above ends first, because the QSettings destructor writes the pending values to
    // the file.
    updater->setSettingsPath(path);
    QString named;
    QCOMPARE(updater->loadSecrets(&named), missing.isEmpty());
    // On failure the name of the offending setting is handed back; on success the string stays
    // empty.
    QCOMPARE(named, missing);
}

// Without a port the calls must return an empty reply or version 0, so callers can treat both as
// no answer.
void tst_FirmwareUpdater::noPortMeansNoReply()
{
    QCOMPARE(updater->transact(updater->command(0), QByteArray(), 50), QByteArray());
    QCOMPARE(updater->readFirmwareVersion(), 0);
    QCOMPARE(updater->sendBootCommand(), QByteArray());
}

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc has to be included
// after it for the slots to link.
QTEST_MAIN(tst_FirmwareUpdater)
#include "tst_firmwareupdater.moc"
