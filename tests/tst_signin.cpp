// The sign-in window against the stand-in: number check, Enter/Esc, replies, the step to the query window.
#include "service/Exchange.h"
#include "signin/RememberedLogin.h"
#include "signin/SecretStore.h"
#include "signin/SignIn.h"
#include "signin/WebLinks.h"
#include "signin/frmLogin.h"
#include "standin/StandinServer.h"
#include "support/ProxyEnvironment.h"
#include "support/RawTlsServer.h"
#include "support/TestService.h"
#include "support/TinyProxy.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelvar;

// Stands in for the browser: records every address the program asks to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // In the order of opening. init() empties the list, so a test sees just the addresses it
    // caused itself.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this through its name, given as the string "open" in initTestCase, so
    // it has to remain a slot with that name and a QUrl parameter.
    void open(const QUrl &url) { opened.append(url); }
};

class tst_signin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startState();
    void rowsAndButtons_data();
    void rowsAndButtons();
    void rowsShareEdgesAndButtonsShareSizes();
    void passwordShowsStars();
    void numberCheck_data();
    void numberCheck();
    void rememberedBoxesFilledBeforeFirstShow_data();
    void rememberedBoxesFilledBeforeFirstShow();
    void signInIsTheDefaultButton();
    void enterSignsInWhereverTheFocusIs_data();
    void enterSignsInWhereverTheFocusIs();
    void escapeOpensInstructionsAndKeepsTheWindow_data();
    void escapeOpensInstructionsAndKeepsTheWindow();
    void linkButtonsOpenTheirPages_data();
    void linkButtonsOpenTheirPages();
    void replies_data();
    void replies();
    void errorPageShownAsItsText();
    void demoAccountOpensTheQueryWindow();
    void wrongPasswordShowsTheServicesWords();
    void boxValuesReachTheServiceUnchanged();
    void longAndMultiLineReplies_data();
    void longAndMultiLineReplies();
    void noReplySaysTheServerDidNotAnswer_data();
    void noReplySaysTheServerDidNotAnswer();
    void proxyWantingAPasswordIsNamed();
    void redirectAwayIsNoAnswer_data();
    void redirectAwayIsNoAnswer();
    void closingTheSignInWindowEndsTheProgram();
    void closingTheQueryWindowEndsTheProgram();

private:
    frmLogin *openLogin();
    void fill(const QString &number, const QString &password);
    QStringList messageTexts() const;
    int signInRequests() const;
    QList<frmquery *> visibleQueryWindows() const;
    void checkUnchanged(const QString &number, const QString &password, bool ticked);
    // "lblLabels(1)" is the second of the labels that share the name lblLabels.
    template <class T> T *control(const char *name) const
    {
        // The window deletes itself when closed, so a test may ask for a control after it is gone
        // and then gets null.
        if (!m_login)
            return nullptr;
        // For "lblLabels(1)" the bracket is at 9: the first nine characters give the name, and the
        // rest "1)" loses its last character and becomes index 1. A name without a bracket gives
        // the first child found under it, and an index past the end gives null.
        const QString n = QString::fromLatin1(name);
        const qsizetype open = n.indexOf(u'(');
        if (open < 0)
            return m_login->findChild<T *>(n);
        const QList<T *> all = m_login->findChildren<T *>(n.left(open));
        const int index = n.mid(open + 1).chopped(1).toInt();
        return index < all.size() ? all.at(index) : nullptr;
    }

    std::unique_ptr<test::TestService> m_service;
    // Replaced for each test, which deletes the folder of the previous one together with the
    // remembered login in it.
    std::unique_ptr<QTemporaryDir> m_folder;
    QList<MessageCall> m_messages;
    UrlCatcher m_browser;
    // Becomes null when the window is deleted. The tests rely on this to tell a window that is
    // merely hidden from one that is gone.
    QPointer<frmLogin> m_login;
};

// Typed one key event per character: QTest::keyClicks cannot carry Chinese text.
static void typeText(QWidget *widget, const QString &text)
{
    // The key code says nothing here; the text of the event is what the box inserts. Each
    // character arrives as a change of its own, which matters for a check that runs on each
    // change.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

void tst_signin::initTestCase()
{
    m_service = std::make_unique<test::TestService>();
    QVERIFY(m_service->ok());
    // Set for both schemes before the first window opens, so that a click on a link button ends up
    // in m_browser and starts no real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "open");
}

void tst_signin::cleanupTestCase()
{
    // m_browser is a member of this object, so the handlers are taken out before it goes away.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    m_service.reset();
}

void tst_signin::init()
{
    // Repeated for each test because some of them put in exchange settings of their own, such as a
    // short time limit or another service address.
    m_service->useForExchange();
    m_service->server().clearAnswers();
    m_service->server().clearFaults();
    m_service->server().clearRequests();
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // Points the remembered login at the new, empty folder. This has to come before a window is
    // created, since frmLogin reads the file in its constructor.
    setRememberedLoginFolderForTests(m_folder->path());
    resetSecretStoreForTests();
    m_messages.clear();
    m_browser.opened.clear();
    // From here on each message is stored with text, title and icon instead of being awaited on
    // screen. The lambda holds this object, so cleanup() takes it out again.
    setMessageRecorder([this](const MessageCall &call) { m_messages.append(call); });
}

void tst_signin::cleanup()
{
    // Taken out first, so that closing the windows below adds nothing to m_messages.
    setMessageRecorder({});
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<frmLogin *>(window) || qobject_cast<frmquery *>(window))
            window->close();
    }
    // Deletions asked for with deleteLater() wait for an event loop, and none runs between two
    // tests. Sending these events by hand deletes the closed windows now, and the check below then
    // fails if the sign-in window outlived its closing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_login);
}

