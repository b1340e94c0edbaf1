// Runs whose outputs cannot be written: whichever output fails, however many
// threads the run has and however long the series, the run ends promptly
// with the failed output's message and status 1, the outputs before it
// committed, none after it, and no temporary file left behind.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using testsupport::ListDir;
using testsupport::Quote;
using testsupport::ReadText;
using testsupport::RunKorvel;
using testsupport::TRunResult;
using testsupport::TScratchDir;
using testsupport::WriteText;

const int kMaps = 40;  // outputs 2 .. 39 for a window of 3
const int kCells = 60;

// Map n of 60 x 60 cells: 0, 1 and 2, whose averages over three maps are
// all 1 (outputs of about 7 KB), except that map `big` holds long negative
// fractions, which make every output of a window holding it about 32 KB.
std::string SeriesMap(int n, int big) {
    std::string text = "ncols 60\nnrows 60\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    for (int r = 0; r < kCells; ++r) {
        for (int c = 0; c < kCells; ++c)
            text += n == big ? "-" + std::to_string(n) + ".123456789" + std::to_string(c % 10) + " "
                             : std::to_string((n + r + c) % 3) + " ";
        text += "\n";
    }
    return text;
}

void MakeSeries(const std::string& dir, int big = 0) {
    for (int n = 1; n <= kMaps; ++n) WriteText(dir + "/in_" + std::to_string(n) + ".asc", SeriesMap(n, big));
}

std::vector<std::string> Args(int jobs, const std::string& outPrefix) {
    return {"-j", std::to_string(jobs), "in_", "1", std::to_string(kMaps), ".asc", "3", outPrefix, ".asc"};
}

std::string Loading() {
    std::string text = "Loading map files ";
    for (int n = 1; n <= kMaps; ++n) text += std::to_string(n) + " ";
    return text + "\nCalculating moving averages\n";
}

// Standard output of a run whose output `failed` fails with `message`.
std::string FailedRun(int failed, const std::string& message) {
    std::string text = Loading() + "Saving results ";
    for (int n = 2; n <= failed; ++n) text += std::to_string(n) + " ";
    return text + message + "\n";
}

// Names of hidden temporary files in a folder.
std::vector<std::string> Temporaries(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& name : ListDir(dir))
        if (name.find(".tmp") != std::string::npos) found.push_back(name);
    return found;
}

class KorvelWriteFailure : public ::testing::Test {
protected:
    // The outputs of the same series written without any failure.
    std::string Reference(int big, int number) {
        if (MbrStrRefBig != big) {
            MbrRef.reset(new TScratchDir);
            MakeSeries(MbrRef->Path(), big);
            const TRunResult result = RunKorvel(MbrRef->Path(), Args(2, "out_"));
            EXPECT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut;
            MbrStrRefBig = big;
        }
        return ReadText(*MbrRef / ("out_" + std::to_string(number) + ".asc"));
    }

    // Outputs 2 .. failed - 1 are committed with the bytes of a run without
    // failure, no later one exists, and no temporary is left.
    void ExpectCommittedBefore(const std::string& dir, const std::string& prefix, int failed, int big) {
        for (int n = 2; n < failed; ++n)
            EXPECT_EQ(ReadText(dir + "/" + prefix + std::to_string(n) + ".asc"), Reference(big, n)) << "output " << n;
        for (int n = failed + 1; n <= kMaps - 1; ++n)
            EXPECT_FALSE(testsupport::Exists(dir + "/" + prefix + std::to_string(n) + ".asc")) << "output " << n;
        EXPECT_EQ(Temporaries(dir), std::vector<std::string>{});
    }

    std::unique_ptr<TScratchDir> MbrRef;
    int MbrStrRefBig = -1;
};

const int kJobs[] = {1, 2, 3, 8};

