// Test fixture: a real HTTP proxy (Debian's tinyproxy) on a free loopback port, with its own
// configuration and log, optionally asking for a user and password.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace zelvar::test {

class TinyProxy {
public:
    struct Credentials {
        QString user;
        QString password;
    };
    // Starts the proxy; check ok(). With credentials it answers 407 to whoever lacks them.
    explicit TinyProxy(const std::optional<Credentials> &required = std::nullopt);
    ~TinyProxy();

    TinyProxy(const TinyProxy &) = delete;
    TinyProxy &operator=(const TinyProxy &) = delete;

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    QString hostAndPort() const; // "127.0.0.1:PORT"
    QString url() const;         // "http://127.0.0.1:PORT"

    // The proxy's whole log so far, and the requests it logged ("CONNECT localhost:443 HTTP/1.1").
    QByteArray log() const;
    QStringList requests() const;
    // Whether it opened a connection onwards to host:port (a tunnel it let through).
    bool connectedTo(const QString &hostAndPort) const;
    // Stops it (the port then refuses connections).
    void stop();

private:
    bool start(const std::optional<Credentials> &required);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    bool m_ok = false;
    QString m_error;
};

} // namespace zelvar::test
