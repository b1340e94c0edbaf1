// Runs the korvel binary with the statistic, minimum-count, alignment and
// precision options on a small series with no-data cells, and checks the
// files it writes against values worked out by hand.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

using testsupport::Exists;
using testsupport::ListDir;
using testsupport::ReadText;
using testsupport::RunKorvel;
using testsupport::TRunResult;
using testsupport::TScratchDir;
using testsupport::WriteText;

namespace {

// The header korvel writes on these outputs, with its corner values padded to a fixed width unlike
// the inputs written in SetUp. Cells and several tests compare output files against it byte for
// byte.
const std::string kHeader = "ncols 3\nnrows 1\nxllcorner      100\nyllcorner      200\ncellsize 10\nNODATA_value -9999\n";

// Four one-row maps; map 3 declares -1 as its no-data value. Per column, the
// maps holding data: column 1 all four, column 2 maps 2 and 4, column 3
// maps 1 and 4.
class KorvelStatistics : public ::testing::Test {
protected:
    // Writes in_1.asc to in_4.asc into the scratch directory before each test, so every test
    // starts from the same four maps.
    void SetUp() override {
        // Row n-1 belongs to map n. -9999 marks no data in maps 1, 2 and 4, while in map 3 the two
        // -1 cells are no data.
        const char* rows[] = {"1 -9999 4", "2 5 -9999", "6 -1 -1", "3 7 8"};
        for (int n = 1; n <= 4; ++n) {
            // Only map 3 declares -1, so a run that read every map against one shared no-data
            // value would treat its -1 cells as data.
            const std::string nodata = n == 3 ? "-1" : "-9999";
            WriteText(MbrDir / ("in_" + std::to_string(n) + ".asc"),
                      "ncols 3\nnrows 1\nxllcorner 100\nyllcorner 200\ncellsize 10\nNODATA_value " + nodata + "\n" +
                          rows[n - 1] + "\n");
        }
    }
    // Runs korvel with options over maps 1 to 4 with a window of 3.
    TRunResult Run(const std::vector<std::string>& options, const std::string& round = "N") {
        std::vector<std::string> args = options;
        // The positional arguments follow the options: input prefix, first and last map number,
        // input suffix, window size, output prefix and suffix, and last the rounding flag, which
        // defaults to N.
        for (const char* arg : {"in_", "1", "4", ".asc", "3", "out_", ".asc"}) args.push_back(arg);
        args.push_back(round);
        // korvel runs in the scratch directory, so the relative map names resolve there.
        TRunResult result = RunKorvel(MbrDir.Path(), args);
        // Any text on standard error fails the calling test, even when the status is 0.
        EXPECT_EQ(result.MbrStrErr, "");
        return result;
    }
    // Names in the scratch directory that begin with out_. The tests compare them against names in
    // ascending order.
    std::vector<std::string> Outputs() { return ListDir(MbrDir.Path(), "out_"); }
    // The cell line of an output file.
    std::string Cells(int number) {
        const std::string text = ReadText(MbrDir / ("out_" + std::to_string(number) + ".asc"));
        // If the header differs, the whole file comes back behind a marker, so a failing
        // comparison shows what korvel wrote instead of a cut-off tail.
        if (text.compare(0, kHeader.size(), kHeader) != 0) return "(bad header) " + text;
        return text.substr(kHeader.size());
    }
    // Holds the inputs and outputs of one test. The runs of a test share it, so a later run
    // overwrites or adds to the files left by an earlier one.
    TScratchDir MbrDir;
};

}  // namespace

