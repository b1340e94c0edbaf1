// Value sampling: the values of a map at given points, the first cell of
// each value, a map's values grouped by another map's, a cell's neighbours
// and a cell's values along a series.

#include "ops/TMapTools.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Exact membership among a few values; NaN is never a member.
class TValueSet {
public:
    // Reads cell values out of maps. It covers the values at given points for one map or a series,
    // and the first cell, scanning column by column, at which each distinct value appears. It also
    // groups a map's values by another map's value at the same cell, finds a non-zero value near a
    // cell, and gathers one cell's values over a run of maps. TValueSet filters out excluded
    // values. TPointTable owns the points that GetFirstValues creates until every lookup has
    // succeeded, so a throw deletes them.
    explicit TValueSet(const std::vector<double>& values) {
        for (double v : values)
            if (!std::isnan(v)) MbrVecValues.push_back(v);
        std::sort(MbrVecValues.begin(), MbrVecValues.end());
    }
    // Uses a binary search over the sorted values; callers test for NaN before asking.
    bool Has(double v) const { return std::binary_search(MbrVecValues.begin(), MbrVecValues.end(), v); }

private:
    std::vector<double> MbrVecValues;
};

// Owns the points of a value-to-point table until they are handed out.
struct TPointTable {
    std::map<double, TMapPoint*> MbrMapPoints;
    TPointTable() = default;
    TPointTable(const TPointTable&) = delete;
    TPointTable& operator=(const TPointTable&) = delete;
    // Clearing the moved-from table ensures its destructor deletes nothing the new one owns.
    TPointTable(TPointTable&& other) noexcept : MbrMapPoints(std::move(other.MbrMapPoints)) { other.MbrMapPoints.clear(); }
    ~TPointTable() {
        for (auto& entry : MbrMapPoints) delete entry.second;
    }
    // After the swap this table is empty, so the caller owns the points and the destructor frees
    // none.
    std::map<double, TMapPoint*> Release() {
        std::map<double, TMapPoint*> points;
        points.swap(MbrMapPoints);
        return points;
    }
};

}  // namespace

std::map<double, double> TMapTools::FetchMapValues(TMap* map, std::map<double, TMapPoint*> points) {
    std::map<double, double> values;
    // Keys arrive in order, so each insert goes at the end. The points are only read, not deleted.
    for (const auto& entry : points) values.emplace_hint(values.end(), entry.first, map->GetPointVal(entry.second));
    return values;
}

std::vector<std::map<double, double>> TMapTools::FetchMapValues(std::vector<TMap*> series,
                                                                std::vector<std::map<double, TMapPoint*>> points) {
    // Tables beyond the number of maps are ignored.
    if (points.size() < series.size()) throw "Fewer tables of points than maps in TMapTools::FetchMapValues";
    std::vector<std::map<double, double>> values;
    values.reserve(series.size());
    for (size_t i = 0; i < series.size(); ++i) values.push_back(FetchMapValues(series[i], std::move(points[i])));
    return values;
}

std::map<double, TMapPoint*> TMapTools::GetFirstValues(TMap* map, std::vector<double> excluded) {
    const TValueSet skip(excluded);
    TPointTable table;
    const long nx = map->GetXDim();
    const long ny = map->GetYDim();
    // Starting at the no-data value skips a leading run of no-data cells without any lookup.
    double last = map->GetNoDataValue();
    // Cells are visited column by column, which decides which cell counts as first. Example: for a
    // column 3, 3, 5, 3, value 3 is recorded at row 0, row 1 is skipped as a repeat, 5 is recorded
    // at row 2, and row 3 is already in the table.
    for (long x = 0; x < nx; ++x)
        for (long y = 0; y < ny; ++y) {
            const double v = map->GetPointVal(x, y);
            if (v == last) continue;
            last = v;
            if (std::isnan(v) || skip.Has(v)) continue;
            auto slot = table.MbrMapPoints.lower_bound(v);
            if (slot != table.MbrMapPoints.end() && slot->first == v) continue;
            // The slot exists before the point is made, so the table holds the point as soon as
            // GetPoint returns.
            slot = table.MbrMapPoints.emplace_hint(slot, v, nullptr);
            slot->second = map->GetPoint(x, y);
        }
    return table.Release();
}

