// The HTTP form exchange with the service: GetBody, PostBody, BytesToBstr, FormEncode.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

namespace zelvar {

// Where and how the exchange talks. Defaults come from the compiled settings; tests hand
// their own (their stand-in's origin and CA, a short time-out).
struct ExchangeSettings {
    QString serviceOrigin; // "https://host[:port]", no trailing slash
    QString extraCaFile;   // one extra PEM CA file trusted besides the system store; may be empty
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 60000;

    static ExchangeSettings compiledDefaults();
};

// The settings every exchange of this run uses.
const ExchangeSettings &exchangeSettings();
void setExchangeSettings(const ExchangeSettings &settings);

// Drops every cookie (and kept connection) of the run; tests start each case clean with it.
void resetCookieStore();

// Drops the easy handle the exchanges reuse, so the next exchange starts on a new one; the
// cookie store and kept connections stay. A sign-in starts so, with nothing of the handle's
// earlier exchanges.
void dropReusedHandle();

// When the reply of the last GetBody or PostBody was in: the moment its transfer ended, before
// it was logged, decoded or read (or when the exchange gave up, if it had no reply). A batch's
// pause counts from it.
std::chrono::steady_clock::time_point lastReplyAt();

// How long the exchange awaited right now may take at most (what is left of its time-out); none
// when no exchange is awaited.
std::optional<std::chrono::milliseconds> awaitedExchangeTimeLeft();

// For a program being ended from under its event loop (BeforeExit.h): runs the transfer of the
// exchange awaited right now to its end on its sockets alone, without the event loop, and gives
// its reply text as GetBody or PostBody would have, the empty text when it had none. None when
// no exchange is awaited.
std::optional<QString> finishAwaitedExchange(const QString &charset);

// Why the last GetBody or PostBody had no reply, where the user can be told more than that.
enum class ExchangeFailure {
    None,                        // a reply came (whatever its status)
    NoReply,                     // no reply: no connection, a time-out, a TLS failure, ...
    ProxyAuthenticationRequired, // the proxy wants a credential, which the exchange never gives
};
ExchangeFailure lastExchangeFailure();

// The proxy is chosen once per run (the environment's, else the system's; ProxyChoice.h) and
// again after a failure to connect. Tests that change the environment or the system's
// settings start a new choice with this.
void resetProxyChoice();

// ServiceOrigin + path.
QString serviceUrl(const QString &path);

// GET the address; the decoded body whatever the status, the empty text when there is none.
QString GetBody(const QString &address, const QString &charset);
// POST a form body to the address; same result rules as GetBody.
QString PostBody(const QString &address, const QString &formBody, const QString &charset);
// The bytes read as text in the named charset; no value when they cannot be read.
std::optional<QString> BytesToBstr(const QByteArray &bytes, const QString &charset);
// application/x-www-form-urlencoded serialisation of one value.
QString FormEncode(const QString &value);

} // namespace zelvar
