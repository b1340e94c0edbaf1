// The window statistics against a plain per-cell computation: collect the
// values that hold data, in series order, and work the statistic out of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ops/TMapTools.h"
#include "ops/TWindowStatistics.h"
#include "tests/TestSupport.h"

using testsupport::kInf;
using testsupport::kNaN;
using testsupport::MakeMap;
using testsupport::Rows;
using testsupport::WhatIsThrown;

namespace {

// The nine statistics that need no option. Percentile is not among them because it also needs its
// P; the tests further down cover it with their own percentiles.
const TStatistic kAll[] = {TStatistic::Mean,  TStatistic::Sum,    TStatistic::Min,
                           TStatistic::Max,   TStatistic::Range,  TStatistic::Count,
                           TStatistic::Median, TStatistic::Variance, TStatistic::StdDev};

// The percentile of values sorted, as numpy and R define it by default:
// h = (n - 1) * P / 100, the value at floor(h) when h is whole, else the two
// values around h interpolated. NaN anywhere makes it NaN.
double ReferencePercentile(const std::vector<double>& sorted, bool nan, double percentile) {
    // Any NaN among the values makes the result NaN. The check comes before the sorted copy is
    // read, because std::sort gives no defined order when NaN is present.
    if (nan) return kNaN;
    // The caller keeps sorted non-empty, since its minValid is at least 1; an empty vector would
    // make size() - 1 wrap around. Example: five values at P = 90 give h = 4 * 0.9 = 3.6, so lo =
    // 3 and t = 0.6.
    const double h = static_cast<double>(sorted.size() - 1) * percentile / 100.0;
    const size_t lo = static_cast<size_t>(std::floor(h));
    const double t = h - std::floor(h);
    // A whole h takes the element itself, so lo + 1 is never read. At P = 100, h is n - 1 and this
    // branch stops a read past the end.
    if (t == 0.0) return sorted[lo];
    const double a = sorted[lo], b = sorted[lo + 1];
    // The midpoint uses the same rule as the median in Reference, so p50 can match the median bit
    // for bit. Example: 1e308 and 1.5e308 sum to infinity, so their halves are added instead:
    // 5e307 + 7.5e307 = 1.25e308.
    if (t == 0.5) return std::isinf(a + b) && !std::isinf(a) && !std::isinf(b) ? a / 2.0 + b / 2.0 : (a + b) / 2.0;
    // Equal neighbours return themselves. This gives a tie exactly, and it keeps two equal
    // infinities from forming inf - inf, which is NaN.
    if (a == b) return a;
    // An infinite end, or a difference that overflows, is blended as a weighted sum instead.
    // Example: -1e308 and 1e308 at t = 0.25 give -7.5e307 + 2.5e307 = -5e307. -inf and 5 give
    // -inf. -inf and inf give NaN.
    if (std::isinf(a) || std::isinf(b) || std::isinf(b - a)) return a * (1.0 - t) + b * t;
    // Below the midpoint the step is taken up from the lower value. Example: 10 and 20 at t = 0.4
    // give 10 + 10 * 0.4 = 14.
    if (t < 0.5) return a + (b - a) * t;
    // At or above the midpoint the step is taken back down from the upper value. Example: 40 and
    // 50 at t = 0.6 give 50 - 10 * 0.4 = 46.
    return b - (b - a) * (1.0 - t);
}

// The expected content of one cell, given the values that hold data in series order. -9999 is what
// the tests expect in a cell with fewer than minValid values. percentile matters only for
// TStatistic::Percentile.
double Reference(const std::vector<double>& values, TStatistic stat, size_t minValid, double percentile = 50.0) {
    // Every caller passes minValid of at least 1, so past this point values is never empty and
    // values[0] is safe to read.
    if (values.size() < minValid) return -9999.0;
    const double count = static_cast<double>(values.size());
    // The sum starts from the first value, not from 0.0. A lone -0 therefore stays -0, because 0.0
    // + -0.0 would give +0, and sums are compared bit for bit.
    double sum = values[0];
    for (size_t i = 1; i < values.size(); ++i) sum = sum + values[i];
    bool nan = false;
    // One NaN anywhere is enough. Min, Max, Range, Median and Percentile all test this flag before
    // they read the sorted copy.
    for (double v : values) nan = nan || std::isnan(v);
    std::vector<double> sorted = values;
    // A sorted copy for the order statistics. values keeps series order for the sums and squares.
    std::sort(sorted.begin(), sorted.end());
    switch (stat) {
    case TStatistic::Mean:
        // Mean and Sum let NaN and infinities pass through the additions as they arise. The order
        // of the additions is the series order, which the bitwise comparison depends on.
        return sum / count;
    case TStatistic::Sum:
        return sum;
    // Count is the number of values that hold data, returned as a double.
    case TStatistic::Count:
        return count;
    case TStatistic::Min:
        return nan ? kNaN : sorted.front();
    case TStatistic::Max:
        return nan ? kNaN : sorted.back();
    case TStatistic::Range:
        // Range is NaN whenever any value is NaN, even if the ends are finite.
        return nan ? kNaN : sorted.back() - sorted.front();
    case TStatistic::Median: {
        if (nan) return kNaN;
        const size_t k = sorted.size();
        // Example: k = 4 reads sorted[2] here and sorted[1] below; k = 5 returns sorted[2].
        const double b = sorted[k / 2];
        if (k % 2 == 1) return b;
        const double a = sorted[k / 2 - 1];
        // Two finite middle values whose sum overflows: their halves added.
        return std::isinf(a + b) && !std::isinf(a) && !std::isinf(b) ? a / 2.0 + b / 2.0 : (a + b) / 2.0;
    }
    case TStatistic::Percentile:
        // Percentile is handed over to ReferencePercentile, with the NaN flag already worked out
        // here.
        return ReferencePercentile(sorted, nan, percentile);
    case TStatistic::Variance:
    case TStatistic::StdDev: {
        // The variance divides by count, not count - 1. It is centred on the same series-order
        // mean. Example: values 1 and 3 give mean 2, squares 2, variance 1 and standard deviation
        // 1.
        const double mean = sum / count;
        double squares = 0.0;
        // The squares are added in series order. Values near 1e300 make the squares overflow to
        // infinity.
        for (double v : values) squares = squares + (v - mean) * (v - mean);
        return stat == TStatistic::Variance ? squares / count : std::sqrt(squares / count);
    }
    }
    // Reached only by a TStatistic value that none of the cases above names.
    return 0.0;
}

// Sums and means are compared bit for bit. Order statistics compare values:
// which of 0 and -0, equal in the order, a cell takes is not specified.
bool SameResult(double a, double b, TStatistic stat) {
    // Two NaNs count as the same result, whatever their signs and payloads.
    if (std::isnan(a) && std::isnan(b)) return true;
    // The order statistics compare with ==, so a cell's 0 and -0 agree. Every other statistic must
    // match in all bits, so for those -0 and 0 differ.
    const bool ordered = stat == TStatistic::Min || stat == TStatistic::Max || stat == TStatistic::Range ||
                         stat == TStatistic::Median || stat == TStatistic::Percentile;
    return ordered ? a == b : std::memcmp(&a, &b, sizeof a) == 0;
}

// A random series: each map has its own no-data value (some NaN), and cells
// drawn from a few repeated values, so that ties, signed zeros and gaps occur.
std::vector<std::unique_ptr<TMap>> RandomSeries(size_t maps, long nx, long ny, unsigned seed, bool special) {
    // A fixed seed makes each series the same on every run, so a failure can be reproduced.
    std::mt19937 random(seed);
    // Values drawn from this pool repeat, which gives ties. It holds both zeros and -9999; -9999
    // is data in maps whose no-data value is NaN or -1. It also holds values large enough for
    // their squares to overflow, and a very small one.
    const double pool[] = {1.5, -2.25, 0.0, -0.0, 3.0, 7.125, -9999.0, 1e300, 1e-300, 42.0};
    std::vector<std::unique_ptr<TMap>> series;
    for (size_t m = 0; m < maps; ++m) {
        // The no-data value cycles with the map index m % 4: -9999 for 0 and 3, NaN for 1, -1 for
        // 2.
        const double nodata = m % 4 == 1 ? kNaN : m % 4 == 2 ? -1.0 : -9999.0;
        Rows rows(static_cast<size_t>(ny), std::vector<double>(static_cast<size_t>(nx)));
        for (auto& row : rows)
            for (double& v : row) {
                // Draws 0 to 19 are no data (20%). With special, 20 gives +inf and 21 gives NaN.
                // Draws up to 49 come from the pool (30% without special). The rest are whole
                // numbers scaled by 2^-7, from -390.625 to 390.6171875.
                const unsigned draw = random() % 100;
                if (draw < 20) v = nodata;
                else if (draw < 22 && special) v = draw == 20 ? kInf : kNaN;
                else if (draw < 50) v = pool[random() % 10];
                else v = std::ldexp(static_cast<double>(random() % 100000) - 50000.0, -7);
            }
        // Each map keeps its own no-data value, so the code under test must check every map's
        // cells against that map's own value.
        series.push_back(MakeMap(rows, 10, 0, 0, nodata));
    }
    return series;
}

}  // namespace

