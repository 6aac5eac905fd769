// One run per result file: a lock beside the file's stop record that a run holds from before the
// go-on question to its end, so that a second copy of the program cannot append the same
// answers to the same file, nor read the first copy's live record as a stop.
#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace zelvar {

class ResultFileLock {
public:
    enum class Outcome {
        Held,          // this run holds it
        HeldElsewhere, // another run holds it, in this program or another copy
        NoLock,        // it cannot be made (the data folder cannot be written): the run goes on without
    };

    ResultFileLock();
    ~ResultFileLock(); // lets go of it
    ResultFileLock(const ResultFileLock &) = delete;
    ResultFileLock &operator=(const ResultFileLock &) = delete;

    // Takes the lock of the result file at path, letting go of the one held before. A lock that
    // a program which no longer runs left behind is taken over.
    Outcome take(const QString &resultPath);
    void release();
    // The absolute path of the result file whose lock is held; empty when none is.
    QString heldFor() const { return m_path; }

private:
    std::unique_ptr<QLockFile> m_lock;
    QString m_path;
};

// "该结果文件正在被另一个批量查询使用：" + path
QString resultFileInUseText(const QString &path);

} // namespace zelvar
