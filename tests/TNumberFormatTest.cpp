#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "util/TNumberFormat.h"

namespace {

std::string Printf(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string G6(double value) {
    char text[40];
    return std::string(text, TNumberFormat::FormatG6(value, text));
}

std::string G15(double value) {
    char text[40];
    return std::string(text, TNumberFormat::FormatG15(value, text));
}

// Compares with printf and stops after a few differences, naming them. Each
// value is checked alone (FormatG6) and in lists of values (FormatG6List,
// which takes another path for most of them).
class TAgreement {
public:
    ~TAgreement() { CheckList(); }

    void Check(double value) {
        ++MbrLngChecked;
        const std::string want = Printf("%g", value);
        const std::string got = G6(value);
        if (got != want && MbrIntMismatches++ < 10)
            ADD_FAILURE() << Printf("%.17g", value) << ": printf gives " << want << ", FormatG6 gives " << got;
        MbrVecPending.push_back(value);
        MbrStrPending += want + ' ';
        if (MbrVecPending.size() == 1000) CheckList();
    }
    long Checked() const { return MbrLngChecked; }

private:
    void CheckList() {
        std::vector<char> text(MbrVecPending.size() * 33 + 32);
        const char* end = TNumberFormat::FormatG6List(MbrVecPending.data(), static_cast<long>(MbrVecPending.size()), ' ',
                                                      text.data());
        const std::string got(static_cast<const char*>(text.data()), end);
        if (got != MbrStrPending && MbrIntMismatches++ < 10) {
            size_t at = 0;
            while (at < got.size() && at < MbrStrPending.size() && got[at] == MbrStrPending[at]) ++at;
            ADD_FAILURE() << "FormatG6List differs from printf near: " << MbrStrPending.substr(at > 20 ? at - 20 : 0, 60)
                          << " / " << got.substr(at > 20 ? at - 20 : 0, 60);
        }
        MbrVecPending.clear();
        MbrStrPending.clear();
    }

    std::vector<double> MbrVecPending;
    std::string MbrStrPending;
    long MbrLngChecked = 0;
    int MbrIntMismatches = 0;
};

double FromBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

TEST(TNumberFormat, G6MatchesPrintfOnBoundaryValues) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0.0,       -0.0,         1.0,          -1.0,        999999.5,     999999.4999999,
                                  9.999995e-5, 9.9999949e-5, 1e-5,       9.99999e-6,  9.999995e-6,  1e-4,
                                  0.5,       2.5,          1234565.0,    12345.65,    0.1234565,    100000.5,
                                  999999.0,  1e6,          -9999.0,      25.0,        0.008333333333, 481234.7,
                                  1e15,      9.999995e14,  123456789012.0, DBL_MIN,   DBL_TRUE_MIN, DBL_MAX,
                                  -DBL_MAX,  2.2250738585072009e-308, inf, -inf,      0.1,          0.3};
    for (int p = -320; p <= 308; ++p) {
        const double power = std::pow(10.0, p);
        for (double v : {power, std::nextafter(power, 0.0), std::nextafter(power, inf), power * 9.999995,
                         power * 1.000005, power * 5.0})
            values.push_back(v);
    }
    TAgreement agreement;
    for (double v : values) {
        agreement.Check(v);
        agreement.Check(-v);
    }
    EXPECT_EQ(G6(std::nan("")), Printf("%g", std::nan("")));
    EXPECT_EQ(G6(-std::nan("")), Printf("%g", -std::nan("")));
}

TEST(TNumberFormat, G6MatchesPrintfOnMillionsOfRandomValues) {
    std::mt19937_64 random(20261211);
    TAgreement agreement;
    // Any bit pattern: every exponent, subnormals, NaNs and infinities.
    for (int i = 0; i < 1000000; ++i) agreement.Check(FromBits(random()));
    // Values in the range data takes, spread evenly over the exponents.
    std::uniform_real_distribution<double> exponent(-7.0, 17.0);
    for (int i = 0; i < 1500000; ++i) agreement.Check(std::pow(10.0, exponent(random)));
    // Short decimals and values next to the halfway point of the sixth digit,
    // where a rounding that is almost right goes wrong.
    std::uniform_int_distribution<std::int64_t> mantissa(0, 99999999);
    std::uniform_int_distribution<int> scale(0, 16);
    for (int i = 0; i < 1500000; ++i) {
        const double decimal = static_cast<double>(mantissa(random)) / std::pow(10.0, scale(random));
        agreement.Check(decimal);
        const double half = (static_cast<double>(mantissa(random) % 900000 + 100000) + 0.5) * std::pow(10.0, scale(random) - 8);
        agreement.Check(half);
        agreement.Check(std::nextafter(half, 0.0));
        agreement.Check(std::nextafter(half, 1e300));
    }
    EXPECT_GE(agreement.Checked(), 8000000);
}