// Row against Reference for every statistic in kAll, three minValid levels, two window offsets and
// three rows. Random series are used with and without NaN and infinities.
TEST(TWindowStatistics, EveryStatisticMatchesAPlainComputationBitForBit) {
    // Windows from 2 to 70 maps exercise the median's sorting networks of
    // every size up to past a power of two; rows longer than one block of
    // columns exercise the blocking.
    for (size_t window : {2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 33, 64, 65, 70}) {
        // 300 cells for windows up to 20 maps, and 40 beyond that. This keeps the per-cell
        // reference, which rebuilds and sorts the window's values, affordable for long windows.
        const long nx = window > 20 ? 40 : 300;
        for (bool special : {false, true}) {
            // window + 2 maps, so that windows at first = 0 and first = 2 both fit. The seed
            // differs for every window and special pair.
            auto owned = RandomSeries(window + 2, nx, 3, static_cast<unsigned>(window * 2 + special), special);
            std::vector<TMap*> series;
            for (auto& map : owned) series.push_back(map.get());
            for (TStatistic stat : kAll)
                for (size_t minValid : {size_t(1), window / 2 + 1, window}) {
                    SCOPED_TRACE(std::string(TWindowStatistics::Name(stat)) + " window " + std::to_string(window) +
                                 " min-valid " + std::to_string(minValid) + (special ? " with NaN/inf" : ""));
                    // scratch starts empty and is shared by every call. Row has to size it for
                    // itself.
                    std::vector<double> out(static_cast<size_t>(nx)), scratch;
                    long mismatches = 0;
                    for (size_t first : {size_t(0), size_t(2)})
                        for (long y = 0; y < 3; ++y) {
                            // Row writes nx results for row y of the window of maps first to first
                            // + window - 1.
                            TWindowStatistics::Row(series, first, window, y, stat, minValid, out.data(), scratch);
                            for (long x = 0; x < nx; ++x) {
                                std::vector<double> values;
                                for (size_t m = first; m < first + window; ++m) {
                                    const double v = series[m]->GetPointVal(x, y);
                                    const double nd = series[m]->GetNoDataValue();
                                    // Where the no-data value is NaN, every non-NaN value is data.
                                    // Elsewhere any value unequal to it is data, including NaN
                                    // cells and -9999 in a map whose no-data value is -1.
                                    if (std::isnan(nd) ? !std::isnan(v) : v != nd) values.push_back(v);
                                }
                                const double expected = Reference(values, stat, minValid);
                                // Every mismatch is counted, but only the first three of each case
                                // are reported.
                                if (!SameResult(out[static_cast<size_t>(x)], expected, stat) && mismatches++ < 3)
                                    ADD_FAILURE() << "cell " << x << "," << y << " window at " << first << ": "
                                                  << out[static_cast<size_t>(x)] << " != " << expected;
                            }
                        }
                    EXPECT_EQ(mismatches, 0);
                }
        }
    }
}

namespace {

// What a series' cells are drawn from, in percent of the cells; the rest are
// values of a few bits each, so that equal values recur.
struct TMix {
    // The percentages are taken in field order from one draw of 0 to 99. They must add up to at
    // most 100, and whatever they leave goes to small values.
    const char* name;
    int noData, nan, infinity, zero;  // zero: 0 or -0, half each
};

// The maps' no-data values cycle through -9999, NaN and 0. In the maps where it is 0, every zero
// drawn counts as no data, since -0 == 0; this includes the small value 0 from the last branch.
std::vector<std::unique_ptr<TMap>> MixedSeries(size_t maps, long nx, long ny, const TMix& mix, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::unique_ptr<TMap>> series;
    for (size_t m = 0; m < maps; ++m) {
        const double nodata = m % 3 == 1 ? kNaN : m % 3 == 2 ? 0.0 : -9999.0;
        Rows rows(static_cast<size_t>(ny), std::vector<double>(static_cast<size_t>(nx)));
        for (auto& row : rows)
            for (double& v : row) {
                // Example for the mix 25, 4, 6, 5: draws 0 to 24 are no data, 25 to 28 NaN, 29 to
                // 34 infinities, 35 to 39 zeros, and 40 to 99 small values.
                int draw = static_cast<int>(random() % 100);
                if ((draw -= mix.noData) < 0) v = nodata;
                else if ((draw -= mix.nan) < 0) v = kNaN;
                else if ((draw -= mix.infinity) < 0) v = random() % 2 ? kInf : -kInf;
                else if ((draw -= mix.zero) < 0) v = random() % 2 ? 0.0 : -0.0;
                else v = static_cast<double>(static_cast<int>(random() % 16) - 8) * 0.75;
            }
        series.push_back(MakeMap(rows, 10, 0, 0, nodata));
    }
    return series;
}

// The bits themselves, so that 0 and -0 differ and NaNs must match in sign and payload.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The same bits, or, for the sums and their kin, where two NaNs may meet in
// an addition (IEEE leaves the sum's sign and payload open), both NaN.
bool SameBits(double a, double b, TStatistic stat) {
    const bool sums = stat == TStatistic::Mean || stat == TStatistic::Sum || stat == TStatistic::Variance ||
                      stat == TStatistic::StdDev;
    // Only the sum-like statistics get the NaN allowance (a != a holds only for NaN). The order
    // statistics choose one of their inputs, so even their NaNs must match in every bit.
    return SameBits(a, b) || (sums && a != a && b != b);
}

}  // namespace

