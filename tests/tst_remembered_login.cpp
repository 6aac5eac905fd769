// The remembered sign-in: every form of login.zlv, the password in a real Secret Service,
// the folder fallback, and a store that is missing or never answers.
#include "service/Exchange.h"
#include "signin/RememberedLogin.h"
#include "signin/SecretStore.h"
#include "signin/frmLogin.h"
#include "support/TestService.h"
#include "window/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <qt6keychain/keychain.h>

#include <cstdio>
#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace zelvar;

namespace {

const QString storeService = QStringLiteral("Zelvar");
const QString storeKey = QStringLiteral("remembered-password");
const QString numberMessage = QStringLiteral("登录手机号只能是11位数字");

// The store cases write the entry the program itself uses, so they run only against the
// throw-away keyring of the harness, never against a developer's own.
bool privateStoreRunning()
{
    return qEnvironmentVariableIsSet("ZELVAR_TEST_SECRET_SERVICE") &&
           qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
}

#define REQUIRE_STORE()                                                                                      \
    do {                                                                                                     \
        if (!privateStoreRunning())                                                                          \
            QSKIP("needs the private Secret Service: run under scripts/with-secret-service.sh");             \
    } while (false)

// Direct access to the store entry, beside the code under test, to see what it left there.
struct StoreReply {
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

StoreReply runStoreJob(QKeychain::Job *job)
{
    StoreReply reply;
    bool done = false;
    job->setKey(storeKey);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *finished) {
        done = true;
        reply.error = finished->error();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
            reply.text = read->textData();
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    job->start();
    if (!done)
        loop.exec();
    return reply;
}

// The stored password; no value when there is no entry.
std::optional<QString> storedPassword()
{
    const StoreReply reply = runStoreJob(new QKeychain::ReadPasswordJob(storeService));
    if (reply.error == QKeychain::EntryNotFound)
        return std::nullopt;
    if (reply.error != QKeychain::NoError)
        qWarning("reading the store failed: %d", int(reply.error));
    return reply.text;
}

bool putStoredPassword(const QString &password)
{
    auto *job = new QKeychain::WritePasswordJob(storeService);
    job->setTextData(password);
    return runStoreJob(job).error == QKeychain::NoError;
}

bool removeStoredPassword()
{
    const QKeychain::Error error = runStoreJob(new QKeychain::DeletePasswordJob(storeService)).error;
    return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Nothing listens on port 1: every sign-in fails at once with the empty reply.
void pointExchangeNowhere()
{
    ExchangeSettings settings = ExchangeSettings::compiledDefaults();
    settings.serviceOrigin = QStringLiteral("https://localhost:1");
    settings.connectTimeoutMs = 2000;
    settings.totalTimeoutMs = 4000;
    setExchangeSettings(settings);
}

// One sign-in window as the program makes it; it deletes itself when closed.
struct LoginWindow {
    QPointer<frmLogin> window;
    // These cases look at the boxes as the keyring filled them, so they show the window and
    // wait for the keyring's answer, which comes after the first frame (at worst at the
    // store's time-out).
    LoginWindow() : window(new frmLogin)
    {
        window->show();
        if (!QTest::qWaitFor([this] { return !window || !window->rememberedPasswordPending(); }, 20000))
            qWarning("the keyring's answer never came");
    }
    ~LoginWindow()
    {
        if (window)
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete window.data(); // still there only if close() did not delete it
    }
    // The controls by their object names, as the tests see them.
    struct Controls {
        QLineEdit *mobile;
        QLineEdit *txtpass;
        QCheckBox *Check1;
        QPushButton *cmdOK;
    };
    Controls form() const
    {
        return {window->findChild<QLineEdit *>(QStringLiteral("mobile")),
                window->findChild<QLineEdit *>(QStringLiteral("txtpass")),
                window->findChild<QCheckBox *>(QStringLiteral("Check1")),
                window->findChild<QPushButton *>(QStringLiteral("cmdOK"))};
    }
};

bool anySignInWindowVisible()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<frmLogin *>(widget) && widget->isVisible())
            return true;
    return false;
}

// The child process of the unreachable-store cases: load a sign-in window, press "登 录",
// and report what happened as key=value lines on standard output.
int runStoreChild(const QString &programFolder, int lateAnswerWaitMs)
{
    setRememberedLoginFolderForTests(programFolder);
    pointExchangeNowhere();
    QStringList messages;
    setMessageRecorder([&messages](const MessageCall &call) { messages << call.text; });

    QTextStream out(stdout);
    QElapsedTimer clock;
    clock.start();
    {
        LoginWindow login;
        out << "loadMs=" << clock.elapsed() << '\n';
        out << "mobile=" << login.form().mobile->text() << '\n';
        out << "password=" << login.form().txtpass->text() << '\n';
        out << "ticked=" << (login.form().Check1->isChecked() ? 1 : 0) << '\n';
        out << "messagesAtLoad=" << messages.size() << '\n';
        out << "unreachableAfterLoad=" << (secretStoreUnreachable() ? 1 : 0) << '\n';

        login.form().txtpass->setText(QStringLiteral("typed-secret"));
        clock.restart();
        login.form().cmdOK->click();
        out << "pressMs=" << clock.elapsed() << '\n';
        out << "messagesAfterPress=" << messages.size() << '\n';
        out.flush();
        // A store that answers after the time-out must find nothing freed in its way.
        if (lateAnswerWaitMs > 0)
            QTest::qWait(lateAnswerWaitMs);
    }
    out << "end=1\n";
    out.flush();
    setMessageRecorder({});
    return 0;
}

// The child of the silent-store case that presses "登 录" before the store answered: the
// window is there at once, and the press waits for the store only as long as its time-out.
int runPressAtOnceChild(const QString &programFolder)
{
    setRememberedLoginFolderForTests(programFolder);
    pointExchangeNowhere();
    QStringList messages;
    setMessageRecorder([&messages](const MessageCall &call) { messages << call.text; });

    QTextStream out(stdout);
    QElapsedTimer clock;
    clock.start();
    QPointer<frmLogin> login = new frmLogin;
    login->show();
    out << "shownMs=" << clock.elapsed() << '\n';
    out << "mobile=" << login->findChild<QLineEdit *>(QStringLiteral("mobile"))->text() << '\n';
    out << "pendingAtPress=" << (login->rememberedPasswordPending() ? 1 : 0) << '\n';
    clock.restart();
    login->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    out << "pressMs=" << clock.elapsed() << '\n';
    out << "pendingAfterPress=" << (login && login->rememberedPasswordPending() ? 1 : 0) << '\n';
    out << "unreachableAfterPress=" << (secretStoreUnreachable() ? 1 : 0) << '\n';
    out << "messages=" << messages.join(u'|') << '\n';
    out << "messageCount=" << messages.size() << '\n';
    if (login)
        login->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    out << "end=1\n";
    out.flush();
    setMessageRecorder({});
    return 0;
}

QMap<QString, QString> parseChildReport(const QByteArray &output)
{
    QMap<QString, QString> report;
    for (const QString &line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            report.insert(line.left(equals), line.mid(equals + 1));
    }
    return report;
}

// Waits for a child to end well and reads its report, which it must have written to the end.
void readFinishedChild(QProcess &child, QMap<QString, QString> &report)
{
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    report = parseChildReport(child.readAllStandardOutput());
    qInfo() << report;
    QCOMPARE(report.value(QStringLiteral("end")), QStringLiteral("1"));
}

// A session bus whose Secret Service is "activated" by a program that never claims the
// name: every store call waits until the bus gives up, well after the program's time-out.
bool writeSilentStoreBusConfig(const QString &folder, int busGivesUpMs)
{
    const QString services = QDir(folder).filePath(QStringLiteral("services"));
    if (!QDir().mkpath(services))
        return false;
    const QByteArray service = "[D-BUS Service]\n"
                               "Name=org.freedesktop.secrets\n"
                               "Exec=/bin/sleep " +
                               QByteArray::number(busGivesUpMs / 1000 + 2) + "\n";
    const QByteArray config =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:dir=" +
        folder.toUtf8() +
        "</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <servicedir>" +
        services.toUtf8() +
        "</servicedir>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "  <limit name=\"service_start_timeout\">" +
        QByteArray::number(busGivesUpMs) +
        "</limit>\n"
        "</busconfig>\n";
    return writeBytes(QDir(services).filePath(QStringLiteral("org.freedesktop.secrets.service")), service) &&
           writeBytes(QDir(folder).filePath(QStringLiteral("bus.conf")), config);
}

} // namespace