frmLogin *tst_signin::openLogin()
{
    // The test must not delete the window, since it does so itself. m_login follows that and turns
    // null.
    m_login = new frmLogin; // deletes itself when closed
    m_login->show();
    // A mere warning, because this function returns a value and QVERIFY can be used just in
    // functions without one.
    if (!QTest::qWaitForWindowExposed(m_login))
        qWarning("sign-in window not exposed");
    return m_login;
}

// Setting the number runs the same check as typing it. A number of eleven digits raises no
// message, while an odd one does, so a test that fills in such a number clears m_messages before
// it goes on.
void tst_signin::fill(const QString &number, const QString &password)
{
    control<QLineEdit>("mobile")->setText(number);
    control<QLineEdit>("txtpass")->setText(password);
}

QStringList tst_signin::messageTexts() const
{
    QStringList texts;
    for (const MessageCall &call : m_messages)
        texts.append(call.text);
    return texts;
}

int tst_signin::signInRequests() const
{
    int count = 0;
    // Adds the result of the comparison, 1 for the sign-in path and 0 for others. Requests made by
    // the query window do not count.
    for (const standin::RecordedRequest &request : m_service->server().requests())
        count += request.path == QLatin1String("/pcbatch/pclogin.php");
    return count;
}

// Looks through the top-level windows of the application rather than asking the sign-in window, so
// a second query window opened by mistake would be noticed too.
QList<frmquery *> tst_signin::visibleQueryWindows() const
{
    QList<frmquery *> windows;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *query = qobject_cast<frmquery *>(window); query && query->isVisible())
            windows.append(query);
    }
    return windows;
}

// After a failed sign-in: the window as it was, and no query window.
void tst_signin::checkUnchanged(const QString &number, const QString &password, bool ticked)
{
    // A failing check here leaves this helper and marks the test as failed, but the calling test
    // goes on with its next line.
    QVERIFY(m_login);
    QVERIFY(m_login->isVisible());
    QCOMPARE(control<QLineEdit>("mobile")->text(), number);
    QCOMPARE(control<QLineEdit>("txtpass")->text(), password);
    QCOMPARE(control<QCheckBox>("Check1")->isChecked(), ticked);
    QVERIFY(control<QPushButton>("cmdOK")->isEnabled());
    QVERIFY(!m_login->queryWindow());
    QVERIFY(visibleQueryWindows().isEmpty());
    // A window that had been closed could still be waiting for its deletion. Carrying out pending
    // deletions first makes the last check mean that the window stays.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_login);
}

void tst_signin::startState()
{
    openLogin();
    QCOMPARE(m_login->windowTitle(), QStringLiteral("Zelvar - 登录  V2.0"));
    QCOMPARE(m_login->objectName(), QStringLiteral("frmLogin"));
    QVERIFY(!m_login->windowIcon().isNull());
    QVERIFY(!m_login->windowIcon().pixmap(32, 32).isNull());

    const Qt::WindowFlags flags = m_login->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // As large as its content, and fixed there.
    QCOMPARE(m_login->minimumSize(), m_login->maximumSize());
    QCOMPARE(m_login->size(), m_login->minimumSize());
    // Asks for a larger window on purpose; the size has to remain the one given by the equal
    // minimum and maximum.
    m_login->resize(m_login->size() + QSize(100, 100));
    QCOMPARE(m_login->size(), m_login->minimumSize());

    // Opened in the middle of the screen.
    const QPoint screenCentre = m_login->screen()->availableGeometry().center();
    const QPoint centre = m_login->frameGeometry().center();
    // Two pixels of play, since halving odd sizes rounds.
    QVERIFY(qAbs(centre.x() - screenCentre.x()) <= 2);
    QVERIFY(qAbs(centre.y() - screenCentre.y()) <= 2);

    QVERIFY(control<QLineEdit>("mobile")->text().isEmpty());
    QVERIFY(control<QLineEdit>("txtpass")->text().isEmpty());
    QCOMPARE(control<QCheckBox>("Check1")->text(), QStringLiteral("记住手机号/密码"));
    QVERIFY(!control<QCheckBox>("Check1")->isChecked());
    QVERIFY(m_messages.isEmpty());

    // Focus starts on the number; Tab goes top to bottom, left to right.
    QCOMPARE(m_login->focusWidget(), control<QWidget>("mobile"));
    // "mobile" stands at the end once more, which shows that Tab comes back to the start after the
    // last button.
    const char *order[] = {"mobile",   "txtpass",  "Check1",    "cmdOK",
                           "Command2", "Command1", "cmdCancel", "mobile"};
    QWidget *current = control<QWidget>("mobile");
    for (const char *next : order) {
        QCOMPARE(current->objectName(), QString::fromLatin1(next));
        current = current->nextInFocusChain();
        // The focus chain holds the labels and other widgets that take no focus as well. They are
        // skipped here, as Tab skips them.
        while (current->focusPolicy() == Qt::NoFocus)
            current = current->nextInFocusChain();
    }
}

void tst_signin::rowsAndButtons_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    // The control's name doubles as the row's name: the test looks the control up through
    // currentDataTag(). Renaming a row therefore changes which control it tests.
    auto row = [](const char *name, const char *className, const char *text) {
        QTest::newRow(name) << QString::fromLatin1(className) << QString::fromUtf8(text);
    };
    row("lblLabels(0)", "QLabel", "手机号:");
    row("mobile", "QLineEdit", "");
    row("lblLabels(1)", "QLabel", "密码:");
    row("txtpass", "QLineEdit", "");
    row("Check1", "QCheckBox", "记住手机号/密码");
    row("cmdOK", "QPushButton", "登 录");
    row("Command2", "QPushButton", "说 明");
    row("Command1", "QPushButton", "官 网");
    row("cmdCancel", "QPushButton", "注 册");
}

