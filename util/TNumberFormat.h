#ifndef KORVEL_UTIL_TNUMBERFORMAT_H
#define KORVEL_UTIL_TNUMBERFORMAT_H

#include <cstdint>

// Number to text, exactly as printf writes it, into a caller's buffer.
// Each function needs 32 bytes of room at `out` (it may scribble past the
// text it writes, within those 32), adds no terminator and returns the end of
// the text.
class TNumberFormat {
public:
    // printf "%g": general notation, six significant digits.
    static char* FormatG6(double value, char* out);
    // FormatG6 of count values, each followed by separator; needs room for
    // 32 bytes a value.
    static char* FormatG6List(const double* values, long count, char separator, char* out);
    // FormatG6List has builds of its block loops for processors with
    // AVX-512 (eight values a register) and with AVX2 (four), and a portable one;
    // the one that fits the processor is chosen when first called. All
    // give the same text. These run a named one: the portable build, and the
    // AVX2 build (the portable one where HasVectorList is false).
    static char* FormatG6ListPortable(const double* values, long count, char separator, char* out);
    static char* FormatG6ListVector(const double* values, long count, char separator, char* out);
    static bool HasVectorList();
    // The build for processors with AVX-512 (F, CD, DQ, VL and BW), eight values
    // a register, chosen before the AVX2 one where the processor has it; the
    // AVX2 build (or the portable one) where HasVectorList512 is false.
    static char* FormatG6ListVector512(const double* values, long count, char separator, char* out);
    static bool HasVectorList512();
    // printf "%.15g": general notation, up to fifteen significant digits.
    static char* FormatG15(double value, char* out);
    // printf "%.<digits>g", digits 1 to 17; with 17 every double reads back
    // as itself.
    static char* FormatG(double value, int digits, char* out);
    // FormatG of count values, each followed by separator; needs room for 32
    // bytes a value. A value of -9999, the no-data value of every map korvel
    // writes, is written "-9999" at any precision, so that it stays no data.
    static char* FormatGList(const double* values, long count, int digits, char separator, char* out);
    // FormatGList's portable build and its AVX2 build (used for digits 1 to
    // 8; the portable one where HasVectorList is false), as for FormatG6List.
    static char* FormatGListPortable(const double* values, long count, int digits, char separator, char* out);
    static char* FormatGListVector(const double* values, long count, int digits, char separator, char* out);
    // Its AVX-512 build (FormatGListVector where HasVectorList512 is false).
    static char* FormatGListVector512(const double* values, long count, int digits, char separator, char* out);
    // printf "%ld".
    static char* FormatLong(long value, char* out);
    // The eight decimal digits of v (below 10^8, with leading zeros) as
    // characters in a word, the first in the lowest byte.
    static std::uint64_t EightChars(std::uint32_t v);
};

#endif
