// The form exchange over real TLS against the stand-in: bodies, headers, cookies, failures.
#include "service/Exchange.h"
#include "standin/StandinServer.h"
#include "support/TestService.h"

#include <QTcpServer>
#include <QtTest>

using namespace zelvar;
using namespace zelvar::standin;

// Sends requests through GetBody and PostBody to a local TLS server and looks at both ends: the
// text that comes back and the requests the server recorded. init makes a new service for each
// test function and data row, so recorded requests and faults start from nothing, and cleanup
// destroys it. A fault is set on the server before the request it is meant to spoil. The exchange
// settings and the cookie store are shared by the process; a test that points them elsewhere
// relies on the next init to direct them to its own server again. A failed exchange shows as an
// empty text, with no error beside it.
class tst_exchange : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void formEncode_data();
    void formEncode();
    void bytesToBstr();

    void nothingListeningGivesEmptyText();
    void errorPageGivesItsText_data();
    void errorPageGivesItsText();
    void emptyOrBrokenRepliesGiveEmptyText_data();
    void emptyOrBrokenRepliesGiveEmptyText();
    void replyAtTheCap_data();
    void replyAtTheCap();
    void repliesEndedByTheConnectionOrToAnIpOrigin_data();
    void repliesEndedByTheConnectionOrToAnIpOrigin();
    void chineseReplyComesBackUnchanged();
    void invalidUtf8BecomesReplacementCharacter();
    void formValuesReachTheServiceUnchanged_data();
    void formValuesReachTheServiceUnchanged();
    void headersOfGetAndPost();
    void signInCookieTravelsWithLaterRequests();
    void untrustedCertificateGivesEmptyText();
    void connectionIsReused();
    void timeOutGivesEmptyText();
    void replyTimeIsWhenTheReplyCameIn_data();
    void replyTimeIsWhenTheReplyCameIn();

private:
    // Held by pointer so that it can be destroyed and made anew between tests while the test
    // object lives on.
    std::unique_ptr<test::TestService> m_service;
};

void tst_exchange::init()
{
    m_service = std::make_unique<test::TestService>();
    QVERIFY(m_service->ok());
}

void tst_exchange::cleanup()
{
    // Destroyed here and not at the next init, so two services never run side by side.
    m_service.reset();
}

// The rules are those of an HTML form: letters, digits and four marks stay, a blank becomes a plus
// sign, and other characters become %XX for each of their UTF-8 bytes.
void tst_exchange::formEncode_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("plain") << QStringLiteral("abcXYZ019") << QStringLiteral("abcXYZ019");
    QTest::newRow("kept marks") << QStringLiteral("*-._") << QStringLiteral("*-._");
    QTest::newRow("blank") << QStringLiteral("a b") << QStringLiteral("a+b");
    // The tilde is encoded too, although URL encoding in general leaves it alone, so a general URL
    // encoder could not simply take the place of FormEncode.
    QTest::newRow("reserved") << QStringLiteral("&=+%/?#~!") << QStringLiteral("%26%3D%2B%25%2F%3F%23%7E%21");
    // Three UTF-8 bytes for each character, so two characters give six escapes.
    QTest::newRow("chinese") << QStringLiteral("密码") << QStringLiteral("%E5%AF%86%E7%A0%81");
    QTest::newRow("line end and tab") << QStringLiteral("\r\n\t") << QStringLiteral("%0D%0A%09");
    QTest::newRow("empty") << QString() << QString();
}

void tst_exchange::formEncode()
{
    QFETCH(QString, value);
    QFETCH(QString, encoded);
    QCOMPARE(FormEncode(value), encoded);
}

