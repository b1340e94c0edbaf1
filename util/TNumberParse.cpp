#include "util/TNumberParse.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif


const double TNumberParse::kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Numbers whose digits fit in 53 bits and whose power of ten is exact take
// one multiplication or division of exact doubles, rounded once; the rest go
// through from_chars.
const char* TNumberParse::ParseGeneral(const char* p, const char* end, double& value) {
    const char* q = p;
    const bool negative = q < end && *q == '-';
    if (negative) ++q;
    std::uint64_t mantissa = 0;
    long count = 0;
    q = ParseDigits(q, end, mantissa, count);
    int exponent = 0;
    if (q < end && *q == '.') {
        const char* fraction = ++q;
        q = ParseDigits(q, end, mantissa, count);
        exponent = -static_cast<int>(q - fraction);
    }
    if (count == 0 || count > 19 || (q < end && IsDigit(*q))) return ParseLong(p, end, value);
    if (q < end && (*q == 'e' || *q == 'E')) {
        ++q;
        const bool down = q < end && *q == '-';
        if (q < end && (*q == '-' || *q == '+')) ++q;
        const char* start = q;
        int power = 0;
        while (q < end && IsDigit(*q) && q - start < 4) power = power * 10 + (*q++ - '0');
        if (q == start || (q < end && IsDigit(*q))) return ParseLong(p, end, value);
        exponent += down ? -power : power;
    }
    if (mantissa > (std::uint64_t(1) << 53) || exponent < -22 || exponent > 22) return ParseLong(p, end, value);
    const double m = static_cast<double>(mantissa);
    value = exponent < 0 ? m / kPow10[-exponent] : m * kPow10[exponent];
    if (negative) value = -value;
    return q;
}

// from_chars reads what strtod reads but for a leading plus; an overflow or
// underflow it refuses is read again by strtod, which gives the nearest
// value on underflow.
__attribute__((noinline)) const char* TNumberParse::ParseLong(const char* p, const char* end, double& value) {
    const char* start = p;
    if (p < end && *p == '+') ++p;
    const char* digits = p;
    if (digits < end && *digits == '-') ++digits;
    if (digits >= end || !(IsDigit(*digits) || *digits == '.')) return nullptr;
    const std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) return nullptr;
    if (r.ec == std::errc::result_out_of_range) {
        const std::string text(start, r.ptr);
        value = std::strtod(text.c_str(), nullptr);
        if (std::isinf(value)) return nullptr;
    }
    if (*start == '+' && p[0] == '-') return nullptr;
    return r.ptr;
}

namespace {

inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

__attribute__((noinline)) const char* TNumberParse::ParseVariant(const char* p, const char* end, double& value) {
    const char* stop = p;
    while (stop < end && !IsSpace(*stop)) ++stop;
    const char* q = p < stop && (*p == '-' || *p == '+') ? p + 1 : p;
    if (stop - q == 3 && Lower(q[0]) == 'n' && Lower(q[1]) == 'a' && Lower(q[2]) == 'n') {
        value = std::numeric_limits<double>::quiet_NaN();
        return stop;
    }
    const size_t length = static_cast<size_t>(stop - p);
    const char* comma = static_cast<const char*>(std::memchr(p, ',', length));
    if (!comma || std::memchr(p, '.', length) || std::memchr(comma + 1, ',', static_cast<size_t>(stop - comma - 1)))
        return nullptr;
    // The token with a point for its comma, on the stack unless it is long.
    char local[64];
    std::string longer;
    char* text = local;
    if (length > sizeof local) {
        longer.assign(p, stop);
        text = &longer[0];
    } else {
        std::memcpy(local, p, length);
    }
    text[comma - p] = '.';
    return ParseDecimal(text, text + length, value) == text + length ? stop : nullptr;
}

// ---- Many numbers a step ----
//
// The white space of a 64-byte block is found at once, as a bit mask, and
// from it where each token starts; the tokens are then converted one after
// another, but no token waits for the end of the one before it, so that the
// processor works on several at a time. The mask is built with SSE2 (every
// x86-64 has it; the AVX2 build of the same code is chosen at load time where
// the processor has AVX2), or a byte at a time elsewhere.


namespace {

// One bit for each of the 64 bytes at p (first byte lowest): set where the
// byte is white space.
inline std::uint64_t SpaceMask(const char* p) {
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i four = _mm_set1_epi8(4);
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        // Tab, new line, vertical tab, form feed, carriage return: 9 to 13.
        const __m128i control = _mm_sub_epi8(bytes, nine);
        const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(bytes, blank),
                                           _mm_cmpeq_epi8(_mm_min_epu8(control, four), control));
        mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(space))) << (16 * i);
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(TNumberParse::IsSpace(p[i])) << i;
    return mask;
