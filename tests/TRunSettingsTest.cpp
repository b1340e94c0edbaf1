// The settings of a run as the command line yields them, and the window
// arithmetic they own: how many maps and windows, which maps a window takes
// (plain, clipped at the edges, wrapped around a circular series), which
// windows take a map, the number and the name of each output.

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
        EXPECT_EQ(settings.Reads(), c.MbrLngMaps) << label;
        EXPECT_EQ(settings.LastReadOf(c.MbrLngWindows - 1), c.MbrLngMaps - 1) << label;
        for (long long k : {0LL, c.MbrLngWindows - 1}) {
            EXPECT_EQ(settings.WindowOfTurn(k), k) << label;
            EXPECT_GE(settings.OutputStep(k), settings.FirstReadOf(k)) << label;
            EXPECT_LE(settings.OutputStep(k), settings.LastReadOf(k)) << label;
            EXPECT_EQ(settings.OutputReadOf(k), settings.OutputStep(k)) << label;
        }
    }
}

// Which turns take a read is the inverse of which reads a turn takes, over
// every turn and read of small series, the short and the odd ones, in every
// mode of windows.
TEST(TRunSettings, TurnsOfAReadAreTheTurnsThatTakeIt) {
    for (const char* mode : {"", "--edges=nodata", "--edges=partial", "--circular"})
        for (const char* align : {"--align=first", "--align=middle", "--align=last"})
            for (int window = -2; window <= 7; ++window)
                for (int end = 0; end <= 9; ++end) {
                    std::vector<std::string> words = {align, "in_", "1", std::to_string(end), ".asc",
                                                      std::to_string(window), "out_", ".asc"};
                    if (*mode) words.insert(words.begin(), mode);
                    const TParsed parsed(words);
                    // A circular window longer than the series is refused.
                    if (parsed.MbrPtrLine->Action() != TCommandLine::TAction::Run) continue;
                    const TRunSettings& settings = parsed.MbrPtrLine->Settings();
                    for (long long read = 0; read < settings.Reads(); ++read)
                        for (long long t = 0; t < settings.Windows(); ++t) {
                            const bool takes = settings.FirstReadOf(t) <= read && read <= settings.LastReadOf(t);
                            const bool listed = settings.FirstTurnOf(read) <= t && t <= settings.LastTurnOf(read);
                            EXPECT_EQ(takes, listed) << mode << " " << align << " window_size " << window
                                                     << ", maps 1.." << end << ", read " << read << ", turn " << t;
                        }
                    // No window at all: no read is taken by one.
                    if (settings.Windows() == 0)
                        for (long long read = 0; read < settings.Reads(); ++read) {
                            EXPECT_GT(settings.FirstTurnOf(read), settings.LastTurnOf(read));
                        }
                }
}

