// Whether the exchange may follow a redirect: only to the service's own origin.
#pragma once

#include <QByteArray>
#include <QString>

namespace zelvar {

// True when `location` (a Location header as sent, whole address or relative), resolved
// against the address that answered it, has the scheme, host and port of `serviceOrigin`
// ("https://host[:port]"). A default port counts the same whether written or not. A location
// that cannot be read is not followed.
bool redirectStaysOnOrigin(const QByteArray &currentUrl, const QByteArray &location,
                           const QString &serviceOrigin);

} // namespace zelvar
