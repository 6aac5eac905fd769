// The batch run's rules through its host interface: an in-memory host (tests/fakes/) drives
// real runs against the stand-in on loopback, with pauses that return at once. The window's
// own part of a run is tested in tst_batch.
#include "fakes/FakeBatchHost.h"
#include "lookup/BatchResume.h"
#include "lookup/BatchRun.h"
#include "lookup/BatchStop.h"
#include "service/Exchange.h"
#include "support/DataHome.h"
#include "support/ResultFile.h"
#include "support/TestService.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace zelvar;
using zelvar::test::FakeBatchHost;
using zelvar::test::resultFileLines;
using zelvar::test::TestService;

Q_DECLARE_METATYPE(zelvar::LookupKind)
Q_DECLARE_METATYPE(zelvar::Answer)

namespace {

const QString kEnd = QStringLiteral("本次批量查询结束");
const QString kNoPoints = QStringLiteral("当前用户剩余查询次数为0");
const QString kWrongUser = QStringLiteral("错误的用户");
const QString kMobPath = QStringLiteral("/pcbatch/query_mob.php");
// Four mobile numbers the stand-in knows, and four others for a list changed during a run.
const QStringList kFour{QStringLiteral("13800138000"), QStringLiteral("13900139000"),
                        QStringLiteral("13700137000"), QStringLiteral("13812345678")};
const QStringList kOther{QStringLiteral("13301001234"), QStringLiteral("18621001234"),
                         QStringLiteral("15505711234"), QStringLiteral("19921001234")};

QString noReplyText(int k)
{
    return QStringLiteral("服务器无应答或应答无法识别，批量查询已在第%1个停止").arg(k);
}

} // namespace

class tst_batch_rules : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stopRules_data();
    void stopRules();
    void kinds_data();
    void kinds();
    void goOnPositions_data();
    void goOnPositions();
    void shortLists_data();
    void shortLists();
    void listChangedDuringRun_data();
    void listChangedDuringRun();
    void changedListIsGoneOnWithOnlyWhereItHeld_data();
    void changedListIsGoneOnWithOnlyWhereItHeld();
    void pauseCountsFromTheReply();

private:
    // A host over the case's result file, giving the items and answers of one run.
    FakeBatchHost newHost(const QStringList &items, LookupKind kind = LookupKind::mob) const;
    QStringList resultLines() const { return resultFileLines(m_resultPath); }
    std::optional<BatchStop> record() const { return BatchStops().read(m_resultPath); }
    // The lookups the stand-in received, as "path body".
    QStringList lookups() const;
    // "path key=item" for each item, as the service should have received them.
    static QStringList lookupsOf(const QString &endpoint, const QString &key, const QStringList &items);

    // One stand-in for the program; every case has a fresh data folder and result file.
    std::unique_ptr<TestService> m_service;
    std::unique_ptr<test::DataHome> m_dataHome; // where the runs keep their stop records
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_resultPath;
};

void tst_batch_rules::initTestCase()
{
    m_service = std::make_unique<TestService>();
    QVERIFY(m_service->ok());
}

void tst_batch_rules::init()
{
    standin::StandinServer &server = m_service->server();
    server.clearFaults();
    server.clearAnswers();
    server.setPoints(TestService::demoMobile(), 1000);
    resetCookieStore();
    QVERIFY(m_service->signIn());
    server.clearRequests();
    m_dataHome = std::make_unique<test::DataHome>();
    QVERIFY(m_dataHome->ok());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_resultPath = m_dir->filePath(QStringLiteral("结果.txt"));
}

void tst_batch_rules::cleanup()
{
    m_dir.reset();
    m_dataHome.reset();
}

FakeBatchHost tst_batch_rules::newHost(const QStringList &items, LookupKind kind) const
{
    FakeBatchHost host;
    host.kind = kind;
    host.items = items;
    host.path = m_resultPath;
    return host;
}

QStringList tst_batch_rules::lookups() const
{
    QStringList seen;
    for (const standin::RecordedRequest &r : m_service->server().requests())
        if (r.path.startsWith(QStringLiteral("/pcbatch/query_")))
            seen << r.path + u' ' + QString::fromUtf8(r.body);
    return seen;
}

QStringList tst_batch_rules::lookupsOf(const QString &endpoint, const QString &key, const QStringList &items)
{
    QStringList sent;
    for (const QString &item : items)
        sent << endpoint + u' ' + key + u'=' + item;
    return sent;
}