#endif
}

// The bytes below byte n of a word, for n from 0 to 8.
const std::uint64_t kLowBytes[9] = {0,
                                    0xFFULL,
                                    0xFFFFULL,
                                    0xFFFFFFULL,
                                    0xFFFFFFFFULL,
                                    0xFFFFFFFFFFULL,
                                    0xFFFFFFFFFFFFULL,
                                    0xFFFFFFFFFFFFFFULL,
                                    ~0ULL};

// Powers of ten that doubles hold exactly.
const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

// A token whose length is known, [token, token + length), read without a
// branch when it is the plain form ParseShort reads (at most eight
// characters of digits and one point after an optional minus); false for any
// other token. Needs nine readable bytes at token.
inline bool ParsePlain(const char* token, long length, double& value) {
    const bool negative = *token == '-';
    const char* q = token + (negative ? 1 : 0);
    const unsigned long n = static_cast<unsigned long>(length - (negative ? 1 : 0));
    if (n - 1 >= 8) return false;
    std::uint64_t chunk;
    std::memcpy(&chunk, q, 8);
    // The token's bytes that are not digits: none, or one point (whose mark
    // is the single bit 0x10). q[point] is the white space after the token
    // when there is no point.
    const std::uint64_t other = TNumberParse::NonDigitBytes(chunk) & kLowBytes[n];
    const unsigned long point = other != 0 ? static_cast<unsigned long>(__builtin_ctzll(other)) / 8 : n;
    const unsigned long digits = n - (other != 0 ? 1 : 0);
    const bool plain = ((other & (other - 1)) | (digits == 0) | ((other != 0) & (q[point] != '.'))) == 0;
    if (!plain) return false;
    // Drop the point: the digits after it move down one byte.
    const std::uint64_t low = kLowBytes[point];
    const std::uint64_t packed = (chunk & low) | ((chunk >> 8) & ~low);
    const double m =
        static_cast<double>(static_cast<std::int64_t>(TNumberParse::EightDigits(packed, static_cast<int>(digits))));
    const double magnitude = m / kPow10[digits - point];
    value = negative ? -magnitude : magnitude;
    return true;
}