// The result is optional: no value means that nothing could be decoded, which is not the same as
// an empty text.
void tst_exchange::bytesToBstr()
{
    // The three leading bytes are the UTF-8 byte order mark, which must not reach the text. The
    // literal is split because a hex escape takes in every hex digit after it, and the letters a,
    // b and c are such digits.
    QCOMPARE(BytesToBstr(QByteArray("\xEF\xBB\xBF"
                                    "abc"),
                         QStringLiteral("utf-8")),
             QStringLiteral("abc"));
    // FF never occurs in UTF-8. It becomes one replacement character, and the letters on either
    // side survive.
    QCOMPARE(BytesToBstr(QByteArray("a\xFF"
                                    "b"),
                         QStringLiteral("utf-8")),
             QStringLiteral("a\uFFFDb"));
    QCOMPARE(BytesToBstr(QByteArray("\xC4\xE3\xBA\xC3"), QStringLiteral("GB18030")), QStringLiteral("你好"));
    // Empty input has no value even under a known charset; the next line shows the same for real
    // bytes under an unknown one.
    QVERIFY(!BytesToBstr(QByteArray(), QStringLiteral("utf-8")).has_value());
    QVERIFY(!BytesToBstr(QByteArray("abc"), QStringLiteral("no-such-charset")).has_value());
}

// A refused connection has to look like an empty reply, for GET and POST alike.
void tst_exchange::nothingListeningGivesEmptyText()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port. Closing the probe before the exchange leaves a
    // number on which nothing listens.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    // Changed on a copy of the current settings, so that the fields not touched here keep their
    // values.
    ExchangeSettings s = exchangeSettings();
    s.serviceOrigin = QStringLiteral("https://localhost:%1").arg(port);
    setExchangeSettings(s);
    QCOMPARE(GetBody(serviceUrl(QStringLiteral("/pcbatch/userinfo.php")), QStringLiteral("utf-8")),
             QString());
    QCOMPARE(PostBody(serviceUrl(QStringLiteral("/pcbatch/pclogin.php")), QStringLiteral("user=1&pass=2"),
                      QStringLiteral("utf-8")),
             QString());
}

void tst_exchange::errorPageGivesItsText_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("404") << 404;
    QTest::newRow("500") << 500;
}

// The status code alone does not make an exchange fail: the page's text comes back just as it
// would with a 200.
void tst_exchange::errorPageGivesItsText()
{
    QFETCH(int, status);
    const QByteArray page = "<html><body><h1>出错了 " + QByteArray::number(status) + "</h1></body></html>";
    Fault f;
    f.kind = Fault::Kind::Status;
    f.status = status;
    f.body = page;
    m_service->server().setFault(f);
    QCOMPARE(PostBody(serviceUrl(QStringLiteral("/pcbatch/query_mob.php")), QStringLiteral("mob=1"),
                      QStringLiteral("utf-8")),
             QString::fromUtf8(page));
    // The fault has to go before the next request, which is meant to meet the server's normal
    // handling of paths.
    m_service->server().clearFaults();

    // An unknown path is the stand-in's own 404 page, not an empty text.
    const QString notFound = GetBody(serviceUrl(QStringLiteral("/no/such/page")), QStringLiteral("utf-8"));
    QVERIFY2(notFound.contains(QStringLiteral("<html"), Qt::CaseInsensitive), qPrintable(notFound));
}

void tst_exchange::emptyOrBrokenRepliesGiveEmptyText_data()
{
    QTest::addColumn<int>("kind");
    // The test sets no body on the fault, so a proper reply arrives with nothing in it.
    QTest::newRow("zero-byte body") << int(Fault::Kind::RawBody);
    QTest::newRow("closed without reply") << int(Fault::Kind::CloseNoReply);
}

// A reply without content and a connection closed without any reply are the same to the caller: an
// empty text.
void tst_exchange::emptyOrBrokenRepliesGiveEmptyText()
{
    QFETCH(int, kind);
    Fault f;
    f.kind = Fault::Kind(kind);
    m_service->server().setFault(f);
    QCOMPARE(PostBody(serviceUrl(QStringLiteral("/pcbatch/query_bank.php")), QStringLiteral("card=1"),
                      QStringLiteral("utf-8")),
             QString());
}

// The cap is 1 << 20, or 1048576 bytes. A reply of exactly that size comes back whole, and one
// byte more gives nothing, not a shortened text.
void tst_exchange::replyAtTheCap_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("closeDelimited");
    QTest::addColumn<bool>("whole");
    QTest::newRow("1 MiB") << (1 << 20) << false << true;
    // The plus binds tighter than the streaming <<, so this cell holds 1048577.
    QTest::newRow("1 MiB + 1") << (1 << 20) + 1 << false << false; // no answer of the service
    // Without a length the cap is met while reading, many TLS records in.
    QTest::newRow("1 MiB, ended by the close") << (1 << 20) << true << true;
    QTest::newRow("1 MiB + 1, ended by the close") << (1 << 20) + 1 << true << false;
}

