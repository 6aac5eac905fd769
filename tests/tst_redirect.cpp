// Redirects answered by the service: followed within the service's origin only.
#include "service/Exchange.h"
#include "service/RedirectRule.h"
#include "standin/StandinServer.h"
#include "support/TestService.h"

#include <QTcpServer>
#include <QtTest>

using namespace zelvar;
using zelvar::standin::Fault;
using zelvar::standin::RecordedRequest;
using zelvar::test::TestService;

namespace {

Fault redirect(int status, const QString &from, const QByteArray &location, int count = 1)
{
    Fault fault;
    fault.kind = Fault::Kind::Redirect;
    fault.status = status;
    fault.path = from;
    fault.location = location;
    fault.count = count;
    fault.body = "<html><body>moved</body></html>";
    return fault;
}

} // namespace

class tst_redirect : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void httpsOnTheSameHostIsFollowed_data();
    void httpsOnTheSameHostIsFollowed();
    void httpIsNotFollowed_data();
    void httpIsNotFollowed();
    void endlessRedirectsGiveUp();
    void originRule_data();
    void originRule();
    void otherOriginIsNotFollowed_data();
    void otherOriginIsNotFollowed();

private:
    std::unique_ptr<TestService> m_service;
};

void tst_redirect::init()
{
    m_service = std::make_unique<TestService>();
    QVERIFY(m_service->ok());
    QVERIFY(m_service->signIn());
    m_service->server().clearRequests();
}

void tst_redirect::cleanup()
{
    m_service.reset();
}

void tst_redirect::httpsOnTheSameHostIsFollowed_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("absolute"); // Location a whole https address, or only a path
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("method"); // of the request that reaches the target
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reply");

    const QString balance = QStringLiteral("/pcbatch/userinfo.php");
    const QString region = QStringLiteral("/pcbatch/query_uid.php");
    const QString east = QStringLiteral("北京市东城区");
    // 301, 302 and 303 turn the POST into a GET without a body, as browsers do.
    QTest::newRow("302 to an address")
        << 302 << true << balance << QByteArray("GET") << QByteArray() << "1000";
    QTest::newRow("302 to a path") << 302 << false << balance << QByteArray("GET") << QByteArray() << "1000";
    QTest::newRow("301") << 301 << true << balance << QByteArray("GET") << QByteArray() << "1000";
    QTest::newRow("303") << 303 << true << balance << QByteArray("GET") << QByteArray() << "1000";
    // 307 and 308 keep the method and the body.
    QTest::newRow("307") << 307 << true << region << QByteArray("POST") << QByteArray("id=110101") << east;
    QTest::newRow("308") << 308 << false << region << QByteArray("POST") << QByteArray("id=110101") << east;
}

void tst_redirect::httpsOnTheSameHostIsFollowed()
{
    QFETCH(int, status);
    QFETCH(bool, absolute);
    QFETCH(QString, target);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, body);
    QFETCH(QString, reply);

    const QString moved = QStringLiteral("/pcbatch/moved.php");
    const QByteArray location = (absolute ? m_service->origin() + target : target).toUtf8();
    m_service->server().setFault(redirect(status, moved, location));

    const QString text = PostBody(serviceUrl(moved), QStringLiteral("id=110101"), QStringLiteral("utf-8"));

    QVERIFY2(text.contains(reply), qPrintable(text));
    const QList<RecordedRequest> seen = m_service->server().requests();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].path, moved);
    QCOMPARE(seen[1].path, target);
    QCOMPARE(seen[1].method, method);
    QCOMPARE(seen[1].body, body);
    // A length left over from the POST would make the service wait for a body.
    QCOMPARE(seen[1].header("Content-Length").toInt(), body.size());
    QVERIFY(!seen[1].cookies.isEmpty()); // the session travels along
}

void tst_redirect::httpIsNotFollowed_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("302") << 302;
    QTest::newRow("307") << 307;
}

void tst_redirect::httpIsNotFollowed()
{
    QFETCH(int, status);

    // A plain listener where the redirect points: any connection to it would be a follow.
    QTcpServer plain;
    QVERIFY(plain.listen(QHostAddress::LocalHost));
    const QByteArray location =
        "http://127.0.0.1:" + QByteArray::number(plain.serverPort()) + "/pcbatch/userinfo.php";
    const QString path = QStringLiteral("/pcbatch/query_mob.php");
    m_service->server().setFault(redirect(status, path, location));

    QCOMPARE(PostBody(serviceUrl(path), QStringLiteral("mob=13800138000"), QStringLiteral("utf-8")),
             QString());

    QCOMPARE(m_service->server().requests().size(), 1); // the redirect was given
    QVERIFY(!plain.waitForNewConnection(300));
    QVERIFY(!plain.hasPendingConnections());
}

