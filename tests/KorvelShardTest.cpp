// --shard=K/N through the binary: each shard, run in a folder that holds
// only the inputs its own windows take, writes its share of the outputs, and
// shards 1 .. N together write byte for byte what the run without --shard
// writes, over the other options, several N (N above the number of windows
// among them) and threads. Failures stay with the shards that read the bad
// input; runs without windows behave in every shard as without the option;
// bad values and shards that would write over inputs are refused.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

using testsupport::Exists;
using testsupport::ListDir;
using testsupport::Quote;
using testsupport::ReadText;
using testsupport::RunKorvel;
using testsupport::TRunResult;
using testsupport::TScratchDir;
using testsupport::WriteText;

namespace {

// Map n of a series of 5 x 4 maps: values with fractions (so that rounding
// and --digits show), differing from map to map and cell to cell, and a
// no-data cell now and then. `lenient` writes the header as other writers
// do: upper-case keywords, cell centres, no NODATA_value (-9999).
std::string GridText(int n, bool lenient = false) {
    std::string text = lenient ? "NCOLS 5\nNROWS 4\nXLLCENTER 512.5\nYLLCENTER 712.5\nCELLSIZE 25\n"
                               : "ncols 5\nnrows 4\nxllcorner 500\nyllcorner 700\ncellsize 25\nNODATA_value -9999\n";
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 5; ++c) {
            const int seed = (n * 7919 + r * 104729 + c * 1299709) % 1000;
            char cell[32];
            if (seed % 23 == 0)
                std::snprintf(cell, sizeof cell, "-9999");
            else
                std::snprintf(cell, sizeof cell, "%.4f", seed / 7.0 - 60.0);
            text += cell;
            text += ' ';
        }
        text += '\n';
    }
    return text;
}

// floor(k w / n) for the small numbers of these tests.
long long Share(long long k, long long w, long long n) { return k * w / n; }

// A series on disk: how its inputs are named and what they hold.
struct TSeries {
    // Stepped: the odd numbers 1, 3, ... (the run takes --step=2).
    enum class TKind { Plain, Width, Dates, Gzip, Lenient, Missing, Projection, Stepped };
    TKind MbrKind = TKind::Plain;
    int MbrIntMaps = 11;

    // The number text of map i (from 0), as in names and progress lines.
    std::string Text(long long i) const {
        if (MbrKind == TKind::Width) {
            const std::string number = std::to_string(i + 1);
            return std::string(number.size() < 3 ? 3 - number.size() : 0, '0') + number;
        }
        if (MbrKind == TKind::Dates) {
            // Daily from 2024-02-24, across the leap day.
            static const char* const kDays[] = {"20240224", "20240225", "20240226", "20240227", "20240228",
                                                "20240229", "20240301", "20240302", "20240303", "20240304",
                                                "20240305", "20240306", "20240307", "20240308"};
            return kDays[i];
        }
        if (MbrKind == TKind::Stepped) return std::to_string(2 * i + 1);
        return std::to_string(i + 1);
    }
    std::string Suffix() const { return MbrKind == TKind::Gzip ? ".asc.gz" : ".asc"; }
    std::string InputName(long long i) const { return "in_" + Text(i) + Suffix(); }
    bool Absent(long long i) const { return MbrKind == TKind::Missing && (i == 3 || i == 8); }
    // Maps 2, 3 and 7 have a projection file (of one projection, written
    // differently), the others none.
    bool HasProjection(long long i) const { return MbrKind == TKind::Projection && (i == 2 || i == 3 || i == 7); }

