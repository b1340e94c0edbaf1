#ifndef KORVEL_OPS_TWINDOWSTATISTICS_H
#define KORVEL_OPS_TWINDOWSTATISTICS_H

#include <cstddef>
#include <string>
#include <vector>

#include "grid/TMap.h"
#include "ops/TStatisticOptions.h"

// The statistics a cell of a window of maps can take, over the values of the
// maps that hold data there:
//   Mean      the values added in series order from the first, divided by
//             their count;
//   Sum       the values added in series order from the first;
//   Min, Max  the smallest and the largest value; Range is Max - Min;
//   Count     how many maps hold data;
//   Median    the middle value in sorted order, or (a + b) / 2 of the two
//             middle values a <= b for an even count (a / 2 + b / 2 where
//             a + b overflows);
//   Variance  population variance in two passes: m = Mean, then the squared
//             differences (v - m) * (v - m) added in series order, divided by
//             the count; StdDev is its square root;
//   Percentile  P of TStatisticOptions: with the n values sorted,
//             x0 <= ... <= x(n-1), and h = (n - 1) * P / 100 (in that order
//             of operations), x(lo) for lo = floor(h) when h is whole, else
//             x(lo) and x(lo + 1) interpolated at t = h - lo (numpy's and
//             R's default, type 7): with a = x(lo), b = x(lo + 1), the
//             Median's mean of a and b at t = 0.5; otherwise a where
//             a == b, a + (b - a) * t below 0.5, b - (b - a) * (1 - t)
//             above, and a * (1 - t) + b * t where b - a is not finite.
//             P 0 is Min, 50 Median and 100 Max, bit for bit.
// With the weights of TStatisticOptions, Mean and Sum weigh the values: the
// products w * v, each rounded, added in series order from the first, are
// the weighted Sum; divided by the weights of the same maps, added likewise,
// they are the weighted Mean, which is -9999 where those weights add up to
// 0. Maps count towards minValid whatever their weights.
enum class TStatistic { Mean, Sum, Min, Max, Range, Count, Median, Variance, StdDev, Percentile };

// The cell kernel behind TMapTools::Statistic and the tool. A map holds no
// data in a cell when the cell equals the map's no-data value, or, for a map
// whose no-data value is NaN, when the cell is NaN. A cell where fewer than
// minValid maps hold data is -9999. A NaN or infinite value that is data
// enters the statistic as IEEE arithmetic has it; a NaN makes Min, Max,
// Range, Median and Percentile NaN. Where two NaNs meet in an addition,
// IEEE leaves open which of them the sum is: so does this kernel (a NaN
// result of a sum, a mean or a variance is a NaN, with either's sign and
// payload). Finite values, which is all the grid reader gives, never meet so.
class TWindowStatistics {
public:
    // How a row's cells are marked: the cells without data (fewer than
    // minValid maps hold data there, or a weighted mean's weights add up to
    // 0) take MbrDblFill, and Row and Rows tell whether any other cell has a
    // value from MbrDblLow to MbrDblHigh (none when Low > High, as here).
    struct TMarking {
        TMarking() : MbrDblFill(-9999.0), MbrDblLow(1.0), MbrDblHigh(0.0) {}
        double MbrDblFill;
        double MbrDblLow;
        double MbrDblHigh;
    };

    // Writes row LngY of the statistic of maps first .. first + count - 1 of
    // series into out, as many values as the first of them has columns.
    // minValid must be 1 .. count. scratch is working space that a caller
    // may keep from row to row. options: the percentile (0 to 100), and
    // weights, when given, one per map of the window. Returns whether a cell
    // with data has a value within marking's range.
    static bool Row(const std::vector<TMap*>& series, size_t first, size_t count, long LngY, TStatistic stat,
                    size_t minValid, double* out, std::vector<double>& scratch,
                    const TStatisticOptions& options = TStatisticOptions(), const TMarking& marking = TMarking());

    // Writes row LngY of the statistic of `windows` consecutive windows of
    // count maps into out[0] .. out[windows - 1]: window j is maps
    // first + j .. first + j + count - 1, and out[j] gets exactly the values
    // Row gives for it, bit for bit (NaN results: a NaN), failures included (the windows before
    // a failing one are written, then Row's error is thrown). Min, Max,
    // Range and long windows' Median and Percentile slide from one window to
    // the next, so that a run of windows costs about what one does; the
    // sums and their kin (Mean, Sum, Count, Variance, StdDev, weighted or
    // not) load each map's row once for up to four windows, each of which
    // still adds its maps in series order. Weights follow each window's
    // maps. scratch, options and marking as for Row; watched, unless null,
    // gets Row's answer for each window.
    static void Rows(const std::vector<TMap*>& series, size_t first, size_t windows, size_t count, long LngY,
                     TStatistic stat, size_t minValid, double* const* out, std::vector<double>& scratch,
                     const TStatisticOptions& options = TStatisticOptions(), const TMarking& marking = TMarking(),
                     bool* watched = nullptr);

    // Whether Rows slides stat over windows of count maps: then a run of
    // windows costs little more than its first, and the longer the run the
    // less each window costs.
    static bool Slides(TStatistic stat, size_t count, const TStatisticOptions& options = TStatisticOptions());

    // The statistic's name as the tool takes it: mean, sum, min, max, range,
    // count, median, var, std; "percentile" for the percentiles, which the
    // tool takes as pP.
    static const char* Name(TStatistic stat);
    // The statistic named `name`; false when no statistic has that name.
    static bool FromName(const std::string& name, TStatistic& stat);
    // As FromName, and also "pP" (TStatisticOptions::ParsePercentile), the
    // Percentile with P in percentile.
    static bool FromName(const std::string& name, TStatistic& stat, double& percentile);
};

#endif
