// Fast decoding of valid UTF-8: one pass that checks and converts, runs of ASCII sixteen or
// eight bytes at a time.
#include "service/Utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvar {

namespace {

bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

} // namespace

std::optional<QString> decodeValidUtf8(QByteArrayView bytes)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = in + bytes.size();
    if (end - in >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF)
        in += 3;
    // Never more UTF-16 units than bytes.
    QString text(end - in, Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(text.data());
    auto *const first = out;
    while (in < end) {
#if defined(__SSE2__)
        if (*in < 0x80 && end - in >= 16) {
            // All sixteen are written: the output never runs ahead of the input, so there is
            // room. Only the ASCII ones before the first other byte are kept.
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(chunk, zero));
            const unsigned other = unsigned(_mm_movemask_epi8(chunk));
            const int ascii = other == 0 ? 16 : std::countr_zero(other);
            in += ascii;
            out += ascii;
            continue;
        }
#endif
        if (*in < 0x80 && end - in >= 8) {
            uint64_t word;
            std::memcpy(&word, in, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                for (int k = 0; k < 8; ++k)
                    out[k] = in[k];
                in += 8;
                out += 8;
                continue;
            }
        }
        const unsigned char b0 = in[0];
        if (b0 < 0x80) {
            *out++ = b0;
            in += 1;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            if (end - in < 2 || !isContinuation(in[1]))
                return std::nullopt;
            *out++ = char16_t(((b0 & 0x1F) << 6) | (in[1] & 0x3F));
            in += 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            if (end - in < 3 || !isContinuation(in[1]) || !isContinuation(in[2]))
                return std::nullopt;
            if ((b0 == 0xE0 && in[1] < 0xA0) || (b0 == 0xED && in[1] >= 0xA0))
                return std::nullopt; // overlong, or a surrogate
            *out++ = char16_t(((b0 & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F));
            in += 3;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            if (end - in < 4 || !isContinuation(in[1]) || !isContinuation(in[2]) || !isContinuation(in[3]))
                return std::nullopt;
            if ((b0 == 0xF0 && in[1] < 0x90) || (b0 == 0xF4 && in[1] >= 0x90))
                return std::nullopt; // overlong, or above U+10FFFF
            const char32_t code = (char32_t(b0 & 0x07) << 18) | (char32_t(in[1] & 0x3F) << 12) |
                                  (char32_t(in[2] & 0x3F) << 6) | char32_t(in[3] & 0x3F);
            *out++ = char16_t(0xD800 + ((code - 0x10000) >> 10));
            *out++ = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
            in += 4;
        } else {
            return std::nullopt; // a stray continuation byte, C0, C1 or F5 to FF
        }
    }
    text.truncate(out - first);
    return text;
}

} // namespace zelvar
