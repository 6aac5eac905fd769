// Result lines read back by the formats the kind table writes them in.
#include "lookup/ResultLine.h"

#include <algorithm>
#include <vector>

namespace zelvar {
namespace {

constexpr QStringView kDash = u"-";
const QString kOtherSheet = QStringLiteral("其他");

bool isBareDash(const char16_t *separator)
{
    return QStringView(separator) == kDash;
}

std::vector<ResultSheet> makeSheets()
{
    std::vector<ResultSheet> sheets;
    for (const LookupKindInfo *kind : kindsInWindowOrder()) {
        ResultSheet sheet{kind, QString::fromUtf16(kind->optionText), {}};
        sheet.headers << QString::fromUtf16(kind->itemHeader);
        for (const LineField &field : kind->fields)
            sheet.headers << QString::fromUtf16(field.header);
        if (kind->failureHeader)
            sheet.headers << QString::fromUtf16(kind->failureHeader);
        sheet.headers << QStringLiteral("原始结果");
        sheets.push_back(std::move(sheet));
    }
    sheets.push_back({nullptr,
                      kOtherSheet,
                      {QStringLiteral("查询内容"), QStringLiteral("结果"), QStringLiteral("原始结果")}});
    return sheets;
}

const std::vector<ResultSheet> &sheets()
{
    static const std::vector<ResultSheet> all = makeSheets();
    return all;
}

qsizetype sheetOf(const LookupKindInfo *kind)
{
    const std::vector<ResultSheet> &all = sheets();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].kind == kind)
            return qsizetype(i);
    return qsizetype(all.size()) - 1;
}

// Whether every label of the kind's line (a separator that is more than the bare dash) stands
// in the line, in order. A kind without labels is never found this way.
bool hasLabels(const LookupKindInfo &kind, QStringView line)
{
    bool any = false;
    qsizetype from = 0;
    for (const LineField &field : kind.fields) {
        if (isBareDash(field.separator))
            continue;
        any = true;
        const QStringView label(field.separator);
        from = line.indexOf(label, from);
        if (from < 0)
            return false;
        from += label.size();
    }
    return any;
}

using Cells = QVarLengthArray<QStringView, 12>;

// The kind's values from `from` (where the first separator must stand) to the end of the line;
// false when the line is not exactly item, separators and values. A bare dash between two
// values makes a dash inside either of them ambiguous, so such a value is not split.
bool splitFields(const LookupKindInfo &kind, QStringView line, qsizetype from, Cells &values)
{
    const std::span<const LineField> fields = kind.fields;
    qsizetype pos = from;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QStringView separator(fields[i].separator);
        if (!line.sliced(pos).startsWith(separator))
            return false;
        const qsizetype start = pos + separator.size();
        qsizetype end = line.size();
        bool bareAfter = false;
        if (i + 1 < fields.size()) {
            const QStringView next(fields[i + 1].separator);
            end = line.indexOf(next, start);
            if (end < 0)
                return false;
            bareAfter = next == kDash;
        }
        const QStringView value = line.sliced(start, end - start);
        const bool bareBefore = i > 0 && separator == kDash;
        if ((bareBefore || bareAfter) && value.contains(u'-'))
            return false;
        values.push_back(value);
        pos = end;
    }
    return true;
}

// A line of the kind whose item ends at `itemEnd`, where its first separator begins.
ResultRow kindRow(const LookupKindInfo &kind, QStringView line, qsizetype itemEnd)
{
    ResultRow row;
    row.sheet = sheetOf(&kind);
    row.cells.push_back(line.first(itemEnd));
    Cells values;
    if (splitFields(kind, line, itemEnd, values)) {
        row.cells.append(values.constData(), values.size());
        if (kind.failureHeader)
            row.cells.push_back(QStringView());
    } else {
        // Whatever follows the item's dash is the reason; the fields stay empty.
        const QStringView rest = line.sliced(std::min(itemEnd + 1, line.size()));
        if (kind.failureHeader) {
            for (std::size_t i = 0; i < kind.fields.size(); ++i)
                row.cells.push_back(QStringView());
            row.cells.push_back(rest);
        } else {
            row.cells.push_back(rest);
            for (std::size_t i = 1; i < kind.fields.size(); ++i)
                row.cells.push_back(QStringView());
        }
    }
    row.cells.push_back(line);
    return row;
}

ResultRow failureRow(const LookupKindInfo &kind, QStringView item, QStringView reason, QStringView line)
{
    ResultRow row;
    row.sheet = sheetOf(&kind);
    row.cells.push_back(item);
    for (std::size_t i = 0; i < kind.fields.size(); ++i)
        row.cells.push_back(QStringView());
    if (kind.failureHeader)
        row.cells.push_back(reason);
    else
        row.cells[1] = reason;
    row.cells.push_back(line);
    return row;
}

ResultRow otherRow(QStringView item, QStringView rest, QStringView line)
{
    ResultRow row;
    row.sheet = qsizetype(sheets().size()) - 1;
    row.cells.push_back(item);
    row.cells.push_back(rest);
    row.cells.push_back(line);
    return row;
}

} // namespace

std::span<const ResultSheet> resultSheets()
{
    return sheets();
}

bool isResultLine(QStringView line)
{
    return line.contains(u'-');
}

ResultRow readResultLine(QStringView line)
{
    const qsizetype dash = line.indexOf(u'-');
    for (const LookupKindInfo &kind : allKinds()) {
        if (hasLabels(kind, line))
            return kindRow(kind, line, dash);
    }
    // A failure whose separator is not the bare dash (an IP's " - "): the item before it must
    // hold no dash and have the kind's shape.
    for (const LookupKindInfo &kind : allKinds()) {
        const QStringView separator(kind.failureSeparator);
        if (separator == kDash)
            continue;
        const qsizetype at = line.indexOf(separator);
        if (at < 0)
            continue;
        const QStringView item = line.first(at);
        if (!item.contains(u'-') && kindByImportShape(item) == &kind)
            return failureRow(kind, item, line.sliced(at + separator.size()), line);
    }
    if (dash < 0)
        return otherRow(line, QStringView(), line);
    const QStringView item = line.first(dash);
    if (const LookupKindInfo *kind = kindByImportShape(item))
        return kindRow(*kind, line, dash);
    return otherRow(item, line.sliced(dash + 1), line);
}

} // namespace zelvar
