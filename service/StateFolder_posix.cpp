// The per-user state folder on Unix: $XDG_STATE_HOME, else ~/.local/state.
#include "service/DiagnosticLog.h"

#include <QDir>
#include <QFileInfo>

namespace zelvar {

QString diagnosticLogFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QFileInfo(state).isAbsolute()) // the rule for every XDG folder
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Zelvar");
}

} // namespace zelvar
