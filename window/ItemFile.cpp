// Streaming reader of item files.
#include "window/ItemFile.h"

#include "window/Import.h"
#include "window/LineSplitter.h"
#include "service/TextEncoding.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace zelvar {
namespace {

// Takes every line the splitter cuts: keeps the first lines as items, counts the rest, and
// notes the first line that is too long.
class ItemCollector {
public:
    ItemCollector(ItemFile &out, QByteArray charset) : m_out(out), m_charset(std::move(charset)) {}

    // A line of more units than this is too long whatever the characters: a character takes
    // at most four bytes of a narrow text, at most two UTF-16 units.
    template <class Unit> static constexpr qsizetype maxUnits()
    {
        return qsizetype(kMaxLineCharacters) * (sizeof(Unit) == 1 ? 4 : 2);
    }

    template <class Unit> void line(std::basic_string_view<Unit> start, qsizetype length)
    {
        ++m_lines;
        const bool kept = m_lines <= kMaxImportItems;
        if (!kept)
            ++m_out.linesLeftOut;
        if (m_out.longLine != 0 || m_out.invalidLine != 0)
            return; // refused already; only the line count goes on
        // A unit per character at least: short lines need no decoding unless they are kept,
        // or hold bytes that may not be valid in the file's character set.
        if (length <= kMaxLineCharacters && !kept && !mayBeInvalid(start))
            return;
        if (length > maxUnits<Unit>()) {
            m_out.longLine = m_lines;
            return;
        }
        const std::optional<QString> decoded = decode(start);
        if (!decoded) {
            m_out.invalidLine = m_lines;
            return;
        }
        const QString &text = *decoded;
        if (text.size() > kMaxLineCharacters && QStringView(text).toUcs4().size() > kMaxLineCharacters) {
            m_out.longLine = m_lines;
            return;
        }
        if (kept)
            m_out.items << removeBlanks(text);
    }

private:
    // Plain ASCII is the same in every set the import reads.
    static bool mayBeInvalid(std::string_view bytes)
    {
        return std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
    }
    static bool mayBeInvalid(std::u16string_view) { return false; } // decoded already

    std::optional<QString> decode(std::string_view bytes)
    {
        return decodeText(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())), m_charset);
    }
    static std::optional<QString> decode(std::u16string_view units)
    {
        return QString(reinterpret_cast<const QChar *>(units.data()), qsizetype(units.size()));
    }

    ItemFile &m_out;
    QByteArray m_charset;
    qint64 m_lines = 0;
};

enum class Encoding { Narrow, Utf8, Utf16LE, Utf16BE };

// The encoding a file's first bytes name, and the length of that byte-order mark.
std::pair<Encoding, qsizetype> byteOrderMark(const char *data, qsizetype size)
{
    const auto starts = [&](const char *mark, qsizetype n) {
        return size >= n && std::memcmp(data, mark, size_t(n)) == 0;
    };
    if (starts("\xEF\xBB\xBF", 3))
        return {Encoding::Utf8, 3};
    if (starts("\xFF\xFE", 2))
        return {Encoding::Utf16LE, 2};
    if (starts("\xFE\xFF", 2))
        return {Encoding::Utf16BE, 2};
    return {Encoding::Narrow, 0};
}

} // namespace

ItemFile readItemFile(const QString &path)
{
    ItemFile result;
    // Only a regular file: opening a FIFO would block for good, a device may never end.
    if (!QFileInfo(path).isFile())
        return result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;

    std::vector<char> chunk(static_cast<size_t>(kImportReadBytes));
    qint64 got = file.read(chunk.data(), kImportReadBytes);
    if (got < 0)
        return result;
    const auto [encoding, markLength] = byteOrderMark(chunk.data(), got);
    const bool wide = encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE;

    // Each line is decoded on its own: CR and LF are never part of a multi-byte character.
    // The mark is dropped here, so a U+FEFF later in the text stays as it is.
    // A narrow line that is not valid in the file's set refuses the file: never a guessed item.
    QStringDecoder utf16(encoding == Encoding::Utf16BE ? QStringConverter::Utf16BE
                                                       : QStringConverter::Utf16LE,
                         QStringConverter::Flag::ConvertInitialBom);

    ItemCollector collector(result, encoding == Encoding::Utf8 ? QByteArray("UTF-8") : systemCharset());
    auto onNarrow = [&](std::string_view start, qsizetype length) { collector.line(start, length); };
    auto onWide = [&](std::u16string_view start, qsizetype length) { collector.line(start, length); };
    LineSplitter<char, decltype(onNarrow)> narrowLines(ItemCollector::maxUnits<char>(), onNarrow);
    LineSplitter<char16_t, decltype(onWide)> wideLines(ItemCollector::maxUnits<char16_t>(), onWide);

    qsizetype skip = markLength;
    while (got > 0) {
        const char *data = chunk.data() + skip;
        const qsizetype size = qsizetype(got) - skip;
        skip = 0;
        if (wide) {
            const QString text = utf16.decode(QByteArrayView(data, size));
            if (text.contains(QChar(u'\0'))) {
                result = ItemFile{ItemFile::Status::NotText};
                return result;
            }
            wideLines.feed(reinterpret_cast<const char16_t *>(text.utf16()), text.size());
        } else {
            if (std::memchr(data, 0, size_t(size))) {
                result = ItemFile{ItemFile::Status::NotText};
                return result;
            }
            narrowLines.feed(data, size);
        }
        got = file.read(chunk.data(), kImportReadBytes);
    }
    if (got < 0 || file.error() != QFileDevice::NoError)
        return ItemFile{};
    if (wide)
        wideLines.finish();
    else
        narrowLines.finish();

    if (result.longLine != 0) {
        result.items.clear();
        result.status = ItemFile::Status::LineTooLong;
    } else if (result.invalidLine != 0) {
        result.items.clear();
        result.status = ItemFile::Status::NotInCharset;
    } else {
        result.status = ItemFile::Status::Read;
    }
    return result;
}

} // namespace zelvar
