// Reading an item file for the import: a stream, line by line, so any size costs little memory.
#pragma once

#include "lookup/BatchHost.h" // kMaxItems

#include <QString>
#include <QStringList>

namespace zelvar {

inline constexpr int kMaxLineCharacters = 4096;        // longer lines are no items
inline constexpr qsizetype kImportReadBytes = 1 << 20; // read at a time

struct ItemFile {
    enum class Status {
        Read,
        Unreadable,      // missing, not a regular file (folder, FIFO, device, socket), read error
        NotText,         // NUL bytes outside a UTF-16 text
        LineTooLong,     // a line of more than kMaxLineCharacters characters
        EncodingUnknown, // valid in none of the sets tried (nor in the one its mark names)
    };
    Status status = Status::Unreadable;
    QStringList items;       // the first kMaxItems lines, blanks removed
    qint64 linesLeftOut = 0; // lines beyond the limit, only counted
    qint64 longLine = 0;     // LineTooLong: the first such line, counted from 1
};

// The whole file is read, also past the lines that are kept, so a file is refused as a whole.
// A byte-order mark names the set (UTF-8, UTF-16 in either order) and is dropped; without one
// the file is read in the system's set, else in UTF-8 or GB18030, whichever it is valid in
// first; valid in none, it is refused. No item ever holds a U+FFFD the file did not.
ItemFile readItemFile(const QString &path);

} // namespace zelvar
