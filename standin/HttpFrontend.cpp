// Reads HTTP/1.1 requests off TLS connections into the stand-in's records and writes its replies.
#include "standin/HttpFrontend.h"

#include "standin/FormData.h"
#include "standin/Service.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

namespace zelvar::standin {
namespace {

// Far above anything a client of the service sends; a peer that sends more is cut off.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    }
    return true;
}

bool asksToClose(const RecordedRequest &request)
{
    return request.header("Connection").trimmed().compare("close", Qt::CaseInsensitive) == 0;
}

// What reading the buffer gave: a whole request, not enough bytes yet, or a request that
// cannot be answered (then `refusal` is the status to close with).
struct ReadResult {
    enum class Kind { Whole, NeedMore, Refused } kind = Kind::NeedMore;
    RecordedRequest request;
    bool http10 = false;
    qsizetype consumed = 0;
    int refusal = 400;
};

ReadResult refused(int status)
{
    ReadResult r;
    r.kind = ReadResult::Kind::Refused;
    r.refusal = status;
    return r;
}

ReadResult readRequest(const QByteArray &buffer)
{
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return buffer.size() > kMaxHeadBytes ? refused(431) : ReadResult{};
    if (headEnd > kMaxHeadBytes)
        return refused(431);

    // Every line of the head with its CR LF: the split leaves an empty piece after the last.
    QList<QByteArray> lines = buffer.left(headEnd + 2).split('\n');
    lines.removeLast();
    if (!lines.first().endsWith('\r'))
        return refused(400);
    // The request line: method, target, version, one blank between each.
    const QList<QByteArray> first = lines.first().chopped(1).split(' ');
    if (first.size() != 3 || !isToken(first[0]) || !first[1].startsWith('/') ||
        (first[2] != "HTTP/1.1" && first[2] != "HTTP/1.0"))
        return refused(400);

    ReadResult r;
    r.request.method = first[0];
    r.request.path = QUrl::fromEncoded(first[1]).path();
    r.http10 = first[2] == "HTTP/1.0";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (!line.endsWith('\r'))
            return refused(400); // a bare LF inside the head
        line.chop(1);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
            return refused(400); // no name, a blank before the colon, or a folded line
        r.request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    if (r.request.hasHeader("Transfer-Encoding"))
        return refused(501); // no client of the service sends a chunked body

    qint64 length = 0;
    if (r.request.hasHeader("Content-Length")) {
        bool ok = false;
        length = r.request.header("Content-Length").toLongLong(&ok);
        for (const auto &h : r.request.headers) // two lengths that differ: no way to tell the body
            if (h.first.compare("Content-Length", Qt::CaseInsensitive) == 0 &&
                h.second.toLongLong() != length)
                ok = false;
        if (!ok || length < 0)
            return refused(400);
        if (length > kMaxBodyBytes)
            return refused(413);
    }
    const qsizetype bodyStart = headEnd + 4;
    if (buffer.size() - bodyStart < length)
        return ReadResult{};
    r.request.body = buffer.mid(bodyStart, qsizetype(length));
    r.request.form = decodeForm(r.request.body);
    r.request.cookies = decodeCookies(r.request.headers);
    r.consumed = bodyStart + qsizetype(length);
    r.kind = ReadResult::Kind::Whole;
    return r;
}

// One connection. Its requests are answered one after another: the next is read only once the
// answer to the one before is on its way, however long the service lets it wait.
class Connection : public QObject {
public:
    Connection(QSslSocket &socket, Service &service) : QObject(&socket), m_socket(&socket), m_service(service)
    {
        connect(&socket, &QSslSocket::readyRead, this, &Connection::readRequests);
        connect(&socket, &QSslSocket::disconnected, &socket, &QObject::deleteLater);
    }

private:
    void readRequests()
    {
        if (!m_socket)
            return;
        m_buffer += m_socket->readAll();
        while (!m_busy && !m_closing) {
            ReadResult read = readRequest(m_buffer);
            if (read.kind == ReadResult::Kind::NeedMore)
                return;
            if (read.kind == ReadResult::Kind::Refused) {
                Reply refusal = Reply::html(read.refusal, "<html><body>bad request</body></html>");
                refusal.headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
                closeAfter(refusal.serialized());
                return;
            }
            m_buffer.remove(0, read.consumed);
            read.request.peerPort = m_socket->peerPort();
            answer(read.request, read.http10 || asksToClose(read.request));
        }
    }

    void answer(const RecordedRequest &request, bool closeAfterReply)
    {
        const Action action = m_service.handle(request);
        auto act = [this, action, closeAfterReply] {
            if (action.closeWithoutReply)
                closeAfter(QByteArray());
            else if (action.closeDelimited)
                closeAfter(action.reply.serialized(Reply::Framing::CloseDelimited));
            else if (closeAfterReply)
                closeAfter(action.reply.serialized());
            else
                m_socket->write(action.reply.serialized());
        };
        if (action.delayMs <= 0) {
            act();
            return;
        }
        m_busy = true;
        // The timer dies with the connection.
        QTimer::singleShot(action.delayMs, this, [this, act] {
            m_busy = false;
            act();
            readRequests(); // what came in meanwhile
        });
    }

    // Sends what is given, then the TLS close and the connection's end.
    void closeAfter(const QByteArray &bytes)
    {
        m_closing = true;
        if (!bytes.isEmpty())
            m_socket->write(bytes);
        m_socket->disconnectFromHost(); // what is buffered goes out first
    }

    QPointer<QSslSocket> m_socket;
    Service &m_service;
    QByteArray m_buffer;
    bool m_busy = false;    // an answer is being waited for
    bool m_closing = false; // nothing more is read
};

} // namespace

HttpFrontend::HttpFrontend(Service &service, QSslConfiguration tls, QObject *parent)
    : QTcpServer(parent), m_service(service), m_tls(std::move(tls))
{
}

void HttpFrontend::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(m_tls);
    new Connection(*socket, m_service);
    // A peer that never finishes its handshake, or fails it, is dropped.
    connect(socket, &QSslSocket::errorOccurred, socket, [socket] {
        if (!socket->isEncrypted())
            socket->abort();
    });
    socket->startServerEncryption();
}

} // namespace zelvar::standin
