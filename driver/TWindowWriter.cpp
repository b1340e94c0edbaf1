#include "driver/TWindowWriter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "driver/TBandStore.h"
#include "files/TARCGISFileTools.h"
#include "files/TProjectionFile.h"
#include "ops/TGridWriter.h"
#include "ops/TMapTools.h"
#include "ops/TWindowStatistics.h"
#include "util/TNumberFormat.h"

namespace {

// A window's text goes to its file whenever this much of it is formatted.
const size_t kChunk = size_t(256) << 10;

void WriteToFile(void* file, const char* data, size_t size) { static_cast<TAtomicFile*>(file)->Write(data, size); }

// Whether at least minValid of the maps from .. from + count - 1 hold data in
// cell (x, y), as the statistic counts them; for a weighted mean (weights
// not null, one per map), also whether their weights, added in order as the
// mean adds them, are not 0, without which the mean has no value.
bool HoldsData(const std::vector<TMap*>& maps, size_t from, size_t count, long x, long y, size_t minValid,
               const double* weights) {
    size_t valid = 0;
    double weight = -0.0;
    for (size_t m = from; m < from + count; ++m) {
        const double v = maps[m]->GetRowData(y)[x];
        const double nodata = maps[m]->GetNoDataValue();
        if (std::isnan(nodata) ? std::isnan(v) : v == nodata) continue;
        ++valid;
        if (weights) weight += weights[m - from];
    }
    return valid >= minValid && (!weights || weight != 0.0);
}

}  // namespace

TWindowWriter::TWindowWriter(const TRunSettings& settings, std::string projection)
    : MbrSettings(settings), MbrStrProjection(std::move(projection)) {}

long long TWindowWriter::FirstCollision() const { return MbrLngFirstCollision; }

// Gives the cells without data of one output row (of the window of maps
// from .. from + count - 1, whose cells need minValid of them to hold data,
// and which weighs them with `weights` for a weighted mean, else null) the
// declared no-data value, and counts the data cells that would read back as
// no-data. The statistic marks a cell without data `fill`; a cell it computed
// as fill (or that rounds to it) is told apart by counting the maps that
// hold data there (and, for a weighted mean, adding their weights), which
// costs little, as few cells are fill. `text` is room for two formatted
// values.
long long TWindowWriter::Declare(long long window, double* row, long nx, long y, const std::vector<TMap*>& maps,
                                 size_t from, size_t count, size_t minValid, const double* weights, double fill,
                                 char* text) const {
    const double nodata = MbrSettings.MbrDblNoData;
    const int digits = MbrSettings.MbrIntDigits;
    // A data value reads back as no data when it equals the no-data value
    // or is written as its text, which only a value this near can be.
    const double near = 1e-5 * std::fabs(nodata);
    const auto readsAsNoData = [&](double v) {
        if (v == nodata) return true;
        const double pair[2] = {v, nodata};
        const char* end = TNumberFormat::FormatGList(pair, 2, digits, ' ', text);
        const char* second = std::find(static_cast<const char*>(text), end, ' ') + 1;
        return std::equal(static_cast<const char*>(text), second - 1, second, end - 1);
    };
    // The window's rows and no-data values, taken once a row when a -9999
    // cell first needs them (most rows of most series have one).
    const size_t kCached = 64;
    const double* rows[kCached];
    double nodatas[kCached];
    bool cached = false;
    const auto holdsData = [&](long x) {
        if (count > kCached) return HoldsData(maps, from, count, x, y, minValid, weights);
        if (!cached) {
            for (size_t m = 0; m < count; ++m) {
                rows[m] = maps[from + m]->GetRowData(y);
                nodatas[m] = maps[from + m]->GetNoDataValue();
            }
            cached = true;
        }
        size_t valid = 0;
        double weight = -0.0;
        for (size_t m = 0; m < count; ++m) {
            const double v = rows[m][x];
            if (std::isnan(nodatas[m]) ? std::isnan(v) : v == nodatas[m]) continue;
            ++valid;
            if (weights) weight += weights[m];
        }
        return valid >= minValid && (!weights || weight != 0.0);
    };
    long long collisions = 0;
    for (long x = 0; x < nx; ++x) {
        const double v = row[x];
        if (v == fill && !holdsData(x)) {
            row[x] = nodata;
        } else if (std::fabs(v - nodata) <= near && readsAsNoData(v)) {
            ++collisions;
        }
    }
    if (collisions > 0) {
        MbrLngCollisions += collisions;
        long long first = MbrLngFirstCollision;
        while ((first < 0 || window < first) && !MbrLngFirstCollision.compare_exchange_weak(first, window)) {
        }
    }
    return collisions;
}

