// Whether a folder is one of the system's program folders, where no user's file belongs.
#pragma once

#include <QString>

namespace zelvar {

// True for a folder of the installed programs and everything under it, whoever may write
// there: /usr, /opt and the like on Unix; on Windows the Program Files folders and the per-user
// Programs folder that installers put programs into.
bool isUnderProgramsFolder(const QString &folder);

} // namespace zelvar
