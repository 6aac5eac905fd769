// The batch run over the list, one item at a time.
#include "lookup/BatchRun.h"

#include "lookup/BatchProgress.h"
#include "lookup/BatchResume.h"
#include "lookup/RegularFile.h"
#include "lookup/ReplyText.h"
#include "lookup/ResultFileLock.h"
#include "service/BeforeExit.h"
#include "service/DiagnosticLog.h"
#include "service/TextEncoding.h"

#include <QFile>
#include <algorithm>

namespace zelvar {
namespace {

// The run's result file, kept open from the first item to the end of the run rather than opened
// for every item. It is always the file that the path in Text4 names when an item is sent: an
// edit of Text4 during the run, or a file renamed, removed or replaced at that path, makes the
// next item open what the path names then, as opening it anew for every item would.
class ResultFile {
public:
    // Before an item is sent: the file the path names is open for appending. False, with
    // nothing opened or waited for, when it is no regular file or cannot be opened.
    bool openFor(const QString &path)
    {
        if (m_file.isOpen() && path == m_path && m_opened && pathFileIdentity(path) == m_opened)
            return true;
        m_file.close();
        m_path = path;
        if (!openRegularFileForAppend(m_file, path))
            return false;
        m_opened = openFileIdentity(m_file); // none: the path is opened again for every item
        return true;
    }

    // Appends the line's bytes, its line end included; the file's size after it, or none when
    // the line could not be written whole. A line is whole or absent: when the disk fills in the
    // middle of it, the file goes back to its size before, so the next run starts on a fresh
    // line. The file is unbuffered: the line is with the system when this returns, and nothing
    // of a failed one is left to be written later.
    std::optional<qint64> appendLine(const QByteArray &bytes)
    {
        // One fstat: appended in one write, the line ends the file at its size before plus the
        // line (the run's lock keeps other runs of the program from writing in between).
        const qint64 before = m_file.size();
        if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
            m_file.resize(before);
            m_file.close(); // the run ends here
            return std::nullopt;
        }
        return before + bytes.size();
    }

    void close() { m_file.close(); }

private:
    QString m_path; // as Text4 held it when the file was opened
    QFile m_file;
    std::optional<FileIdentity> m_opened; // of the open file
};

// The diagnostic log's account of one run: its start, and where and how it ended; and what the
// bar says at its end.
class RunLog {
public:
    RunLog(LookupKind kind, int start, int count, int pauseMs) : m_reached(start), m_count(count)
    {
        qCInfo(batchLog).nospace() << "run of " << kindInfo(kind).recordName << " started at item "
                                   << start + 1 << " of " << count << ", pause " << pauseMs << " ms";
    }
    ~RunLog()
    {
        qCInfo(batchLog).noquote().nospace()
            << "run ended with " << m_reached << " of " << m_count << " items done: " << m_how;
    }
    RunLog(const RunLog &) = delete;
    RunLog &operator=(const RunLog &) = delete;

    void done(int items) { m_reached = items; }
    int reached() const { return m_reached; }
    int count() const { return m_count; }
    void ended(const QString &how) { m_how = how; }
    // An answer written as a line: its reply passed the success test, or not.
    void answered(bool success) { ++(success ? m_succeeded : m_failed); }
    QString summary(bool reachedEnd) const
    {
        return runSummaryText(reachedEnd, m_reached, m_count, m_succeeded, m_failed);
    }

private:
    int m_reached;
    int m_count;
    int m_succeeded = 0;
    int m_failed = 0;
    QString m_how = QStringLiteral("the window was closed");
};

// The file is closed before the message, which may stay up for long. The bar says what the run
// did, nothing of a time left.
void endRun(BatchHost &host, ResultFile &file, RunLog &log, const QString &message)
{
    log.ended(message);
    file.close();
    host.setProgressBar(log.reached(), log.count(), log.summary(false));
    host.showMessage(message);
    host.setStartEnabled(true);
}

// One answered item: its line, and whether the run stops at it.
struct Answered {
    QString line;
    QString reason;       // of a failure: the message when it stops the run
    bool success = false; // the reply passed the success test
    bool stopsHere = false;
    bool written = false; // the line is in the file, the record knows it
};

// The reply made into the item's line, written to the file, and the record told. Used for every
// answer, also for the one finished while the program is being ended from under the run.
Answered answerItem(LookupKind kind, int index, const QString &item, const LookupReply &reply,
                    ResultFile &file, const QByteArray &charset, BatchStopKeeper &stops)
{
    Answered answered;
    const Dictionary &object = reply.object();
    const bool success = reply.isObject() && isSuccess(object);
    answered.success = success;
    answered.line = success ? successLine(kind, item, object) : failureLine(kind, item, object);
    // No reply, or a reason that ends the run: the next run asks this item again.
    answered.reason = success ? QString() : failureReason(object);
    answered.stopsHere = !reply.isObject() || (!success && stopsBatch(kind, answered.reason));
    // In the user's own set; the line end added to the bytes, so a long line is not copied once
    // more.
    QByteArray bytes = encodeText(answered.line, charset);
    bytes += "\r\n";
    const std::optional<qint64> sizeAfter = file.appendLine(bytes);
    answered.written = sizeAfter.has_value();
    if (answered.written)
        stops.written(index, item, answered.stopsHere, *sizeAfter, bytes);
    return answered;
}

void runHoldingLock(LookupKind kind, BatchHost &host, int start, ResultFileLock &lock);

} // namespace

QString progressText(int done)
{
    return QStringLiteral("正在查询第:  ") + QString::number(done) + QStringLiteral("  个");
}

