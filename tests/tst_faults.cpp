// Batch runs of a real query window while the service or the result file fails under them.
#include "lookup/Pacing.h"
#include "support/Controls.h"
#include "support/DataHome.h"
#include "support/ResultFile.h"
#include "support/TestService.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

using namespace zelvar;
using zelvar::standin::Fault;
using zelvar::test::control;
using zelvar::test::TestService;

namespace {

const QString kEnd = QStringLiteral("本次批量查询结束");
const QString kMobPath = QStringLiteral("/pcbatch/query_mob.php");

// Three mobile items and the lines the stand-in's answers make of them.
const QStringList kItems{QStringLiteral("13800138000"), QStringLiteral("13900139000"),
                         QStringLiteral("13812345678")};
const QStringList kLines{QStringLiteral("13800138000-移动-北京-北京"),
                         QStringLiteral("13900139000-移动-北京-北京"),
                         QStringLiteral("13812345678-移动-上海-上海")};

QString stoppedAt(int n)
{
    return QStringLiteral("服务器无应答或应答无法识别，批量查询已在第%1个停止").arg(n);
}

using test::resultFileLines;

struct Shown {
    QString text;
    bool startEnabled = false;
    QStringList fileLines;
};

// A signed-in query window set for a mobile run over kItems with a pause of 10 ms. Records
// the message boxes and calls onFirstPause once, inside the first item's pause.
class FaultFixture {
public:
    explicit FaultFixture(long exchangeTimeoutMs = 10000)
    {
        if (!dataHome.ok() || !service.ok() || !dir.isValid())
            return;
        service.useForExchange(exchangeTimeoutMs);
        if (!service.signIn())
            return;
        resultPath = dir.filePath(QStringLiteral("结果.txt"));
        control<QLineEdit>(window, "Text5")->setText(QStringLiteral("10"));
        control<QLineEdit>(window, "Text4")->setText(resultPath);
        control<QListWidget>(window, "List1")->addItems(kItems);
        control<QRadioButton>(window, "Option2")->setChecked(true);
        window.show();
        setMessageRecorder([this](const MessageCall &call) {
            shown << Shown{call.text, command5()->isEnabled(), resultFileLines(resultPath)};
            if (onMessage)
                onMessage();
        });
        // Going on where a stopped run stopped is declined: these runs start over.
        setQuestionAnswerer([this](const QString &text) {
            questions << text;
            return Answer::No;
        });
        watcher.setInterval(0); // runs on every pass of the pause's event loop
        QObject::connect(&watcher, &QTimer::timeout, [this] {
            clswaitabletimer *current = currentWaitableTimer();
            if (!current || current->serial() == lastSerial)
                return;
            lastSerial = current->serial();
            if (++pauses == 1 && onFirstPause)
                onFirstPause();
        });
        watcher.start();
        service.server().clearRequests();
        ready = true;
    }
    ~FaultFixture()
    {
        setMessageRecorder({});
        setQuestionAnswerer({});
    }

    QPushButton *command5() { return control<QPushButton>(window, "Command5"); }
    QStringList logLines() { return test::logLines(*control<QPlainTextEdit>(window, "Text1")); }
    QStringList messages() const
    {
        QStringList texts;
        for (const Shown &s : shown)
            texts << s.text;
        return texts;
    }
    // The mobile numbers the stand-in was asked for, in order (a re-send shows twice).
    QStringList asked()
    {
        QStringList items;
        for (const standin::RecordedRequest &r : service.server().requests())
            if (r.path == kMobPath)
                items << r.form.value(QStringLiteral("mob"));
        return items;
    }
    void setFault(Fault::Kind kind, const QByteArray &body, int status, int count, int delayMs = 0)
    {
        Fault fault;
        fault.kind = kind;
        fault.delayMs = delayMs;
        fault.body = body;
        fault.status = status;
        fault.path = kMobPath;
        fault.count = count;
        service.server().setFault(fault);
    }

