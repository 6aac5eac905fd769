// The environment's proxy rules, the bypass lists' rules, and asking the system aside.
#include "service/ProxyChoice.h"

#include "service/SystemProxy.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zelvar {

namespace {

// The parts of a list split by commas, semicolons or white space.
QStringList listEntries(const QString &list, const char *separators)
{
    return list.split(QRegularExpression(QString::fromLatin1(separators)), Qt::SkipEmptyParts);
}

QString withoutBrackets(QString host)
{
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    return host;
}

// An IPv4 (4 bytes) or IPv6 (16 bytes) address.
struct IpAddress {
    std::array<quint8, 16> bytes{};
    int size = 0;
};

// Four decimal numbers up to 255, split by dots.
std::optional<IpAddress> parseIpv4(QStringView text)
{
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    IpAddress address;
    address.size = 4;
    for (size_t i = 0; i < 4; ++i) {
        const QStringView part = parts[qsizetype(i)];
        uint value = 0;
        for (QChar c : part) {
            if (c.unicode() < u'0' || c.unicode() > u'9')
                return std::nullopt;
            value = value * 10 + uint(c.unicode() - u'0');
        }
        if (part.isEmpty() || part.size() > 3 || value > 255)
            return std::nullopt;
        address.bytes[i] = quint8(value);
    }
    return address;
}

bool isHexGroup(QStringView group)
{
    if (group.isEmpty() || group.size() > 4)
        return false;
    for (QChar c : group) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

// The 16-bit groups of one side of an IPv6 address's "::"; an IPv4 address may end the last.
bool readIpv6Groups(QStringView half, bool last, QList<quint16> &words)
{
    if (half.isEmpty())
        return true;
    const QList<QStringView> groups = half.split(u':');
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (last && i == groups.size() - 1 && groups[i].contains(u'.')) {
            const std::optional<IpAddress> ipv4 = parseIpv4(groups[i]);
            if (!ipv4)
                return false;
            words << quint16(ipv4->bytes[0] << 8 | ipv4->bytes[1])
                  << quint16(ipv4->bytes[2] << 8 | ipv4->bytes[3]);
            continue;
        }
        if (!isHexGroup(groups[i]))
            return false;
        words << quint16(groups[i].toUInt(nullptr, 16));
    }
    return true;
}

// Eight groups of hexadecimal digits, or fewer around one "::" that stands for zero groups.
std::optional<IpAddress> parseIpv6(QStringView text)
{
    const qsizetype gap = text.indexOf(u"::");
    if (gap >= 0 && text.indexOf(u"::", gap + 1) >= 0)
        return std::nullopt;
    QList<quint16> head;
    QList<quint16> tail;
    if (gap < 0) {
        if (!readIpv6Groups(text, true, head) || head.size() != 8)
            return std::nullopt;
    } else if (!readIpv6Groups(text.left(gap), false, head) ||
               !readIpv6Groups(text.mid(gap + 2), true, tail) || head.size() + tail.size() > 7) {
        return std::nullopt;
    }
    std::array<quint16, 8> words{};
    std::copy(head.begin(), head.end(), words.begin());
    std::copy(tail.begin(), tail.end(), words.end() - tail.size());
    IpAddress address;
    address.size = 16;
    for (size_t i = 0; i < words.size(); ++i) {
        address.bytes[2 * i] = quint8(words[i] >> 8);
        address.bytes[2 * i + 1] = quint8(words[i] & 0xFF);
    }
    return address;
}

std::optional<IpAddress> parseIp(QStringView text)
{
    return text.contains(u':') ? parseIpv6(text) : parseIpv4(text);
}

// Whether the first `bits` bits of both addresses agree; they are of one family.
bool samePrefix(const IpAddress &a, const IpAddress &b, int bits)
{
    if (a.size != b.size || bits < 0 || bits > a.size * 8)
        return false;
    for (int i = 0; i < bits; ++i) {
        const int mask = 0x80 >> (i % 8);
        if ((a.bytes[size_t(i / 8)] & mask) != (b.bytes[size_t(i / 8)] & mask))
            return false;
    }
    return true;
}

// A name, an address, or an address range written "address/bits", against the host.
bool noProxyEntryMatches(QString entry, const QString &host)
{
    if (entry == u"*")
        return true;
    entry = withoutBrackets(entry);
    const qsizetype slash = entry.indexOf(u'/');
    const QStringView address = QStringView(entry).left(slash < 0 ? entry.size() : slash);
    if (const std::optional<IpAddress> range = parseIp(address)) {
        // An address names the host's own address alone, a range every address in it.
        bool ok = true;
        const int bits = slash < 0 ? range->size * 8 : QStringView(entry).mid(slash + 1).toInt(&ok);
        const std::optional<IpAddress> hostAddress = parseIp(host);
        return ok && hostAddress && samePrefix(*range, *hostAddress, bits);
    }
    if (slash >= 0)
        return false;
    if (entry.startsWith(u'.'))
        entry.remove(0, 1);
    if (entry.endsWith(u'.'))
        entry.chop(1);
    if (entry.isEmpty())
        return false;
    if (host.compare(entry, Qt::CaseInsensitive) == 0)
        return true;
    // A name under the entry's: "example.com" names "www.example.com", not "badexample.com".
    return host.size() > entry.size() && host.endsWith(entry, Qt::CaseInsensitive) &&
           host.at(host.size() - entry.size() - 1) == u'.';
}

bool bypassEntryMatches(QString entry, const QString &host)
{
    if (entry.compare(u"<local>", Qt::CaseInsensitive) == 0)
        return !host.contains(u'.');
    const qsizetype scheme = entry.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        entry.remove(0, scheme + 3);
    entry = withoutBrackets(entry);
    if (entry.isEmpty())
        return false;
    // "*" stands for any characters; everything else is itself.
    QStringList parts = entry.split(u'*');
    for (QString &part : parts)
        part = QRegularExpression::escape(part);
    const QRegularExpression rule(QRegularExpression::anchoredPattern(parts.join(QLatin1String(".*"))),
                                  QRegularExpression::CaseInsensitiveOption);
    return rule.match(host).hasMatch();
}

// One ask of the system, shared by the waiting thread and the asking one.
struct SystemAsk {
    QUrl address;
    ProxyChoice answer;
    std::atomic<bool> done{false};
};

// The thread the system is asked on: started at the first ask and kept for the run, never
// ended before the process ends. (Wine's WinHTTP can hang a process at its exit when threads
// that fetched a setup script ended before it.)
class SystemAsker {
public:
    SystemAsker() : m_thread([this] { run(); }) {}

