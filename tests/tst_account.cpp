// The account refresh against the stand-in, and the five web pages opened from both windows.
#include "service/Exchange.h"
#include "signin/RememberedLogin.h"
#include "signin/SignIn.h"
#include "signin/frmLogin.h"
#include "support/TestService.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelvar;
using namespace zelvar::standin;

namespace {

const QString userInfoPath = QStringLiteral("/pcbatch/userinfo.php");
const QString refreshed = QStringLiteral("查询点数更新成功");

// Catches what would have gone to the browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Emptied by init() before each row, so the count in links() covers that row's click alone.
    QList<QUrl> urls;
public slots:
    // Has to stay a slot under this name: QDesktopServices finds the handler through the
    // meta-object from the string "open", and a rename would still compile.
    void open(const QUrl &url) { urls << url; }
};

// A control of a window by its object name; null when there is none.
template <typename Control> Control *child(QWidget *window, const char *name)
{
    return window->findChild<Control *>(QString::fromLatin1(name));
}

// Closes a window that deletes itself, or deletes it when it never was closed.
template <typename Window> void dispose(QPointer<Window> &window)
{
    // close() on a window that deletes itself only posts a deferred delete, and no event loop runs
    // here to carry it out. Sending those events by hand destroys the window now and sets the
    // QPointer to null, so the delete below does nothing. A window that stayed alive is deleted
    // there instead.
    if (window)
        window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete window.data();
}

} // namespace

// QtTest runs init() and cleanup() around each data row, so the rows share only the temporary
// folder, the URL handlers and process-wide settings that cleanup() puts back.
class tst_account : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void refresh_data();
    void refresh();
    void refreshIsAPlainGetWithTheSignInCookies();
    void links_data();
    void links();

private:
    // A member rather than a local of initTestCase(), because the folder is removed with this
    // object and the sign-in windows in links() still need it.
    QTemporaryDir m_loginFolder;
    QList<MessageCall> m_messages;
    UrlCatcher m_catcher;
};

void tst_account::initTestCase()
{
    // The sign-in window reads login.zlv while it loads: keep it away from the build folder.
    QVERIFY(m_loginFolder.isValid());
    setRememberedLoginFolderForTests(m_loginFolder.path());
    // Both schemes are caught because links() expects http as well as https addresses; one left
    // out would go to the real desktop handler.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_catcher, "open");
}

void tst_account::cleanupTestCase()
{
    // The handlers refer to m_catcher, a member, so they are taken out before this object is
    // destroyed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void tst_account::init()
{
    m_messages.clear();
    m_catcher.urls.clear();
    setMessageRecorder([this](const MessageCall &call) { m_messages << call; });
}

void tst_account::cleanup()
{
    setMessageRecorder({});
    // links() replaces these settings for the whole process; without the reset its last origin
    // would carry over to whatever runs next.
    setExchangeSettings(ExchangeSettings::compiledDefaults());
}

void tst_account::refresh_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reply"); // what the service answers (and the box shows, if any)
    // True when the reply must count as a number: the label then takes it and the box reports
    // success. False means the label keeps its old value and the box shows the reply.
    QTest::addColumn<bool>("numeric");

    QTest::newRow("bare number from the account") << "points"
                                                  << "120" << true;
    QTest::newRow("decimal point") << "answer"
                                   << "12.5" << true;
    QTest::newRow("blanks around a number, kept as received") << "answer"
                                                              << " 120 " << true;
    // The line end a plain-text reply ends with: the number is taken; on one line, the label
    // shows the line end as blanks.
    QTest::newRow("number and CR LF") << "answer"
                                      << "120\r\n"
                                      << true;
    QTest::newRow("number and LF") << "answer"
                                   << "120\n"
                                   << true;
    QTest::newRow("number and a full-width space") << "answer"
                                                   << "120\u3000" << false;
    QTest::newRow("zero") << "answer"
                          << "0" << true;
    QTest::newRow("words of the service") << "answer"
                                          << "请先登录后再查询" << false;
    QTest::newRow("number followed by words") << "answer"
                                              << "120点" << false;
    QTest::newRow("empty reply") << "answer"
                                 << "" << false;
    // The page's text is expected in the box, just like a reply with status 200.
    QTest::newRow("error page") << "error page"
                                << "<html><body>500 出错了</body></html>" << false;
    // Shares the empty reply column with the row above it, so both expect the same no-answer
    // message.
    QTest::newRow("network down") << "down"
                                  << "" << false;
}

