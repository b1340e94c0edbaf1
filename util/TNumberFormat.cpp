#include "util/TNumberFormat.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 warns inside its own AVX-512 intrinsics, whose unmasked forms pass
// a deliberately undefined register as the unused source.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Powers of ten that doubles hold exactly.
const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Two decimal digits at a time.
const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* Slow(double value, char* out) {
    return std::to_chars(out, out + 32, value, std::chars_format::general, 6).ptr;
}

// The six digits of m (100000 <= m <= 999999) as characters in the low six
// bytes of a word (first digit lowest), built in a register so that copying
// the word out never waits on smaller stores.
inline std::uint64_t SixDigits(std::uint32_t m) {
    const std::uint32_t a = m / 10000, rest = m % 10000;
    std::uint16_t pa, pb, pc;
    std::memcpy(&pa, kDigitPairs + 2 * a, 2);
    std::memcpy(&pb, kDigitPairs + 2 * (rest / 100), 2);
    std::memcpy(&pc, kDigitPairs + 2 * (rest % 100), 2);
    return pa | static_cast<std::uint64_t>(pb) << 16 | static_cast<std::uint64_t>(pc) << 32;
}

}  // namespace

// The text of a number whose six significant digits are m (100000 to
// 999999) and whose decimal exponent is e, as printf %g writes it.
static inline char* Assemble(std::uint32_t m, int e, bool negative, char* out) {
    const std::uint64_t digits = SixDigits(m);
    // The last digit kept once trailing zeros are dropped: the six digits end
    // in as many '0' bytes as the word, read from its top, has zero bytes
    // after the digits are turned into numbers (the first digit is not 0).
    const std::uint64_t values = (digits ^ 0x303030303030ULL) << 16;
    const int last = 5 - __builtin_clzll(values) / 8;
    char* p = out;
    *p = '-';
    p += negative ? 1 : 0;
    if (e >= 0 && e < 6) {
        // d.ddddd with the point after e + 1 digits, dropped when nothing follows.
        const std::uint64_t tail = digits >> (8 * (e + 1));
        std::memcpy(p, &digits, 8);
        p[e + 1] = '.';
        std::memcpy(p + e + 2, &tail, 8);
        return p + (last > e ? last + 2 : e + 1);
    }
    if (e < 0 && e >= -4) {
        // 0.000ddd: -e - 1 zeros after the point.
        std::memcpy(p, "0.000000", 8);
        std::memcpy(p + 1 - e, &digits, 8);
        return p + 2 - e + last;
    }
    // Exponent form: d.ddddde+XX, or e-05.
    const std::uint64_t tail = digits >> 8;
    p[0] = static_cast<char>(digits & 0xFF);
    p[1] = '.';
    std::memcpy(p + 2, &tail, 8);
    p += last > 0 ? last + 2 : 1;
    if (e > 0) {
        std::memcpy(p, "e+", 2);
        std::memcpy(p + 2, kDigitPairs + 2 * e, 2);
    } else {
        std::memcpy(p, "e-05", 4);
    }
    return p + 4;
}

// The six significant digits are found with one multiplication or division by
// an exact power of ten, whose result is the exact product rounded once. Only
// when that product lies too close to a rounding boundary for the rounding to
// be certain (or outside the range handled here) is the exact conversion used.
// The text is assembled with fixed-size copies into the caller's 32 bytes.
static inline char* FastG6(double value, char* out) {
    const double a = std::fabs(value);
    if (!(a >= 1e-5 && a < 1e15)) return Slow(value, out);

    // Whole numbers below a million (no-data markers, rounded maps) are
    // their own digits.
    if (a < 1e6) {
        const std::uint32_t whole = static_cast<std::uint32_t>(a);
        if (static_cast<double>(whole) == a) {
            char digits[16];  // the digits end at digits + 8; eight bytes are copied from d
            char* d = digits + 8;
            std::uint32_t rest = whole;
            do {
                *--d = static_cast<char>('0' + rest % 10);
                rest /= 10;
            } while (rest != 0);
            char* p = out;
            *p = '-';
            p += std::signbit(value) ? 1 : 0;
            std::memcpy(p, d, 8);
            return p + (digits + 8 - d);
        }
    }

    // e: the decimal exponent, 10^e <= a < 10^(e+1). A wrong guess at a
    // boundary only puts the scaled value out of range below.
    // Start from the binary exponent's guess (low by at most one) and step up
    // once if needed.
    static const double kPow10All[] = {1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,  1e4,
                                       1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const int binary = static_cast<int>((bits >> 52) & 0x7FF) - 1023;  // a = 1.f * 2^binary
    int e = (binary * 78913) >> 18;  // floor(binary * log10(2)) for the binary exponents here
    e += a >= kPow10All[e + 7] ? 1 : 0;
    const int shift = 5 - e;
    const double scaled = shift >= 0 ? a * kPow10[shift] : a / kPow10[-shift];
    // The exact product lies within 2^-52 relative of scaled (< 2.3e-10 here).
    if (!(scaled >= 99999.5005 && scaled < 999999.4995)) return Slow(value, out);
    std::uint32_t m = static_cast<std::uint32_t>(scaled);  // scaled > 0: truncation is the floor
    const double fraction = scaled - static_cast<double>(m);
    if (fraction > 0.4999995 && fraction < 0.5000005) return Slow(value, out);
    m += fraction > 0.5 ? 1u : 0u;
    return Assemble(m, e, std::signbit(value), out);
}

char* TNumberFormat::FormatG6(double value, char* out) { return FastG6(value, out); }

namespace {

// The first half of FastG6 for numbers from 0.0001 to below a million, in a
// loop without branches (this file is built without floating-point traps,
// so comparisons become selects, and a compiler may vectorise it): the six
// digits m[i] and the exponent e[i], with ok[i] zero where the value needs
// the full path (out of this range, NaN, or too close to a rounding
// boundary). The scale 10^(5 - e) is 1e9 divided by a product of exact tens,
// so every scaling is one exact operation rounded once, as in FastG6. (The
// doubles nearest 0.1, 0.01 and 0.001 lie above those numbers, so comparing
// with them places every double in its decade.)
__attribute__((always_inline)) inline void ScaleLoop(const double* __restrict values, int count,
                                                     std::int32_t* __restrict m, std::int32_t* __restrict e,
                                                     std::int32_t* __restrict ok) {
    for (int i = 0; i < count; ++i) {
        const double a = std::fabs(values[i]);
        static const double kDecades[9] = {1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5};
        double power = 1.0, passed = 0.0;
        for (int k = 0; k < 9; ++k) {
            const double above = a >= kDecades[k] ? 1.0 : 0.0;
            power *= 1.0 + 9.0 * above;
            passed += above;
        }
        const double product = a * (1e9 / power);
        const double inRange = (a >= 1e-4) * (a < 1e6) * (product >= 99999.5005) * (product < 999999.4995);
        const double scaled = inRange != 0.0 ? product : 100000.0;
        const std::int32_t whole = static_cast<std::int32_t>(scaled);
        const double fraction = scaled - static_cast<double>(whole);
        const double tie = (fraction > 0.4999995) * (fraction < 0.5000005);
        m[i] = whole + static_cast<std::int32_t>(fraction > 0.5);
        e[i] = static_cast<std::int32_t>(passed) - 4;
        ok[i] = static_cast<std::int32_t>(inRange * (1.0 - tie));
    }
}

// The second half for the values whose exponent is 0 to 5 (from 1 to below
// a million), again for many values at once: the text, at most "-ddd.ddd",
// in one word (first character lowest), and its length. The six digits come
// from m in integer arithmetic: m / 1000 as a product with 0.001 (which lies
// just above a thousandth, so that the product never falls below the next
// whole number and, m being below 10^6, never reaches the one above), then
// x / 100 as (x * 41) >> 12 and x / 10 as (x * 103) >> 10 for the three
// digit halves. The point goes after e + 1 digits; the digits after the
// last that is not 0 are dropped, and the point with them when none is
// left. length[i] is 0 for the values written another way.
__attribute__((always_inline)) inline void TextLoop(const double* __restrict values, int count,
                                                    const std::int32_t* __restrict m, const std::int32_t* __restrict e,
                                                    const std::int32_t* __restrict ok, std::uint64_t* __restrict word,
                                                    std::int64_t* __restrict length) {
    for (int i = 0; i < count; ++i) {
        const std::int32_t hi = static_cast<std::int32_t>(static_cast<double>(m[i]) * 0.001);
        const std::int32_t lo = m[i] - 1000 * hi;
        const std::int32_t d0 = (hi * 41) >> 12, t = hi - 100 * d0, d1 = (t * 103) >> 10, d2 = t - 10 * d1;
        const std::int32_t d3 = (lo * 41) >> 12, u = lo - 100 * d3, d4 = (u * 103) >> 10, d5 = u - 10 * d4;
        // The place of the last digit that is not 0 (the first never is).
        const std::int32_t last =
            std::max(std::max(std::max(static_cast<std::int32_t>(d1 != 0), 2 * static_cast<std::int32_t>(d2 != 0)),
                              std::max(3 * static_cast<std::int32_t>(d3 != 0), 4 * static_cast<std::int32_t>(d4 != 0))),
                     5 * static_cast<std::int32_t>(d5 != 0));
        const std::uint64_t digits =
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(d0 | (d1 << 8) | (d2 << 16) | (d3 << 24))) |
             (static_cast<std::uint64_t>(static_cast<std::uint32_t>(d4 | (d5 << 8))) << 32)) +
            0x303030303030ULL;
        const std::int32_t point = e[i] + 1;  // 1 to 6 for the values taken here
        const std::uint64_t bits = static_cast<std::uint64_t>(8 * (point & 7));
        const std::uint64_t low = (std::uint64_t(1) << bits) - 1;
        const std::uint64_t text = (digits & low) | (std::uint64_t('.') << bits) | ((digits & ~low) << 8);
        const std::int32_t size = std::max(point, static_cast<std::int32_t>(last > e[i]) * (last + 2));
        // A minus first: the text one byte up.
        const std::uint64_t negative = static_cast<std::uint64_t>(values[i] < 0.0);
        word[i] = (text << (8 * negative)) | (negative * '-');
        length[i] = ok[i] != 0 && e[i] >= 0 ? size + static_cast<std::int64_t>(negative) : 0;
    }
}