TEST(TNumberFormat, G15AndLongMatchPrintf) {
    std::mt19937_64 random(7);
    for (double v : {0.0, -0.0, 481234.7, 0.008333333333, 5620400.25, 1.34615384615385e-14, 1e15, 1e16, 123456789012345678.0,
                     -180.0}) {
        EXPECT_EQ(G15(v), Printf("%.15g", v));
    }
    for (int i = 0; i < 100000; ++i) {
        const double v = FromBits(random());
        ASSERT_EQ(G15(v), Printf("%.15g", v)) << Printf("%.17g", v);
    }
    for (long v : {0L, -1L, 42L, std::numeric_limits<long>::min(), std::numeric_limits<long>::max()}) {
        char text[40];
        char want[40];
        std::snprintf(want, sizeof want, "%ld", v);
        EXPECT_EQ(std::string(text, TNumberFormat::FormatLong(v, text)), want);
    }
}

TEST(TNumberFormat, AnyPrecisionMatchesPrintfAndKeepsMinus9999) {
    std::mt19937_64 random(11);
    // (12345678 at eight digits fills the whole eight-digit word before the point.)
    std::vector<double> values = {0.0, -0.0, 0.5, 9.5, 99.95, 1e-5, 123456.5, 12345678.0, 87654321.5, 1e100, -1e-300, 4.9e-324, DBL_MAX,
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
    for (int i = 0; i < 20000; ++i) values.push_back(FromBits(random()));
    for (int i = 0; i < 20000; ++i) values.push_back(static_cast<double>(static_cast<int>(random() % 2000001) - 1000000) / 64.0);
    for (int digits = 1; digits <= 17; ++digits) {
        SCOPED_TRACE(digits);
        char format[8];
        std::snprintf(format, sizeof format, "%%.%dg", digits);
        std::string want;
        for (double v : values) {
            char text[40];
            const std::string got(text, TNumberFormat::FormatG(v, digits, text));
            ASSERT_EQ(got, Printf(format, v)) << Printf("%.17g", v);
            want += got + ',';
        }
        std::vector<char> list(values.size() * 33 + 32);
        char* end = TNumberFormat::FormatGList(values.data(), static_cast<long>(values.size()), digits, ',', list.data());
        EXPECT_EQ(std::string(list.data(), end), want);
        // In lists, -9999 is written in full at every precision.
        const double nodata[] = {-9999.0, -9999.5};
        char text[80];
        end = TNumberFormat::FormatGList(nodata, 2, digits, ' ', text);
        EXPECT_EQ(std::string(text, end), "-9999 " + Printf(format, -9999.5) + " ");
    }
    // Seventeen digits read back as the same double.
    for (double v : values) {
        if (std::isnan(v)) continue;
        char text[40];
        *TNumberFormat::FormatG(v, 17, text) = '\0';
        ASSERT_EQ(std::strtod(text, nullptr), v) << text;
    }
}

// Every precision against printf over millions of values: any bit pattern,
// values in the range data takes, exact ties at the last digit kept (which
// printf rounds to even), the carry of 9.99... into the next power of ten,
// powers of ten and their neighbours, subnormals, zeros, infinities, NaN.
TEST(TNumberFormat, EveryPrecisionMatchesPrintfOnMillionsOfValues) {
    std::mt19937_64 random(15);
    std::vector<double> values = {0.0, -0.0, DBL_MIN, -DBL_MIN, DBL_TRUE_MIN, DBL_MAX, 9007199254740993.0,
                                  18446744073709551616.0, std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (int p = -30; p <= 30; ++p) {
        const double power = std::pow(10.0, p);
        for (double v : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300)}) values.push_back(v);
        // 9.99...5 at each digit count, and just below it: the carry.
        for (int n = 1; n <= 17; ++n) {
            const double carry = (1.0 - 0.5 / std::pow(10.0, n)) * power * 10.0;
            values.push_back(carry);
            values.push_back(std::nextafter(carry, 0.0));
        }
    }
    std::uniform_real_distribution<double> exponent(-8.0, 19.0);
    std::uniform_int_distribution<std::int64_t> whole(0, 99999999);
    for (int i = 0; i < 60000; ++i) {
        values.push_back(FromBits(random()));
        values.push_back(std::pow(10.0, exponent(random)));
        values.push_back(std::uniform_real_distribution<double>(0.0, 30.0)(random));
        // Exact ties: an integer and a half, or a binary fraction with few
        // bits, scaled by a power of two.
        const double tie = (static_cast<double>(whole(random)) + 0.5) * std::ldexp(1.0, static_cast<int>(random() % 40) - 20);
        values.push_back(tie);
        // And the doubles either side of a decimal tie, one bit away from it.
        const double decimal = (static_cast<double>(whole(random)) + 0.5) * std::pow(10.0, static_cast<int>(random() % 20) - 12);
        values.push_back(std::nextafter(decimal, 0.0));
        values.push_back(std::nextafter(decimal, 1e300));
        values.push_back(static_cast<double>(whole(random) % 2001) / 8.0);
        values.push_back(FromBits(random() & 0x000FFFFFFFFFFFFFULL));  // subnormal
    }
    const size_t count = values.size();
    for (size_t i = 0; i < count; ++i) values.push_back(-values[i]);
    long checked = 0;
    for (int digits = 1; digits <= 17; ++digits) {
        SCOPED_TRACE(digits);
        char format[8];
        std::snprintf(format, sizeof format, "%%.%dg", digits);
        // Each value alone (FormatG) and all of them as a list (FormatGList,
        // which scales blocks of them at once up to fifteen digits).
        int mismatches = 0;
        std::vector<std::string> wants;
        wants.reserve(values.size());
        for (double v : values) {
            char text[40];
            const std::string got(text, TNumberFormat::FormatG(v, digits, text));
            wants.push_back(Printf(format, v));
            ++checked;
            if (got != wants.back() && mismatches++ < 5)
                ADD_FAILURE() << Printf("%.17g", v) << ": printf " << wants.back() << ", FormatG " << got;
        }
        std::vector<char> list(values.size() * 33 + 32);
        const char* end = TNumberFormat::FormatGList(values.data(), static_cast<long>(values.size()), digits, ' ', list.data());
        const char* at = list.data();
        for (size_t i = 0; i < values.size() && mismatches < 5; ++i) {
            const char* stop = static_cast<const char*>(std::memchr(at, ' ', static_cast<size_t>(end - at)));
            ASSERT_NE(stop, nullptr);
            const std::string got(at, stop);
            if (got != wants[i] && !(values[i] == -9999.0 && got == "-9999") && mismatches++ < 5)
                ADD_FAILURE() << Printf("%.17g", values[i]) << ": printf " << wants[i] << ", FormatGList " << got;
            at = stop + 1;
        }
        EXPECT_EQ(at, end);
    }
    EXPECT_GE(checked, 12000000);
}


