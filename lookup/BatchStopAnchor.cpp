// The record read against the result file's lines beyond its anchor.
#include "lookup/BatchStopAnchor.h"

#include <QFile>
#include <QFileInfo>
#include <limits>
#include <vector>

namespace zelvar {

std::optional<qint64> lineEndsAfter(const QString &path, qint64 from)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt; // never open a FIFO or a device to count in it
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < from || !file.seek(from))
        return std::nullopt;
    constexpr qint64 kChunk = 1 << 16;
    std::vector<char> chunk(kChunk);
    qint64 ends = 0;
    bool afterCr = false; // the last chunk ended with CR
    for (;;) {
        const qint64 got = file.read(chunk.data(), kChunk);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return ends;
        for (qint64 i = 0; i < got; ++i) {
            if (chunk[size_t(i)] == '\n' && afterCr)
                ++ends;
            afterCr = chunk[size_t(i)] == '\r';
        }
    }
}

std::optional<int> nextAfterJournal(const BatchStop &stop)
{
    const QFileInfo result(stop.resultPath);
    if (!result.isFile() || result.size() < stop.anchor)
        return std::nullopt;
    const std::optional<qint64> ends = lineEndsAfter(stop.resultPath, stop.anchor);
    if (!ends)
        return std::nullopt;
    return int(std::min<qint64>(qint64(stop.next) + *ends, std::numeric_limits<int>::max()));
}

} // namespace zelvar
