// Opening the user's files only when they are regular files: a FIFO would block for good, a
// device may never end, a folder is no file. Links are followed.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>

namespace zelvar {

// The whole content of a regular file of at most maxBytes bytes, opened without blocking; no
// value for anything else (missing, too large, a FIFO, a device, a folder, a read error).
std::optional<QByteArray> readSmallRegularFile(const QString &path, qint64 maxBytes);

// Opens a regular file, or creates it, for appending unbuffered; false, with nothing opened or
// waited for, when the path names anything else or cannot be opened.
bool openRegularFileForAppend(QFile &file, const QString &path);

// What tells one file from another while it exists: its device and inode number (on Windows its
// volume serial number and file index).
struct FileIdentity {
    quint64 volume = 0;
    quint64 index = 0;
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// The identity of the file that file has open; none when it is not open or cannot be told.
std::optional<FileIdentity> openFileIdentity(const QFile &file);

// The identity of the file that path leads to (links followed); none when it leads to nothing or
// cannot be told. A path still leads to an open file while it gives that file's identity: once
// the file was renamed, removed or replaced, it gives another or none.
std::optional<FileIdentity> pathFileIdentity(const QString &path);

} // namespace zelvar
