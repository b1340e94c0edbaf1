// The settings of a run as the command line yields them, and the window
// arithmetic they own: how many maps and windows, which maps a window takes,
// which windows take a map, the number and the name of each output.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "driver/TCommandLine.h"
#include "driver/TRunSettings.h"

namespace {

// The command line "korvel [options] in_ START END .asc WINDOW out_ .asc".
struct TParsed {
    explicit TParsed(const std::vector<std::string>& words) {
        std::vector<std::string> all = {"korvel"};
        all.insert(all.end(), words.begin(), words.end());
        MbrVecWords = all;
        for (std::string& word : MbrVecWords) MbrVecArgv.push_back(&word[0]);
        MbrPtrLine.reset(new TCommandLine(static_cast<int>(MbrVecArgv.size()), MbrVecArgv.data()));
    }
    std::vector<std::string> MbrVecWords;
    std::vector<char*> MbrVecArgv;
    std::unique_ptr<TCommandLine> MbrPtrLine;
};

struct TWindowCase {
    const char* MbrPtrAlign;  // the --align value, or null for the default
    const char* MbrPtrStart;
    const char* MbrPtrEnd;
    const char* MbrPtrWindow;
    long long MbrLngMaps, MbrLngWindows;
    const char* MbrPtrFirstOutput;  // the name of the first output ("" when none)
    const char* MbrPtrLastOutput;
    bool MbrBolRefused;  // whether the run refuses the window once the maps are read
};

TEST(TRunSettings, WindowArithmeticOverAlignmentsAndSeries) {
    const std::vector<TWindowCase> cases = {
        {nullptr, "1", "5", "3", 5, 3, "out_2.asc", "out_4.asc", false},
        {nullptr, "1", "10", "4", 10, 7, "out_2.asc", "out_8.asc", false},
        {"first", "1", "10", "4", 10, 7, "out_1.asc", "out_7.asc", false},
        {"last", "1", "10", "4", 10, 7, "out_4.asc", "out_10.asc", false},
        {"middle", "1", "5", "2", 5, 4, "out_1.asc", "out_4.asc", false},
        {"last", "1", "5", "2", 5, 4, "out_2.asc", "out_5.asc", false},
        {nullptr, "-1", "1", "2", 3, 2, "out_-1.asc", "out_0.asc", false},
        {nullptr, "-5", "-1", "5", 5, 1, "out_-3.asc", "out_-3.asc", false},
        {nullptr, "007", "9", "3", 3, 1, "out_8.asc", "out_8.asc", false},
        {nullptr, "1", "5", "5", 5, 1, "out_3.asc", "out_3.asc", false},
        // A window longer than the series, and an empty series.
        {nullptr, "1", "3", "5", 3, 0, "", "", false},
        {nullptr, "5", "1", "3", 0, 0, "", "", false},
        {nullptr, "5", "1", "1", 0, 0, "", "", false},
        // Windows below 2 make no window, and are refused once there is a
        // window's worth of maps or the window is empty.
        {nullptr, "1", "5", "1", 5, 0, "", "", true},
        {nullptr, "1", "5", "0", 5, 0, "", "", true},
        {nullptr, "1", "5", "-3", 5, 0, "", "", true},
        {nullptr, "5", "1", "0", 0, 0, "", "", true},
        {nullptr, "5", "1", "-2", 0, 0, "", "", true},
        // The widest series an int numbering allows, and the longest window.
        {nullptr, "-2147483648", "2147483647", "2147483647", 4294967296LL, 2147483650LL, "out_-1073741825.asc",
         "out_1073741824.asc", false},
        {"last", "2147483646", "2147483647", "2", 2, 1, "out_2147483647.asc", "out_2147483647.asc", false},
        {"first", "-2147483648", "-2147483647", "2", 2, 1, "out_-2147483648.asc", "out_-2147483648.asc", false},
    };
    for (const TWindowCase& c : cases) {
        std::vector<std::string> words;
        if (c.MbrPtrAlign) words.push_back(std::string("--align=") + c.MbrPtrAlign);
        for (const char* word : {"in_", c.MbrPtrStart, c.MbrPtrEnd, ".asc", c.MbrPtrWindow, "out_", ".asc"})
            words.push_back(word);
        const TParsed parsed(words);
        const std::string label = std::string(c.MbrPtrAlign ? c.MbrPtrAlign : "default") + " " + c.MbrPtrStart + ".." +
                                  c.MbrPtrEnd + " window " + c.MbrPtrWindow;
        ASSERT_EQ(parsed.MbrPtrLine->Action(), TCommandLine::TAction::Run) << label << parsed.MbrPtrLine->Error();
        const TRunSettings& settings = parsed.MbrPtrLine->Settings();
        EXPECT_EQ(settings.Maps(), c.MbrLngMaps) << label;
        EXPECT_EQ(settings.Windows(), c.MbrLngWindows) << label;
        EXPECT_EQ(settings.RefusesWindow(settings.Maps()), c.MbrBolRefused) << label;
        if (c.MbrLngWindows == 0) continue;
        EXPECT_EQ(settings.OutputName(0), c.MbrPtrFirstOutput) << label;
        EXPECT_EQ(settings.OutputName(c.MbrLngWindows - 1), c.MbrPtrLastOutput) << label;
        EXPECT_EQ(settings.InputName(0), std::string("in_") + std::to_string(std::stoll(c.MbrPtrStart)) + ".asc")
            << label;
        // The last window ends with the last map, and every output carries
        // the number of a map of its own window.
        EXPECT_EQ(settings.LastMapOf(c.MbrLngWindows - 1), c.MbrLngMaps - 1) << label;
        for (long long k : {0LL, c.MbrLngWindows - 1}) {
            EXPECT_GE(settings.OutputStep(k), settings.FirstMapOf(k)) << label;
            EXPECT_LE(settings.OutputStep(k), settings.LastMapOf(k)) << label;
        }
    }
}

// Which windows take a map is the inverse of which maps a window takes,
// over every window and map of small series, the short and the odd ones.
TEST(TRunSettings, WindowsOfAMapAreTheWindowsThatTakeIt) {
    for (int window = -2; window <= 7; ++window)
        for (int end = 0; end <= 9; ++end) {
            const TParsed parsed({"in_", "1", std::to_string(end), ".asc", std::to_string(window), "out_", ".asc"});
            ASSERT_EQ(parsed.MbrPtrLine->Action(), TCommandLine::TAction::Run);
            const TRunSettings& settings = parsed.MbrPtrLine->Settings();
            for (long long map = 0; map < settings.Maps(); ++map)
                for (long long k = 0; k < settings.Windows(); ++k) {
                    const bool takes = settings.FirstMapOf(k) <= map && map <= settings.LastMapOf(k);
                    const bool listed = settings.FirstWindowOf(map) <= k && k <= settings.LastWindowOf(map);
                    EXPECT_EQ(takes, listed)
                        << "window_size " << window << ", maps 1.." << end << ", map " << map << ", window " << k;
                }
            // No window at all: no map is taken by one.
            if (settings.Windows() == 0)
                for (long long map = 0; map < settings.Maps(); ++map) {
                    EXPECT_GT(settings.FirstWindowOf(map), settings.LastWindowOf(map));
                }
        }
}

TEST(TRunSettings, NamesFollowTheNumberingOfTheSeries) {
    const TParsed padded({"--width=3", "--align=last", "a/rain_", "8", "12", ".asc.gz", "3", "b/avg_", ".asc"});
    ASSERT_EQ(padded.MbrPtrLine->Action(), TCommandLine::TAction::Run);
    const TRunSettings& settings = padded.MbrPtrLine->Settings();
    EXPECT_EQ(settings.InputName(0), "a/rain_008.asc.gz");
    EXPECT_EQ(settings.InputName(4), "a/rain_012.asc.gz");
    EXPECT_EQ(settings.OutputName(0), "b/avg_010.asc");
    EXPECT_EQ(settings.OutputName(2), "b/avg_012.asc");

    const TParsed dated({"--dates=%Y%m%d", "pr_", "20231230", "20240102", ".asc", "3", "m_", ".asc"});
    ASSERT_EQ(dated.MbrPtrLine->Action(), TCommandLine::TAction::Run) << dated.MbrPtrLine->Error();
    EXPECT_EQ(dated.MbrPtrLine->Settings().Maps(), 4);
    EXPECT_EQ(dated.MbrPtrLine->Settings().OutputName(0), "m_20231231.asc");
    EXPECT_EQ(dated.MbrPtrLine->Settings().InputName(3), "pr_20240102.asc");
}

// The windows and maps of shard K of N, over series with and without
// windows and counts of shards below, at and above the count of windows:
// the shards split the windows into consecutive runs that differ in length
// by at most one, in order, with nothing left out or taken twice, each
// reading exactly the maps its windows take; a series without a window is
// read whole by every shard.
TEST(TRunSettings, ShardsSplitTheWindowsInOrder) {
    for (const char* window : {"2", "3", "7", "1", "0", "12"})
        for (const char* end : {"1", "5", "11", "40"})
            for (long long shards : {1LL, 2LL, 3LL, 5LL, 8LL, 39LL, 40LL, 1000000LL}) {
                const std::string label =
                    std::string("window ") + window + ", maps 1.." + end + ", N " + std::to_string(shards);
                const TParsed whole({"in_", "1", end, ".asc", window, "out_", ".asc"});
                ASSERT_EQ(whole.MbrPtrLine->Action(), TCommandLine::TAction::Run) << label;
                const long long w = whole.MbrPtrLine->Settings().Windows();
                const long long maps = whole.MbrPtrLine->Settings().Maps();
                EXPECT_EQ(whole.MbrPtrLine->Settings().FirstWindow(), 0) << label;
                EXPECT_EQ(whole.MbrPtrLine->Settings().EndWindow(), w) << label;
                long long next = 0;
                for (long long k = 1; k <= std::min(shards, 50LL); ++k) {
                    const std::string shard = "--shard=" + std::to_string(k) + "/" + std::to_string(shards);
                    const TParsed parsed({shard, "in_", "1", end, ".asc", window, "out_", ".asc"});
                    ASSERT_EQ(parsed.MbrPtrLine->Action(), TCommandLine::TAction::Run) << label << " " << shard;
                    const TRunSettings& settings = parsed.MbrPtrLine->Settings();
                    ASSERT_TRUE(settings.Sharded());
                    EXPECT_EQ(settings.FirstWindow(), next) << label << " shard " << k;
                    const long long size = settings.EndWindow() - settings.FirstWindow();
                    EXPECT_TRUE(size == w / shards || size == w / shards + 1) << label << " shard " << k;
                    next = settings.EndWindow();
                    if (w == 0) {
                        EXPECT_EQ(settings.FirstMap(), 0) << label;
                        EXPECT_EQ(settings.EndMap(), maps) << label;
                    } else if (size == 0) {
                        EXPECT_EQ(settings.EndMap(), settings.FirstMap()) << label << " shard " << k;
                    } else {
                        EXPECT_EQ(settings.FirstMap(), settings.FirstMapOf(settings.FirstWindow())) << label;
                        EXPECT_EQ(settings.EndMap(), settings.LastMapOf(settings.EndWindow() - 1) + 1) << label;
                    }
                    // The windows of a map are those of the shard only.
                    for (long long map = settings.FirstMap(); map < settings.EndMap() && w > 0; ++map) {
                        EXPECT_GE(settings.FirstWindowOf(map), settings.FirstWindow()) << label;
                        EXPECT_LT(settings.LastWindowOf(map), settings.EndWindow()) << label;
                        for (long long k2 = settings.FirstWindowOf(map); k2 <= settings.LastWindowOf(map); ++k2) {
                            EXPECT_TRUE(settings.FirstMapOf(k2) <= map && map <= settings.LastMapOf(k2)) << label;
                        }
                    }
                }
                if (shards <= 50) {
                    EXPECT_EQ(next, w) << label << ": the last shard ends with the last window";
                }
            }
}

// The formula itself, on the widest series an int numbering allows and the
// most shards: floor((K - 1) W / N) without overflow where (K - 1) W does
// not fit in 64 bits.
TEST(TRunSettings, ShardBoundsAreExactOnTheWidestSeries) {
    struct TCase {
        const char* MbrPtrShard;
        long long MbrLngFirst, MbrLngEnd;
    };
    // W = 2^31 + 2 windows: 2^32 maps, window 2^31 - 1.
    const long long w = 2147483650LL;
    const std::vector<TCase> cases = {
        {"1/2147483647", 0, 1},
        {"2147483647/2147483647", 2147483648LL, w},
        {"1073741824/2147483647", 1073741824LL, 1073741825LL},
        {"3/4", 1073741825LL, 1610612737LL},
        {"1/1", 0, w},
    };
    for (const TCase& c : cases) {
        const TParsed parsed({std::string("--shard=") + c.MbrPtrShard, "in_", "-2147483648", "2147483647", ".asc",
                              "2147483647", "out_", ".asc"});
        ASSERT_EQ(parsed.MbrPtrLine->Action(), TCommandLine::TAction::Run) << c.MbrPtrShard;
        const TRunSettings& settings = parsed.MbrPtrLine->Settings();
        ASSERT_EQ(settings.Windows(), w);
        EXPECT_EQ(settings.FirstWindow(), c.MbrLngFirst) << c.MbrPtrShard;
        EXPECT_EQ(settings.EndWindow(), c.MbrLngEnd) << c.MbrPtrShard;
        EXPECT_EQ(settings.FirstMap(), c.MbrLngFirst) << c.MbrPtrShard;
        EXPECT_EQ(settings.EndMap(), c.MbrLngEnd + 2147483646LL) << c.MbrPtrShard;
    }
}

TEST(TRunSettings, MinValidDefaultsToTheWindow) {
    const TParsed plain({"in_", "1", "9", ".asc", "5", "out_", ".asc"});
    EXPECT_EQ(plain.MbrPtrLine->Settings().MinValid(), 5);
    const TParsed given({"--min-valid=2", "in_", "1", "9", ".asc", "5", "out_", ".asc"});
    EXPECT_EQ(given.MbrPtrLine->Settings().MinValid(), 2);
}

}  // namespace