// The maps of every window in window order, as the settings hand them to the
// pipeline (turn by turn, read by read), against the windows worked out from
// their definition: window_size maps from the map of the output less the
// alignment's offset, clipped to the series (--edges) or wrapped around it
// (--circular); plain runs have only the full windows.
TEST(TRunSettings, MapsOfEachWindowInWindowOrder) {
    for (const char* mode : {"", "--edges=nodata", "--edges=partial", "--circular"})
        for (const char* align : {"first", "middle", "last"})
            for (int window = 2; window <= 8; ++window)
                for (int maps = 1; maps <= 9; ++maps) {
                    std::vector<std::string> words = {std::string("--align=") + align, "in_", "1", std::to_string(maps),
                                                      ".asc", std::to_string(window), "out_", ".asc"};
                    if (*mode) words.insert(words.begin(), mode);
                    const TParsed parsed(words);
                    const std::string label = std::string(mode) + " --align=" + align + " window_size " +
                                              std::to_string(window) + ", " + std::to_string(maps) + " maps";
                    const bool circular = std::string(mode) == "--circular";
                    const bool edges = std::string(mode).compare(0, 7, "--edges") == 0;
                    if (circular && window > maps) {
                        EXPECT_EQ(parsed.MbrPtrLine->Action(), TCommandLine::TAction::UsageError) << label;
                        continue;
                    }
                    ASSERT_EQ(parsed.MbrPtrLine->Action(), TCommandLine::TAction::Run) << label;
                    const TRunSettings& settings = parsed.MbrPtrLine->Settings();
                    const int offset = std::string(align) == "first" ? 0 : std::string(align) == "last" ? window - 1
                                                                                                       : (window - 1) / 2;
                    // The expected windows in output order: the map each is
                    // numbered after, and its maps.
                    std::vector<std::pair<int, std::vector<int>>> expected;
                    if (circular || edges) {
                        for (int m = 0; m < maps; ++m) {
                            std::vector<int> taken;
                            for (int j = m - offset; j < m - offset + window; ++j) {
                                if (circular) taken.push_back((j + maps) % maps);
                                else if (j >= 0 && j < maps) taken.push_back(j);
                            }
                            expected.emplace_back(m, taken);
                        }
                    } else {
                        for (int k = 0; k + window <= maps; ++k) {
                            std::vector<int> taken;
                            for (int j = k; j < k + window; ++j) taken.push_back(j);
                            expected.emplace_back(k + offset, taken);
                        }
                    }
                    ASSERT_EQ(settings.Windows(), static_cast<long long>(expected.size())) << label;
                    std::vector<char> seen(expected.size(), 0);
                    for (long long t = 0; t < settings.Windows(); ++t) {
                        // Turns read forwards: both ends of a turn grow.
                        if (t > 0) {
                            EXPECT_LE(settings.FirstReadOf(t - 1), settings.FirstReadOf(t)) << label;
                            EXPECT_LE(settings.LastReadOf(t - 1), settings.LastReadOf(t)) << label;
                        }
                        const long long k = settings.WindowOfTurn(t);
                        ASSERT_GE(k, 0) << label;
                        ASSERT_LT(k, settings.Windows()) << label;
                        EXPECT_EQ(settings.TurnOfWindow(k), t) << label;
                        seen[static_cast<size_t>(k)] = 1;
                        std::vector<int> taken;
                        for (long long r = settings.FirstReadOf(t); r <= settings.LastReadOf(t); ++r)
                            taken.push_back(static_cast<int>(settings.MapOfRead(r)));
                        EXPECT_EQ(taken, expected[static_cast<size_t>(k)].second) << label << ", window " << k;
                        EXPECT_EQ(settings.OutputStep(k), expected[static_cast<size_t>(k)].first) << label;
                        EXPECT_EQ(settings.MapOfRead(settings.OutputReadOf(t)), settings.OutputStep(k)) << label;
                        EXPECT_EQ(settings.Clipped(t), taken.size() < static_cast<size_t>(window)) << label;
                    }
                    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), settings.Windows()) << label;
                    // Each map is read once, and a circular run's first
                    // window_size - 1 maps once more after the last.
                    EXPECT_EQ(settings.Reads(), circular ? maps + window - 1 : maps) << label;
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
// windows and counts of shards below, at and above the count of windows, for
// every shape of series: the shards split the windows into consecutive runs
// (in output order) that differ in length by at most one, in order, with
// nothing left out or taken twice, each reading exactly the maps its windows
// take, in window order; a series without a window is read whole by every
// shard.
TEST(TRunSettings, ShardsSplitTheWindowsInOrder) {
    for (const char* shape : {"", "--edges=partial", "--edges=nodata", "--circular"})
        for (const char* align : {"--align=middle", "--align=first", "--align=last"})
            for (const char* window : {"2", "3", "7", "1", "0", "12"})
                for (const char* end : {"1", "5", "11", "40"})
                    for (long long shards : {1LL, 2LL, 3LL, 5LL, 8LL, 39LL, 40LL, 1000000LL}) {
                        const std::string label = std::string(shape) + " " + align + " window " + window +
                                                  ", maps 1.." + end + ", N " + std::to_string(shards);
                        std::vector<std::string> args = {align, "in_", "1", end, ".asc", window, "out_", ".asc"};
                        if (*shape) args.insert(args.begin(), shape);
                        const TParsed whole(args);
                        // A circular window longer than the series is refused.
                        if (whole.MbrPtrLine->Action() != TCommandLine::TAction::Run) {
                            EXPECT_EQ(std::string(shape), "--circular") << label;
                            continue;
                        }
                        const TRunSettings& all = whole.MbrPtrLine->Settings();
                        const long long w = all.Windows();
                        const long long maps = all.Maps();
                        const long long size = all.WindowSize();
                        EXPECT_EQ(all.FirstWindow(), 0) << label;
                        EXPECT_EQ(all.EndWindow(), w) << label;
                        long long next = 0;
                        for (long long k = 1; k <= std::min(shards, 50LL); ++k) {
                            const std::string shard = "--shard=" + std::to_string(k) + "/" + std::to_string(shards);
                            std::vector<std::string> shardArgs = args;
                            shardArgs.insert(shardArgs.begin(), shard);
                            const TParsed parsed(shardArgs);
                            ASSERT_EQ(parsed.MbrPtrLine->Action(), TCommandLine::TAction::Run) << label << " " << shard;
                            const TRunSettings& settings = parsed.MbrPtrLine->Settings();
                            ASSERT_TRUE(settings.Sharded());
                            EXPECT_EQ(settings.FirstWindow(), next) << label << " shard " << k;
                            const long long turns = settings.EndWindow() - settings.FirstWindow();
                            EXPECT_EQ(settings.Turns(), turns) << label;
                            EXPECT_TRUE(turns == w / shards || turns == w / shards + 1) << label << " shard " << k;
                            next = settings.EndWindow();
                            if (w == 0) {
                                EXPECT_EQ(settings.Reads(), maps) << label;
                                for (long long r = 0; r < settings.Reads(); ++r) EXPECT_EQ(settings.MapOfRead(r), r);
                                continue;
                            }
                            if (turns == 0) {
                                EXPECT_EQ(settings.Reads(), 0) << label << " shard " << k;
                                continue;
                            }
                            if (!settings.EveryMap()) {
                                EXPECT_EQ(settings.FirstMap(), settings.FirstWindow()) << label;
                                EXPECT_EQ(settings.EndMap(), settings.EndWindow() - 1 + size) << label;
                            }
                            // Each window of the shard once, each turn taking
                            // its window's maps in window order, the reads
                            // running on without a gap.
                            std::vector<int> seen(static_cast<size_t>(turns), 0);
                            const long long shift = settings.EveryMap() ? settings.OutputOffset() : 0;
                            for (long long t = 0; t < turns; ++t) {
                                const long long window = settings.WindowOfTurn(t);
                                ASSERT_GE(window, settings.FirstWindow()) << label;
                                ASSERT_LT(window, settings.EndWindow()) << label;
                                EXPECT_EQ(settings.TurnOfWindow(window), t) << label;
                                ++seen[static_cast<size_t>(window - settings.FirstWindow())];
                                std::vector<long long> expected;
                                for (long long j = 0; j < size; ++j) {
                                    const long long place = window - shift + j;
                                    if (settings.MbrBolCircular) expected.push_back((place % maps + maps) % maps);
                                    else if (place >= 0 && place < maps) expected.push_back(place);
                                }
                                std::vector<long long> taken;
                                ASSERT_GE(settings.FirstReadOf(t), 0) << label;
                                ASSERT_LT(settings.LastReadOf(t), settings.Reads()) << label;
                                for (long long r = settings.FirstReadOf(t); r <= settings.LastReadOf(t); ++r)
                                    taken.push_back(settings.MapOfRead(r));
                                EXPECT_EQ(taken, expected) << label << " shard " << k << " turn " << t;
                                EXPECT_EQ(settings.Clipped(t), static_cast<long long>(taken.size()) < size) << label;
                                const long long skip = settings.ClippedBefore(t);
                                if (!expected.empty() && !settings.MbrBolCircular) {
                                    EXPECT_EQ(skip, expected.front() - (window - shift)) << label;
                                }
                                // The output is numbered after its own map.
                                EXPECT_EQ(settings.MapOfRead(settings.OutputReadOf(t)), settings.OutputStep(window))
                                    << label;
                                if (t > 0) {
                                    EXPECT_GE(settings.FirstReadOf(t), settings.FirstReadOf(t - 1)) << label;
                                    EXPECT_GE(settings.LastReadOf(t), settings.LastReadOf(t - 1)) << label;
                                }
                            }
                            for (int count : seen) EXPECT_EQ(count, 1) << label;
                            EXPECT_EQ(settings.FirstReadOf(0), 0) << label;
                            EXPECT_EQ(settings.LastReadOf(turns - 1), settings.Reads() - 1) << label;
                            // A map is read twice only when the shard's
                            // windows take more maps than the series has.
                            if (settings.Reads() > maps) {
                                EXPECT_TRUE(settings.MbrBolCircular) << label;
                            }
                            // A shard of every window of a cycle reads as the
                            // run does, the first window_size - 1 maps twice.
                            if (settings.MbrBolCircular && turns == w) {
                                EXPECT_EQ(settings.Reads(), all.Reads()) << label;
                                EXPECT_EQ(settings.MapOfRead(0), 0) << label;
                                EXPECT_EQ(settings.MapOfRead(settings.Reads() - 1), size - 2) << label;
                            }
                            // The turns of a read are those that take it.
                            std::vector<long long> firstTurn(static_cast<size_t>(settings.Reads()), turns);
                            std::vector<long long> lastTurn(static_cast<size_t>(settings.Reads()), -1);
                            for (long long t = 0; t < turns; ++t)
                                for (long long r = settings.FirstReadOf(t); r <= settings.LastReadOf(t); ++r) {
                                    firstTurn[static_cast<size_t>(r)] = std::min(firstTurn[static_cast<size_t>(r)], t);
                                    lastTurn[static_cast<size_t>(r)] = std::max(lastTurn[static_cast<size_t>(r)], t);
                                }
                            for (long long r = 0; r < settings.Reads(); ++r) {
                                EXPECT_EQ(settings.FirstTurnOf(r), firstTurn[static_cast<size_t>(r)]) << label << " read " << r;
                                EXPECT_EQ(settings.LastTurnOf(r), lastTurn[static_cast<size_t>(r)]) << label << " read " << r;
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
