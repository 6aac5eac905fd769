// The windows while a request is out: events go on, input waits for the reply, a close ends
// the program (after writing the answer in flight, in a batch).
#include "lookup/BatchStop.h"
#include "signin/RememberedLogin.h"
#include "signin/SecretStore.h"
#include "signin/SignIn.h"
#include "signin/frmLogin.h"
#include "support/Controls.h"
#include "support/DataHome.h"
#include "support/ResultFile.h"
#include "support/TestService.h"
#include "window/ClosingNotice.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>
// The window system's own input queue: events put there wait while a loop holds user input
// back, which QTest's direct delivery cannot show.
#include <qpa/qwindowsysteminterface.h>

using namespace zelvar;
using zelvar::standin::Fault;
using zelvar::test::control;
using zelvar::test::TestService;

namespace {

const QString kLoginPath = QStringLiteral("/pcbatch/pclogin.php");
const QString kUserInfoPath = QStringLiteral("/pcbatch/userinfo.php");
const QString kMobPath = QStringLiteral("/pcbatch/query_mob.php");
constexpr int kSlowMs = 1000;

// The next request to path is answered only after ms.
void slowDown(TestService &service, const QString &path, int ms)
{
    Fault slow;
    slow.kind = Fault::Kind::Delay;
    slow.delayMs = ms;
    slow.path = path;
    slow.count = 1;
    service.server().setFault(slow);
}

// The mobile numbers looked up so far, in order.
QStringList askedMobiles(TestService &service)
{
    QStringList asked;
    for (const standin::RecordedRequest &r : service.server().requests())
        if (r.path == kMobPath)
            asked << r.form.value(QStringLiteral("mob"));
    return asked;
}

// A click queued as the window system queues it: delivered by the next loop that takes input.
void queueClick(QWidget &button)
{
    QWidget *top = button.window();
    QWindow *window = top->windowHandle();
    const QPointF local = button.mapTo(top, button.rect().center());
    const QPointF global = top->mapToGlobal(local);
    using Interface = QWindowSystemInterface;
    Interface::handleMouseEvent<Interface::AsynchronousDelivery>(
        window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, Qt::NoModifier,
        Qt::MouseEventNotSynthesized);
    Interface::handleMouseEvent<Interface::AsynchronousDelivery>(
        window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, Qt::NoModifier,
        Qt::MouseEventNotSynthesized);
}

// The keyring cases write the program's own entry: only into the harness's throw-away store.
bool privateStoreRunning()
{
    return qEnvironmentVariableIsSet("ZELVAR_TEST_SECRET_SERVICE") &&
           qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
}

// The passwords the sign-in requests carried, in order.
QStringList signInPasswords(TestService &service)
{
    QStringList passwords;
    for (const standin::RecordedRequest &r : service.server().requests())
        if (r.path == kLoginPath)
            passwords << r.form.value(QStringLiteral("pass"));
    return passwords;
}

// Closes a window that deletes itself, or deletes it when it never was closed.
template <typename Window> void dispose(QPointer<Window> &window)
{
    if (window)
        window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete window.data();
}

// The text of the closing notice on the screen; empty while none is shown.
QString closingNoticeShown()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == u"closingNotice" && window->isVisible())
            return control<QLabel>(*window, "closingNoticeText")->text();
    return QString();
}

// Fires every 20 ms and notes whether the busy cursor was up.
struct Ticker {
    Ticker()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            ++ticks;
            const QCursor *cursor = QApplication::overrideCursor();
            if (cursor && cursor->shape() == Qt::WaitCursor)
                ++busyTicks;
        });
        timer.start();
    }
    QTimer timer;
    int ticks = 0;
    int busyTicks = 0;
};

} // namespace

class tst_waiting : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void eventsGoOnDuringTheRequest_data();
    void eventsGoOnDuringTheRequest();
    void clickDuringTheRequestWaitsForTheReply();
    void closeDuringABatchRequestKeepsItsAnswer();
    void stopClickedDuringABatchRequestTakesEffectAfterIt();
    void closeDuringThePauseEndsTheRunAtOnce();
    void closeDuringARequestWaitsForItsAnswer_data();
    void closeDuringARequestWaitsForItsAnswer();
    void pressBeforeTheKeyringAnswersWaitsForIt_data();
    void pressBeforeTheKeyringAnswersWaitsForIt();
    void closeDuringTheKeyringWaitEndsTheProgram();