void ScaleBlockPortable(const double* __restrict values, int count, std::int32_t* __restrict m,
                        std::int32_t* __restrict e, std::int32_t* __restrict ok, std::uint64_t* __restrict word,
                        std::int64_t* __restrict length) {
    // One value at a time, building the text here costs more than it saves:
    // every value goes to Assemble, as it did before the AVX2 build.
    (void)word;
    ScaleLoop(values, count, m, e, ok);
    for (int i = 0; i < count; ++i) length[i] = 0;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KORVEL_FORMAT_VECTOR 1
// The same for AVX2, four values a register, each in a 64-bit lane, with
// the same arithmetic: the decade counted with nine comparisons, the scale
// 10^(9 - decades) taken from registers of the exact powers as floats (10^9
// and below are floats exactly), the digits and the text as in TextLoop.
__attribute__((target("avx2"))) void ScaleBlockAvx2(const double* __restrict values, int count,
                                                    std::int32_t* __restrict m, std::int32_t* __restrict e,
                                                    std::int32_t* __restrict ok, std::uint64_t* __restrict word,
                                                    std::int64_t* __restrict length) {
    int i = 0;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i evenLanes = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m256 powersHigh = _mm256_setr_ps(1e9f, 1e8f, 1e7f, 1e6f, 1e5f, 1e4f, 1e3f, 1e2f);
    const __m256 powersLow = _mm256_setr_ps(1e1f, 1e0f, 1e0f, 1e0f, 1e0f, 1e0f, 1e0f, 1e0f);
    static const double kDecades[9] = {1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5};
    for (; i + 4 <= count; i += 4) {
        const __m256d v = _mm256_loadu_pd(values + i);
        const __m256d a = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
        __m256i passed = zero;  // the decades at or below a, each comparison -1 where it holds
        for (int k = 0; k < 9; ++k)
            passed = _mm256_sub_epi64(passed,
                                      _mm256_castpd_si256(_mm256_cmp_pd(a, _mm256_set1_pd(kDecades[k]), _CMP_GE_OQ)));
        const __m256i index = _mm256_permutevar8x32_epi32(passed, evenLanes);  // the counts as 32-bit, twice
        const __m256 high = _mm256_permutevar8x32_ps(powersHigh, index);
        const __m256 low = _mm256_permutevar8x32_ps(powersLow, _mm256_sub_epi32(index, _mm256_set1_epi32(8)));
        const __m256 power = _mm256_blendv_ps(high, low, _mm256_castsi256_ps(_mm256_cmpgt_epi32(index, _mm256_set1_epi32(7))));
        const __m256d product = _mm256_mul_pd(a, _mm256_cvtps_pd(_mm256_castps256_ps128(power)));
        const __m256d inRange = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(a, _mm256_set1_pd(1e-4), _CMP_GE_OQ), _mm256_cmp_pd(a, _mm256_set1_pd(1e6), _CMP_LT_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(product, _mm256_set1_pd(99999.5005), _CMP_GE_OQ),
                          _mm256_cmp_pd(product, _mm256_set1_pd(999999.4995), _CMP_LT_OQ)));
        const __m256d scaled = _mm256_blendv_pd(_mm256_set1_pd(100000.0), product, inRange);
        const __m256d whole = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(scaled));
        const __m256d fraction = _mm256_sub_pd(scaled, whole);
        const __m256d tie = _mm256_and_pd(_mm256_cmp_pd(fraction, _mm256_set1_pd(0.4999995), _CMP_GT_OQ),
                                          _mm256_cmp_pd(fraction, _mm256_set1_pd(0.5000005), _CMP_LT_OQ));
        const __m256d up = _mm256_and_pd(_mm256_cmp_pd(fraction, _mm256_set1_pd(0.5), _CMP_GT_OQ), _mm256_set1_pd(1.0));
        const __m256d digitsValue = _mm256_add_pd(whole, up);
        const __m128i m4 = _mm256_cvttpd_epi32(digitsValue);
        const __m256i taken = _mm256_castpd_si256(_mm256_andnot_pd(tie, inRange));
        const __m128i e4 = _mm_sub_epi32(_mm256_castsi256_si128(index), _mm_set1_epi32(4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m + i), m4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(e + i), e4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ok + i),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(taken, evenLanes)));
    }
    // Then the text, in a second pass: each pass's chain of dependent steps
    // is short enough for the processor to overlap many values.
    for (int j = 0; j < i; j += 4) {
        const __m256d v = _mm256_loadu_pd(values + j);
        const __m128i m4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + j));
        const __m256d digitsValue = _mm256_cvtepi32_pd(m4);
        const __m256i passed =
            _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + j))),
                             _mm256_set1_epi64x(4));
        const __m256i taken = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ok + j)));
        // The six digits, as in TextLoop.
        const __m128i hi4 = _mm256_cvttpd_epi32(_mm256_mul_pd(digitsValue, _mm256_set1_pd(0.001)));
        const __m128i lo4 = _mm_sub_epi32(m4, _mm_mullo_epi32(hi4, _mm_set1_epi32(1000)));
        const __m256i hi = _mm256_cvtepi32_epi64(hi4), lo = _mm256_cvtepi32_epi64(lo4);
        const __m256i k41 = _mm256_set1_epi64x(41), k103 = _mm256_set1_epi64x(103);
        const __m256i k100 = _mm256_set1_epi64x(100), k10 = _mm256_set1_epi64x(10);
        const __m256i d0 = _mm256_srli_epi64(_mm256_mul_epu32(hi, k41), 12);
        const __m256i t = _mm256_sub_epi64(hi, _mm256_mul_epu32(d0, k100));
        const __m256i d1 = _mm256_srli_epi64(_mm256_mul_epu32(t, k103), 10);
        const __m256i d2 = _mm256_sub_epi64(t, _mm256_mul_epu32(d1, k10));
        const __m256i d3 = _mm256_srli_epi64(_mm256_mul_epu32(lo, k41), 12);
        const __m256i u = _mm256_sub_epi64(lo, _mm256_mul_epu32(d3, k100));
        const __m256i d4 = _mm256_srli_epi64(_mm256_mul_epu32(u, k103), 10);
        const __m256i d5 = _mm256_sub_epi64(u, _mm256_mul_epu32(d4, k10));
        __m256i last = zero;
        last = _mm256_blendv_epi8(_mm256_set1_epi64x(1), last, _mm256_cmpeq_epi64(d1, zero));
        last = _mm256_blendv_epi8(_mm256_set1_epi64x(2), last, _mm256_cmpeq_epi64(d2, zero));
        last = _mm256_blendv_epi8(_mm256_set1_epi64x(3), last, _mm256_cmpeq_epi64(d3, zero));
        last = _mm256_blendv_epi8(_mm256_set1_epi64x(4), last, _mm256_cmpeq_epi64(d4, zero));
        last = _mm256_blendv_epi8(_mm256_set1_epi64x(5), last, _mm256_cmpeq_epi64(d5, zero));
        __m256i digits = _mm256_or_si256(_mm256_or_si256(d0, _mm256_slli_epi64(d1, 8)),
                                         _mm256_or_si256(_mm256_slli_epi64(d2, 16), _mm256_slli_epi64(d3, 24)));
        digits = _mm256_or_si256(digits, _mm256_or_si256(_mm256_slli_epi64(d4, 32), _mm256_slli_epi64(d5, 40)));
        digits = _mm256_add_epi64(digits, _mm256_set1_epi64x(0x303030303030LL));
        // The text: the point after e + 1 = passed - 3 digits.
        const __m256i e64 = _mm256_sub_epi64(passed, _mm256_set1_epi64x(4));
        const __m256i point = _mm256_sub_epi64(passed, _mm256_set1_epi64x(3));
        const __m256i bits = _mm256_slli_epi64(_mm256_and_si256(point, _mm256_set1_epi64x(7)), 3);
        const __m256i below = _mm256_sub_epi64(_mm256_sllv_epi64(_mm256_set1_epi64x(1), bits), _mm256_set1_epi64x(1));
        const __m256i text = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(digits, below), _mm256_sllv_epi64(_mm256_set1_epi64x('.'), bits)),
            _mm256_slli_epi64(_mm256_andnot_si256(below, digits), 8));
        const __m256i size =
            _mm256_blendv_epi8(point, _mm256_add_epi64(last, _mm256_set1_epi64x(2)), _mm256_cmpgt_epi64(last, e64));
        const __m256i negative = _mm256_castpd_si256(_mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_LT_OQ));
        const __m256i withMinus = _mm256_or_si256(_mm256_slli_epi64(text, 8), _mm256_set1_epi64x('-'));
        // Written from the word: taken, and 1 or more (e >= 0).
        const __m256i direct = _mm256_and_si256(taken, _mm256_cmpgt_epi64(passed, _mm256_set1_epi64x(3)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(word + j), _mm256_blendv_epi8(text, withMinus, negative));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(length + j),
                            _mm256_and_si256(direct, _mm256_sub_epi64(size, negative)));
    }
    ScaleLoop(values + i, count - i, m + i, e + i, ok + i);
    TextLoop(values + i, count - i, m + i, e + i, ok + i, word + i, length + i);
}

