#pragma once

#include <QUrl>

namespace SecureServer {

// Whether target stays on https and on the host (and port) of origin: the only redirects the
// program follows, and the only download addresses it offers.
inline bool isSameSecureServer(const QUrl &target, const QUrl &origin)
{
    return target.isValid() && target.scheme() == QLatin1String("https")
           && target.userInfo().isEmpty()
           && target.host().compare(origin.host(), Qt::CaseInsensitive) == 0
           && target.port(443) == origin.port(443);
}

} // namespace SecureServer
