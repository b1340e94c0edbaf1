// Cell-wise arithmetic: the sum, difference and product of two maps, a map
// multiplied or divided by a number, thresholds, value replacement, masks
// and value counts.

#include "ops/TMapTools.h"

#include <cmath>
#include <memory>
#include <utility>

#include "ops/TMapToolsInternal.h"

using namespace TMapToolsInternal;

namespace {

// Pairs every cell of base with the cell of other that holds its centre and
// stores op(base value, other value) on base's grid; either no-data value
// gives base's no-data value.
template <typename Op>
TMap* PairByCoordinates(TMap* base, TMap* other, const char* noAxes, Op op) {
    // The result declares base's no-data value, holds it in every cell and copies base's axes, so
    // every cell the loop below skips or writes as no-data already carries that value.
    std::unique_ptr<TMap> result(NewMapFromBase(base));
    const long nx = base->GetXDim();
    const long ny = base->GetYDim();
    // An empty base returns here, before other is looked up, so no axis or range error from other
    // can be thrown for it.
    if (nx == 0 || ny == 0) return result.release();
    std::vector<long> columns, rows;
    // On a shared grid each cell pairs with the cell of the same index, so identity tables replace
    // the coordinate lookup; two maps that both lack every axis still pair this way.
    if (SameGrid(base, other)) {
        columns.resize(static_cast<size_t>(nx));
        rows.resize(static_cast<size_t>(ny));
        for (long x = 0; x < nx; ++x) columns[static_cast<size_t>(x)] = x;
        for (long y = 0; y < ny; ++y) rows[static_cast<size_t>(y)] = y;
    } else {
        // Each lookup is made once per column and once per row rather than once per cell.
        // ThrowFirstError raises the message that a rows-outer, columns-inner per-cell walk would
        // have met first.
        TCellLookup lookup(base, other, noAxes);
        lookup.ThrowFirstError();
        columns = std::move(lookup.MbrVecColumns);
        rows = std::move(lookup.MbrVecRows);
    }
    const double vNoData = base->GetNoDataValue();
    const double wNoData = other->GetNoDataValue();
    for (long y = 0; y < ny; ++y) {
        // The two rows are checked against different widths because `columns` holds indices into
        // other. A short row in either map throws, and unique_ptr then frees the partial result.
        const double* in = ReadRow(base, y, nx);
        const double* with = ReadRow(other, rows[static_cast<size_t>(y)], other->GetXDim());
        double* out = result->GetRowData(y);
        for (long x = 0; x < nx; ++x) {
            const double v = in[x];
            const double w = with[columns[static_cast<size_t>(x)]];
            // Each map is tested against its own no-data value, but the result always gets base's.
            // For example, with base no-data -9999 and other no-data 0, v = 5 and w = 0 give
            // -9999.
            out[x] = v == vNoData || w == wNoData ? vNoData : op(v, w);
        }
    }
    return result.release();
}

// A new map on the grid of map (no-data value -9999, cells set to start) whose
// every cell is rule(value of map's cell).
template <typename Rule>
TMap* MapCells(TMap* map, double start, Rule rule) {
    // NewMapOnGrid fills the map with -9999 and declares -9999, so InitValues runs only when
    // `start` differs from it.
    std::unique_ptr<TMap> result(TMapTools::NewMapOnGrid(map));
    if (start != kNoData) result->InitValues(start);
    const long nx = map->GetXDim();
    for (long y = 0; y < map->GetYDim(); ++y) {
        const double* in = ReadRow(map, y, nx);
        double* out = result->GetRowData(y);
        for (long x = 0; x < nx; ++x) out[x] = rule(in[x]);
    }
    return result.release();
}

}  // namespace

TMap* TMapTools::Add(TMap* a, TMap* b) {
    // A smaller resolution means finer cells, and a tie leaves a as the base. For example, with a
    // at 10 and b at 5, b is the base and each b cell takes the a cell that holds its centre.
    const bool bIsBase = b->GetResolution() < a->GetResolution();
    return PairByCoordinates(bIsBase ? b : a, bIsBase ? a : b, "Map has no axes in TMap::GetCoordinates",
                             [](double v, double w) { return v + w; });
}

TMap* TMapTools::Multiply(TMap* a, TMap* b) {
    const bool bIsBase = b->GetResolution() < a->GetResolution();
    return PairByCoordinates(bIsBase ? b : a, bIsBase ? a : b, "Map has no axes in TMap::GetPoint (long,long)",
                             [](double v, double w) { return v * w; });
}

