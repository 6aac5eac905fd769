// One-line and shown-part rules for text taken from service replies.
#include "lookup/ReplyText.h"

namespace zelvar {

namespace {

// What may start a new line for some reader, steer a terminal (ESC sequences: titles, a
// cleared screen) or turn the text around on screen.
bool breaksTheLine(char16_t c)
{
    if (c < 0x20)
        return c != u'\t';
    if (c >= 0x7F && c <= 0x9F) // DEL and C1, NEL among them
        return true;
    return c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069); // bidi embeddings, overrides, isolates
}

} // namespace

QString oneLine(QString text)
{
    // Only writes when there is something to replace: a plain value stays shared.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (breaksTheLine(text.at(i).unicode()))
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
    return reply.isEmpty() ? noReplyText() : reply;
}

QString noReplyText(ExchangeFailure failure)
{
    if (failure == ExchangeFailure::ProxyAuthenticationRequired)
        return QStringLiteral("代理服务器要求身份验证，本程序不支持");
    return QStringLiteral("服务器无应答，请检查网络连接");
}

QString noReplyText()
{
    return noReplyText(lastExchangeFailure());
}

} // namespace zelvar
