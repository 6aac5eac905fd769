// Test fixture: the proxy variables of one case, every other one unset, as they were afterwards;
// the exchange chooses its proxy anew on both sides of it.
#pragma once

#include "service/Exchange.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QtGlobal>

namespace zelvar::test {

class ProxyEnvironment {
public:
    // Assignments written "name=value".
    explicit ProxyEnvironment(const QStringList &assignments = {})
    {
        for (const char *name : kNames) {
            if (qEnvironmentVariableIsSet(name))
                m_saved.append({name, qgetenv(name)});
            qunsetenv(name);
        }
        for (const QString &assignment : assignments) {
            const qsizetype equals = assignment.indexOf(u'=');
            qputenv(assignment.left(equals).toLatin1().constData(), assignment.mid(equals + 1).toUtf8());
        }
        resetProxyChoice();
    }
    ~ProxyEnvironment()
    {
        for (const char *name : kNames)
            qunsetenv(name);
        for (const auto &[name, value] : m_saved)
            qputenv(name, value);
        resetProxyChoice();
    }
    ProxyEnvironment(const ProxyEnvironment &) = delete;
    ProxyEnvironment &operator=(const ProxyEnvironment &) = delete;

private:
    static constexpr const char *kNames[] = {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                             "all_proxy",  "ALL_PROXY",   "no_proxy",   "NO_PROXY"};
    QList<QPair<const char *, QByteArray>> m_saved;
};

} // namespace zelvar::test
