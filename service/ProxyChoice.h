// Which proxy the exchange goes through: the environment's variables when set, else the
// system's own settings (SystemProxy.h), with the rules both are read by.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace zelvar {

// Where a proxy choice came from, as the diagnostic log names it.
enum class ProxySource {
    None,           // nothing names a proxy: a direct connection
    Environment,    // https_proxy, all_proxy, no_proxy
    SystemSettings, // the desktop's or Windows' proxy settings
    SetupScript,    // a setup script (PAC), given or found by automatic detection
};

struct ProxyChoice {
    // "scheme://host:port", never a user or password; empty for a direct connection.
    QString proxy;
    ProxySource source = ProxySource::None;

    bool operator==(const ProxyChoice &) const = default;
};

// "environment", "system settings", "setup script", "none".
QString proxySourceName(ProxySource source);

// "host:port" of a proxy as ProxyChoice holds it, "direct" for none.
QString proxyHostAndPort(const QString &proxy);

// A proxy as the environment or a system writes it ("host:port", "http://user:pw@host:port/",
// "socks5://host") as scheme, host and port alone: no user, password or path. A missing scheme
// is http, a missing port libcurl's default (443 for an https proxy, else 1080). Empty when it
// names no host.
QString proxyWithoutCredentials(const QString &written);

// Whether a no_proxy list (names and addresses split by commas or blanks) names the host: "*"
// names every host, a name names itself and every name under it (a leading dot is dropped),
// an address with a "/bits" suffix every address in that range.
bool noProxyMatches(const QString &noProxy, const QString &host);

// Whether a Windows bypass list (entries split by ";" or blanks) names the host: "<local>"
// names every host without a dot, "*" in an entry stands for any characters, case aside.
bool windowsBypassMatches(const QString &bypassList, const QString &host);

// The proxy for https that a Windows proxy server setting gives: its "https=" entry, else an
// entry for every protocol; empty when it has neither. The first of several is taken.
QString windowsProxyForHttps(const QString &proxyServer);

// The environment's choice for the address (https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY,
// then no_proxy, NO_PROXY); none when no proxy variable is set, or only a no_proxy that does
// not name the host.
std::optional<ProxyChoice> environmentProxy(const QUrl &address);

// The environment's choice, else the system's. The system is asked on another thread while
// this one waits in a local event loop with user input held back: a setup script may take
// seconds to fetch, and the window keeps painting meanwhile.
ProxyChoice chooseProxy(const QUrl &address);

} // namespace zelvar
