/*
 * Drives FirmwareUpdater from the version prompt to the last message box against a BootloaderSim,
 * then checks the exact request bytes, the box texts and whether the port was released. init
 * builds a fresh simulator, settings file, engine and updater around each test function or data
 * row, and cleanup takes them down again. A test first arms the simulator, the images and the
 * answers to the boxes, then calls updateFirmware, which returns when the run is over, and then
 * reads the logs. Expected traffic comes from frame and expectedAfterEntry; tests of broken runs
 * cut that list at a known index.
 */
#include "bootloadersim.h"
#include "corvane.h"
#include "corvanecom.h"
#include "firmwarecontainerbuilder.h"
#include "firmwareupdater.h"
#include "uiseamscript.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Spaces are stripped before decoding, so byte strings can be written in readable pairs: "00 3e"
// gives the two bytes 0x00 and 0x3e.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Both keys appear a second time as 32-bit words in the setUnlockKeys calls further down, split in
// reading order: the first eight digits, 01234567, are the first word. A key changed here must be
// changed there too, or the expected unlock response no longer matches the one sent.
const QString kKeyOne = QStringLiteral("0123456789abcdeffedcba9876543210");
const QString kKeyTwo = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
// Given to the simulator in place of kKeyOne while the settings file keeps kKeyOne, so the two
// sides disagree about the unlock response.
const QString kOtherKey = QStringLiteral("00000000000000000000000000000001");
// The same value stands as text in the settings file that init writes and as the data bytes 12 34
// in kBootWrite. The three must agree.
constexpr quint16 kBootWord = 0x1234;
// Fixed so that the unlock response can be computed in advance. Sent top byte first it reads 80 00
// 00 01 80 00 00 01.
constexpr quint64 kChallenge = Q_UINT64_C(0x8000000180000001);

// The texts below are compared whole with what the updater shows, line breaks and spelling
// included, so a change of wording there needs the same change here.
const char* const kTitle = "Update Controller Firmware";
const char* const kTooOld = "The detected controller is too old to be eligible for a firmware "
                            "upgrade.\n\nAborting firmware update process.";
const char* const kNoNumber = "Something went wrong with communications.\n\nAborting firmware "
                              "update process.\n\nFeel free to try again.";
const char* const kReadFailed = "An error occured while attempting to read the new firmware "
                                "file.\n\nAborting firmware update process.";
const char* const kMaskFailed = "An error occured while attempting to parse the new firmware "
                                "file.\n\nCould not parse sector mask from firmware file.\n\n"
                                "Aborting firmware update process.";
const char* const kParseFailed = "An error occured while attempting to parse the new firmware "
                                 "file.\n\nAborting firmware update process.";
const char* const kBootFailed = "An error occured while attempting to put the controller into "
                                "bootloader mode.\n\nAborting firmware update process.";
const char* const kUnlockFailed = "An error occured while attempting to unlock flash memory.\n\n"
                                  "Aborting firmware update process.\n\nPlease turn the "
                                  "controller off, wait a few seconds, then turn it back on.";
// The 003e in the text is the sector mask of the test containers, the same two bytes that
// expectedAfterEntry puts into the erase frame. A container with another mask would need another
// text.
const char* const kEraseSector = "An error occured while attempting to erase flash memory.\n"
                                 "The firmware file specifies a sector that the controller "
                                 "considers invalid:\n003e\n\nPlease turn the controller off, "
                                 "wait a few seconds, then turn it on and click OK to abort the "
                                 "firmware update.";
const char* const kEraseUnknown = "An unknown error occured while attempting to erase flash "
                                  "memory\n\nPlease turn the controller off, wait a few seconds, "
                                  "then turn it on and click OK to abort the firmware update.";
const char* const kWriteFailed = "An error occured while attempting to write new firmware to "
                                 "the controller\n\nYour controller is in an undetermined state "
                                 "- it may or may not work after a power cycle\n\nRecommended "
                                 "action is to attempt the update again";

QString successText(const QString& version)
{
    return QStringLiteral("Success! Your controller firmware is now updated to version ")
        + version
        + QStringLiteral(".\n\nAfter closing this dialog, you must power cycle your controller "
                         "(disconnect from power, wait ~5 seconds, reconnect to power).");
}

// Modbus RTU request to slave 1: function 03, register 0x0100, one register, then the CRC with its
// low byte first. It is spelled out rather than built, so it checks the updater's framing
// independently.
const QByteArray kVersionRead = hex("01 03 01 00 00 01 85 f6");
// Function 0x10 writes one register, 0x01fe, with two data bytes that hold kBootWord. The last two
// bytes are the CRC, so a new boot word changes them as well.
const QByteArray kBootWrite = hex("01 10 01 fe 00 01 02 12 34 ae 39");

// Gives at most four frames starting at the given index, which keeps a failure message short even
// when thousands of records were sent. With 12 frames and from = 10 it prints frames 10 and 11; an
// index past the end gives an empty string.
QString describe(const QList<QByteArray>& frames, int from)
{
    QStringList out;
    for (int i = from; i < frames.size() && i < from + 4; ++i)
        out << QString::fromLatin1(frames.at(i).toHex(' '));
    return out.join(QStringLiteral(" | "));
}

} // namespace

// The whole firmware update against a simulated controller and bootloader on a pty pair.
class tst_FirmwareUpdateSequence : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds these slots by name: initTestCase runs once before the tests, init and cleanup
    // run around each test function or data row, and a slot ending in _data fills the table for
    // the test of the same name.
    void initTestCase();
    void init();
    void cleanup();

    void normalRunWithBuiltInContainer();
    void cancelSendsNothing();
    void versionGate_data();
    void versionGate();
    void portThatCannotOpen();
    void missingSecretsSendNothing_data();
    void missingSecretsSendNothing();
    void refusals_data();
    void refusals();
    void acknowledgedBootWritesAreCapped();
    void failedUnlock();
    void unlockStaysOutOfTheDebugOutput_data();
    void unlockStaysOutOfTheDebugOutput();
    void eraseFailure_data();
    void eraseFailure();
    void breakDuringWrite_data();
    void breakDuringWrite();
    void lostFinish_data();
    void lostFinish();
    void secondRunIsRefusedDuringOne();
    void splitRepliesAreCollected();
    void lateReplyIsNotTakenForTheNext();
    void containerFaults_data();
    void containerFaults();
    void twoRunsWriteTheirOwnRecords();
    void waitsForTheEngine();
    void busyEngineEndsTheRun();
    void connectionMonitorIsSilenced_data();
    void connectionMonitorIsSilenced();