// The first output, one in the middle and the last: a file-size limit (with
// SIGXFSZ at its default disposition) makes the write of each output that
// holds the long map fail, and a folder in the way of an output makes its
// commit fail.
TEST_F(KorvelWriteFailure, EndsAtTheFailedOutputForEveryPositionAndThreadCount) {
    struct TCase {
        int MbrIntBig;     // the map of long fractions
        int MbrIntFailed;  // the first output whose window holds it
    };
    const TCase cases[] = {{1, 2}, {21, 20}, {40, 39}};
    for (const TCase& c : cases)
        for (int jobs : kJobs) {
            SCOPED_TRACE("output " + std::to_string(c.MbrIntFailed) + ", -j " + std::to_string(jobs));
            TScratchDir dir;
            MakeSeries(dir.Path(), c.MbrIntBig);
            // A limit of 15 KB in the shell's blocks of 512 bytes, or 30 KB in
            // blocks of 1 KiB: between the two sizes of output either way.
            const TRunResult result = RunKorvel(dir.Path(), Args(jobs, "out_"), "ulimit -f 30");
            const std::string name = "out_" + std::to_string(c.MbrIntFailed) + ".asc";
            EXPECT_EQ(result.MbrIntStatus, 1);
            EXPECT_EQ(result.MbrStrOut, FailedRun(c.MbrIntFailed, "Unable to write file " + name));
            EXPECT_EQ(result.MbrStrErr, "korvel: " + name + ": File too large\n");
            ExpectCommittedBefore(dir.Path(), "out_", c.MbrIntFailed, c.MbrIntBig);
        }
    for (int failed : {2, 20, 39})
        for (int jobs : kJobs) {
            SCOPED_TRACE("folder at output " + std::to_string(failed) + ", -j " + std::to_string(jobs));
            TScratchDir dir;
            MakeSeries(dir.Path());
            const std::string name = "out_" + std::to_string(failed) + ".asc";
            ASSERT_EQ(::mkdir((dir / name).c_str(), 0755), 0);
            const TRunResult result = RunKorvel(dir.Path(), Args(jobs, "out_"));
            EXPECT_EQ(result.MbrIntStatus, 1);
            EXPECT_EQ(result.MbrStrOut, FailedRun(failed, "Unable to open file " + name));
            EXPECT_EQ(result.MbrStrErr, "korvel: " + name + ": Is a directory\n");
            ExpectCommittedBefore(dir.Path(), "out_", failed, 0);
        }
}

TEST_F(KorvelWriteFailure, EndsAtTheFirstOutputOfAMissingFolder) {
    TScratchDir dir;
    MakeSeries(dir.Path());
    for (int jobs : kJobs) {
        SCOPED_TRACE("-j " + std::to_string(jobs));
        const TRunResult result = RunKorvel(dir.Path(), Args(jobs, "nodir/o_"));
        EXPECT_EQ(result.MbrIntStatus, 1);
        EXPECT_EQ(result.MbrStrOut, FailedRun(2, "Unable to open file nodir/o_2.asc"));
        EXPECT_EQ(result.MbrStrErr, "korvel: nodir/o_2.asc: No such file or directory\n");
        EXPECT_EQ(Temporaries(dir.Path()), std::vector<std::string>{});
    }
}

TEST_F(KorvelWriteFailure, EndsAtTheFirstOutputOfAFolderItMayNotWrite) {
    // Root writes anywhere: the run is made as the unprivileged user then.
    std::string runner;
    if (::geteuid() == 0) {
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "running as root without setpriv (util-linux) to run as another user";
        runner = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    }
    TScratchDir dir;
    MakeSeries(dir.Path());
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);  // room for the run's captured output
    ASSERT_EQ(::mkdir((dir / "ro").c_str(), 0555), 0);
    for (int jobs : kJobs) {
        SCOPED_TRACE("-j " + std::to_string(jobs));
        const TRunResult result = RunKorvel(dir.Path(), Args(jobs, "ro/out_"), "", runner);
        EXPECT_EQ(result.MbrIntStatus, 1);
        EXPECT_EQ(result.MbrStrOut, FailedRun(2, "Unable to open file ro/out_2.asc"));
        EXPECT_EQ(result.MbrStrErr, "korvel: ro/out_2.asc: Permission denied\n");
        EXPECT_EQ(ListDir(dir / "ro"), std::vector<std::string>{});
    }
}

TEST_F(KorvelWriteFailure, EndsWhereAFullFileSystemStopsTheWrites) {
    // Nine outputs of 7 KB fill a file system of 64 KiB.
    TScratchDir dir;
    const std::string full = dir / "full";
    ASSERT_EQ(::mkdir(full.c_str(), 0755), 0);
    if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    struct TUnmount {
        std::string MbrStrPath;
        ~TUnmount() { ::umount2(MbrStrPath.c_str(), MNT_DETACH); }
    } unmount{full};
    MakeSeries(dir.Path());
    for (int jobs : kJobs) {
        SCOPED_TRACE("-j " + std::to_string(jobs));
        std::system(("rm -f " + Quote(full) + "/*").c_str());
        const TRunResult result = RunKorvel(dir.Path(), Args(jobs, "full/out_"));
        EXPECT_EQ(result.MbrIntStatus, 1);
        // Which output meets the full disk first depends on the threads; the
        // run ends there, with everything before it committed.
        const std::string saving = "Saving results ";
        const size_t at = result.MbrStrOut.find("Unable to write file full/out_");
        ASSERT_NE(at, std::string::npos) << result.MbrStrOut;
        const int failed = std::atoi(result.MbrStrOut.c_str() + at + std::string("Unable to write file full/out_").size());
        ASSERT_GE(failed, 2);
        ASSERT_LT(failed, kMaps - 1) << "the file system holds far less than every output";
        EXPECT_EQ(result.MbrStrOut,
                  FailedRun(failed, "Unable to write file full/out_" + std::to_string(failed) + ".asc"));
        EXPECT_EQ(result.MbrStrErr,
                  "korvel: full/out_" + std::to_string(failed) + ".asc: No space left on device\n");
        ExpectCommittedBefore(full, "out_", failed, 0);
    }
}

