// One-line and shown-part rules for text taken from service replies.
#include "lookup/ReplyText.h"

namespace zelvar {

QString oneLine(QString text)
{
    // Only writes when there is something to replace: a plain value stays shared.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r' || c == u'\n' || c == u'\0' || c == u'\u2028' || c == u'\u2029')
            text[i] = u' ';
    }
    return text;
}

QString shownPart(const QString &text)
{
    // Counted in characters, so a pair of surrogates is never cut in two.
    qsizetype units = 0;
    for (qsizetype count = 0; units < text.size(); ++count) {
        if (count == kShownCharacters)
            return text.left(units) + u'…';
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                          text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return text;
}

QString replyMessage(const QString &reply)
{
    return reply.isEmpty() ? QStringLiteral("服务器无应答，请检查网络连接") : reply;
}

} // namespace zelvar
