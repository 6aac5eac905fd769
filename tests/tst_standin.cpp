// The stand-in's own rules that other tests lean on: lookup answers, points, sessions, faults.
#include "service/Exchange.h"
#include "standin/CardLookup.h"
#include "standin/StandinServer.h"
#include "support/TestService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QtTest>

using namespace zelvar;
using namespace zelvar::standin;

namespace {

const QString Utf8 = QStringLiteral("utf-8");

// Sends through the client's own exchange, so a session made by signIn carries over to later calls
// without being passed here. A connection closed without a reply comes out as an empty string,
// which the fault test relies on.
QString post(const QString &path, const QString &body)
{
    return PostBody(serviceUrl(path), body, Utf8);
}

// Whatever is not a JSON object parses to an empty object, so a plain-text or empty reply fails a
// comparison with a filled object without a check of its own.
QJsonObject postJson(const QString &path, const QString &body)
{
    return QJsonDocument::fromJson(post(path, body).toUtf8()).object();
}

// Parsing the expected text as well makes a comparison independent of key order and spacing, while
// value types still count: "1" and 1 differ.
QJsonObject jsonOf(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A TLS socket that trusts the test CA, for what the exchange does not show (status lines,
// reply headers) or to hold a connection open.
std::unique_ptr<QSslSocket> openTls(quint16 port)
{
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration tls = socket->sslConfiguration();
    // Replaces the CA list for this socket, so the system's authorities do not count here. It has
    // to be set before connecting, as the handshake uses it. ZELVAR_TEST_CERT_DIR must be a string
    // literal, since it is joined to "/ca.pem" at compile time.
    tls.setCaCertificates(QSslCertificate::fromPath(QStringLiteral(ZELVAR_TEST_CERT_DIR "/ca.pem")));
    socket->setSslConfiguration(tls);
    socket->connectToHostEncrypted(QStringLiteral("localhost"), port);
    // Blocks up to five seconds for the handshake. On a timeout or a refused certificate the
    // caller gets null and must check for it before use.
    if (!socket->waitForEncrypted(5000))
        return nullptr;
    return socket;
}

// One request with "Connection: close": everything the stand-in sent until it closed.
QByteArray rawExchange(quint16 port, const QByteArray &method, const QByteArray &path,
                       const QByteArray &body = {})
{
    std::unique_ptr<QSslSocket> socket = openTls(port);
    if (!socket)
        return "no TLS connection";
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n";
    if (!body.isEmpty())
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n";
    socket->write(request + "\r\n" + body);
    QByteArray reply;
    while (socket->state() == QAbstractSocket::ConnectedState && socket->waitForReadyRead(5000))
        reply += socket->readAll();
    return reply + socket->readAll();
}

QByteArray bodyOf(const QByteArray &reply)
{
    const qsizetype end = reply.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : reply.mid(end + 4);
}

} // namespace

class tst_standin : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void luhn_data();
    void luhn();
    void lookupAnswers_data();
    void lookupAnswers();
    void lookupsNeedASession_data();
    void lookupsNeedASession();
    void signInReplies();
    void pointsAreCountedPerAnsweredLookup();
    void pages_data();
    void pages();

    void faultHitsTheThirdRequestToOnePath();
    void delayedAnswerHoldsNoOtherRequest();
    void statusAndRawBodyFaults();
    void requestsItCannotRead_data();
    void requestsItCannotRead();
    void requestsOnOneConnectionInOrder();
    void closeDelimitedAnswerEndsTheConnection();

private:
    std::unique_ptr<test::TestService> m_service;
};

void tst_standin::init()
{
    m_service = std::make_unique<test::TestService>();
    QVERIFY(m_service->ok());
}

// Destroying the old service here keeps two from existing at once. The assignment in init alone
// would build the new one first and destroy the old one after.
void tst_standin::cleanup()
{
    m_service.reset();
}

// The Luhn sum doubles every second digit from the right, takes 9 off results above 9, and must
// divide by 10. For 79927398713 that is 3+2+7+7+9+6+7+4+9+9+7 = 70.
void tst_standin::luhn_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("valid");
    // Published check-digit examples, independent of the stand-in's tables.
    QTest::newRow("79927398713") << QStringLiteral("79927398713") << true;
    // The check digit alone changes, from 3 to 0, so the sum falls from 70 to 67.
    QTest::newRow("79927398710") << QStringLiteral("79927398710") << false;
    QTest::newRow("Visa test number") << QStringLiteral("4111111111111111") << true;
    // Covers the reduction step: six 5s double to 10 and count as 1 each. That makes 6, plus 30
    // from the other 5s, 16 from two doubled 4s and 8 from the last two, in all 60.
    QTest::newRow("Mastercard test number") << QStringLiteral("5555555555554444") << true; // doubled 5s
    QTest::newRow("Visa, last digit off") << QStringLiteral("4111111111111112") << false;
    // An empty number has the sum 0, which divides by 10, so it must be refused on its own
    // account.
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("letter") << QStringLiteral("4111a11111111111") << false;
}

