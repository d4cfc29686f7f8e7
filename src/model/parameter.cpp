#include "parameter.h"

#include "formula.h"
#include "parameterdefinition.h"
#include "rounding.h"

#include <QDoubleSpinBox>
#include <QPointer>
#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>
#include <limits>

Parameter::Parameter(ParameterDefinition *definition, QObject *parent)
    : QObject(parent), definition(definition)
{
}

Parameter::~Parameter()
{
    delete scale;
    delete min;
    delete max;
    delete offset;
}

int Parameter::getAddress() const { return definition->getAddress(); }
QString Parameter::getName() const { return definition->getName(); }
void Parameter::setName(const QString &name) { definition->setName(name); }
QString Parameter::getUnits() const { return definition->getUnits(); }
int Parameter::getDecimals() const { return definition->getDecimals(); }
double Parameter::getSingleStep() const { return definition->getSingleStep(); }
bool Parameter::isSigned() const { return definition->isSigned(); }
bool Parameter::isWritable() const { return definition->isWritable(); }
bool Parameter::isSaved() const { return definition->isSaved(); }
int Parameter::getType() const { return definition->getType(); }
int Parameter::getAccessLevel() const { return definition->getAccessLevel(); }
QString Parameter::getTooltip() const { return definition->getTooltip(); }
QMap<int, QString> *Parameter::getEnumDefs() const { return definition->getEnumDefs(); }
QString Parameter::getScaleString() const { return definition->getScale(); }
QString Parameter::getOffsetString() const { return definition->getOffset(); }
QString Parameter::getMinString() const { return definition->getMin(); }
QString Parameter::getMaxString() const { return definition->getMax(); }
void Parameter::setMaxString(const QString &max) { definition->setMax(max); }

void Parameter::replaceFormula(Formula *&slot, Formula *formula)
{
    // The old formula goes with its connections, so a reparse never leaves
    // two formulas re-applying this parameter's value.
    delete slot;
    slot = formula;
    if (formula) {
        connect(formula, &Formula::formulaParameterChanged, this,
                &Parameter::calledOnFormulaMemberChanged);
    }
}

void Parameter::setScaleFormula(Formula *formula) { replaceFormula(scale, formula); }
void Parameter::setOffsetFormula(Formula *formula) { replaceFormula(offset, formula); }
void Parameter::setMinFormula(Formula *formula) { replaceFormula(min, formula); }
void Parameter::setMaxFormula(Formula *formula) { replaceFormula(max, formula); }

bool Parameter::isValid() const
{
    return scale && offset;
}

int Parameter::clampToRegister(int raw) const
{
    const int lo = isSigned() ? -32768 : 0;
    const int hi = isSigned() ? 32767 : 65535;
    return qBound(lo, raw, hi);
}

double Parameter::roundToDecimals(double x) const
{
    const double p = std::pow(10.0, getDecimals());
    return roundHalfUp(x * p) / p;
}

double Parameter::rawToDisplay(int raw) const
{
    if (!scale || !offset)
        return -1.0;
    double d = scale->fromRaw(raw) - offset->value();
    const bool whole = getDecimals() == 0;
    // A word that cannot be converted shows its limit, as before; limits no word meets show
    // nothing but the word.
    if (!conversionProblem().isEmpty() || limitsApply()) {
        if (max) {
            const double m = max->value();
            if (d > m)
                d = whole ? std::floor(m) : m;
        }
        if (min) {
            const double m = min->value();
            if (m > d)
                d = whole ? std::ceil(m) : m;
        }
    }
    if (scale->hasError())
        return -1.0;
    return roundToDecimals(d);
}

double Parameter::rawToUnclampedDisplay(int raw) const
{
    if (!scale || !offset)
        return -1.0;
    const double d = scale->fromRaw(raw) - offset->value();
    return scale->hasError() ? -1.0 : d;
}

double Parameter::rawToHeldDisplay(int raw) const
{
    const double d = rawToUnclampedDisplay(raw);
    if (!conversionProblem().isEmpty())
        return -1.0;
    // The box is given the display value, already rounded as every display value is (halves
    // up, so -1.125 shows -1.12): a print of its own would round ties away from zero.
    return roundToDecimals(d);
}

