/*
 * Checks the factory password and the settings it is judged by, without a window or a controller.
 * Table-driven tests take their rows from the matching _data method, and Qt Test runs the test
 * once for each row. The settings tests write a preferences file in a temporary directory, load it
 * through QSettings and compare the result with the defaults or the stored values. Where a value
 * out of range has to be reported, a message handler collects the warnings in a list shared by the
 * rows, which is why it is cleared before each load.
 */
#include "factorypassword.h"
#include "hardwaresettings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The factory password: digests of known inputs, the exact comparison, and the settings
// group with its defaults and bounds.
class tst_FactoryPassword : public QObject
{
    Q_OBJECT
private slots:
    void digestOfKnownInput();
    void matches_data();
    void matches();
    void settingsDefaults();
    void settingsFromFile();
    void settingsHeldToTheirRange_data();
    void settingsHeldToTheirRange();
};

namespace {

// The lines on standard error while a test reads the settings.
QStringList told;

// Messages of other types are dropped while this handler is installed, so the line count checked
// later is a count of warnings.
void keepLine(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        told << text;
}

} // namespace

void tst_FactoryPassword::digestOfKnownInput()
{
    // SHA-256 of "abc".
    QCOMPARE(FactoryPassword::digest(QString(), "abc"),
             QString("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // The salt goes in front of the password with nothing between them: "ab" + "c" hashes the same
    // bytes as "abc" without a salt.
    QCOMPARE(FactoryPassword::digest("ab", "c"), FactoryPassword::digest(QString(), "abc"));
}

void tst_FactoryPassword::matches_data()
{
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("match");
    QTest::newRow("exact") << "quillfern" << true;
    QTest::newRow("other letter case") << "Quillfern" << false;
    QTest::newRow("all upper case") << "QUILLFERN" << false;
    QTest::newRow("leading blank") << " quillfern" << false;
    QTest::newRow("trailing blank") << "quillfern " << false;
    QTest::newRow("empty (cancel)") << "" << false;
    QTest::newRow("prefix") << "quillfer" << false;
    // Typing the salt along with the password must fail, because the digest puts the salt in front
    // once more and so hashes a longer text.
    QTest::newRow("salt and password") << "5bl2g6t7m40b7n76mfnkephyd" << false;
}

void tst_FactoryPassword::matches()
{
    QFETCH(QString, entered);
    QFETCH(bool, match);
    QCOMPARE(FactoryPassword::matches(HardwareSettings(), entered), match);
}

void tst_FactoryPassword::settingsDefaults()
{
    QTemporaryDir dir;
    // Nothing has written this file, so every key is absent and load() has to fall back on its
    // defaults.
    QSettings ini(dir.filePath("preferences.ini"), QSettings::IniFormat);
    const HardwareSettings h = HardwareSettings::load(ini);
    QCOMPARE(h.signatureHighByte, 0);
    QCOMPARE(h.signatureLowByte, 1);
    QCOMPARE(h.gainScale, 16.0);
    QVERIFY(h.searchHalfWidth <= HardwareSettings::MaxSearchHalfWidth);
    QVERIFY(h.repairAccessCode >= 0 && h.repairAccessCode <= 0xFFFF);
    QVERIFY(h.v6AccessCode >= 0 && h.v6AccessCode <= 0xFFFF);
    QVERIFY(FactoryPassword::matches(h, "quillfern"));
}

void tst_FactoryPassword::settingsFromFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.ini");
    {
        // The inner block matters: destroying this object writes its pending changes to disk
        // before a second QSettings opens the same path.
        QSettings ini(path, QSettings::IniFormat);
        ini.beginGroup(HardwareSettings::Group);
        ini.setValue("repairAccessCode", 4660);
        ini.setValue("v6AccessCode", 70000); // not 16 bits: the default stays
        ini.setValue("signatureHighByte", 63);
        ini.setValue("signatureLowByte", 64); // beyond the digest: the default stays
        ini.setValue("searchHalfWidth", 500); // wider than the search goes: the default stays
        ini.setValue("recalibrationFactor", 1.25);
        ini.setValue("factoryPasswordSalt", "pepper");
        // Stored in upper case although digest() returns lower case: the case of the hex digits
        // must not matter, while that of the password does.
        ini.setValue("factoryPasswordDigest",
                     FactoryPassword::digest("pepper", "otherword").toUpper());
        ini.endGroup();
    }
    QSettings ini(path, QSettings::IniFormat);
    const HardwareSettings h = HardwareSettings::load(ini);
    QCOMPARE(h.repairAccessCode, 4660);
    // Compared with a default-constructed object instead of a number, so the check still holds
    // when the default changes.
    QCOMPARE(h.v6AccessCode, HardwareSettings().v6AccessCode);
    QCOMPARE(h.signatureHighByte, 63);
    QCOMPARE(h.signatureLowByte, 1);
    QCOMPARE(h.searchHalfWidth, HardwareSettings().searchHalfWidth);
    QCOMPARE(h.recalibrationFactor, 1.25);
    QVERIFY(FactoryPassword::matches(h, "otherword"));
    // A digest from the file replaces the default one; the default password must then stop
    // working.
    QVERIFY(!FactoryPassword::matches(h, "quillfern"));
}

void tst_FactoryPassword::settingsHeldToTheirRange_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("taken");
    // The range the line names, as the README gives it; empty: the value is taken, unnamed.
    QTest::addColumn<QString>("range");

    const int width = HardwareSettings().searchHalfWidth;
    QTest::newRow("searchHalfWidth 51") << "searchHalfWidth" << "51" << width << "0 to 50";
    QTest::newRow("searchHalfWidth 1000") << "searchHalfWidth" << "1000" << width << "0 to 50";
    QTest::newRow("searchHalfWidth -1") << "searchHalfWidth" << "-1" << width << "0 to 50";
    QTest::newRow("searchHalfWidth 50") << "searchHalfWidth" << "50" << 50 << QString();
    QTest::newRow("searchHalfWidth 0") << "searchHalfWidth" << "0" << 0 << QString();
    QTest::newRow("signatureHighByte 64") << "signatureHighByte" << "64" << 0 << "0 to 63";
    QTest::newRow("signatureLowByte 63") << "signatureLowByte" << "63" << 63 << QString();
}