void tst_standin::luhn()
{
    QFETCH(QString, number);
    QFETCH(bool, valid);
    QCOMPARE(luhnValid(number), valid);
}

void tst_standin::lookupAnswers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QByteArray>("reply");

    const QString bank = QStringLiteral("/pcbatch/query_bank.php");
    const QString mob = QStringLiteral("/pcbatch/query_mob.php");
    const QString ip = QStringLiteral("/pcbatch/query_ip.php");
    const QString uid = QStringLiteral("/pcbatch/query_uid.php");
    const QString card = QStringLiteral("card");

    QTest::newRow("card: ICBC debit, Luhn passes")
        << bank << card << QStringLiteral("6222020200112233446")
        << QByteArray(
               R"({"RESULT":"1","bankname":"中国工商银行","cardtype":"借记卡","province":"北京","city":"北京",)"
               R"("LUHN":"通过","khh":"中国工商银行北京分行营业部","lhh":"102100099996"})");
    QTest::newRow("card: same with a wrong check digit")
        << bank << card << QStringLiteral("6222020200112233447")
        << QByteArray(
               R"({"RESULT":"1","bankname":"中国工商银行","cardtype":"借记卡","province":"北京","city":"北京",)"
               R"("LUHN":"未通过","khh":"中国工商银行北京分行营业部","lhh":"102100099996"})");
    QTest::newRow("card: longest prefix names the branch")
        << bank << card << QStringLiteral("6222024000987654320")
        << QByteArray(
               R"({"RESULT":"1","bankname":"中国工商银行","cardtype":"借记卡","province":"广东","city":"深圳",)"
               R"("LUHN":"通过","khh":"中国工商银行深圳市分行营业部","lhh":"102584002170"})");
    QTest::newRow("card: CCB credit")
        << bank << card << QStringLiteral("4367420012345673")
        << QByteArray(
               R"({"RESULT":"1","bankname":"中国建设银行","cardtype":"贷记卡","province":"广东","city":"深圳",)"
               R"("LUHN":"通过","khh":"中国建设银行深圳市分行营业部","lhh":"105584000005"})");
    QTest::newRow("card: unknown issuer") << bank << card << QStringLiteral("6011000990139424")
                                          << QByteArray(R"({"RESULT":"0","MESSAGE":"银行卡识别失败"})");
    QTest::newRow("card: 11 digits") << bank << card << QStringLiteral("62220202001")
                                     << QByteArray(R"({"RESULT":"0","MESSAGE":"输入的卡号长度在12-19位"})");
    QTest::newRow("card: 20 digits") << bank << card << QStringLiteral("62220202001122334460")
                                     << QByteArray(R"({"RESULT":"0","MESSAGE":"输入的卡号长度在12-19位"})");
    QTest::newRow("card: blanks inside") << bank << card << QStringLiteral("6222 0202 0011 2233")
                                         << QByteArray(R"({"RESULT":"0","MESSAGE":"卡号只能为数字"})");

    QTest::newRow("mob: China Mobile")
        << mob << QStringLiteral("mob") << QStringLiteral("13800138000")
        << QByteArray(R"({"RESULT":"1","ISP":"移动","Province":"北京","City":"北京"})");
    QTest::newRow("mob: China Unicom")
        << mob << QStringLiteral("mob") << QStringLiteral("18600100000")
        << QByteArray(R"({"RESULT":"1","ISP":"联通","Province":"北京","City":"北京"})");
    QTest::newRow("mob: China Telecom")
        << mob << QStringLiteral("mob") << QStringLiteral("18907551234")
        << QByteArray(R"({"RESULT":"1","ISP":"电信","Province":"广东","City":"深圳"})");
    QTest::newRow("mob: an IP address of 11 characters")
        << mob << QStringLiteral("mob") << QStringLiteral("192.168.1.1")
        << QByteArray(R"({"RESULT":"0","MESSAGE":"手机号码格式错误"})");
    QTest::newRow("mob: unknown block") << mob << QStringLiteral("mob") << QStringLiteral("13800000000")
                                        << QByteArray(R"({"RESULT":"0","MESSAGE":"未找到该号码归属地"})");

    QTest::newRow("ip: sample range, RESULT a number")
        << ip << QStringLiteral("ip") << QStringLiteral("8.8.8.8")
        << QByteArray(
               R"({"RESULT":1,"Isp":"Google","Province":"加利福尼亚州","City":"山景城","Area":"美国"})");
    QTest::newRow("ip: inside a /20")
        << ip << QStringLiteral("ip") << QStringLiteral("202.96.143.255")
        << QByteArray(R"({"RESULT":1,"Isp":"电信","Province":"广东","City":"广州","Area":"中国"})");
    QTest::newRow("ip: private, top of 172.16/12")
        << ip << QStringLiteral("ip") << QStringLiteral("172.31.255.255")
        << QByteArray(R"({"RESULT":1,"Isp":"局域网","Province":"","City":"","Area":"局域网"})");
    QTest::newRow("ip: just past 172.16/12") << ip << QStringLiteral("ip") << QStringLiteral("172.32.0.1")
                                             << QByteArray(R"({"RESULT":0,"MESSAGE":"未找到该IP归属地"})");
    QTest::newRow("ip: part over 255") << ip << QStringLiteral("ip") << QStringLiteral("256.1.1.1")
                                       << QByteArray(R"({"RESULT":0,"MESSAGE":"IP地址格式错误"})");
    QTest::newRow("ip: three parts") << ip << QStringLiteral("ip") << QStringLiteral("1.2.3")
                                     << QByteArray(R"({"RESULT":0,"MESSAGE":"IP地址格式错误"})");

    QTest::newRow("uid: province") << uid << QStringLiteral("id") << QStringLiteral("110000")
                                   << QByteArray(R"({"RESULT":"1","areazone":"北京市"})");
    QTest::newRow("uid: district") << uid << QStringLiteral("id") << QStringLiteral("440305")
                                   << QByteArray(R"({"RESULT":"1","areazone":"广东省深圳市南山区"})");
    QTest::newRow("uid: whole ID number ending in X")
        << uid << QStringLiteral("id") << QStringLiteral("11010119900307123X")
        << QByteArray(R"({"RESULT":"1","areazone":"北京市东城区"})");
    QTest::newRow("uid: unknown code") << uid << QStringLiteral("id") << QStringLiteral("999999")
                                       << QByteArray(R"({"RESULT":"0","MESSAGE":"未找到该行政区划"})");
}