    // Writes maps [first, end) into `dir`.
    void Write(const std::string& dir, long long first, long long end) const {
        for (long long i = first; i < end; ++i) {
            if (Absent(i)) continue;
            const std::string name = dir + "/" + InputName(i);
            if (MbrKind == TKind::Gzip) {
                WriteText(dir + "/plain.tmp", GridText(static_cast<int>(i)));
                ASSERT_EQ(std::system(("gzip -c " + Quote(dir + "/plain.tmp") + " > " + Quote(name)).c_str()), 0);
                std::remove((dir + "/plain.tmp").c_str());
            } else {
                WriteText(name, GridText(static_cast<int>(i), MbrKind == TKind::Lenient));
            }
            if (HasProjection(i))
                WriteText(dir + "/in_" + Text(i) + ".prj", i == 3 ? "PROJCS[\"UTM 32N\",\r\n  GEOGCS[\"WGS 84\"]]\r\n"
                                                                  : "PROJCS[\"UTM 32N\", GEOGCS[\"WGS 84\"]]\n");
        }
    }
    // The positional arguments start_num end_num.
    // A stepped series ends before end_num.
    std::vector<std::string> Range() const {
        if (MbrKind == TKind::Stepped) return {Text(0), std::to_string(2 * MbrIntMaps)};
        return {Text(0), Text(MbrIntMaps - 1)};
    }
};

// The files in `dir` other than the inputs, with their bytes.
std::map<std::string, std::string> Outputs(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : ListDir(dir))
        if (name.compare(0, 3, "in_") != 0) files[name] = ReadText(dir + "/" + name);
    return files;
}

struct TUnionCase {
    const char* MbrPtrName;
    TSeries::TKind MbrKind;
    std::vector<std::string> MbrVecOptions;  // korvel's options besides --shard
    int MbrIntWindow;
    long long MbrLngOffset;  // the place in a window of the map an output is numbered after
    const char* MbrPtrOutSuffix;
    bool MbrBolRound;
};

// Whether the options ask for an output for every map (--edges,
// --circular), and whether the series is a cycle.
bool EveryMap(const std::vector<std::string>& options) {
    for (const std::string& option : options)
        if (option.compare(0, 8, "--edges=") == 0 || option == "--circular") return true;
    return false;
}
bool Circular(const std::vector<std::string>& options) {
    return std::find(options.begin(), options.end(), "--circular") != options.end();
}