QString Parameter::conversionProblem() const
{
    if (!scale || !offset)
        return QStringLiteral("it has no scale or offset");
    const double s = scale->value();
    if (s == 0.0)
        return QStringLiteral("its scale ") + getScaleString() + QStringLiteral(" is 0");
    if (!std::isfinite(s))
        return QStringLiteral("its scale ") + getScaleString()
            + QStringLiteral(" is not a finite number");
    if (!std::isfinite(offset->value()))
        return QStringLiteral("its offset ") + getOffsetString()
            + QStringLiteral(" is not a finite number");
    return QString();
}

int Parameter::displayToRaw(double v) const
{
    if (!scale)
        return rawValue;
    const double off = offset ? offset->value() : 0.0;
    return scale->toRaw(roundToDecimals(v) + off);
}

double Parameter::getValue() const
{
    return rawToDisplay(rawValue);
}

bool Parameter::limitWords(int &low, int &high) const
{
    const int bottom = clampToRegister(std::numeric_limits<int>::min());
    const int top = clampToRegister(std::numeric_limits<int>::max());
    low = bottom;
    high = top;
    // Limits in display units say nothing about words that cannot be converted (a scale of 0
    // or one that is not a number, as a scale dividing by a register holding 0 gives): such a
    // word stays as the controller holds it.
    if (!scale || !conversionProblem().isEmpty())
        return false;
    const double s = scale->value();
    // A limit that is not a finite number imposes nothing.
    // The truncated limit word may show, in the decimals, just past its limit (19 times 78.77
    // is 1496.6, and 1496 shows 18.99): the next word inwards is the limit then, so that no
    // word the limits let through shows otherwise than the window shows it.
    if (max && std::isfinite(s * max->value())) {
        high = clampToInt(s * max->value());
        if (s > 0 && roundToDecimals(high / s) > max->value())
            high -= 1;
    }
    if (min && std::isfinite(s * min->value())) {
        low = clampToInt(s * min->value());
        if (s > 0 && roundToDecimals(low / s) < min->value())
            low += 1;
    }
    // Limits that no word of the register meets (a limit word beyond the register's words, or
    // a min word above the max word) impose nothing: holding the word to them would store a
    // value that breaks them all the same.
    if (low > top || high < bottom || low > high) {
        low = bottom;
        high = top;
        return false;
    }
    low = qMax(low, bottom);
    high = qMin(high, top);
    return true;
}

bool Parameter::limitsApply() const
{
    int low = 0;
    int high = 0;
    return limitWords(low, high);
}

int Parameter::limitRaw(int raw) const
{
    int low = 0;
    int high = 0;
    limitWords(low, high);
    return qBound(low, clampToRegister(raw), high);
}

bool Parameter::isWithinLimits(int raw) const
{
    return limitRaw(raw) == raw;
}

void Parameter::writableRange(double &lowest, double &highest) const
{
    const double s = scale ? scale->value() : 0.0;
    if (!std::isfinite(s) || s == 0.0) {
        lowest = std::numeric_limits<double>::infinity();
        highest = -lowest;
        return;
    }
    const double off = offset ? offset->value() : 0.0;
    const int bottom = clampToRegister(std::numeric_limits<int>::min());
    const int top = clampToRegister(std::numeric_limits<int>::max());
    const bool rising = s > 0;
    const double lo = (rising ? bottom : top) / s - off;
    const double hi = (rising ? top : bottom) / s - off;
    // Where the register's own words bound the range, its end is what the end word shows, so
    // that every value a read prints can be written back.
    lowest = roundToDecimals(lo);
    highest = roundToDecimals(hi);
    // A limit inside the words: inwards to the decimals, as a whole-number parameter takes the
    // whole numbers inside.
    if (!limitsApply())
        return;
    const double p = std::pow(10.0, getDecimals());
    constexpr double slack = 1e-9;
    if (min && min->value() > lo)
        lowest = std::ceil(min->value() * p - slack) / p;
    if (max && max->value() < hi)
        highest = std::floor(max->value() * p + slack) / p;
}

