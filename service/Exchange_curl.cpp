// The HTTP form exchange on libcurl: one easy handle reused, one share for the run.
//
// How the caller waits. GetBody and PostBody return the reply, but while it is awaited the
// calling thread runs a local event loop with user input held back, so the window paints and
// can be closed and no handler runs nested inside a request. The transfer is driven by one
// libcurl multi handle kept for the run on the calling thread: a QSocketNotifier per socket
// that libcurl asks us to watch and one single-shot QTimer for libcurl's own timer feed
// curl_multi_socket_action. The thread sleeps in the event loop while nothing arrives.
// The first 10 ms of a wait are slept on the transfer's own sockets instead (SocketWait.h):
// a near service has answered by then, and the window's queued work (its repaint) then runs
// after the reply, in the pause, rather than ahead of it. 10 ms without events is not seen.
//
// Why this and not a worker thread: the multi handle keeps everything on one thread, so there
// is no hand-off of the request and the reply between threads, no lock and no second event
// loop, and the code is a little smaller. Keeping the multi handle for the run also spares
// every exchange the internal multi handle that curl_easy_perform builds for each new easy
// handle. The easy handle is kept too and reset for each exchange (KeptHandle); cookies, DNS,
// TLS sessions and connections live in the one share.
//
// When the local loop ends before the transfer (the application is quitting), the transfer
// is dropped and the exchange gives the empty text.
#include "service/ExchangeTransport.h"

#include "service/DiagnosticLog.h"
#include "service/ProxyChoice.h"
#include "service/RedirectRule.h"
#include "service/SocketWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QList>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <curl/curl.h>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelvar {
namespace {

// A reply larger than this is no answer of the service (a lookup answer is a few hundred
// bytes); the exchange gives it up as "no reply", so no reply can take more than a few
// megabytes on its way to a result line.
constexpr qsizetype kMaxReplyBytes = 1024 * 1024;

// The run's cookie store, DNS cache, TLS sessions and kept-alive connections.
class SharedState {
public:
    SharedState()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        create();
    }
    ~SharedState() { curl_share_cleanup(m_share); }

    CURLSH *handle() const { return m_share; }

    void reset()
    {
        curl_share_cleanup(m_share);
        create();
    }

private:
    void create()
    {
        m_share = curl_share_init();
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }

    CURLSH *m_share = nullptr;
};

SharedState &shared()
{
    static SharedState state;
    return state;
}

// The easy handle the exchanges reuse, one after another. Each exchange takes it reset to
// libcurl's defaults (curl_easy_reset) and sets every option again, so it starts as on a new
// handle whatever the one before did or how it ended (a time-out, a transfer cut short, a
// reply over the cap): options, method, body, headers and the last reply's status and address
// all go; what stays is what a new handle finds too, in the share. Reusing it spares each
// exchange the handle's set-up and clean-up.
//
// An exchange started while another is awaited (from a timer handler) gets a handle of its
// own, cleaned up at its end. Like the multi handle, it is used on the one thread that makes
// the exchanges.
class KeptHandle {
public:
    KeptHandle() { shared(); } // made first, so the share outlives the handle attached to it
    ~KeptHandle() { curl_easy_cleanup(m_curl); }
    KeptHandle(const KeptHandle &) = delete;
    KeptHandle &operator=(const KeptHandle &) = delete;

    // The handle for one exchange, with no option set; null when libcurl cannot make one.
    CURL *take()
    {
        if (m_inUse)
            return curl_easy_init();
        if (m_curl) {
            // curl_easy_reset does not empty the list of cookie files: 7.88 (Debian 12) loses
            // it, a leak on every exchange, and 8.x keeps it, so it would grow by one entry with
            // every exchange, each entry read again at every transfer. It is emptied first; the
            // cookies themselves are the share's.
            curl_easy_setopt(m_curl, CURLOPT_COOKIEFILE, nullptr);
            curl_easy_reset(m_curl);
        } else {
            m_curl = curl_easy_init();
        }
        m_inUse = m_curl != nullptr;
        return m_curl;
    }

    void giveBack(CURL *curl)
    {
        if (curl == m_curl)
            m_inUse = false;
        else
            curl_easy_cleanup(curl); // a nested exchange's own, or one dropped while in use
    }