private:
    FirmwareImage writeImage(const QString& name, const QStringList& lines,
                             const QString& mask = QStringLiteral("3e"),
                             const QString& version = QStringLiteral("6.023"));
    QList<QByteArray> expectedAfterEntry(const QString& containerPath);
    QByteArray frame(int command, const QByteArray& payload = QByteArray()) const;
    void compareFrames(const QList<QByteArray>& actual, const QList<QByteArray>& expected);
    bool portIsFree();

    // The objects below belong to the fixture: init creates them and cleanup deletes them and sets
    // the pointers back to null.
    BootloaderSim* sim = nullptr;
    QTemporaryDir* dir = nullptr;
    Corvane* device = nullptr;
    CorvaneCom* com = nullptr;
    FirmwareUpdater* updater = nullptr;
    UiSeamScript* script = nullptr;
    // Index into the offered versions that the version prompt returns. 0 takes the first one and
    // -1 stands for a cancelled prompt. It is read when the prompt is called, so a test may set it
    // at any point before the run.
    int choice = 0;
    // Records each version prompt, so its size also tells how many runs got as far as asking.
    QList<UiSeam::MessageRequest> prompts;
    QStringList choices;
};

void tst_FirmwareUpdateSequence::initTestCase()
{
    // Debug output of the default category stays off during the tests.
    // unlockStaysOutOfTheDebugOutput turns it on for its own run and puts this same rule back.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void tst_FirmwareUpdateSequence::init()
{
    // The simulator comes first because its port path is needed by the engine below. Its keys,
    // boot word and challenge match the settings file, so by default an update can succeed and a
    // test changes just what it wants to break.
    sim = new BootloaderSim;
    QString error;
    QVERIFY2(sim->start(&error), qPrintable(error));
    QVERIFY(sim->setKeys(kKeyOne, kKeyTwo));
    QVERIFY(sim->setBootWord(kBootWord));
    QVERIFY(sim->setChallenge(kChallenge));

    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    {
        // The inner scope matters: the QSettings destructor writes pending changes to disk, so the
        // file is complete before the updater is pointed at it.
        QSettings s(dir->filePath("preferences.ini"), QSettings::IniFormat);
        s.setValue(FirmwareUpdater::UnlockKeyOneSetting, kKeyOne);
        s.setValue(FirmwareUpdater::UnlockKeyTwoSetting, kKeyTwo);
        s.setValue(FirmwareUpdater::BootWordSetting, QStringLiteral("0x1234"));
    }

    device = new Corvane;
    com = new CorvaneCom(device);
    com->setCurrentPortName(sim->portPath());
    // A short base timeout lets an unanswered engine request be given up quickly, which
    // waitsForTheEngine relies on. busyEngineEndsTheRun raises it for the opposite effect.
    com->setBaseTimeout(40);
    updater = new FirmwareUpdater(nullptr, com);
    updater->setSettingsPath(dir->filePath("preferences.ini"));
    // Tests that look at widgets or timers while a box is up install their own handler with
    // UiSeam::setMessageHandler after this point.
    script = new UiSeamScript;
    choice = 0;
    prompts.clear();
    choices.clear();
    // The prompt is set on the class, not on the updater object, and the lambda captures this
    // fixture. cleanup therefore has to take it out again, or it would outlast the state it refers
    // to.
    FirmwareUpdater::setVersionPrompt(
        [this](const UiSeam::MessageRequest& request, const QStringList& offered) {
            prompts << request;
            choices = offered;
            return choice;
        });
}

// Deletes in the reverse order of init, so that each object goes before the ones it was given: the
// updater before the engine, the engine before the device. The pointers are nulled because
// deleting a null pointer does nothing, whereas a stale one would be deleted twice if a later init
// stopped early.
void tst_FirmwareUpdateSequence::cleanup()
{
    FirmwareUpdater::setVersionPrompt({});
    delete script;
    delete updater;
    delete com;
    delete device;
    delete dir;
    delete sim;
    script = nullptr;
    updater = nullptr;
    com = nullptr;
    device = nullptr;
    dir = nullptr;
    sim = nullptr;
}

// Builds a container in memory, stores it in the temporary directory and returns the matching
// image entry. The hash is taken from the same bytes that are written, so the image passes the
// integrity check unless a test replaces the hash, as containerFaults does. The mask is given as
// hex digits, "3e" being one byte.
FirmwareImage tst_FirmwareUpdateSequence::writeImage(const QString& name, const QStringList& lines,
                                                     const QString& mask, const QString& version)
{
    const QByteArray bytes = FirmwareContainerBuilder::container(lines, mask);
    FirmwareImage image{version, dir->filePath(name), version,
                        FirmwareContainerBuilder::sha256Hex(bytes)};
    QFile f(image.path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return image;
}

// Takes an index into the updater's command table, not a command byte. In the tests 0 is the ping,
// 3 carries the unlock response, 5 is the erase, 6 a data record and 7 the finish. The updater's
// own table and framing are used, so expected frames follow a change to either.
QByteArray tst_FirmwareUpdateSequence::frame(int command, const QByteArray& payload) const
{
    return updater->buildFrame(updater->command(command), payload);
}

// What follows a successful boot-mode entry: unlock, erase, every data record, finish.
QList<QByteArray> tst_FirmwareUpdateSequence::expectedAfterEntry(const QString& containerPath)
{
    // A second updater without an engine serves purely as a calculator for the unlock response and
    // as a parser for the container. The updater under test keeps its own state untouched.
    FirmwareUpdater reader(nullptr, nullptr);
    reader.setUnlockKeys({0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210},
                         {0x0f1e2d3c, 0x4b5a6978, 0x8796a5b4, 0xc3d2e1f0});
    QByteArray response;
    const quint64 r = reader.unlockResponse(kChallenge);
    // Puts the 64-bit response on the wire top byte first: i = 7 shifts by 56 and yields the
    // highest byte, i = 0 the lowest.
    for (int i = 7; i >= 0; --i)
        response.append(char(r >> (8 * i)));
    // These six entries are fixed and callers count on their positions: mid(0, 4) ends with the
    // unlock response, mid(0, 6) ends with the erase, and the data records start at index 6. The
    // erase payload is fixed at 00 3e, so the helper fits containers with the mask "3e".
    QList<QByteArray> out{frame(0), frame(1), frame(2), frame(3, response), frame(4),
                          frame(5, hex("00 3e"))};
    if (reader.readFirmwareFile(containerPath))
        reader.parseHexRecords();
    QByteArray extended;
    // Follows the Intel HEX record types. Type 04 sends nothing itself but supplies the upper
    // address bytes for the data records after it: with 00 3f in force, a record at 40 10 is sent
    // as 00 3f 40 10 followed by its data. Type 01 ends the image, and records after it are
    // ignored.
    for (const HexRecord& record : reader.getRecords()) {
        if (record.type == hex("04"))
            extended = record.data;
        else if (record.type == hex("00"))
            out << frame(6, extended + record.address + record.data);
        else if (record.type == hex("01"))
            break;
    }
    // The finish is added even when the container has no end record; a caller that expects the run
    // to stop before it has to cut the list.
    out << frame(7);
    return out;
}

void tst_FirmwareUpdateSequence::compareFrames(const QList<QByteArray>& actual,
                                               const QList<QByteArray>& expected)
{
    // Contents are compared before the sizes, so a missing or extra frame in the middle is
    // reported where the lists part, with the next few frames of both, and not just as two
    // different counts. QFAIL and QCOMPARE return from this helper alone: the test is marked
    // failed, but the caller goes on.
    for (int i = 0; i < qMin(actual.size(), expected.size()); ++i) {
        if (actual.at(i) != expected.at(i)) {
            QFAIL(qPrintable(QStringLiteral("frame %1 differs:\n  got  %2\n  want %3")
                                 .arg(i)
                                 .arg(describe(actual, i), describe(expected, i))));
        }
    }
    QCOMPARE(actual.size(), expected.size());
}

bool tst_FirmwareUpdateSequence::portIsFree()
{
    // The port is locked while anyone has it open.
    QSerialPort probe(sim->portPath());
    // Called after a run, a successful open shows that the updater has let go of the port.
    const bool free = probe.open(QIODevice::ReadWrite);
    probe.close();
    return free;
}

// The one complete run that starts in the controller's normal firmware and uses the container
// built into the program, so it covers the switch to boot mode as well as the texts of both boxes.
void tst_FirmwareUpdateSequence::normalRunWithBuiltInContainer()
{
    // The box handler looks at the progress window while the final box is up.
    QString label;
    bool windowModal = false;
    QSize size;
    bool hidden = false;
    QList<UiSeam::MessageRequest> boxes;
    // The handler runs for both boxes and overwrites the captured values each time, so what is
    // checked afterwards is the state of the progress window at the last box. It has to be read
    // here because the window need not exist once updateFirmware has returned.
    UiSeam::setMessageHandler([&](const UiSeam::MessageRequest& request) {
        boxes << request;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* p = qobject_cast<QProgressDialog*>(w)) {
                label = p->labelText();
                windowModal = p->windowModality() == Qt::WindowModal;
                size = p->size();
                hidden = !p->isVisible();
            }
        }
        return QMessageBox::Ok;
    });

    QVERIFY(sim->setFirmwareNumber(6023));
    updater->updateFirmware();

    QCOMPARE(prompts.size(), 1);
    QCOMPARE(prompts.first().title, QString(kTitle));
    QCOMPARE(prompts.first().text,
             QString("Select the firmware version you wish to install on the controller."));
    QCOMPARE(prompts.first().icon, QMessageBox::Information);
    QCOMPARE(prompts.first().defaultButton, QMessageBox::Cancel);
    // The list offers both versions although the controller already reports 6023; the installed
    // number does not filter it.
    QCOMPARE(choices, QStringList({"6.023", "6.025"}));

    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(0).title, QString(kTitle));
    QCOMPARE(boxes.at(0).icon, QMessageBox::Warning);
    QCOMPARE(boxes.at(0).buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QVERIFY(boxes.at(0).text.startsWith("The controller reports firmware number 6023.\n\n"
                                        "Your controller can have firmware updated to version "
                                        "6.023.\n\nThe process typically takes about 60 "
                                        "seconds."));
    QVERIFY(boxes.at(0).text.endsWith("can be BAD.\n\nAre you ready to proceed?"));
    QCOMPARE(boxes.at(1).icon, QMessageBox::Information);
    QCOMPARE(boxes.at(1).text, successText("6.023"));

    QCOMPARE(label, QString("Initiating boot mode on controller\nPreparing controller for update"
                            "\nErasing old firmware\nWriting firmware to controller..."));
    QVERIFY(windowModal);
    QCOMPARE(size, QSize(400, 200));
    QVERIFY2(hidden, "at 100 the progress window hides itself");

    // The controller answers the first ping only once it runs its bootloader.
    QList<QByteArray> expected{kVersionRead, frame(0), kBootWrite, frame(0)};
    expected += expectedAfterEntry(":/FW_6023.ehx");
    compareFrames(sim->requests(), expected);
    // Belongs to the built-in container and changes with it. Together with the rest this makes
    // 2452 requests: 4 to get into boot mode, 6 up to the erase, 2441 records and 1 finish.
    QCOMPARE(sim->recordCount(), 2441);
    QVERIFY(sim->isUnlocked());
    QVERIFY(portIsFree());
}