// The AVX-512 subsets the 512-bit builds use.
#define KORVEL_TARGET_AVX512 "avx512f,avx512cd,avx512dq,avx512vl,avx512bw"

bool HasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw");
}

// The eight decimal digits of each of eight numbers below 10^8, as byte
// values in its 64-bit lane, the first digit lowest: m / 10^4 as a product
// with 10^-4 (see ShortBlockAvx2) and m % 10^4, then pairs and digits in
// 16-bit lanes: x / 100 as (x * 5243) >> 19, x / 10 as (x * 103) >> 10.
__attribute__((target(KORVEL_TARGET_AVX512), always_inline)) inline __m512i EightDigits512(__m256i m8) {
    const __m256i high8 = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtepi32_pd(m8), _mm512_set1_pd(1e-4)));
    const __m256i low8 = _mm256_sub_epi32(m8, _mm256_mullo_epi32(high8, _mm256_set1_epi32(10000)));
    const __m512i halves =
        _mm512_or_si512(_mm512_cvtepu32_epi64(high8), _mm512_slli_epi64(_mm512_cvtepu32_epi64(low8), 32));
    const __m512i hundreds = _mm512_srli_epi16(_mm512_mulhi_epu16(halves, _mm512_set1_epi16(5243)), 3);
    const __m512i rest = _mm512_sub_epi16(halves, _mm512_mullo_epi16(hundreds, _mm512_set1_epi16(100)));
    const __m512i pairs = _mm512_or_si512(hundreds, _mm512_slli_epi32(rest, 16));
    const __m512i tens = _mm512_srli_epi16(_mm512_mullo_epi16(pairs, _mm512_set1_epi16(103)), 10);
    const __m512i ones = _mm512_sub_epi16(pairs, _mm512_mullo_epi16(tens, _mm512_set1_epi16(10)));
    return _mm512_or_si512(tens, _mm512_slli_epi16(ones, 8));
}

// ScaleBlockAvx2 with eight values a register, with the same m, e, ok, word
// and length for every value; comparisons give mask registers where the AVX2
// build has masks in vector lanes. Two steps are done another way, with
// fewer instructions and the same results:
// - The decades at or below a (ScaleLoop's nine comparisons) from the binary
//   exponent: floor(log10(2) * exponent) is a's decade or one below it (the
//   product, for the exponents that count here, lies well away from every
//   whole number but 0), so one comparison with the next decade's bound,
//   from a table, corrects it. The guess plus 4 is held to 0 to 8 first
//   (NaN, zero and the infinities included), which keeps the count from 0
//   to 9 as the comparisons give it.
// - The six digits and the last that is not 0 as in ShortBlockAvx2: m /
//   10^4 and m % 10^4, then pairs and digits in 16-bit lanes (the two
//   leading zeros of eight shifted out), the last digit from the leading
//   zero bits of the digit values.
__attribute__((target(KORVEL_TARGET_AVX512))) void ScaleBlockAvx512(const double* __restrict values, int count,
                                                                    std::int32_t* __restrict m,
                                                                    std::int32_t* __restrict e,
                                                                    std::int32_t* __restrict ok,
                                                                    std::uint64_t* __restrict word,
                                                                    std::int64_t* __restrict length) {
    int i = 0;
    const __m512d powersHigh = _mm512_setr_pd(1e9, 1e8, 1e7, 1e6, 1e5, 1e4, 1e3, 1e2);
    const __m512d powersLow = _mm512_setr_pd(1e1, 1e0, 1e0, 1e0, 1e0, 1e0, 1e0, 1e0);
    const __m512d decadesLow = _mm512_setr_pd(1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4);
    const __m512d decadesHigh = _mm512_set1_pd(1e5);
    for (; i + 8 <= count; i += 8) {
        const __m512d v = _mm512_loadu_pd(values + i);
        const __m512d a = _mm512_abs_pd(v);
        const __m512d guess = _mm512_roundscale_pd(
            _mm512_fmadd_pd(_mm512_getexp_pd(a), _mm512_set1_pd(0.30102999566398119521), _mm512_set1_pd(4.0)),
            _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        // max gives its second operand where the first is NaN.
        const __m512i first =
            _mm512_cvttpd_epi64(_mm512_min_pd(_mm512_max_pd(guess, _mm512_setzero_pd()), _mm512_set1_pd(8.0)));
        const __m512d bound = _mm512_permutex2var_pd(decadesLow, first, decadesHigh);
        const __m512i passed =
            _mm512_mask_add_epi64(first, _mm512_cmp_pd_mask(a, bound, _CMP_GE_OQ), first, _mm512_set1_epi64(1));
        const __m512d power = _mm512_permutex2var_pd(powersHigh, passed, powersLow);
        const __m512d product = _mm512_mul_pd(a, power);
        __mmask8 inRange = _mm512_cmp_pd_mask(a, _mm512_set1_pd(1e-4), _CMP_GE_OQ);
        inRange = _mm512_mask_cmp_pd_mask(inRange, a, _mm512_set1_pd(1e6), _CMP_LT_OQ);
        inRange = _mm512_mask_cmp_pd_mask(inRange, product, _mm512_set1_pd(99999.5005), _CMP_GE_OQ);
        inRange = _mm512_mask_cmp_pd_mask(inRange, product, _mm512_set1_pd(999999.4995), _CMP_LT_OQ);
        const __m512d scaled = _mm512_mask_blend_pd(inRange, _mm512_set1_pd(100000.0), product);
        const __m512d whole = _mm512_cvtepi32_pd(_mm512_cvttpd_epi32(scaled));
        const __m512d fraction = _mm512_sub_pd(scaled, whole);
        const __mmask8 tie = _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(fraction, _mm512_set1_pd(0.4999995), _CMP_GT_OQ),
                                                     fraction, _mm512_set1_pd(0.5000005), _CMP_LT_OQ);
        // whole + 1 where the fraction is above one half, whole + 0 elsewhere.
        const __m512d digitsValue = _mm512_add_pd(
            whole, _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(fraction, _mm512_set1_pd(0.5), _CMP_GT_OQ), _mm512_set1_pd(1.0)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + i), _mm512_cvttpd_epi32(digitsValue));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(e + i),
                            _mm256_sub_epi32(_mm512_cvtepi64_epi32(passed), _mm256_set1_epi32(4)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ok + i), _mm256_movm_epi32(static_cast<__mmask8>(inRange & ~tie)));
    }
    // The text, in a second pass, as in ScaleBlockAvx2.
    for (int j = 0; j < i; j += 8) {
        const __m512d v = _mm512_loadu_pd(values + j);
        const __m256i m8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + j));
        const __m512i e64 = _mm512_cvtepi32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + j)));
        const __mmask8 taken = _mm256_test_epi32_mask(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ok + j)),
                                                      _mm256_set1_epi32(-1));
        // The six digit values, first lowest (the two leading zeros of eight dropped).
        const __m512i values6 = _mm512_srli_epi64(EightDigits512(m8), 16);
        const __m512i digits = _mm512_add_epi64(values6, _mm512_set1_epi64(0x303030303030LL));
        // The place of the last digit that is not 0 (the first never is).
        const __m512i last = _mm512_srli_epi64(_mm512_sub_epi64(_mm512_set1_epi64(63), _mm512_lzcnt_epi64(values6)), 3);
        const __m512i point = _mm512_add_epi64(e64, _mm512_set1_epi64(1));
        const __m512i bits = _mm512_slli_epi64(_mm512_and_si512(point, _mm512_set1_epi64(7)), 3);
        const __m512i below = _mm512_sub_epi64(_mm512_sllv_epi64(_mm512_set1_epi64(1), bits), _mm512_set1_epi64(1));
        const __m512i text = _mm512_or_si512(
            _mm512_or_si512(_mm512_and_si512(digits, below), _mm512_sllv_epi64(_mm512_set1_epi64('.'), bits)),
            _mm512_slli_epi64(_mm512_andnot_si512(below, digits), 8));
        const __m512i size = _mm512_mask_add_epi64(point, _mm512_cmpgt_epi64_mask(last, e64), last, _mm512_set1_epi64(2));
        const __mmask8 negative = _mm512_cmp_pd_mask(v, _mm512_setzero_pd(), _CMP_LT_OQ);
        const __m512i withMinus = _mm512_or_si512(_mm512_slli_epi64(text, 8), _mm512_set1_epi64('-'));
        // Written from the word: taken, and 1 or more (e >= 0).
        const __mmask8 direct = _mm512_mask_cmpgt_epi64_mask(taken, e64, _mm512_set1_epi64(-1));
        _mm512_storeu_si512(word + j, _mm512_mask_blend_epi64(negative, text, withMinus));
        _mm512_storeu_si512(length + j,
                            _mm512_maskz_mov_epi64(direct, _mm512_mask_add_epi64(size, negative, size, _mm512_set1_epi64(1))));
    }
    if (i < count) ScaleBlockAvx2(values + i, count - i, m + i, e + i, ok + i, word + i, length + i);
}
#endif