QString stoppedText(int next)
{
    return QStringLiteral("批量查询已在第") + QString::number(next) + QStringLiteral("个停止");
}

void startBatch(BatchHost &host)
{
    if (host.resultPath().isEmpty()) {
        host.showMessage(QStringLiteral("保存查询结果文档不可以为空，请重新导入需要查询的文件！"));
        return;
    }
    if (host.itemCount() == 0) {
        host.showMessage(QStringLiteral("请导入需要查询的数据"));
        return;
    }
    // Exactly one run, of the kind chosen at the click: an option picked during the run must
    // not start a second pass over the list (every lookup costs the user points).
    if (const std::optional<LookupKind> kind = host.selectedKind()) {
        // Held before the question: another run's live record is no stop to go on from.
        ResultFileLock lock;
        if (lock.take(host.resultPath()) == ResultFileLock::Outcome::HeldElsewhere) {
            host.showMessage(resultFileInUseText(host.resultPath()));
            return;
        }
        const std::optional<int> start = startPosition(*kind, host, std::min(host.itemCount(), kMaxItems));
        if (start && host.windowOpen()) // closed while the question was open
            runHoldingLock(*kind, host, *start, lock);
    }
}

void runBatch(LookupKind kind, BatchHost &host, int start)
{
    ResultFileLock lock;
    if (lock.take(host.resultPath()) == ResultFileLock::Outcome::HeldElsewhere) {
        host.showMessage(resultFileInUseText(host.resultPath()));
        return;
    }
    runHoldingLock(kind, host, start, lock);
}

namespace {

// The run itself, its result file's lock held.
void runHoldingLock(LookupKind kind, BatchHost &host, int start, ResultFileLock &lock)
{
    host.clearLog();
    const int count = std::min(host.itemCount(), kMaxItems);
    BatchStopKeeper stops(kind, host, count, start);
    QString recordedPath = host.resultPath(); // the path the record was made for
    ResultFile file;
    const QByteArray charset = systemCharset(); // of the result file
    const auto runStarted = std::chrono::steady_clock::now();
    RunLog log(kind, start, count, host.pauseMs());
    host.setProgressBar(start, count, progressBarText(start, count, std::nullopt));
    // Ended from under the run (exit() on a lost display): the record keeps what it lacks.
    const BeforeExit saveRecord([&stops] { stops.saveNow(); });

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

        // Open before the request, so an answer the user pays for always has a place.
        const QString path = host.resultPath();
        if (path != recordedPath) { // the record's own path is worked out only when it changes
            if (lock.take(path) == ResultFileLock::Outcome::HeldElsewhere) {
                endRun(host, file, log, resultFileInUseText(path));
                return;
            }
            stops.sending(path);
            recordedPath = path;
        }
        // A FIFO, a device or a folder is refused before anything is sent: opening a FIFO
        // would wait for a reader for good.
        if (!file.openFor(path)) {
            endRun(host, file, log, QStringLiteral("无法写入结果文件：") + path);
            return;
        }

        host.setRequestOut(true);
        LookupReply reply;
        {
            // Ended from under the request (the display's connection broke): the answer the
            // service counted is still awaited, written and in the record before the end.
            const BeforeExit keepAnswer([&] {
                if (const std::optional<LookupReply> late = finishAwaitedLookup()) {
                    const Answered answered = answerItem(kind, i, item, *late, file, charset, stops);
                    stops.saveNow();
                    qCInfo(batchLog).nospace() << "the program ended during item " << i + 1 << ": its line "
                                               << (answered.written ? "written" : "not written");
                }
            });
            reply = lookupItem(kind, item);
        }
        host.setRequestOut(false);
        const Answered answered = answerItem(kind, i, item, reply, file, charset, stops);
        host.appendLog(answered.line); // the log keeps the paid answer even when the file lost it
        if (answered.written) {
            log.done(i + 1);
            log.answered(answered.success);
        }
        // Closed while the reply was awaited: the answer is kept, nothing more is sent or shown.
        if (!host.windowOpen())
            return;

        if (!answered.written) {
            endRun(host, file, log, QStringLiteral("无法写入结果文件：") + path);
            return;
        }
        if (!reply.isObject()) {
            // Going on would write one empty failure per item and might still spend points.
            // A proxy that wants a credential is said as such: no retry gets past it.
            const QString why = reply.failure == ExchangeFailure::ProxyAuthenticationRequired
                                    ? noReplyText(reply.failure)
                                    : QStringLiteral("服务器无应答或应答无法识别");
            endRun(host, file, log,
                   why + QStringLiteral("，批量查询已在第") + QString::number(i + 1) +
                       QStringLiteral("个停止"));
            return;
        }
        if (answered.stopsHere) {
            endRun(host, file, log, answered.reason);
            return;
        }

        // The pause runs from the reply's arrival: the work on the reply is done inside it.
        host.pause(host.pauseMs(), reply.answeredAt);
        if (!host.windowOpen())
            return;
        host.setProgress(progressText(i + 1));
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - runStarted);
        host.setProgressBar(i + 1, count,
                            progressBarText(i + 1, count, timeLeft(i + 1 - start, count - (i + 1), elapsed)));
        // A stop by the user: the item under way is answered and written, its record names
        // the next one, nothing more is sent.
        if (host.stopClicked() && i + 1 < count) {
            endRun(host, file, log, stoppedText(i + 2));
            return;
        }
    }

    stops.reachedEnd();
    log.ended(QStringLiteral("本次批量查询结束"));
    file.close();
    host.setProgressBar(log.reached(), log.count(), log.summary(true));
    host.setStartEnabled(true);
    host.showMessage(QStringLiteral("本次批量查询结束"));
}

} // namespace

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
