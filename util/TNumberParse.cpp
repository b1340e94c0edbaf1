#include "util/TNumberParse.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/TargetClones.h"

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

// ParseList's loop, a free function so that every compiler builds its clones.
KORVEL_TARGET_CLONES
long ParseBlocks(const char*& p, const char* end, double* values, long count) {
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

}  // namespace

long TNumberParse::ParseList(const char*& p, const char* end, double* values, long count) {
    return ParseBlocks(p, end, values, count);
}