namespace {
// How many announcements of a stored value are under way: a write that views make in answer to
// one follows the model, it is no edit of the user's.
int announcing = 0;
// How many gestures of the user's are under way, one inside the other, and the registers stored
// directly while they run, in the order they were first stored.
int gestures = 0;
QList<QPointer<Parameter>> &storedByGesture()
{
    static QList<QPointer<Parameter>> stored;
    return stored;
}
} // namespace

Parameter::Announcing::Announcing() { ++announcing; }
Parameter::Announcing::~Announcing() { --announcing; }

Parameter::UserGesture::UserGesture() { ++gestures; }

Parameter::UserGesture::~UserGesture()
{
    if (--gestures > 0)
        return;
    QList<QPointer<Parameter>> stored;
    stored.swap(storedByGesture());
    for (const QPointer<Parameter> &p : qAsConst(stored)) {
        if (p)
            p->tellUserGesture();
    }
}

bool Parameter::isAnnouncing() { return announcing > 0; }
int Parameter::announcingDepth() { return announcing; }

void Parameter::setRawValue(int raw)
{
    const int a = limitRaw(raw);
    rawValue = a;
    // Stored by the editor itself while the user's gesture runs, not in answer to a store.
    if (gestures > 0 && announcing == 0 && !storedByGesture().contains(this))
        storedByGesture().append(this);
    const Announcing during;
    emit valueChanged();
    emit displayChanged(getValue());
    emit valueSet();
}

void Parameter::setValue(double v)
{
    applyValue(v, false);
}

void Parameter::userSetValue(double v)
{
    setValue(v);
    tellUserGesture();
}

void Parameter::tellUserGesture()
{
    emit userGesture();
}

void Parameter::followValue(double v)
{
    applyValue(v, true);
}

void Parameter::applyValue(double v, bool keepShownWord)
{
    // Not a number at all: no limit applies, and clamping it would store a value nobody gave.
    if (!scale || !isWritable() || !std::isfinite(v))
        return;
    // A value that cannot be converted (a scale of 0, or one that is no finite number) has no
    // word for what a box shows: the controller's word stays, and the box shows it again.
    if (!conversionProblem().isEmpty()) {
        const Announcing during;
        emit valueChanged();
        emit displayChanged(getValue());
        return;
    }
    // A view that shows a value set elsewhere (a read, a Restore, another editor's move) and
    // writes back what it shows keeps the word, which may be finer than the decimals show.
    keepShownWord = keepShownWord || isAnnouncing();
    const QScopedValueRollback<bool> given(storingGivenValue, true);
    const double off = offset ? offset->value() : 0.0;
    const bool whole = getDecimals() == 0;
    const bool limited = limitsApply();
    const bool aboveMin = !limited || !min || std::floor(v) >= min->value();
    const bool belowMax = !limited || !max || v <= max->value();
    if (aboveMin && belowMax) {
        lastDisplay = roundToDecimals(v);
        // An editor that writes back the value already shown, within the limits, keeps the
        // word held.
        const bool shown =
            keepShownWord && lastDisplay == getValue() && isWithinLimits(rawValue);
        setRawValue(shown ? rawValue : displayToRaw(v));
        return;
    }

    double t;
    if (min && max && min->value() > max->value()) {
        t = min->value();
    } else if (min && (v < min->value() || !max)) {
        // Without a max, a value just under a fractional min still lands on the min.
        t = whole ? std::ceil(min->value()) : min->value();
    } else {
        t = whole ? std::floor(max->value()) : max->value();
    }
    lastDisplay = t;
    setRawValue(scale->toRaw(t + off));
    // The views are told again, also where the word did not change, so that a box showing the
    // value past the limit shows the limit. What they are told is the word held now: a rule
    // that answered the store (the cut-offs kept apart) may have moved it off the limit.
    const Announcing during;
    emit valueChanged();
    emit displayChanged(getValue());
}

void Parameter::calledOnFormulaMemberChanged()
{
    // Held to the new limits; a word that still fits stays as it is.
    followValue(getValue());
}

void Parameter::connectSpinBox(QDoubleSpinBox *spinBox)
{
    spinBox->setValue(getValue());
    spinBox->setSuffix(getUnits());
    spinBox->setDecimals(getDecimals());
    connect(this, &Parameter::displayChanged, spinBox, &QDoubleSpinBox::setValue);
    connect(spinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &Parameter::setValue);
}
