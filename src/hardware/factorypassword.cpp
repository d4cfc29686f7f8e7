#include "factorypassword.h"

#include "hardwaresettings.h"

#include <QCryptographicHash>

QString FactoryPassword::digest(const QString &salt, const QString &password)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(salt.toUtf8());
    hash.addData(password.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

bool FactoryPassword::matches(const HardwareSettings &settings, const QString &entered)
{
    // A cancelled prompt gives an empty text: that never opens factory mode.
    if (entered.isEmpty())
        return false;
    // A password setting that could not be read opens nothing, the built-in password neither.
    if (!settings.factoryPasswordProblem.isEmpty())
        return false;
    const QByteArray typed = digest(settings.factoryPasswordSalt, entered).toLatin1();
    const QByteArray stored = settings.factoryPasswordDigest.toLower().toLatin1();
    if (typed.size() != stored.size())
        return false;
    // Every byte is looked at, whatever the first difference.
    int diff = 0;
    for (int i = 0; i < typed.size(); ++i)
        diff |= typed.at(i) ^ stored.at(i);
    return diff == 0;
}