    void post(std::function<void()> job)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    [[noreturn]] void run()
    {
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_jobs.empty(); });
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::thread m_thread; // last: it starts once the rest is there
};

SystemAsker &systemAsker()
{
    static SystemAsker *asker = new SystemAsker; // never destroyed: its thread runs to the end
    return *asker;
}

} // namespace

QString proxySourceName(ProxySource source)
{
    switch (source) {
    case ProxySource::None:
        return QStringLiteral("none");
    case ProxySource::Environment:
        return QStringLiteral("environment");
    case ProxySource::SystemSettings:
        return QStringLiteral("system settings");
    case ProxySource::SetupScript:
        return QStringLiteral("setup script");
    }
    return QString();
}

QString proxyHostAndPort(const QString &proxy)
{
    if (proxy.isEmpty())
        return QStringLiteral("direct");
    const qsizetype scheme = proxy.indexOf(QLatin1String("://"));
    return scheme < 0 ? proxy : proxy.mid(scheme + 3);
}

QString proxyWithoutCredentials(const QString &written)
{
    QString text = written.trimmed();
    if (text.isEmpty())
        return QString();
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("http://"));
    const QUrl url(text);
    if (!url.isValid() || url.host().isEmpty())
        return QString();
    QString scheme = url.scheme().toLower();
    if (scheme == u"socks") // a SOCKS proxy of no stated version
        scheme = QStringLiteral("socks5");
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const int port = url.port(scheme == u"https" ? 443 : 1080);
    return scheme + QLatin1String("://") + host + u':' + QString::number(port);
}

bool noProxyMatches(const QString &noProxy, const QString &host)
{
    const QString name = withoutBrackets(host.endsWith(u'.') ? host.chopped(1) : host);
    for (const QString &entry : listEntries(noProxy, "[,\\s]+")) {
        if (noProxyEntryMatches(entry, name))
            return true;
    }
    return false;
}

bool windowsBypassMatches(const QString &bypassList, const QString &host)
{
    const QString name = withoutBrackets(host);
    for (const QString &entry : listEntries(bypassList, "[;,\\s]+")) {
        if (bypassEntryMatches(entry, name))
            return true;
    }
    return false;
}

QString windowsProxyForHttps(const QString &proxyServer)
{
    QString common;
    for (const QString &entry : listEntries(proxyServer, "[;\\s]+")) {
        const qsizetype equals = entry.indexOf(u'=');
        const qsizetype scheme = entry.indexOf(QLatin1String("://"));
        const bool labelled = equals > 0 && (scheme < 0 || equals < scheme);
        if (!labelled) {
            if (common.isEmpty())
                common = proxyWithoutCredentials(entry);
            continue;
        }
        if (entry.left(equals).trimmed().compare(u"https", Qt::CaseInsensitive) == 0) {
            const QString proxy = proxyWithoutCredentials(entry.mid(equals + 1));
            if (!proxy.isEmpty())
                return proxy;
        }
    }
    return common;
}

std::optional<ProxyChoice> environmentProxy(const QUrl &address)
{
    // The exchange speaks https only: these are the variables libcurl reads for it.
    QString proxy;
    for (const char *name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        proxy = proxyWithoutCredentials(qEnvironmentVariable(name));
        if (!proxy.isEmpty())
            break;
    }
    QString noProxy = qEnvironmentVariable("no_proxy");
    if (noProxy.isEmpty())
        noProxy = qEnvironmentVariable("NO_PROXY");
    if (!noProxy.isEmpty() && noProxyMatches(noProxy, address.host()))
        return ProxyChoice{QString(), ProxySource::Environment};
    if (proxy.isEmpty())
        return std::nullopt;
    return ProxyChoice{proxy, ProxySource::Environment};
}

ProxyChoice chooseProxy(const QUrl &address)
{
    if (std::optional<ProxyChoice> fromEnvironment = environmentProxy(address))
        return *fromEnvironment;
    auto ask = std::make_shared<SystemAsk>();
    ask->address = address;
    systemAsker().post([ask] {
        ask->answer = systemProxyFor(ask->address);
        ask->done = true;
    });
    // Looked at every few milliseconds: the ask is rare, and no signal has to outlive its loop.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, ask] {
        if (ask->done)
            loop.quit();
    });
    poll.start(5);
    if (!ask->done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop also ends when the application quits; the answer is awaited all the same.
    while (!ask->done)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ask->answer;
}

} // namespace zelvar
