/*
 * Gives model tests a parameter set built from JSON text instead of the full dictionary. The
 * constructor does all the work, and tests then fetch parameters by address.
 */
#pragma once

#include "bitvector.h"
#include "corvane.h"
#include "enumparameter.h"
#include "formulaparser.h"
#include "parameter.h"
#include "parameterdefinition.h"
#include "parameterheader.h"
#include "parameterlibrary.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <memory>

// A small dictionary written to a temporary file, loaded and parsed the way the
// device model does it, with one run-time object per definition.
class ModelFixture
{
public:
    explicit ModelFixture(const QByteArray &json, bool parse = true)
    {
        path = dir.path() + QStringLiteral("/dict.json");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(json);
        // Closing flushes the text, so the library finds the complete file.
        f.close();
        library.reset(new ParameterLibrary(path));
        parameters = Corvane::buildParameters(library.get());
        if (parse) {
            FormulaParser parser(parameters);
            parsed = parser.parseAll();
        }
    }
    // The fixture owns the parameters and deletes them before its library member is destroyed.
    ~ModelFixture() { qDeleteAll(parameters); }

    // Gives null for an unknown address.
    Parameter *p(int address) const { return parameters.value(address); }
    // The cast is unchecked: the address must belong to a bit vector.
    BitVector *bits(int address) const { return static_cast<BitVector *>(p(address)); }
    EnumParameter *enumeration(int address) const
    {
        return static_cast<EnumParameter *>(p(address));
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<ParameterLibrary> library;
    QMap<int, Parameter *> parameters;
    bool parsed = false;
};
