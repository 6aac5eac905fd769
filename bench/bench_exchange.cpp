// One exchange: microseconds per PostBody lookup over sequential requests to a running stand-in.
// Usage: bench_exchange --origin URL --ca FILE [--count 2000] [--gap-ms 0] [--mobile M --password P]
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
#include <vector>

using namespace zelvar;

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

    bench::useService(origin, ca);
    const QString refused = bench::signIn(args.value("mobile", bench::kBenchMobile),
                                          args.value("password", bench::kBenchPassword));
    if (!refused.isEmpty()) {
        std::fprintf(stderr, "bench_exchange: sign-in refused: %s\n", qPrintable(refused));
        return 1;
    }

    const QString url = serviceUrl(QString::fromLatin1(kindInfo(LookupKind::mob).endpointPath));
    const QString body = QStringLiteral("mob=") + FormEncode(bench::benchMobile(0));
    const QString charset = QStringLiteral("utf-8");
    PostBody(url, body, charset); // the connection is already up from the sign-in; this warms caches

    const long gapMs = args.number("gap-ms", 0);
    std::vector<QString> replies(static_cast<size_t>(count));
    qint64 elapsed = 0;
    if (gapMs <= 0) {
        const qint64 start = bench::monotonicNs();
        for (int i = 0; i < count; ++i)
            replies[size_t(i)] = PostBody(url, body, charset);
        elapsed = bench::monotonicNs() - start;
    } else {
        const timespec gap{gapMs / 1000, (gapMs % 1000) * 1000000};
        for (int i = 0; i < count; ++i) {
            nanosleep(&gap, nullptr);
            const qint64 start = bench::monotonicNs();
            replies[size_t(i)] = PostBody(url, body, charset);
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
        std::fprintf(stderr, "bench_exchange: %d of %d lookups answered; first reply: %s\n", answered,
                     count, qPrintable(replies.front()));
        return 1;
    }

    std::printf("exchange count=%d gap_ms=%ld total_ms=%.3f per_us=%.2f\n", count, gapMs, double(elapsed) / 1e6,
                double(elapsed) / 1e3 / count);
    return 0;
}
