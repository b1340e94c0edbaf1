// Series averaging and rounding: the moving averages and statistics of a map
// series, its sums and counts of data, the division of one map by another
// that averaging uses, the rounding of a map, and the new result maps that
// every family builds on an input's grid.

#include "ops/TMapTools.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <utility>

#include "ops/TMapToolsInternal.h"
#include "ops/TWindowStatistics.h"

using namespace TMapToolsInternal;

namespace {

// The dimension checks of a series: every map against the first, in order.
void CheckDimensions(const std::vector<TMap*>& series, const char* xMessage, const char* yMessage) {
    // Builds new maps of statistics over a series of equally sized maps, plus maps derived from a
    // single input. Each result starts as NewMapOnGrid of an input, which copies its axes.
    // MovingStatistic slides a window and calls Statistic for each position; Statistic checks the
    // series and hands each row to TWindowStatistics::Row. Sum and DataCounts loop over cells,
    // Divide matches divisor cells either one to one or through TCellLookup, and RoundContents
    // applies RoundRow row by row. Results are held in unique_ptr until complete, so a throw frees
    // them.
    for (size_t i = 1; i < series.size(); ++i) {
        if (series[i]->GetXDim() != series[0]->GetXDim()) throw xMessage;
        if (series[i]->GetYDim() != series[0]->GetYDim()) throw yMessage;
    }
}

void CheckSumSeries(const std::vector<TMap*>& series) {
    // At least two maps are required. Statistic runs this check too, so Average, MovingAverage and
    // MovingStatistic need two maps per window.
    if (series.size() < 2) throw "Must have more than 2 maps to sum in TMapTools::Sum";
    CheckDimensions(series, "X-dimension of maps are inconsistent in TMapTools::Sum",
                    "Y-dimension of maps are inconsistent in TMapTools::Sum");
}

}  // namespace

TMap* TMapTools::NewMapOnGrid(TMap* source) {
    double resolution = source->GetResolution();
    // When both centre axes exist, their common resolution replaces the map's own.
    if (source->GetXAxis() && source->GetYAxis()) {
        resolution = source->GetXAxis()->GetResolution();
        if (!(resolution == source->GetYAxis()->GetResolution())) throw "Axes resolutions do not match in TMap::TMap";
    }
    std::unique_ptr<TMap> map(new TMap(resolution, source->GetXDim(), source->GetYDim()));
    map->CopyAxes(source);
    return map.release();
}

std::vector<TMap*> TMapTools::MovingAverage(std::vector<TMap*> series, int window) {
    // Setting minValid to the window means a cell needs data in every map of its window.
    return MovingStatistic(std::move(series), window, TStatistic::Mean, window);
}

std::vector<TMap*> TMapTools::MovingStatistic(std::vector<TMap*> series, int window, TStatistic stat, int minValid,
                                              const TStatisticOptions& options) {
    const long long n = static_cast<long long>(series.size());
    std::vector<std::unique_ptr<TMap>> results;
    // There are n - window + 1 results: 5 maps with window 3 give windows 0–2, 1–3 and 2–4. A
    // window larger than the series gives none. Counting in long long keeps n - window from
    // overflowing.
    if (n - window < 0) return {};
    for (long long k = 0; k <= n - window; ++k) {
        std::vector<TMap*> part;
        if (window > 0) part.assign(series.begin() + k, series.begin() + k + window);
        results.emplace_back(Statistic(part, stat, minValid, options));
    }
    return ReleaseMaps(results);
}

TMap* TMapTools::Average(std::vector<TMap*> series) {
    // Every map must hold data at a cell for that cell to get a mean. The count is clamped to fit
    // an int.
    const int count = static_cast<int>(std::min(series.size(), static_cast<size_t>(INT_MAX)));
    return Statistic(std::move(series), TStatistic::Mean, count);
}

TMap* TMapTools::Statistic(std::vector<TMap*> series, TStatistic stat, int minValid,
                           const TStatisticOptions& options) {
    CheckSumSeries(series);
    if (minValid < 1 || static_cast<size_t>(minValid) > series.size())
        throw "Minimum number of maps holding data must be from 1 to the number of maps in TMapTools::Statistic";
    std::unique_ptr<TMap> result(NewMapOnGrid(series[0]));
    // This row buffer is reused by TWindowStatistics::Row across all rows.
    std::vector<double> scratch;
    for (long y = 0; y < result->GetYDim(); ++y)
        TWindowStatistics::Row(series, 0, series.size(), y, stat, static_cast<size_t>(minValid), result->GetRowData(y),
                               scratch, options);
    return result.release();
}