// --stat=pP and --weights as the settings hold them: the percentile, and the
// weights of a window once its length is known (none for a window that the
// run refuses).
TEST(TRunSettings, PercentileAndWeightsOfTheWindow) {
    struct TCase {
        std::vector<std::string> options;
        const char* window;
        TStatistic stat;
        double percentile;
        std::vector<double> weights;
    } cases[] = {
        {{"--stat=p2.5"}, "5", TStatistic::Percentile, 2.5, {}},
        {{"--stat=p100"}, "5", TStatistic::Percentile, 100, {}},
        {{"--weights=triangular"}, "5", TStatistic::Mean, 50, {1, 2, 3, 2, 1}},
        {{"--weights=triangular", "--stat=sum"}, "4", TStatistic::Sum, 50, {1, 2, 2, 1}},
        {{"--weights=0.5,0,2"}, "3", TStatistic::Mean, 50, {0.5, 0, 2}},
        {{"--weights=1,2,3"}, "1", TStatistic::Mean, 50, {}},  // refused by the run, not here
        {{"--weights=triangular"}, "0", TStatistic::Mean, 50, {}},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> words = c.options;
        for (const char* word : {"in_", "1", "9", ".asc", c.window, "out_", ".asc"}) words.push_back(word);
        const TParsed parsed(words);
        SCOPED_TRACE(c.options[0] + " window " + c.window);
        ASSERT_EQ(parsed.MbrPtrLine->Action(), TCommandLine::TAction::Run) << parsed.MbrPtrLine->Error();
        const TRunSettings& settings = parsed.MbrPtrLine->Settings();
        EXPECT_EQ(settings.MbrStatistic, c.stat);
        EXPECT_EQ(settings.MbrStatisticOptions.MbrDblPercentile, c.percentile);
        EXPECT_EQ(settings.MbrStatisticOptions.MbrVecWeights, c.weights);
    }
}
