// The diagnostic log: a message handler that appends the program's own categories to a file.
#include "service/DiagnosticLog.h"

#include "service/TextEncoding.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace zelvar {

// Info lines are off until the log starts, so tests and runs without a log print nothing.
Q_LOGGING_CATEGORY(exchangeLog, "zelvar.exchange", QtWarningMsg)
Q_LOGGING_CATEGORY(batchLog, "zelvar.batch", QtWarningMsg)
Q_LOGGING_CATEGORY(importLog, "zelvar.import", QtWarningMsg)
Q_LOGGING_CATEGORY(exportLog, "zelvar.export", QtWarningMsg)
Q_LOGGING_CATEGORY(signInLog, "zelvar.signin", QtWarningMsg)

namespace {

// Exchanges may log from other threads than the window's.
struct LogFile {
    QMutex mutex;
    QFile file;
    qint64 size = 0;    // of the file, kept here rather than asked for every line
    QByteArray charset; // the user's, as for the program's other text files
    QString path;
    QtMessageHandler previous = nullptr;
    bool started = false;
};

LogFile &logFile()
{
    static LogFile log;
    return log;
}

bool ownCategory(const char *category)
{
    return category && qstrncmp(category, "zelvar.", 7) == 0;
}

// Called with the mutex held. The full file becomes zelvar.log.1; one older file is kept.
void rotateIfFull(LogFile &log, qint64 adding)
{
    if (log.size + adding <= kMaxDiagnosticLogBytes)
        return;
    log.file.close();
    const QString older = log.path + QStringLiteral(".1");
    QFile::remove(older);
    QFile::rename(log.path, older);
    log.file.open(QIODevice::WriteOnly | QIODevice::Append);
    log.size = log.file.size(); // the same file again when it could not be renamed
}

void writeLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogFile &log = logFile();
    if (!ownCategory(context.category)) {
        if (log.previous)
            log.previous(type, context, message);
        return;
    }
    QString text = message;
    text.replace(u'\r', u' ').replace(u'\n', u' '); // one event, one line
    // In UTC, which needs no time zone lookup on a batch's path and reads the same anywhere.
    const QString line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + u' '
                         + QLatin1String(context.category) + u' ' + text + u'\n';
    QMutexLocker lock(&log.mutex);
    if (!log.file.isOpen())
        return;
    const QByteArray bytes = encodeText(line, log.charset);
    rotateIfFull(log, bytes.size());
    const qint64 written = log.file.write(bytes);
    if (written > 0)
        log.size += written;
    log.file.flush(); // a crash keeps what was logged before it
}

} // namespace

bool startDiagnosticLog(const QString &folder)
{
    LogFile &log = logFile();
    {
        QMutexLocker lock(&log.mutex);
        log.file.close();
        if (!QDir().mkpath(folder))
            return false;
        log.path = QDir(folder).filePath(QStringLiteral("zelvar.log"));
        log.file.setFileName(log.path);
        if (!log.file.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        log.size = log.file.size();
        log.charset = systemCharset();
    }
    if (!log.started) {
        log.previous = qInstallMessageHandler(writeLine);
        log.started = true;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("zelvar.*.info=true"));
    return true;
}

void stopDiagnosticLog()
{
    LogFile &log = logFile();
    if (log.started) {
        qInstallMessageHandler(log.previous);
        log.started = false;
    }
    QLoggingCategory::setFilterRules(QString());
    QMutexLocker lock(&log.mutex);
    log.file.close();
}

} // namespace zelvar