using TScaleBlock = void (*)(const double*, int, std::int32_t*, std::int32_t*, std::int32_t*, std::uint64_t*,
                             std::int64_t*);

// Values are scaled and their digits found a block at a time in the
// vectorised loops; each is then written from its word, from its digits
// (below 1), or by the full path where the loops could not decide it.
inline char* G6List(TScaleBlock scale, const double* values, long count, char separator, char* out) {
    const int block = 64;
    alignas(32) std::int32_t m[block], e[block], ok[block];
    alignas(32) std::int64_t length[block];
    alignas(32) std::uint64_t word[block];
    for (long start = 0; start < count; start += block) {
        const int n = count - start < block ? static_cast<int>(count - start) : block;
        scale(values + start, n, m, e, ok, word, length);
        for (int i = 0; i < n; ++i) {
            if (length[i] != 0) {
                std::memcpy(out, &word[i], 8);
                out += length[i];
            } else {
                const double value = values[start + i];
                out = ok[i] ? Assemble(static_cast<std::uint32_t>(m[i]), e[i], std::signbit(value), out)
                            : FastG6(value, out);
            }
            *out++ = separator;
        }
    }
    return out;
}

TScaleBlock ChooseScaleBlock() {
#if defined(KORVEL_FORMAT_VECTOR)
    __builtin_cpu_init();
    if (HasAvx512()) return ScaleBlockAvx512;
    if (__builtin_cpu_supports("avx2")) return ScaleBlockAvx2;
#endif
    return ScaleBlockPortable;
}

}  // namespace

char* TNumberFormat::FormatG6List(const double* values, long count, char separator, char* out) {
    static const TScaleBlock chosen = ChooseScaleBlock();
    return G6List(chosen, values, count, separator, out);
}

char* TNumberFormat::FormatG6ListPortable(const double* values, long count, char separator, char* out) {
    return G6List(ScaleBlockPortable, values, count, separator, out);
}

bool TNumberFormat::HasVectorList() {
#if defined(KORVEL_FORMAT_VECTOR)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

char* TNumberFormat::FormatG6ListVector(const double* values, long count, char separator, char* out) {
#if defined(KORVEL_FORMAT_VECTOR)
    if (HasVectorList()) return G6List(ScaleBlockAvx2, values, count, separator, out);
#endif
    return G6List(ScaleBlockPortable, values, count, separator, out);
}

bool TNumberFormat::HasVectorList512() {
#if defined(KORVEL_FORMAT_VECTOR)
    return HasAvx512();
#else
    return false;
#endif
}

char* TNumberFormat::FormatG6ListVector512(const double* values, long count, char separator, char* out) {
#if defined(KORVEL_FORMAT_VECTOR)
    if (HasVectorList512()) return G6List(ScaleBlockAvx512, values, count, separator, out);
#endif
    return FormatG6ListVector(values, count, separator, out);
}

namespace {

const std::uint64_t kPow10Whole[20] = {1ULL,
                                       10ULL,
                                       100ULL,
                                       1000ULL,
                                       10000ULL,
                                       100000ULL,
                                       1000000ULL,
                                       10000000ULL,
                                       100000000ULL,
                                       1000000000ULL,
                                       10000000000ULL,
                                       100000000000ULL,
                                       1000000000000ULL,
                                       10000000000000ULL,
                                       100000000000000ULL,
                                       1000000000000000ULL,
                                       10000000000000000ULL,
                                       100000000000000000ULL,
                                       1000000000000000000ULL,
                                       10000000000000000000ULL};

// Unsigned 128-bit integers, which GCC and Clang have on 64-bit targets.
__extension__ typedef unsigned __int128 TWide;

// The digits of a positive finite double rounded to n significant digits (1
// to 17) the way printf rounds them, exactly: value = m * 2^e2 with m below
// 2^53, scaled by a power of ten in exact integer arithmetic (a product of
// at most 127 bits, or one division of integers below 2^64), then rounded
// half to even on the exact remainder. Sets digits (n of them, 10^(n-1) <=
// digits < 10^n) and the decimal exponent of the rounded value; false for
// the values outside what these integers hold (subnormals, and magnitudes
// far from 1 for the precision), which the caller writes another way.
__attribute__((always_inline)) inline bool RoundedDigits(double value, int n, std::uint64_t& digits, int& exponent) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased == 0 || biased == 0x7FF) return false;
    const std::uint64_t m = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int e2 = biased - 1075;
    // floor(log10(2^binary)): value's decimal exponent, or one below it.
    int e = ((biased - 1023) * 78913) >> 18;
    // Up by one where value reaches the next power of ten, for the powers
    // that doubles hold exactly; so the guess is never above the exponent,
    // and the loop below steps it up where it is one below.
    static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (e + 1 >= 0 && e + 1 <= 22) e += value >= kPowers[e + 1] ? 1 : 0;
    const std::uint64_t top = kPow10Whole[n];
    for (;;) {
        const int s = n - 1 - e;  // digits = value * 10^s, rounded
        std::uint64_t whole;
        if (s >= 0) {
            if (s > 22) return false;
            // m * 10^(s - 19) < 2^53 * 10^3 fits in 64 bits.
            const TWide product = s <= 19 ? static_cast<TWide>(m) * kPow10Whole[s]
                                          : static_cast<TWide>(m * kPow10Whole[s - 19]) * kPow10Whole[19];
            if (e2 >= 0) {
                if (e2 > 10) return false;
                const TWide scaled = product << e2;
                if (scaled >= top) {
                    ++e;
                    continue;
                }
                digits = static_cast<std::uint64_t>(scaled);
                exponent = e;
                return true;
            }
            const int k = -e2;
            if (k < 64) {
                // The usual case, value >= 2^-11: the same in 64-bit halves.
                const std::uint64_t low = static_cast<std::uint64_t>(product);
                const std::uint64_t high = static_cast<std::uint64_t>(product >> 64);
                if ((high >> k) != 0) {
                    ++e;
                    continue;
                }
                const std::uint64_t w = (high << (64 - k)) | (low >> k);
                if (w >= top) {
                    ++e;
                    continue;
                }
                const std::uint64_t rest = low & ((std::uint64_t(1) << k) - 1);
                const std::uint64_t middle = std::uint64_t(1) << (k - 1);
                whole = w + ((rest > middle || (rest == middle && (w & 1) != 0)) ? 1 : 0);
            } else {
                if (k > 127) return false;
                const TWide w = product >> k;
                if (w >= top) {
                    ++e;
                    continue;
                }
                whole = static_cast<std::uint64_t>(w);
                const TWide rest = product - (w << k);
                const TWide middle = static_cast<TWide>(1) << (k - 1);
                whole += (rest > middle || (rest == middle && (whole & 1) != 0)) ? 1 : 0;
            }
        } else {
            const int t = -s;
            if (t > 19) return false;
            std::uint64_t numerator, divisor;
            if (e2 >= 0) {
                if (e2 > 10) return false;
                numerator = m << e2;
                divisor = kPow10Whole[t];
            } else {
                // value >= 10^(n-1+t) >= 1, so 10^t * 2^-e2 <= m < 2^53.
                numerator = m;
                const int k = -e2;
                if (kPow10Whole[t] > (m >> k)) return false;
                divisor = kPow10Whole[t] << k;
            }
            const std::uint64_t w = numerator / divisor;
            if (w >= top) {
                ++e;
                continue;
            }
            const std::uint64_t rest = numerator - w * divisor;
            // rest < divisor < 2^64: compare 2 rest with divisor without overflow.
            const bool up = rest > divisor - rest || (rest == divisor - rest && (w & 1) != 0);
            whole = w + (up ? 1 : 0);
        }
        // Rounding 9.99... up gives 10^n: one more decimal place.
        if (whole == top) {
            whole = kPow10Whole[n - 1];
            ++e;
        }
        digits = whole;
        exponent = e;
        return true;
    }
}

}  // namespace