private:
    // A signed-in query window as the sign-in opens it: it deletes itself when closed.
    frmquery *openSignedInWindow();
    // Presses 登 录 and closes the sign-in window 300 ms later, while what the press waits for
    // is stalled for stalledMs: the program ends by itself long before, with no sign-in accepted,
    // no message, and the window deleted.
    void pressThenCloseEndsTheProgram(QPointer<frmLogin> &login, int stalledMs);

    std::unique_ptr<TestService> m_service;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<test::DataHome> m_dataHome; // the stop records of this test's own
    QStringList m_messages;
};

void tst_waiting::init()
{
    m_service = std::make_unique<TestService>();
    QVERIFY(m_service->ok());
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_dataHome = std::make_unique<test::DataHome>();
    QVERIFY(m_dataHome->ok());
    setRememberedLoginFolderForTests(m_folder->path());
    resetSecretStoreForTests();
    m_messages.clear();
    setMessageRecorder([this](const MessageCall &call) { m_messages << call.text; });
}

void tst_waiting::cleanup()
{
    setStoredPasswordDelayForTests(0);
    setMessageRecorder({});
    for (QWidget *window : QApplication::topLevelWidgets())
        if (qobject_cast<frmLogin *>(window) || qobject_cast<frmquery *>(window))
            window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_service.reset();
    m_folder.reset();
    m_dataHome.reset();
}

frmquery *tst_waiting::openSignedInWindow()
{
    if (!m_service->signIn())
        return nullptr;
    frmquery *window = openQueryWindow(TestService::demoName(), QStringLiteral("1000"));
    control<QLineEdit>(*window, "Text5")->setText(QStringLiteral("10"));
    control<QLineEdit>(*window, "Text4")->setText(m_folder->filePath(QStringLiteral("结果.txt")));
    m_service->server().clearRequests();
    return window;
}

void tst_waiting::eventsGoOnDuringTheRequest_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("busyCursor");

    QTest::newRow("single query") << "single" << kMobPath << true;
    QTest::newRow("batch item") << "batch" << kMobPath << false;
    QTest::newRow("sign-in") << "signin" << kLoginPath << true;
    QTest::newRow("refresh") << "refresh" << kUserInfoPath << true;
}

void tst_waiting::eventsGoOnDuringTheRequest()
{
    QFETCH(QString, action);
    QFETCH(QString, path);
    QFETCH(bool, busyCursor);

    QPointer<frmquery> query;
    QPointer<frmLogin> login;
    if (action == QLatin1String("signin")) {
        login = new frmLogin;
        control<QLineEdit>(*login, "mobile")->setText(TestService::demoMobile());
        control<QLineEdit>(*login, "txtpass")->setText(TestService::demoPassword());
        login->show();
    } else {
        query = openSignedInWindow();
        QVERIFY(query);
    }
    slowDown(*m_service, path, kSlowMs);

    QElapsedTimer clock;
    clock.start();
    Ticker ticker;
    if (action == QLatin1String("single")) {
        control<QLineEdit>(*query, "Text2")->setText(QStringLiteral("13800138000"));
        QTest::mouseClick(control<QPushButton>(*query, "Command4"), Qt::LeftButton);
        QVERIFY(control<QPlainTextEdit>(*query, "Text6")
                    ->toPlainText()
                    .startsWith(QStringLiteral("13800138000-")));
    } else if (action == QLatin1String("batch")) {
        control<QListWidget>(*query, "List1")->addItem(QStringLiteral("13800138000"));
        control<QRadioButton>(*query, "Option2")->setChecked(true);
        QTest::mouseClick(control<QPushButton>(*query, "Command5"), Qt::LeftButton);
        QCOMPARE(test::logLines(*control<QPlainTextEdit>(*query, "Text1")).size(), 1);
        QCOMPARE(m_messages, QStringList{QStringLiteral("本次批量查询结束")});
    } else if (action == QLatin1String("signin")) {
        QTest::mouseClick(control<QPushButton>(*login, "cmdOK"), Qt::LeftButton);
        query = login->queryWindow();
        QVERIFY(query); // signed in
    } else {
        QTest::mouseClick(control<QPushButton>(*query, "Command1"), Qt::LeftButton);
        QCOMPARE(m_messages, QStringList{QStringLiteral("查询点数更新成功")});
    }
    const qint64 took = clock.elapsed();
    const int ticks = ticker.ticks;

    QVERIFY2(took >= kSlowMs - 100, qPrintable(QString::number(took))); // the slow reply was awaited
    // About 50 ticks fit into the wait; a wait that holds the thread lets at most one through.
    QVERIFY2(ticks >= 5, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(took)));
    if (busyCursor)
        QVERIFY2(ticker.busyTicks >= 5, qPrintable(QString::number(ticker.busyTicks)));
    else
        QCOMPARE(ticker.busyTicks, 0);
    QCOMPARE(QApplication::overrideCursor(), nullptr); // restored after the request

    dispose(query);
    dispose(login);
}

