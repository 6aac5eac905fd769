// The easy handle the exchanges reuse: nothing of one exchange, however it ended, reaches the next.
#include "service/Exchange.h"
#include "standin/StandinServer.h"
#include "support/TestService.h"

#include <QtTest>

using namespace zelvar;
using zelvar::standin::Fault;
using zelvar::standin::RecordedRequest;
using zelvar::test::TestService;

namespace {

const QString kBalancePath = QStringLiteral("/pcbatch/userinfo.php");
const QString kRegionPath = QStringLiteral("/pcbatch/query_uid.php");
const QString kMobPath = QStringLiteral("/pcbatch/query_mob.php");
const QString kMovedPath = QStringLiteral("/pcbatch/moved.php");
const QString kRegionBody = QStringLiteral("id=110101");
const QString kRegionAnswer = QStringLiteral("北京市东城区");

// What the first exchange of a pair does, and how it ends.
enum class First {
    Post,
    Get,
    Redirect307,  // POST followed, method and body kept
    Redirect303,  // POST followed as a GET
    RedirectLoop, // given up after five hops
    RedirectAway, // not followed: another origin
    ErrorPage,
    TimeOut,
    OverTheCap,
    ClosedNoReply,
    CutShort, // the application quits while the reply is awaited
};

Fault fault(Fault::Kind kind, int count = -1)
{
    Fault f;
    f.kind = kind;
    f.count = count;
    return f;
}

Fault redirect(int status, const QString &from, const QByteArray &location, int count = 1)
{
    Fault f = fault(Fault::Kind::Redirect, count);
    f.status = status;
    f.path = from;
    f.location = location;
    f.body = "<html><body>moved</body></html>";
    return f;
}

QString postRegion(const QString &path = kRegionPath)
{
    return PostBody(serviceUrl(path), kRegionBody, QStringLiteral("utf-8"));
}

QString getBalance(const QString &path = kBalancePath)
{
    return GetBody(serviceUrl(path), QStringLiteral("utf-8"));
}

bool hasCapitalContentType(const RecordedRequest &r)
{
    for (const auto &h : r.headers) {
        if (h.first == "CONTENT-TYPE" && h.second == "application/x-www-form-urlencoded")
            return true;
    }
    return false;
}

} // namespace

class tst_exchange_handle : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void nextExchangeIsItsOwn_data();
    void nextExchangeIsItsOwn();
    void trustOfOneExchangeIsNotKeptForTheNext();
    void exchangeStartedWhileAnotherIsAwaited_data();
    void exchangeStartedWhileAnotherIsAwaited();
    void newHandleKeepsTheSession();

private:
    // Runs the first exchange of a pair and checks it ended as its kind says.
    void runFirst(First first);
    // The balance GET, checked as the service saw it; the requests are cleared first.
    void checkBalanceGet();
    // The region POST, checked as the service saw it; the requests are cleared first.
    void checkRegionPost();

    std::unique_ptr<TestService> m_service;
};

void tst_exchange_handle::init()
{
    m_service = std::make_unique<TestService>();
    QVERIFY(m_service->ok());
    QVERIFY(m_service->signIn());
    m_service->server().clearRequests();
}

void tst_exchange_handle::cleanup()
{
    m_service.reset();
}