void tst_signin::rowsAndButtons()
{
    QFETCH(QString, className);
    QFETCH(QString, text);
    openLogin();
    auto *widget = control<QWidget>(QTest::currentDataTag());
    QVERIFY(widget);
    // Compares the exact class name, so a control replaced by a subclass with its own Q_OBJECT
    // would fail here.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QVERIFY(m_login->rect().contains(QRect(widget->mapTo(m_login, QPoint(0, 0)), widget->size())));
    // QAbstractButton covers both the push buttons and the tick box. What is left over is a
    // QLineEdit, as the class name compared above has made certain, so the last cast does not give
    // null.
    if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        QCOMPARE(button->text(), text);
    else
        QCOMPARE(qobject_cast<QLineEdit *>(widget)->text(), text);
}

// The window's arrangement, whatever the font: laid out from the text, not at fixed pixels.
void tst_signin::rowsShareEdgesAndButtonsShareSizes()
{
    openLogin();
    // Translates each control's place into the window's coordinates. Rectangles of controls with
    // different parents can then be compared directly.
    auto at = [this](const char *name) {
        QWidget *w = control<QWidget>(name);
        return QRect(w->mapTo(m_login, QPoint(0, 0)), w->size());
    };
    const QRect number = at("mobile"), password = at("txtpass"), tick = at("Check1");
    const QRect numberLabel = at("lblLabels(0)"), passwordLabel = at("lblLabels(1)");
    const QRect ok = at("cmdOK"), help = at("Command2"), home = at("Command1"), signUp = at("cmdCancel");
    // Rows top to bottom; labels share one left edge, boxes another, to the labels' right.
    QVERIFY(numberLabel.bottom() < passwordLabel.top());
    QVERIFY(password.top() > number.bottom() && tick.top() > password.bottom());
    QVERIFY(ok.top() > tick.bottom() && home.top() > ok.bottom());
    QCOMPARE(numberLabel.left(), passwordLabel.left());
    QCOMPARE(number.left(), password.left());
    QCOMPARE(number.width(), password.width());
    QVERIFY(number.left() > numberLabel.right());
    // One pixel of play, because label and box may differ in height and their centres are whole
    // numbers.
    QCOMPARE(qAbs(numberLabel.center().y() - number.center().y()) <= 1, true);
    // An 11-digit number fits its box with room to spare.
    QVERIFY(number.width() >
            control<QLineEdit>("mobile")->fontMetrics().horizontalAdvance(QStringLiteral("13800138000")) * 3 /
                2);
    // Three link buttons of one size in one row, left to right; "登 录" larger, above the middle.
    QCOMPARE(help.size(), home.size());
    QCOMPARE(home.size(), signUp.size());
    QCOMPARE(help.top(), home.top());
    QCOMPARE(home.top(), signUp.top());
    QVERIFY(help.right() < home.left() && home.right() < signUp.left());
    // The sign-in button must be larger both ways and sit over the middle one of the three link
    // buttons, within two pixels.
    QVERIFY(ok.width() > home.width() && ok.height() > home.height());
    QVERIFY(qAbs(ok.center().x() - home.center().x()) <= 2);
}

void tst_signin::passwordShowsStars()
{
    openLogin();
    auto *password = control<QLineEdit>("txtpass");
    // keyClicks does for the five ASCII characters, blank and & included, and typeText adds the
    // Chinese one. That makes six characters, shown as six stars, while text() still returns what
    // was typed.
    QTest::keyClicks(password, QStringLiteral("a&b c"));
    typeText(password, QStringLiteral("密"));
    QCOMPARE(password->text(), QStringLiteral("a&b c密"));
    QCOMPARE(password->displayText(), QStringLiteral("******"));
}

// The expected counts show the rule: a change raises one message when it leaves the box empty,
// with something other than digits in it, or with more than eleven characters. Fewer than eleven
// digits raise none, as the user is still typing.
void tst_signin::numberCheck_data()
{
    QTest::addColumn<QString>("before"); // set from code before the keys
    QTest::addColumn<QString>("typed");  // characters typed, one key each
    QTest::addColumn<int>("backspaces");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("messages");

    QTest::newRow("eleven digits one at a time") << ""
                                                 << "13800138000" << 0 << "13800138000" << 0;
    QTest::newRow("twelfth character") << "13800138000"
                                       << "1" << 0 << "138001380001" << 1;
    // The check runs after each key: both the text of 12 characters and the one of 13 are too
    // long, hence two messages.
    QTest::newRow("twelfth and thirteenth") << "13800138000"
                                            << "12" << 0 << "1380013800012" << 2;
    // Here nothing is typed; one Backspace turns "1" into an empty box, and that alone raises the
    // message. The next row ends with "1" and stays silent.
    QTest::newRow("box emptied") << "1"
                                 << "" << 1 << "" << 1;
    QTest::newRow("last of two deleted") << "13"
                                         << "" << 1 << "1" << 0;
    QTest::newRow("letter") << "138"
                            << "a" << 0 << "138a" << 1;
    QTest::newRow("letter first") << ""
                                  << "x" << 0 << "x" << 1;
    QTest::newRow("chinese") << "138"
                             << "号" << 0 << "138号" << 1;
    QTest::newRow("blank first") << ""
                                 << " " << 0 << " " << 1;
}

