// The system's program folders on Windows, as the shell names them: Program Files (64-bit,
// 32-bit) and the per-user Programs folder (%LOCALAPPDATA%\Programs) of per-user installs.
#include "signin/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <windows.h>
// after windows.h, which they need
#include <knownfolders.h>
#include <shlobj.h>

namespace zelvar {
namespace {

// A folder as "C:/Program Files", or empty when this system has none of that kind.
QString knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)))
        folder = QDir::cleanPath(QDir::fromNativeSeparators(QString::fromWCharArray(path)));
    CoTaskMemFree(path);
    return folder;
}

QString comparable(const QString &folder)
{
    QString path = QFileInfo(folder).canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(folder)).absoluteFilePath());
    return path;
}

} // namespace

bool isUnderProgramsFolder(const QString &folder)
{
    const QString path = comparable(folder);
    QStringList roots;
    for (const KNOWNFOLDERID &id :
         {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX64, FOLDERID_ProgramFilesX86})
        roots << knownFolder(id);
    // Where per-user installers put programs; a system that does not name it (Wine) still has
    // the folder they fall back to.
    QString userPrograms = knownFolder(FOLDERID_UserProgramFiles);
    if (userPrograms.isEmpty() && !knownFolder(FOLDERID_LocalAppData).isEmpty())
        userPrograms = knownFolder(FOLDERID_LocalAppData) + QStringLiteral("/Programs");
    roots << userPrograms;
    for (const QString &root : std::as_const(roots)) {
        if (root.isEmpty())
            continue;
        // File names on Windows ignore case: "c:\program files" is the same folder.
        if (path.compare(root, Qt::CaseInsensitive) == 0 || path.startsWith(root + u'/', Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace zelvar
