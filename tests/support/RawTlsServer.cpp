// The raw TLS listener: its own thread, one QSslSocket per connection, the reply written as is.
#include "support/RawTlsServer.h"

#include "standin/ServerThread.h"

#include <QFile>
#include <QMutex>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

namespace zelvar::test {
namespace {

// Used by both the test's thread and the listener's. The reply is set before the thread starts and
// only read afterwards, so it needs no lock; requests grows while the server runs and is touched
// only under the mutex.
struct Shared {
    QByteArray reply;
    mutable QMutex mutex;
    QList<QByteArray> requests;
};

// A request is whole once its head has ended and as many body bytes as it announced are in.
bool wholeRequest(const QByteArray &bytes)
{
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    // Stays 0 without a Content-Length line, so such a request is whole at its blank line. With
    // "POST / HTTP/1.1" and "Content-Length: 5" as the head, headEnd is 34 and the request is
    // whole at 34 + 4 + 5 = 43 bytes.
    qsizetype length = 0;
    for (const QByteArray &line : bytes.left(headEnd).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    return bytes.size() >= headEnd + 4 + length;
}

class Listener : public QTcpServer {
public:
    explicit Listener(Shared &shared) : m_shared(shared)
    {
        QFile key(QStringLiteral(ZELVAR_TEST_CERT_DIR "/server.key"));
        if (key.open(QIODevice::ReadOnly))
            m_key = QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem);
        m_chain = QSslCertificate::fromPath(QStringLiteral(ZELVAR_TEST_CERT_DIR "/server.pem"));
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificateChain(m_chain);
        socket->setPrivateKey(m_key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        // One request may arrive over several readyRead signals. The buffer is owned by the lambda
        // and goes away with the socket's connection.
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, received] {
            received->append(socket->readAll());
            if (!wholeRequest(*received))
                return;
            {
                // Recorded before the reply is written, so a client that has its reply will find
                // its request in requests(). The lock is released before the socket is used again.
                QMutexLocker lock(&m_shared.mutex);
                m_shared.requests << *received;
            }
            received->clear();
            socket->write(m_shared.reply);
            socket->disconnectFromHost(); // after what was written has gone out
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // Comes last, when the certificate, key and signal handlers are in place for the
        // handshake.
        socket->startServerEncryption();
    }

private:
    Shared &m_shared;
    QSslKey m_key;
    QList<QSslCertificate> m_chain;
};

} // namespace

struct RawTlsServer::Impl {
    Shared shared;
    standin::ServerThread thread;
    quint16 port = 0;
};

RawTlsServer::RawTlsServer(QByteArray reply) : d(std::make_unique<Impl>())
{
    d->shared.reply = std::move(reply);
    Shared &shared = d->shared;
    d->port = d->thread.start([&shared](quint16 &port) {
        // Created inside the callback because a QObject belongs to the thread that makes it. Port
        // 0 in listen() lets the system pick a free one, while 0 as the result marks a failure.
        auto listener = std::make_unique<Listener>(shared);
        port = listener->listen(QHostAddress::LocalHost, 0) ? listener->serverPort() : 0;
        return listener;
    });
}

RawTlsServer::~RawTlsServer()
{
    // The listener holds a reference to d->shared, so the thread is stopped before Impl is
    // destroyed.
    d->thread.stop();
}

bool RawTlsServer::ok() const
{
    return d->port != 0;
}

QString RawTlsServer::origin() const
{
    return QStringLiteral("https://localhost:%1").arg(d->port);
}

QList<QByteArray> RawTlsServer::requests() const
{
    QMutexLocker lock(&d->shared.mutex);
    // The caller gets a copy made under the lock, which later requests do not change.
    return d->shared.requests;
}

} // namespace zelvar::test