void tst_signin::numberCheck()
{
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(int, backspaces);
    QFETCH(QString, after);
    QFETCH(int, messages);

    openLogin();
    auto *number = control<QLineEdit>("mobile");
    number->setText(before);
    // Puts the cursor at the end without selecting, so typed characters are appended and Backspace
    // removes the last one.
    number->end(false);
    // Setting the start text already ran the check, so messages from it are dropped and just those
    // caused by the keys are counted.
    m_messages.clear();

    typeText(number, typed);
    for (int i = 0; i < backspaces; ++i)
        QTest::keyClick(number, Qt::Key_Backspace);

    QCOMPARE(number->text(), after); // the text stays as typed
    QCOMPARE(m_messages.size(), messages);
    for (const MessageCall &call : m_messages) {
        QCOMPARE(call.text, QStringLiteral("登录手机号只能是11位数字"));
        QCOMPARE(call.title, QStringLiteral("Zelvar"));
        QVERIFY(!call.warningIcon);
    }
    QVERIFY(control<QPushButton>("cmdOK")->isEnabled()); // the check never bars the sign-in
}

// The file holds one line: "no" when nothing is remembered, otherwise number and password with a
// bar between them. A number that breaks the rule is still put into the box, with the tick set,
// and raises one message.
void tst_signin::rememberedBoxesFilledBeforeFirstShow_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no file at all
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<int>("messages");

    QTest::newRow("no file") << QByteArray() << ""
                             << "" << false << 0;
    QTest::newRow("no") << QByteArray("no\r\n") << ""
                        << "" << false << 0;
    QTest::newRow("number and password in the line")
        << QByteArray("13800138000|zelvar-demo\r\n") << "13800138000"
        << "zelvar-demo" << true << 0;
    QTest::newRow("number too long") << QByteArray("1380013800012|pw\r\n") << "1380013800012"
                                     << "pw" << true << 1;
    QTest::newRow("number not numeric") << QByteArray("1380013800a|pw\r\n") << "1380013800a"
                                        << "pw" << true << 1;
}

void tst_signin::rememberedBoxesFilledBeforeFirstShow()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, number);
    QFETCH(QString, password);
    QFETCH(bool, ticked);
    QFETCH(int, messages);

    if (!file.isEmpty()) {
        // Written before the window is created, because the constructor reads it. The QFile lives
        // in this block alone, so it is closed and its data written out when the constructor runs.
        QFile out(rememberedLoginPath());
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    m_login = new frmLogin;
    // Filled, and checked, while the window has not been shown yet.
    QVERIFY(!m_login->isVisible());
    // One message for a bad number shows that it was put into the box in one go, not character by
    // character.
    QCOMPARE(m_messages.size(), messages);
    for (const QString &text : messageTexts())
        QCOMPARE(text, QStringLiteral("登录手机号只能是11位数字"));
    QCOMPARE(control<QLineEdit>("mobile")->text(), number);
    QCOMPARE(control<QLineEdit>("txtpass")->text(), password);
    QCOMPARE(control<QCheckBox>("Check1")->isChecked(), ticked);
    m_login->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_login));
    QCOMPARE(m_messages.size(), messages); // showing it does not check again
}

void tst_signin::signInIsTheDefaultButton()
{
    openLogin();
    // Shown as the default, so the user sees what Enter presses; the others are not.
    QVERIFY(control<QPushButton>("cmdOK")->isDefault());
    for (const char *name : {"Command2", "Command1", "cmdCancel"})
        QVERIFY2(!control<QPushButton>(name)->isDefault(), name);
}

void tst_signin::enterSignsInWhereverTheFocusIs_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    // Link pages are compared by path. "home" is a marker and not a path, since the home address
    // has an empty path or just "/".
    QTest::addColumn<QString>("page"); // the page a focused link button opens instead; empty: sign-in
    QTest::newRow("in the number box") << "mobile" << int(Qt::Key_Return) << "";
    QTest::newRow("in the password box") << "txtpass" << int(Qt::Key_Return) << "";
    QTest::newRow("keypad enter in the password box") << "txtpass" << int(Qt::Key_Enter) << "";
    QTest::newRow("on the tick box") << "Check1" << int(Qt::Key_Return) << "";
    QTest::newRow("on the sign-in button") << "cmdOK" << int(Qt::Key_Return) << "";
    // As on Windows: Enter on a focused button presses that button.
    QTest::newRow("on the home page button") << "Command1" << int(Qt::Key_Return) << "home";
    QTest::newRow("keypad enter on the sign-up button")
        << "cmdCancel" << int(Qt::Key_Enter) << "/user/reg.php";
    QTest::newRow("on the instructions button") << "Command2" << int(Qt::Key_Return) << "/pcsoft.html";
}

void tst_signin::enterSignsInWhereverTheFocusIs()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, page);
    openLogin();
    fill(test::TestService::demoMobile(), test::TestService::demoPassword());
    QSignalSpy signedIn(m_login.data(), &frmLogin::signedIn);
    // Keys sent through the window go to the focused widget of the active window, so the window
    // has to be active before the focus is set and the key pressed.
    m_login->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_login));
    control<QWidget>(focus.toLatin1().constData())->setFocus();
    // Makes sure that the focus really arrived; otherwise a key handled by another control could
    // let the row pass.
    QCOMPARE(QApplication::focusWidget(), control<QWidget>(focus.toLatin1().constData()));

    // Through the window system, as a real key press arrives.
    QTest::keyClick(m_login->windowHandle(), Qt::Key(key));

    // A focused link button takes the key itself: its page opens once, and the default button must
    // not sign in as well.
    if (!page.isEmpty()) {
        QCOMPARE(signInRequests(), 0);
        QCOMPARE(signedIn.size(), 0);
        QCOMPARE(m_browser.opened.size(), 1);
        const QUrl opened = m_browser.opened.first();
        if (page == u"home")
            QVERIFY2(opened.path().isEmpty() || opened.path() == u"/", qPrintable(opened.toString()));
        else
            QCOMPARE(opened.path(), page);
        QVERIFY(m_login->isVisible());
        return;
    }
    // Exactly one, so that Enter on cmdOK, which is focused and the default at once, does not sign
    // in twice.
    QCOMPARE(signInRequests(), 1);
    QCOMPARE(signedIn.size(), 1);
    QVERIFY(m_messages.isEmpty());
    QVERIFY(m_browser.opened.isEmpty());
    const QList<frmquery *> opened = visibleQueryWindows();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first()->findChild<QLabel *>("Label9")->text(), test::TestService::demoName());
}

