#include "corvane.h"

#include "bitvector.h"
#include "enumparameter.h"
#include "formulaparser.h"
#include "parameter.h"
#include "parameterdefinition.h"
#include "parameterheader.h"
#include "parameterlibrary.h"
#include "rounding.h"

#include <QtGlobal>

// The dictionaries are compiled into this static library; make sure the linker
// keeps their registration.
static void initDictionaryResources()
{
    Q_INIT_RESOURCE(dictionaries);
}

namespace {

bool isBitVector(const Parameter *p)
{
    return p->getType() == int(ParameterType::BitVector);
}

QList<ControllerModelRecord> modelTable()
{
    // Flags: temperature sensing, variant, HDQ fault LED, HDQ hall copy, alternate inputs.
    return {
        {"Controller", 0, 5800, false, false, false, false, false},
        {"Corvane", -1, 5838, false, false, false, true, false},
        {"Corvane", -1, 5857, false, false, false, true, false},
        {"Corvane", -1, 5875, false, false, false, true, false},
        {"Kelvra", -2, 5857, false, false, false, true, false},
        {"Kelvra M12", -3, 5857, false, false, false, true, false},
        {"Kelvra V4 K3", 1, 5921, true, false, true, false, true},
        {"Kelvra V4 M12", 2, 5921, true, false, true, false, true},
        {"Kelvra V4 TwinLink", 3, 5921, true, false, true, false, true},
        {"Kelvra V4 TQX", 4, 5921, true, true, true, false, true},
        {"Mirtholt M12", 5, 5931, true, false, true, false, true},
        {"Mirtholt HX", 6, 5931, true, false, true, false, true},
        {"Kelvra V5 M12", 7, 5921, true, false, true, false, true},
        {"Corvane V6", 8, 6019, true, false, false, true, true},
        {"Corvane V6", 8, 6021, true, false, false, true, true},
        {"Corvane V6", 8, 6023, true, false, false, true, true},
        {"Kelvra V6 M12", 9, 6023, true, false, true, false, true},
        {"Kelvra V5 K3", 10, 5921, true, false, true, false, true},
        {"Kelvra V6 K3", 11, 6025, true, false, true, false, true},
    };
}

// The model assumed before any controller has been identified.
constexpr int StartModelRow = 13;

} // namespace

Corvane::Corvane(QObject *parent)
    : QObject(parent), controllerModels(modelTable()), controllerModel(controllerModels.at(StartModelRow))
{
    initDictionaryResources();

    vuzLibrary = new ParameterLibrary(QStringLiteral(":/VUZ.json"));
    parameters = buildParameters(vuzLibrary);
    v6Library = new ParameterLibrary(QStringLiteral(":/VUZ_v6.json"));
    v6Parameters = buildParameters(v6Library);

    invalidDefinition = new ParameterDefinition(
        QStringLiteral("invalid"), 0, 0, QStringLiteral("1"), QString(), QString(), QString(),
        QStringLiteral("0"), 0, false, false, false, false, true, nullptr, nullptr,
        int(ParameterType::Independent), 3, 1.0, QString());
    invalidParameter = new Parameter(invalidDefinition);

    FormulaParser(parameters).parseAll();
    FormulaParser(v6Parameters).parseAll();

    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        const int address = it.key();
        confirmedValues.insert(address, it.value()->getRawValue());
        connect(it.value(), &Parameter::valueChanged, this,
                [this, address] { parameterChanged(address); }, Qt::DirectConnection);
        connect(it.value(), &Parameter::userGesture, this,
                [this, address] { noteUserWord(address); }, Qt::DirectConnection);
    }
}

Corvane::~Corvane()
{
    qDeleteAll(parameters);
    qDeleteAll(v6Parameters);
    delete invalidParameter;
    delete invalidDefinition;
    delete vuzLibrary;
    delete v6Library;
}

QMap<int, Parameter *> Corvane::buildParameters(const ParameterLibrary *library)
{
    QMap<int, Parameter *> map;
    const auto definitions = library->getDefinitions();
    for (ParameterDefinition *d : definitions) {
        Parameter *p = nullptr;
        if (d->getType() == int(ParameterType::BitVector))
            p = new BitVector(d);
        else if (d->getType() == int(ParameterType::Enum))
            p = new EnumParameter(d);
        else
            p = new Parameter(d);
        delete map.value(d->getAddress(), nullptr);
        map.insert(d->getAddress(), p);
    }
    return map;
}

