// The stand-in lookup service: a real HTTPS server on loopback for the demo and the tests.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrlQuery>
#include <memory>

namespace zelvar::standin {

// One request as the stand-in received it.
struct RecordedRequest {
    QByteArray method;                            // "GET", "POST"
    QString path;                                 // "/pcbatch/pclogin.php"
    QList<QPair<QByteArray, QByteArray>> headers; // as sent, names in the case they came in
    QByteArray body;                              // raw body bytes
    QMap<QString, QString> form;                  // urlencoded form decoded ("+" is a blank)
    QMap<QString, QString> cookies;               // cookies the request carried
    quint16 peerPort = 0;                         // client's port: the same port means the same connection

    QByteArray header(const QByteArray &name) const; // case-insensitive; empty when absent
    bool hasHeader(const QByteArray &name) const;
};

// How the stand-in answers the next requests (test hooks).
struct Fault {
    enum class Kind {
        None,         // answer normally
        CloseNoReply, // close the connection without sending anything
        Delay,        // answer normally after delayMs
        Status,       // answer `status` with `body` (an HTML page)
        RawBody,      // answer 200 with exactly `body` as the reply bytes
        Redirect,     // answer `status` (302 unless a 3xx is set) with `Location: location`
    };
    Kind kind = Kind::None;
    int delayMs = 0; // the wait of Delay; the other kinds also wait this long before they act
    int status = 200;
    QByteArray body;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray location; // where Redirect points: a whole address or a path
    QString path;        // only requests to this path; empty means every path
    int count = -1;      // how many requests it applies to; -1 means until cleared
    int skip = 0;        // matching requests let through (to the later faults) before it applies:
                         // skip 2, count 1 hits the third request to `path`
    // The answer carries no Content-Length and "Connection: close": its body ends with the
    // TLS close and the connection's end, as an HTTP/1.0 server or PHP's own server answers.
    bool closeDelimited = false;
};

struct StandinOptions {
    QString certFile;     // PEM server certificate
    QString keyFile;      // PEM private key
    QString accountsFile; // accounts table; empty means the built-in standin/accounts.tsv
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;            // 0: any free port
    bool closeDelimited = false; // every answer ends with the connection's close (Fault::closeDelimited)
};

// Runs the server on a thread of its own, so a blocking client on the caller's thread can
// talk to it. All methods are thread-safe.
class StandinServer {
public:
    explicit StandinServer(StandinOptions options);
    ~StandinServer();

    bool start(); // true once listening with TLS; after a stop() it binds the same port again
    void stop();  // closes the listener and every connection; accounts and sessions stay
    quint16 port() const;
    QString origin() const; // "https://localhost:PORT"

    // Test hooks.
    QList<RecordedRequest> requests() const;
    void clearRequests();
    void setFault(const Fault &fault); // replaces the faults set before
    void addFault(const Fault &fault); // faults are matched in the order added
    void clearFaults();
    // Replace the answer of one path by a fixed body (200, the given content type), until cleared.
    void setAnswer(const QString &path, const QByteArray &body,
                   const QByteArray &contentType = "application/json; charset=utf-8");
    void clearAnswers();
    // Account data.
    void setPoints(const QString &mobile, qint64 points);
    qint64 points(const QString &mobile) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zelvar::standin