// A failure for the second of three items: the run ends there, the reason its message and the
// item the one to go on with, or it goes on to the end as after a success.
void tst_batch_rules::stopRules_data()
{
    QTest::addColumn<LookupKind>("kind");
    QTest::addColumn<QStringList>("items");
    // How item 2 fails: "answer" (the service answers it so), "item" (the stand-in's own
    // answer to it), "points" (none left after item 1), "session" (lost after item 1).
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("line"); // item 2's line
    QTest::addColumn<bool>("stops");

    const auto card = [](const char *second) {
        return QStringList{QStringLiteral("6222020200112233446"), QString::fromUtf8(second),
                           QStringLiteral("6228480012345678903")};
    };
    const auto mob = [](const char *second) {
        return QStringList{QStringLiteral("13800138000"), QString::fromUtf8(second),
                           QStringLiteral("13900139000")};
    };
    const auto uid = [](const char *second) {
        return QStringList{QStringLiteral("110101"), QString::fromUtf8(second), QStringLiteral("440300")};
    };
    const auto ip = [](const char *second) {
        return QStringList{QStringLiteral("8.8.8.8"), QString::fromUtf8(second), QStringLiteral("223.5.5.5")};
    };
    const QByteArray none;
    const QString busy = QStringLiteral("系统繁忙");
    const QByteArray busyAnswer = QStringLiteral(R"({"RESULT":"0","MESSAGE":"系统繁忙"})").toUtf8();

    // A card run goes past the service's card checks only.
    QTest::newRow("card, unknown card goes on")
        << LookupKind::card << card("6011000990139424") << "item" << none << QStringLiteral("银行卡识别失败")
        << QStringLiteral("6011000990139424-银行卡识别失败") << false;
    QTest::newRow("card, length goes on")
        << LookupKind::card << card("1234") << "item" << none << QStringLiteral("输入的卡号长度在12-19位")
        << QStringLiteral("1234-输入的卡号长度在12-19位") << false;
    QTest::newRow("card, digits go on")
        << LookupKind::card << card("62220212x4567890") << "item" << none << QStringLiteral("卡号只能为数字")
        << QStringLiteral("62220212x4567890-卡号只能为数字") << false;
    QTest::newRow("card, no points stops")
        << LookupKind::card << card("6222021001123456789") << "points" << none << kNoPoints
        << QStringLiteral("6222021001123456789-") + kNoPoints << true;
    QTest::newRow("card, session lost stops")
        << LookupKind::card << card("6222021001123456789") << "session" << none << kWrongUser
        << QStringLiteral("6222021001123456789-") + kWrongUser << true;
    QTest::newRow("card, server text stops")
        << LookupKind::card << card("6222021001123456789") << "answer" << busyAnswer << busy
        << QStringLiteral("6222021001123456789-") + busy << true;
    QTest::newRow("card, empty reason stops")
        << LookupKind::card << card("6222021001123456789") << "answer" << QByteArray(R"({"RESULT":"0"})")
        << QString() << QStringLiteral("6222021001123456789-") << true;
    QTest::newRow("card, card reason with a blank after it stops")
        << LookupKind::card << card("6222021001123456789") << "answer"
        << QStringLiteral(R"({"RESULT":"0","MESSAGE":"卡号只能为数字 "})").toUtf8()
        << QStringLiteral("卡号只能为数字 ") << QStringLiteral("6222021001123456789-卡号只能为数字 ") << true;

    // The other runs stop only when the account cannot go on.
    QTest::newRow("mob, format goes on")
        << LookupKind::mob << mob("12345") << "item" << none << QStringLiteral("手机号码格式错误")
        << QStringLiteral("12345-手机号码格式错误") << false;
    QTest::newRow("mob, unknown block goes on")
        << LookupKind::mob << mob("13000001234") << "item" << none << QStringLiteral("未找到该号码归属地")
        << QStringLiteral("13000001234-未找到该号码归属地") << false;
    QTest::newRow("mob, a card reason goes on")
        << LookupKind::mob << mob("13812345678") << "answer"
        << QStringLiteral(R"({"RESULT":"0","MESSAGE":"卡号只能为数字"})").toUtf8()
        << QStringLiteral("卡号只能为数字") << QStringLiteral("13812345678-卡号只能为数字") << false;
    QTest::newRow("mob, server text goes on")
        << LookupKind::mob << mob("13812345678") << "answer" << busyAnswer << busy
        << QStringLiteral("13812345678-") + busy << false;
    QTest::newRow("mob, no points stops") << LookupKind::mob << mob("13812345678") << "points" << none
                                          << kNoPoints << QStringLiteral("13812345678-") + kNoPoints << true;
    QTest::newRow("mob, session lost stops")
        << LookupKind::mob << mob("13812345678") << "session" << none << kWrongUser
        << QStringLiteral("13812345678-") + kWrongUser << true;
    QTest::newRow("uid, format goes on")
        << LookupKind::uid << uid("11010") << "item" << none << QStringLiteral("行政区划代码格式错误")
        << QStringLiteral("11010-行政区划代码格式错误") << false;
    QTest::newRow("uid, unknown region goes on")
        << LookupKind::uid << uid("999999") << "item" << none << QStringLiteral("未找到该行政区划")
        << QStringLiteral("999999-未找到该行政区划") << false;
    QTest::newRow("uid, no points stops") << LookupKind::uid << uid("310101") << "points" << none << kNoPoints
                                          << QStringLiteral("310101-") + kNoPoints << true;
    QTest::newRow("uid, session lost stops") << LookupKind::uid << uid("310101") << "session" << none
                                             << kWrongUser << QStringLiteral("310101-") + kWrongUser << true;
    QTest::newRow("ip, format goes on")
        << LookupKind::ip << ip("999.1.1.1") << "item" << none << QStringLiteral("IP地址格式错误")
        << QStringLiteral("999.1.1.1 - IP地址格式错误") << false;
    QTest::newRow("ip, unknown address goes on")
        << LookupKind::ip << ip("9.9.9.9") << "item" << none << QStringLiteral("未找到该IP归属地")
        << QStringLiteral("9.9.9.9 - 未找到该IP归属地") << false;
    QTest::newRow("ip, empty reason goes on")
        << LookupKind::ip << ip("1.2.3.4") << "answer" << QByteArray(R"({"RESULT":0})") << QString()
        << QStringLiteral("1.2.3.4 - ") << false;
    QTest::newRow("ip, no points stops") << LookupKind::ip << ip("1.2.3.4") << "points" << none << kNoPoints
                                         << QStringLiteral("1.2.3.4 - ") + kNoPoints << true;
    QTest::newRow("ip, session lost stops")
        << LookupKind::ip << ip("1.2.3.4") << "session" << none << kWrongUser
        << QStringLiteral("1.2.3.4 - ") + kWrongUser << true;
}