void tst_waiting::clickDuringTheRequestWaitsForTheReply()
{
    QPointer<frmquery> query = openSignedInWindow();
    QVERIFY(query);
    QVERIFY(QTest::qWaitForWindowExposed(query));
    auto *text6 = control<QPlainTextEdit>(*query, "Text6");
    auto *command4 = control<QPushButton>(*query, "Command4");
    control<QLineEdit>(*query, "Text2")->setText(QStringLiteral("13800138000"));
    slowDown(*m_service, kMobPath, kSlowMs);

    // What the result box held when the queued click reached the button.
    bool queued = false;
    QStringList seenAtPress;
    connect(command4, &QPushButton::pressed, this, [&] {
        if (queued) // not the press of the first click below
            seenAtPress << text6->toPlainText();
    });
    QTimer::singleShot(300, query, [&] {
        queueClick(*command4);
        queued = true;
    });

    command4->click(); // the first query; the click is queued while its reply is awaited
    QVERIFY(queued);
    QVERIFY(seenAtPress.isEmpty()); // nothing of the click ran inside the request
    const QString firstAnswer = text6->toPlainText();
    QVERIFY2(firstAnswer.startsWith(QStringLiteral("13800138000-")), qPrintable(firstAnswer));

    // Delivered afterwards, not lost: it starts the second query.
    QTRY_COMPARE(seenAtPress.size(), 1);
    QCOMPARE(seenAtPress.first(), firstAnswer);
    QTRY_COMPARE(askedMobiles(*m_service).size(), 2);
    dispose(query);
}

void tst_waiting::closeDuringABatchRequestKeepsItsAnswer()
{
    QPointer<frmquery> query = openSignedInWindow();
    QVERIFY(query);
    const QString resultPath = control<QLineEdit>(*query, "Text4")->text();
    control<QListWidget>(*query, "List1")
        ->addItems(
            {QStringLiteral("13800138000"), QStringLiteral("13900139000"), QStringLiteral("13700137000")});
    control<QRadioButton>(*query, "Option2")->setChecked(true);
    // The second item's reply is slow; the window is closed while it is awaited.
    Fault slow;
    slow.kind = Fault::Kind::Delay;
    slow.delayMs = 2 * kSlowMs;
    slow.path = kMobPath;
    slow.skip = 1;
    slow.count = 1;
    m_service->server().setFault(slow);
    // The question on the close comes at once, while the answer is still out; 是.
    QStringList linesAtQuestion;
    setQuestionAnswerer([&](const QString &text) {
        if (text == QStringLiteral("批量查询正在进行，是否停止并退出？"))
            linesAtQuestion << QString::number(test::resultFileLines(resultPath).size());
        return Answer::Yes;
    });
    const auto restore = qScopeGuard([] { setQuestionAnswerer({}); });

    QTimer guard; // a hang fails the test instead of blocking it
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    guard.start(30000);

    QString noticeAtOnce;
    bool visibleWhileWaiting = false;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, this, [&] {
        if (askedMobiles(*m_service).size() < 2)
            return;
        closer.stop();
        QTimer::singleShot(300, query, [&] { // well inside the slow reply
            query->close();
            QTimer::singleShot(100, query, [&] {
                noticeAtOnce = closingNoticeShown();
                visibleWhileWaiting = query && query->isVisible();
            });
        });
    });
    closer.start();
    QTimer::singleShot(0, query, [&] { control<QPushButton>(*query, "Command5")->click(); });

    QCOMPARE(QApplication::exec(), 0);                           // the program ended by itself
    QCOMPARE(linesAtQuestion, QStringList{QStringLiteral("1")}); // asked before the answer was in
    QCOMPARE(noticeAtOnce, closingNoticeText(10));               // the stand-in's time-out in the tests: 10 s
    QVERIFY(visibleWhileWaiting);
    const QStringList lines = test::resultFileLines(resultPath);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("13900139000")), qPrintable(lines.at(1)));
    QCOMPARE(askedMobiles(*m_service),
             (QStringList{QStringLiteral("13800138000"), QStringLiteral("13900139000")}));
    QCOMPARE(m_messages, QStringList{});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!query); // closed for good
    QCOMPARE(closingNoticeShown(), QString());
    // The next run may go on with the item after the last one answered, the third.
    const std::optional<BatchStop> stop = BatchStops().read(resultPath);
    QVERIFY(stop);
    QCOMPARE(stop->next, 3);
    QCOMPARE(stop->kind, LookupKind::mob);
    QCOMPARE(stop->itemCount, 3);
}

