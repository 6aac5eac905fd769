// Carrier prefixes and number-block regions of the stand-in's mobile lookup.
#include "standin/MobileLookup.h"

namespace zelvar::standin {
namespace {

struct Carrier {
    const char *prefixes; // three-digit prefixes, blank-separated
    const char16_t *name;
};

constexpr Carrier kCarriers[] = {
    {"134 135 136 137 138 139 147 150 151 152 157 158 159 172 178 182 183 184 187 188 195 197 198", u"移动"},
    {"130 131 132 145 155 156 166 171 175 176 185 186 196", u"联通"},
    {"133 149 153 173 177 180 181 189 190 191 193 199", u"电信"},
};

struct Block {
    const char *prefix; // the first seven digits
    const char16_t *province;
    const char16_t *city;
};

constexpr Block Blocks[] = {
    {"1380013", u"北京", u"北京"}, {"1390013", u"北京", u"北京"}, {"1370013", u"北京", u"北京"},
    {"1381234", u"上海", u"上海"}, {"1390571", u"浙江", u"杭州"}, {"1350755", u"广东", u"深圳"},
    {"1880200", u"广东", u"广州"}, {"1860010", u"北京", u"北京"}, {"1862100", u"上海", u"上海"},
    {"1320200", u"广东", u"广州"}, {"1550571", u"浙江", u"杭州"}, {"1890755", u"广东", u"深圳"},
    {"1330100", u"北京", u"北京"}, {"1800571", u"浙江", u"杭州"}, {"1992100", u"上海", u"上海"},
};

QJsonObject failure(const QString &message)
{
    return QJsonObject{{QStringLiteral("RESULT"), QStringLiteral("0")}, {QStringLiteral("MESSAGE"), message}};
}

bool wellFormed(const QString &mobile)
{
    if (mobile.size() != 11 || mobile.at(0) != QLatin1Char('1'))
        return false;
    for (const QChar c : mobile) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QString carrierOf(const QString &mobile)
{
    const QByteArray head = mobile.left(3).toLatin1();
    for (const Carrier &carrier : kCarriers) {
        if (QByteArray(carrier.prefixes).split(' ').contains(head))
            return QString::fromUtf16(carrier.name);
    }
    return QString();
}

} // namespace

QJsonObject mobileAnswer(const QString &mobile)
{
    if (!wellFormed(mobile))
        return failure(QStringLiteral("手机号码格式错误"));
    const QString carrier = carrierOf(mobile);
    const QString block = mobile.left(7);
    for (const Block &b : Blocks) {
        if (!carrier.isEmpty() && block == QLatin1String(b.prefix)) {
            return QJsonObject{
                {QStringLiteral("RESULT"), QStringLiteral("1")},
                {QStringLiteral("ISP"), carrier},
                {QStringLiteral("Province"), QString::fromUtf16(b.province)},
                {QStringLiteral("City"), QString::fromUtf16(b.city)},
            };
        }
    }
    return failure(QStringLiteral("未找到该号码归属地"));
}

} // namespace zelvar::standin
