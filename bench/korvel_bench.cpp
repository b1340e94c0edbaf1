// Micro-benchmarks of the run's three phases on one thread: reading a grid,
// averaging a window, formatting and writing the result.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "files/TARCGISFileTools.h"
#include "ops/TMapTools.h"
#include "ops/TWindowStatistics.h"
#include "util/TNumberFormat.h"
#include "util/TNumberParse.h"

namespace {

const long kSide = 1000;

// A grid's text with values like a seasonal field: six significant digits,
// about 2% no-data cells; around 12 by default, or around `centre`.
std::string GridText(unsigned seed, double centre = 12) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::string text = "ncols 1000\nnrows 1000\nxllcorner 481200\nyllcorner 5620400\ncellsize 25\nNODATA_value -9999\n";
    char number[32];
    for (long r = 0; r < kSide; ++r) {
        for (long c = 0; c < kSide; ++c) {
            const double v = random() % 50 == 0 ? -9999 : centre + 4 * std::sin(c * 0.006) + 3.0 * r / kSide + noise(random);
            text.append(number, static_cast<size_t>(std::snprintf(number, sizeof number, "%g ", v)));
        }
        text += '\n';
    }
    return text;
}

std::vector<double> Values() {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(0.0, 30.0);
    std::vector<double> values(1 << 20);
    for (double& v : values) v = value(random);
    return values;
}

void BM_ParseGrid(benchmark::State& state) {
    const std::string text = GridText(1);
    for (auto _ : state) {
        std::unique_ptr<TMap> map(TARCGISFileTools::ParseARCGISText(text.data(), text.data() + text.size()));
        benchmark::DoNotOptimize(map.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_ParseGrid)->Unit(benchmark::kMillisecond);

// The same grid read from a file through the named-file reader (the file
// stays in the page cache): parsing plus getting the bytes from the kernel.
void BM_LoadGridFile(benchmark::State& state) {
    char name[] = "/tmp/korvel-bench-grid-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) {
        state.SkipWithError("cannot create a temporary file");
        return;
    }
    const std::string text = GridText(1);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) state.SkipWithError("cannot write the temporary file");
    for (auto _ : state) {
        std::unique_ptr<TMap> map(TARCGISFileTools::LoadARCGISFile(std::string(name)));
        benchmark::DoNotOptimize(map.get());
    }
    ::unlink(name);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_LoadGridFile)->Unit(benchmark::kMillisecond);

