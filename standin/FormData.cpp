// Form and cookie decoding for the stand-in.
#include "standin/FormData.h"

namespace zelvar::standin {
namespace {

// Turns urlencoded bodies and Cookie headers into name-to-value maps. Form names and values are
// percent-decoded only after splitting, so an encoded "&" or "=" stays part of its text.
QString decodeComponent(QByteArray part)
{
    // "+" must become a blank before the percent decoding, so that "%2B" stays a plus sign.
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

} // namespace

QMap<QString, QString> decodeForm(const QByteArray &body)
{
    QMap<QString, QString> form;
    if (body.isEmpty())
        return form;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first "=" separates: "a=b=c" gives a the value "b=c". A pair without one is
        // kept as a name with an empty value.
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            form.insert(decodeComponent(pair), QString());
        else
            form.insert(decodeComponent(pair.left(eq)), decodeComponent(pair.mid(eq + 1)));
    }
    return form;
}

QMap<QString, QString> decodeCookies(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QMap<QString, QString> cookies;
    for (const auto &h : headers) {
        if (h.first.compare("Cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &item : h.second.split(';')) {
            const QByteArray trimmed = item.trimmed();
            const qsizetype eq = trimmed.indexOf('=');
            // Unlike in a form, an item with no "=" or no name is dropped.
            if (eq <= 0)
                continue;
            // Cookie values are not percent-decoded; a later cookie of the same name replaces the
            // earlier one.
            cookies.insert(QString::fromUtf8(trimmed.left(eq).trimmed()),
                           QString::fromUtf8(trimmed.mid(eq + 1).trimmed()));
        }
    }
    return cookies;
}

} // namespace zelvar::standin