    // The next exchange starts on a new handle. One in use is let go and cleaned up when its
    // exchange gives it back.
    void drop()
    {
        if (!m_inUse)
            curl_easy_cleanup(m_curl);
        m_curl = nullptr;
        m_inUse = false;
    }

private:
    CURL *m_curl = nullptr;
    bool m_inUse = false;
};

KeptHandle &keptHandle()
{
    static KeptHandle kept;
    return kept;
}

// The run's multi handle with the sockets and the timer that libcurl asks the event loop to
// watch. Transfers go through it one at a time, unless a timer handler starts one while another
// is awaited; each waits in a local loop of its own.
class Transfers {
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kDirectWait{10};

public:
    Transfers()
    {
        shared(); // curl_global_init before the first multi handle
        m_multi = curl_multi_init();
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, onSocket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, onTimer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { onTimerFired(); });
    }
    ~Transfers()
    {
        m_sockets.clear();
        curl_multi_cleanup(m_multi);
    }
    Transfers(const Transfers &) = delete;
    Transfers &operator=(const Transfers &) = delete;

    // Runs the transfer to its end while the thread's events go on, user input held back. No
    // value when the wait was cut short because the application is quitting. endedAt is when
    // libcurl told the transfer's end, which may be well before this returns (an exchange
    // nested in the wait holds it up).
    std::optional<CURLcode> perform(CURL *easy, Clock::time_point &endedAt)
    {
        Pending pending;
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &pending);
        if (curl_multi_add_handle(m_multi, easy) != CURLM_OK)
            return std::nullopt;
        Pending *const outer = m_awaited;
        m_awaited = &pending;
        act(CURL_SOCKET_TIMEOUT, 0); // start now rather than one pass of the loop later
        awaitDirectly(pending, Clock::now() + kDirectWait);
        if (!pending.done)
            awaitInEventLoop(pending);
        m_awaited = outer;
        curl_multi_remove_handle(m_multi, easy);
        if (!pending.done) {
            endedAt = Clock::now();
            return std::nullopt;
        }
        endedAt = pending.endedAt;
        return pending.result;
    }

    // The transfer awaited right now, run to its end on its own sockets, without the event
    // loop, but no later than until. False when none is awaited or it did not end.
    bool finishAwaited(Clock::time_point until)
    {
        if (!m_awaited)
            return false;
        awaitDirectly(*m_awaited, until);
        return m_awaited->done;
    }

    // The result of the transfer awaited right now, once finishAwaited said it ended.
    CURLcode awaitedResult() const { return m_awaited ? m_awaited->result : CURLE_FAILED_INIT; }

