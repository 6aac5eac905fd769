// The system's program folders on Unix: where packages install (/usr, /opt, ...).
#include "signin/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>

namespace zelvar {
namespace {

// Resolves a folder to one absolute path, then tests it against a fixed list of root folders.
constexpr QLatin1StringView kSystemRoots[] = {QLatin1StringView("/usr"),   QLatin1StringView("/bin"),
                                              QLatin1StringView("/sbin"),  QLatin1StringView("/lib"),
                                              QLatin1StringView("/lib64"), QLatin1StringView("/opt"),
                                              QLatin1StringView("/snap"),  QLatin1StringView("/etc")};

} // namespace

bool isUnderProgramsFolder(const QString &folder)
{
    QString path = QFileInfo(folder).canonicalFilePath();
    // The canonical path, with links followed, is empty for a folder that does not exist; its
    // absolute path with "." and ".." removed is compared instead.
    if (path.isEmpty())
        path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    for (const QLatin1StringView root : kSystemRoots) {
        // The added slash keeps whole names apart: "/opt/tool" matches "/opt", "/optional" does
        // not.
        if (path == root || path.startsWith(root + u'/'))
            return true;
    }
    return false;
}

} // namespace zelvar