void tst_signin::escapeOpensInstructionsAndKeepsTheWindow_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("in the number box") << "mobile";
    QTest::newRow("in the password box") << "txtpass";
    QTest::newRow("on the tick box") << "Check1";
    QTest::newRow("on the sign-in button") << "cmdOK";
    QTest::newRow("on the sign-up button") << "cmdCancel";
}

void tst_signin::escapeOpensInstructionsAndKeepsTheWindow()
{
    QFETCH(QString, focus);
    openLogin();
    fill(QStringLiteral("13800138000"), QStringLiteral("secret"));
    m_login->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_login));
    control<QWidget>(focus.toLatin1().constData())->setFocus();

    QTest::keyClick(m_login->windowHandle(), Qt::Key_Escape);
    // Had Esc closed the window, it would be deleted here and m_login would be null. The second
    // Esc then shows that the window still reacts, which is why two openings are expected below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_login && m_login->isVisible()); // Esc does not close the window
    QTest::keyClick(m_login->windowHandle(), Qt::Key_Escape);

    QCOMPARE(m_browser.opened,
             QList<QUrl>({webPageUrl(WebPage::Instructions), webPageUrl(WebPage::Instructions)}));
    QCOMPARE(signInRequests(), 0);
    checkUnchanged(QStringLiteral("13800138000"), QStringLiteral("secret"), false);
    QVERIFY(m_messages.isEmpty());
}

void tst_signin::linkButtonsOpenTheirPages_data()
{
    QTest::addColumn<QString>("button");
    // The page travels through the test table as an int and is turned back into a WebPage in the
    // test.
    QTest::addColumn<int>("page");
    QTest::newRow("说 明") << "Command2" << int(WebPage::Instructions);
    QTest::newRow("官 网") << "Command1" << int(WebPage::Home);
    QTest::newRow("注 册") << "cmdCancel" << int(WebPage::SignUp);
}

void tst_signin::linkButtonsOpenTheirPages()
{
    QFETCH(QString, button);
    QFETCH(int, page);
    openLogin();
    QTest::mouseClick(control<QPushButton>(button.toLatin1().constData()), Qt::LeftButton);
    QCOMPARE(m_browser.opened, QList<QUrl>({webPageUrl(WebPage(page))}));
    QVERIFY(m_login->isVisible());
    QCOMPARE(signInRequests(), 0);
}

// A reply is split at the bars. It is accepted when the first field is exactly LoginSuccess; the
// second field is then the name and the third the points. "LoginSuccess|李四|7|a|b|c" gives 李四 and 7
// with the rest ignored, and fields that do not come are shown as empty.
void tst_signin::replies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("points");

    QTest::newRow("three fields") << "LoginSuccess|张三|120" << true << "张三"
                                  << "120";
    QTest::newRow("four fields") << "LoginSuccess|张三|120|vip" << true << "张三"
                                 << "120";
    QTest::newRow("six fields") << "LoginSuccess|李四|7|a|b|c" << true << "李四"
                                << "7";
    QTest::newRow("empty name") << "LoginSuccess||35" << true << ""
                                << "35";
    QTest::newRow("name only") << "LoginSuccess|王五" << true << "王五"
                               << "";
    QTest::newRow("first field only") << "LoginSuccess" << true << ""
                                      << "";
    QTest::newRow("trailing bar") << "LoginSuccess|" << true << ""
                                  << "";

    // From here on the first field is almost right or something else. Capitals, blanks at either
    // end and a longer word with the same beginning all count, so neither trimming nor a
    // comparison by prefix would pass these rows.
    QTest::newRow("lower-case l") << "loginSuccess|a|b" << false << ""
                                  << "";
    QTest::newRow("all capitals") << "LOGINSUCCESS|a|b" << false << ""
                                  << "";
    QTest::newRow("leading blank") << " LoginSuccess|a|b" << false << ""
                                   << "";
    QTest::newRow("trailing blank") << "LoginSuccess |a|b" << false << ""
                                    << "";
    QTest::newRow("longer word") << "LoginSuccessful|a|b" << false << ""
                                 << "";
    QTest::newRow("empty first field") << "|LoginSuccess|a|b" << false << ""
                                       << "";
    QTest::newRow("service words") << "用户名或密码错误" << false << ""
                                   << "";
    // The message has to carry the tags as plain characters, just as they came.
    QTest::newRow("markup") << "<b>账户已停用</b>" << false << ""
                            << "";
}

