// The origin rule for redirects, on libcurl's URL parser (the one that follows them).
#include "service/RedirectRule.h"

#include <curl/curl.h>
#include <memory>
#include <optional>

namespace zelvar {
namespace {

struct Origin {
    QByteArray scheme;
    QByteArray host;
    QByteArray port;
    bool operator==(const Origin &) const = default;
};

struct UrlDeleter {
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<QByteArray> part(CURLU *url, CURLUPart which, unsigned flags = 0)
{
    char *text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK)
        return std::nullopt;
    QByteArray value(text);
    curl_free(text);
    return value;
}

std::optional<Origin> originOf(CURLU *url)
{
    const auto scheme = part(url, CURLUPART_SCHEME);
    const auto host = part(url, CURLUPART_HOST);
    const auto port = part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port)
        return std::nullopt;
    return Origin{scheme->toLower(), host->toLower(), *port};
}

// Spaces and bytes outside ASCII are accepted and encoded, as when libcurl follows.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_URLENCODE;

} // namespace

bool redirectStaysOnOrigin(const QByteArray &currentUrl, const QByteArray &location,
                           const QString &serviceOrigin)
{
    const Url service(curl_url());
    const Url target(curl_url());
    if (!service || !target)
        return false;
    if (curl_url_set(service.get(), CURLUPART_URL, serviceOrigin.toUtf8().constData(), kParseFlags) !=
        CURLUE_OK)
        return false;
    // Set over the current address, a relative location resolves against it.
    if (curl_url_set(target.get(), CURLUPART_URL, currentUrl.constData(), kParseFlags) != CURLUE_OK ||
        curl_url_set(target.get(), CURLUPART_URL, location.constData(), kParseFlags) != CURLUE_OK)
        return false;
    const std::optional<Origin> want = originOf(service.get());
    const std::optional<Origin> got = originOf(target.get());
    return want && got && *want == *got;
}

} // namespace zelvar