// Window 1 is maps 1 to 3, written as out_2, and window 2 is maps 2 to 4, written as out_3. For
// column 1 of window 1 the values 1, 2 and 6 give mean 3, sum 9 and variance (4 + 1 + 9) / 3 =
// 4.66667, divided by the count and not by the count minus one. Their median is 2, and p90 takes h
// = 2 * 0.9 = 1.8, so 2 + 0.8 * (6 - 2) = 5.2.
TEST_F(KorvelStatistics, EachStatisticOverTheMapsHoldingData) {
    struct Case {
        std::vector<std::string> options;
        // In window 2, column 2 holds only 5 and 7, since map 3's -1 is no data, so its mean is 6
        // and p25 is 5 + 0.25 * 2 = 5.5. Weights 1,2,3 give column 1 of window 1 (1*1 + 2*2 + 3*6)
        // / 6 = 3.83333, and column 2 of window 2 (1*5 + 3*7) / (1 + 3) = 6.5, with map 3 dropping
        // out together with its weight. Triangular matches weights 1,2,1, as (1 + 4 + 6) / 4 =
        // 2.75.
        std::string window1, window2;  // the cell lines of out_2 and out_3
    } cases[] = {
        // Without --min-valid a cell needs every map of its window.
        {{}, "3 -9999 -9999 \n", "3.66667 -9999 -9999 \n"},
        {{"--stat=mean"}, "3 -9999 -9999 \n", "3.66667 -9999 -9999 \n"},
        {{"--stat=sum"}, "9 -9999 -9999 \n", "11 -9999 -9999 \n"},
        {{"--stat=var"}, "4.66667 -9999 -9999 \n", "2.88889 -9999 -9999 \n"},
        {{"--stat=std"}, "2.16025 -9999 -9999 \n", "1.69967 -9999 -9999 \n"},
        {{"--stat=mean", "--min-valid=2"}, "3 -9999 -9999 \n", "3.66667 6 -9999 \n"},
        {{"--stat=median", "--min-valid=2"}, "2 -9999 -9999 \n", "3 6 -9999 \n"},
        {{"--min-valid=1"}, "3 5 4 \n", "3.66667 6 8 \n"},
        {{"--stat=sum", "--min-valid=1"}, "9 5 4 \n", "11 12 8 \n"},
        {{"--stat=min", "--min-valid=1"}, "1 5 4 \n", "2 5 8 \n"},
        {{"--stat=max", "--min-valid=1"}, "6 5 4 \n", "6 7 8 \n"},
        {{"--stat=range", "--min-valid=1"}, "5 0 0 \n", "4 2 0 \n"},
        {{"--stat=count", "--min-valid=1"}, "3 1 1 \n", "3 2 1 \n"},
        {{"--stat=median", "--min-valid=1"}, "2 5 4 \n", "3 6 8 \n"},
        {{"--stat=var", "--min-valid=1"}, "4.66667 0 0 \n", "2.88889 1 0 \n"},
        {{"--stat=std", "--min-valid=1"}, "2.16025 0 0 \n", "1.69967 1 0 \n"},
        // Percentiles: h = (n - 1) * P / 100 into the sorted values.
        {{"--stat=p90", "--min-valid=1"}, "5.2 5 4 \n", "5.4 6.8 8 \n"},
        {{"--stat=p25", "--min-valid=2"}, "1.5 -9999 -9999 \n", "2.5 5.5 -9999 \n"},
        {{"--stat=p2.5", "--min-valid=1"}, "1.05 5 4 \n", "2.05 5.05 8 \n"},
        {{"--stat=p0", "--min-valid=1"}, "1 5 4 \n", "2 5 8 \n"},
        {{"--stat=p50", "--min-valid=1"}, "2 5 4 \n", "3 6 8 \n"},
        {{"--stat=p100", "--min-valid=1"}, "6 5 4 \n", "6 7 8 \n"},
        {{"--stat=p100"}, "6 -9999 -9999 \n", "6 -9999 -9999 \n"},
        // Weights follow the window's maps; only maps holding data count.
        {{"--weights=1,2,3", "--min-valid=1"}, "3.83333 5 4 \n", "3.83333 6.5 8 \n"},
        {{"--stat=sum", "--weights=1,2,3", "--min-valid=1"}, "23 10 4 \n", "23 26 24 \n"},
        {{"--weights=triangular"}, "2.75 -9999 -9999 \n", "4.25 -9999 -9999 \n"},
        {{"--stat=mean", "--weights=0.5,0.5,0.5", "--min-valid=2"}, "3 -9999 -9999 \n", "3.66667 6 -9999 \n"},
        // A mean over maps that all weigh 0 has no value; they still count.
        {{"--weights=0,1,0", "--min-valid=1"}, "2 5 -9999 \n", "6 -9999 -9999 \n"},
        {{"--stat=sum", "--weights=0,1,0", "--min-valid=1"}, "2 5 0 \n", "6 0 0 \n"},
    };
    // Every case writes the same two names into the shared directory and overwrites the files of
    // the case before, so nothing is removed between cases.
    for (const Case& c : cases) {
        std::string trace;
        // The trace names the options of a failing case; the default case traces as empty.
        for (const std::string& option : c.options) trace += option + " ";
        SCOPED_TRACE(trace);
        const TRunResult result = Run(c.options);
        ASSERT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut;
        // The saving line lists 2 and 3, the middle maps of the two windows of 3 over maps 1 to 4.
        EXPECT_EQ(result.MbrStrOut, "Loading map files 1 2 3 4 \nCalculating moving averages\nSaving results 2 3 \n");
        EXPECT_EQ(Outputs(), (std::vector<std::string>{"out_2.asc", "out_3.asc"}));
        EXPECT_EQ(Cells(2), c.window1);
        EXPECT_EQ(Cells(3), c.window2);
    }
}

