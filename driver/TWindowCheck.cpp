#include "driver/TWindowCheck.h"

#include <cmath>
#include <cstdio>

#include "util/TMessageStore.h"

namespace {

// Where a map lies: its lower-left corner and its cell size.
struct TGridPlace {
    double MbrDblXll, MbrDblYll, MbrDblCell;
};

TGridPlace PlaceOf(const TMap* map) {
    const TAxis* xi = map->GetXAxisInterval();
    const TAxis* yi = map->GetYAxisInterval();
    const double x0 = xi->GetPoint(0)->GetX(), x1 = xi->GetPoint(xi->GetSize() - 1)->GetX();
    const double y0 = yi->GetPoint(0)->GetY(), y1 = yi->GetPoint(yi->GetSize() - 1)->GetY();
    return {x1 < x0 ? x1 : x0, y0 < y1 ? y0 : y1, map->GetResolution()};
}

bool SameGrid(const TGridPlace& a, const TGridPlace& b) {
    const double cell = a.MbrDblCell;
    return std::fabs(a.MbrDblCell - b.MbrDblCell) <= 1e-9 * cell && std::fabs(a.MbrDblXll - b.MbrDblXll) <= 1e-6 * cell &&
           std::fabs(a.MbrDblYll - b.MbrDblYll) <= 1e-6 * cell;
}

std::string Describe(const std::string& name, const TGridPlace& place) {
    char text[160];
    std::snprintf(text, sizeof text, " has lower-left corner (%.15g, %.15g) and cell size %.15g", place.MbrDblXll,
                  place.MbrDblYll, place.MbrDblCell);
    return name + text;
}

}  // namespace

const char* TWindowCheck::Compare(const TMap* first, const std::string& firstName, const TMap* map,
                                  const std::string& mapName) {
    if (map->GetXDim() != first->GetXDim()) return "X-dimension of maps are inconsistent in TMapTools::Sum";
    if (map->GetYDim() != first->GetYDim()) return "Y-dimension of maps are inconsistent in TMapTools::Sum";
    const TGridPlace place = PlaceOf(first), other = PlaceOf(map);
    if (SameGrid(place, other)) return nullptr;
    return TMessageStore::Keep("Maps of one window lie on different grids: " + Describe(firstName, place) + ", " +
                               Describe(mapName, other));
}
