#pragma once

#include <QMap>
#include <QObject>
#include <QString>

class Formula;
class ParameterDefinition;
class QDoubleSpinBox;

// The run-time value of one controller register: the raw 16-bit value as the
// controller holds it, shown as raw / scale - offset inside [min, max]. The display
// value is computed on every call, never cached, so it follows the formulas.
class Parameter : public QObject
{
    Q_OBJECT
public:
    explicit Parameter(ParameterDefinition *definition, QObject *parent = nullptr);
    ~Parameter() override;

    ParameterDefinition *getDefinition() const { return definition; }
    int getAddress() const;
    QString getName() const;
    void setName(const QString &name);
    QString getUnits() const;
    int getDecimals() const;
    double getSingleStep() const;
    bool isSigned() const;
    bool isWritable() const;
    bool isSaved() const;
    int getType() const;
    int getAccessLevel() const;
    QString getTooltip() const;
    QMap<int, QString> *getEnumDefs() const;
    QString getScaleString() const;
    QString getOffsetString() const;
    QString getMinString() const;
    QString getMaxString() const;
    void setMaxString(const QString &max);

    // The parameter owns its formulas; a new one replaces (and deletes) the old.
    void setScaleFormula(Formula *formula);
    void setOffsetFormula(Formula *formula);
    void setMinFormula(Formula *formula);
    void setMaxFormula(Formula *formula);
    Formula *getScaleFormula() const { return scale; }
    Formula *getOffsetFormula() const { return offset; }
    Formula *getMinFormula() const { return min; }
    Formula *getMaxFormula() const { return max; }

    bool isValid() const;
    int getRawValue() const { return rawValue; }
    void setRawValue(int raw);
    // Puts the word in as the register holds it, neither held to the limits nor announced: for
    // a whole state stored at once (Corvane::storeState), whose limits are judged only once
    // every word is in.
    void placeRaw(int raw) { rawValue = clampToRegister(raw); }
    double rawToDisplay(int raw) const;
    // raw as the controller holds it, in display units: neither held to the limits nor
    // rounded to the decimals. -1 when the scale cannot convert.
    double rawToUnclampedDisplay(int raw) const;
    // raw as the controller holds it, as a box of the parameter's decimals shows it: not held
    // to the limits, rounded the way a spin box rounds. -1 when the scale cannot convert.
    double rawToHeldDisplay(int raw) const;
    // Why raw and display values cannot be converted (a scale of 0, a scale or offset that is
    // not a finite number); empty when they can.
    QString conversionProblem() const;
    // The word a write of the display value v stores when nothing clamps it: v rounded to the
    // decimals, plus the offset, times the scale.
    int displayToRaw(double v) const;
    // Whether setRawValue would keep raw as it is (not clamp it to the limits).
    bool isWithinLimits(int raw) const;
    // Whether the min and max limits hold the word: not where the value cannot be converted,
    // nor where no word of the register meets them.
    bool limitsApply() const;
    // The display values that a write stores as given: the limits in force, as far as the
    // register holds them, in the parameter's decimals. lowest is above highest when no value
    // fits, and both are infinite when the scale cannot convert.
    void writableRange(double &lowest, double &highest) const;
    double getValue() const;
    double roundToDecimals(double x) const;
    double getLastDisplay() const { return lastDisplay; }

    // setValue as an editor that follows the parameter writes back what it shows: where the
    // parameter already shows v within its limits, the word stays as it is.
    void followValue(double v);
    // Whether the word now being stored comes from a display value given to setValue (or
    // followValue), not from a raw word: a value given as shown has no word of its own beyond
    // the one the controller holds for it.
    bool isStoringGivenValue() const { return storingGivenValue; }

    void connectSpinBox(QDoubleSpinBox *spinBox);

    // The user's own gesture stores v (a value typed or stepped in an editor): stored as setValue
    // stores it, and told as the user's (userGesture), also where the register holds that value
    // already, as a value typed back to the controller's own does.
    void userSetValue(double v);
    // An editor has stored the user's pick (an item of a list, a bit ticked) by its own call:
    // tells it as the user's gesture.
    void tellUserGesture();

    // Held while an editor answers one gesture of the user's (a node or a thumb dragged, a box
    // ticked, a value typed on a page of its own) by stores of its own making: each register it
    // stores directly is told as the user's (userGesture) when the outermost one ends, with the
    // word the register holds then. A store made in answer to another store (a limit that pushes
    // another register, a view following the model) is a rule's move, and is not told.
    class UserGesture
    {
    public:
        UserGesture();
        ~UserGesture();
        UserGesture(const UserGesture &) = delete;
        UserGesture &operator=(const UserGesture &) = delete;
    };

signals:
    // What the register holds now is the word the user gave it, not a read's store nor a rule's
    // move.
    void userGesture();
    void valueSet();
    void valueChanged();
    void displayChanged(double value);

public slots:
    void setValue(double newValue);
    void calledOnFormulaMemberChanged();

    // How many announcements of stored values are under way, one inside the other: 1 while a
    // store of the user's or of a read is announced, more while a view writes in answer.
    static int announcingDepth();

    // The word nearest to `raw` that the register can hold (signed or not).
    int clampToRegister(int raw) const;

protected:
    // Held while a parameter announces a value it stores: whatever views write in answer
    // follows the model and is no edit of the user's.
    struct Announcing
    {
        Announcing();
        ~Announcing();
    };
    static bool isAnnouncing();

    void storeRaw(int raw) { rawValue = raw; }

private:
    int limitRaw(int raw) const;
    // The words the limits let through; false, with the register's whole range, where they
    // impose nothing.
    bool limitWords(int &low, int &high) const;
    void applyValue(double v, bool keepShownWord);
    void replaceFormula(Formula *&slot, Formula *formula);

    ParameterDefinition *definition;
    Formula *scale = nullptr;
    Formula *min = nullptr;
    Formula *max = nullptr;
    Formula *offset = nullptr;
    int rawValue = 0;
    double lastDisplay = 0.0;
    bool storingGivenValue = false;
};