TMap* TMapTools::Subtract(TMap* minuend, TMap* subtrahend) {
    // Only the dimensions are compared, and the subtrahend's axes are never read.
    if (minuend->GetXDim() != subtrahend->GetXDim()) throw "X dimensions do not match in TMapTools::Subtract";
    if (minuend->GetYDim() != subtrahend->GetYDim()) throw "Y dimensions do not match in TMapTools::Subtract";
    std::unique_ptr<TMap> result(NewMapOnGrid(minuend));
    const double aNoData = minuend->GetNoDataValue();
    const double bNoData = subtrahend->GetNoDataValue();
    // This overrides the -9999 that NewMapOnGrid declared.
    result->SetNoDataValue(aNoData);
    const long nx = minuend->GetXDim();
    for (long y = 0; y < minuend->GetYDim(); ++y) {
        const double* a = ReadRow(minuend, y, nx);
        const double* b = ReadRow(subtrahend, y, nx);
        double* out = result->GetRowData(y);
        // With aNoData -9999 and bNoData -1, a = 3 and b = -1 give -9999, while a = 3 and b = 1
        // give 2.
        for (long x = 0; x < nx; ++x) out[x] = a[x] == aNoData || b[x] == bNoData ? aNoData : a[x] - b[x];
    }
    return result.release();
}

TMap* TMapTools::Multiply(TMap* map, double factor) {
    // The test is against the constant, not the map's declared value. With factor 2, 3 becomes 6
    // and -9999 stays -9999.
    return MapCells(map, kNoData, [factor](double v) { return v == kNoData ? kNoData : v * factor; });
}

TMap* TMapTools::Divide(TMap* map, double divisor) {
    const double nodata = map->GetNoDataValue();
    // The input's no-data value is kept although the result declares -9999. With input no-data -1
    // and divisor 2, -1 stays -1 and 4 becomes 2.
    return MapCells(map, kNoData, [nodata, divisor](double v) { return v == nodata ? nodata : v / divisor; });
}

TMap* TMapTools::Threshold(TMap* map, double threshold) {
    // NaN fails >= and becomes 0, as does any no-data value below the threshold.
    return MapCells(map, 0.0, [threshold](double v) { return v >= threshold ? v : 0.0; });
}

std::vector<TMap*> TMapTools::Threshold(std::vector<TMap*> series, double threshold) {
    std::vector<std::unique_ptr<TMap>> results;
    results.reserve(series.size());
    // Each result stays owned by a unique_ptr until ReleaseMaps, so a throw from a later map frees
    // the earlier ones.
    for (TMap* map : series) results.emplace_back(Threshold(map, threshold));
    return ReleaseMaps(results);
}

TMap* TMapTools::ThresholdReplace(TMap* map, double threshold, double replacement) {
    return MapCells(map, 0.0, [threshold, replacement](double v) { return v >= threshold ? replacement : v; });
}

TMap* TMapTools::ReplaceValue(TMap* map, std::map<double, double> table, double fallback) {
    // Neighbouring cells often hold the same value: remember the last answer.
    bool known = false;
    double lastKey = 0.0, lastValue = 0.0;
    return MapCells(map, kNoData, [&](double v) {
        // NaN is never cached either, because NaN == NaN is false.
        if (std::isnan(v)) return fallback;
        // The lambda captures by reference and MapCells calls it in row order, so the cache
        // carries over from the end of one row to the start of the next.
        if (known && v == lastKey) return lastValue;
        const auto found = table.find(v);
        known = true;
        lastKey = v;
        lastValue = found == table.end() ? fallback : found->second;
        return lastValue;
    });
}

TMap* TMapTools::Mask(TMap* first, TMap* second, double maskValue, double replacement) {
    if (first->GetXDim() != second->GetXDim()) throw "X dimensions do not match in TMapTools::Mask";
    if (first->GetYDim() != second->GetYDim()) throw "Y dimensions do not match in TMapTools::Mask";
    std::unique_ptr<TMap> result(NewMapOnGrid(first));
    const long nx = first->GetXDim();
    for (long y = 0; y < first->GetYDim(); ++y) {
        const double* b = ReadRow(second, y, nx);
        double* out = result->GetRowData(y);
        // The value of first at each cell is never read; only second decides every cell.
        for (long x = 0; x < nx; ++x) out[x] = b[x] == maskValue ? replacement : b[x];
    }
    return result.release();
}

std::map<double, long> TMapTools::CountValues(TMap* map) {
    std::map<double, long> counts;
    const long nx = map->GetXDim();
    // Pointers into std::map elements stay valid when other keys are inserted, so `last` can be
    // reused for a run of equal values without a new lookup.
    long* last = nullptr;
    double lastValue = 0.0;
    for (long y = 0; y < map->GetYDim(); ++y) {
        const double* row = ReadRow(map, y, nx);
        for (long x = 0; x < nx; ++x) {
            const double v = row[x];
            if (std::isnan(v)) continue;
            // Because 0.0 and -0.0 compare equal, they share one key, which is whichever of the
            // two was met first.
            if (!last || !(v == lastValue)) {
                last = &counts[v];
                lastValue = v;
            }
            ++*last;
        }
    }
    return counts;
}

int TMapTools::CountValues(TMap* map, double value) {
    int count = 0;
    const long nx = map->GetXDim();
    for (long y = 0; y < map->GetYDim(); ++y) {
        const double* row = ReadRow(map, y, nx);
        for (long x = 0; x < nx; ++x)
            if (row[x] == value) ++count;
    }
    return count;
}
