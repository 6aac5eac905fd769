// Item file reading and kind detection for the import.
#include "window/Import.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>

namespace zelvar {

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << text.mid(start);
    return lines;
}

QString removeBlanks(QString line)
{
    line.remove(u' ');
    return line;
}

ItemFile readItemFile(const QString &path)
{
    ItemFile result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return result;
    file.close();

    QStringDecoder decode(QStringDecoder::System);
    const QStringList lines = splitLines(decode(bytes));
    result.readable = true;
    const qsizetype kept = std::min<qsizetype>(lines.size(), kMaxImportItems);
    result.items.reserve(kept);
    for (qsizetype i = 0; i < kept; ++i)
        result.items << removeBlanks(lines[i]);
    result.linesLeftOut = static_cast<int>(lines.size() - kept);
    return result;
}

QString fileNameOf(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

QString proposedResultName(const QString &importPath)
{
    return QStringLiteral("查询结果_") + fileNameOf(importPath);
}

KindGuess detectKind(const QString &firstItem)
{
    if (firstItem.contains(u'.'))
        return {LookupKind::ip, QStringLiteral("当前程序判断是IP归属地查询 如判断有误请手动选择")};
    switch (firstItem.size()) {
    case 6:
        return {LookupKind::uid,
                QStringLiteral("当前程序判断是身份证行政区划查询 如判断有误请手动选择")};
    case 11:
        return {LookupKind::mob, QStringLiteral("当前程序判断是手机归属地查询 如判断有误请手动选择")};
    case 16:
    case 17:
    case 18:
    case 19:
        return {LookupKind::card,
                QStringLiteral("当前程序判断是银行卡归属地查询 如判断有误请手动选择")};
    default:
        return {std::nullopt, QStringLiteral("当前程序无法判断导入数据所属查询 请手动选择！")};
    }
}

} // namespace zelvar
