// The export of a result file into an Excel workbook: the whole lines the file holds when the
// export starts, read in the import's character sets, one sheet per kind, every cell text.
#pragma once

#include <QString>
#include <atomic>

namespace zelvar {

// Longer lines are refused (a run writes none near this: a reply is capped at 1 MiB).
inline constexpr qsizetype kMaxResultLineBytes = 4 << 20;

// Shared between the export and the thread that started it.
struct ExportProgress {
    std::atomic<int> permille{0};       // how far the export is, 0 to 1000
    std::atomic<bool> cancelled{false}; // the export ends soon and writes nothing
};

struct ExportOutcome {
    enum class Status {
        Exported,
        Cancelled,
        Unreadable,      // missing, no regular file, a read error
        NotText,         // NUL bytes
        EncodingUnknown, // valid in none of the sets tried (nor in the one its mark names)
        LineTooLong,     // a line of more than kMaxResultLineBytes bytes
        NoResultLine,    // not one line a run writes
        TooManyRows,     // more lines of one sheet than a worksheet holds
        Changed,         // the file was cut or rewritten while it was read
        Unwritable,      // the workbook could not be written
    };
    Status status = Status::Unreadable;
    qint64 rows = 0; // Exported: the rows written, all sheets together
    qint64 line = 0; // LineTooLong: that line, counted from 1
};

// Reads the result file twice (the sheets' sizes and widths first, then their rows) and writes
// the workbook, which replaces whatever was at workbookPath only once it is complete. A last
// line without its line end is still being written: it is left out. Blank lines are skipped.
// Blocks; meant for a thread of its own.
ExportOutcome exportResultFile(const QString &resultPath, const QString &workbookPath,
                               ExportProgress &progress);

} // namespace zelvar
