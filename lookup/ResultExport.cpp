// Result file to workbook: two passes over the file's whole lines, then the workbook.
#include "lookup/ResultExport.h"

#include "lookup/ResultLine.h"
#include "lookup/Workbook.h"
#include "service/LineSplitter.h"
#include "service/TextEncoding.h"
#include "service/TextFileEncoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace zelvar {
namespace {

using Status = ExportOutcome::Status;

constexpr qint64 kReadBytes = 1 << 20;
// A column wider than this would push the others off a laptop's screen; the user can widen it.
constexpr int kWidestColumn = 100;
constexpr int kColumnPadding = 2;

// Where each stage of the export ends on the progress bar, of 1000, as they shared the time of
// 32,767 lines here: the first pass 8 %, the rows 41 %, the workbook's compression at its close
// 50 %, the copy to its place 1 %.
constexpr int kSurveyDone = 80;
constexpr int kRowsDone = 500;
constexpr int kWorkbookDone = 990;

bool isBlank(QStringView line)
{
    return line.trimmed().isEmpty();
}

// The whole lines of a file's first `size` bytes, as text, in one character set. The text after
// the last line end is left out: a run may be writing it right now.
class LineReader {
public:
    LineReader(QFile &file, qint64 size, MarkFound mark, QByteArray charset, ExportProgress &progress,
               int fromPermille, int toPermille)
        : m_file(file), m_size(size), m_mark(mark), m_charset(std::move(charset)), m_progress(progress),
          m_from(fromPermille), m_to(toPermille)
    {
    }

    qint64 longLine() const { return m_longLine; }

    // onLine(const QString &) -> bool for every whole line, in order; it returns false to end
    // the reading (Status::Exported then stands for "ended as asked").
    template <class OnLine> Status read(OnLine onLine)
    {
        if (!m_file.seek(0))
            return Status::Unreadable;
        return m_mark.mark == ByteOrderMark::Utf16LE || m_mark.mark == ByteOrderMark::Utf16BE
                   ? readWide(onLine)
                   : readNarrow(onLine);
    }

private:
    // A chunk of the file, or none at its end; a short read means the file was cut meanwhile.
    std::optional<Status> nextChunk(std::vector<char> &chunk, qint64 &done, qsizetype &got)
    {
        if (m_progress.cancelled.load(std::memory_order_relaxed))
            return Status::Cancelled;
        const qint64 want = std::min<qint64>(kReadBytes, m_size - done);
        got = qsizetype(m_file.read(chunk.data(), want));
        if (got < 0)
            return Status::Unreadable;
        if (got < want)
            return Status::Changed;
        done += got;
        m_progress.permille.store(m_from + int((m_to - m_from) * done / std::max<qint64>(m_size, 1)),
                                  std::memory_order_relaxed);
        return std::nullopt;
    }

    template <class OnLine> Status readNarrow(OnLine &onLine)
    {
        std::vector<char> chunk(static_cast<std::size_t>(kReadBytes));
        std::optional<Status> failed;
        qint64 lineNumber = 0;
        auto onNarrow = [&](std::string_view start, qsizetype length) {
            ++lineNumber;
            if (failed)
                return;
            if (length > kMaxResultLineBytes) {
                m_longLine = lineNumber;
                failed = Status::LineTooLong;
                return;
            }
            const std::optional<QString> text =
                decodeText(QByteArray::fromRawData(start.data(), qsizetype(start.size())), m_charset);
            if (!text) {
                failed = Status::EncodingUnknown;
                return;
            }
            if (!onLine(*text))
                failed = Status::Exported;
        };
        LineSplitter<char, decltype(onNarrow)> lines(kMaxResultLineBytes, onNarrow);
        qint64 done = 0;
        qsizetype skip = m_mark.length;
        while (done < m_size) {
            qsizetype got = 0;
            if (const std::optional<Status> stop = nextChunk(chunk, done, got))
                return *stop;
            const char *data = chunk.data() + skip;
            const qsizetype size = got - skip;
            skip = 0;
            if (std::memchr(data, 0, std::size_t(size)))
                return Status::NotText;
            lines.feed(data, size);
            if (failed)
                return *failed;
        }
        return Status::Exported;
    }

