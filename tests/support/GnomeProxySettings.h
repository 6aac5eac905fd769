// Test fixture: GNOME's proxy settings as its settings panel keeps them (GSettings in dconf,
// written with gsettings), on a session bus and in folders of the test's own, with this process
// told it runs on GNOME, so that libproxy reads them here. The user's own settings are neither
// read nor touched.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace zelvar::test {

class GnomeProxySettings {
public:
    // Starts the bus and points this process's environment at it; check ok().
    GnomeProxySettings();
    // Gives the environment back as it was; the bus ends with the process.
    ~GnomeProxySettings();

    GnomeProxySettings(const GnomeProxySettings &) = delete;
    GnomeProxySettings &operator=(const GnomeProxySettings &) = delete;

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }

    // gsettings set SCHEMA KEY VALUE (a GVariant text: 'manual', 3128, ['localhost'], true).
    bool set(const QString &schema, const QString &key, const QString &value);
    // "No proxy", or one fixed proxy for https with its ignore list (a GVariant text).
    bool useNone();
    bool useManual(const QString &host, quint16 port, const QString &ignoreHosts = QStringLiteral("@as []"));
    // The proxy's user and password as GNOME keeps them (libproxy puts them into its answer).
    bool useAuthentication(const QString &user, const QString &password);

private:
    void setEnvironment(const char *name, const QByteArray &value);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_bus;
    QList<QPair<QByteArray, std::optional<QByteArray>>> m_saved; // the environment as it was
    bool m_ok = false;
    QString m_error;
};

} // namespace zelvar::test