void tst_exchange::replyAtTheCap()
{
    QFETCH(int, size);
    QFETCH(bool, closeDelimited);
    QFETCH(bool, whole);
    Fault f;
    f.kind = Fault::Kind::RawBody;
    f.body = QByteArray(size, 'x');
    // With a declared length an oversized reply can be refused before its body is read; without
    // one the size is known only by counting what arrives.
    f.closeDelimited = closeDelimited;
    m_service->server().setFault(f);
    const QString reply = PostBody(serviceUrl(QStringLiteral("/pcbatch/query_mob.php")),
                                   QStringLiteral("mob=13800138000"), QStringLiteral("utf-8"));
    // The body is plain ASCII, so its size in bytes equals the length of the text.
    QCOMPARE(reply.size(), whole ? size : 0);
}

void tst_exchange::repliesEndedByTheConnectionOrToAnIpOrigin_data()
{
    QTest::addColumn<bool>("closeDelimited");
    QTest::addColumn<bool>("ipOrigin");
    QTest::newRow("no length, Connection: close, TLS close") << true << false;
    QTest::newRow("origin https://127.0.0.1:PORT") << false << true;
    QTest::newRow("both") << true << true;
}

// A server that ends each reply with the connection's close (an HTTP/1.0 server, PHP's own),
// and a service origin written as an IP address that the certificate names: a sign-in, a
// lookup with its cookie and the balance are answered whole, each at once rather than at a
// time-out (the short one set here makes a hang fail).
void tst_exchange::repliesEndedByTheConnectionOrToAnIpOrigin()
{
    QFETCH(bool, closeDelimited);
    QFETCH(bool, ipOrigin);
    // A server of its own, because the way replies end is chosen here by an option passed at
    // construction, for all three requests.
    StandinOptions options;
    options.certFile = QStringLiteral(ZELVAR_TEST_CERT_DIR "/server.pem");
    options.keyFile = QStringLiteral(ZELVAR_TEST_CERT_DIR "/server.key");
    options.closeDelimited = closeDelimited;
    StandinServer server(options);
    QVERIFY(server.start());
    ExchangeSettings s = exchangeSettings();
    s.serviceOrigin = ipOrigin ? QStringLiteral("https://127.0.0.1:%1").arg(server.port()) : server.origin();
    s.totalTimeoutMs = 3000;
    setExchangeSettings(s);
    // Starts without a cookie, so the session used below can only come from the sign-in that
    // follows.
    resetCookieStore();

    const QString utf8 = QStringLiteral("utf-8");
    QCOMPARE(PostBody(serviceUrl(QStringLiteral("/pcbatch/pclogin.php")),
                      QStringLiteral("user=13800138000&pass=zelvar-demo"), utf8),
             QStringLiteral("LoginSuccess|演示用户|1000"));
    QCOMPARE(
        PostBody(serviceUrl(QStringLiteral("/pcbatch/query_uid.php")), QStringLiteral("id=110105"), utf8),
        QStringLiteral(R"({"RESULT":"1","areazone":"北京市朝阳区"})"));
    // The sign-in reported 1000 and the lookup took 1. The answer 999 therefore also shows that
    // the cookie tied the balance request to that session.
    QCOMPARE(GetBody(serviceUrl(QStringLiteral("/pcbatch/userinfo.php")), utf8), QStringLiteral("999"));

    // A connection that ended with its reply is never used again; a kept one is.
    const QList<RecordedRequest> seen = server.requests();
    QCOMPARE(seen.size(), 3);
    // The client's port identifies the connection: the same port means it was kept, a different
    // one that a new connection was opened.
    if (closeDelimited) {
        QVERIFY(seen[0].peerPort != seen[1].peerPort && seen[1].peerPort != seen[2].peerPort);
    } else {
        QCOMPARE(seen[1].peerPort, seen[0].peerPort);
        QCOMPARE(seen[2].peerPort, seen[0].peerPort);
    }
}

