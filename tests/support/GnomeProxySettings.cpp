// GNOME's proxy settings on a private session bus: dbus-daemon, dconf-service activated by it,
// gsettings to write them.
#include "support/GnomeProxySettings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>

namespace zelvar::test {

GnomeProxySettings::GnomeProxySettings()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no folder for the settings");
        return;
    }
    const QString config = m_dir.filePath(QStringLiteral("config"));
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    if (!QDir().mkpath(config) || !QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        m_error = QStringLiteral("cannot make the settings' folders");
        return;
    }
    // dconf keeps the settings under the configuration folder, and its service, started by the
    // bus, finds them there through the bus's own environment: both are set before it starts.
    setEnvironment("XDG_CONFIG_HOME", config.toLocal8Bit());
    setEnvironment("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    setEnvironment("GSETTINGS_BACKEND", "dconf");
    // libproxy 0.5 reads GNOME's settings on XDG_CURRENT_DESKTOP=GNOME, 0.4 on DESKTOP_SESSION.
    setEnvironment("XDG_CURRENT_DESKTOP", "GNOME");
    setEnvironment("DESKTOP_SESSION", "gnome");

    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()) {
        m_error = QStringLiteral("no dbus-daemon or gsettings");
        return;
    }
    m_bus = std::make_unique<QProcess>();
    m_bus->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The bus ends with this process, not before it: GLib's session bus connection (libproxy 0.5
    // reads GNOME's settings in this process) ends its process when the bus goes away.
    m_bus->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_bus->start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!m_bus->waitForStarted(5000)) {
        m_error = QStringLiteral("dbus-daemon did not start");
        return;
    }
    QByteArray address;
    while (!address.endsWith('\n') && m_bus->waitForReadyRead(5000))
        address += m_bus->readAllStandardOutput();
    address = address.trimmed();
    if (address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon gave no address");
        return;
    }
    setEnvironment("DBUS_SESSION_BUS_ADDRESS", address);
    m_ok = true;
}

GnomeProxySettings::~GnomeProxySettings()
{
    // Left running, and its QProcess kept with it (whose end would stop it): the bus ends when
    // this process does, and dconf-service with the bus.
    static QList<QProcess *> *const running = new QList<QProcess *>;
    running->append(m_bus.release());
    for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
}

void GnomeProxySettings::setEnvironment(const char *name, const QByteArray &value)
{
    m_saved.append(
        {QByteArray(name), qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
    qputenv(name, value);
}

bool GnomeProxySettings::set(const QString &schema, const QString &key, const QString &value)
{
    QProcess gsettings;
    gsettings.setProcessChannelMode(QProcess::MergedChannels);
    gsettings.start(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, value});
    if (!gsettings.waitForFinished(10000) || gsettings.exitStatus() != QProcess::NormalExit ||
        gsettings.exitCode() != 0) {
        m_error = QStringLiteral("gsettings set %1 %2 %3: %4")
                      .arg(schema, key, value, QString::fromLocal8Bit(gsettings.readAll()));
        return false;
    }
    return true;
}

bool GnomeProxySettings::useNone()
{
    return set(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode"), QStringLiteral("'none'"));
}

bool GnomeProxySettings::useManual(const QString &host, quint16 port, const QString &ignoreHosts)
{
    const QString https = QStringLiteral("org.gnome.system.proxy.https");
    return set(https, QStringLiteral("host"), u'\'' + host + u'\'') &&
           set(https, QStringLiteral("port"), QString::number(port)) &&
           set(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("ignore-hosts"), ignoreHosts) &&
           set(QStringLiteral("org.gnome.system.proxy.http"), QStringLiteral("use-authentication"),
               QStringLiteral("false")) &&
           set(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode"), QStringLiteral("'manual'"));
}

bool GnomeProxySettings::useAuthentication(const QString &user, const QString &password)
{
    const QString http = QStringLiteral("org.gnome.system.proxy.http");
    return set(http, QStringLiteral("authentication-user"), u'\'' + user + u'\'') &&
           set(http, QStringLiteral("authentication-password"), u'\'' + password + u'\'') &&
           set(http, QStringLiteral("use-authentication"), QStringLiteral("true"));
}

} // namespace zelvar::test