// For every case and every N, each shard runs in a folder holding only the
// inputs of its windows: it must succeed there, print exactly the maps it
// reads and the outputs it writes, and write outputs that the run without
// --shard writes too, byte for byte, no other shard writing the same one;
// together the shards write all of them. With --edges or --circular every
// map has a window, which takes the maps around it inside the series, or
// across its end.
TEST(KorvelShard, ShardsTogetherWriteWhatOneRunWrites) {
    using TKind = TSeries::TKind;
    const std::vector<TUnionCase> cases = {
        {"mean", TKind::Plain, {"-j", "1"}, 3, 1, ".asc", false},
        {"mean rounded, 4 threads", TKind::Plain, {"--jobs=4"}, 4, 1, ".asc", true},
        {"median of at least 2, first",
         TKind::Plain,
         {"--stat=median", "--min-valid=2", "--align=first", "-j2"},
         5,
         0,
         ".asc",
         false},
        {"std, last, 17 digits",
         TKind::Plain,
         {"--stat=std", "--align=last", "--digits=17", "-j3"},
         3,
         2,
         ".asc",
         false},
        {"range, 3 digits, rounded", TKind::Plain, {"--stat=range", "--digits=3", "-j2"}, 2, 0, ".asc", true},
        {"zero-padded numbers", TKind::Width, {"--width=3", "-j2"}, 3, 1, ".asc", false},
        {"dates", TKind::Dates, {"--dates=%Y%m%d", "--stat=sum", "-j2"}, 4, 1, ".asc", false},
        {"gzip in and out", TKind::Gzip, {"-j2"}, 3, 1, ".asc.gz", false},
        {"lenient reading", TKind::Lenient, {"--lenient", "--stat=max", "-j2"}, 3, 1, ".asc", true},
        {"missing maps without data",
         TKind::Missing,
         {"--missing=nodata", "--min-valid=1", "-j3"},
         3,
         1,
         ".asc",
         false},
        {"projection files", TKind::Projection, {"--stat=count", "--min-valid=1", "-j2"}, 3, 1, ".asc", false},
        {"a window of the whole series", TKind::Plain, {"-j2"}, 11, 5, ".asc", false},
        {"another no-data value", TKind::Plain, {"--nodata=-1", "--min-valid=2", "-j2"}, 3, 1, ".asc", true},
        {"partial edges, even window", TKind::Plain, {"--edges=partial", "-j2"}, 4, 1, ".asc", false},
        {"partial edges of at least 2, first",
         TKind::Plain,
         {"--edges=partial", "--min-valid=2", "--align=first", "--stat=median", "-j3"},
         5,
         0,
         ".asc",
         false},
        {"edges without data, last", TKind::Plain, {"--edges=nodata", "--align=last", "-j2"}, 3, 2, ".asc", true},
        {"partial edges, a window longer than the series", TKind::Plain, {"--edges=partial", "-j2"}, 14, 6, ".asc",
         false},
        {"partial edges, weighted", TKind::Plain, {"--edges=partial", "--weights=1,2,0.5,3", "-j2"}, 4, 1, ".asc",
         false},
        {"circular", TKind::Plain, {"--circular", "-j2"}, 5, 2, ".asc", false},
        {"circular p90, last", TKind::Plain, {"--circular", "--stat=p90", "--align=last", "-j3"}, 4, 3, ".asc", false},
        {"circular, weighted, dates", TKind::Dates, {"--circular", "--dates=%Y%m%d", "--weights=triangular", "-j2"}, 3,
         1, ".asc", false},
        {"circular, the whole series", TKind::Plain, {"--circular", "--stat=std", "-j2"}, 11, 5, ".asc", false},
        {"circular gzip", TKind::Gzip, {"--circular", "--align=first", "-j2"}, 2, 0, ".asc.gz", false},
        {"stepped", TKind::Stepped, {"--step=2", "-j2"}, 3, 1, ".asc", false},
        {"stepped, partial edges", TKind::Stepped, {"--step=2", "--edges=partial", "--stat=p50", "-j2"}, 4, 1, ".asc",
         false},
        {"stepped, circular", TKind::Stepped, {"--step=2", "--circular", "-j2"}, 3, 1, ".asc", false},
    };
    for (const TUnionCase& c : cases) {
        SCOPED_TRACE(c.MbrPtrName);
        TSeries series;
        series.MbrKind = c.MbrKind;
        const bool everyMap = EveryMap(c.MbrVecOptions), circular = Circular(c.MbrVecOptions);
        const long long maps = series.MbrIntMaps, w = c.MbrIntWindow, windows = everyMap ? maps : maps - w + 1;
        // The maps the windows [first, end) take, in the order a shard reads
        // them: from the first map of the first window to the last of the
        // last, clipped to the series, or on across its end when it is a
        // cycle; a shard of the whole cycle reads from map 0, as the run
        // does, and its first window_size - 1 maps again at the end.
        const long long shift = everyMap ? c.MbrLngOffset : 0;
        auto reads = [&](long long first, long long end) {
            std::vector<long long> order;
            if (end == first) return order;
            const long long from = circular && end - first == maps ? 0 : first - shift;
            for (long long place = from; place <= from + (end - 1 - first) + w - 1; ++place) {
                if (circular) order.push_back((place % maps + maps) % maps);
                else if (place >= 0 && place < maps) order.push_back(place);
            }
            return order;
        };
        auto args = [&](const std::string& shard) {
            std::vector<std::string> words = c.MbrVecOptions;
            if (!shard.empty()) words.push_back(shard);
            words.push_back("in_");
            for (const std::string& number : series.Range()) words.push_back(number);
            for (const std::string& word :
                 {series.Suffix(), std::to_string(w), std::string("out_"), std::string(c.MbrPtrOutSuffix)})
                words.push_back(word);
            if (c.MbrBolRound) words.push_back("Y");
            return words;
        };

        TScratchDir whole;
        series.Write(whole.Path(), 0, maps);
        const TRunResult single = RunKorvel(whole.Path(), args(""));
        ASSERT_EQ(single.MbrIntStatus, 0) << single.MbrStrOut << single.MbrStrErr;
        const std::map<std::string, std::string> expected = Outputs(whole.Path());
        ASSERT_GE(expected.size(), static_cast<size_t>(windows));

        std::set<long long> counts = {1, 2, 3, windows, windows + 2};
        for (long long n : counts) {
            SCOPED_TRACE("N = " + std::to_string(n));
            std::map<std::string, std::string> written;
            for (long long k = 1; k <= n; ++k) {
                const std::string shard = "--shard=" + std::to_string(k) + "/" + std::to_string(n);
                SCOPED_TRACE(shard);
                const long long first = Share(k - 1, windows, n), end = Share(k, windows, n);
                TScratchDir dir;
                const std::vector<long long> order = reads(first, end);
                for (long long i : order) series.Write(dir.Path(), i, i + 1);
                const TRunResult run = RunKorvel(dir.Path(), args(shard));
                ASSERT_EQ(run.MbrIntStatus, 0) << run.MbrStrOut << run.MbrStrErr;
                // A map read a second time (across the end of a cycle) is
                // named once.
                std::string loading, saving;
                for (size_t i = 0; i < order.size() && i < static_cast<size_t>(maps); ++i)
                    loading += series.Text(order[i]) + " ";
                for (long long window = first; window < end; ++window)
                    saving += series.Text(window + (everyMap ? 0 : c.MbrLngOffset)) + " ";
                EXPECT_EQ(run.MbrStrOut, "Loading map files " + loading +
                                             "\nCalculating moving averages\nSaving results " + saving + "\n");
                if (end == first) {
                    EXPECT_EQ(run.MbrStrErr, "korvel: no output written: shard " + shard.substr(8) +
                                                 " has no window, as the series has " + std::to_string(windows) +
                                                 (windows == 1 ? " window" : " windows") + " for " + std::to_string(n) +
                                                 " shards\n");
                } else {
                    EXPECT_EQ(run.MbrStrErr.find("no output written"), std::string::npos) << run.MbrStrErr;
                }
                const std::map<std::string, std::string> outputs = Outputs(dir.Path());
                long long grids = 0;
                for (const auto& output : outputs)
                    grids += output.first.size() > std::strlen(c.MbrPtrOutSuffix) &&
                             output.first.compare(output.first.size() - std::strlen(c.MbrPtrOutSuffix),
                                                  std::string::npos, c.MbrPtrOutSuffix) == 0;
                EXPECT_EQ(grids, end - first) << "one grid for each window of the shard, and no temporary";
                for (const auto& output : outputs) {
                    const auto same = expected.find(output.first);
                    ASSERT_NE(same, expected.end()) << output.first << " is no output of the run without --shard";
                    EXPECT_EQ(output.second, same->second) << output.first;
                    EXPECT_TRUE(written.insert(output).second) << output.first << " is written by two shards";
                }
            }
            EXPECT_EQ(written.size(), expected.size()) << "every output of the run is written by a shard";
        }
    }
}

