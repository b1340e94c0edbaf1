// Resampling: a map onto a grid of other cells, by bilinear interpolation
// (and the empty grid it fills) or by subdividing every cell, and the
// bilinear formula itself.

#include "ops/TMapTools.h"

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "ops/TMapToolsInternal.h"

using namespace TMapToolsInternal;

namespace {

// A failure of one sample's lookups, with the position of the failing check
// in the order a sample's checks are made; the earliest one is reported.
struct TFault {
    // Resamples a map onto a grid of a different resolution by bilinear interpolation, or onto a
    // finer grid by repeating each cell. Downscale builds the empty target map with cell-centre
    // axes. The map overload of BilinearInterpolate fills it: it finds the two bracketing source
    // cells once per sample column and once per sample row, then feeds the four corner values to
    // the scalar formula. Lookup failures are kept in TFault records and raised only when a sample
    // needs them, in the order a per-sample check would meet them. Subdivide copies each value
    // into a factor-by-factor block and rebuilds the interval axes.
    int MbrIntStage = INT_MAX;
    const char* MbrPtrMessage = nullptr;
    // Only the first fault recorded is kept and later calls are ignored. While nothing has failed
    // the stage stays INT_MAX, so a record without a fault loses any comparison.
    void Set(int stage, const char* message) {
        if (!MbrPtrMessage) {
            MbrIntStage = stage;
            MbrPtrMessage = message;
        }
    }
};

}  // namespace

double TMapTools::BilinearInterpolate(double q11, double q21, double q12, double q22, double x, double x1, double x2,
                                      double y, double y1, double y2) {
    // w is the area of the bracketing rectangle, and each corner is weighted by the area of the
    // opposite sub-rectangle. Example: corners 0, 10, 0, 10 on [0,2]×[0,2] at (1,1) give w = 4 and
    // 10/4 + 10/4 = 5. Equal x1 and x2, or equal y1 and y2, make w zero.
    const double w = (x2 - x1) * (y2 - y1);
    return q11 / w * (x2 - x) * (y2 - y) + q21 / w * (x - x1) * (y2 - y) + q12 / w * (x2 - x) * (y - y1) +
           q22 / w * (x - x1) * (y - y1);
}

void TMapTools::BilinearInterpolate(TMapPoint* p11, TMapPoint* p21, TMapPoint* p12, TMapPoint* p22,
                                    TMapPoint* target) {
    // The rectangle comes from p11 (x1, y1), p21 (x2) and p12 (y2). p22 contributes only its
    // value, so the four points must form an axis-aligned rectangle.
    target->SetValue(BilinearInterpolate(p11->GetValue(), p21->GetValue(), p12->GetValue(), p22->GetValue(),
                                         target->GetX(), p11->GetX(), p21->GetX(), target->GetY(), p11->GetY(),
                                         p12->GetY()));
}

TMap* TMapTools::Downscale(TMap* map, double resolution) {
    if (!(resolution > 0.0)) throw "New resolution must be > 0.0 in TMapTools::Downscale";
    if (!map->GetXAxisInterval() || !map->GetYAxisInterval()) throw "Map has no axes in TMapTools::Downscale";
    // Cell counts cover the source's extent at the new resolution and are truncated. Example:
    // resolution 10 over 5 columns at new resolution 20 gives trunc(2.5) = 2 columns.
    const double columns = std::trunc(map->GetResolution() * static_cast<double>(map->GetXDim()) / resolution);
    const double rows = std::trunc(map->GetResolution() * static_cast<double>(map->GetYDim()) / resolution);
    // Beyond this a count does not fit a long (and no map that size fits in
    // memory).
    const double most = 9.0e18;
    if (!(columns < most) || !(rows < most)) throw "New resolution gives too many cells in TMapTools::Downscale";
    const long n = columns > 0.0 ? static_cast<long>(columns) : 0;
    const long m = rows > 0.0 ? static_cast<long>(rows) : 0;

    const double x0 = map->GetXAxisInterval()->GetPoint(0)->GetX();
    const double y0 = map->GetYAxisInterval()->GetPoint(0)->GetY();
    // An interval axis has one more boundary than cells, so index GetYDim() is the far edge.
    // Comparing it with the first boundary tells whether Y rises or falls.
    const double yL = map->GetYAxisInterval()->GetPoint(map->GetYDim())->GetY();
    const double h = resolution * 0.5;

    std::unique_ptr<TMap> result(new TMap(resolution, n, m));
    std::unique_ptr<TAxis> xAxis(new TAxis(resolution));
    // Centres start half a cell in from the first boundary, so x0 = 0 at resolution 20 gives
    // centres 10, 30 and so on. The X axis always steps upward.
    double x = x0 + h;
    for (long i = 0; i < n; ++i, x += resolution) xAxis->AddPoint(new TPoint(x, y0));
    std::unique_ptr<TAxis> yAxis(new TAxis(resolution));
    // Y centres step in the source's direction, so the new axis runs the same way as the source's.
    const double step = yL > y0 ? resolution : -resolution;
    double y = y0 + (yL > y0 ? h : -h);
    for (long i = 0; i < m; ++i, y += step) yAxis->AddPoint(new TPoint(x0, y));
    result->SetXAxis(xAxis.get());
    result->SetYAxis(yAxis.get());
    return result.release();
}

