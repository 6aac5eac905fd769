// The tinyproxy fixture: a configuration and log of its own, started in the foreground.
#include "support/TinyProxy.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

namespace zelvar::test {

namespace {

// A port nothing listens on just now. tinyproxy takes no port 0, so one is picked for it; a
// port taken in between makes it fail to start, and another is tried.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

TinyProxy::TinyProxy(const std::optional<Credentials> &required)
{
    for (int attempt = 0; attempt < 5 && !m_ok; ++attempt)
        m_ok = start(required);
}

TinyProxy::~TinyProxy()
{
    stop();
}

bool TinyProxy::start(const std::optional<Credentials> &required)
{
    stop();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tinyproxy"));
    if (program.isEmpty() || !m_dir.isValid()) {
        m_error = QStringLiteral("no tinyproxy (Debian's tinyproxy-bin) or no folder for it");
        return false;
    }
    m_port = freePort();
    const QString logPath = m_dir.filePath(QStringLiteral("tinyproxy.log"));
    QFile::remove(logPath);
    QByteArray config = "Port " + QByteArray::number(m_port) +
                        "\nListen 127.0.0.1\nTimeout 30\nMaxClients 50\nAllow 127.0.0.1\n"
                        "LogLevel Info\nLogFile \"" +
                        logPath.toUtf8() + "\"\n";
    if (required)
        config += "BasicAuth " + required->user.toUtf8() + ' ' + required->password.toUtf8() + '\n';
    const QString configPath = m_dir.filePath(QStringLiteral("tinyproxy.conf"));
    QFile configFile(configPath);
    if (!configFile.open(QIODevice::WriteOnly) || configFile.write(config) != config.size()) {
        m_error = QStringLiteral("cannot write ") + configPath;
        return false;
    }
    configFile.close();

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(m_dir.filePath(QStringLiteral("tinyproxy.out")));
    m_process->start(program, {QStringLiteral("-d"), QStringLiteral("-c"), configPath});
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("tinyproxy did not start: ") + m_process->errorString();
        return false;
    }
    // Ready once it says so in its log; it ends at once when the port is taken.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (log().contains("Starting main loop"))
            return true;
        if (m_process->waitForFinished(50))
            break;
    }
    m_error = QStringLiteral("tinyproxy did not come up on port %1: %2")
                  .arg(m_port)
                  .arg(QString::fromUtf8(log().right(500)));
    return false;
}

QString TinyProxy::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString TinyProxy::url() const
{
    return QStringLiteral("http://") + hostAndPort();
}

QByteArray TinyProxy::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("tinyproxy.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList TinyProxy::requests() const
{
    QStringList found;
    static const QByteArray kRequest = "]: Request (file descriptor ";
    for (const QByteArray &line : log().split('\n')) {
        const qsizetype at = line.indexOf(kRequest);
        if (at < 0)
            continue;
        const qsizetype text = line.indexOf("): ", at);
        if (text >= 0)
            found << QString::fromUtf8(line.mid(text + 3)).trimmed();
    }
    return found;
}

bool TinyProxy::connectedTo(const QString &hostAndPort) const
{
    return log().contains("opening connection to " + hostAndPort.toUtf8());
}

void TinyProxy::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

} // namespace zelvar::test