void tst_exchange::chineseReplyComesBackUnchanged()
{
    const QString reply = PostBody(
        serviceUrl(QStringLiteral("/pcbatch/pclogin.php")),
        QStringLiteral("user=%1&pass=%2")
            .arg(FormEncode(test::TestService::demoMobile()), FormEncode(test::TestService::demoPassword())),
        QStringLiteral("utf-8"));
    // Takes the first two fields of the reply and leaves out the balance, the third, which is not
    // the subject here.
    QCOMPARE(reply.section(QLatin1Char('|'), 0, 1),
             QStringLiteral("LoginSuccess|") + test::TestService::demoName());

    // A prepared answer makes the expected text exact to the last character and independent of the
    // server's own data.
    m_service->server().setAnswer(QStringLiteral("/pcbatch/query_uid.php"),
                                  QStringLiteral("{\"areazone\":\"广东省深圳市南山区\"}").toUtf8());
    QCOMPARE(PostBody(serviceUrl(QStringLiteral("/pcbatch/query_uid.php")), QStringLiteral("id=440305"),
                      QStringLiteral("utf-8")),
             QStringLiteral("{\"areazone\":\"广东省深圳市南山区\"}"));
}

void tst_exchange::invalidUtf8BecomesReplacementCharacter()
{
    Fault f;
    f.kind = Fault::Kind::RawBody;
    // C3 opens a two-byte sequence, but the bracket after it cannot continue one, and FF is never
    // valid.
    f.body = QByteArray("ok\xC3(\xFF");
    m_service->server().setFault(f);
    const QString reply =
        GetBody(serviceUrl(QStringLiteral("/pcbatch/userinfo.php")), QStringLiteral("utf-8"));
    // Asks for at least one replacement character and not for a number of them; the valid start of
    // the reply has to survive.
    QVERIFY2(reply.startsWith(QStringLiteral("ok")) && reply.contains(QChar(0xFFFD)), qPrintable(reply));
}

void tst_exchange::formValuesReachTheServiceUnchanged_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("ampersand and equals") << QStringLiteral("a&b=c");
    // Encoded as 1%2B1%3D2+%2541. Were the percent sign left as it is, %41 would arrive as the
    // letter A, and a bare plus would arrive as a blank.
    QTest::newRow("plus and percent") << QStringLiteral("1+1=2 %41");
    QTest::newRow("blanks") << QStringLiteral(" lead and trail ");
    QTest::newRow("chinese") << QStringLiteral("密码：中文");
    QTest::newRow("empty") << QString();
}

// Follows a value to the other end: encoded here, decoded by the server, and compared with what
// went in.
void tst_exchange::formValuesReachTheServiceUnchanged()
{
    QFETCH(QString, value);
    const QString body = QStringLiteral("user=13800138000&pass=") + FormEncode(value);
    // The reply is ignored, because whether the sign-in succeeds does not matter; what counts is
    // the request the server recorded.
    PostBody(serviceUrl(QStringLiteral("/pcbatch/pclogin.php")), body, QStringLiteral("utf-8"));

    const QList<RecordedRequest> seen = m_service->server().requests();
    QCOMPARE(seen.size(), 1);
    const RecordedRequest &r = seen.first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.form.value(QStringLiteral("pass")), value);
    QCOMPARE(r.form.value(QStringLiteral("user")), QStringLiteral("13800138000"));
    // The bytes are compared as well as the decoded fields, so a body encoded a second time on its
    // way would be noticed.
    QCOMPARE(r.body, body.toUtf8());
    // The length counts bytes as sent, not characters.
    QCOMPARE(r.header("Content-Length"), QByteArray::number(body.toUtf8().size()));
}

