// Reading back a result file as the program wrote it: narrow code page, CR LF line ends.
#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

namespace zelvar::test {

// The whole file in the system's narrow code page; empty when it cannot be read.
inline QString readNarrowText(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile()) // a FIFO would block the read
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QStringDecoder(QStringDecoder::System)(file.readAll());
}

// The lines of a result file, each of which must end in CR LF; a last line without one shows
// as a marker, so a partial line never passes for a whole one.
inline QStringList resultFileLines(const QString &path)
{
    const QString text = readNarrowText(path);
    if (text.isEmpty())
        return {};
    if (!text.endsWith(QStringLiteral("\r\n")))
        return {QStringLiteral("<last line without CR LF>")};
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

} // namespace zelvar::test
