#pragma once

#include <QMap>
#include <QObject>
#include <QString>

class ParameterDefinition;

// Reads one JSON parameter dictionary into definitions keyed by register address.
// The first error prints one line on standard output and leaves the library empty.
class ParameterLibrary : public QObject
{
public:
    explicit ParameterLibrary(const QString &path, QObject *parent = nullptr);
    ~ParameterLibrary() override;

    QMap<int, ParameterDefinition *> getDefinitions() const { return definitions; }

private:
    void loadJson();
    void abortLoading(const QString &message);

    QString path;
    QMap<int, ParameterDefinition *> definitions;
};
