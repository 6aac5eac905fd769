// The batch run over the list, one item at a time.
#include "lookup/BatchRun.h"

#include "lookup/BatchResume.h"
#include "lookup/RegularFile.h"
#include "service/TextEncoding.h"

#include <QFile>
#include <algorithm>

namespace zelvar {
namespace {

constexpr int kMaxItems = 32767; // counts and positions are 16-bit

// Appends the line and closes the file; the file's size after the line, or none when the line
// could not be written whole. A line is whole or absent: when the disk fills in the middle of
// it, the file goes back to its size before, so the next run starts on a fresh line. The file
// is unbuffered, so nothing of a failed line is left to be written at close.
std::optional<qint64> appendLineAndClose(QFile &file, const QString &line, const QByteArray &charset)
{
    // In the user's own set; the line end added to the bytes, so a long line is not copied
    // once more.
    QByteArray bytes = encodeText(line, charset);
    bytes += "\r\n";
    const qint64 before = file.size();
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    if (!written)
        file.resize(before);
    const qint64 after = file.size();
    file.close();
    if (!written || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return after;
}

void endRun(BatchHost &host, const QString &message)
{
    host.showMessage(message);
    host.setStartEnabled(true);
}

} // namespace

QString progressText(int done)
{
    return QStringLiteral("正在查询第:  ") + QString::number(done) + QStringLiteral("  个");
}

void startBatch(BatchHost &host)
{
    if (host.resultPath().isEmpty()) {
        host.showMessage(
            QStringLiteral("保存查询结果文档不可以为空，请重新导入需要查询的文件！"));
        return;
    }
    if (host.itemCount() == 0) {
        host.showMessage(QStringLiteral("请导入需要查询的数据"));
        return;
    }
    // Exactly one run, of the kind chosen at the click: an option picked during the run must
    // not start a second pass over the list (every lookup costs the user points).
    if (const std::optional<LookupKind> kind = host.selectedKind()) {
        const int start = startPosition(*kind, host, std::min(host.itemCount(), kMaxItems));
        if (host.windowOpen()) // closed while the question was open
            runBatch(*kind, host, start);
    }
}

void runBatch(LookupKind kind, BatchHost &host, int start)
{
    host.clearLog();
    const int count = std::min(host.itemCount(), kMaxItems);
    BatchStopKeeper stops(kind, host, count, start);
    const QByteArray charset = systemCharset(); // of the result file

    for (int i = start; i < count; ++i) {
        // Closing the window ends the application's event loops, pauses included: nothing
        // more may be sent once it is gone.
        if (!host.windowOpen())
            return;
        // An import during the run may have left a shorter list.
        if (i >= host.itemCount())
            break;

        host.setStartEnabled(false);
        const QString item = host.item(i);

        // Opened before the request, so an answer the user pays for always has a place.
        const QString path = host.resultPath();
        stops.sending(path);
        // A FIFO, a device or a folder is refused before anything is sent: opening a FIFO
        // would wait for a reader for good.
        QFile file;
        if (!openRegularFileForAppend(file, path)) {
            endRun(host, QStringLiteral("无法写入结果文件：") + path);
            return;
        }

        host.setRequestOut(true);
        const LookupReply reply = lookupItem(kind, item);
        host.setRequestOut(false);
        // The pause runs from here: the work on the reply is done inside it.
        const auto answeredAt = std::chrono::steady_clock::now();
        const Dictionary &object = reply.object();
        const bool success = reply.isObject() && isSuccess(object);
        const QString line =
            success ? successLine(kind, item, object) : failureLine(kind, item, object);
        // No reply, or a reason that ends the run: the next run asks this item again.
        const QString reason = success ? QString() : failureReason(object);
        const bool stopsHere = !reply.isObject() || (!success && stopsBatch(kind, reason));
        const std::optional<qint64> sizeAfter = appendLineAndClose(file, line, charset);
        const bool written = sizeAfter.has_value();
        host.appendLog(line); // the log keeps the paid answer even when the file lost it
        if (written)
            stops.written(i, item, stopsHere, *sizeAfter);
        // Closed while the reply was awaited: the answer is kept, nothing more is sent or shown.
        if (!host.windowOpen())
            return;

        if (!written) {
            endRun(host, QStringLiteral("无法写入结果文件：") + path);
            return;
        }
        if (!reply.isObject()) {
            // Going on would write one empty failure per item and might still spend points.
            endRun(host, QStringLiteral("服务器无应答或应答无法识别，批量查询已在第") +
                             QString::number(i + 1) + QStringLiteral("个停止"));
            return;
        }
        if (stopsHere) {
            endRun(host, reason);
            return;
        }

        host.pause(host.pauseMs(), answeredAt);
        if (!host.windowOpen())
            return;
        host.setProgress(progressText(i + 1));
    }

    stops.reachedEnd();
    host.setStartEnabled(true);
    host.showMessage(QStringLiteral("本次批量查询结束"));
}

void card(BatchHost &host)
{
    runBatch(LookupKind::card, host);
}

void mob(BatchHost &host)
{
    runBatch(LookupKind::mob, host);
}

void uid(BatchHost &host)
{
    runBatch(LookupKind::uid, host);
}

void ip(BatchHost &host)
{
    runBatch(LookupKind::ip, host);
}

} // namespace zelvar
