// The tool streams a series through a few map buffers: these runs, on long
// series of small maps, compare everything it prints and leaves behind with
// what the library computes window by window on the whole series in memory,
// and cover the failures that streaming must order as a whole-series run
// does: bad files late in the series, a write failure midway, outputs that
// replace their inputs, few file descriptors and an interrupted run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/TARCGISFileTools.h"
#include "ops/TMapTools.h"
#include "tests/TestSupport.h"

using testsupport::Exists;
using testsupport::Interrupt;
using testsupport::ListDir;
using testsupport::ReadText;
using testsupport::RunKorvel;
using testsupport::TRunResult;
using testsupport::TScratchDir;
using testsupport::WriteText;

namespace {

// Map n of a series of 4 x 3 maps: values that differ from map to map and
// cell to cell, with a no-data cell now and then.
std::string SeriesMap(int n, int cols = 4, int rows = 3) {
    // The header puts every map on the same grid, corner (500, 700) with cell size 25, so all maps
    // of a series can share one window.
    std::string text = "ncols " + std::to_string(cols) + "\nnrows " + std::to_string(rows) +
                       "\nxllcorner 500\nyllcorner 700\ncellsize 25\nNODATA_value -9999\n";
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            // The seed always lies in 0 .. 999 and the sum stays within int for every map size
            // used here. For n = 1, r = 0, c = 0 the seed is 919, which is not a multiple of 37,
            // so the cell prints as 919 / 8 - 40 = 74.875.
            const int seed = (n * 7919 + r * 104729 + c * 1299709) % 1000;
            char cell[32];
            // Seeds 0, 37, 74 and so on become no-data cells; the other seeds give values from -40
            // to 84.875.
            if (seed % 37 == 0) std::snprintf(cell, sizeof cell, "-9999");
            else std::snprintf(cell, sizeof cell, "%g", seed / 8.0 - 40.0);
            text += cell;
            text += ' ';
        }
        text += '\n';
    }
    return text;
}

// These are the exact bytes the library writes for a map, so the tests compare outputs with the
// library byte for byte.
std::string Written(TMap* map) {
    std::ostringstream out;
    TARCGISFileTools::WriteARCGISFile(map, out);
    return out.str();
}

// Each test gets a fresh scratch folder, so files left by one test never reach another.
class KorvelStreaming : public ::testing::Test {
protected:
    // Any existing file of the same name is overwritten, which is how a case restores maps that an
    // earlier case replaced or removed.
    void MakeSeries(int first, int last, const std::string& prefix = "in_") {
        for (int n = first; n <= last; ++n) WriteText(MbrDir / (prefix + std::to_string(n) + ".asc"), SeriesMap(n));
    }
    // The outputs the library gives for maps first .. last of the series as
    // it is on disk now, window by window, keyed by their numbers.
    std::vector<std::pair<std::string, std::string>> Expected(int first, int last, int window, TStatistic stat,
                                                              int minValid, bool round, const std::string& out = "out_") {
        std::vector<std::string> names;
        for (int n = first; n <= last; ++n) names.push_back(MbrDir / ("in_" + std::to_string(n) + ".asc"));
        // These maps are read straight from the files, so Expected must be called before any run
        // that replaces them.
        std::vector<TMap*> series = TARCGISFileTools::LoadFileList(names);
        std::vector<TMap*> results = TMapTools::MovingStatistic(series, window, stat, minValid);
        std::vector<std::pair<std::string, std::string>> expected;
        for (size_t k = 0; k < results.size(); ++k) {
            // The rounded copy is owned here and freed at the end of each pass. The unrounded
            // result is freed with the other results below.
            std::unique_ptr<TMap> rounded(round ? TMapTools::RoundContents(results[k]) : nullptr);
            // An output is named after its window's middle map. With first 1 and window 7 the
            // outputs are 4 .. 297; with window 2 they are 1 .. 299; with window 300 there is only
            // output 150.
            expected.emplace_back(out + std::to_string(first + (window - 1) / 2 + static_cast<int>(k)) + ".asc",
                                  Written(round ? rounded.get() : results[k]));
        }
        for (TMap* map : results) delete map;
        for (TMap* map : series) delete map;
        return expected;
    }
    // Each number is followed by a space, as in the tool's progress lines. "1 3" gives "1 2 3 ",
    // and first > last gives an empty string.
    static std::string Numbers(int first, int last) {
        std::string text;
        for (int n = first; n <= last; ++n) text += std::to_string(n) + " ";
        return text;
    }
    // Every name in the folder that is not an input: outputs and anything
    // else left behind, temporaries included.
    std::vector<std::string> Left() {
        std::vector<std::string> names;
        for (const std::string& name : ListDir(MbrDir.Path()))
            if (name.compare(0, 3, "in_") != 0 && name.compare(0, 4, "bad_") != 0) names.push_back(name);
        return names;
    }
    void RemoveOutputs() {
        for (const std::string& name : Left()) std::remove((MbrDir / name).c_str());
    }
    // Each run is made in this folder, so the relative names given to the tool resolve inside it.
    TScratchDir MbrDir;
};