// Lenient reading of the same text, and of the text with decimal commas and
// nan for no data, which takes the slower path for the variant numbers.
void ParseLenient(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        std::unique_ptr<TMap> map(TARCGISFileTools::ParseARCGISText(text.data(), text.data() + text.size(),
                                                                    TARCGISFileTools::TReadMode::Lenient));
        benchmark::DoNotOptimize(map.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_ParseGridLenient(benchmark::State& state) { ParseLenient(state, GridText(1)); }
BENCHMARK(BM_ParseGridLenient)->Unit(benchmark::kMillisecond);

void BM_ParseGridLenientCommas(benchmark::State& state) {
    std::string text = GridText(1);
    const size_t body = text.find("-9999\n") + 6;
    for (size_t i = body; i < text.size(); ++i)
        if (text[i] == '.') text[i] = ',';
    size_t at = body;
    while ((at = text.find("-9999", at)) != std::string::npos) text.replace(at, 5, "nan"), at += 3;
    ParseLenient(state, text);
}
BENCHMARK(BM_ParseGridLenientCommas)->Unit(benchmark::kMillisecond);

// A window of seven parsed grids, made once.
const std::vector<TMap*>& Window7() {
    static std::vector<std::unique_ptr<TMap>> owned;
    static std::vector<TMap*> window;
    if (window.empty())
        for (unsigned k = 0; k < 7; ++k) {
            const std::string text = GridText(k + 10);
            owned.emplace_back(TARCGISFileTools::ParseARCGISText(text.data(), text.data() + text.size()));
            window.push_back(owned.back().get());
        }
    return window;
}

void BM_AverageWindow7(benchmark::State& state) {
    const std::vector<TMap*>& window = Window7();
    for (auto _ : state) {
        std::unique_ptr<TMap> average(TMapTools::Average(window));
        benchmark::DoNotOptimize(average.get());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_AverageWindow7)->Unit(benchmark::kMillisecond);

// Each statistic of a window of seven, over the cells where four or more
// maps hold data.
void BM_StatisticWindow7(benchmark::State& state) {
    const std::vector<TMap*>& window = Window7();
    const TStatistic stat = static_cast<TStatistic>(state.range(0));
    state.SetLabel(TWindowStatistics::Name(stat));
    for (auto _ : state) {
        std::unique_ptr<TMap> result(TMapTools::Statistic(window, stat, 4));
        benchmark::DoNotOptimize(result.get());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_StatisticWindow7)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

// What the statistics that take options are timed as: the mean, the median,
// the 90th percentile and the triangular weighted mean.
struct TTimedStatistic {
    const char* label;
    TStatistic stat;
    TStatisticOptions options;
};

TTimedStatistic Timed(int which, size_t window) {
    TTimedStatistic timed = {"mean", TStatistic::Mean, TStatisticOptions()};
    if (which == 1) timed = {"median", TStatistic::Median, TStatisticOptions()};
    if (which == 2) {
        timed = {"p90", TStatistic::Percentile, TStatisticOptions()};
        timed.options.MbrDblPercentile = 90.0;
    }
    if (which == 3) {
        timed = {"mean, triangular weights", TStatistic::Mean, TStatisticOptions()};
        timed.options.MbrVecWeights = TStatisticOptions::Triangular(window);
    }
    return timed;
}

// The same window of seven, over the cells where four or more maps hold
// data: the percentile and the weighted mean against the mean and median.
void BM_OptionsWindow7(benchmark::State& state) {
    const std::vector<TMap*>& window = Window7();
    const TTimedStatistic timed = Timed(static_cast<int>(state.range(0)), window.size());
    state.SetLabel(timed.label);
    for (auto _ : state) {
        std::unique_ptr<TMap> result(TMapTools::Statistic(window, timed.stat, 4, timed.options));
        benchmark::DoNotOptimize(result.get());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_OptionsWindow7)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Four consecutive windows of seven maps at a time, row by row, as one
// thread of the tool takes them (their sums and extremes share each map's
// loads), over the cells where four or more maps hold data, each cell marked
// as the tool marks it. Items: output cells.
void BM_BatchWindow7(benchmark::State& state) {
    const size_t count = 7, windows = 4;
    static std::vector<std::unique_ptr<TMap>> owned;
    static std::vector<TMap*> series;
    if (series.empty())
        for (unsigned k = 0; k < count + windows - 1; ++k) {
            const std::string text = GridText(k + 10);
            owned.emplace_back(TARCGISFileTools::ParseARCGISText(text.data(), text.data() + text.size()));
            series.push_back(owned.back().get());
        }
    const TStatistic stats[] = {TStatistic::Mean, TStatistic::Sum, TStatistic::Variance, TStatistic::Min,
                                TStatistic::Range, TStatistic::Mean};
    const TStatistic stat = stats[state.range(0)];
    TStatisticOptions options;
    if (state.range(0) == 5) options.MbrVecWeights = TStatisticOptions::Triangular(count);
    state.SetLabel(state.range(0) == 5 ? "mean, triangular weights" : TWindowStatistics::Name(stat));
    TWindowStatistics::TMarking marking;
    marking.MbrDblLow = -9999.2;
    marking.MbrDblHigh = -9998.8;
    const long side = series[0]->GetXDim(), rowsOf = series[0]->GetYDim();
    std::vector<double> rows(windows * static_cast<size_t>(side)), scratch;
    std::vector<double*> out;
    for (size_t j = 0; j < windows; ++j) out.push_back(rows.data() + j * static_cast<size_t>(side));
    bool watched[windows];
    for (auto _ : state)
        for (long y = 0; y < rowsOf; ++y) {
            TWindowStatistics::Rows(series, 0, windows, count, y, stat, 4, out.data(), scratch, options, marking,
                                    watched);
            benchmark::DoNotOptimize(rows.data());
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * windows * side * rowsOf));
}
BENCHMARK(BM_BatchWindow7)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// Windows of 365 maps of 100x100, 32 consecutive windows at a time as the
// tool runs them (the order statistics slide from window to window), over
// the cells where half the maps hold data. Items: output cells.
void BM_OptionsWindow365(benchmark::State& state) {
    const size_t count = 365, windows = 32;
    const long side = 100;
    static std::vector<std::unique_ptr<TMap>> owned;
    static std::vector<TMap*> series;
    if (series.empty()) {
        std::mt19937 random(5);
        std::uniform_real_distribution<double> noise(-1.0, 1.0);
        for (size_t m = 0; m < count + windows - 1; ++m) {
            owned.emplace_back(new TMap(25.0, side, side));
            for (long y = 0; y < side; ++y)
                for (long x = 0; x < side; ++x)
                    owned.back()->SetPoint(x, y, random() % 50 == 0 ? -9999.0
                                                                    : std::round((12 + 4 * std::sin(0.0172 * m) +
                                                                                  noise(random)) * 1e4) / 1e4);
            series.push_back(owned.back().get());
        }
    }
    const TTimedStatistic timed = Timed(static_cast<int>(state.range(0)), count);
    state.SetLabel(timed.label);
    std::vector<double> rows(windows * side), scratch;
    std::vector<double*> out;
    for (size_t j = 0; j < windows; ++j) out.push_back(rows.data() + j * side);
    for (auto _ : state)
        for (long y = 0; y < side; ++y) {
            TWindowStatistics::Rows(series, 0, windows, count, y, timed.stat, (count + 1) / 2, out.data(), scratch,
                                    timed.options);
            benchmark::DoNotOptimize(rows.data());
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * windows * side * side));
}
BENCHMARK(BM_OptionsWindow365)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_WriteGrid(benchmark::State& state) {
    const std::string text = GridText(2);
    std::unique_ptr<TMap> map(TARCGISFileTools::ParseARCGISText(text.data(), text.data() + text.size()));
    for (auto _ : state) {
        std::ostringstream out;
        TARCGISFileTools::WriteARCGISFile(map.get(), out);
        benchmark::DoNotOptimize(out.str().data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_WriteGrid)->Unit(benchmark::kMillisecond);

// The number list reader's loops alone on the body of the grid text, a row
// at a time as the grid reader calls them: the loop chosen at load time, the
// portable one, the AVX2 one and the AVX-512 one; and the vector ones asked
// for rows of 999 values, which leave a few at each row's end, and on values
// of both signs. Items: values.
void ParseRows(benchmark::State& state, long (*reader)(const char*&, const char*, double*, long), long width,
               double centre = 12) {
    const std::string text = GridText(1, centre);
    const char* body = text.data() + text.find("-9999\n") + 6;
    const char* end = text.data() + text.size();
    std::vector<double> row(width);
    const long rows = kSide * kSide / width;
    for (auto _ : state) {
        const char* p = body;
        for (long r = 0; r < rows; ++r)
            for (long k = reader(p, end, row.data(), width); k < width; k += reader(p, end, row.data() + k, width - k)) {
                // The last values, near the end of the text, one at a time.
                while (TNumberParse::IsSpace(*p)) ++p;
                p = TNumberParse::ParseDecimal(p, end, row[k++]);
            }
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(state.iterations() * rows * width);
}
BENCHMARK_CAPTURE(ParseRows, chosen, TNumberParse::ParseList, kSide)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ParseRows, portable, TNumberParse::ParseListPortable, kSide)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ParseRows, avx2, TNumberParse::ParseListVector, kSide)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ParseRows, avx512, TNumberParse::ParseListVector512, kSide)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ParseRows, avx2_999, TNumberParse::ParseListVector, 999)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ParseRows, avx512_999, TNumberParse::ParseListVector512, 999)->Unit(benchmark::kMillisecond);
// Values around 0, about half of them negative and eight bytes long.
BENCHMARK_CAPTURE(ParseRows, avx2_signed, TNumberParse::ParseListVector, kSide, 0.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ParseRows, avx512_signed, TNumberParse::ParseListVector512, kSide, 0.0)
    ->Unit(benchmark::kMillisecond);

// The %g formatter against the standard library's ways to the same text.
void BM_FormatG6(benchmark::State& state) {
    const std::vector<double> values = Values();
    char text[40];
    for (auto _ : state)
        for (double v : values) benchmark::DoNotOptimize(TNumberFormat::FormatG6(v, text));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_FormatG6)->Unit(benchmark::kMillisecond);

void BM_FormatG6List(benchmark::State& state) {
    const std::vector<double> values = Values();
    std::vector<char> text(values.size() * 33 + 32);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            TNumberFormat::FormatG6List(values.data(), static_cast<long>(values.size()), ' ', text.data()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_FormatG6List)->Unit(benchmark::kMillisecond);

// The %g list writer's builds (portable, AVX2, AVX-512), on the same values
// and on the averages of a window of seven W1-like maps (the values a run
// writes).
void FormatG6Build(benchmark::State& state, char* (*writer)(const double*, long, char, char*), bool averages) {
    std::vector<double> values;
    if (averages) {
        std::unique_ptr<TMap> average(TMapTools::Average(Window7()));
        for (long y = 0; y < kSide; ++y)
            for (long x = 0; x < kSide; ++x) values.push_back(average->GetPointVal(x, y));
    } else {
        values = Values();
    }
    std::vector<char> text(values.size() * 33 + 32);
    for (auto _ : state)
        benchmark::DoNotOptimize(writer(values.data(), static_cast<long>(values.size()), ' ', text.data()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK_CAPTURE(FormatG6Build, portable, TNumberFormat::FormatG6ListPortable, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FormatG6Build, avx2, TNumberFormat::FormatG6ListVector, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FormatG6Build, avx512, TNumberFormat::FormatG6ListVector512, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FormatG6Build, portable_averages, TNumberFormat::FormatG6ListPortable, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FormatG6Build, avx2_averages, TNumberFormat::FormatG6ListVector, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FormatG6Build, avx512_averages, TNumberFormat::FormatG6ListVector512, true)
    ->Unit(benchmark::kMillisecond);

// The list writer at each precision (--digits), on values like a map's
// averages: the output of a window mean has full seventeen-digit doubles.
void BM_FormatGList(benchmark::State& state) {
    const std::vector<double> values = Values();
    const int digits = static_cast<int>(state.range(0));
    std::vector<char> text(values.size() * 33 + 32);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            TNumberFormat::FormatGList(values.data(), static_cast<long>(values.size()), digits, ' ', text.data()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_FormatGList)->Arg(1)->Arg(6)->Arg(8)->Arg(12)->Arg(15)->Arg(17)->Unit(benchmark::kMillisecond);

// The list writer's AVX2 and AVX-512 builds side by side, at six and eight
// digits (the AVX2 one again where the processor lacks AVX-512).
void FormatGBuild(benchmark::State& state, char* (*writer)(const double*, long, int, char, char*)) {
    const std::vector<double> values = Values();
    const int digits = static_cast<int>(state.range(0));
    std::vector<char> text(values.size() * 33 + 32);
    for (auto _ : state)
        benchmark::DoNotOptimize(writer(values.data(), static_cast<long>(values.size()), digits, ' ', text.data()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK_CAPTURE(FormatGBuild, avx2, TNumberFormat::FormatGListVector)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FormatGBuild, avx512, TNumberFormat::FormatGListVector512)
    ->Arg(6)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);

void BM_ToCharsPrecision6(benchmark::State& state) {
    const std::vector<double> values = Values();
    char text[40];
    for (auto _ : state)
        for (double v : values)
            benchmark::DoNotOptimize(std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6).ptr);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_ToCharsPrecision6)->Unit(benchmark::kMillisecond);

void BM_SnprintfG(benchmark::State& state) {
    const std::vector<double> values = Values();
    char text[40];
    for (auto _ : state)
        for (double v : values) benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%g", v));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_SnprintfG)->Unit(benchmark::kMillisecond);

}  // namespace
