// Number text to exact decimal and back.
#include "service/Decimal.h"

#include <algorithm>

namespace zelvar {

namespace {

// A 96-bit unsigned integer as three words, least significant first.
struct Word96 {
    uint32_t w[3] = {0, 0, 0};

    // this = this * 10 + digit; false (and this undefined) when the result needs more bits.
    bool mulAdd(uint32_t factor, uint32_t addend)
    {
        uint64_t carry = addend;
        for (uint32_t &word : w) {
            const uint64_t t = uint64_t(word) * factor + carry;
            word = uint32_t(t);
            carry = t >> 32;
        }
        return carry == 0;
    }

    // Divides by `divisor` and gives the remainder.
    uint32_t divMod(uint32_t divisor)
    {
        uint64_t rem = 0;
        for (int i = 2; i >= 0; --i) {
            const uint64_t cur = (rem << 32) | w[i];
            w[i] = uint32_t(cur / divisor);
            rem = cur % divisor;
        }
        return uint32_t(rem);
    }

    bool isZero() const { return w[0] == 0 && w[1] == 0 && w[2] == 0; }
    bool isOdd() const { return (w[0] & 1u) != 0; }
};

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// A coefficient holds at most 29 digits; one more decides the rounding.
constexpr int kMaxCoefficientDigits = 29;
constexpr int kKeptDigits = kMaxCoefficientDigits + 1;
// Exponents beyond this are out of range (or round to zero) whatever the mantissa says.
constexpr int64_t kExponentCap = 1000000000;

} // namespace

Decimal::Conversion Decimal::fromText(QStringView text, Decimal &out)
{
    const qsizetype n = text.size();
    qsizetype i = 0;

    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    // Significant digits (leading zeros dropped): the first kKeptDigits of them, whether any
    // later one is not zero, and how many there are.
    uint8_t sig[kKeptDigits];
    int stored = 0;
    bool nonZeroBeyond = false;
    int64_t sigCount = 0;
    int64_t sigBeforePoint = 0;
    int64_t zerosAfterPoint = 0; // zeros between the point and the first significant digit
    bool anyDigit = false;

    auto take = [&](uint8_t d) {
        if (stored < kKeptDigits)
            sig[stored++] = d;
        else if (d != 0)
            nonZeroBeyond = true;
        ++sigCount;
    };

    while (i < n && isDigit(text[i])) {
        anyDigit = true;
        const auto d = uint8_t(text[i].unicode() - u'0');
        if (sigCount > 0 || d != 0) {
            take(d);
            ++sigBeforePoint;
        }
        ++i;
    }
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && isDigit(text[i])) {
            anyDigit = true;
            const auto d = uint8_t(text[i].unicode() - u'0');
            if (sigCount > 0 || d != 0)
                take(d);
            else
                ++zerosAfterPoint;
            ++i;
        }
    }
    if (!anyDigit)
        return Conversion::TypeMismatch;

    int64_t exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            expNegative = text[i] == u'-';
            ++i;
        }
        if (i >= n || !isDigit(text[i]))
            return Conversion::TypeMismatch;
        while (i < n && isDigit(text[i])) {
            if (exponent < kExponentCap)
                exponent = exponent * 10 + (text[i].unicode() - u'0');
            ++i;
        }
        if (expNegative)
            exponent = -exponent;
    }
    if (i != n)
        return Conversion::TypeMismatch;

    if (sigCount == 0) {
        out = Decimal();
        return Conversion::Ok;
    }

    // The value is 0.d1d2d3... * 10^intDigits.
    const int64_t intDigits = sigBeforePoint - zerosAfterPoint + exponent;
    if (intDigits > kMaxCoefficientDigits)
        return Conversion::Overflow;
    const int64_t exactScale = std::max<int64_t>(sigCount - intDigits, 0);

    // Keep as many fraction digits as the scale and the 96 bits allow.
    for (int64_t scale = std::min<int64_t>(exactScale, kMaxScale); scale >= 0; --scale) {
        const int64_t keep = intDigits + scale;
        if (keep > kMaxCoefficientDigits)
            continue;
        if (keep < 0) { // even the first significant digit lies below the last place
            out = Decimal();
            return Conversion::Ok;
        }
        Word96 c;
        bool fits = true;
        for (int64_t j = 0; j < keep && fits; ++j)
            fits = c.mulAdd(10, j < sigCount ? sig[j] : 0);
        if (!fits)
            continue;
        if (keep < sigCount) {
            const uint8_t next = sig[keep];
            bool rest = nonZeroBeyond;
            for (int j = int(keep) + 1; j < stored && !rest; ++j)
                rest = sig[j] != 0;
            if (next > 5 || (next == 5 && (rest || c.isOdd()))) {
                if (!c.mulAdd(1, 1))
                    continue;
            }
        }
        Decimal d;
        d.m_lo = c.w[0];
        d.m_mid = c.w[1];
        d.m_hi = c.w[2];
        d.m_scale = uint8_t(scale);
        d.m_negative = negative && !c.isZero();
        out = d;
        return Conversion::Ok;
    }
    return Conversion::Overflow;
}

QString Decimal::toString() const
{
    if (isZero())
        return QStringLiteral("0");

    // At most 29 digits, produced from the least significant end.
    char16_t digits[kMaxCoefficientDigits + 1];
    int count = 0;
    Word96 c;
    c.w[0] = m_lo;
    c.w[1] = m_mid;
    c.w[2] = m_hi;
    while (!c.isZero())
        digits[count++] = char16_t(u'0' + c.divMod(10));

    // Trailing zeros of the fraction are not written.
    int scale = m_scale;
    int skip = 0;
    while (scale > 0 && digits[skip] == u'0') {
        ++skip;
        --scale;
    }

    QString s;
    s.reserve(count - skip + scale + 3);
    if (m_negative)
        s.append(u'-');
    const int intCount = count - skip - scale; // digits before the point
    if (intCount <= 0) {
        s.append(u'0');
        if (scale > 0)
            s.append(u'.');
        for (int z = 0; z < -intCount; ++z)
            s.append(u'0');
    }
    for (int k = count - 1; k >= skip; --k) {
        s.append(QChar(digits[k]));
        if (scale > 0 && intCount > 0 && k - skip == scale)
            s.append(u'.');
    }
    return s;
}

} // namespace zelvar