// The portable loop: each token converted on its own.
long ParseBlocksPortable(const char*& p, const char* end, double* values, long count) {
    const char* after = p;  // just after the last number stored
    const char* base = p;
    std::uint64_t before = 1;  // whether the byte before base is white space
    long stored = 0;
    // The masks of two blocks are at hand, so that a token's end is found
    // where it runs into the next block. Both blocks are read, a token that
    // starts in the first is read nine bytes from its start by ParsePlain,
    // and ParseDecimal stops at end.
    std::uint64_t next = end - base >= 128 + 16 ? SpaceMask(base) : 0;
    while (stored < count && end - base >= 128 + 16) {
        const std::uint64_t space = next;
        next = SpaceMask(base + 64);
        std::uint64_t starts = ~space & ((space << 1) | before);
        before = space >> 63;
        while (starts != 0) {
            const int offset = __builtin_ctzll(starts);
            const char* token = base + offset;
            starts &= starts - 1;
            // The token's length, where it ends within the two blocks.
            // (next << 1 << (63 - offset) is next << (64 - offset), and 0 for offset 0.)
            const std::uint64_t rest = (space >> offset) | ((next << 1) << (63 - offset));
            const long length = rest != 0 ? __builtin_ctzll(rest) : 0;
            double value;
            const char* stop = token + length;
            if (length == 0 || !ParsePlain(token, length, value)) {
                stop = TNumberParse::ParseDecimal(token, end, value);
                if (!stop || stop == end || stop - token > TNumberParse::kLongestToken || !TNumberParse::IsSpace(*stop)) {
                    p = after;
                    return stored;
                }
            }
            values[stored++] = value;
            after = stop;
            if (stored == count) {
                p = after;
                return stored;
            }
        }
        base += 64;
    }
    p = after;
    return stored;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KORVEL_PARSE_VECTOR 1

// The vector loop, for processors with AVX2. The tokens of a stretch of text
// are found first, from the white-space masks of its 64-byte blocks, as
// starts and lengths; they are then converted four at a time, each in a
// 64-bit lane of one register: a token of at most eight bytes that is an
// optional minus, digits and at most one point is checked, its point taken
// out and its digits right-aligned in the lane, the eight digits turned into
// a number with two multiply-adds and one multiplication, and that number
// divided by the power of ten of its fraction digits. The digits (below 10^8)
// and the power (at most 10^7) are exact doubles, so the one division is
// rounded once and gives strtod's double. Any other token takes the portable
// way, ParsePlain and then ParseDecimal, in its turn.
__attribute__((target("avx2"))) inline std::uint64_t SpaceMaskAvx2(const char* p) {
    const __m256i blank = _mm256_set1_epi8(' ');
    const __m256i nine = _mm256_set1_epi8(9);
    const __m256i four = _mm256_set1_epi8(4);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i ca = _mm256_sub_epi8(a, nine), cb = _mm256_sub_epi8(b, nine);
    const __m256i sa = _mm256_or_si256(_mm256_cmpeq_epi8(a, blank), _mm256_cmpeq_epi8(_mm256_min_epu8(ca, four), ca));
    const __m256i sb = _mm256_or_si256(_mm256_cmpeq_epi8(b, blank), _mm256_cmpeq_epi8(_mm256_min_epu8(cb, four), cb));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(sa)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(sb))) << 32;
}

