// The workbook over libxlsxwriter.
#include "lookup/Workbook.h"

#include <QFileInfo>
#include <xlsxwriter.h>

#include <algorithm>
#include <vector>

namespace zelvar {
namespace {

class XlsxWorkbook final : public WorkbookWriter {
public:
    explicit XlsxWorkbook(const QString &path);
    ~XlsxWorkbook() override;

    bool isOpen() const override { return m_book != nullptr; }
    int addSheet(const QString &name, const QStringList &headers, std::span<const int> widths,
                 qint64 rows) override;
    bool writeRow(int sheet, qint64 row, std::span<const QStringView> cells) override;
    bool close() override;

private:
    bool writeText(lxw_worksheet *sheet, qint64 row, int column, QStringView text, lxw_format *format);

    lxw_workbook *m_book = nullptr;
    lxw_format *m_text = nullptr;
    lxw_format *m_header = nullptr;
    std::vector<lxw_worksheet *> m_sheets;
    QByteArray m_utf8; // one cell's text, kept to spare an allocation per cell
};

XlsxWorkbook::XlsxWorkbook(const QString &path)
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

XlsxWorkbook::~XlsxWorkbook()
{
    // libxlsxwriter has no way to drop a workbook with its temporary files: it is closed, and
    // the caller removes what it wrote.
    if (m_book)
        workbook_close(m_book);
}

int XlsxWorkbook::addSheet(const QString &name, const QStringList &headers, std::span<const int> widths,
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

bool XlsxWorkbook::writeRow(int sheet, qint64 row, std::span<const QStringView> cells)
{
    if (!m_book || sheet < 0 || std::size_t(sheet) >= m_sheets.size() || row + 1 >= kMaxSheetRows)
        return false;
    for (std::size_t column = 0; column < cells.size(); ++column) {
        if (!writeText(m_sheets[std::size_t(sheet)], row + 1, int(column), cells[column], m_text))
            return false;
    }
    return true;
}

bool XlsxWorkbook::writeText(lxw_worksheet *sheet, qint64 row, int column, QStringView text,
                             lxw_format *format)
{
    if (text.isEmpty())
        return true;
    m_utf8 = cellText(text).toUtf8();
    return worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), m_utf8.constData(), format) ==
           LXW_NO_ERROR;
}

bool XlsxWorkbook::close()
{
    if (!m_book)
        return false;
    // Closed and freed, whatever the outcome.
    const lxw_error error = workbook_close(m_book);
    m_book = nullptr;
    return error == LXW_NO_ERROR;
}

} // namespace

std::unique_ptr<WorkbookWriter> openXlsxWorkbook(const QString &path)
{
    return std::make_unique<XlsxWorkbook>(path);
}

} // namespace zelvar