// A value beyond its key's range is named in one line, with the range, and the default used.
void tst_FactoryPassword::settingsHeldToTheirRange()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, taken);
    QFETCH(QString, range);

    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.ini");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Raw INI text makes the value arrive as a string, as from a file edited by hand, for example
    // searchHalfWidth=51 under [hardware].
    file.write(QStringLiteral("[hardware]\n%1=%2\n").arg(key, value).toUtf8());
    file.close();
    QSettings ini(path, QSettings::IniFormat);
    told.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepLine);
    const HardwareSettings h = HardwareSettings::load(ini);
    // Restored before the first check, because a failing check returns from the function at once
    // and would leave the handler installed for later tests.
    qInstallMessageHandler(previous);
    // Any key but the first two is read as signatureLowByte, so a row with a new key needs its own
    // branch here.
    const int got = key == QLatin1String("searchHalfWidth")     ? h.searchHalfWidth
                    : key == QLatin1String("signatureHighByte") ? h.signatureHighByte
                                                                : h.signatureLowByte;
    QCOMPARE(got, taken);
    // An accepted value must load silently; returning here also keeps first() below from being
    // called on an empty list.
    if (range.isEmpty()) {
        QVERIFY2(told.isEmpty(), qPrintable(told.join(QLatin1Char('\n'))));
        return;
    }
    QCOMPARE(told.size(), 1);
    const QString line = told.first();
    QVERIFY2(line.startsWith(QStringLiteral("The setting hardware/%1=%2 in ").arg(key, value)),
             qPrintable(line));
    QVERIFY2(line.contains(range), qPrintable(line));
    QVERIFY2(line.endsWith(QStringLiteral(": %1 is used instead").arg(taken)), qPrintable(line));
}

QTEST_GUILESS_MAIN(tst_FactoryPassword)
#include "tst_factorypassword.moc"