void tst_exchange::headersOfGetAndPost()
{
    GetBody(serviceUrl(QStringLiteral("/pcbatch/userinfo.php")), QStringLiteral("utf-8"));
    PostBody(serviceUrl(QStringLiteral("/pcbatch/query_ip.php")), QStringLiteral("ip=8.8.8.8"),
             QStringLiteral("utf-8"));

    const QList<RecordedRequest> seen = m_service->server().requests();
    QCOMPARE(seen.size(), 2);
    const RecordedRequest &get = seen.at(0);
    const RecordedRequest &post = seen.at(1);
    QCOMPARE(get.method, QByteArray("GET"));
    // Zero is not a valid HTTP date, so a server has to ignore the condition and send a full reply
    // instead of a 304.
    QCOMPARE(get.header("If-Modified-Since"), QByteArray("0"));
    QVERIFY(get.body.isEmpty());

    QCOMPARE(post.method, QByteArray("POST"));
    QVERIFY(!post.hasHeader("If-Modified-Since"));
    // With an Expect header the client would hold the body back until the server sent an interim
    // reply.
    QVERIFY(!post.hasHeader("Expect"));
    bool capitals = false;
    // HTTP ignores the case of header names, so the raw pairs are compared here to see the exact
    // spelling.
    for (const auto &h : post.headers)
        capitals |= h.first == "CONTENT-TYPE" && h.second == "application/x-www-form-urlencoded";
    QVERIFY2(capitals, "the content type goes out under the name CONTENT-TYPE");
}

// Asks for the balance three times, before the sign-in, after it and after the cookies are
// dropped; only the second may see the session's 1000.
void tst_exchange::signInCookieTravelsWithLaterRequests()
{
    QVERIFY(GetBody(serviceUrl(QStringLiteral("/pcbatch/userinfo.php")), QStringLiteral("utf-8")) !=
            QStringLiteral("1000"));
    QVERIFY(m_service->signIn());
    // Each exchange is a new handle; the cookie comes from the run's shared store.
    QCOMPARE(GetBody(serviceUrl(QStringLiteral("/pcbatch/userinfo.php")), QStringLiteral("utf-8")),
             QStringLiteral("1000"));
    const QList<RecordedRequest> seen = m_service->server().requests();
    QVERIFY(seen.first().cookies.isEmpty());
    QVERIFY(!seen.last().cookies.isEmpty());

    // With the store emptied, the same request no longer belongs to the session, so the sign-in
    // rests on the cookie and not on the connection.
    resetCookieStore();
    QVERIFY(GetBody(serviceUrl(QStringLiteral("/pcbatch/userinfo.php")), QStringLiteral("utf-8")) !=
            QStringLiteral("1000"));
}

// Points the exchange at a second server whose certificate it does not trust, while the service
// made by init stays idle.
void tst_exchange::untrustedCertificateGivesEmptyText()
{
    StandinOptions options;
    options.certFile = QStringLiteral(ZELVAR_TEST_CERT_DIR "/untrusted-server.pem");
    options.keyFile = QStringLiteral(ZELVAR_TEST_CERT_DIR "/untrusted-server.key");
    StandinServer untrusted(options);
    QVERIFY(untrusted.start());

    ExchangeSettings s = exchangeSettings();
    s.serviceOrigin = untrusted.origin();
    setExchangeSettings(s);
    QCOMPARE(GetBody(serviceUrl(QStringLiteral("/pcbatch/userinfo.php")), QStringLiteral("utf-8")),
             QString());
    // The handshake has to fail before any HTTP is sent. An empty reply alone would not show that,
    // since a request could have gone out before the reply was thrown away.
    QVERIFY(untrusted.requests().isEmpty());
}

void tst_exchange::connectionIsReused()
{
    for (int i = 0; i < 3; ++i)
        PostBody(serviceUrl(QStringLiteral("/pcbatch/query_uid.php")), QStringLiteral("id=110000"),
                 QStringLiteral("utf-8"));
    const QList<RecordedRequest> seen = m_service->server().requests();
    QCOMPARE(seen.size(), 3);
    // Rules out a port that was never recorded: three zeros would satisfy the comparisons below
    // without proving anything.
    QVERIFY(seen.at(0).peerPort != 0);
    QCOMPARE(seen.at(1).peerPort, seen.at(0).peerPort);
    QCOMPARE(seen.at(2).peerPort, seen.at(0).peerPort);
}