// The eight-digit conversion that every precision's writer builds on, for
// every number below 10^8 against a decimal counter.
TEST(TNumberFormat, EightCharsSpellsEveryEightDigitNumber) {
    char counter[8];
    std::memset(counter, '0', sizeof counter);
    long wrong = 0;
    for (std::uint32_t v = 0; v < 100000000; ++v) {
        const std::uint64_t word = TNumberFormat::EightChars(v);
        if (std::memcmp(&word, counter, 8) != 0 && wrong++ < 5) ADD_FAILURE() << v << ": " << std::string(reinterpret_cast<const char*>(&word), 8);
        for (int i = 7; i >= 0 && ++counter[i] > '9'; --i) counter[i] = '0';
    }
    EXPECT_EQ(wrong, 0);
}

// The list writer's builds, the one chosen at load time, the portable one,
// the AVX2 one and the AVX-512 one (each the next one down where the
// processor lacks its instructions), write snprintf's
// "%g" text for every value: values from 1 to below a million that the
// vector text loop writes (every position of the point, trailing zeros, a
// minus), values it leaves to the other paths (below 1, a million and above,
// -0, subnormals, NaN, infinities, ties of the sixth digit), in lists whose
// lengths leave every remainder of four, of eight and of the block (a rest
// of eight values and more, and of four and more).
TEST(TNumberFormat, G6ListBuildsMatchPrintf) {
    using TListWriter = char* (*)(const double*, long, char, char*);
    const TListWriter writers[] = {TNumberFormat::FormatG6List, TNumberFormat::FormatG6ListPortable,
                                   TNumberFormat::FormatG6ListVector, TNumberFormat::FormatG6ListVector512};
    std::vector<double> values = {1.0,        -1.0,       9.99999,   9.999995,  9.9999949,  10.0,       13.2553,
                                  -13.2553,   -9999.0,    100000.0,  999999.0,  999999.4,   999999.5,   123456.5,
                                  123455.5,   1.000005,   1.0000049, 2.5,       -2.5,       0.5,        0.0001,
                                  0.00012345, 0.0,        -0.0,      1e6,       -1e6,       1e15,       1e-5,
                                  4.9e-324,   DBL_MAX,    -DBL_MIN,  12.3,      120.0,      1200.5,     12000.25,
                                  100.001,    99999.95,   -99999.95, 7.0000001, 3.14159265, 1234567.0,  0.999999,
                                  0.9999995,  std::numeric_limits<double>::infinity(),   std::nan("")};
    // Each side of the bounds of the decades and of the binary exponents
    // from 2^-16 to 2^21.
    for (int k = -6; k <= 7; ++k) {
        const double power = std::pow(10.0, k);
        values.insert(values.end(), {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300), -power});
    }
    for (int k = -16; k <= 21; ++k) {
        const double power = std::ldexp(1.0, k);
        values.insert(values.end(), {power, std::nextafter(power, 0.0), -std::nextafter(power, 0.0)});
    }
    std::mt19937_64 random(2512);
    std::uniform_real_distribution<double> field(-30.0, 30.0);
    std::uniform_real_distribution<double> exponent(-6.0, 8.0);
    std::uniform_int_distribution<std::int64_t> mantissa(100000, 999999);
    for (int i = 0; i < 300000; ++i) {
        values.push_back(field(random));
        values.push_back((random() % 2 ? -1.0 : 1.0) * std::pow(10.0, exponent(random)));
        // Ties of the sixth digit and their neighbours.
        const double half = (static_cast<double>(mantissa(random)) + 0.5) * std::pow(10.0, static_cast<int>(random() % 12) - 10);
        values.push_back(half);
        values.push_back(std::nextafter(half, 0.0));
        values.push_back(std::nextafter(half, 1e300));
    }
    for (size_t length : {values.size(), size_t(1), size_t(3), size_t(4), size_t(5), size_t(8), size_t(12),
                          size_t(15), size_t(63), size_t(65), size_t(130)}) {
        std::string want;
        for (size_t i = 0; i < length; ++i) want += Printf("%g", values[i]) + ' ';
        std::vector<char> text(length * 33 + 32);
        for (TListWriter writer : writers) {
            const char* end = writer(values.data(), static_cast<long>(length), ' ', text.data());
            const std::string got(static_cast<const char*>(text.data()), end);
            if (got != want) {
                // The first value that differs.
                size_t at = 0;
                while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
                FAIL() << "length " << length << ": got '" << got.substr(at > 20 ? at - 20 : 0, 40) << "', want '"
                       << want.substr(at > 20 ? at - 20 : 0, 40) << "'";
            }
        }
    }
}