// A bad or missing input, or one on another grid, fails exactly the shards
// whose windows take it, with the run's message after the maps the shard
// reads, while the other shards, run in the same folder, complete theirs;
// once the input is mended, rerunning only the failed shards completes the
// set.
TEST(KorvelShard, FailuresStayWithTheShardsThatReadTheBadInput) {
    const int maps = 20, w = 4, windows = maps - w + 1, n = 5;
    const std::string bad =
        "ncols 5\nnrows 4\nxllcorner 500\nyllcorner 700\ncellsize 25\nNODATA_value -9999\n"
        "1 2 3 4 5\n6 7 4x 9 10\n1 2 3 4 5\n1 2 3 4 5\n";
    const std::string shifted =
        "ncols 5\nnrows 4\nxllcorner 510\nyllcorner 700\ncellsize 25\nNODATA_value -9999\n"
        "1 2 3 4 5\n6 7 8 9 10\n1 2 3 4 5\n1 2 3 4 5\n";
    struct TCase {
        const char* MbrPtrName;
        std::string MbrStrText;   // of map 9; empty: map 9 is missing
        std::string MbrStrError;  // the message after the maps a failing shard reads
        bool MbrBolAtEnd;         // the error comes once every map is read
    };
    const std::vector<TCase> cases = {
        {"a bad map", bad, "File format error: invalid value '4x' at row 2, column 3", false},
        {"a missing map", "", "Unable to open file in_9.asc", false},
        {"a map on another grid", shifted, "", true},
    };
    TScratchDir reference;
    for (int i = 1; i <= maps; ++i) WriteText(reference / ("in_" + std::to_string(i) + ".asc"), GridText(i));
    ASSERT_EQ(RunKorvel(reference.Path(), {"in_", "1", "20", ".asc", "4", "out_", ".asc"}).MbrIntStatus, 0);
    const std::map<std::string, std::string> expected = Outputs(reference.Path());
    ASSERT_EQ(expected.size(), static_cast<size_t>(windows));

    for (const TCase& c : cases) {
        SCOPED_TRACE(c.MbrPtrName);
        TScratchDir dir;
        for (int i = 1; i <= maps; ++i) WriteText(dir / ("in_" + std::to_string(i) + ".asc"), GridText(i));
        if (c.MbrStrText.empty())
            std::remove((dir / "in_9.asc").c_str());
        else
            WriteText(dir / "in_9.asc", c.MbrStrText);
        std::vector<int> failed;
        for (int k = 1; k <= n; ++k) {
            const std::string shard = "--shard=" + std::to_string(k) + "/" + std::to_string(n);
            SCOPED_TRACE(shard);
            const int first = static_cast<int>(Share(k - 1, windows, n)), end = static_cast<int>(Share(k, windows, n));
            // Maps first + 1 .. end + w - 1 in the file numbering.
            const bool reads = first + 1 <= 9 && 9 <= end + w - 1;
            const TRunResult run = RunKorvel(dir.Path(), {shard, "-j2", "in_", "1", "20", ".asc", "4", "out_", ".asc"});
            std::string loading = "Loading map files ";
            for (int m = first + 1; m <= (reads && !c.MbrBolAtEnd ? 9 : end + w - 1); ++m)
                loading += std::to_string(m) + " ";
            if (!reads) {
                EXPECT_EQ(run.MbrIntStatus, 0) << run.MbrStrOut;
                continue;
            }
            failed.push_back(k);
            EXPECT_EQ(run.MbrIntStatus, 1);
            if (c.MbrBolAtEnd) {
                // The first window of the shard that holds map 9.
                const int start = std::max(first + 1, 9 - w + 1);
                EXPECT_EQ(run.MbrStrOut,
                          loading + "\nCalculating moving averages\nMaps of one window lie on different grids: in_" +
                              std::to_string(start) +
                              ".asc has lower-left corner (500, 700) and cell size 25, "
                              "in_9.asc has lower-left corner (510, 700) and cell size 25\n");
            } else {
                EXPECT_EQ(run.MbrStrOut, loading + c.MbrStrError + "\n");
            }
        }
        EXPECT_EQ(failed.size(), 2u) << "map 9 lies in the windows of two shards";
        // The outputs of the other shards are there and whole, and nothing
        // else: no temporary, no output of a failed shard.
        std::map<std::string, std::string> left = Outputs(dir.Path());
        for (const auto& output : left) {
            ASSERT_EQ(expected.count(output.first), 1u) << output.first;
            EXPECT_EQ(output.second, expected.at(output.first)) << output.first;
        }
        EXPECT_EQ(left.size(), static_cast<size_t>(windows - (Share(failed.back(), windows, n) -
                                                              Share(failed.front() - 1, windows, n))));
        // Mended, the failed shards alone complete the set.
        WriteText(dir / "in_9.asc", GridText(9));
        for (int k : failed) {
            const TRunResult rerun = RunKorvel(
                dir.Path(), {"--shard=" + std::to_string(k) + "/5", "in_", "1", "20", ".asc", "4", "out_", ".asc"});
            EXPECT_EQ(rerun.MbrIntStatus, 0) << rerun.MbrStrOut;
        }
        EXPECT_EQ(Outputs(dir.Path()), expected);
    }
}

