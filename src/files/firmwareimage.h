#pragma once

#include <QByteArray>
#include <QString>

// One firmware version the updater offers: the button the user clicks, the container it
// flashes, the version named in the messages and the SHA-256 the container must have.
struct FirmwareImage
{
    QString buttonText;
    QString path;
    QString versionText;
    QByteArray sha256;
};