void tst_batch_rules::stopRules()
{
    QFETCH(LookupKind, kind);
    QFETCH(QStringList, items);
    QFETCH(QString, cause);
    QFETCH(QByteArray, answer);
    QFETCH(QString, reason);
    QFETCH(QString, line);
    QFETCH(bool, stops);

    FakeBatchHost host = newHost(items, kind);
    standin::StandinServer &server = m_service->server();
    if (cause == u"answer") {
        standin::Fault fault; // only item 2's request
        fault.kind = standin::Fault::Kind::RawBody;
        fault.body = answer;
        fault.contentType = "application/json; charset=utf-8";
        fault.skip = 1;
        fault.count = 1;
        server.setFault(fault);
    } else if (cause == u"points") {
        server.setPoints(TestService::demoMobile(), 1);
    } else if (cause == u"session") {
        host.onPause = [](int n) {
            if (n == 1)
                resetCookieStore();
        };
    }

    startBatch(host);

    const QStringList lines = resultLines();
    QCOMPARE(lines.size(), stops ? 2 : 3);
    QCOMPARE(lines[1], line);
    QCOMPARE(host.log, lines);
    QCOMPARE(lookups().size(), lines.size()); // nothing sent after a stop
    QVERIFY(host.startEnabled);
    QCOMPARE(host.questions, QStringList{});
    // The bar says how the run ended; item 2's answer counts as a failure, written either way.
    QCOMPARE(host.barText, stops ? QStringLiteral("已停止 2/3：成功 1 条，失败 1 条")
                                 : QStringLiteral("完成 3/3：成功 2 条，失败 1 条"));
    if (stops) {
        QCOMPARE(host.messages, QStringList{reason}); // the reason as the service sent it
        QCOMPARE(host.pauses, QList<int>{10});        // none after the stop
        QCOMPARE(host.progress, QStringList{progressText(1)});
        const std::optional<BatchStop> stop = record();
        QVERIFY(stop);
        QCOMPARE(stop->kind, kind);
        QCOMPARE(stop->next, 2); // the item is asked again
        QCOMPARE(stop->itemCount, 3);
    } else {
        QCOMPARE(host.messages, QStringList{kEnd});
        QCOMPARE(host.pauses, (QList<int>{10, 10, 10}));
        QCOMPARE(host.progress, (QStringList{progressText(1), progressText(2), progressText(3)}));
        QVERIFY(!record());
    }
}

