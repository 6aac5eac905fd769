// The text files' character set on POSIX: the codeset of the user's locale (LC_ALL, LC_CTYPE,
// LANG), as the application object's setlocale took it in; converted by Qt's codecs (ICU on
// Debian).
#include "service/TextEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <clocale>
#include <langinfo.h>

namespace {

// QCoreApplication has called setlocale(LC_ALL, "") by the time anything asks; a locale the
// system lacks leaves the C locale, whose ASCII counts as UTF-8 below.
QByteArray localeCodeset()
{
    return QByteArray(::nl_langinfo(CODESET));
}

QByteArray canonical(const QByteArray &codeset)
{
    const QByteArray name = codeset.toUpper();
    if (name == "UTF-8" || name == "UTF8")
        return "UTF-8";
    // GBK and GB2312 are subsets of GB18030: reading and writing GB18030 loses nothing.
    if (name == "GB18030" || name == "GBK" || name == "GB2312" || name == "EUC-CN" || name == "CP936")
        return "GB18030";
    // The C/POSIX locale's ASCII: Qt itself takes it for UTF-8, and writing Chinese as "?" would
    // lose the user's data, so it counts as UTF-8 too.
    if (name.isEmpty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII")
        return "UTF-8";
    return codeset;
}

bool isUtf8(const QByteArray &charset)
{
    return charset.compare("UTF-8", Qt::CaseInsensitive) == 0;
}

bool isGb18030(const QByteArray &charset)
{
    return charset.compare("GB18030", Qt::CaseInsensitive) == 0;
}

// Whether the bytes have the shape of GB18030: one byte up to 0x7F; two bytes, a lead of 0x81 to
// 0xFE and a trail of 0x40 to 0x7E or 0x80 to 0xFE; four bytes, lead, 0x30 to 0x39, lead, 0x30 to
// 0x39. Newer ICU releases also read a lone 0x80 (as the euro sign, as Windows does): with that,
// a UTF-8 file whose last character ends in 0x80 would pass for GB18030 and be read as garbage,
// so the shape is checked here and every ICU judges the same bytes alike.
bool hasGb18030Shape(const QByteArray &bytes)
{
    const auto at = [&bytes](qsizetype i) { return static_cast<unsigned char>(bytes.at(i)); };
    const auto isLead = [](unsigned char b) { return b >= 0x81 && b <= 0xFE; };
    const auto isDigit = [](unsigned char b) { return b >= 0x30 && b <= 0x39; };
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = at(i);
        if (b <= 0x7F) {
            ++i;
        } else if (!isLead(b) || i + 1 >= n) {
            return false;
        } else if (isDigit(at(i + 1))) {
            if (i + 3 >= n || !isLead(at(i + 2)) || !isDigit(at(i + 3)))
                return false;
            i += 4;
        } else {
            const unsigned char t = at(i + 1);
            if (!((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE)))
                return false;
            i += 2;
        }
    }
    return true;
}

// Bytes exactly as they are: a byte-order mark is a character like any other here.
constexpr auto kFlags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

} // namespace

QByteArray systemCharset()
{
    return canonical(localeCodeset());
}

std::optional<QString> decodeText(const QByteArray &bytes, const QByteArray &charset)
{
    QStringDecoder decoder = isUtf8(charset) ? QStringDecoder(QStringConverter::Utf8, kFlags)
                                             : QStringDecoder(charset.constData(), kFlags);
    if (!decoder.isValid() || (isGb18030(charset) && !hasGb18030Shape(bytes)))
        return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QByteArray encodeText(const QString &text, const QByteArray &charset)
{
    QStringEncoder encoder = isUtf8(charset) ? QStringEncoder(QStringConverter::Utf8, kFlags)
                                             : QStringEncoder(charset.constData(), kFlags);
    if (!encoder.isValid())
        return text.toUtf8(); // a set no codec knows: the text is not lost at least
    QByteArray bytes = encoder.encode(text);
    if (!encoder.hasError())
        return bytes;
    // Some codecs put their own substitute (0x1A) where a character does not fit: one
    // character at a time, each that does not fit becomes "?".
    bytes.clear();
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        QStringEncoder one(charset.constData(), kFlags);
        const QByteArray part = one.encode(QStringView(text).mid(i, length));
        bytes += one.hasError() ? QByteArray("?") : part;
        i += length;
    }
    return bytes;
}
