// The shared test for "this text reads as one number in the user's locale".
#pragma once

#include <QLocale>
#include <QString>
#include <optional>

namespace zelvar {

// True when the text, blanks (ASCII spaces, tabs, CR and LF) at either end ignored, is one
// number: optional sign, digits (group separators between digits allowed), at most one decimal
// separator, an optional exponent. Empty or all-blank text is not numeric.
bool IsNumericText(const QString &text, const QLocale &locale = QLocale());

// The same reading, giving the value; no value when IsNumericText would say false.
std::optional<double> NumericValue(const QString &text, const QLocale &locale = QLocale());

} // namespace zelvar