void tst_standin::lookupAnswers()
{
    QFETCH(QString, path);
    QFETCH(QString, key);
    QFETCH(QString, item);
    QFETCH(QByteArray, reply);
    // Without a session these lookups would answer with the wrong-user refusal, whatever the item.
    QVERIFY(m_service->signIn());
    const QString answer = post(path, key + u'=' + FormEncode(item));
    const QJsonObject expected = QJsonDocument::fromJson(reply).object();
    // Guards the test against its own data: a typing error in a row's JSON would parse to an empty
    // object, which would equal an unreadable reply.
    QVERIFY(!expected.isEmpty());
    // Whole objects: the types of "RESULT" (string or number) and every key's spelling count.
    QCOMPARE(QJsonDocument::fromJson(answer.toUtf8()).object(), expected);
}

void tst_standin::lookupsNeedASession_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");
    QTest::newRow("card") << QStringLiteral("/pcbatch/query_bank.php")
                          << QStringLiteral("card=6222020200112233446");
    QTest::newRow("mob") << QStringLiteral("/pcbatch/query_mob.php") << QStringLiteral("mob=13800138000");
    QTest::newRow("ip") << QStringLiteral("/pcbatch/query_ip.php") << QStringLiteral("ip=8.8.8.8");
    QTest::newRow("uid") << QStringLiteral("/pcbatch/query_uid.php") << QStringLiteral("id=110000");
}