void tst_FirmwareUpdateSequence::cancelSendsNothing()
{
    // An engine request in flight is left alone.
    com->oneRead(300, 1);
    QVERIFY(!com->isIdle());
    // Cancelling happens at the version prompt, before the updater waits for the engine or opens
    // the port. The engine is therefore still busy afterwards and no message box appears.
    choice = -1;
    updater->updateFirmware();
    QVERIFY(!com->isIdle());
    QCOMPARE(script->messages().size(), 0);
    // The engine may have sent its request once, several times or not yet, so the loop checks
    // content and not count. Register 300 is 0x012c, which gives the bytes 01 2c.
    for (const QByteArray& f : sim->requests())
        QCOMPARE(f, CorvaneCom::appendCrc(hex("01 03 01 2c 00 01")));
}

void tst_FirmwareUpdateSequence::versionGate_data()
{
    QTest::addColumn<int>("number");
    // An empty reply leaves the simulator to answer with the number of the row; otherwise these
    // raw bytes are sent instead.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("text"); // empty: the run goes on to the confirmation
    // This row and the next one pin the limit: 5999 is refused and 6000 is accepted.
    QTest::newRow("5999 is too old") << 5999 << QByteArray() << 0 << kTooOld;
    QTest::newRow("6000 goes on") << 6000 << QByteArray() << 0 << "";
    QTest::newRow("6025 takes 6.023") << 6025 << QByteArray() << 0 << "";
    QTest::newRow("6023 takes 6.025") << 6023 << QByteArray() << 1 << "";
    QTest::newRow("65534: FF FE in the number") << 65534 << QByteArray() << 0 << "";
    QTest::newRow("number 0") << 0 << QByteArray() << 0 << kNoNumber;
    // In the malformed rows the data bytes 17 87 still say 6023 (0x1787), so a run that went on
    // would show that the frame was not checked. This one breaks off before the last CRC byte.
    QTest::newRow("six bytes") << 6023 << hex("01 03 02 17 87 f7") << 0 << kNoNumber;
    QTest::newRow("bad CRC") << 6023 << hex("01 03 02 17 87 f7 d7") << 0 << kNoNumber;
    // appendCrc gives this reply and the following ones a valid CRC, so they have to be rejected
    // for their function or slave number and not for the checksum.
    QTest::newRow("other function")
        << 6023 << CorvaneCom::appendCrc(hex("01 04 02 17 87")) << 0 << kNoNumber;
    QTest::newRow("other slave")
        << 6023 << CorvaneCom::appendCrc(hex("02 03 02 17 87")) << 0 << kNoNumber;
    QTest::newRow("exception") << 6023 << CorvaneCom::appendCrc(hex("01 83 02")) << 0
                               << kNoNumber;
}

