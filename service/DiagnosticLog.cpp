// The diagnostic log: a message handler that appends the program's own categories to a file.
#include "service/DiagnosticLog.h"

#include "service/OwnFile.h"
#include "service/TextEncoding.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <cstdlib>
#include <limits>

namespace zelvar {

// Info lines are off until the log starts, so tests and runs without a log print nothing.
Q_LOGGING_CATEGORY(exchangeLog, "zelvar.exchange", QtWarningMsg)
Q_LOGGING_CATEGORY(batchLog, "zelvar.batch", QtWarningMsg)
Q_LOGGING_CATEGORY(importLog, "zelvar.import", QtWarningMsg)
Q_LOGGING_CATEGORY(exportLog, "zelvar.export", QtWarningMsg)
Q_LOGGING_CATEGORY(signInLog, "zelvar.signin", QtWarningMsg)
Q_LOGGING_CATEGORY(startLog, "zelvar.start", QtWarningMsg)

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

// The local time with its offset from UTC, "2027-01-03T08:09:58.123+08:00": what the user's
// clock said, and still one moment anywhere it is read.
// Called with the log's mutex held. The offset is looked up again for every minute of UTC and
// whenever TZ changes (the system's time zone file is read for every local time Qt makes, two
// calls a line): offsets change only at whole minutes.
QString timeStamp()
{
    static qint64 minuteOfOffset = std::numeric_limits<qint64>::min();
    static QByteArray zoneOfOffset;
    static int offset = 0;
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    const qint64 minute = utc.toSecsSinceEpoch() / 60;
    const QByteArray zone = qgetenv("TZ");
    if (minute != minuteOfOffset || zone != zoneOfOffset) {
        offset = utc.toLocalTime().offsetFromUtc();
        minuteOfOffset = minute;
        zoneOfOffset = zone;
    }
    const int minutes = std::abs(offset) / 60;
    QString text = utc.toOffsetFromUtc(offset).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    text += offset < 0 ? u'-' : u'+';
    text += QStringLiteral("%1:%2")
                .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return text;
}

// The line as it goes into the file: time, category, what happened, one line end.
QByteArray logLine(const LogFile &log, QLatin1StringView category, const QString &message)
{
    QString text = message;
    text.replace(u'\r', u' ').replace(u'\n', u' '); // one event, one line
    return encodeText(timeStamp() + u' ' + category + u' ' + text + u'\n', log.charset);
}

// Called with the mutex held. The full file becomes zelvar.log.1; one older file is kept. When
// it cannot be renamed (something that is no file of ours stands at zelvar.log.1), the file
// starts again empty, with a line that says why, so that it never grows past its limit.
void rotateIfFull(LogFile &log, qint64 adding)
{
    if (log.size + adding <= kMaxDiagnosticLogBytes)
        return;
    log.file.close();
    const QString older = log.path + QStringLiteral(".1");
    QFile::remove(older);
    const bool rotated = QFile::rename(log.path, older);
    // Opened anew as at the start: whatever took the name meanwhile is not followed.
    if (!openOwnFileForAppend(log.file, log.path)) {
        log.size = 0;
        return; // no log from here on
    }
    if (!rotated) {
        log.file.resize(0);
        log.file.write(logLine(log, QLatin1StringView("zelvar.log"),
                               older + QStringLiteral(" cannot be replaced: the log starts again here")));
    }
    log.size = log.file.size();
}

void writeLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogFile &log = logFile();
    if (!ownCategory(context.category)) {
        if (log.previous)
            log.previous(type, context, message);
        return;
    }
    QMutexLocker lock(&log.mutex);
    if (!log.file.isOpen())
        return;
    const QByteArray bytes = logLine(log, QLatin1StringView(context.category), message);
    rotateIfFull(log, bytes.size());
    // The file is unbuffered: a crash keeps what was logged before it.
    const qint64 written = log.file.write(bytes);
    if (written > 0)
        log.size += written;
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
        // A regular file of its own or no log: never through a link, never waiting on a FIFO.
        if (!openOwnFileForAppend(log.file, log.path))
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
