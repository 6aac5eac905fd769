// The password goes to the sign-in request only: not to login.zlv, the program's output, or
// any later request.
#include "service/Exchange.h"
#include "signin/RememberedLogin.h"
#include "signin/SecretStore.h"
#include "signin/frmLogin.h"
#include "standin/StandinServer.h"
#include "support/Controls.h"
#include "support/DataHome.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

using namespace zelvar;
using zelvar::test::control;

namespace {

const QString kMobile = QStringLiteral("13800138000");
// Characters a form, a URL and a file each write differently, so every spelling is looked for.
const QString kPassword = QStringLiteral("密 码&pass=1%+Zx");

// Every way the password could travel or be stored.
QList<QByteArray> spellings()
{
    const QByteArray utf8 = kPassword.toUtf8();
    return {utf8,
            FormEncode(kPassword).toUtf8(),
            QUrl::toPercentEncoding(kPassword),
            utf8.toBase64(),
            (kMobile.toUtf8() + ':' + utf8).toBase64(),
            QByteArray("pass=1%+Zx")};
}

// The first spelling found in the bytes, or empty.
QByteArray spellingIn(const QByteArray &bytes)
{
    for (const QByteArray &s : spellings())
        if (bytes.contains(s))
            return s;
    return {};
}

QStringList *g_logged = nullptr;
QtMessageHandler g_previous = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_logged)
        g_logged->append(text);
    if (g_previous)
        g_previous(type, context, text);
}

// Everything written to this process's standard output and error (Qt's messages, libcurl's,
// anyone's) between start() and stop().
class OutputCapture {
public:
    bool start()
    {
        if (!m_file.open())
            return false;
        std::fflush(nullptr);
        m_saved[0] = dup(STDOUT_FILENO);
        m_saved[1] = dup(STDERR_FILENO);
        return dup2(m_file.handle(), STDOUT_FILENO) >= 0 && dup2(m_file.handle(), STDERR_FILENO) >= 0;
    }
    QByteArray stop()
    {
        std::fflush(nullptr);
        dup2(m_saved[0], STDOUT_FILENO);
        dup2(m_saved[1], STDERR_FILENO);
        close(m_saved[0]);
        close(m_saved[1]);
        QFile written(m_file.fileName());
        return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    }

private:
    QTemporaryFile m_file;
    int m_saved[2] = {-1, -1};
};

} // namespace

class tst_password : public QObject {
    Q_OBJECT
private slots:
    void onlyTheSignInCarriesThePassword();
};