TEST_F(KorvelStreaming, LongSeriesGiveWhatTheLibraryGivesWindowByWindow) {
    MakeSeries(1, 300);
    struct Case {
        std::vector<std::string> options;
        int window;
        TStatistic stat;
        int minValid;
        bool round;
    } cases[] = {
        {{}, 7, TStatistic::Mean, 7, false},
        {{"--stat=median", "--min-valid=3"}, 30, TStatistic::Median, 3, true},
        {{"--stat=max"}, 2, TStatistic::Max, 2, false},
        {{"--stat=std", "--min-valid=1"}, 300, TStatistic::StdDev, 1, false},
    };
    for (const Case& c : cases) {
        const auto expected = Expected(1, 300, c.window, c.stat, c.minValid, c.round);
        for (const char* jobs : {"--jobs=1", "--jobs=2", "--jobs=5"}) {
            SCOPED_TRACE(std::to_string(c.window) + " " + jobs);
            // Outputs are cleared before each run so that files from an earlier run cannot pass
            // this run's checks.
            RemoveOutputs();
            std::vector<std::string> args = c.options;
            args.push_back(jobs);
            // The positional arguments are input prefix, first, last, input suffix, window, output
            // prefix and output suffix; a trailing "Y" asks for rounded outputs.
            for (const std::string& arg : {std::string("in_"), std::string("1"), std::string("300"), std::string(".asc"),
                                           std::to_string(c.window), std::string("out_"), std::string(".asc")})
                args.push_back(arg);
            if (c.round) args.push_back("Y");
            const TRunResult result = RunKorvel(MbrDir.Path(), args);
            EXPECT_EQ(result.MbrIntStatus, 0);
            const int firstOut = 1 + (c.window - 1) / 2;
            EXPECT_EQ(result.MbrStrOut, "Loading map files " + Numbers(1, 300) + "\nCalculating moving averages\nSaving results " +
                                            Numbers(firstOut, firstOut + 300 - c.window) + "\n");
            // The count matches only if nothing besides the expected outputs, such as a temporary,
            // is in the folder.
            ASSERT_EQ(Left().size(), expected.size()) << "no temporary file is left";
            for (const auto& output : expected) ASSERT_EQ(ReadText(MbrDir / output.first), output.second) << output.first;
        }
    }
}

TEST_F(KorvelStreaming, ALoadErrorAnywhereWinsAndNothingIsWritten) {
    MakeSeries(1, 300);
    // The 'x' is in row 2, column 2, which the expected message names.
    const std::string bad = "ncols 4\nnrows 3\nxllcorner 500\nyllcorner 700\ncellsize 25\nNODATA_value -9999\n1 2 3 4\n5 x 7 8\n9 10 11 12\n";
    // This map has five columns and so cannot share a window with the four-column maps.
    const std::string odd = SeriesMap(50, 5, 3);
    // This map only moves the corner x from 500 to 510, so it is on a different grid.
    const std::string shifted = "ncols 4\nnrows 3\nxllcorner 510\nyllcorner 700\ncellsize 25\nNODATA_value -9999\n"
                                "1 2 3 4\n5 6 7 8\n9 10 11 12\n";
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> files;  // replaced maps
        std::string out;
    } cases[] = {
        {"a bad last file", {{300, bad}},
         "Loading map files " + Numbers(1, 300) + "File format error: invalid value 'x' at row 2, column 2\n"},
        {"an inconsistent window, then a bad file", {{50, odd}, {200, bad}},
         "Loading map files " + Numbers(1, 200) + "File format error: invalid value 'x' at row 2, column 2\n"},
        {"an inconsistent window, then a missing file", {{60, shifted}, {250, ""}},
         "Loading map files " + Numbers(1, 250) + "Unable to open file in_250.asc\n"},
        // The first inconsistent window in window order: window 43 .. 49 holds
        // map 49 (shifted) before window 44 .. 50 holds map 50 (odd).
        {"two inconsistent maps", {{50, odd}, {49, shifted}},
         "Loading map files " + Numbers(1, 300) +
             "\nCalculating moving averages\nMaps of one window lie on different grids: in_43.asc has lower-left corner "
             "(500, 700) and cell size 25, in_49.asc has lower-left corner (510, 700) and cell size 25\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every map is rewritten before each case, which also brings back in_250 after the case
        // that removes it.
        MakeSeries(1, 300);
        for (const auto& file : c.files) {
            const std::string name = MbrDir / ("in_" + std::to_string(file.first) + ".asc");
            // An empty replacement means the map is deleted rather than written.
            if (file.second.empty()) std::remove(name.c_str());
            else WriteText(name, file.second);
        }
        for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
            // Both thread counts must report the same failure, because a load error ends the run
            // before any window error that comes after it in the series.
            const TRunResult result = RunKorvel(MbrDir.Path(), {jobs, "in_", "1", "300", ".asc", "7", "out_", ".asc"});
            EXPECT_EQ(result.MbrIntStatus, 1);
            EXPECT_EQ(result.MbrStrOut, c.out);
            // No output may exist, even though windows before the bad map could have been computed
            // already.
            EXPECT_EQ(Left(), std::vector<std::string>{}) << "no output and no temporary file";
        }
    }
}