// A weighted mean whose maps holding data all weigh 0 has no value: it
// takes the declared no-data value like any cell without data, and is no
// data value that reads back as no data.
TEST_F(KorvelStatistics, AMeanOfMapsThatAllWeighZeroIsNoDataWhateverTheNoDataValue) {
    // With weights 0,1,0, column 3 of window 1 holds only map 1, which weighs 0. Column 2 of
    // window 2 holds maps 2 and 4, which both weigh 0.
    const TRunResult result = Run({"--weights=0,1,0", "--min-valid=1", "--nodata=-1"});
    ASSERT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut;
    // The declared no-data here is -1, not the -9999 of kHeader, so the whole file is compared
    // rather than going through Cells.
    const std::string header = "ncols 3\nnrows 1\nxllcorner      100\nyllcorner      200\ncellsize 10\nNODATA_value -1\n";
    EXPECT_EQ(ReadText(MbrDir / "out_2.asc"), header + "2 5 -1 \n");
    EXPECT_EQ(ReadText(MbrDir / "out_3.asc"), header + "6 -1 -1 \n");
}

// The trailing Y asks for rounding of the computed statistic: std values 2.16025 and 1.69967 both
// become 2, while stds of 0 or 1 and whole-number medians stay as they are.
TEST_F(KorvelStatistics, RoundsAfterTheStatistic) {
    ASSERT_EQ(Run({"--stat=std", "--min-valid=1"}, "Y").MbrIntStatus, 0);
    EXPECT_EQ(Cells(2), "2 0 0 \n");
    EXPECT_EQ(Cells(3), "2 1 0 \n");
    ASSERT_EQ(Run({"--stat=median", "--min-valid=2"}, "Y").MbrIntStatus, 0);
    EXPECT_EQ(Cells(2), "2 -9999 -9999 \n");
    EXPECT_EQ(Cells(3), "3 6 -9999 \n");
}