void tst_FirmwareUpdateSequence::versionGate()
{
    QFETCH(int, number);
    QFETCH(QByteArray, reply);
    QFETCH(int, chosen);
    QFETCH(QString, text);
    QVERIFY(sim->setFirmwareNumber(number));
    if (!reply.isEmpty())
        QVERIFY(sim->setVersionReply(reply));
    choice = chosen;
    // When the version is accepted, the box is the confirmation, and answering it with Cancel ends
    // the run there. That is why the traffic is a single version read in each row, accepted or
    // not; a bad reply does not lead to a second read either.
    script->expectMessage(text.isEmpty() ? QMessageBox::Cancel : QMessageBox::Ok);
    updater->updateFirmware();

    QCOMPARE(script->messages().size(), 1);
    if (text.isEmpty()) {
        const QString version = chosen == 0 ? "6.023" : "6.025";
        QVERIFY(script->messageTexts().first().startsWith(
            QString("The controller reports firmware number %1.\n\nYour controller can have "
                    "firmware updated to version %2.\n\n")
                .arg(number)
                .arg(version)));
    } else {
        QCOMPARE(script->messageTexts().first(), text);
        QCOMPARE(script->messages().first().icon, QMessageBox::Warning);
    }
    compareFrames(sim->requests(), {kVersionRead});
    QVERIFY(portIsFree());
}

void tst_FirmwareUpdateSequence::portThatCannotOpen()
{
    // Someone else holds the line.
    QSerialPort holder(sim->portPath());
    // The open handle locks the port, so the updater's own open fails. It must stay open until
    // updateFirmware has returned.
    QVERIFY(holder.open(QIODevice::ReadWrite));
    script->expectMessage();
    updater->updateFirmware();
    QCOMPARE(script->messageTexts(),
             QStringList("Unable to communicate with controller.\n\n"
                         "Aborting firmware update process."));
    holder.close();
    QCOMPARE(sim->requests().size(), 0);
}

void tst_FirmwareUpdateSequence::missingSecretsSendNothing_data()
{
    // Each row takes away one of the three settings and leaves the other two in place, so a check
    // that looked at just one of them would fail the other rows.
    QTest::addColumn<QString>("setting");
    QTest::newRow("first key") << FirmwareUpdater::UnlockKeyOneSetting;
    QTest::newRow("second key") << FirmwareUpdater::UnlockKeyTwoSetting;
    QTest::newRow("boot-mode word") << FirmwareUpdater::BootWordSetting;
}

void tst_FirmwareUpdateSequence::missingSecretsSendNothing()
{
    QFETCH(QString, setting);
    {
        QSettings s(updater->settingsPath(), QSettings::IniFormat);
        // The scope around this ends before the run, so the removal has reached the file when the
        // updater reads it.
        s.remove(setting);
    }
    script->expectMessage();
    updater->updateFirmware();
    QCOMPARE(script->messages().size(), 1);
    const QString text = script->messageTexts().first();
    QVERIFY2(text.contains("\"" + setting + "\""), qPrintable(text));
    // The message names the setting, never a value.
    QVERIFY(!text.contains(kKeyOne) && !text.contains(kKeyTwo));
    QCOMPARE(sim->requests().size(), 0);
}

void tst_FirmwareUpdateSequence::refusals_data()
{
    QTest::addColumn<int>("refusals");
    QTest::addColumn<bool>("entered");
    // The two rows sit on either side of the limit of five pings. Four refusals leave the fifth
    // ping to succeed; with five refusals the run gives up. Both rows thus send five pings, and
    // what differs is whether the unlock follows.
    QTest::newRow("four, then the echo") << 4 << true;
    QTest::newRow("five") << 5 << false;
}