Parameter *Corvane::getParameter(int address) const
{
    Parameter *p = parameters.value(address, nullptr);
    return p && p->isValid() ? p : invalidParameter;
}

bool Corvane::hasParameter(int address) const
{
    return getParameter(address) != invalidParameter;
}

QMap<QString, QPair<int, int>> Corvane::getParameterNameMap() const
{
    QMap<QString, QPair<int, int>> names;
    const bool allRegisters = controllerModel.firmware > 5999;
    for (Parameter *p : parameters) {
        if (p->getAddress() >= 512 && !allRegisters)
            continue;
        const auto *bits = isBitVector(p) ? static_cast<BitVector *>(p)->getBitDefs() : nullptr;
        if (isBitVector(p)) {
            if (!bits)
                continue;
            for (auto b = bits->cbegin(); b != bits->cend(); ++b) {
                const QString key = p->getName() + QLatin1Char('[')
                    + QStringLiteral("%1").arg(b.key(), 2, 10, QLatin1Char('0'))
                    + QStringLiteral("]: ") + b.value();
                names.insert(key, qMakePair(p->getAddress(), b.key()));
            }
        } else {
            names.insert(p->getName(), qMakePair(p->getAddress(), -1));
        }
    }
    return names;
}

void Corvane::setControllerModel(int value)
{
    for (const ControllerModelRecord &r : qAsConst(controllerModels)) {
        if (r.code == value) {
            controllerModel = r;
            return;
        }
    }
    for (const ControllerModelRecord &r : qAsConst(controllerModels)) {
        if (r.firmware == value) {
            controllerModel = r;
            return;
        }
    }
    controllerModel = controllerModels.first();
}

bool Corvane::isKnownControllerCode(int code) const
{
    if (code <= 0)
        return false;
    for (const ControllerModelRecord &r : controllerModels) {
        if (r.code == code)
            return true;
    }
    return false;
}

bool Corvane::usesDisplayProtocol2() const
{
    return controllerModel.code == 3 || controllerModel.code == 8 || controllerModel.code == 9;
}

void Corvane::emitBitComparison(int addr, int current, int confirmed)
{
    for (int i = 0; i < 16; ++i)
        emit parameterIsOriginal(addr, i, ((current >> i) & 1) == ((confirmed >> i) & 1));
}

bool Corvane::differsFromDevice(const Parameter *p, int deviceValue) const
{
    // The shown values decide, as the user sees them; but a controller value beyond the
    // limits shows clamped, like the value held, and still differs from it.
    if (p->getRawValue() == deviceValue)
        return false;
    // A word that cannot be converted shows no value to compare. The only word that goes out
    // for it is the controller's own first read (a Restore): none the window made of it while
    // it could convert it.
    if (!p->conversionProblem().isEmpty()) {
        int first = 0;
        return getFirstReadValue(p->getAddress(), first) && first == p->getRawValue();
    }
    return !qFuzzyCompare(p->getValue(), p->rawToDisplay(deviceValue))
        || !p->isWithinLimits(deviceValue);
}

void Corvane::parameterChanged(int addr)
{
    // An edit, or a read's own store, which its confirmation takes back; a view answering
    // either writes further inside.
    if (!storingState && Parameter::announcingDepth() <= 1)
        editedSinceReturned.insert(addr);
    // The flash command is a command, not a setting: never unsaved, so no Save sends it bare.
    if (!valid || addr == FlashSaveRegister)
        return;
    Parameter *p = getParameter(addr);
    const int confirmed = confirmedValues.value(addr, 0);
    // A rule's move (made while another value is announced) to a word that differs from the
    // controller's where nothing shows it (the same value shown, within the limits, or no value
    // at all where it cannot be converted) leaves the controller's word: a limit that no longer
    // holds it there, or a word made of it while it could be converted, goes back to what the
    // controller holds. So does a value given as shown (an edit, a preset, a file's value on
    // its display step) that shows as the controller's: it is the controller's word, not the
    // word of the step, which an export would carry unmarked. A word stored as given (a read,
    // a Restore, a file's own word) is kept.
    const bool ruleMove = Parameter::announcingDepth() > 1;
    if ((ruleMove || p->isStoringGivenValue()) && returnedByDevice.contains(addr)
        && p->getRawValue() != confirmed && !differsFromDevice(p, confirmed)) {
        p->setRawValue(confirmed);
        return;
    }
    if (!isUnsaved(p, confirmed)) {
        modifiedParameters.remove(addr);
        if (isBitVector(p)) {
            for (int i = 0; i < 16; ++i)
                emit parameterIsOriginal(addr, i, true);
        } else {
            emit parameterIsOriginal(addr, -1, true);
        }
        return;
    }
    const double now = p->getValue();
    modifiedParameters.insert(addr, clampToInt(now));
    if (isBitVector(p) && differsFromDevice(p, confirmed))
        emitBitComparison(addr, clampToInt(now), confirmed);
    else
        emit parameterIsOriginal(addr, -1, false);
}

