// The result file's lock: a QLockFile, which tells a lock whose holder is gone (its process
// ended, even by a crash) from one that is held, and takes the first over.
#include "lookup/ResultFileLock.h"

#include "lookup/BatchStop.h"
#include "service/DiagnosticLog.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace zelvar {

ResultFileLock::ResultFileLock() = default;

ResultFileLock::~ResultFileLock() = default;

ResultFileLock::Outcome ResultFileLock::take(const QString &resultPath)
{
    const QString path = QFileInfo(resultPath).absoluteFilePath();
    if (m_lock && path == m_path)
        return Outcome::Held;
    release();
    const BatchStops stops;
    QDir().mkpath(stops.folder());
    auto lock = std::make_unique<QLockFile>(stops.lockPath(path));
    // Held for as long as a run lasts, hours maybe: only a holder that is gone makes it stale.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        m_path = path;
        return Outcome::Held;
    }
    if (lock->error() == QLockFile::LockFailedError)
        return Outcome::HeldElsewhere;
    qCInfo(batchLog) << "no lock for the result file, error" << int(lock->error());
    return Outcome::NoLock;
}

void ResultFileLock::release()
{
    m_lock.reset(); // unlocks
    m_path.clear();
}

QString resultFileInUseText(const QString &path)
{
    return QStringLiteral("该结果文件正在被另一个批量查询使用：") + path;
}

} // namespace zelvar
