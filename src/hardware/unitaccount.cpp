#include "unitaccount.h"

#include "corvane.h"
#include "parameter.h"

UnitAccount::UnitAccount(Corvane *device) : device(device) {}

UnitIdentity UnitAccount::identityOnLine() const
{
    return UnitIdentity::fromDevice(*device);
}

UnitAccount::Key UnitAccount::unitOfValues() const
{
    if (state == Trust::NoUnit || !last.isValid())
        return {};
    return last.key();
}

UnitAccount::Key UnitAccount::renamed(Key unit) const
{
    // A unit repaired twice (237, then 238) was renamed twice; no rename ever leads back.
    for (int step = 0; step <= renames.size() && renames.contains(unit); ++step)
        unit = renames.value(unit);
    return unit;
}

bool UnitAccount::standsFor(const Key &unit) const
{
    return !unit.isEmpty() && unitOfValues() == renamed(unit);
}

// Another port may hold another unit: what the model holds stands for no unit until a full read
// validates one. What the unit leaving held only in its working memory, and the changes its
// cut-off Save had not got into it, are kept for its return; so is all the user held over the
// words of a unit set aside, which the next port's read would overwrite.
void UnitAccount::portChanged()
{
    readAskedWhileAway = false;
    unreadAfterUsersBox = false;
    const bool watched = state == Trust::Watched;
    if (state == Trust::SetAside || state == Trust::ReturnReadPending)
        keepUserStateOfSetAsideUnit();
    device->keepUserWordsOverReads(false);
    // The unsaved changes of the unit watched till now are its too: the next port's read would
    // overwrite them unnamed.
    const QMap<int, int> changes = watched ? device->changesOverDeviceWords() : QMap<int, int>();
    const QMap<int, int> notSent = device->takeUnsentSaveChanges();
    const QMap<int, int> written = device->takeUnflashedWrites();
    const Corvane::TestPutBacks owed = device->takeTestPutBacks();
    // Two units of one hardware version and serial number (unprogrammed ones) share an entry;
    // a unit's return is still only re-marked where it holds the very values written.
    if (device->isValidated() && last.isValid()) {
        noteIdentityOfWorkingMemory(written);
        const Key key = last.key();
        for (auto it = written.cbegin(); it != written.cend(); ++it)
            unflashed[key].insert(it.key(), it.value());
        for (auto it = notSent.cbegin(); it != notSent.cend(); ++it)
            unsent[key].insert(it.key(), it.value());
        for (auto it = owed.cbegin(); it != owed.cend(); ++it)
            testPutBacks[key].insert(it.key(), it.value());
        // A word on its way to the unit is kept as written: named if the unit lost it.
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (!written.contains(it.key()) || written.value(it.key()) != it.value())
                unsent[key].insert(it.key(), it.value());
        }
    }
    state = Trust::NoUnit;
    if (device->isValidated())
        device->setValidated(false);
}

// A write of a word of the unit's identity that no flash save has confirmed (a repair whose
// reply or flash save is still on its way, or was cut off): the unit leaving answers with the
// words written until it is switched off and on, with those of its flash after. Either way it is
// the unit that left.
void UnitAccount::noteIdentityOfWorkingMemory(const QMap<int, int> &unflashedWrites)
{
    if (unflashedWrites.isEmpty())
        return;
    const Key held = UnitIdentity::fromDevice(*device, unflashedWrites).key();
    const Key flashed = last.key();
    if (held == flashed)
        return;
    if (!alsoKnownAs.contains(held, flashed))
        alsoKnownAs.insert(held, flashed);
    if (!alsoKnownAs.contains(flashed, held))
        alsoKnownAs.insert(flashed, held);
}

// Nothing watched the line: the unit may have been switched off and on, or another plugged in.
// The model's values stand for no unit until the one that answers next is read in full. What the
// unit held only in its working memory is a fact of that unit, kept for it; the user's state
// stays in the model as it is, and goes on changing (edits, Restore, a wizard's put-back), until
// the unit answers again.
void UnitAccount::setAside()
{
    const QMap<int, int> written = device->takeUnflashedWrites();
    // What a Save had not sent is still over the unit's words in the model.
    device->takeUnsentSaveChanges();
    // What a failed test owed the unit is its own: another unit's read would end it.
    const Corvane::TestPutBacks owed = device->takeTestPutBacks();
    if (device->isValidated() && last.isValid()) {
        noteIdentityOfWorkingMemory(written);
        QMap<int, int> &kept = unflashed[last.key()];
        for (auto it = written.cbegin(); it != written.cend(); ++it)
            kept.insert(it.key(), it.value());
        for (auto it = owed.cbegin(); it != owed.cend(); ++it)
            testPutBacks[last.key()].insert(it.key(), it.value());
    }
    state = Trust::SetAside;
    if (device->isValidated())
        device->setValidated(false);
}

