// Where a stopped run really stopped: its record, moved on by the lines the result file gained
// after the record was last written. The result file, one whole line per item, is the journal.
#pragma once

#include "lookup/BatchStop.h"

namespace zelvar {

// The item a run stopped at according to its record and its result file: the record's next
// moved on by one for every CR LF line end in the file beyond the record's anchor. None when
// the result file is gone or no regular file, or is smaller than the anchor (its tail was lost,
// or it was replaced). It may lie beyond the list: every item was answered.
std::optional<int> nextAfterJournal(const BatchStop &stop);

// The CR LF line ends in the regular file at path from byte `from` on; none when it cannot be
// read there.
std::optional<qint64> lineEndsAfter(const QString &path, qint64 from);

} // namespace zelvar
