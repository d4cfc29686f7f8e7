/*
 * Reads a JSON dictionary of registers into ParameterDefinition objects, kept by address. Loading
 * runs inside the constructor, and each entry passes through type checks, then defaults for its
 * optional fields, then the building of its definition. One bad entry ends the whole load, so the
 * library holds either the full dictionary or nothing. The library owns the definitions.
 */
#include "parameterlibrary.h"

#include "parameterdefinition.h"
#include "parameterheader.h"
#include "rounding.h"
#include "stdoutline.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A number given for a formula field becomes the text printf's %g would give.
bool readFormulaText(const QJsonObject &entry, const QString &key, QString &out)
{
    // A missing key gives an undefined value, which is neither text nor number: out is then left
    // alone, so callers put their default in it first.
    const QJsonValue v = entry.value(key);
    if (v.isString()) {
        out = v.toString();
        return true;
    }
    if (v.isDouble()) {
        // Six significant digits are kept: 0.1234567 becomes "0.123457".
        out = QString::number(v.toDouble(), 'g', 6);
        return true;
    }
    return false;
}

// Whole-number fields truncate toward zero; QJsonValue::toInt would refuse 2.9.
bool readTruncated(const QJsonObject &entry, const QString &key, int &out)
{
    // A number written as text, such as "2", is not taken, and out keeps the caller's default.
    const QJsonValue v = entry.value(key);
    if (!v.isDouble())
        return false;
    out = clampToInt(v.toDouble());
    return true;
}

// Returns a new map that the caller must own, or null where the key is missing or holds no object.
QMap<int, QString> *readNameMap(const QJsonObject &entry, const QString &key)
{
    const QJsonValue v = entry.value(key);
    if (!v.isObject())
        return nullptr;
    auto *names = new QMap<int, QString>;
    const QJsonObject obj = v.toObject();
    for (auto it = obj.begin(); it != obj.end(); ++it)
        names->insert(it.key().toInt(nullptr, 10), it.value().toString());
    return names;
}

} // namespace

// A failed load throws nothing; it leaves a library without definitions.
ParameterLibrary::ParameterLibrary(const QString &path, QObject *parent)
    : QObject(parent), path(path)
{
    loadJson();
}

ParameterLibrary::~ParameterLibrary()
{
    // The definitions are created without a QObject parent, so nothing else deletes them.
    qDeleteAll(definitions);
}

void ParameterLibrary::loadJson()
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        writeStdoutLine(QStringLiteral("Could not open JSON file."));
        abortLoading(QStringLiteral("Error: ") + file.errorString());
        return;
    }
    // Malformed text gives a null document, so it fails the same test as a file whose top level is
    // an array.
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    file.close();
    if (!doc.isObject()) {
        abortLoading(QStringLiteral("Document is not object. Abort."));
        return;
    }

    const QJsonObject root = doc.object();
    // QJsonObject lists its keys sorted as text, so "10" is read before "2".
    for (auto it = root.begin(); it != root.end(); ++it) {
        const int address = it.key().toInt(nullptr, 10);
        if (!it.value().isObject()) {
            abortLoading(QStringLiteral("Parameter is not object. Abort."));
            return;
        }
        const QJsonObject entry = it.value().toObject();

        // The four required fields are checked before anything is allocated for the entry, so
        // these early returns leave nothing behind.
        const QJsonValue name = entry.value(ParameterKeys::Name);
        if (!name.isString()) {
            abortLoading(QStringLiteral("Incorrect parameter item type (name). Abort."));
            return;
        }
        const QJsonValue read = entry.value(ParameterKeys::Read);
        if (!read.isBool()) {
            abortLoading(QStringLiteral("Incorrect parameter item type (readable). Abort."));
            return;
        }
        const QJsonValue write = entry.value(ParameterKeys::Write);
        if (!write.isBool()) {
            abortLoading(QStringLiteral("Incorrect parameter item type (writeable). Abort."));
            return;
        }
        const QJsonValue saved = entry.value(ParameterKeys::Saved);
        if (!saved.isBool()) {
            abortLoading(QStringLiteral("Incorrect parameter item type (saved). Abort."));
            return;
        }

        int defaultValue = -1;
        readTruncated(entry, ParameterKeys::Default, defaultValue);
        QString scale = QStringLiteral("1");
        readFormulaText(entry, ParameterKeys::Scale, scale);
        const QString units = entry.value(ParameterKeys::Units).toString();
        QString min;
        readFormulaText(entry, ParameterKeys::Min, min);
        QString max;
        readFormulaText(entry, ParameterKeys::Max, max);
        QString offset = QStringLiteral("0");
        const QJsonValue offsetValue = entry.value(ParameterKeys::Offset);
        if (offsetValue.isString())
            offset = offsetValue.toString();
        // The default follows the scale text: "1" gives whole numbers, "10" gives two decimals.
        // The scale must therefore be read first; a decimals field in the entry overrides the
        // result.
        int decimals = scale == QLatin1String("1") ? 0 : 2;
        readTruncated(entry, ParameterKeys::Decimals, decimals);
        double singleStep = 1.0;
        // Read as a double, since a step of 0.5 would be truncated to 0 by readTruncated.
        if (entry.value(ParameterKeys::SingleStep).isDouble())
            singleStep = entry.value(ParameterKeys::SingleStep).toDouble();
        const QString tooltip = entry.value(ParameterKeys::Tooltip).toString();
        const bool isSigned = entry.value(ParameterKeys::IsSigned).toBool(false);
        // Both maps pass to the definition built below; a return added in between would have to
        // delete them.
        QMap<int, QString> *bitDefs = readNameMap(entry, ParameterKeys::BitDefs);
        QMap<int, QString> *enumDefs = readNameMap(entry, ParameterKeys::EnumDefs);
        // A missing type or an unknown word stays Independent.
        int type = int(ParameterType::Independent);
        const QJsonValue typeValue = entry.value(ParameterKeys::Type);
        if (typeValue.isString()) {
            const QString word = typeValue.toString();
            if (word == ParameterKeys::TypeDependent)
                type = int(ParameterType::Dependent);
            else if (word == ParameterKeys::TypeEnum)
                type = int(ParameterType::Enum);
            else if (word == ParameterKeys::TypeBitVector)
                type = int(ParameterType::BitVector);
        }
        int accessLevel = 3;
        readTruncated(entry, ParameterKeys::AccessLevel, accessLevel);

        auto *definition = new ParameterDefinition(
            name.toString(), address, defaultValue, scale, units, min, max, offset, decimals,
            isSigned, read.toBool(), write.toBool(), saved.toBool(), true, bitDefs, enumDefs, type,
            accessLevel, singleStep, tooltip);
        // Two keys can give one address, as "07" and "7" do. The later one in text order, here
        // "7", wins, and the earlier definition is deleted first because insert would only
        // overwrite its pointer.
        delete definitions.value(address, nullptr);
        definitions.insert(address, definition);
    }
}

// Drops the entries already read too, so callers return at once and do not go on filling the map.
void ParameterLibrary::abortLoading(const QString &message)
{
    if (!message.isEmpty())
        writeStdoutLine(message);
    qDeleteAll(definitions);
    // Without this the destructor would delete the same definitions a second time.
    definitions.clear();
}