std::vector<std::map<double, TMapPoint*>> TMapTools::GetFirstValues(std::vector<TMap*> series,
                                                                    std::vector<double> excluded) {
    // Each map's points stay in a table until all maps succeed, so a throw from a later map
    // deletes the earlier points.
    std::vector<TPointTable> tables;
    tables.reserve(series.size());
    for (TMap* map : series) {
        tables.emplace_back();
        tables.back().MbrMapPoints = GetFirstValues(map, excluded);
    }
    std::vector<std::map<double, TMapPoint*>> result(tables.size());
    for (size_t i = 0; i < tables.size(); ++i) result[i] = tables[i].Release();
    return result;
}

std::map<double, std::vector<double>> TMapTools::GetValuesOverlay(TMap* map, TMap* overlay,
                                                                  std::vector<double> excluded) {
    if (map->GetXDim() != overlay->GetXDim()) throw "Map X-dimensions do not match";
    if (map->GetYDim() != overlay->GetYDim()) throw "Map Y-Dimensions do not match";
    const TValueSet skip(excluded);
    std::map<double, std::vector<double>> groups;
    // A pointer to the last key's group saves a map lookup across runs of equal keys. Insertions
    // into a std::map never move existing elements, so the pointer stays valid.
    std::vector<double>* group = nullptr;
    double key = 0.0;
    for (long x = 0; x < map->GetXDim(); ++x)
        for (long y = 0; y < map->GetYDim(); ++y) {
            const double k = overlay->GetPointVal(x, y);
            const double v = map->GetPointVal(x, y);
            if (std::isnan(k) || skip.Has(k)) continue;
            if (!group || !(k == key)) {
                group = &groups[k];
                key = k;
            }
            // The map's value is added whatever it is, including its no-data value.
            group->push_back(v);
        }
    return groups;
}

double TMapTools::FindNonzeroNeighbourVal(TMap* map, long LngX, long LngY) {
    if (LngX < 0 || LngX >= map->GetXDim()) throw "X-ordinate is out of range in TMapTools::FindNonzeroNeighbourVal";
    if (LngY < 0 || LngY >= map->GetYDim()) throw "Y-ordinate is out of range in TMapTools::FindNonzeroNeighbourVal";
    // Scans the 3 by 3 block around the cell, the cell itself included, clipped at the map's
    // edges. 0.0 is returned when every cell in it is zero.
    const long west = std::max(0L, LngX - 1), east = std::min(LngX + 1, map->GetXDim() - 1);
    const long north = std::max(0L, LngY - 1), south = std::min(LngY + 1, map->GetYDim() - 1);
    double result = 0.0;
    for (long x = west; x <= east; ++x)
        for (long y = north; y <= south; ++y) {
            const double v = map->GetPointVal(x, y);
            if (v != 0.0) {
                result = v;
                break;
            }
        }
    return result;
}

std::vector<double> TMapTools::GetValuesVector(std::vector<TMap*> series, long LngX, long LngY, int start, int end) {
    const size_t n = series.size();
    if (start < 0 || static_cast<size_t>(start) >= n)
        throw "Start map number is out of range in TMapTools::GetValuesVector";
    if (end < 0 || static_cast<size_t>(end) >= n) throw "End map number is out of range in TMapTools::GetValuesVector";
    // Both ends are inclusive, so start 2 and end 4 give the values of maps 2, 3 and 4.
    if (start >= end) throw "Stat map number must be less than end map number";
    std::vector<double> values;
    values.reserve(static_cast<size_t>(end - start + 1));
    for (int m = start; m <= end; ++m) values.push_back(series[static_cast<size_t>(m)]->GetPointVal(LngX, LngY));
    return values;
}
