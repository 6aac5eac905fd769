// Regular-file checks on Windows: judged by the handle that was opened (GetFileType, and no
// folder or device attributes), so nothing can be swapped in between check and use. Named
// pipes and devices are refused before they are opened. Paths over MAX_PATH are opened in the
// "\\?\" form.
#include "lookup/RegularFile.h"

#include "service/LongPath_win.h"

#include <QFileInfo>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace zelvar {
namespace {

// "\\.\pipe\x", "\\.\COM1", "NUL" and the like are no files; QFileInfo does not open them.
bool namesRegularOrNothing(const QString &path)
{
    const QFileInfo info(path);
    return !info.exists() || info.isFile();
}

bool isRegular(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

FileIdentity identity(const BY_HANDLE_FILE_INFORMATION &info)
{
    return FileIdentity{quint64(info.dwVolumeSerialNumber),
                        (quint64(info.nFileIndexHigh) << 32) | quint64(info.nFileIndexLow)};
}

HANDLE openHandle(const QString &path, DWORD access, DWORD disposition)
{
    const std::wstring name = longPathName(path).toStdWString();
    return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

std::optional<QByteArray> readSmallRegularFile(const QString &path, qint64 maxBytes)
{
    if (!namesRegularOrNothing(path))
        return std::nullopt;
    HANDLE handle = openHandle(path, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    LARGE_INTEGER size{};
    if (!isRegular(handle) || !GetFileSizeEx(handle, &size) || size.QuadPart > maxBytes) {
        CloseHandle(handle);
        return std::nullopt;
    }
    // One byte more than allowed tells a file that grew since its size was read.
    QByteArray bytes(qsizetype(maxBytes) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        DWORD n = 0;
        if (!ReadFile(handle, bytes.data() + got, DWORD(bytes.size() - got), &n, nullptr)) {
            CloseHandle(handle);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += qsizetype(n);
    }
    CloseHandle(handle);
    if (got > maxBytes)
        return std::nullopt;
    bytes.truncate(got);
    return bytes;
}

bool openRegularFileForAppend(QFile &file, const QString &path)
{
    if (!namesRegularOrNothing(path))
        return false;
    HANDLE handle = openHandle(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, OPEN_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    if (!isRegular(handle)) {
        CloseHandle(handle);
        return false;
    }
    const int fd = _open_osfhandle(intptr_t(handle), _O_APPEND | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return false;
    }
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return false;
    }
    return true;
}

std::optional<FileIdentity> openFileIdentity(const QFile &file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (file.handle() < 0 || !GetFileInformationByHandle(HANDLE(_get_osfhandle(file.handle())), &info))
        return std::nullopt;
    return identity(info);
}

std::optional<FileIdentity> pathFileIdentity(const QString &path)
{
    if (!namesRegularOrNothing(path)) // a pipe is not even opened to be asked
        return std::nullopt;
    HANDLE named = openHandle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING);
    if (named == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool told = GetFileInformationByHandle(named, &info);
    CloseHandle(named);
    if (!told)
        return std::nullopt;
    return identity(info);
}

} // namespace zelvar
