#include "ops/TWindowStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "util/TargetClones.h"

namespace {

const double kInfinity = std::numeric_limits<double>::infinity();
// The window length from which medians slide rather than sort each window.
const size_t kSlidingMedianFrom = 16;

using TPairs = std::vector<std::pair<unsigned, unsigned>>;

// Batcher's odd-even merge sort for n values: the compare-exchange steps
// (i, j), i < j, that leave any n values sorted.
void BuildSortingNetwork(size_t n, TPairs& pairs) {
    pairs.clear();
    for (size_t p = 1; p < n; p += p)
        for (size_t k = p; k > 0; k /= 2)
            for (size_t j = k % p; j + k < n; j += k + k)
                for (size_t i = 0; i < k && i + j + k < n; ++i)
                    if ((i + j) / (p + p) == (i + j + k) / (p + p))
                        pairs.emplace_back(static_cast<unsigned>(i + j), static_cast<unsigned>(i + j + k));
}

const TPairs& SortingNetwork(size_t n) {
    thread_local size_t built = 0;
    thread_local TPairs pairs;
    if (built != n) {
        BuildSortingNetwork(n, pairs);
        built = n;
    }
    return pairs;
}

// Where the percentile of k sorted values lies, for every k from 1 to a
// window's length: the place lo of the lower of the two values it lies
// between, and the fraction t of the way to the upper one (0: it is the
// lower one).
struct TPicks {
    std::vector<long> lows;
    std::vector<double> fractions;
};

const TPicks& Picks(size_t count, double percentile) {
    thread_local size_t builtCount = 0;
    thread_local double builtPercentile = 0.0;
    thread_local TPicks picks;
    if (builtCount != count || !(builtPercentile == percentile)) {
        picks.lows.assign(count + 1, 0);
        picks.fractions.assign(count + 1, 0.0);
        for (size_t k = 1; k <= count; ++k) {
            // P <= 100 keeps h within k - 1: rounding keeps the order, so
            // (k - 1) * P / 100 <= (k - 1) * 100 / 100.
            const double h = static_cast<double>(k - 1) * percentile / 100.0;
            const double lo = std::floor(h);
            picks.lows[k] = static_cast<long>(lo);
            picks.fractions[k] = h - lo;
        }
        builtCount = count;
        builtPercentile = percentile;
    }
    return picks;
}

// The value a fraction t (0 < t < 1) of the way from a to b, a <= b. At the
// middle, the mean of the two as the median takes it, (a + b) / 2, or the
// halves added where a + b overflows; elsewhere numpy's interpolation from
// the nearer end, which gives a or b exactly near them; where b - a
// overflows or an end is infinite, the weighted ends, which stay finite or
// take the infinite end's sign; there, equal values give themselves.
inline double Interpolate(double a, double b, double t) {
    if (t == 0.5) {
        const double mean = (a + b) / 2.0;
        const bool overflow = std::fabs(mean) > std::numeric_limits<double>::max() &&
                              std::fabs(a) <= std::numeric_limits<double>::max() &&
                              std::fabs(b) <= std::numeric_limits<double>::max();
        return overflow ? a / 2.0 + b / 2.0 : mean;
    }
    if (a == b) return a;
    const double d = b - a;
    if (!(std::fabs(d) <= std::numeric_limits<double>::max())) return a * (1.0 - t) + b * t;
    return t < 0.5 ? a + d * t : b - d * (1.0 - t);
}

// Whether v is data in a map whose no-data value is nd (nan: nd is NaN).
inline bool IsData(double v, double nd, bool nan) { return (v != nd) & ((v == v) | !nan); }

// What a row's cells are marked with: the cells without data get fill, and
// whether a data cell has a value from low to high is told.
struct TMark {
    double fill;
    double low;
    double high;
};

// The sums and their kin (mean, sum, count, variance, standard deviation,
// weighted mean and sum) of a group of consecutive windows share their
// loads: each map's values are loaded once, and added into the running sum
// of every window of the group that takes the map, held in registers. Each
// window still adds its own maps in series order, from its first map, so its
// sums are the bits of a window computed alone. The counts of data are whole
// numbers, so they are counted once over the group's maps and taken as
// differences, exactly.
// Min, Max and Range share the loads likewise: each window keeps the earliest
// of equal values, as a window alone does, and NaN data is counted apart.
enum class TSumKind { Mean, Sum, Count, Variance, StdDev, WeightedMean, WeightedSum, Min, Max, Range };

// Four doubles, the unit the group kernels work in (GCC and Clang vectors:
// one AVX register where the processor has them, two SSE2 ones elsewhere).
typedef double TVec __attribute__((vector_size(32)));
using TMask = decltype(TVec{} < TVec{});

// Everything that takes or gives such vectors is inlined, even without
// optimisation: a call would pass them differently in the AVX2 build and in
// the baseline one.
#if defined(__GNUC__) || defined(__clang__)
#define KORVEL_INLINE inline __attribute__((always_inline))
#define KORVEL_INLINE_LAMBDA __attribute__((always_inline))
#else
#define KORVEL_INLINE inline
#define KORVEL_INLINE_LAMBDA
#endif

// The cells a group kernel step works on: TWide four at once, TNarrow one
// (the last cells of a row), with the same IEEE operations.
struct TWide {
    using V = TVec;
    static const long kCells = 4;
    static KORVEL_INLINE V Load(const double* p) {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static KORVEL_INLINE void Store(double* p, V v) { std::memcpy(p, &v, sizeof v); }
    static KORVEL_INLINE V Splat(double d) { return V{d, d, d, d}; }
    template <class M>
    static KORVEL_INLINE V Select(M m, V a, V b) {
        return m ? a : b;
    }
    template <class M>
    static KORVEL_INLINE bool Any(M m) {
        return (m[0] | m[1] | m[2] | m[3]) != 0;
    }
    static KORVEL_INLINE V Sqrt(V v) {
        for (int i = 0; i < 4; ++i) v[i] = std::sqrt(v[i]);
        return v;
    }
};

struct TNarrow {
    using V = double;
    static KORVEL_INLINE V Load(const double* p) { return *p; }
    static KORVEL_INLINE void Store(double* p, V v) { *p = v; }
    static KORVEL_INLINE V Splat(double d) { return d; }
    static KORVEL_INLINE V Select(bool m, V a, V b) { return m ? a : b; }
    static KORVEL_INLINE bool Any(bool m) { return m; }
    static KORVEL_INLINE V Sqrt(V v) { return std::sqrt(v); }
};

// A group of R windows of count maps each (count >= R): window j takes maps
// j .. j + count - 1 of rows, and its row goes to out[j]; map m's no-data
// value is nodata[m], and four times from wideNoData + 4 * m. weights: for
// the weighted kinds, window position k's weight at weights[k] and four
// times from wide + 4 * k.
struct TGroup {
    const double* const* rows;
    const double* nodata;
    const double* wideNoData;
    size_t count;
    long nx;
    double* const* out;
    double minValid;
    TMark mark;
    const double* weights;
    const double* wide;
    bool* watched;  // per window: set where a data cell lies within the mark's range
};

template <class L>
KORVEL_INLINE typename L::V NoData(const TGroup& g, size_t m);
template <>
KORVEL_INLINE TVec NoData<TWide>(const TGroup& g, size_t m) {
    return TWide::Load(g.wideNoData + 4 * m);
}
template <>
KORVEL_INLINE double NoData<TNarrow>(const TGroup& g, size_t m) {
    return g.nodata[m];
}

template <class L>
KORVEL_INLINE typename L::V Weight(const TGroup& g, size_t k);
template <>
KORVEL_INLINE TVec Weight<TWide>(const TGroup& g, size_t k) {
    return TWide::Load(g.wide + 4 * k);
}
template <>
KORVEL_INLINE double Weight<TNarrow>(const TGroup& g, size_t k) {
    return g.weights[k];
}

// Cells x .. x + L::kCells - 1 of the group's windows. NanNoData: some map's
// no-data value is NaN (its cells without data are the NaN ones). nearest[j]
// keeps the least of window j's data values from the mark's low up.
template <class L, TSumKind K, int R, bool NanNoData>
KORVEL_INLINE void SumCells(const TGroup& g, long x, typename L::V* nearest) {
    using V = typename L::V;
    const V negativeZero = L::Splat(-0.0);
    const V zero = L::Splat(0.0);
    const V one = L::Splat(1.0);
    const bool weighted = K == TSumKind::WeightedMean || K == TSumKind::WeightedSum;
    const bool spread = K == TSumKind::Variance || K == TSumKind::StdDev;
    const bool extremes = K == TSumKind::Min || K == TSumKind::Max || K == TSumKind::Range;
    const V infinity = L::Splat(kInfinity);
    const size_t count = g.count;
    V sums[R], weightSums[R], before[R], after[R];
    V lows[R], highs[R], nansBefore[R], nansAfter[R];
    for (int j = 0; j < R; ++j) {
        sums[j] = negativeZero;
        weightSums[j] = negativeZero;
        lows[j] = infinity;
        highs[j] = -infinity;
    }
    V counted = zero;  // data among the maps so far
    V nans = zero;     // NaN data among them (extremes)
    using TData = decltype(L::Splat(0.0) != L::Splat(0.0));
    // Map m's values and which of them are data.
    auto load = [&](size_t m, V& v) KORVEL_INLINE_LAMBDA -> TData {
        v = L::Load(g.rows[m] + x);
        const V nd = NoData<L>(g, m);
        if (NanNoData) return (v != nd) & ((v == v) | (nd == nd));
        return v != nd;
    };
    // The keys of the extremes: data other than NaN, else the end of the
    // order that changes nothing.
    V lowKey = infinity, highKey = -infinity;
    // Counts map m in, whose values are v.
    auto enter = [&](V v, TData data) KORVEL_INLINE_LAMBDA {
        counted += L::Select(data, one, zero);
        if (extremes) {
            const TData real = data & (v == v);
            nans += L::Select(data & (v != v), one, zero);
            lowKey = L::Select(real, v, infinity);
            highKey = L::Select(real, v, -infinity);
        }
    };
    // Adds map m, which window j takes as its map m - j.
    auto add = [&](size_t m, int j, V v, TData data) KORVEL_INLINE_LAMBDA {
        if (extremes) {
            // As std::min and std::max: the earlier of equal values stays.
            if (K != TSumKind::Max) lows[j] = lowKey < lows[j] ? lowKey : lows[j];
            if (K != TSumKind::Min) highs[j] = highs[j] < highKey ? highKey : highs[j];
        } else if (weighted) {
            const V w = Weight<L>(g, m - static_cast<size_t>(j));
            const V product = w * v;
            sums[j] += L::Select(data, product, negativeZero);
            weightSums[j] += L::Select(data, w, zero);
        } else if (K != TSumKind::Count) {
            sums[j] += L::Select(data, v, negativeZero);
        }
    };
    // Maps 0 .. R - 2: windows 0 .. m take map m.
#pragma GCC unroll 8
    for (int m = 0; m < R - 1; ++m) {
        V v;
        const auto data = load(static_cast<size_t>(m), v);
        before[m] = counted;
        nansBefore[m] = nans;
        enter(v, data);
#pragma GCC unroll 8
        for (int j = 0; j <= m; ++j) add(static_cast<size_t>(m), j, v, data);
    }
    // Maps R - 1 .. count - 1: every window of the group takes them.
    before[R - 1] = counted;
    nansBefore[R - 1] = nans;
    for (size_t m = R - 1; m < count; ++m) {
        V v;
        const auto data = load(m, v);
        enter(v, data);
#pragma GCC unroll 8
        for (int j = 0; j < R; ++j) add(m, j, v, data);
    }
    after[0] = counted;
    nansAfter[0] = nans;
    // Maps count .. count + R - 2: windows t + 1 .. R - 1 take map count + t.
#pragma GCC unroll 8
    for (int t = 0; t < R - 1; ++t) {
        V v;
        const size_t m = count + static_cast<size_t>(t);
        const auto data = load(m, v);
        enter(v, data);
#pragma GCC unroll 8
        for (int j = t + 1; j < R; ++j) add(m, j, v, data);
        after[t + 1] = counted;
        nansAfter[t + 1] = nans;
    }
    V squares[R];
    if (spread) {
        // The second pass: the squared differences from each window's mean,
        // added in series order over the same maps.
        V means[R];
        for (int j = 0; j < R; ++j) {
            means[j] = sums[j] / (after[j] - before[j]);
            squares[j] = zero;
        }
        auto addSquare = [&](int j, V v, TData data) KORVEL_INLINE_LAMBDA {
            const V d = v - means[j];
            squares[j] += L::Select(data, d * d, zero);
        };
#pragma GCC unroll 8
        for (int m = 0; m < R - 1; ++m) {
            V v;
            const auto data = load(static_cast<size_t>(m), v);
#pragma GCC unroll 8
            for (int j = 0; j <= m; ++j) addSquare(j, v, data);
        }
        for (size_t m = R - 1; m < count; ++m) {
            V v;
            const auto data = load(m, v);
#pragma GCC unroll 8
            for (int j = 0; j < R; ++j) addSquare(j, v, data);
        }
#pragma GCC unroll 8
        for (int t = 0; t < R - 1; ++t) {
            V v;
            const auto data = load(count + static_cast<size_t>(t), v);
#pragma GCC unroll 8
            for (int j = t + 1; j < R; ++j) addSquare(j, v, data);
        }
    }
    const V minValid = L::Splat(g.minValid);
    const V fill = L::Splat(g.mark.fill);
    const V low = L::Splat(g.mark.low);
    const V nan = L::Splat(std::numeric_limits<double>::quiet_NaN());
#pragma GCC unroll 8
    for (int j = 0; j < R; ++j) {
        const V valid = after[j] - before[j];
        auto ok = valid >= minValid;
        V value;
        switch (K) {
        case TSumKind::Mean: value = sums[j] / valid; break;
        case TSumKind::Sum:
        case TSumKind::WeightedSum: value = sums[j]; break;
        case TSumKind::Count: value = valid; break;
        case TSumKind::Variance: value = squares[j] / valid; break;
        case TSumKind::StdDev: value = L::Sqrt(squares[j] / valid); break;
        case TSumKind::WeightedMean:
            value = sums[j] / weightSums[j];
            ok = ok & (weightSums[j] != zero);
            break;
        case TSumKind::Min: value = L::Select(nansAfter[j] - nansBefore[j] > zero, nan, lows[j]); break;
        case TSumKind::Max: value = L::Select(nansAfter[j] - nansBefore[j] > zero, nan, highs[j]); break;
        case TSumKind::Range:
            value = L::Select(nansAfter[j] - nansBefore[j] > zero, nan, highs[j] - lows[j]);
            break;
        }
        L::Store(g.out[j] + x, L::Select(ok, value, fill));
        const V above = L::Select(ok & (value >= low), value, infinity);
        nearest[j] = above < nearest[j] ? above : nearest[j];
    }
}

// Every cell of a row of the group's R windows.
template <TSumKind K, int R, bool NanNoData>
KORVEL_INLINE void SumGroup(const TGroup& g) {
    TVec wideNearest[R];
    double narrowNearest[R];
    for (int j = 0; j < R; ++j) {
        wideNearest[j] = TWide::Splat(kInfinity);
        narrowNearest[j] = kInfinity;
    }
    long x = 0;
    for (; x + TWide::kCells <= g.nx; x += TWide::kCells) SumCells<TWide, K, R, NanNoData>(g, x, wideNearest);
    for (; x < g.nx; ++x) SumCells<TNarrow, K, R, NanNoData>(g, x, narrowNearest);
    const TVec high = TWide::Splat(g.mark.high);
    for (int j = 0; j < R; ++j)
        g.watched[j] = g.watched[j] || TWide::Any(wideNearest[j] <= high) || narrowNearest[j] <= g.mark.high;
}

template <TSumKind K, bool NanNoData>
KORVEL_INLINE void SumGroupOf(int windows, const TGroup& g) {
    switch (windows) {
    case 1: SumGroup<K, 1, NanNoData>(g); break;
    case 2: SumGroup<K, 2, NanNoData>(g); break;
    case 3: SumGroup<K, 3, NanNoData>(g); break;
    default: SumGroup<K, 4, NanNoData>(g); break;
    }
}

// The most windows a group holds in registers.
const size_t kGroup = 4;

template <TSumKind K>
KORVEL_INLINE void SumGroupsOf(int windows, bool nanNoData, const TGroup& g) {
    if (nanNoData) SumGroupOf<K, true>(windows, g);
    else SumGroupOf<K, false>(windows, g);
}

// One function per kind, each built for AVX2 and for the baseline.
KORVEL_TARGET_CLONES void SumMeans(int r, bool n, const TGroup& g) { SumGroupsOf<TSumKind::Mean>(r, n, g); }
KORVEL_TARGET_CLONES void SumSums(int r, bool n, const TGroup& g) { SumGroupsOf<TSumKind::Sum>(r, n, g); }
KORVEL_TARGET_CLONES void SumCounts(int r, bool n, const TGroup& g) { SumGroupsOf<TSumKind::Count>(r, n, g); }
KORVEL_TARGET_CLONES void SumVariances(int r, bool n, const TGroup& g) { SumGroupsOf<TSumKind::Variance>(r, n, g); }
KORVEL_TARGET_CLONES void SumStdDevs(int r, bool n, const TGroup& g) { SumGroupsOf<TSumKind::StdDev>(r, n, g); }
KORVEL_TARGET_CLONES void SumWeightedMeans(int r, bool n, const TGroup& g) {
    SumGroupsOf<TSumKind::WeightedMean>(r, n, g);
}
KORVEL_TARGET_CLONES void SumWeightedSums(int r, bool n, const TGroup& g) {
    SumGroupsOf<TSumKind::WeightedSum>(r, n, g);
}
KORVEL_TARGET_CLONES void SumMins(int r, bool n, const TGroup& g) { SumGroupsOf<TSumKind::Min>(r, n, g); }
KORVEL_TARGET_CLONES void SumMaxes(int r, bool n, const TGroup& g) { SumGroupsOf<TSumKind::Max>(r, n, g); }
KORVEL_TARGET_CLONES void SumRanges(int r, bool n, const TGroup& g) { SumGroupsOf<TSumKind::Range>(r, n, g); }

// Up to this many maps, Min, Max and Range load each map once for a group of
// windows rather than slide: sliding costs about the same for any window,
// this about one comparison a map and window more.
const size_t kGroupExtremesUpTo = 16;

bool IsExtreme(TStatistic stat) {
    return stat == TStatistic::Min || stat == TStatistic::Max || stat == TStatistic::Range;
}

// Up to this many maps the group kernel computes a window; longer ones, whose
// rows the loads of four cells at a time would take from farther than the
// first-level cache, go map after map over blocks of columns (LongRows).
const size_t kGroupUpTo = 192;

// Whether the group kernel computes stat over windows of count maps, several
// at once.
bool IsSum(TStatistic stat, size_t count) {
    return ((stat == TStatistic::Mean || stat == TStatistic::Sum || stat == TStatistic::Count ||
             stat == TStatistic::Variance || stat == TStatistic::StdDev) &&
            count <= kGroupUpTo) ||
           (IsExtreme(stat) && count <= kGroupExtremesUpTo);
}

// Rows of `windows` consecutive windows of count maps (rows: their
// windows + count - 1 maps' rows) for the statistics above, in groups of up
// to kGroup windows (no more than count: a shorter window's groups hold as
// many windows as it has maps). scratch: room for count four-lane weights
// and windows + count - 1 four-lane no-data values.
void SumRows(const double* const* rows, const double* nodata, size_t windows, size_t count, long nx,
             TStatistic stat, double minValid, double* const* out, const TMark& mark, const double* weights,
             double* scratch, bool* watched) {
    if (weights != nullptr)
        for (size_t k = 0; k < count; ++k) std::fill(scratch + 4 * k, scratch + 4 * k + 4, weights[k]);
    const double* wide = scratch;
    const size_t span = windows + count - 1;
    double* const wideNoData = scratch + 4 * count;
    for (size_t m = 0; m < span; ++m) std::fill(wideNoData + 4 * m, wideNoData + 4 * m + 4, nodata[m]);
    bool nan = false;
    for (size_t m = 0; m < span; ++m) nan = nan || nodata[m] != nodata[m];
    const size_t most = std::min(kGroup, count);
    for (size_t j = 0; j < windows; j += most) {
        const int r = static_cast<int>(std::min(most, windows - j));
        const TGroup g = {rows + j,  nodata + j, wideNoData + 4 * j, count, nx, out + j, minValid, mark, weights, wide,
                          watched + j};
        switch (stat) {
        case TStatistic::Mean: (weights ? SumWeightedMeans : SumMeans)(r, nan, g); break;
        case TStatistic::Sum: (weights ? SumWeightedSums : SumSums)(r, nan, g); break;
        case TStatistic::Count: SumCounts(r, nan, g); break;
        case TStatistic::Variance: SumVariances(r, nan, g); break;
        case TStatistic::StdDev: SumStdDevs(r, nan, g); break;
        case TStatistic::Min: SumMins(r, nan, g); break;
        case TStatistic::Max: SumMaxes(r, nan, g); break;
        default: SumRanges(r, nan, g); break;
        }
    }
}

// Whether a cell of result[0 .. n - 1] with data (valid >= minValid) has a
// value from low to high: a pass of its own, so that the loops that make the
// values stay free of it. Inlined into the kernels that call it, with their
// instructions.
KORVEL_INLINE bool AnyWithin(const double* result, const double* valid, double minValid, long n, double low,
                             double high) {
    if (!(low <= high)) return false;
    const TVec wideMinValid = TWide::Splat(minValid), wideLow = TWide::Splat(low);
    const TVec infinity = TWide::Splat(kInfinity);
    TVec nearest = infinity;
    long x = 0;
    for (; x + TWide::kCells <= n; x += TWide::kCells) {
        const TVec v = TWide::Load(result + x);
        const TVec above = TWide::Select((TWide::Load(valid + x) >= wideMinValid) & (v >= wideLow), v, infinity);
        nearest = above < nearest ? above : nearest;
    }
    bool near = TWide::Any(nearest <= TWide::Splat(high));
    for (; x < n; ++x) near = near || (valid[x] >= minValid && result[x] >= low && result[x] <= high);
    return near;
}

// The statistics of the group kernel for one window of many maps, whose
// rows would not stay in the first-level cache together: over blocks of
// columns, each small enough for its running values to stay there, map after
// map. The loops hold no branches on the cells, so that they vectorise.
// rows[m] are the window's rows, nodata[m] their maps' no-data values;
// scratch holds 4 blocks.
KORVEL_TARGET_CLONES
void LongRows(const double* const* rows, const double* nodata, size_t count, long nx, TStatistic stat, double minValid,
              double* out, double* scratch, long block, const double* weights, const TMark& mark, bool& watched) {
    const double kNoData = mark.fill;
    double* __restrict first = scratch;
    double* __restrict second = scratch + block;
    double* __restrict valid = scratch + 2 * block;
    double* __restrict nans = scratch + 3 * block;
    for (long x0 = 0; x0 < nx; x0 += block) {
        const long n = nx - x0 < block ? nx - x0 : block;
        double* __restrict result = out + x0;
        for (long x = 0; x < n; ++x) valid[x] = 0.0;
        switch (stat) {
        case TStatistic::Mean:
        case TStatistic::Sum:
        case TStatistic::Count:
        case TStatistic::Variance:
        case TStatistic::StdDev: {
            if (weights != nullptr) {
                // The products and the weights of the maps holding data,
                // each added in series order (the source is built without
                // fused multiply-adds, so each product is rounded first).
                for (long x = 0; x < n; ++x) {
                    first[x] = -0.0;
                    second[x] = -0.0;
                }
                for (size_t m = 0; m < count; ++m) {
                    const double* __restrict row = rows[m] + x0;
                    const double nd = nodata[m];
                    const bool nan = nd != nd;
                    const double w = weights[m];
                    for (long x = 0; x < n; ++x) {
                        const bool data = IsData(row[x], nd, nan);
                        const double product = w * row[x];
                        first[x] += data ? product : -0.0;
                        second[x] += data ? w : -0.0;
                        valid[x] += data ? 1.0 : 0.0;
                    }
                }
                if (stat == TStatistic::Sum) {
                    for (long x = 0; x < n; ++x) result[x] = valid[x] >= minValid ? first[x] : kNoData;
                } else {
                    for (long x = 0; x < n; ++x) {
                        result[x] = valid[x] >= minValid && second[x] != 0.0 ? first[x] / second[x] : kNoData;
                        valid[x] = second[x] != 0.0 ? valid[x] : 0.0;  // no data, for the marking below
                    }
                }
                break;
            }
            // -0.0 is the identity of addition: the sum of a cell is its
            // first data value, then each later one added in order.
            for (long x = 0; x < n; ++x) first[x] = -0.0;
            for (size_t m = 0; m < count; ++m) {
                const double* __restrict row = rows[m] + x0;
                const double nd = nodata[m];
                const bool nan = nd != nd;
                for (long x = 0; x < n; ++x) {
                    const bool data = IsData(row[x], nd, nan);
                    first[x] += data ? row[x] : -0.0;
                    valid[x] += data ? 1.0 : 0.0;
                }
            }
            if (stat == TStatistic::Mean) {
                for (long x = 0; x < n; ++x) result[x] = valid[x] >= minValid ? first[x] / valid[x] : kNoData;
            } else if (stat == TStatistic::Sum) {
                for (long x = 0; x < n; ++x) result[x] = valid[x] >= minValid ? first[x] : kNoData;
            } else if (stat == TStatistic::Count) {
                for (long x = 0; x < n; ++x) result[x] = valid[x] >= minValid ? valid[x] : kNoData;
            } else {
                for (long x = 0; x < n; ++x) {
                    first[x] = first[x] / valid[x];
                    second[x] = 0.0;
                }
                for (size_t m = 0; m < count; ++m) {
                    const double* __restrict row = rows[m] + x0;
                    const double nd = nodata[m];
                    const bool nan = nd != nd;
                    for (long x = 0; x < n; ++x) {
                        const double d = row[x] - first[x];
                        second[x] += IsData(row[x], nd, nan) ? d * d : 0.0;
                    }
                }
                if (stat == TStatistic::Variance) {
                    for (long x = 0; x < n; ++x) result[x] = valid[x] >= minValid ? second[x] / valid[x] : kNoData;
                } else {
                    for (long x = 0; x < n; ++x)
                        result[x] = valid[x] >= minValid ? std::sqrt(second[x] / valid[x]) : kNoData;
                }
            }
            break;
        }
        case TStatistic::Min:
        case TStatistic::Max:
        case TStatistic::Range: {
            // No data enters as the end of the order that changes nothing;
            // NaN data is counted apart and makes the result NaN.
            for (long x = 0; x < n; ++x) {
                first[x] = kInfinity;
                second[x] = -kInfinity;
                nans[x] = 0.0;
            }
            for (size_t m = 0; m < count; ++m) {
                const double* __restrict row = rows[m] + x0;
                const double nd = nodata[m];
                const bool nan = nd != nd;
                for (long x = 0; x < n; ++x) {
                    const double v = row[x];
                    const bool data = IsData(v, nd, nan);
                    const double low = data ? v : kInfinity;
                    const double high = data ? v : -kInfinity;
                    const double least = first[x];
                    const double most = second[x];
                    // std::min and std::max keep the earlier of equal values
                    // and compile to plain vector min and max.
                    first[x] = std::min(least, low);
                    second[x] = std::max(most, high);
                    valid[x] += data ? 1.0 : 0.0;
                    nans[x] += (data & (v != v)) ? 1.0 : 0.0;
                }
            }
            for (long x = 0; x < n; ++x) {
                const double v = nans[x] > 0.0 ? std::numeric_limits<double>::quiet_NaN()
                                 : stat == TStatistic::Min ? first[x]
                                 : stat == TStatistic::Max ? second[x]
                                                           : second[x] - first[x];
                result[x] = valid[x] >= minValid ? v : kNoData;
            }
            break;
        }
        default:
            break;
        }
        watched = watched || AnyWithin(result, valid, minValid, n, mark.low, mark.high);
    }
}

// The median or percentile of a window (picks: which values it takes), over
// blocks of columns, each small enough for every map's values to stay in
// cache. The loops that sort hold no branches on the cells, so that they
// vectorise. rows[m] are the window's rows, nodata[m] their maps' no-data
// values; scratch holds (4 + count) blocks.
KORVEL_TARGET_CLONES
void OrderRows(const double* const* rows, const double* nodata, size_t count, long nx, double minValid, double* out,
               double* scratch, long block, const TPairs& network, const TPicks& picks, const TMark& mark,
               bool& watched) {
    double* __restrict valid = scratch + 2 * block;
    double* __restrict nans = scratch + 3 * block;
    double* const sorted = scratch + 4 * block;
    bool near = false;
    for (long x0 = 0; x0 < nx; x0 += block) {
        const long n = nx - x0 < block ? nx - x0 : block;
        double* __restrict result = out + x0;
        // Each map's row goes into the block, no data as +inf, which the
        // sorting network moves after every data value. NaN data is counted
        // apart (it has no place in the order).
        for (long x = 0; x < n; ++x) {
            valid[x] = 0.0;
            nans[x] = 0.0;
        }
        for (size_t m = 0; m < count; ++m) {
            const double* __restrict row = rows[m] + x0;
            double* __restrict slot = sorted + static_cast<long>(m) * block;
            const double nd = nodata[m];
            const bool nan = nd != nd;
            for (long x = 0; x < n; ++x) {
                const double v = row[x];
                const bool data = IsData(v, nd, nan);
                slot[x] = (data & (v == v)) ? v : kInfinity;
                valid[x] += data ? 1.0 : 0.0;
                nans[x] += (data & (v != v)) ? 1.0 : 0.0;
            }
        }
        for (const std::pair<unsigned, unsigned>& pair : network) {
            double* __restrict low = sorted + static_cast<long>(pair.first) * block;
            double* __restrict high = sorted + static_cast<long>(pair.second) * block;
            for (long x = 0; x < n; ++x) {
                const double a = low[x];
                const double b = high[x];
                low[x] = std::min(a, b);
                high[x] = std::max(a, b);
            }
        }
        for (long x = 0; x < n; ++x) {
            if (!(valid[x] >= minValid)) {
                result[x] = mark.fill;
            } else if (nans[x] > 0.0) {
                result[x] = std::numeric_limits<double>::quiet_NaN();
            } else {
                const size_t k = static_cast<size_t>(valid[x]);
                const long lo = picks.lows[k];
                const double t = picks.fractions[k];
                const double lower = sorted[lo * block + x];
                result[x] = t == 0.0 ? lower : Interpolate(lower, sorted[(lo + 1) * block + x], t);
            }
        }
        near = near || AnyWithin(result, valid, minValid, n, mark.low, mark.high);
    }
    watched = watched || near;
}

// The key of a cell in the order of Min and Median: its value where it is
// data other than NaN, else `none` (+inf or -inf), which the order puts after
// (or before) every value that matters.
inline double Key(double v, double nd, bool nan, double none) { return (IsData(v, nd, nan) & (v == v)) ? v : none; }

// Adds weight (1 to count a map in, -1 to take it out) to the counts of the
// cells of its row that hold data, NaN data, and, unless zeros is null,
// zeros and the signs of zeros (1 for 0, -1 for -0). The counts are whole
// numbers, so exact in any order.
KORVEL_TARGET_CLONES
void CountRow(const double* __restrict row, double nd, long n, double weight, double* __restrict valid,
              double* __restrict nans, double* __restrict zeros, double* __restrict zeroSigns) {
    const bool nan = nd != nd;
    for (long x = 0; x < n; ++x) {
        const double v = row[x];
        const bool data = IsData(v, nd, nan);
        valid[x] += data ? weight : 0.0;
        nans[x] += (data & (v != v)) ? weight : 0.0;
    }
    if (zeros == nullptr) return;
    for (long x = 0; x < n; ++x) {
        const double v = row[x];
        const double zero = (IsData(v, nd, nan) & (v == 0.0)) ? weight : 0.0;
        zeros[x] += zero;
        zeroSigns[x] += zero * std::copysign(1.0, v);
    }
}

// Min, Max and Range of windows 0 .. windows - 1 of count maps each, window
// j being rows j .. j + count - 1 (van Herk and Gil-Werman). The maps are
// cut into runs of count from the first, so that each window is the end of
// one run followed by the start of the next: the extremes of every run's
// ends are kept from its last map down, those of its starts from its first
// map up, and a window's extreme is the one of its two parts. Like the
// window-by-window loop, each part, and then the window, keeps the earliest
// of equal values (0 and -0 included), so the results are the same bits.
// The counts of data and NaN data slide, adding the map that enters and
// taking out the one that leaves, exactly since they are whole numbers.
KORVEL_TARGET_CLONES
void SlidingExtremes(const double* const* rows, const double* nodata, size_t windows, size_t count, long nx,
                     TStatistic stat, double minValid, double* const* out, double* scratch, long block,
                     const TMark& mark, bool* watched) {
    const double fill = mark.fill, markLow = mark.low, markHigh = mark.high;
    double* __restrict valid = scratch;
    double* __restrict nans = scratch + block;
    double* __restrict least = scratch + 2 * block;
    double* __restrict most = scratch + 3 * block;
    // Row j of these: the extremes of map j to the end of its run.
    double* const tailLeast = scratch + 4 * block;
    double* const tailMost = tailLeast + static_cast<long>(windows) * block;
    for (long x0 = 0; x0 < nx; x0 += block) {
        const long n = nx - x0 < block ? nx - x0 : block;
        for (size_t start = 0; start < windows; start += count) {
            for (long x = 0; x < n; ++x) {
                least[x] = kInfinity;
                most[x] = -kInfinity;
            }
            for (size_t m = start + count; m-- > start;) {
                const double* __restrict row = rows[m] + x0;
                const double nd = nodata[m];
                const bool nan = nd != nd;
                for (long x = 0; x < n; ++x) {
                    // From the end down: the earlier value wins a tie.
                    least[x] = std::min(Key(row[x], nd, nan, kInfinity), least[x]);
                    most[x] = std::max(Key(row[x], nd, nan, -kInfinity), most[x]);
                }
                if (m < windows) {
                    double* __restrict keepLeast = tailLeast + static_cast<long>(m) * block;
                    double* __restrict keepMost = tailMost + static_cast<long>(m) * block;
                    for (long x = 0; x < n; ++x) {
                        keepLeast[x] = least[x];
                        keepMost[x] = most[x];
                    }
                }
            }
        }
        for (long x = 0; x < n; ++x) {
            valid[x] = 0.0;
            nans[x] = 0.0;
        }
        for (size_t m = 0; m < count; ++m) CountRow(rows[m] + x0, nodata[m], n, 1.0, valid, nans, nullptr, nullptr);
        for (size_t j = 0; j < windows; ++j) {
            const bool whole = j % count == 0;  // the window is one run
            if (j > 0) {
                const size_t in = j + count - 1;
                const double* __restrict enter = rows[in] + x0;
                const double ndIn = nodata[in];
                const bool nanIn = ndIn != ndIn;
                CountRow(enter, ndIn, n, 1.0, valid, nans, nullptr, nullptr);
                CountRow(rows[j - 1] + x0, nodata[j - 1], n, -1.0, valid, nans, nullptr, nullptr);
                if (in % count == 0) {
                    for (long x = 0; x < n; ++x) {
                        least[x] = kInfinity;
                        most[x] = -kInfinity;
                    }
                }
                for (long x = 0; x < n; ++x) {
                    // From the start up: the earlier value wins a tie.
                    least[x] = std::min(least[x], Key(enter[x], ndIn, nanIn, kInfinity));
                    most[x] = std::max(most[x], Key(enter[x], ndIn, nanIn, -kInfinity));
                }
            }
            const double* __restrict headLeast = tailLeast + static_cast<long>(j) * block;
            const double* __restrict headMost = tailMost + static_cast<long>(j) * block;
            double* __restrict result = out[j] + x0;
            for (long x = 0; x < n; ++x) {
                // The part from map j comes first: it wins a tie.
                const double low = whole ? headLeast[x] : std::min(headLeast[x], least[x]);
                const double high = whole ? headMost[x] : std::max(headMost[x], most[x]);
                const double v = nans[x] > 0.0 ? std::numeric_limits<double>::quiet_NaN()
                                 : stat == TStatistic::Min ? low
                                 : stat == TStatistic::Max ? high
                                                           : high - low;
                result[x] = valid[x] >= minValid ? v : fill;
            }
            watched[j] = watched[j] || AnyWithin(result, valid, minValid, n, markLow, markHigh);
        }
    }
}

// The first of the size values from base that is not below key (`above`:
// that is above key), or base + size: a binary search without branches.
inline double* Bound(double* base, size_t size, double key, bool above) {
    while (size > 0) {
        const size_t half = size / 2;
        const double probe = base[half];
        const bool right = above ? !(key < probe) : probe < key;
        base = right ? base + half + 1 : base;
        size = right ? size - half - 1 : half;
    }
    return base;
}

// Replaces one value equal to `gone` in sorted[0 .. n - 1] by `value`,
// keeping the order: only the values between the two places move.
inline void Replace(double* sorted, size_t n, double gone, double value) {
    if (gone == value) return;
    double* const at = Bound(sorted, n, gone, false);
    if (gone < value) {
        double* const end = Bound(at + 1, static_cast<size_t>(sorted + n - at - 1), value, false);
        std::memmove(at, at + 1, static_cast<size_t>(end - at - 1) * sizeof(double));
        end[-1] = value;
    } else {
        double* const place = Bound(sorted, static_cast<size_t>(at - sorted), value, true);
        std::memmove(place + 1, place, static_cast<size_t>(at - place) * sizeof(double));
        *place = value;
    }
}

// The median or percentile of one cell of a window as OrderRows
// computes it: the cell's keys through the same sorting network, one
// compare-exchange at a time.
double OrderByNetwork(const double* const* rows, const double* nodata, size_t count, long x, const TPairs& network,
                      const TPicks& picks, double* keys) {
    double valid = 0.0;
    for (size_t m = 0; m < count; ++m) {
        const double v = rows[m][x];
        const double nd = nodata[m];
        const bool nan = nd != nd;
        keys[m] = Key(v, nd, nan, kInfinity);
        valid += IsData(v, nd, nan) ? 1.0 : 0.0;
    }
    for (const std::pair<unsigned, unsigned>& pair : network) {
        const double a = keys[pair.first];
        const double b = keys[pair.second];
        keys[pair.first] = std::min(a, b);
        keys[pair.second] = std::max(a, b);
    }
    const size_t k = static_cast<size_t>(valid);
    const long lo = picks.lows[k];
    const double t = picks.fractions[k];
    return t == 0.0 ? keys[lo] : Interpolate(keys[lo], keys[lo + 1], t);
}

// The median or percentile of windows 0 .. windows - 1 of count maps each
// (picks: which values it takes). The first
// window's keys go through the sorting network, as in the kernel above; then
// each cell keeps its window's keys in order, no data and NaN data as +inf,
// and each step to the next window replaces the key of the map that leaves by
// that of the map that enters. Values equal in the order have the same bits,
// except 0 and -0: the network keeps one of them where the two meet, so a
// cell's zeros need not keep their signs. Where a value taken is a zero, the
// counts of 0 and -0 in the window give its sign when they are all alike;
// when both occur the cell goes through the network again, as rarely as
// signed zeros meet at the values taken.
KORVEL_TARGET_CLONES
void SlidingOrder(const double* const* rows, const double* nodata, size_t windows, size_t count, long nx,
                  double minValid, double* const* out, double* scratch, long block, const TPairs& network,
                  const TPicks& picks, const TMark& mark, bool* watched) {
    double* __restrict valid = scratch;
    double* __restrict nans = scratch + block;
    double* __restrict zeros = scratch + 2 * block;
    double* __restrict zeroSigns = scratch + 3 * block;  // 1 for each 0, -1 for each -0
    double* const sorted = scratch + 4 * block;
    double* const cells = sorted + static_cast<long>(count) * block;  // cell x's keys from x * count
    double* const keys = cells + static_cast<long>(count) * block;
    const size_t stride = count;
    for (long x0 = 0; x0 < nx; x0 += block) {
        const long n = nx - x0 < block ? nx - x0 : block;
        for (long x = 0; x < n; ++x) {
            valid[x] = 0.0;
            nans[x] = 0.0;
            zeros[x] = 0.0;
            zeroSigns[x] = 0.0;
        }
        for (size_t m = 0; m < count; ++m) {
            const double* __restrict row = rows[m] + x0;
            double* __restrict slot = sorted + static_cast<long>(m) * block;
            const double nd = nodata[m];
            const bool nan = nd != nd;
            for (long x = 0; x < n; ++x) slot[x] = Key(row[x], nd, nan, kInfinity);
            CountRow(row, nd, n, 1.0, valid, nans, zeros, zeroSigns);
        }
        for (const std::pair<unsigned, unsigned>& pair : network) {
            double* __restrict low = sorted + static_cast<long>(pair.first) * block;
            double* __restrict high = sorted + static_cast<long>(pair.second) * block;
            for (long x = 0; x < n; ++x) {
                const double a = low[x];
                const double b = high[x];
                low[x] = std::min(a, b);
                high[x] = std::max(a, b);
            }
        }
        for (size_t m = 0; m < count; ++m)
            for (long x = 0; x < n; ++x) cells[static_cast<size_t>(x) * stride + m] = sorted[static_cast<long>(m) * block + x];
        for (size_t j = 0; j < windows; ++j) {
            if (j > 0) {
                const size_t in = j + count - 1;
                const double* __restrict enter = rows[in] + x0;
                const double* __restrict leave = rows[j - 1] + x0;
                const double ndIn = nodata[in];
                const double ndOut = nodata[j - 1];
                const bool nanIn = ndIn != ndIn;
                const bool nanOut = ndOut != ndOut;
                CountRow(enter, ndIn, n, 1.0, valid, nans, zeros, zeroSigns);
                CountRow(leave, ndOut, n, -1.0, valid, nans, zeros, zeroSigns);
                for (long x = 0; x < n; ++x)
                    Replace(cells + static_cast<size_t>(x) * stride, count, Key(leave[x], ndOut, nanOut, kInfinity),
                            Key(enter[x], ndIn, nanIn, kInfinity));
            }
            double* __restrict result = out[j] + x0;
            for (long x = 0; x < n; ++x) {
                if (!(valid[x] >= minValid)) {
                    result[x] = mark.fill;
                    continue;
                }
                if (nans[x] > 0.0) {
                    result[x] = std::numeric_limits<double>::quiet_NaN();
                    continue;
                }
                const double* cell = cells + static_cast<size_t>(x) * stride;
                const size_t k = static_cast<size_t>(valid[x]);
                const long lo = picks.lows[k];
                const double t = picks.fractions[k];
                double lower = cell[lo];
                double upper = t == 0.0 ? lower : cell[lo + 1];
                double v;
                if ((upper == 0.0 || lower == 0.0) && -zeros[x] < zeroSigns[x] && zeroSigns[x] < zeros[x]) {
                    // 0 and -0 both
                    v = OrderByNetwork(rows + j, nodata + j, count, x0 + x, network, picks, keys);
                } else {
                    if (upper == 0.0 || lower == 0.0) {
                        const double zero = zeroSigns[x] < 0.0 ? -0.0 : 0.0;
                        if (upper == 0.0) upper = zero;
                        if (lower == 0.0) lower = zero;
                    }
                    v = t == 0.0 ? lower : Interpolate(lower, upper, t);
                }
                result[x] = v;
            }
            watched[j] = watched[j] || AnyWithin(result, valid, minValid, n, mark.low, mark.high);
        }
    }
}

// Refuses options that do not fit the statistic or the window.
void CheckOptions(TStatistic stat, size_t count, const TStatisticOptions& options) {
    const double percentile = options.MbrDblPercentile;
    if (stat == TStatistic::Percentile && !(percentile >= 0.0 && percentile <= 100.0))
        throw "Percentile must be from 0 to 100 in TWindowStatistics::Row";
    if (options.MbrVecWeights.empty()) return;
    if (stat != TStatistic::Mean && stat != TStatistic::Sum)
        throw "Weights apply to the mean and the sum only in TWindowStatistics::Row";
    if (options.MbrVecWeights.size() != count) throw "Weights must be one per map of the window in TWindowStatistics::Row";
}

// The statistic that computes stat: percentiles 0 and 100 are the minimum
// and the maximum, which keep the earliest of equal values (0 and -0).
TStatistic Effective(TStatistic stat, const TStatisticOptions& options) {
    if (stat == TStatistic::Percentile && options.MbrDblPercentile == 0.0) return TStatistic::Min;
    if (stat == TStatistic::Percentile && options.MbrDblPercentile == 100.0) return TStatistic::Max;
    return stat;
}

// The columns of a block for the order statistics: fewer for long windows,
// whose every map's values the block holds, so that they stay within the
// second-level cache.
long OrderBlock(size_t count) {
    const long fit = 32768 / static_cast<long>(count);
    return fit >= 256 ? 256 : fit >= 16 ? fit & ~7L : 16;
}

}  // namespace

namespace {

// The rows LngY of maps first .. first + count - 1 and their no-data values:
// on the stack for up to 64 maps.
class TWindowRows {
public:
    TWindowRows(const std::vector<TMap*>& series, size_t first, size_t count, long LngY) {
        if (count > kHere) {
            MbrVecRows.resize(count);
            MbrVecNoData.resize(count);
            MbrPtrRows = MbrVecRows.data();
            MbrPtrNoData = MbrVecNoData.data();
        }
        for (size_t m = 0; m < count; ++m) {
            const TMap* map = series[first + m];
            MbrPtrRows[m] = map->GetRowData(LngY);
            MbrPtrNoData[m] = map->GetNoDataValue();
        }
    }
    const double* const* Rows() const { return MbrPtrRows; }
    const double* NoData() const { return MbrPtrNoData; }

private:
    static const size_t kHere = 64;
    const double* MbrArrRows[kHere];
    double MbrArrNoData[kHere];
    std::vector<const double*> MbrVecRows;
    std::vector<double> MbrVecNoData;
    const double** MbrPtrRows = MbrArrRows;
    double* MbrPtrNoData = MbrArrNoData;
};

TMark MarkOf(const TWindowStatistics::TMarking& marking) {
    return TMark{marking.MbrDblFill, marking.MbrDblLow, marking.MbrDblHigh};
}

}  // namespace

bool TWindowStatistics::Row(const std::vector<TMap*>& series, size_t first, size_t count, long LngY, TStatistic stat,
                            size_t minValid, double* out, std::vector<double>& scratch,
                            const TStatisticOptions& options, const TMarking& marking) {
    CheckOptions(stat, count, options);
    stat = Effective(stat, options);
    const long nx = series[first]->GetXDim();
    for (size_t m = 0; m < count; ++m)
        if (series[first + m]->GetRowLength(LngY) < nx) throw "X-ordinate is out of range in TMap::GetPointVal";
    const TWindowRows window(series, first, count, LngY);
    const TMark mark = MarkOf(marking);
    bool watched = false;
    if (stat != TStatistic::Median && stat != TStatistic::Percentile && count > kGroupUpTo) {
        const long block = 256;
        if (scratch.size() < 4 * static_cast<size_t>(block)) scratch.resize(4 * static_cast<size_t>(block));
        const double* weights = options.MbrVecWeights.empty() ? nullptr : options.MbrVecWeights.data();
        LongRows(window.Rows(), window.NoData(), count, nx, stat, static_cast<double>(minValid), out, scratch.data(),
                 block, weights, mark, watched);
        return watched;
    }
    if (IsSum(stat, count) || IsExtreme(stat)) {
        if (scratch.size() < 8 * count) scratch.resize(8 * count);
        const double* weights = options.MbrVecWeights.empty() ? nullptr : options.MbrVecWeights.data();
        SumRows(window.Rows(), window.NoData(), 1, count, nx, stat, static_cast<double>(minValid), &out, mark, weights,
                scratch.data(), &watched);
        return watched;
    }
    // The median sorts a block of every map's values.
    const long block = OrderBlock(count);
    const size_t size = (4 + count) * static_cast<size_t>(block);
    if (scratch.size() < size) scratch.resize(size);
    OrderRows(window.Rows(), window.NoData(), count, nx, static_cast<double>(minValid), out, scratch.data(), block,
              SortingNetwork(count), Picks(count, stat == TStatistic::Median ? 50.0 : options.MbrDblPercentile), mark,
              watched);
    return watched;
}

void TWindowStatistics::Rows(const std::vector<TMap*>& series, size_t first, size_t windows, size_t count, long LngY,
                             TStatistic stat, size_t minValid, double* const* out, std::vector<double>& scratch,
                             const TStatisticOptions& options, const TMarking& marking, bool* watched) {
    if (windows == 0) return;
    CheckOptions(stat, count, options);
    const long nx = series[first]->GetXDim();
    const size_t span = windows + count - 1;
    // Sliding statistics, and the sums, which share their loads, take the
    // windows together; windows on different grids, or rows too short, go
    // window by window.
    bool together = windows > 1 && (Slides(stat, count, options) || IsSum(Effective(stat, options), count));
    for (size_t j = 0; together && j < windows; ++j) together = series[first + j]->GetXDim() == nx;
    for (size_t m = 0; together && m < span; ++m) together = series[first + m]->GetRowLength(LngY) >= nx;
    if (!together) {
        // Window by window, failing where Row fails.
        for (size_t j = 0; j < windows; ++j) {
            const bool near = Row(series, first + j, count, LngY, stat, minValid, out[j], scratch, options, marking);
            if (watched) watched[j] = near;
        }
        return;
    }
    const TWindowRows rows(series, first, span, LngY);
    const TMark mark = MarkOf(marking);
    // The windows' flags, kept here when the caller asks none.
    bool flagsHere[64];
    std::unique_ptr<bool[]> flagsHeap;
    bool* flags = watched;
    if (flags == nullptr && windows > 64) {
        flagsHeap.reset(new bool[windows]);
        flags = flagsHeap.get();
    } else if (flags == nullptr) {
        flags = flagsHere;
    }
    std::fill(flags, flags + windows, false);
    stat = Effective(stat, options);
    if (IsSum(stat, count)) {
        if (scratch.size() < 4 * (count + span)) scratch.resize(4 * (count + span));
        const double* weights = options.MbrVecWeights.empty() ? nullptr : options.MbrVecWeights.data();
        SumRows(rows.Rows(), rows.NoData(), windows, count, nx, stat, static_cast<double>(minValid), out, mark, weights,
                scratch.data(), flags);
    } else if (stat == TStatistic::Median || stat == TStatistic::Percentile) {
        const long block = OrderBlock(count);
        const size_t size = (4 + 2 * count) * static_cast<size_t>(block) + count;
        if (scratch.size() < size) scratch.resize(size);
        SlidingOrder(rows.Rows(), rows.NoData(), windows, count, nx, static_cast<double>(minValid), out,
                     scratch.data(), block, SortingNetwork(count),
                     Picks(count, stat == TStatistic::Median ? 50.0 : options.MbrDblPercentile), mark, flags);
    } else {
        const long block = 256;
        const size_t size = (4 + 2 * windows) * static_cast<size_t>(block);
        if (scratch.size() < size) scratch.resize(size);
        SlidingExtremes(rows.Rows(), rows.NoData(), windows, count, nx, stat, static_cast<double>(minValid), out,
                        scratch.data(), block, mark, flags);
    }
}

bool TWindowStatistics::Slides(TStatistic stat, size_t count, const TStatisticOptions& options) {
    // Windows of two maps scan faster than they slide; short windows'
    // medians sort faster than they slide (the sorting network works on many
    // cells at once, sliding on one at a time).
    stat = Effective(stat, options);
    if (stat == TStatistic::Percentile) stat = TStatistic::Median;
    return ((stat == TStatistic::Min || stat == TStatistic::Max || stat == TStatistic::Range) && count >= 3) ||
           (stat == TStatistic::Median && count >= kSlidingMedianFrom);
}

namespace {

const char* const kNames[] = {"mean", "sum", "min", "max", "range", "count", "median", "var", "std"};
const TStatistic kStatistics[] = {TStatistic::Mean,  TStatistic::Sum,    TStatistic::Min,
                                  TStatistic::Max,   TStatistic::Range,  TStatistic::Count,
                                  TStatistic::Median, TStatistic::Variance, TStatistic::StdDev};
const char* const kPercentileName = "percentile";

}  // namespace

const char* TWindowStatistics::Name(TStatistic stat) {
    if (stat == TStatistic::Percentile) return kPercentileName;
    for (size_t i = 0; i < sizeof kStatistics / sizeof kStatistics[0]; ++i)
        if (kStatistics[i] == stat) return kNames[i];
    return "";
}

bool TWindowStatistics::FromName(const std::string& name, TStatistic& stat) {
    for (size_t i = 0; i < sizeof kStatistics / sizeof kStatistics[0]; ++i)
        if (name == kNames[i]) {
            stat = kStatistics[i];
            return true;
        }
    return false;
}

bool TWindowStatistics::FromName(const std::string& name, TStatistic& stat, double& percentile) {
    if (FromName(name, stat)) return true;
    if (!TStatisticOptions::ParsePercentile(name, percentile)) return false;
    stat = TStatistic::Percentile;
    return true;
}