void tst_standin::lookupsNeedASession()
{
    QFETCH(QString, path);
    QFETCH(QString, body);
    const QJsonObject noUser = jsonOf(R"({"RESULT":"0","MESSAGE":"错误的用户"})");
    QCOMPARE(postJson(path, body), noUser);
    // A refused sign-in sets no session either.
    QVERIFY(!m_service->signIn(test::TestService::demoMobile(), QStringLiteral("wrong")));
    QCOMPARE(postJson(path, body), noUser);
    QCOMPARE(m_service->server().points(test::TestService::demoMobile()), qint64(1000));
}

void tst_standin::signInReplies()
{
    const QString demoBody = QStringLiteral("user=13800138000&pass=zelvar-demo");
    QCOMPARE(post(QStringLiteral("/pcbatch/pclogin.php"), demoBody),
             QStringLiteral("LoginSuccess|演示用户|1000"));
    QCOMPARE(post(QStringLiteral("/pcbatch/pclogin.php"), QStringLiteral("user=13800138000&pass=zelvar-dem")),
             QStringLiteral("手机号或密码错误"));
    QCOMPARE(post(QStringLiteral("/pcbatch/pclogin.php"), QStringLiteral("user=&pass=")),
             QStringLiteral("手机号或密码错误"));
    QCOMPARE(
        post(QStringLiteral("/pcbatch/pclogin.php"), QStringLiteral("user=13900139000&pass=zelvar-empty")),
        QStringLiteral("LoginSuccess|空账户|0"));

    // The session cookie: random per sign-in, and only for HTTPS, out of scripts' reach.
    QList<QByteArray> cookies;
    for (int i = 0; i < 2; ++i) {
        const QByteArray reply =
            rawExchange(m_service->server().port(), "POST", "/pcbatch/pclogin.php", demoBody.toUtf8());
        QVERIFY2(reply.startsWith("HTTP/1.1 200 "), reply.constData());
        const qsizetype at = reply.indexOf("\r\nSet-Cookie: ");
        QVERIFY2(at > 0, reply.constData());
        cookies << reply.mid(at + 14, reply.indexOf("\r\n", at + 2) - at - 14);
    }
    for (const QByteArray &cookie : cookies) {
        QVERIFY2(cookie.startsWith("PHPSESSID=") && cookie.contains("; HttpOnly") &&
                     cookie.contains("; Secure") && cookie.contains("; Path=/"),
                 cookie.constData());
    }
    QVERIFY(cookies.at(0).split(';').first() != cookies.at(1).split(';').first());
}

