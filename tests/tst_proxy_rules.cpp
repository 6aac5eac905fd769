// The proxy rules that need no proxy: how a written proxy is read (and its credentials
// dropped), the environment's variables and no_proxy, Windows' bypass list and proxy setting.
#include "service/ProxyChoice.h"
#include "support/ProxyEnvironment.h"

#include <QtTest>

using namespace zelvar;

Q_DECLARE_METATYPE(zelvar::ProxyChoice)
Q_DECLARE_METATYPE(std::optional<zelvar::ProxyChoice>)

class tst_proxy_rules : public QObject {
    Q_OBJECT
private slots:
    void writtenProxy_data();
    void writtenProxy();
    void noProxy_data();
    void noProxy();
    void windowsBypass_data();
    void windowsBypass();
    void windowsProxyServer_data();
    void windowsProxyServer();
    void environment_data();
    void environment();
};

void tst_proxy_rules::writtenProxy_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("logged");
    QTest::newRow("host and port") << "127.0.0.1:3128"
                                   << "http://127.0.0.1:3128"
                                   << "127.0.0.1:3128";
    QTest::newRow("user, password and path dropped") << "http://someone:secret@proxy.example:8080/path?q"
                                                     << "http://proxy.example:8080"
                                                     << "proxy.example:8080";
    QTest::newRow("user alone dropped") << "socks5h://someone@s.example"
                                        << "socks5h://s.example:1080"
                                        << "s.example:1080";
    QTest::newRow("no port: libcurl's 1080") << "proxy.example"
                                             << "http://proxy.example:1080"
                                             << "proxy.example:1080";
    QTest::newRow("https proxy: 443") << "https://proxy.example"
                                      << "https://proxy.example:443"
                                      << "proxy.example:443";
    QTest::newRow("socks of no version") << "socks://s.example:1081"
                                         << "socks5://s.example:1081"
                                         << "s.example:1081";
    QTest::newRow("IPv6") << "http://[::1]:3128"
                          << "http://[::1]:3128"
                          << "[::1]:3128";
    QTest::newRow("blanks and capitals") << "  HTTP://Proxy.Example:3128  "
                                         << "http://proxy.example:3128"
                                         << "proxy.example:3128";
    QTest::newRow("no host") << "http://:3128"
                             << ""
                             << "direct";
    QTest::newRow("empty") << ""
                           << ""
                           << "direct";
}

void tst_proxy_rules::writtenProxy()
{
    QFETCH(QString, written);
    QFETCH(QString, proxy);
    QFETCH(QString, logged);
    QCOMPARE(proxyWithoutCredentials(written), proxy);
    QCOMPARE(proxyHostAndPort(proxyWithoutCredentials(written)), logged);
}

void tst_proxy_rules::noProxy_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("named");
    QTest::newRow("the name") << "localhost"
                              << "localhost" << true;
    QTest::newRow("capitals") << "LocalHost"
                              << "localhost" << true;
    QTest::newRow("a name under it") << "example.com"
                                     << "www.example.com" << true;
    QTest::newRow("a leading dot") << ".example.com"
                                   << "example.com" << true;
    QTest::newRow("a trailing dot") << "example.com."
                                    << "www.example.com" << true;
    QTest::newRow("not a part of a name") << "example.com"
                                          << "badexample.com" << false;
    QTest::newRow("not a name above it") << "www.example.com"
                                         << "example.com" << false;
    QTest::newRow("every host") << "*"
                                << "anything.example" << true;
    QTest::newRow("split by a comma and a blank") << "a.org, b.org"
                                                  << "b.org" << true;
    QTest::newRow("split by blanks") << "a.org  b.org"
                                     << "b.org" << true;
    QTest::newRow("none of them") << "a.org,b.org"
                                  << "c.org" << false;
    QTest::newRow("an address") << "192.168.1.5"
                                << "192.168.1.5" << true;
    QTest::newRow("another address") << "192.168.1.5"
                                     << "192.168.1.50" << false;
    QTest::newRow("in an IPv4 range") << "10.0.0.0/8"
                                      << "10.20.30.40" << true;
    QTest::newRow("outside an IPv4 range") << "10.0.0.0/8"
                                           << "11.0.0.1" << false;
    QTest::newRow("a name is in no range") << "10.0.0.0/8"
                                           << "ten.example" << false;
    QTest::newRow("an IPv6 address in brackets") << "::1"
                                                 << "[::1]" << true;
    QTest::newRow("IPv6 written otherwise") << "[::1]"
                                            << "0:0:0:0:0:0:0:1" << true;
    QTest::newRow("in an IPv6 range") << "fe80::/10"
                                      << "fe80::1:2" << true;
    QTest::newRow("outside an IPv6 range") << "2001:db8::/32"
                                           << "2001:db9::1" << false;
    QTest::newRow("IPv4 at the end of IPv6") << "::ffff:10.0.0.0/104"
                                             << "::ffff:10.1.2.3" << true;
    QTest::newRow("no range across families") << "0.0.0.0/0"
                                              << "::1" << false;
    QTest::newRow("a bad range") << "10.0.0.0/33"
                                 << "10.0.0.1" << false;
    QTest::newRow("empty") << ""
                           << "localhost" << false;
}