void Corvane::confirmDeviceValue(int address)
{
    editedSinceReturned.remove(address);
    modifiedParameters.remove(address);
    Parameter *p = getParameter(address);
    // The unit holds another word than the failed test's: nothing is owed any more.
    const auto owed = testPutBacks.find(address);
    if (owed != testPutBacks.end() && owed.value().second != p->getRawValue())
        testPutBacks.erase(owed);
    confirmedValues.insert(address, p->getRawValue());
    returnedByDevice.insert(address);
    if (isBitVector(p))
        emitBitComparison(address, clampToInt(p->getValue()), p->getRawValue());
    emit parameterIsOriginal(address, -1, true);
}

void Corvane::confirmDeviceValue(int address, int deviceValue)
{
    editedSinceReturned.remove(address);
    Parameter *p = getParameter(address);
    // The unit still holds a failed test's word: the model keeps the word owed to it, which the
    // next Save writes. Another word there ends what was owed.
    const auto owed = testPutBacks.find(address);
    if (owed != testPutBacks.end() && owed.value().second != deviceValue)
        testPutBacks.erase(owed);
    else if (owed != testPutBacks.end() && p->getRawValue() == deviceValue)
        p->setRawValue(owed.value().first);
    if (address == FlashSaveRegister) {
        confirmedValues.insert(address, deviceValue);
        modifiedParameters.remove(address);
        return;
    }
    // The controller has told what it holds: a word sent before is one it took or not.
    unconfirmedWrites.remove(address);
    // A controller that now holds another value (it was switched off, or the write never
    // took) no longer holds the unsaved one.
    const auto unflashed = unflashedValues.find(address);
    if (unflashed != unflashedValues.end() && unflashed.value() != deviceValue)
        unflashedValues.erase(unflashed);
    const bool unsaved = heldOnlyInWorkingMemory(address, deviceValue);
    // A register no save can write (a live value beyond its display limits) is never unsaved.
    if (!p->isWritable() || !isUnsaved(p, deviceValue)) {
        confirmDeviceValue(address);
        if (p->isWritable())
            confirmedValues.insert(address, deviceValue);
        return;
    }
    confirmedValues.insert(address, deviceValue);
    returnedByDevice.insert(address);
    const int now = clampToInt(p->getValue());
    modifiedParameters.insert(address, now);
    if (isBitVector(p) && !unsaved)
        emitBitComparison(address, now, deviceValue);
    else
        emit parameterIsOriginal(address, -1, false);
}

void Corvane::storePendingWrites()
{
    pendingWrites = modifiedParameters;
    const QList<int> addresses = modifiedParameters.keys();
    saveChanges = QSet<int>(addresses.cbegin(), addresses.cend());
}

void Corvane::saveWritten()
{
    // What the Save wrote is the controller's now; a change made since is no part of it.
    for (auto it = saveChanges.begin(); it != saveChanges.end();) {
        if (modifiedParameters.contains(*it))
            ++it;
        else
            it = saveChanges.erase(it);
    }
}

QMap<int, int> Corvane::takeUnsentSaveChanges()
{
    QMap<int, int> unsent;
    for (const int address : qAsConst(saveChanges)) {
        // What went out to be saved is kept with the unflashed writes, whose loss is named.
        if (modifiedParameters.contains(address) && !unflashedValues.contains(address)
            && address != FlashSaveRegister)
            unsent.insert(address, getParameter(address)->getRawValue());
    }
    saveChanges.clear();
    return unsent;
}