void tst_FirmwareUpdateSequence::refusals()
{
    QFETCH(int, refusals);
    QFETCH(bool, entered);
    const FirmwareImage image = writeImage("small.ehx",
                                           FirmwareContainerBuilder::imageLines(12, 3));
    updater->setImages({image});
    // Starting in the bootloader means the pings are answered, with a refusal or an echo, and no
    // boot-mode write is expected between them.
    QVERIFY(sim->setBootMode(true));
    QVERIFY(sim->refuse(refusals));
    script->expectMessage(); // confirmation
    script->expectMessage(); // outcome
    updater->updateFirmware();

    QList<QByteArray> expected{kVersionRead};
    for (int i = 0; i < 5; ++i)
        expected << frame(0);
    if (entered)
        expected += expectedAfterEntry(image.path);
    compareFrames(sim->requests(), expected);
    QCOMPARE(script->messageTexts().last(), entered ? successText("6.023") : QString(kBootFailed));
    QVERIFY(portIsFree());
}

void tst_FirmwareUpdateSequence::acknowledgedBootWritesAreCapped()
{
    // The firmware takes every boot-mode order and its bootloader never answers.
    QVERIFY(sim->setNeverEnter(true));
    script->expectMessage();
    script->expectMessage();
    updater->updateFirmware();
    QList<QByteArray> expected{kVersionRead};
    // Each round is an unanswered ping and an acknowledged boot write. Without a cap the rounds
    // could go on for ever, since neither step reports an error. One more ping follows the last
    // write: a cap of 3 would give 1 + 6 + 1 = 8 requests.
    for (int i = 0; i < FirmwareUpdater::MaxAnsweredBootWrites; ++i)
        expected << frame(0) << kBootWrite;
    expected << frame(0);
    compareFrames(sim->requests(), expected);
    QCOMPARE(script->messageTexts().last(), QString(kBootFailed));
    QVERIFY(portIsFree());
}

void tst_FirmwareUpdateSequence::failedUnlock()
{
    // Only the simulator's first key changes, so the updater still sends the response that
    // expectedAfterEntry computes, and the simulator turns it down.
    QVERIFY(sim->setKeys(kOtherKey, kKeyTwo));
    QVERIFY(sim->setBootMode(true));
    updater->setImages({writeImage("small.ehx", FirmwareContainerBuilder::imageLines(4, 1))});
    script->expectMessage();
    script->expectMessage();
    updater->updateFirmware();
    QList<QByteArray> expected{kVersionRead, frame(0)};
    // The response is the fourth entry and the last frame sent; after a refused unlock nothing may
    // be erased.
    expected += expectedAfterEntry(updater->getImages().first().path).mid(0, 4);
    compareFrames(sim->requests(), expected);
    QCOMPARE(script->messageTexts().last(), QString(kUnlockFailed));
    QVERIFY(!sim->isUnlocked());
    QVERIFY(portIsFree());
}

void tst_FirmwareUpdateSequence::unlockStaysOutOfTheDebugOutput_data()
{
    QTest::addColumn<QString>("simKey");
    QTest::newRow("unlocked") << kKeyOne;
    QTest::newRow("refused") << kOtherKey;
}

// The challenge and the response are derived from the unlock keys: neither is printed, while
// the other frames still are.
void tst_FirmwareUpdateSequence::unlockStaysOutOfTheDebugOutput()
{
    QFETCH(QString, simKey);
    QVERIFY(sim->setKeys(simKey, kKeyTwo));
    QVERIFY(sim->setBootMode(true));
    updater->setImages({writeImage("small.ehx", FirmwareContainerBuilder::imageLines(4, 1))});
    // The rows end with different boxes, and this test is about the log, so the boxes are accepted
    // without being counted.
    script->allowMessages();

    // A Qt message handler is a plain function pointer, so the lambda below cannot capture the
    // local list and reaches it through this static pointer instead.
    static QStringList* output = nullptr;
    QStringList lines;
    output = &lines;
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=true"));
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (output)
                *output << text;
        });
    // QVERIFY2 returns from the function on failure, so the cleanup hangs on a scope guard. It is
    // declared after the list and therefore runs before the list is destroyed, which keeps the
    // handler from writing to a dead object.
    const auto restore = qScopeGuard([previous] {
        qInstallMessageHandler(previous);
        output = nullptr;
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    });
    updater->updateFirmware();

    FirmwareUpdater reader(nullptr, nullptr);
    reader.setUnlockKeys({0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210},
                         {0x0f1e2d3c, 0x4b5a6978, 0x8796a5b4, 0xc3d2e1f0});
    QByteArray challenge;
    QByteArray response;
    const quint64 r = reader.unlockResponse(kChallenge);
    for (int i = 7; i >= 0; --i) {
        challenge.append(char(kChallenge >> (8 * i)));
        response.append(char(r >> (8 * i)));
    }
    // Hex without separators and in lower case, the form to which each log line is reduced below.
    const QStringList secrets{QString::fromLatin1(challenge.toHex()),
                              QString::fromLatin1(response.toHex()),
                              QString::fromLatin1(frame(3, response).toHex()), kKeyOne,
                              kKeyTwo};
    bool pingShown = false;
    for (const QString& line : qAsConst(lines)) {
        // Whatever the separators between the digits.
        QString digits = line.toLower();
        // Leaves nothing but hex digits, so a value printed as "80 00" or "80:00" is found as
        // well. Letters from ordinary words survive too, "Frame 01" becoming "fae01", but the
        // values searched for have at least 16 digits, which makes a chance match very unlikely.
        digits.remove(QRegularExpression(QStringLiteral("[^0-9a-f]")));
        for (const QString& secret : secrets)
            QVERIFY2(!digits.contains(secret), qPrintable(line));
        pingShown = pingShown || line.contains(QString::fromLatin1(frame(0).toHex()));
    }
    // Guards against passing for the wrong reason: with no debug output at all, the search above
    // would find nothing either.
    QVERIFY2(pingShown, "the other frames are still printed");
    // Shows that the response really was sent in this run, so its absence from the log means it
    // was held back there.
    QVERIFY(sim->requests().contains(frame(3, response)));
}