// The list writer's builds spell every six-digit number: each whole number
// from 100000 to 999999, and each over -1000 (a minus, the point after three
// digits, trailing zeros dropped, the point with them).
TEST(TNumberFormat, G6ListBuildsSpellEverySixDigitNumber) {
    using TListWriter = char* (*)(const double*, long, char, char*);
    const TListWriter writers[] = {TNumberFormat::FormatG6List, TNumberFormat::FormatG6ListPortable,
                                   TNumberFormat::FormatG6ListVector, TNumberFormat::FormatG6ListVector512};
    std::vector<double> values;
    for (int m = 100000; m <= 999999; ++m) values.insert(values.end(), {static_cast<double>(m), -m / 1000.0});
    std::string want;
    for (double v : values) want += Printf("%g", v) + '\n';
    std::vector<char> text(values.size() * 33 + 32);
    for (TListWriter writer : writers) {
        const char* end = writer(values.data(), static_cast<long>(values.size()), '\n', text.data());
        const std::string got(static_cast<const char*>(text.data()), end);
        if (got != want) {
            size_t at = 0;
            while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
            FAIL() << "got '" << got.substr(at > 20 ? at - 20 : 0, 40) << "', want '"
                   << want.substr(at > 20 ? at - 20 : 0, 40) << "'";
        }
    }
}

