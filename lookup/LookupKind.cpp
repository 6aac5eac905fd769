// The four lookups: their table, the lookup of one item, result lines and stop rules.
#include "lookup/LookupKind.h"

#include "lookup/ReplyText.h"
#include "service/Exchange.h"

#include <array>

namespace zelvar {

namespace {

// Option button, endpoint, body key and classifier word of every kind, in one place.
const std::array<LookupKindInfo, 4> kKinds{{
    {LookupKind::card, "Option1", u"银行卡归属地", "/pcbatch/query_bank.php", "card=", "card"},
    {LookupKind::mob, "Option2", u"手机归属地", "/pcbatch/query_mob.php", "mob=", "mob"},
    {LookupKind::uid, "Option4", u"身份证行政区划", "/pcbatch/query_uid.php", "id=", "sfz"},
    {LookupKind::ip, "Option3", u"IP归属地", "/pcbatch/query_ip.php", "ip=", "ip"},
}};

// A value as it goes into a line: one line of text, whatever the service put into it.
QString field(const Dictionary &reply, const char16_t *key)
{
    return oneLine(reply.Item(QString::fromUtf16(key)).toText());
}

} // namespace

std::span<const LookupKindInfo> allKinds()
{
    return kKinds;
}

const LookupKindInfo &kindInfo(LookupKind kind)
{
    for (const LookupKindInfo &info : kKinds) {
        if (info.kind == kind)
            return info;
    }
    return kKinds.front(); // unreachable: every enumerator has a row
}

const LookupKindInfo *kindByWord(const QString &classifierWord)
{
    for (const LookupKindInfo &info : kKinds) {
        if (classifierWord == QLatin1String(info.classifierWord))
            return &info;
    }
    return nullptr;
}

const LookupKindInfo *kindByOptionName(const QString &optionName)
{
    for (const LookupKindInfo &info : kKinds) {
        if (optionName == QLatin1String(info.optionName))
            return &info;
    }
    return nullptr;
}

const Dictionary &LookupReply::object() const
{
    static const Dictionary empty;
    return json.dictionary ? *json.dictionary : empty;
}

LookupReply lookupItem(LookupKind kind, const QString &item)
{
    const LookupKindInfo &info = kindInfo(kind);
    // The item goes out exactly as the caller has it: no trimming, no other field.
    const QString body = QLatin1String(info.bodyKey) + FormEncode(item);
    LookupReply reply;
    reply.text = PostBody(serviceUrl(QLatin1String(info.endpointPath)), body, QStringLiteral("utf-8"));
    reply.json = ParseJson(reply.text);
    return reply;
}

bool isSuccess(const Dictionary &reply)
{
    // As text, so both the string "1" and the number 1 count.
    return reply.Item(QStringLiteral("RESULT")).toText() == QLatin1String("1");
}

QString failureReason(const Dictionary &reply)
{
    return reply.Item(QStringLiteral("MESSAGE")).toText();
}

QString successLine(LookupKind kind, const QString &item, const Dictionary &reply)
{
    const QString dash = QStringLiteral("-");
    switch (kind) {
    case LookupKind::card:
        return item + dash + field(reply, u"bankname") + dash + field(reply, u"cardtype") + dash
            + field(reply, u"province") + dash + field(reply, u"city") + QStringLiteral("-Luhn校验:")
            + field(reply, u"LUHN") + QStringLiteral("-转账开户行:") + field(reply, u"khh")
            + QStringLiteral("-转账联行号(现代支付行号):") + field(reply, u"lhh");
    case LookupKind::mob:
        return item + dash + field(reply, u"ISP") + dash + field(reply, u"Province") + dash
            + field(reply, u"City");
    case LookupKind::uid:
        return item + dash + field(reply, u"areazone");
    case LookupKind::ip:
        return item + dash + field(reply, u"Isp") + dash + field(reply, u"Province") + dash
            + field(reply, u"City") + dash + field(reply, u"Area");
    }
    return item;
}

QString failureLine(LookupKind kind, const QString &item, const Dictionary &reply)
{
    const QString separator = kind == LookupKind::ip ? QStringLiteral(" - ") : QStringLiteral("-");
    return item + separator + oneLine(failureReason(reply));
}

bool stopsBatch(LookupKind kind, const QString &reason)
{
    if (kind == LookupKind::card) {
        // A card run only goes past the service's own card-validation answers.
        static const QString goesOn[] = {
            QStringLiteral("银行卡识别失败"),
            QStringLiteral("输入的卡号长度在12-19位"),
            QStringLiteral("卡号只能为数字"),
        };
        for (const QString &text : goesOn) {
            if (reason == text)
                return false;
        }
        return true;
    }
    // The other runs stop only when the account itself cannot go on.
    return reason == QStringLiteral("当前用户剩余查询次数为0") || reason == QStringLiteral("错误的用户");
}

} // namespace zelvar