void tst_FirmwareUpdateSequence::eraseFailure_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("text");
    // The status is the two-byte answer to the erase. One value has a text of its own that names
    // the sector mask; the other stands for the remaining failures.
    QTest::newRow("00 01: invalid sector") << hex("00 01") << kEraseSector;
    QTest::newRow("00 02: other") << hex("00 02") << kEraseUnknown;
}

void tst_FirmwareUpdateSequence::eraseFailure()
{
    QFETCH(QByteArray, status);
    QFETCH(QString, text);
    QVERIFY(sim->setEraseStatus(status));
    QVERIFY(sim->setBootMode(true));
    updater->setImages({writeImage("small.ehx", FirmwareContainerBuilder::imageLines(4, 1))});
    script->expectMessage();
    script->expectMessage();
    updater->updateFirmware();
    QList<QByteArray> expected{kVersionRead, frame(0)};
    // Cuts after the erase frame at index 5: a failed erase must not be followed by a data record
    // or the finish.
    expected += expectedAfterEntry(updater->getImages().first().path).mid(0, 6);
    compareFrames(sim->requests(), expected);
    QCOMPARE(script->messageTexts().last(), text);
    QCOMPARE(sim->recordCount(), 0);
    QVERIFY(portIsFree());
}

void tst_FirmwareUpdateSequence::breakDuringWrite_data()
{
    QTest::addColumn<bool>("closeLine");
    QTest::newRow("silence after record 10") << false;
    QTest::newRow("line closed after record 10") << true;
}

void tst_FirmwareUpdateSequence::breakDuringWrite()
{
    QFETCH(bool, closeLine);
    QVERIFY(sim->setBootMode(true));
    // Both variants let ten records through. After that the simulator either stays quiet with the
    // line open or closes the line.
    QVERIFY(closeLine ? sim->closeAfterRecord(10) : sim->silentAfterRecord(10));
    const FirmwareImage image = writeImage("image.ehx",
                                           FirmwareContainerBuilder::imageLines(200, 9));
    updater->setImages({image});
    script->expectMessage();
    script->expectMessage();
    QElapsedTimer run;
    run.start();
    updater->updateFirmware();
    const qint64 elapsed = run.elapsed();

    QCOMPARE(script->messageTexts().last(), QString(kWriteFailed));
    QCOMPARE(sim->recordCount(), 10);
    // One record timeout at most, not one per remaining record.
    QVERIFY2(elapsed < FirmwareUpdater::CommandTimeoutMs + 2000,
             qPrintable(QString::number(elapsed)));
    QList<QByteArray> expected{kVersionRead, frame(0)};
    // With a silent controller record 11 is still sent and its reply awaited, which makes 2 + 6 +
    // 11 = 19 frames. With a closed line just the first ten records are sure to have arrived, so
    // 18 frames are compared.
    expected += expectedAfterEntry(image.path).mid(0, 6 + (closeLine ? 10 : 11));
    const QList<QByteArray> sent = sim->requests();
    // Once the line is closed, frames sent into it are lost on the way.
    compareFrames(closeLine ? sent.mid(0, expected.size()) : sent, expected);
    // A finish after a break would tell the controller that an incomplete image is complete.
    QVERIFY(!sent.contains(frame(7)));
    if (!closeLine)
        QVERIFY(portIsFree());
}

void tst_FirmwareUpdateSequence::lostFinish_data()
{
    QTest::addColumn<bool>("unplug");
    QTest::addColumn<bool>("unplugOnFinish");
    QTest::addColumn<QString>("text");
    // The bootloader need not answer the finish, and may drop the line once it has the finish
    // (a controller restarting into its new firmware); a finish that could not leave is a
    // failure.
    QTest::newRow("silence after the last record") << false << false << successText("6.023");
    QTest::newRow("port vanishes after the last record")
        << true << false << QString(kWriteFailed);
    QTest::newRow("port vanishes once the finish has arrived")
        << false << true << successText("6.023");
}

void tst_FirmwareUpdateSequence::lostFinish()
{
    QFETCH(bool, unplug);
    QFETCH(bool, unplugOnFinish);
    QFETCH(QString, text);
    // One extended-address record, twelve data records, the end: only the last data record
    // takes the progress to 90 or more before the finish.
    constexpr int records = 12;
    QVERIFY(sim->setBootMode(true));
    // A silent simulator handles no frame; the unplug leaves the finish unanswered as well.
    if (!unplugOnFinish)
        QVERIFY(sim->silentAfterRecord(records));
    const FirmwareImage image = writeImage("image.ehx",
                                           FirmwareContainerBuilder::imageLines(records, 6));
    updater->setImages({image});
    // Kept from before the run, for checking at the end that this path has disappeared.
    const QString line = sim->portPath();
    if (unplugOnFinish)
        QVERIFY(sim->unplugOnCommand(quint8(updater->command(7).at(0))));
    // An interval of 0 makes the timer due whenever events are processed, which the progress
    // window does while it takes its values. That gives the test a foothold inside the blocking
    // updateFirmware call.
    QTimer lastRecord;
    lastRecord.setInterval(0);
    connect(&lastRecord, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* p = qobject_cast<QProgressDialog*>(w);
            // A value from 90 to 99 marks the gap between the last data record and the finish.
            // Unplugging there leaves all twelve records delivered and the finish with no line to
            // leave by.
            if (p && p->isVisible() && p->value() >= 90 && p->value() < 100) {
                lastRecord.stop();
                sim->unplug();
            }
        }
    });
    if (unplug)
        lastRecord.start();
    script->expectMessage();
    script->expectMessage();
    updater->updateFirmware();

    QCOMPARE(script->messages().size(), 2);
    QCOMPARE(script->messageTexts().last(), text);
    QCOMPARE(script->messages().last().icon,
             unplug ? QMessageBox::Warning : QMessageBox::Information);
    QCOMPARE(sim->recordCount(), records);
    QList<QByteArray> expected{kVersionRead, frame(0)};
    expected += expectedAfterEntry(image.path);
    if (unplug) {
        // Every record got through; the finish did not.
        QVERIFY(!lastRecord.isActive());
        expected.removeLast();
    }
    compareFrames(sim->requests(), expected);
    // The line went while the finish's reply was awaited.
    if (unplugOnFinish)
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(line), 30000);
}