    test::DataHome dataHome; // where the runs keep their stop records
    TestService service;
    frmquery window;
    QTemporaryDir dir;
    QString resultPath;
    bool ready = false;
    QList<Shown> shown;
    QStringList questions;
    int pauses = 0;
    std::function<void()> onFirstPause;
    std::function<void()> onMessage;
    std::unique_ptr<standin::StandinServer> impostor; // a server that took the stand-in's port

private:
    QTimer watcher;
    int lastSerial = 0;
};

// A JSON success reply of about `padding` bytes: the fields the line needs and one huge field
// it does not.
QByteArray hugeReply(qsizetype padding)
{
    return QByteArray(R"({"RESULT":"1","ISP":"移动","Province":"北京","City":"北京","padding":")") +
           QByteArray(padding, 'x') + QByteArray(R"("})");
}

} // namespace

class tst_faults : public QObject {
    Q_OBJECT
private slots:
    void faultAtTheSecondItem_data();
    void faultAtTheSecondItem();
    void serviceDownForOneItemThenBack();
    void resultFileThatCannotBeWritten_data();
    void resultFileThatCannotBeWritten();
};

void tst_faults::faultAtTheSecondItem_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("secondLine"); // empty: the normal line of the second item
    QTest::addColumn<bool>("goesOn");

    const QString noReason = kItems[1] + u'-';
    // Anything that is no JSON object stops the run.
    QTest::newRow("closed without a reply") << "close" << noReason << false;
    QTest::newRow("slower than the time-out") << "slow" << noReason << false;
    QTest::newRow("500 with an HTML page") << "html500" << noReason << false;
    QTest::newRow("10 MiB that is no JSON") << "hugeText" << noReason << false;
    QTest::newRow("untrusted certificate") << "untrusted" << noReason << false;
    // Still a JSON object: the reply is read, and the run goes on.
    QTest::newRow("invalid UTF-8 in a JSON reply")
        << "badUtf8" << kItems[1] + QStringLiteral("-\uFFFD移动-北京-\uFFFD(") << true;
    QTest::newRow("900 KiB JSON reply") << "bigJson" << QString() << true;
    // Over the reply cap of 1 MiB: no answer, however good the JSON.
    QTest::newRow("10 MiB JSON reply") << "hugeJson" << noReason << false;
    QTest::newRow("stand-in restarted in the pause") << "restart" << QString() << true;
}

void tst_faults::faultAtTheSecondItem()
{
    QFETCH(QString, fault);
    QFETCH(QString, secondLine);
    QFETCH(bool, goesOn);
    if (secondLine.isEmpty())
        secondLine = kLines[1];

    // The short time-out is far above what a loopback answer takes, even instrumented.
    FaultFixture f(fault == u"slow" ? 1500 : 10000);
    QVERIFY(f.ready);
    standin::StandinServer &server = f.service.server();
    const quint16 port = server.port();
    bool restartedOnTheSamePort = false;

    // The first item is answered normally; the fault meets the second.
    f.onFirstPause = [&] {
        if (fault == u"close") {
            // Twice: the client re-sends once when a kept-alive connection closes unanswered.
            f.setFault(Fault::Kind::CloseNoReply, {}, 200, 2);
        } else if (fault == u"slow") {
            f.setFault(Fault::Kind::Delay, {}, 200, 1, 8000);
        } else if (fault == u"html500") {
            f.setFault(Fault::Kind::Status,
                       "<html><head><title>500 Internal Server Error</title></head>"
                       "<body><h1>Internal Server Error</h1></body></html>",
                       500, 1);
        } else if (fault == u"hugeText") {
            f.setFault(Fault::Kind::RawBody, QByteArray(10 * 1024 * 1024, 'x'), 200, 1);
        } else if (fault == u"badUtf8") {
            f.setFault(Fault::Kind::RawBody,
                       QByteArray(R"({"RESULT":"1","ISP":")") + "\xFF" + QByteArray("移动") +
                           R"(","Province":"北京","City":")" + "\xC3\x28" + R"("})",
                       200, 1);
        } else if (fault == u"hugeJson" || fault == u"bigJson") {
            f.setFault(Fault::Kind::RawBody, hugeReply(fault == u"bigJson" ? 900 * 1024 : 10 << 20), 200, 1);
        } else if (fault == u"untrusted") {
            // Someone else's server on the service's address.
            server.stop();
            standin::StandinOptions options;
            options.certFile = QStringLiteral(ZELVAR_TEST_CERT_DIR "/untrusted-server.pem");
            options.keyFile = QStringLiteral(ZELVAR_TEST_CERT_DIR "/untrusted-server.key");
            options.port = port;
            f.impostor = std::make_unique<standin::StandinServer>(options);
            QVERIFY(f.impostor->start());
        } else if (fault == u"restart") {
            server.stop();
            QVERIFY(server.start());
            restartedOnTheSamePort = server.port() == port;
        }
    };

    f.command5()->click();

    const QStringList lines = resultFileLines(f.resultPath);
    QCOMPARE(f.logLines(), lines);
    if (goesOn) {
        QCOMPARE(lines, (QStringList{kLines[0], secondLine, kLines[2]}));
        QCOMPARE(f.messages(), QStringList{kEnd});
        QCOMPARE(f.asked(), kItems);
    } else {
        QCOMPARE(lines, (QStringList{kLines[0], secondLine}));
        QCOMPARE(f.messages(), QStringList{stoppedAt(2)});
        // Line written and file closed, then the box, and Command5 only after it.
        QCOMPARE(f.shown[0].fileLines, lines);
        QVERIFY(!f.shown[0].startEnabled);
        QVERIFY(!f.asked().contains(kItems[2]));
    }
    QVERIFY(f.command5()->isEnabled());
    if (fault == u"restart")
        QVERIFY(restartedOnTheSamePort);
    if (fault == u"untrusted") {
        QVERIFY(f.impostor->requests().isEmpty()); // nothing was sent over the bad channel
        QCOMPARE(f.asked(), QStringList{kItems[0]});
    }
}

