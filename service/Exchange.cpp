// The HTTP form exchange: its settings, the texts it reads and writes, and the calls that the
// transport (ExchangeTransport.h, on libcurl) carries out.
#include "service/Exchange.h"

#include "BuildSettings.h"
#include "service/ExchangeTransport.h"
#include "service/TextEncoding.h"
#include "service/Utf8.h"

#include <QStringDecoder>

namespace zelvar {
namespace {

ExchangeSettings &currentSettings()
{
    static ExchangeSettings settings = ExchangeSettings::compiledDefaults();
    return settings;
}

// The moment a transport that could not be opened gave up, for the batch's pause.
std::chrono::steady_clock::time_point s_noTransportAt;

std::optional<QByteArray> exchange(const QString &address, const QByteArray *postBody)
{
    if (ExchangeTransport *transport = exchangeTransport())
        return transport->exchange(address, postBody);
    s_noTransportAt = std::chrono::steady_clock::now();
    return std::nullopt;
}

QString decodeReply(const std::optional<QByteArray> &bytes, const QString &charset)
{
    if (!bytes)
        return QString();
    return BytesToBstr(*bytes, charset).value_or(QString());
}

} // namespace

ExchangeSettings ExchangeSettings::compiledDefaults()
{
    ExchangeSettings s;
    s.serviceOrigin = QStringLiteral(ZELVAR_SERVICE_ORIGIN_DEFAULT);
    s.extraCaFile = QStringLiteral(ZELVAR_EXTRA_CA_FILE_DEFAULT);
    return s;
}

const ExchangeSettings &exchangeSettings()
{
    return currentSettings();
}

void setExchangeSettings(const ExchangeSettings &settings)
{
    currentSettings() = settings;
}

void resetCookieStore()
{
    if (ExchangeTransport *transport = exchangeTransportIfOpen())
        transport->resetCookieStore();
}

void dropReusedHandle()
{
    if (ExchangeTransport *transport = exchangeTransportIfOpen())
        transport->dropReusedHandle();
}

std::chrono::steady_clock::time_point lastReplyAt()
{
    if (ExchangeTransport *transport = exchangeTransportIfOpen())
        return std::max(transport->lastReplyAt(), s_noTransportAt);
    return s_noTransportAt;
}

std::optional<std::chrono::milliseconds> awaitedExchangeTimeLeft()
{
    if (ExchangeTransport *transport = exchangeTransportIfOpen())
        return transport->awaitedExchangeTimeLeft();
    return std::nullopt;
}

std::optional<QString> finishAwaitedExchange(const QString &charset)
{
    if (ExchangeTransport *transport = exchangeTransportIfOpen())
        return transport->finishAwaitedExchange(charset);
    return std::nullopt;
}

ExchangeFailure lastExchangeFailure()
{
    // A transport that could not be opened gave no reply.
    if (ExchangeTransport *transport = exchangeTransportIfOpen())
        return transport->lastExchangeFailure();
    return s_noTransportAt == std::chrono::steady_clock::time_point{} ? ExchangeFailure::None
                                                                      : ExchangeFailure::NoReply;
}

void resetProxyChoice()
{
    if (ExchangeTransport *transport = exchangeTransportIfOpen())
        transport->resetProxyChoice();
}

QString serviceUrl(const QString &path)
{
    return currentSettings().serviceOrigin + path;
}

QString GetBody(const QString &address, const QString &charset)
{
    return decodeReply(exchange(address, nullptr), charset);
}

QString PostBody(const QString &address, const QString &formBody, const QString &charset)
{
    const QByteArray body = formBody.toUtf8();
    return decodeReply(exchange(address, &body), charset);
}

std::optional<QString> BytesToBstr(const QByteArray &bytes, const QString &charset)
{
    if (bytes.isEmpty())
        return std::nullopt; // nothing to read: the reply had no body
    // Replies are valid UTF-8 nearly always: that is decoded in one quick pass, and only text
    // with something ill-formed in it goes through the general decoder.
    if (charset.compare(u"utf-8", Qt::CaseInsensitive) == 0) {
        if (std::optional<QString> text = decodeValidUtf8(bytes))
            return text;
    }
    QStringDecoder decoder(charset.toLatin1().constData()); // drops a leading BOM
    if (!decoder.isValid()) {
        // A set Qt does not know by name (Qt for Windows has no ICU): the system's own
        // converter, which gives nothing for bytes that are not valid in it.
        return decodeText(bytes, charset.toLatin1());
    }
    QString text = decoder.decode(bytes); // invalid sequences become U+FFFD
    return text;
}

QString FormEncode(const QString &value)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = value.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '*' ||
            b == '-' || b == '.' || b == '_') {
            out += QChar(b);
        } else if (b == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0xF]);
        }
    }
    return out;
}

} // namespace zelvar
