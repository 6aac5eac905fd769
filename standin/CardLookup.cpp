// Issuer table and checks of the stand-in's bank-card lookup.
#include "standin/CardLookup.h"

#include <iterator>

namespace zelvar::standin {
namespace {

// Answers a card number with a JSON object built from a fixed issuer table. cardAnswer checks
// length, then digits, then looks for an issuer, and the first step that fails decides the
// message. The Luhn verdict is worked out last and only reported: a card of a known issuer that
// fails it still gets RESULT "1".
struct Issuer {
    const char16_t *prefix;
    const char16_t *bank;
    const char16_t *type;
    const char16_t *province;
    const char16_t *city;
    const char16_t *transferBank; // "khh"
    const char16_t *clearingNo;   // "lhh", 12 digits
};

// Longest prefix wins: the ten-digit rows name the issuing branch inside a bank's range.
constexpr Issuer kIssuers[] = {
    {u"6222020200", u"中国工商银行", u"借记卡", u"北京", u"北京", u"中国工商银行北京分行营业部",
     u"102100099996"},
    {u"6222021001", u"中国工商银行", u"借记卡", u"上海", u"上海", u"中国工商银行上海市分行营业部",
     u"102290002916"},
    {u"6222024000", u"中国工商银行", u"借记卡", u"广东", u"深圳", u"中国工商银行深圳市分行营业部",
     u"102584002170"},
    {u"622202", u"中国工商银行", u"借记卡", u"北京", u"北京", u"中国工商银行北京分行营业部", u"102100099996"},
    {u"625330", u"中国工商银行", u"贷记卡", u"北京", u"北京", u"中国工商银行北京分行营业部", u"102100099996"},
    {u"622848", u"中国农业银行", u"借记卡", u"浙江", u"杭州", u"中国农业银行杭州分行营业部", u"103331000010"},
    {u"622836", u"中国农业银行", u"贷记卡", u"浙江", u"杭州", u"中国农业银行杭州分行营业部", u"103331000010"},
    {u"621661", u"中国银行", u"借记卡", u"广东", u"广州", u"中国银行广东省分行营业部", u"104581000018"},
    {u"625907", u"中国银行", u"贷记卡", u"广东", u"广州", u"中国银行广东省分行营业部", u"104581000018"},
    {u"621700", u"中国建设银行", u"借记卡", u"北京", u"北京", u"中国建设银行北京市分行营业部",
     u"105100000017"},
    {u"436742", u"中国建设银行", u"贷记卡", u"广东", u"深圳", u"中国建设银行深圳市分行营业部",
     u"105584000005"},
    {u"622262", u"交通银行", u"借记卡", u"上海", u"上海", u"交通银行上海市分行营业部", u"301290000007"},
    {u"622588", u"招商银行", u"借记卡", u"广东", u"深圳", u"招商银行深圳分行营业部", u"308584000013"},
    {u"622575", u"招商银行", u"贷记卡", u"广东", u"深圳", u"招商银行深圳分行营业部", u"308584000013"},
    {u"621799", u"中国邮政储蓄银行", u"借记卡", u"北京", u"北京", u"中国邮政储蓄银行北京分行营业部",
     u"403100000004"},
};

const Issuer *findIssuer(const QString &card)
{
    // A card starting 6222020200 matches both the "622202" row and the ten-digit row; the longer
    // one wins wherever it stands in the table. Between equal lengths the earlier row stays,
    // because the comparison is strict.
    const Issuer *best = nullptr;
    qsizetype bestLength = 0;
    for (const Issuer &issuer : kIssuers) {
        const QString prefix = QString::fromUtf16(issuer.prefix);
        if (prefix.size() > bestLength && card.startsWith(prefix)) {
            best = &issuer;
            bestLength = prefix.size();
        }
    }
    return best;
}

QJsonObject failure(const QString &message)
{
    // RESULT is a string here, "0" or "1", whereas the IP lookup sends it as a number.
    return QJsonObject{{QStringLiteral("RESULT"), QStringLiteral("0")}, {QStringLiteral("MESSAGE"), message}};
}

bool allDigits(const QString &text)
{
    // Only ASCII digits pass, which the subtraction of u'0' in luhnValid relies on. Empty text
    // passes too, so callers must rule it out themselves.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

bool luhnValid(const QString &digits)
{
    if (digits.isEmpty() || !allDigits(digits))
        return false;
    // For "59" the 9 counts as it is, the 5 doubles to 10 and becomes 1, and the sum 10 is valid.
    int sum = 0;
    bool twice = false; // every second digit from the right is doubled
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        int d = digits.at(i).unicode() - u'0';
        if (twice) {
            d *= 2;
            // Taking 9 off a two-digit product equals adding its digits: 7 doubles to 14, which
            // gives 5, as 1 + 4 does.
            if (d > 9)
                d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

QJsonObject cardAnswer(const QString &card)
{
    // Length comes before content, so a short text with letters gets the length message. Both 12
    // and 19 are accepted.
    if (card.size() < 12 || card.size() > 19)
        return failure(QStringLiteral("输入的卡号长度在12-19位"));
    if (!allDigits(card))
        return failure(QStringLiteral("卡号只能为数字"));
    const Issuer *issuer = findIssuer(card);
    if (!issuer)
        return failure(QStringLiteral("银行卡识别失败"));
    return QJsonObject{
        {QStringLiteral("RESULT"), QStringLiteral("1")},
        {QStringLiteral("bankname"), QString::fromUtf16(issuer->bank)},
        {QStringLiteral("cardtype"), QString::fromUtf16(issuer->type)},
        {QStringLiteral("province"), QString::fromUtf16(issuer->province)},
        {QStringLiteral("city"), QString::fromUtf16(issuer->city)},
        {QStringLiteral("LUHN"), QString::fromUtf16(luhnValid(card) ? LuhnPassed : LuhnFailed)},
        {QStringLiteral("khh"), QString::fromUtf16(issuer->transferBank)},
        {QStringLiteral("lhh"), QString::fromUtf16(issuer->clearingNo)},
    };
}

} // namespace zelvar::standin