void tst_standin::pointsAreCountedPerAnsweredLookup()
{
    StandinServer &server = m_service->server();
    const QString demo = test::TestService::demoMobile();
    const QString userinfo = serviceUrl(QStringLiteral("/pcbatch/userinfo.php"));
    QCOMPARE(GetBody(userinfo, Utf8), QStringLiteral("请先登录"));
    QVERIFY(m_service->signIn());
    QCOMPARE(GetBody(userinfo, Utf8), QStringLiteral("1000"));

    post(QStringLiteral("/pcbatch/query_mob.php"), QStringLiteral("mob=13800138000"));
    QCOMPARE(GetBody(userinfo, Utf8), QStringLiteral("999"));
    // A refused item costs nothing.
    post(QStringLiteral("/pcbatch/query_bank.php"), QStringLiteral("card=12"));
    QCOMPARE(server.points(demo), qint64(999));

    server.setPoints(demo, 1);
    QCOMPARE(postJson(QStringLiteral("/pcbatch/query_uid.php"), QStringLiteral("id=110000")).value("RESULT"),
             QJsonValue(QStringLiteral("1")));
    const QJsonObject noPoints = jsonOf(R"({"RESULT":"0","MESSAGE":"当前用户剩余查询次数为0"})");
    QCOMPARE(postJson(QStringLiteral("/pcbatch/query_ip.php"), QStringLiteral("ip=8.8.8.8")), noPoints);
    QCOMPARE(GetBody(userinfo, Utf8), QStringLiteral("0"));

    QVERIFY(m_service->signIn(test::TestService::emptyMobile(), test::TestService::emptyPassword()));
    QCOMPARE(postJson(QStringLiteral("/pcbatch/query_bank.php"), QStringLiteral("card=6222020200112233446")),
             noPoints);

    // Points live in memory only: the next stand-in starts from the data file again.
    m_service.reset();
    m_service = std::make_unique<test::TestService>();
    QVERIFY(m_service->ok());
    QCOMPARE(m_service->server().points(demo), qint64(1000));
}

void tst_standin::pages_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("home") << QByteArray("/") << 200;
    QTest::newRow("instructions") << QByteArray("/pcsoft.html") << 200;
    QTest::newRow("sign-up") << QByteArray("/user/reg.php") << 200;
    QTest::newRow("buy points") << QByteArray("/user/admin_buy.php") << 200;
    QTest::newRow("spreadsheet help") << QByteArray("/excel.html") << 200;
    QTest::newRow("unknown") << QByteArray("/no/such/page.php") << 404;
}

// The checks hold for the 404 row too: an unknown path gets an HTML page with a charset, not an
// empty reply. There is no sign-in, so the pages open without a session.
void tst_standin::pages()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    const QByteArray reply = rawExchange(m_service->server().port(), "GET", path);
    QVERIFY2(reply.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '), reply.constData());
    QVERIFY(reply.contains("\r\nContent-Type: text/html; charset=utf-8\r\n"));
    QVERIFY(bodyOf(reply).startsWith("<!DOCTYPE html>"));
}

void tst_standin::faultHitsTheThirdRequestToOnePath()
{
    QVERIFY(m_service->signIn());
    const QString mob = QStringLiteral("/pcbatch/query_mob.php");
    Fault fault;
    fault.kind = Fault::Kind::CloseNoReply;
    fault.path = mob;
    // The number of matching requests let through before the fault starts: with 2, the first two
    // mobile lookups are answered and the third is closed.
    fault.skip = 2;
    // Until cleared, not once: the client sends a request again, once, when a reused
    // connection closes before any reply byte.
    fault.count = -1;
    m_service->server().setFault(fault);

    // Compared as text, so the alphabetical key order and the lack of blanks are part of the
    // expectation, unlike in the tests that parse the reply.
    const QString answered = QStringLiteral(R"({"City":"北京","ISP":"移动","Province":"北京","RESULT":"1"})");
    QCOMPARE(post(mob, QStringLiteral("mob=13800138000")), answered);
    QCOMPARE(post(mob, QStringLiteral("mob=13800138000")), answered);
    // This is the third lookup since the fault was set. Were the path ignored, it would be the one
    // closed.
    QCOMPARE(postJson(QStringLiteral("/pcbatch/query_uid.php"), QStringLiteral("id=110000")).value("RESULT"),
             QJsonValue(QStringLiteral("1"))); // other paths are not touched
    QCOMPARE(post(mob, QStringLiteral("mob=13800138000")), QString());

    m_service->server().clearFaults();
    QCOMPARE(post(mob, QStringLiteral("mob=13800138000")), answered);
    // The closed request was seen but not answered, so it cost nothing.
    QCOMPARE(m_service->server().points(test::TestService::demoMobile()), qint64(1000 - 4));
}

