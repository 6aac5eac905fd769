// Under Windows: a close that comes while a request is awaited reaches the window at once (Qt
// holds WM_CLOSE and Alt+F4 back as input there), and a second start of the program hands over
// to the copy that runs, or opens its own window when that copy does not answer.
#include "ExternalService.h"
#include "service/Exchange.h"
#include "signin/SignIn.h"
#include "window/CloseDuringWait.h"
#include "window/ClosingNotice.h"
#include "window/MessageBox.h"
#include "window/OtherCopy.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include "support/Controls.h"

#include <winsock2.h>
#include <windows.h>

using namespace zelvar;
using test::control;

namespace {

const char kSecondStart[] = "ZELVAR_TEST_SECOND_START"; // set: this process is the second start

// A loopback listener that takes connections (the system completes them) and never answers:
// a request to it is out until its time-out.
class SilentServer {
public:
    SilentServer()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) == 0 && listen(m_socket, 8) == 0 &&
            getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        closesocket(m_socket);
        WSACleanup();
    }
    int port() const { return m_port; }

private:
    SOCKET m_socket = INVALID_SOCKET;
    int m_port = 0;
};

QString closingNoticeShown()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == u"closingNotice" && window->isVisible())
            return control<QLabel>(*window, "closingNoticeText")->text();
    return QString();
}

QStringList s_startLines; // what zelvar.start logged in this process

void catchStartLines(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrcmp(context.category, "zelvar.start") == 0)
        s_startLines << message;
}

} // namespace

class tst_win_close : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void closeDuringARequestIsSeenAtOnce_data();
    void closeDuringARequestIsSeenAtOnce();
    void secondStart_data();
    void secondStart();
};

void tst_win_close::initTestCase()
{
    letClosesThroughWaits(); // as the program does at its start
}

void tst_win_close::closeDuringARequestIsSeenAtOnce_data()
{
    QTest::addColumn<bool>("altF4"); // the close as Alt+F4 rather than WM_CLOSE
    QTest::newRow("WM_CLOSE") << false;
    QTest::newRow("Alt+F4") << true;
}

void tst_win_close::closeDuringARequestIsSeenAtOnce()
{
    QFETCH(bool, altF4);

    SilentServer server;
    QVERIFY(server.port() > 0);
    ExchangeSettings settings = ExchangeSettings::compiledDefaults();
    settings.serviceOrigin = QStringLiteral("https://127.0.0.1:%1").arg(server.port());
    settings.connectTimeoutMs = 2000;
    settings.totalTimeoutMs = 4000;
    setExchangeSettings(settings);
    const auto restore = qScopeGuard([] { setExchangeSettings(ExchangeSettings::compiledDefaults()); });

    // The query window as the sign-in opens it (it deletes itself when closed); 刷 新 asks for the
    // balance, which the silent server never gives.
    QStringList messages;
    setMessageRecorder([&messages](const MessageCall &call) { messages << call.text; });
    const auto noRecorder = qScopeGuard([] { setMessageRecorder({}); });
    QPointer<frmquery> window = openQueryWindow(QStringLiteral("演示用户"), QStringLiteral("1000"));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const HWND hwnd = HWND(window->winId());
    QString noticeAtOnce;
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    guard.start(30000);
    QTimer::singleShot(0, window, [&] {
        QTimer::singleShot(500, window, [&] {
            if (altF4)
                PostMessageW(hwnd, WM_SYSKEYDOWN, VK_F4, LPARAM(1) | (LPARAM(1) << 29));
            else
                PostMessageW(hwnd, WM_CLOSE, 0, 0);
            QTimer::singleShot(300, window, [&] { noticeAtOnce = closingNoticeShown(); });
        });
        control<QPushButton>(*window, "Command1")->click();
    });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(QApplication::exec(), 0); // the window closed once the request ended, and the program
    const qint64 took = clock.elapsed();

    QVERIFY2(noticeAtOnce.startsWith(QStringLiteral("正在等待服务器的应答，收到后即关闭（最多还需")),
             qPrintable(noticeAtOnce));
    QVERIFY2(took >= 3000, qPrintable(QString::number(took))); // the close waited for the request
    QCOMPARE(messages, QStringList{}); // and the window went without a word on the answer
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window);
}

void tst_win_close::secondStart_data()
{
    QTest::addColumn<bool>("answering"); // this copy serves its messages while the second starts
    QTest::newRow("the first answers") << true;
    QTest::newRow("the first hangs") << false;
}

void tst_win_close::secondStart()
{
    QFETCH(bool, answering);

    // This process is the running copy, with a window; the second start is this program again.
    static bool first = !handOverToRunningCopy();
    QVERIFY(first);
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    s_startLines.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("zelvar.start.info=true"));
    const QtMessageHandler previous = qInstallMessageHandler(catchStartLines);
    const auto restore = qScopeGuard([previous] {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    });

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kSecondStart), QStringLiteral("1"));
    second.setProcessEnvironment(env);
    second.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(second.waitForStarted());
    if (answering) {
        QEventLoop wait; // the messages of this thread are served meanwhile
        connect(&second, &QProcess::finished, &wait, &QEventLoop::quit);
        QTimer::singleShot(20000, &wait, &QEventLoop::quit);
        wait.exec();
        QTRY_COMPARE(s_startLines.size(), 1);
        QVERIFY2(s_startLines.first().contains(QStringLiteral("brought QWidget to the front")),
                 qPrintable(s_startLines.first()));
    } else {
        QVERIFY(second.waitForFinished(20000)); // this thread serves nothing while it waits
    }
    QCOMPARE(second.state(), QProcess::NotRunning);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), answering ? 0 : 3); // 3: it would have opened its own window
}

int main(int argc, char *argv[])
{
    // The system's own windows and message queue, which the offscreen platform has neither of.
    qputenv("QT_QPA_PLATFORM", "windows");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZelvarSecondStartTest")); // no real copy meets it
    if (qEnvironmentVariableIsSet(kSecondStart))
        return handOverToRunningCopy() ? 0 : 3;
    tst_win_close test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_win_close.moc"