namespace {

// The eight decimal digits of v (below 10^8, leading zeros included) as
// characters, the first in the lowest byte: the two halves of four digits
// are split into pairs and the pairs into digits in all lanes of one word at
// once (each lane's products stay within the lane).
inline std::uint64_t EightChars(std::uint32_t v) {
    const std::uint64_t merged = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
    const std::uint64_t top = ((merged * 10486) >> 20) & ((0x7FULL << 32) | 0x7FULL);  // lane / 100
    const std::uint64_t hundreds = ((merged - 100 * top) << 16) + top;
    std::uint64_t tens = ((hundreds * 103) >> 10) & 0x000F000F000F000FULL;  // lane / 10
    tens += (hundreds - 10 * tens) << 8;
    return tens + 0x3030303030303030ULL;
}

}  // namespace

std::uint64_t TNumberFormat::EightChars(std::uint32_t v) { return ::EightChars(v); }

namespace {

const std::uint64_t kZeros = 0x3030303030303030ULL;

// The index of the last byte of word (within its low `bytes` bytes) that is
// not the character '0', plus one; 0 when there is none.
inline int SignificantBytes(std::uint64_t word, int bytes) {
    const std::uint64_t other = (word ^ kZeros) & (~0ULL >> (64 - 8 * bytes));
    return other == 0 ? 0 : (63 - __builtin_clzll(other)) / 8 + 1;
}

// The n digits of d (10^(n-1) <= d < 10^n, n from 1 to 17) as characters
// at text (32 bytes); returns how many are left once trailing zeros go.
__attribute__((always_inline)) inline int DigitText(std::uint64_t d, int n, char* text) {
    if (n <= 8) {
        const std::uint64_t word = ::EightChars(static_cast<std::uint32_t>(d)) >> (8 * (8 - n));
        std::memcpy(text, &word, 8);
        return SignificantBytes(word, n);
    }
    const std::uint64_t lead = d / 100000000;
    const std::uint64_t low = ::EightChars(static_cast<std::uint32_t>(d - lead * 100000000));
    const int leading = n - 8;
    int significant;
    if (leading <= 8) {
        const std::uint64_t word = ::EightChars(static_cast<std::uint32_t>(lead)) >> (8 * (8 - leading));
        std::memcpy(text, &word, 8);
        significant = SignificantBytes(word, leading);
    } else {
        // Seventeen digits: one, then eight, then eight.
        const std::uint64_t first = lead / 100000000;
        const std::uint64_t word = ::EightChars(static_cast<std::uint32_t>(lead - first * 100000000));
        text[0] = static_cast<char>('0' + first);
        std::memcpy(text + 1, &word, 8);
        significant = SignificantBytes(word, 8);
        significant = significant != 0 ? significant + 1 : 1;
    }
    std::memcpy(text + leading, &low, 8);
    const int tail = SignificantBytes(low, 8);
    return tail != 0 ? leading + tail : significant;
}

// AssembleG for up to eight digits, with the digits held in one word and
// written with fixed-size copies, as Assemble does for six.
inline char* AssembleShort(std::uint64_t digits, int n, int e, char* p) {
    const std::uint64_t word = EightChars(static_cast<std::uint32_t>(digits)) >> (8 * (8 - n));
    const int length = SignificantBytes(word, n);  // the digits kept once trailing zeros go
    if (e >= 0 && e < n) {
        const std::uint64_t tail = e < 7 ? word >> (8 * (e + 1)) : 0;  // the digits after the point
        std::memcpy(p, &word, 8);
        p[e + 1] = '.';
        std::memcpy(p + e + 2, &tail, 8);
        return p + (length > e + 1 ? length + 1 : e + 1);
    }
    if (e < 0 && e >= -4) {
        std::memcpy(p, "0.000000", 8);
        std::memcpy(p + 1 - e, &word, 8);
        return p + 1 - e + length;
    }
    const std::uint64_t tail = word >> 8;
    p[0] = static_cast<char>(word & 0xFF);
    p[1] = '.';
    std::memcpy(p + 2, &tail, 8);
    p += length > 1 ? length + 1 : 1;
    *p++ = 'e';
    *p++ = e < 0 ? '-' : '+';
    const int power = e < 0 ? -e : e;
    if (power >= 100) *p++ = static_cast<char>('0' + power / 100);
    std::memcpy(p, kDigitPairs + 2 * (power % 100), 2);
    return p + 2;
}

// RoundedDigits for the values from 1 to below 2^52, where it comes down to
// few steps: the exponent found from the binary one is exact (the powers of
// ten it is checked against are exact), value * 10^s = m * 10^s / 2^k with
// s <= 16 and k from 1 to 52, one 64 x 64-bit product; false elsewhere.
__attribute__((always_inline)) inline bool WholeRangeDigits(double value, int n, std::uint64_t& digits, int& exponent) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>(bits >> 52);  // value is positive
    const int k = 1075 - biased;
    if (k < 1 || k > 52) return false;
    const std::uint64_t m = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    int e = ((biased - 1023) * 78913) >> 18;  // 0 to 15
    e += value >= kPow10[e + 1] ? 1 : 0;
    const int s = n - 1 - e;
    if (s < 0) return false;
    const TWide product = static_cast<TWide>(m) * kPow10Whole[s];
    const std::uint64_t low = static_cast<std::uint64_t>(product);
    const std::uint64_t high = static_cast<std::uint64_t>(product >> 64);
    const std::uint64_t w = (high << (64 - k)) | (low >> k);  // below 10^n: e is exact
    const std::uint64_t rest = low & ((std::uint64_t(1) << k) - 1);
    const std::uint64_t middle = std::uint64_t(1) << (k - 1);
    std::uint64_t whole = w + ((rest > middle || (rest == middle && (w & 1) != 0)) ? 1 : 0);
    // Rounding 9.99... up gives 10^n: one more decimal place.
    if (whole == kPow10Whole[n]) {
        whole = kPow10Whole[n - 1];
        ++e;
    }
    digits = whole;
    exponent = e;
    return true;
}

