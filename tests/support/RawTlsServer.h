// Test fixture: a TLS listener on loopback that answers every request with the same bytes, for
// replies that no ordinary server writes (oddly written status lines, for one).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace zelvar::test {

class RawTlsServer {
public:
    // Listens on a free port with the build's test certificate; check ok().
    explicit RawTlsServer(QByteArray reply);
    ~RawTlsServer();
    RawTlsServer(const RawTlsServer &) = delete;
    RawTlsServer &operator=(const RawTlsServer &) = delete;

    bool ok() const;
    QString origin() const; // "https://localhost:PORT"
    // The requests received so far, each its head and body as sent. Thread-safe.
    QList<QByteArray> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zelvar::test
