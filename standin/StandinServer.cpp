// The stand-in's server thread, its TLS set-up and the thread-safe test hooks.
#include "standin/StandinServer.h"

#include "standin/Accounts.h"
#include "standin/HttpFrontend.h"
#include "standin/ServerThread.h"
#include "standin/Service.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <atomic>

namespace zelvar::standin {
namespace {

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

StandinServer::StandinServer(StandinOptions options) : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    const QString file = d->options.accountsFile.isEmpty() ? defaultAccountsFile() : d->options.accountsFile;
    QString error;
    std::optional<AccountTable> accounts = loadAccounts(file, &error);
    if (!accounts)
        qWarning("zelvar-standin: %s", qPrintable(error));
    else
        d->service = std::make_unique<Service>(std::move(*accounts), d->options.closeDelimited);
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
    // The HTTP front end lives in the thread for its whole life, so its sockets and timers do.
    auto thread = std::make_unique<ServerThread>();
    Service &service = *d->service;
    const QHostAddress address = d->options.address;
    const quint16 port = thread->start([&service, tls = *tls, address, wanted](quint16 &listened) {
        auto frontend = std::make_unique<HttpFrontend>(service, tls);
        listened = frontend->listen(address, wanted) ? frontend->serverPort() : 0;
        return frontend;
    });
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
