// Paths over MAX_PATH in the form that Windows' file calls take without the system's long-path
// setting.
#include "service/LongPath_win.h"

#include <QDir>
#include <QFileInfo>

namespace zelvar {
namespace {

constexpr qsizetype kMaxPath = 260;

bool isDevicePath(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    return native.startsWith(QLatin1StringView("\\\\?\\")) || native.startsWith(QLatin1StringView("\\\\.\\"));
}

} // namespace

QString longPathName(const QString &path)
{
    if (path.isEmpty() || isDevicePath(path))
        return path;
    const QString absolute = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (absolute.size() < kMaxPath)
        return path;
    if (absolute.startsWith(QLatin1StringView("\\\\"))) // \\server\share\...
        return QStringLiteral("\\\\?\\UNC\\") + absolute.mid(2);
    return QStringLiteral("\\\\?\\") + absolute;
}

} // namespace zelvar
