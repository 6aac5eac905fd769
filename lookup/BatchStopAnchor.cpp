// The record read against the result file: the bytes before its anchor, the lines after it.
#include "lookup/BatchStopAnchor.h"

#include "service/TextEncoding.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace zelvar {
namespace {

// The file after the anchor, line by line: each line's start (what is needed to tell its item)
// and whether it ended with CR LF. A file of any size costs one chunk of memory.
class LineStarts {
public:
    explicit LineStarts(QFile &file) : m_file(file), m_chunk(kChunk) {}

    // The next line's first bytes, up to `want` of them; none at the end of the file. crLf
    // tells whether the line ended with CR LF (a last line may end with nothing).
    std::optional<QByteArray> next(qsizetype want, bool &crLf)
    {
        QByteArray start;
        bool any = false;
        char last = 0; // the line's last byte so far, across pieces
        for (;;) {
            if (m_at == m_got && !fill())
                break;
            any = true;
            const char *from = m_chunk.data() + m_at;
            const char *end = m_chunk.data() + m_got;
            const char *lf = std::find(from, end, '\n');
            const qsizetype length = lf - from;
            if (start.size() < want)
                start.append(from, std::min(length, want - start.size()));
            if (length > 0)
                last = from[length - 1];
            m_at += length;
            if (lf != end) {
                ++m_at;
                crLf = last == '\r';
                return start;
            }
        }
        if (!any)
            return std::nullopt;
        crLf = false;
        return start;
    }

    bool failed() const { return m_failed; }

private:
    static constexpr qsizetype kChunk = 1 << 16;

    bool fill()
    {
        const qint64 got = m_file.read(m_chunk.data(), kChunk);
        if (got < 0)
            m_failed = true;
        m_at = 0;
        m_got = got > 0 ? qsizetype(got) : 0;
        return m_got > 0;
    }

    QFile &m_file;
    std::vector<char> m_chunk;
    qsizetype m_at = 0;
    qsizetype m_got = 0;
    bool m_failed = false;
};

// A line is the answer of the item when it begins with the item, then "-" or " - ".
bool answers(const QByteArray &lineStart, const QByteArray &item)
{
    if (!lineStart.startsWith(item))
        return false;
    const QByteArrayView rest = QByteArrayView(lineStart).sliced(item.size());
    return rest.startsWith("-") || rest.startsWith(" - ");
}

} // namespace

std::optional<QByteArray> bytesBeforeAnchor(const QString &path, qint64 anchor)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt; // never open a FIFO or a device to read in it
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < anchor)
        return std::nullopt;
    const qint64 from = std::max<qint64>(0, anchor - kAnchorTailBytes);
    if (!file.seek(from))
        return std::nullopt;
    const QByteArray bytes = file.read(anchor - from);
    if (bytes.size() != anchor - from)
        return std::nullopt;
    return bytes;
}

Journal readJournal(const BatchStop &stop, const std::function<QString(int)> &itemAt,
                    const QByteArray &charset)
{
    Journal journal;
    if (!QFileInfo(stop.resultPath).isFile())
        return journal; // Gone
    journal.state = Journal::State::Changed;
    const std::optional<QByteArray> tail = bytesBeforeAnchor(stop.resultPath, stop.anchor);
    if (!tail || anchorTailDigest(*tail) != stop.tailDigest)
        return journal;

    QFile file(stop.resultPath);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(stop.anchor))
        return journal;
    LineStarts lines(file);
    int next = stop.next;
    for (;;) {
        // Past the list's end nothing more can be an answer of this run.
        const QByteArray item = next <= stop.itemCount ? encodeText(itemAt(next - 1), charset) : QByteArray();
        bool whole = false;
        const std::optional<QByteArray> start = lines.next(item.size() + 3, whole);
        if (lines.failed())
            return journal;
        if (!start)
            break;
        if (!whole || next > stop.itemCount || !answers(*start, item))
            return journal;
        ++next;
    }
    journal.state = Journal::State::Kept;
    journal.next = next;
    return journal;
}

} // namespace zelvar