// Series without any window (a window below 2, a window longer than the
// series, an empty series): every shard reads, prints, notes and ends as
// the run without --shard.
TEST(KorvelShard, RunsWithoutWindowsAreTheSameInEveryShard) {
    struct TCase {
        const char* MbrPtrStart;
        const char* MbrPtrEnd;
        const char* MbrPtrWindow;
    };
    const std::vector<TCase> cases = {
        {"1", "6", "1"}, {"1", "6", "0"}, {"1", "6", "-2"}, {"1", "6", "9"}, {"6", "1", "3"}, {"6", "1", "0"},
    };
    TScratchDir dir;
    for (int i = 1; i <= 6; ++i) WriteText(dir / ("in_" + std::to_string(i) + ".asc"), GridText(i));
    for (const TCase& c : cases) {
        const std::vector<std::string> positional = {"in_",          c.MbrPtrStart, c.MbrPtrEnd, ".asc",
                                                     c.MbrPtrWindow, "out_",        ".asc"};
        const TRunResult plain = RunKorvel(dir.Path(), positional);
        for (const char* shard : {"--shard=1/1", "--shard=1/3", "--shard=2/3", "--shard=3/3"}) {
            SCOPED_TRACE(std::string(c.MbrPtrStart) + ".." + c.MbrPtrEnd + " window " + c.MbrPtrWindow + " " + shard);
            std::vector<std::string> args = {shard, "-j2"};
            args.insert(args.end(), positional.begin(), positional.end());
            const TRunResult run = RunKorvel(dir.Path(), args);
            EXPECT_EQ(run.MbrIntStatus, plain.MbrIntStatus);
            EXPECT_EQ(run.MbrStrOut, plain.MbrStrOut);
            EXPECT_EQ(run.MbrStrErr, plain.MbrStrErr);
            EXPECT_EQ(Outputs(dir.Path()).size(), 0u);
        }
    }
}

