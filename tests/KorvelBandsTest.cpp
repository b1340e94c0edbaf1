// Runs the built korvel binary with --memory budgets that force the grid
// into bands of rows, and compares everything a run shows (outputs, standard
// output, standard error, exit status) with the same run without a budget:
// at every band height from one row to the whole map, for the statistics,
// shapes, numberings, gzip, projections, shards and thread counts; with bad
// inputs met in later bands; under signals, few file descriptors and a
// memory measure.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/TestSupport.h"

using testsupport::Interrupt;
using testsupport::ListDir;
using testsupport::Quote;
using testsupport::ReadText;
using testsupport::RunKorvel;
using testsupport::TRunResult;
using testsupport::TScratchDir;
using testsupport::WriteText;

namespace {

const long kCols = 6, kRows = 7;

// Map n of a small series: values that vary by cell and map, some cells
// without data, some values that round.
std::string SmallMap(int n, long cols = kCols, long rows = kRows) {
    std::string text = "ncols " + std::to_string(cols) + "\nnrows " + std::to_string(rows) +
                       "\nxllcorner 100\nyllcorner 200\ncellsize 2.5\nNODATA_value -9999\n";
    for (long r = 0; r < rows; ++r) {
        for (long c = 0; c < cols; ++c) {
            const long k = (n * 31 + r * 7 + c * 13) % 23;
            if (k == 5) text += "-9999";
            else text += std::to_string(k * 0.37 - 3.1 + n * 0.01).substr(0, 6);
            text += c + 1 < cols ? " " : "\n";
        }
    }
    return text;
}

// Every file of a folder but the hidden ones the tests keep, with its text.
std::map<std::string, std::string> Files(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : ListDir(dir))
        if (name != ".stdout" && name != ".stderr") files[name] = ReadText(dir + "/" + name);
    return files;
}

// The gzip form of a text, and the same with its check sum spoiled.
std::string Gzip(const std::string& text) {
    TScratchDir dir;
    WriteText(dir / "t", text);
    EXPECT_EQ(std::system(("gzip -n " + Quote(dir / "t")).c_str()), 0);
    return ReadText(dir / "t.gz");
}
std::string Damaged(std::string gzip) {
    gzip[gzip.size() - 8] = static_cast<char>(gzip[gzip.size() - 8] ^ 0x5A);
    return gzip;
}

// The smallest budget the run takes, from the line that refuses --memory=1.
unsigned long long Smallest(const std::string& dir, std::vector<std::string> args) {
    args.insert(args.begin(), "--memory=1");
    const TRunResult result = RunKorvel(dir, args);
    EXPECT_EQ(result.MbrIntStatus, 2) << result.MbrStrOut;
    const std::string tag = "the run needs at least --memory=";
    const size_t at = result.MbrStrOut.find(tag);
    if (at == std::string::npos) {
        ADD_FAILURE() << result.MbrStrOut;
        return 0;
    }
    return std::stoull(result.MbrStrOut.substr(at + tag.size()));
}

