#include "unitaccount.h"

#include "corvane.h"
#include "parameter.h"

#include <QMap>
#include <QObject>
#include <QtTest>

// The account of the units, without a window: a model that a simulated line reads and writes
// as the engine does, two units of one model with equal settings (their serials apart), and the
// transitions the window calls. Each row is one cell: how the unit left the window's watch, who
// answers next, what the user did meanwhile, and which path wrote to the unit.
class tst_UnitAccount : public QObject
{
    Q_OBJECT

private slots:
    void unitsOfOneLine_data();
    void unitsOfOneLine();
    void unitThatAnswersIsRead_data();
    void unitThatAnswersIsRead();
};

namespace {

constexpr int settingA = 206;
constexpr int speed = 229;
constexpr int settingB = 231;
constexpr int calibration = 14;
constexpr int hardwareVersion = 237;
constexpr int serialNumber = 238;
constexpr int firmware = 256;

constexpr int ownSpeed = 25 * 256;
constexpr int firstEdit = 32 * 256;
constexpr int secondEdit = 30 * 256;
constexpr int editDuringRead = 28 * 256;
constexpr int ownSetting = 5 * 256;
constexpr int pageEdit = 7 * 256;
constexpr int testWord = 40 * 256;

// A controller as the line finds it: its working memory and its flash.
struct Unit
{
    QMap<int, int> memory;
    QMap<int, int> flash;
    void powerCycle() { memory = flash; }
};

Unit unitWithSerial(int serial)
{
    Unit u;
    u.memory = {{settingA, ownSetting}, {speed, ownSpeed}, {settingB, 36}, {calibration, 300},
                {hardwareVersion, 1}, {serialNumber, serial}, {firmware, 5857}};
    u.flash = u.memory;
    return u;
}

// How the unit left the window's watch.
enum class Leave { BoxClosed, UnitLost, PortChanged };
// Who answers next.
enum class Answers { Same, SamePowerCycled, Twin };
// What the user did while the unit was away or being read again.
enum class Meanwhile {
    Nothing,
    // Typed before the return read went over the register, which stored the unit's word.
    EditStoredOverByReturnRead,
    // Typed once the return read had passed the register.
    EditAfterReturnReadPassed,
    // Typed before the return read went over the register; the read failed half-way and the
    // unit was lost again.
    EditThenReturnReadFailed,
    // Typed before the return read went over the register; the read failed half-way, told in a
    // box; the user then asked for Read Parameters.
    EditThenReturnReadBoxed,
    // Another setting typed while the return read ran, which it had not reached when the user
    // picked another port; that port holds a unit alike too.
    PortChangeDuringReturnRead,
    // A page of the wizard opened on the unit changed a setting; the wizard was cancelled once
    // the unit that answered had been read.
    WizardCancelledAfterRead,
    // The same, cancelled while the unit was away.
    WizardCancelledWhileAway,
    // The same, cancelled after the unit back had its swapped identity words repaired.
    WizardCancelledAfterRepair,
    // Read Parameters clicked while the return read ran.
    ReadAskedDuringReturnRead,
    // Read Parameters clicked while the return read of the first unit ran, after the twin had
    // taken its place and been read.
    ReadAskedWhenFirstReturns,
    // The flash save that followed the writes before the unit left completed while it was away.
    FlashSavedWhileAway,
    // The unit answered and was read, then left again in a box and was switched off and on.
    ReadThenSwitchedOffAndOn,
};
// Which path wrote to the unit before it left.
enum class Wrote {
    // Nothing: the edit is unsaved.
    Nothing,
    // A Save whose flash save was cut off: the unit holds the edit in its working memory only.
    SaveCutBeforeFlash,
    // The same, and the value was changed again after it.
    SaveCutThenChangedAgain,
    // The repair of the unit's identity words, confirmed in its flash; then the edit.
    IdentityRepaired,
    // The same; then Restore put its swapped words back, unsaved, and another setting alone
    // was saved to its flash (the Dev Screen's Save); then the edit.
    IdentityRepairedThenRestored,
    // The repair of the unit's identity words, confirmed in its working memory, its flash save
    // still to come when the unit left; then the edit.
    IdentityWrittenUnflashed,
    // The same, the replies to its writes still on their way when the unit left.
    IdentitySentUnconfirmed,
    // A calibration word of a unit without a serial, saved to its flash; then the edit.
    CalibrationSaved,
    // No edit: the spinning test wrote its word, confirmed, and failed; the window put back the
    // word from before, which the unit does not hold.
    TestFailed,
};

// The model and the account as the window holds them, and the line with its units.
struct Line
{
    Corvane device;
    UnitAccount account{&device};
    Unit *onLine = nullptr;
    // What the last validating read found lost of a cut-off save.
    QMap<int, int> lost;
    // Words written whose replies are still on their way.
    QMap<int, int> onTheWire;