bool UnitAccount::boxClosed(bool afterUsersExchange)
{
    // A box over the failure of the read that a unit's answer started keeps it pending: a read
    // started again would only open the same box. The read the user asked for failed with it.
    readAskedWhileAway = false;
    // A box over an exchange the user asked for since held the monitor as any box does: the
    // unit that answers next may have been switched off and on, or be another, and is read in
    // full. Its failure told, the same failure of the window's own read is not told again.
    if (state == Trust::ReturnReadPending && afterUsersExchange) {
        state = Trust::SetAside;
        return false;
    }
    // The first read of a new port failed and the window waits for the user's Read; a box over
    // the user's own exchange held the monitor, and the unit that answers now may be another.
    if (state == Trust::NoUnit && afterUsersExchange) {
        unreadAfterUsersBox = true;
        return false;
    }
    if (state != Trust::Watched)
        return false;
    setAside();
    return true;
}

bool UnitAccount::unitLost()
{
    readAskedWhileAway = false;
    if (state == Trust::Watched) {
        setAside();
        return true;
    }
    // The return read goes unanswered: what the user did while it ran stays the set-aside
    // unit's, taken when the unit next answers.
    if (state == Trust::ReturnReadPending)
        state = Trust::SetAside;
    return false;
}

void UnitAccount::checkAnswered()
{
    unreadAfterUsersBox = false;
    if (state != Trust::SetAside)
        return;
    keepUserStateOfSetAsideUnit();
    device->keepUserWordsOverReads(true);
    state = Trust::ReturnReadPending;
}

void UnitAccount::readAsked()
{
    if (state == Trust::SetAside || state == Trust::ReturnReadPending)
        readAskedWhileAway = true;
}

// The unit set aside answers again, or another in its place: what the user holds now over that
// unit's words is its state, kept for it by its identity, whichever unit the read finds. What a
// read of its return took of it comes first, and what the model holds over the words since.
void UnitAccount::keepUserStateOfSetAsideUnit()
{
    const QMap<int, int> overReads = device->takeUserWordsOverReads();
    if (!last.isValid())
        return;
    const QMap<int, int> state = device->changesOverDeviceWords();
    QMap<int, int> &kept = unsent[last.key()];
    for (const QMap<int, int> *words : {&overReads, &state}) {
        for (auto it = words->cbegin(); it != words->cend(); ++it)
            kept.insert(it.key(), it.value());
    }
}

// In the order they must run: what the user did during a return read is taken for the unit set
// aside before the identity is judged; the first read of another unit is dropped before what is
// kept for the unit found is put back; only then is the unit watched.
QMap<int, int> UnitAccount::readEnded(bool validated)
{
    userWordsTakenForSetAside.clear();
    if (validated)
        unreadAfterUsersBox = false;
    const bool readAskedForUnit = readAskedWhileAway;
    readAskedWhileAway = false;
    if (!validated)
        return {};
    keepUserWordsOfReturnRead();
    forgetOtherUnitsSnapshot();
    // The user asked to see what the unit on the line holds: where the read found the unit whose
    // values the window showed, the changes kept of the user's for it go as any read the user
    // asks for takes them. Another unit found in its place was never shown: what is kept for it
    // comes back with it, and what is kept for the unit set aside stays that unit's own. What
    // the unit holds only in its working memory is still unsaved, and stays marked.
    if (readAskedForUnit && !validatedOther) {
        const QMap<int, int> dropped = unsent.take(last.key());
        // A value the user changed after a Save wrote it is no value of that Save's to name lost.
        const auto written = unflashed.find(last.key());
        if (written != unflashed.end()) {
            for (auto it = dropped.cbegin(); it != dropped.cend(); ++it) {
                const auto w = written->find(it.key());
                if (w != written->end() && w.value() != it.value())
                    written->erase(w);
            }
        }
    }
    const QMap<int, int> lost = restoreUnflashedValuesOfUnit();
    state = Trust::Watched;
    return lost;
}

// The return read has validated a unit: what the user did while it ran is the latest state of
// the unit set aside, over what was kept for it when the unit answered.
void UnitAccount::keepUserWordsOfReturnRead()
{
    if (state != Trust::ReturnReadPending)
        return;
    const QMap<int, int> words = device->takeUserWordsOverReads();
    device->keepUserWordsOverReads(false);
    if (!last.isValid())
        return;
    QMap<int, int> &kept = unsent[last.key()];
    for (auto it = words.cbegin(); it != words.cend(); ++it)
        kept.insert(it.key(), it.value());
    userWordsTakenForSetAside = words.keys();
}