// A second run asked for while one writes (from a timer that comes due while the progress
// window takes its values) is refused: it sends nothing and the first run completes.
void tst_FirmwareUpdateSequence::secondRunIsRefusedDuringOne()
{
    QVERIFY(sim->setBootMode(true));
    const FirmwareImage image = writeImage("image.ehx",
                                           FirmwareContainerBuilder::imageLines(60, 8));
    updater->setImages({image});
    script->allowMessages();
    int secondCalls = 0;
    int promptsAtSecond = -1;
    QTimer during;
    during.setInterval(0);
    connect(&during, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* p = qobject_cast<QProgressDialog*>(w);
            // From 20 on the first run is well past its prompts. The count is raised before the
            // nested call, so a further timeout arriving inside that call cannot start a third
            // run.
            if (!p || !p->isVisible() || p->value() < 20 || secondCalls > 0)
                continue;
            ++secondCalls;
            promptsAtSecond = prompts.size();
            updater->updateFirmware();
            during.stop();
        }
    });
    during.start();
    updater->updateFirmware();
    during.stop();

    QCOMPARE(secondCalls, 1);
    QCOMPARE(promptsAtSecond, 1);
    // The second call asked nothing and showed nothing.
    QCOMPARE(prompts.size(), 1);
    // Both boxes, the confirmation and the outcome, belong to the first run.
    QCOMPARE(script->messages().size(), 2);
    QCOMPARE(script->messageTexts().last(), successText("6.023"));
    QCOMPARE(sim->recordCount(), 60);
    QList<QByteArray> expected{kVersionRead, frame(0)};
    expected += expectedAfterEntry(image.path);
    compareFrames(sim->requests(), expected);
    QVERIFY(portIsFree());
}

void tst_FirmwareUpdateSequence::splitRepliesAreCollected()
{
    // Replies arrive in pieces, so the updater has to keep reading until one is whole. The run
    // goes through ping, unlock, erase and records this way, and treating a first piece as the
    // full reply would end it early.
    QVERIFY(sim->setSplitReplies(true));
    QVERIFY(sim->setBootMode(true));
    const FirmwareImage image = writeImage("small.ehx",
                                           FirmwareContainerBuilder::imageLines(20, 5));
    updater->setImages({image});
    script->expectMessage();
    script->expectMessage();
    updater->updateFirmware();
    QCOMPARE(script->messageTexts().last(), successText("6.023"));
    QList<QByteArray> expected{kVersionRead, frame(0)};
    expected += expectedAfterEntry(image.path);
    compareFrames(sim->requests(), expected);
    QVERIFY(sim->isUnlocked());
    QCOMPARE(sim->recordCount(), 20);
}

void tst_FirmwareUpdateSequence::lateReplyIsNotTakenForTheNext()
{
    // The reply to the command before the erase comes after its timeout, just ahead of the
    // erase's own reply, which refuses the sector mask: the refusal must be seen.
    QVERIFY(sim->setBootMode(true));
    // 300 ms beyond the timeout is late enough for the updater to have given up on this command
    // and sent the erase. The missing reply does not end the run by itself.
    QVERIFY(sim->delayReplyTo(0xD7, FirmwareUpdater::CommandTimeoutMs + 300));
    QVERIFY(sim->setEraseStatus(hex("00 01")));
    updater->setImages({writeImage("small.ehx", FirmwareContainerBuilder::imageLines(4, 1))});
    script->expectMessage();
    script->expectMessage();
    updater->updateFirmware();
    QCOMPARE(script->messageTexts().last(), QString(kEraseSector));
    // If the late reply were taken for the erase's own, the erase would look successful and
    // records would follow.
    QCOMPARE(sim->recordCount(), 0);
    QVERIFY(portIsFree());
}

void tst_FirmwareUpdateSequence::containerFaults_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("records"); // data records sent; -1: nothing after the version read
    const QStringList lines = FirmwareContainerBuilder::imageLines(6, 2);
    // The rows with -1 fail while the container is read and parsed, before the first ping, so the
    // controller is left in its normal state.
    QTest::newRow("three-byte sector mask") << lines << "01023e" << false << kMaskFailed << -1;
    QTest::newRow("damaged container") << lines << "3e" << true << kReadFailed << -1;
    // The line has a wrong checksum. Its bytes 02 + 40 + 10 + 00 + FF + 01 add up to 152 in hex,
    // so the checksum that brings the low byte to zero is AE, and the line ends in AF.
    QTest::newRow("bad hex line") << (QStringList(lines) << ":02401000FF01AF") << "3e" << false
                                  << kParseFailed << -1;
    // This fault shows up only after the records have been walked through: the six data records
    // are sent, then the run fails, and no finish goes out.
    QTest::newRow("no end-of-file record") << FirmwareContainerBuilder::imageLines(6, 2, false)
                                           << "3e" << false << kWriteFailed << 6;
}

void tst_FirmwareUpdateSequence::containerFaults()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, mask);
    QFETCH(bool, damaged);
    QFETCH(QString, text);
    QFETCH(int, records);
    FirmwareImage image = writeImage("faulty.ehx", lines, mask);
    if (damaged)
        image.sha256 = FirmwareContainerBuilder::sha256Hex("another container");
    updater->setImages({image});
    QVERIFY(sim->setBootMode(true));
    script->expectMessage();
    script->expectMessage();
    updater->updateFirmware();
    QCOMPARE(script->messageTexts().last(), text);
    QList<QByteArray> expected{kVersionRead};
    if (records >= 0)
        expected << frame(0) << expectedAfterEntry(image.path).mid(0, 6 + records);
    compareFrames(sim->requests(), expected);
    QVERIFY(portIsFree());
}

