// The stand-in's mobile-number lookup: carrier by the first three digits, region by seven.
#pragma once

#include <QJsonObject>
#include <QString>

namespace zelvar::standin {

// The reply object for one mobile number; the carrier goes under "ISP".
QJsonObject mobileAnswer(const QString &mobile);

} // namespace zelvar::standin
