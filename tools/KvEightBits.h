// The nearest 8-bit level of 16-bit samples, sixteen at a time: what an 8-bit picture of the chain's
// display-encoded 16-bit output holds. Full scale is 65535 in one and 255 in the other, so a level is 257
// codes wide; taking the high byte instead would put nearly half the codes a level too low.
#pragma once

#include "platform/win/wintypes.h"

#include <emmintrin.h>

#include <cstddef>

// round(v * 255 / 65535) without a division: with t = v + 128, (t - t / 256) / 256. The sum saturates at
// 65535, which gives 255 as the exact value does from v = 65407 up.
inline BYTE KvEightBitsOf(WORD v) {
    const unsigned t = v + 128u > 65535u ? 65535u : v + 128u;
    return static_cast<BYTE>((t - (t >> 8)) >> 8);
}

inline void KvEightBits(const WORD* from, BYTE* to, std::size_t count) {
    const __m128i half = _mm_set1_epi16(128);
    const auto level = [&half](__m128i v) {
        const __m128i t = _mm_adds_epu16(v, half);
        return _mm_srli_epi16(_mm_sub_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i a = level(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
        const __m128i b = level(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_packus_epi16(a, b));
    }
    for (; i < count; ++i)
        to[i] = KvEightBitsOf(from[i]);
}