// A run of windows at once gives each window's row exactly as Row does, in
// every bit: the order statistics slide from window to window, and the sums
// loop. Each window length from 1 to 40 runs in batches of several lengths,
// from one window to more than the window is long.
TEST(TWindowStatistics, RunsOfWindowsGiveEachWindowsRowBitForBit) {
    // plain has no gaps at all. The others stress gaps, NaN and infinities, signed zeros for the
    // median's sign, and windows with almost no data.
    const TMix mixes[] = {
        {"plain", 0, 0, 0, 0},
        {"gaps, NaN and infinities", 25, 4, 6, 5},
        {"mostly signed zeros", 15, 0, 2, 55},
        {"mostly no data", 70, 2, 2, 10},
    };
    // The four order statistics and two of the sum-like statistics. Rows must reproduce each of
    // them exactly as Row gives it.
    const TStatistic stats[] = {TStatistic::Min, TStatistic::Max, TStatistic::Range, TStatistic::Median,
                                TStatistic::Mean, TStatistic::StdDev};
    // The largest batch, 45 windows, is longer than any window used here (up to 40 maps).
    const size_t batches[] = {1, 2, 3, 7, 16, 45};
    const long nx = 37, ny = 2;
    const size_t first = 1;
    long negativeZeroMedians = 0, zeroMedians = 0;
    for (const TMix& mix : mixes)
        for (size_t count = 1; count <= 40; ++count) {
            // The last window of a 45-window batch starts at map first + 44 and ends at first + 43
            // + count. That fits within first + count + 45 maps.
            auto owned = MixedSeries(first + count + 45, nx, ny, mix, static_cast<unsigned>(count * 7 + mix.zero));
            std::vector<TMap*> series;
            for (auto& map : owned) series.push_back(map.get());
            std::vector<size_t> minValids;
            for (size_t v = 1; v <= count; ++v)
                if (count <= 8 || v <= 2 || v == (count + 1) / 2 || v + 1 >= count) minValids.push_back(v);
            for (TStatistic stat : stats)
                for (size_t minValid : minValids)
                    for (long y = 0; y < ny; ++y) {
                        // Row window by window: the windows every batch starts with.
                        std::vector<std::vector<double>> expected(45, std::vector<double>(nx));
                        std::vector<double> scratch;
                        for (size_t j = 0; j < expected.size(); ++j)
                            TWindowStatistics::Row(series, first + j, count, y, stat, minValid, expected[j].data(),
                                                   scratch);
                        for (size_t windows : batches) {
                            SCOPED_TRACE(std::string(mix.name) + ": " + TWindowStatistics::Name(stat) + " window " +
                                         std::to_string(count) + " min-valid " + std::to_string(minValid) + ", " +
                                         std::to_string(windows) + " windows, row " + std::to_string(y));
                            // The cells are filled beforehand with 1234.5, so a cell that Rows
                            // never wrote shows up as a mismatch.
                            std::vector<std::vector<double>> got(windows, std::vector<double>(nx, 1234.5));
                            std::vector<double*> out;
                            for (auto& row : got) out.push_back(row.data());
                            // Window j of the batch covers maps first + j to first + j + count -
                            // 1, and its row goes to out[j].
                            TWindowStatistics::Rows(series, first, windows, count, y, stat, minValid, out.data(),
                                                    scratch);
                            for (size_t j = 0; j < windows; ++j)
                                for (long x = 0; x < nx; ++x) {
                                    const double a = got[j][static_cast<size_t>(x)];
                                    const double b = expected[j][static_cast<size_t>(x)];
                                    ASSERT_TRUE(SameBits(a, b, stat))
                                        << "window " << j << " cell " << x << ": " << a << " != " << b;
                                    // Zero medians are counted by sign, to show afterwards that
                                    // the sign comparison was exercised.
                                    if (stat == TStatistic::Median && a == 0.0)
                                        ++(std::signbit(a) ? negativeZeroMedians : zeroMedians);
                                }
                        }
                    }
        }
    // Both signs of zero occur as medians, so the signs were compared.
    EXPECT_GT(negativeZeroMedians, 0);
    // Without this count, a series with no +0 medians would let a sign error pass unnoticed.
    EXPECT_GT(zeroMedians, 0);
}

namespace {

// A window's cell computed plainly from its values, in series order: false
// where the cell holds no data (fewer than minValid values, or weights that
// add up to 0 for a weighted mean).
bool PlainCell(const std::vector<double>& values, const std::vector<double>& weights, TStatistic stat, size_t minValid,
               double percentile, double& out) {
    // The minValid check comes before anything else, and it counts every map that holds data,
    // including maps of weight 0. out is not touched when it fails.
    if (values.size() < minValid) return false;
    if (weights.empty()) {
        out = Reference(values, stat, minValid, percentile);
        return true;
    }
    // Starting at -0 leaves the first product exactly as it is, because -0 + x is x for any x,
    // including +0 and -0. That matches sums that start from their first term.
    double sum = -0.0, weight = -0.0;
    for (size_t i = 0; i < values.size(); ++i) {
        const double product = weights[i] * values[i];
        sum = sum + product;
        weight = weight + weights[i];
    }
    // A weighted sum has a value even when all the weights taken are 0.
    if (stat == TStatistic::Sum) {
        out = sum;
        return true;
    }
    out = sum / weight;
    // out is written even when weight is 0, but false tells the caller to use the fill there
    // instead.
    return weight != 0.0;
}

}  // namespace

// Batches of windows, whose sums share their loads (up to four windows in
// registers at once, each adding its own maps in series order), against each
// window worked out plainly: every statistic, weighted or not, batches of 1
// to 9 windows, windows of 1 to 40 maps and longer ones (past the group
// kernel, which takes windows up to 192 maps), rows of lengths that are no
// multiple of four cells, gaps, NaN and infinities, --min-valid, and the
// marking of the cells without data (the fill) and of data in a range.
TEST(TWindowStatistics, BatchesOfWindowsMatchEachWindowWorkedOutPlainly) {
    const TMix mixes[] = {
        {"plain", 0, 0, 0, 0},
        {"gaps, NaN and infinities", 25, 4, 6, 5},
        {"mostly no data", 70, 2, 2, 10},
    };
    // Cases with no weights and no percentile carry the unused 50. Only the Percentile case uses
    // its P, which is 90.
    struct TCase {
        TStatistic stat;
        bool weighted;
        double percentile;
    } const cases[] = {
        {TStatistic::Mean, false, 50},  {TStatistic::Sum, false, 50},      {TStatistic::Count, false, 50},
        {TStatistic::Variance, false, 50}, {TStatistic::StdDev, false, 50}, {TStatistic::Mean, true, 50},
        {TStatistic::Sum, true, 50},    {TStatistic::Min, false, 50},      {TStatistic::Max, false, 50},
        {TStatistic::Range, false, 50}, {TStatistic::Median, false, 50},   {TStatistic::Percentile, false, 90},
    };
    // Batches of 5, 6 and 9 windows run past a group of four windows in registers, as the test's
    // comment describes.
    const size_t batches[] = {1, 2, 3, 4, 5, 6, 9};
    // None of these widths is a multiple of four cells.
    const long widths[] = {1, 3, 6, 37};
    // The fill differs from the 1234.5 prefill, so a filled cell and an unwritten one can be told
    // apart. [-1.5, 0.75] is the range a window is watched for.
    const double fill = 4321.5, low = -1.5, high = 0.75;
    long watchedRows = 0, quietRows = 0, fills = 0;
    for (const TMix& mix : mixes)
        for (size_t count : {1, 2, 3, 4, 5, 7, 9, 16, 17, 33, 40, 193, 250})
            for (long nx : widths) {
                // A batch of 9 windows starting at map 1 ends at map count + 8, so count + 9 maps
                // are enough.
                auto owned = MixedSeries(count + 9, nx, 1, mix, static_cast<unsigned>(count * 131 + nx + mix.noData));
                std::vector<TMap*> series;
                for (auto& map : owned) series.push_back(map.get());
                std::vector<double> weights(count);
                // Every third weight from k = 1 on is 0. The others grow by 0.125 from 0.75.
                // Example: k = 0, 1, 2, 3 give 0.75, 0, 1.0, 1.125.
                for (size_t k = 0; k < count; ++k) weights[k] = k % 3 == 1 ? 0.0 : 0.75 + 0.125 * static_cast<double>(k);
                for (const TCase& c : cases)
                    for (size_t minValid : {size_t(1), (count + 1) / 2, count})
                        for (size_t windows : batches) {
                            SCOPED_TRACE(std::string(mix.name) + ": " + TWindowStatistics::Name(c.stat) +
                                         (c.weighted ? " weighted" : "") + ", window " + std::to_string(count) +
                                         ", min-valid " + std::to_string(minValid) + ", " + std::to_string(windows) +
                                         " windows, " + std::to_string(nx) + " cells");
                            TStatisticOptions options;
                            options.MbrDblPercentile = c.percentile;
                            // The weights are set only for the weighted cases. For the others the
                            // options carry no weights at all.
                            if (c.weighted) options.MbrVecWeights.assign(weights.begin(), weights.end());
                            TWindowStatistics::TMarking marking;
                            marking.MbrDblFill = fill;
                            marking.MbrDblLow = low;
                            marking.MbrDblHigh = high;
                            std::vector<std::vector<double>> got(windows, std::vector<double>(nx, 1234.5));
                            std::vector<double*> out;
                            for (auto& row : got) out.push_back(row.data());
                            // Rows sets watched[j] to whether any cell of window j's row holds
                            // data that lies within [low, high].
                            std::unique_ptr<bool[]> watched(new bool[windows]);
                            std::vector<double> scratch;
                            TWindowStatistics::Rows(series, 1, windows, count, 0, c.stat, minValid, out.data(), scratch,
                                                    options, marking, watched.get());
                            for (size_t j = 0; j < windows; ++j) {
                                bool near = false;
                                for (long x = 0; x < nx; ++x) {
                                    std::vector<double> values, taken;
                                    for (size_t m = 0; m < count; ++m) {
                                        // Window j starts at map 1 + j. Weight m belongs to the
                                        // map's place in the window, not to the map itself, so the
                                        // weights move along with each window.
                                        const TMap* map = series[1 + j + m];
                                        const double v = map->GetPointVal(x, 0);
                                        const double nd = map->GetNoDataValue();
                                        if (std::isnan(nd) ? std::isnan(v) : v == nd) continue;
                                        values.push_back(v);
                                        // A weight is taken only together with a value that holds
                                        // data. weights and values stay paired for PlainCell.
                                        taken.push_back(weights[m]);
                                    }
                                    double expected = fill;
                                    const bool data =
                                        PlainCell(values, c.weighted ? taken : std::vector<double>(), c.stat, minValid,
                                                  c.percentile, expected);
                                    if (!data) expected = fill, ++fills;
                                    const double a = got[j][static_cast<size_t>(x)];
                                    // Bit equality, with NaN allowed for the sums, or value
                                    // equality for the order statistics, where 0 and -0 may be
                                    // either.
                                    ASSERT_TRUE(SameBits(a, expected, c.stat) || SameResult(a, expected, c.stat))
                                        << "window " << j << " cell " << x << ": " << a << " != " << expected;
                                    // A cell counts only if it holds data. NaN fails both
                                    // comparisons, so a NaN result never makes its window watched.
                                    near = near || (data && expected >= low && expected <= high);
                                }
                                // The watched flag must agree exactly with the cells: one in range
                                // sets it, none clears it.
                                ASSERT_EQ(watched[j], near) << "window " << j;
                                ++(near ? watchedRows : quietRows);
                            }
                        }
            }
    // Both answers, and cells without data, occurred.
    EXPECT_GT(watchedRows, 0);
    EXPECT_GT(quietRows, 0);
    // All three counters must be non-zero, proving that windows of both kinds and filled cells all
    // occurred.
    EXPECT_GT(fills, 0);
}

