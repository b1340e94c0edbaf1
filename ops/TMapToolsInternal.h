#ifndef KORVEL_OPS_TMAPTOOLSINTERNAL_H
#define KORVEL_OPS_TMAPTOOLSINTERNAL_H

#include <cstddef>
#include <memory>
#include <vector>

#include "grid/TMap.h"

// Helpers shared by the TMapTools sources: the no-data value of new results,
// the pairing of one map's cells with another's by coordinates, checked row
// access, the test for axes, and new result maps. Not part of the library's
// interface.
namespace TMapToolsInternal {

inline constexpr double kNoData = -9999.0;

// True when the two maps have the same dimensions and identical boundaries,
// so that every cell centre of one lies in the same cell of the other.
inline bool SameGrid(const TMap* a, const TMap* b) {
    if (a->GetXDim() != b->GetXDim() || a->GetYDim() != b->GetYDim()) return false;
    const TAxis* axes[2][2] = {{a->GetXAxisInterval(), a->GetYAxisInterval()},
                               {b->GetXAxisInterval(), b->GetYAxisInterval()}};
    if (!axes[0][0] && !axes[0][1] && !axes[1][0] && !axes[1][1]) return true;
    for (int d = 0; d < 2; ++d) {
        const TAxis* p = axes[0][d];
        const TAxis* q = axes[1][d];
        if (!p || !q || p->GetSize() != q->GetSize()) return false;
        for (long i = 0; i < p->GetSize(); ++i) {
            const double u = d == 0 ? p->GetPoint(i)->GetX() : p->GetPoint(i)->GetY();
            const double v = d == 0 ? q->GetPoint(i)->GetX() : q->GetPoint(i)->GetY();
            if (!(u == v)) return false;
        }
    }
    return true;
}

// Finds, once per column and once per row, the cell of `grid` that holds
// the centres of `map`, keeping the message of any lookup that fails.
struct TCellLookup {
    std::vector<long> MbrVecColumns, MbrVecRows;
    std::vector<const char*> MbrVecColumnErrors, MbrVecRowErrors;

    // noAxes: the message for a `map` without centre axes, which differs
    // with the operation that looks its cells up (by default that of
    // TMap::GetPoint).
    TCellLookup(const TMap* map, const TMap* grid, const char* noAxes = "Map has no axes in TMap::GetPoint (long,long)") {
        const TAxis* xc = map->GetXAxis();
        const TAxis* yc = map->GetYAxis();
        if (!xc || !yc) throw noAxes;
        if (!grid->GetXAxisInterval() || !grid->GetYAxisInterval()) throw "Map has no axes in TMap::GetPointVal";
        MbrVecColumns.assign(static_cast<size_t>(map->GetXDim()), 0);
        MbrVecColumnErrors.assign(MbrVecColumns.size(), nullptr);
        for (long x = 0; x < map->GetXDim(); ++x) {
            try {
                const long c = grid->GetIndex(xc->GetPoint(x)->GetX(), 'X');
                if (c < 0 || c >= grid->GetXDim()) throw "LngX is out of range in TMap::GetPointVal";
                MbrVecColumns[static_cast<size_t>(x)] = c;
            } catch (const char* message) {
                MbrVecColumnErrors[static_cast<size_t>(x)] = message;
            }
        }
        MbrVecRows.assign(static_cast<size_t>(map->GetYDim()), 0);
        MbrVecRowErrors.assign(MbrVecRows.size(), nullptr);
        for (long y = 0; y < map->GetYDim(); ++y) {
            try {
                const long r = grid->GetIndex(yc->GetPoint(y)->GetY(), 'Y');
                if (r < 0 || r >= grid->GetYDim()) throw "LngY is out of range in TMap::GetPointVal";
                MbrVecRows[static_cast<size_t>(y)] = r;
            } catch (const char* message) {
                MbrVecRowErrors[static_cast<size_t>(y)] = message;
            }
        }
    }

    // Throws what a cell-by-cell lookup, rows outer and columns inner, would
    // have thrown first.
    void ThrowFirstError() const {
        for (size_t y = 0; y < MbrVecRows.size(); ++y)
            for (size_t x = 0; x < MbrVecColumns.size(); ++x) {
                if (MbrVecColumnErrors[x]) throw MbrVecColumnErrors[x];
                if (MbrVecRowErrors[y]) throw MbrVecRowErrors[y];
            }
    }
};

// Row LngY of map, checked to hold at least nx values (a map grown with
// AddRow may have short rows).
inline const double* ReadRow(const TMap* map, long LngY, long nx) {
    if (map->GetRowLength(LngY) < nx) throw "X-ordinate is out of range in TMap::GetPointVal";
    return map->GetRowData(LngY);
}

inline bool HasAxes(const TMap* map) {
    return map->GetXAxis() && map->GetYAxis() && map->GetXAxisInterval() && map->GetYAxisInterval();
}

// A new map on the grid of base that declares base's no-data value and holds
// it in every cell.
inline TMap* NewMapFromBase(TMap* base) {
    std::unique_ptr<TMap> result(new TMap(base->GetResolution(), base->GetXDim(), base->GetYDim()));
    result->SetNoDataValue(base->GetNoDataValue());
    result->InitValues(base->GetNoDataValue());
    result->CopyAxes(base);
    return result.release();
}

// Hands the maps of results to the caller, in order.
inline std::vector<TMap*> ReleaseMaps(std::vector<std::unique_ptr<TMap>>& results) {
    std::vector<TMap*> maps;
    maps.reserve(results.size());
    for (std::unique_ptr<TMap>& map : results) maps.push_back(map.release());
    return maps;
}

}  // namespace TMapToolsInternal

#endif
