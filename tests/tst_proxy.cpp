// The exchange through a real HTTP proxy (tinyproxy) to the stand-in: chosen through the
// environment and through GNOME's settings read by libproxy, a bypass that goes direct, a proxy
// that wants a credential and never gets one, and the choice kept until a connection fails.
#include "fakes/FakeBatchHost.h"
#include "fakes/FakeSingleQueryHost.h"
#include "lookup/BatchRun.h"
#include "lookup/ReplyText.h"
#include "lookup/SingleQuery.h"
#include "service/DiagnosticLog.h"
#include "service/Exchange.h"
#include "support/DataHome.h"
#include "support/GnomeProxySettings.h"
#include "support/ProxyEnvironment.h"
#include "support/TestService.h"
#include "support/TinyProxy.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace zelvar;
using test::GnomeProxySettings;
using test::ProxyEnvironment;
using test::TestService;
using test::TinyProxy;

namespace {

const QString kSignInPath = QStringLiteral("/pcbatch/pclogin.php");
const TinyProxy::Credentials kProxyAccount{QStringLiteral("zelvar-proxy-user"),
                                           QStringLiteral("proxy-pw-5713")};
const QString kToldToUser = QStringLiteral("代理服务器要求身份验证，本程序不支持");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint16 closedPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

class tst_proxy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void throughTheProxyOrDirect_data();
    void throughTheProxyOrDirect();
    void proxyWantingCredentialsGetsNone_data();
    void proxyWantingCredentialsGetsNone();
    void lookupsSayTheProxyWantsCredentials();
    void choiceIsKeptUntilAConnectionFails();

private:
    // Sets the desktop's settings as a case describes them: "none", "manual" (the plain proxy),
    // "manual auth" (the one that wants a credential, with it in GNOME's settings), "manual
    // closed" (a port nothing listens on); " ignore LIST" after it is the ignore list.
    bool setDesktop(const QString &desktop);
    // Replaces PROXY, PROXY_HOST, AUTH_PROXY and AUTH_HOST in the values of a case's variables.
    QStringList withProxies(QStringList assignments) const;
    QString diagnosticLog() const
    {
        return QString::fromUtf8(readAll(m_logDir.filePath(QStringLiteral("zelvar.log"))));
    }
    QString lastSignInLine() const;
    int signInsReceived() const;
    QString standinAddress() const { return QStringLiteral("localhost:%1").arg(m_service->server().port()); }

    std::unique_ptr<GnomeProxySettings> m_desktop;
    std::unique_ptr<TestService> m_service;
    std::unique_ptr<TinyProxy> m_proxy;
    std::unique_ptr<TinyProxy> m_authProxy;
    QTemporaryDir m_logDir;
};

void tst_proxy::initTestCase()
{
    // First: it points the process at its own settings before anything reads them.
    m_desktop = std::make_unique<GnomeProxySettings>();
    QVERIFY2(m_desktop->ok(), qPrintable(m_desktop->error()));
    m_service = std::make_unique<TestService>();
    QVERIFY(m_service->ok());
    m_proxy = std::make_unique<TinyProxy>();
    QVERIFY2(m_proxy->ok(), qPrintable(m_proxy->error()));
    m_authProxy = std::make_unique<TinyProxy>(kProxyAccount);
    QVERIFY2(m_authProxy->ok(), qPrintable(m_authProxy->error()));
    QVERIFY(m_logDir.isValid());
    QVERIFY(startDiagnosticLog(m_logDir.path()));
}

void tst_proxy::cleanupTestCase()
{
    stopDiagnosticLog();
    m_authProxy.reset();
    m_proxy.reset();
    m_service.reset();
    m_desktop.reset();
    resetProxyChoice();
}

void tst_proxy::init()
{
    m_service->useForExchange(); // an empty cookie store, and no connection kept
    m_service->server().clearRequests();
    QVERIFY2(m_desktop->useNone(), qPrintable(m_desktop->error()));
    resetProxyChoice();
}

void tst_proxy::cleanup()
{
    resetProxyChoice();
}

bool tst_proxy::setDesktop(const QString &desktop)
{
    const qsizetype ignore = desktop.indexOf(QLatin1String(" ignore "));
    const QString mode = ignore < 0 ? desktop : desktop.left(ignore);
    const QString ignoreHosts = ignore < 0 ? QStringLiteral("@as []") : desktop.mid(ignore + 8);
    if (mode == u"none")
        return m_desktop->useNone();
    if (mode == u"manual")
        return m_desktop->useManual(QStringLiteral("127.0.0.1"), m_proxy->port(), ignoreHosts);
    if (mode == u"manual closed")
        return m_desktop->useManual(QStringLiteral("127.0.0.1"), closedPort(), ignoreHosts);
    if (mode == u"manual auth")
        return m_desktop->useManual(QStringLiteral("127.0.0.1"), m_authProxy->port(), ignoreHosts) &&
               m_desktop->useAuthentication(kProxyAccount.user, kProxyAccount.password);
    qWarning("no such desktop setting: %s", qPrintable(desktop));
    return false;
}