// Each kind's endpoint, body key and lines through a run, stopped by the user after item 1 and
// gone on with from item 2: its stop record names it.
void tst_batch_rules::kinds_data()
{
    QTest::addColumn<LookupKind>("kind");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("card")
        << LookupKind::card << "/pcbatch/query_bank.php"
        << "card" << QStringList{"6222020200112233446", "6228480012345678903"}
        << QStringList{
               QStringLiteral("6222020200112233446-中国工商银行-借记卡-北京-北京-Luhn校验:通过-"
                              "转账开户行:中国工商银行北京分行营业部-转账联行号(现代支付行号):102100099996"),
               QStringLiteral("6228480012345678903-中国农业银行-借记卡-浙江-杭州-Luhn校验:通过-"
                              "转账开户行:中国农业银行杭州分行营业部-转账联行号(现代支付行号):103331000010")};
    QTest::newRow("mob") << LookupKind::mob << "/pcbatch/query_mob.php"
                         << "mob" << QStringList{"13800138000", "18621001234"}
                         << QStringList{QStringLiteral("13800138000-移动-北京-北京"),
                                        QStringLiteral("18621001234-联通-上海-上海")};
    QTest::newRow("uid") << LookupKind::uid << "/pcbatch/query_uid.php"
                         << "id" << QStringList{"110101", "440300"}
                         << QStringList{QStringLiteral("110101-北京市东城区"),
                                        QStringLiteral("440300-广东省深圳市")};
    QTest::newRow("ip") << LookupKind::ip << "/pcbatch/query_ip.php"
                        << "ip" << QStringList{"8.8.8.8", "9.9.9.9"}
                        << QStringList{QStringLiteral("8.8.8.8-Google-加利福尼亚州-山景城-美国"),
                                       QStringLiteral("9.9.9.9 - 未找到该IP归属地")};
}

void tst_batch_rules::kinds()
{
    QFETCH(LookupKind, kind);
    QFETCH(QString, endpoint);
    QFETCH(QString, key);
    QFETCH(QStringList, items);
    QFETCH(QStringList, lines);

    FakeBatchHost first = newHost(items, kind);
    first.stopAfter = 1;
    startBatch(first);

    QCOMPARE(lookups(), lookupsOf(endpoint, key, items.mid(0, 1)));
    QCOMPARE(resultLines(), lines.mid(0, 1));
    QCOMPARE(first.log, lines.mid(0, 1));
    QCOMPARE(first.messages, QStringList{stoppedText(2)});
    const std::optional<BatchStop> stop = record();
    QVERIFY(stop);
    QCOMPARE(stop->kind, kind);
    QCOMPARE(stop->next, 2);

    m_service->server().clearRequests();
    FakeBatchHost again = newHost(items, kind);
    again.answers = {Answer::Yes};
    startBatch(again);

    QCOMPARE(again.questions, QStringList{goOnQuestion(2)});
    QCOMPARE(lookups(), lookupsOf(endpoint, key, items.mid(1)));
    QCOMPARE(resultLines(), lines);
    QCOMPARE(again.log, lines.mid(1)); // the log holds this run's lines only
    QCOMPARE(again.messages, QStringList{kEnd});
    QVERIFY(!record());
}