// Rows wider than a block of columns, and windows long enough for the median
// to slide over blocks narrower than the row.
TEST(TWindowStatistics, RunsOfWindowsOverWideRowsAndLongWindows) {
    const TMix mix = {"gaps and zeros", 20, 2, 2, 20};
    for (size_t count : {33, 300, 900}) {
        // 531 cells for windows of 33 and 300 maps, and 70 for 900, so the per-window Row
        // comparison stays affordable.
        const long nx = count == 900 ? 70 : 531;
        const size_t windows = 24;
        // The last of the 24 windows starts at map 23 and ends at map count + 22, so exactly count
        // + 23 maps are made.
        auto owned = MixedSeries(count + windows - 1, nx, 1, mix, static_cast<unsigned>(count));
        std::vector<TMap*> series;
        for (auto& map : owned) series.push_back(map.get());
        for (TStatistic stat : {TStatistic::Min, TStatistic::Range, TStatistic::Median}) {
            SCOPED_TRACE(std::string(TWindowStatistics::Name(stat)) + " window " + std::to_string(count));
            std::vector<std::vector<double>> got(windows, std::vector<double>(nx));
            std::vector<double*> out;
            for (auto& row : got) out.push_back(row.data());
            std::vector<double> expected(static_cast<size_t>(nx)), scratch;
            // A third of the window must hold data: 11, 100 and 300 maps.
            TWindowStatistics::Rows(series, 0, windows, count, 0, stat, count / 3, out.data(), scratch);
            for (size_t j = 0; j < windows; ++j) {
                TWindowStatistics::Row(series, j, count, 0, stat, count / 3, expected.data(), scratch);
                for (long x = 0; x < nx; ++x)
                    ASSERT_TRUE(SameBits(got[j][static_cast<size_t>(x)], expected[static_cast<size_t>(x)]))
                        << "window " << j << " cell " << x;
            }
        }
    }
}

// A map too narrow for the row fails the windows that hold it, as Row fails
// them: the windows before the first of them are written, the rest are not.
TEST(TWindowStatistics, RunsOfWindowsFailAtTheFirstWindowRowFailsAt) {
    std::vector<std::unique_ptr<TMap>> owned;
    // Eight maps of 3 by 2 cells. The zeros give the sums and the median signed values to carry.
    for (int m = 0; m < 8; ++m) owned.push_back(MakeMap({{1.0 * m, 2.0, -0.0}, {0.0, 5.0 - m, 6.0}}));
    // Map 5 has only 2 columns. Windows of 3 maps that start at 3, 4 or 5 hold it, and reading
    // cell x = 2 in row 1 from it throws.
    owned[5] = MakeMap({{1.0, 2.0}, {3.0, 4.0}});
    std::vector<TMap*> series;
    for (auto& map : owned) series.push_back(map.get());
    for (TStatistic stat : {TStatistic::Max, TStatistic::Median, TStatistic::Sum}) {
        SCOPED_TRACE(TWindowStatistics::Name(stat));
        std::vector<std::vector<double>> got(6, std::vector<double>(3, 1234.5));
        std::vector<double*> out;
        for (auto& row : got) out.push_back(row.data());
        std::vector<double> expected(3), scratch;
        // Six windows of 3 maps each, on row 1. The third argument 1 in the message check is
        // minValid; the throw must reach the caller with GetPointVal's message.
        EXPECT_EQ(WhatIsThrown([&] { TWindowStatistics::Rows(series, 0, 6, 3, 1, stat, 1, out.data(), scratch); }),
                  "X-ordinate is out of range in TMap::GetPointVal");
        // Windows 0 to 2 do not hold map 5, and each must be complete and equal to Row's result.
        for (size_t j = 0; j < 3; ++j) {
            TWindowStatistics::Row(series, j, 3, 1, stat, 1, expected.data(), scratch);
            EXPECT_EQ(got[j], expected) << "window " << j;
        }
        // From window 3 on, nothing may be written: the cells keep the 1234.5 they were filled
        // with.
        for (size_t j = 3; j < 6; ++j) EXPECT_EQ(got[j], std::vector<double>(3, 1234.5)) << "window " << j;
    }
}

TEST(TWindowStatistics, NamesRoundTripAndUnknownNamesAreRefused) {
    for (TStatistic stat : kAll) {
        TStatistic parsed = TStatistic::Mean;
        // Every name given by Name must parse back to its own statistic.
        ASSERT_TRUE(TWindowStatistics::FromName(TWindowStatistics::Name(stat), parsed));
        EXPECT_EQ(parsed, stat);
    }
    TStatistic parsed = TStatistic::Max;
    // Refused spellings include the empty name, a capitalised one and one with a trailing space,
    // so matching is exact.
    for (const char* name : {"", "Mean", "average", "stddev", "mean "}) EXPECT_FALSE(TWindowStatistics::FromName(name, parsed)) << name;
    // A refused name leaves parsed as it was.
    EXPECT_EQ(parsed, TStatistic::Max);
}