void tst_signin::replies()
{
    QFETCH(QString, reply);
    QFETCH(bool, accepted);
    QFETCH(QString, name);
    QFETCH(QString, points);

    m_service->server().setAnswer(QStringLiteral("/pcbatch/pclogin.php"), reply.toUtf8(),
                                  "text/plain; charset=utf-8");
    openLogin();
    fill(QStringLiteral("13800138000"), QStringLiteral("any"));
    // Has to be connected before the click, since the signal is sent while the click is being
    // handled.
    QSignalSpy signedIn(m_login.data(), &frmLogin::signedIn);
    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);
    QCOMPARE(signInRequests(), 1);

    if (!accepted) {
        QCOMPARE(messageTexts(), QStringList{reply}); // the whole reply, unchanged
        QCOMPARE(signedIn.size(), 0);
        checkUnchanged(QStringLiteral("13800138000"), QStringLiteral("any"), false);
        return;
    }

    QVERIFY(m_messages.isEmpty());
    QCOMPARE(signedIn.size(), 1);
    // Fetched while the sign-in window still exists; a few lines below it is deleted and could no
    // longer be asked.
    QPointer<frmquery> query = m_login->queryWindow();
    QVERIFY(query);
    // The signal carries the query window itself, and it must be the same one that queryWindow()
    // returns.
    QCOMPARE(signedIn.first().first().value<frmquery *>(), query.data());
    QCOMPARE(query->findChild<QLabel *>("Label9")->text(), name);
    QCOMPARE(query->findChild<QLabel *>("Label10")->text(), points);
    QVERIFY(query->isVisible());
    QVERIFY(!query->isModal());
    QCOMPARE(visibleQueryWindows(), QList<frmquery *>{query.data()});

    // The sign-in window is gone for good.
    QVERIFY(!m_login->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_login);
    // The query window has to survive the deletion of the sign-in window, so it must not be owned
    // by it.
    QVERIFY(query);
}

void tst_signin::errorPageShownAsItsText()
{
    const QByteArray page = "<html><body><h1>502 Bad Gateway</h1></body></html>";
    standin::Fault fault;
    // An error status does not count as silence: there is a body, so the service has answered, and
    // its text is shown tags and all.
    fault.kind = standin::Fault::Kind::Status;
    fault.status = 502;
    fault.body = page;
    fault.path = QStringLiteral("/pcbatch/pclogin.php");
    m_service->server().setFault(fault);

    openLogin();
    fill(QStringLiteral("13800138000"), QStringLiteral("any"));
    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);
    QCOMPARE(messageTexts(), QStringList{QString::fromUtf8(page)});
    checkUnchanged(QStringLiteral("13800138000"), QStringLiteral("any"), false);
}

void tst_signin::demoAccountOpensTheQueryWindow()
{
    openLogin();
    // Typed as a user would: no box ever complains about a number typed digit by digit.
    QTest::keyClicks(control<QLineEdit>("mobile"), test::TestService::demoMobile());
    QTest::keyClicks(control<QLineEdit>("txtpass"), test::TestService::demoPassword());
    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);

    QVERIFY2(m_messages.isEmpty(), qPrintable(messageTexts().join(QLatin1Char('\n'))));
    QPointer<frmquery> query = m_login->queryWindow();
    QVERIFY(query);
    QVERIFY(query->isVisible());
    QCOMPARE(query->findChild<QLabel *>("Label9")->text(), QStringLiteral("演示用户"));
    QCOMPARE(query->findChild<QLabel *>("Label10")->text(), QStringLiteral("1000"));
    // A second, unshown frmquery supplies the expected title, which shows that signing in leaves
    // the title alone.
    QCOMPARE(query->windowTitle(), frmquery().windowTitle());
    // The sign-in window is deleted before the session is tried out below, so the session cannot
    // depend on that window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_login);

    // The session the sign-in opened is the one the query window goes on with.
    QCOMPARE(GetBody(serviceUrl(QStringLiteral("/pcbatch/userinfo.php")), QStringLiteral("utf-8")),
             QStringLiteral("1000"));
}

void tst_signin::wrongPasswordShowsTheServicesWords()
{
    openLogin();
    fill(test::TestService::demoMobile(), QStringLiteral("not-the-password"));
    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);
    QCOMPARE(m_messages.size(), 1);

    // Exactly what the service answers to that form.
    const QString words = PostBody(serviceUrl(QStringLiteral("/pcbatch/pclogin.php")),
                                   QStringLiteral("user=") + test::TestService::demoMobile() +
                                       QStringLiteral("&pass=not-the-password"),
                                   QStringLiteral("utf-8"));
    QVERIFY(!words.isEmpty());
    // Makes certain that the direct request was refused too; without this the comparison could
    // match for the wrong reason.
    QVERIFY(!words.startsWith(QLatin1String("LoginSuccess")));
    QCOMPARE(m_messages.first().text, words);
    checkUnchanged(test::TestService::demoMobile(), QStringLiteral("not-the-password"), false);

    // The user may try again, and the right password then gets in.
    control<QLineEdit>("txtpass")->setText(test::TestService::demoPassword());
    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);
    // Still the one message of the first attempt, as the successful second one adds none.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(visibleQueryWindows().size(), 1);
}

void tst_signin::boxValuesReachTheServiceUnchanged()
{
    // These characters change their meaning in a form body if they are not escaped: + is read as a
    // blank, & starts a new field, = ends a name, and a literal %2B would turn into +. The blanks
    // at both ends show that the number is not trimmed either.
    const QString number = QStringLiteral(" 138 00+13&8000 ");
    const QString password = QStringLiteral("a&b=c+d%e f密码%2B");
    openLogin();
    fill(number, password);
    // The number breaks the number rule, so filling it in has already raised a message. It is
    // dropped so that the count at the end covers the sign-in alone.
    m_messages.clear();
    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);

    const QList<standin::RecordedRequest> requests = m_service->server().requests();
    QCOMPARE(requests.size(), 1);
    const standin::RecordedRequest &request = requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.form.value(QStringLiteral("user")), number);
    QCOMPARE(request.form.value(QStringLiteral("pass")), password);
    // A & sent unescaped would have split a value and given more than two fields.
    QCOMPARE(request.form.size(), 2);
    // The comparisons above work on decoded values; these two look at the raw body and pin down
    // the order, user first and pass second.
    QVERIFY(request.body.startsWith("user="));
    QVERIFY(request.body.contains("&pass="));
    QCOMPARE(m_messages.size(), 1); // refused, and said so
}

