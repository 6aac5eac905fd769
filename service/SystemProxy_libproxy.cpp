// The desktop's proxy settings through libproxy: GNOME's and KDE's settings, a setup script
// where libproxy has a runner for it.
#include "service/SystemProxy.h"

#include "service/DiagnosticLog.h"

#include <proxy.h>

namespace zelvar {

namespace {

// The proxies libproxy hands back that libcurl can use.
bool usableScheme(const QString &proxy)
{
    for (const char *scheme : {"http://", "https://", "socks4://", "socks4a://", "socks5://", "socks5h://"}) {
        if (proxy.startsWith(QLatin1String(scheme)))
            return true;
    }
    return false;
}

} // namespace

ProxyChoice systemProxyFor(const QUrl &address)
{
    ProxyChoice choice{QString(), ProxySource::SystemSettings};
    // A factory of its own each time: libproxy 0.4 reads GNOME's settings through a helper that
    // it starts with the factory, and a kept one would answer from before a change.
    pxProxyFactory *factory = px_proxy_factory_new();
    if (!factory) {
        qCInfo(exchangeLog) << "libproxy could not be started: a direct connection";
        return choice;
    }
    char **proxies = px_proxy_factory_get_proxies(factory, address.toEncoded().constData());
    // In order of preference; a direct connection ends the list (a "DIRECT" fallback of a
    // setup script is never taken before the proxies named ahead of it).
    for (char **entry = proxies; entry && *entry; ++entry) {
        const QString written = QString::fromUtf8(*entry);
        if (written.startsWith(QLatin1String("direct://")))
            break;
        const QString proxy = proxyWithoutCredentials(written);
        if (!proxy.isEmpty() && usableScheme(proxy)) {
            choice.proxy = proxy;
            break;
        }
    }
    px_proxy_factory_free_proxies(proxies);
    px_proxy_factory_free(factory);
    return choice;
}

} // namespace zelvar