    template <class OnLine> Status readWide(OnLine &onLine)
    {
        std::vector<char> chunk(static_cast<std::size_t>(kReadBytes));
        std::optional<Status> failed;
        qint64 lineNumber = 0;
        auto onWide = [&](std::u16string_view start, qsizetype length) {
            ++lineNumber;
            if (failed)
                return;
            if (length > kMaxResultLineBytes / 2) {
                m_longLine = lineNumber;
                failed = Status::LineTooLong;
                return;
            }
            if (!onLine(QString(reinterpret_cast<const QChar *>(start.data()), qsizetype(start.size()))))
                failed = Status::Exported;
        };
        LineSplitter<char16_t, decltype(onWide)> lines(kMaxResultLineBytes / 2, onWide);
        // The mark is dropped here, so a U+FEFF later in the text stays as it is.
        QStringDecoder utf16(m_mark.mark == ByteOrderMark::Utf16BE ? QStringConverter::Utf16BE
                                                                   : QStringConverter::Utf16LE,
                             QStringConverter::Flag::ConvertInitialBom);
        qint64 done = 0;
        qsizetype skip = m_mark.length;
        while (done < m_size) {
            qsizetype got = 0;
            if (const std::optional<Status> stop = nextChunk(chunk, done, got))
                return *stop;
            const QString text = utf16.decode(QByteArrayView(chunk.data() + skip, got - skip));
            skip = 0;
            if (utf16.hasError())
                return Status::EncodingUnknown;
            if (text.contains(QChar(u'\0')))
                return Status::NotText;
            lines.feed(reinterpret_cast<const char16_t *>(text.utf16()), text.size());
            if (failed)
                return *failed;
        }
        return Status::Exported;
    }

    QFile &m_file;
    qint64 m_size;
    MarkFound m_mark;
    QByteArray m_charset;
    ExportProgress &m_progress;
    int m_from;
    int m_to;
    qint64 m_longLine = 0;
};

// What the first pass learns for the second: how many rows each sheet gets and how wide its
// columns are.
struct Survey {
    std::vector<qint64> rows;
    std::vector<std::vector<int>> widths;
    bool anyResultLine = false;

    Survey()
    {
        for (const ResultSheet &sheet : resultSheets()) {
            rows.push_back(0);
            std::vector<int> columns;
            for (const QString &header : sheet.headers)
                // Bold is a little wider, and the filter's button takes two characters.
                columns.push_back(displayWidth(header) + 3);
            widths.push_back(std::move(columns));
        }
    }

    void add(const ResultRow &row)
    {
        ++rows[std::size_t(row.sheet)];
        std::vector<int> &columns = widths[std::size_t(row.sheet)];
        for (qsizetype i = 0; i < row.cells.size(); ++i) {
            int &width = columns[std::size_t(i)];
            const QStringView cell = row.cells[i];
            // A text of more units than the widest column is that wide whatever its characters.
            width = std::max(width, cell.size() > 2 * kWidestColumn ? kWidestColumn : displayWidth(cell));
        }
    }
};

// The first pass: every line read back, counted and measured, nothing kept.
Status surveyFile(LineReader &reader, Survey &survey)
{
    return reader.read([&](const QString &line) {
        if (isBlank(line))
            return true;
        survey.anyResultLine = survey.anyResultLine || isResultLine(line);
        survey.add(readResultLine(line));
        return true;
    });
}

// Copies the finished workbook over the chosen path: the old file stays until the new one is
// there whole.
bool replaceWith(const QString &written, const QString &target)
{
    QFile from(written);
    if (!from.open(QIODevice::ReadOnly))
        return false;
    QSaveFile to(target);
    if (!to.open(QIODevice::WriteOnly))
        return false;
    std::vector<char> chunk(static_cast<std::size_t>(kReadBytes));
    for (;;) {
        const qint64 got = from.read(chunk.data(), kReadBytes);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (to.write(chunk.data(), got) != got)
            return false;
    }
    return to.commit();
}

ExportOutcome outcome(Status status, qint64 rows = 0, qint64 line = 0)
{
    ExportOutcome result;
    result.status = status;
    result.rows = rows;
    result.line = line;
    return result;
}

} // namespace

