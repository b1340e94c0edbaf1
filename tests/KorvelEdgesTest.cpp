// Runs the korvel binary with --edges, --circular and --step and compares
// every output with what the library computes window by window: the windows
// are worked out here from their definition (the maps the alignment places
// around each map, clipped to the series or wrapped around it), loaded with
// the grid reader and handed to TMapTools::Statistic in window order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "files/TARCGISFileTools.h"
#include "ops/TMapTools.h"
#include "ops/TWindowStatistics.h"
#include "tests/TestSupport.h"

using testsupport::Exists;
using testsupport::ListDir;
using testsupport::ReadText;
using testsupport::RunKorvel;
using testsupport::TRunResult;
using testsupport::TScratchDir;
using testsupport::WriteText;

namespace {

// Map n of a series of 3 x 2 maps: values that differ from map to map and
// cell to cell, fractions whose sums depend on their order, and a no-data
// cell now and then.
std::string SeriesMap(int n) {
    std::string text = "ncols 3\nnrows 2\nxllcorner 500\nyllcorner 700\ncellsize 25\nNODATA_value -9999\n";
    for (int cell = 0; cell < 6; ++cell) {
        const int seed = (n * 7919 + cell * 104729) % 1000;
        char value[40];
        if (seed % 11 == 0) std::snprintf(value, sizeof value, "-9999");
        else std::snprintf(value, sizeof value, "%.17g", (seed - 400) / 7.0 + (cell == 4 ? 1e9 : 0.0));
        text += value;
        text += cell % 3 == 2 ? "\n" : " ";
    }
    return text;
}

std::string Written(TMap* map) {
    std::ostringstream out;
    TARCGISFileTools::WriteARCGISFile(map, out);
    return out.str();
}

// The window of map m, as positions in a series of n maps: the w maps from
// m - offset, clipped to the series or wrapped around it.
std::vector<int> WindowOf(int m, int n, int w, int offset, bool circular) {
    std::vector<int> maps;
    for (int j = m - offset; j < m - offset + w; ++j) {
        if (circular) maps.push_back(((j % n) + n) % n);
        else if (j >= 0 && j < n) maps.push_back(j);
    }
    return maps;
}

int OffsetOf(const std::string& align, int w) { return align == "first" ? 0 : align == "last" ? w - 1 : (w - 1) / 2; }

// What the library gives for one window: the statistic of its maps when it
// is full or partial ones are asked for, else a map without data on the
// grid of `own`. A cell needs data in minValid maps (0: all of the window's).
std::unique_ptr<TMap> LibraryWindow(const std::vector<TMap*>& maps, size_t w, TStatistic stat, int minValid,
                                    bool partial, TMap* own) {
    const int need = minValid > 0 ? minValid : static_cast<int>(maps.size());
    if ((maps.size() < w && !partial) || need > static_cast<int>(maps.size())) {
        std::unique_ptr<TMap> blank(TMapTools::NewMapOnGrid(own));
        for (long y = 0; y < blank->GetYDim(); ++y)
            for (long x = 0; x < blank->GetXDim(); ++x) blank->SetPoint(x, y, -9999.0);
        return blank;
    }
    if (maps.size() >= 2) return std::unique_ptr<TMap>(TMapTools::Statistic(maps, stat, need));
    // A window clipped to one map: Statistic wants two, its row kernel not.
    std::unique_ptr<TMap> one(TMapTools::NewMapOnGrid(maps[0]));
    std::vector<double> scratch;
    for (long y = 0; y < one->GetYDim(); ++y)
        TWindowStatistics::Row(maps, 0, 1, y, stat, static_cast<size_t>(need), one->GetRowData(y), scratch);
    return one;
}

class KorvelEdges : public ::testing::Test {
protected:
    void MakeSeries(int first, int last, const std::string& prefix = "in_") {
        for (int n = first; n <= last; ++n) WriteText(MbrDir / (prefix + std::to_string(n) + ".asc"), SeriesMap(n));
    }
    // The maps of the named files, owned by the fixture.
    std::vector<TMap*> Load(const std::vector<std::string>& names) {
        std::vector<TMap*> maps;
        for (const std::string& name : names) {
            MbrVecMaps.emplace_back(TARCGISFileTools::LoadARCGISFile(MbrDir / name));
            maps.push_back(MbrVecMaps.back().get());
        }
        return maps;
    }
    // The outputs the library gives for every map of `series` (in series
    // order, named after `numbers`) with edges (circular false) or a cycle,
    // as file name and text.
    std::vector<std::pair<std::string, std::string>> Expected(const std::vector<TMap*>& series,
                                                              const std::vector<std::string>& numbers, int w,
                                                              const std::string& align, bool circular, bool partial,
                                                              TStatistic stat, int minValid, bool round) {
        std::vector<std::pair<std::string, std::string>> expected;
        const int n = static_cast<int>(series.size());
        for (int m = 0; m < n; ++m) {
            std::vector<TMap*> window;
            for (int i : WindowOf(m, n, w, OffsetOf(align, w), circular)) window.push_back(series[static_cast<size_t>(i)]);
            std::unique_ptr<TMap> result = LibraryWindow(window, static_cast<size_t>(w), stat, minValid, partial, series[static_cast<size_t>(m)]);
            std::unique_ptr<TMap> rounded(round ? TMapTools::RoundContents(result.get()) : nullptr);
            expected.emplace_back("out_" + numbers[static_cast<size_t>(m)] + ".asc",
                                  Written(round ? rounded.get() : result.get()));
        }
        return expected;
    }
    static std::vector<std::string> Numbers(int first, int last) {
        std::vector<std::string> numbers;
        for (int n = first; n <= last; ++n) numbers.push_back(std::to_string(n));
        return numbers;
    }
    static std::string Line(const std::vector<std::string>& numbers) {
        std::string text;
        for (const std::string& number : numbers) text += number + " ";
        return text;
    }
    static std::vector<std::string> Names(const std::string& prefix, const std::vector<std::string>& numbers,
                                          const std::string& suffix = ".asc") {
        std::vector<std::string> names;
        for (const std::string& number : numbers) names.push_back(prefix + number + suffix);
        return names;
    }
    void RemoveOutputs() {
        for (const std::string& name : ListDir(MbrDir.Path(), "out_")) std::remove((MbrDir / name).c_str());
    }
    // Checks that the folder holds exactly the expected outputs.
    void ExpectOutputs(const std::vector<std::pair<std::string, std::string>>& expected) {
        std::vector<std::string> names;
        for (const auto& output : expected) {
            names.push_back(output.first);
            EXPECT_EQ(ReadText(MbrDir / output.first), output.second) << output.first;
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(ListDir(MbrDir.Path(), "out_"), names);
    }
    TScratchDir MbrDir;
    std::vector<std::unique_ptr<TMap>> MbrVecMaps;
};

// Each edge mode with each alignment, even and odd windows and a window
// longer than the series: every map gets an output, the full windows the
// very bytes of a run without --edges.
TEST_F(KorvelEdges, EveryModeAlignmentAndWindowGivesWhatTheLibraryGives) {
    MakeSeries(1, 12);
    const std::vector<std::string> numbers = Numbers(1, 12);
    const std::vector<TMap*> series = Load(Names("in_", numbers));
    for (const char* mode : {"nodata", "partial"})
        for (const char* align : {"first", "middle", "last"})
            for (int w : {2, 4, 5, 15}) {
                SCOPED_TRACE(std::string(mode) + " " + align + " window " + std::to_string(w));
                RemoveOutputs();
                const TRunResult plain = RunKorvel(MbrDir.Path(), {std::string("--align=") + align, "in_", "1", "12",
                                                                   ".asc", std::to_string(w), "plain_", ".asc"});
                ASSERT_EQ(plain.MbrIntStatus, 0) << plain.MbrStrOut;
                const TRunResult result =
                    RunKorvel(MbrDir.Path(), {std::string("--edges=") + mode, std::string("--align=") + align, "-j", "3",
                                              "in_", "1", "12", ".asc", std::to_string(w), "out_", ".asc"});
                ASSERT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut;
                EXPECT_EQ(result.MbrStrOut,
                          "Loading map files " + Line(numbers) + "\nCalculating moving averages\nSaving results " +
                              Line(numbers) + "\n");
                EXPECT_EQ(result.MbrStrErr, "");
                ExpectOutputs(Expected(series, numbers, w, align, false, std::string(mode) == "partial",
                                       TStatistic::Mean, 0, false));
                // The full windows are today's outputs, byte for byte.
                int full = 0;
                for (const std::string& name : ListDir(MbrDir.Path(), "plain_")) {
                    const std::string number = name.substr(6);
                    EXPECT_EQ(ReadText(MbrDir / ("out_" + number)), ReadText(MbrDir / name)) << name;
                    std::remove((MbrDir / name).c_str());
                    ++full;
                }
                EXPECT_EQ(full, w <= 12 ? 12 - w + 1 : 0);
            }
}

// --min-valid on clipped windows stays K: a window with fewer maps than K
// has no data, one with more needs K of them; without it a clipped window
// needs all of its maps. Over several statistics, rounding and threads.
TEST_F(KorvelEdges, MinValidOnClippedWindows) {
    MakeSeries(1, 9);
    const std::vector<std::string> numbers = Numbers(1, 9);
    const std::vector<TMap*> series = Load(Names("in_", numbers));
    struct Case {
        std::vector<std::string> options;
        TStatistic stat;
        int minValid;
        bool round;
    } cases[] = {
        {{}, TStatistic::Mean, 0, false},
        {{"--min-valid=2"}, TStatistic::Mean, 2, false},
        {{"--min-valid=4", "--stat=sum"}, TStatistic::Sum, 4, false},
        {{"--min-valid=1", "--stat=median"}, TStatistic::Median, 1, true},
        {{"--min-valid=3", "--stat=var", "-j1"}, TStatistic::Variance, 3, false},
        {{"--stat=count", "--min-valid=5"}, TStatistic::Count, 5, false},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& option : c.options) trace += option + " ";
        SCOPED_TRACE(trace);
        RemoveOutputs();
        std::vector<std::string> args = c.options;
        for (const char* arg : {"--edges=partial", "in_", "1", "9", ".asc", "5", "out_", ".asc"}) args.push_back(arg);
        args.push_back(c.round ? "Y" : "N");
        const TRunResult result = RunKorvel(MbrDir.Path(), args);
        ASSERT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut;
        ExpectOutputs(Expected(series, numbers, 5, "middle", false, true, c.stat, c.minValid, c.round));
    }
}

// A window without data, and a clipped one with too few maps, write the
// no-data value the outputs declare (--nodata), as every cell without data.
TEST_F(KorvelEdges, WindowsWithoutDataWriteTheDeclaredNoDataValue) {
    for (int n = 1; n <= 5; ++n)
        WriteText(MbrDir / ("in_" + std::to_string(n) + ".asc"),
                  "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n" + std::to_string(n) +
                      " -9999\n");
    const std::string header = "ncols 2\nnrows 1\nxllcorner        0\nyllcorner        0\ncellsize 1\nNODATA_value -1.5\n";
    struct Case {
        const char* mode;
        const char* minValid;
        std::vector<std::string> cells;  // the cell lines of outputs 1 to 5
    } cases[] = {
        {"--edges=nodata", nullptr, {"-1.5 -1.5 \n", "2 -1.5 \n", "3 -1.5 \n", "4 -1.5 \n", "-1.5 -1.5 \n"}},
        {"--edges=partial", nullptr, {"1.5 -1.5 \n", "2 -1.5 \n", "3 -1.5 \n", "4 -1.5 \n", "4.5 -1.5 \n"}},
        {"--edges=partial", "--min-valid=3", {"-1.5 -1.5 \n", "2 -1.5 \n", "3 -1.5 \n", "4 -1.5 \n", "-1.5 -1.5 \n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.minValid ? c.minValid : ""));
        RemoveOutputs();
        std::vector<std::string> args = {c.mode, "--nodata=-1.5"};
        if (c.minValid) args.push_back(c.minValid);
        for (const char* arg : {"in_", "1", "5", ".asc", "3", "out_", ".asc"}) args.push_back(arg);
        const TRunResult result = RunKorvel(MbrDir.Path(), args);
        ASSERT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut;
        for (int n = 1; n <= 5; ++n)
            EXPECT_EQ(ReadText(MbrDir / ("out_" + std::to_string(n) + ".asc")), header + c.cells[static_cast<size_t>(n - 1)]) << n;
    }
}

// A circular series: every map gets an output and a window across the end
// takes the last maps, then the first. Written with 17 digits, read back
// and compared exactly, so that a window summed in another order shows.
TEST_F(KorvelEdges, CircularWindowsInWindowOrder) {
    MakeSeries(1, 7);
    const std::vector<std::string> numbers = Numbers(1, 7);
    const std::vector<TMap*> series = Load(Names("in_", numbers));
    bool orderShows = false;  // some window's sum depends on the order of its maps
    for (int w : {2, 3, 4, 7})
        for (const char* align : {"first", "middle", "last"})
            for (const char* stat : {"mean", "var", "median"}) {
                SCOPED_TRACE(std::string(align) + " " + stat + " window " + std::to_string(w));
                RemoveOutputs();
                const TRunResult result =
                    RunKorvel(MbrDir.Path(), {"--circular", std::string("--align=") + align, std::string("--stat=") + stat,
                                              "--min-valid=1", "--digits=17", "-j", w == 4 ? "1" : "4", "in_", "1", "7",
                                              ".asc", std::to_string(w), "out_", ".asc"});
                ASSERT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut;
                // Each map is announced once, though the first are read again.
                EXPECT_EQ(result.MbrStrOut, "Loading map files " + Line(numbers) +
                                                "\nCalculating moving averages\nSaving results " + Line(numbers) + "\n");
                TStatistic statistic = TStatistic::Mean;
                ASSERT_TRUE(TWindowStatistics::FromName(stat, statistic));
                ASSERT_EQ(ListDir(MbrDir.Path(), "out_"), Names("out_", {"1", "2", "3", "4", "5", "6", "7"}));
                for (int m = 0; m < 7; ++m) {
                    std::vector<TMap*> window, sorted;
                    const std::vector<int> places = WindowOf(m, 7, w, OffsetOf(align, w), true);
                    for (int i : places) window.push_back(series[static_cast<size_t>(i)]);
                    for (int i = 0; i < 7; ++i)
                        if (std::find(places.begin(), places.end(), i) != places.end()) sorted.push_back(series[static_cast<size_t>(i)]);
                    const std::unique_ptr<TMap> expected(TMapTools::Statistic(window, statistic, 1));
                    const std::unique_ptr<TMap> inSeriesOrder(TMapTools::Statistic(sorted, statistic, 1));
                    const std::unique_ptr<TMap> written(
                        TARCGISFileTools::LoadARCGISFile(MbrDir / ("out_" + numbers[static_cast<size_t>(m)] + ".asc")));
                    for (long y = 0; y < 2; ++y)
                        for (long x = 0; x < 3; ++x) {
                            const double want = expected->GetPointVal(x, y), got = written->GetPointVal(x, y);
                            EXPECT_TRUE(want == got || (std::isnan(want) && std::isnan(got)))
                                << "map " << m + 1 << " cell " << x << "," << y << ": " << got << " for " << want;
                            if (std::memcmp(&want, &inSeriesOrder->GetRowData(y)[x], sizeof want) != 0) orderShows = true;
                        }
                }
            }
    EXPECT_TRUE(orderShows) << "no window tells window order from series order";
}

// A window of one map is refused as it is without --circular, once the
// series is read; a window longer than the series, and --circular with
// --edges, before any file is read.
TEST_F(KorvelEdges, CircularRefusals) {
    MakeSeries(1, 5);
    const TRunResult one = RunKorvel(MbrDir.Path(), {"--circular", "in_", "1", "5", ".asc", "1", "out_", ".asc"});
    const TRunResult plainOne = RunKorvel(MbrDir.Path(), {"in_", "1", "5", ".asc", "1", "out_", ".asc"});
    EXPECT_EQ(one.MbrIntStatus, plainOne.MbrIntStatus);
    EXPECT_EQ(one.MbrStrOut, plainOne.MbrStrOut);
    EXPECT_EQ(one.MbrStrOut, "Loading map files 1 2 3 4 5 \nCalculating moving averages\n"
                             "Must have more than 2 maps to sum in TMapTools::Sum\n");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--circular", "no_", "1", "5", ".asc", "6", "out_", ".asc"},
         "Invalid --circular: window_size 6 exceeds the 5 maps of the series\n"},
        {{"--circular", "no_", "3", "3", ".asc", "2", "out_", ".asc"},
         "Invalid --circular: window_size 2 exceeds the 1 map of the series\n"},
        {{"--circular", "--edges=partial", "no_", "1", "5", ".asc", "3", "out_", ".asc"},
         "Options --edges and --circular cannot be used together\n"},
        {{"--edges=all", "no_", "1", "5", ".asc", "3", "out_", ".asc"},
         "Invalid --edges \"all\": must be nodata or partial\n"},
        {{"--edges", "no_", "1", "5", ".asc", "3", "out_", ".asc"}, "Option --edges needs a value, as in --edges=...\n"},
        {{"--circular=yes", "no_", "1", "5", ".asc", "3", "out_", ".asc"}, "Unknown option \"--circular=yes\"\n"},
        {{"--step=0", "no_", "1", "5", ".asc", "3", "out_", ".asc"}, "Invalid --step \"0\": must be at least 1\n"},
        {{"--step=-2", "no_", "1", "5", ".asc", "3", "out_", ".asc"}, "Invalid --step \"-2\": must be at least 1\n"},
        {{"--step=1.5", "no_", "1", "5", ".asc", "3", "out_", ".asc"}, "Invalid --step \"1.5\": not an integer\n"},
        {{"--step=8", "--dates=%Y%j", "no_", "2020010", "2020100", ".asc", "3", "out_", ".asc"},
         "Invalid start_num \"2020010\": not a day of the --step=8 series, whose days are 1, 9, 17, ... of each year\n"},
        {{"--step=2", "--step=2", "no_", "1", "5", ".asc", "3", "out_", ".asc"}, "Option --step is given more than once\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const TRunResult result = RunKorvel(MbrDir.Path(), c.args);
        EXPECT_EQ(result.MbrIntStatus, 2);
        EXPECT_EQ(result.MbrStrOut, c.out);
        EXPECT_EQ(result.MbrStrErr, "");
        EXPECT_TRUE(ListDir(MbrDir.Path(), "out_").empty());
    }
}

// An output that cannot be written stops a circular run as it stops a
// plain one: status 1, the error on standard output, nothing left behind.
// The windows across the start, computed last, are never written, so the
// error comes before any number.
TEST_F(KorvelEdges, CircularRunStopsAtAFailedWrite) {
    for (int n = 1; n <= 9; ++n) {
        std::string text = "ncols 200\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
        for (int c = 1; c <= 200; ++c) text += std::to_string(n * c) + ".125 ";
        WriteText(MbrDir / ("in_" + std::to_string(n) + ".asc"), text + "\n");
    }
    for (const char* jobs : {"-j1", "-j4"}) {
        SCOPED_TRACE(jobs);
        // Outputs of more than 512 bytes exceed the limit; standard output not.
        const TRunResult result =
            RunKorvel(MbrDir.Path(), {jobs, "--circular", "in_", "1", "9", ".asc", "5", "out_", ".asc"}, "ulimit -f 1");
        EXPECT_EQ(result.MbrIntStatus, 1);
        EXPECT_EQ(result.MbrStrOut, "Loading map files 1 2 3 4 5 6 7 8 9 \nCalculating moving averages\n"
                                    "Saving results Unable to write file out_3.asc\n");
        EXPECT_EQ(ListDir(MbrDir.Path()).size(), 9u) << "only the inputs stay";
    }
}

// Stepped series over numbers, days, months, years and days of the year
// across a leap year: exactly the stepped files are read (the ones in
// between are not grids at all), and each output is the library's mean of
// its window, numbered after the map the alignment names.
TEST_F(KorvelEdges, StepsOverNumbersAndDates) {
    // Days of the year 1, 6, ..., 361 of 2019, then 1, 6, ..., 361, 366 of
    // the leap year 2020, then 1 and 6 of 2021, from 2019-356.
    std::vector<std::string> yearDays;
    for (int year = 2019; year <= 2021; ++year) {
        const int days = year == 2020 ? 366 : 365;
        for (int day = 1; day <= days; day += 5) {
            char text[16];
            std::snprintf(text, sizeof text, "%d%03d", year, day);
            if (std::string(text) >= "2019356" && std::string(text) <= "2021008") yearDays.push_back(text);
        }
    }
    ASSERT_EQ(yearDays.size(), 78u);
    ASSERT_EQ(yearDays[76], "2021001");
    struct Case {
        std::vector<std::string> options;
        std::string start, end;
        std::vector<std::string> numbers;  // the maps of the series
        std::vector<std::string> between;  // numbers never read
        std::string align;
    } cases[] = {
        {{"--step=10", "--width=4"}, "10", "95", {"0010", "0020", "0030", "0040", "0050", "0060", "0070", "0080", "0090"},
         {"0015", "0011", "0095", "0100"}, "middle"},
        {{"--step=3"}, "-4", "5", {"-4", "-1", "2", "5"}, {"-3", "0", "3"}, "last"},
        {{"--step=3", "--dates=%Y%m%d"}, "20240225", "20240306", {"20240225", "20240228", "20240302", "20240305"},
         {"20240226", "20240229", "20240301", "20240306"}, "middle"},
        {{"--step=5", "--dates=%Y-%m"}, "2023-11", "2025-01", {"2023-11", "2024-04", "2024-09"}, {"2023-12", "2025-01"},
         "first"},
        {{"--step=2", "--dates=%Y"}, "1999", "2006", {"1999", "2001", "2003", "2005"}, {"2000", "2006"}, "middle"},
        {{"--step=5", "--dates=%Y%j"}, "2019356", "2021008", yearDays, {"2019365", "2020365", "2021008"}, "middle"},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& option : c.options) trace += option + " ";
        SCOPED_TRACE(trace + c.start + " " + c.end);
        RemoveOutputs();
        for (size_t i = 0; i < c.numbers.size(); ++i)
            WriteText(MbrDir / ("s_" + c.numbers[i] + ".asc"), SeriesMap(static_cast<int>(i) + 3));
        for (const std::string& number : c.between) WriteText(MbrDir / ("s_" + number + ".asc"), "not a grid\n");
        std::vector<std::string> args = c.options;
        for (const std::string& arg : {"--align=" + c.align, std::string("s_"), c.start, c.end, std::string(".asc"),
                                       std::string("3"), std::string("out_"), std::string(".asc")})
            args.push_back(arg);
        const TRunResult result = RunKorvel(MbrDir.Path(), args);
        ASSERT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut;
        const std::vector<TMap*> series = Load(Names("s_", c.numbers));
        std::vector<std::pair<std::string, std::string>> expected;
        std::vector<std::string> saved;
        const int offset = OffsetOf(c.align, 3);
        for (size_t k = 0; k + 3 <= series.size(); ++k) {
            const std::unique_ptr<TMap> mean(TMapTools::Statistic({series[k], series[k + 1], series[k + 2]},
                                                                  TStatistic::Mean, 3));
            saved.push_back(c.numbers[k + static_cast<size_t>(offset)]);
            expected.emplace_back("out_" + saved.back() + ".asc", Written(mean.get()));
        }
        EXPECT_EQ(result.MbrStrOut, "Loading map files " + Line(c.numbers) +
                                        "\nCalculating moving averages\nSaving results " + Line(saved) + "\n");
        ExpectOutputs(expected);
        for (const std::string& number : c.numbers) std::remove((MbrDir / ("s_" + number + ".asc")).c_str());
        for (const std::string& number : c.between) std::remove((MbrDir / ("s_" + number + ".asc")).c_str());
    }
}

// Edges and cycles with missing inputs, gzip inputs and outputs, and the
// sliding statistics of long windows over runs of full windows between
// clipped ones, on any number of threads.
TEST_F(KorvelEdges, CombinationsWithMissingGzipAndThreads) {
    MakeSeries(1, 40);
    const std::vector<std::string> numbers = Numbers(1, 40);
    const std::vector<TMap*> series = Load(Names("in_", numbers));
    struct Case {
        std::vector<std::string> options;
        int window;
        bool circular, partial;
        TStatistic stat;
        int minValid;
    } cases[] = {
        {{"--edges=partial", "--stat=max"}, 20, false, true, TStatistic::Max, 0},
        {{"--edges=partial", "--stat=median", "--min-valid=3"}, 17, false, true, TStatistic::Median, 3},
        {{"--edges=nodata", "--stat=range", "--align=last"}, 6, false, false, TStatistic::Range, 0},
        {{"--circular", "--stat=median", "--min-valid=1"}, 17, true, true, TStatistic::Median, 1},
        {{"--circular", "--stat=min", "--min-valid=2", "--align=first"}, 40, true, true, TStatistic::Min, 2},
    };
    for (const Case& c : cases) {
        const std::string align = c.options.back().compare(0, 8, "--align=") == 0 ? c.options.back().substr(8) : "middle";
        const auto expected = Expected(series, numbers, c.window, align, c.circular, c.partial, c.stat, c.minValid, false);
        for (const char* jobs : {"-j1", "-j2", "-j7"}) {
            std::string trace;
            for (const std::string& option : c.options) trace += option + " ";
            SCOPED_TRACE(trace + jobs);
            RemoveOutputs();
            std::vector<std::string> args = c.options;
            for (const std::string& arg : {std::string(jobs), std::string("in_"), std::string("1"), std::string("40"),
                                           std::string(".asc"), std::to_string(c.window), std::string("out_"),
                                           std::string(".asc")})
                args.push_back(arg);
            const TRunResult result = RunKorvel(MbrDir.Path(), args);
            ASSERT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut;
            ExpectOutputs(expected);
        }
    }

    // Missing maps are maps without data, in clipped and wrapped windows.
    RemoveOutputs();
    for (int n : {1, 2, 39}) std::rename((MbrDir / ("in_" + std::to_string(n) + ".asc")).c_str(),
                                         (MbrDir / ("gone_" + std::to_string(n))).c_str());
    std::vector<TMap*> gappy = series;
    for (int n : {1, 2, 39}) {
        MbrVecMaps.emplace_back(TMapTools::NewMapOnGrid(series[2]));
        for (long y = 0; y < 2; ++y)
            for (long x = 0; x < 3; ++x) MbrVecMaps.back()->SetPoint(x, y, -9999.0);
        gappy[static_cast<size_t>(n - 1)] = MbrVecMaps.back().get();
    }
    for (bool circular : {false, true}) {
        SCOPED_TRACE(circular ? "circular, missing maps" : "edges, missing maps");
        RemoveOutputs();
        const TRunResult result =
            RunKorvel(MbrDir.Path(), {"--missing=nodata", circular ? "--circular" : "--edges=partial", "--min-valid=1",
                                      "in_", "1", "40", ".asc", "5", "out_", ".asc"});
        ASSERT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut;
        // Read twice in a cycle, listed once.
        EXPECT_EQ(result.MbrStrErr, "korvel: 3 missing input files taken as maps without data: 1 to 2, 39\n");
        ExpectOutputs(Expected(gappy, numbers, 5, "middle", circular, true, TStatistic::Mean, 1, false));
    }
    for (int n : {1, 2, 39}) std::rename((MbrDir / ("gone_" + std::to_string(n))).c_str(),
                                         (MbrDir / ("in_" + std::to_string(n) + ".asc")).c_str());

    // gzip inputs, outputs written compressed: the same text.
    RemoveOutputs();
    ASSERT_EQ(std::system(("cd " + testsupport::Quote(MbrDir.Path()) + " && for f in in_*.asc; do gzip -c $f > z$f.gz; done").c_str()), 0);
    const TRunResult zipped = RunKorvel(MbrDir.Path(), {"--circular", "-j3", "zin_", "1", "40", ".asc.gz", "4", "out_", ".asc.gz"});
    ASSERT_EQ(zipped.MbrIntStatus, 0) << zipped.MbrStrOut;
    const auto plain = Expected(series, numbers, 4, "middle", true, true, TStatistic::Mean, 0, false);
    ASSERT_EQ(ListDir(MbrDir.Path(), "out_").size(), plain.size());
    for (const auto& output : plain) {
        const std::string name = MbrDir / (output.first + ".gz");
        ASSERT_TRUE(Exists(name)) << name;
        ASSERT_EQ(std::system(("gzip -dc " + testsupport::Quote(name) + " > " + testsupport::Quote(MbrDir / "unzipped")).c_str()), 0);
        EXPECT_EQ(ReadText(MbrDir / "unzipped"), output.second) << name;
    }
}

}  // namespace

