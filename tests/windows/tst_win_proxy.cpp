// The exchange through a real HTTP proxy (tinyproxy, on the Linux side) to the stand-in, chosen
// through Windows' Internet Settings in the registry and through a setup script (PAC) served
// over http on loopback; a bypass that goes direct; a proxy that wants a credential.
#include "ExternalService.h"
#include "lookup/ReplyText.h"
#include "service/DiagnosticLog.h"
#include "service/Exchange.h"
#include "support/ProxyEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

using namespace zelvar;
using test::ExternalService;

namespace {

// Both keys lie under HKEY_CURRENT_USER, so the tests change the settings of the account they run
// under.
const wchar_t kSettingsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const wchar_t kConnectionsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// What Internet Options (or Settings, Network, Proxy) sets for the user.
struct InternetSettings {
    bool autoDetect = false;
    QString scriptUrl;   // "Use setup script"
    QString proxyServer; // "Use a proxy server": "host:port" or "http=...;https=..."
    QString bypass;      // its exceptions, ";" between them
};

// An empty value is deleted, not written as empty text, so nothing of an earlier row stays behind.
void setString(HKEY key, const wchar_t *name, const QString &value)
{
    if (value.isEmpty()) {
        RegDeleteValueW(key, name);
        return;
    }
    const std::wstring text = value.toStdWString();
    // The size is in bytes and includes the terminating null: "10.*" has 4 characters and is
    // stored as 5 * 2 = 10 bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                   DWORD((text.size() + 1) * sizeof(wchar_t)));
}

// Lowest byte first, whatever the machine's own order: 7 becomes 07 00 00 00.
void appendDword(QByteArray &blob, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        blob.append(char((value >> (8 * i)) & 0xFF));
}

void appendText(QByteArray &blob, const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    appendDword(blob, quint32(bytes.size()));
    blob.append(bytes);
}

// Writes the settings as Windows keeps them: the values ProxyEnable, ProxyServer, ProxyOverride
// and AutoConfigURL, and the per-connection record DefaultConnectionSettings that WinHTTP reads
// (Wine's WinHTTP reads that record alone).
bool writeInternetSettings(const InternetSettings &settings)
{
    // Kept across calls, so each record written in this run carries a higher number than the one
    // before.
    static quint32 counter = 0;
    HKEY key = nullptr;
    // Opens the key or creates it. The registry calls return 0 for success, so a true condition is
    // the failure.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr))
        return false;
    const DWORD enable = settings.proxyServer.isEmpty() ? 0 : 1;
    RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&enable),
                   sizeof(enable));
    setString(key, L"ProxyServer", settings.proxyServer);
    setString(key, L"ProxyOverride", settings.bypass);
    setString(key, L"AutoConfigURL", settings.scriptUrl);
    RegCloseKey(key);

    // Flags: 1 direct, 2 a proxy server, 4 a setup script, 8 automatic detection.
    const quint32 flags =
        1 | (enable ? 2 : 0) | (settings.scriptUrl.isEmpty() ? 0 : 4) | (settings.autoDetect ? 8 : 0);
    // The record has no field names; a reader finds each part by its position and the lengths
    // before the texts. The order of the appends is therefore the format.
    QByteArray blob;
    appendDword(blob, 0x46);
    appendDword(blob, ++counter);
    // A proxy server together with a setup script gives 1 + 2 + 4 = 7; with nothing set, 1 for
    // direct remains.
    appendDword(blob, flags);
    appendText(blob, settings.proxyServer);
    appendText(blob, settings.bypass);
    appendText(blob, settings.scriptUrl);
    blob.append(32, '\0');
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr))
        return false;
    const LONG written = RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY,
                                        reinterpret_cast<const BYTE *>(blob.constData()), DWORD(blob.size()));
    RegCloseKey(key);
    // The result is that of the connection record, the part WinHTTP goes by.
    return written == ERROR_SUCCESS;
}

// Removes the values that writeInternetSettings writes, in both keys. A key that cannot be opened
// is passed over, so it also works when no test got as far as writing.
void forgetInternetSettings()
{
    HKEY key = nullptr;
    if (!RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_SET_VALUE, &key)) {
        for (const wchar_t *name : {L"ProxyEnable", L"ProxyServer", L"ProxyOverride", L"AutoConfigURL"})
            RegDeleteValueW(key, name);
        RegCloseKey(key);
    }
    if (!RegOpenKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, KEY_SET_VALUE, &key)) {
        RegDeleteValueW(key, L"DefaultConnectionSettings");
        RegCloseKey(key);
    }
}

