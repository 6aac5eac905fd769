// Redirects answered by the service: followed to https on the same host, never to plain http.
#include "service/Exchange.h"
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
    QTest::newRow("302 to an address") << 302 << true << balance << QByteArray("GET") << QByteArray() << "1000";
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

    const QString text =
        PostBody(serviceUrl(moved), QStringLiteral("id=110101"), QStringLiteral("utf-8"));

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

QTEST_GUILESS_MAIN(tst_redirect)
#include "tst_redirect.moc"