TMap* TMapTools::BilinearInterpolate(TMap* map, double resolution) {
    const double r = resolution;
    if (r <= 0.0) throw "New resolution cannot be <= 0.0 in TMapTools::BilinearInterpolate";
    if (!HasAxes(map)) throw "Map has no axes in TMapTools::BilinearInterpolate";
    const double s = map->GetResolution();
    std::unique_ptr<TMap> result(Downscale(map, r));
    // Cells that no sample reaches keep the source's no-data value.
    result->InitValues(map->GetNoDataValue());

    const TAxis* nxi = result->GetXAxisInterval();
    const TAxis* nyi = result->GetYAxisInterval();
    const double x0 = nxi->GetPoint(0)->GetX();
    const double xE = nxi->GetPoint(nxi->GetSize() - 1)->GetX();
    const double y0 = nyi->GetPoint(0)->GetY();
    const double yE = nyi->GetPoint(nyi->GetSize() - 1)->GetY();
    const char* const tooFine = "New resolution is too fine for the map's coordinates in TMapTools::BilinearInterpolate";

    // The sample ordinates. Every column is sampled at the same rows, so
    // each column and each row is looked up once.
    std::vector<double> xs, ys;
    // Columns start one source cell in from the result's first boundary. They continue while a
    // full new cell still fits before the point one source cell in from the far boundary.
    for (double x = x0 + s; x <= xE - s - r;) {
        xs.push_back(x);
        const double next = x + r;
        // If adding r no longer changes x, the loop could not advance, so the resolution is
        // refused instead of looping forever.
        if (next == x) throw tooFine;
        x = next;
    }
    if (!xs.empty()) {
        // A first boundary above the last means Y falls, so rows are taken downward from just
        // inside y0. The do-while takes at least one row even when the range is empty.
        if (y0 > yE) {
            double y = y0 - s - r;
            do {
                ys.push_back(y);
                const double next = y - r;
                // A step that no longer moves y only fails while y is still inside the range;
                // outside it, the loop ends anyway.
                if (next == y && next >= yE + s) throw tooFine;
                y = next;
            } while (y >= yE + s);
        } else {
            double y = y0 + s;
            do {
                ys.push_back(y);
                const double next = y + r;
                if (next == y && next <= yE - s) throw tooFine;
                y = next;
            } while (y <= yE - s);
        }
    }

    // Per sample the checks run: the result's column, its row, their range,
    // the source's column, its row, their range, then the four bracketing
    // indices. Stage numbers keep that order between a column's and a row's
    // faults.
    const TAxis* sxc = map->GetXAxis();
    const TAxis* syc = map->GetYAxis();
    const TAxis* syi = map->GetYAxisInterval();
    const bool sourceRises = syi->GetPoint(syi->GetSize() - 1)->GetY() > syi->GetPoint(0)->GetY();
    // Holds the result of locating one column or row: its result cell, the two source cells around
    // it and their centres, or the first fault met.
    struct TSpot {
        long MbrLngCell = 0;   // cell of the result
        long MbrLngLow = 0;    // bracketing source cells
        long MbrLngHigh = 0;
        double MbrDblLow = 0.0;  // their centres
        double MbrDblHigh = 0.0;
        TFault MbrFault;
    };
    // In the first four checks, stages are even for columns and odd for rows. The bracket checks
    // use 8–9 for columns and 10–11 for rows, so a column fault and a row fault never tie.
    auto locate = [&](double ordinate, bool isX) {
        TSpot spot;
        const int shift = isX ? 0 : 1;
        const long resultDim = isX ? result->GetXDim() : result->GetYDim();
        const long sourceDim = isX ? map->GetXDim() : map->GetYDim();
        const char axis = isX ? 'X' : 'Y';
        try {
            spot.MbrLngCell = result->GetIndex(ordinate, axis);
        } catch (const char* message) {
            spot.MbrFault.Set(0 + shift, message);
            return spot;
        }
        if (spot.MbrLngCell < 0 || spot.MbrLngCell >= resultDim) {
            spot.MbrFault.Set(2 + shift, isX ? "LngX is out of range in TMap::GetPoint (TPoint*)"
                                             : "LngY is out of range in TMap::GetPoint (TPoint*)");
            return spot;
        }
        long index;
        try {
            index = map->GetIndex(ordinate, axis);
        } catch (const char* message) {
            spot.MbrFault.Set(4 + shift, message);
            return spot;
        }
        if (index < 0 || index >= sourceDim) {
            spot.MbrFault.Set(6 + shift, isX ? "LngX is out of range in TMap::GetPoint (TPoint*)"
                                             : "LngY is out of range in TMap::GetPoint (TPoint*)");
            return spot;
        }
        const double centre = isX ? sxc->GetPoint(index)->GetX() : syc->GetPoint(index)->GetY();
        // below means the ordinate lies on the low-index side of its cell's centre. Example: with
        // centres 5, 15, 25 and x = 12, the index is 1 and 15 >= 12, so cells 0 and 1 (centres 5
        // and 15) bracket it.
        bool below;  // the lower bracket is the cell before index
        if (isX || sourceRises) below = centre >= ordinate;
        else below = ordinate > centre;
        spot.MbrLngLow = below ? index - 1 : index;
        spot.MbrLngHigh = below ? index : index + 1;
        const int stage = isX ? 8 : 10;
        if (spot.MbrLngLow < 0 || spot.MbrLngLow >= sourceDim) {
            spot.MbrFault.Set(stage, isX ? "LngGetX1 is out of range in TMapTools::BilinearInterpolate"
                                         : "LngGetY1 is out of range in TMapTools::BilinearInterpolate");
            return spot;
        }
        if (spot.MbrLngHigh < 0 || spot.MbrLngHigh >= sourceDim) {
            spot.MbrFault.Set(stage + 1, isX ? "LngGetX2 is out of range in TMapTools::BilinearInterpolate"
                                             : "LngGetY2 is out of range in TMapTools::BilinearInterpolate");
            return spot;
        }
        spot.MbrDblLow = isX ? sxc->GetPoint(spot.MbrLngLow)->GetX() : syc->GetPoint(spot.MbrLngLow)->GetY();
        spot.MbrDblHigh = isX ? sxc->GetPoint(spot.MbrLngHigh)->GetX() : syc->GetPoint(spot.MbrLngHigh)->GetY();
        return spot;
    };
    // Each column and row is located once. A fault is stored instead of thrown because it only
    // matters when a sample uses it.
    std::vector<TSpot> columns, rows;
    columns.reserve(xs.size());
    rows.reserve(ys.size());
    for (double x : xs) columns.push_back(locate(x, true));
    for (double y : ys) rows.push_back(locate(y, false));

    for (size_t i = 0; i < xs.size(); ++i) {
        const TSpot& c = columns[i];
        for (size_t j = 0; j < ys.size(); ++j) {
            const TSpot& w = rows[j];
            // The first sample that touches a faulty column or row throws the message with the
            // earlier stage. A side without a fault has stage INT_MAX and never wins.
            if (c.MbrFault.MbrPtrMessage || w.MbrFault.MbrPtrMessage)
                throw c.MbrFault.MbrIntStage < w.MbrFault.MbrIntStage ? c.MbrFault.MbrPtrMessage
                                                                      : w.MbrFault.MbrPtrMessage;
            const double value = BilinearInterpolate(
                map->GetPointVal(c.MbrLngLow, w.MbrLngLow), map->GetPointVal(c.MbrLngHigh, w.MbrLngLow),
                map->GetPointVal(c.MbrLngLow, w.MbrLngHigh), map->GetPointVal(c.MbrLngHigh, w.MbrLngHigh), xs[i],
                c.MbrDblLow, c.MbrDblHigh, ys[j], w.MbrDblLow, w.MbrDblHigh);
            result->SetPoint(c.MbrLngCell, w.MbrLngCell, value);
        }
    }
    return result.release();
}