// Converts the four tokens that start at start[0..3] into out[0..3], where
// start[4] is where the token after them starts; returns a bit for each
// lane whose token was of the form taken here (the others' out is not to be
// used), and sets length[0..3] to each token's length where it ends within
// its first eight bytes, or to 8 where it does not. A token's end is the
// first white space in its lane; a lane without one holds a token of eight
// bytes when the next token starts nine bytes on (the white space before a
// token is one byte), else a longer one. Needs eight readable bytes at each
// start.
__attribute__((target("avx2"), always_inline)) inline int ConvertFour(const char* const* start, double* out,
                                                                      std::int64_t* length) {
    std::uint64_t c0, c1, c2, c3;
    std::memcpy(&c0, start[0], 8);
    std::memcpy(&c1, start[1], 8);
    std::memcpy(&c2, start[2], 8);
    std::memcpy(&c3, start[3], 8);
    const __m256i chunk = _mm256_set_epi64x(static_cast<long long>(c3), static_cast<long long>(c2),
                                            static_cast<long long>(c1), static_cast<long long>(c0));
    const __m256i gaps = _mm256_sub_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(start + 1)),
                                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(start)));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi8(1);
    // White space: the blank, and 9 to 13. The first one and all after it.
    const __m256i control = _mm256_sub_epi8(chunk, _mm256_set1_epi8(9));
    __m256i from = _mm256_or_si256(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(' ')),
                                   _mm256_cmpeq_epi8(_mm256_min_epu8(control, _mm256_set1_epi8(4)), control));
    from = _mm256_or_si256(from, _mm256_slli_epi64(from, 8));
    from = _mm256_or_si256(from, _mm256_slli_epi64(from, 16));
    from = _mm256_or_si256(from, _mm256_slli_epi64(from, 32));
    const __m256i inside = _mm256_andnot_si256(from, _mm256_set1_epi8(-1));
    const __m256i lengths = _mm256_sad_epu8(_mm256_and_si256(inside, ones), zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(length), lengths);
    const __m256i longer = _mm256_andnot_si256(_mm256_cmpeq_epi64(gaps, _mm256_set1_epi64x(9)),
                                               _mm256_cmpeq_epi64(from, zero));
    const __m256i digitValue = _mm256_sub_epi8(chunk, _mm256_set1_epi8('0'));
    const __m256i digit =
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(digitValue, _mm256_set1_epi8(9)), digitValue), inside);
    const __m256i point = _mm256_and_si256(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('.')), inside);
    const __m256i minus = _mm256_and_si256(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('-')),
                                           _mm256_set1_epi64x(0xFF));  // only as the first byte
    // Every byte of the token a digit, the point or the leading minus; at
    // least one digit, at most one point, at most eight bytes.
    const __m256i other = _mm256_andnot_si256(_mm256_or_si256(_mm256_or_si256(digit, point), minus), inside);
    const __m256i digits = _mm256_sad_epu8(_mm256_and_si256(digit, ones), zero);
    const __m256i points = _mm256_sad_epu8(_mm256_and_si256(point, ones), zero);
    const __m256i bad = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi64(digits, zero), _mm256_cmpgt_epi64(points, _mm256_set1_epi64x(1))), longer);
    const __m256i taken = _mm256_andnot_si256(bad, _mm256_cmpeq_epi64(other, zero));
    const int good = _mm256_movemask_pd(_mm256_castsi256_pd(taken));
    // The point and the bytes after it: from the point on, the next byte
    // takes each byte's place, so that the digits close up.
    __m256i after = point;
    after = _mm256_or_si256(after, _mm256_slli_epi64(after, 8));
    after = _mm256_or_si256(after, _mm256_slli_epi64(after, 16));
    after = _mm256_or_si256(after, _mm256_slli_epi64(after, 32));
    const __m256i values = _mm256_and_si256(digitValue, digit);  // the digits' values, 0 elsewhere
    const __m256i closed = _mm256_or_si256(_mm256_andnot_si256(after, values),
                                           _mm256_and_si256(after, _mm256_srli_epi64(values, 8)));
    // The fraction's digits: those after the point.
    const __m256i fraction =
        _mm256_sad_epu8(_mm256_and_si256(_mm256_andnot_si256(point, after), _mm256_and_si256(digit, ones)), zero);
    // Right-aligned: the last digit in the lane's top byte. The token ends
    // at byte length - points once the point is out.
    const __m256i used = _mm256_sub_epi64(lengths, points);
    const __m256i aligned =
        _mm256_sllv_epi64(closed, _mm256_slli_epi64(_mm256_sub_epi64(_mm256_set1_epi64x(8), used), 3));
    // First byte most significant: pairs, fours, then eight digits.
    const __m256i pairs = _mm256_maddubs_epi16(aligned, _mm256_set1_epi16(0x010A));
    const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
    const __m256i eight = _mm256_add_epi64(_mm256_mul_epu32(fours, _mm256_set1_epi64x(10000)),
                                           _mm256_srli_epi64(fours, 32));
    // Below 2^52: or-ing it into the mantissa of 2^52 and subtracting 2^52
    // gives it as a double, exactly.
    const __m256d magic = _mm256_castsi256_pd(_mm256_set1_epi64x(0x4330000000000000LL));
    const __m256d whole = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(eight, _mm256_castpd_si256(magic))), magic);
    // 10^fraction from a register of the powers 10^0 to 10^7, which floats
    // hold exactly.
    const __m256 powers = _mm256_setr_ps(1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f);
    const __m256i lanes = _mm256_permutevar8x32_epi32(fraction, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    const __m256d scale = _mm256_cvtps_pd(_mm256_castps256_ps128(_mm256_permutevar8x32_ps(powers, lanes)));
    const __m256d magnitude = _mm256_div_pd(whole, scale);
    // A minus first: the sign bit set.
    const __m256i negative = _mm256_cmpeq_epi64(minus, _mm256_set1_epi64x(0xFF));
    const __m256d signBit = _mm256_castsi256_pd(_mm256_slli_epi64(negative, 63));
    _mm256_storeu_pd(out, _mm256_xor_pd(magnitude, signBit));
    return good;
}

