#pragma once

#include "controllermodelrecord.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

class Parameter;
class ParameterDefinition;
class ParameterLibrary;

// The model of the one connected controller: every register's parameter by
// address, the values the controller last confirmed, the unsaved changes, the
// first-read snapshot and the recognised controller model.
class Corvane : public QObject
{
    Q_OBJECT
public:
    // The command register that starts a flash save: no setting.
    static constexpr int FlashSaveRegister = 511;

    explicit Corvane(QObject *parent = nullptr);
    ~Corvane() override;

    // Never null: an unknown address, or one whose formulas did not parse, gets
    // the placeholder, which shows -1 and ignores edits.
    Parameter *getParameter(int address) const;
    bool hasParameter(int address) const;
    QMap<int, Parameter *> getParameters() const { return parameters; }
    QMap<QString, QPair<int, int>> getParameterNameMap() const;
    QMap<int, int> getConfirmedValues() const { return confirmedValues; }
    // The word the controller last returned for the register, whatever the model holds over it
    // now; the model's word where the controller has returned none.
    int returnedWord(int address) const;
    QMap<int, int> getModifiedParameters() const { return modifiedParameters; }

    void setControllerModel(int value);
    bool isKnownControllerCode(int code) const;
    ControllerModelRecord getControllerModel() const { return controllerModel; }
    QList<ControllerModelRecord> getControllerModels() const { return controllerModels; }
    bool hasTemperatureSensing() const { return controllerModel.hasTemperatureSensing; }
    bool usesDisplayProtocol2() const;

    void confirmDeviceValue(int address);
    // The controller holds deviceValue (raw) at address. When the parameter holds another
    // value (clamped on reading, or edited while its write was on the wire), the register
    // stays unsaved, so that the window marks it and the next save writes it. A read-only
    // register is confirmed as it is held.
    void confirmDeviceValue(int address, int deviceValue);
    void storePendingWrites();
    // A saved register's value went out to the controller's working memory, whatever sent it
    // (a Save, the Dev Screen, the custom page, the autotune, a put-back): the one rule of every
    // write. Until a flash save is confirmed it stays unsaved, even where the controller
    // reports holding it: a power-off would lose it. Until the controller returns the register
    // (the write's reply, or a read), it may hold the word sent or the one before: a window's
    // word other than the one sent stays unsaved too, whatever else changes meanwhile.
    void noteUnflashedWrite(int address, int raw);
    // The controller confirmed a flash save: what it held only in working memory is saved.
    void flashSaveConfirmed();
    // A Save's writes were all confirmed and it needs no flash save.
    void saveWritten();
    // The changes of the last Save that went no further than the window (never sent, or sent
    // without the controller confirming them, where no flash save can tell), with the values they
    // hold now, and no longer kept here. A Save cut off part-way leaves them: they are still the
    // user's changes, for the unit they were meant for.
    QMap<int, int> takeUnsentSaveChanges();
    // Changes put back after their unit returned are again the cut Save's, until a Save sends them.
    void keepAsUnsentSaveChanges(const QList<int> &addresses);
    // The port changes: the values held only in the working memory of the unit that was on
    // it are handed out (for that unit's return) and no longer kept here, nor is what its last
    // Save meant to write. Marks stay as they are.
    QMap<int, int> takeUnflashedWrites();
    // The unit these values were written to is back and validated: each one it still holds
    // is again unsaved until a flash save. Returns the others, which it no longer holds.
    QMap<int, int> restoreUnflashedWrites(const QMap<int, int> &written);
    QMap<int, int> getUnflashedWrites() const { return unflashedValues; }
    // A run of the controller's own test wrote these registers to run the motor and has taken
    // them back in the window, with the words the controller held before it (heldBefore) and
    // what of them it held then only in its working memory (unflashedBefore). Where the
    // controller holds its word from before again, that is as saved as it was; where it holds
    // the window's word, or may hold it (a write of it went unanswered), that is unsaved until
    // a flash save; where it holds, or may hold, the test's word, the window's word is a change
    // to save, kept for the unit's return. None of the test's words is marked, or sent by a
    // Save, as a change of the user's.
    void takeBackTestWrites(const QMap<int, int> &heldBefore,
                            const QMap<int, int> &unflashedBefore);
    // The words a failed test owes the unit it ran on, by register: what the unit held before
    // the test (first), where the unit may still hold the test's word (second). A read that
    // finds the test's word there shows the owed word, marked, until the unit holds another: the
    // test's word is nobody's choice, and any flash save would keep it. Taken away while another
    // unit is on the line, and given back with that unit.
    using TestPutBacks = QMap<int, QPair<int, int>>;
    TestPutBacks takeTestPutBacks();
    void keepTestPutBacks(const TestPutBacks &owed);
    // What a test starting now takes as the unit's words before it (held) and its writes no
    // flash save has confirmed (unflashed): the controller's confirmed words, but where the unit
    // still holds an earlier failed test's word, the word owed in its place, which is also
    // unflashed (the unit's flash may hold the earlier test's word). A second failed test so
    // puts back, and owes, what the unit held before the first.
    struct WordsBeforeTest
    {
        QMap<int, int> held;
        QMap<int, int> unflashed;
    };
    WordsBeforeTest wordsBeforeTest() const;
    // The words of the settings that differ from what the controller last returned for them, as
    // the model holds them now: the user's state over the unit's, marked or not (nothing is
    // marked while the model stands for no unit).
    QMap<int, int> changesOverDeviceWords() const;
    // The unit set aside is read again: from here on, each word the user gives a register by a
    // gesture told as the user's (a value typed, also one typed back to the controller's own, a
    // pick, Restore, a wizard's Cancel, a file or preset opened, the put-back of an import) is
    // taken as it is given, for the unit the user gave it for, and stands over whatever the read
    // stores. A change no gesture told is none of the user's words. Off: nothing is taken, and
    // what was is dropped.
    void keepUserWordsOverReads(bool on);
    // The user's words taken so far (by address), no longer kept here; the taking goes on.
    QMap<int, int> takeUserWordsOverReads();
    // A whole state the user's gesture brings back or brings in (Restore, a wizard's Cancel, the
    // put-back of what an import changed): stored as storeState stores it, and each word given
    // told as the user's, also one the register holds already.
    void userStoreState(const QMap<int, int> &words);
    void setValidated(bool valid);
    bool isValidated() const { return valid; }