private:
    struct Pending {
        bool done = false;
        CURLcode result = CURLE_OK;
        Clock::time_point endedAt;
        QEventLoop *loop = nullptr;
    };

    // What libcurl wants to hear of one socket, and its notifiers once an event loop waits
    // on it, kept by descriptor and reused when libcurl watches it again.
    struct Watch {
        int wanted = CURL_POLL_NONE;
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    static bool wantsIn(int wanted) { return wanted == CURL_POLL_IN || wanted == CURL_POLL_INOUT; }
    static bool wantsOut(int wanted) { return wanted == CURL_POLL_OUT || wanted == CURL_POLL_INOUT; }

    // A near service answers within a few milliseconds. For that long the sockets are waited
    // on directly, without a turn of the event loop, so the work the window has queued (a
    // repaint) waits for the reply instead of delaying it; a window that waits this long for
    // its events is not seen to. Then the event loop takes over. A program being ended from
    // under its event loop waits so for the whole rest of a transfer.
    void awaitDirectly(const Pending &pending, Clock::time_point until)
    {
        std::vector<SocketWatch> sockets;
        while (!pending.done) {
            const Clock::time_point now = Clock::now();
            if (now >= until)
                return;
            if (m_curlDue && *m_curlDue <= now) {
                m_curlDue.reset();
                act(CURL_SOCKET_TIMEOUT, 0);
                continue;
            }
            const Clock::time_point wake = m_curlDue ? std::min(until, *m_curlDue) : until;
            sockets.clear();
            for (const auto &[socket, watch] : m_sockets) {
                if (wantsIn(watch.wanted) || wantsOut(watch.wanted))
                    sockets.push_back({socket, wantsIn(watch.wanted), wantsOut(watch.wanted)});
            }
            const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
            if (!waitForSockets(sockets, int(waitMs)))
                continue;
            for (const SocketWatch &ready : sockets) {
                if (ready.ready)
                    act(ready.socket, ready.ready);
            }
        }
    }

    // The rest of the wait: notifiers and the timer feed libcurl while window events go on.
    void awaitInEventLoop(Pending &pending)
    {
        QEventLoop loop;
        pending.loop = &loop;
        if (m_loopDepth++ == 0) {
            for (auto &[socket, watch] : m_sockets)
                applyWatch(socket, watch);
            armTimer();
        }
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (--m_loopDepth == 0) {
            for (auto &[socket, watch] : m_sockets)
                applyWatch(socket, watch, false);
            m_timer.stop();
        }
        pending.loop = nullptr;
    }

    void act(curl_socket_t socket, int events)
    {
        int running = 0;
        curl_multi_socket_action(m_multi, socket, events, &running);
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Pending *pending = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &pending);
            pending->result = message->data.result;
            pending->endedAt = Clock::now();
            pending->done = true;
            if (pending->loop)
                pending->loop->quit();
        }
    }

    // Switches the socket's notifiers to what libcurl wants, or off. A notifier is only ever
    // switched off, never deleted: this may run inside its own activated signal.
    void applyWatch(curl_socket_t socket, Watch &watch, bool on = true)
    {
        const bool in = on && wantsIn(watch.wanted);
        const bool out = on && wantsOut(watch.wanted);
        if (in || watch.read)
            notifier(socket, watch.read, QSocketNotifier::Read)->setEnabled(in);
        if (out || watch.write)
            notifier(socket, watch.write, QSocketNotifier::Write)->setEnabled(out);
    }

    QSocketNotifier *notifier(curl_socket_t socket, std::unique_ptr<QSocketNotifier> &slot,
                              QSocketNotifier::Type type)
    {
        if (!slot) {
            slot = std::make_unique<QSocketNotifier>(socket, type);
            slot->setEnabled(false);
            const int events = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
            QObject::connect(slot.get(), &QSocketNotifier::activated,
                             [this, socket, events] { act(socket, events); });
        }
        return slot.get();
    }

    static int onSocket(CURL *, curl_socket_t socket, int what, void *self, void *)
    {
        auto *transfers = static_cast<Transfers *>(self);
        Watch &watch = transfers->m_sockets[socket];
        watch.wanted = what == CURL_POLL_REMOVE ? CURL_POLL_NONE : what;
        if (transfers->m_loopDepth > 0)
            transfers->applyWatch(socket, watch);
        return 0;
    }

    static int onTimer(CURLM *, long timeoutMs, void *self)
    {
        auto *transfers = static_cast<Transfers *>(self);
        if (timeoutMs < 0)
            transfers->m_curlDue.reset();
        else
            transfers->m_curlDue = Clock::now() + std::chrono::milliseconds(timeoutMs);
        if (transfers->m_loopDepth > 0)
            transfers->armTimer();
        return 0;
    }

    // The QTimer for libcurl's timer while an event loop waits. libcurl moves its timer on
    // every step of a transfer; re-arming costs more than a timer that fires early and waits
    // on, so it is only brought forward.
    void armTimer()
    {
        if (!m_curlDue) {
            m_timer.stop();
            return;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_curlDue - Clock::now()).count();
        const int ms = int(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
        if (!m_timer.isActive() || m_timer.remainingTime() > ms)
            m_timer.start(ms);
    }

    void onTimerFired()
    {
        if (m_curlDue && Clock::now() < *m_curlDue) {
            armTimer(); // fired early: libcurl's timer moved on since it was armed
            return;
        }
        m_curlDue.reset(); // libcurl tells the next one, if any, while it acts
        act(CURL_SOCKET_TIMEOUT, 0);
    }

    CURLM *m_multi = nullptr;
    QTimer m_timer;
    std::optional<Clock::time_point> m_curlDue; // when libcurl's timer is due, if it is set
    std::unordered_map<curl_socket_t, Watch> m_sockets;
    int m_loopDepth = 0;          // event loops waiting on transfers, one inside another
    Pending *m_awaited = nullptr; // the innermost transfer awaited
};

