// The workbook over libxlsxwriter.
#include "lookup/Workbook.h"

#include <QFileInfo>
#include <xlsxwriter.h>

#include <algorithm>

namespace zelvar {

QStringView cellText(QStringView text)
{
    if (text.size() <= kMaxCellCharacters)
        return text;
    qsizetype length = kMaxCellCharacters;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.first(length);
}

int displayWidth(QStringView text)
{
    int width = 0;
    for (const char32_t c : text.toUcs4()) {
        // East Asian wide and full-width ranges: Hangul Jamo, CJK and its punctuation, kana,
        // Hangul syllables, compatibility ideographs and forms, full-width forms, the
        // supplementary ideographic planes.
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

Workbook::Workbook(const QString &path)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    // A sheet beyond 4 GiB needs the ZIP64 extensions; Excel reads them.
    options.use_zip64 = LXW_TRUE;
    // Its temporary files beside the workbook: the system's folder, as it finds it, may be
    // one it cannot name.
    QByteArray folder = workbookPathBytes(QFileInfo(path).absolutePath());
    options.tmpdir = folder.data(); // copied
    const QByteArray name = workbookPathBytes(path);
    m_book = workbook_new_opt(name.constData(), &options);
    if (!m_book)
        return;
    m_text = workbook_add_format(m_book);
    m_header = workbook_add_format(m_book);
    if (!m_text || !m_header) {
        workbook_close(m_book);
        m_book = nullptr;
        return;
    }
    // "@": what is typed into the sheet later stays text too.
    format_set_num_format(m_text, "@");
    format_set_num_format(m_header, "@");
    format_set_bold(m_header);
}

Workbook::~Workbook()
{
    // libxlsxwriter has no way to drop a workbook with its temporary files: it is closed, and
    // the caller removes what it wrote.
    if (m_book)
        workbook_close(m_book);
}

int Workbook::addSheet(const QString &name, const QStringList &headers, std::span<const int> widths,
                       qint64 rows)
{
    if (!m_book || headers.isEmpty() || rows + 1 > kMaxSheetRows)
        return -1;
    lxw_worksheet *sheet = workbook_add_worksheet(m_book, name.toUtf8().constData());
    if (!sheet)
        return -1;
    const auto lastColumn = lxw_col_t(headers.size() - 1);
    for (qsizetype column = 0; column < headers.size(); ++column) {
        const int width = column < qsizetype(widths.size()) ? widths[std::size_t(column)] : 10;
        if (worksheet_set_column(sheet, lxw_col_t(column), lxw_col_t(column),
                                 std::clamp(width, 1, kMaxColumnWidth), m_text) != LXW_NO_ERROR)
            return -1;
    }
    for (qsizetype column = 0; column < headers.size(); ++column) {
        if (!writeText(sheet, 0, int(column), headers.at(column), m_header))
            return -1;
    }
    worksheet_freeze_panes(sheet, 1, 0);
    if (worksheet_autofilter(sheet, 0, 0, lxw_row_t(rows), lastColumn) != LXW_NO_ERROR)
        return -1;
    m_sheets.push_back(sheet);
    return int(m_sheets.size()) - 1;
}

bool Workbook::writeRow(int sheet, qint64 row, std::span<const QStringView> cells)
{
    if (!m_book || sheet < 0 || std::size_t(sheet) >= m_sheets.size() || row + 1 >= kMaxSheetRows)
        return false;
    for (std::size_t column = 0; column < cells.size(); ++column) {
        if (!writeText(m_sheets[std::size_t(sheet)], row + 1, int(column), cells[column], m_text))
            return false;
    }
    return true;
}

bool Workbook::writeText(lxw_worksheet *sheet, qint64 row, int column, QStringView text, lxw_format *format)
{
    if (text.isEmpty())
        return true;
    m_utf8 = cellText(text).toUtf8();
    return worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), m_utf8.constData(), format) ==
           LXW_NO_ERROR;
}

bool Workbook::close()
{
    if (!m_book)
        return false;
    // Closed and freed, whatever the outcome.
    const lxw_error error = workbook_close(m_book);
    m_book = nullptr;
    return error == LXW_NO_ERROR;
}

} // namespace zelvar
