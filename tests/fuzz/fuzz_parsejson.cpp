// libFuzzer entry for ParseJson: any bytes, read as UTF-8 and as raw UTF-16 units; and the
// quick UTF-8 decoding of replies against Qt's general decoder on the same bytes.
#include "service/Decimal.h"
#include "service/Json.h"
#include "service/Utf8.h"

#include <QString>
#include <QStringDecoder>

#include <cstdlib>
#include <cstring>

using namespace zelvar;

namespace {

// Every decimal written back as text must read again as the same text.
void checkDecimal(const Decimal &d)
{
    const QString written = d.toString();
    Decimal again;
    if (Decimal::fromText(written, again) != Decimal::Conversion::Ok || again.toString() != written ||
        d.scale() < 0 || d.scale() > Decimal::kMaxScale)
        std::abort();
}

void walk(const JsonValue &v, int depth);

void walk(const Dictionary &d, int depth)
{
    if (depth > 512)
        std::abort();
    for (const auto &member : d.members()) {
        if (!d.Exists(member.key()))
            std::abort();
        walk(member.value(), depth + 1);
    }
}

void walk(const Collection &c, int depth)
{
    if (depth > 512)
        std::abort();
    for (int i = 1; i <= c.Count(); ++i)
        walk(c.Item(i), depth + 1);
}

void walk(const JsonValue &v, int depth)
{
    (void)v.toText();
    switch (v.kind()) {
    case JsonValue::Kind::Number:
        checkDecimal(v.decimal());
        break;
    case JsonValue::Kind::Object:
        walk(*v.object(), depth);
        break;
    case JsonValue::Kind::Array:
        walk(*v.array(), depth);
        break;
    default:
        break;
    }
}

void parseAndWalk(const QString &text)
{
    const JsonDocument doc = ParseJson(text);
    if (doc.dictionary && doc.collection)
        std::abort();
    if (doc.dictionary)
        walk(*doc.dictionary, 1);
    if (doc.collection)
        walk(*doc.collection, 1);
}

// Valid UTF-8 must decode exactly as the general decoder does it, and anything else must be
// refused, so that the general decoder is the one that replaces it. Valid means that the
// bytes come back unchanged from text and back (an invalid sequence comes back as U+FFFD);
// the "a" in front keeps a second byte-order mark from being dropped on the way.
void checkUtf8(const QByteArray &bytes)
{
    QStringDecoder general(QStringDecoder::Utf8);
    const QString reference = general.decode(bytes);
    const QByteArray body = QByteArray("a") + (bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    const bool valid = QString::fromUtf8(body).toUtf8() == body;
    const std::optional<QString> quick = decodeValidUtf8(bytes);
    if (quick.has_value() != valid)
        std::abort();
    if (quick && *quick != reference)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto *chars = reinterpret_cast<const char *>(data);
    parseAndWalk(QString::fromUtf8(chars, qsizetype(size)));
    checkUtf8(QByteArray(chars, qsizetype(size)));

    // Raw units reach lone surrogates and other text UTF-8 decoding never yields.
    QString units(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(units.data(), data, (size / 2) * 2);
    parseAndWalk(units);

    Decimal d;
    if (Decimal::fromText(QString::fromLatin1(chars, qsizetype(size)), d) == Decimal::Conversion::Ok)
        checkDecimal(d);
    return 0;
}