class tst_remembered_login : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void firstStartWithoutFile();
    void fileLine_data();
    void fileLine();
    void rememberedNumberIsCheckedBeforeShow_data();
    void rememberedNumberIsCheckedBeforeShow();
    void tickedPressKeepsPasswordOutOfFile();
    void untickedPressWritesNoAndDeletesEntry();
    void oldFormIsReplacedAtNextTickedPress();
    void programFolderUnwritableFallsBackToConfigFolder();
    void installedProgramKeepsItsFilePerUser_data();
    void installedProgramKeepsItsFilePerUser();
    void nothingWritableStillLetsSignInGoOn();
    void unreachableStore_data();
    void unreachableStore();
    void firstFrameBeforeASlowKeyring_data();
    void firstFrameBeforeASlowKeyring();
    void windowClosedBeforeTheKeyringAnswers_data();
    void windowClosedBeforeTheKeyringAnswers();
    void pressBeforeASilentStoreAnswers();

private:
    QString programFile() const { return QDir(m_programFolder).filePath(QStringLiteral("login.zlv")); }

    std::unique_ptr<QTemporaryDir> m_case;
    QString m_programFolder;
    QString m_configHome;
    QStringList m_messages;
};

void tst_remembered_login::init()
{
    // Each case has folders of its own, so no case ever sees another's login.zlv.
    m_case = std::make_unique<QTemporaryDir>();
    QVERIFY(m_case->isValid());
    m_programFolder = m_case->filePath(QStringLiteral("program"));
    m_configHome = m_case->filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(m_programFolder));
    qputenv("XDG_CONFIG_HOME", m_configHome.toLocal8Bit());
    setRememberedLoginFolderForTests(m_programFolder);
    resetSecretStoreForTests();
    pointExchangeNowhere();
    m_messages.clear();
    setMessageRecorder([this](const MessageCall &call) { m_messages << call.text; });
    if (privateStoreRunning())
        QVERIFY(removeStoredPassword());
}

