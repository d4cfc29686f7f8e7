/*
 * Keeps what is fixed about a register apart from the word it holds. The values come in through
 * the constructor and go out through plain getters; only the name and the max text can be replaced
 * later. Scale, offset, min and max are kept as text, because Parameter works with Formula objects
 * that are set on it separately.
 */
#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// The static description of one register as the dictionary gives it. The run-time
// value lives in Parameter; one definition serves one parameter.
class ParameterDefinition : public QObject
{
public:
    // Takes ownership of the two name maps (either may be null).
    ParameterDefinition(const QString &name, int address, int defaultValue, const QString &scale,
                        const QString &units, const QString &min, const QString &max,
                        const QString &offset, int decimals, bool isSigned, bool readable,
                        bool writable, bool saved, bool valid, QMap<int, QString> *bitDefs,
                        QMap<int, QString> *enumDefs, int type, int accessLevel,
                        double singleStep, const QString &tooltip, QObject *parent = nullptr);
    ~ParameterDefinition() override;

    QString getName() const { return name; }
    int getAddress() const { return address; }
    QString getScale() const { return scale; }
    QString getUnits() const { return units; }
    QString getMin() const { return min; }
    QString getMax() const { return max; }
    QString getOffset() const { return offset; }
    int getDecimals() const { return decimals; }
    double getSingleStep() const { return singleStep; }
    bool isSigned() const { return isSignedValue; }
    bool isWritable() const { return writable; }
    bool isSaved() const { return saved; }
    // The map still belongs to this object and may be null, so callers check it and do not delete
    // it.
    QMap<int, QString> *getBitDefs() const { return bitDefs; }
    QMap<int, QString> *getEnumDefs() const { return enumDefs; }
    int getType() const { return type; }
    int getAccessLevel() const { return accessLevel; }
    QString getTooltip() const { return tooltip; }

    void setName(const QString &newName) { name = newName; }
    // Replaces the text only: a max Formula already set on a Parameter stays in force until
    // setMaxFormula replaces it.
    void setMax(const QString &newMax) { max = newMax; }

private:
    QString name;
    int address;
    int defaultValue;
    double singleStep;
    // Divides the raw word: with a scale of "10" and an offset of "0", raw 125 stands for 12.5.
    QString scale;
    QString units;
    QString min;
    QString max;
    QString offset;
    // With 0 decimals Parameter also takes fractional limits inwards, so a max of 7.5 holds the
    // value at 7.
    int decimals;
    // Chooses the range of the word: -32768 to 32767 when true, 0 to 65535 when false.
    bool isSignedValue;
    bool readable;
    bool writable;
    bool saved;
    bool valid;
    QMap<int, QString> *bitDefs;
    QMap<int, QString> *enumDefs;
    int type;
    int accessLevel;
    QString tooltip;
};