// Weighted means and percentiles over clipped and wrapped windows, against a
// plain reference written here: a clipped window (--edges=partial) weighs
// its maps inside the series with their own weights of the list, in window
// order; a wrapped one (--circular) takes the weights in window order too;
// the percentile sorts the window's values with data and interpolates.
// Written with 17 digits and read back, so that a weight given to the wrong
// map, or products added in series order rather than window order, shows.
TEST_F(KorvelEdges, WeightsAndPercentilesFollowTheWindowsMaps) {
    MakeSeries(1, 7);
    const std::vector<std::string> numbers = Numbers(1, 7);
    const std::vector<TMap*> series = Load(Names("in_", numbers));
    struct TCase {
        const char* MbrPtrShape;  // --edges=partial or --circular
        const char* MbrPtrAlign;
        int MbrIntWindow;
        const char* MbrPtrStat;  // "mean" (with the weights) or a percentile "pP"
        std::vector<double> MbrVecWeights;
        int MbrIntMinValid;  // 0: none given
    };
    const std::vector<TCase> cases = {
        {"--edges=partial", "middle", 5, "mean", {1, 2, 3, 4, 5}, 1},
        {"--edges=partial", "first", 4, "mean", {0.5, 0, 2, 7}, 0},
        {"--edges=partial", "last", 3, "mean", {3, 1, 0.25}, 2},
        {"--edges=partial", "middle", 4, "p90", {}, 1},
        {"--edges=partial", "last", 5, "p2.5", {}, 0},
        {"--circular", "middle", 5, "mean", {1, 2, 3, 4, 5}, 1},
        {"--circular", "last", 4, "mean", {0.5, 0, 2, 7}, 0},
        {"--circular", "first", 7, "mean", {7, 6, 5, 4, 3, 2, 1}, 3},
        {"--circular", "middle", 4, "p90", {}, 1},
        {"--circular", "first", 3, "p50", {}, 0},
    };
    for (const TCase& c : cases)
        for (const char* jobs : {"1", "3"}) {
            const int w = c.MbrIntWindow;
            const bool circular = std::string(c.MbrPtrShape) == "--circular";
            const bool weighted = !c.MbrVecWeights.empty();
            double percentile = 50.0;
            if (!weighted) percentile = std::atof(c.MbrPtrStat + 1);
            SCOPED_TRACE(std::string(c.MbrPtrShape) + " " + c.MbrPtrAlign + " " + c.MbrPtrStat + " window " +
                         std::to_string(w) + " jobs " + jobs);
            RemoveOutputs();
            std::vector<std::string> args = {c.MbrPtrShape, std::string("--align=") + c.MbrPtrAlign,
                                             std::string("--stat=") + c.MbrPtrStat, "--digits=17", "-j", jobs};
            if (weighted) {
                std::string list;
                for (double weight : c.MbrVecWeights) {
                    char text[40];
                    std::snprintf(text, sizeof text, "%.17g", weight);
                    list += (list.empty() ? "" : ",") + std::string(text);
                }
                args.push_back("--weights=" + list);
            }
            if (c.MbrIntMinValid > 0) args.push_back("--min-valid=" + std::to_string(c.MbrIntMinValid));
            for (const char* word : {"in_", "1", "7", ".asc"}) args.push_back(word);
            for (const std::string& word : {std::to_string(w), std::string("out_"), std::string(".asc")})
                args.push_back(word);
            const TRunResult result = RunKorvel(MbrDir.Path(), args);
            ASSERT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut << result.MbrStrErr;
            ASSERT_EQ(ListDir(MbrDir.Path(), "out_"), Names("out_", numbers));
            const int offset = OffsetOf(c.MbrPtrAlign, w);
            for (int m = 0; m < 7; ++m) {
                // The window's maps and their places in the window.
                std::vector<int> maps, places;
                for (int j = 0; j < w; ++j) {
                    const int place = m - offset + j;
                    if (circular) {
                        maps.push_back(((place % 7) + 7) % 7);
                        places.push_back(j);
                    } else if (place >= 0 && place < 7) {
                        maps.push_back(place);
                        places.push_back(j);
                    }
                }
                const size_t need = c.MbrIntMinValid > 0 ? static_cast<size_t>(c.MbrIntMinValid) : maps.size();
                const std::unique_ptr<TMap> written(
                    TARCGISFileTools::LoadARCGISFile(MbrDir / ("out_" + numbers[static_cast<size_t>(m)] + ".asc")));
                for (long y = 0; y < 2; ++y)
                    for (long x = 0; x < 3; ++x) {
                        double numerator = -0.0, denominator = -0.0;
                        std::vector<double> values;
                        for (size_t i = 0; i < maps.size(); ++i) {
                            const double v = series[static_cast<size_t>(maps[i])]->GetPointVal(x, y);
                            if (v == -9999.0) continue;
                            values.push_back(v);
                            if (weighted) {
                                const double weight = c.MbrVecWeights[static_cast<size_t>(places[i])];
                                const volatile double product = weight * v;
                                numerator += product;
                                denominator += weight;
                            }
                        }
                        double want = -9999.0;
                        if (values.size() >= need && weighted && denominator != 0.0) {
                            want = numerator / denominator;
                        } else if (values.size() >= need && !weighted) {
                            std::sort(values.begin(), values.end());
                            const double h = static_cast<double>(values.size() - 1) * percentile / 100.0;
                            const size_t low = static_cast<size_t>(std::floor(h));
                            want = values[low];
                            if (h > static_cast<double>(low))
                                want = values[low] + (h - static_cast<double>(low)) * (values[low + 1] - values[low]);
                        }
                        const double got = written->GetPointVal(x, y);
                        if (weighted || want == -9999.0) {
                            EXPECT_EQ(got, want) << "map " << m + 1 << " cell " << x << "," << y;
                        } else {
                            EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want)))
                                << "map " << m + 1 << " cell " << x << "," << y;
                        }
                    }
            }
        }
}