TEST(TMapToolsStatistic, KeepsTheGridAndChecksItsArguments) {
    auto a = MakeMap({{1, -9999}, {3, 4}}, 5, 100, 200);
    auto b = MakeMap({{2, 6}, {-9999, 8}}, 5, 100, 200);
    auto c = MakeMap({{1, 2, 3}}, 5, 100, 200);
    // A median with one map enough. Cell by cell: 1 and 2 give 1.5, only 6 gives 6, only 3 gives
    // 3, and 4 and 8 give 6.
    std::unique_ptr<TMap> median(TMapTools::Statistic({a.get(), b.get()}, TStatistic::Median, 1));
    EXPECT_EQ(testsupport::Cells(*median), (Rows{{1.5, 6}, {3, 6}}));
    // The result's no-data value is -9999, and its axis points are the ones the inputs were made
    // with.
    EXPECT_EQ(median->GetNoDataValue(), -9999.0);
    EXPECT_EQ(median->GetXAxisInterval()->GetPoint(0)->GetX(), 100.0);
    EXPECT_EQ(median->GetYAxisInterval()->GetPoint(2)->GetY(), 200.0);
    // With both maps required, only the cells where both hold data get a maximum: 2 and 8. The
    // others get -9999.
    std::unique_ptr<TMap> strict(TMapTools::Statistic({a.get(), b.get()}, TStatistic::Max, 2));
    EXPECT_EQ(testsupport::Cells(*strict), (Rows{{2, -9999}, {-9999, 8}}));

    const char* const range = "Minimum number of maps holding data must be from 1 to the number of maps in TMapTools::Statistic";
    // minValid must lie from 1 to the number of maps, so 0 and 3 are refused for two maps. delete
    // frees the result in case one is returned.
    EXPECT_EQ(WhatIsThrown([&] { delete TMapTools::Statistic({a.get(), b.get()}, TStatistic::Sum, 0); }), range);
    EXPECT_EQ(WhatIsThrown([&] { delete TMapTools::Statistic({a.get(), b.get()}, TStatistic::Sum, 3); }), range);
    // A single map is refused with the message of TMapTools::Sum, as is a width mismatch.
    EXPECT_EQ(WhatIsThrown([&] { delete TMapTools::Statistic({a.get()}, TStatistic::Sum, 1); }),
              "Must have more than 2 maps to sum in TMapTools::Sum");
    EXPECT_EQ(WhatIsThrown([&] { delete TMapTools::Statistic({a.get(), c.get()}, TStatistic::Sum, 1); }),
              "X-dimension of maps are inconsistent in TMapTools::Sum");
}

TEST(TMapToolsStatistic, MovingStatisticGivesOneMapPerWindowAndReleasesThemOnFailure) {
    auto a = MakeMap({{1, 10}});
    auto b = MakeMap({{3, -9999}});
    auto c = MakeMap({{2, 30}});
    auto wide = MakeMap({{1, 2, 3}});
    // Three maps in windows of 2 give two maps. Window {a, b}: 1 and 3 give a range of 2, and the
    // single value 10 gives 0. Window {b, c}: 3 and 2 give 1, and the single value 30 gives 0.
    std::vector<TMap*> maps = TMapTools::MovingStatistic({a.get(), b.get(), c.get()}, 2, TStatistic::Range, 1);
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(testsupport::Cells(*maps[0]), (Rows{{2, 0}}));
    EXPECT_EQ(testsupport::Cells(*maps[1]), (Rows{{1, 0}}));
    // The caller owns the maps returned and must delete each one.
    for (TMap* map : maps) delete map;
    // A window longer than the series gives no maps rather than an error.
    EXPECT_TRUE(TMapTools::MovingStatistic({a.get(), b.get()}, 3, TStatistic::Mean, 1).empty());
    // The second window is inconsistent: the first window's map must not leak.
    EXPECT_EQ(WhatIsThrown([&] { TMapTools::MovingStatistic({a.get(), b.get(), wide.get()}, 2, TStatistic::Max, 1); }),
              "X-dimension of maps are inconsistent in TMapTools::Sum");
}

TEST(TMapToolsStatistic, AverageCountsNaNCellsAsNoDataWhereTheNoDataValueIsNaN) {
    auto a = MakeMap({{1, kNaN, 5}}, 10, 0, 0, kNaN);
    auto b = MakeMap({{3, 4, kNaN}}, 10, 0, 0, -9999.0);
    // a counts NaN as no data because its no-data value is NaN. b counts NaN as data because its
    // no-data value is a number.
    std::unique_ptr<TMap> average(TMapTools::Average({a.get(), b.get()}));
    const std::vector<double> row = average->GetRow(0);
    EXPECT_EQ(row[0], 2.0);
    // b holds 4 here, but a holds no data, and the cell still gets -9999.
    EXPECT_EQ(row[1], -9999.0);  // no data in a
    EXPECT_TRUE(std::isnan(row[2]));  // NaN is data in b, whose no-data value is a number
}

namespace {

// The values of cell (x, y) that hold data in maps first .. first + count - 1.
std::vector<double> DataValues(const std::vector<TMap*>& series, size_t first, size_t count, long x, long y) {
    // The same data test as the loops above. NaN is no data only in a map whose no-data value is
    // NaN.
    std::vector<double> values;
    for (size_t m = first; m < first + count; ++m) {
        const double v = series[m]->GetPointVal(x, y);
        const double nd = series[m]->GetNoDataValue();
        if (std::isnan(nd) ? !std::isnan(v) : v != nd) values.push_back(v);
    }
    return values;
}

// Borrowed pointers: owned must outlive the vector returned.
std::vector<TMap*> Pointers(const std::vector<std::unique_ptr<TMap>>& owned) {
    std::vector<TMap*> series;
    for (const auto& map : owned) series.push_back(map.get());
    return series;
}

// Options carrying only a percentile, with no weights.
TStatisticOptions PercentileOf(double percentile) {
    TStatisticOptions options;
    options.MbrDblPercentile = percentile;
    return options;
}

// P = 0, 50 and 100 are checked against Min, Median and Max below. 33.3 and 99.9 give an h that
// falls between two values.
const double kPercentiles[] = {0.0, 2.5, 10.0, 25.0, 33.3, 50.0, 62.5, 90.0, 99.9, 100.0};

}  // namespace

// Known percentiles, by the definition worked by hand: h = (n - 1) * P / 100.
TEST(TWindowStatisticsPercentile, KnownValues) {
    struct TCase {
        std::vector<double> values;  // one map each; -9999 is no data
        double percentile;
        double expected;
    } cases[] = {
        {{1, 2, 3, 4}, 50, 2.5},                  // h = 1.5: the median's mean of two
        {{4, 3, 2, 1}, 75, 3.25},                 // h = 2.25, order of the maps does not matter
        {{0, 32, 8, 16, 4}, 25, 4},               // h = 1, whole
        {{10, 20, 30, 40, 50}, 90, 46},           // h = 3.6
        {{10, 20, 30, 40, 50}, 10, 14},           // h = 0.4
        {{0, 8}, 12.5, 1},                        // h = 0.125
        {{7, -9999, 7, 7}, 30, 7},                // ties: exactly the tied value
        {{5, -9999, -1}, 2.5, -0.85},             // n = 2 of 3 maps: h = 0.025
        {{-9999, 3, -9999}, 90, 3},               // one value: every percentile is it
        {{-kInf, 5}, 25, -kInf},                  // an infinite end keeps its sign
        {{-kInf, kInf}, 25, kNaN},                // as the median of the two
        {{-1e308, 1e308}, 25, -5e307},            // b - a overflows
        {{1e308, 1.5e308}, 50, 1.25e308},         // a + b overflows
        {{1e308, 1e308, -9999}, 50, 1e308},       // equal values give themselves
        {{1, 2, kNaN}, 10, kNaN},                 // NaN data makes it NaN
        {{1, 2, 3}, 0, 1},
        {{1, 2, 3}, 100, 3},
    };
    // Each value becomes a map of one cell, so one window holds every value and -9999 is that
    // map's no data.
    for (const TCase& c : cases) {
        std::vector<std::unique_ptr<TMap>> owned;
        for (double v : c.values) owned.push_back(MakeMap({{v}}));
        std::vector<double> out(1), scratch;
        TWindowStatistics::Row(Pointers(owned), 0, owned.size(), 0, TStatistic::Percentile, 1, out.data(), scratch,
                               PercentileOf(c.percentile));
        // Exact for NaN and infinities, and otherwise within a relative 1e-15, which means an
        // expected 0 must be matched exactly.
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(out[0])) << "p" << c.percentile << " gave " << out[0];
        else if (std::isinf(c.expected)) EXPECT_EQ(out[0], c.expected) << "p" << c.percentile;
        else EXPECT_NEAR(out[0], c.expected, std::fabs(c.expected) * 1e-15) << "p" << c.percentile;
        // Only the p50 cases are also checked against the median, bit for bit.
        if (c.percentile != 50) continue;
        std::vector<double> median(1);
        TWindowStatistics::Row(Pointers(owned), 0, owned.size(), 0, TStatistic::Median, 1, median.data(), scratch);
        EXPECT_TRUE(SameBits(median[0], out[0])) << "median " << median[0] << ", p50 " << out[0];
    }
    // Two zeros: p50 takes the sign the median gives, whichever it is.
    for (const std::vector<double>& zeros : std::vector<std::vector<double>>{{-0.0, 0.0}, {0.0, -0.0}, {-0.0, -0.0}}) {
        std::vector<std::unique_ptr<TMap>> owned;
        for (double v : zeros) owned.push_back(MakeMap({{v, v}}));
        std::vector<double> median(2), p50(2), scratch;
        TWindowStatistics::Row(Pointers(owned), 0, 2, 0, TStatistic::Median, 1, median.data(), scratch);
        TWindowStatistics::Row(Pointers(owned), 0, 2, 0, TStatistic::Percentile, 1, p50.data(), scratch,
                               PercentileOf(50));
        // The value is 0 in every case; only its sign may vary.
        EXPECT_EQ(median[0], 0.0);
        EXPECT_TRUE(SameBits(median[0], p50[0])) << std::signbit(zeros[0]) << std::signbit(zeros[1]);
    }
}

