/*
 * Reads the option text of window statistics, percentile names such as "p90" and comma lists of
 * weights, and builds triangular weights. Each parser checks the text's form with
 * IsUnsignedDecimal before strtod reads it, so strtod's hexadecimal, infinite and NaN forms are
 * refused.
 */
#include "ops/TStatisticOptions.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The end of the digits from p.
const char* SkipDigits(const char* p) {
    while (IsDigit(*p)) ++p;
    return p;
}

// Whether text is digits, maybe a point and digits, and maybe an exponent
// (e or E, a sign, digits): a decimal number without sign, as strtod reads
// it, but none of its hexadecimal, infinite or NaN forms.
bool IsUnsignedDecimal(const char* text, bool exponent) {
    const char* p = SkipDigits(text);
    // At least one digit must come first, so ".5" fails.
    if (p == text) return false;
    if (*p == '.') {
        const char* digits = p + 1;
        p = SkipDigits(digits);
        // A point needs digits after it, so "2." fails.
        if (p == digits) return false;
    }
    // ParsePercentile passes false here, so "p1e2" fails.
    if (exponent && (*p == 'e' || *p == 'E')) {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        const char* digits = p;
        p = SkipDigits(digits);
        if (p == digits) return false;
    }
    return *p == '\0';
}

}  // namespace

std::vector<double> TStatisticOptions::Triangular(size_t count) {
    std::vector<double> weights(count);
    // Each weight is its distance from the nearer end: for count 5 and i 3, i + 1 is 4 and count -
    // i is 2, giving 2.
    for (size_t i = 0; i < count; ++i) weights[i] = static_cast<double>(i + 1 < count - i ? i + 1 : count - i);
    return weights;
}

bool TStatisticOptions::ParsePercentile(const std::string& name, double& percentile) {
    if (name.size() < 2 || name[0] != 'p' || !IsUnsignedDecimal(name.c_str() + 1, false)) return false;
    const double value = std::strtod(name.c_str() + 1, nullptr);
    // Values above 100, such as "p100.5", fail here.
    if (!(value <= 100.0)) return false;
    percentile = value;
    return true;
}

bool TStatisticOptions::ParseWeights(const std::string& list, std::vector<double>& weights, std::string& error) {
    std::vector<double> parsed;
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        // The last item runs to the end of the list, so a trailing or doubled comma gives an empty
        // item.
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.empty()) {
            error = "a weight is empty";
            return false;
        }
        // A sign is skipped for the form check, but a leading '-' fails afterwards, even in "-0".
        const bool negative = item[0] == '-';
        const size_t digits = negative || item[0] == '+' ? 1 : 0;
        if (!IsUnsignedDecimal(item.c_str() + digits, true)) {
            error = "\"" + item + "\" is not a number";
            return false;
        }
        const double value = std::strtod(item.c_str(), nullptr);
        if (negative) {
            error = "weights must not be negative";
            return false;
        }
        // An exponent too large for a double, as in "1e999", makes strtod give infinity.
        if (!std::isfinite(value)) {
            error = "\"" + item + "\" is out of range";
            return false;
        }
        parsed.push_back(value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Weights change only when every item parsed.
    weights.swap(parsed);
    return true;
}
