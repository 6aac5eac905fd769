// An .xlsx workbook of text sheets, written by libxlsxwriter in its constant-memory mode: each
// sheet's rows go out in order to a temporary file, so memory stays the same for any count.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <span>
#include <vector>

namespace zelvar {

// Excel's limits: characters in a cell, rows in a sheet (the header row included), and the
// widest column.
inline constexpr qsizetype kMaxCellCharacters = 32767;
inline constexpr qint64 kMaxSheetRows = 1048576;
inline constexpr int kMaxColumnWidth = 255;

// The text as it fits into one cell: cut at kMaxCellCharacters, never inside a surrogate pair.
QStringView cellText(QStringView text);

// How wide a text shows in a spreadsheet's column, in characters: a wide (CJK) character
// counts double.
int displayWidth(QStringView text);

// What writes a workbook's file: libxlsxwriter, which the program opens as a module of its own
// at its first export (its start then loads none of it); the tests and the Windows build link it.
class WorkbookWriter {
public:
    virtual ~WorkbookWriter() = default;
    virtual bool isOpen() const = 0;
    virtual int addSheet(const QString &name, const QStringList &headers, std::span<const int> widths,
                         qint64 rows) = 0;
    virtual bool writeRow(int sheet, qint64 row, std::span<const QStringView> cells) = 0;
    virtual bool close() = 0;
};

// libxlsxwriter's writer for the path (Workbook_xlsxwriter.cpp), in whichever binary links it.
std::unique_ptr<WorkbookWriter> openXlsxWorkbook(const QString &path);

using WorkbookOpener = std::unique_ptr<WorkbookWriter> (*)(const QString &path);
// The writer's maker, linked in or opened from its module on the first call; null when the
// module cannot be opened (the reason is logged).
WorkbookOpener workbookOpener();

class Workbook {
public:
    // Nothing is written to path before close(); the temporary files go into its folder.
    explicit Workbook(const QString &path);
    ~Workbook(); // a workbook that was not closed is given up, and leaves no file
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    bool isOpen() const { return m_writer && m_writer->isOpen(); }

    // A sheet with its header row in bold, frozen, and an autofilter over the header and `rows`
    // rows below it; columns of the given widths (characters), every cell formatted as text.
    // Its index, or -1 when it cannot be added.
    int addSheet(const QString &name, const QStringList &headers, std::span<const int> widths, qint64 rows);
    // The row below the header (0 is the first), its cells as text; an empty cell is left empty.
    // Rows of a sheet go in order. False when it could not be written.
    bool writeRow(int sheet, qint64 row, std::span<const QStringView> cells);
    // Writes the file. False when it could not be written whole.
    bool close();

private:
    std::unique_ptr<WorkbookWriter> m_writer;
};

// The path as libxlsxwriter opens it on this system.
QByteArray workbookPathBytes(const QString &path);

} // namespace zelvar