// Converts the tokens that start at start[0, n) in order, four at a time
// (start[n] is where the next one starts, or a guess 64 bytes on when that is
// not known, and a last batch of fewer is filled up with the first token
// again); false, with `after` after the last number stored, at a token that
// neither way takes.
__attribute__((target("avx2"), always_inline)) inline bool ConvertStarts(const char** start, int n, const char* end,
                                                                        double* values, long& stored,
                                                                        const char*& after) {
    for (int i = n + 1; i < ((n + 3) & ~3) + 1; ++i) start[i] = start[0];
    for (int i = 0; i < n; i += 4) {
        double four[4];
        alignas(32) std::int64_t length[4];
        const int good = ConvertFour(start + i, four, length);
        const int batch = n - i < 4 ? n - i : 4;
        if (good == 0xF && batch == 4) {
            std::memcpy(values + stored, four, sizeof four);
            stored += 4;
            after = start[i + 3] + length[3];
            continue;
        }
        for (int j = 0; j < batch; ++j) {
            const char* token = start[i + j];
            double value = four[j];
            const char* stop = token + length[j];
            if (!((good >> j) & 1)) {
                // Its length where it runs past its lane (a longer token
                // is not plain).
                while (stop < end && stop - token <= 9 && !TNumberParse::IsSpace(*stop)) ++stop;
                if (!ParsePlain(token, stop - token, value)) {
                    stop = TNumberParse::ParseDecimal(token, end, value);
                    if (!stop || stop == end || stop - token > TNumberParse::kLongestToken ||
                        !TNumberParse::IsSpace(*stop))
                        return false;
                }
            }
            values[stored++] = value;
            after = stop;
        }
    }
    return true;
}

// The starts of the tokens are found from the white-space mask of each
// 64-byte block and listed; each token is converted once the start of the
// token after it is known (or at the end, with that start guessed).
__attribute__((target("avx2"))) long ParseBlocksVector(const char*& p, const char* end, double* values, long count) {
    const char* after = p;  // just after the last number stored
    const char* base = p;
    std::uint64_t before = 1;  // whether the byte before base is white space
    long stored = 0;
    // Starts found and not yet converted: fewer than four and the last one
    // left from earlier blocks, then a block's (at most 32 in 64 bytes), and
    // room for the guess and to fill up the last batch.
    const int kRoom = 4 + 32 + 4;
    const char* start[kRoom];
    int queued = 0;
    while (stored < count && end - base >= 128 + 16) {
        const std::uint64_t space = SpaceMaskAvx2(base);
        std::uint64_t starts = ~space & ((space << 1) | before);
        before = space >> 63;
        // As many as are still wanted, and the one after them.
        const long room = count - stored + 1;
        while (starts != 0 && queued < room) {
            start[queued++] = base + __builtin_ctzll(starts);
            starts &= starts - 1;
        }
        // Whole batches of those whose next start is known.
        const long known = queued - 1 < count - stored ? queued - 1 : count - stored;
        const int whole = static_cast<int>(known) & ~3;
        if (whole > 0) {
            if (!ConvertStarts(start, whole, end, values, stored, after)) {
                p = after;
                return stored;
            }
            for (int i = whole; i < queued; ++i) start[i - whole] = start[i];
            queued -= whole;
        }
        base += 64;
        // Every wanted token and the start after them are listed: no need
        // to look through the rest of the text.
        if (queued > count - stored) break;
    }
    const int rest = static_cast<int>(queued < count - stored ? queued : count - stored);
    if (rest > 0) {
        if (rest == queued) start[rest] = start[rest - 1] + 64;
        ConvertStarts(start, rest, end, values, stored, after);
    }
    p = after;
    return stored;
}

// The same loop for processors with AVX-512 (F, BW, DQ and VL, and BMI2):
// eight tokens a step, each in a 64-bit lane of one 512-bit register, with
// the same checks as ConvertFour lane for lane and the comparisons giving
// mask registers. Where it differs: the division by the fraction's power of
// ten is a multiplication with two fused corrections, rounded as the
// division is; whether a lane without white space holds a token of eight
// bytes is told by the white-space masks of the blocks, so that a batch is
// converted as soon as its eight starts are listed; and a batch with lanes
// not taken reads only those the portable way. The white space of a 64-byte
// block is one compare into a mask.
#define KORVEL_PARSE_VECTOR512 1
#define KORVEL_TARGET_512 "avx512f,avx512bw,avx512dq,avx512vl,bmi2"

// GCC 12 takes the undefined register that its headers' unmasked forms of
// some of these instructions start from for an uninitialized variable (GCC
// bug 105593); their zero-masked forms with every lane on are the same
// instructions without it.
const __mmask8 kAllLanes = 0xFF;

__attribute__((target(KORVEL_TARGET_512))) inline std::uint64_t SpaceMask512(const char* p) {
    const __m512i bytes = _mm512_loadu_si512(p);
    return _cvtmask64_u64(_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' ')) |
                          _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(9)), _mm512_set1_epi8(4)));
}