// Bad values are refused before any file is read (the series here does
// not exist, which a read would report with status 1): one line naming
// --shard, status 2.
TEST(KorvelShard, BadValuesAreRefusedBeforeAnyFileIsRead) {
    struct TCase {
        const char* MbrPtrArg;
        const char* MbrPtrLine;
    };
    const char* const kForm = "must be K/N, two whole numbers with 1 <= K <= N, as in 3/8";
    const std::vector<TCase> cases = {
        {"--shard=0/4", "Invalid --shard \"0/4\": K must be from 1 to 4"},
        {"--shard=5/4", "Invalid --shard \"5/4\": K must be from 1 to 4"},
        {"--shard=1/0", "Invalid --shard \"1/0\": N must be at least 1"},
        {"--shard=0/0", "Invalid --shard \"0/0\": N must be at least 1"},
        {"--shard=1/2147483648", "Invalid --shard \"1/2147483648\": N must be at most 2147483647"},
        {"--shard=1/99999999999999999999", "Invalid --shard \"1/99999999999999999999\": N must be at most 2147483647"},
        {"--shard=4", "Invalid --shard \"4\": "},
        {"--shard=a/b", "Invalid --shard \"a/b\": "},
        {"--shard=1/4x", "Invalid --shard \"1/4x\": "},
        {"--shard=-1/4", "Invalid --shard \"-1/4\": "},
        {"--shard=+1/4", "Invalid --shard \"+1/4\": "},
        {"--shard= 1/4", "Invalid --shard \" 1/4\": "},
        {"--shard=1/4/2", "Invalid --shard \"1/4/2\": "},
        {"--shard=1.5/4", "Invalid --shard \"1.5/4\": "},
        {"--shard=/4", "Invalid --shard \"/4\": "},
        {"--shard=", "Invalid --shard \"\": "},
        {"--shard", "Option --shard needs a value, as in --shard=..."},
    };
    TScratchDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.MbrPtrArg);
        std::string line = c.MbrPtrLine;
        if (line.back() == ' ') line += kForm;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{c.MbrPtrArg, "in_", "1", "9", ".asc", "3", "out_", ".asc"},
              std::vector<std::string>{"in_", "1", "9", ".asc", "3", c.MbrPtrArg, "out_", ".asc", "Y"}}) {
            const TRunResult run = RunKorvel(dir.Path(), args);
            EXPECT_EQ(run.MbrIntStatus, 2);
            EXPECT_EQ(run.MbrStrOut, line + "\n");
            EXPECT_EQ(run.MbrStrErr, "");
        }
    }
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{});
}