void tst_exchange::timeOutGivesEmptyText()
{
    // The exchange gives up after 300 ms while the server holds its reply for 3000. The limit of
    // 2500 ms below lies between the two, with room for a slow machine.
    m_service->useForExchange(300);
    Fault f;
    f.kind = Fault::Kind::Delay;
    f.delayMs = 3000;
    f.count = 1;
    m_service->server().setFault(f);
    QElapsedTimer t;
    t.start();
    QCOMPARE(GetBody(serviceUrl(QStringLiteral("/pcbatch/userinfo.php")), QStringLiteral("utf-8")),
             QString());
    QVERIFY2(t.elapsed() < 2500, "the exchange's own time-out ends the wait");
}

void tst_exchange::replyTimeIsWhenTheReplyCameIn_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a slow reply") << "slow";
    QTest::newRow("answered while an exchange started in its wait is awaited") << "nested";
    QTest::newRow("no reply: the time it gave up") << "timed out";
}

// Checks that lastReplyAt holds the moment the reply arrived, not the moment the call returned.
// The two lie far apart when a second exchange is awaited inside the first.
void tst_exchange::replyTimeIsWhenTheReplyCameIn()
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    QFETCH(QString, how);
    const QString regionPath = QStringLiteral("/pcbatch/query_uid.php");
    const QString balancePath = QStringLiteral("/pcbatch/userinfo.php");
    if (how == u"timed out")
        m_service->useForExchange(300);
    Fault outer;
    outer.kind = Fault::Kind::Delay;
    outer.delayMs = how == u"timed out" ? 3000 : 200;
    // Each fault is tied to one path and one request, so the outer and the nested exchange each
    // meet their own delay.
    outer.path = regionPath;
    outer.count = 1;
    m_service->server().setFault(outer);

    // From a timer during the wait: a slower exchange, awaited past the first one's reply.
    std::optional<Clock::time_point> nestedReplyAt;
    QTimer nestedStart;
    nestedStart.setSingleShot(true);
    // Runs inside the outer PostBody, whose wait lets timers fire. Sent at about 30 ms and delayed
    // by 700, the nested exchange ends near 730 ms; the outer reply is there at about 200, but
    // PostBody cannot return until this function has.
    QObject::connect(&nestedStart, &QTimer::timeout, [&] {
        Fault slower;
        slower.kind = Fault::Kind::Delay;
        slower.delayMs = 700;
        slower.path = balancePath;
        slower.count = 1;
        m_service->server().addFault(slower);
        GetBody(serviceUrl(balancePath), QStringLiteral("utf-8"));
        // Read as soon as the nested call returns, while the value still belongs to that exchange;
        // after the outer one returns it is the outer one's.
        nestedReplyAt = lastReplyAt();
    });
    if (how == u"nested")
        nestedStart.start(30);

    // A steady clock is not moved by changes to the system time, so these differences can be
    // trusted as durations.
    const Clock::time_point before = Clock::now();
    const QString reply =
        PostBody(serviceUrl(regionPath), QStringLiteral("id=110000"), QStringLiteral("utf-8"));
    const Clock::time_point after = Clock::now();
    const Clock::time_point replyAt = lastReplyAt();

    QCOMPARE(reply.isEmpty(), how == u"timed out");
    // A lower bound for each row: the reply cannot come before the server's delay of 200 ms, nor
    // the giving up before the time-out of 300.
    QVERIFY(replyAt >= before + milliseconds(how == u"timed out" ? 300 : 200));
    QVERIFY(replyAt <= after);
    if (how == u"timed out")
        QVERIFY2(replyAt < before + milliseconds(2500), "the exchange's own time-out, not the reply");
    if (how == u"nested") {
        QVERIFY(nestedReplyAt.has_value());
        // The first reply came in while the second was awaited, long before its PostBody
        // could return.
        QVERIFY(replyAt < *nestedReplyAt);
        QVERIFY(*nestedReplyAt >= before + milliseconds(700));
    }
}

// No window is involved, so an application object without a GUI will do; it still provides the
// event loop that the timer in the nested row depends on.
QTEST_GUILESS_MAIN(tst_exchange)
#include "tst_exchange.moc"
