// Shared pieces of the benchmark drivers: arguments, the service, clocks and statistics.
#include "bench/BenchSupport.h"

#include "service/Exchange.h"

#include <QFile>
#include <QStringEncoder>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <numeric>
#include <sys/resource.h>

namespace zelvar::bench {

// Gives the benchmark drivers their command line, a signed-in session, test items, clock readings
// and statistics. Arguments splits the command line once, and its lookups then read the stored
// lists. useService has to come before signIn, which posts through the exchange it configures. The
// clocks return running totals, so a driver subtracts two readings and may pass the differences to
// the statistics, which give NaN for an empty set.
Arguments::Arguments(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // An option takes the next word as its value even if that also starts with "--"; one
        // standing last has no value and becomes positional.
        if (arg.startsWith(QLatin1String("--")) && i + 1 < argc) {
            m_names << arg.mid(2);
            m_values << QString::fromLocal8Bit(argv[++i]);
        } else {
            m_positional << arg;
        }
    }
}

QString Arguments::value(const char *name, const QString &fallback) const
{
    // Both lists grow together, so a name's index finds its value; the last of repeated options
    // wins.
    const qsizetype at = m_names.lastIndexOf(QLatin1String(name));
    return at < 0 ? fallback : m_values[at];
}

long Arguments::number(const char *name, long fallback) const
{
    bool ok = false;
    // A missing option yields an empty string, which fails to parse like any malformed number, so
    // both give the fallback.
    const long n = value(name).toLong(&ok);
    return ok ? n : fallback;
}

void useService(const QString &origin, const QString &caFile)
{
    ExchangeSettings settings = ExchangeSettings::compiledDefaults();
    settings.serviceOrigin = origin;
    settings.extraCaFile = caFile;
    setExchangeSettings(settings);
    resetCookieStore();
}

QString signIn(const QString &mobile, const QString &password)
{
    const QString body =
        QStringLiteral("user=") + FormEncode(mobile) + QStringLiteral("&pass=") + FormEncode(password);
    const QString reply =
        PostBody(serviceUrl(QStringLiteral("/pcbatch/pclogin.php")), body, QStringLiteral("utf-8"));
    if (reply.startsWith(QLatin1String("LoginSuccess|")))
        return QString();
    return reply.isEmpty() ? QStringLiteral("(no reply)") : reply;
}

QString benchMobile(int index)
{
    // Number blocks the stand-in knows, 10,000 numbers each.
    static const char *const blocks[] = {"1380013", "1390013", "1370013", "1381234"};
    // Index 12345 takes block 1 and the padded remainder 2345, giving 13900132345; from 40,000 on
    // the numbers repeat.
    const int block = (index / 10000) % 4;
    return QLatin1String(blocks[block]) + QStringLiteral("%1").arg(index % 10000, 4, 10, QLatin1Char('0'));
}

bool writeMobileItems(const QString &path, int count)
{
    QString text;
    // Eleven digits plus CR LF make 13 characters an item.
    text.reserve(qsizetype(count) * 13);
    for (int i = 0; i < count; ++i)
        text += benchMobile(i) + QStringLiteral("\r\n");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QStringEncoder encode(QStringEncoder::System);
    const QByteArray bytes = encode(text);
    return file.write(bytes) == bytes.size();
}

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &tv) { return double(tv.tv_sec) * 1e3 + double(tv.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

double median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // Sorted 1, 2, 4, 9 gives (2 + 4) / 2 = 3.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    // For ten values and p = 95, 9.5 rounds up to rank 10, index 9; the clamp keeps a rank of 0
    // from wrapping below the first element.
    const auto rank = size_t(std::ceil(p / 100.0 * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

double mean(const std::vector<double> &values)
{
    if (values.empty())
        return NAN;
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

} // namespace zelvar::bench