void tst_password::onlyTheSignInCarriesThePassword()
{
    test::DataHome dataHome; // the batch below keeps its stop record there
    QVERIFY(dataHome.ok());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString accounts = folder.filePath(QStringLiteral("accounts.tsv"));
    {
        QFile file(accounts);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((kMobile + u'\t' + kPassword + QStringLiteral("\t演示用户\t1000\n")).toUtf8());
    }
    standin::StandinOptions options;
    options.certFile = QStringLiteral(ZELVAR_TEST_CERT_DIR "/server.pem");
    options.keyFile = QStringLiteral(ZELVAR_TEST_CERT_DIR "/server.key");
    options.accountsFile = accounts;
    standin::StandinServer server(options);
    QVERIFY(server.start());
    ExchangeSettings settings;
    settings.serviceOrigin = server.origin();
    settings.extraCaFile = QStringLiteral(ZELVAR_TEST_CERT_DIR "/ca.pem");
    setExchangeSettings(settings);
    resetCookieStore();
    setRememberedLoginFolderForTests(folder.path());
    resetSecretStoreForTests();
    QStringList shown;
    setMessageRecorder([&](const MessageCall &call) { shown << call.text; });

    QStringList logged;
    g_logged = &logged;
    g_previous = qInstallMessageHandler(recordMessage);
    OutputCapture capture;
    QVERIFY(capture.start());
    // Both paths into the capture work: Qt's messages and plain writes to the descriptors.
    qWarning("capture check: Qt message");
    std::fprintf(stderr, "capture check: stderr\n");

    // Sign in as a user does, asking to be remembered; then the refresh, a batch, a single query.
    auto *login = new frmLogin; // deletes itself when closed
    login->show();
    control<QLineEdit>(*login, "mobile")->setText(kMobile);
    control<QLineEdit>(*login, "txtpass")->setText(kPassword);
    control<QCheckBox>(*login, "Check1")->setChecked(true);
    control<QPushButton>(*login, "cmdOK")->click();
    QPointer<frmquery> query = login->queryWindow();
    if (query) {
        control<QPushButton>(*query, "Command1")->click();
        control<QListWidget>(*query, "List1")->addItems({kMobile, QStringLiteral("13812345678")});
        control<QLineEdit>(*query, "Text4")->setText(folder.filePath(QStringLiteral("结果.txt")));
        control<QLineEdit>(*query, "Text5")->setText(QStringLiteral("10"));
        control<QRadioButton>(*query, "Option2")->setChecked(true);
        control<QPushButton>(*query, "Command5")->click();
        control<QLineEdit>(*query, "Text2")->setText(QStringLiteral("110101"));
        control<QPushButton>(*query, "Command4")->click();
    }
    const QString single = query ? control<QPlainTextEdit>(*query, "Text6")->toPlainText() : QString();
    const QString log = query ? control<QPlainTextEdit>(*query, "Text1")->toPlainText() : QString();

    const QByteArray output = capture.stop();
    qInstallMessageHandler(g_previous);
    g_logged = nullptr;
    setMessageRecorder({});
    std::fwrite(output.constData(), 1, size_t(output.size()), stdout); // shown as it would have been
    const bool opened = query;
    if (query)
        query->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    forgetRememberedPassword(); // leaves the shared store as the other tests expect it

    // Everything above really happened.
    QVERIFY(opened);
    QCOMPARE(shown, (QStringList{QStringLiteral("查询点数更新成功"), QStringLiteral("本次批量查询结束")}));
    QCOMPARE(log.count(u'\n'), 1);
    QVERIFY2(single.startsWith(QStringLiteral("110101-")), qPrintable(single));
    QVERIFY(output.contains("capture check: Qt message"));
    QVERIFY(output.contains("capture check: stderr"));

    // Nothing the program printed or logged.
    QCOMPARE(spellingIn(output), QByteArray());
    QCOMPARE(spellingIn(logged.join(u'\n').toUtf8()), QByteArray());
    QCOMPARE(spellingIn(shown.join(u'\n').toUtf8()), QByteArray());

    // The remembered sign-in file holds the number only.
    QFile zlv(rememberedLoginPath());
    QVERIFY(zlv.open(QIODevice::ReadOnly));
    const QByteArray remembered = zlv.readAll();
    QCOMPARE(remembered, (kMobile + QStringLiteral("|\r\n")).toUtf8());

    // The sign-in carries it; nothing after it does, in any part of the request.
    const QList<standin::RecordedRequest> requests = server.requests();
    int signIns = 0;
    int others = 0;
    for (const standin::RecordedRequest &r : requests) {
        if (r.path == u"/pcbatch/pclogin.php") {
            ++signIns;
            QCOMPARE(r.form.value(QStringLiteral("pass")), kPassword);
            QCOMPARE(spellingIn(r.body), FormEncode(kPassword).toUtf8()); // the search finds it
            continue;
        }
        ++others;
        QByteArray everything = r.method + ' ' + r.path.toUtf8() + '\n' + r.body + '\n';
        for (const auto &h : r.headers)
            everything += h.first + ": " + h.second + '\n';
        for (auto c = r.cookies.cbegin(); c != r.cookies.cend(); ++c)
            everything += (c.key() + u'=' + c.value()).toUtf8() + '\n';
        QVERIFY2(spellingIn(everything).isEmpty(), everything.constData());
        QVERIFY(!r.hasHeader("Authorization"));
    }
    QCOMPARE(signIns, 1);
    QCOMPARE(others, 4); // the refresh, two batch items, the single query
}

QTEST_MAIN(tst_password)
#include "tst_password.moc"
