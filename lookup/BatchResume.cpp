// The go-on question and the record of a run under way.
#include "lookup/BatchResume.h"

#include "lookup/BatchHost.h"
#include "lookup/BatchStopAnchor.h"
#include "service/TextEncoding.h"

#include <QFileInfo>

namespace zelvar {
namespace {

struct ListDigests {
    QByteArray list;   // of the first count items
    ItemDigest prefix; // of the first prefixLength of them
};

ListDigests digestList(const BatchHost &host, int count, int prefixLength)
{
    ItemDigest digest;
    ItemDigest prefix;
    for (int i = 0; i < count; ++i) {
        if (i == prefixLength)
            prefix = digest;
        digest.add(host.item(i));
    }
    if (prefixLength >= count)
        prefix = digest;
    return {digest.hex(), prefix};
}

} // namespace

QString goOnQuestion(int k)
{
    const QString n = QString::number(k);
    return QStringLiteral("上次批量查询在第") + n + QStringLiteral("个停止，是否从第") + n +
           QStringLiteral("个继续？");
}

QString changedFileQuestion(int k, const QString &path)
{
    return QStringLiteral("上次批量查询在第") + QString::number(k) +
           QStringLiteral("个停止，但此后结果文件已被改动，无法确定从哪一个继续：") + path +
           QStringLiteral("\n是否从第1个开始查询？选“否”则不开始查询。");
}

std::optional<int> startPosition(LookupKind kind, BatchHost &host, int count)
{
    const std::optional<BatchStop> stop = BatchStops().read(host.resultPath());
    if (!stop || stop->kind != kind || stop->itemCount != count)
        return 0;
    // The same items in the same order now, and the ones answered then were these too (an
    // import during that run may have changed the list under it).
    const ListDigests now = digestList(host, count, stop->next - 1);
    if (now.list != stop->listDigest || now.prefix.hex() != stop->doneDigest)
        return 0;
    // The lines written after the record was saved count too; no result file, no question.
    const Journal journal = readJournal(
        *stop, [&host](int i) { return host.item(i); }, systemCharset());
    switch (journal.state) {
    case Journal::State::Gone:
        return 0;
    case Journal::State::Changed:
        // Never a guess: a skipped item is one never looked up, a repeated one is paid twice.
        if (host.ask(changedFileQuestion(stop->next, host.resultPath())) == Answer::Yes)
            return 0;
        return std::nullopt;
    case Journal::State::Kept:
        break;
    }
    if (journal.next <= 1 || journal.next > count)
        return 0;
    switch (host.ask(goOnQuestion(journal.next))) {
    case Answer::Yes:
        return journal.next - 1;
    case Answer::No:
        return 0;
    case Answer::Cancelled:
        break;
    }
    return std::nullopt;
}

BatchStopKeeper::BatchStopKeeper(LookupKind kind, const BatchHost &host, int count, int start)
{
    const ListDigests digests = digestList(host, count, start);
    m_stop.resultPath = QFileInfo(host.resultPath()).absoluteFilePath();
    m_stop.kind = kind;
    m_stop.itemCount = count;
    m_stop.listDigest = digests.list;
    m_stop.next = start + 1;
    m_done = digests.prefix;
    m_stop.doneDigest = m_done.hex();
    const QFileInfo result(m_stop.resultPath);
    m_stop.anchor = result.isFile() ? result.size() : 0;
    m_tail = bytesBeforeAnchor(m_stop.resultPath, m_stop.anchor).value_or(QByteArray());
    // Written before the first request, so that a run which cannot write its first line
    // still says where it stopped.
    save();
}

BatchStopKeeper::~BatchStopKeeper()
{
    // Every way out of a run before the end of its list passes here: a stop, a failure, a
    // close of the window.
    if (m_keeping && m_unsaved)
        save();
}

void BatchStopKeeper::save()
{
    // A record that cannot be written costs the user nothing more: the lines in the result
    // file still move the old record on to the right item.
    m_stop.tailDigest = anchorTailDigest(m_tail);
    m_stops.save(m_stop);
    m_unsaved = false;
    m_sinceSave.start();
}

void BatchStopKeeper::sending(const QString &path)
{
    if (m_keeping && QFileInfo(path).absoluteFilePath() != m_stop.resultPath) {
        m_stops.forget(m_stop.resultPath);
        m_keeping = false;
    }
}

void BatchStopKeeper::written(int index, const QString &item, bool askAgain, qint64 fileSize,
                              QByteArrayView bytes)
{
    if (!m_keeping)
        return;
    if (bytes.size() >= kAnchorTailBytes) {
        m_tail = bytes.last(kAnchorTailBytes).toByteArray();
    } else {
        m_tail += bytes;
        if (m_tail.size() > kAnchorTailBytes)
            m_tail.remove(0, m_tail.size() - kAnchorTailBytes);
    }
    if (!askAgain)
        m_done.add(item);
    m_stop.doneDigest = m_done.hex();
    m_stop.next = askAgain ? index + 1 : index + 2;
    // The journal starts after this line; after a stop the item asked again is not in it.
    m_stop.anchor = fileSize;
    if (m_stop.next > m_stop.itemCount) { // every item answered: nothing left to go on with
        m_stops.forget(m_stop.resultPath);
        m_keeping = false;
        return;
    }
    m_unsaved = true;
    // The result line is the journal, so the record need not follow every item: about once
    // a second, and at once when the run stops at this item.
    if (askAgain || m_sinceSave.hasExpired(kSaveIntervalMs))
        save();
}

void BatchStopKeeper::saveNow()
{
    if (m_keeping && m_unsaved)
        save();
}

void BatchStopKeeper::reachedEnd()
{
    if (m_keeping)
        m_stops.forget(m_stop.resultPath);
    m_keeping = false;
}

} // namespace zelvar