// A run over four mobile numbers ends at some item; the next start over the same list into
// the same file asks whether to go on where it should, and starts there on 是.
void tst_batch_rules::goOnPositions_data()
{
    QTest::addColumn<QString>("how");     // stop, points, no reply, close, close while out, end
    QTest::addColumn<int>("at");          // the item (from 1) it happens at
    QTest::addColumn<int>("written");     // lines the first run wrote
    QTest::addColumn<int>("pauses");      // the first run's; none after a stopping reply or a close while out
    QTest::addColumn<QString>("message"); // the first run's; empty for none
    QTest::addColumn<int>("next");        // the record's item to go on with; 0: no record
    QTest::addColumn<Answer>("answer");   // to the go-on question
    QTest::addColumn<int>("asked");       // the position asked about; 0: no question
    QTest::addColumn<QString>("summary"); // the first run's bar at its end; "": the window closed

    QTest::newRow("stop after 1, 是") << "stop" << 1 << 1 << 1 << stoppedText(2) << 2 << Answer::Yes << 2
                                      << QStringLiteral("已停止 1/4：成功 1 条，失败 0 条");
    QTest::newRow("stop after 1, 否") << "stop" << 1 << 1 << 1 << stoppedText(2) << 2 << Answer::No << 2
                                      << QStringLiteral("已停止 1/4：成功 1 条，失败 0 条");
    QTest::newRow("stop after 3, 是") << "stop" << 3 << 3 << 3 << stoppedText(4) << 4 << Answer::Yes << 4
                                      << QStringLiteral("已停止 3/4：成功 3 条，失败 0 条");
    QTest::newRow("stop on the last item: an end") << "stop" << 4 << 4 << 4 << kEnd << 0 << Answer::Yes << 0
                                                   << QStringLiteral("完成 4/4：成功 4 条，失败 0 条");
    QTest::newRow("no points at 3, 是") << "points" << 3 << 3 << 2 << kNoPoints << 3 << Answer::Yes << 3
                                        << QStringLiteral("已停止 3/4：成功 2 条，失败 1 条");
    QTest::newRow("no points at 3, 否") << "points" << 3 << 3 << 2 << kNoPoints << 3 << Answer::No << 3
                                        << QStringLiteral("已停止 3/4：成功 2 条，失败 1 条");
    QTest::newRow("no points at 1: nothing to go on with")
        << "points" << 1 << 1 << 0 << kNoPoints << 1 << Answer::Yes << 0
        << QStringLiteral("已停止 1/4：成功 0 条，失败 1 条");
    QTest::newRow("no reply at 2, 是") << "no reply" << 2 << 2 << 1 << noReplyText(2) << 2 << Answer::Yes << 2
                                       << QStringLiteral("已停止 2/4：成功 1 条，失败 1 条");
    QTest::newRow("no reply at 4, 否") << "no reply" << 4 << 4 << 3 << noReplyText(4) << 4 << Answer::No << 4
                                       << QStringLiteral("已停止 4/4：成功 3 条，失败 1 条");
    QTest::newRow("no reply at 1: nothing to go on with")
        << "no reply" << 1 << 1 << 0 << noReplyText(1) << 1 << Answer::Yes << 0
        << QStringLiteral("已停止 1/4：成功 0 条，失败 1 条");
    QTest::newRow("closed in the pause after 2, 是")
        << "close" << 2 << 2 << 2 << "" << 3 << Answer::Yes << 3 << QString();
    QTest::newRow("closed while 2 is out, 是")
        << "close while out" << 2 << 2 << 1 << "" << 3 << Answer::Yes << 3 << QString();
    QTest::newRow("closed while the last is out: all answered")
        << "close while out" << 4 << 4 << 3 << "" << 0 << Answer::Yes << 0 << QString();
    QTest::newRow("ran to the end") << "end" << 0 << 4 << 4 << kEnd << 0 << Answer::Yes << 0
                                    << QStringLiteral("完成 4/4：成功 4 条，失败 0 条");
    // Esc or the box's close button: no run at all, and the record stays for the next start.
    QTest::newRow("stop after 1, Esc") << "stop" << 1 << 1 << 1 << stoppedText(2) << 2 << Answer::Cancelled
                                       << 2 << QStringLiteral("已停止 1/4：成功 1 条，失败 0 条");
    QTest::newRow("no points at 3, Esc") << "points" << 3 << 3 << 2 << kNoPoints << 3 << Answer::Cancelled
                                         << 3 << QStringLiteral("已停止 3/4：成功 2 条，失败 1 条");
}

