/*
 * Summarises a map's grid as its dimensions, lower-left corner and cell size, and compares two
 * such summaries. A null result means the maps match. Compare checks the dimensions first and
 * returns a fixed message for each mismatch. It then checks the cell size and corner within
 * tolerances scaled by the first map's cell size, and returns a kept message naming both files.
 */
#include "driver/TWindowCheck.h"

#include <cmath>
#include <cstdio>

#include "util/TMessageStore.h"

namespace {

std::string Describe(const std::string& name, const TWindowCheck::TGrid& grid) {
    char text[160];
    std::snprintf(text, sizeof text, " has lower-left corner (%.15g, %.15g) and cell size %.15g", grid.MbrDblXll,
                  grid.MbrDblYll, grid.MbrDblCell);
    return name + text;
}

}  // namespace

TWindowCheck::TGrid TWindowCheck::Of(const TMap* map) {
    const TAxis* xi = map->GetXAxisInterval();
    const TAxis* yi = map->GetYAxisInterval();
    const double x0 = xi->GetPoint(0)->GetX(), x1 = xi->GetPoint(xi->GetSize() - 1)->GetX();
    const double y0 = yi->GetPoint(0)->GetY(), y1 = yi->GetPoint(yi->GetSize() - 1)->GetY();
    // The corner takes the smaller of each axis's first and last point, so either axis direction
    // gives one corner.
    return {map->GetXDim(), map->GetYDim(), x1 < x0 ? x1 : x0, y0 < y1 ? y0 : y1, map->GetResolution()};
}

const char* TWindowCheck::Compare(const TGrid& first, const std::string& firstName, const TGrid& grid,
                                  const std::string& name) {
    if (grid.MbrLngXDim != first.MbrLngXDim) return "X-dimension of maps are inconsistent in TMapTools::Sum";
    if (grid.MbrLngYDim != first.MbrLngYDim) return "Y-dimension of maps are inconsistent in TMapTools::Sum";
    const double cell = first.MbrDblCell;
    // For example, a cell size of 30 allows cells to differ by 3e-8 and corners by 3e-5.
    if (std::fabs(first.MbrDblCell - grid.MbrDblCell) <= 1e-9 * cell &&
        std::fabs(first.MbrDblXll - grid.MbrDblXll) <= 1e-6 * cell &&
        std::fabs(first.MbrDblYll - grid.MbrDblYll) <= 1e-6 * cell)
        return nullptr;
    return TMessageStore::Keep("Maps of one window lie on different grids: " + Describe(firstName, first) + ", " +
                               Describe(name, grid));
}