class KorvelBands : public ::testing::Test {
protected:
    void SetUp() override {
        for (int n = 1; n <= 12; ++n) WriteText(In("in_", n, ".asc"), SmallMap(n));
    }
    std::string In(const std::string& prefix, int n, const std::string& suffix) const {
        return MbrDir / (prefix + std::to_string(n) + suffix);
    }
    // The run of `args` with its outputs in folder `out` (made here) of the
    // scratch folder: what it shows, and the files it leaves there.
    struct TOutcome {
        TRunResult MbrResult;
        std::map<std::string, std::string> MbrFiles;
    };
    TOutcome Run(std::vector<std::string> args, const std::string& out, const std::string& budget = "",
                 const std::string& setup = "") {
        std::system(("rm -rf " + Quote(MbrDir / out) + " && mkdir " + Quote(MbrDir / out)).c_str());
        for (std::string& arg : args)
            if (arg.compare(0, 3, "OUT") == 0) arg = out + "/" + arg.substr(3);
        if (!budget.empty()) args.insert(args.begin(), "--memory=" + budget);
        TOutcome outcome;
        outcome.MbrResult = RunKorvel(MbrDir.Path(), args, setup);
        // Names of the folder in what the run printed, so that runs into
        // two folders compare.
        for (std::string* text : {&outcome.MbrResult.MbrStrOut, &outcome.MbrResult.MbrStrErr})
            for (size_t at; (at = text->find(out + "/")) != std::string::npos;) text->replace(at, out.size() + 1, "OUT/");
        outcome.MbrFiles = Files(MbrDir / out);
        return outcome;
    }
    // Whether a banded run showed what the run without a budget did.
    static void ExpectSame(const TOutcome& whole, const TOutcome& banded) {
        EXPECT_EQ(banded.MbrResult.MbrIntStatus, whole.MbrResult.MbrIntStatus);
        EXPECT_EQ(banded.MbrResult.MbrStrOut, whole.MbrResult.MbrStrOut);
        EXPECT_EQ(banded.MbrResult.MbrStrErr, whole.MbrResult.MbrStrErr);
        EXPECT_EQ(banded.MbrFiles.size(), whole.MbrFiles.size());
        for (const auto& file : whole.MbrFiles) {
            const auto found = banded.MbrFiles.find(file.first);
            ASSERT_NE(found, banded.MbrFiles.end()) << file.first;
            EXPECT_EQ(found->second, file.second) << file.first;
        }
    }
    // Runs `args` without a budget, then at the smallest budget (bands of
    // one row: one byte less is refused) and at budgets up to the whole
    // maps, a half row's memory apart, so that every band height from 1 to
    // kRows is met; `slots` is the maps the run holds at once.
    void ExpectBandsChangeNothing(const std::vector<std::string>& args, long long slots) {
        const TOutcome whole = Run(args, "whole");
        ASSERT_FALSE(whole.MbrFiles.empty() && whole.MbrResult.MbrIntStatus == 0) << whole.MbrResult.MbrStrOut;
        std::vector<std::string> probe = args;
        for (std::string& arg : probe)
            if (arg.compare(0, 3, "OUT") == 0) arg = "probe/" + arg.substr(3);
        const unsigned long long least = Smallest(MbrDir.Path(), probe);
        ASSERT_GT(least, 0u);
        const TOutcome refused = Run(args, "less", std::to_string(least - 1));
        EXPECT_EQ(refused.MbrResult.MbrIntStatus, 2);
        EXPECT_TRUE(refused.MbrFiles.empty());
        const unsigned long long row = static_cast<unsigned long long>(slots) * kCols * 8;
        for (unsigned long long budget = least; budget <= least + row * kRows; budget += row / 2) {
            SCOPED_TRACE("--memory=" + std::to_string(budget));
            ExpectSame(whole, Run(args, "banded", std::to_string(budget)));
        }
    }

    TScratchDir MbrDir;
};