void tst_batch_rules::goOnPositions()
{
    QFETCH(QString, how);
    QFETCH(int, at);
    QFETCH(int, written);
    QFETCH(int, pauses);
    QFETCH(QString, message);
    QFETCH(int, next);
    QFETCH(Answer, answer);
    QFETCH(int, asked);
    QFETCH(QString, summary);

    standin::StandinServer &server = m_service->server();
    FakeBatchHost first = newHost(kFour);
    if (how == u"stop") {
        first.stopAfter = at;
    } else if (how == u"points") {
        server.setPoints(TestService::demoMobile(), at - 1);
    } else if (how == u"no reply") {
        standin::Fault fault; // for good: the client sends a request again once
        fault.kind = standin::Fault::Kind::CloseNoReply;
        fault.path = kMobPath;
        fault.skip = at - 1;
        server.setFault(fault);
    } else if (how == u"close") {
        first.closeAfter = at;
    } else if (how == u"close while out") {
        first.closeWhileOut = at;
    }
    startBatch(first);

    QCOMPARE(resultLines().size(), written);
    QCOMPARE(first.log.size(), written); // the line of an item out at the close is kept
    QCOMPARE(first.pauses.size(), pauses);
    QCOMPARE(first.messages, message.isEmpty() ? QStringList{} : QStringList{message});
    if (summary.isEmpty()) // nothing more is shown in a window that is gone
        QVERIFY2(!first.barText.contains(u'：'), qPrintable(first.barText));
    else
        QCOMPARE(first.barText, summary);
    const std::optional<BatchStop> stop = record();
    QCOMPARE(stop.has_value(), next != 0);
    if (stop)
        QCOMPARE(stop->next, next);

    // The cause gone; the same list into the same file again.
    server.clearFaults();
    server.setPoints(TestService::demoMobile(), 1000);
    server.clearRequests();
    FakeBatchHost again = newHost(kFour);
    again.answers = {answer};
    startBatch(again);

    QCOMPARE(again.questions, asked ? QStringList{goOnQuestion(asked)} : QStringList{});
    if (asked && answer == Answer::Cancelled) {
        QCOMPARE(lookups(), QStringList{});
        QCOMPARE(resultLines().size(), written);
        QCOMPARE(again.messages, QStringList{});
        QCOMPARE(again.logClears, 0); // the log of the last run stays too
        QCOMPARE(record()->next, next);
        QVERIFY(again.startEnabled);
        return;
    }
    const int start = asked && answer == Answer::Yes ? asked - 1 : 0;
    QCOMPARE(lookups(), lookupsOf(kMobPath, QStringLiteral("mob"), kFour.mid(start)));
    QCOMPARE(resultLines().size(), written + kFour.size() - start);
    QCOMPARE(again.messages, QStringList{kEnd});
    // Its summary counts its own answers only.
    QCOMPARE(again.barText, QStringLiteral("完成 4/4：成功 %1 条，失败 0 条").arg(kFour.size() - start));
    // The bar and the label count the list's own positions from where the run starts.
    QCOMPARE(again.bars.first(), QStringLiteral("%1/4").arg(start));
    QCOMPARE(again.progress.first(), progressText(start + 1));
    QVERIFY(!record());
}

// Lists of no, one and two items, and lists shorter or longer than the one a stop record was
// made for.
void tst_batch_rules::shortLists_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("earlierStop"); // a run over kFour stopped at item 3 before
    QTest::addColumn<int>("stopAfter");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("bars"); // the last one is the run's summary
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("next"); // the record's item to go on with afterwards; 0: none

    const QStringList one = kFour.mid(0, 1);
    const QStringList two = kFour.mid(0, 2);
    const QStringList three = kFour.mid(0, 3);
    QTest::newRow("no items") << QStringList{} << false << 0 << 0 << QStringList{} << QStringList{}
                              << QStringLiteral("请导入需要查询的数据") << 0;
    QTest::newRow("no items after a stopped run")
        << QStringList{} << true << 0 << 0 << QStringList{} << QStringList{}
        << QStringLiteral("请导入需要查询的数据") << 3;
    QTest::newRow("one item") << one << false << 0 << 0 << one << QStringList{"0/1", "1/1", "1/1"} << kEnd
                              << 0;
    QTest::newRow("one item, stop clicked on it: an end")
        << one << false << 1 << 0 << one << QStringList{"0/1", "1/1", "1/1"} << kEnd << 0;
    QTest::newRow("two items") << two << false << 0 << 0 << two << QStringList{"0/2", "1/2", "2/2", "2/2"}
                               << kEnd << 0;
    QTest::newRow("two items, stop after the first")
        << two << false << 1 << 0 << one << QStringList{"0/2", "1/2", "1/2"} << stoppedText(2) << 2;
    // The record was made for four items: a shorter list is another list.
    QTest::newRow("two items after a four-item run stopped at 3")
        << two << true << 0 << 0 << two << QStringList{"0/2", "1/2", "2/2", "2/2"} << kEnd << 0;
    QTest::newRow("three items after a four-item run stopped at 3")
        << three << true << 0 << 0 << three << QStringList{"0/3", "1/3", "2/3", "3/3", "3/3"} << kEnd << 0;
    QTest::newRow("one more item after a four-item run stopped at 3")
        << (kFour + kOther.mid(0, 1)) << true << 0 << 0 << (kFour + kOther.mid(0, 1))
        << QStringList{"0/5", "1/5", "2/5", "3/5", "4/5", "5/5", "5/5"} << kEnd << 0;
    QTest::newRow("the same four items: gone on with")
        << kFour << true << 0 << 3 << kFour.mid(2) << QStringList{"2/4", "3/4", "4/4", "4/4"} << kEnd << 0;
}