void tst_waiting::stopClickedDuringABatchRequestTakesEffectAfterIt()
{
    QPointer<frmquery> query = openSignedInWindow();
    QVERIFY(query);
    const QString resultPath = control<QLineEdit>(*query, "Text4")->text();
    const QStringList items{QStringLiteral("13800138000"), QStringLiteral("13900139000"),
                            QStringLiteral("13700137000")};
    control<QListWidget>(*query, "List1")->addItems(items);
    control<QRadioButton>(*query, "Option2")->setChecked(true);
    Fault slow; // the second reply is slow; the stop is clicked while it is awaited
    slow.kind = Fault::Kind::Delay;
    slow.delayMs = 2 * kSlowMs;
    slow.path = kMobPath;
    slow.skip = 1;
    slow.count = 1;
    m_service->server().setFault(slow);
    query->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(query));

    QStringList linesAtClick;
    bool clicked = false;
    QTimer clicker;
    clicker.setInterval(10);
    connect(&clicker, &QTimer::timeout, this, [&] {
        if (askedMobiles(*m_service).size() < 2)
            return;
        clicker.stop();
        QTimer::singleShot(300, query, [&] { // well inside the slow reply
            linesAtClick = test::resultFileLines(resultPath);
            queueClick(*control<QPushButton>(*query, "Command6"));
            clicked = true;
        });
    });
    clicker.start();
    control<QPushButton>(*query, "Command5")->click();

    QVERIFY(clicked);
    QCOMPARE(linesAtClick.size(), 1); // the second answer was still out at the click
    const QStringList lines = test::resultFileLines(resultPath);
    QCOMPARE(lines.size(), 2); // ... and is in the file all the same
    QVERIFY2(lines.at(1).startsWith(items.at(1) + u'-'), qPrintable(lines.at(1)));
    QCOMPARE(askedMobiles(*m_service), items.mid(0, 2)); // nothing sent after it
    QCOMPARE(m_messages, QStringList{QStringLiteral("批量查询已在第3个停止")});
    const std::optional<BatchStop> stop = BatchStops().read(resultPath);
    QVERIFY(stop);
    QCOMPARE(stop->next, 3);
    QVERIFY(control<QPushButton>(*query, "Command5")->isEnabled());
    QVERIFY(!control<QPushButton>(*query, "Command6")->isEnabled());
    dispose(query);
}

