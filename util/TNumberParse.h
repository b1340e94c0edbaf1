#ifndef KORVEL_UTIL_TNUMBERPARSE_H
#define KORVEL_UTIL_TNUMBERPARSE_H

#include <cstdint>
#include <cstring>

// Text to number, giving exactly the double that strtod gives, from a range
// [p, end) of text that need not be terminated. The per-value operations are
// inline, for a reader's loop; ParseList reads a run of numbers a block of
// text at a time.
class TNumberParse {
public:
    // White space as a C locale's isspace knows it.
    static bool IsSpace(char c) { return c == ' ' || (static_cast<unsigned char>(c) - 9u) <= 4u; }
    static bool IsDigit(char c) { return static_cast<unsigned char>(c) - static_cast<unsigned>('0') <= 9u; }

    // The bytes of an eight-byte chunk (first character lowest) that are not
    // decimal digits, as non-zero bytes. A byte is a digit when its high
    // nibble is 3 and adding 6 keeps it so; a carry only reaches bytes after
    // the first non-digit.
    static std::uint64_t NonDigitBytes(std::uint64_t chunk) {
        return ((chunk & 0xF0F0F0F0F0F0F0F0ULL) | (((chunk + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) ^
               0x3333333333333333ULL;
    }

    // The number that the first `run` (1 to 8) digit characters of chunk spell.
    static std::uint64_t EightDigits(std::uint64_t chunk, int run) {
        // Keep the run's bytes as the low digits of an eight-digit number.
        std::uint64_t v = (chunk - 0x3030303030303030ULL) << (8 * (8 - run));
        v = (v * 10) + (v >> 8);
        return (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
                (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
               32;
    }

    // Reads the run of decimal digits at q (up to `end`) into mantissa, eight
    // at a time where eight bytes can be read, adding their number to count;
    // stops once count passes 19. Returns the end of what it read.
    static const char* ParseDigits(const char* q, const char* end, std::uint64_t& mantissa, long& count);

    // The short form: an optional minus, at most seven characters of digits
    // with an optional point, then white space, within the nine bytes at p
    // ("13.2553 ", "-9999\n"). Needs nine readable bytes at p. Returns the
    // end of the number, or null when the text is not of this form.
    static const char* ParseShort(const char* p, double& value);

    // One decimal number at [p, end): an optional sign, digits with an
    // optional fraction, an optional exponent, as strtod reads it but without
    // leading white space, hexadecimal, inf or nan. Returns the end of the
    // number, or null when the text does not start with one or it overflows
    // to infinity; an underflow gives the nearest representable value, as
    // strtod does.
    static const char* ParseDecimal(const char* p, const char* end, double& value);

    // The numbers a lenient reader takes besides ParseDecimal's, tried on a
    // whole token that ParseDecimal refused: nan in any letter case with an
    // optional sign, and a number without a point whose one comma stands for
    // the point (",5", "0,1E+06"). Returns the end of the token, or null.
    static const char* ParseVariant(const char* p, const char* end, double& value);

    // The longest token ParseList takes.
    static const long kLongestToken = 64;

    // Reads up to count numbers, each a whole token of ParseDecimal's form
    // and at most kLongestToken bytes, ended by white space, from p on,
    // storing them at values; returns how many it stored and leaves p after
    // the last of them. It stops early, with p still before the token, at a
    // token it does not take (anything that is not such a number, a longer
    // one, or one that may run to `end`) and near `end`, so that the caller
    // reads on with ParseDecimal and its own checks and errors. The text
    // before p must end in white space or be the start of the text.
    static long ParseList(const char*& p, const char* end, double* values, long count);

    // ParseList has three loops, one for processors with AVX-512 that
    // converts eight tokens at a time in vector registers, one for
    // processors with AVX2 that converts four, and a portable one; the one
    // that fits the processor is chosen when first called. All give the
    // same results. These run a named one: the portable loop, the AVX2 loop
    // (the portable one where HasVectorList is false) and the AVX-512 loop
    // (the AVX2 one, or the portable one, where HasVectorList512 is false).
    static long ParseListPortable(const char*& p, const char* end, double* values, long count);
    static long ParseListVector(const char*& p, const char* end, double* values, long count);
    static long ParseListVector512(const char*& p, const char* end, double* values, long count);
    static bool HasVectorList();
    static bool HasVectorList512();

private:
    // The powers of ten that doubles hold exactly.
    static const double kPow10[23];
    static const char* ParseGeneral(const char* p, const char* end, double& value);
    static const char* ParseLong(const char* p, const char* end, double& value);
};

inline const char* TNumberParse::ParseDigits(const char* q, const char* end, std::uint64_t& mantissa, long& count) {
    static const std::uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    while (end - q >= 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, q, 8);
        const std::uint64_t nondigit = NonDigitBytes(chunk);
        const int run = nondigit == 0 ? 8 : __builtin_ctzll(nondigit) / 8;
        if (run == 0) return q;
        mantissa = mantissa * kScale[run] + EightDigits(chunk, run);
        count += run;
        q += run;
        if (run < 8 || count > 19) return q;
    }
    while (q < end && IsDigit(*q) && count <= 19) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
        ++count;
    }
    return q;
}

// The digits (at most seven, so below 2^53) and the power of ten (at most
// 10^7) are exact doubles, and one division of exact doubles is rounded once:
// the correctly rounded value, as strtod gives it.
inline const char* TNumberParse::ParseShort(const char* p, double& value) {
    const bool negative = *p == '-';
    const char* q = p + (negative ? 1 : 0);
    std::uint64_t chunk;
    std::memcpy(&chunk, q, 8);
    const std::uint64_t nondigit = NonDigitBytes(chunk);
    int stop = nondigit == 0 ? 8 : __builtin_ctzll(nondigit) / 8;
    int point = -1;
    if (stop < 8 && q[stop] == '.') {
        point = stop;
        const std::uint64_t rest =
            nondigit & ~((std::uint64_t(0xFF) << (8 * point)) | ((std::uint64_t(1) << (8 * point)) - 1));
        stop = rest == 0 ? 8 : __builtin_ctzll(rest) / 8;
    }
    const int digits = point < 0 ? stop : stop - 1;
    if (stop == 8 || digits == 0 || !IsSpace(q[stop])) return nullptr;
    std::uint64_t packed = chunk;
    if (point >= 0) {
        // Drop the point: the digits after it move down one byte.
        const std::uint64_t low = (std::uint64_t(1) << (8 * point)) - 1;
        packed = (chunk & low) | ((chunk >> 8) & ~low);
    }
    const double m = static_cast<double>(EightDigits(packed, digits));
    const double magnitude = point < 0 ? m : m / kPow10[digits - point];
    value = negative ? -magnitude : magnitude;
    return q + stop;
}

inline const char* TNumberParse::ParseDecimal(const char* p, const char* end, double& value) {
    if (end - p >= 9) {
        const char* stop = ParseShort(p, value);
        if (stop) return stop;
    }
    return ParseGeneral(p, end, value);
}

#endif