// Every window length from 1 to 40, and long ones up to 400, against the
// plain sort-and-interpolate per cell, with no data, NaN, infinities, ties
// and signed zeros; p0, p50 and p100 give the bits of min, median and max.
TEST(TWindowStatisticsPercentile, MatchesAPlainSortAndInterpolateAndTheOrderStatistics) {
    std::vector<size_t> windows;
    for (size_t w = 1; w <= 40; ++w) windows.push_back(w);
    // Long windows on both sides of 64 and 256, and 365 and 400.
    for (size_t w : {63, 64, 65, 100, 255, 256, 257, 365, 400}) windows.push_back(w);
    for (size_t window : windows) {
        // 290 cells for windows up to 40 maps, and 20 beyond that, since each cell's reference
        // sorts the whole window.
        const long nx = window > 40 ? 20 : 290;
        // NaN and infinities appear only in the even window lengths.
        const bool special = window % 2 == 0;
        auto owned = RandomSeries(window + 2, nx, 2, static_cast<unsigned>(window * 5 + 1), special);
        const std::vector<TMap*> series = Pointers(owned);
        for (double percentile : kPercentiles)
            for (size_t minValid : {size_t(1), window / 2 + 1, window}) {
                SCOPED_TRACE("p" + std::to_string(percentile) + " window " + std::to_string(window) + " min-valid " +
                             std::to_string(minValid));
                std::vector<double> out(static_cast<size_t>(nx)), same(static_cast<size_t>(nx)), scratch;
                long mismatches = 0;
                for (size_t first : {size_t(0), size_t(2)})
                    for (long y = 0; y < 2; ++y) {
                        TWindowStatistics::Row(series, first, window, y, TStatistic::Percentile, minValid, out.data(),
                                               scratch, PercentileOf(percentile));
                        for (long x = 0; x < nx; ++x) {
                            const double expected = Reference(DataValues(series, first, window, x, y),
                                                              TStatistic::Percentile, minValid, percentile);
                            if (!SameResult(out[static_cast<size_t>(x)], expected, TStatistic::Percentile) &&
                                mismatches++ < 3)
                                ADD_FAILURE() << "cell " << x << "," << y << " window at " << first << ": "
                                              << out[static_cast<size_t>(x)] << " != " << expected;
                        }
                        // p0, p50 and p100 name an order statistic. For those, the percentile's
                        // row must carry the same bits as that statistic's row.
                        const TStatistic order = percentile == 0.0    ? TStatistic::Min
                                                 : percentile == 50.0 ? TStatistic::Median
                                                 : percentile == 100.0 ? TStatistic::Max
                                                                       : TStatistic::Percentile;
                        if (order == TStatistic::Percentile) continue;
                        TWindowStatistics::Row(series, first, window, y, order, minValid, same.data(), scratch);
                        for (long x = 0; x < nx; ++x)
                            if (!SameBits(out[static_cast<size_t>(x)], same[static_cast<size_t>(x)]) &&
                                mismatches++ < 3)
                                ADD_FAILURE() << "cell " << x << "," << y << ": " << out[static_cast<size_t>(x)]
                                              << " is not the " << TWindowStatistics::Name(order) << " "
                                              << same[static_cast<size_t>(x)];
                    }
                EXPECT_EQ(mismatches, 0);
            }
    }
}

// Runs of windows slide the percentile as they slide the median: each
// window's row is the one Row gives it, bit for bit, signed zeros included.
TEST(TWindowStatisticsPercentile, RunsOfWindowsGiveEachWindowsRowBitForBit) {
    const TMix mixes[] = {
        {"gaps, NaN and infinities", 25, 4, 6, 5},
        {"mostly signed zeros", 15, 0, 2, 55},
    };
    std::vector<size_t> counts;
    for (size_t count = 1; count <= 40; ++count) counts.push_back(count);
    for (size_t count : {100, 365}) counts.push_back(count);
    const long nx = 23;
    long zeros = 0, negativeZeros = 0;
    for (const TMix& mix : mixes)
        for (size_t count : counts) {
            // 30 windows per run up to 40 maps, and 12 for the longer ones.
            const size_t windows = count > 40 ? 12 : 30;
            // Windows start at map 1. The last one ends at map windows + count - 1, inside count +
            // windows maps.
            auto owned = MixedSeries(count + windows, nx, 1, mix, static_cast<unsigned>(count * 3 + mix.zero));
            const std::vector<TMap*> series = Pointers(owned);
            for (double percentile : {0.0, 2.5, 33.3, 90.0, 99.9, 100.0})
                for (size_t minValid : {size_t(1), (count + 1) / 2, count}) {
                    SCOPED_TRACE(std::string(mix.name) + ": p" + std::to_string(percentile) + " window " +
                                 std::to_string(count) + " min-valid " + std::to_string(minValid));
                    const TStatisticOptions options = PercentileOf(percentile);
                    std::vector<std::vector<double>> got(windows, std::vector<double>(nx, 1234.5));
                    std::vector<double*> out;
                    for (auto& row : got) out.push_back(row.data());
                    std::vector<double> expected(static_cast<size_t>(nx)), scratch;
                    // One call for every window, compared below with a separate Row call per
                    // window.
                    TWindowStatistics::Rows(series, 1, windows, count, 0, TStatistic::Percentile, minValid,
                                            out.data(), scratch, options);
                    for (size_t j = 0; j < windows; ++j) {
                        TWindowStatistics::Row(series, 1 + j, count, 0, TStatistic::Percentile, minValid,
                                               expected.data(), scratch, options);
                        for (long x = 0; x < nx; ++x) {
                            const double a = got[j][static_cast<size_t>(x)];
                            ASSERT_TRUE(SameBits(a, expected[static_cast<size_t>(x)]))
                                << "window " << j << " cell " << x << ": " << a << " != " << expected[x];
                            // Zeros are counted by sign, to show that both signs were compared.
                            if (a == 0.0) ++(std::signbit(a) ? negativeZeros : zeros);
                        }
                    }
                }
        }
    EXPECT_GT(negativeZeros, 0);
    EXPECT_GT(zeros, 0);
}