void tst_waiting::closeDuringThePauseEndsTheRunAtOnce()
{
    QPointer<frmquery> query = openSignedInWindow();
    QVERIFY(query);
    setQuestionAnswerer([](const QString &) { return Answer::Yes; }); // to stop and quit
    const auto restore = qScopeGuard([] { setQuestionAnswerer({}); });
    const QString resultPath = control<QLineEdit>(*query, "Text4")->text();
    control<QLineEdit>(*query, "Text5")->setText(QStringLiteral("20000"));
    control<QListWidget>(*query, "List1")
        ->addItems({QStringLiteral("13800138000"), QStringLiteral("13900139000")});
    control<QRadioButton>(*query, "Option2")->setChecked(true);

    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    guard.start(30000);
    QTimer closer; // closes once the first line is in, that is during the long pause
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, this, [&] {
        if (test::resultFileLines(resultPath).size() == 1 && query) {
            closer.stop();
            query->close();
        }
    });
    closer.start();
    QTimer::singleShot(0, query, [&] { control<QPushButton>(*query, "Command5")->click(); });

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed()))); // not after the pause
    QCOMPARE(test::resultFileLines(resultPath).size(), 1);
    QCOMPARE(m_messages, QStringList{});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!query);
}

void tst_waiting::pressThenCloseEndsTheProgram(QPointer<frmLogin> &login, int stalledMs)
{
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    guard.start(30000);
    bool signedIn = false;
    connect(login, &frmLogin::signedIn, this, [&] { signedIn = true; });
    QTimer::singleShot(0, login, [&] {
        QTimer::singleShot(300, login, [&] { login->close(); });
        control<QPushButton>(*login, "cmdOK")->click();
    });

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY2(clock.elapsed() < stalledMs / 2, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!signedIn);
    QCOMPARE(m_messages, QStringList{}); // not even the empty text of an unanswered sign-in
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!login);
}

void tst_waiting::closeDuringARequestWaitsForItsAnswer_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("path");
    QTest::newRow("sign-in") << "signin" << kLoginPath;
    QTest::newRow("single query") << "single" << kMobPath;
    QTest::newRow("refresh") << "refresh" << kUserInfoPath;
}

void tst_waiting::closeDuringARequestWaitsForItsAnswer()
{
    QFETCH(QString, action);
    QFETCH(QString, path);

    // The window says at once that it waits for the answer, and for how long at most; it goes
    // when the answer comes, and the program ends, with no word on the answer.
    constexpr int kStalledMs = 3000;
    QPointer<frmLogin> login;
    QPointer<frmquery> query;
    QPointer<QWidget> window;
    QPushButton *press = nullptr;
    if (action == u"signin") {
        login = new frmLogin;
        control<QLineEdit>(*login, "mobile")->setText(TestService::demoMobile());
        control<QLineEdit>(*login, "txtpass")->setText(TestService::demoPassword());
        window = login.data();
        press = control<QPushButton>(*login, "cmdOK");
    } else {
        query = openSignedInWindow();
        QVERIFY(query);
        window = query.data();
        control<QLineEdit>(*query, "Text2")->setText(QStringLiteral("13800138000"));
        press = control<QPushButton>(*query, action == u"single" ? "Command4" : "Command1");
    }
    window->show();
    slowDown(*m_service, path, kStalledMs);

    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    guard.start(30000);
    bool signedIn = false;
    if (login)
        connect(login, &frmLogin::signedIn, this, [&] { signedIn = true; });
    QString noticeAtOnce;
    bool visibleWhileWaiting = false;
    QTimer::singleShot(0, window, [&] {
        QTimer::singleShot(300, window, [&] {
            window->close();
            QTimer::singleShot(50, window, [&] {
                noticeAtOnce = closingNoticeShown();
                visibleWhileWaiting = window && window->isVisible();
            });
        });
        press->click();
    });

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(QApplication::exec(), 0);
    const qint64 took = clock.elapsed();
    QCOMPARE(noticeAtOnce, closingNoticeText(10)); // the tests' time-out: 10 s
    QVERIFY(visibleWhileWaiting);
    QVERIFY2(took >= kStalledMs - 100, qPrintable(QString::number(took))); // the answer came first
    QVERIFY(!signedIn);
    QCOMPARE(m_messages, QStringList{});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window); // closed for good
    QCOMPARE(closingNoticeShown(), QString());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void tst_waiting::pressBeforeTheKeyringAnswersWaitsForIt_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("typed"); // a null text: nothing typed before the press
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the keyring's password") << true << QString() << true;
    QTest::newRow("typed before the press") << true << QStringLiteral("typed-wrong") << false;
    // No first frame yet, so the store has not been asked: the press asks it.
    QTest::newRow("pressed before the first frame") << false << QString() << true;
}

