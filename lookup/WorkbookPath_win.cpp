// A workbook's path for libxlsxwriter on Windows: built with MinGW, it opens its files with
// fopen, which takes the ANSI code page. A path with a character that code page lacks goes by
// its short name, which has none such.
#include "lookup/Workbook.h"

#include <QDir>
#include <QFileInfo>
#include <optional>
#include <string>
#include <windows.h>

namespace zelvar {
namespace {

// The short name of something that exists; none when the system gives none.
std::optional<QString> shortName(const QString &native)
{
    const std::wstring wide = native.toStdWString();
    const DWORD length = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (length == 0)
        return std::nullopt;
    std::wstring name(length, L'\0');
    name.resize(GetShortPathNameW(wide.c_str(), name.data(), length));
    return QString::fromStdWString(name);
}

} // namespace

QByteArray workbookPathBytes(const QString &path)
{
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    const QByteArray ansi = native.toLocal8Bit();
    if (QString::fromLocal8Bit(ansi) == native)
        return ansi;
    // The workbook itself is not there yet: its folder's short name, and its own name.
    const QFileInfo info(native);
    std::optional<QString> shortPath;
    if (info.exists()) {
        shortPath = shortName(native);
    } else if (const std::optional<QString> folder =
                   shortName(QDir::toNativeSeparators(info.absolutePath()))) {
        shortPath = *folder + u'\\' + info.fileName();
    }
    // Without one, opening it fails, and the workbook is reported unwritable.
    return shortPath ? shortPath->toLocal8Bit() : ansi;
}

} // namespace zelvar
