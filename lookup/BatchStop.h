// Where a stopped batch run stopped: one small record per result file in the user's data folder.
#pragma once

#include "lookup/LookupKind.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace zelvar {

// A digest of texts taken in order, one step per text: each step hashes the digest so far with
// the text's length and its UTF-8 bytes, so ("ab", "c") and ("a", "bc") never meet, and the
// digest after the first n items of a list can be compared with the one of a run that sent n.
class ItemDigest {
public:
    ItemDigest();
    void add(const QString &item);
    QByteArray hex() const;

private:
    QByteArray m_state;
};

// What a run leaves behind. Never the items themselves: only digests of them.
struct BatchStop {
    QString resultPath; // absolute
    LookupKind kind = LookupKind::card;
    int itemCount = 0;     // as the run took it at its start
    QByteArray listDigest; // of those items, as the list held them at the start
    QByteArray doneDigest; // of the items the run got answers for, before next
    int next = 1;          // the item to go on with, counted from 1
    // The result file's size where the journal starts: right after the line of the item
    // before next (at a run's start, its size then). Each whole line beyond it in the file is
    // one more item answered after the record was written.
    qint64 anchor = 0;
    // The bytes of the result file just before the anchor (the last kAnchorTailBytes, or all of
    // them in a smaller file): the anchor is trusted only while these bytes are still there, so
    // an edit, a mark put in front or a cut is told apart from lines the run wrote.
    QByteArray tailDigest; // anchorTailDigest of them
};

inline constexpr qint64 kAnchorTailBytes = 256;
// The digest a record keeps of the bytes before its anchor.
QByteArray anchorTailDigest(QByteArrayView bytes);

// The records, one file per result file path.
class BatchStops {
public:
    BatchStops(); // the user's data folder (AppDataLocation)
    explicit BatchStops(const QString &folder);

    QString folder() const { return m_folder; }
    QString recordPath(const QString &resultPath) const; // the record's file for that path

    // The record as it was last saved. None when there is none, or it cannot be read whole,
    // or it is no small regular file (a FIFO, a device, a folder: left alone, never followed).
    // A record an earlier version of the program wrote is converted once and saved anew: one
    // that kept no anchor (it was saved after every item) takes the result file's size now.
    std::optional<BatchStop> read(const QString &resultPath) const;
    // The file of the lock that one run over the result file holds, beside its record.
    QString lockPath(const QString &resultPath) const;
    // Replaces the record whole or not at all; refuses when something other than a regular
    // file stands in its place.
    bool save(const BatchStop &stop) const;
    void forget(const QString &resultPath) const;
    // Removes the records whose result file no longer exists; returns how many.
    int dropStale() const;

private:
    QString m_folder;
};

} // namespace zelvar