void tst_proxy_rules::noProxy()
{
    QFETCH(QString, list);
    QFETCH(QString, host);
    QFETCH(bool, named);
    QCOMPARE(noProxyMatches(list, host), named);
}

void tst_proxy_rules::windowsBypass_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("bypassed");
    QTest::newRow("<local>: a name without a dot") << "<local>"
                                                   << "intranet" << true;
    QTest::newRow("<local>: localhost") << "<LOCAL>"
                                        << "localhost" << true;
    QTest::newRow("<local>: not a name with dots") << "<local>"
                                                   << "www.example.com" << false;
    QTest::newRow("<local>: not an IPv4 address") << "<local>"
                                                  << "127.0.0.1" << false;
    QTest::newRow("a name") << "example.com"
                            << "EXAMPLE.com" << true;
    QTest::newRow("not a name under it") << "example.com"
                                         << "www.example.com" << false;
    QTest::newRow("a wildcard for the names under it") << "*.example.com"
                                                       << "www.example.com" << true;
    QTest::newRow("the wildcard is not the name itself") << "*.example.com"
                                                         << "example.com" << false;
    QTest::newRow("addresses by a wildcard") << "10.*"
                                             << "10.1.2.3" << true;
    QTest::newRow("not another address") << "10.*"
                                         << "110.1.2.3" << false;
    QTest::newRow("wildcards at both ends") << "*example*"
                                            << "myexample.org" << true;
    QTest::newRow("a dot is a dot") << "a.b"
                                    << "axb" << false;
    QTest::newRow("split by semicolons") << "a.org;localhost"
                                         << "localhost" << true;
    QTest::newRow("split by a semicolon and a blank") << "a.org; b.org"
                                                      << "b.org" << true;
    QTest::newRow("a scheme in front") << "https://example.com"
                                       << "example.com" << true;
    QTest::newRow("none of them") << "a.org;b.org"
                                  << "c.org" << false;
    QTest::newRow("empty") << ""
                           << "intranet" << false;
}

void tst_proxy_rules::windowsBypass()
{
    QFETCH(QString, list);
    QFETCH(QString, host);
    QFETCH(bool, bypassed);
    QCOMPARE(windowsBypassMatches(list, host), bypassed);
}