TMap* TMapTools::Sum(std::vector<TMap*> series) {
    CheckSumSeries(series);
    std::unique_ptr<TMap> result(NewMapOnGrid(series[0]));
    for (long y = 0; y < result->GetYDim(); ++y)
        for (long x = 0; x < result->GetXDim(); ++x) {
            double total = 0.0;
            bool missing = false;
            // A no-data value in any map makes the sum kNoData and stops the loop. Example: 2,
            // no-data, 5 gives kNoData.
            for (size_t m = 0; m < series.size() && !missing; ++m) {
                const double v = series[m]->GetPointVal(x, y);
                if (v == series[m]->GetNoDataValue()) missing = true;
                else total = m == 0 ? v : total + v;
            }
            result->SetPoint(x, y, missing ? kNoData : total);
        }
    return result.release();
}

TMap* TMapTools::DataCounts(std::vector<TMap*> series) {
    if (series.empty()) throw "Must have at least 1 map to count in TMapTools::DataCounts";
    CheckDimensions(series, "X-dimension of maps are inconsistent in TMapTools::DataCounts",
                    "Y-dimension of maps are inconsistent in TMapTools::DataCounts");
    std::unique_ptr<TMap> result(NewMapOnGrid(series[0]));
    for (long y = 0; y < result->GetYDim(); ++y)
        for (long x = 0; x < result->GetXDim(); ++x) {
            double count = 0.0;
            for (TMap* map : series)
                if (map->GetPointVal(x, y) != map->GetNoDataValue()) count += 1.0;
            result->SetPoint(x, y, count);
        }
    return result.release();
}

TMap* TMapTools::Divide(TMap* dividend, TMap* divisor) {
    if (dividend->GetResolution() > divisor->GetResolution())
        throw "Divisor must be of equal of coarser resolution than the dividend in TMapTools::Divide";
    std::unique_ptr<TMap> result(NewMapFromBase(dividend));

    const double vNoData = dividend->GetNoDataValue();
    const double dNoData = divisor->GetNoDataValue();
    // No-data in either map gives the dividend's no-data value. Otherwise this is plain division,
    // so a zero divisor gives an infinity or NaN.
    auto cell = [&](double v, double d) { return v == vNoData || d == dNoData ? vNoData : v / d; };

    // Identical grids are divided cell by cell. Otherwise each dividend column and row is mapped
    // to a divisor cell, and any lookup failure is thrown before a cell is written.
    if (SameGrid(dividend, divisor)) {
        for (long y = 0; y < dividend->GetYDim(); ++y)
            for (long x = 0; x < dividend->GetXDim(); ++x)
                result->SetPoint(x, y, cell(dividend->GetPointVal(x, y), divisor->GetPointVal(x, y)));
        return result.release();
    }
    const TCellLookup lookup(dividend, divisor);
    lookup.ThrowFirstError();
    for (long y = 0; y < dividend->GetYDim(); ++y) {
        const long r = lookup.MbrVecRows[static_cast<size_t>(y)];
        for (long x = 0; x < dividend->GetXDim(); ++x)
            result->SetPoint(x, y, cell(dividend->GetPointVal(x, y),
                                        divisor->GetPointVal(lookup.MbrVecColumns[static_cast<size_t>(x)], r)));
    }
    return result.release();
}

void TMapTools::RoundRow(const double* values, long count, double nodata, double* out) {
    for (long x = 0; x < count; ++x) {
        const double v = values[x];
        if (v == nodata) {
            out[x] = kNoData;
        } else if (!std::isfinite(v)) {
            out[x] = v;
        } else {
            const double f = std::floor(v);
            // Halves round upward, so 2.5 gives 3 and -2.5 gives -2. Adding 0.0 turns a -0.0
            // result into 0.0.
            out[x] = (v - f >= 0.5 ? f + 1.0 : f) + 0.0;
        }
    }
}

TMap* TMapTools::RoundContents(TMap* map) {
    std::unique_ptr<TMap> result(NewMapOnGrid(map));
    for (long y = 0; y < result->GetYDim(); ++y) {
        // The source row must hold at least as many values as the result's width before it is
        // read.
        if (map->GetRowLength(y) < result->GetXDim()) throw "X-ordinate is out of range in TMap::GetPointVal";
        RoundRow(map->GetRowData(y), result->GetXDim(), map->GetNoDataValue(), result->GetRowData(y));
    }
    return result.release();
}
