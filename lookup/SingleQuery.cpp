// The single query: one typed item, its kind guessed from its shape, the answer in one box.
#include "lookup/SingleQuery.h"

#include "lookup/LookupKind.h"
#include "lookup/ReplyText.h"
#include "service/NumericText.h"

namespace zelvar {

namespace {

// Length in characters, so a character outside the BMP counts once.
qsizetype characterCount(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

} // namespace

QString singleQueryWord(const QString &cleaned)
{
    // Later rules override earlier ones: a dotted 11-character text is still a mobile number.
    const qsizetype n = characterCount(cleaned);
    QString word;
    if (cleaned.contains(QLatin1Char('.')))
        word = QStringLiteral("ip");
    if (n >= 16 && n <= 19)
        word = QStringLiteral("card");
    if (n == 11)
        word = QStringLiteral("mob");
    if (n == 6)
        word = QStringLiteral("sfz");
    return word;
}

void runSingleQuery(SingleQueryHost &host)
{
    const QString typed = host.input();
    if (typed.isEmpty()) {
        host.showMessage(QStringLiteral("查询内容不可以为空请重新输入"));
        return;
    }
    // Measured before cleaning: a card typed in groups of four is too long here.
    const qsizetype length = characterCount(typed);
    if (length < 6 || length > 19) {
        host.showMessage(QStringLiteral("查询内容有错请重新输入"));
        return;
    }

    QString cleaned = typed;
    cleaned.remove(QLatin1Char(' ')); // only the plain blank; tabs and other white space stay
    host.setInput(cleaned);

    const QString word = singleQueryWord(cleaned);

    QString withoutDots = cleaned;
    withoutDots.remove(QLatin1Char('.'));
    if (!IsNumericText(withoutDots)) {
        host.showMessage(QStringLiteral("查询内容有错,请检查后重新输入！！！"));
        return;
    }

    const LookupKindInfo *kind = kindByWord(word);
    if (!kind)
        return;

    // The dots are kept in what is sent and shown.
    host.setRequestOut(true);
    const LookupReply reply = lookupItem(kind->kind, cleaned);
    host.setRequestOut(false);
    if (!reply.isObject()) {
        // No reply, an error page or a JSON list: say so rather than show an empty box.
        host.setResult(QStringLiteral("查询失败：服务器无应答或应答无法识别"));
        return;
    }
    const Dictionary &answer = reply.object();
    if (isSuccess(answer))
        host.setResult(successLine(kind->kind, cleaned, answer));
    else
        host.setResult(oneLine(failureReason(answer)));
}

} // namespace zelvar