void tst_account::refresh()
{
    QFETCH(QString, setup);
    QFETCH(QString, reply);
    QFETCH(bool, numeric);

    test::TestService service;
    QVERIFY(service.ok());
    // Sign-in comes before the setup branches, since the "down" row stops the server that it
    // needs.
    QVERIFY(service.signIn());
    if (setup == QLatin1String("points")) {
        service.server().setPoints(test::TestService::demoMobile(), reply.toLongLong());
    } else if (setup == QLatin1String("answer")) {
        service.server().setAnswer(userInfoPath, reply.toUtf8(), "text/plain; charset=utf-8");
    } else if (setup == QLatin1String("error page")) {
        Fault fault;
        fault.kind = Fault::Kind::Status;
        fault.status = 500;
        fault.body = reply.toUtf8();
        fault.path = userInfoPath;
        service.server().setFault(fault);
    } else if (setup == QLatin1String("down")) {
        service.server().stop();
    }

    // The starting value 1000 differs from every reply in the table, so an untouched label can be
    // told from an updated one.
    QPointer<frmquery> window = openQueryWindow(test::TestService::demoName(), QStringLiteral("1000"));
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QLabel *points = child<QLabel>(window, "Label10");
    QLabel *name = child<QLabel>(window, "Label9");
    QVERIFY(points && name);

    // What the points label shows while the box is up.
    QStringList pointsWhileShown;
    // Takes the place of the recorder from init() and captures locals by reference, so it is valid
    // only until this function returns; cleanup() then removes it.
    setMessageRecorder([&](const MessageCall &call) {
        m_messages << call;
        pointsWhileShown << points->text();
    });
    // The checks follow without any wait: the request, the box and the label update must all be
    // over when the click returns.
    QTest::mouseClick(child<QPushButton>(window, "Command1"), Qt::LeftButton);

    QCOMPARE(m_messages.size(), 1);
    const QString said = reply.isEmpty() ? QStringLiteral("服务器无应答，请检查网络连接") : reply;
    QCOMPARE(m_messages.at(0).text, numeric ? refreshed : said);
    QCOMPARE(m_messages.at(0).title, QStringLiteral("Zelvar"));
    QVERIFY(!m_messages.at(0).warningIcon);
    QCOMPARE(pointsWhileShown, QStringList{QStringLiteral("1000")}); // box first, label after
    // CR and LF each become one blank, so "120\r\n" is expected as "120" and two blanks, while "
    // 120 " stays unchanged.
    QCOMPARE(points->text(),
             numeric ? QString(reply).replace(u'\r', u' ').replace(u'\n', u' ') : QStringLiteral("1000"));
    QCOMPARE(name->text(), test::TestService::demoName());
    dispose(window);
}

void tst_account::refreshIsAPlainGetWithTheSignInCookies()
{
    test::TestService service;
    QVERIFY(service.ok());
    QVERIFY(service.signIn());
    const QList<RecordedRequest> signIn = service.server().requests();
    QVERIFY(!signIn.isEmpty());
    // Drops the sign-in's requests, so that the last one read below can only come from the window
    // or its button.
    service.server().clearRequests();

    QPointer<frmquery> window = openQueryWindow(test::TestService::demoName(), QStringLiteral("1000"));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::mouseClick(child<QPushButton>(window, "Command1"), Qt::LeftButton);

    const QList<RecordedRequest> requests = service.server().requests();
    QVERIFY(!requests.isEmpty());
    const RecordedRequest &request = requests.last();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, userInfoPath);
    QCOMPARE(request.body, QByteArray());
    QVERIFY(request.form.isEmpty());
    QVERIFY(!request.cookies.isEmpty()); // the service knows the user by the sign-in's cookies
    // The demo account starts with 1000 points.
    QCOMPARE(child<QLabel>(window, "Label10")->text(), QStringLiteral("1000"));
    dispose(window);
}