TWindowWriter::TBatch TWindowWriter::Write(long long first, size_t count, const std::vector<TMap*>& maps,
                                           const std::vector<const std::string*>& projections, TScratch& scratch) const {
    const size_t w = static_cast<size_t>(MbrSettings.WindowSize());
    const TStatistic stat = MbrSettings.MbrStatistic;
    const TStatisticOptions& options = MbrSettings.MbrStatisticOptions;
    const size_t minValid = static_cast<size_t>(MbrSettings.MinValid());
    const int digits = MbrSettings.MbrIntDigits;
    const bool partial = MbrSettings.MbrEdges == TRunSettings::TEdges::Partial;

    // Where each window's maps lie in `maps`, how many it takes, and whether
    // it is written without data: a clipped window unless partial ones are
    // asked for, or one with fewer maps than --min-valid asks.
    const long long base = MbrSettings.FirstReadOf(first);
    std::vector<size_t> from(count), size(count), need(count);
    std::vector<char> blank(count);
    for (size_t i = 0; i < count; ++i) {
        const long long turn = first + static_cast<long long>(i);
        from[i] = static_cast<size_t>(MbrSettings.FirstReadOf(turn) - base);
        size[i] = static_cast<size_t>(MbrSettings.LastReadOf(turn) - MbrSettings.FirstReadOf(turn) + 1);
        need[i] = size[i] == w ? minValid : static_cast<size_t>(MbrSettings.MinValid(static_cast<long long>(size[i])));
        blank[i] = size[i] < w && (!partial || need[i] > size[i]);
    }
    // The weights follow each window's maps: a clipped window takes those of
    // its maps inside the series, in window order.
    const bool weighted = !options.MbrVecWeights.empty();
    std::vector<TStatisticOptions> clipped;
    std::vector<const TStatisticOptions*> own(count, &options);
    if (weighted) {
        clipped.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            if (size[i] == w || blank[i]) continue;
            const auto skip = static_cast<size_t>(MbrSettings.ClippedBefore(first + static_cast<long long>(i)));
            clipped.push_back(options);
            std::vector<double>& weights = clipped.back().MbrVecWeights;
            weights.assign(options.MbrVecWeights.begin() + static_cast<std::ptrdiff_t>(skip),
                           options.MbrVecWeights.begin() + static_cast<std::ptrdiff_t>(skip + size[i]));
            own[i] = &clipped.back();
        }
    }
    const bool weightedMean = weighted && stat == TStatistic::Mean;

    TBatch result;
    size_t live = count;  // windows 0 .. live - 1 of the batch are still being made
    auto fail = [&](size_t i) {
        if (i >= live) return;
        result.MbrFailure = std::current_exception();
        live = i;
        result.MbrVecFiles.resize(live);  // drops (and removes) the later files
        result.MbrVecProjections.resize(live);
    };
    const long nx = maps[0]->GetXDim();
    const long ny = maps[0]->GetYDim();
    const size_t room = kChunk + static_cast<size_t>(nx) * 33 + 1;
    std::vector<std::vector<char>>& texts = scratch.MbrVecTexts;
    if (texts.size() < count) texts.resize(count);
    std::vector<TGridWriter> writers;
    writers.reserve(count);
    for (size_t i = 0; i < live && MbrPtrBands; ++i) {
        result.MbrVecFiles.emplace_back();
        result.MbrVecProjections.emplace_back();
    }
    for (size_t i = 0; i < live && !MbrPtrBands; ++i) {
        try {
            // A window without data lies on the grid of the map it is
            // numbered after; the others on that of their first map.
            const long long turn = first + static_cast<long long>(i);
            TMap* const grid = blank[i] ? maps[static_cast<size_t>(MbrSettings.OutputReadOf(turn) - base)] : maps[from[i]];
            const std::string header = Header(grid);
            if (texts[i].size() < room + header.size()) texts[i].resize(room + header.size());
            const std::string name = MbrSettings.OutputName(MbrSettings.WindowOfTurn(turn));
            result.MbrVecFiles.emplace_back(new TAtomicFile(name));
            writers.emplace_back(WriteToFile, result.MbrVecFiles.back().get(), kChunk, texts[i], digits);
            writers.back().Header(header);
            result.MbrVecProjections.emplace_back();
            const std::string* projection = &MbrStrProjection;
            for (size_t m = from[i]; m < from[i] + size[i]; ++m)
                if (!projections[m]->empty()) {
                    projection = projections[m];
                    break;
                }
            if (!projection->empty()) {
                result.MbrVecProjections.back().reset(TProjectionFile::WriteProjection(name, *projection));
                result.MbrVecProjections.back()->Close();
            }
        } catch (...) {
            fail(i);
        }
    }
    // The kernel writes the declared no-data value into the cells without
    // data itself, and tells which rows have a data cell that may read back
    // as no data: one within twice Declare's distance of the no-data value
    // (a margin for the rounding of the range's ends), or, when rounding,
    // which moves a value by less than 1, 1 more. Only those rows are
    // scanned. Where that cannot be told (a no-data value without such a
    // range, or rounding, which leaves -9999 alone, with another value), the
    // cells without data are -9999 and every row is scanned.
    const double nodata = MbrSettings.MbrDblNoData;
    const double reach = 2e-5 * std::fabs(nodata) + (MbrSettings.MbrBolRound ? 1.0 : 0.0);
    TWindowStatistics::TMarking marking;
    const bool direct =
        nodata - reach <= nodata && nodata <= nodata + reach && (!MbrSettings.MbrBolRound || nodata == -9999.0);
    if (direct) {
        marking.MbrDblFill = nodata;
        marking.MbrDblLow = nodata - reach;
        marking.MbrDblHigh = nodata + reach;
    }
    std::unique_ptr<bool[]> watched(new bool[count]);
    // Row y of every live window at once, so that the order statistics
    // slide from window to window over each run of full windows and the sums
    // share their loads; should that fail, each window's row is made alone,
    // so that the failure is the first failing window's.
    std::vector<double>& rows = scratch.MbrVecRows;
    std::vector<double>& rounded = scratch.MbrVecRounded;
    rows.resize(static_cast<size_t>(nx) * count);
    rounded.resize(static_cast<size_t>(nx));
    char text[80];
    std::vector<double*> outs(count);
    for (size_t i = 0; i < count; ++i) outs[i] = rows.data() + i * static_cast<size_t>(nx);
    // Row y of window i alone; a window without data has none to compute.
    auto alone = [&](size_t i, long y) {
        if (blank[i]) std::fill(outs[i], outs[i] + nx, -9999.0);
        else
            watched[i] = TWindowStatistics::Row(maps, from[i], size[i], y, stat, need[i], outs[i],
                                                scratch.MbrVecKernel, *own[i], marking);
    };
    // In bands, each window's rows go to the store a few at a time: up to
    // 1 MiB for the batch, at least a row a window.
    const long gather = MbrPtrBands ? std::max(1L, std::min(ny, static_cast<long>((size_t(1) << 17) / (count * static_cast<size_t>(nx))))) : 0;
    std::vector<double>& band = scratch.MbrVecBand;
    if (MbrPtrBands) band.resize(count * static_cast<size_t>(gather) * static_cast<size_t>(nx));
    const auto store = [&](size_t i, long y) {  // rows up to y of window i, since the last store
        const long from = y - y % gather;
        MbrPtrBands->StoreRows(first + static_cast<long long>(i), MbrPtrBands->FirstRow() + from, y - from + 1,
                               band.data() + i * static_cast<size_t>(gather) * static_cast<size_t>(nx));
    };
    for (long y = 0; y < ny && live > 0; ++y) {
        bool together = true;
        try {
            for (size_t i = 0; i < live;) {
                size_t run = 0;
                while (i + run < live && size[i + run] == w && !blank[i + run]) ++run;
                if (run == 0) {
                    alone(i, y);
                    ++i;
                    continue;
                }
                TWindowStatistics::Rows(maps, from[i], run, w, y, stat, minValid, outs.data() + i, scratch.MbrVecKernel,
                                        options, marking, watched.get() + i);
                i += run;
            }
        } catch (...) {
            together = false;
        }
        for (size_t i = 0; i < live; ++i) {
            try {
                double* const row = outs[i];
                if (!together) alone(i, y);
                double* values = row;
                if (MbrSettings.MbrBolRound) {
                    TMapTools::RoundRow(row, nx, -9999.0, rounded.data());
                    values = rounded.data();
                }
                if (blank[i]) std::fill(values, values + nx, MbrSettings.MbrDblNoData);
                else if (!direct || watched[i])
                    Declare(MbrSettings.WindowOfTurn(first + static_cast<long long>(i)), values, nx, y, maps, from[i],
                            size[i], need[i], weightedMean ? own[i]->MbrVecWeights.data() : nullptr,
                            marking.MbrDblFill, text);
                if (MbrPtrBands) {
                    std::copy(values, values + nx,
                              band.data() + (i * static_cast<size_t>(gather) + static_cast<size_t>(y % gather)) *
                                                static_cast<size_t>(nx));
                    if (y % gather == gather - 1 || y == ny - 1) store(i, y);
                } else {
                    writers[i].Row(values, nx);
                }
            } catch (...) {
                fail(i);
            }
        }
    }
    for (size_t i = 0; i < live && !MbrPtrBands; ++i) {
        try {
            writers[i].Finish();
            result.MbrVecFiles[i]->Close();
        } catch (...) {
            fail(i);
        }
    }
    return result;
}

