// The stand-in's server thread, its TLS set-up and the thread-safe test hooks.
#include "standin/StandinServer.h"

#include "standin/Accounts.h"
#include "standin/HttpFrontend.h"
#include "standin/Service.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <atomic>
#include <future>
#include <thread>

namespace zelvar::standin {
namespace {

// Owns the HTTP front end for the whole life of the thread, so its sockets and timers all
// live there. A joinable std::thread rather than a QThread: QThread::wait() returns before the
// thread has run its thread-exit cleanup (OpenSSL frees the thread's error queue and random
// generators there), and a process that exits meanwhile loses that memory.
class ServerThread {
public:
    ServerThread(Service &service, QSslConfiguration tls, QHostAddress address, quint16 port)
        : m_service(service)
        , m_tls(std::move(tls))
        , m_address(std::move(address))
        , m_port(port)
    {
    }
    ~ServerThread() { stop(); }

    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;

    // The port listened on, or 0 when listening failed (the thread has then ended).
    quint16 start()
    {
        std::future<quint16> port = m_listening.get_future();
        m_thread = std::thread([this] { run(); });
        const quint16 result = port.get();
        if (result == 0)
            m_thread.join();
        return result;
    }

    // Returns once the thread has ended completely, its thread-exit cleanup included.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        QEventLoop *loop = m_loop;
        QMetaObject::invokeMethod(loop, [loop] { loop->quit(); }, Qt::QueuedConnection);
        m_thread.join();
    }

private:
    void run()
    {
        QEventLoop loop; // first: it gives this thread the event dispatcher the sockets need
        {
            HttpFrontend frontend(m_service);
            frontend.sslSetup(m_tls); // before listen(), or it would serve plain HTTP
            const quint16 port = frontend.listen(m_address, m_port);
            m_loop = &loop;
            m_listening.set_value(port);
            if (port != 0)
                loop.exec();
        }
        // What a QThread does at its end: the deleteLater() calls still pending.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Service &m_service;
    QSslConfiguration m_tls;
    QHostAddress m_address;
    quint16 m_port;
    std::promise<quint16> m_listening;
    std::thread m_thread;
    QEventLoop *m_loop = nullptr; // set before the port is announced, valid until the thread ends
};

std::optional<QSslConfiguration> tlsConfiguration(const StandinOptions &options)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(options.certFile, QSsl::Pem);
    QFile keyFile(options.keyFile);
    if (chain.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
        qWarning("zelvar-standin: cannot read certificate %s or key %s", qPrintable(options.certFile),
                 qPrintable(options.keyFile));
        return std::nullopt;
    }
    const QByteArray pem = keyFile.readAll();
    QSslKey key(pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        qWarning("zelvar-standin: %s holds no usable private key", qPrintable(options.keyFile));
        return std::nullopt;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificates
    return tls;
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

struct StandinServer::Impl {
    StandinOptions options;
    std::unique_ptr<Service> service;
    std::unique_ptr<ServerThread> thread;
    std::atomic<quint16> port = 0; // read by any thread
    quint16 lastPort = 0;          // a restart listens here again, as a restarted server would
};

StandinServer::StandinServer(StandinOptions options)
    : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    const QString file = d->options.accountsFile.isEmpty() ? defaultAccountsFile() : d->options.accountsFile;
    QString error;
    std::optional<AccountTable> accounts = loadAccounts(file, &error);
    if (!accounts)
        qWarning("zelvar-standin: %s", qPrintable(error));
    else
        d->service = std::make_unique<Service>(std::move(*accounts));
}

StandinServer::~StandinServer()
{
    stop();
}

bool StandinServer::start()
{
    if (d->thread)
        return true;
    if (!d->service)
        return false; // no accounts
    const std::optional<QSslConfiguration> tls = tlsConfiguration(d->options);
    if (!tls)
        return false;

    const quint16 wanted = d->options.port != 0 ? d->options.port : d->lastPort;
    auto thread = std::make_unique<ServerThread>(*d->service, *tls, d->options.address, wanted);
    const quint16 port = thread->start();
    if (port == 0) {
        qWarning("zelvar-standin: cannot listen on %s port %u", qPrintable(d->options.address.toString()),
                 unsigned(wanted));
        return false;
    }
    d->port = port;
    d->lastPort = port;
    d->thread = std::move(thread);
    return true;
}

void StandinServer::stop()
{
    if (!d->thread)
        return;
    d->thread->stop();
    d->thread.reset();
    d->port = 0;
}

quint16 StandinServer::port() const
{
    return d->port;
}

QString StandinServer::origin() const
{
    return QStringLiteral("https://localhost:%1").arg(d->port);
}

QList<RecordedRequest> StandinServer::requests() const
{
    return d->service ? d->service->requests() : QList<RecordedRequest>();
}

void StandinServer::clearRequests()
{
    if (d->service)
        d->service->clearRequests();
}

void StandinServer::setFault(const Fault &fault)
{
    if (d->service)
        d->service->setFault(fault);
}

void StandinServer::addFault(const Fault &fault)
{
    if (d->service)
        d->service->addFault(fault);
}

void StandinServer::clearFaults()
{
    if (d->service)
        d->service->clearFaults();
}

void StandinServer::setAnswer(const QString &path, const QByteArray &body, const QByteArray &contentType)
{
    if (d->service)
        d->service->setAnswer(path, body, contentType);
}

void StandinServer::clearAnswers()
{
    if (d->service)
        d->service->clearAnswers();
}

void StandinServer::setPoints(const QString &mobile, qint64 points)
{
    if (d->service)
        d->service->setPoints(mobile, points);
}

qint64 StandinServer::points(const QString &mobile) const
{
    return d->service ? d->service->points(mobile) : -1;
}

} // namespace zelvar::standin