namespace {

// The weighted sum and mean of one cell, plainly: each product, then the
// running sums, in series order.
double ReferenceWeighted(const std::vector<TMap*>& series, size_t first, const std::vector<double>& weights, long x,
                         long y, TStatistic stat, size_t minValid) {
    // Only maps holding data count towards minValid, whatever their weight.
    size_t count = 0;
    double products = 0.0, total = 0.0;
    for (size_t i = 0; i < weights.size(); ++i) {
        const double v = series[first + i]->GetPointVal(x, y);
        const double nd = series[first + i]->GetNoDataValue();
        if (std::isnan(nd) ? std::isnan(v) : v == nd) continue;
        const double product = weights[i] * v;
        // Both sums start from their first term rather than from 0.0, so a -0 product keeps its
        // sign.
        products = count == 0 ? product : products + product;
        total = count == 0 ? weights[i] : total + weights[i];
        ++count;
    }
    // Fewer than minValid values give -9999, before the weights are looked at.
    if (count < minValid) return -9999.0;
    if (stat == TStatistic::Sum) return products;
    // A mean whose taken weights add up to 0 has no value. A sum is returned even then.
    return total == 0.0 ? -9999.0 : products / total;
}

// Weights for a window of count maps: a few shapes, zeros included.
std::vector<std::vector<double>> WeightSets(size_t count, std::mt19937& random) {
    std::vector<double> ones(count, 1.0), decaying(count), drawn(count), gapped(count);
    for (size_t i = 0; i < count; ++i) {
        // Decaying weights: the last map weighs 1 and each earlier one 0.9 times the next.
        decaying[i] = std::pow(0.9, static_cast<double>(count - 1 - i));
        // Drawn weights: k / 32 + 0.1 for k from 0 to 999. None of them is 0.
        drawn[i] = std::ldexp(static_cast<double>(random() % 1000), -5) + 0.1;
        // Every third weight from i = 1 is 0. The rest are 1/3, which is not exact in binary, so
        // the products are rounded.
        gapped[i] = i % 3 == 1 ? 0.0 : 1.0 / 3.0;
    }
    // Five sets per window: ones, triangular, decaying, drawn and gapped.
    return {ones, TStatisticOptions::Triangular(count), decaying, drawn, gapped};
}

}  // namespace

// Weighted means and sums against products added in series order, bit for
// bit, for window lengths from 1 to 400, and through runs of windows (where
// the weights follow each window's maps).
TEST(TWindowStatisticsWeights, MatchProductsAddedInSeriesOrderBitForBit) {
    std::vector<size_t> windows;
    for (size_t w = 1; w <= 24; ++w) windows.push_back(w);
    for (size_t w : {31, 64, 65, 100, 365, 400}) windows.push_back(w);
    // One generator is shared by every window, so the drawn weights depend on the order in which
    // the windows are visited.
    std::mt19937 random(7);
    for (size_t window : windows) {
        const long nx = window > 40 ? 20 : 270;
        const size_t runs = 3;
        // Three windows need window + 2 maps. NaN and infinities appear only when the window
        // length is a multiple of 3.
        auto owned = RandomSeries(window + runs - 1, nx, 2, static_cast<unsigned>(window * 11), window % 3 == 0);
        const std::vector<TMap*> series = Pointers(owned);
        for (const std::vector<double>& weights : WeightSets(window, random))
            for (TStatistic stat : {TStatistic::Mean, TStatistic::Sum})
                for (size_t minValid : {size_t(1), window}) {
                    SCOPED_TRACE(std::string(TWindowStatistics::Name(stat)) + " window " + std::to_string(window) +
                                 " weights from " + std::to_string(weights[0]) + " min-valid " +
                                 std::to_string(minValid));
                    TStatisticOptions options;
                    options.MbrVecWeights = weights;
                    std::vector<std::vector<double>> got(runs, std::vector<double>(static_cast<size_t>(nx)));
                    std::vector<double*> out;
                    for (auto& row : got) out.push_back(row.data());
                    std::vector<double> single(static_cast<size_t>(nx)), scratch;
                    long mismatches = 0;
                    for (long y = 0; y < 2; ++y) {
                        // Rows and a separate Row call per window must both match the reference.
                        TWindowStatistics::Rows(series, 0, runs, window, y, stat, minValid, out.data(), scratch,
                                                options);
                        for (size_t j = 0; j < runs; ++j) {
                            TWindowStatistics::Row(series, j, window, y, stat, minValid, single.data(), scratch,
                                                   options);
                            for (long x = 0; x < nx; ++x) {
                                const double expected = ReferenceWeighted(series, j, weights, x, y, stat, minValid);
                                const double a = got[j][static_cast<size_t>(x)], b = single[static_cast<size_t>(x)];
                                // NaN is NaN, whatever its sign and payload.
                                const bool same = (SameBits(a, expected) || (a != a && expected != expected)) &&
                                                  (SameBits(b, expected) || (b != b && expected != expected));
                                if (!same && mismatches++ < 3)
                                    ADD_FAILURE() << "window " << j << " cell " << x << "," << y << ": " << a << ", "
                                                  << b << " != " << expected;
                            }
                        }
                    }
                    EXPECT_EQ(mismatches, 0);
                }
    }
}

// The cases the rules single out: unit weights are the plain statistics;
// each product is rounded before it is added, which a fused multiply-add
// would not do; maps count towards min-valid whatever their weights, and a
// mean whose maps holding data all weigh 0 has no value.
TEST(TWindowStatisticsWeights, RoundedProductsZeroWeightsAndUnitWeights) {
    // e = 2^-30, so (1 + e)^2 = 1 + 2e + 2^-60. The last term is below half a unit in the last
    // place of 1, which is 2^-53.
    const double e = std::ldexp(1.0, -30);
    auto a = MakeMap({{-(1.0 + 2 * e), 2.0, 5.0, -9999.0}});
    auto b = MakeMap({{1.0 + e, -9999.0, 4.0, -9999.0}});
    const std::vector<TMap*> series = {a.get(), b.get()};
    std::vector<double> out(4), scratch;
    TStatisticOptions options;
    // Weight 1 for map a and weight 1 + e for map b.
    options.MbrVecWeights = {1.0, 1.0 + e};
    TWindowStatistics::Row(series, 0, 2, 0, TStatistic::Sum, 1, out.data(), scratch, options);
    // (1 + e)^2 rounds to 1 + 2e, which cancels the first value exactly; a
    // fused multiply-add would leave e^2.
    EXPECT_TRUE(SameBits(out[0], 0.0)) << out[0];
    // b holds no data in the second cell, so only a's 2, of weight 1, is left.
    EXPECT_EQ(out[1], 2.0);
    // 4 * (1 + e) is exact, and so is its sum with 5.
    EXPECT_EQ(out[2], 5.0 + 4.0 * (1.0 + e));
    // Neither map holds data, so the cell is -9999 at minValid 1.
    EXPECT_EQ(out[3], -9999.0);

    // Map a now weighs 0.
    options.MbrVecWeights = {0.0, 3.0};
    TWindowStatistics::Row(series, 0, 2, 0, TStatistic::Mean, 1, out.data(), scratch, options);
    EXPECT_EQ(out[1], -9999.0);  // only a map of weight 0 holds data
    // (0 * 5 + 3 * 4) / 3 = 4.
    EXPECT_EQ(out[2], 4.0);
    TWindowStatistics::Row(series, 0, 2, 0, TStatistic::Sum, 2, out.data(), scratch, options);
    // At minValid 2 the zero-weight map a still counts: the first and third cells have data. The
    // first adds -0 from 0 * -(1 + 2e) to 3(1 + e). The second holds only one value, so it gets
    // -9999.
    EXPECT_EQ(out, (std::vector<double>{3.0 * (1.0 + e) - 0.0, -9999.0, 12.0, -9999.0}));

    auto owned = RandomSeries(9, 50, 1, 3, true);
    const std::vector<TMap*> random = Pointers(owned);
    std::vector<double> plain(50), weighted(50);
    // Unit weights for all nine maps must give the plain mean and sum, bit for bit apart from NaN
    // payloads.
    options.MbrVecWeights.assign(9, 1.0);
    for (TStatistic stat : {TStatistic::Mean, TStatistic::Sum}) {
        TWindowStatistics::Row(random, 0, 9, 0, stat, 4, plain.data(), scratch);
        TWindowStatistics::Row(random, 0, 9, 0, stat, 4, weighted.data(), scratch, options);
        for (size_t x = 0; x < 50; ++x)
            EXPECT_TRUE(SameBits(plain[x], weighted[x]) || (plain[x] != plain[x] && weighted[x] != weighted[x]))
                << TWindowStatistics::Name(stat) << " cell " << x << ": " << plain[x] << " != " << weighted[x];
    }
}