void tst_remembered_login::cleanup()
{
    setStoredPasswordDelayForTests(0);
    setMessageRecorder({});
    setExchangeSettings(ExchangeSettings::compiledDefaults());
    m_case.reset();
}

void tst_remembered_login::firstStartWithoutFile()
{
    LoginWindow login;
    QCOMPARE(login.form().mobile->text(), QString());
    QCOMPARE(login.form().txtpass->text(), QString());
    QVERIFY(!login.form().Check1->isChecked());
    QCOMPARE(m_messages, QStringList());
    QVERIFY(!QFile::exists(programFile())); // loading never creates the file
}

void tst_remembered_login::fileLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("inStore"); // a null text: no entry in the store
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("needsStore");

    const QString none;
    const QString n = QStringLiteral("13800138000");
    QTest::newRow("no") << QByteArray("no\r\n") << none << false << QString() << QString() << false;
    QTest::newRow("empty file") << QByteArray() << none << false << QString() << QString() << false;
    QTest::newRow("only a line end") << QByteArray("\r\n") << none << false << QString() << QString()
                                     << false;
    QTest::newRow("line without bar")
        << QByteArray("13800138000\r\n") << none << false << QString() << QString() << false;
    QTest::newRow("old form, password in line") << QByteArray("13800138000|zelvar-demo\r\n") << none << true
                                                << n << QStringLiteral("zelvar-demo") << false;
    QTest::newRow("old form without line end") << QByteArray("13800138000|zelvar-demo") << none << true << n
                                               << QStringLiteral("zelvar-demo") << false;
    QTest::newRow("old form with LF only") << QByteArray("13800138000|zelvar-demo\n") << none << true << n
                                           << QStringLiteral("zelvar-demo") << false;
    QTest::newRow("line password wins over store")
        << QByteArray("13800138000|in-line\r\n") << QStringLiteral("in-store") << true << n
        << QStringLiteral("in-line") << true;
    QTest::newRow("two bars: password ends at the next one")
        << QByteArray("13800138000|pass|word\r\n") << none << true << n << QStringLiteral("pass") << false;
    QTest::newRow("second line never read") << QByteArray("13800138000|first\r\n13900139000|second\r\n")
                                            << none << true << n << QStringLiteral("first") << false;
    QTest::newRow("no, then a remembered line") << QByteArray("no\r\n13800138000|zelvar-demo\r\n") << none
                                                << false << QString() << QString() << false;
    QTest::newRow("empty number still fills") << QByteArray("|zelvar-demo\r\n") << none << true << QString()
                                              << QStringLiteral("zelvar-demo") << false;
    QTest::newRow("narrow code page text") << QStringLiteral("账号|密码\r\n").toLocal8Bit() << none << true
                                           << QStringLiteral("账号") << QStringLiteral("密码") << false;

    // The number-and-bar form takes the password from the store.
    QTest::newRow("number and bar, password in store")
        << QByteArray("13800138000|\r\n") << QStringLiteral("p&ss=w|rd 密码") << true << n
        << QStringLiteral("p&ss=w|rd 密码") << true;
    QTest::newRow("number and bar, no entry")
        << QByteArray("13800138000|\r\n") << none << true << n << QString() << true;
    QTest::newRow("empty second field, third ignored")
        << QByteArray("13800138000||tail\r\n") << QStringLiteral("from-store") << true << n
        << QStringLiteral("from-store") << true;
    QTest::newRow("bar alone") << QByteArray("|\r\n") << QStringLiteral("from-store") << true << QString()
                               << QStringLiteral("from-store") << true;
}

