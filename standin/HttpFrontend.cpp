// Turns Qt HttpServer requests into the stand-in's records and writes its replies.
#include "standin/HttpFrontend.h"

#include "standin/FormData.h"
#include "standin/Service.h"

#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace zelvar::standin {
namespace {

// Carries each HTTP request to the service and the service's decision back to the socket.
// handleRequest copies the request into a record with decoded form and cookies, gets an action for
// it, and performs that action at once or after a delay.
QByteArray methodName(QHttpServerRequest::Method method)
{
    using M = QHttpServerRequest::Method;
    switch (method) {
    case M::Get: return "GET";
    case M::Put: return "PUT";
    case M::Delete: return "DELETE";
    case M::Post: return "POST";
    case M::Head: return "HEAD";
    case M::Options: return "OPTIONS";
    case M::Patch: return "PATCH";
    case M::Connect: return "CONNECT";
    case M::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

bool asksToClose(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    // The header's whole value must be "close", in any letter case.
    for (const auto &h : headers) {
        if (h.first.compare("Connection", Qt::CaseInsensitive) == 0
            && h.second.trimmed().compare("close", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// The service is held by reference, not owned, so it must outlive this object.
HttpFrontend::HttpFrontend(Service &service, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_service(service)
{
}

bool HttpFrontend::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    RecordedRequest record;
    record.method = methodName(request.method());
    record.path = request.url().path();
    record.headers = request.headers();
    record.body = request.body();
    record.form = decodeForm(record.body);
    record.cookies = decodeCookies(record.headers);
    record.peerPort = socket->peerPort();

    const Action action = m_service.handle(record);
    const bool closeAfter = asksToClose(record.headers);
    // The pointer turns null when the socket is destroyed. The lambda holds copies of everything
    // it needs, because a delayed run happens after this function has returned.
    QPointer<QTcpSocket> guarded(socket);
    auto act = [guarded, action, closeAfter] {
        if (!guarded)
            return; // the client gave up meanwhile
        // The delay applies to this case as well: the connection is held open for that time, then
        // closed with nothing written.
        if (action.closeWithoutReply) {
            guarded->disconnectFromHost();
            return;
        }
        guarded->write(action.reply.serialized());
        if (closeAfter)
            guarded->disconnectFromHost(); // sends what is buffered first
    };
    if (action.delayMs > 0)
        QTimer::singleShot(action.delayMs, socket, act); // the timer dies with the socket
    else
        act();
    // True tells the base class that the request is taken, even when its reply is still waiting on
    // the timer.
    return true;
}

void HttpFrontend::missingHandler(const QHttpServerRequest &, QTcpSocket *)
{
    // handleRequest takes every request, so this is never reached.
}

} // namespace zelvar::standin
