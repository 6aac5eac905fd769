// The HTTP form exchange on libcurl: one easy handle per exchange, one share for the run.
#include "service/Exchange.h"

#include "service/Utf8.h"

#include "BuildSettings.h"
#include "service/RedirectRule.h"

#include <QList>
#include <QStringDecoder>
#include <curl/curl.h>

namespace zelvar {
namespace {

// A reply larger than this is no lookup answer; the exchange gives it up as "no reply".
constexpr qsizetype MaxReplyBytes = 64 * 1024 * 1024;

ExchangeSettings &currentSettings()
{
    static ExchangeSettings settings = ExchangeSettings::compiledDefaults();
    return settings;
}

// The run's cookie store, DNS cache, TLS sessions and kept-alive connections.
class SharedState {
public:
    SharedState()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        create();
    }
    ~SharedState() { curl_share_cleanup(m_share); }

    CURLSH *handle() const { return m_share; }

    void reset()
    {
        curl_share_cleanup(m_share);
        create();
    }

private:
    void create()
    {
        m_share = curl_share_init();
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }

    CURLSH *m_share = nullptr;
};

SharedState &shared()
{
    static SharedState state;
    return state;
}

size_t collectBody(char *data, size_t size, size_t count, void *userdata)
{
    auto *body = static_cast<QByteArray *>(userdata);
    const size_t n = size * count;
    if (body->size() + qsizetype(n) > MaxReplyBytes)
        return 0; // makes libcurl end the transfer with an error
    body->append(data, qsizetype(n));
    return n;
}

// Watches the reply headers of every hop: a redirect away from the service's origin ends the
// exchange before libcurl follows it, so the request (and a password in it) never leaves.
struct RedirectGuard {
    CURL *curl = nullptr;
    QString serviceOrigin;
    long status = 0; // of the response whose headers are coming in
};

size_t watchHeader(char *data, size_t size, size_t count, void *userdata)
{
    auto *guard = static_cast<RedirectGuard *>(userdata);
    const size_t n = size * count;
    const QByteArray line = QByteArray::fromRawData(data, qsizetype(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        const QList<QByteArray> words = line.split(' ');
        guard->status = words.size() > 1 ? words[1].toLong() : 0;
        return n;
    }
    const qsizetype colon = line.indexOf(':');
    if (guard->status < 300 || guard->status > 399 || colon < 0
        || line.left(colon).trimmed().compare("location", Qt::CaseInsensitive) != 0)
        return n;
    char *current = nullptr;
    curl_easy_getinfo(guard->curl, CURLINFO_EFFECTIVE_URL, &current);
    if (!redirectStaysOnOrigin(QByteArray(current ? current : ""), line.mid(colon + 1).trimmed(),
                               guard->serviceOrigin))
        return 0; // makes libcurl end the transfer with an error
    return n;
}

struct HeaderList {
    curl_slist *list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const char *line) { list = curl_slist_append(list, line); }
};

// One exchange; the reply bytes, or no value when the exchange did not complete.
std::optional<QByteArray> exchange(const QString &address, const QByteArray *postBody)
{
    const ExchangeSettings &settings = currentSettings();
    CURL *curl = curl_easy_init();
    if (!curl)
        return std::nullopt;

    const QByteArray url = address.toUtf8();
    const QByteArray caFile = settings.extraCaFile.toLocal8Bit();
    QByteArray body;
    HeaderList headers;
    RedirectGuard guard{curl, settings.serviceOrigin};

    curl_easy_setopt(curl, CURLOPT_SHARE, shared().handle());
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // without it the shared cookies are not used
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Zelvar/2.0");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, settings.totalTimeoutMs);
    // Below the usual 5 s keep-alive of web servers, so a reused connection is rarely one
    // the server is just closing.
    curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, 4L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData()); // the system store stays as CA path
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, watchHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &guard);

    if (postBody) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
        // libcurl sets Content-Length from the body size itself; a hand-set one would travel
        // with a redirected GET too.
        headers.add("CONTENT-TYPE: application/x-www-form-urlencoded");
        headers.add("Expect:");
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        headers.add("If-Modified-Since: 0");
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK)
        return std::nullopt;
    return body;
}

QString decodeReply(const std::optional<QByteArray> &bytes, const QString &charset)
{
    if (!bytes)
        return QString();
    return BytesToBstr(*bytes, charset).value_or(QString());
}

} // namespace

ExchangeSettings ExchangeSettings::compiledDefaults()
{
    ExchangeSettings s;
    s.serviceOrigin = QStringLiteral(ZELVAR_SERVICE_ORIGIN_DEFAULT);
    s.extraCaFile = QStringLiteral(ZELVAR_EXTRA_CA_FILE_DEFAULT);
    return s;
}

const ExchangeSettings &exchangeSettings()
{
    return currentSettings();
}

void setExchangeSettings(const ExchangeSettings &settings)
{
    currentSettings() = settings;
}

void resetCookieStore()
{
    shared().reset();
}

QString serviceUrl(const QString &path)
{
    return currentSettings().serviceOrigin + path;
}

QString GetBody(const QString &address, const QString &charset)
{
    return decodeReply(exchange(address, nullptr), charset);
}

QString PostBody(const QString &address, const QString &formBody, const QString &charset)
{
    const QByteArray body = formBody.toUtf8();
    return decodeReply(exchange(address, &body), charset);
}

std::optional<QString> BytesToBstr(const QByteArray &bytes, const QString &charset)
{
    if (bytes.isEmpty())
        return std::nullopt; // nothing to read: the reply had no body
    // Replies are valid UTF-8 nearly always: that is decoded in one quick pass, and only text
    // with something ill-formed in it goes through the general decoder.
    if (charset.compare(u"utf-8", Qt::CaseInsensitive) == 0) {
        if (std::optional<QString> text = decodeValidUtf8(bytes))
            return text;
    }
    QStringDecoder decoder(charset.toLatin1().constData()); // drops a leading BOM
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(bytes); // invalid sequences become U+FFFD
    return text;
}

QString FormEncode(const QString &value)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = value.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '*'
            || b == '-' || b == '.' || b == '_') {
            out += QChar(b);
        } else if (b == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0xF]);
        }
    }
    return out;
}

} // namespace zelvar