    Line()
    {
        // As the window's one handler of the model's validity: the account first, then the
        // first read of a unit newly validated.
        QObject::connect(&device, &Corvane::validated, &device, [this](bool valid) {
            lost = account.readEnded(valid);
            if (valid && !device.hasFirstReadSnapshot())
                device.takeFirstReadSnapshot();
        });
    }

    int word(int address) const { return device.getParameter(address)->getRawValue(); }
    bool marked(int address) const { return device.getModifiedParameters().contains(address); }
    // The user's typing, told as the window's rows tell it.
    void edit(int address, int raw)
    {
        Parameter *p = device.getParameter(address);
        p->setRawValue(raw);
        p->tellUserGesture();
    }

    // The engine's full read, register by register from the one after `after`; cut off after
    // the register `until`, it validates nothing.
    void read(int until = -1, int after = -1)
    {
        for (auto it = onLine->memory.upperBound(after); it != onLine->memory.cend(); ++it) {
            device.getParameter(it.key())->setRawValue(it.value());
            device.confirmDeviceValue(it.key(), it.value());
            if (it.key() == until)
                return;
        }
        device.setValidated(true);
    }

    // Save Parameters: every change written and confirmed (only the one register, as the Dev
    // Screen's Save writes it); the flash save confirmed or cut off.
    void save(bool flashed, int only = -1)
    {
        QMap<int, int> changes = device.getModifiedParameters();
        if (only >= 0)
            changes = {{only, changes.value(only)}};
        device.storePendingWrites();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            const int raw = word(it.key());
            onLine->memory.insert(it.key(), raw);
            device.noteUnflashedWrite(it.key(), raw);
            device.confirmDeviceValue(it.key(), raw);
        }
        device.saveWritten();
        if (!flashed)
            return;
        onLine->flash = onLine->memory;
        device.flashSaveConfirmed();
        account.identityRepaired();
    }

    // The repairer's writes of the identity words, each confirmed, and its flash save.
    void writeIdentity(int version, int serial, bool confirmed = true, bool flashed = true)
    {
        const QMap<int, int> words = {{hardwareVersion, version}, {serialNumber, serial}};
        for (auto w = words.cbegin(); w != words.cend(); ++w) {
            device.getParameter(w.key())->setRawValue(w.value());
            onLine->memory.insert(w.key(), w.value());
            device.noteUnflashedWrite(w.key(), w.value());
            onTheWire.insert(w.key(), w.value());
        }
        if (confirmed)
            confirmWrites();
        if (flashed)
            flashSave();
    }

    // The replies to the writes on their way arrive.
    void confirmWrites()
    {
        for (auto w = onTheWire.cbegin(); w != onTheWire.cend(); ++w)
            device.confirmDeviceValue(w.key(), w.value());
        onTheWire.clear();
    }

    // The engine's flash save, confirmed by the unit on the line, after the writes before it.
    void flashSave()
    {
        confirmWrites();
        onLine->flash = onLine->memory;
        device.flashSaveConfirmed();
        account.identityRepaired();
    }

    void leave(Leave how)
    {
        switch (how) {
        case Leave::BoxClosed:
            account.boxClosed();
            break;
        case Leave::UnitLost:
            account.unitLost();
            break;
        case Leave::PortChanged:
            account.portChanged();
            break;
        }
    }

    // A unit answers: a check after the unit was set aside, or the new port's connection.
    void answer(Unit *unit)
    {
        onLine = unit;
        account.checkAnswered();
    }
};

