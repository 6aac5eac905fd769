// Administrative codes of the stand-in's ID-card region lookup.
#include "standin/RegionLookup.h"

namespace zelvar::standin {
namespace {

struct Region {
    const char *code;
    const char16_t *name; // the full name, province first
};

constexpr Region Regions[] = {
    // The 34 provincial-level divisions.
    {"110000", u"北京市"},
    {"120000", u"天津市"},
    {"130000", u"河北省"},
    {"140000", u"山西省"},
    {"150000", u"内蒙古自治区"},
    {"210000", u"辽宁省"},
    {"220000", u"吉林省"},
    {"230000", u"黑龙江省"},
    {"310000", u"上海市"},
    {"320000", u"江苏省"},
    {"330000", u"浙江省"},
    {"340000", u"安徽省"},
    {"350000", u"福建省"},
    {"360000", u"江西省"},
    {"370000", u"山东省"},
    {"410000", u"河南省"},
    {"420000", u"湖北省"},
    {"430000", u"湖南省"},
    {"440000", u"广东省"},
    {"450000", u"广西壮族自治区"},
    {"460000", u"海南省"},
    {"500000", u"重庆市"},
    {"510000", u"四川省"},
    {"520000", u"贵州省"},
    {"530000", u"云南省"},
    {"540000", u"西藏自治区"},
    {"610000", u"陕西省"},
    {"620000", u"甘肃省"},
    {"630000", u"青海省"},
    {"640000", u"宁夏回族自治区"},
    {"650000", u"新疆维吾尔自治区"},
    {"710000", u"台湾省"},
    {"810000", u"香港特别行政区"},
    {"820000", u"澳门特别行政区"},
    // A sample of cities and districts.
    {"110101", u"北京市东城区"},
    {"110102", u"北京市西城区"},
    {"110105", u"北京市朝阳区"},
    {"110108", u"北京市海淀区"},
    {"120101", u"天津市和平区"},
    {"130100", u"河北省石家庄市"},
    {"130102", u"河北省石家庄市长安区"},
    {"310101", u"上海市黄浦区"},
    {"310104", u"上海市徐汇区"},
    {"310115", u"上海市浦东新区"},
    {"320100", u"江苏省南京市"},
    {"320102", u"江苏省南京市玄武区"},
    {"320500", u"江苏省苏州市"},
    {"330100", u"浙江省杭州市"},
    {"330106", u"浙江省杭州市西湖区"},
    {"330200", u"浙江省宁波市"},
    {"370100", u"山东省济南市"},
    {"370200", u"山东省青岛市"},
    {"420100", u"湖北省武汉市"},
    {"420106", u"湖北省武汉市武昌区"},
    {"430100", u"湖南省长沙市"},
    {"440100", u"广东省广州市"},
    {"440106", u"广东省广州市天河区"},
    {"440300", u"广东省深圳市"},
    {"440304", u"广东省深圳市福田区"},
    {"440305", u"广东省深圳市南山区"},
    {"500103", u"重庆市渝中区"},
    {"510100", u"四川省成都市"},
    {"510104", u"四川省成都市锦江区"},
    {"610100", u"陕西省西安市"},
    {"610113", u"陕西省西安市雁塔区"},
};

QJsonObject failure(const QString &message)
{
    return QJsonObject{{QStringLiteral("RESULT"), QStringLiteral("0")}, {QStringLiteral("MESSAGE"), message}};
}

bool digitsOnly(QStringView text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// The six-digit code of an item, or the empty text when the item is no code or ID number.
QString codeOf(const QString &id)
{
    if (id.size() == 6 || id.size() == 15)
        return digitsOnly(id) ? id.left(6) : QString();
    if (id.size() == 18) {
        const QChar last = id.at(17);
        const bool lastOk = (last >= QLatin1Char('0') && last <= QLatin1Char('9')) ||
                            last == QLatin1Char('X') || last == QLatin1Char('x');
        return digitsOnly(QStringView(id).left(17)) && lastOk ? id.left(6) : QString();
    }
    return QString();
}

} // namespace

QJsonObject regionAnswer(const QString &id)
{
    const QString code = codeOf(id);
    if (code.isEmpty())
        return failure(QStringLiteral("行政区划代码格式错误"));
    for (const Region &region : Regions) {
        if (code == QLatin1String(region.code)) {
            return QJsonObject{{QStringLiteral("RESULT"), QStringLiteral("1")},
                               {QStringLiteral("areazone"), QString::fromUtf16(region.name)}};
        }
    }
    return failure(QStringLiteral("未找到该行政区划"));
}

} // namespace zelvar::standin