void tst_standin::delayedAnswerHoldsNoOtherRequest()
{
    Fault fault;
    fault.kind = Fault::Kind::Delay;
    fault.path = QStringLiteral("/pcbatch/userinfo.php");
    fault.delayMs = 30000; // far beyond this test
    m_service->server().setFault(fault);

    // The test needs a socket of its own, as GetBody would block until the delayed reply came.
    std::unique_ptr<QSslSocket> held = openTls(m_service->server().port());
    QVERIFY(held);
    held->write("GET /pcbatch/userinfo.php HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QVERIFY(held->waitForBytesWritten(5000));
    // Requests are recorded on arrival, before the answer. Waiting for the count of 1 makes sure
    // the server has this request before the next is sent; without it their order would be left to
    // chance.
    QTRY_COMPARE(m_service->server().requests().size(), 1);

    // While that one waits, the server thread goes on answering.
    QCOMPARE(post(QStringLiteral("/pcbatch/query_uid.php"), QStringLiteral("id=110000")),
             QStringLiteral(R"({"MESSAGE":"错误的用户","RESULT":"0"})"));
    QCOMPARE(held->bytesAvailable(), qint64(0));
    held->abort();

    // A short delay still gives the whole normal answer.
    fault.delayMs = 200;
    fault.count = 1;
    m_service->server().setFault(fault);
    QCOMPARE(GetBody(serviceUrl(QStringLiteral("/pcbatch/userinfo.php")), Utf8), QStringLiteral("请先登录"));
}

void tst_standin::statusAndRawBodyFaults()
{
    const quint16 port = m_service->server().port();
    Fault status;
    status.kind = Fault::Kind::Status;
    status.status = 503;
    status.body = "<html><body>维护中</body></html>";
    status.path = QStringLiteral("/pcbatch/query_ip.php");
    // With a count of 1 the second identical request gets the normal reply, which without a
    // sign-in is the wrong-user refusal.
    status.count = 1;
    m_service->server().setFault(status);
    QByteArray reply = rawExchange(port, "POST", "/pcbatch/query_ip.php", "ip=8.8.8.8");
    QVERIFY2(reply.startsWith("HTTP/1.1 503 "), reply.constData());
    QVERIFY(reply.contains("\r\nContent-Type: text/html; charset=utf-8\r\n"));
    QCOMPARE(bodyOf(reply), status.body);
    // Spent after its count.
    QVERIFY(bodyOf(rawExchange(port, "POST", "/pcbatch/query_ip.php", "ip=8.8.8.8")).contains("错误的用户"));

    Fault raw;
    raw.kind = Fault::Kind::RawBody;
    // 16 is 3 bytes of UTF-8 mark, 12 of JSON and the final 0xFF. The mark and the 0xFF, which
    // UTF-8 does not allow, show that the body passes through without being decoded and encoded
    // again.
    raw.body = QByteArray("\xEF\xBB\xBF{\"RESULT\":1}\xFF", 16);
    raw.contentType = "application/json";
    m_service->server().setFault(raw);
    reply = rawExchange(port, "GET", "/pcbatch/userinfo.php");
    QVERIFY2(reply.startsWith("HTTP/1.1 200 "), reply.constData());
    QVERIFY(reply.contains("\r\nContent-Type: application/json\r\n"));
    QCOMPARE(bodyOf(reply), raw.body);
}

// Everything the stand-in sent on one connection until it closed it, for raw request bytes.
QByteArray sendRaw(quint16 port, const QByteArray &bytes)
{
    std::unique_ptr<QSslSocket> socket = openTls(port);
    if (!socket)
        return "no TLS connection";
    socket->write(bytes);
    QByteArray reply;
    while (socket->state() == QAbstractSocket::ConnectedState && socket->waitForReadyRead(5000))
        reply += socket->readAll();
    return reply + socket->readAll();
}

void tst_standin::requestsItCannotRead_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::newRow("no version") << QByteArray("GET /pcbatch/userinfo.php\r\n\r\n")
                                << QByteArray("HTTP/1.1 400 ");
    QTest::newRow("bare LF in the head")
        << QByteArray("GET /pcbatch/userinfo.php HTTP/1.1\r\nHost: localhost\nX: y\r\n\r\n")
        << QByteArray("HTTP/1.1 400 ");
    QTest::newRow("blank before the colon")
        << QByteArray("GET / HTTP/1.1\r\nHost : localhost\r\n\r\n") << QByteArray("HTTP/1.1 400 ");
    QTest::newRow("two lengths that differ")
        << QByteArray("POST /pcbatch/query_uid.php HTTP/1.1\r\nContent-Length: 9\r\nContent-Length: 3\r\n\r\n"
                      "id=110000")
        << QByteArray("HTTP/1.1 400 ");
    QTest::newRow("chunked body")
        << QByteArray("POST /pcbatch/query_uid.php HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "9\r\nid=110000\r\n0\r\n\r\n")
        << QByteArray("HTTP/1.1 501 ");
    QTest::newRow("head over 64 KiB")
        << QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(70000, 'a') << QByteArray("HTTP/1.1 431 ");
}

// Refused with a status and the connection's close, and never handed to the service.
void tst_standin::requestsItCannotRead()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);
    const QByteArray reply = sendRaw(m_service->server().port(), request);
    QVERIFY2(reply.startsWith(statusLine), reply.left(200).constData());
    QVERIFY(reply.contains("\r\nConnection: close\r\n"));
    QVERIFY(m_service->server().requests().isEmpty());
}