// The header of an output on the grid of `map`: its NODATA_value is written
// as the cells without data are, so that a reader parses both to one value
// at any --digits.
std::string TWindowWriter::Header(TMap* map) const {
    return Header(TARCGISFileTools::FormatHeader(map, MbrSettings.MbrDblNoData));
}

std::string TWindowWriter::Header(const std::string& header) const {
    const std::string tag = "NODATA_value ";
    const size_t at = header.rfind(tag);
    if (at == std::string::npos) return header;
    char text[40];
    const double nodata = MbrSettings.MbrDblNoData;
    char* end = TNumberFormat::FormatGList(&nodata, 1, MbrSettings.MbrIntDigits, '\n', text);
    return header.substr(0, at + tag.size()) + std::string(text, end);
}

TWindowWriter::TBatch TWindowWriter::Format(long long turn, TScratch& scratch) const {
    TBatch result;
    try {
        const size_t w = static_cast<size_t>(MbrSettings.WindowSize());
        const long long base = MbrSettings.FirstReadOf(turn), last = MbrSettings.LastReadOf(turn);
        const size_t size = static_cast<size_t>(last - base + 1);
        const size_t need =
            size == w ? static_cast<size_t>(MbrSettings.MinValid()) : static_cast<size_t>(MbrSettings.MinValid(static_cast<long long>(size)));
        const bool blank = size < w && (MbrSettings.MbrEdges != TRunSettings::TEdges::Partial || need > size);
        // The grid of the map Write would have taken it from.
        const TWindowCheck::TGrid grid =
            MbrPtrBands->Grid(MbrSettings.MapOfRead(blank ? MbrSettings.OutputReadOf(turn) : base));
        const std::string header = Header(TARCGISFileTools::FormatHeader(grid.MbrLngXDim, grid.MbrLngYDim, grid.MbrDblXll,
                                                                         grid.MbrDblYll, grid.MbrDblCell,
                                                                         MbrSettings.MbrDblNoData));
        const long nx = MbrPtrBands->Cols(), ny = MbrPtrBands->Rows();
        const size_t room = kChunk + static_cast<size_t>(nx) * 33 + 1;
        std::vector<std::vector<char>>& texts = scratch.MbrVecTexts;
        if (texts.empty()) texts.resize(1);
        if (texts[0].size() < room + header.size()) texts[0].resize(room + header.size());
        const std::string name = MbrSettings.OutputName(MbrSettings.WindowOfTurn(turn));
        result.MbrVecFiles.emplace_back(new TAtomicFile(name));
        TGridWriter writer(WriteToFile, result.MbrVecFiles.back().get(), kChunk, texts[0], MbrSettings.MbrIntDigits);
        writer.Header(header);
        result.MbrVecProjections.emplace_back();
        const std::string* projection = &MbrStrProjection;
        for (long long j = base; j <= last; ++j)
            if (!MbrPtrBands->ProjectionOf(MbrSettings.MapOfRead(j)).empty()) {
                projection = &MbrPtrBands->ProjectionOf(MbrSettings.MapOfRead(j));
                break;
            }
        if (!projection->empty()) {
            result.MbrVecProjections.back().reset(TProjectionFile::WriteProjection(name, *projection));
            result.MbrVecProjections.back()->Close();
        }
        // The rows a few at a time, in about 1 MiB.
        const long step = std::max(1L, std::min(ny, static_cast<long>((size_t(1) << 20) / (static_cast<size_t>(nx) * 8))));
        std::vector<double>& rows = scratch.MbrVecRows;
        rows.resize(static_cast<size_t>(step) * static_cast<size_t>(nx));
        for (long y = 0; y < ny; y += step) {
            const long count = std::min(step, ny - y);
            MbrPtrBands->LoadRows(turn, y, count, rows.data());
            for (long r = 0; r < count; ++r) writer.Row(rows.data() + static_cast<size_t>(r) * static_cast<size_t>(nx), nx);
        }
        writer.Finish();
        result.MbrVecFiles.back()->Close();
    } catch (...) {
        result.MbrVecFiles.clear();
        result.MbrVecProjections.clear();
        result.MbrFailure = std::current_exception();
    }
    return result;
}