// When the last exchange's reply was in, or when it gave up, and what it lacked.
std::chrono::steady_clock::time_point s_lastReplyAt;
ExchangeFailure s_lastFailure = ExchangeFailure::None;

// The proxy chosen for an origin: asked once per run, and again after a failure to connect
// (the settings may have changed, or the network with them).
struct KeptProxyChoice {
    QString origin;
    ProxyChoice choice;
    bool known = false;
};
KeptProxyChoice s_proxy;

ProxyChoice proxyFor(const QUrl &address)
{
    const QString origin =
        address.scheme() + QLatin1String("://") + address.host() + u':' + QString::number(address.port(443));
    if (!s_proxy.known || s_proxy.origin != origin) {
        s_proxy.choice = chooseProxy(address);
        s_proxy.origin = origin;
        s_proxy.known = true;
        qCInfo(exchangeLog).noquote().nospace() << "proxy chosen: " << proxyHostAndPort(s_proxy.choice.proxy)
                                                << " (" << proxySourceName(s_proxy.choice.source) << ")";
    }
    return s_proxy.choice;
}

// Only the chosen proxy, or none: libcurl reads no proxy variable of its own. HTTPS goes
// through a tunnel (CONNECT), so the proxy sees the service's name and port, never a request
// or its body, and it is never given a credential.
void setProxy(CURL *curl, const ProxyChoice &proxy)
{
    const QByteArray url = proxy.proxy.toUtf8();
    curl_easy_setopt(curl, CURLOPT_PROXY, url.constData()); // "" is a direct connection
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");            // the choice made the bypass already
    if (url.isEmpty())
        return;
    curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, long(CURLAUTH_NONE));
}

// A failure that may come of the proxy chosen (or of none where one is needed now).
bool failedToConnect(CURLcode rc, long connectCode)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PROXY:
        return true;
    default:
        return connectCode != 0 && (connectCode < 200 || connectCode > 299); // the tunnel refused
    }
}

// The exchange whose transfer is awaited right now (the innermost, when one is nested in
// another's wait): what finishing it without the event loop needs of its frame.
struct AwaitedExchange {
    CURL *curl = nullptr;
    const QByteArray *body = nullptr;
    std::chrono::steady_clock::time_point deadline; // its time-out
};
AwaitedExchange *s_awaited = nullptr;

// Made on the thread of the first exchange, which is the GUI thread; ends with the
// application object, whose event dispatcher its notifiers and timer belong to.
Transfers *g_transfers = nullptr;

Transfers &transfers()
{
    if (!g_transfers) {
        g_transfers = new Transfers;
        qAddPostRoutine([] {
            delete g_transfers;
            g_transfers = nullptr;
        });
    }
    return *g_transfers;
}

size_t collectBody(char *data, size_t size, size_t count, void *userdata)
{
    auto *body = static_cast<QByteArray *>(userdata);
    const size_t n = size * count;
    if (body->size() + qsizetype(n) > kMaxReplyBytes)
        return 0; // makes libcurl end the transfer with an error
    body->append(data, qsizetype(n));
    return n;
}

// Fails closed on a reply libcurl could not give a status to: its Location is never judged,
// so the exchange ends there rather than guess what the reply meant.
size_t watchHeader(char *data, size_t size, size_t count, void *userdata)
{
    auto *curl = static_cast<CURL *>(userdata);
    const size_t n = size * count;
    const QByteArray line = QByteArray::fromRawData(data, qsizetype(n));
    const qsizetype colon = line.indexOf(':');
    if (colon < 0 || line.left(colon).trimmed().compare("location", Qt::CaseInsensitive) != 0)
        return n;
    long status = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 100 || status > 599)
        return 0; // makes libcurl end the transfer with an error
    return n;
}

struct HeaderList {
    curl_slist *list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const char *line) { list = curl_slist_append(list, line); }
};

