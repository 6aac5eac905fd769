// Line ends, blanks, the proposed result name and kind detection for the import.
#include "lookup/Import.h"

#include "service/LineSplitter.h"

#include <algorithm>

namespace zelvar {

QStringList splitLines(const QString &text)
{
    QStringList lines;
    auto onLine = [&lines](std::u16string_view line, qsizetype) {
        lines << QString(reinterpret_cast<const QChar *>(line.data()), qsizetype(line.size()));
    };
    LineSplitter<char16_t, decltype(onLine)> splitter(text.size(), onLine);
    splitter.feed(reinterpret_cast<const char16_t *>(text.utf16()), text.size());
    splitter.finish();
    return lines;
}

QString removeBlanks(QString line)
{
    line.remove(u' ');
    return line;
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
    if (const LookupKindInfo *info = kindByImportShape(firstItem))
        return {info->kind, QStringLiteral("当前程序判断是") + QString::fromUtf16(info->optionText) +
                                QStringLiteral("查询 如判断有误请手动选择")};
    return {std::nullopt, QStringLiteral("当前程序无法判断导入数据所属查询 请手动选择！")};
}

} // namespace zelvar
