// Test fixture: an in-process stand-in service on a free loopback port, wired into the exchange.
#pragma once

#include "standin/StandinServer.h"

#include <QString>
#include <memory>

namespace zelvar::test {

class TestService {
public:
    // Starts a stand-in with the build's test certificate, then calls useForExchange(); check ok().
    TestService();
    // Stops the server, restores the compiled exchange settings and empties the cookie store.
    ~TestService();

    TestService(const TestService &) = delete;
    TestService &operator=(const TestService &) = delete;

    bool ok() const;
    standin::StandinServer &server();
    QString origin() const; // "https://localhost:PORT"

    // Points the exchange at this stand-in, trusting the test CA, and empties the cookie store.
    void useForExchange(long totalTimeoutMs = 10000);

    // A real sign-in through PostBody; true when the reply starts "LoginSuccess|".
    bool signIn(const QString &mobile = demoMobile(), const QString &password = demoPassword());

    static QString demoMobile(); // 13800138000, 1000 points at start
    static QString demoPassword();
    static QString demoName();
    static QString emptyMobile(); // 13900139000, 0 points
    static QString emptyPassword();

private:
    std::unique_ptr<standin::StandinServer> m_server;
    bool m_ok = false;
};

} // namespace zelvar::test