// Within each byte of a mask of 64 bytes' bits (eight lanes of eight bits),
// every bit at or above a set bit of its lane: the first one and all after it.
inline std::uint64_t FromFirstInLane(std::uint64_t m) {
    m |= (m << 1) & 0xFEFEFEFEFEFEFEFEULL;
    m |= (m << 2) & 0xFCFCFCFCFCFCFCFCULL;
    m |= (m << 4) & 0xF0F0F0F0F0F0F0F0ULL;
    return m;
}

// ConvertFour for the eight tokens at start[0..7], except that where a
// lane holds no white space, whether its token is of eight bytes is told by
// `ended`, a bit for each lane set where the byte after its eight is white
// space (so that the start of the token after a batch need not be known).
__attribute__((target(KORVEL_TARGET_512), always_inline)) inline int ConvertEight(const char* const* start,
                                                                               unsigned ended, double* out,
                                                                               std::int64_t* length) {
    std::uint64_t c[8];
    for (int i = 0; i < 8; ++i) std::memcpy(&c[i], start[i], 8);
    const __m512i chunk = _mm512_set_epi64(static_cast<long long>(c[7]), static_cast<long long>(c[6]),
                                           static_cast<long long>(c[5]), static_cast<long long>(c[4]),
                                           static_cast<long long>(c[3]), static_cast<long long>(c[2]),
                                           static_cast<long long>(c[1]), static_cast<long long>(c[0]));
    const __m512i zero = _mm512_setzero_si512();
    const __m512i ones = _mm512_set1_epi8(1);
    // White space: the blank, and 9 to 13. The first one and all after it.
    const std::uint64_t space =
        _cvtmask64_u64(_mm512_cmpeq_epi8_mask(chunk, _mm512_set1_epi8(' ')) |
                       _mm512_cmple_epu8_mask(_mm512_sub_epi8(chunk, _mm512_set1_epi8(9)), _mm512_set1_epi8(4)));
    const __mmask64 inside = _cvtu64_mask64(~FromFirstInLane(space));
    const __m512i lengths = _mm512_sad_epu8(_mm512_maskz_mov_epi8(inside, ones), zero);
    _mm512_storeu_si512(length, lengths);
    const __mmask8 longer =
        _kandn_mask8(_cvtu32_mask8(ended), _mm512_cmpeq_epi64_mask(lengths, _mm512_set1_epi64(8)));
    const __m512i digitValue = _mm512_sub_epi8(chunk, _mm512_set1_epi8('0'));
    const __mmask64 digit = _mm512_mask_cmple_epu8_mask(inside, digitValue, _mm512_set1_epi8(9));
    const __mmask64 point = _mm512_mask_cmpeq_epi8_mask(inside, chunk, _mm512_set1_epi8('.'));
    const __mmask64 minus = _mm512_mask_cmpeq_epi8_mask(_cvtu64_mask64(0x0101010101010101ULL), chunk,
                                                        _mm512_set1_epi8('-'));  // only as the first byte
    // Every byte of the token a digit, the point or the leading minus; at
    // least one digit, at most one point, at most eight bytes.
    const __m512i other = _mm512_movm_epi8(_kandn_mask64(_kor_mask64(_kor_mask64(digit, point), minus), inside));
    const __m512i digits = _mm512_sad_epu8(_mm512_maskz_mov_epi8(digit, ones), zero);
    const __m512i points = _mm512_sad_epu8(_mm512_maskz_mov_epi8(point, ones), zero);
    const __mmask8 bad = _mm512_cmpeq_epi64_mask(digits, zero) |
                         _mm512_cmpgt_epi64_mask(points, _mm512_set1_epi64(1)) | longer;
    const int good = static_cast<int>(_cvtmask8_u32(_mm512_testn_epi64_mask(other, other) & ~bad));
    // The point and the bytes after it: from the point on, the next byte
    // takes each byte's place, so that the digits close up.
    const std::uint64_t pointBits = _cvtmask64_u64(point);
    const __mmask64 after = _cvtu64_mask64(FromFirstInLane(pointBits));
    const __m512i values = _mm512_maskz_mov_epi8(digit, digitValue);  // the digits' values, 0 elsewhere
    const __m512i closed = _mm512_mask_blend_epi8(after, values, _mm512_maskz_srli_epi64(kAllLanes, values, 8));
    // The fraction's digits: those after the point.
    const __m512i fraction = _mm512_sad_epu8(
        _mm512_maskz_mov_epi8(_kand_mask64(_kandn_mask64(point, after), digit), ones), zero);
    // Right-aligned: the last digit in the lane's top byte.
    const __m512i used = _mm512_sub_epi64(lengths, points);
    const __m512i aligned =
        _mm512_maskz_sllv_epi64(kAllLanes, closed,
                                _mm512_maskz_slli_epi64(kAllLanes, _mm512_sub_epi64(_mm512_set1_epi64(8), used), 3));
    // First byte most significant: pairs, fours, then eight digits.
    const __m512i pairs = _mm512_maddubs_epi16(aligned, _mm512_set1_epi16(0x010A));
    const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
    const __m512i eight =
        _mm512_add_epi64(_mm512_maskz_mul_epu32(kAllLanes, fours, _mm512_set1_epi64(10000)),
                         _mm512_maskz_srli_epi64(kAllLanes, fours, 32));
    // Below 10^8, so the conversion is exact.
    const __m512d whole = _mm512_cvtepi64_pd(eight);
    // Divided by 10^fraction (0 to 7) without a division, which takes as
    // long for eight lanes as two of ConvertFour's: with r the double nearest
    // 1/10^f, q = m r is within an ulp of m/10^f, the fused m - q 10^f is
    // exact, and q + (m - q 10^f) r, rounded once, is the double nearest
    // m/10^f for every m below 10^8 and f up to 7 (tried for all of them).
    const __m512d powers = _mm512_setr_pd(1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7);
    const __m512d inverses = _mm512_setr_pd(1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7);
    const __m512d power = _mm512_maskz_permutexvar_pd(kAllLanes, fraction, powers);
    const __m512d inverse = _mm512_maskz_permutexvar_pd(kAllLanes, fraction, inverses);
    const __m512d guess = _mm512_mul_pd(whole, inverse);
    const __m512d magnitude = _mm512_fmadd_pd(_mm512_fnmadd_pd(guess, power, whole), inverse, guess);
    // A minus first: the sign bit set.
    const __mmask8 negative = _mm512_test_epi64_mask(_mm512_movm_epi8(minus), _mm512_set1_epi64(0xFF));
    _mm512_storeu_pd(out, _mm512_mask_xor_pd(magnitude, negative, magnitude, _mm512_set1_pd(-0.0)));
    return good;
}