void tst_batch_rules::shortLists()
{
    QFETCH(QStringList, items);
    QFETCH(bool, earlierStop);
    QFETCH(int, stopAfter);
    QFETCH(int, asked);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, bars);
    QFETCH(QString, message);
    QFETCH(int, next);

    int linesBefore = 0;
    if (earlierStop) {
        m_service->server().setPoints(TestService::demoMobile(), 2);
        FakeBatchHost earlier = newHost(kFour);
        startBatch(earlier);
        QCOMPARE(earlier.messages, QStringList{kNoPoints});
        QCOMPARE(record()->next, 3);
        linesBefore = 3;
        m_service->server().setPoints(TestService::demoMobile(), 1000);
        m_service->server().clearRequests();
    }

    FakeBatchHost host = newHost(items);
    host.stopAfter = stopAfter;
    host.answers = {Answer::Yes};
    host.log = {QStringLiteral("earlier log")};
    startBatch(host);

    QCOMPARE(host.questions, asked ? QStringList{goOnQuestion(asked)} : QStringList{});
    QCOMPARE(lookups(), lookupsOf(kMobPath, QStringLiteral("mob"), sent));
    QCOMPARE(resultLines().size(), linesBefore + sent.size());
    QCOMPARE(host.bars, bars);
    QCOMPARE(host.messages, QStringList{message});
    QCOMPARE(host.pauses.size(), sent.size());
    QVERIFY(host.startEnabled);
    if (items.isEmpty())
        QCOMPARE(host.log, QStringList{QStringLiteral("earlier log")}); // nothing ran
    else
        QCOMPARE(host.log.size(), sent.size());
    const std::optional<BatchStop> stop = record();
    QCOMPARE(stop.has_value(), next != 0);
    if (stop)
        QCOMPARE(stop->next, next);
}

// The list changed under a run (an import during a pause or while a request is out): the run
// goes on over the list as it is now, up to the count it started with, and ends as after its
// last item when the list has none left.
void tst_batch_rules::listChangedDuringRun_data()
{
    QTest::addColumn<QString>("when"); // "pause" after item at, or "request" of item at
    QTest::addColumn<int>("at");
    QTest::addColumn<QStringList>("list"); // the list from then on
    QTest::addColumn<QStringList>("sent");

    const QStringList a = kFour.mid(0, 1);
    QTest::newRow("shortened to two in the pause after 1")
        << "pause" << 1 << kOther.mid(0, 2) << (a + kOther.mid(1, 1));
    QTest::newRow("shortened to one while 2 is out") << "request" << 2 << kOther.mid(0, 1) << kFour.mid(0, 2);
    QTest::newRow("emptied in the pause after 2") << "pause" << 2 << QStringList{} << kFour.mid(0, 2);
    QTest::newRow("emptied while 1 is out") << "request" << 1 << QStringList{} << a;
    QTest::newRow("emptied in the pause after the last") << "pause" << 4 << QStringList{} << kFour;
    QTest::newRow("replaced in the pause after 1") << "pause" << 1 << kOther << (a + kOther.mid(1));
    QTest::newRow("item 3 removed in the pause after 2")
        << "pause" << 2 << (kFour.mid(0, 2) + kFour.mid(3)) << (kFour.mid(0, 2) + kFour.mid(3));
    QTest::newRow("lengthened in the pause after 1: the count it started with")
        << "pause" << 1 << (kFour + kOther) << kFour;
}