// A window of 3 over maps 1 to 4 gives two windows, and --align picks whether each output is
// numbered after the first, middle or last map of its window.
TEST_F(KorvelStatistics, AlignNumbersOutputsAfterTheFirstMiddleOrLastMap) {
    struct Case {
        const char* option;
        std::vector<std::string> names;
        std::string saving;
    } cases[] = {
        {"--align=first", {"out_1.asc", "out_2.asc"}, "Saving results 1 2 \n"},
        {"--align=middle", {"out_2.asc", "out_3.asc"}, "Saving results 2 3 \n"},
        {"--align=last", {"out_3.asc", "out_4.asc"}, "Saving results 3 4 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // The previous align case wrote other numbers, which this run would not overwrite. They
        // are removed so that Outputs lists this case's files alone.
        for (const std::string& name : Outputs()) std::remove((MbrDir / name).c_str());
        // --min-valid=1 lets columns 2 and 3 of the first window, each with one map holding data,
        // get values rather than -9999.
        const TRunResult result = Run({c.option, "--min-valid=1"});
        ASSERT_EQ(result.MbrIntStatus, 0);
        EXPECT_EQ(result.MbrStrOut, "Loading map files 1 2 3 4 \nCalculating moving averages\n" + c.saving);
        ASSERT_EQ(Outputs(), c.names);
        // The first window is maps 1-3, whatever number it carries.
        EXPECT_EQ(ReadText(MbrDir / c.names[0]), kHeader + "3 5 4 \n");
        // Weights follow the maps of the window, not its number.
        for (const std::string& name : Outputs()) std::remove((MbrDir / name).c_str());
        // The same weights as in the first test must give the same cells, 3.83333 for column 1 of
        // both windows, whichever numbers align gives the files.
        ASSERT_EQ(Run({c.option, "--min-valid=1", "--weights=1,2,3"}).MbrIntStatus, 0);
        ASSERT_EQ(Outputs(), c.names);
        EXPECT_EQ(ReadText(MbrDir / c.names[0]), kHeader + "3.83333 5 4 \n");
        EXPECT_EQ(ReadText(MbrDir / c.names[1]), kHeader + "3.83333 6.5 8 \n");
    }
}

// --digits sets the significant digits of the values written. The cells checked are those of the
// plain-mean and sum cases of the first test, at other precisions.
TEST_F(KorvelStatistics, DigitsSetsThePrecisionButNoDataStaysMinus9999) {
    ASSERT_EQ(Run({"--digits=17", "--min-valid=2"}).MbrIntStatus, 0);
    // 11 / 3 to 17 digits reads back as the very double.
    EXPECT_EQ(Cells(3), "3.6666666666666665 6 -9999 \n");
    // 17 significant digits round-trip a double, so the expected text is exactly 11/3 with no
    // loss.
    EXPECT_EQ(std::strtod("3.6666666666666665", nullptr), 11.0 / 3.0);
    ASSERT_EQ(Run({"--digits=2", "--stat=sum", "--min-valid=2"}).MbrIntStatus, 0);
    // %.2g would write -9999 as -1e+04: it stays -9999, the declared no-data.
    EXPECT_EQ(Cells(2), "9 -9999 -9999 \n");
    EXPECT_EQ(Cells(3), "11 12 -9999 \n");
    // One digit turns 3.66667 into 4, while 6 needs no more.
    ASSERT_EQ(Run({"--digits=1", "--min-valid=2"}).MbrIntStatus, 0);
    EXPECT_EQ(Cells(3), "4 6 -9999 \n");
}

// Every case passes window 3, so the --min-valid and --weights limits are checked against that
// size.
TEST_F(KorvelStatistics, RefusesBadOptionsWithStatus2BeforeReadingAnything) {
    struct Case {
        std::vector<std::string> options;
        std::string window;
        std::string out;
    } cases[] = {
        {{"--stat=average"}, "3", "Invalid --stat \"average\": must be mean, sum, min, max, range, count, median, var or std\n"},
        {{"--stat="}, "3", "Invalid --stat \"\": must be mean, sum, min, max, range, count, median, var or std\n"},
        {{"--stat"}, "3", "Option --stat needs a value, as in --stat=...\n"},
        {{"--min-valid=0"}, "3", "Invalid --min-valid \"0\": must be at least 1\n"},
        {{"--min-valid=2.5"}, "3", "Invalid --min-valid \"2.5\": not an integer\n"},
        {{"--min-valid=4"}, "3", "Invalid --min-valid \"4\": must not exceed window_size 3\n"},
        {{"--align=centre"}, "3", "Invalid --align \"centre\": must be middle, first or last\n"},
        {{"--digits=0"}, "3", "Invalid --digits \"0\": must be from 1 to 17\n"},
        {{"--digits=18"}, "3", "Invalid --digits \"18\": must be from 1 to 17\n"},
        {{"--digits=x"}, "3", "Invalid --digits \"x\": not an integer\n"},
        {{"--stat=min", "--stat=max"}, "3", "Option --stat is given more than once\n"},
        {{"--jobs=2", "--jobs=2"}, "3", "Option --jobs is given more than once\n"},
        {{"--stat=p101"}, "3", "Invalid --stat \"p101\": a percentile is p and a number from 0 to 100, as in p90 or p2.5\n"},
        {{"--stat=p-1"}, "3", "Invalid --stat \"p-1\": a percentile is p and a number from 0 to 100, as in p90 or p2.5\n"},
        {{"--stat=px"}, "3", "Invalid --stat \"px\": a percentile is p and a number from 0 to 100, as in p90 or p2.5\n"},
        {{"--stat=p9,5"}, "3", "Invalid --stat \"p9,5\": a percentile is p and a number from 0 to 100, as in p90 or p2.5\n"},
        {{"--stat=p"}, "3", "Invalid --stat \"p\": must be mean, sum, min, max, range, count, median, var or std\n"},
        {{"--weights=1,2"}, "3", "Invalid --weights \"1,2\": must hold window_size 3 numbers, not 2\n"},
        {{"--weights=1,2,3,4"}, "3", "Invalid --weights \"1,2,3,4\": must hold window_size 3 numbers, not 4\n"},
        {{"--weights=1,-2,3"}, "3", "Invalid --weights \"1,-2,3\": weights must not be negative\n"},
        {{"--weights=0,0,0"}, "3", "Invalid --weights \"0,0,0\": the weights must not all be 0\n"},
        {{"--weights=1,,3"}, "3", "Invalid --weights \"1,,3\": a weight is empty\n"},
        {{"--weights=1,two,3"}, "3", "Invalid --weights \"1,two,3\": \"two\" is not a number\n"},
        {{"--weights=triangle"}, "3", "Invalid --weights \"triangle\": \"triangle\" is not a number\n"},
        {{"--weights"}, "3", "Option --weights needs a value, as in --weights=...\n"},
        {{"--weights=triangular", "--stat=median"}, "3", "Option --weights applies to --stat=mean and --stat=sum only\n"},
        {{"--stat=p90", "--weights=1,1,1"}, "3", "Option --weights applies to --stat=mean and --stat=sum only\n"},
        {{"--stat=max", "--weights=1,2"}, "3", "Option --weights applies to --stat=mean and --stat=sum only\n"},
        {{"--weights=1,1,1", "--weights=1,1,1"}, "3", "Option --weights is given more than once\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        // RunKorvel is called directly so that the inputs can be named missing_ and no rounding
        // flag is passed.
        std::vector<std::string> args = c.options;
        // The inputs do not exist: a run that read them would say so.
        for (const char* arg : {"missing_", "1", "4", ".asc", c.window.c_str(), "out_", ".asc"}) args.push_back(arg);
        const TRunResult result = RunKorvel(MbrDir.Path(), args);
        EXPECT_EQ(result.MbrIntStatus, 2);
        EXPECT_EQ(result.MbrStrOut, c.out);
        // No out_ file may appear. SetUp's in_ maps exist but are never named here.
        EXPECT_TRUE(Outputs().empty());
    }
}

// The --jobs=1 run is the reference, and 3 and 16 threads must write the same files byte for byte.
TEST_F(KorvelStatistics, EveryStatisticIsTheSameOnAnyNumberOfThreads) {
    // A longer series with gaps, so that batches of windows run in parallel;
    // over the window of 20 the order statistics slide, in batches whose
    // length depends on the number of threads.
    for (int n = 1; n <= 60; ++n) {
        std::string text = "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
        // Twelve cells in three rows of four. A cell is no data where n*7 + cell*3 is a multiple
        // of 11, and otherwise holds an integer from -40 to 56, so the gaps move from map to map.
        for (int cell = 0; cell < 12; ++cell)
            text += ((n * 7 + cell * 3) % 11 == 0 ? std::string("-9999") : std::to_string((n * 37 + cell * 53) % 97 - 40)) +
                    (cell % 4 == 3 ? "\n" : " ");
        WriteText(MbrDir / ("s_" + std::to_string(n) + ".asc"), text);
    }
    // Window 6 gives 55 outputs numbered 3 to 57, and window 20 gives 41 numbered 10 to 50.
    // --min-valid=4 lets windows with some gaps still get values.
    for (int window : {6, 20})
        for (const char* stat : {"--stat=median", "--stat=std", "--stat=range"}) {
            std::vector<std::string> reference;
            for (const char* jobs : {"--jobs=1", "--jobs=3", "--jobs=16"}) {
                SCOPED_TRACE(std::string(stat) + " " + jobs + " window " + std::to_string(window));
                const TRunResult result = RunKorvel(MbrDir.Path(), {stat, jobs, "--min-valid=4", "s_", "1", "60", ".asc",
                                                                    std::to_string(window), "t_", ".asc"});
                ASSERT_EQ(result.MbrIntStatus, 0);
                std::vector<std::string> contents;
                // Numbered after their middle maps.
                for (int n = 1 + (window - 1) / 2; n <= 1 + (window - 1) / 2 + 60 - window; ++n) {
                    // Each expected file is checked before it is read, so a missing one fails with
                    // its number shown.
                    ASSERT_TRUE(Exists(MbrDir / ("t_" + std::to_string(n) + ".asc"))) << n;
                    contents.push_back(ReadText(MbrDir / ("t_" + std::to_string(n) + ".asc")));
                }
                // Every run writes the same t_ names, so each comparison reads only the latest
                // run's output.
                if (reference.empty()) reference = contents;
                else EXPECT_EQ(contents, reference);
            }
        }
}

// Percentiles and weights on any number of threads, over windows short and
// long (where percentiles slide as the median does), give the same files;
// and the files of p0, p50 and p100 are those of min, median and max, and
// those of weights all 1 those of the plain mean and sum.
TEST_F(KorvelStatistics, PercentilesAndWeightsOnAnyNumberOfThreadsAndAsTheStatisticsTheyMeet) {
    // The gaps follow the same pattern as in the previous test, but each value gets a one-digit
    // fraction, so the values are not all integers.
    for (int n = 1; n <= 60; ++n) {
        std::string text = "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
        for (int cell = 0; cell < 12; ++cell)
            text += ((n * 7 + cell * 3) % 11 == 0 ? std::string("-9999")
                                                  : std::to_string((n * 37 + cell * 53) % 97 - 40) + "." +
                                                        std::to_string((n + cell) % 10)) +
                    (cell % 4 == 3 ? "\n" : " ");
        WriteText(MbrDir / ("s_" + std::to_string(n) + ".asc"), text);
    }
    // The files of one run, in number order.
    auto run = [&](const std::vector<std::string>& options, int window, const char* jobs) {
        std::vector<std::string> args = options;
        for (const std::string& arg : {std::string(jobs), std::string("--min-valid=4"), std::string("s_"),
                                       std::string("1"), std::string("60"), std::string(".asc"),
                                       std::to_string(window), std::string("t_"), std::string(".asc")})
            args.push_back(arg);
        // Old t_ files are removed first, so the count check below sees only this run's files.
        for (const std::string& name : ListDir(MbrDir.Path(), "t_")) std::remove((MbrDir / name).c_str());
        const TRunResult result = RunKorvel(MbrDir.Path(), args);
        EXPECT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut;
        std::vector<std::string> contents;
        // Reads the files by their middle-map numbers, 61 - window of them in order.
        for (int k = 1 + (window - 1) / 2; k <= 1 + (window - 1) / 2 + 60 - window; ++k)
            contents.push_back(ReadText(MbrDir / ("t_" + std::to_string(k) + ".asc")));
        // A file outside the expected numbers would leave the directory holding more files than
        // were read.
        EXPECT_EQ(ListDir(MbrDir.Path(), "t_").size(), contents.size());
        return contents;
    };
    for (int window : {6, 20}) {
        // A weight list must hold exactly window-size numbers, so the all-ones list is built to
        // match 6 or 20.
        const std::string ones = window == 6 ? "1,1,1,1,1,1" : "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1";
        struct TCase {
            std::vector<std::string> options;
            std::vector<std::string> same;  // a run that gives the same files
        } cases[] = {
            {{"--stat=p90"}, {}},
            {{"--stat=p2.5"}, {}},
            {{"--weights=triangular"}, {}},
            {{"--stat=sum", "--weights=triangular"}, {}},
            {{"--stat=p0"}, {"--stat=min"}},
            {{"--stat=p50"}, {"--stat=median"}},
            {{"--stat=p100"}, {"--stat=max"}},
            {{"--weights=" + ones}, {"--stat=mean"}},
            {{"--stat=sum", "--weights=" + ones}, {"--stat=sum"}},
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.options.back() + " window " + std::to_string(window));
            // The single-thread run is the reference both for the other thread counts and for the
            // matching statistic.
            const std::vector<std::string> reference = run(c.options, window, "--jobs=1");
            // 60 maps hold 61 - window windows: 55 for window 6 and 41 for window 20.
            ASSERT_EQ(reference.size(), static_cast<size_t>(61 - window));
            // Without --nodata the outputs declare -9999.
            EXPECT_NE(reference[0].find("NODATA_value -9999\n"), std::string::npos);
            for (const char* jobs : {"--jobs=3", "--jobs=16"}) {
                EXPECT_EQ(run(c.options, window, jobs), reference) << jobs;
            }
            // Runs on 2 threads, so a fourth thread count is also compared. p0, p50, p100 and unit
            // weights must match min, median, max and the unweighted mean or sum exactly.
            if (!c.same.empty()) {
                EXPECT_EQ(run(c.same, window, "--jobs=2"), reference) << c.same[0];
            }
        }
    }
}