// ConvertStarts eight at a time, with a bit of `ended` for each token
// (first lowest) set where the byte after its first eight is white space.
__attribute__((target(KORVEL_TARGET_512), always_inline)) inline bool ConvertStarts512(const char** start,
                                                                                     std::uint64_t ended, int n,
                                                                                     const char* end, double* values,
                                                                                     long& stored,
                                                                                     const char*& after) {
    for (int i = n; i < ((n + 7) & ~7); ++i) start[i] = start[0];
    for (int i = 0; i < n; i += 8) {
        double eight[8];
        alignas(64) std::int64_t length[8];
        const int good = ConvertEight(start + i, static_cast<unsigned>(ended >> i) & 0xFF, eight, length);
        const int batch = n - i < 8 ? n - i : 8;
        if (good == 0xFF && batch == 8) {
            std::memcpy(values + stored, eight, sizeof eight);
            stored += 8;
            after = start[i + 7] + length[7];
            continue;
        }
        for (int j = 0; j < batch; ++j) values[stored + j] = eight[j];
        const char* last = start[i + batch - 1] + length[batch - 1];  // the end of the batch's last token
        // The lanes not taken, in order, the portable way.
        for (unsigned left = ~static_cast<unsigned>(good) & ((1u << batch) - 1); left != 0; left &= left - 1) {
            const int j = __builtin_ctz(left);
            const char* token = start[i + j];
            const char* stop = token + length[j];
            double value;
            while (stop < end && stop - token <= 9 && !TNumberParse::IsSpace(*stop)) ++stop;
            if (!ParsePlain(token, stop - token, value)) {
                stop = TNumberParse::ParseDecimal(token, end, value);
                if (!stop || stop == end || stop - token > TNumberParse::kLongestToken ||
                    !TNumberParse::IsSpace(*stop)) {
                    // Stored up to the token before, which ends where it
                    // ends: taken, or read the portable way just now.
                    if (j > 0) after = (good >> (j - 1)) & 1 ? start[i + j - 1] + length[j - 1] : after;
                    stored += j;
                    return false;
                }
            }
            values[stored + j] = value;
            after = stop;
            if (j == batch - 1) last = stop;
        }
        stored += batch;
        after = last;
    }
    return true;
}

