// Sub-grids and blocks: cutting a part out of a map, writing one map into
// another, the common part of two maps, and the blocks of cell indices that
// are found, widened and filled.

#include "ops/TMapTools.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "ops/TMapToolsInternal.h"
#include "util/TPointTools.h"

using namespace TMapToolsInternal;

namespace {

// Row LngY of map for writing, checked as ReadRow checks it.
double* WriteRow(TMap* map, long LngY, long nx) {
    if (map->GetRowLength(LngY) < nx) throw "X-ordinate is out of range in TMap::SetPoint";
    return map->GetRowData(LngY);
}

// The boundaries of an interval axis in ascending order, so that cell k
// (counted from the low end) spans [b[k], b[k + 1]).
std::vector<double> AscendingBoundaries(const TAxis* axis, bool x) {
    std::vector<double> bounds(static_cast<size_t>(axis->GetSize()));
    for (long i = 0; i < axis->GetSize(); ++i)
        bounds[static_cast<size_t>(i)] = x ? axis->GetPoint(i)->GetX() : axis->GetPoint(i)->GetY();
    if (bounds.size() > 1 && bounds.front() > bounds.back()) std::reverse(bounds.begin(), bounds.end());
    return bounds;
}

// One ordinate of the two corner points that Intersection hands to Extract,
// for the common stretch [lo, hi) of two axes with ascending boundaries a and
// b. The cells of each axis whose midpoints lie in [lo, hi) are the common
// ones; the low point is taken inside both first common cells and the high
// point inside both last ones, so that each axis selects exactly its common
// cells. When two cells do not overlap (grids of unlike cell sizes), the
// point goes to the lower (or higher) of the two midpoints, which keeps every
// common cell. Both points lie in [lo, hi), inside both axes.
void CommonStretch(const std::vector<double>& a, const std::vector<double>& b, double lo, double hi, double& low,
                   double& high) {
    const char* const disjoint = "Maps do not intersect in TMapTools::Intersection";
    struct TRange {
        size_t first, last;
    };
    auto common = [&](const std::vector<double>& e) {
        size_t first = e.size(), last = 0;
        bool any = false;
        for (size_t k = 0; k + 1 < e.size(); ++k) {
            const double mid = (e[k] + e[k + 1]) * 0.5;
            if (mid >= lo && mid < hi) {
                if (!any) first = k;
                last = k;
                any = true;
            }
        }
        if (!any) throw disjoint;
        return TRange{first, last};
    };
    const TRange ra = common(a);
    const TRange rb = common(b);
    auto mid = [](const std::vector<double>& e, size_t k) { return (e[k] + e[k + 1]) * 0.5; };
    auto pick = [&](size_t ka, size_t kb, bool lowEnd) {
        const double from = std::max(a[ka], b[kb]);
        const double to = std::min(a[ka + 1], b[kb + 1]);
        if (from < to) {
            const double p = (from + to) * 0.5;
            if (p >= from && p < to) return p;
            return from;
        }
        return lowEnd ? std::min(mid(a, ka), mid(b, kb)) : std::max(mid(a, ka), mid(b, kb));
    };
    low = pick(ra.first, rb.first, true);
    high = pick(ra.last, rb.last, false);
}

}  // namespace

TMap* TMapTools::Extract(TMap* map, TPoint* first, TPoint* second) {
    long x1 = map->GetIndex(first->GetX(), 'X');
    long y1 = map->GetIndex(first->GetY(), 'Y');
    long x2 = map->GetIndex(second->GetX(), 'X');
    long y2 = map->GetIndex(second->GetY(), 'Y');
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    std::unique_ptr<TAxis> xAxis(map->GetXAxis()->GetSegment(x1, x2));
    std::unique_ptr<TAxis> yAxis(map->GetYAxis()->GetSegment(y1, y2));
    std::unique_ptr<TMap> result(new TMap(xAxis.get(), yAxis.get()));
    const long nx = x2 - x1 + 1;
    for (long j = 0; j < result->GetYDim(); ++j) {
        const double* in = ReadRow(map, y1 + j, x2 + 1);
        double* out = result->GetRowData(j);
        for (long i = 0; i < nx; ++i) out[i] = in[x1 + i];
    }
    return result.release();
}

