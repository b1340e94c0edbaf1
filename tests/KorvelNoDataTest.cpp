// The no-data value of the outputs: -9999 unless --nodata names another,
// declared in the header and written in the cells without data with the
// same text; data cells that would read back as no data are counted and
// named on standard error, never silently lost.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using testsupport::ReadText;
using testsupport::RunKorvel;
using testsupport::TRunResult;
using testsupport::TScratchDir;
using testsupport::WriteText;

const std::string kLoading = "Loading map files 1 2 3 4 \nCalculating moving averages\nSaving results 2 3 \n";

// Map of one row: the cells given, under NODATA_value -32768.
std::string Map(const std::string& cells) {
    return "ncols 3\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -32768\n" + cells + "\n";
}

std::string Output(const std::string& nodata, const std::string& cells) {
    return "ncols 3\nnrows 1\nxllcorner        0\nyllcorner        0\ncellsize 1\nNODATA_value " + nodata + "\n" + cells +
           "\n";
}

// Four maps whose cells are the same in each: the mean of every window is
// the cell itself, and a -32768 cell is no data.
void MakeSeries(const TScratchDir& dir, const std::string& cells) {
    for (int n = 1; n <= 4; ++n) WriteText(dir / ("in_" + std::to_string(n) + ".asc"), Map(cells));
}

std::string Note(int count, const std::string& value, const std::string& first) {
    return "korvel: " + std::to_string(count) + " data cell" + (count == 1 ? " equals" : "s equal") +
           " the no-data value " + value + " that the outputs declare and read" + (count == 1 ? "s" : "") +
           " back as no data (the first in " + first + "); --nodata=VALUE declares another\n";
}

TEST(KorvelNoData, DeclaresTheValueAndCountsDataThatReadsAsIt) {
    struct TCase {
        const char* MbrPtrName;
        std::string MbrStrCells;
        std::vector<std::string> MbrVecOptions;
        std::string MbrStrOut2;  // out_2.asc
        std::string MbrStrErr;
    } cases[] = {
        {"a mean of exactly -9999 under the default", "-9999 5 -32768", {},
         Output("-9999", "-9999 5 -9999 "), Note(2, "-9999", "out_2.asc")},
        {"another value keeps -9999 as data", "-9999 5 -32768", {"--nodata=-3.4e38"},
         Output("-3.4e+38", "-9999 5 -3.4e+38 "), ""},
        {"a value written as the no-data text", "-9999.0000001 5 -32768", {},
         Output("-9999", "-9999 5 -9999 "), Note(2, "-9999", "out_2.asc")},
        {"the same value written with more digits is data", "-9999.0000001 5 -32768", {"--digits=12"},
         Output("-9999", "-9999.0000001 5 -9999 "), ""},
        {"-9999.4 is data under another value", "-9999.4 5 -32768", {"--nodata=0"},
         Output("0", "-9999.4 5 0 "), ""},
        {"data equal to the chosen value", "7 5 -32768", {"--nodata=5"}, Output("5", "7 5 5 "),
         Note(2, "5", "out_2.asc")},
        {"header and cells with the same text at any precision", "1 2 -32768",
         {"--digits=17", "--nodata=-3.4028234663852886e+38"},
         Output("-3.4028234663852886e+38", "1 2 -3.4028234663852886e+38 "), ""},
    };
    for (const TCase& c : cases)
        for (const char* jobs : {"-j1", "-j3"}) {
            SCOPED_TRACE(std::string(c.MbrPtrName) + " " + jobs);
            TScratchDir dir;
            MakeSeries(dir, c.MbrStrCells);
            std::vector<std::string> args = c.MbrVecOptions;
            for (const char* arg : {"in_", "1", "4", ".asc", "3", "out_", ".asc"}) args.push_back(arg);
            args.push_back(jobs);
            const TRunResult result = RunKorvel(dir.Path(), args);
            EXPECT_EQ(result.MbrIntStatus, 0);
            EXPECT_EQ(result.MbrStrOut, kLoading);
            EXPECT_EQ(result.MbrStrErr, c.MbrStrErr);
            EXPECT_EQ(ReadText(dir / "out_2.asc"), c.MbrStrOut2);
        }
}