void tst_proxy_rules::windowsProxyServer_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("proxy");
    QTest::newRow("one for every protocol") << "127.0.0.1:3128"
                                            << "http://127.0.0.1:3128";
    QTest::newRow("https's own") << "http=h1:80;https=h2:443;ftp=h3:21"
                                 << "http://h2:443";
    QTest::newRow("https in capitals") << "HTTPS=h2:3128"
                                       << "http://h2:3128";
    QTest::newRow("http's alone is none for https") << "http=h1:80"
                                                    << "";
    QTest::newRow("one for every protocol among others") << "http=h1:80;h3:8080"
                                                         << "http://h3:8080";
    QTest::newRow("https's own with its scheme") << "https=https://h2:8443"
                                                 << "https://h2:8443";
    QTest::newRow("the first of several") << "a.example:1;b.example:2"
                                          << "http://a.example:1";
    QTest::newRow("the first of several, by blanks") << "a.example:1 b.example:2"
                                                     << "http://a.example:1";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_proxy_rules::windowsProxyServer()
{
    QFETCH(QString, setting);
    QFETCH(QString, proxy);
    QCOMPARE(windowsProxyForHttps(setting), proxy);
}

void tst_proxy_rules::environment_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<std::optional<ProxyChoice>>("choice");
    const auto env = [](const char *proxy) {
        return std::optional(ProxyChoice{QString::fromLatin1(proxy), ProxySource::Environment});
    };
    QTest::newRow("none set") << QStringList{} << std::optional<ProxyChoice>();
    QTest::newRow("https_proxy before HTTPS_PROXY")
        << QStringList{"https_proxy=http://a.example:1", "HTTPS_PROXY=http://b.example:2"}
        << env("http://a.example:1");
    QTest::newRow("HTTPS_PROXY before all_proxy")
        << QStringList{"HTTPS_PROXY=b.example:2", "all_proxy=c.example:3"} << env("http://b.example:2");
    QTest::newRow("an empty https_proxy is none")
        << QStringList{"https_proxy=", "ALL_PROXY=c.example:3"} << env("http://c.example:3");
    QTest::newRow("http_proxy is not for https")
        << QStringList{"http_proxy=d.example:4"} << std::optional<ProxyChoice>();
    QTest::newRow("nor HTTP_PROXY") << QStringList{"HTTP_PROXY=d.example:4"} << std::optional<ProxyChoice>();
    QTest::newRow("credentials dropped")
        << QStringList{"https_proxy=http://someone:secret@a.example:1"} << env("http://a.example:1");
    QTest::newRow("no_proxy names the host")
        << QStringList{"https_proxy=a.example:1", "no_proxy=service.example"} << env("");
    QTest::newRow("NO_PROXY names the host")
        << QStringList{"https_proxy=a.example:1", "NO_PROXY=.example"} << env("");
    QTest::newRow("no_proxy before NO_PROXY")
        << QStringList{"https_proxy=a.example:1", "no_proxy=other.example", "NO_PROXY=service.example"}
        << env("http://a.example:1");
    QTest::newRow("no_proxy alone names the host") << QStringList{"no_proxy=service.example"} << env("");
    QTest::newRow("no_proxy alone of other hosts")
        << QStringList{"no_proxy=other.example"} << std::optional<ProxyChoice>();
}

void tst_proxy_rules::environment()
{
    QFETCH(QStringList, variables);
    QFETCH(std::optional<ProxyChoice>, choice);
    QStringList names;
    for (const QString &variable : variables)
        names << variable.section(u'=', 0, 0).toLower();
    if (names.removeDuplicates() > 0) {
        // Windows' environment knows no case: there https_proxy is HTTPS_PROXY.
        qputenv("zelvar_case_probe", "1");
        const bool caseKept = !qEnvironmentVariableIsSet("ZELVAR_CASE_PROBE");
        qunsetenv("zelvar_case_probe");
        if (!caseKept)
            QSKIP("the environment's names have no case here");
    }
    const test::ProxyEnvironment set(variables);
    const std::optional<ProxyChoice> chosen =
        environmentProxy(QUrl(QStringLiteral("https://service.example:8443/x")));
    QCOMPARE(chosen.has_value(), choice.has_value());
    if (choice) {
        QCOMPARE(chosen->proxy, choice->proxy);
        QCOMPARE(chosen->source, choice->source);
        QCOMPARE(chooseProxy(QUrl(QStringLiteral("https://service.example:8443/x"))), *choice);
    }
}

QTEST_GUILESS_MAIN(tst_proxy_rules)
#include "tst_proxy_rules.moc"