QStringList tst_proxy::withProxies(QStringList assignments) const
{
    for (QString &assignment : assignments) {
        const qsizetype equals = assignment.indexOf(u'=') + 1;
        QString value = assignment.mid(equals);
        value.replace(QLatin1String("AUTH_PROXY"), m_authProxy->url())
            .replace(QLatin1String("AUTH_HOST"), m_authProxy->hostAndPort())
            .replace(QLatin1String("PROXY_HOST"), m_proxy->hostAndPort())
            .replace(QLatin1String("PROXY"), m_proxy->url());
        assignment = assignment.left(equals) + value;
    }
    return assignments;
}

QString tst_proxy::lastSignInLine() const
{
    const QStringList lines = diagnosticLog().split(u'\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->contains(QLatin1String("POST ") + kSignInPath))
            return *it;
    }
    return QString();
}

int tst_proxy::signInsReceived() const
{
    int count = 0;
    for (const standin::RecordedRequest &request : m_service->server().requests())
        count += request.path == kSignInPath;
    return count;
}

void tst_proxy::throughTheProxyOrDirect_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<bool>("throughTheProxy");
    QTest::addColumn<QString>("source");

    const QString env = QStringLiteral("environment");
    const QString system = QStringLiteral("system settings");
    QTest::newRow("https_proxy") << QStringList{"https_proxy=PROXY"} << "none" << true << env;
    QTest::newRow("HTTPS_PROXY as host and port")
        << QStringList{"HTTPS_PROXY=PROXY_HOST"} << "none" << true << env;
    QTest::newRow("all_proxy") << QStringList{"all_proxy=PROXY"} << "none" << true << env;
    QTest::newRow("no_proxy names the service")
        << QStringList{"https_proxy=PROXY", "no_proxy=example.org,localhost"} << "none" << false << env;
    QTest::newRow("no_proxy names other hosts")
        << QStringList{"https_proxy=PROXY", "no_proxy=.example.org, calhost 10.0.0.0/8"} << "none" << true
        << env;
    QTest::newRow("NO_PROXY *") << QStringList{"https_proxy=PROXY", "NO_PROXY=*"} << "none" << false << env;
    QTest::newRow("the environment wins over the desktop")
        << QStringList{"https_proxy=PROXY"} << "manual closed" << true << env;
    QTest::newRow("no_proxy alone bypasses the desktop's proxy")
        << QStringList{"no_proxy=localhost"} << "manual closed" << false << env;
    QTest::newRow("the desktop's proxy") << QStringList{} << "manual" << true << system;
    QTest::newRow("the desktop's ignore list names the service")
        << QStringList{} << "manual ignore ['example.org', 'localhost']" << false << system;
    QTest::newRow("the desktop's ignore list names other hosts")
        << QStringList{} << "manual ignore ['example.org', '10.0.0.0/8']" << true << system;
    QTest::newRow("no proxy on the desktop") << QStringList{} << "none" << false << system;
}

// A sign-in, which carries the password: through the proxy it goes inside a tunnel (CONNECT),
// so the proxy sees the service's name and port and nothing of the request.
void tst_proxy::throughTheProxyOrDirect()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, desktop);
    QFETCH(bool, throughTheProxy);
    QFETCH(QString, source);

    QVERIFY2(setDesktop(desktop), qPrintable(m_desktop->error()));
    const ProxyEnvironment variables(withProxies(environment));
    const qsizetype before = m_proxy->requests().size();

    QVERIFY(m_service->signIn());
    QCOMPARE(signInsReceived(), 1);
    const QStringList tunnelled = m_proxy->requests().mid(before);
    if (throughTheProxy)
        QCOMPARE(tunnelled, QStringList{QStringLiteral("CONNECT %1 HTTP/1.1").arg(standinAddress())});
    else
        QCOMPARE(tunnelled, QStringList{});
    const QByteArray proxyLog = m_proxy->log();
    QVERIFY(!proxyLog.contains(TestService::demoPassword().toUtf8()));
    QVERIFY(!proxyLog.contains(kSignInPath.toUtf8()));

    const QString line = lastSignInLine();
    const QString proxy = throughTheProxy ? m_proxy->hostAndPort() : QStringLiteral("direct");
    QVERIFY2(line.endsWith(QStringLiteral(" proxy %1 (%2)").arg(proxy, source)), qPrintable(line));
}

void tst_proxy::proxyWantingCredentialsGetsNone_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("source");

    QTest::newRow("the environment's proxy") << QStringList{"https_proxy=AUTH_PROXY"} << "none"
                                             << "environment";
    // Right ones: had they been sent, the proxy would have let the sign-in through.
    QTest::newRow("the credentials written into the environment's proxy")
        << QStringList{"https_proxy=http://" + kProxyAccount.user + ':' + kProxyAccount.password +
                       "@AUTH_HOST/"}
        << "none"
        << "environment";
    QTest::newRow("the credentials in the desktop's settings") << QStringList{} << "manual auth"
                                                               << "system settings";
}