void tst_redirect::endlessRedirectsGiveUp()
{
    const QString loop = QStringLiteral("/pcbatch/loop.php");
    m_service->server().setFault(redirect(302, loop, loop.toUtf8(), -1));

    QCOMPARE(GetBody(serviceUrl(loop), QStringLiteral("utf-8")), QString());
    QCOMPARE(m_service->server().requests().size(), 6); // the request and five redirects
}

void tst_redirect::originRule_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<bool>("followed");

    const QString withPort = QStringLiteral("https://svc.example:8443");
    const QString noPort = QStringLiteral("https://svc.example");
    const QByteArray at = "https://svc.example:8443/pcbatch/pclogin.php";
    const QByteArray atDefault = "https://svc.example/pcbatch/pclogin.php";
    QTest::newRow("path") << withPort << at << QByteArray("/pcbatch/other.php") << true;
    QTest::newRow("relative to the folder") << withPort << at << QByteArray("other.php") << true;
    QTest::newRow("dot segments") << withPort << at << QByteArray("../x/../pcbatch/a.php") << true;
    QTest::newRow("query only") << withPort << at << QByteArray("?a=1") << true;
    QTest::newRow("same origin, absolute")
        << withPort << at << QByteArray("https://svc.example:8443/a.php") << true;
    QTest::newRow("host in capitals") << withPort << at << QByteArray("https://SVC.Example:8443/a") << true;
    QTest::newRow("other host") << withPort << at << QByteArray("https://evil.example:8443/a") << false;
    QTest::newRow("subdomain of the host")
        << withPort << at << QByteArray("https://a.svc.example:8443/a") << false;
    QTest::newRow("other port") << withPort << at << QByteArray("https://svc.example:9443/a") << false;
    QTest::newRow("port left out") << withPort << at << QByteArray("https://svc.example/a") << false;
    QTest::newRow("http scheme") << withPort << at << QByteArray("http://svc.example:8443/a") << false;
    QTest::newRow("scheme-relative, other host") << withPort << at << QByteArray("//evil.example/a") << false;
    QTest::newRow("user info hiding another host")
        << withPort << at << QByteArray("https://svc.example:8443@evil.example/a") << false;
    QTest::newRow("default port written")
        << noPort << atDefault << QByteArray("https://svc.example:443/a") << true;
    QTest::newRow("default port not written")
        << noPort << atDefault << QByteArray("https://svc.example/a") << true;
    QTest::newRow("origin without port, path") << noPort << atDefault << QByteArray("/a") << true;
    QTest::newRow("default port, other host")
        << noPort << atDefault << QByteArray("https://evil.example/a") << false;
    QTest::newRow("other scheme") << noPort << atDefault << QByteArray("ftp://svc.example/a") << false;
    QTest::newRow("not an address") << noPort << atDefault << QByteArray("https://") << false;
    // Resolved against the hop that answered: a path after a hop away is away too.
    QTest::newRow("path on a foreign hop")
        << withPort << QByteArray("https://evil.example/x") << QByteArray("/a") << false;
}

void tst_redirect::originRule()
{
    QFETCH(QString, origin);
    QFETCH(QByteArray, current);
    QFETCH(QByteArray, location);
    QFETCH(bool, followed);
    QCOMPARE(redirectStaysOnOrigin(current, location, origin), followed);
}

void tst_redirect::otherOriginIsNotFollowed_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("otherPort"); // another stand-in; else this one under another name
    QTest::newRow("307, other port") << 307 << true;
    QTest::newRow("302, other port") << 302 << true;
    QTest::newRow("307, other host name") << 307 << false;
    QTest::newRow("302, other host name") << 302 << false;
}

void tst_redirect::otherOriginIsNotFollowed()
{
    QFETCH(int, status);
    QFETCH(bool, otherPort);

    // Another stand-in that would answer the sign-in too, trusted by the same CA.
    TestService other;
    QVERIFY(other.ok());
    m_service->useForExchange();
    // The service's certificate also names 127.0.0.1: the same server under another host
    // name would answer, so only the origin rule stops the follow.
    const QString target =
        otherPort ? other.origin() : QStringLiteral("https://127.0.0.1:%1").arg(m_service->server().port());
    const QString login = QStringLiteral("/pcbatch/pclogin.php");
    m_service->server().setFault(redirect(status, login, (target + login).toUtf8()));
    m_service->server().clearRequests();

    const QString reply = PostBody(serviceUrl(login), QStringLiteral("user=13800138000&pass=zelvar-demo"),
                                   QStringLiteral("utf-8"));

    QCOMPARE(reply, QString());
    QCOMPARE(m_service->server().requests().size(), 1); // only the request that was redirected
    QCOMPARE(other.server().requests().size(), 0);      // the password went nowhere else
}

QTEST_GUILESS_MAIN(tst_redirect)
#include "tst_redirect.moc"
