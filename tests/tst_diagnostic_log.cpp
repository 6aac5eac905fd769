// Tests of the diagnostic log: one line per event, only the program's own categories, a single
// rotation at its size limit, and no secret in what a sign-in leaves in it.
#include "service/DiagnosticLog.h"
#include "lookup/LookupKind.h"
#include "service/Exchange.h"
#include "signin/RememberedLogin.h"
#include "signin/SecretStore.h"
#include "signin/frmLogin.h"
#include "support/LocaleEnvironment.h"
#include "support/TestService.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelvar;

Q_LOGGING_CATEGORY(otherLog, "other.category")

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDiagnosticLog : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QFile::remove(logPath());
        QFile::remove(logPath() + ".1");
        QVERIFY(startDiagnosticLog(m_dir.path()));
    }
    void cleanup() { stopDiagnosticLog(); }

    void linePerEvent();
    void rotatesOnceAtTheLimit();
    void writtenInTheUsersCodePage();
    void folderFollowsXdgStateHome_data();
    void folderFollowsXdgStateHome();
    void signInLeavesNoSecret();

private:
    QString logPath() const { return m_dir.filePath(QStringLiteral("zelvar.log")); }
    QTemporaryDir m_dir;
};

void TestDiagnosticLog::linePerEvent()
{
    qCInfo(exchangeLog) << "first\nsecond";
    qCInfo(batchLog).noquote() << "批量 run";
    qCInfo(otherLog) << "not ours";
    qCDebug(signInLog) << "debug is not kept";
    stopDiagnosticLog();
    qCInfo(importLog) << "after the stop";

    const QList<QByteArray> lines = readAll(logPath()).split('\n');
    QCOMPARE(lines.size(), 3); // two lines and the empty text after the last line end
    QVERIFY(lines.last().isEmpty());
    // time, category, what happened
    const QRegularExpression shape(QStringLiteral(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\S* (zelvar\.[a-z]+) (.*)$)"));
    const QRegularExpressionMatch first = shape.match(QString::fromUtf8(lines[0]));
    QVERIFY2(first.hasMatch(), lines[0].constData());
    QCOMPARE(first.captured(1), QStringLiteral("zelvar.exchange"));
    QCOMPARE(first.captured(2), QStringLiteral("first second"));
    const QRegularExpressionMatch second = shape.match(QString::fromUtf8(lines[1]));
    QVERIFY2(second.hasMatch(), lines[1].constData());
    QCOMPARE(second.captured(1), QStringLiteral("zelvar.batch"));
    QCOMPARE(second.captured(2), QStringLiteral("批量 run"));
}

void TestDiagnosticLog::rotatesOnceAtTheLimit()
{
    const QString filler(200, u'x');
    // A little over three times the limit: two rotations, of which only the last is kept.
    int written = 0;
    while (qint64(written) * 230 < 3 * kMaxDiagnosticLogBytes + 100000)
        qCInfo(batchLog).noquote() << "line" << ++written << filler;
    qCInfo(batchLog).noquote() << "the last line";

    const QFileInfo current(logPath());
    const QFileInfo older(logPath() + ".1");
    QVERIFY(current.exists());
    QVERIFY(older.exists());
    QVERIFY(!QFileInfo::exists(logPath() + ".2"));
    QVERIFY(current.size() <= kMaxDiagnosticLogBytes);
    QVERIFY(older.size() <= kMaxDiagnosticLogBytes);
    QVERIFY(older.size() > kMaxDiagnosticLogBytes - 1000); // full when it was rotated
    QVERIFY(readAll(logPath()).endsWith("the last line\n"));
    // No line was cut in two at a rotation: each file starts with a whole line.
    QVERIFY(readAll(logPath()).startsWith("20"));
    QVERIFY(readAll(logPath() + ".1").startsWith("20"));
}

void TestDiagnosticLog::writtenInTheUsersCodePage()
{
    // Like the result file: a user under a GB18030 locale reads the log in that set.
    test::LocaleEnvironment locale("zh_CN.GB18030", QStringLiteral("zh_CN"), QStringLiteral("GB18030"));
    if (!locale.ok())
        QSKIP(qPrintable(locale.why()));
    stopDiagnosticLog();
    QVERIFY(startDiagnosticLog(m_dir.path()));
    qCInfo(batchLog).noquote() << "批量 run";
    stopDiagnosticLog();

    const QByteArray bytes = readAll(logPath());
    QVERIFY2(bytes.endsWith(" zelvar.batch \xc5\xfa\xc1\xbf run\n"), bytes.constData());
}

void TestDiagnosticLog::folderFollowsXdgStateHome_data()
{
    QTest::addColumn<QByteArray>("stateHome");
    QTest::addColumn<QString>("folder");
    QTest::newRow("set") << QByteArray("/tmp/state") << QStringLiteral("/tmp/state/Zelvar");
    QTest::newRow("unset") << QByteArray() << QDir::homePath() + "/.local/state/Zelvar";
    QTest::newRow("relative is ignored") << QByteArray("state") << QDir::homePath() + "/.local/state/Zelvar";
}

void TestDiagnosticLog::folderFollowsXdgStateHome()
{
    QFETCH(QByteArray, stateHome);
    QFETCH(QString, folder);
    const QByteArray before = qgetenv("XDG_STATE_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    if (stateHome.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", stateHome);
    const QString got = diagnosticLogFolder();
    if (wasSet)
        qputenv("XDG_STATE_HOME", before);
    else
        qunsetenv("XDG_STATE_HOME");
    QCOMPARE(got, folder);
}

void TestDiagnosticLog::signInLeavesNoSecret()
{
    test::TestService service;
    QVERIFY(service.ok());
    QTemporaryDir remembered;
    QVERIFY(remembered.isValid());
    setRememberedLoginFolderForTests(remembered.path());
    resetSecretStoreForTests();
    QStringList messages;
    setMessageRecorder([&messages](const MessageCall &call) { messages << call.text; });
    const auto restore = qScopeGuard([] { setMessageRecorder({}); });

    // A refused sign-in, then the right one, through the real window.
    const QString wrongPassword = QStringLiteral("Wr0ng-Secret-7731");
    QPointer<frmLogin> login = new frmLogin; // deletes itself when closed
    login->show();
    QVERIFY(QTest::qWaitForWindowExposed(login));
    login->findChild<QLineEdit *>(QStringLiteral("mobile"))->setText(test::TestService::demoMobile());
    auto *password = login->findChild<QLineEdit *>(QStringLiteral("txtpass"));
    auto *signIn = login->findChild<QPushButton *>(QStringLiteral("cmdOK"));
    password->setText(wrongPassword);
    QTest::mouseClick(signIn, Qt::LeftButton);
    QCOMPARE(messages.size(), 1);
    password->setText(test::TestService::demoPassword());
    QTest::mouseClick(signIn, Qt::LeftButton);
    QCOMPARE(messages.size(), 1);
    QPointer<frmquery> query = login->queryWindow();
    QVERIFY(query);
    // The session cookie the service handed out, as the next request carries it.
    QVERIFY(!GetBody(serviceUrl(QStringLiteral("/pcbatch/userinfo.php")), QStringLiteral("utf-8")).isEmpty());
    QString cookie;
    for (const auto &request : service.server().requests())
        for (const QString &value : request.cookies)
            cookie = value;
    QVERIFY(!cookie.isEmpty());
    // A lookup in the session: its body holds the item.
    const QString item = QStringLiteral("13912345678");
    QVERIFY(lookupItem(LookupKind::mob, item).isObject());
    query->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    stopDiagnosticLog();

    const QString log = QString::fromUtf8(readAll(logPath()));
    // It says what happened...
    QVERIFY2(log.contains(QStringLiteral("zelvar.exchange POST /pcbatch/pclogin.php status 200")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("zelvar.signin sign-in refused:")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("zelvar.signin sign-in accepted")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral(" total ")), qPrintable(log));
    // ...and holds neither password, nor the form, nor the cookie.
    QVERIFY(!log.contains(wrongPassword));
    QVERIFY(!log.contains(test::TestService::demoPassword()));
    QVERIFY(!log.contains(QStringLiteral("pass=")));
    QVERIFY(!log.contains(QStringLiteral("user=")));
    QVERIFY(!log.contains(cookie));
    QVERIFY(!log.contains(QStringLiteral("PHPSESSID")));
    QVERIFY2(log.contains(QStringLiteral("zelvar.exchange POST /pcbatch/query_mob.php status 200")), qPrintable(log));
    QVERIFY(!log.contains(item));
    QVERIFY(!log.contains(QStringLiteral("mob=")));
}

QTEST_MAIN(TestDiagnosticLog)
#include "tst_diagnostic_log.moc"