// FormatGList's builds at every precision write snprintf's "%.<n>g" text
// (-9999 as "-9999"): the values the AVX2 build takes four at a time (from
// 1 to below 10^8 without an exponent at that precision: ten-byte texts
// with a minus, no point, every point position, ties of the last digit and
// their neighbours) and those it leaves, in runs long enough that it skips
// its vector passes for a while after a run of values it leaves, and then
// takes them up again; and short lists whose lengths leave every remainder
// of eight and of four (the AVX-512 build ends a block with the AVX2 loop).
TEST(TNumberFormat, ListBuildsMatchPrintfAtEveryPrecision) {
    using TListWriter = char* (*)(const double*, long, int, char, char*);
    const TListWriter writers[] = {TNumberFormat::FormatGList, TNumberFormat::FormatGListPortable,
                                   TNumberFormat::FormatGListVector, TNumberFormat::FormatGListVector512};
    std::mt19937_64 random(88);
    std::uniform_real_distribution<double> field(-30.0, 30.0);
    std::uniform_real_distribution<double> exponent(-5.0, 10.0);
    std::vector<double> values = {1.0,       -1.0,      9.5,       -9999.0,   -99999999.0, 12345678.0, -12345678.5,
                                  99999999.5, 1e8,      -1234.5678, 1.2345678, 0.5,        0.0,        -0.0,
                                  7.25,      1e7,       9999999.5, 100.5,     2.5,         3.5,        -2.5,
                                  std::nan(""), std::numeric_limits<double>::infinity(), 4.9e-324, DBL_MAX};
    for (int i = 0; i < 40000; ++i) {
        values.push_back(field(random));
        values.push_back((random() % 2 ? -1.0 : 1.0) * std::pow(10.0, exponent(random)));
        // Ties at some precision and their neighbours.
        const double half = (static_cast<double>(random() % 10000000) + 0.5) / std::pow(10.0, static_cast<int>(random() % 8));
        values.push_back(half);
        values.push_back(std::nextafter(half, 0.0));
        values.push_back(std::nextafter(half, 1e300));
    }
    // A run of values with an exponent at every precision, then plain ones.
    for (int i = 0; i < 2000; ++i) values.push_back(1e9 + i);
    for (int i = 0; i < 3000; ++i) values.push_back(field(random));
    std::vector<char> text(values.size() * 33 + 32);
    for (int digits = 1; digits <= 17; ++digits) {
        std::string want;
        std::vector<size_t> ends;  // the end of each value's text in want
        for (double v : values) {
            want +=
                (v == -9999.0 ? std::string("-9999") : Printf(("%." + std::to_string(digits) + "g").c_str(), v)) + ' ';
            ends.push_back(want.size());
        }
        for (size_t length : {values.size(), size_t(7), size_t(13), size_t(14), size_t(71)}) {
            const std::string head = want.substr(0, ends[length - 1]);
            for (TListWriter writer : writers) {
                const char* end = writer(values.data(), static_cast<long>(length), digits, ' ', text.data());
                const std::string got(static_cast<const char*>(text.data()), end);
                if (got != head) {
                    size_t at = 0;
                    while (at < got.size() && at < head.size() && got[at] == head[at]) ++at;
                    FAIL() << "digits " << digits << ", length " << length << ": got '"
                           << got.substr(at > 20 ? at - 20 : 0, 40) << "', want '"
                           << head.substr(at > 20 ? at - 20 : 0, 40) << "'";
                }
            }
        }
    }
}
