// The diagnostic log for support: what the program did, one line per event, in a file of the
// user's state folder. Never a password, a request body or a cookie.
#pragma once

#include <QLoggingCategory>
#include <QString>

namespace zelvar {

// The program's own categories. Their info lines reach the file once the log is started.
Q_DECLARE_LOGGING_CATEGORY(exchangeLog) // "zelvar.exchange": every HTTP exchange
Q_DECLARE_LOGGING_CATEGORY(batchLog)    // "zelvar.batch": a batch run's start and end
Q_DECLARE_LOGGING_CATEGORY(importLog)   // "zelvar.import": an item file read
Q_DECLARE_LOGGING_CATEGORY(exportLog)   // "zelvar.export": a result file exported to a workbook
Q_DECLARE_LOGGING_CATEGORY(signInLog)   // "zelvar.signin": a sign-in and its outcome
Q_DECLARE_LOGGING_CATEGORY(startLog)    // "zelvar.start": a second start of the program

// The log file grows to this size, then becomes zelvar.log.1 (replacing an older one); when it
// cannot, it starts again empty. Each line starts with the local time and its UTC offset.
inline constexpr qint64 kMaxDiagnosticLogBytes = 1024 * 1024;

// The per-user state folder: $XDG_STATE_HOME/Zelvar (~/.local/state/Zelvar), on Windows
// %LOCALAPPDATA%\Zelvar.
QString diagnosticLogFolder();

// Writes the program's categories to folder/zelvar.log from now on; other categories go on as
// before. False when the file cannot be opened or is no regular file of its own (a link, a
// FIFO, a folder): the program runs on without a log.
bool startDiagnosticLog(const QString &folder = diagnosticLogFolder());
// Back to Qt's own output; the file is closed.
void stopDiagnosticLog();

} // namespace zelvar
