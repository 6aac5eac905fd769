// The proxy the system's own settings give for an address: the desktop's through libproxy on
// Linux, Windows' Internet Settings and setup script through WinHTTP.
#pragma once

#include "service/ProxyChoice.h"

#include <QUrl>

namespace zelvar {

// Asks the system for the address's proxy; reads no environment variable of its own. May block
// for as long as a setup script takes to fetch and run. A user or password in the answer is
// dropped (never handed on to a proxy).
ProxyChoice systemProxyFor(const QUrl &address);

} // namespace zelvar