// What one hop asks for: the address, and the body when it is a POST.
struct Hop {
    QByteArray url;
    const QByteArray *postBody = nullptr;
};

void setHop(CURL *curl, const Hop &hop, HeaderList &headers)
{
    curl_easy_setopt(curl, CURLOPT_URL, hop.url.constData());
    if (hop.postBody) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, hop.postBody->constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(hop.postBody->size()));
        // libcurl sets Content-Length from the body size itself.
        headers.add("CONTENT-TYPE: application/x-www-form-urlencoded");
        headers.add("Expect:");
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        headers.add("If-Modified-Since: 0");
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
}

// One line of the diagnostic log per transfer: the method, the address's path (never its query
// or the body, which may hold a password), the status, libcurl's error text, its timings and
// the proxy (host and port only) with where it was chosen.
void logTransfer(CURL *curl, const Hop &hop, std::optional<CURLcode> rc, const char *errorText,
                 const ProxyChoice &proxy)
{
    if (!exchangeLog().isInfoEnabled())
        return;
    const QString path = QUrl(QString::fromUtf8(hop.url)).path();
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    auto ms = [curl](CURLINFO info) {
        curl_off_t us = 0;
        curl_easy_getinfo(curl, info, &us);
        return QString::number(double(us) / 1000.0, 'f', 1);
    };
    QString error;
    if (!rc)
        error = QStringLiteral("not finished: the program is closing");
    else if (*rc != CURLE_OK)
        error = QString::fromUtf8(curl_easy_strerror(*rc)) +
                (errorText[0] ? QStringLiteral(": ") + QString::fromUtf8(errorText) : QString());
    qCInfo(exchangeLog).noquote().nospace()
        << (hop.postBody ? "POST " : "GET ") << path << " status " << status << " error \"" << error
        << "\" lookup " << ms(CURLINFO_NAMELOOKUP_TIME_T) << " ms, connect " << ms(CURLINFO_CONNECT_TIME_T)
        << " ms, TLS " << ms(CURLINFO_APPCONNECT_TIME_T) << " ms, first byte "
        << ms(CURLINFO_STARTTRANSFER_TIME_T) << " ms, total " << ms(CURLINFO_TOTAL_TIME_T) << " ms, proxy "
        << proxyHostAndPort(proxy.proxy) << " (" << proxySourceName(proxy.source) << ")";
}

