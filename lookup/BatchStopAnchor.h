// Where a stopped run really stopped: its record, moved on by the lines the result file gained
// after the record was last written. The result file, one whole line per item, is the journal.
#pragma once

#include "lookup/BatchStop.h"

#include <QByteArray>
#include <functional>
#include <optional>

namespace zelvar {

// What the result file says of a record.
struct Journal {
    enum class State {
        Kept,    // the bytes before the anchor are there, and every line after it is the
                 // answer of the next item in order: next moves on by one per line
        Changed, // edited, cut, a mark put in front, or something else written after the anchor
        Gone,    // no result file (or no regular file) at the path
    };
    State state = State::Gone;
    int next = 0; // Kept: the item to go on with, counted from 1; beyond the list when all are done
};

// The record read against its result file. itemAt(i) is the list's item at position i (from
// 0); a line counts for an item when it begins with the item in the result file's charset,
// then "-" or " - ", and ends with CR LF.
Journal readJournal(const BatchStop &stop, const std::function<QString(int)> &itemAt,
                    const QByteArray &charset);

// The bytes of the regular file at path just before anchor: the last kAnchorTailBytes, or all
// of them when there are fewer. None when the file is shorter than anchor or cannot be read.
std::optional<QByteArray> bytesBeforeAnchor(const QString &path, qint64 anchor);

} // namespace zelvar