// ParseBlocksVector eight at a time.
__attribute__((target(KORVEL_TARGET_512))) long ParseBlocksVector512(const char*& p, const char* end, double* values,
                                                                    long count) {
    const char* after = p;  // just after the last number stored
    const char* base = p;
    std::uint64_t before = 1;  // whether the byte before base is white space
    long stored = 0;
    // Starts found and not yet converted: fewer than eight left from earlier
    // blocks, then a block's (at most 32), and room to fill up the last batch.
    const int kRoom = 8 + 32 + 8;
    const char* start[kRoom];
    int queued = 0;
    std::uint64_t ended = 0;  // for each start listed, whether its ninth byte is white space
    // Both blocks are read, as in the portable loop; a token that starts in
    // the first is read nine bytes from its start.
    std::uint64_t next = end - base >= 128 + 16 ? SpaceMask512(base) : 0;
    while (stored < count && end - base >= 128 + 16) {
        const std::uint64_t space = next;
        next = SpaceMask512(base + 64);
        std::uint64_t starts = ~space & ((space << 1) | before);
        before = space >> 63;
        // As many as are still wanted, with their bits of `ended` in order.
        ended |= _pext_u64((space >> 8) | (next << 56), starts) << queued;
        const long room = count - stored;
        while (starts != 0 && queued < room) {
            start[queued++] = base + __builtin_ctzll(starts);
            starts &= starts - 1;
        }
        ended &= (std::uint64_t(1) << queued) - 1;
        const int whole = queued & ~7;
        if (whole > 0) {
            if (!ConvertStarts512(start, ended, whole, end, values, stored, after)) {
                p = after;
                return stored;
            }
            for (int i = whole; i < queued; ++i) start[i - whole] = start[i];
            queued -= whole;
            ended >>= whole;
        }
        base += 64;
        // All that are wanted are listed: no need to look further.
        if (queued == count - stored) break;
    }
    if (queued > 0) ConvertStarts512(start, ended, queued, end, values, stored, after);
    p = after;
    return stored;
}
#endif

// The loop that fits the processor, chosen once.
using TParseBlocks = long (*)(const char*&, const char*, double*, long);

bool HasAvx512List() {
#if defined(KORVEL_PARSE_VECTOR512)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

TParseBlocks ChooseParseBlocks() {
#if defined(KORVEL_PARSE_VECTOR512)
    if (HasAvx512List()) return ParseBlocksVector512;
#endif
#if defined(KORVEL_PARSE_VECTOR)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return ParseBlocksVector;
#endif
    return ParseBlocksPortable;
}

}  // namespace

long TNumberParse::ParseList(const char*& p, const char* end, double* values, long count) {
    static const TParseBlocks chosen = ChooseParseBlocks();
    return chosen(p, end, values, count);
}

long TNumberParse::ParseListPortable(const char*& p, const char* end, double* values, long count) {
    return ParseBlocksPortable(p, end, values, count);
}

bool TNumberParse::HasVectorList() {
#if defined(KORVEL_PARSE_VECTOR)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

long TNumberParse::ParseListVector(const char*& p, const char* end, double* values, long count) {
#if defined(KORVEL_PARSE_VECTOR)
    if (HasVectorList()) return ParseBlocksVector(p, end, values, count);
#endif
    return ParseBlocksPortable(p, end, values, count);
}

bool TNumberParse::HasVectorList512() { return HasAvx512List(); }

long TNumberParse::ParseListVector512(const char*& p, const char* end, double* values, long count) {
#if defined(KORVEL_PARSE_VECTOR512)
    if (HasAvx512List()) return ParseBlocksVector512(p, end, values, count);
#endif
    return ParseListVector(p, end, values, count);
}
