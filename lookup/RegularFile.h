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

// True when path leads (links followed) to the very file that file has open: false once the
// path names another file or nothing, for example after the file was renamed or removed.
bool pathNamesOpenFile(const QString &path, const QFile &file);

} // namespace zelvar