void tst_waiting::pressBeforeTheKeyringAnswersWaitsForIt()
{
    QFETCH(bool, shown);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    if (!privateStoreRunning())
        QSKIP("needs the private Secret Service: run under scripts/with-secret-service.sh");
    // What the last sign-in remembered: the number in the file, the password in the store.
    SaveLogin(TestService::demoMobile(), TestService::demoPassword(), true);
    QCOMPARE(readRememberedPassword(), TestService::demoPassword());
    setStoredPasswordDelayForTests(kSlowMs); // the real store, asked late
    m_service->server().clearRequests();

    QPointer<frmLogin> login = new frmLogin;
    if (shown) {
        login->show();
        QVERIFY(QTest::qWaitForWindowExposed(login));
    }
    auto *cmdOK = control<QPushButton>(*login, "cmdOK");
    if (!typed.isNull())
        QTest::keyClicks(control<QLineEdit>(*login, "txtpass"), typed);
    QVERIFY(login->rememberedPasswordPending());

    // A second press while the first waits (input is held back then, so it comes from code).
    bool secondPressWhileWaiting = false;
    QTimer::singleShot(300, login, [&] {
        secondPressWhileWaiting = login->rememberedPasswordPending();
        cmdOK->click();
    });
    bool signedIn = false;
    QPointer<frmquery> query;
    connect(login, &frmLogin::signedIn, this, [&](frmquery *window) {
        signedIn = true;
        query = window;
    });
    bool pendingAfterPress = true;
    connect(cmdOK, &QPushButton::clicked, this, [&] {
        pendingAfterPress = login && login->rememberedPasswordPending();
    }); // after the window's own handler: the press is done
    Ticker ticker;
    cmdOK->click();

    QVERIFY(secondPressWhileWaiting);
    QVERIFY(!pendingAfterPress); // the press waited for the answer
    // The window went on with its events meanwhile, under the busy cursor.
    QVERIFY2(ticker.ticks >= 5, qPrintable(QString::number(ticker.ticks)));
    QVERIFY2(ticker.busyTicks >= 5, qPrintable(QString::number(ticker.busyTicks)));
    // One sign-in, with the keyring's password or what was typed.
    const QString sent = typed.isNull() ? TestService::demoPassword() : typed;
    QCOMPARE(signInPasswords(*m_service), QStringList{sent});
    QCOMPARE(signedIn, accepted);
    QCOMPARE(m_messages.size(), accepted ? 0 : 1); // the service's words, once
    QCOMPARE(bool(query), accepted);
    QCOMPARE(readRememberedPassword(), sent); // remembered as it went out
    dispose(query);
    dispose(login);
    forgetRememberedPassword();
}

void tst_waiting::closeDuringTheKeyringWaitEndsTheProgram()
{
    if (!privateStoreRunning())
        QSKIP("needs the private Secret Service: run under scripts/with-secret-service.sh");
    constexpr int kStalledMs = 10000;
    SaveLogin(TestService::demoMobile(), TestService::demoPassword(), true);
    setStoredPasswordDelayForTests(kStalledMs);
    m_service->server().clearRequests();
    QPointer<frmLogin> login = new frmLogin;
    login->show();
    QVERIFY(login->rememberedPasswordPending());
    control<QCheckBox>(*login, "Check1")->setChecked(false); // a press that went on would write "no"

    pressThenCloseEndsTheProgram(login, kStalledMs);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(signInPasswords(*m_service), QStringList()); // nothing went out
    QFile remembered(rememberedLoginPath());
    QVERIFY(remembered.open(QIODevice::ReadOnly));
    QCOMPARE(remembered.readAll(), (TestService::demoMobile() + QStringLiteral("|\r\n")).toUtf8());
    forgetRememberedPassword();
}

QTEST_MAIN(tst_waiting)
#include "tst_waiting.moc"