    void restorePendingWrites();
    void takeFirstReadSnapshot();
    bool hasFirstReadSnapshot() const { return !firstReadValues.isEmpty(); }
    void clearFirstReadSnapshot() { firstReadValues.clear(); }
    QMap<int, int> getFirstReadSnapshot() const { return firstReadValues; }
    // A unit read before is back: its own first read, kept while another was on the line.
    void setFirstReadSnapshot(const QMap<int, int> &values) { firstReadValues = values; }
    bool getFirstReadValue(int address, int &value) const;

    // Stores a whole state at once: every word goes in first, then each is set through the
    // limits judged on the whole new state (a limit that follows another register judges that
    // register's new word, whatever the addresses' order), and where a rule moved a word only
    // to where it shows the same, the word given is put back.
    void storeState(const QMap<int, int> &words);

    // One run-time object per definition, of the class its type asks for; the
    // caller owns them.
    static QMap<int, Parameter *> buildParameters(const ParameterLibrary *library);

signals:
    // A whole state is going in (storeState): its words are in place, not yet announced. A view
    // whose rules depend on where it last placed things takes its places from the model afresh,
    // writing nothing, so that the announcements that follow judge this state alone.
    void stateReplaced();
    void parameterIsOriginal(int addr, int bit, bool original);
    void validated(bool valid);
    void resetTempSensorDropdown();
    void resetPasDeviceDropdown();

public slots:
    // The first read put back by the window itself (a unit turned away).
    void restoreFirstReadValues();
    // The first read put back by the user (a Restore button): the user's words.
    void userRestoreFirstReadValues();
    void restoreLevel3FirstReadValues();
    void parameterChanged(int addr);

private:
    void emitBitComparison(int addr, int current, int confirmed);
    void markValuesMovedUnseen();
    // The writable registers (the flash command aside) whose word the controller has returned.
    QList<Parameter *> settingsReturnedByDevice() const;
    void markUnsaved(int address);
    // The rule every write and every reply is judged by: the register is unsaved where the window
    // holds another value than the controller's word, where the controller holds its word only
    // in working memory, or where a word went out that the controller never returned and the
    // window holds another (the controller may hold either).
    bool isUnsaved(const Parameter *p, int deviceValue) const;
    bool overUnconfirmedWrite(const Parameter *p) const;
    bool heldOnlyInWorkingMemory(int address, int deviceValue) const;
    bool differsFromDevice(const Parameter *p, int deviceValue) const;
    QMap<int, int> firstReadWords() const;
    void restoreFirstRead(bool usersGesture);
    // The user's gesture gave the register the word it holds now.
    void noteUserWord(int address);

    ParameterLibrary *vuzLibrary = nullptr;
    QMap<int, Parameter *> parameters;
    ParameterDefinition *invalidDefinition = nullptr;
    Parameter *invalidParameter = nullptr;
    QList<ControllerModelRecord> controllerModels;
    ControllerModelRecord controllerModel;
    QMap<int, int> confirmedValues;
    // The registers whose value the controller has returned (read or written back) at least once.
    QSet<int> returnedByDevice;
    QMap<int, int> modifiedParameters;
    QMap<int, int> pendingWrites;
    // The registers the last Save set out to write, until it has ended well.
    QSet<int> saveChanges;
    QMap<int, int> unflashedValues;
    QMap<int, int> unconfirmedWrites;
    TestPutBacks testPutBacks;
    QMap<int, int> firstReadValues;
    bool valid = false;
    // The registers changed by an edit (not by a view's rule) since the controller last returned
    // them: a full read's words go in again at its end, but not over these.
    QSet<int> editedSinceReturned;
    bool storingState = false;
    bool keepingUserWords = false;
    QMap<int, int> userWordsOverReads;

    // Loaded and parsed for controllers from firmware 6000 up, but never current.
    ParameterLibrary *v6Library = nullptr;
    QMap<int, Parameter *> v6Parameters;
};
