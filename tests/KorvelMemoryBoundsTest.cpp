// Runs the built korvel binary on inputs that try to make the reader hold
// more than the grid needs: long runs of white space in plain and gzip files,
// endless devices, headers that claim far more cells than the data holds,
// pipes. Each run's peak memory (the largest resident set of the processes it
// waited for, from wait4) must stay within a fixed budget of a run on a
// small ordinary series. The inputs are written here, a block at a time.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

using testsupport::ListDir;
using testsupport::Quote;
using testsupport::ReadText;
using testsupport::TRunResult;
using testsupport::TScratchDir;
using testsupport::WriteText;

namespace {

#if defined(__SANITIZE_ADDRESS__)
const bool kAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool kAsan = true;
#else
const bool kAsan = false;
#endif
#else
const bool kAsan = false;
#endif

const char* const kEndOfFile = "Unexpected end of file found in TARCGISFileTools::LoadARCGISFile";

// What a run may hold beyond a run on a small ordinary series. Under
// AddressSanitizer freed blocks wait in its quarantine and every byte
// touched has shadow memory, so the budget there only tells a bounded
// reader from one that holds what the input claims (gigabytes).
const long kBudgetKB = (kAsan ? 256 : 32) * 1024;

// A guard against a reader that does buffer an endless input: the run then
// fails (out of memory, or out of CPU time under AddressSanitizer, which
// cannot run under an address-space limit) instead of taking the machine.
std::string Guard() { return kAsan ? "ulimit -t 60" : "ulimit -v 4000000"; }

struct TMeasuredRun {
    TRunResult MbrResult;
    long MbrLngPeakKB = 0;
};

// Runs korvel in `dir` as RunKorvel does, under the same time limit, and
// measures its peak memory.
TMeasuredRun RunMeasured(const std::string& dir, const std::vector<std::string>& args, const std::string& setup = "") {
    std::string command = "cd " + Quote(dir) + " && " + Guard() + " && " + (setup.empty() ? "" : setup + " && ") +
                          "exec timeout -s KILL " + std::to_string(testsupport::kRunTimeLimit) + " " + Quote(KORVEL_BIN);
    for (const std::string& arg : args) command += " " + Quote(arg);
    const std::string outPath = dir + "/.stdout", errPath = dir + "/.stderr";
    command += " >" + Quote(outPath) + " 2>" + Quote(errPath) + " </dev/null";
    TMeasuredRun run;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    EXPECT_GT(pid, 0);
    int raw = 0;
    struct rusage usage = {};
    EXPECT_EQ(::wait4(pid, &raw, 0, &usage), pid);
    TRunResult& result = run.MbrResult;
    result.MbrIntStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    if (result.MbrIntStatus == 128 + SIGKILL)
        ADD_FAILURE() << "korvel did not end within " << testsupport::kRunTimeLimit << " s (a hang?): " << command;
    result.MbrStrOut = ReadText(outPath);
    result.MbrStrErr = ReadText(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    run.MbrLngPeakKB = usage.ru_maxrss;
    return run;
}

const std::string kHeader = "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 20\ncellsize 5\nNODATA_value -9999\n";

// Writes a file a block at a time, through `filter` (a shell command that
// reads standard input, "gzip -1" say) when one is given.
class TBigFile {
public:
    TBigFile(const std::string& path, const std::string& filter) {
        MbrPtrFile = filter.empty() ? std::fopen(path.c_str(), "wb") : ::popen((filter + " >" + Quote(path)).c_str(), "w");
        MbrBolPipe = !filter.empty();
    }
    ~TBigFile() { Close(); }
    void Text(const std::string& text) { std::fwrite(text.data(), 1, text.size(), MbrPtrFile); }
    // `bytes` of white space: blanks, tabs and both kinds of line end.
    void Space(long long bytes) {
        static const std::string block = [] {
            std::string text;
            while (text.size() < (1u << 20)) text += "        \t   \r\n    \n";
            return text.substr(0, 1u << 20);
        }();
        for (; bytes >= static_cast<long long>(block.size()); bytes -= static_cast<long long>(block.size())) Text(block);
        Text(block.substr(0, static_cast<size_t>(bytes)));
    }
    bool Close() {
        if (!MbrPtrFile) return true;
        const int status = MbrBolPipe ? ::pclose(MbrPtrFile) : std::fclose(MbrPtrFile);
        MbrPtrFile = nullptr;
        return status == 0;
    }

private:
    FILE* MbrPtrFile = nullptr;
    bool MbrBolPipe = false;
};

class KorvelMemoryBounds : public ::testing::Test {
protected:
    void SetUp() override {
        // The yardstick: the same kind of run on a small ordinary series.
        WriteText(MbrDir / "small_1.asc", kHeader + "1 2 3\n4 5 6\n");
        WriteText(MbrDir / "small_2.asc", kHeader + "3 4 5\n6 7 8\n");
        const TMeasuredRun run = RunMeasured(MbrDir.Path(), {"small_", "1", "2", ".asc", "2", "ref_", ".asc"});
        ASSERT_EQ(run.MbrResult.MbrIntStatus, 0) << run.MbrResult.MbrStrOut;
        MbrLngBaseKB = run.MbrLngPeakKB;
        MbrStrReference = ReadText(MbrDir / "ref_1.asc");
    }
    // A run on (prefix 1, prefix 2) with window 2 into out_1.asc.
    TMeasuredRun Run(const std::string& prefix, const std::vector<std::string>& options = {},
                     const std::string& setup = "") {
        std::vector<std::string> args = options;
        for (const char* arg : {"1", "2", ".asc", "2", "out_", ".asc"}) args.push_back(arg);
        args.insert(args.begin() + static_cast<long>(options.size()), prefix);
        TMeasuredRun run = RunMeasured(MbrDir.Path(), args, setup);
        EXPECT_LE(run.MbrLngPeakKB, MbrLngBaseKB + kBudgetKB)
            << "peak " << run.MbrLngPeakKB << " KB against " << MbrLngBaseKB << " KB for a small series";
        return run;
    }
    // The run failed on its first input with `message`, and wrote nothing.
    void ExpectRefused(const TMeasuredRun& run, const std::string& message) {
        EXPECT_EQ(run.MbrResult.MbrIntStatus, 1);
        const std::string& out = run.MbrResult.MbrStrOut;
        EXPECT_EQ(out.compare(0, 20, "Loading map files 1 "), 0) << out;
        const std::string tail = message + "\n";
        EXPECT_TRUE(out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0) << out;
        EXPECT_TRUE(ListDir(MbrDir.Path(), "out_").empty());
    }
    std::string MakeFifo(const std::string& name) {
        const std::string path = MbrDir / name;
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    TScratchDir MbrDir;
    long MbrLngBaseKB = 0;
    std::string MbrStrReference;
};

}  // namespace

TEST_F(KorvelMemoryBounds, LongRunsOfWhiteSpaceAnywhereAreReadThroughAFixedBuffer) {
    // The small series again, with 40 MiB of white space inside the header,
    // between two values and after the last row of map 1, plain and gzip.
    const long long run = 40ll << 20;
    for (const char* filter : {"", "gzip -1"}) {
        SCOPED_TRACE(*filter ? filter : "plain");
        {
            TBigFile file(MbrDir / "ws_1.asc", filter);
            file.Text("ncols");
            file.Space(run);
            file.Text(" 3\nnrows 2\nxllcorner 10\nyllcorner 20\ncellsize 5\nNODATA_value -9999\n1 2");
            file.Space(run);
            file.Text(" 3\n4 5 6\n");
            file.Space(run);
            ASSERT_TRUE(file.Close());
        }
        WriteText(MbrDir / "ws_2.asc", ReadText(MbrDir / "small_2.asc"));
        for (const char* mode : {"--lenient", "--jobs=1"}) {
            SCOPED_TRACE(mode);
            const TMeasuredRun result = Run("ws_", {mode});
            EXPECT_EQ(result.MbrResult.MbrIntStatus, 0) << result.MbrResult.MbrStrOut;
            EXPECT_EQ(ReadText(MbrDir / "out_1.asc"), MbrStrReference);
            std::remove((MbrDir / "out_1.asc").c_str());
        }
    }
}

TEST_F(KorvelMemoryBounds, EndlessDevicesAreRefusedAsFormatErrors) {
    WriteText(MbrDir / "dev_2.asc", ReadText(MbrDir / "small_2.asc"));
    struct TCase {
        const char* MbrPtrDevice;
        const char* MbrPtrMode;
        const char* MbrPtrMessage;  // the start of it
    };
    const TCase cases[] = {
        {"/dev/urandom", "--jobs=1", "File format error: expected to find ncols tag"},
        {"/dev/urandom", "--lenient", "File format error: missing ncols tag"},
        {"/dev/zero", "--jobs=1", "File format error: word longer than 4096 bytes"},
        {"/dev/zero", "--lenient", "File format error: word longer than 4096 bytes"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.MbrPtrDevice) + " " + c.MbrPtrMode);
        std::remove((MbrDir / "dev_1.asc").c_str());
        ASSERT_EQ(::symlink(c.MbrPtrDevice, (MbrDir / "dev_1.asc").c_str()), 0);
        const TMeasuredRun result = Run("dev_", {c.MbrPtrMode});
        EXPECT_EQ(result.MbrResult.MbrIntStatus, 1);
        EXPECT_EQ(result.MbrResult.MbrStrOut.rfind("Loading map files 1 " + std::string(c.MbrPtrMessage), 0), 0u)
            << result.MbrResult.MbrStrOut;
        EXPECT_TRUE(ListDir(MbrDir.Path(), "out_").empty());
    }
}

TEST_F(KorvelMemoryBounds, AHeaderClaimingFarMoreCellsThanTheDataHoldsTakesNoMemoryForThem) {
    WriteText(MbrDir / "big_2.asc", ReadText(MbrDir / "small_2.asc"));
    const std::string claim = "ncols 10000\nnrows 10000\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    const std::string values = "1 2 3 4 5 6 7 8 9 10 11 12\n";

    // 10^12 cells in a file of a few hundred bytes.
    WriteText(MbrDir / "big_1.asc",
              "ncols 1000000\nnrows 1000000\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n" + values);
    ExpectRefused(Run("big_"), kEndOfFile);

    // 10^8 cells (800 MB) in 200 MiB of text, almost all of it blanks that
    // gzip packs a thousandfold: the compressed size alone cannot tell.
    {
        TBigFile file(MbrDir / "big_1.asc", "gzip -9");
        file.Text(claim + values);
        file.Space(200ll << 20);
        ASSERT_TRUE(file.Close());
    }
    for (const char* mode : {"--jobs=1", "--lenient"}) {
        SCOPED_TRACE(mode);
        ExpectRefused(Run("big_", {mode}), kEndOfFile);
    }

    // The same through a pipe, which gives no size at all, and 10^12 cells
    // through a pipe with a short body.
    std::remove((MbrDir / "big_1.asc").c_str());
    MakeFifo("big_1.asc");
    WriteText(MbrDir / "claim.txt", claim + values);
    const std::string feed = "(timeout 60 sh -c '{ cat claim.txt; head -c 100000000 /dev/zero | tr \"\\\\000\" \" \"; } >big_1.asc' &)";
    ExpectRefused(Run("big_", {"--jobs=1"}, feed), kEndOfFile);
    WriteText(MbrDir / "claim.txt",
              "ncols 1000000\nnrows 1000000\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2 3\n");
    ExpectRefused(Run("big_", {"--jobs=1"}, "(timeout 60 cat claim.txt >big_1.asc &)"), kEndOfFile);
}

TEST_F(KorvelMemoryBounds, GridsThatGrowAsTheyArriveReadAsFromAPlainFile) {
    // 1500 x 1000 cells: more than a compressed file or a pipe gets at once,
    // so that the cells grow as the values arrive; every value differs from
    // its neighbours, so that a value in the wrong cell shows.
    const long cols = 1500, rows = 1000;
    std::string text = "ncols " + std::to_string(cols) + "\nnrows " + std::to_string(rows) +
                       "\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    text.reserve(static_cast<size_t>(cols * rows * 5));
    for (long r = 0; r < rows; ++r) {
        for (long k = 0; k < cols; ++k) text += std::to_string((r * 7 + k * 3) % 1000) + " ";
        text += "\n";
    }
    WriteText(MbrDir / "plain_1.asc", text);
    WriteText(MbrDir / "plain_2.asc", text);
    ASSERT_EQ(RunMeasured(MbrDir.Path(), {"plain_", "1", "2", ".asc", "2", "ref_", ".asc"}).MbrResult.MbrIntStatus, 0);
    const std::string reference = ReadText(MbrDir / "ref_1.asc");
    ASSERT_FALSE(reference.empty());
    {
        TBigFile file(MbrDir / "gz.asc", "gzip -1");
        file.Text(text);
        ASSERT_TRUE(file.Close());
    }
    struct TCase {
        const char* MbrPtrName;
        std::string MbrStrSetup;  // what makes in_1.asc
    };
    const TCase cases[] = {
        {"gzip file", "cp gz.asc in_1.asc"},
        {"plain pipe", "mkfifo in_1.asc && (timeout 60 cat plain_1.asc >in_1.asc &)"},
        {"gzip pipe", "mkfifo in_1.asc && (timeout 60 cat gz.asc >in_1.asc &)"},
    };
    WriteText(MbrDir / "in_2.asc", text);
    for (const TCase& c : cases) {
        for (const char* mode : {"--jobs=1", "--lenient"}) {
            SCOPED_TRACE(std::string(c.MbrPtrName) + " " + mode);
            std::remove((MbrDir / "in_1.asc").c_str());
            const TMeasuredRun result =
                RunMeasured(MbrDir.Path(), {mode, "in_", "1", "2", ".asc", "2", "out_", ".asc"}, c.MbrStrSetup);
            EXPECT_EQ(result.MbrResult.MbrIntStatus, 0) << result.MbrResult.MbrStrOut;
            EXPECT_TRUE(ReadText(MbrDir / "out_1.asc") == reference);
            std::remove((MbrDir / "out_1.asc").c_str());
        }
    }
}

TEST_F(KorvelMemoryBounds, LenientReadingHandsAPipeToStrictReadingFromItsStart) {
    // A header value run into the next tag is strict reading's, not
    // lenient's: lenient reading refuses it, and strict reading reads the
    // pipe's text again from the start (gzip or not), as it does a file.
    const std::string text =
        "ncols 3\nnrows 2\nxllcorner 10yllcorner 20\ncellsize 5\nNODATA_value -9999\n1 2 3\n4 5 6\n";
    WriteText(MbrDir / "run_2.asc", ReadText(MbrDir / "small_2.asc"));
    WriteText(MbrDir / "text.asc", text);
    {
        TBigFile file(MbrDir / "text.gz", "gzip -6");
        file.Text(text);
        ASSERT_TRUE(file.Close());
    }
    for (const char* source : {"text.asc", "text.gz"}) {
        SCOPED_TRACE(source);
        std::remove((MbrDir / "run_1.asc").c_str());
        MakeFifo("run_1.asc");
        const TMeasuredRun result =
            Run("run_", {"--lenient"}, std::string("(timeout 60 cat ") + source + " >run_1.asc &)");
        EXPECT_EQ(result.MbrResult.MbrIntStatus, 0) << result.MbrResult.MbrStrOut;
        EXPECT_EQ(ReadText(MbrDir / "out_1.asc"), MbrStrReference);
        std::remove((MbrDir / "out_1.asc").c_str());
    }
}

TEST_F(KorvelMemoryBounds, WhiteSpaceReadPastStillCountsTowardsTheTextThatIsLeft) {
    // Too few values for the header, one of them bad: whether the bad value
    // or the short body is reported depends on how much text is left after
    // the header, blanks included, and must not change when the blanks before
    // the body are read in a shrunk form, plain or gzip.
    for (const char* filter : {"", "gzip -6"}) {
        SCOPED_TRACE(*filter ? filter : "plain");
        {
            TBigFile file(MbrDir / "bad_1.asc", filter);
            file.Text("ncols");
            file.Space(1 << 20);
            file.Text(" 3\nnrows 4\nxllcorner 10\nyllcorner 20\ncellsize 5\nNODATA_value -9999\n1 2 @");
            file.Space(1 << 20);
            ASSERT_TRUE(file.Close());
        }
        WriteText(MbrDir / "bad_2.asc", ReadText(MbrDir / "small_2.asc"));
        ExpectRefused(Run("bad_", {"--jobs=1"}), "File format error: invalid value '@' at row 1, column 3");
    }
}