void Corvane::keepAsUnsentSaveChanges(const QList<int> &addresses)
{
    for (const int address : addresses)
        saveChanges.insert(address);
}

bool Corvane::heldOnlyInWorkingMemory(int address, int deviceValue) const
{
    const auto it = unflashedValues.constFind(address);
    return it != unflashedValues.cend() && it.value() == deviceValue;
}

void Corvane::markUnsaved(int address)
{
    modifiedParameters.insert(address, clampToInt(getParameter(address)->getValue()));
    emit parameterIsOriginal(address, -1, false);
}

void Corvane::noteUnflashedWrite(int address, int raw)
{
    if (address == FlashSaveRegister)
        return;
    unflashedValues.insert(address, raw);
    unconfirmedWrites.insert(address, raw);
}

bool Corvane::isUnsaved(const Parameter *p, int deviceValue) const
{
    return differsFromDevice(p, deviceValue)
        || heldOnlyInWorkingMemory(p->getAddress(), deviceValue) || overUnconfirmedWrite(p);
}

bool Corvane::overUnconfirmedWrite(const Parameter *p) const
{
    const auto sent = unconfirmedWrites.constFind(p->getAddress());
    return sent != unconfirmedWrites.cend() && sent.value() != p->getRawValue();
}

void Corvane::flashSaveConfirmed()
{
    // What the last Save wrote is flashed now: a later refused flash save (one started by
    // itself, as the autotune's) has none of it to mark unsaved again.
    pendingWrites.clear();
    const QMap<int, int> saved = unflashedValues;
    unflashedValues.clear();
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        const auto confirmed = confirmedValues.constFind(it.key());
        // Only what the controller confirmed holding is saved now; a value it never
        // confirmed (an edit since, a write whose reply was lost) stays unsaved.
        if (confirmed != confirmedValues.cend() && confirmed.value() == it.value()
            && !differsFromDevice(getParameter(it.key()), confirmed.value()))
            confirmDeviceValue(it.key());
    }
    saveWritten();
}

QMap<int, int> Corvane::takeUnflashedWrites()
{
    // What the leaving unit's last Save meant to write is that unit's: a refused flash save on
    // the next unit must not mark it there.
    pendingWrites.clear();
    QMap<int, int> written;
    written.swap(unflashedValues);
    return written;
}

QMap<int, int> Corvane::restoreUnflashedWrites(const QMap<int, int> &written)
{
    QMap<int, int> lost;
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        if (confirmedValues.value(it.key(), -1) != it.value()) {
            lost.insert(it.key(), it.value());
            continue;
        }
        unflashedValues.insert(it.key(), it.value());
        markUnsaved(it.key());
    }
    return lost;
}

void Corvane::takeBackTestWrites(const QMap<int, int> &heldBefore,
                                 const QMap<int, int> &unflashedBefore)
{
    for (auto it = heldBefore.cbegin(); it != heldBefore.cend(); ++it) {
        const int address = it.key();
        Parameter *p = getParameter(address);
        const auto held = confirmedValues.constFind(address);
        const bool heldAsBefore = held != confirmedValues.cend() && held.value() == it.value();
        const auto sent = unconfirmedWrites.constFind(address);
        if (sent != unconfirmedWrites.cend() && sent.value() == p->getRawValue()
            && sent.value() != it.value()) {
            // The window's own word went out and the controller never said whether it took
            // it: like any write, it is unsaved until a flash save of the unit confirms it.
            unflashedValues.insert(address, sent.value());
        } else if (heldAsBefore) {
            unflashedValues.remove(address);
            if (unflashedBefore.contains(address))
                unflashedValues.insert(address, unflashedBefore.value(address));
        } else if (held == confirmedValues.cend() || held.value() != p->getRawValue()) {
            unflashedValues.remove(address);
        }
        if (!valid)
            continue;
        const int confirmed = confirmedValues.value(address, 0);
        if (!isUnsaved(p, confirmed)) {
            confirmDeviceValue(address);
            continue;
        }
        parameterChanged(address);
        if (differsFromDevice(p, confirmed) || overUnconfirmedWrite(p))
            saveChanges.insert(address);
    }
    // What the unit may still hold of the test's, where the window shows another word: the one
    // from before, or a change of the user's over it, which a Read Parameters drops.
    for (auto it = heldBefore.cbegin(); it != heldBefore.cend(); ++it) {
        const int address = it.key();
        const auto held = confirmedValues.constFind(address);
        const auto sent = unconfirmedWrites.constFind(address);
        int testWord = -1;
        if (sent != unconfirmedWrites.cend() && sent.value() != it.value())
            testWord = sent.value();
        else if (held != confirmedValues.cend() && held.value() != it.value())
            testWord = held.value();
        if (it.value() >= 0 && testWord >= 0 && getParameter(address)->getRawValue() != testWord)
            testPutBacks.insert(address, qMakePair(it.value(), testWord));
        else
            testPutBacks.remove(address);
    }
}

