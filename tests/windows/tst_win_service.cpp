// The exchange through Schannel, the single query and a batch from a GBK file into a GBK
// result file, under Windows against the stand-in outside the process (ExternalService.h).
#include "ExternalService.h"
#include "service/Exchange.h"
#include "service/SocketWait.h"
#include "window/FileDialog.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "support/Controls.h"

using namespace zelvar;
using test::control;
using test::ExternalService;

namespace {

// What the stand-in answers, in GBK bytes written out by hand.
const QByteArray
    kChaoyangLineGbk("110105-\xb1\xb1\xbe\xa9\xca\xd0\xb3\xaf\xd1\xf4\xc7\xf8\r\n"); // 110105-北京市朝阳区
const QByteArray kNotFoundLineGbk(
    "123456-\xce\xb4\xd5\xd2\xb5\xbd\xb8\xc3\xd0\xd0\xd5\xfe\xc7\xf8\xbb\xae\r\n"); // 123456-未找到该行政区划

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class tst_win_service : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void emptySocketSetSleeps();
    void signInThroughSchannel();
    void serverOfAnotherCaIsRefused();
    void answeredAtOnce_data();
    void answeredAtOnce();
    void singleQuery_data();
    void singleQuery();
    void batchFromGbkFileIntoGbkResultFile();

private:
    QList<MessageCall> m_messages;
};

void tst_win_service::initTestCase()
{
    QVERIFY2(ExternalService::configured(),
             "ZELVAR_TEST_ORIGIN, ZELVAR_TEST_UNTRUSTED_ORIGIN, "
             "ZELVAR_TEST_CLOSE_DELIMITED_ORIGIN and ZELVAR_TEST_CA_FILE must be set");
    // Batch stop records go to a throw-away folder, not the user's.
    QStandardPaths::setTestModeEnabled(true);
}

void tst_win_service::init()
{
    m_messages.clear();
    setMessageRecorder([this](const MessageCall &call) { m_messages << call; });
    ExternalService::useForExchange();
}

void tst_win_service::cleanup()
{
    setMessageRecorder({});
    setFileDialogShower({});
    setFileDialogClock({});
    ExternalService::restoreExchange();
}

void tst_win_service::emptySocketSetSleeps()
{
    // WSAPoll gives up at once on no sockets; the wait must sleep instead, or a transfer that
    // waits on libcurl's timer alone spins the processor.
    std::vector<SocketWatch> none;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!waitForSockets(none, 60));
    QVERIFY2(timer.elapsed() >= 50, qPrintable(QString::number(timer.elapsed())));
}

void tst_win_service::signInThroughSchannel()
{
    const QString reply = ExternalService::signIn();
    QVERIFY2(reply.startsWith(QStringLiteral("LoginSuccess|演示用户|")), qPrintable(reply));
    // The session cookie came back with the next request.
    const QString points =
        GetBody(serviceUrl(QStringLiteral("/pcbatch/userinfo.php")), QStringLiteral("utf-8"));
    QVERIFY2(!points.isEmpty(), "no reply to the balance request after a sign-in");
}

void tst_win_service::serverOfAnotherCaIsRefused()
{
    // Same host, a certificate the test CA did not sign: no reply, whatever the server says.
    ExternalService::useForExchange(ExternalService::untrustedOrigin());
    QCOMPARE(ExternalService::signIn(), QString());
    // The trusted one still answers afterwards.
    ExternalService::useForExchange();
    QVERIFY(ExternalService::signIn().startsWith(QStringLiteral("LoginSuccess|")));
}

void tst_win_service::answeredAtOnce_data()
{
    QTest::addColumn<QString>("serviceOrigin");
    QTest::newRow("replies ended by the connection's close") << ExternalService::closeDelimitedOrigin();
    QTest::newRow("origin written as an IP address")
        << ExternalService::withIpAddress(ExternalService::origin());
    QTest::newRow("both") << ExternalService::withIpAddress(ExternalService::closeDelimitedOrigin());
}

