// Decoding of urlencoded form bodies and Cookie headers as the stand-in receives them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace zelvar::standin {

// application/x-www-form-urlencoded: pairs split at "&", name and value at the first "=",
// "+" is a blank, %XX are UTF-8 bytes. A later pair of the same name wins.
QMap<QString, QString> decodeForm(const QByteArray &body);

// Every "name=value" of every Cookie header.
QMap<QString, QString> decodeCookies(const QList<QPair<QByteArray, QByteArray>> &headers);

} // namespace zelvar::standin
