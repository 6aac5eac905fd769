// Address ranges of the stand-in's IP lookup.
#include "standin/IpLookup.h"

#include <QStringList>

namespace zelvar::standin {
namespace {

// Finds the place of an IPv4 address in a fixed table of network ranges. ipAnswer turns the text
// into a 32-bit number with parseIpv4, compares it with each range under that range's mask, and
// answers with the first match. Bad text and an address outside the table get different failure
// messages.
struct Range {
    const char *network; // dotted quad
    int prefixLength;
    const char16_t *isp;
    const char16_t *province;
    const char16_t *city;
    const char16_t *area;
};

// First match wins.
constexpr Range kRanges[] = {
    {"10.0.0.0", 8, u"局域网", u"", u"", u"局域网"},
    {"172.16.0.0", 12, u"局域网", u"", u"", u"局域网"},
    {"192.168.0.0", 16, u"局域网", u"", u"", u"局域网"},
    {"127.0.0.0", 8, u"本机地址", u"", u"", u"本机地址"},
    {"8.8.8.0", 24, u"Google", u"加利福尼亚州", u"山景城", u"美国"},
    {"114.114.114.0", 24, u"南京信风", u"江苏", u"南京", u"中国"},
    {"202.96.128.0", 20, u"电信", u"广东", u"广州", u"中国"},
    {"1.2.3.0", 24, u"电信", u"福建", u"福州", u"中国"},
    {"223.5.5.0", 24, u"阿里云", u"浙江", u"杭州", u"中国"},
    {"119.29.29.0", 24, u"腾讯云", u"广东", u"深圳", u"中国"},
    {"61.135.169.0", 24, u"联通", u"北京", u"北京", u"中国"},
    {"211.136.0.0", 16, u"移动", u"上海", u"上海", u"中国"},
};

QJsonObject failure(const QString &message)
{
    return QJsonObject{{QStringLiteral("RESULT"), 0}, {QStringLiteral("MESSAGE"), message}};
}

} // namespace

std::optional<quint32> parseIpv4(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint32 address = 0;
    for (const QString &part : parts) {
        // "0" is accepted but "01" is not. The limit of three characters keeps the value at 999 or
        // less before the range check.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.at(0) == QLatin1Char('0')))
            return std::nullopt;
        int value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return std::nullopt;
        address = (address << 8) | quint32(value);
    }
    return address;
}

QJsonObject ipAnswer(const QString &ip)
{
    const std::optional<quint32> address = parseIpv4(ip);
    if (!address)
        return failure(QStringLiteral("IP地址格式错误"));
    for (const Range &range : kRanges) {
        // Dereferenced without a check, so each network in the table must be a valid dotted quad.
        const quint32 network = *parseIpv4(QString::fromLatin1(range.network));
        const quint32 mask = range.prefixLength == 0 ? 0 : ~quint32(0) << (32 - range.prefixLength);
        if ((*address & mask) == (network & mask)) {
            return QJsonObject{
                {QStringLiteral("RESULT"), 1},
                {QStringLiteral("Isp"), QString::fromUtf16(range.isp)},
                {QStringLiteral("Province"), QString::fromUtf16(range.province)},
                {QStringLiteral("City"), QString::fromUtf16(range.city)},
                {QStringLiteral("Area"), QString::fromUtf16(range.area)},
            };
        }
    }
    return failure(QStringLiteral("未找到该IP归属地"));
}

} // namespace zelvar::standin
