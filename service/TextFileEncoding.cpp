// The reading rule for the user's text files, on the platform's sets of TextEncoding.h.
#include "service/TextFileEncoding.h"

#include "service/TextEncoding.h"

#include <QStringDecoder>

namespace zelvar {

// Turns a file's raw bytes into text by settling on one character set. A byte-order mark decides
// alone: it is cut off, and if the rest is invalid in its set, no other is tried. Without a mark,
// the first set from charsetsToTry that decodes the bytes wins.
MarkFound byteOrderMark(QByteArrayView start)
{
    if (start.startsWith("\xEF\xBB\xBF"))
        return {ByteOrderMark::Utf8, 3};
    if (start.startsWith("\xFF\xFE"))
        return {ByteOrderMark::Utf16LE, 2};
    if (start.startsWith("\xFE\xFF"))
        return {ByteOrderMark::Utf16BE, 2};
    return {};
}

QByteArrayList charsetsToTry()
{
    QByteArrayList sets{systemCharset()};
    // A system set of UTF-8 gives UTF-8, GB18030; CP1252 gives CP1252, UTF-8, GB18030.
    for (const QByteArray &fallback : {QByteArray("UTF-8"), QByteArray("GB18030")})
        if (!sets.contains(fallback))
            sets << fallback;
    return sets;
}

std::optional<QString> decodeTextFile(const QByteArray &bytes)
{
    const MarkFound found = byteOrderMark(bytes);
    const QByteArray rest = bytes.mid(found.length);
    switch (found.mark) {
    case ByteOrderMark::Utf8:
        return decodeText(rest, "UTF-8");
    case ByteOrderMark::Utf16LE:
    case ByteOrderMark::Utf16BE: {
        // The mark is already cut off, so ConvertInitialBom keeps a second U+FEFF as text.
        QStringDecoder utf16(found.mark == ByteOrderMark::Utf16LE ? QStringConverter::Utf16LE
                                                                  : QStringConverter::Utf16BE,
                             QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        QString text = utf16.decode(rest);
        if (utf16.hasError())
            return std::nullopt;
        return text;
    }
    case ByteOrderMark::None:
        break;
    }
    // Tests for a value, not for length: empty text counts as decoded.
    for (const QByteArray &charset : charsetsToTry())
        if (std::optional<QString> text = decodeText(bytes, charset))
            return text;
    return std::nullopt;
}

} // namespace zelvar