// Rounding turns -9999.4 into -9999, which reads back as no data under the
// default; a --min-valid that a cell misses gives it the chosen value.
TEST(KorvelNoData, RoundedDataAndCellsShortOfMinValid) {
    TScratchDir dir;
    for (int n = 1; n <= 4; ++n)
        WriteText(dir / ("in_" + std::to_string(n) + ".asc"), Map(n == 2 ? "-9999.4 -32768 1" : "-9999.4 2 1"));
    TRunResult result = RunKorvel(dir.Path(), {"in_", "1", "4", ".asc", "3", "out_", ".asc", "Y"});
    EXPECT_EQ(result.MbrIntStatus, 0);
    EXPECT_EQ(result.MbrStrErr, Note(2, "-9999", "out_2.asc"));
    EXPECT_EQ(ReadText(dir / "out_3.asc"), Output("-9999", "-9999 -9999 1 "));
    result = RunKorvel(dir.Path(), {"--nodata=-1", "--min-valid=3", "in_", "1", "4", ".asc", "3", "new_", ".asc", "Y"});
    EXPECT_EQ(result.MbrIntStatus, 0);
    EXPECT_EQ(result.MbrStrErr, "");
    EXPECT_EQ(ReadText(dir / "new_3.asc"), Output("-1", "-9999 -1 1 "));
}

// Rows of a larger grid, only some of which hold data that reads back as the
// chosen no-data value: every statistic kernel (sums, extremes, the sorted
// median and percentiles, weights) fills the cells without data itself and
// tells which rows to look through, at any number of threads.
TEST(KorvelNoData, OnlyTheRowsThatHoldDataNearTheValueAreLookedThrough) {
    const std::string grid = "ncols 5\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -32768\n";
    const std::string cells = "7 5 -32768 2 3\n1 2 3 4 6\n-32768 -32768 5 9 8\n";
    const std::string out = "ncols 5\nnrows 3\nxllcorner        0\nyllcorner        0\ncellsize 1\nNODATA_value 5\n"
                            "7 5 5 2 3 \n1 2 3 4 6 \n5 5 5 9 8 \n";
    TScratchDir dir;
    for (int n = 1; n <= 4; ++n) WriteText(dir / ("in_" + std::to_string(n) + ".asc"), grid + cells);
    for (const char* stat : {"--stat=mean", "--stat=min", "--stat=max", "--stat=median", "--stat=p90",
                             "--weights=triangular", "--weights=0,1,0"})
        for (const char* jobs : {"-j1", "-j2", "-j3"}) {
            SCOPED_TRACE(std::string(stat) + " " + jobs);
            const TRunResult result =
                RunKorvel(dir.Path(), {stat, jobs, "--nodata=5", "in_", "1", "4", ".asc", "3", "out_", ".asc"});
            EXPECT_EQ(result.MbrIntStatus, 0);
            EXPECT_EQ(result.MbrStrOut, kLoading);
            EXPECT_EQ(result.MbrStrErr, Note(4, "5", "out_2.asc"));
            EXPECT_EQ(ReadText(dir / "out_2.asc"), out);
            EXPECT_EQ(ReadText(dir / "out_3.asc"), out);
        }
}

TEST(KorvelNoData, RefusesValuesThatAreNoFiniteNumberBeforeReading) {
    TScratchDir dir;
    for (const char* value : {"", "abc", "nan", "inf", "-infinity", "1e999", "5x", "--1"}) {
        SCOPED_TRACE(value);
        const TRunResult result =
            RunKorvel(dir.Path(), {std::string("--nodata=") + value, "in_", "1", "4", ".asc", "3", "out_", ".asc"});
        EXPECT_EQ(result.MbrIntStatus, 2);
        EXPECT_EQ(result.MbrStrOut, std::string("Invalid --nodata \"") + value + "\": must be a finite number\n");
        EXPECT_EQ(result.MbrStrErr, "");
    }
}

}  // namespace