void tst_batch_rules::listChangedDuringRun()
{
    QFETCH(QString, when);
    QFETCH(int, at);
    QFETCH(QStringList, list);
    QFETCH(QStringList, sent);

    FakeBatchHost host = newHost(kFour);
    const auto change = [&host, at, list](int n) {
        if (n == at)
            host.items = list;
    };
    if (when == u"pause")
        host.onPause = change;
    else
        host.onRequest = change;
    startBatch(host);

    QCOMPARE(lookups(), lookupsOf(kMobPath, QStringLiteral("mob"), sent));
    QCOMPARE(host.outOfRangeReads, 0);
    const QStringList lines = resultLines();
    QCOMPARE(lines.size(), sent.size());
    for (int i = 0; i < sent.size(); ++i)
        QVERIFY2(lines[i].startsWith(sent[i] + u'-'), qPrintable(lines[i]));
    QCOMPARE(host.log, lines);
    QCOMPARE(host.messages, QStringList{kEnd});
    QVERIFY(host.startEnabled);
    QVERIFY(!record());
}

// A run whose list was replaced under it stops (no points) at item 3; the next run is asked
// about item 3 only when the items answered before it are the first ones of its list.
void tst_batch_rules::changedListIsGoneOnWithOnlyWhereItHeld_data()
{
    QTest::addColumn<QStringList>("replacement"); // in the pause after item 1
    QTest::addColumn<QStringList>("nextList");    // of the next run
    QTest::addColumn<int>("asked");

    const QStringList a = kFour.mid(0, 1);
    QTest::newRow("another list, then the first again") << kOther << kFour << 0;
    QTest::newRow("another list, then that one") << kOther << kOther << 0;
    // Item 2 was answered from the new list: not the first list's second item.
    QTest::newRow("item 2 replaced, then the first list again")
        << (a + kOther.mid(1, 1) + kFour.mid(2)) << kFour << 0;
    // Items 1 and 2 answered were the first list's; item 3 comes from it again.
    QTest::newRow("item 3 replaced, then the first list again")
        << (kFour.mid(0, 2) + kOther.mid(2, 1) + kFour.mid(3)) << kFour << 3;
    QTest::newRow("the same items again") << QStringList(kFour) << kFour << 3;
}

void tst_batch_rules::changedListIsGoneOnWithOnlyWhereItHeld()
{
    QFETCH(QStringList, replacement);
    QFETCH(QStringList, nextList);
    QFETCH(int, asked);

    standin::StandinServer &server = m_service->server();
    server.setPoints(TestService::demoMobile(), 2);
    FakeBatchHost first = newHost(kFour);
    first.onPause = [&first, replacement](int n) {
        if (n == 1)
            first.items = replacement;
    };
    startBatch(first);
    QCOMPARE(first.messages, QStringList{kNoPoints});
    QCOMPARE(lookups(), lookupsOf(kMobPath, QStringLiteral("mob"), kFour.mid(0, 1) + replacement.mid(1, 2)));

    server.setPoints(TestService::demoMobile(), 1000);
    server.clearRequests();
    FakeBatchHost again = newHost(nextList);
    again.answers = {Answer::Yes};
    startBatch(again);

    QCOMPARE(again.questions, asked ? QStringList{goOnQuestion(asked)} : QStringList{});
    QCOMPARE(lookups(), lookupsOf(kMobPath, QStringLiteral("mob"), nextList.mid(asked ? asked - 1 : 0)));
    QCOMPARE(again.messages, QStringList{kEnd});
}

void tst_batch_rules::pauseCountsFromTheReply()
{
    // From the moment the reply was in: decoding and reading it, writing its line and showing
    // it are done inside the pause, not added to it.
    FakeBatchHost host = newHost(
        {QStringLiteral("13800138000"), QStringLiteral("13900139000"), QStringLiteral("13700137000")});
    QList<std::chrono::steady_clock::time_point> repliesAt;
    host.onPause = [&](int) { repliesAt << lastReplyAt(); };
    const auto before = std::chrono::steady_clock::now();
    runBatch(LookupKind::mob, host);
    QCOMPARE(host.messages, QStringList{kEnd});
    QCOMPARE(host.pausedSince.size(), 3);
    QVERIFY(host.pausedSince == repliesAt);
    QVERIFY(before < host.pausedSince.first());
}

QTEST_GUILESS_MAIN(tst_batch_rules)
#include "tst_batch_rules.moc"