// A file that cannot be read looks like an empty one here, which is why initTestCase first makes
// sure that the proxy's log is found.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The requests a tinyproxy log holds ("CONNECT localhost:443 HTTP/1.1").
QStringList proxyRequests(const QString &logPath)
{
    QStringList found;
    for (const QByteArray &line : readAll(logPath).split('\n')) {
        // Two steps: find the marker, then the first "): " behind it, which ends the descriptor
        // number. From "...]: Request (file descriptor 7): CONNECT localhost:443 HTTP/1.1" the
        // part after those three characters is kept. Other log lines lack the marker and are
        // skipped.
        const qsizetype at = line.indexOf("]: Request (file descriptor ");
        const qsizetype text = at < 0 ? -1 : line.indexOf("): ", at);
        if (text >= 0)
            found << QString::fromUtf8(line.mid(text + 3)).trimmed();
    }
    return found;
}

} // namespace

// A row writes the registry and the environment, signs in, and then looks at two witnesses: the
// proxy's log for what passed through it, and the program's diagnostic log for which proxy was
// chosen and why. Both logs grow over the whole run, so one is read from a remembered count and
// the other from its end.
class tst_win_proxy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void throughTheProxyOrDirect_data();
    void throughTheProxyOrDirect();
    void proxyWantingCredentialsGetsNone();

private:
    QString standinAddress() const;
    QString lastSignInLine() const;
    // A setup script served on loopback: for the stand-in's host the answer given, DIRECT else.
    QString serveScript(const QString &name, const QString &answer) const;

    QString m_proxy;     // "127.0.0.1:PORT"
    QString m_proxyLog;  // its log, as a Windows path
    QString m_authProxy; // one that wants a user and password
    QString m_authProxyLog;
    QString m_scriptFolder; // what the script server serves, as a Windows path
    QString m_scriptOrigin; // "http://127.0.0.1:PORT"
    // Belongs to the test object, so the folder outlasts cleanupTestCase, where the log in it is
    // stopped.
    QTemporaryDir m_logDir;
};

void tst_win_proxy::initTestCase()
{
    m_proxy = qEnvironmentVariable("ZELVAR_TEST_PROXY");
    m_proxyLog = qEnvironmentVariable("ZELVAR_TEST_PROXY_LOG");
    m_authProxy = qEnvironmentVariable("ZELVAR_TEST_AUTH_PROXY");
    m_authProxyLog = qEnvironmentVariable("ZELVAR_TEST_AUTH_PROXY_LOG");
    m_scriptFolder = qEnvironmentVariable("ZELVAR_TEST_SCRIPT_FOLDER");
    m_scriptOrigin = qEnvironmentVariable("ZELVAR_TEST_SCRIPT_ORIGIN");
    QVERIFY2(ExternalService::configured() && !m_proxy.isEmpty() && !m_proxyLog.isEmpty() &&
                 !m_authProxy.isEmpty() && !m_authProxyLog.isEmpty() && !m_scriptFolder.isEmpty() &&
                 !m_scriptOrigin.isEmpty(),
             "the stand-in's, ZELVAR_TEST_PROXY, ZELVAR_TEST_PROXY_LOG, ZELVAR_TEST_AUTH_PROXY, "
             "ZELVAR_TEST_AUTH_PROXY_LOG, ZELVAR_TEST_SCRIPT_FOLDER and ZELVAR_TEST_SCRIPT_ORIGIN "
             "must be set");
    // Proves that the path leads to the log of a proxy that has started. With a wrong path the
    // rows that expect no request would pass for nothing.
    QVERIFY2(readAll(m_proxyLog).contains("Starting main loop"),
             qPrintable(QStringLiteral("no tinyproxy log at ") + m_proxyLog));
    QVERIFY(m_logDir.isValid());
    QVERIFY(startDiagnosticLog(m_logDir.path()));
}

void tst_win_proxy::cleanupTestCase()
{
    stopDiagnosticLog();
    // The settings go before the choice is reset, so that a later choice does not start from the
    // tests' proxy.
    forgetInternetSettings();
    resetProxyChoice();
}

void tst_win_proxy::init()
{
    // The empty cookie store makes each row sign in afresh.
    ExternalService::useForExchange();
}

void tst_win_proxy::cleanup()
{
    ExternalService::restoreExchange();
    // The next row writes other settings; a choice carried over from this one would make it test
    // the wrong proxy.
    resetProxyChoice();
}

QString tst_win_proxy::standinAddress() const
{
    // Host and port as they stand in the origin. A CONNECT line names the port, so the origin has
    // to write it out for the comparisons to hold.
    return QUrl(ExternalService::origin()).authority();
}

