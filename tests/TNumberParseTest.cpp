#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "util/TNumberParse.h"

namespace {

std::uint64_t Bits(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Tokens like those grids hold, and the forms around them: every length of
// plain decimal up to a few past the short form's eight bytes, signs,
// points first and last, exponents, long digit runs, powers at the edge of
// the exact range, subnormals and values next to the largest double.
class TTokens {
public:
    explicit TTokens(unsigned seed) : MbrRandom(seed) {}

    std::string Next() {
        switch (MbrRandom() % 8) {
        case 0:
        case 1:
        case 2: return Plain();
        case 3: {
            char text[40];
            std::snprintf(text, sizeof text, "%.*g", static_cast<int>(MbrRandom() % 17) + 1, Any());
            return text;
        }
        case 4: return Plain() + (MbrRandom() % 2 ? "e" : "E") + Exponent();
        case 5: {
            std::string digits = Digits(static_cast<int>(MbrRandom() % 30) + 1);
            if (MbrRandom() % 2) digits.insert(MbrRandom() % (digits.size() + 1), ".");
            return digits;
        }
        case 6: {
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", Any());
            return text;
        }
        default: {
            static const char* const kEdges[] = {"4.9406564584124654e-324", "2.4703282292062327e-324",
                                                 "2.4703282292062328e-324", "1.7976931348623157e308",
                                                 "9007199254740993",        "9007199254740992.5",
                                                 "1e22",                    "1e23",
                                                 "123456789e-22",           "0.000000000000000000000000001",
                                                 "-0",                      "-0.0",
                                                 ".5",                      "5.",
                                                 "-.5",                     "00000000000000000001.5"};
            return kEdges[MbrRandom() % (sizeof kEdges / sizeof kEdges[0])];
        }
        }
    }

private:
    std::string Digits(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += static_cast<char>('0' + MbrRandom() % 10);
        return text;
    }

    // [-]digits[.digits], one to eleven characters of digits and point.
    std::string Plain() {
        const int length = static_cast<int>(MbrRandom() % 11) + 1;
        std::string text = Digits(length);
        if (length > 1 && MbrRandom() % 4 != 0) text[MbrRandom() % length] = '.';
        if (text == ".") text = "7";
        return (MbrRandom() % 5 == 0 ? "-" : "") + text;
    }

    std::string Exponent() {
        static const char* const kSigns[] = {"", "+", "-"};
        return kSigns[MbrRandom() % 3] + std::to_string(MbrRandom() % 330);
    }

    double Any() {
        double value;
        do {
            const std::uint64_t bits = MbrRandom();
            std::memcpy(&value, &bits, sizeof value);
        } while (!std::isfinite(value));
        return value;
    }

    std::mt19937_64 MbrRandom;
};

// strtod's value for a whole token, and whether it takes the whole token
// without overflowing.
bool Strtod(const std::string& token, double& value) {
    char* stop = nullptr;
    value = std::strtod(token.c_str(), &stop);
    return *stop == '\0' && !std::isinf(value);
}

}  // namespace

// ParseDecimal gives strtod's double, bit for bit, on millions of tokens.
TEST(TNumberParse, DecimalMatchesStrtodBitForBit) {
    TTokens tokens(20261212);
    long checked = 0;
    int mismatches = 0;
    for (int i = 0; i < 3000000; ++i) {
        const std::string token = tokens.Next();
        // The token in the middle of a line, and at the very end of the text.
        for (const std::string& text : {token + " 1.5\n", token}) {
            double want = 0.0;
            const bool ok = Strtod(token, want);
            double got = 0.0;
            const char* stop = TNumberParse::ParseDecimal(text.data(), text.data() + text.size(), got);
            ++checked;
            if (!ok) {
                // strtod's overflow to infinity is refused; anything else it
                // takes whole must not be.
                EXPECT_TRUE(stop == nullptr || stop != text.data() + token.size()) << token;
                continue;
            }
            if ((stop != text.data() + token.size() || Bits(got) != Bits(want)) && mismatches++ < 10)
                ADD_FAILURE() << "'" << token << "': strtod " << want << ", ParseDecimal " << got;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GE(checked, 6000000);
}

using TListReader = long (*)(const char*&, const char*, double*, long);

// The list readers: the one chosen at load time, the portable loop, the
// AVX2 loop and the AVX-512 loop (each falling back to the one before it on
// a processor without its instructions).
const TListReader kListReaders[] = {TNumberParse::ParseList, TNumberParse::ParseListPortable,
                                    TNumberParse::ParseListVector, TNumberParse::ParseListVector512};
const int kListReaderCount = static_cast<int>(sizeof kListReaders / sizeof kListReaders[0]);

// ParseList reads lines of tokens to the same doubles as ParseDecimal one at
// a time, and stops, leaving p before it, at the first token it does not
// take, whatever white space separates them.
TEST(TNumberParse, ListMatchesOneAtATimeAndStopsBeforeABadToken) {
  for (TListReader reader : kListReaders) {
    TTokens tokens(7);
    std::mt19937 random(3);
    static const char kSpaces[] = {' ', ' ', ' ', '\n', '\t', '\r', '\v', '\f'};
    for (int line = 0; line < 20000; ++line) {
        std::string text;
        std::vector<std::string> words;
        const int count = static_cast<int>(random() % 60) + 1;
        for (int i = 0; i < count; ++i) {
            words.push_back(tokens.Next());
            text += words.back();
            for (int k = static_cast<int>(random() % 3); k >= 0; --k) text += kSpaces[random() % 8];
        }
        // Sometimes a bad token at a random place: a variant, a letter, a NUL.
        int bad = -1;
        if (line % 3 == 0) {
            static const char* const kBad[] = {"nan", "1,5", "x", "1.5.5", "--1", "12a", "1e",
                                               "0.00000000000000000000000000000000000000000000000000000000000000001"};
            bad = static_cast<int>(random() % words.size());
            size_t at = 0;
            for (int i = 0; i < bad; ++i) at = text.find_first_not_of(" \n\t\r\v\f", text.find_first_of(" \n\t\r\v\f", at));
            // (The last is a number, but longer than ParseList takes.)
            const std::string replacement = line % 9 == 0 ? std::string("7\0", 2) : kBad[random() % 8];
            text.replace(at, words[bad].size(), replacement);
        }
        const char* p = text.data();
        const char* end = text.data() + text.size();
        // Words that overflow are bad tokens too.
        for (int i = 0; i < static_cast<int>(words.size()) && (bad < 0 || i < bad); ++i) {
            double value = 0.0;
            if (!Strtod(words[i], value)) bad = i;
        }
        std::vector<double> values(words.size(), -1.0);
        const long stored = reader(p, end, values.data(), static_cast<long>(values.size()));
        ASSERT_LE(stored, static_cast<long>(words.size()));
        if (bad >= 0) {
            ASSERT_LE(stored, bad);
        }
        // What it stored is ParseDecimal's, word for word, and p is where
        // reading one at a time stands after as many words.
        const char* q = text.data();
        for (long i = 0; i < stored; ++i) {
            while (TNumberParse::IsSpace(*q)) ++q;
            double want = 0.0;
            q = TNumberParse::ParseDecimal(q, end, want);
            ASSERT_NE(q, nullptr) << text;
            ASSERT_EQ(Bits(values[i]), Bits(want)) << words[i];
        }
        ASSERT_EQ(p, q) << text;
        // It leaves only the last words near the end of the text, or a bad one.
        if (bad < 0 && stored < static_cast<long>(words.size())) {
            ASSERT_LT(end - p, 160 + 64) << text;
        }
    }
  }
}

// Hard tokens for the block loops, each placed at every offset across the
// first 64-byte block boundaries and between plain W1-like values, with
// every separator the reader takes: both loops store strtod's double for
// each token they take, stop before the first they leave, and agree with
// each other on where. Tokens that the vector lanes take (at most eight
// bytes of minus, digits and one point) sit beside ones just too long for
// them and ones they must hand to the general path.
TEST(TNumberParse, ListLoopsAgreeWithStrtodOnHardTokensAcrossBlockEdges) {
    static const char* const kTokens[] = {
        "0", "-0", "7", "-7", ".5", "-.5", "5.", "-5.", "13.2553", "-13.2553", "-9999", "-9999.0", "12345678",
        "-1234567", "1234.5678", "-123.4567", "0.0000001", "-0.000001", "99999999", "123456789", "-12345678",
        "1.23456789", "1234567890123456789", "12345678901234567890", "9007199254740993", "0.1e1", "1e22", "1e23",
        "-1e-22", "123456789e-22", "4.9406564584124654e-324", "2.2250738585072011e-308",
        "1.7976931348623157e308", "00000000000000000001.5", "+5", "1.", "-.0000001",
        // Tokens every loop leaves to the caller: variants, junk, overflow.
        "1,5", "nan", "-", ".", "1.2.3", "--1", "12-3", "1e", "0x10", "1e999"};
    static const char* const kSeparators[] = {" ", "\n", "\r\n", "\t", " \t ", "\v", "\f"};
    for (const char* token : kTokens) {
        double want = 0.0;
        const bool number = Strtod(token, want) && std::strpbrk(token, "xn") == nullptr;  // hex and nan are the lenient reader's
        for (const char* escaped : kSeparators) {
            std::string separator;
            for (const char* c = escaped; *c; ++c) {
                if (*c != '\\') separator += *c;
                else if (*++c == 'n') separator += '\n';
                else if (*c == 'r') separator += '\r';
                else if (*c == 't') separator += '\t';
                else if (*c == 'v') separator += '\v';
                else separator += '\f';
            }
            for (int offset = 0; offset < 140; ++offset) {
                // Plain values up to the offset, the token, then plain values
                // enough for the loops to read past it.
                std::string text;
                long before = 0;
                while (static_cast<int>(text.size()) < offset) {
                    text += before % 3 == 0 ? "-9999" : "14.0617";
                    text += separator;
                    ++before;
                }
                const long tokenAt = static_cast<long>(text.size());
                text += token;
                text += separator;
                for (int i = 0; i < 40; ++i) text += "12.88" + separator;
                std::vector<double> results[kListReaderCount];
                long stored[kListReaderCount];
                for (int r = 0; r < kListReaderCount; ++r) {
                    results[r].assign(before + 41, -1.0);
                    const char* p = text.data();
                    stored[r] = kListReaders[r](p, text.data() + text.size(), results[r].data(), before + 41);
                    // Stopped before the token, p stands just after the last number.
                    if (stored[r] == before) {
                        EXPECT_EQ(p - text.data(), before == 0 ? 0 : tokenAt - static_cast<long>(separator.size()))
                            << token << " at " << offset;
                    }
                    if (number) {
                        ASSERT_GT(stored[r], before) << token << " at " << offset;
                        EXPECT_EQ(Bits(results[r][before]), Bits(want)) << token << " at " << offset;
                    } else {
                        ASSERT_EQ(stored[r], before) << token << " at " << offset;
                    }
                    for (long i = 0; i < before; ++i)
                        ASSERT_EQ(results[r][i], i % 3 == 0 ? -9999.0 : 14.0617) << token << " at " << offset;
                }
                // Near the end of the text the portable loop may leave the
                // rest to its caller sooner; what each stored is the same,
                // and the vector loops stop at the same place.
                for (int r = 2; r < kListReaderCount; ++r)
                    for (long i = 0; i < std::min(stored[1], stored[r]); ++i)
                        EXPECT_EQ(Bits(results[1][i]), Bits(results[r][i]));
                EXPECT_EQ(stored[2], stored[3]) << token << " at " << offset;

            }
        }
    }
}

// Many random lines of W1-like values, with the odd long or negative one,
// read by both loops: the same doubles as strtod, the same place to stop.
TEST(TNumberParse, ListLoopsMatchStrtodOnRandomValues) {
    std::mt19937_64 random(25);
    std::uniform_real_distribution<double> field(-30.0, 30.0);
    for (int line = 0; line < 3000; ++line) {
        std::string text;
        std::vector<double> want;
        const int count = 200 + static_cast<int>(random() % 200);
        for (int i = 0; i < count; ++i) {
            char token[40];
            const int digits = random() % 7 == 0 ? static_cast<int>(random() % 17) + 1 : 6;
            std::snprintf(token, sizeof token, "%.*g", digits, random() % 50 == 0 ? -9999.0 : field(random));
            text += token;
            text += random() % 20 == 0 ? "\r\n" : " ";
            want.push_back(std::strtod(token, nullptr));
        }
        for (TListReader reader : kListReaders) {
            std::vector<double> got(want.size(), -1.0);
            const char* p = text.data();
            const long stored = reader(p, text.data() + text.size(), got.data(), static_cast<long>(got.size()));
            // All but the few near the end of the text.
            ASSERT_GE(stored, static_cast<long>(want.size()) - 40);
            for (long i = 0; i < stored; ++i) ASSERT_EQ(Bits(got[i]), Bits(want[i])) << i;
        }
    }
}

// Short tokens with a point, like the ones the vector lanes convert: each
// mantissa below 10^6 with each count of fraction digits up to 7, signed in
// turn (up to nine bytes), reads to the correctly rounded m / 10^f (both
// exact doubles, so one division gives strtod's value) in every loop.
TEST(TNumberParse, ListLoopsReadEveryShortFractionExactly) {
    static const double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
    const long kMantissas = 1000000;
    for (int f = 1; f <= 7; ++f) {
        std::string text;
        text.reserve(static_cast<size_t>(kMantissas) * 9);
        std::vector<double> want;
        want.reserve(kMantissas);
        for (long m = 0; m < kMantissas; ++m) {
            // The digits, with zeros put in front to fill the fraction;
            // before the point only the digits left (".05", "123.4").
            char digits[16];
            int n = std::snprintf(digits, sizeof digits, "%0*ld", f, m);
            const bool negative = m % 2 == 1;
            if (negative) text += '-';
            text.append(digits, static_cast<size_t>(n - f));
            text += '.';
            text.append(digits + n - f, static_cast<size_t>(f));
            text += m % 7 == 0 ? '\n' : ' ';
            const double magnitude = static_cast<double>(m) / kPowers[f];
            want.push_back(negative ? -magnitude : magnitude);
        }
        text.append(160, ' ');
        for (TListReader reader : kListReaders) {
            std::vector<double> got(want.size(), -1.0);
            const char* p = text.data();
            const char* end = text.data() + text.size();
            long stored = 0;
            while (stored < kMantissas) {
                const long read = reader(p, end, got.data() + stored, std::min(4093L, kMantissas - stored));
                ASSERT_GT(read, 0) << "fraction digits " << f << " at " << stored;
                stored += read;
            }
            long mismatches = 0;
            for (long m = 0; m < kMantissas; ++m)
                if (Bits(got[m]) != Bits(want[m]) && mismatches++ < 10)
                    ADD_FAILURE() << m << " with " << f << " fraction digits: " << got[m] << ", not " << want[m];
            EXPECT_EQ(mismatches, 0);
        }
    }
}

TEST(TNumberParse, RefusesWhatIsNotADecimalAndReadsVariants) {
    struct TCase {
        const char* text;
        bool decimal;   // whether ParseDecimal takes the whole text
        bool variant;   // whether ParseVariant does
        double value;   // the value of whichever takes it
    };
    const double nan = std::nan("");
    const TCase cases[] = {
        {"", false, false, 0},          {"-", false, false, 0},       {".", false, false, 0},
        {"+", false, false, 0},         {"+-1", false, false, 0},     {"1e400", false, false, 0},
        {"inf", false, false, 0},       {"0x10", false, false, 0},    {"+2.5", true, false, 2.5},
        {"2.5e-3", true, false, 0.0025}, {"NaN", false, true, nan},    {"-nan", false, true, nan},
        {",5", false, true, 0.5},       {"0,1E+06", false, true, 1e5}, {"1,5,5", false, false, 0},
        {"1,5.5", false, false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        const char* end = c.text + std::strlen(c.text);
        double value = 0.0;
        const char* stop = TNumberParse::ParseDecimal(c.text, end, value);
        EXPECT_EQ(stop == end, c.decimal);
        if (c.decimal) {
            EXPECT_EQ(value, c.value);
            continue;
        }
        stop = TNumberParse::ParseVariant(c.text, end, value);
        EXPECT_EQ(stop == end, c.variant);
        if (c.variant) {
            if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(value));
            else EXPECT_EQ(value, c.value);
        }
    }
}