// The text of a number whose n significant digits are `digits` and whose
// decimal exponent is e, as printf "%.<n>g" writes it, into at least 32
// bytes at out (the first may already be a minus sign, with p after it).
__attribute__((always_inline)) inline char* AssembleG(std::uint64_t digits, int n, int e, char* p) {
    // The digits, then bytes that are copied along but never shown.
    char text[32];
    std::memset(text + 16, '0', 16);
    const int length = DigitText(digits, n, text);  // the digits kept once trailing zeros go
    if (e >= -4 && e < n) {
        if (e >= 0) {
            // The whole part is all the first e + 1 digits, then the fraction.
            std::memcpy(p, text, 24);
            if (length <= e + 1) return p + e + 1;
            p[e + 1] = '.';
            if (e <= 13) std::memcpy(p + e + 2, text + e + 1, 16);
            else std::memcpy(p + e + 2, text + e + 1, 8);
            return p + length + 1;
        }
        std::memcpy(p, "0.000000", 8);
        std::memcpy(p + 1 - e, text, 24);
        return p + 1 - e + length;
    }
    p[0] = text[0];
    p[1] = '.';
    std::memcpy(p + 2, text + 1, 16);
    p += length > 1 ? length + 1 : 1;
    *p++ = 'e';
    *p++ = e < 0 ? '-' : '+';
    const int power = e < 0 ? -e : e;
    if (power >= 100) {
        *p++ = static_cast<char>('0' + power / 100);
        std::memcpy(p, kDigitPairs + 2 * (power % 100), 2);
    } else {
        std::memcpy(p, kDigitPairs + 2 * power, 2);
    }
    return p + 2;
}

// AssembleG for seventeen digits and a decimal exponent from 0 to 13 (a
// whole part of one to fourteen digits), the common case of seventeen-digit
// output, from registers: the first digit, then sixteen held in a 128-bit
// word, written with fixed-size copies. Other exponents go to AssembleG.
__attribute__((always_inline)) inline char* AssembleSeventeen(std::uint64_t digits, int e, char* p) {
    if (e < 0 || e > 13) return AssembleG(digits, 17, e, p);
    const std::uint64_t lead = digits / 100000000;  // nine digits
    const std::uint64_t first = lead / 100000000;
    const std::uint64_t middle = EightChars(static_cast<std::uint32_t>(lead - first * 100000000));
    const std::uint64_t low = EightChars(static_cast<std::uint32_t>(digits - lead * 100000000));
    const TWide rest = static_cast<TWide>(low) << 64 | middle;  // digits 2 to 17
    const int tail = SignificantBytes(low, 8);
    const int length = tail != 0 ? 9 + tail : 1 + SignificantBytes(middle, 8);  // without trailing zeros
    const std::uint64_t whole = (middle << 8) | ('0' + first);  // digits 1 to 8
    const std::uint64_t more = static_cast<std::uint64_t>(rest >> 56);  // digits 9 to 16
    std::memcpy(p, &whole, 8);
    std::memcpy(p + 8, &more, 8);
    if (length <= e + 1) return p + e + 1;  // a whole number
    p[e + 1] = '.';
    const TWide fraction = rest >> (8 * e);  // digits e + 2 to 17
    std::memcpy(p + e + 2, &fraction, 16);
    return p + length + 1;
}


}  // namespace

char* TNumberFormat::FormatG15(double value, char* out) { return FormatG(value, 15, out); }

char* TNumberFormat::FormatG(double value, int digits, char* out) {
    if (digits == 6) return FastG6(value, out);
    std::uint64_t rounded;
    int exponent;
    if (digits < 1 || digits > 17 || !RoundedDigits(std::fabs(value), digits, rounded, exponent)) {
        if (value == 0.0) {
            char* p = out;
            *p = '-';
            p += std::signbit(value) ? 1 : 0;
            *p = '0';
            return p + 1;
        }
        return std::to_chars(out, out + 32, value, std::chars_format::general, digits).ptr;
    }
    char* p = out;
    *p = '-';
    p += std::signbit(value) ? 1 : 0;
    return digits <= 8 ? AssembleShort(rounded, digits, exponent, p) : AssembleG(rounded, digits, exponent, p);
}

namespace {

// The n significant digits (n from 1 to 15) and the decimal exponent of a
// value from 0.0001 to below 10^15, found with one multiplication or
// division by an exact power of ten; false where that cannot decide them
// (out of range, NaN, a rounding it cannot decide, the carry into the next
// power of ten), for the exact path. The scaled value is the exact product x
// rounded once (multiplying or dividing by 1 is exact). Rounding is
// monotonic and every w + 0.5 below 10^15 is a double, so scaled lies on the
// same side of each such half as x, or on it: a fraction other than one half
// decides x's rounding, and scaled below 10^n - 0.5 puts x below it, so that
// no carry follows. (Where x lies just below 10^(n-1) and scaled on it, x
// rounds to 10^(n-1) all the same.)
inline bool ScaledDigits(double value, int n, std::uint64_t& digits, int& exponent) {
    const double a = std::fabs(value);
    if (!(a >= 1e-4 && a < 1e15)) return false;
    // The decades from 10^-4 to 10^15; the negative ones are not exact, and
    // a guess one off lands out of the range checked below.
    static const double kDecades[] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,  1e4,  1e5,
                                      1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    int e = ((static_cast<int>(bits >> 52) - 1023) * 78913) >> 18;  // -5 to 14
    e += a >= kDecades[e + 5] ? 1 : 0;
    const int s = n - 1 - e;  // from n - 15 to n + 4
    // Multiplied by 10^s, or divided by 10^-s: the other factor is 1.
    const double scaled = a * kPow10[s > 0 ? s : 0] / kPow10[s < 0 ? -s : 0];
    if (!(scaled >= kPow10[n - 1] && scaled < kPow10[n] - 0.5)) return false;
    const std::uint64_t whole = static_cast<std::uint64_t>(scaled);
    const double fraction = scaled - static_cast<double>(whole);  // exact
    if (fraction == 0.5) return false;
    digits = whole + (fraction > 0.5 ? 1 : 0);
    exponent = e;
    return true;
}

}  // namespace

