#include "driver/TWindowWriter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "files/TARCGISFileTools.h"
#include "files/TProjectionFile.h"
#include "ops/TMapTools.h"
#include "ops/TWindowStatistics.h"

namespace {

// A window's text goes to its file whenever this much of it is formatted.
const size_t kChunk = size_t(256) << 10;

}  // namespace

TWindowWriter::TWindowWriter(const TRunSettings& settings) : MbrSettings(settings) {}

TWindowWriter::TBatch TWindowWriter::Write(long long first, size_t count, const std::vector<TMap*>& maps,
                                           const std::vector<const std::string*>& projections, TScratch& scratch) const {
    const size_t w = static_cast<size_t>(MbrSettings.WindowSize());
    const TStatistic stat = MbrSettings.MbrStatistic;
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
    std::vector<size_t> used(count, 0);
    for (size_t i = 0; i < live; ++i) {
        try {
            // A window without data lies on the grid of the map it is
            // numbered after; the others on that of their first map.
            const long long turn = first + static_cast<long long>(i);
            TMap* const grid = blank[i] ? maps[static_cast<size_t>(MbrSettings.OutputReadOf(turn) - base)] : maps[from[i]];
            const std::string header = TARCGISFileTools::FormatHeader(grid, -9999.0);
            if (texts[i].size() < room + header.size()) texts[i].resize(room + header.size());
            std::memcpy(texts[i].data(), header.data(), header.size());
            used[i] = header.size();
            const std::string name = MbrSettings.OutputName(MbrSettings.WindowOfTurn(turn));
            result.MbrVecFiles.emplace_back(new TAtomicFile(name));
            result.MbrVecProjections.emplace_back();
            for (size_t m = from[i]; m < from[i] + size[i]; ++m)
                if (!projections[m]->empty()) {
                    result.MbrVecProjections.back().reset(TProjectionFile::WriteProjection(name, *projections[m]));
                    result.MbrVecProjections.back()->Close();
                    break;
                }
        } catch (...) {
            fail(i);
        }
    }
    // Row y of every live window at once, so that the order statistics
    // slide from window to window over each run of full windows; should that
    // fail, each window's row is made alone, so that the failure is the
    // first failing window's.
    std::vector<double>& rows = scratch.MbrVecRows;
    std::vector<double>& rounded = scratch.MbrVecRounded;
    rows.resize(static_cast<size_t>(nx) * count);
    rounded.resize(static_cast<size_t>(nx));
    std::vector<double*> outs(count);
    for (size_t i = 0; i < count; ++i) outs[i] = rows.data() + i * static_cast<size_t>(nx);
    // Row y of window i alone; a window without data has none to compute.
    auto alone = [&](size_t i, long y) {
        if (blank[i]) std::fill(outs[i], outs[i] + nx, -9999.0);
        else TWindowStatistics::Row(maps, from[i], size[i], y, stat, need[i], outs[i], scratch.MbrVecKernel);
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
                TWindowStatistics::Rows(maps, from[i], run, w, y, stat, minValid, outs.data() + i, scratch.MbrVecKernel);
                i += run;
            }
        } catch (...) {
            together = false;
        }
        for (size_t i = 0; i < live; ++i) {
            try {
                double* const row = outs[i];
                if (!together) alone(i, y);
                const double* values = row;
                if (MbrSettings.MbrBolRound) {
                    TMapTools::RoundRow(row, nx, -9999.0, rounded.data());
                    values = rounded.data();
                }
                char* text = texts[i].data();
                used[i] = static_cast<size_t>(TMapTools::FormatValues(values, nx, ' ', digits, text + used[i]) - text);
                if (used[i] >= kChunk || y + 1 == ny) {
                    result.MbrVecFiles[i]->Write(text, used[i]);
                    used[i] = 0;
                }
            } catch (...) {
                fail(i);
            }
        }
    }
    for (size_t i = 0; i < live; ++i) {
        try {
            result.MbrVecFiles[i]->Close();
        } catch (...) {
            fail(i);
        }
    }
    return result;
}