void tst_signin::longAndMultiLineReplies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::addColumn<QString>("name");    // as Label9 shows it
    QTest::addColumn<QString>("points");  // as Label10 shows it

    // 300 x 1024 characters of three bytes each make 921600 bytes, which is 900 KiB.
    const QString huge(300 * 1024, u'错'); // 900 KiB of UTF-8, within the reply cap
    // A long refusal is cut to its first 1000 characters and an ellipsis is added, 1001 in all.
    // The next row has exactly 1000 and must come through without one.
    QTest::newRow("refusal of 900 KiB") << huge << QString(1000, u'错') + u'…' << QString() << QString();
    QTest::newRow("refusal of 1000 characters, whole")
        << QString(1000, u'错') << QString(1000, u'错') << QString() << QString();
    QTest::newRow("refusal over several lines keeps them")
        << QStringLiteral("请先注册\r\n再登录") << QStringLiteral("请先注册\r\n再登录") << QString()
        << QString();
    // In the labels each line end or NUL turns into one blank. "\r\n" thus gives two blanks
    // between 张 and 三, U+2028 gives the one after 三, and "12\n0" with its NUL becomes "12 0 ". A
    // refusal, as in the row above, keeps its line breaks.
    QTest::newRow("line ends and NUL in name and points")
        << QStringLiteral("LoginSuccess|张\r\n三\u2028|12\n0") + QChar(u'\0') << QString()
        << QStringLiteral("张  三 ") << QStringLiteral("12 0 ");
    // A name is cut at the same length as a refusal, and the points after it are still found.
    QTest::newRow("name of 900 KiB") << QStringLiteral("LoginSuccess|") + huge + QStringLiteral("|5")
                                     << QString() << QString(1000, u'错') + u'…' << QStringLiteral("5");
}

void tst_signin::longAndMultiLineReplies()
{
    QFETCH(QString, reply);
    QFETCH(QString, message);
    QFETCH(QString, name);
    QFETCH(QString, points);

    m_service->server().setAnswer(QStringLiteral("/pcbatch/pclogin.php"), reply.toUtf8(),
                                  "text/plain; charset=utf-8");
    openLogin();
    fill(QStringLiteral("13800138000"), QStringLiteral("any"));
    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);

    // A row with a message stands for a refusal, so the labels are not looked at; the rows without
    // one must open the query window.
    if (!message.isEmpty()) {
        QCOMPARE(messageTexts(), QStringList{message});
        return;
    }
    QVERIFY(m_messages.isEmpty());
    QPointer<frmquery> query = m_login->queryWindow();
    QVERIFY(query);
    QCOMPARE(query->findChild<QLabel *>("Label9")->text(), name);
    QCOMPARE(query->findChild<QLabel *>("Label10")->text(), points);
}

void tst_signin::noReplySaysTheServerDidNotAnswer_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QByteArray>("remembered");
    QTest::newRow("nothing listening, not ticked") << "nothing listening" << false << QByteArray("no\r\n");
    // With the tick set the number is kept and the place for the password in the line stays empty.
    // Without it the file says "no".
    QTest::newRow("nothing listening, ticked")
        << "nothing listening" << true << QByteArray("13800138000|\r\n");
    QTest::newRow("certificate not trusted") << "untrusted" << false << QByteArray("no\r\n");
    QTest::newRow("time-out") << "time-out" << false << QByteArray("no\r\n");
    QTest::newRow("empty body") << "empty body" << false << QByteArray("no\r\n");
}

void tst_signin::noReplySaysTheServerDidNotAnswer()
{
    QFETCH(QString, cause);
    QFETCH(bool, ticked);
    QFETCH(QByteArray, remembered);

    ExchangeSettings settings = exchangeSettings();
    if (cause == u"nothing listening") {
        // A port that nothing listens on any more.
        QTcpServer probe;
        // Port 0 lets the system choose a free one. It is closed again before the sign-in, so the
        // connection is refused at once.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        settings.serviceOrigin = QStringLiteral("https://localhost:%1").arg(probe.serverPort());
        probe.close();
    } else if (cause == u"untrusted") {
        settings.extraCaFile.clear(); // the stand-in's own CA is in no system store
    } else if (cause == u"time-out") {
        settings.totalTimeoutMs = 300;
        standin::Fault late;
        late.kind = standin::Fault::Kind::Delay;
        late.delayMs = 1500;
        m_service->server().setFault(late);
    } else {
        // The exchange itself works here. An answer without a body is still reported to the user
        // like no answer.
        m_service->server().setAnswer(QStringLiteral("/pcbatch/pclogin.php"), QByteArray(),
                                      "text/plain; charset=utf-8");
    }
    setExchangeSettings(settings);

    openLogin();
    fill(QStringLiteral("13800138000"), QStringLiteral("zelvar-demo"));
    // Set before the click, because the click decides what is written to the remembered login
    // file.
    control<QCheckBox>("Check1")->setChecked(ticked);
    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);

    QCOMPARE(messageTexts(), QStringList{QStringLiteral("服务器无应答，请检查网络连接")});
    QCOMPARE(m_messages.first().title, QStringLiteral("Zelvar"));
    checkUnchanged(QStringLiteral("13800138000"), QStringLiteral("zelvar-demo"), ticked);

    // The boxes were remembered (or forgotten) before the request went out.
    QFile file(rememberedLoginPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), remembered);
}

