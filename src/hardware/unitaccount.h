#pragma once

#include "unitidentity.h"

#include <QList>
#include <QMap>

class Corvane;

// The window's account of the units it has met on its line: for each unit, what it keeps of it
// while another is on the line or none answers (the user's changes not yet in the unit, the
// values written to its working memory and not yet confirmed in its flash, its first read), and
// which unit the values the window shows stand for. Only the named transitions below change it;
// the window calls each one when that happens. "Is this the unit the change was made for" is one
// question, standsFor(), asked by every path that puts a change back.
class UnitAccount
{
public:
    using Key = UnitIdentity::Key;

    // Whether the values the window shows stand for the unit on the line.
    enum class Trust {
        // No unit read yet, or what the unit that left held has been handed over for its return
        // (a port change): the next full read shows the unit on the line as it is.
        NoUnit,
        // A full read validated the unit on the line, and the monitor has watched it since.
        Watched,
        // Nothing watched the line for a while (a box held the monitor) or the monitor lost the
        // unit: the unit that answers next may be the same, switched off and on, or another. The
        // user's state stays in the model as it is, until that unit answers.
        SetAside,
        // The unit answered again and its full read has not validated it yet: a box over its own
        // failure sets nothing aside again, or the next check would only read once more.
        ReturnReadPending,
    };

    explicit UnitAccount(Corvane *device);

    Trust trust() const { return state; }
    // Whether the unit that answers the monitor's check is to be read in full: one set aside,
    // or any unit once a box over the user's own exchange has held the monitor while no full
    // read had validated the unit on the line (the first read of a new port failed).
    bool readsUnitThatAnswers() const { return state == Trust::SetAside || unreadAfterUsersBox; }
    // The unit the last validating full read came from (renamed by a confirmed change of its
    // identity words).
    const UnitIdentity &lastValidated() const { return last; }
    // The unit whose values the model holds: the one watched, or the one set aside while it is
    // away or being read again. Empty once a port change has handed its state over for its
    // return, and before any unit was read.
    Key unitOfValues() const;
    // Whether the values the model holds now are those of the unit a change was made for, also
    // where that unit's identity has been repaired since.
    bool standsFor(const Key &unit) const;

    // What is kept for a unit that is not on the line.
    QMap<int, int> keptChanges(const Key &unit) const { return unsent.value(unit); }
    QMap<int, int> keptUnflashed(const Key &unit) const { return unflashed.value(unit); }
    QMap<int, int> keptFirstRead(const Key &unit) const { return firstRead.value(unit); }

    // The transitions. Those after which the model's values no longer stand for a unit that was
    // watched return true then: what the window opened for that unit (level 3) closes.

    // The user picked another port, or the window took a new one: another unit may be on it.
    void portChanged();
    // A box that held the connection monitor has closed, whatever it told; afterUsersExchange:
    // the user asked for an exchange since the box before it.
    bool boxClosed(bool afterUsersExchange = false);
    // The monitor's checks went unanswered three times in a row (and every time after that).
    bool unitLost();
    // A check was answered after the unit was set aside, and the window reads it in full.
    void checkAnswered();
    // The user asked for a full read (Read Parameters) while the unit was set aside or being
    // read again: the read shows what the unit it finds holds, as any read the user asks for,
    // not what was kept of the user's for it.
    void readAsked();
    // A full read has ended: validated, it found the unit on the line; not, the model stands for
    // no unit. Returns the values a cut-off save had written that the unit no longer holds: back
    // as the user's changes, marked, and the user is to be told.
    QMap<int, int> readEnded(bool validated);
    // The unit watched confirmed a change of a word of its own identity (a repair of its
    // identity words, a calibration word of a unit without a serial), once its flash holds it:
    // what is kept for it is kept under its new identity.
    void identityRepaired();
    // The wizard opens: its pages' changes are for the unit returned.
    Key wizardOpened() const { return unitOfValues(); }
    // The wizard opened on the unit was cancelled: its pages' changes go from what is kept for
    // that unit too, where the unit was away when they were put back in the window.
    void wizardCancelled(const Key &unit, const QMap<int, int> &wordsAtOpen);

private:
    // The identity the controller reported for the unit whose words the model holds.
    UnitIdentity identityOnLine() const;
    // The identity the unit known by `unit` has now.
    Key renamed(Key unit) const;
    // What is kept for the unit whose values the model holds goes with it to `now`.
    void rename(const UnitIdentity &now);
    // What is kept for the unit known as `before` is kept for it as `after`.
    void moveKept(const Key &before, const Key &after);
    void noteIdentityOfWorkingMemory(const QMap<int, int> &unflashedWrites);
    void setAside();
    void keepUserStateOfSetAsideUnit();
    void keepUserWordsOfReturnRead();
    void forgetOtherUnitsSnapshot();
    QMap<int, int> restoreUnflashedValuesOfUnit();

    Corvane *device;
    Trust state = Trust::NoUnit;
    UnitIdentity last;
    // What each unit left on a port change held only in its working memory, by its identity:
    // unsaved until that unit confirms a flash save.
    QMap<Key, QMap<int, int>> unflashed;
    // The user's changes for each unit that is not on the line: those a cut-off Save had not
    // got into it, and what the model held over its words when another unit answered in its
    // place. Shown and marked again when that unit is back.
    QMap<Key, QMap<int, int>> unsent;
    // The first read of each unit that has left the line for another: a unit that comes back is
    // read from what a cut-off save may have left in its working memory.
    QMap<Key, QMap<int, int>> firstRead;
    // The last validating full read found another unit than the one before it.
    bool validatedOther = false;
    // The user asked for a full read while the unit was set aside or read again, and no read
    // has ended since, nor has a box held the monitor or the port changed.
    bool readAskedWhileAway = false;
    // The registers the user's words were taken from for the unit set aside when its return read
    // ended: on another unit they are that unit's own again.
    QList<int> userWordsTakenForSetAside;
    // A box over the user's own exchange closed while the model stood for no unit: whatever
    // answers next is read in full, as a unit set aside is. Nothing is set aside for it: the
    // values the model holds are of no unit.
    bool unreadAfterUsersBox = false;
    // What a failed test owed each unit that is not on the line.
    QMap<Key, QMap<int, QPair<int, int>>> testPutBacks;
    // Each identity a unit had before a confirmed change of its identity words, and the next.
    QMap<Key, Key> renames;
    // The two identities of a unit that left with a word of its identity written to its working
    // memory and not confirmed in its flash, each way: it answers with either, as it was switched
    // off and on or not.
    QMultiMap<Key, Key> alsoKnownAs;
};