namespace {

// One value of FormatGList.
inline char* ListValue(double value, int digits, char* out) {
    std::uint64_t rounded;
    int exponent;
    if (value == -9999.0) {
        std::memcpy(out, "-9999", 5);
        return out + 5;
    }
    if (digits <= 15 ? ScaledDigits(value, digits, rounded, exponent)
                     : (WholeRangeDigits(std::fabs(value), digits, rounded, exponent) ||
                        RoundedDigits(std::fabs(value), digits, rounded, exponent))) {
        *out = '-';
        char* p = out + (std::signbit(value) ? 1 : 0);
        return digits <= 8    ? AssembleShort(rounded, digits, exponent, p)
               : digits == 17 ? AssembleSeventeen(rounded, exponent, p)
                              : AssembleG(rounded, digits, exponent, p);
    }
    return TNumberFormat::FormatG(value, digits, out);
}

char* PortableList(const double* values, long count, int digits, char separator, char* out) {
    for (long i = 0; i < count; ++i) {
        out = ListValue(values[i], digits, out);
        *out++ = separator;
    }
    return out;
}

#if defined(KORVEL_FORMAT_VECTOR)

// FormatGList's values from 1 to below 10^8 at a precision n of 1 to 8
// whose text has no exponent (a decimal exponent below n), four a register:
// ScaledDigits' steps (the same multiplication and division by exact powers
// of ten, the same checks) in a first pass, then the text in a second: the
// digits as EightChars spells them, in 16-bit lanes, shifted down to n, the
// point after e + 1 of them, the trailing zeros dropped. The text, with its
// minus, takes at most ten bytes: its first eight in word, the rest in tail;
// length is 0 for the values written one at a time (out of this range, a
// rounding ScaledDigits leaves, -9999).
__attribute__((target("avx2"))) void ShortBlockAvx2(const double* __restrict values, int count, int n,
                                                    std::int32_t* __restrict digits, std::int32_t* __restrict exponent,
                                                    std::int32_t* __restrict ok, std::uint64_t* __restrict word,
                                                    std::uint64_t* __restrict tail, std::int64_t* __restrict length) {
    const __m256i evenLanes = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m256 powers = _mm256_setr_ps(1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f);
    const __m256d lowest = _mm256_set1_pd(kPow10[n - 1]);
    const __m256d highest = _mm256_set1_pd(kPow10[n] - 0.5);
    const __m256i precision = _mm256_set1_epi32(n - 1);
    const int blocks = count & ~3;
    for (int i = 0; i < blocks; i += 4) {
        const __m256d v = _mm256_loadu_pd(values + i);
        const __m256d a = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
        __m256i passed = _mm256_setzero_si256();  // e for a >= 1: each comparison -1 where it holds
        for (int k = 1; k < 8; ++k)
            passed = _mm256_sub_epi64(passed, _mm256_castpd_si256(_mm256_cmp_pd(a, _mm256_set1_pd(kPow10[k]), _CMP_GE_OQ)));
        const __m256i e = _mm256_permutevar8x32_epi32(passed, evenLanes);  // as 32-bit, twice
        const __m256i s = _mm256_sub_epi32(precision, e);                 // digits = a * 10^s
        const __m256i zero = _mm256_setzero_si256();
        const __m256d up = _mm256_cvtps_pd(_mm256_castps256_ps128(_mm256_permutevar8x32_ps(powers, _mm256_max_epi32(s, zero))));
        const __m256d down = _mm256_cvtps_pd(
            _mm256_castps256_ps128(_mm256_permutevar8x32_ps(powers, _mm256_max_epi32(_mm256_sub_epi32(zero, s), zero))));
        const __m256d product = _mm256_div_pd(_mm256_mul_pd(a, up), down);
        const __m256d inRange = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(a, _mm256_set1_pd(1.0), _CMP_GE_OQ), _mm256_cmp_pd(a, _mm256_set1_pd(1e8), _CMP_LT_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(product, lowest, _CMP_GE_OQ), _mm256_cmp_pd(product, highest, _CMP_LT_OQ)));
        const __m256d scaled = _mm256_blendv_pd(lowest, product, inRange);
        const __m128i whole4 = _mm256_cvttpd_epi32(scaled);
        const __m256d fraction = _mm256_sub_pd(scaled, _mm256_cvtepi32_pd(whole4));
        const __m256d up1 = _mm256_and_pd(_mm256_cmp_pd(fraction, _mm256_set1_pd(0.5), _CMP_GT_OQ), _mm256_set1_pd(1.0));
        const __m128i d4 = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_cvtepi32_pd(whole4), up1));
        // Taken: in range, not a tie, not -9999, and no exponent (e < n).
        const __m256d taken = _mm256_andnot_pd(
            _mm256_or_pd(_mm256_cmp_pd(fraction, _mm256_set1_pd(0.5), _CMP_EQ_OQ),
                         _mm256_cmp_pd(v, _mm256_set1_pd(-9999.0), _CMP_EQ_OQ)),
            _mm256_and_pd(inRange, _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(n), passed))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + i), d4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(exponent + i), _mm256_castsi256_si128(e));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ok + i),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(taken), evenLanes)));
    }
    const int drop = 8 * (8 - n);  // the leading zeros of the eight digits
    const __m256i zero = _mm256_setzero_si256();
    for (int i = 0; i < blocks; i += 4) {
        const __m256d v = _mm256_loadu_pd(values + i);
        const __m128i d4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + i));
        // Four digits and four: d / 10^4 as a product with 10^-4, which lies
        // just above it (as 0.001 does in TextLoop), then pairs and digits in
        // 16-bit lanes: x / 100 as (x * 5243) >> 19, x / 10 as (x * 103) >> 10.
        const __m128i high4 = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(d4), _mm256_set1_pd(1e-4)));
        const __m128i low4 = _mm_sub_epi32(d4, _mm_mullo_epi32(high4, _mm_set1_epi32(10000)));
        // Each value's lane: the first four digits, then the last four, as 32-bit numbers.
        const __m256i halves = _mm256_or_si256(_mm256_cvtepu32_epi64(high4), _mm256_slli_epi64(_mm256_cvtepu32_epi64(low4), 32));
        const __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(halves, _mm256_set1_epi16(5243)), 3);
        const __m256i rest = _mm256_sub_epi16(halves, _mm256_mullo_epi16(hundreds, _mm256_set1_epi16(100)));
        const __m256i pairs = _mm256_or_si256(hundreds, _mm256_slli_epi32(rest, 16));  // four pairs, in order
        const __m256i tens = _mm256_srli_epi16(_mm256_mullo_epi16(pairs, _mm256_set1_epi16(103)), 10);
        const __m256i ones = _mm256_sub_epi16(pairs, _mm256_mullo_epi16(tens, _mm256_set1_epi16(10)));
        const __m256i eight = _mm256_or_si256(tens, _mm256_slli_epi16(ones, 8));  // digit values, first lowest
        const __m256i valuesWord = _mm256_srli_epi64(eight, drop);
        const __m256i chars = _mm256_add_epi64(valuesWord, _mm256_srli_epi64(_mm256_set1_epi64x(0x3030303030303030LL), drop));
        // The digits kept: up to the last that is not 0.
        __m256i kept = _mm256_andnot_si256(_mm256_cmpeq_epi8(valuesWord, zero),
                                           _mm256_srli_epi64(_mm256_set1_epi64x(-1), drop));
        kept = _mm256_or_si256(kept, _mm256_srli_epi64(kept, 8));
        kept = _mm256_or_si256(kept, _mm256_srli_epi64(kept, 16));
        kept = _mm256_or_si256(kept, _mm256_srli_epi64(kept, 32));
        const __m256i count64 = _mm256_sad_epu8(_mm256_and_si256(kept, _mm256_set1_epi8(1)), zero);
        const __m256i point = _mm256_add_epi64(
            _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(exponent + i))), _mm256_set1_epi64x(1));
        const __m256i bits = _mm256_slli_epi64(point, 3);
        const __m256i below = _mm256_sub_epi64(_mm256_sllv_epi64(_mm256_set1_epi64x(1), bits), _mm256_set1_epi64x(1));
        const __m256i after = _mm256_andnot_si256(below, chars);
        const __m256i text = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(chars, below),
                                                             _mm256_sllv_epi64(_mm256_set1_epi64x('.'), bits)),
                                             _mm256_slli_epi64(after, 8));
        const __m256i over = _mm256_srli_epi64(after, 56);  // the ninth byte
        const __m256i size =
            _mm256_blendv_epi8(point, _mm256_add_epi64(count64, _mm256_set1_epi64x(1)), _mm256_cmpgt_epi64(count64, point));
        const __m256i negative = _mm256_castpd_si256(_mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_LT_OQ));
        const __m256i signedText = _mm256_or_si256(_mm256_slli_epi64(text, 8), _mm256_set1_epi64x('-'));
        const __m256i signedOver = _mm256_or_si256(_mm256_slli_epi64(over, 8), _mm256_srli_epi64(text, 56));
        const __m256i taken = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ok + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(word + i), _mm256_blendv_epi8(text, signedText, negative));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(tail + i), _mm256_blendv_epi8(over, signedOver, negative));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(length + i), _mm256_and_si256(taken, _mm256_sub_epi64(size, negative)));
    }
    for (int i = blocks; i < count; ++i) length[i] = 0;
}