// The wizard's Cancel as the window wires it: the pages' words go back in the model only where
// its values still stand for the unit the wizard opened on, and from what is kept for that unit.
void cancelWizard(Line &line, const UnitAccount::Key &unit, const QMap<int, int> &wordsAtOpen)
{
    if (line.account.standsFor(unit)) {
        QMap<int, int> words;
        for (auto it = wordsAtOpen.cbegin(); it != wordsAtOpen.cend(); ++it) {
            if (line.word(it.key()) != it.value())
                words.insert(it.key(), it.value());
        }
        if (!words.isEmpty())
            line.device.storeState(words);
    }
    line.account.wizardCancelled(unit, wordsAtOpen);
}

} // namespace

Q_DECLARE_METATYPE(Leave)
Q_DECLARE_METATYPE(Answers)
Q_DECLARE_METATYPE(Meanwhile)
Q_DECLARE_METATYPE(Wrote)

void tst_UnitAccount::unitsOfOneLine_data()
{
    QTest::addColumn<Leave>("leave");
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::addColumn<Wrote>("wrote");
    // Maximum Speed as the unit that answered shows it once read in full, and marked or not.
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("marked");
    // Where another unit answered: what the first shows once it is back, marked.
    QTest::addColumn<int>("backOnFirst");
    // The values the unit back no longer holds, to be told.
    QTest::addColumn<bool>("told");

    using L = Leave;
    using A = Answers;
    using M = Meanwhile;
    using W = Wrote;
    QTest::newRow("box, same unit, unsaved edit")
        << L::BoxClosed << A::Same << M::Nothing << W::Nothing << firstEdit << true << -1 << false;
    QTest::newRow("box, twin, unsaved edit")
        << L::BoxClosed << A::Twin << M::Nothing << W::Nothing << ownSpeed << false << firstEdit
        << false;
    QTest::newRow("lost, twin, unsaved edit")
        << L::UnitLost << A::Twin << M::Nothing << W::Nothing << ownSpeed << false << firstEdit
        << false;
    QTest::newRow("port, twin, unsaved edit")
        << L::PortChanged << A::Twin << M::Nothing << W::Nothing << ownSpeed << false << firstEdit
        << false;
    QTest::newRow("box, same unit, flash cut off")
        << L::BoxClosed << A::Same << M::Nothing << W::SaveCutBeforeFlash << firstEdit << true
        << -1 << false;
    QTest::newRow("box, same unit switched off and on, flash cut off")
        << L::BoxClosed << A::SamePowerCycled << M::Nothing << W::SaveCutBeforeFlash << firstEdit
        << true << -1 << true;
    QTest::newRow("port, same unit, flash cut off, changed again")
        << L::PortChanged << A::Same << M::Nothing << W::SaveCutThenChangedAgain << secondEdit
        << true << -1 << false;
    QTest::newRow("box, same unit, flash cut off, changed again")
        << L::BoxClosed << A::Same << M::Nothing << W::SaveCutThenChangedAgain << secondEdit
        << true << -1 << false;
    QTest::newRow("box, same unit, edit stored over by the return read")
        << L::BoxClosed << A::Same << M::EditStoredOverByReturnRead << W::Nothing
        << editDuringRead << true << -1 << false;
    QTest::newRow("box, twin, edit stored over by the return read")
        << L::BoxClosed << A::Twin << M::EditStoredOverByReturnRead << W::Nothing << ownSpeed
        << false << editDuringRead << false;
    QTest::newRow("box, same unit, edit after the return read passed it")
        << L::BoxClosed << A::Same << M::EditAfterReturnReadPassed << W::Nothing
        << editDuringRead << true << -1 << false;
    QTest::newRow("box, twin, edit after the return read passed it")
        << L::BoxClosed << A::Twin << M::EditAfterReturnReadPassed << W::Nothing << ownSpeed
        << false << editDuringRead << false;
    QTest::newRow("lost, same unit, edit stored over by a return read that failed")
        << L::UnitLost << A::Same << M::EditThenReturnReadFailed << W::Nothing << editDuringRead
        << true << -1 << false;
    QTest::newRow("lost, same unit, edit stored over by a return read boxed, then read")
        << L::UnitLost << A::Same << M::EditThenReturnReadBoxed << W::Nothing << editDuringRead
        << true << -1 << false;
    QTest::newRow("box, twin, port change during the return read")
        << L::BoxClosed << A::Twin << M::PortChangeDuringReturnRead << W::Nothing << ownSpeed
        << false << firstEdit << false;
    QTest::newRow("box, twin, wizard cancelled after the twin's read")
        << L::BoxClosed << A::Twin << M::WizardCancelledAfterRead << W::Nothing << ownSpeed
        << false << firstEdit << false;
    QTest::newRow("port, twin, wizard cancelled after the twin's read")
        << L::PortChanged << A::Twin << M::WizardCancelledAfterRead << W::Nothing << ownSpeed
        << false << firstEdit << false;
    QTest::newRow("box, same unit, wizard cancelled while away")
        << L::BoxClosed << A::Same << M::WizardCancelledWhileAway << W::Nothing << firstEdit
        << true << -1 << false;
    QTest::newRow("box, same unit, wizard cancelled after its identity was repaired")
        << L::BoxClosed << A::Same << M::WizardCancelledAfterRepair << W::Nothing << firstEdit
        << true << -1 << false;
    QTest::newRow("box, same unit, identity repaired")
        << L::BoxClosed << A::Same << M::Nothing << W::IdentityRepaired << firstEdit << true << -1
        << false;
    QTest::newRow("port, same unit, identity repaired")
        << L::PortChanged << A::Same << M::Nothing << W::IdentityRepaired << firstEdit << true
        << -1 << false;
    QTest::newRow("box, same unit, identity repaired, its old words restored, another flashed")
        << L::BoxClosed << A::Same << M::Nothing << W::IdentityRepairedThenRestored << firstEdit
        << true << -1 << false;
    QTest::newRow("port, same unit, identity repaired, its old words restored, another flashed")
        << L::PortChanged << A::Same << M::Nothing << W::IdentityRepairedThenRestored
        << firstEdit << true << -1 << false;
    QTest::newRow("box, same unit, Read Parameters during the return read")
        << L::BoxClosed << A::Same << M::ReadAskedDuringReturnRead << W::Nothing << ownSpeed
        << false << -1 << false;
    QTest::newRow("lost, same unit, Read Parameters during the return read")
        << L::UnitLost << A::Same << M::ReadAskedDuringReturnRead << W::Nothing << ownSpeed
        << false << -1 << false;
    QTest::newRow("box, twin, Read Parameters during the return read")
        << L::BoxClosed << A::Twin << M::ReadAskedDuringReturnRead << W::Nothing << ownSpeed
        << false << firstEdit << false;
    QTest::newRow("box, same unit, flash cut off, Read Parameters during the return read")
        << L::BoxClosed << A::Same << M::ReadAskedDuringReturnRead << W::SaveCutBeforeFlash
        << firstEdit << true << -1 << false;
    QTest::newRow("box, twin, Read Parameters during the first unit's return read")
        << L::BoxClosed << A::Twin << M::ReadAskedWhenFirstReturns << W::Nothing << ownSpeed
        << false << firstEdit << false;
    QTest::newRow("port, twin, Read Parameters during the first unit's return read")
        << L::PortChanged << A::Twin << M::ReadAskedWhenFirstReturns << W::Nothing << ownSpeed
        << false << firstEdit << false;
    QTest::newRow("box, same unit, a failed test's word")
        << L::BoxClosed << A::Same << M::Nothing << W::TestFailed << ownSpeed << true << -1
        << false;
    QTest::newRow("box, same unit switched off and on, a failed test's word")
        << L::BoxClosed << A::SamePowerCycled << M::Nothing << W::TestFailed << ownSpeed << false
        << -1 << false;
    QTest::newRow("box, same unit, a failed test's word, Read Parameters during the return read")
        << L::BoxClosed << A::Same << M::ReadAskedDuringReturnRead << W::TestFailed << ownSpeed
        << true << -1 << false;
    QTest::newRow("port, twin, a failed test's word")
        << L::PortChanged << A::Twin << M::Nothing << W::TestFailed << ownSpeed << false
        << ownSpeed << false;
    QTest::newRow("box, twin, a failed test's word, Read Parameters when the first returns")
        << L::BoxClosed << A::Twin << M::ReadAskedWhenFirstReturns << W::TestFailed << ownSpeed
        << false << ownSpeed << false;
    QTest::newRow("box, same unit switched off and on, flash cut off, changed again, Read "
                  "Parameters during the return read")
        << L::BoxClosed << A::SamePowerCycled << M::ReadAskedDuringReturnRead
        << W::SaveCutThenChangedAgain << ownSpeed << false << -1 << false;
    QTest::newRow("box, same unit, identity words written, flash cut off")
        << L::BoxClosed << A::Same << M::Nothing << W::IdentityWrittenUnflashed << firstEdit
        << true << -1 << false;
    QTest::newRow("port, same unit, identity words written, flash cut off")
        << L::PortChanged << A::Same << M::Nothing << W::IdentityWrittenUnflashed << firstEdit
        << true << -1 << false;
    QTest::newRow("box, same unit switched off and on, identity words written, flash cut off")
        << L::BoxClosed << A::SamePowerCycled << M::Nothing << W::IdentityWrittenUnflashed
        << firstEdit << true << -1 << true;
    QTest::newRow("box, same unit switched off and on, identity words written, flashed while away")
        << L::BoxClosed << A::SamePowerCycled << M::FlashSavedWhileAway
        << W::IdentityWrittenUnflashed << firstEdit << true << -1 << false;
    QTest::newRow("port, same unit switched off and on, identity words written, flashed while away")
        << L::PortChanged << A::SamePowerCycled << M::FlashSavedWhileAway
        << W::IdentityWrittenUnflashed << firstEdit << true << -1 << false;
    QTest::newRow("box, same unit, identity words written, flash cut off, read, box, switched off "
                  "and on")
        << L::BoxClosed << A::Same << M::ReadThenSwitchedOffAndOn << W::IdentityWrittenUnflashed
        << firstEdit << true << -1 << true;
    QTest::newRow("box, twin, identity words written, flash cut off")
        << L::BoxClosed << A::Twin << M::Nothing << W::IdentityWrittenUnflashed << ownSpeed
        << false << firstEdit << false;
    QTest::newRow("port, twin, identity words written, flash cut off")
        << L::PortChanged << A::Twin << M::Nothing << W::IdentityWrittenUnflashed << ownSpeed
        << false << firstEdit << false;
    QTest::newRow("box, same unit, identity words on their way")
        << L::BoxClosed << A::Same << M::Nothing << W::IdentitySentUnconfirmed << firstEdit
        << true << -1 << false;
    QTest::newRow("box, same unit switched off and on, identity words on their way, flashed "
                  "while away")
        << L::BoxClosed << A::SamePowerCycled << M::FlashSavedWhileAway
        << W::IdentitySentUnconfirmed << firstEdit << true << -1 << false;
    QTest::newRow("box, same unit without serial, calibration saved")
        << L::BoxClosed << A::Same << M::Nothing << W::CalibrationSaved << firstEdit << true << -1
        << false;
}

