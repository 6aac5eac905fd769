// The stand-in's IP lookup: IPv4 parsed strictly, sample ranges and the private ranges.
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace zelvar::standin {

// Dotted-quad IPv4: four parts of 1 to 3 digits, each at most 255, no leading zeros.
std::optional<quint32> parseIpv4(const QString &text);

// The reply object for one address; "RESULT" is sent as a JSON number here.
QJsonObject ipAnswer(const QString &ip);

} // namespace zelvar::standin