// A shard of a cycle that starts across the end of the series reads the
// last map first: the note on a projection that differs from --projection
// names the map that has it, and the outputs of windows without a
// projection file of their own get the one given.
TEST_F(KorvelEdges, ProjectionOfACircularShardNamesItsMap) {
    MakeSeries(1, 6);
    WriteText(MbrDir / "in_6.prj", "PROJCS[\"UTM 33N\"]\n");
    WriteText(MbrDir / "utm.prj", "PROJCS[\"UTM 32N\"]\n");
    const TRunResult result = RunKorvel(
        MbrDir.Path(), {"--circular", "--shard=1/2", "--projection=utm.prj", "in_", "1", "6", ".asc", "3", "out_", ".asc"});
    ASSERT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut << result.MbrStrErr;
    EXPECT_EQ(result.MbrStrOut, "Loading map files 6 1 2 3 4 \nCalculating moving averages\nSaving results 1 2 3 \n");
    EXPECT_EQ(result.MbrStrErr, "korvel: in_6.prj differs from --projection utm.prj; outputs whose window has a "
                                "projection file keep that one\n");
    // Window 1 takes maps 6, 1 and 2; windows 2 and 3 have no projection
    // file of their own.
    EXPECT_EQ(ReadText(MbrDir / "out_1.prj"), "PROJCS[\"UTM 33N\"]\n");
    for (const char* name : {"out_2.prj", "out_3.prj"})
        EXPECT_EQ(ReadText(MbrDir / name), "PROJCS[\"UTM 32N\"]\n") << name;
}
