// The stand-in's bank-card lookup: length and digit checks, issuer prefixes, the Luhn verdict.
#pragma once

#include <QJsonObject>
#include <QString>

namespace zelvar::standin {

// The Luhn verdict texts the reply's "LUHN" carries.
inline constexpr char16_t LuhnPassed[] = u"通过";
inline constexpr char16_t LuhnFailed[] = u"未通过";

bool luhnValid(const QString &digits);

// The reply object for one card number (success or a validation failure).
QJsonObject cardAnswer(const QString &card);

} // namespace zelvar::standin