bool isRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One exchange; the reply bytes, or no value when the exchange did not complete.
//
// Redirects are followed here rather than by libcurl, judged by the status and the target
// libcurl itself read from the reply: what is checked is exactly what would be followed, however
// oddly the status line is written. Only hops within the service's origin are made.
std::optional<QByteArray> exchange(const QString &address, const QByteArray *postBody)
{
    constexpr int kMaxRedirects = 5;
    const ExchangeSettings &settings = exchangeSettings();
    s_lastFailure = ExchangeFailure::NoReply; // until a reply is in
    const ProxyChoice proxy = proxyFor(QUrl(address));
    CURL *curl = keptHandle().take();
    if (!curl) {
        s_lastReplyAt = std::chrono::steady_clock::now();
        return std::nullopt;
    }
    const auto giveBack = qScopeGuard([curl] { keptHandle().giveBack(curl); });

    const QByteArray caFile = settings.extraCaFile.toLocal8Bit();
    QByteArray body;

    curl_easy_setopt(curl, CURLOPT_SHARE, shared().handle());
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // without it the shared cookies are not used
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Zelvar/2.0");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, settings.totalTimeoutMs);
    // Below the usual 5 s keep-alive of web servers, so a reused connection is rarely one
    // the server is just closing.
    curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, 4L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Schannel (Windows) checks revocation: a certificate known to be revoked is refused, but a
    // network that cannot reach the revocation servers, or a CA that names none, still works.
    // Other TLS back ends ignore the flag.
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_REVOKE_BEST_EFFORT));
    setProxy(curl, proxy);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData()); // the system store stays as CA path
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, watchHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, curl);
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // The kept handle must not point at this frame's buffer once the exchange is over.
    const auto forgetErrorText =
        qScopeGuard([curl] { curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr); });

    Hop hop{address.toUtf8(), postBody};
    for (int redirects = 0;; ++redirects) {
        HeaderList headers; // libcurl reads the list during the transfer only
        setHop(curl, hop, headers);
        body.clear();
        errorText[0] = '\0';
        std::chrono::steady_clock::time_point endedAt;
        AwaitedExchange awaited{curl, &body,
                                std::chrono::steady_clock::now() +
                                    std::chrono::milliseconds(settings.totalTimeoutMs)};
        AwaitedExchange *const outer = std::exchange(s_awaited, &awaited);
        const std::optional<CURLcode> rc = transfers().perform(curl, endedAt);
        s_awaited = outer;
        s_lastReplyAt = endedAt;
        logTransfer(curl, hop, rc, errorText, proxy);
        if (!rc)
            return std::nullopt;
        if (*rc != CURLE_OK) {
            long connectCode = 0;
            curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
            if (connectCode == 407) {
                s_lastFailure = ExchangeFailure::ProxyAuthenticationRequired;
                qCInfo(exchangeLog) << "the proxy asks for authentication, which this program does not "
                                       "give: no answer";
            }
            if (failedToConnect(*rc, connectCode))
                s_proxy.known = false;
            return std::nullopt;
        }
        long status = 0;
        char *target = nullptr;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target);
        if (!isRedirect(status) || !target) {
            s_lastFailure = ExchangeFailure::None;
            return body;
        }
        if (redirects == kMaxRedirects) {
            qCInfo(exchangeLog) << "more than" << kMaxRedirects << "redirects: no answer";
            return std::nullopt;
        }
        char *current = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &current);
        const QByteArray next(target);
        // Away from the service the request (and a password in it) never goes.
        if (!redirectStaysOnOrigin(QByteArray(current ? current : ""), next, settings.serviceOrigin)) {
            qCInfo(exchangeLog) << "redirect away from the service not followed: no answer";
            return std::nullopt;
        }
        // 301, 302 and 303 turn a POST into a GET without a body, as browsers do; 307 and
        // 308 keep the method and the body.
        if (status == 301 || status == 302 || status == 303)
            hop.postBody = nullptr;
        hop.url = next;
    }
}

class CurlTransport final : public ExchangeTransport {
public:
    std::optional<QByteArray> exchange(const QString &address, const QByteArray *postBody) override
    {
        return zelvar::exchange(address, postBody);
    }

    void resetCookieStore() override
    {
        // The share cannot be cleaned up while a handle is attached to it.
        keptHandle().drop();
        shared().reset();
    }

    void dropReusedHandle() override { keptHandle().drop(); }

    std::chrono::steady_clock::time_point lastReplyAt() const override { return s_lastReplyAt; }

    std::optional<std::chrono::milliseconds> awaitedExchangeTimeLeft() const override
    {
        if (!s_awaited)
            return std::nullopt;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(s_awaited->deadline -
                                                                       std::chrono::steady_clock::now());
        return std::max(left, std::chrono::milliseconds(0));
    }

    std::optional<QString> finishAwaitedExchange(const QString &charset) override
    {
        if (!s_awaited || !g_transfers)
            return std::nullopt;
        const AwaitedExchange &awaited = *s_awaited;
        // libcurl's own time-out ends the transfer by its deadline; the second after it is a
        // bound should its timer never be served.
        if (!g_transfers->finishAwaited(awaited.deadline + std::chrono::seconds(1)) ||
            g_transfers->awaitedResult() != CURLE_OK)
            return QString();
        long status = 0;
        char *target = nullptr;
        curl_easy_getinfo(awaited.curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(awaited.curl, CURLINFO_REDIRECT_URL, &target);
        if (isRedirect(status) && target)
            return QString(); // a next hop is not made on the way out: no answer
        s_lastReplyAt = std::chrono::steady_clock::now();
        if (awaited.body->isEmpty())
            return QString();
        return BytesToBstr(*awaited.body, charset).value_or(QString());
    }

    ExchangeFailure lastExchangeFailure() const override { return s_lastFailure; }

    void resetProxyChoice() override { s_proxy = KeptProxyChoice{}; }
};

} // namespace

ExchangeTransport &curlTransport()
{
    static CurlTransport transport;
    return transport;
}

} // namespace zelvar
