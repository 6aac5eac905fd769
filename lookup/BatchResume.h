// Going on where the last run over the same list into the same file stopped: the question at
// the start, and the record kept up to date while a run goes on.
#pragma once

#include "lookup/BatchStop.h"

#include <QElapsedTimer>
#include <optional>

namespace zelvar {

class BatchHost;

// The position (from 0) a run of kind over the first count items should start at: where the
// last such run stopped when the user chooses to go on from there, else 0. None when the user
// wants no run at all: the question closed with Esc, or a result file changed since the stop
// that the user does not want to start anew.
std::optional<int> startPosition(LookupKind kind, BatchHost &host, int count);

// "上次批量查询在第k个停止，是否从第k个继续？"
QString goOnQuestion(int k);
// The question when the result file changed since the run stopped at item k: from item 1, or
// no run.
QString changedFileQuestion(int k, const QString &path);

// The record of one run: written when it starts, about once a second while it goes on, at
// once when it stops at an item to be asked again, when it ends early in any other way, and
// forgotten when the run reaches the end of its list.
class BatchStopKeeper {
public:
    BatchStopKeeper(LookupKind kind, const BatchHost &host, int count, int start);
    ~BatchStopKeeper();
    BatchStopKeeper(const BatchStopKeeper &) = delete;
    BatchStopKeeper &operator=(const BatchStopKeeper &) = delete;

    // The path in Text4 changed during the run (the run compares the text, and calls this only
    // then): a result file other than the run's own means the record no longer tells where
    // this list stopped in it.
    void sending(const QString &path);
    // The item's line, `bytes` as written, is in the file, which has fileSize bytes now;
    // askAgain when its reply stopped the run, so that the next run begins with it again.
    void written(int index, const QString &item, bool askAgain, qint64 fileSize, QByteArrayView bytes);
    void reachedEnd();
    // Saves now what is not saved yet: for a program that is ending without unwinding.
    void saveNow();

private:
    static constexpr qint64 kSaveIntervalMs = 1000;
    void save();

    BatchStops m_stops;
    BatchStop m_stop;
    ItemDigest m_done;
    QByteArray m_tail; // the file's last bytes before the anchor, as the run wrote them
    QElapsedTimer m_sinceSave;
    bool m_keeping = true;
    bool m_unsaved = false;
};

} // namespace zelvar
