// The workbook: its cells' rules, and the writer (libxlsxwriter's) that it hands them to.
#include "lookup/Workbook.h"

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
    if (WorkbookOpener open = workbookOpener())
        m_writer = open(path);
}

Workbook::~Workbook() = default;

int Workbook::addSheet(const QString &name, const QStringList &headers, std::span<const int> widths,
                       qint64 rows)
{
    return m_writer ? m_writer->addSheet(name, headers, widths, rows) : -1;
}

bool Workbook::writeRow(int sheet, qint64 row, std::span<const QStringView> cells)
{
    return m_writer && m_writer->writeRow(sheet, row, cells);
}

bool Workbook::close()
{
    return m_writer && m_writer->close();
}

} // namespace zelvar