// A server that ends its replies with the connection's close (no Content-Length, as PHP's own
// server and any HTTP/1.0 server answer), and an origin written as an IP address: the sign-in,
// a lookup and the balance are answered whole at once. The short time-out turns a wait for
// more data into a failure; the times go to the log for the test command to show.
void tst_win_service::answeredAtOnce()
{
    QFETCH(QString, serviceOrigin);
    ExternalService::useForExchange(serviceOrigin, 5000);
    QElapsedTimer timer;
    timer.start();
    const QString reply = ExternalService::signIn(); // the points depend on the tests before
    QVERIFY2(reply.startsWith(QStringLiteral("LoginSuccess|演示用户|")), qPrintable(reply));
    const qint64 signedIn = timer.restart();
    QCOMPARE(PostBody(serviceUrl(QStringLiteral("/pcbatch/query_uid.php")), QStringLiteral("id=110105"),
                      QStringLiteral("utf-8")),
             QStringLiteral(R"({"RESULT":"1","areazone":"北京市朝阳区"})"));
    const qint64 lookedUp = timer.restart();
    QVERIFY(
        GetBody(serviceUrl(QStringLiteral("/pcbatch/userinfo.php")), QStringLiteral("utf-8")).toLongLong() >
        0);
    const qint64 balance = timer.elapsed();
    qInfo("answered at once: %s: sign-in %lld ms, lookup %lld ms, balance %lld ms", QTest::currentDataTag(),
          signedIn, lookedUp, balance);
}

void tst_win_service::singleQuery_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("result");
    QTest::newRow("mobile") << "13800138000" << QStringLiteral("13800138000-移动-北京-北京");
    QTest::newRow("ID region") << "110105" << QStringLiteral("110105-北京市朝阳区");
    QTest::newRow("IP address") << "8.8.8.8" << QStringLiteral("8.8.8.8-Google-加利福尼亚州-山景城-美国");
    QTest::newRow("failure reason alone") << "123456" << QStringLiteral("未找到该行政区划");
}

void tst_win_service::singleQuery()
{
    QFETCH(QString, item);
    QFETCH(QString, result);
    QVERIFY(ExternalService::signIn().startsWith(QStringLiteral("LoginSuccess|")));
    frmquery window;
    window.show();
    control<QLineEdit>(window, "Text2")->setText(item);
    control<QPushButton>(window, "Command4")->click();
    QCOMPARE(control<QPlainTextEdit>(window, "Text6")->toPlainText(), result);
    QCOMPARE(m_messages.size(), 0);
}

void tst_win_service::batchFromGbkFileIntoGbkResultFile()
{
    QVERIFY(ExternalService::signIn().startsWith(QStringLiteral("LoginSuccess|")));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Items in code page 936 (the second one with a blank that the import removes), one of
    // them the service cannot place.
    const QString importPath = QDir::toNativeSeparators(dir.filePath(QStringLiteral("行政区划.txt")));
    const QString resultPath = QDir::toNativeSeparators(dir.filePath(QStringLiteral("结果.txt")));
    {
        QFile items(importPath);
        QVERIFY(items.open(QIODevice::WriteOnly));
        items.write("110105\r\n123 456\r\n");
    }
    QList<FileDialogRequest> dialogs;
    // Each answer comes a second after its dialog opened, as a person's would.
    setFileDialogClock([t = qint64(0)]() mutable { return t += 1000; });
    // The dialog answers as Qt's own does, with "/" between the folders.
    setFileDialogShower([&](const FileDialogRequest &request) {
        dialogs << request;
        return QDir::fromNativeSeparators(request.save ? resultPath : importPath);
    });

    frmquery window;
    window.show();
    control<QLineEdit>(window, "Text5")->setText(QStringLiteral("10"));
    control<QPushButton>(window, "Command3")->click();
    QCOMPARE(dialogs.size(), 2);
    // Paths as Windows writes them.
    QCOMPARE(control<QLineEdit>(window, "Text3")->text(), importPath);
    QVERIFY2(importPath.contains(u'\\') && !importPath.contains(u'/'), qPrintable(importPath));
    QCOMPARE(control<QLineEdit>(window, "Text4")->text(), resultPath);
    QVERIFY(control<QRadioButton>(window, "Option4")->isChecked()); // six digits: ID region

    m_messages.clear();
    control<QPushButton>(window, "Command5")->click();

    QCOMPARE(readAll(resultPath), kChaoyangLineGbk + kNotFoundLineGbk);
    QCOMPARE(test::logLines(*control<QPlainTextEdit>(window, "Text1")),
             QStringList({QStringLiteral("110105-北京市朝阳区"), QStringLiteral("123456-未找到该行政区划")}));
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.front().text, QStringLiteral("本次批量查询结束"));
}

QTEST_MAIN(tst_win_service)
#include "tst_win_service.moc"