TEST(TWindowStatisticsOptions, OptionsThatDoNotFitAreRefusedBeforeAnyRowIsWritten) {
    auto a = MakeMap({{1, 2}});
    auto b = MakeMap({{3, 4}});
    auto c = MakeMap({{5, 6}});
    const std::vector<TMap*> series = {a.get(), b.get(), c.get()};
    TStatisticOptions weights;
    weights.MbrVecWeights = {1.0, 2.0};
    struct TCase {
        TStatistic stat;
        TStatisticOptions options;
        const char* message;
    } cases[] = {
        {TStatistic::Percentile, PercentileOf(100.5), "Percentile must be from 0 to 100 in TWindowStatistics::Row"},
        {TStatistic::Percentile, PercentileOf(-1.0), "Percentile must be from 0 to 100 in TWindowStatistics::Row"},
        {TStatistic::Percentile, PercentileOf(kNaN), "Percentile must be from 0 to 100 in TWindowStatistics::Row"},
        {TStatistic::Median, weights, "Weights apply to the mean and the sum only in TWindowStatistics::Row"},
        {TStatistic::Max, weights, "Weights apply to the mean and the sum only in TWindowStatistics::Row"},
        {TStatistic::Mean, weights, "Weights must be one per map of the window in TWindowStatistics::Row"},
    };
    for (const TCase& c : cases) {
        std::vector<std::vector<double>> got(2, std::vector<double>(2, 1234.5));
        std::vector<double*> out = {got[0].data(), got[1].data()};
        std::vector<double> scratch;
        // The Mean case uses a window of 1 map, so its two weights do not fit. The other cases use
        // 2 maps, so the only thing refused is the percentile or the statistic.
        const size_t count = c.stat == TStatistic::Mean ? 1 : 2;  // weights for two maps, a window of one
        EXPECT_EQ(WhatIsThrown([&] {
                      TWindowStatistics::Row(series, 0, count, 0, c.stat, 1, out[0], scratch, c.options);
                  }),
                  c.message);
        EXPECT_EQ(WhatIsThrown([&] {
                      TWindowStatistics::Rows(series, 0, 2, count, 0, c.stat, 1, out.data(), scratch, c.options);
                  }),
                  c.message);
        // Neither Row nor Rows has written a cell before throwing: every cell still holds its
        // fill.
        EXPECT_EQ(got, std::vector<std::vector<double>>(2, std::vector<double>(2, 1234.5)));
    }
}

TEST(TWindowStatisticsOptions, PercentileNamesAndWeightLists) {
    struct TName {
        const char* name;
        bool taken;
        double percentile;
    } names[] = {
        {"p90", true, 90},   {"p2.5", true, 2.5},  {"p99.9", true, 99.9}, {"p0", true, 0},    {"p100", true, 100},
        {"p100.0", true, 100}, {"p050", true, 50},  {"p101", false, 0},   {"p100.01", false, 0}, {"p-1", false, 0},
        {"px", false, 0},    {"p", false, 0},      {"p.5", false, 0},     {"p5.", false, 0},  {"p1e1", false, 0},
        {"p+5", false, 0},   {"p 5", false, 0},    {"pnan", false, 0},    {"P90", false, 0},  {"p90 ", false, 0},
        {"p0x10", false, 0}, {"q90", false, 0},
    };
    for (const TName& n : names) {
        double percentile = -7.0;
        TStatistic stat = TStatistic::Sum;
        EXPECT_EQ(TWindowStatistics::FromName(n.name, stat, percentile), n.taken) << n.name;
        // A refused name leaves both the statistic and the percentile as they were.
        EXPECT_EQ(percentile, n.taken ? n.percentile : -7.0) << n.name;
        EXPECT_EQ(stat, n.taken ? TStatistic::Percentile : TStatistic::Sum) << n.name;
    }
    double percentile = -7.0;
    TStatistic stat = TStatistic::Sum;
    EXPECT_TRUE(TWindowStatistics::FromName("median", stat, percentile));
    EXPECT_EQ(stat, TStatistic::Median);
    // A name that is not a percentile leaves the percentile untouched.
    EXPECT_EQ(percentile, -7.0);
    // The form without a percentile argument refuses percentile names.
    EXPECT_FALSE(TWindowStatistics::FromName("p90", stat)) << "the percentile needs its P";

    struct TList {
        const char* list;
        std::vector<double> weights;
        const char* error;
    } lists[] = {
        {"1,2,3,2,1", {1, 2, 3, 2, 1}, ""},
        {"0.5,0,1e-3,+2,2.5E1", {0.5, 0, 1e-3, 2, 25}, ""},
        {"7", {7}, ""},
        {"1,,2", {}, "a weight is empty"},
        {"1,2,", {}, "a weight is empty"},
        {"", {}, "a weight is empty"},
        {"1,-2,3", {}, "weights must not be negative"},
        {"-0", {}, "weights must not be negative"},
        {"1,x", {}, "\"x\" is not a number"},
        {"1, 2", {}, "\" 2\" is not a number"},
        {"inf", {}, "\"inf\" is not a number"},
        {"nan", {}, "\"nan\" is not a number"},
        {"0x10", {}, "\"0x10\" is not a number"},
        {"1e999", {}, "\"1e999\" is out of range"},
    };
    for (const TList& l : lists) {
        std::vector<double> weights = {42.0};
        std::string error;
        const bool taken = TStatisticOptions::ParseWeights(l.list, weights, error);
        // Success sets no error: error stays empty.
        EXPECT_EQ(taken, *l.error == '\0') << l.list;
        EXPECT_EQ(error, l.error) << l.list;
        // A refused list leaves the weights as they were.
        EXPECT_EQ(weights, taken ? l.weights : std::vector<double>{42.0}) << l.list;
    }

    EXPECT_EQ(TStatisticOptions::Triangular(1), (std::vector<double>{1}));
    EXPECT_EQ(TStatisticOptions::Triangular(2), (std::vector<double>{1, 1}));
    // The weights rise by 1 from both ends towards the middle. An even length repeats its middle
    // weight, as in 1, 2, 2, 1.
    EXPECT_EQ(TStatisticOptions::Triangular(4), (std::vector<double>{1, 2, 2, 1}));
    EXPECT_EQ(TStatisticOptions::Triangular(5), (std::vector<double>{1, 2, 3, 2, 1}));
    EXPECT_EQ(TStatisticOptions::Triangular(8), (std::vector<double>{1, 2, 3, 4, 4, 3, 2, 1}));
}

TEST(TMapToolsStatistic, MovingWeightedMeanAndPercentileFollowEachWindowsMaps) {
    auto a = MakeMap({{1, 10}});
    auto b = MakeMap({{3, -9999}});
    auto c = MakeMap({{2, 30}});
    TStatisticOptions options;
    options.MbrVecWeights = {1, 3};
    std::vector<TMap*> maps = TMapTools::MovingStatistic({a.get(), b.get(), c.get()}, 2, TStatistic::Mean, 1, options);
    ASSERT_EQ(maps.size(), 2u);
    // Window {a, b} with weights 1 and 3: (1 * 1 + 3 * 3) / 4 = 2.5. In the second cell only a
    // holds data, so 10 * 1 / 1 = 10.
    EXPECT_EQ(testsupport::Cells(*maps[0]), (Rows{{10.0 / 4, 10}}));  // (1*1 + 3*3) / 4; only the first map at x=1
    // Window {b, c}: (1 * 3 + 3 * 2) / 4 = 2.25. In the second cell only c holds data, so 3 * 30 /
    // 3 = 30.
    EXPECT_EQ(testsupport::Cells(*maps[1]), (Rows{{9.0 / 4, 30}}));   // (1*3 + 3*2) / 4
    for (TMap* map : maps) delete map;
    std::unique_ptr<TMap> p75(TMapTools::Statistic({a.get(), b.get(), c.get()}, TStatistic::Percentile, 1,
                                                   PercentileOf(75)));
    // p75 with minValid 1. The first cell sorts to 1, 2, 3, where h = 1.5 gives 2.5. The second
    // cell holds 10 and 30, where h = 0.75 gives 30 - 20 * 0.25 = 25.
    EXPECT_EQ(testsupport::Cells(*p75), (Rows{{2.5, 25}}));
}