void tst_remembered_login::fileLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, inStore);
    QFETCH(bool, filled);
    QFETCH(QString, mobile);
    QFETCH(QString, password);
    QFETCH(bool, needsStore);

    // Lines that carry a password, or ask for nothing, never reach the store.
    if (needsStore) {
        REQUIRE_STORE();
        if (!inStore.isNull())
            QVERIFY(putStoredPassword(inStore));
    }
    QVERIFY(writeBytes(programFile(), bytes));

    const std::optional<RememberedLogin> loaded = LoadLogin();
    QCOMPARE(loaded.has_value(), filled);
    if (loaded) {
        QCOMPARE(loaded->mobile, mobile);
        QCOMPARE(loaded->password, password);
    }

    // The same through the window: both boxes and the tick.
    LoginWindow login;
    QCOMPARE(login.form().mobile->text(), filled ? mobile : QString());
    QCOMPARE(login.form().txtpass->text(), filled ? password : QString());
    QCOMPARE(login.form().Check1->isChecked(), filled);
    QCOMPARE(readBytes(programFile()), bytes); // loading leaves the file as it was
}

void tst_remembered_login::rememberedNumberIsCheckedBeforeShow_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("message");
    QTest::newRow("eleven digits") << QStringLiteral("13800138000") << false;
    QTest::newRow("twelve digits") << QStringLiteral("138001380001") << true;
    QTest::newRow("fifteen digits") << QStringLiteral("138001380001234") << true;
    QTest::newRow("letter") << QStringLiteral("1380013800a") << true;
}

void tst_remembered_login::rememberedNumberIsCheckedBeforeShow()
{
    QFETCH(QString, number);
    QFETCH(bool, message);
    // The old form keeps the store out of it.
    QVERIFY(writeBytes(programFile(), (number + QStringLiteral("|pw\r\n")).toLocal8Bit()));

    bool shownBeforeMessage = false;
    setMessageRecorder([&](const MessageCall &call) {
        m_messages << call.text;
        shownBeforeMessage = shownBeforeMessage || anySignInWindowVisible();
    });
    LoginWindow login;
    QCOMPARE(m_messages, message ? QStringList{numberMessage} : QStringList());
    QVERIFY(!shownBeforeMessage);
    QCOMPARE(login.form().mobile->text(), number); // the text stays as remembered
    QVERIFY(login.form().Check1->isChecked());
}