void TMapTools::Insert(TMap* destination, TMap* source) {
    if (!HasAxes(destination) || !HasAxes(source)) throw "Map has no axes in TMapTools::Insert";
    const TAxis* dxi = destination->GetXAxisInterval();
    const TAxis* dyi = destination->GetYAxisInterval();
    const TAxis* sxi = source->GetXAxisInterval();
    const TAxis* syi = source->GetYAxisInterval();
    if (sxi->GetPoint(0)->GetX() < dxi->GetPoint(0)->GetX() || syi->GetPoint(0)->GetY() > dyi->GetPoint(0)->GetY())
        throw "Insert map's NW corner is outside of the destination map in TMapTools::Insert";
    if (sxi->GetPoint(source->GetXDim())->GetX() > dxi->GetPoint(destination->GetXDim())->GetX() ||
        syi->GetPoint(source->GetYDim())->GetY() < dyi->GetPoint(destination->GetYDim())->GetY())
        throw "Insert map's SE corner is outside of the destination map in TMapTools::Insert";

    // Every lookup is resolved (and may fail) before the first cell changes.
    const TCellLookup lookup(source, destination);
    lookup.ThrowFirstError();
    const long nx = source->GetXDim();
    const long dx = destination->GetXDim();
    for (long y = 0; y < source->GetYDim(); ++y) {
        const double* in = ReadRow(source, y, nx);
        double* out = WriteRow(destination, lookup.MbrVecRows[static_cast<size_t>(y)], dx);
        for (long x = 0; x < nx; ++x) out[lookup.MbrVecColumns[static_cast<size_t>(x)]] = in[x];
    }
}

void TMapTools::Intersection(TMap* first, TMap* second, TMap*& firstPart, TMap*& secondPart) {
    if (!HasAxes(first) || !HasAxes(second)) throw "Map has no axes in TMapTools::Intersection";
    const std::vector<double> ax = AscendingBoundaries(first->GetXAxisInterval(), true);
    const std::vector<double> ay = AscendingBoundaries(first->GetYAxisInterval(), false);
    const std::vector<double> bx = AscendingBoundaries(second->GetXAxisInterval(), true);
    const std::vector<double> by = AscendingBoundaries(second->GetYAxisInterval(), false);

    // The common extent: from the larger lower-left corner to the smaller
    // upper-right corner.
    const TPoint aLow(ax.front(), ay.front()), aHigh(ax.back(), ay.back());
    const TPoint bLow(bx.front(), by.front()), bHigh(bx.back(), by.back());
    const std::unique_ptr<TPoint> low(TPointTools::Max(&aLow, &bLow));
    const std::unique_ptr<TPoint> high(TPointTools::Min(&aHigh, &bHigh));
    if (!(low->GetX() < high->GetX()) || !(low->GetY() < high->GetY()))
        throw "Maps do not intersect in TMapTools::Intersection";

    double x1, x2, y1, y2;
    CommonStretch(ax, bx, low->GetX(), high->GetX(), x1, x2);
    CommonStretch(ay, by, low->GetY(), high->GetY(), y1, y2);
    TPoint lower(x1, y1), upper(x2, y2);
    std::unique_ptr<TMap> one(Extract(first, &lower, &upper));
    std::unique_ptr<TMap> two(Extract(second, &lower, &upper));
    firstPart = one.release();
    secondPart = two.release();
}

void TMapTools::FindPatchExtent(TMap* map, double value, long& north, long& south, long& west, long& east) {
    const long nx = map->GetXDim();
    const long ny = map->GetYDim();
    long n = ny - 1, s = 0, w = nx - 1, e = 0;
    bool found = false;
    for (long y = 0; y < ny; ++y) {
        const double* row = ReadRow(map, y, nx);
        for (long x = 0; x < nx; ++x)
            if (row[x] == value) {
                found = true;
                w = std::min(w, x);
                e = std::max(e, x);
                n = std::min(n, y);
                s = std::max(s, y);
            }
    }
    if (!found) n = s = w = e = 0;
    north = n;
    south = s;
    west = w;
    east = e;
}

void TMapTools::BufferIndices(TMap* map, long margin, long& north, long& south, long& west, long& east) {
    const long nx = map->GetXDim();
    const long ny = map->GetYDim();
    west = west > margin ? west - margin : 0;
    east = east < nx - margin - 1 ? east + margin : nx - 1;
    north = north > margin ? north - margin : 0;
    south = south < ny - margin - 1 ? south + margin : ny - 1;
}

void TMapTools::FillBlock(TMap* map, double value, long north, long south, long west, long east) {
    if (north > south) throw "Northern edge must be less than southern edge in TMapTools::FillBlock";
    if (west > east) throw "Western edge must be less than eastern edge in TMapTools::FillBlock";
    if (north < 0 || north >= map->GetYDim()) throw "Northern ordinate is out of range in TMapTools::FillBlock";
    if (south < 0 || south >= map->GetYDim()) throw "Southern ordinate is out of range in TMapTools::FillBlock";
    if (west < 0 || west >= map->GetXDim()) throw "Western ordinate is out of range in TMapTools::FillBlock";
    if (east < 0 || east >= map->GetXDim()) throw "Eastern ordinate is out of range in TMapTools::FillBlock";
    for (long y = north; y <= south; ++y) WriteRow(map, y, east + 1);
    for (long y = north; y <= south; ++y) {
        double* row = map->GetRowData(y);
        for (long x = west; x <= east; ++x) row[x] = value;
    }
}