// Standard output that cannot be written (/dev/full) fails the run with
// status 1 and a line on standard error, but only once every output is
// committed: the results are not lost for a full log.
TEST_F(KorvelWriteFailure, AFailedStandardOutputFailsTheRunAfterItsOutputs) {
    if (!testsupport::Exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    TScratchDir dir;
    MakeSeries(dir.Path());
    const std::string err = dir / "err";
    const auto run = [&](const std::vector<std::string>& args) {
        std::string command = "cd " + Quote(dir.Path()) + " && exec timeout -s KILL " +
                              std::to_string(testsupport::kRunTimeLimit) + " " + Quote(KORVEL_BIN);
        for (const std::string& arg : args) command += " " + Quote(arg);
        const int raw = std::system((command + " >/dev/full 2>" + Quote(err) + " </dev/null").c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    const std::string full = "korvel: write error on standard output: No space left on device\n";
    for (int jobs : kJobs) {
        SCOPED_TRACE("-j " + std::to_string(jobs));
        std::system(("rm -f " + Quote(dir.Path()) + "/out_*").c_str());
        EXPECT_EQ(run(Args(jobs, "out_")), 1);
        EXPECT_EQ(ReadText(err), full);
        for (int n = 2; n <= kMaps - 1; ++n)
            EXPECT_EQ(ReadText(dir / ("out_" + std::to_string(n) + ".asc")), Reference(0, n)) << "output " << n;
    }
    EXPECT_EQ(run({"--help"}), 1);
    EXPECT_EQ(ReadText(err), full);
    // A failed run keeps its own status and reasons, the write error after them.
    EXPECT_EQ(run(Args(2, "nodir/o_")), 1);
    EXPECT_EQ(ReadText(err), "korvel: nodir/o_2.asc: No such file or directory\n" + full);
    EXPECT_EQ(run({"--jobs=0", "in_", "1", "5", ".asc", "3", "out_", ".asc"}), 2);
    EXPECT_EQ(ReadText(err), full);
}

// A bad input anywhere in a long series ends the run at that map, for
// every thread count and series shape: its message, status 1, no output and
// no temporary, however many windows were computed before it was read.
TEST_F(KorvelWriteFailure, EndsAtABadInputForEveryPositionShapeAndThreadCount) {
    for (int bad : {1, 20, 40})
        for (const char* shape : {"", "--circular", "--edges=partial"})
            for (int jobs : kJobs) {
                SCOPED_TRACE("map " + std::to_string(bad) + " " + shape + " -j " + std::to_string(jobs));
                TScratchDir dir;
                MakeSeries(dir.Path());
                // The second value of its first row is damaged.
                std::string text = SeriesMap(bad, 0);
                const size_t second = text.find(' ', text.find("-9999\n") + 6) + 1;
                text.insert(text.find(' ', second), "x");
                WriteText(dir / ("in_" + std::to_string(bad) + ".asc"), text);
                std::vector<std::string> args = Args(jobs, "out_");
                if (*shape) args.insert(args.begin(), shape);
                const TRunResult result = RunKorvel(dir.Path(), args);
                std::string loading = "Loading map files ";
                for (int n = 1; n <= bad; ++n) loading += std::to_string(n) + " ";
                const std::string token = std::to_string((bad + 1) % 3) + "x";
                const std::string message = "File format error: invalid value '" + token + "' at row 1, column 2";
                EXPECT_EQ(result.MbrIntStatus, 1);
                EXPECT_EQ(result.MbrStrOut, loading + message + "\n");
                EXPECT_EQ(result.MbrStrErr, "korvel: in_" + std::to_string(bad) + ".asc: " + message + "\n");
                EXPECT_EQ(ListDir(dir.Path(), "out_"), std::vector<std::string>{});
                EXPECT_EQ(Temporaries(dir.Path()), std::vector<std::string>{});
            }
}

}  // namespace