ExportOutcome exportResultFile(const QString &resultPath, const QString &workbookPath,
                               ExportProgress &progress)
{
    progress.permille.store(0);
    // A FIFO or a device would never end.
    if (!QFileInfo(resultPath).isFile())
        return outcome(Status::Unreadable);
    QFile file(resultPath);
    if (!file.open(QIODevice::ReadOnly))
        return outcome(Status::Unreadable);
    // The file as it stands now; what a run appends meanwhile waits for the next export.
    const qint64 size = file.size();
    const MarkFound mark = byteOrderMark(file.peek(4));

    QByteArrayList charsets;
    if (mark.mark == ByteOrderMark::Utf8)
        charsets << "UTF-8";
    else if (mark.mark == ByteOrderMark::None)
        charsets = charsetsToTry();
    else
        charsets << QByteArray(); // UTF-16 names itself

    // The first set every whole line is valid in.
    Survey survey;
    QByteArray charset;
    Status read = Status::EncodingUnknown;
    for (const QByteArray &candidate : charsets) {
        survey = Survey();
        LineReader reader(file, size, mark, candidate, progress, 0, kSurveyDone);
        read = surveyFile(reader, survey);
        if (read == Status::LineTooLong)
            return outcome(read, 0, reader.longLine());
        if (read != Status::EncodingUnknown) {
            charset = candidate;
            break;
        }
    }
    if (read != Status::Exported)
        return outcome(read);
    if (!survey.anyResultLine)
        return outcome(Status::NoResultLine);
    for (const qint64 rows : survey.rows)
        if (rows + 1 > kMaxSheetRows)
            return outcome(Status::TooManyRows);

    // libxlsxwriter writes to a file of its own; the chosen path gets it only once it is whole.
    QTemporaryDir scratch(QDir::temp().filePath(QStringLiteral("zelvar-export-XXXXXX")));
    if (!scratch.isValid())
        return outcome(Status::Unwritable);
    const QString written = scratch.filePath(QStringLiteral("workbook.xlsx"));
    Status rowsStatus = Status::Exported;
    qint64 total = 0;
    {
        Workbook book(written);
        if (!book.isOpen())
            return outcome(Status::Unwritable);
        const std::span<const ResultSheet> sheets = resultSheets();
        std::vector<int> index(sheets.size(), -1);
        for (std::size_t s = 0; s < sheets.size(); ++s) {
            if (survey.rows[s] == 0)
                continue;
            std::vector<int> widths;
            for (const int width : survey.widths[s])
                widths.push_back(std::min(width + kColumnPadding, kWidestColumn));
            index[s] = book.addSheet(sheets[s].name, sheets[s].headers, widths, survey.rows[s]);
            if (index[s] < 0)
                return outcome(Status::Unwritable);
            total += survey.rows[s];
        }

        std::vector<qint64> done(sheets.size(), 0);
        LineReader reader(file, size, mark, charset, progress, kSurveyDone, kRowsDone);
        bool changed = false;
        bool unwritable = false;
        rowsStatus = reader.read([&](const QString &line) {
            if (isBlank(line))
                return true;
            const ResultRow row = readResultLine(line);
            const std::size_t s = std::size_t(row.sheet);
            // The same bytes gave other lines the first time: the file was rewritten.
            if (index[s] < 0 || done[s] >= survey.rows[s]) {
                changed = true;
                return false;
            }
            if (!book.writeRow(index[s], done[s]++, row.cells)) {
                unwritable = true;
                return false;
            }
            return true;
        });
        if (rowsStatus == Status::Exported) {
            if (changed || done != survey.rows)
                rowsStatus = Status::Changed;
            else if (unwritable)
                rowsStatus = Status::Unwritable;
        }
        if (rowsStatus != Status::Exported)
            return outcome(rowsStatus); // the workbook is given up with the scratch folder
        if (!book.close())
            return outcome(Status::Unwritable);
    }
    progress.permille.store(kWorkbookDone);
    if (progress.cancelled.load())
        return outcome(Status::Cancelled);
    if (!replaceWith(written, workbookPath))
        return outcome(Status::Unwritable);
    progress.permille.store(1000);
    return outcome(Status::Exported, total);
}

} // namespace zelvar