TEST_F(KorvelBands, EveryBandHeightGivesTheWholeRunsOutcome) {
    // Projection files, alike on every map that has one.
    for (int n : {3, 6, 9, 12}) WriteText(In("in_", n, ".prj"), "PROJCS[\"a\"]\n");
    WriteText(MbrDir / "p.prj", "PROJCS[\"b\"]\n");
    for (int n = 1; n <= 12; ++n) {
        const std::string text = SmallMap(n);
        const std::string plain = MbrDir / "plain.tmp";
        WriteText(plain, text);
        ASSERT_EQ(std::system(("gzip -c " + Quote(plain) + " > " + Quote(In("gz_", n, ".asc.gz"))).c_str()), 0);
        // A series with maps 4 and 5 missing.
        if (n != 4 && n != 5) WriteText(In("mi_", n, ".asc"), text);
        // A series that only lenient reading takes: keywords in capitals,
        // a NaN cell in the last row.
        std::string lenient = text;
        lenient.replace(0, 5, "NCOLS");
        lenient.replace(lenient.rfind('\n', lenient.size() - 2) + 1, 6, "nan   ");
        WriteText(In("le_", n, ".asc"), lenient);
    }
    struct Case {
        std::vector<std::string> MbrArgs;
        long long MbrSlots;  // window + 2 x jobs + 2
    } cases[] = {
        {{"-j", "1", "in_", "1", "12", ".asc", "3", "OUTout_", ".asc"}, 3 + 2 + 2},
        {{"-j", "2", "in_", "1", "12", ".asc", "3", "OUTout_", ".asc", "Y"}, 3 + 4 + 2},
        {{"-j", "3", "--stat=median", "in_", "1", "12", ".asc", "4", "OUTout_", ".asc"}, 4 + 6 + 2},
        {{"-j", "8", "--stat=max", "in_", "1", "12", ".asc", "3", "OUTout_", ".asc"}, 3 + 16 + 2},
        {{"-j", "2", "--stat=p90", "--digits=9", "in_", "1", "12", ".asc", "5", "OUTout_", ".asc"}, 5 + 4 + 2},
        {{"-j", "2", "--weights=1,2,3", "--min-valid=2", "in_", "1", "12", ".asc", "3", "OUTout_", ".asc"}, 3 + 4 + 2},
        {{"-j", "2", "--edges=partial", "--min-valid=1", "in_", "1", "12", ".asc", "5", "OUTout_", ".asc"}, 5 + 4 + 2},
        {{"-j", "2", "--edges=nodata", "--align=last", "in_", "1", "12", ".asc", "5", "OUTout_", ".asc"}, 5 + 4 + 2},
        {{"-j", "3", "--circular", "in_", "1", "12", ".asc", "5", "OUTout_", ".asc"}, 5 + 6 + 2},
        {{"-j", "2", "--circular", "--shard=3/3", "in_", "1", "12", ".asc", "5", "OUTout_", ".asc"}, 5 + 4 + 2},
        {{"-j", "2", "--step=2", "in_", "1", "12", ".asc", "3", "OUTout_", ".asc"}, 3 + 4 + 2},
        {{"-j", "2", "--shard=2/3", "--nodata=0", "in_", "1", "12", ".asc", "3", "OUTout_", ".asc"}, 3 + 4 + 2},
        {{"-j", "2", "--missing=nodata", "mi_", "1", "12", ".asc", "3", "OUTout_", ".asc"}, 3 + 4 + 2},
        {{"-j", "2", "gz_", "1", "12", ".asc.gz", "3", "OUTout_", ".asc.gz"}, 3 + 4 + 2},
        // Maps read twice in a band, from copies of where their reading stands.
        {{"-j", "3", "--circular", "gz_", "1", "12", ".asc.gz", "5", "OUTout_", ".asc"}, 5 + 6 + 2},
        {{"-j", "2", "--lenient", "--stat=sum", "le_", "1", "12", ".asc", "3", "OUTout_", ".asc"}, 3 + 4 + 2},
        {{"-j", "2", "--projection=p.prj", "in_", "1", "12", ".asc", "3", "OUTout_", ".asc"}, 3 + 4 + 2},
        {{"-j", "2", "--dates=%Y%m%d", "dt_", "20240227", "20240303", ".asc", "3", "OUTout_", ".asc"}, 3 + 4 + 2},
    };
    for (int d = 27; d <= 29; ++d) WriteText(MbrDir / ("dt_202402" + std::to_string(d) + ".asc"), SmallMap(d));
    for (int d = 1; d <= 3; ++d) WriteText(MbrDir / ("dt_2024030" + std::to_string(d) + ".asc"), SmallMap(d + 40));
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& arg : c.MbrArgs) trace += arg + " ";
        SCOPED_TRACE(trace);
        ExpectBandsChangeNothing(c.MbrArgs, c.MbrSlots);
    }
}