void tst_exchange_handle::runFirst(First first)
{
    standin::StandinServer &server = m_service->server();
    switch (first) {
    case First::Post:
        QVERIFY(PostBody(serviceUrl(kMobPath), QStringLiteral("mob=13800138000"), QStringLiteral("utf-8"))
                    .contains(QStringLiteral("RESULT")));
        break;
    case First::Get:
        QCOMPARE(getBalance(), QStringLiteral("1000"));
        break;
    case First::Redirect307:
        server.setFault(redirect(307, kMovedPath, kRegionPath.toUtf8()));
        QVERIFY(postRegion(kMovedPath).contains(kRegionAnswer));
        QCOMPARE(server.requests().size(), 2);
        break;
    case First::Redirect303:
        server.setFault(redirect(303, kMovedPath, kBalancePath.toUtf8()));
        QVERIFY(!postRegion(kMovedPath).isEmpty());
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().last().method, QByteArray("GET"));
        break;
    case First::RedirectLoop:
        server.setFault(redirect(302, kMovedPath, kMovedPath.toUtf8(), -1));
        QCOMPARE(getBalance(kMovedPath), QString());
        QCOMPARE(server.requests().size(), 6);
        break;
    case First::RedirectAway: {
        // The same server under another host name: only the origin rule stops the follow.
        const QString away = QStringLiteral("https://127.0.0.1:%1").arg(server.port()) + kRegionPath;
        server.setFault(redirect(307, kMovedPath, away.toUtf8()));
        QCOMPARE(postRegion(kMovedPath), QString());
        QCOMPARE(server.requests().size(), 1);
        break;
    }
    case First::ErrorPage: {
        Fault page = fault(Fault::Kind::Status, 1);
        page.status = 500;
        page.body = "<html><body>出错了</body></html>";
        server.setFault(page);
        QCOMPARE(postRegion(), QString::fromUtf8(page.body));
        break;
    }
    case First::TimeOut: {
        const ExchangeSettings before = exchangeSettings();
        ExchangeSettings shortWait = before;
        shortWait.totalTimeoutMs = 300;
        setExchangeSettings(shortWait);
        Fault slow = fault(Fault::Kind::Delay, 1);
        slow.delayMs = 3000;
        server.setFault(slow);
        QCOMPARE(postRegion(), QString());
        setExchangeSettings(before);
        break;
    }
    case First::OverTheCap: {
        Fault big = fault(Fault::Kind::RawBody, 1);
        big.body = QByteArray((1 << 20) + 1, 'x');
        server.setFault(big);
        QCOMPARE(postRegion(), QString());
        break;
    }
    case First::ClosedNoReply:
        // Until cleared: libcurl may send once more on a new connection.
        server.setFault(fault(Fault::Kind::CloseNoReply));
        QCOMPARE(postRegion(), QString());
        break;
    case First::CutShort: {
        Fault slow = fault(Fault::Kind::Delay, 1);
        slow.delayMs = 3000;
        server.setFault(slow);
        QString reply = QStringLiteral("not run");
        QTimer::singleShot(0, this, [&] {
            QTimer::singleShot(200, this, [] { QCoreApplication::exit(0); });
            reply = postRegion();
        });
        QTimer guard; // a hang fails the test instead of blocking it
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        guard.start(20000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(reply, QString());
        break;
    }
    }
    server.clearFaults();
}

void tst_exchange_handle::checkBalanceGet()
{
    m_service->server().clearRequests();
    const qint64 points = m_service->server().points(TestService::demoMobile());
    QCOMPARE(getBalance(), QString::number(points));

    const QList<RecordedRequest> seen = m_service->server().requests();
    QCOMPARE(seen.size(), 1);
    const RecordedRequest &r = seen.first();
    QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(r.path, kBalancePath);
    QVERIFY(r.body.isEmpty());
    QVERIFY(!r.hasHeader("Content-Length"));
    QVERIFY(!r.hasHeader("Content-Type"));
    QCOMPARE(r.header("If-Modified-Since"), QByteArray("0"));
    QVERIFY(!r.cookies.isEmpty());
}

void tst_exchange_handle::checkRegionPost()
{
    m_service->server().clearRequests();
    const QString reply = postRegion();
    QVERIFY2(reply.contains(kRegionAnswer), qPrintable(reply));

    const QList<RecordedRequest> seen = m_service->server().requests();
    QCOMPARE(seen.size(), 1);
    const RecordedRequest &r = seen.first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, kRegionPath);
    QCOMPARE(r.body, kRegionBody.toUtf8());
    QCOMPARE(r.header("Content-Length"), QByteArray::number(kRegionBody.size()));
    QVERIFY(hasCapitalContentType(r));
    QVERIFY(!r.hasHeader("If-Modified-Since"));
    QVERIFY(!r.hasHeader("Expect"));
    QVERIFY(!r.cookies.isEmpty());
}

void tst_exchange_handle::nextExchangeIsItsOwn_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<bool>("nextIsPost");

    const struct {
        const char *name;
        First first;
    } firsts[] = {
        {"POST", First::Post},
        {"GET", First::Get},
        {"307 followed", First::Redirect307},
        {"303 followed", First::Redirect303},
        {"endless redirects", First::RedirectLoop},
        {"redirect to another origin", First::RedirectAway},
        {"error page", First::ErrorPage},
        {"time-out", First::TimeOut},
        {"reply over the cap", First::OverTheCap},
        {"closed without a reply", First::ClosedNoReply},
        {"cut short by the quit", First::CutShort},
    };
    for (const auto &f : firsts) {
        QTest::addRow("%s, then GET", f.name) << int(f.first) << false;
        QTest::addRow("%s, then POST", f.name) << int(f.first) << true;
    }
}