// A proxy that answers 407: the exchange gives up without a credential, the user is told why,
// the log says so, and the sign-in never reaches the service (nor its password the proxy).
void tst_proxy::proxyWantingCredentialsGetsNone()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, desktop);
    QFETCH(QString, source);

    QVERIFY2(setDesktop(desktop), qPrintable(m_desktop->error()));
    const ProxyEnvironment variables(withProxies(environment));
    const qsizetype before = m_authProxy->requests().size();

    QVERIFY(!m_service->signIn());
    QCOMPARE(lastExchangeFailure(), ExchangeFailure::ProxyAuthenticationRequired);
    QCOMPARE(replyMessage(QString()), kToldToUser);
    QCOMPARE(signInsReceived(), 0);
    QCOMPARE(m_authProxy->requests().mid(before),
             QStringList{QStringLiteral("CONNECT %1 HTTP/1.1").arg(standinAddress())});
    QVERIFY(!m_authProxy->connectedTo(standinAddress()));
    const QByteArray proxyLog = m_authProxy->log();
    QVERIFY(!proxyLog.contains(TestService::demoPassword().toUtf8()));
    QVERIFY(!proxyLog.contains(kProxyAccount.password.toUtf8()));

    const QString line = lastSignInLine();
    QVERIFY2(line.endsWith(QStringLiteral(" proxy %1 (%2)").arg(m_authProxy->hostAndPort(), source)),
             qPrintable(line));
    const QString log = diagnosticLog();
    QVERIFY(
        log.contains(QLatin1String("the proxy asks for authentication, which this program does not give")));
    QVERIFY(!log.contains(kProxyAccount.password));
    QVERIFY(!log.contains(kProxyAccount.user));

    // A reply afterwards is no longer taken for the proxy's refusal.
    const ProxyEnvironment direct;
    QVERIFY2(m_desktop->useNone(), qPrintable(m_desktop->error()));
    QVERIFY(m_service->signIn());
    QCOMPARE(lastExchangeFailure(), ExchangeFailure::None);
    QCOMPARE(noReplyText(), QStringLiteral("服务器无应答，请检查网络连接"));
}

// A single query and a batch through that proxy tell the user the same, and the batch stops at
// its first item, which the next run asks again.
void tst_proxy::lookupsSayTheProxyWantsCredentials()
{
    test::DataHome dataHome;
    QVERIFY(dataHome.ok());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const ProxyEnvironment variables(withProxies({"https_proxy=AUTH_PROXY"}));

    test::FakeSingleQueryHost single(QStringLiteral("13800138000"));
    runSingleQuery(single);
    QVERIFY2(single.calls.contains(QStringLiteral("result 查询失败：") + kToldToUser),
             qPrintable(single.calls.join(u'|')));

    test::FakeBatchHost batch;
    batch.kind = LookupKind::mob;
    batch.items = QStringList{QStringLiteral("13800138000"), QStringLiteral("13900139000")};
    batch.path = dir.filePath(QStringLiteral("结果.txt"));
    startBatch(batch);
    QCOMPARE(batch.messages, QStringList{kToldToUser + QStringLiteral("，批量查询已在第1个停止")});
    QCOMPARE(batch.requests, 1);
    QVERIFY(m_service->server().requests().isEmpty());
}

// Asked once for the run: a change of the settings counts from the next failure to connect on,
// and then the next exchange asks again.
void tst_proxy::choiceIsKeptUntilAConnectionFails()
{
    auto proxy = std::make_unique<TinyProxy>();
    QVERIFY2(proxy->ok(), qPrintable(proxy->error()));
    QVERIFY2(m_desktop->useManual(QStringLiteral("127.0.0.1"), proxy->port()),
             qPrintable(m_desktop->error()));
    const ProxyEnvironment none;

    QVERIFY(m_service->signIn());
    QCOMPARE(proxy->requests().size(), 1);
    QVERIFY(
        lastSignInLine().endsWith(QStringLiteral(" proxy %1 (system settings)").arg(proxy->hostAndPort())));

    // The desktop goes direct now; the run keeps its proxy while it works.
    QVERIFY2(m_desktop->useNone(), qPrintable(m_desktop->error()));
    resetCookieStore(); // no kept connection: each sign-in opens its own
    QVERIFY(m_service->signIn());
    QCOMPARE(proxy->requests().size(), 2);

    // The proxy goes away: that exchange fails, the next one asks again and goes direct.
    const QString gone = proxy->hostAndPort();
    proxy.reset();
    resetCookieStore();
    QVERIFY(!m_service->signIn());
    QCOMPARE(lastExchangeFailure(), ExchangeFailure::NoReply);
    QVERIFY(lastSignInLine().endsWith(QStringLiteral(" proxy %1 (system settings)").arg(gone)));
    QVERIFY(m_service->signIn());
    QVERIFY2(lastSignInLine().endsWith(QStringLiteral(" proxy direct (system settings)")),
             qPrintable(lastSignInLine()));
}

QTEST_GUILESS_MAIN(tst_proxy)
#include "tst_proxy.moc"