void tst_faults::serviceDownForOneItemThenBack()
{
    FaultFixture f;
    QVERIFY(f.ready);
    standin::StandinServer &server = f.service.server();
    const quint16 port = server.port();
    f.onFirstPause = [&] { server.stop(); };
    bool back = false;
    f.onMessage = [&] { back = server.start() && server.port() == port; };

    f.command5()->click();

    QCOMPARE(resultFileLines(f.resultPath), (QStringList{kLines[0], kItems[1] + u'-'}));
    QCOMPARE(f.logLines(), resultFileLines(f.resultPath));
    QCOMPARE(f.messages(), QStringList{stoppedAt(2)});
    QVERIFY(f.command5()->isEnabled());
    QVERIFY(back);

    // Back on its port, with the session of the sign-in still valid: the next run goes through.
    f.onMessage = nullptr;
    f.command5()->click();

    QCOMPARE(f.logLines(), kLines);
    QCOMPARE(resultFileLines(f.resultPath), (QStringList{kLines[0], kItems[1] + u'-'} + kLines));
    QCOMPARE(f.messages(), (QStringList{stoppedAt(2), kEnd}));
    // The item without an answer is the one offered to go on with; declined, all start over.
    QCOMPARE(f.questions, QStringList{QStringLiteral("上次批量查询在第2个停止，是否从第2个继续？")});
    QCOMPARE(f.asked(), QStringList{kItems[0]} + kItems);
    QVERIFY(f.command5()->isEnabled());
}

void tst_faults::resultFileThatCannotBeWritten_data()
{
    QTest::addColumn<bool>("fromTheStart");
    QTest::newRow("from the first item") << true;
    QTest::newRow("path changed during the run") << false;
}

void tst_faults::resultFileThatCannotBeWritten()
{
    QFETCH(bool, fromTheStart);

    // /dev/full would take the append and fail every write, for root too; being a device, it
    // is refused before the item is sent. (A disk that fills during a write: tst_batch.)
    const QString full = QStringLiteral("/dev/full");
    if (!QFileInfo::exists(full))
        QSKIP("no /dev/full here");

    FaultFixture f;
    QVERIFY(f.ready);
    QLineEdit *text4 = control<QLineEdit>(f.window, "Text4");
    if (fromTheStart)
        text4->setText(full);
    else
        f.onFirstPause = [&] { text4->setText(full); };

    f.command5()->click();

    const int done = fromTheStart ? 0 : 1;
    // Nothing is paid for that has no place in the file.
    QCOMPARE(f.asked(), kItems.mid(0, done));
    QCOMPARE(f.logLines(), kLines.mid(0, done));
    QCOMPARE(resultFileLines(f.resultPath), kLines.mid(0, done));
    QCOMPARE(f.messages(), QStringList{QStringLiteral("无法写入结果文件：") + full});
    QVERIFY(!f.shown[0].startEnabled);
    QVERIFY(f.command5()->isEnabled());
}

QTEST_MAIN(tst_faults)
#include "tst_faults.moc"
