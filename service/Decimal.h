// The exact decimal that JSON numbers are read into: a signed 96-bit coefficient and a scale.
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>

namespace zelvar {

// value = (negative ? -1 : 1) * coefficient / 10^scale, coefficient < 2^96, scale 0..28.
// Card and account numbers of up to 28 digits are held exactly.
class Decimal {
public:
    enum class Conversion { Ok, TypeMismatch, Overflow };
    static constexpr int kMaxScale = 28;

    Decimal() = default; // zero

    // Reads [sign] digits [. digits] [(e|E) [sign] digits], with at least one mantissa digit.
    // Digits beyond what the coefficient holds are rounded half to even; a value too large
    // for the coefficient is an Overflow, any other text a TypeMismatch. `out` is only
    // written on Ok.
    static Conversion fromText(QStringView text, Decimal &out);

    bool isZero() const { return m_lo == 0 && m_mid == 0 && m_hi == 0; }
    bool isNegative() const { return m_negative; }
    int scale() const { return m_scale; }
    // The coefficient's three 32-bit words, least significant first.
    uint32_t lo() const { return m_lo; }
    uint32_t mid() const { return m_mid; }
    uint32_t hi() const { return m_hi; }

    // Plain digits: "-" for negatives, no exponent, no grouping, no leading zeros, trailing
    // zeros of the fraction dropped ("12.50" gives "12.5", "-0" gives "0").
    QString toString() const;

private:
    uint32_t m_lo = 0;
    uint32_t m_mid = 0;
    uint32_t m_hi = 0;
    uint8_t m_scale = 0;
    bool m_negative = false; // never set for zero
};

} // namespace zelvar