void tst_UnitAccount::unitsOfOneLine()
{
    QFETCH(Leave, leave);
    QFETCH(Answers, answers);
    QFETCH(Meanwhile, meanwhile);
    QFETCH(Wrote, wrote);
    QFETCH(int, shown);
    QFETCH(bool, marked);
    QFETCH(int, backOnFirst);
    QFETCH(bool, told);

    const bool serialLess = wrote == Wrote::CalibrationSaved;
    Unit first = unitWithSerial(serialLess ? 0 : 4242);
    Unit twin = unitWithSerial(serialLess ? 0 : 4343);
    if (wrote == Wrote::IdentityRepaired || wrote == Wrote::IdentityRepairedThenRestored
        || wrote == Wrote::IdentityWrittenUnflashed || wrote == Wrote::IdentitySentUnconfirmed
        || meanwhile == Meanwhile::WizardCancelledAfterRepair) {
        // An early unit with its identity words swapped.
        first.memory.insert(hardwareVersion, 4242);
        first.memory.insert(serialNumber, 1);
        first.flash = first.memory;
    }
    Line line;
    line.onLine = &first;
    line.read();
    QVERIFY(line.device.isValidated());
    QCOMPARE(line.account.trust(), UnitAccount::Trust::Watched);

    switch (wrote) {
    case Wrote::Nothing:
        line.edit(speed, firstEdit);
        break;
    case Wrote::SaveCutBeforeFlash:
        line.edit(speed, firstEdit);
        line.save(false);
        break;
    case Wrote::SaveCutThenChangedAgain:
        line.edit(speed, firstEdit);
        line.save(false);
        line.edit(speed, secondEdit);
        break;
    case Wrote::IdentityRepaired:
        line.writeIdentity(1, 4242);
        line.edit(speed, firstEdit);
        break;
    case Wrote::IdentityWrittenUnflashed:
    case Wrote::IdentitySentUnconfirmed:
        line.edit(speed, firstEdit);
        line.writeIdentity(1, 4242, wrote == Wrote::IdentityWrittenUnflashed, false);
        break;
    case Wrote::IdentityRepairedThenRestored:
        line.writeIdentity(1, 4242);
        line.device.userRestoreFirstReadValues();
        QVERIFY(line.marked(hardwareVersion));
        line.edit(settingB, 40);
        line.save(true, settingB);
        QVERIFY(line.marked(hardwareVersion));
        line.edit(speed, firstEdit);
        break;
    case Wrote::CalibrationSaved:
        line.edit(calibration, 310);
        line.save(true);
        line.edit(speed, firstEdit);
        break;
    case Wrote::TestFailed: {
        const QMap<int, int> before = {{speed, line.word(speed)}};
        line.device.getParameter(speed)->setRawValue(testWord);
        line.onLine->memory.insert(speed, testWord);
        line.device.confirmDeviceValue(speed, testWord);
        line.device.storeState(before);
        line.device.takeBackTestWrites(before, {});
        break;
    }
    }
    QVERIFY(line.marked(speed));

    const UnitAccount::Key wizardUnit = line.account.wizardOpened();
    QMap<int, int> wordsAtOpen;
    const bool wizard = meanwhile == Meanwhile::WizardCancelledAfterRead
        || meanwhile == Meanwhile::WizardCancelledWhileAway
        || meanwhile == Meanwhile::WizardCancelledAfterRepair;
    if (wizard) {
        wordsAtOpen = {{settingA, line.word(settingA)}, {speed, line.word(speed)}};
        line.edit(settingA, pageEdit);
    }

    line.leave(leave);
    if (meanwhile == Meanwhile::WizardCancelledWhileAway)
        cancelWizard(line, wizardUnit, wordsAtOpen);
    if (meanwhile == Meanwhile::FlashSavedWhileAway)
        line.flashSave();
    Unit *next = answers == Answers::Twin ? &twin : &first;
    if (answers == Answers::SamePowerCycled)
        first.powerCycle();
    line.answer(next);
    switch (meanwhile) {
    case Meanwhile::EditStoredOverByReturnRead:
        line.edit(speed, editDuringRead);
        line.read();
        break;
    case Meanwhile::EditAfterReturnReadPassed:
        line.read(speed);
        line.edit(speed, editDuringRead);
        line.read(-1, speed);
        break;
    case Meanwhile::EditThenReturnReadFailed:
        line.edit(speed, editDuringRead);
        line.read(speed);
        QVERIFY(!line.device.isValidated());
        line.account.unitLost();
        line.answer(next);
        line.read();
        break;
    case Meanwhile::EditThenReturnReadBoxed:
        line.edit(speed, editDuringRead);
        line.read(speed);
        line.account.boxClosed();
        QCOMPARE(line.account.trust(), UnitAccount::Trust::ReturnReadPending);
        line.read();
        break;
    case Meanwhile::ReadAskedDuringReturnRead:
        line.read(speed);
        line.account.readAsked();
        line.read();
        break;
    case Meanwhile::ReadThenSwitchedOffAndOn:
        line.read();
        QCOMPARE(line.word(speed), shown);
        line.account.boxClosed();
        next->powerCycle();
        line.answer(next);
        line.read();
        break;
    case Meanwhile::PortChangeDuringReturnRead:
        line.edit(settingB, 40);
        line.read(speed);
        line.account.portChanged();
        line.answer(&twin);
        line.read();
        break;
    default:
        line.read();
        break;
    }
    QVERIFY(line.device.isValidated());
    QCOMPARE(line.account.trust(), UnitAccount::Trust::Watched);
    if (meanwhile == Meanwhile::WizardCancelledAfterRepair)
        line.writeIdentity(1, 4242);
    if (meanwhile == Meanwhile::WizardCancelledAfterRead
        || meanwhile == Meanwhile::WizardCancelledAfterRepair)
        cancelWizard(line, wizardUnit, wordsAtOpen);
    QCOMPARE(!line.lost.isEmpty(), told);

    QCOMPARE(line.word(speed), shown);
    QCOMPARE(line.marked(speed), marked);
    // The unit back is the one first read: Restore still gives what that read found.
    if (wrote == Wrote::IdentityRepairedThenRestored)
        QCOMPARE(line.device.getFirstReadSnapshot().value(settingB, -1),
                 unitWithSerial(4242).memory.value(settingB));
    // A page's change never stays, on any unit.
    if (wizard) {
        QCOMPARE(line.word(settingA), ownSetting);
        QVERIFY(!line.marked(settingA));
    }
    if (meanwhile == Meanwhile::PortChangeDuringReturnRead) {
        // Nothing of the first unit's is the twin's: not now, nor after a box on the twin.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(line.word(settingB), twin.memory.value(settingB));
            QVERIFY(!line.marked(settingB));
            line.account.boxClosed();
            line.answer(&twin);
            line.read();
        }
    }
    // Read again as the user asks: a failed test's word still in the unit is still owed.
    if (wrote == Wrote::TestFailed) {
        line.read();
        QCOMPARE(line.word(speed), shown);
        QCOMPARE(line.marked(speed), marked);
    }
    if (backOnFirst < 0)
        return;
    // The first unit comes back in the twin's place.
    line.account.boxClosed();
    line.answer(&first);
    if (meanwhile == Meanwhile::ReadAskedWhenFirstReturns) {
        line.read(speed);
        line.account.readAsked();
    }
    line.read();
    QCOMPARE(line.word(speed), backOnFirst);
    QVERIFY(line.marked(speed));
    if (meanwhile == Meanwhile::PortChangeDuringReturnRead) {
        QCOMPARE(line.word(settingB), 40);
        QVERIFY(line.marked(settingB));
    }
    if (wizard) {
        QCOMPARE(line.word(settingA), ownSetting);
        QVERIFY(!line.marked(settingA));
    }
    if (wrote == Wrote::TestFailed) {
        line.read();
        QCOMPARE(line.word(speed), backOnFirst);
        QVERIFY(line.marked(speed));
    }
}