// Two requests written at once on one kept-alive connection: both answered, in order, the
// first one's delay holding the second back; header names reach the record as they were sent.
void tst_standin::requestsOnOneConnectionInOrder()
{
    Fault slow;
    slow.kind = Fault::Kind::Delay;
    slow.delayMs = 300;
    slow.path = QStringLiteral("/pcbatch/userinfo.php");
    slow.count = 1;
    m_service->server().setFault(slow);
    const QByteArray reply =
        sendRaw(m_service->server().port(),
                "GET /pcbatch/userinfo.php HTTP/1.1\r\nHost: localhost\r\nX-Mixed-Case: 1\r\n\r\n"
                "POST /pcbatch/query_uid.php HTTP/1.1\r\nHost: localhost\r\nContent-Length: 9\r\n"
                "Connection: close\r\n\r\nid=110000");
    const qsizetype first = reply.indexOf("请先登录");
    const qsizetype second = reply.indexOf("错误的用户");
    QVERIFY2(first > 0 && second > first, reply.constData());
    QCOMPARE(reply.count("HTTP/1.1 200 "), 2);
    const QList<RecordedRequest> seen = m_service->server().requests();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].peerPort, seen[1].peerPort);
    QVERIFY(seen[0].headers.contains(qMakePair(QByteArray("X-Mixed-Case"), QByteArray("1"))));
    QCOMPARE(seen[1].form.value(QStringLiteral("id")), QStringLiteral("110000"));
}

// No length, "Connection: close", the body last, and the connection ended by the stand-in even
// though the client asked to keep it: a second request on it is never read.
void tst_standin::closeDelimitedAnswerEndsTheConnection()
{
    Fault fault; // the normal answer, close-delimited
    fault.closeDelimited = true;
    fault.count = 1;
    m_service->server().setFault(fault);
    std::unique_ptr<QSslSocket> socket = openTls(m_service->server().port());
    QVERIFY(socket);
    socket->write("GET /pcbatch/userinfo.php HTTP/1.1\r\nHost: localhost\r\n\r\n"
                  "GET /pcbatch/userinfo.php HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QByteArray reply;
    while (socket->state() == QAbstractSocket::ConnectedState && socket->waitForReadyRead(5000))
        reply += socket->readAll();
    reply += socket->readAll();
    QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    QVERIFY2(reply.startsWith("HTTP/1.1 200 "), reply.constData());
    QVERIFY(reply.contains("\r\nConnection: close\r\n"));
    QVERIFY(!reply.contains("Content-Length"));
    QVERIFY2(reply.endsWith("\r\n\r\n" + QStringLiteral("请先登录").toUtf8()), reply.constData());
    QCOMPARE(m_service->server().requests().size(), 1);
}

QTEST_GUILESS_MAIN(tst_standin)
#include "tst_standin.moc"
