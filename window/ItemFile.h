// Reading an item file for the import: a stream, line by line, so any size costs little memory.
#pragma once

#include <QString>
#include <QStringList>

namespace zelvar {

inline constexpr int kMaxImportItems = 32767;          // counts and indices of the list are 16-bit
inline constexpr int kMaxLineCharacters = 4096;        // longer lines are no items
inline constexpr qsizetype kImportReadBytes = 1 << 20; // read at a time

struct ItemFile {
    enum class Status {
        Read,
        Unreadable,  // missing, not a regular file (folder, FIFO, device, socket), read error
        NotText,     // NUL bytes outside a UTF-16 text
        LineTooLong, // a line of more than kMaxLineCharacters characters
        NotInCharset, // a line not valid in the file's character set
    };
    Status status = Status::Unreadable;
    QStringList items;       // the first kMaxImportItems lines, blanks removed
    qint64 linesLeftOut = 0; // lines beyond the limit, only counted
    qint64 longLine = 0;     // LineTooLong: the first such line, counted from 1
    qint64 invalidLine = 0;  // NotInCharset: the first such line, counted from 1
};

// The whole file is read, also past the lines that are kept, so a file is refused as a whole.
// Text is in the system's character set (service/TextEncoding.h), and a line that is not
// valid in it refuses the file; a UTF-8 byte-order mark means UTF-8 and is
// dropped; a UTF-16 byte-order mark (either order) means UTF-16.
ItemFile readItemFile(const QString &path);

} // namespace zelvar