// ShortBlockAvx2 with eight values a register, the same operations lane for
// lane (comparisons give mask registers, the powers of ten come as doubles
// from a table of eight), except that the digits kept are counted from the
// leading zero bits of the digit values.
__attribute__((target(KORVEL_TARGET_AVX512))) void ShortBlockAvx512(
    const double* __restrict values, int count, int n, std::int32_t* __restrict digits,
    std::int32_t* __restrict exponent, std::int32_t* __restrict ok, std::uint64_t* __restrict word,
    std::uint64_t* __restrict tail, std::int64_t* __restrict length) {
    const __m512d powers = _mm512_setr_pd(1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7);
    const __m512d lowest = _mm512_set1_pd(kPow10[n - 1]);
    const __m512d highest = _mm512_set1_pd(kPow10[n] - 0.5);
    const __m256i precision = _mm256_set1_epi32(n - 1);
    const __m256i zero8 = _mm256_setzero_si256();
    const int blocks = count & ~7;
    for (int i = 0; i < blocks; i += 8) {
        const __m512d v = _mm512_loadu_pd(values + i);
        const __m512d a = _mm512_abs_pd(v);
        __m256i e = zero8;  // e for a >= 1
        for (int k = 1; k < 8; ++k)
            e = _mm256_mask_add_epi32(e, _mm512_cmp_pd_mask(a, _mm512_set1_pd(kPow10[k]), _CMP_GE_OQ), e,
                                      _mm256_set1_epi32(1));
        const __m256i s = _mm256_sub_epi32(precision, e);  // digits = a * 10^s
        const __m512d up = _mm512_permutexvar_pd(_mm512_cvtepi32_epi64(_mm256_max_epi32(s, zero8)), powers);
        const __m512d down =
            _mm512_permutexvar_pd(_mm512_cvtepi32_epi64(_mm256_max_epi32(_mm256_sub_epi32(zero8, s), zero8)), powers);
        const __m512d product = _mm512_div_pd(_mm512_mul_pd(a, up), down);
        __mmask8 inRange = _mm512_cmp_pd_mask(a, _mm512_set1_pd(1.0), _CMP_GE_OQ);
        inRange = _mm512_mask_cmp_pd_mask(inRange, a, _mm512_set1_pd(1e8), _CMP_LT_OQ);
        inRange = _mm512_mask_cmp_pd_mask(inRange, product, lowest, _CMP_GE_OQ);
        inRange = _mm512_mask_cmp_pd_mask(inRange, product, highest, _CMP_LT_OQ);
        const __m512d scaled = _mm512_mask_blend_pd(inRange, lowest, product);
        const __m512d whole = _mm512_cvtepi32_pd(_mm512_cvttpd_epi32(scaled));
        const __m512d fraction = _mm512_sub_pd(scaled, whole);
        const __m512d rounded = _mm512_add_pd(
            whole,
            _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(fraction, _mm512_set1_pd(0.5), _CMP_GT_OQ), _mm512_set1_pd(1.0)));
        // Taken: in range, not a tie, not -9999, and no exponent (e < n).
        const __mmask8 left = _mm512_cmp_pd_mask(fraction, _mm512_set1_pd(0.5), _CMP_EQ_OQ) |
                              _mm512_cmp_pd_mask(v, _mm512_set1_pd(-9999.0), _CMP_EQ_OQ);
        const __mmask8 taken =
            static_cast<__mmask8>(_mm256_mask_cmpgt_epi32_mask(inRange, _mm256_set1_epi32(n), e) & ~left);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(digits + i), _mm512_cvttpd_epi32(rounded));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(exponent + i), e);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ok + i), _mm256_movm_epi32(taken));
    }
    const int drop = 8 * (8 - n);  // the leading zeros of the eight digits
    for (int i = 0; i < blocks; i += 8) {
        const __m512d v = _mm512_loadu_pd(values + i);
        const __m256i d8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(digits + i));
        // Four digits and four, as in ShortBlockAvx2.
        const __m512i eight = EightDigits512(d8);
        const __m512i valuesWord = _mm512_srli_epi64(eight, drop);
        const __m512i chars =
            _mm512_add_epi64(valuesWord, _mm512_srli_epi64(_mm512_set1_epi64(0x3030303030303030LL), drop));
        // The digits kept, up to the last that is not 0: the bytes below the
        // highest that is not zero, and that one.
        const __m512i count64 =
            _mm512_srli_epi64(_mm512_sub_epi64(_mm512_set1_epi64(71), _mm512_lzcnt_epi64(valuesWord)), 3);
        const __m512i point =
            _mm512_add_epi64(_mm512_cvtepi32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(exponent + i))),
                             _mm512_set1_epi64(1));
        const __m512i bits = _mm512_slli_epi64(point, 3);
        const __m512i below = _mm512_sub_epi64(_mm512_sllv_epi64(_mm512_set1_epi64(1), bits), _mm512_set1_epi64(1));
        const __m512i after = _mm512_andnot_si512(below, chars);
        const __m512i text = _mm512_or_si512(
            _mm512_or_si512(_mm512_and_si512(chars, below), _mm512_sllv_epi64(_mm512_set1_epi64('.'), bits)),
            _mm512_slli_epi64(after, 8));
        const __m512i over = _mm512_srli_epi64(after, 56);  // the ninth byte
        const __m512i size =
            _mm512_mask_add_epi64(point, _mm512_cmpgt_epi64_mask(count64, point), count64, _mm512_set1_epi64(1));
        const __mmask8 negative = _mm512_cmp_pd_mask(v, _mm512_setzero_pd(), _CMP_LT_OQ);
        const __m512i signedText = _mm512_or_si512(_mm512_slli_epi64(text, 8), _mm512_set1_epi64('-'));
        const __m512i signedOver = _mm512_or_si512(_mm512_slli_epi64(over, 8), _mm512_srli_epi64(text, 56));
        const __mmask8 taken =
            _mm256_test_epi32_mask(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ok + i)), _mm256_set1_epi32(-1));
        _mm512_storeu_si512(word + i, _mm512_mask_blend_epi64(negative, text, signedText));
        _mm512_storeu_si512(tail + i, _mm512_mask_blend_epi64(negative, over, signedOver));
        _mm512_storeu_si512(length + i, _mm512_maskz_mov_epi64(
                                            taken, _mm512_mask_add_epi64(size, negative, size, _mm512_set1_epi64(1))));
    }
    if (blocks < count)
        ShortBlockAvx2(values + blocks, count - blocks, n, digits + blocks, exponent + blocks, ok + blocks,
                       word + blocks, tail + blocks, length + blocks);
}

using TShortBlock = void (*)(const double*, int, int, std::int32_t*, std::int32_t*, std::int32_t*, std::uint64_t*,
                             std::uint64_t*, std::int64_t*);

inline char* ShortList(TShortBlock shortBlock, const double* values, long count, int digits, char separator,
                       char* out) {
    const int block = 64;
    alignas(32) std::int32_t rounded[block], exponent[block], ok[block];
    alignas(32) std::int64_t length[block];
    alignas(32) std::uint64_t word[block], tail[block];
    // Values that mostly have an exponent at this precision (or are out of
    // range) are written one at a time: after a block where fewer than half
    // were taken, the next fifteen skip the vector passes.
    int skip = 0;
    for (long start = 0; start < count; start += block) {
        const int n = count - start < block ? static_cast<int>(count - start) : block;
        if (skip > 0) {
            --skip;
            out = PortableList(values + start, n, digits, separator, out);
            continue;
        }
        shortBlock(values + start, n, digits, rounded, exponent, ok, word, tail, length);
        int taken = 0;
        for (int i = 0; i < n; ++i) {
            if (length[i] != 0) {
                std::memcpy(out, &word[i], 8);
                std::memcpy(out + 8, &tail[i], 8);
                out += length[i];
                ++taken;
            } else {
                out = ListValue(values[start + i], digits, out);
            }
            *out++ = separator;
        }
        if (2 * taken < n) skip = 15;
    }
    return out;
}

char* ShortListAvx2(const double* values, long count, int digits, char separator, char* out) {
    return ShortList(ShortBlockAvx2, values, count, digits, separator, out);
}

char* ShortListAvx512(const double* values, long count, int digits, char separator, char* out) {
    return ShortList(ShortBlockAvx512, values, count, digits, separator, out);
}

#endif

using TGList = char* (*)(const double*, long, int, char, char*);

TGList ChooseShortList() {
#if defined(KORVEL_FORMAT_VECTOR)
    __builtin_cpu_init();
    if (HasAvx512()) return ShortListAvx512;
    if (__builtin_cpu_supports("avx2")) return ShortListAvx2;
#endif
    return PortableList;
}

}  // namespace

// Up to fifteen digits, most values take one scaling in doubles (up to eight,
// four at a time where the processor has AVX2); sixteen and seventeen, and
// what that cannot decide, go through FormatG's exact integers.
char* TNumberFormat::FormatGList(const double* values, long count, int digits, char separator, char* out) {
    if (digits == 6) return FormatG6List(values, count, separator, out);
    if (digits >= 1 && digits <= 8) {
        static const TGList chosen = ChooseShortList();
        return chosen(values, count, digits, separator, out);
    }
    return PortableList(values, count, digits, separator, out);
}

char* TNumberFormat::FormatGListPortable(const double* values, long count, int digits, char separator, char* out) {
    if (digits == 6) return FormatG6ListPortable(values, count, separator, out);
    return PortableList(values, count, digits, separator, out);
}

char* TNumberFormat::FormatGListVector(const double* values, long count, int digits, char separator, char* out) {
    if (digits == 6) return FormatG6ListVector(values, count, separator, out);
#if defined(KORVEL_FORMAT_VECTOR)
    if (digits >= 1 && digits <= 8 && HasVectorList()) return ShortListAvx2(values, count, digits, separator, out);
#endif
    return PortableList(values, count, digits, separator, out);
}

char* TNumberFormat::FormatGListVector512(const double* values, long count, int digits, char separator, char* out) {
    if (digits == 6) return FormatG6ListVector512(values, count, separator, out);
#if defined(KORVEL_FORMAT_VECTOR)
    if (digits >= 1 && digits <= 8 && HasVectorList512()) return ShortListAvx512(values, count, digits, separator, out);
#endif
    return FormatGListVector(values, count, digits, separator, out);
}

char* TNumberFormat::FormatLong(long value, char* out) {
    return std::to_chars(out, out + 32, value).ptr;
}
