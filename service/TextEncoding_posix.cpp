// The character set of text files on Unix: the locale's, converted by Qt (ICU) by name.
#include "service/TextEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <langinfo.h>

QByteArray systemCharset()
{
    const QByteArray codeset = QByteArray(nl_langinfo(CODESET)).toUpper();
    if (codeset == "GB18030" || codeset == "GBK" || codeset == "GB2312")
        return "GB18030"; // a superset that writes every GBK character with the same bytes
    // The C locale's ASCII, UTF-8 and anything unknown: UTF-8, as Qt reads file names too.
    if (codeset == "UTF-8" || codeset == "UTF8" || codeset == "ANSI_X3.4-1968" || codeset.isEmpty())
        return "UTF-8";
    QStringDecoder probe(codeset.constData());
    return probe.isValid() ? codeset : QByteArray("UTF-8");
}

std::optional<QString> decodeText(const QByteArray &bytes, const QByteArray &charset)
{
    // Each call is one whole text; a U+FEFF at its start is a character, not a mark to drop.
    QStringDecoder decoder(charset.constData(),
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QByteArray encodeText(const QString &text, const QByteArray &charset)
{
    QStringEncoder encoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (!encoder.isValid())
        return text.toUtf8();
    return encoder.encode(text);
}
