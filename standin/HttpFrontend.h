// The stand-in's TLS HTTP/1.1 front end: its own small request reader on a TLS listener.
#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

namespace zelvar::standin {

class Service;

// Reads each request off its TLS connection, hands it to the service and carries out the
// service's action on the socket itself, so a reply can be delayed, sent as given bytes, ended
// by the connection's close, or left out with the connection closed. The requests are read here
// rather than by a server framework because the stand-in must see them as they were sent
// (header names in their own case) and control every byte of the answer.
class HttpFrontend : public QTcpServer {
public:
    HttpFrontend(Service &service, QSslConfiguration tls, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    Service &m_service;
    QSslConfiguration m_tls;
};

} // namespace zelvar::standin