void tst_remembered_login::tickedPressKeepsPasswordOutOfFile()
{
    REQUIRE_STORE();
    const QString password = QStringLiteral("p&ss=w|rd 密码");
    LoginWindow login;
    login.form().mobile->setText(QStringLiteral("13800138000"));
    login.form().txtpass->setText(password);
    login.form().Check1->setChecked(true);
    m_messages.clear();
    login.form().cmdOK->click();

    // The sign-in still went out and failed (nothing listens); the boxes were kept first.
    QCOMPARE(m_messages, QStringList{QStringLiteral("服务器无应答，请检查网络连接")});
    const QByteArray bytes = readBytes(programFile());
    QCOMPARE(bytes, QByteArray("13800138000|\r\n"));
    QVERIFY(!bytes.contains(password.toLocal8Bit()));
    QCOMPARE(storedPassword(), std::optional<QString>(password));
#ifdef Q_OS_UNIX
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(programFile()).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
#endif

    // What the next start sees.
    LoginWindow next;
    QCOMPARE(next.form().mobile->text(), QStringLiteral("13800138000"));
    QCOMPARE(next.form().txtpass->text(), password);
    QVERIFY(next.form().Check1->isChecked());
}

void tst_remembered_login::untickedPressWritesNoAndDeletesEntry()
{
    REQUIRE_STORE();
    QVERIFY(writeBytes(programFile(), "13800138000|\r\n"));
    QVERIFY(putStoredPassword(QStringLiteral("zelvar-demo")));
    LoginWindow login;
    QVERIFY(login.form().Check1->isChecked());
    login.form().Check1->setChecked(false);
    login.form().cmdOK->click();

    QCOMPARE(readBytes(programFile()), QByteArray("no\r\n"));
    QCOMPARE(storedPassword(), std::nullopt);
    LoginWindow next;
    QCOMPARE(next.form().mobile->text(), QString());
    QCOMPARE(next.form().txtpass->text(), QString());
    QVERIFY(!next.form().Check1->isChecked());
}

void tst_remembered_login::oldFormIsReplacedAtNextTickedPress()
{
    REQUIRE_STORE();
    QVERIFY(writeBytes(programFile(), "13800138000|old-secret|x\r\nsecond line\r\n"));
    {
        LoginWindow login;
        QCOMPARE(login.form().txtpass->text(), QStringLiteral("old-secret"));
        login.form().cmdOK->click();
    }
    // Rewritten whole: no trace of the longer old content, the password moved to the store.
    QCOMPARE(readBytes(programFile()), QByteArray("13800138000|\r\n"));
    QCOMPARE(storedPassword(), std::optional<QString>(QStringLiteral("old-secret")));
    LoginWindow next;
    QCOMPARE(next.form().txtpass->text(), QStringLiteral("old-secret"));
}

void tst_remembered_login::programFolderUnwritableFallsBackToConfigFolder()
{
    // Below a regular file nothing can be made, not even by root.
    const QString blocker = m_case->filePath(QStringLiteral("not-a-folder"));
    QVERIFY(writeBytes(blocker, "x"));
    setRememberedLoginFolderForTests(QDir(blocker).filePath(QStringLiteral("bin")));

    const QString configFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QVERIFY(configFolder.startsWith(m_configHome));
    const QString configFile = QDir(configFolder).filePath(QStringLiteral("login.zlv"));
    QCOMPARE(rememberedLoginPath(), configFile);
    QVERIFY(QFileInfo(configFolder).isDir()); // made when chosen

    // Read from there...
    QVERIFY(writeBytes(configFile, "13800138000|zelvar-demo\r\n"));
    LoginWindow login;
    QCOMPARE(login.form().mobile->text(), QStringLiteral("13800138000"));
    QCOMPARE(login.form().txtpass->text(), QStringLiteral("zelvar-demo"));

    // ...and written there, which needs the store for the password.
    REQUIRE_STORE();
    login.form().cmdOK->click();
    QCOMPARE(readBytes(configFile), QByteArray("13800138000|\r\n"));
    QCOMPARE(storedPassword(), std::optional<QString>(QStringLiteral("zelvar-demo")));
}

