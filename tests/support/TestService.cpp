// The in-process stand-in fixture shared by the tests.
#include "support/TestService.h"

#include "service/Exchange.h"

namespace zelvar::test {

TestService::TestService()
{
    standin::StandinOptions options;
    options.certFile = QStringLiteral(ZELVAR_TEST_CERT_DIR "/server.pem");
    options.keyFile = QStringLiteral(ZELVAR_TEST_CERT_DIR "/server.key");
    m_server = std::make_unique<standin::StandinServer>(options);
    m_ok = m_server->start();
    if (m_ok)
        useForExchange();
}

TestService::~TestService()
{
    m_server->stop();
    // Exchange settings and cookies belong to the process, not to this object. Left as they are,
    // they would aim the next test at a port where the server has already stopped.
    setExchangeSettings(ExchangeSettings::compiledDefaults());
    resetCookieStore();
}

bool TestService::ok() const
{
    return m_ok;
}

standin::StandinServer &TestService::server()
{
    return *m_server;
}

QString TestService::origin() const
{
    return m_server->origin();
}

void TestService::useForExchange(long totalTimeoutMs)
{
    ExchangeSettings settings;
    settings.serviceOrigin = origin();
    settings.extraCaFile = QStringLiteral(ZELVAR_TEST_CERT_DIR "/ca.pem");
    settings.connectTimeoutMs = 5000;
    settings.totalTimeoutMs = totalTimeoutMs;
    setExchangeSettings(settings);
    resetCookieStore();
}

bool TestService::signIn(const QString &mobile, const QString &password)
{
    const QString reply = PostBody(serviceUrl(QStringLiteral("/pcbatch/pclogin.php")),
                                   QStringLiteral("user=") + FormEncode(mobile) + QStringLiteral("&pass=") +
                                       FormEncode(password),
                                   QStringLiteral("utf-8"));
    return reply.startsWith(QStringLiteral("LoginSuccess|"));
}

QString TestService::demoMobile()
{
    return QStringLiteral("13800138000");
}

QString TestService::demoPassword()
{
    return QStringLiteral("zelvar-demo");
}

QString TestService::demoName()
{
    return QStringLiteral("演示用户");
}

QString TestService::emptyMobile()
{
    return QStringLiteral("13900139000");
}

QString TestService::emptyPassword()
{
    return QStringLiteral("zelvar-empty");
}

} // namespace zelvar::test
