// The single query's rules through its host interface: the calls an in-memory host
// (tests/fakes/) sees, in order, for each kind of input, against the stand-in on loopback.
// What the window shows of them is tested in tst_single_query.
#include "fakes/FakeSingleQueryHost.h"
#include "support/TestService.h"

#include <QtTest>
#include <memory>

using namespace zelvar;
using zelvar::test::FakeSingleQueryHost;
using zelvar::test::TestService;

class tst_single_query_rules : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void calls_data();
    void calls();

private:
    std::unique_ptr<TestService> m_service;
};

void tst_single_query_rules::initTestCase()
{
    m_service = std::make_unique<TestService>();
    QVERIFY(m_service->ok());
    QVERIFY(m_service->signIn());
}

void tst_single_query_rules::init()
{
    m_service->server().clearFaults();
    m_service->server().clearAnswers();
    m_service->server().clearRequests();
}

void tst_single_query_rules::calls_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("answer"); // the mobile lookup's fixed answer; empty: its own
    QTest::addColumn<bool>("noReply");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("sent"); // "path body"; empty: nothing sent

    const QByteArray own;
    const QString out = QStringLiteral("request out");
    const QString back = QStringLiteral("request back");
    QTest::newRow("empty: nothing written back")
        << "" << own << false << QStringList{"input", QStringLiteral("message 查询内容不可以为空请重新输入")}
        << "";
    QTest::newRow("too short: nothing written back")
        << "12345" << own << false << QStringList{"input", QStringLiteral("message 查询内容有错请重新输入")}
        << "";
    // The blanks go before the digit check, and the cleaned text is written back either way.
    QTest::newRow("not digits: cleaned, then refused")
        << "1234 5x" << own << false
        << QStringList{"input", "setInput 12345x",
                       QStringLiteral("message 查询内容有错,请检查后重新输入！！！")}
        << "";
    QTest::newRow("no kind's shape: cleaned, nothing sent, nothing shown")
        << "12 345 678" << own << false << QStringList{"input", "setInput 12345678"} << "";
    QTest::newRow("mobile typed in groups")
        << "138 0013 8000" << own << false
        << QStringList{"input", "setInput 13800138000", out, back,
                       QStringLiteral("result 13800138000-移动-北京-北京")}
        << "/pcbatch/query_mob.php mob=13800138000";
    QTest::newRow("failure: the reason alone")
        << "22345678901" << own << false
        << QStringList{"input", "setInput 22345678901", out, back, QStringLiteral("result 手机号码格式错误")}
        << "/pcbatch/query_mob.php mob=22345678901";
    QTest::newRow("IP: the dots kept")
        << "8.8.8.8" << own << false
        << QStringList{"input", "setInput 8.8.8.8", out, back,
                       QStringLiteral("result 8.8.8.8-Google-加利福尼亚州-山景城-美国")}
        << "/pcbatch/query_ip.php ip=8.8.8.8";
    QTest::newRow("no reply: the request still comes back")
        << "13800138000" << own << true
        << QStringList{"input", "setInput 13800138000", out, back,
                       QStringLiteral("result 查询失败：服务器无应答或应答无法识别")}
        << "/pcbatch/query_mob.php mob=13800138000";
    // The window cuts what it shows; the host is given the whole line.
    const QString city(1500, u'城');
    QTest::newRow("a long answer whole")
        << "13800138000"
        << (QStringLiteral(R"({"RESULT":"1","ISP":"移动","Province":"广东","City":")") + city +
            QStringLiteral("\"}"))
               .toUtf8()
        << false
        << QStringList{"input", "setInput 13800138000", out, back,
                       QStringLiteral("result 13800138000-移动-广东-") + city}
        << "/pcbatch/query_mob.php mob=13800138000";
}

void tst_single_query_rules::calls()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, answer);
    QFETCH(bool, noReply);
    QFETCH(QStringList, calls);
    QFETCH(QString, sent);

    standin::StandinServer &server = m_service->server();
    if (!answer.isEmpty())
        server.setAnswer(QStringLiteral("/pcbatch/query_mob.php"), answer);
    if (noReply) {
        standin::Fault fault; // for good: the client sends a request again once
        fault.kind = standin::Fault::Kind::CloseNoReply;
        server.setFault(fault);
    }
    FakeSingleQueryHost host(typed);

    runSingleQuery(host);

    QCOMPARE(host.calls, calls);
    QStringList lookups;
    for (const standin::RecordedRequest &r : server.requests())
        if (r.path.startsWith(QStringLiteral("/pcbatch/query_")))
            lookups << r.path + u' ' + QString::fromUtf8(r.body);
    lookups.removeDuplicates(); // a request sent again after a closed connection
    QCOMPARE(lookups, sent.isEmpty() ? QStringList{} : QStringList{sent});
}

QTEST_GUILESS_MAIN(tst_single_query_rules)
#include "tst_single_query_rules.moc"
