// The stand-in's TLS HTTP/1.1 front end on Qt HttpServer, with direct control of each connection.
#pragma once

#include <QAbstractHttpServer>

namespace zelvar::standin {

class Service;

// Hands every parsed request to the service and carries out its action on the socket itself,
// so a reply can be delayed, sent as given bytes, or left out with the connection closed.
class HttpFrontend : public QAbstractHttpServer {
public:
    explicit HttpFrontend(Service &service, QObject *parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Service &m_service;
};

} // namespace zelvar::standin