QString tst_win_proxy::lastSignInLine() const
{
    const QStringList lines =
        QString::fromUtf8(readAll(m_logDir.filePath(QStringLiteral("zelvar.log")))).split(u'\n');
    // Searched from the end, as earlier rows left sign-in lines of their own. With no such line
    // the result is empty and the caller's check of the ending fails.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->contains(QLatin1String("POST /pcbatch/pclogin.php")))
            return it->trimmed();
    }
    return QString();
}

QString tst_win_proxy::serveScript(const QString &name, const QString &answer) const
{
    // Without the port, since FindProxyForURL is given the bare host name.
    const QString host = QUrl(ExternalService::origin()).host();
    // The file is closed when the function returns, so the script is complete before its address
    // is used. If it cannot be opened the address is empty, which writes no script setting.
    QFile script(QDir(m_scriptFolder).filePath(name));
    if (!script.open(QIODevice::WriteOnly))
        return QString();
    script.write(QStringLiteral("function FindProxyForURL(url, host) {\n"
                                "  if (host == \"%1\") return \"%2\";\n"
                                "  return \"DIRECT\";\n"
                                "}\n")
                     .arg(host, answer)
                     .toUtf8());
    return m_scriptOrigin + u'/' + name;
}

// PROXY stands for the real proxy's address and is filled in by the test. Port 9 on loopback is
// the dead end: a row that names it passes when the sign-in goes another way.
void tst_win_proxy::throughTheProxyOrDirect_data()
{
    QTest::addColumn<QString>("proxyServer");
    QTest::addColumn<QString>("bypass");
    QTest::addColumn<QString>("script"); // the script's answer for the stand-in; "missing", "gone": none
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("throughTheProxy");
    QTest::addColumn<QString>("source");

    // The words the diagnostic log puts in brackets after the proxy, so they must match it letter
    // for letter.
    const QString system = QStringLiteral("system settings");
    const QString script = QStringLiteral("setup script");
    QTest::newRow("a proxy server") << "PROXY"
                                    << ""
                                    << "" << QStringList{} << true << system;
    // The service is reached over https; taking the entry for http would run into the dead port.
    QTest::newRow("a proxy server for https among others") << "http=127.0.0.1:9;https=PROXY"
                                                           << ""
                                                           << "" << QStringList{} << true << system;
    // No entry covers https, so the sign-in goes direct, though the system settings still count as
    // the source.
    QTest::newRow("a proxy server for http alone") << "http=PROXY"
                                                   << ""
                                                   << "" << QStringList{} << false << system;
    QTest::newRow("an exception names the service") << "PROXY"
                                                    << "*.example.org;localhost"
                                                    << "" << QStringList{} << false << system;
    // This entry stands for host names without a dot, and localhost is one.
    QTest::newRow("<local> names the service") << "PROXY"
                                               << "<local>"
                                               << "" << QStringList{} << false << system;
    // None of these matches localhost: the exceptions are compared with the name in the address,
    // not with what it resolves to.
    QTest::newRow("exceptions of other hosts") << "PROXY"
                                               << "*.example.org;127.0.0.2;10.*"
                                               << "" << QStringList{} << true << system;
    QTest::newRow("a setup script") << ""
                                    << ""
                                    << "PROXY PROXY; DIRECT" << QStringList{} << true << script;
    QTest::newRow("a setup script that says DIRECT") << ""
                                                     << ""
                                                     << "DIRECT" << QStringList{} << false << script;
    // The proxy server is a dead end, so a sign-in that succeeds shows that the script was asked
    // first.
    QTest::newRow("a setup script before the proxy server")
        << "127.0.0.1:9"
        << ""
        << "PROXY PROXY" << QStringList{} << true << script;
    // A script that cannot be fetched must not end in a direct connection while a proxy server is
    // set, and the source named is then the system settings.
    QTest::newRow("a setup script the server does not have, then the proxy server")
        << "PROXY"
        << ""
        << "missing" << QStringList{} << true << system;
    QTest::newRow("a setup script where nothing listens, then the proxy server")
        << "PROXY"
        << ""
        << "gone" << QStringList{} << true << system;
    QTest::newRow("nothing set") << ""
                                 << ""
                                 << "" << QStringList{} << false << "none";
    QTest::newRow("the environment wins")
        << "127.0.0.1:9"
        << ""
        << "" << QStringList{"https_proxy=http://PROXY"} << true << "environment";
    // No proxy variable is set, yet the exception alone makes the environment the source and
    // Windows' proxy is left aside.
    QTest::newRow("no_proxy alone bypasses Windows' proxy")
        << "PROXY"
        << ""
        << "" << QStringList{"no_proxy=localhost"} << false << "environment";
}