// Six controls for each of two origins give twelve rows; Esc and Command2 of the sign-in window
// lead to the same page.
void tst_account::links_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("window");  // "login" or "query"
    QTest::addColumn<QString>("control"); // the control's name, or "Esc"
    QTest::addColumn<QString>("address");

    struct Origin {
        const char *name;
        QString origin;
        // Written out by hand instead of being derived from the origin, so the expected address
        // does not depend on URL parsing like that under test.
        QString host; // what the two http pages are on
    };
    const Origin origins[] = {
        {"with port", QStringLiteral("https://zelvar.example:4433"), QStringLiteral("zelvar.example")},
        {"without port", QStringLiteral("https://www.zelvar.example"), QStringLiteral("www.zelvar.example")},
    };
    for (const Origin &o : origins) {
        const auto row = [&](const char *what, const char *window, const char *control,
                             const QString &address) {
            QTest::addRow("%s, %s", o.name, what)
                << o.origin << QString::fromLatin1(window) << QString::fromLatin1(control) << address;
        };
        row("官 网", "login", "Command1", QStringLiteral("http://") + o.host);
        row("说 明", "login", "Command2", o.origin + QStringLiteral("/pcsoft.html"));
        row("Esc", "login", "Esc", o.origin + QStringLiteral("/pcsoft.html"));
        row("注 册", "login", "cmdCancel",
            QStringLiteral("http://") + o.host + QStringLiteral("/user/reg.php"));
        row("购买点数", "query", "Command2", o.origin + QStringLiteral("/user/admin_buy.php"));
        row("Excel label", "query", "Label13", o.origin + QStringLiteral("/excel.html"));
    }
}

void tst_account::links()
{
    QFETCH(QString, origin);
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, address);

    ExchangeSettings settings = ExchangeSettings::compiledDefaults();
    settings.serviceOrigin = origin;
    // Set before either window is created, so the origin is in place whether it is read on
    // creation or on the click.
    setExchangeSettings(settings);

    if (window == QLatin1String("login")) {
        // The QPointer becomes null if the window deletes itself, which is what the check after
        // the click relies on.
        QPointer<frmLogin> login = new frmLogin;
        login->show();
        QVERIFY(QTest::qWaitForWindowActive(login));
        if (control == QLatin1String("Esc"))
            QTest::keyClick(login, Qt::Key_Escape);
        else {
            auto *button = login->findChild<QPushButton *>(control);
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QVERIFY(login); // a link never closes the window
        dispose(login);
    } else {
        QPointer<frmquery> query = openQueryWindow(QStringLiteral("演示用户"), QStringLiteral("1000"));
        QVERIFY(QTest::qWaitForWindowExposed(query));
        // Label13 is a QLabel, so the push button lookup in the other branch would not find it.
        if (control == QLatin1String("Label13")) {
            QCOMPARE(child<QLabel>(query, "Label13")->toolTip(), QStringLiteral("点我查看导出到Excel方法"));
            QTest::mouseClick(child<QLabel>(query, "Label13"), Qt::LeftButton);
        } else {
            auto *button = query->findChild<QPushButton *>(control);
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        dispose(query);
    }

    // Exactly one address: a click that opens nothing, or opens its page twice, fails here.
    QCOMPARE(m_catcher.urls.size(), 1);
    QCOMPARE(m_catcher.urls.at(0).toString(QUrl::FullyEncoded), address);
    QCOMPARE(m_messages.size(), 0); // opening a page reports nothing
}

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT classes are defined in this source file.
QTEST_MAIN(tst_account)
#include "tst_account.moc"