void tst_remembered_login::installedProgramKeepsItsFilePerUser_data()
{
    QTest::addColumn<QString>("programFolder");
    QTest::newRow("/usr/bin") << QStringLiteral("/usr/bin");
    QTest::newRow("/usr/local/bin") << QStringLiteral("/usr/local/bin");
    QTest::newRow("/bin") << QStringLiteral("/bin");
    QTest::newRow("/opt") << QStringLiteral("/opt");
    QTest::newRow("/usr/bin/../bin") << QStringLiteral("/usr/bin/../bin");
}

void tst_remembered_login::installedProgramKeepsItsFilePerUser()
{
    // Run as root (as CI is, and a user with sudo), the system folder is writable, and still
    // nothing of the user's is left there.
    QFETCH(QString, programFolder);
    if (!QFileInfo(programFolder).isDir())
        QSKIP("no such folder here");
    const QStringList before = QDir(programFolder).entryList(QDir::Files | QDir::Hidden);
    setRememberedLoginFolderForTests(programFolder);
    const QString configFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QVERIFY(configFolder.startsWith(m_configHome));
    QCOMPARE(rememberedLoginPath(), QDir(configFolder).filePath(QStringLiteral("login.zlv")));
    SaveLogin(QStringLiteral("13800138000"), QString(), false);
    QCOMPARE(readBytes(rememberedLoginPath()), QByteArray("no\r\n"));
    QCOMPARE(QDir(programFolder).entryList(QDir::Files | QDir::Hidden), before);
    QVERIFY(!QFile::exists(QDir(programFolder).filePath(QStringLiteral("login.zlv"))));
}

void tst_remembered_login::nothingWritableStillLetsSignInGoOn()
{
    REQUIRE_STORE();
    const QString blocker = m_case->filePath(QStringLiteral("not-a-folder"));
    QVERIFY(writeBytes(blocker, "x"));
    qputenv("XDG_CONFIG_HOME", QDir(blocker).filePath(QStringLiteral("config")).toLocal8Bit());
    setRememberedLoginFolderForTests(QDir(blocker).filePath(QStringLiteral("bin")));
    QVERIFY(!QFileInfo(rememberedLoginPath()).dir().exists());

    test::TestService service;
    QVERIFY(service.ok());
    LoginWindow login;
    QPointer<frmquery> query;
    connect(login.window, &frmLogin::signedIn, this, [&query](frmquery *window) { query = window; });
    login.form().mobile->setText(test::TestService::demoMobile());
    login.form().txtpass->setText(test::TestService::demoPassword());
    login.form().Check1->setChecked(true);
    login.form().cmdOK->click();
    // The file could not be written, and the sign-in went through all the same.
    QCOMPARE(m_messages, QStringList());
    QVERIFY(!QFile::exists(rememberedLoginPath()));
    QVERIFY(query);
    query->close();
}

void tst_remembered_login::unreachableStore_data()
{
    QTest::addColumn<bool>("silentStore"); // false: no session bus at all
    QTest::newRow("no session bus") << false;
    QTest::newRow("store never answers") << true;
}

