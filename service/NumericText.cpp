// IsNumericText: one number in the user's locale, blanks (ASCII spaces, tabs and line ends) at
// either end ignored.
#include "service/NumericText.h"

namespace zelvar {
namespace {

// A plain-text reply of a server ends with a line end as often as not ("120\r\n"), so CR and
// LF count as blanks with spaces and tabs.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Only these: a full-width or other space is part of the text, so a number typed with one is
// not sent as a number.
QString withoutBlanksAtTheEnds(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlank(text.at(from)))
        ++from;
    while (to > from && isBlank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads the text into the plain form "-123.45e6"; no value when it is not one number.
std::optional<QString> normalise(const QString &text, const QLocale &locale)
{
    const QString t = withoutBlanksAtTheEnds(text);
    if (t.isEmpty())
        return std::nullopt;

    const QString group = locale.groupSeparator();
    const QString decimal = locale.decimalPoint();
    const QString minus = locale.negativeSign();
    const QString plus = locale.positiveSign();

    QString out;
    qsizetype i = 0;
    auto at = [&](const QString &s) { return !s.isEmpty() && QStringView(t).mid(i).startsWith(s); };

    if (at(minus) || t[i] == QLatin1Char('-')) {
        out += QLatin1Char('-');
        i += t[i] == QLatin1Char('-') ? 1 : minus.size();
    } else if (at(plus) || t[i] == QLatin1Char('+')) {
        i += t[i] == QLatin1Char('+') ? 1 : plus.size();
    }

    bool digits = false;
    while (i < t.size()) {
        if (isDigit(t[i])) {
            out += t[i++];
            digits = true;
        } else if (digits && at(group) && i + group.size() < t.size() && isDigit(t[i + group.size()])) {
            i += group.size(); // a group separator between digits
        } else {
            break;
        }
    }
    if (i < t.size() && at(decimal)) {
        i += decimal.size();
        out += QLatin1Char('.');
        while (i < t.size() && isDigit(t[i])) {
            out += t[i++];
            digits = true;
        }
    }
    if (!digits)
        return std::nullopt;
    if (i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        out += QLatin1Char('e');
        ++i;
        if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            out += t[i++];
        bool expDigits = false;
        while (i < t.size() && isDigit(t[i])) {
            out += t[i++];
            expDigits = true;
        }
        if (!expDigits)
            return std::nullopt;
    }
    if (i != t.size())
        return std::nullopt;
    return out;
}

} // namespace

bool IsNumericText(const QString &text, const QLocale &locale)
{
    return normalise(text, locale).has_value();
}

std::optional<double> NumericValue(const QString &text, const QLocale &locale)
{
    const std::optional<QString> plain = normalise(text, locale);
    if (!plain)
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(*plain, &ok);
    if (!ok)
        return std::nullopt; // beyond the range of a double
    return value;
}

} // namespace zelvar