// Restore must never put one controller's identity and calibration onto another. Only a full
// read that validated the model tells which unit is on the line: a read that failed half-way
// holds registers of two units. A unit that comes back gets its own first read again, not what
// its working memory holds now.
void UnitAccount::forgetOtherUnitsSnapshot()
{
    const Key leaving = last.key();
    const bool known = last.isValid();
    const QMap<int, int> leavingSnapshot = device->getFirstReadSnapshot();
    const UnitIdentity now = identityOnLine();
    // A unit that left answers with the other of its two identities, next or after another unit:
    // what is kept for it goes with it, as after a repair its flash confirmed.
    if (known && now != last) {
        const QList<Key> others = alsoKnownAs.values(now.key());
        if (others.contains(last.key())) {
            rename(now);
        } else {
            for (const Key &other : others)
                moveKept(other, now.key());
        }
    }
    validatedOther = known && now != last;
    last = now;
    if (validatedOther && device->hasFirstReadSnapshot()) {
        device->clearFirstReadSnapshot();
        firstRead.insert(leaving, leavingSnapshot);
    }
    // What a failed test owed goes with its unit.
    if (validatedOther) {
        const Corvane::TestPutBacks owed = device->takeTestPutBacks();
        for (auto it = owed.cbegin(); it != owed.cend(); ++it)
            testPutBacks[leaving].insert(it.key(), it.value());
    }
    device->keepTestPutBacks(testPutBacks.take(last.key()));
    if (!device->hasFirstReadSnapshot())
        device->setFirstReadSnapshot(firstRead.take(last.key()));
}

// The unit is back: its full read finds in working memory what a cut-off save left there, and
// that is still not saved. What it lost meanwhile (switched off before a flash save) was the
// user's edit and is again: shown, marked, written by the next Save. What the save had not sent
// it yet, which it never held, is the user's change again too, shown and marked.
QMap<int, int> UnitAccount::restoreUnflashedValuesOfUnit()
{
    if (!last.isValid())
        return {};
    // Another unit answered the return read: the edits made meanwhile were for the unit set
    // aside, kept for it; this one shows its own words.
    if (validatedOther) {
        QMap<int, int> own;
        const QMap<int, int> held = device->getConfirmedValues();
        for (const int address : qAsConst(userWordsTakenForSetAside)) {
            if (device->getParameter(address)->getRawValue() != held.value(address))
                own.insert(address, held.value(address));
        }
        if (!own.isEmpty())
            device->storeState(own);
    }
    userWordsTakenForSetAside.clear();
    const Key key = last.key();
    const QMap<int, int> kept = unsent.take(key);
    QMap<int, int> written = unflashed.take(key);
    // The user's latest state stands: a register changed since a Save wrote it is no lost value.
    // One that still holds the word written is the write's, whose reply may have been lost: what
    // the unit holds of it is in its working memory alone, until a flash save confirms it.
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        const auto w = written.find(it.key());
        if (w != written.end() && w.value() != it.value())
            written.erase(w);
    }
    const QMap<int, int> notHeld = device->restoreUnflashedWrites(written);
    QMap<int, int> changes;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        if (!written.contains(it.key()) || notHeld.contains(it.key()))
            changes.insert(it.key(), it.value());
    }
    // A value written that the unit no longer holds: named, and the user's change again. One
    // the user held over the unit's words when it was set aside went out without the unit
    // confirming it: the user's change again, which it may never have held.
    QMap<int, int> lost;
    for (auto it = notHeld.cbegin(); it != notHeld.cend(); ++it) {
        if (!kept.contains(it.key())) {
            lost.insert(it.key(), it.value());
            changes.insert(it.key(), it.value());
        }
    }
    if (changes.isEmpty())
        return {};
    // All of them at once: a limit that follows another lost value judges that value.
    device->storeState(changes);
    // Until a Save sends them, they are what the cut-off save had not got into the unit.
    device->keepAsUnsentSaveChanges(changes.keys());
    return lost;
}

void UnitAccount::identityRepaired()
{
    if (state != Trust::Watched || !device->isValidated() || !last.isValid())
        return;
    const UnitIdentity now = identityOnLine();
    if (now != last)
        rename(now);
}

void UnitAccount::rename(const UnitIdentity &now)
{
    moveKept(last.key(), now.key());
    last = now;
}

void UnitAccount::moveKept(const Key &before, const Key &after)
{
    renames.insert(before, after);
    // The unit may come to hold an identity it had before: the newest name stands.
    renames.remove(after);
    for (QMap<Key, QMap<int, int>> *kept : {&unsent, &unflashed, &firstRead}) {
        const QMap<int, int> words = kept->take(before);
        QMap<int, int> &moved = (*kept)[after];
        for (auto it = words.cbegin(); it != words.cend(); ++it) {
            if (!moved.contains(it.key()))
                moved.insert(it.key(), it.value());
        }
        if (moved.isEmpty())
            kept->remove(after);
    }
    const auto owed = testPutBacks.take(before);
    if (!owed.isEmpty())
        testPutBacks.insert(after, owed);
}

void UnitAccount::wizardCancelled(const Key &unit, const QMap<int, int> &wordsAtOpen)
{
    if (unit.isEmpty() || (standsFor(unit) && state == Trust::Watched))
        return;
    const auto kept = unsent.find(renamed(unit));
    if (kept == unsent.end())
        return;
    for (auto it = wordsAtOpen.cbegin(); it != wordsAtOpen.cend(); ++it) {
        const auto word = kept->find(it.key());
        if (word != kept->end() && word.value() != it.value())
            word.value() = it.value();
    }
}