void tst_remembered_login::unreachableStore()
{
    QFETCH(bool, silentStore);
    // The store is looked up on the bus the process first connects to, so each case runs
    // in a child process of its own.
    QVERIFY(writeBytes(programFile(), "13800138000|\r\n"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_configHome);
    env.remove(QStringLiteral("ZELVAR_TEST_SECRET_SERVICE"));

    const int busGivesUpMs = 6500; // later than the program's own time-out of 5 s
    const QString self = QCoreApplication::applicationFilePath();
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (silentStore) {
        const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
        if (runner.isEmpty())
            QSKIP("dbus-run-session is not installed");
        const QString busFolder = m_case->filePath(QStringLiteral("bus"));
        QVERIFY(writeSilentStoreBusConfig(busFolder, busGivesUpMs));
        child.start(runner, {QStringLiteral("--config-file=") + busFolder + QStringLiteral("/bus.conf"),
                             QStringLiteral("--"), self, QStringLiteral("--store-child"), m_programFolder,
                             QString::number(busGivesUpMs - 5000 + 1500)});
    } else {
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + m_case->filePath(QStringLiteral("no-bus")));
        child.setProcessEnvironment(env);
        child.start(self, {QStringLiteral("--store-child"), m_programFolder, QStringLiteral("0")});
    }
    QMap<QString, QString> report;
    readFinishedChild(child, report);
    if (QTest::currentTestFailed())
        return;

    // Number filled, password empty, box ticked, nothing said.
    QCOMPARE(report.value(QStringLiteral("mobile")), QStringLiteral("13800138000"));
    QCOMPARE(report.value(QStringLiteral("password")), QString());
    QCOMPARE(report.value(QStringLiteral("ticked")), QStringLiteral("1"));
    QCOMPARE(report.value(QStringLiteral("messagesAtLoad")), QStringLiteral("0"));
    // The failed sign-in's empty reply, and nothing else.
    QCOMPARE(report.value(QStringLiteral("messagesAfterPress")), QStringLiteral("1"));

    // A missing bus fails at once; a silent store is given up after the time-out, long
    // before the bus itself would give up, and never waited on again in this run.
    const int loadMs = report.value(QStringLiteral("loadMs")).toInt();
    const int pressMs = report.value(QStringLiteral("pressMs")).toInt();
    QCOMPARE(report.value(QStringLiteral("unreachableAfterLoad")),
             silentStore ? QStringLiteral("1") : QStringLiteral("0"));
    QVERIFY2(loadMs < (silentStore ? busGivesUpMs - 500 : 3000), qPrintable(QString::number(loadMs)));
    QVERIFY2(pressMs < 3000, qPrintable(QString::number(pressMs)));

    // The press still rewrote the file, with the password left out.
    QCOMPARE(readBytes(programFile()), QByteArray("13800138000|\r\n"));
}

void tst_remembered_login::firstFrameBeforeASlowKeyring_data()
{
    QTest::addColumn<QString>("typed"); // a null text: nothing typed
    QTest::addColumn<int>("erased");    // backspaces after the typing
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing typed: the keyring's password") << QString() << 0 << QStringLiteral("from-store");
    QTest::newRow("typed meanwhile: kept") << QStringLiteral("typed-pw") << 0 << QStringLiteral("typed-pw");
    QTest::newRow("typed and erased: the empty box kept") << QStringLiteral("ab") << 2 << QString();
}

void tst_remembered_login::firstFrameBeforeASlowKeyring()
{
    QFETCH(QString, typed);
    QFETCH(int, erased);
    QFETCH(QString, expected);
    REQUIRE_STORE();
    QVERIFY(putStoredPassword(QStringLiteral("from-store")));
    QVERIFY(writeBytes(programFile(), "13800138000|\r\n"));
    setStoredPasswordDelayForTests(1500); // the real store, asked late

    // What the first paint of the password box showed, and whether the keyring had answered.
    struct FirstPaint : QObject {
        bool seen = false;
        bool keyringPending = false;
        QString mobile;
        QString password;
        QPointer<frmLogin> window;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && !seen && window) {
                seen = true;
                keyringPending = window->rememberedPasswordPending();
                mobile = window->findChild<QLineEdit *>(QStringLiteral("mobile"))->text();
                password = qobject_cast<QLineEdit *>(watched)->text();
            }
            return false;
        }
    } firstPaint;

    QPointer<frmLogin> window = new frmLogin; // as the program starts it
    auto *txtpass = window->findChild<QLineEdit *>(QStringLiteral("txtpass"));
    firstPaint.window = window;
    txtpass->installEventFilter(&firstPaint);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(firstPaint.seen);
    QCOMPARE(firstPaint.mobile, QStringLiteral("13800138000"));
    QCOMPARE(firstPaint.password, QString());
    QVERIFY(firstPaint.keyringPending);
    QVERIFY(window->findChild<QCheckBox *>(QStringLiteral("Check1"))->isChecked());

    if (!typed.isNull()) {
        QTest::keyClicks(txtpass, typed);
        for (int i = 0; i < erased; ++i)
            QTest::keyClick(txtpass, Qt::Key_Backspace);
    }
    QVERIFY(window->rememberedPasswordPending()); // all of it before the answer
    QSignalSpy arrived(window.data(), &frmLogin::rememberedPasswordArrived);
    QVERIFY(arrived.wait(15000));
    QCOMPARE(txtpass->text(), expected);
    QCOMPARE(m_messages, QStringList());
    txtpass->removeEventFilter(&firstPaint);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window);
}

