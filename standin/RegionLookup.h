// The stand-in's ID-card region lookup: six-digit administrative codes to full region names.
#pragma once

#include <QJsonObject>
#include <QString>

namespace zelvar::standin {

// The reply object for one code: a six-digit code, or a whole 15- or 18-character ID number
// whose first six digits are the code. The region goes under "areazone".
QJsonObject regionAnswer(const QString &id);

} // namespace zelvar::standin