TEST_F(KorvelStreaming, InputsCutShortWhileTheyAreReadNeverKillTheRun) {
    // Maps large enough to be mapped into memory as they are read, while
    // another program cuts some of them to a third and writes the rest back,
    // over and over: every run, on any number of threads, either writes what
    // the series gives or stops with a reader's message, and none dies.
    const int maps = 8;
    for (int n = 1; n <= maps; ++n) WriteText(MbrDir / ("in_" + std::to_string(n) + ".asc"), SeriesMap(n, 400, 300));
    // The expected outputs are taken from the whole files, before the cutter starts changing them.
    const auto expected = Expected(1, maps, 3, TStatistic::Mean, 3, false);
    std::vector<std::pair<std::string, std::string>> cut;
    for (int n = 3; n <= 6; ++n) {
        const std::string name = MbrDir / ("in_" + std::to_string(n) + ".asc");
        // The full text of maps 3 .. 6 is kept so that the cutter can write each one back after
        // cutting it.
        cut.emplace_back(name, ReadText(name));
    }
    const testsupport::TCutter cutter(cut);
    int whole = 0, stopped = 0;
    for (const char* jobs : {"--jobs=1", "--jobs=2", "--jobs=8"}) {
        for (int run = 0; run < 6; ++run) {
            SCOPED_TRACE(std::string(jobs) + " run " + std::to_string(run));
            RemoveOutputs();
            const TRunResult result =
                RunKorvel(MbrDir.Path(), {jobs, "in_", "1", std::to_string(maps), ".asc", "3", "out_", ".asc"});
            if (result.MbrIntStatus == 0) {
                ++whole;
                for (const auto& output : expected) ASSERT_EQ(ReadText(MbrDir / output.first), output.second) << output.first;
                continue;
            }
            ++stopped;
            // Any status other than 0 or 1, for example from a crash, fails here, and standard
            // error is shown with it.
            ASSERT_EQ(result.MbrIntStatus, 1) << result.MbrStrErr;
            const bool readerMessage = result.MbrStrOut.find("Unexpected end of file") != std::string::npos ||
                                       result.MbrStrOut.find("File format error: ") != std::string::npos;
            EXPECT_TRUE(readerMessage) << result.MbrStrOut.substr(0, 300);
            EXPECT_EQ(Left(), std::vector<std::string>{}) << "no output and no temporary file";
        }
    }
    // Three thread counts of six runs each make 18 runs, each counted as whole or stopped.
    EXPECT_EQ(whole + stopped, 18);
}

TEST_F(KorvelStreaming, AFailedWriteMidwayKeepsTheOutputsBeforeIt) {
    MakeSeries(1, 300);
    const auto expected = Expected(1, 300, 7, TStatistic::Mean, 7, false);
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
        SCOPED_TRACE(jobs);
        RemoveOutputs();
        // A folder named like output 150 makes opening that output fail with "Is a directory".
        ASSERT_EQ(::mkdir((MbrDir / "out_150.asc").c_str(), 0755), 0);
        const TRunResult result = RunKorvel(MbrDir.Path(), {jobs, "in_", "1", "300", ".asc", "7", "out_", ".asc"});
        EXPECT_EQ(result.MbrIntStatus, 1);
        EXPECT_EQ(result.MbrStrOut, "Loading map files " + Numbers(1, 300) + "\nCalculating moving averages\nSaving results " +
                                        Numbers(4, 150) + "Unable to open file out_150.asc\n");
        EXPECT_EQ(result.MbrStrErr, "korvel: out_150.asc: Is a directory\n");
        for (const auto& output : expected) {
            // Dropping "out_" leaves for example "150.asc", and stoi stops at the dot, giving 150.
            // Output 150 itself is the folder, so it is checked neither way.
            const int number = std::stoi(output.first.substr(4));
            if (number < 150) {
                EXPECT_EQ(ReadText(MbrDir / output.first), output.second) << output.first;
            } else if (number > 150) {
                EXPECT_FALSE(Exists(MbrDir / output.first)) << output.first;
            }
        }
        // Outputs 4 .. 149 make 146 files, and the folder makes one more.
        EXPECT_EQ(Left().size(), 146u + 1u) << "the outputs 4 .. 149 and the folder, no temporary file";
        ::rmdir((MbrDir / "out_150.asc").c_str());
    }
}

