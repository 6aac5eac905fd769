// A file system made full on purpose, for the tests of what a full disk does to a run.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace zelvar::test {

inline // Fills the file system that holds `path` until a write fails; false if it never does.
    bool
    fillDisk(const QString &path)
{
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    for (int i = 0; i < 100000; ++i) {
        if (filler.write(block) != block.size())
            return true;
    }
    return false;
}

} // namespace zelvar::test
