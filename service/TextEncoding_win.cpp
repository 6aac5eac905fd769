// The character set of text files on Windows: the ANSI code page, converted by Win32 itself.
// Qt for Windows is built without ICU, so it knows no code page but the ANSI one by name.
#include "service/TextEncoding.h"

#include <windows.h>

namespace {

constexpr UINT kGb18030 = 54936;
constexpr UINT kGbk = 936;

bool gb18030Available()
{
    static const bool available = IsValidCodePage(kGb18030) != 0;
    return available;
}

// The code page that reads and writes the named set; 0 when there is none.
UINT codePageOf(const QByteArray &charset)
{
    const QByteArray name = charset.trimmed().toUpper();
    if (name == "UTF-8" || name == "UTF8")
        return CP_UTF8;
    // A system without code page 54936 (Wine has none) falls back to 936: the same bytes for
    // every GBK character, "?" for the characters GBK lacks.
    if (name == "GB18030")
        return gb18030Available() ? kGb18030 : kGbk;
    if (name == "GBK" || name == "GB2312")
        return kGbk;
    QByteArray number = name;
    if (number.startsWith("CP"))
        number = number.mid(2);
    else if (number.startsWith("WINDOWS-"))
        number = number.mid(8);
    bool ok = false;
    const uint page = number.toUInt(&ok);
    return ok && IsValidCodePage(page) ? UINT(page) : 0;
}

// Code pages whose conversions refuse a default character and any flag but the error check.
bool takesNoDefaultChar(UINT page)
{
    return page == CP_UTF8 || page == kGb18030;
}

} // namespace

QByteArray systemCharset()
{
    const UINT page = GetACP();
    if (page == CP_UTF8)
        return "UTF-8";
    // Code page 936 writes "?" for every character outside GBK; GB18030 holds them all and
    // writes the GBK ones with the same bytes.
    if (page == kGbk || page == kGb18030)
        return "GB18030";
    return "CP" + QByteArray::number(page);
}

std::optional<QString> decodeText(const QByteArray &bytes, const QByteArray &charset)
{
    const UINT page = codePageOf(charset);
    if (page == 0)
        return std::nullopt;
    if (bytes.isEmpty())
        return QString();
    // MB_ERR_INVALID_CHARS: without it, code page 936 drops invalid bytes without a word.
    const int length =
        MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.constData(), int(bytes.size()), nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    QString text(length, Qt::Uninitialized);
    const int written = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.constData(), int(bytes.size()),
                                            reinterpret_cast<wchar_t *>(text.data()), length);
    if (written != length)
        return std::nullopt;
    return text;
}

QByteArray encodeText(const QString &text, const QByteArray &charset)
{
    UINT page = codePageOf(charset);
    if (page == 0)
        page = CP_ACP;
    if (text.isEmpty())
        return QByteArray();
    // A lone surrogate is no character of any set, and a code page with a default character
    // holds nothing beyond the first plane: one "?" for each such character, not one for each
    // half of it.
    const bool allPlanes = takesNoDefaultChar(page);
    QString units;
    units.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            if (allPlanes) {
                units += c;
                units += text.at(i + 1);
            } else {
                units += QLatin1Char('?');
            }
            ++i;
        } else {
            units += c.isSurrogate() ? QLatin1Char('?') : c;
        }
    }
    const auto *wide = reinterpret_cast<const wchar_t *>(units.utf16());
    const int count = int(units.size());
    const char *fallback = takesNoDefaultChar(page) ? nullptr : "?";
    const int length = WideCharToMultiByte(page, 0, wide, count, nullptr, 0, fallback, nullptr);
    if (length <= 0)
        return QByteArray();
    QByteArray bytes(length, Qt::Uninitialized);
    WideCharToMultiByte(page, 0, wide, count, bytes.data(), length, fallback, nullptr);
    return bytes;
}