// Whether the unit that answers the monitor's next check is read in full, after the steps of a
// row: 'w' a full read validated the unit, 'p' the port changed, 'f' a full read failed half-way,
// 'b' a box over the window's own exchange closed, 'u' a box over the user's own exchange closed,
// 'l' the unit was lost, 'a' a check was answered (the window reads the unit).
void tst_UnitAccount::unitThatAnswersIsRead_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("read");
    QTest::newRow("watched") << "w" << false;
    QTest::newRow("watched, box") << "wb" << true;
    QTest::newRow("watched, box over the user's exchange") << "wu" << true;
    QTest::newRow("watched, lost") << "wl" << true;
    QTest::newRow("set aside, answered") << "wba" << false;
    QTest::newRow("return read failed, its box") << "wbafb" << false;
    QTest::newRow("return read failed, then a box over the user's exchange") << "wbafbu" << true;
    QTest::newRow("new port's first read failed, its box") << "wpafb" << false;
    QTest::newRow("new port's first read failed, then a box over the user's exchange")
        << "wpafbu" << true;
    QTest::newRow("... and the unit that answered read") << "wpafbua" << false;
    QTest::newRow("... read again failed, its box") << "wpafbuafb" << false;
    QTest::newRow("... the port changed before an answer") << "wpafbup" << false;
    QTest::newRow("no unit read yet, first read failed, box over the user's exchange")
        << "afbu" << true;
    QTest::newRow("validated after the user's box") << "wpafbuaw" << false;
}

void tst_UnitAccount::unitThatAnswersIsRead()
{
    QFETCH(QString, steps);
    QFETCH(bool, read);
    Unit unit = unitWithSerial(4242);
    Line line;
    line.onLine = &unit;
    for (const QChar step : steps) {
        switch (step.toLatin1()) {
        case 'w':
            line.read();
            break;
        case 'p':
            line.account.portChanged();
            break;
        case 'f':
            line.read(speed);
            break;
        case 'b':
            line.account.boxClosed(false);
            break;
        case 'u':
            line.account.boxClosed(true);
            break;
        case 'l':
            line.account.unitLost();
            break;
        case 'a':
            line.answer(&unit);
            break;
        default:
            QFAIL("unknown step");
        }
    }
    QCOMPARE(line.account.readsUnitThatAnswers(), read);
}

QTEST_GUILESS_MAIN(tst_UnitAccount)
#include "tst_unitaccount.moc"