void tst_exchange_handle::nextExchangeIsItsOwn()
{
    QFETCH(int, first);
    QFETCH(bool, nextIsPost);

    runFirst(First(first));
    if (QTest::currentTestFailed())
        return;
    if (First(first) == First::TimeOut) {
        // Slower than the short wait the first one had: the next waits as long as it is told.
        Fault slow = fault(Fault::Kind::Delay, 1);
        slow.delayMs = 600;
        m_service->server().setFault(slow);
    }
    if (nextIsPost)
        checkRegionPost();
    else
        checkBalanceGet();
    if (QTest::currentTestFailed())
        return;
    // And the one after it as well.
    checkRegionPost();
}

void tst_exchange_handle::trustOfOneExchangeIsNotKeptForTheNext()
{
    QCOMPARE(getBalance(), QStringLiteral("1000"));

    // Without the stand-in's CA its certificate is trusted by nothing: the connection the
    // exchange before made with that CA is not the next one's.
    const ExchangeSettings trusting = exchangeSettings();
    ExchangeSettings systemStoreOnly = trusting;
    systemStoreOnly.extraCaFile.clear();
    setExchangeSettings(systemStoreOnly);
    m_service->server().clearRequests();
    QCOMPARE(getBalance(), QString());
    QCOMPARE(postRegion(), QString());
    QVERIFY(m_service->server().requests().isEmpty());

    setExchangeSettings(trusting);
    QCOMPARE(getBalance(), QStringLiteral("1000"));
}

void tst_exchange_handle::exchangeStartedWhileAnotherIsAwaited_data()
{
    QTest::addColumn<bool>("nested");  // a GET from a timer handler while the POST is awaited
    QTest::addColumn<bool>("dropped"); // the handle dropped from that handler first
    QTest::newRow("nested exchange") << true << false;
    QTest::newRow("handle dropped, then a nested exchange") << true << true;
    QTest::newRow("handle dropped while in use") << false << true;
}

void tst_exchange_handle::exchangeStartedWhileAnotherIsAwaited()
{
    QFETCH(bool, nested);
    QFETCH(bool, dropped);

    Fault slow = fault(Fault::Kind::Delay, 1);
    slow.path = kRegionPath;
    slow.delayMs = 600;
    m_service->server().setFault(slow);

    QTimer guard; // a transfer lost on the way ends its wait instead of blocking the test
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
    guard.start(10000);

    bool handlerRan = false;
    QString nestedReply;
    QTimer::singleShot(100, this, [&] {
        handlerRan = true;
        if (dropped)
            dropReusedHandle();
        if (nested)
            nestedReply = getBalance();
    });
    const QString outerReply = postRegion();
    guard.stop();

    QVERIFY(handlerRan);
    QVERIFY2(outerReply.contains(kRegionAnswer), qPrintable(outerReply));
    const QList<RecordedRequest> seen = m_service->server().requests();
    QCOMPARE(seen.size(), nested ? 2 : 1);
    QCOMPARE(seen.first().method, QByteArray("POST"));
    QCOMPARE(seen.first().body, kRegionBody.toUtf8());
    if (nested) {
        QCOMPARE(nestedReply, QStringLiteral("999")); // the POST was answered on arrival, its reply held back
        QCOMPARE(seen.last().method, QByteArray("GET"));
        QCOMPARE(seen.last().path, kBalancePath);
        QVERIFY(seen.last().body.isEmpty());
    }

    checkBalanceGet();
    checkRegionPost();
}

void tst_exchange_handle::newHandleKeepsTheSession()
{
    QCOMPARE(getBalance(), QStringLiteral("1000"));
    dropReusedHandle();
    checkBalanceGet();
    // A new handle, the run's cookies and kept-alive connection.
    dropReusedHandle();
    checkRegionPost();
    const QList<RecordedRequest> seen = m_service->server().requests();
    m_service->server().clearRequests();
    QCOMPARE(getBalance(), QStringLiteral("999"));
    QCOMPARE(m_service->server().requests().size(), 1);
    QCOMPARE(m_service->server().requests().first().peerPort, seen.first().peerPort);
}

QTEST_GUILESS_MAIN(tst_exchange_handle)
#include "tst_exchange_handle.moc"
