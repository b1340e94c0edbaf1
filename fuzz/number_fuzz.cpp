// libFuzzer target for the number parser and writer.
//
// The input, as text, is read as a line of tokens: ParseList (and each of
// its two loops) must store, token for token, what ParseDecimal reads, and
// stop before the first token that ParseDecimal does not read whole; each
// token ParseDecimal reads whole
// must be strtod's double, bit for bit (or one strtod overflows to infinity,
// which ParseDecimal refuses). The input's first bytes, as doubles, are
// written at every precision by FormatG and FormatGList (and each build of
// it, and at six each build of FormatG6List), which must give snprintf's
// "%.<n>g" text.
//
//   cmake --build build-fuzz --target number_fuzz
//   mkdir -p /tmp/number-corpus && ./build-fuzz/fuzz/number_fuzz -max_total_time=60 /tmp/number-corpus

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/TNumberFormat.h"
#include "util/TNumberParse.h"

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void CheckParse(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // One at a time, the way a reader does, up to the first refused token.
    std::vector<double> want;
    const char* p = begin;
    for (;;) {
        while (p < end && TNumberParse::IsSpace(*p)) ++p;
        if (p == end) break;
        const char* stop = p;
        while (stop < end && !TNumberParse::IsSpace(*stop)) ++stop;
        double value = 0.0;
        const char* parsed = TNumberParse::ParseDecimal(p, end, value);
        const std::string token(p, stop);
        char* strtodEnd = nullptr;
        const double reference = std::strtod(token.c_str(), &strtodEnd);
        const bool whole = token.find('\0') == std::string::npos && *strtodEnd == '\0';
        if (parsed != stop) {
            // Refused: strtod must refuse it too, overflow it, or read a form
            // ParseDecimal leaves to the lenient reader (hex, inf, nan).
            if (whole && std::isfinite(reference)) {
                const bool special = token.find_first_of("xXiInN") != std::string::npos;
                if (!special) std::abort();
            }
            break;
        }
        if (!whole || !SameBits(value, reference)) std::abort();
        want.push_back(value);
        p = stop;
    }
    // The loop chosen at load time, the portable one and the two vector
    // ones; the vector ones also stop at the same place.
    long vectorStored = -1;
    const char* vectorStop = nullptr;
    for (auto reader : {TNumberParse::ParseList, TNumberParse::ParseListPortable, TNumberParse::ParseListVector,
                        TNumberParse::ParseListVector512}) {
        std::vector<double> got(want.size() + 1);
        const char* q = begin;
        const long stored = reader(q, end, got.data(), static_cast<long>(got.size()));
        if (stored > static_cast<long>(want.size())) std::abort();
        for (long i = 0; i < stored; ++i)
            if (!SameBits(got[i], want[i])) std::abort();
        if (reader == TNumberParse::ParseListVector) {
            vectorStored = stored;
            vectorStop = q;
        } else if (reader == TNumberParse::ParseListVector512 && (stored != vectorStored || q != vectorStop)) {
            std::abort();
        }
    }
}

void CheckFormat(const std::uint8_t* data, size_t size) {
    std::vector<double> values;
    for (size_t at = 0; at + 8 <= size && values.size() < 16; at += 8) {
        double value;
        std::memcpy(&value, data + at, 8);
        values.push_back(value);
        values.push_back(std::nearbyint(value * 1e4) / 1e4);  // a short decimal near it
    }
    std::vector<char> list(values.size() * 33 + 32);
    for (int digits = 1; digits <= 17; ++digits) {
        std::string want;
        for (double v : values) {
            char expected[64];
            std::snprintf(expected, sizeof expected, "%.*g", digits, v);
            char text[40];
            const char* stop = TNumberFormat::FormatG(v, digits, text);
            if (std::string(static_cast<const char*>(text), stop) != expected) std::abort();
            want += v == -9999.0 ? std::string("-9999") : std::string(expected);
            want += ' ';
        }
        const char* end = TNumberFormat::FormatGList(values.data(), static_cast<long>(values.size()), digits, ' ', list.data());
        if (std::string(static_cast<const char*>(list.data()), end) != want) std::abort();
        for (auto writer : {TNumberFormat::FormatGListPortable, TNumberFormat::FormatGListVector,
                            TNumberFormat::FormatGListVector512}) {
            end = writer(values.data(), static_cast<long>(values.size()), digits, ' ', list.data());
            if (std::string(static_cast<const char*>(list.data()), end) != want) std::abort();
        }
        if (digits == 6)
            for (auto writer : {TNumberFormat::FormatG6ListPortable, TNumberFormat::FormatG6ListVector,
                                TNumberFormat::FormatG6ListVector512}) {
                end = writer(values.data(), static_cast<long>(values.size()), ' ', list.data());
                if (std::string(static_cast<const char*>(list.data()), end) != want) std::abort();
            }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    CheckParse(std::string(reinterpret_cast<const char*>(data), size));
    CheckFormat(data, size);
    return 0;
}
