// The single query: one typed item, its kind guessed from its shape, the answer in one box.
#include "lookup/SingleQuery.h"

#include "lookup/LookupKind.h"
#include "lookup/ReplyText.h"
#include "service/NumericText.h"

namespace zelvar {

QString singleQueryWord(const QString &cleaned)
{
    const LookupKindInfo *kind = kindBySingleQueryShape(cleaned);
    return kind ? QString::fromLatin1(kind->classifierWord) : QString();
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

    QString withoutDots = cleaned;
    withoutDots.remove(QLatin1Char('.'));
    if (!IsNumericText(withoutDots)) {
        host.showMessage(QStringLiteral("查询内容有错,请检查后重新输入！！！"));
        return;
    }

    const LookupKindInfo *kind = kindBySingleQueryShape(cleaned);
    if (!kind)
        return;

    // The dots are kept in what is sent and shown.
    host.setRequestOut(true);
    const LookupReply reply = lookupItem(kind->kind, cleaned);
    host.setRequestOut(false);
    if (!reply.isObject()) {
        // No reply, an error page or a JSON list: say so rather than show an empty box.
        host.setResult(QStringLiteral("查询失败：") +
                       (reply.failure == ExchangeFailure::ProxyAuthenticationRequired
                            ? noReplyText(reply.failure)
                            : QStringLiteral("服务器无应答或应答无法识别")));
        return;
    }
    const Dictionary &answer = reply.object();
    if (isSuccess(answer))
        host.setResult(successLine(kind->kind, cleaned, answer));
    else
        host.setResult(oneLine(failureReason(answer)));
}

} // namespace zelvar
