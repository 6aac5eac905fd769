// Line ends, blanks, the proposed result name and kind detection for the import.
#include "window/Import.h"

#include "window/LineSplitter.h"

#include <algorithm>

namespace zelvar {

QStringList splitLines(const QString &text)
{
    QStringList lines;
    auto onLine = [&lines](std::u16string_view line, qsizetype) {
        // The view points into the text or the splitter's buffer, so each line is copied to
        // outlive the call.
        lines << QString(reinterpret_cast<const QChar *>(line.data()), qsizetype(line.size()));
    };
    // No line is longer than the whole text, so with this limit none is cut and onLine can ignore
    // the length.
    LineSplitter<char16_t, decltype(onLine)> splitter(text.size(), onLine);
    splitter.feed(reinterpret_cast<const char16_t *>(text.utf16()), text.size());
    // Without this, "a\nb" would give only "a": feed() holds back a line with no end yet.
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
    // A missing separator gives -1; if both are missing, cut + 1 is 0 and the whole path stays.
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
