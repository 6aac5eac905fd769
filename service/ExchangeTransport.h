// What the exchange asks of its transport, libcurl's. The program opens it as a module of its
// own at its first exchange (its start then loads none of libcurl's libraries); the tests and
// the Windows build link it in.
#pragma once

#include "service/Exchange.h"

namespace zelvar {

class ExchangeTransport {
public:
    // The reply's bytes after the redirects within the service's origin; none without a reply.
    virtual std::optional<QByteArray> exchange(const QString &address, const QByteArray *postBody) = 0;
    virtual void resetCookieStore() = 0;
    virtual void dropReusedHandle() = 0;
    virtual std::chrono::steady_clock::time_point lastReplyAt() const = 0;
    virtual std::optional<std::chrono::milliseconds> awaitedExchangeTimeLeft() const = 0;
    virtual std::optional<QString> finishAwaitedExchange(const QString &charset) = 0;
    virtual ExchangeFailure lastExchangeFailure() const = 0;
    virtual void resetProxyChoice() = 0;

protected:
    ~ExchangeTransport() = default;
};

// libcurl's transport (Exchange_curl.cpp), in whichever binary links it.
ExchangeTransport &curlTransport();

// The transport, linked in or opened from its module on the first call; null when the module
// cannot be opened (the reason is logged).
ExchangeTransport *exchangeTransport();
// The transport if it is there already, without opening anything: what was not opened has no
// reply, connection or choice to tell of.
ExchangeTransport *exchangeTransportIfOpen();

} // namespace zelvar
