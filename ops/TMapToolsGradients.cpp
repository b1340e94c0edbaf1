// Trend gradients: the least-squares slope of each cell's values over every
// window of a map series.

#include "ops/TMapTools.h"

#include <memory>
#include <utility>

#include "ops/TMapToolsInternal.h"

using namespace TMapToolsInternal;

namespace {

// The least-squares slope of ys against xs over their first k elements,
// added up as TVectorTools::Gradient adds them (in order, from 0).
double Slope(const double* xs, const double* ys, size_t k) {
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    // The four sums are taken in separate passes, each in element order.
    for (size_t i = 0; i < k; ++i) sx += xs[i];
    for (size_t i = 0; i < k; ++i) sy += ys[i];
    for (size_t i = 0; i < k; ++i) sxx += xs[i] * xs[i];
    for (size_t i = 0; i < k; ++i) sxy += xs[i] * ys[i];
    const double n = static_cast<double>(k);
    // For xs 0, 1, 2 and ys 1, 3, 5: n = 3, sx = 3, sy = 9, sxx = 5, sxy = 13, so the slope is (39
    // - 27) / (15 - 9) = 2. When k is 0 or 1 the result is 0/0, which is NaN.
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

}  // namespace

std::vector<TMap*> TMapTools::ValueGradients(std::vector<TMap*> series, int window) {
    // The count is signed, so comparing it with the int window does not wrap.
    const long long n = static_cast<long long>(series.size());
    if (window >= n) throw "Window size must be < number of maps in TMapTools::ValueGradients";
    if (window < 1) throw "Window size must be at least 1 in TMapTools::ValueGradients";
    // Every map is checked before any result is built.
    for (size_t i = 1; i < series.size(); ++i)
        if (series[i]->GetXDim() != series[0]->GetXDim() || series[i]->GetYDim() != series[0]->GetYDim())
            throw "Map dimensions do not match in TMapTools::ValueGradients";

    const size_t span = static_cast<size_t>(window) + 1;
    std::vector<double> xs(span), ys(span), keptX(span), keptY(span);
    std::vector<std::unique_ptr<TMap>> results;
    // This loop gives n - window windows; for example, 5 maps with window 2 give windows starting
    // at 0, 1 and 2.
    for (long long i = 0; i + window < n; ++i) {
        // The positions are absolute series indices; the offset i does not change the slope.
        for (size_t l = 0; l < span; ++l) xs[l] = static_cast<double>(i) + static_cast<double>(l);
        std::unique_ptr<TMap> result(NewMapOnGrid(series[0]));
        TMap* const* maps = series.data() + i;
        for (long x = 0; x < result->GetXDim(); ++x)
            for (long y = 0; y < result->GetYDim(); ++y) {
                // Only the raw value of the window's first map decides the skip, and a skipped
                // cell keeps the -9999 from NewMapOnGrid.
                if (maps[0]->GetPointVal(x, y) == 0.0) continue;
                size_t k = 0;
                for (size_t l = 0; l < span; ++l) {
                    double v = maps[l]->GetPointVal(x, y);
                    // The neighbour value replaces the zero before the no-data test, so a
                    // neighbour that equals the no-data value is dropped as well.
                    if (v == 0.0) v = FindNonzeroNeighbourVal(maps[l], x, y);
                    if (v == maps[l]->GetNoDataValue()) continue;
                    keptX[k] = xs[l];
                    keptY[k] = v;
                    ++k;
                }
                result->SetPoint(x, y, Slope(keptX.data(), keptY.data(), k));
            }
        // The window's map stays owned by a unique_ptr, so a throw in a later window frees every
        // map made so far.
        results.push_back(std::move(result));
    }
    return ReleaseMaps(results);
}
