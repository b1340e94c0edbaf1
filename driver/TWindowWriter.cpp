#include "driver/TWindowWriter.h"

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

TWindowWriter::TWindowWriter(const TCommandLine& settings, std::string projection)
    : MbrSettings(settings), MbrStrProjection(std::move(projection)) {}

TWindowWriter::TBatch TWindowWriter::Write(long long first, size_t count, const std::vector<TMap*>& maps,
                                           const std::vector<const std::string*>& projections, TScratch& scratch) const {
    const size_t w = static_cast<size_t>(MbrSettings.MbrIntWindow);
    const TStatistic stat = MbrSettings.MbrStatistic;
    const size_t minValid = static_cast<size_t>(MbrSettings.MinValid());
    const int digits = MbrSettings.MbrIntDigits;
    const long long step = MbrSettings.OutputOffset() + first;  // the step whose number the first output carries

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
            const std::string header = TARCGISFileTools::FormatHeader(maps[i], -9999.0);
            if (texts[i].size() < room + header.size()) texts[i].resize(room + header.size());
            std::memcpy(texts[i].data(), header.data(), header.size());
            used[i] = header.size();
            const std::string name = MbrSettings.OutputName(step + static_cast<long long>(i));
            result.MbrVecFiles.emplace_back(new TAtomicFile(name));
            result.MbrVecProjections.emplace_back();
            const std::string* projection = &MbrStrProjection;
            for (size_t m = i; m < i + w; ++m)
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
    // Row y of every live window at once, so that the order statistics
    // slide from window to window; should that fail, each window's row is
    // made alone, so that the failure is the first failing window's.
    std::vector<double>& rows = scratch.MbrVecRows;
    std::vector<double>& rounded = scratch.MbrVecRounded;
    rows.resize(static_cast<size_t>(nx) * count);
    rounded.resize(static_cast<size_t>(nx));
    std::vector<double*> outs(count);
    for (size_t i = 0; i < count; ++i) outs[i] = rows.data() + i * static_cast<size_t>(nx);
    for (long y = 0; y < ny && live > 0; ++y) {
        bool together = true;
        try {
            TWindowStatistics::Rows(maps, 0, live, w, y, stat, minValid, outs.data(), scratch.MbrVecKernel);
        } catch (...) {
            together = false;
        }
        for (size_t i = 0; i < live; ++i) {
            try {
                double* const row = outs[i];
                if (!together) TWindowStatistics::Row(maps, i, w, y, stat, minValid, row, scratch.MbrVecKernel);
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
