// The per-user state folder on Windows: %LOCALAPPDATA%.
#include "service/DiagnosticLog.h"

#include <QStandardPaths>

namespace zelvar {

QString diagnosticLogFolder()
{
    // GenericDataLocation is %LOCALAPPDATA% on Windows.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zelvar");
}

} // namespace zelvar