void tst_FirmwareUpdateSequence::twoRunsWriteTheirOwnRecords()
{
    const FirmwareImage first = writeImage("a.ehx", FirmwareContainerBuilder::imageLines(9, 1),
                                           "3e", "6.023");
    const FirmwareImage second = writeImage("b.ehx", FirmwareContainerBuilder::imageLines(4, 2),
                                            "3e", "6.025");
    updater->setImages({first, second});
    QVERIFY(sim->setBootMode(true));
    // The same updater object does both runs, and the run number doubles as the index of the
    // chosen image. The second image is shorter, so records left over from the first would show:
    // the runs send 18 and 13 frames. The log is cleared before each run so that they are compared
    // separately.
    for (int run = 0; run < 2; ++run) {
        choice = run;
        sim->clearLog();
        script->expectMessage();
        script->expectMessage();
        updater->updateFirmware();
        QCOMPARE(script->messageTexts().last(), successText(run == 0 ? "6.023" : "6.025"));
        QList<QByteArray> expected{kVersionRead, frame(0)};
        expected += expectedAfterEntry(run == 0 ? first.path : second.path);
        compareFrames(sim->requests(), expected);
    }
}

void tst_FirmwareUpdateSequence::waitsForTheEngine()
{
    // A status read in flight to a controller that does not answer it: the run waits until
    // the engine has given up, then takes the line.
    com->oneRead(258, 42);
    QVERIFY(!com->isIdle());
    script->expectMessage(QMessageBox::Cancel);
    updater->updateFirmware();
    QVERIFY(com->isIdle());
    const QList<QByteArray> sent = sim->requests();
    QVERIFY(sent.size() >= 2);
    QCOMPARE(sent.last(), kVersionRead);
    // The engine may repeat its request before giving up, so its number of frames is left open.
    // What counts is that they all come before the version read, with no engine frame after it.
    // 258 is 0x0102 and 42 is 0x2a.
    for (int i = 0; i + 1 < sent.size(); ++i)
        QCOMPARE(sent.at(i), CorvaneCom::appendCrc(hex("01 03 01 02 00 2a")));
    QVERIFY(portIsFree());
}

void tst_FirmwareUpdateSequence::busyEngineEndsTheRun()
{
    // Long reply times keep the engine busy with its resends for longer than the run waits.
    com->setBaseTimeout(3000);
    com->oneRead(258, 42);
    script->expectMessage();
    QElapsedTimer waited;
    waited.start();
    updater->updateFirmware();
    // The run may not give up before the full waiting time is over. There is then one box, and the
    // loop below shows that no version read was sent into the engine's traffic.
    QVERIFY(waited.elapsed() >= FirmwareUpdater::IdleWaitMs);
    QCOMPARE(script->messages().size(), 1);
    QVERIFY(script->messageTexts().first().contains("busy"));
    for (const QByteArray& f : sim->requests())
        QCOMPARE(f, CorvaneCom::appendCrc(hex("01 03 01 02 00 2a")));
}

void tst_FirmwareUpdateSequence::connectionMonitorIsSilenced_data()
{
    QTest::addColumn<bool>("blockedBefore");
    QTest::addColumn<bool>("useBlocker");
    QTest::newRow("monitor running") << false << true;
    QTest::newRow("monitor already blocked") << true << true;
    // The control row leaves the monitor unconnected to the engine, so its ticks cannot disturb
    // the update while they are counted.
    QTest::newRow("control: no blocker, monitor not on the engine") << false << false;
}

void tst_FirmwareUpdateSequence::connectionMonitorIsSilenced()
{
    QFETCH(bool, blockedBefore);
    QFETCH(bool, useBlocker);
    QTimer monitor;
    monitor.setInterval(5);
    int ticks = 0;
    connect(&monitor, &QTimer::timeout, [&ticks] { ++ticks; });
    if (useBlocker)
        connect(&monitor, &QTimer::timeout, com, &CorvaneCom::checkConnection);
    monitor.start();
    // Blocking signals does not stop the timer: it keeps running, but its timeout reaches neither
    // the counter nor the engine.
    monitor.blockSignals(blockedBefore);

    QList<bool> blockedDuring;
    int ticksAtEnd = -1;
    UiSeam::setMessageHandler([&](const UiSeam::MessageRequest&) {
        // Sampled at the confirmation and at the outcome, so the block has to cover the run from
        // one to the other. The tick count is overwritten each time and ends as the value at the
        // last box.
        blockedDuring << monitor.signalsBlocked();
        ticksAtEnd = ticks;
        return QMessageBox::Ok;
    });
    QVERIFY(sim->setBootMode(true));
    const FirmwareImage image = writeImage("image.ehx",
                                           FirmwareContainerBuilder::imageLines(400, 4));
    updater->setImages({image});
    // Long enough for the monitor to come due while the progress window takes its values.
    QThread::msleep(20);
    if (useBlocker)
        updater->updateFirmwareWithMonitorBlocked(&monitor);
    else
        updater->updateFirmware();

    QCOMPARE(blockedDuring.size(), 2);
    if (useBlocker) {
        QCOMPARE(blockedDuring, QList<bool>({true, true}));
        QCOMPARE(ticksAtEnd, 0);
        // The earlier state has to come back, not simply an unblocked timer: a monitor that was
        // blocked before the call stays blocked.
        QCOMPARE(monitor.signalsBlocked(), blockedBefore);
        QList<QByteArray> expected{kVersionRead, frame(0)};
        expected += expectedAfterEntry(image.path);
        compareFrames(sim->requests(), expected);
    } else {
        // Without the blocker the same run does let the timer fire, so the zero in the other rows
        // comes from the blocking and not from a run too short or too quiet for ticks.
        QVERIFY2(ticksAtEnd > 0, "the progress window lets timers run");
    }
}

// Supplies main with an application object, which the progress window needs. The moc include after
// it is required because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(tst_FirmwareUpdateSequence)
#include "tst_firmwareupdatesequence.moc"