TEST_F(KorvelStreaming, OutputsMayReplaceTheirInputs) {
    MakeSeries(1, 300);
    // The expected outputs use the input prefix, and they are computed before the run overwrites
    // inputs 4 .. 297.
    const auto expected = Expected(1, 300, 7, TStatistic::Mean, 7, false, "in_");
    const TRunResult result = RunKorvel(MbrDir.Path(), {"--jobs=3", "in_", "1", "300", ".asc", "7", "in_", ".asc"});
    EXPECT_EQ(result.MbrIntStatus, 0);
    for (const auto& output : expected) ASSERT_EQ(ReadText(MbrDir / output.first), output.second) << output.first;
    // With window 7, maps 1 and 300 are not outputs, so they must keep their original text.
    EXPECT_EQ(ReadText(MbrDir / "in_1.asc"), SeriesMap(1));
    EXPECT_EQ(ReadText(MbrDir / "in_300.asc"), SeriesMap(300));
    // Every file here starts with "in_", so nothing else may be left.
    EXPECT_EQ(Left(), std::vector<std::string>{});
}

TEST_F(KorvelStreaming, RunsLongSeriesWithFewFileDescriptors) {
    MakeSeries(1, 600);
    const auto expected = Expected(1, 600, 5, TStatistic::Mean, 5, true);
    for (const char* jobs : {"--jobs=1", "--jobs=8"}) {
        SCOPED_TRACE(jobs);
        RemoveOutputs();
        // The run may have 40 open descriptors at most, far fewer than the 600 maps, so it cannot
        // hold every input open at once.
        const TRunResult result =
            RunKorvel(MbrDir.Path(), {jobs, "in_", "1", "600", ".asc", "5", "out_", ".asc", "Y"}, "ulimit -n 40");
        EXPECT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut;
        ASSERT_EQ(Left().size(), expected.size());
        for (const auto& output : expected) ASSERT_EQ(ReadText(MbrDir / output.first), output.second) << output.first;
    }
}

TEST_F(KorvelStreaming, AnInterruptedRunLeavesOnlyCompleteOutputs) {
    // Maps large enough that the run is still going when the signal comes:
    // after its second output the run has over a hundred left, a tenth of a
    // second or more of work.
    const int maps = 120;
    for (int n = 1; n <= maps; ++n) WriteText(MbrDir / ("in_" + std::to_string(n) + ".asc"), SeriesMap(n, 500, 300));
    const auto expected = Expected(1, maps, 5, TStatistic::Mean, 5, false);
    struct Case {
        int signal;
        std::string after;
    } cases[] = {{SIGINT, "Loading map files 1 2 3 4 5 6 7 8 9 10 "}, {SIGTERM, "Saving results 3 4 "},
                 {SIGHUP, "Loading map files 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 "}};
    int interrupted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        RemoveOutputs();
        const auto run = Interrupt(MbrDir.Path(), {"--jobs=2", "in_", "1", std::to_string(maps), ".asc", "5", "out_", ".asc"},
                                   c.after, 0, c.signal);
        // The run must have reached its trigger text, or the signal was never sent.
        ASSERT_NE(run.second.find(c.after), std::string::npos) << run.second;
        // A machine busy enough may let the run end before the signal comes.
        if (run.second.find("Saving results " + Numbers(3, maps - 2) + "\n") != std::string::npos) continue;
        ++interrupted;
        // The run must end by the signal it was sent rather than by exiting on its own.
        EXPECT_TRUE(WIFSIGNALED(run.first)) << run.second;
        if (WIFSIGNALED(run.first)) {
            EXPECT_EQ(WTERMSIG(run.first), c.signal);
        }
        // Only committed outputs are left, each complete.
        for (const std::string& name : Left()) {
            // A temporary under any other prefix fails here; one under "out_" fails below, because
            // no expected output has its name.
            ASSERT_EQ(name.compare(0, 4, "out_"), 0) << name << " is left behind";
            bool found = false;
            for (const auto& output : expected)
                if (output.first == name) {
                    found = true;
                    EXPECT_EQ(ReadText(MbrDir / name), output.second) << name;
                }
            EXPECT_TRUE(found) << name;
        }
    }
    // The test is skipped only if none of the three runs was interrupted.
    if (interrupted == 0) GTEST_SKIP() << "every run ended before its signal came";
}

}  // namespace