// A sign-in, which carries the password: through the proxy it goes inside a tunnel (CONNECT).
void tst_win_proxy::throughTheProxyOrDirect()
{
    QFETCH(QString, proxyServer);
    QFETCH(QString, bypass);
    QFETCH(QString, script);
    QFETCH(QStringList, environment);
    QFETCH(bool, throughTheProxy);
    QFETCH(QString, source);

    InternetSettings settings;
    settings.proxyServer = proxyServer.replace(QLatin1String("PROXY"), m_proxy);
    settings.bypass = bypass;
    // A script gets its file name from the row: "a setup script" becomes a-setup-script.pac. Rows
    // thus have different addresses, and a script kept from an earlier row cannot answer for this
    // one.
    if (script == u"missing")
        settings.scriptUrl = m_scriptOrigin + QStringLiteral("/no-such-script.pac"); // a 404
    else if (script == u"gone")
        settings.scriptUrl = QStringLiteral("http://127.0.0.1:9/proxy.pac"); // nothing listens there
    else if (!script.isEmpty())
        settings.scriptUrl = serveScript(
            QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-') + QStringLiteral(".pac"),
            script.replace(QLatin1String("PROXY PROXY"), QStringLiteral("PROXY ") + m_proxy));
    QVERIFY(writeInternetSettings(settings));
    for (QString &assignment : environment)
        assignment.replace(QLatin1String("PROXY"), m_proxy);
    // A named object, so that it lives until the row ends; a temporary would be gone before the
    // sign-in.
    const test::ProxyEnvironment variables(environment);
    // The log still holds the requests of earlier rows; those after this count belong to this
    // sign-in.
    const qsizetype before = proxyRequests(m_proxyLog).size();

    const QString reply = ExternalService::signIn();
    QVERIFY2(reply.startsWith(QStringLiteral("LoginSuccess|")), qPrintable(reply));
    const QStringList tunnelled = proxyRequests(m_proxyLog).mid(before);
    // The whole list is compared, so a second tunnel fails the row, as does a request sent openly
    // instead of by CONNECT.
    if (throughTheProxy)
        QCOMPARE(tunnelled, QStringList{QStringLiteral("CONNECT %1 HTTP/1.1").arg(standinAddress())});
    else
        QCOMPARE(tunnelled, QStringList{});
    // The password signIn() sends by default. Inside the tunnel the proxy sees TLS bytes, so it
    // must not turn up in the log.
    QVERIFY(!readAll(m_proxyLog).contains("zelvar-demo"));
    const QString line = lastSignInLine();
    const QString proxy = throughTheProxy ? m_proxy : QStringLiteral("direct");
    // For a direct row under Windows' settings the line ends in " proxy direct (system settings)".
    QVERIFY2(line.endsWith(QStringLiteral(" proxy %1 (%2)").arg(proxy, source)), qPrintable(line));
}

// A proxy that answers 407: no credential goes to it, the user is told why, and the sign-in
// never reaches the service.
void tst_win_proxy::proxyWantingCredentialsGetsNone()
{
    InternetSettings settings;
    settings.proxyServer = m_authProxy;
    QVERIFY(writeInternetSettings(settings));
    // With no assignments given, the choice is left to the registry settings written above.
    const test::ProxyEnvironment none;
    const qsizetype before = proxyRequests(m_authProxyLog).size();

    QCOMPARE(ExternalService::signIn(), QString());
    // Read before another request is made, as it tells of the last exchange.
    QCOMPARE(lastExchangeFailure(), ExchangeFailure::ProxyAuthenticationRequired);
    // The reply passed in is empty, so the text can come only from the failure noted for that
    // exchange.
    QCOMPARE(replyMessage(QString()), QStringLiteral("代理服务器要求身份验证，本程序不支持"));
    // One CONNECT and no more: the 407 is not followed by a second try.
    QCOMPARE(proxyRequests(m_authProxyLog).mid(before),
             QStringList{QStringLiteral("CONNECT %1 HTTP/1.1").arg(standinAddress())});
    // The proxy logs this text when it connects onward, so its absence shows that the service was
    // not contacted.
    QVERIFY(!readAll(m_authProxyLog).contains("opening connection to " + standinAddress().toUtf8()));
    // A failed sign-in is logged as well, with the proxy that was chosen for it.
    QVERIFY(lastSignInLine().endsWith(QStringLiteral(" proxy %1 (system settings)").arg(m_authProxy)));
}

QTEST_MAIN(tst_win_proxy)
#include "tst_win_proxy.moc"
