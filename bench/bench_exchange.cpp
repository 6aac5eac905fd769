// One exchange: microseconds per PostBody lookup over sequential requests to a running stand-in.
// Usage: bench_exchange --origin URL --ca FILE [--count 2000] [--gap-ms 0] [--plain 1]
//                       [--mobile M --password P]
//   --plain 1: the floor instead of PostBody: a plain libcurl loop on one reused easy handle
//   with the same options, headers and body, signed in on that handle.
//   --gap-ms: sleep this long between requests, outside the clock (an exchange after an idle
//   pause, as in a batch, rather than back to back).
// Prints: exchange count=N total_ms=T per_us=U
#include "bench/BenchSupport.h"
#include "lookup/LookupKind.h"
#include "service/Exchange.h"
#include "service/Json.h"

#include <QCoreApplication>
#include <cstdio>
#include <ctime>
#include <curl/curl.h>
#include <functional>
#include <vector>

using namespace zelvar;

namespace {

size_t appendTo(char *data, size_t size, size_t count, void *text)
{
    static_cast<QByteArray *>(text)->append(data, qsizetype(size * count));
    return size * count;
}

// One easy handle for every request, set up as the exchange sets up each of its own.
class PlainLoop {
public:
    PlainLoop(const QString &ca) : m_ca(ca.toLocal8Bit())
    {
        m_curl = curl_easy_init();
        m_headers = curl_slist_append(m_headers, "CONTENT-TYPE: application/x-www-form-urlencoded");
        m_headers = curl_slist_append(m_headers, "Expect:");
        curl_easy_setopt(m_curl, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_curl, CURLOPT_USERAGENT, "Zelvar/2.0");
        curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
        curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, 60000L);
        curl_easy_setopt(m_curl, CURLOPT_MAXAGE_CONN, 4L);
        curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(m_curl, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, m_ca.constData());
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, appendTo);
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_curl, CURLOPT_POST, 1L);
    }
    ~PlainLoop()
    {
        curl_easy_cleanup(m_curl);
        curl_slist_free_all(m_headers);
    }

    // The reply as text, empty when the transfer failed.
    QString post(const QByteArray &url, const QByteArray &body)
    {
        QByteArray reply;
        curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &reply);
        if (curl_easy_perform(m_curl) != CURLE_OK)
            return QString();
        return QString::fromUtf8(reply);
    }

private:
    QByteArray m_ca;
    CURL *m_curl = nullptr;
    curl_slist *m_headers = nullptr;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bench::Arguments args(argc, argv);
    const QString origin = args.value("origin");
    const QString ca = args.value("ca");
    const int count = int(args.number("count", 2000));
    if (origin.isEmpty() || ca.isEmpty() || count < 1) {
        std::fprintf(stderr, "usage: bench_exchange --origin URL --ca FILE [--count N]\n");
        return 2;
    }

    const QString mobile = args.value("mobile", bench::kBenchMobile);
    const QString password = args.value("password", bench::kBenchPassword);
    const bool plain = args.number("plain", 0) != 0;
    const QString url = origin + QString::fromLatin1(kindInfo(LookupKind::mob).endpointPath);
    const QString body = QStringLiteral("mob=") + FormEncode(bench::benchMobile(0));
    const QString charset = QStringLiteral("utf-8");

    std::function<QString()> lookup;
    std::unique_ptr<PlainLoop> loop;
    QString refused;
    if (plain) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        loop = std::make_unique<PlainLoop>(ca);
        const QString reply = loop->post(
            (origin + QStringLiteral("/pcbatch/pclogin.php")).toUtf8(),
            (QStringLiteral("user=") + FormEncode(mobile) + QStringLiteral("&pass=") + FormEncode(password))
                .toUtf8());
        if (!reply.startsWith(QLatin1String("LoginSuccess|")))
            refused = reply.isEmpty() ? QStringLiteral("(no reply)") : reply;
        const QByteArray urlBytes = url.toUtf8();
        const QByteArray bodyBytes = body.toUtf8();
        lookup = [&loop, urlBytes, bodyBytes] { return loop->post(urlBytes, bodyBytes); };
    } else {
        bench::useService(origin, ca);
        refused = bench::signIn(mobile, password);
        lookup = [&] { return PostBody(url, body, charset); };
    }
    if (!refused.isEmpty()) {
        std::fprintf(stderr, "bench_exchange: sign-in refused: %s\n", qPrintable(refused));
        return 1;
    }
    lookup(); // the connection is already up from the sign-in; this warms caches

    const long gapMs = args.number("gap-ms", 0);
    std::vector<QString> replies(static_cast<size_t>(count));
    qint64 elapsed = 0;
    if (gapMs <= 0) {
        const qint64 start = bench::monotonicNs();
        for (int i = 0; i < count; ++i)
            replies[size_t(i)] = lookup();
        elapsed = bench::monotonicNs() - start;
    } else {
        const timespec gap{gapMs / 1000, (gapMs % 1000) * 1000000};
        for (int i = 0; i < count; ++i) {
            nanosleep(&gap, nullptr);
            const qint64 start = bench::monotonicNs();
            replies[size_t(i)] = lookup();
            elapsed += bench::monotonicNs() - start;
        }
    }

    // Checked after the clock stopped: every lookup must have been a real, answered one.
    int answered = 0;
    for (const QString &reply : replies) {
        const JsonDocument doc = ParseJson(reply);
        if (doc.isObject() && isSuccess(*doc.dictionary))
            ++answered;
    }
    if (answered != count) {
        std::fprintf(stderr, "bench_exchange: %d of %d lookups answered; first reply: %s\n", answered, count,
                     qPrintable(replies.front()));
        return 1;
    }

    std::printf("exchange side=%s count=%d gap_ms=%ld total_ms=%.3f per_us=%.2f\n",
                plain ? "plain" : "postbody", count, gapMs, double(elapsed) / 1e6,
                double(elapsed) / 1e3 / count);
    return 0;
}
