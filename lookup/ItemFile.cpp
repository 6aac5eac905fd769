// Streaming reader of item files.
#include "lookup/ItemFile.h"

#include "lookup/Import.h"
#include "service/LineSplitter.h"
#include "service/TextEncoding.h"
#include "service/TextFileEncoding.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cstring>
#include <vector>

namespace zelvar {
namespace {

ItemFile withStatus(ItemFile::Status status)
{
    ItemFile file;
    file.status = status;
    return file;
}

bool isAscii(std::string_view bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Takes every line the splitter cuts: keeps the first lines as items, counts the rest, and
// notes the first line that is too long. Narrow lines are decoded in one named set; a line
// that is not valid in it makes the whole file invalid in that set.
class ItemCollector {
public:
    ItemCollector(ItemFile &out, QByteArray charset) : m_out(out), m_charset(std::move(charset)) {}

    // A line of more units than this is too long whatever the characters: a character takes
    // at most four bytes of a narrow text, at most two UTF-16 units.
    template <class Unit> static constexpr qsizetype maxUnits()
    {
        return qsizetype(kMaxLineCharacters) * (sizeof(Unit) == 1 ? 4 : 2);
    }

    bool invalid() const { return m_invalid; }

    template <class Unit> void line(std::basic_string_view<Unit> start, qsizetype length)
    {
        ++m_lines;
        const bool kept = m_lines <= kMaxItems;
        if (!kept)
            ++m_out.linesLeftOut;
        if (m_out.longLine != 0 || m_invalid)
            return; // refused already; only the line count goes on
        if (length > maxUnits<Unit>()) {
            m_out.longLine = m_lines;
            return;
        }
        // A line left out still counts for the set the file is in; plain ASCII reads the same
        // in every set tried, and is a unit per character.
        if constexpr (sizeof(Unit) == 1) {
            if (!kept && length <= kMaxLineCharacters && isAscii(start))
                return;
        } else {
            if (!kept && length <= kMaxLineCharacters)
                return;
        }
        const std::optional<QString> text = decode(start);
        if (!text) {
            m_invalid = true;
            return;
        }
        if (text->size() > kMaxLineCharacters && QStringView(*text).toUcs4().size() > kMaxLineCharacters) {
            m_out.longLine = m_lines;
            return;
        }
        if (kept)
            m_out.items << removeBlanks(*text);
    }

private:
    std::optional<QString> decode(std::string_view bytes) const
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
    bool m_invalid = false;
};

// Whether the UTF-16 text pairs its surrogates: a high one is followed by a low one, a low one
// follows a high one. highOpen carries a high surrogate at the end of one piece to the next.
bool pairsSurrogates(const QString &text, bool &highOpen)
{
    for (const QChar c : text) {
        if (highOpen) {
            if (!c.isLowSurrogate())
                return false;
            highOpen = false;
        } else if (c.isHighSurrogate()) {
            highOpen = true;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

// One pass over a file in UTF-16, from its first chunk on (the mark skipped). A lone surrogate
// or an odd byte at the end is ill-formed: such a file is refused as invalid UTF-8 is, since the
// character would reach the service as "?" and still cost a lookup.
ItemFile readWide(QFile &file, std::vector<char> &chunk, qint64 got, const MarkFound &found)
{
    ItemFile result;
    ItemCollector collector(result, QByteArray());
    auto onWide = [&](std::u16string_view start, qsizetype length) { collector.line(start, length); };
    LineSplitter<char16_t, decltype(onWide)> lines(ItemCollector::maxUnits<char16_t>(), onWide);
    // The mark is dropped here, so a U+FEFF later in the text stays as it is.
    QStringDecoder utf16(found.mark == ByteOrderMark::Utf16BE ? QStringConverter::Utf16BE
                                                              : QStringConverter::Utf16LE,
                         QStringConverter::Flag::ConvertInitialBom);
    qsizetype skip = found.length;
    qint64 bytes = 0;
    bool highOpen = false;
    while (got > 0) {
        const QString text = utf16.decode(QByteArrayView(chunk.data() + skip, qsizetype(got) - skip));
        bytes += got - skip;
        skip = 0;
        if (text.contains(QChar(u'\0')))
            return withStatus(ItemFile::Status::NotText);
        if (!pairsSurrogates(text, highOpen))
            return withStatus(ItemFile::Status::EncodingUnknown);
        lines.feed(reinterpret_cast<const char16_t *>(text.utf16()), text.size());
        got = file.read(chunk.data(), kImportReadBytes);
    }
    if (got < 0 || file.error() != QFileDevice::NoError)
        return ItemFile{};
    if (highOpen || bytes % 2 != 0)
        return withStatus(ItemFile::Status::EncodingUnknown);
    lines.finish();
    result.status = ItemFile::Status::Read;
    return result;
}

// One pass over a narrow file, each line decoded in charset. EncodingUnknown when a line is
// not valid in it.
ItemFile readNarrow(QFile &file, std::vector<char> &chunk, const QByteArray &charset, qsizetype skip)
{
    ItemFile result;
    if (!file.seek(0))
        return result;
    ItemCollector collector(result, charset);
    auto onNarrow = [&](std::string_view start, qsizetype length) { collector.line(start, length); };
    LineSplitter<char, decltype(onNarrow)> lines(ItemCollector::maxUnits<char>(), onNarrow);
    qint64 got = file.read(chunk.data(), kImportReadBytes);
    while (got > 0) {
        const char *data = chunk.data() + skip;
        const qsizetype size = qsizetype(got) - skip;
        skip = 0;
        if (std::memchr(data, 0, size_t(size)))
            return withStatus(ItemFile::Status::NotText);
        lines.feed(data, size);
        if (collector.invalid())
            return withStatus(ItemFile::Status::EncodingUnknown);
        got = file.read(chunk.data(), kImportReadBytes);
    }
    if (got < 0 || file.error() != QFileDevice::NoError)
        return ItemFile{};
    lines.finish();
    if (collector.invalid())
        return withStatus(ItemFile::Status::EncodingUnknown);
    result.status = ItemFile::Status::Read;
    return result;
}

// A file with a line too long is refused as a whole.
ItemFile finished(ItemFile result)
{
    if (result.status == ItemFile::Status::Read && result.longLine != 0) {
        result.items.clear();
        result.status = ItemFile::Status::LineTooLong;
    }
    return result;
}

} // namespace

ItemFile readItemFile(const QString &path)
{
    // Only a regular file: opening a FIFO would block for good, a device may never end.
    if (!QFileInfo(path).isFile())
        return ItemFile{};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ItemFile{};

    std::vector<char> chunk(static_cast<size_t>(kImportReadBytes));
    const qint64 got = file.read(chunk.data(), kImportReadBytes);
    if (got < 0)
        return ItemFile{};
    const MarkFound found = byteOrderMark(QByteArrayView(chunk.data(), qsizetype(got)));
    if (found.mark == ByteOrderMark::Utf16LE || found.mark == ByteOrderMark::Utf16BE)
        return finished(readWide(file, chunk, got, found));

    // A mark names the set; without one, the first set the whole file is valid in. Each set
    // tried is a pass of its own over the file, so memory stays bounded whatever its size.
    const QByteArrayList charsets =
        found.mark == ByteOrderMark::Utf8 ? QByteArrayList{"UTF-8"} : charsetsToTry();
    ItemFile result = withStatus(ItemFile::Status::EncodingUnknown);
    for (const QByteArray &charset : charsets) {
        result = readNarrow(file, chunk, charset, found.length);
        if (result.status != ItemFile::Status::EncodingUnknown)
            break;
    }
    return finished(std::move(result));
}

} // namespace zelvar
