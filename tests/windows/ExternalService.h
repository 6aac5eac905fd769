// Test fixture on Windows: the stand-in that scripts/windows/run-tests.sh started on the Linux
// side, reached on loopback, with its address and CA handed over in the environment.
#pragma once

#include "service/Exchange.h"

#include <QString>
#include <QtGlobal>

namespace zelvar::test {

struct ExternalService {
    // The stand-in with the test CA's certificate, and one whose certificate another CA signed.
    static QString origin() { return qEnvironmentVariable("ZELVAR_TEST_ORIGIN"); }
    static QString untrustedOrigin() { return qEnvironmentVariable("ZELVAR_TEST_UNTRUSTED_ORIGIN"); }
    // One that ends every reply with the connection's close (no Content-Length).
    static QString closeDelimitedOrigin()
    {
        return qEnvironmentVariable("ZELVAR_TEST_CLOSE_DELIMITED_ORIGIN");
    }
    // The same server written as an IP address, which its certificate names too.
    static QString withIpAddress(QString serviceOrigin)
    {
        return serviceOrigin.replace(QStringLiteral("://localhost:"), QStringLiteral("://127.0.0.1:"));
    }
    // The test CA as a Windows path. Schannel checks a server against an explicit CA file.
    static QString caFile() { return qEnvironmentVariable("ZELVAR_TEST_CA_FILE"); }
    static bool configured()
    {
        return !origin().isEmpty() && !untrustedOrigin().isEmpty() && !closeDelimitedOrigin().isEmpty() &&
               !caFile().isEmpty();
    }

    // Points the exchange at the given origin, trusting the test CA, with an empty cookie store.
    static void useForExchange(const QString &serviceOrigin = origin(), long totalTimeoutMs = 15000)
    {
        ExchangeSettings settings;
        settings.serviceOrigin = serviceOrigin;
        settings.extraCaFile = caFile();
        settings.connectTimeoutMs = 5000;
        settings.totalTimeoutMs = totalTimeoutMs;
        setExchangeSettings(settings);
        resetCookieStore();
    }

    static void restoreExchange()
    {
        setExchangeSettings(ExchangeSettings::compiledDefaults());
        resetCookieStore();
    }

    // A real sign-in through PostBody with the demo account; the whole reply.
    static QString signIn(const QString &mobile = QStringLiteral("13800138000"),
                          const QString &password = QStringLiteral("zelvar-demo"))
    {
        return PostBody(serviceUrl(QStringLiteral("/pcbatch/pclogin.php")),
                        QStringLiteral("user=") + FormEncode(mobile) + QStringLiteral("&pass=") +
                            FormEncode(password),
                        QStringLiteral("utf-8"));
    }
};

} // namespace zelvar::test