// Shards of several read maps that their neighbours' outputs would replace:
// such a run is refused, whether the outputs name the inputs or reach them
// by another path; a single shard (1/1) is the whole run and may.
TEST(KorvelShard, ShardsOfSeveralMayNotWriteOverTheInputs) {
    TScratchDir dir;
    for (int i = 1; i <= 8; ++i) WriteText(dir / ("in_" + std::to_string(i) + ".asc"), GridText(i));
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("..", (dir / "sub/up").c_str()), 0);
    struct TCase {
        const char* MbrPtrShard;
        const char* MbrPtrOutput;
        const char* MbrPtrReplaced;  // the output named in the refusal; null: the run may
    };
    const std::vector<TCase> cases = {
        {"--shard=2/3", "in_", "in_4.asc"},
        {"--shard=1/3", "./in_", "./in_2.asc"},
        {"--shard=3/3", "sub/up/in_", "sub/up/in_6.asc"},
        {"--shard=1/1", "in_", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.MbrPtrShard) + " " + c.MbrPtrOutput);
        const TRunResult run =
            RunKorvel(dir.Path(), {c.MbrPtrShard, "in_", "1", "8", ".asc", "3", c.MbrPtrOutput, ".asc"});
        if (!c.MbrPtrReplaced) {
            EXPECT_EQ(run.MbrIntStatus, 0) << run.MbrStrOut;
            continue;
        }
        EXPECT_EQ(run.MbrIntStatus, 2);
        EXPECT_EQ(run.MbrStrOut, std::string("Option --shard cannot be used when the outputs replace the inputs: ") +
                                     c.MbrPtrReplaced + " is an input file of the series, which other shards read\n");
        EXPECT_EQ(ReadText(dir / "in_4.asc"), GridText(4));
    }
}

}  // namespace

namespace {

// With --missing=nodata a shard takes the grid of missing maps from the
// inputs it reads: it runs where only its own inputs exist, and when none
// of them exists it fails as a run of which no input exists does, naming
// the shard.
TEST(KorvelShard, MissingMapsTakeTheGridOfTheShardsOwnInputs) {
    TScratchDir dir;
    // Maps 5 and 7 of 1 .. 12: shard 2/3 (windows 3 .. 5, maps 4 .. 8) has
    // no other input, shard 3/3 (maps 7 .. 12) only map 7.
    WriteText(dir / "in_5.asc", GridText(5));
    WriteText(dir / "in_7.asc", GridText(7));
    const TRunResult run =
        RunKorvel(dir.Path(), {"--shard=2/3", "--missing=nodata", "--min-valid=1", "in_", "1", "12", ".asc", "3", "out_", ".asc"});
    EXPECT_EQ(run.MbrIntStatus, 0) << run.MbrStrOut;
    EXPECT_EQ(run.MbrStrOut, "Loading map files 4 5 6 7 8 \nCalculating moving averages\nSaving results 5 6 7 \n");
    EXPECT_EQ(run.MbrStrErr, "korvel: 3 missing input files taken as maps without data: 4, 6, 8\n");
    EXPECT_EQ(ListDir(dir.Path(), "out_"), (std::vector<std::string>{"out_5.asc", "out_6.asc", "out_7.asc"}));

    std::remove((dir / "in_7.asc").c_str());
    const TRunResult none =
        RunKorvel(dir.Path(), {"--shard=3/3", "--missing=nodata", "in_", "1", "12", ".asc", "3", "out_", ".asc"});
    EXPECT_EQ(none.MbrIntStatus, 1);
    EXPECT_EQ(none.MbrStrOut, "Loading map files 7 Unable to open file in_7.asc\n");
    EXPECT_EQ(none.MbrStrErr.find("korvel: --missing=nodata: no input file of the shard exists\n"), 0u) << none.MbrStrErr;
}

}  // namespace