TMap* TMapTools::Subdivide(TMap* map, int factor) {
    // Each source cell becomes factor by factor cells at resolution divided by factor. Example:
    // resolution 10, factor 2 and a 3 by 4 map give resolution 5 and 6 by 8 cells.
    if (factor < 1) throw "Subdivision factor must be >= 1 in TMapTools::Subdivide";
    if (!map->GetXAxisInterval() || !map->GetYAxisInterval()) throw "Map has no axes in TMapTools::Subdivide";
    const long n = factor;
    const double r = map->GetResolution() / static_cast<double>(n);
    const long nx = map->GetXDim();
    const long ny = map->GetYDim();
    std::unique_ptr<TMap> result(new TMap(r, n * nx, n * ny));
    for (long y = 0; y < ny; ++y) {
        // Each source row is read once and copied into factor result rows, with each value
        // repeated factor times along the row.
        const double* in = ReadRow(map, y, nx);
        for (long l = 0; l < n; ++l) {
            double* out = result->GetRowData(y * n + l);
            for (long x = 0; x < nx; ++x)
                for (long k = 0; k < n; ++k) out[x * n + k] = in[x];
        }
    }

    const double x0 = map->GetXAxisInterval()->GetPoint(0)->GetX();
    const double y0 = map->GetYAxisInterval()->GetPoint(0)->GetY();
    const double yL = map->GetYAxisInterval()->GetPoint(ny)->GetY();
    std::unique_ptr<TAxis> xAxis(new TAxis(r));
    double x = x0;
    // Interval axes hold one more boundary than cells, hence the <=. They start at the source's
    // first boundaries, so the outer edges keep their positions.
    for (long i = 0; i <= n * nx; ++i, x += r) xAxis->AddPoint(new TPoint(x, y0));
    std::unique_ptr<TAxis> yAxis(new TAxis(r));
    const double step = yL > y0 ? r : -r;
    double y = y0;
    for (long i = 0; i <= n * ny; ++i, y += step) yAxis->AddPoint(new TPoint(x0, y));
    result->SetXAxisInterval(xAxis.get());
    result->SetYAxisInterval(yAxis.get());
    return result.release();
}