// A proxy that wants a user and password gets none: the window says why, and the sign-in
// never reaches the service.
void tst_signin::proxyWantingAPasswordIsNamed()
{
    test::TinyProxy proxy(
        test::TinyProxy::Credentials{QStringLiteral("someone"), QStringLiteral("proxy-pw")});
    QVERIFY2(proxy.ok(), qPrintable(proxy.error()));
    // A named object and not a temporary one, so it lasts until the end of the test and with it
    // through the click below.
    const test::ProxyEnvironment variables({QStringLiteral("https_proxy=") + proxy.url()});

    openLogin();
    fill(QStringLiteral("13800138000"), QStringLiteral("zelvar-demo"));
    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);

    QCOMPARE(messageTexts(), QStringList{QStringLiteral("代理服务器要求身份验证，本程序不支持")});
    QCOMPARE(signInRequests(), 0);
    // One request shows that the proxy was really used and that its refusal was not followed by
    // another try.
    QCOMPARE(proxy.requests().size(), 1);
    checkUnchanged(QStringLiteral("13800138000"), QStringLiteral("zelvar-demo"), false);
}

void tst_signin::redirectAwayIsNoAnswer_data()
{
    // In a 307 or 308 the method and the body are kept, so following one would send the password
    // on to the new address. The rows with odd blanks or a letter after the code check that an
    // unusual status line does not slip past that judgement.
    QTest::addColumn<QByteArray>("statusLine");
    // However the status line is written, what libcurl reads as a redirect is judged by the
    // origin rule before anything is sent on.
    QTest::newRow("two blanks") << QByteArray("HTTP/1.1  307 Temporary Redirect");
    QTest::newRow("letter after the code") << QByteArray("HTTP/1.1 307X Temporary Redirect");
    QTest::newRow("HTTP/1.0, two blanks") << QByteArray("HTTP/1.0  307 Temporary Redirect");
    QTest::newRow("three blanks, 308") << QByteArray("HTTP/1.1   308 Permanent Redirect");
    QTest::newRow("well-formed 307") << QByteArray("HTTP/1.1 307 Temporary Redirect");
    QTest::newRow("well-formed 302") << QByteArray("HTTP/1.1 302 Found");
    QTest::newRow("no code") << QByteArray("HTTP/1.1 Temporary Redirect");
}

void tst_signin::redirectAwayIsNoAnswer()
{
    QFETCH(QByteArray, statusLine);

    // The "service" sends every request on to the stand-in, which would accept the sign-in.
    const QString login = QStringLiteral("/pcbatch/pclogin.php");
    test::RawTlsServer hostile(statusLine + "\r\nLocation: " + (m_service->origin() + login).toUtf8() +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    QVERIFY(hostile.ok());
    ExchangeSettings settings = exchangeSettings();
    // Just the address of the service changes; the other settings stay as init() left them.
    settings.serviceOrigin = hostile.origin();
    setExchangeSettings(settings);

    openLogin();
    fill(test::TestService::demoMobile(), test::TestService::demoPassword());
    QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);

    QCOMPARE(hostile.requests().size(), 1);
    // The configured service does receive the password. What counts is that it goes no further,
    // which the next two checks show.
    QVERIFY(hostile.requests().first().contains("pass=zelvar-demo"));
    QCOMPARE(signInRequests(), 0); // the password never reached the other server
    // Covers requests of other kinds too, such as a GET to another path after the redirect.
    QCOMPARE(m_service->server().requests().size(), 0);
    QCOMPARE(messageTexts(), QStringList{QStringLiteral("服务器无应答，请检查网络连接")});
    QVERIFY(visibleQueryWindows().isEmpty());
}

void tst_signin::closingTheSignInWindowEndsTheProgram()
{
    openLogin();
    QTimer guard;
    guard.setSingleShot(true);
    // If the window's closing did not end the event loop, exec() would hang. After 20 seconds this
    // ends it with 99, and the comparison with 0 fails instead.
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    guard.start(20000);
    // A timer of 0 fires once exec() is running. Closing the window earlier would come before
    // there is a loop to end.
    QTimer::singleShot(0, m_login, [this] { m_login->close(); });
    QCOMPARE(QApplication::exec(), 0);
    // exec() has returned, so a deletion that is still pending is carried out here before m_login
    // is looked at.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_login);
}

void tst_signin::closingTheQueryWindowEndsTheProgram()
{
    m_service->server().setAnswer(QStringLiteral("/pcbatch/pclogin.php"), "LoginSuccess|张三|120",
                                  "text/plain; charset=utf-8");
    openLogin();
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    guard.start(20000);

    QPointer<frmquery> query;
    bool stillRunningAfterSignIn = false;
    QTimer::singleShot(0, m_login, [&, this] {
        QTest::mouseClick(control<QPushButton>("cmdOK"), Qt::LeftButton);
        query = m_login->queryWindow();
        // Give the closed sign-in window time to be deleted; the program must go on.
        QTimer::singleShot(300, qApp, [&] {
            stillRunningAfterSignIn = true;
            if (query)
                query->close();
        });
    });
    QCOMPARE(QApplication::exec(), 0);
    // Tells the two ways of ending apart. If closing the sign-in window had already ended the
    // program, exec() would also return 0, but this flag would still be false.
    QVERIFY(stillRunningAfterSignIn);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!query);
    QVERIFY(!m_login);
}

// The windows are opened in this process, so the test needs the full QApplication that QTEST_MAIN
// creates.
QTEST_MAIN(tst_signin)
#include "tst_signin.moc"
