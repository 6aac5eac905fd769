// The four lookups: their table, the lookup of one item, result lines and stop rules.
#include "lookup/LookupKind.h"

#include "lookup/ReplyText.h"
#include "service/Exchange.h"

#include <QtGlobal>
#include <algorithm>

namespace zelvar {

namespace {

// A value as it goes into a line: one line of text, whatever the service put into it.
QString field(const Dictionary &reply, const char16_t *key)
{
    return oneLine(reply.Item(QString::fromUtf16(key)).toText());
}

// A card run only goes past the service's own card-validation answers.
bool stopsUnlessCardCheck(const QString &reason)
{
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
bool stopsOnAccount(const QString &reason)
{
    return reason == QStringLiteral("当前用户剩余查询次数为0") || reason == QStringLiteral("错误的用户");
}

constexpr LineField kCardFields[] = {
    {u"-", u"bankname", u"发卡行"},
    {u"-", u"cardtype", u"卡类型"},
    {u"-", u"province", u"省份"},
    {u"-", u"city", u"城市"},
    {u"-Luhn校验:", u"LUHN", u"Luhn校验"},
    {u"-转账开户行:", u"khh", u"转账开户行"},
    {u"-转账联行号(现代支付行号):", u"lhh", u"转账联行号"},
};
constexpr LineField kMobileFields[] = {
    {u"-", u"ISP", u"运营商"},
    {u"-", u"Province", u"省份"},
    {u"-", u"City", u"城市"},
};
constexpr LineField kRegionFields[] = {
    {u"-", u"areazone", u"行政区划或失败原因"},
};
constexpr LineField kIpFields[] = {
    {u"-", u"Isp", u"运营商"},
    {u"-", u"Province", u"省份"},
    {u"-", u"City", u"城市"},
    {u"-", u"Area", u"区域"},
};

// One row per kind, in the order of LookupKind; the array's size follows the rows.
constexpr LookupKindInfo kKinds[] = {
    {LookupKind::card,
     "Option1",
     u"银行卡归属地",
     "/pcbatch/query_bank.php",
     "card=",
     "card",
     "card",
     {16, 19, false, true},
     u"卡号",
     kCardFields,
     u"-",
     u"失败原因",
     stopsUnlessCardCheck},
    {LookupKind::mob,
     "Option2",
     u"手机归属地",
     "/pcbatch/query_mob.php",
     "mob=",
     "mob",
     "mob",
     {11, 11, false, true},
     u"手机号",
     kMobileFields,
     u"-",
     u"失败原因",
     stopsOnAccount},
    {LookupKind::uid,
     "Option4",
     u"身份证行政区划",
     "/pcbatch/query_uid.php",
     "id=",
     "sfz",
     "uid",
     {6, 6, false, true},
     u"区划代码",
     kRegionFields,
     u"-",
     nullptr,
     stopsOnAccount},
    {LookupKind::ip,
     "Option3",
     u"IP归属地",
     "/pcbatch/query_ip.php",
     "ip=",
     "ip",
     "ip",
     {0, 0, true, false},
     u"IP地址",
     kIpFields,
     u" - ",
     u"失败原因",
     stopsOnAccount},
};

constexpr bool rowsInEnumOrder()
{
    for (std::size_t i = 0; i < std::size(kKinds); ++i) {
        if (static_cast<std::size_t>(kKinds[i].kind) != i)
            return false;
    }
    return true;
}
static_assert(rowsInEnumOrder(), "the rows of kKinds follow the order of LookupKind");
// Otherwise the import's guess would depend on the order of the rows.
static_assert(!anyShapesOverlap(kKinds), "two rows of kKinds have shapes that can take the same item");

bool hasLength(const KindShape &shape, qsizetype characters)
{
    return shape.maxCharacters > 0 && characters >= shape.minCharacters && characters <= shape.maxCharacters;
}

const LookupKindInfo *kindByLength(qsizetype characters, std::span<const LookupKindInfo> rows)
{
    for (const LookupKindInfo &info : rows) {
        if (hasLength(info.shape, characters))
            return &info;
    }
    return nullptr;
}

const LookupKindInfo *kindByDot(QStringView item, std::span<const LookupKindInfo> rows)
{
    if (!item.contains(u'.'))
        return nullptr;
    for (const LookupKindInfo &info : rows) {
        if (info.shape.dotted)
            return &info;
    }
    return nullptr;
}

} // namespace

std::span<const LookupKindInfo> allKinds()
{
    return kKinds;
}

std::vector<const LookupKindInfo *> kindsInWindowOrder()
{
    std::vector<const LookupKindInfo *> kinds;
    for (const LookupKindInfo &info : kKinds)
        kinds.push_back(&info);
    std::sort(kinds.begin(), kinds.end(), [](const LookupKindInfo *a, const LookupKindInfo *b) {
        return QByteArrayView(a->optionName) < QByteArrayView(b->optionName);
    });
    return kinds;
}

const LookupKindInfo &kindInfo(LookupKind kind)
{
    const auto index = static_cast<std::size_t>(kind);
    if (index >= std::size(kKinds))
        qFatal("kindInfo: no row for lookup kind %zu", index);
    return kKinds[index];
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

const LookupKindInfo *kindByRecordName(QByteArrayView recordName)
{
    for (const LookupKindInfo &info : kKinds) {
        if (recordName == QByteArrayView(info.recordName))
            return &info;
    }
    return nullptr;
}

qsizetype characterCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

const LookupKindInfo *kindBySingleQueryShape(QStringView item)
{
    return kindBySingleQueryShape(item, kKinds);
}

const LookupKindInfo *kindBySingleQueryShape(QStringView item, std::span<const LookupKindInfo> rows)
{
    const LookupKindInfo *byLength = kindByLength(characterCount(item), rows);
    if (byLength && (byLength->shape.lengthBeatsDot || !item.contains(u'.')))
        return byLength;
    return kindByDot(item, rows);
}

const LookupKindInfo *kindByImportShape(QStringView item)
{
    if (const LookupKindInfo *info = kindByDot(item, kKinds))
        return info;
    return kindByLength(characterCount(item), kKinds);
}

const Dictionary &LookupReply::object() const
{
    static const Dictionary empty;
    return json.dictionary ? *json.dictionary : empty;
}

namespace {

LookupReply readReply(QString text)
{
    LookupReply reply;
    reply.text = std::move(text);
    reply.answeredAt = lastReplyAt();
    reply.failure = lastExchangeFailure();
    reply.json = ParseJson(reply.text);
    return reply;
}

} // namespace

LookupReply lookupItem(LookupKind kind, const QString &item)
{
    const LookupKindInfo &info = kindInfo(kind);
    // The item goes out exactly as the caller has it: no trimming, no other field.
    const QString body = QLatin1String(info.bodyKey) + FormEncode(item);
    return readReply(PostBody(serviceUrl(QLatin1String(info.endpointPath)), body, QStringLiteral("utf-8")));
}

std::optional<LookupReply> finishAwaitedLookup()
{
    std::optional<QString> text = finishAwaitedExchange(QStringLiteral("utf-8"));
    if (!text)
        return std::nullopt;
    return readReply(std::move(*text));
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
    QString line = item;
    for (const LineField &f : kindInfo(kind).fields) {
        line += QStringView(f.separator);
        line += field(reply, f.replyKey);
    }
    return line;
}

QString failureLine(LookupKind kind, const QString &item, const Dictionary &reply)
{
    return item + QString::fromUtf16(kindInfo(kind).failureSeparator) + oneLine(failureReason(reply));
}

bool stopsBatch(LookupKind kind, const QString &reason)
{
    return kindInfo(kind).stopsBatch(reason);
}

} // namespace zelvar
