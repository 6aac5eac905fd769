// Windows only: a path as the system's file calls take it at any length.
#pragma once

#include <QString>

namespace zelvar {

// A path of MAX_PATH (260) characters or more in its absolute form becomes "\\?\C:\..." or
// "\\?\UNC\server\share\...", cleaned of "." and ".." and with backslashes only: without the
// prefix, CreateFileW refuses such a path unless the system has long paths turned on. A
// shorter path stays as it is, so devices and reserved names keep their usual meaning; one
// already in the "\\?\" or "\\.\" form too.
QString longPathName(const QString &path);

} // namespace zelvar