Corvane::TestPutBacks Corvane::takeTestPutBacks()
{
    TestPutBacks owed;
    owed.swap(testPutBacks);
    return owed;
}

Corvane::WordsBeforeTest Corvane::wordsBeforeTest() const
{
    WordsBeforeTest before{confirmedValues, unflashedValues};
    for (auto it = testPutBacks.cbegin(); it != testPutBacks.cend(); ++it) {
        if (confirmedValues.value(it.key(), -1) != it.value().second)
            continue;
        before.held.insert(it.key(), it.value().first);
        before.unflashed.insert(it.key(), it.value().first);
    }
    return before;
}

void Corvane::keepTestPutBacks(const TestPutBacks &owed)
{
    // Only where the unit back still holds the test's word; where the model shows that word, it
    // shows the word owed instead, as a read does.
    QMap<int, int> shown;
    for (auto it = owed.cbegin(); it != owed.cend(); ++it) {
        if (confirmedValues.value(it.key(), -1) != it.value().second)
            continue;
        testPutBacks.insert(it.key(), it.value());
        if (getParameter(it.key())->getRawValue() == it.value().second)
            shown.insert(it.key(), it.value().first);
    }
    if (!shown.isEmpty())
        storeState(shown);
}

void Corvane::setValidated(bool validNow)
{
    valid = validNow;
    if (validNow) {
        // The read stored its words one by one, each beside the last unit's values or what a
        // rule made of them on the way: they go in again as one state, so that every limit and
        // every editor's rule judges the controller's words alone. An edit made meanwhile stays.
        QMap<int, int> words;
        for (Parameter *p : settingsReturnedByDevice()) {
            const int address = p->getAddress();
            const bool edited = editedSinceReturned.contains(address);
            words.insert(address, edited ? p->getRawValue() : confirmedValues.value(address));
        }
        // Nothing is compared while they go in; what the rules moved is marked after.
        valid = false;
        storeState(words);
        valid = true;
        editedSinceReturned.clear();
        markValuesMovedUnseen();
    }
    emit validated(validNow);
}

QMap<int, int> Corvane::changesOverDeviceWords() const
{
    QMap<int, int> changes;
    for (Parameter *p : settingsReturnedByDevice()) {
        const int address = p->getAddress();
        if (differsFromDevice(p, confirmedValues.value(address)) || overUnconfirmedWrite(p))
            changes.insert(address, p->getRawValue());
    }
    return changes;
}

void Corvane::keepUserWordsOverReads(bool on)
{
    keepingUserWords = on;
    userWordsOverReads.clear();
}

void Corvane::noteUserWord(int address)
{
    if (!keepingUserWords)
        return;
    Parameter *p = getParameter(address);
    if (p == invalidParameter || !p->isWritable() || address == FlashSaveRegister)
        return;
    // The word the user gave, whether or not it is the controller's: a value typed back, or
    // Restore, undoes what was kept for the unit as much as another value replaces it.
    userWordsOverReads.insert(address, p->getRawValue());
}

void Corvane::userStoreState(const QMap<int, int> &words)
{
    storeState(words);
    for (auto it = words.cbegin(); it != words.cend(); ++it)
        noteUserWord(it.key());
}

QMap<int, int> Corvane::takeUserWordsOverReads()
{
    QMap<int, int> words;
    words.swap(userWordsOverReads);
    return words;
}