void tst_remembered_login::windowClosedBeforeTheKeyringAnswers_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::newRow("before the store is asked") << 500;
    QTest::newRow("while the store is asked") << 0;
}

void tst_remembered_login::windowClosedBeforeTheKeyringAnswers()
{
    QFETCH(int, delayMs);
    REQUIRE_STORE();
    QVERIFY(putStoredPassword(QStringLiteral("from-store")));
    QVERIFY(writeBytes(programFile(), "13800138000|\r\n"));
    setStoredPasswordDelayForTests(delayMs);
    QPointer<frmLogin> window = new frmLogin;
    QVERIFY(window->rememberedPasswordPending());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window)); // the store is asked after the first frame
    QTest::qWait(1);
    QVERIFY(window->rememberedPasswordPending());
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window);
    // Past the time an answer would come: nothing of the window is touched, and the store is
    // left free for the next call.
    QTest::qWait(delayMs + 300);
    QVERIFY(!secretStoreUnreachable());
    QCOMPARE(readRememberedPassword(), QStringLiteral("from-store"));
    QVERIFY(!secretStoreUnreachable());
}

void tst_remembered_login::pressBeforeASilentStoreAnswers()
{
    QVERIFY(writeBytes(programFile(), "13800138000|\r\n"));
    const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (runner.isEmpty())
        QSKIP("dbus-run-session is not installed");
    const int busGivesUpMs = 6500; // later than the program's own time-out of 5 s
    const QString busFolder = m_case->filePath(QStringLiteral("bus"));
    QVERIFY(writeSilentStoreBusConfig(busFolder, busGivesUpMs));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_configHome);
    env.remove(QStringLiteral("ZELVAR_TEST_SECRET_SERVICE"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(runner, {QStringLiteral("--config-file=") + busFolder + QStringLiteral("/bus.conf"),
                         QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                         QStringLiteral("--press-at-once-child"), m_programFolder});
    QMap<QString, QString> report;
    readFinishedChild(child, report);
    if (QTest::currentTestFailed())
        return;

    // The window came with its number while the store was still being asked...
    QCOMPARE(report.value(QStringLiteral("mobile")), QStringLiteral("13800138000"));
    QCOMPARE(report.value(QStringLiteral("pendingAtPress")), QStringLiteral("1"));
    const int shownMs = report.value(QStringLiteral("shownMs")).toInt();
    QVERIFY2(shownMs < 3000, qPrintable(QString::number(shownMs)));
    // ...and the press gave the store up at its time-out, before the bus would have, then
    // signed in with the empty box: nothing answers there, so the one message says so.
    const int pressMs = report.value(QStringLiteral("pressMs")).toInt();
    QVERIFY2(pressMs < busGivesUpMs - 500, qPrintable(QString::number(pressMs)));
    QCOMPARE(report.value(QStringLiteral("pendingAfterPress")), QStringLiteral("0"));
    QCOMPARE(report.value(QStringLiteral("unreachableAfterPress")), QStringLiteral("1"));
    QCOMPARE(report.value(QStringLiteral("messageCount")), QStringLiteral("1"));
    QCOMPARE(readBytes(programFile()), QByteArray("13800138000|\r\n"));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--store-child"))
        return runStoreChild(args.at(2), args.at(3).toInt());
    if (args.size() == 3 && args.at(1) == QLatin1String("--press-at-once-child"))
        return runPressAtOnceChild(args.at(2));
    tst_remembered_login test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_remembered_login.moc"
