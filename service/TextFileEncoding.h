// Which character set a user's text file is read in: its byte-order mark, else the system's
// set, else UTF-8 or GB18030 when valid in one, else none. The same rule on every platform;
// the sets themselves come from TextEncoding.h.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <optional>

namespace zelvar {

enum class ByteOrderMark { None, Utf8, Utf16LE, Utf16BE };

struct MarkFound {
    ByteOrderMark mark = ByteOrderMark::None;
    qsizetype length = 0; // of the mark, in bytes
};

// The mark the first bytes of a file carry.
MarkFound byteOrderMark(QByteArrayView start);

// The sets a file without a mark is tried in, in order: the system's, UTF-8, GB18030, each
// once. (UTF-8 before GB18030: valid UTF-8 is almost never meant as anything else.)
QByteArrayList charsetsToTry();

// A whole small file's text by the rule above; none when it is valid in no set tried. Never a
// U+FFFD that the bytes did not hold.
std::optional<QString> decodeTextFile(const QByteArray &bytes);

} // namespace zelvar