QList<Parameter *> Corvane::settingsReturnedByDevice() const
{
    QList<Parameter *> settings;
    for (Parameter *p : qAsConst(parameters)) {
        const int address = p->getAddress();
        if (p->isWritable() && address != FlashSaveRegister && returnedByDevice.contains(address))
            settings << p;
    }
    return settings;
}

void Corvane::markValuesMovedUnseen()
{
    const QList<Parameter *> returned = settingsReturnedByDevice();
    // While a read stores its words nothing is compared, yet a rule of the window (an editor
    // keeping its order, a limit that follows another register) may move a value the read has
    // already confirmed. Such a move is a change like a user's: marked, for the next Save.
    for (Parameter *p : returned) {
        const int address = p->getAddress();
        const bool unsaved = isUnsaved(p, confirmedValues.value(address, 0));
        if (unsaved != modifiedParameters.contains(address))
            parameterChanged(address);
    }
}

void Corvane::restorePendingWrites()
{
    for (auto it = pendingWrites.cbegin(); it != pendingWrites.cend(); ++it) {
        modifiedParameters.insert(it.key(), it.value());
        Parameter *p = getParameter(it.key());
        if (isBitVector(p))
            emitBitComparison(it.key(), clampToInt(p->getValue()),
                              confirmedValues.value(it.key(), 0));
        else
            emit parameterIsOriginal(it.key(), -1, false);
    }
}

void Corvane::takeFirstReadSnapshot()
{
    if (!firstReadValues.isEmpty())
        return;
    // What the controller returned, not what the window's rules made of it since.
    for (Parameter *p : qAsConst(parameters)) {
        const int address = p->getAddress();
        if (p->isWritable() && address != FlashSaveRegister)
            firstReadValues.insert(address, returnedWord(address));
    }
}

int Corvane::returnedWord(int address) const
{
    return returnedByDevice.contains(address) ? confirmedValues.value(address)
                                              : getParameter(address)->getRawValue();
}

bool Corvane::getFirstReadValue(int address, int &value) const
{
    const auto it = firstReadValues.constFind(address);
    if (it == firstReadValues.cend())
        return false;
    value = it.value();
    return true;
}

void Corvane::storeState(const QMap<int, int> &words)
{
    const bool outermost = !storingState;
    storingState = true;
    QList<Parameter *> stored;
    for (auto it = words.cbegin(); it != words.cend(); ++it) {
        Parameter *p = getParameter(it.key());
        if (p == invalidParameter)
            continue;
        p->placeRaw(it.value());
        stored << p;
    }
    emit stateReplaced();
    for (Parameter *p : qAsConst(stored))
        p->setRawValue(words.value(p->getAddress()));
    for (Parameter *p : qAsConst(stored)) {
        const int word = words.value(p->getAddress());
        if (p->getRawValue() != word && !differsFromDevice(p, word))
            p->setRawValue(word);
    }
    if (outermost)
        storingState = false;
}

QMap<int, int> Corvane::firstReadWords() const
{
    QMap<int, int> words;
    for (Parameter *p : qAsConst(parameters)) {
        if (p->isWritable() && p->getAddress() != FlashSaveRegister)
            words.insert(p->getAddress(), firstReadValues.value(p->getAddress(), 0));
    }
    return words;
}

void Corvane::restoreFirstReadValues()
{
    restoreFirstRead(false);
}

void Corvane::userRestoreFirstReadValues()
{
    restoreFirstRead(true);
}

void Corvane::restoreFirstRead(bool usersGesture)
{
    // Without a snapshot there is nothing to go back to: restoring would zero
    // every writable register.
    if (firstReadValues.isEmpty())
        return;
    modifiedParameters.clear();
    if (usersGesture)
        userStoreState(firstReadWords());
    else
        storeState(firstReadWords());
    emit resetTempSensorDropdown();
    emit resetPasDeviceDropdown();
}

void Corvane::restoreLevel3FirstReadValues()
{
    if (firstReadValues.isEmpty())
        return;
    // The change tracking runs for each restored register, so the modified set
    // and the row marks stay in step with what Save will write.
    QMap<int, int> words;
    for (Parameter *p : qAsConst(parameters)) {
        if (p->getAccessLevel() == 3 && p->isWritable())
            words.insert(p->getAddress(), firstReadValues.value(p->getAddress(), 0));
    }
    storeState(words);
}
