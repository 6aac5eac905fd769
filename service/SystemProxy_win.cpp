// Windows' own proxy settings through WinHTTP: the user's Internet Settings (a fixed proxy and
// its bypass list), and for "automatically detect settings" or a setup script the script's
// answer for the address (WPAD, PAC).
#include "service/SystemProxy.h"

#include "service/DiagnosticLog.h"

#include <windows.h>
#include <winhttp.h>

#include <optional>

namespace zelvar {

namespace {

// A string WinHTTP allocated, taken over and freed.
QString takeString(LPWSTR text)
{
    if (!text)
        return QString();
    const QString taken = QString::fromWCharArray(text);
    GlobalFree(text);
    return taken;
}

// The first proxy of a script's answer ("host:port", several split by ";" or blanks).
QString firstProxy(const QString &proxies)
{
    return windowsProxyForHttps(proxies);
}

// What the setup script says for the address; none when it could not be found, fetched or run
// (Windows then falls back to the fixed proxy, if one is set).
std::optional<ProxyChoice> askSetupScript(const QUrl &address, bool autoDetect, const QString &scriptUrl)
{
    HINTERNET session = WinHttpOpen(L"Zelvar/2.0", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)
        return std::nullopt;
    // A script that does not come within seconds is taken as none.
    WinHttpSetTimeouts(session, 5000, 5000, 5000, 5000);
    const std::wstring script = scriptUrl.toStdWString();
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (autoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!scriptUrl.isEmpty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script.c_str();
    }
    // Never the user's Windows credentials, to the script's server or anyone else.
    options.fAutoLogonIfChallenged = FALSE;
    const std::wstring url = address.toString(QUrl::FullyEncoded).toStdWString();
    WINHTTP_PROXY_INFO info{};
    const BOOL answered = WinHttpGetProxyForUrl(session, url.c_str(), &options, &info);
    const DWORD error = answered ? 0 : GetLastError();
    WinHttpCloseHandle(session);
    const QString proxies = takeString(info.lpszProxy);
    takeString(info.lpszProxyBypass);
    if (!answered) {
        qCInfo(exchangeLog) << "no answer from the setup script, WinHTTP error" << error;
        return std::nullopt;
    }
    ProxyChoice choice{QString(), ProxySource::SetupScript};
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY)
        choice.proxy = firstProxy(proxies);
    return choice;
}

} // namespace

ProxyChoice systemProxyFor(const QUrl &address)
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&settings)) {
        // No settings at all: Windows detects automatically then.
        settings = {};
        settings.fAutoDetect = TRUE;
    }
    const QString scriptUrl = takeString(settings.lpszAutoConfigUrl);
    const QString proxyServer = takeString(settings.lpszProxy);
    const QString bypass = takeString(settings.lpszProxyBypass);

    if (settings.fAutoDetect || !scriptUrl.isEmpty()) {
        if (std::optional<ProxyChoice> scripted = askSetupScript(address, settings.fAutoDetect, scriptUrl))
            return *scripted;
    }
    if (proxyServer.isEmpty())
        return ProxyChoice{};
    if (windowsBypassMatches(bypass, address.host()))
        return ProxyChoice{QString(), ProxySource::SystemSettings};
    // No proxy for https among per-protocol ones is a direct connection.
    return ProxyChoice{windowsProxyForHttps(proxyServer), ProxySource::SystemSettings};
}

} // namespace zelvar