TEST_F(KorvelBands, ABadInputMetInALaterBandEndsTheRunAsWithoutBands) {
    const std::vector<std::string> args = {"-j", "2", "in_", "1", "12", ".asc", "3", "OUTout_", ".asc"};
    const unsigned long long least = Smallest(MbrDir.Path(), {"-j", "2", "in_", "1", "12", ".asc", "3", "probe_", ".asc"});
    std::string last = SmallMap(8);
    last.replace(last.rfind("\n", last.size() - 2) + 1, 1, "x");  // the last row's first value
    std::string nan = SmallMap(9);
    nan.replace(nan.rfind('\n', nan.size() - 2) + 1, 6, "nan   ");
    struct Case {
        const char* MbrPtrWhat;
        std::map<int, std::string> MbrFiles;  // maps replaced
        const char* MbrPtrMessage;
    } cases[] = {
        {"a bad value in the last row", {{8, last}}, "File format error: invalid value"},
        // Strict reading refuses it, and standard error names --lenient.
        {"a NaN in the last row", {{9, nan}}, "File format error: invalid value 'nan'"},
        {"a file cut short", {{10, SmallMap(10).substr(0, 150)}},
         "Unexpected end of file found in TARCGISFileTools::LoadARCGISFile"},
        // Map 8 fails only in its last row, map 11 in its header: map 8's
        // error is the run's.
        {"two bad files", {{8, last}, {11, "ncols 6\nrows 7\n"}}, "File format error: invalid value"},
        {"another grid", {{9, SmallMap(9, kCols, kRows + 1)}}, "Y-dimension of maps are inconsistent in TMapTools::Sum"},
        // A map that fails to read stops the run before a grid that differs
        // further on is reported, in whichever band each is met.
        {"a bad value before another grid", {{5, last}, {9, SmallMap(9, kCols, kRows + 1)}},
         "File format error: invalid value"},
        {"a gzip file with a bad value in its last row", {{7, Gzip(last)}}, "File format error: invalid value"},
        {"a gzip file damaged after its values", {{6, Damaged(Gzip(SmallMap(6)))}}, "Damaged gzip data in file in_6.asc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.MbrPtrWhat);
        for (const auto& file : c.MbrFiles) WriteText(In("in_", file.first, ".asc"), file.second);
        // Every thread count: the bands' pipelines must end, not wait, at
        // the failure.
        for (const char* jobs : {"1", "2", "8"}) {
            SCOPED_TRACE(std::string("-j ") + jobs);
            std::vector<std::string> threaded = args;
            threaded[1] = jobs;
            const unsigned long long smallest =
                Smallest(MbrDir.Path(), {"-j", jobs, "in_", "1", "12", ".asc", "3", "probe_", ".asc"});
            const TOutcome whole = Run(threaded, "whole");
            EXPECT_EQ(whole.MbrResult.MbrIntStatus, 1);
            EXPECT_NE(whole.MbrResult.MbrStrOut.find(c.MbrPtrMessage), std::string::npos) << whole.MbrResult.MbrStrOut;
            EXPECT_TRUE(whole.MbrFiles.empty());
            for (unsigned long long budget : {smallest, smallest + 9 * kCols * 8 * 3})
                ExpectSame(whole, Run(threaded, "banded", std::to_string(budget)));
        }
        for (const auto& file : c.MbrFiles) WriteText(In("in_", file.first, ".asc"), SmallMap(file.first));
    }
    // Outputs into a folder that does not exist: the bands are kept
    // elsewhere, and the run fails at its first output as without bands.
    const std::vector<std::string> lost = {"-j", "2", "in_", "1", "12", ".asc", "3", "OUTnone/out_", ".asc"};
    const TOutcome whole = Run(lost, "whole");
    EXPECT_NE(whole.MbrResult.MbrStrOut.find("Saving results 2 Unable to open file OUT/none/out_2.asc"), std::string::npos)
        << whole.MbrResult.MbrStrOut;
    ExpectSame(whole, Run(lost, "banded", std::to_string(least)));
}

TEST_F(KorvelBands, BudgetsAreRefusedWithOneLine) {
    const std::vector<std::string> args = {"-j", "2", "in_", "1", "12", ".asc", "3", "out_", ".asc"};
    for (const char* value : {"", "0", "x", "12KB", "-5", "1.5G", "1 G", "10P", "99999999999T", "k"}) {
        SCOPED_TRACE(value);
        std::vector<std::string> with = args;
        with.insert(with.begin(), std::string("--memory=") + value);
        const TRunResult result = RunKorvel(MbrDir.Path(), with);
        EXPECT_EQ(result.MbrIntStatus, 2);
        EXPECT_EQ(result.MbrStrOut.compare(0, 17, "Invalid --memory "), 0) << result.MbrStrOut;
        EXPECT_EQ(result.MbrStrOut.find('\n'), result.MbrStrOut.size() - 1) << result.MbrStrOut;
        EXPECT_TRUE(ListDir(MbrDir.Path(), "out_").empty());
    }
    // A budget too small names the smallest, in bytes, which --memory takes
    // as it is; nothing of the series is read beyond the first header.
    const unsigned long long least = Smallest(MbrDir.Path(), args);
    WriteText(In("in_", 2, ".asc"), "not a grid");
    std::vector<std::string> small = args;
    small.insert(small.begin(), "--memory=" + std::to_string(least - 1));
    const TRunResult refused = RunKorvel(MbrDir.Path(), small);
    EXPECT_EQ(refused.MbrIntStatus, 2);
    EXPECT_EQ(refused.MbrStrOut, "Invalid --memory \"" + std::to_string(least - 1) + "\": the run needs at least --memory=" +
                                     std::to_string(least) + " (one row of every map it holds at once, and room to work)\n");
    EXPECT_EQ(refused.MbrStrErr, "");
    // Suffixes are powers of 1024.
    for (const char* value : {"1K", "1M"}) {
        std::vector<std::string> with = args;
        with.insert(with.begin(), std::string("--memory=") + value);
        const TRunResult result = RunKorvel(MbrDir.Path(), with);
        EXPECT_EQ(result.MbrIntStatus, 2);
        EXPECT_NE(result.MbrStrOut.find("--memory=" + std::to_string(least) + " "), std::string::npos) << result.MbrStrOut;
    }
}

TEST_F(KorvelBands, ASignalDuringTheBandsLeavesNoFileBehind) {
    // Maps whose one-row bands take a while: the bands after the first run
    // once "Saving results " is out, and the outputs come only after them.
    const long cols = 4000, rows = 40;
    for (int n = 1; n <= 30; ++n) WriteText(In("big_", n, ".asc"), SmallMap(n, cols, rows));
    const std::vector<std::string> args = {"-j", "2", "--stat=median", "big_", "1", "30", ".asc", "5", "out_", ".asc"};
    const unsigned long long least = Smallest(MbrDir.Path(), args);
    std::vector<std::string> banded = args;
    banded.insert(banded.begin(), "--memory=" + std::to_string(least));
    // How long the run takes after "Saving results ": the signals come at a
    // quarter and at half of it, in the later bands.
    long took = 0;
    const auto whole = Interrupt(MbrDir.Path(), banded, "Saving results ", 0, 0, &took);
    ASSERT_EQ(WEXITSTATUS(whole.first), 0) << whole.second;
    std::system(("rm -f " + Quote(MbrDir.Path()) + "/out_*").c_str());
    int landed = 0;
    for (int signal : {SIGINT, SIGTERM}) {
        for (long delay : {took / 4, took / 2}) {
            SCOPED_TRACE(std::to_string(signal) + " after " + std::to_string(delay) + " ms");
            const auto run = Interrupt(MbrDir.Path(), banded, "Saving results ", static_cast<int>(delay), signal);
            if (WIFEXITED(run.first) && WEXITSTATUS(run.first) == 0) {
                std::system(("rm -f " + Quote(MbrDir.Path()) + "/out_*").c_str());
                continue;  // the run ended before the signal came
            }
            ASSERT_TRUE(WIFSIGNALED(run.first)) << run.second;
            EXPECT_EQ(WTERMSIG(run.first), signal);
            ++landed;
            // No temporary, no store of the bands; an output only if the
            // commit had begun, and then a complete one.
            for (const std::string& name : ListDir(MbrDir.Path())) {
                EXPECT_NE(name[0], '.') << name << " is left behind";
                EXPECT_TRUE(name.compare(0, 4, "big_") == 0 || name.compare(0, 3, "in_") == 0 ||
                            name.compare(0, 4, "out_") == 0)
                    << name;
            }
            for (const std::string& name : ListDir(MbrDir.Path(), "out_"))
                EXPECT_NE(ReadText(MbrDir / name).find("\n", ReadText(MbrDir / name).size() - 1), std::string::npos);
            std::system(("rm -f " + Quote(MbrDir.Path()) + "/out_*").c_str());
        }
    }
    EXPECT_GT(landed, 0) << "every run ended before its signal (" << took << " ms after \"Saving results \")";
}

TEST_F(KorvelBands, TenThousandMapsRunInBandsWithinTheDefaultOpenFiles) {
    const int maps = 10000;
    for (int n = 1; n <= maps; ++n)
        WriteText(In("t_", n, ".asc"), "ncols 2\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n" +
                                            std::to_string(n % 7) + " 1\n2 " + std::to_string(n % 5) + "\n" +
                                            std::to_string(n % 3) + " -9999\n");
    const std::vector<std::string> args = {"-j", "2", "t_", "1", std::to_string(maps), ".asc", "5", "OUTo_", ".asc"};
    std::vector<std::string> probe = args;
    probe.back() = ".asc";
    probe[7] = "probe_";
    const unsigned long long least = Smallest(MbrDir.Path(), probe);
    const TOutcome whole = Run(args, "whole");
    ASSERT_EQ(whole.MbrResult.MbrIntStatus, 0) << whole.MbrResult.MbrStrOut;
    ASSERT_EQ(whole.MbrFiles.size(), static_cast<size_t>(maps - 4));
    const TOutcome banded = Run(args, "banded", std::to_string(least), "ulimit -n 1024");
    ExpectSame(whole, banded);
}

TEST_F(KorvelBands, PeakMemoryStaysWithinTheBudget) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine are no measure of the run's own";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine are no measure of the run's own";
#endif
#endif
    // 14 maps of 2000 x 500 (8 MB each as doubles): the ring of window 9
    // with two threads holds 15 of them, 120 MB, far above the budget.
    const long cols = 2000, rows = 500;
    for (int n = 1; n <= 14; ++n) WriteText(In("m_", n, ".asc"), SmallMap(n, cols, rows));
    const unsigned long long budget = 40ull << 20;
    const std::string command = "cd " + Quote(MbrDir.Path()) + " && exec timeout -s KILL " +
                                std::to_string(testsupport::kRunTimeLimit) + " " + Quote(KORVEL_BIN) +
                                " -j 2 --memory=40M m_ 1 14 .asc 9 o_ .asc >/dev/null 2>&1";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    int raw = 0;
    struct rusage usage = {};
    ASSERT_EQ(::wait4(pid, &raw, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    const long peakKB = usage.ru_maxrss;
    EXPECT_LE(static_cast<unsigned long long>(peakKB) * 1024, budget + (64ull << 20)) << peakKB << " KB";
    // The same outputs as the run without a budget.
    const TRunResult whole = RunKorvel(MbrDir.Path(), {"-j", "2", "m_", "1", "14", ".asc", "9", "w_", ".asc"});
    ASSERT_EQ(whole.MbrIntStatus, 0);
    for (int n = 5; n <= 10; ++n)
        EXPECT_EQ(ReadText(MbrDir / ("o_" + std::to_string(n) + ".asc")), ReadText(MbrDir / ("w_" + std::to_string(n) + ".asc")))
            << n;
}

}  // namespace

namespace {

TEST_F(KorvelBands, InputsThatArePipesAreReadOnceInTheFirstBand) {
    // Maps 1 and 5 come through pipes, which the size of the maps is never
    // read from: a regular file's header tells it.
    for (int n : {1, 5}) {
        WriteText(MbrDir / ("map_" + std::to_string(n)), SmallMap(n));
        ::unlink(In("in_", n, ".asc").c_str());
        ASSERT_EQ(::mkfifo(In("in_", n, ".asc").c_str(), 0600), 0);
    }
    const std::string feed = "(cat map_1 > in_1.asc &) && (cat map_5 > in_5.asc &)";
    const std::vector<std::string> args = {"-j", "2", "in_", "1", "12", ".asc", "3", "OUTout_", ".asc"};
    const TOutcome whole = Run(args, "whole", "", feed);
    ASSERT_EQ(whole.MbrResult.MbrIntStatus, 0) << whole.MbrResult.MbrStrOut;
    const unsigned long long least = Smallest(MbrDir.Path(), {"-j", "2", "in_", "1", "12", ".asc", "3", "probe_", ".asc"});
    ExpectSame(whole, Run(args, "banded", std::to_string(least), feed));
}

}  // namespace
