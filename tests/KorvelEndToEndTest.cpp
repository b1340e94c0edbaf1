// Runs the built korvel binary on small series and compares its exit status,
// standard output and the files it writes, byte for byte.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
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

// The exact usage line the binary prints on standard output. Bad command lines are compared
// against the whole string, and help output only against its start.
const std::string kUsage =
    "Usage: korvel file_prefix start_num end_num file_suffix window_size output_prefix output_suffix [round Y|N]\n";
// Every output carries this header whatever its inputs declared: the corners are padded with
// spaces and NODATA_value is always -9999. Each expected output is therefore this string followed
// by its two rows, with every cell followed by a space.
const std::string kHeader =
    "ncols 2\nnrows 2\nxllcorner      100\nyllcorner      200\ncellsize 10\nNODATA_value -9999\n";

// Uses %g, which keeps six significant digits and drops trailing zeros. So 1.5 * 3 gives "4.5" and
// 10 - 1 gives "9", the same text the expected outputs use.
std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Map n: row 0 holds n and 1.5 n; row 1 holds 10 - n and n + 0.25, except
// that map 4 has no data in its last cell (declared as `nodata`).
std::string InputMap(int n, const std::string& nodata = "-9999") {
    // For n = 3 the rows are "3 4.5" and "7 3.25". Map 4 gives "4 6" and then "6" followed by the
    // no-data text, so every window that holds map 4 lacks its last cell.
    return "ncols 2\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 10\nNODATA_value " + nodata + "\n" + Num(n) + " " +
           Num(1.5 * n) + "\n" + Num(10 - n) + " " + (n == 4 ? nodata : Num(n + 0.25)) + "\n";
}

// Each test gets its own scratch directory in MbrDir. RunKorvel is given its path, and the
// relative input and output names in the arguments are later read back through MbrDir, so they
// land there.
class KorvelRun : public ::testing::Test {
protected:
    // Writes in_first.asc through in_last.asc with both ends included, so MakeSeries(1, 5) writes
    // five maps and MakeSeries(-1, 10) starts with in_-1.asc.
    void MakeSeries(int first, int last, const std::string& nodata = "-9999") {
        for (int n = first; n <= last; ++n) WriteText(MbrDir / ("in_" + std::to_string(n) + ".asc"), InputMap(n, nodata));
    }
    // A run whose standard error holds `err`, nothing unless said.
    TRunResult Run(const std::vector<std::string>& args, const std::string& err = "") {
        // Standard error is checked here rather than returned, so a call that passes no `err` also
        // asserts that nothing was written there. Tests that must inspect standard error
        // themselves call RunKorvel directly.
        TRunResult result = RunKorvel(MbrDir.Path(), args);
        EXPECT_EQ(result.MbrStrErr, err);
        return result;
    }
    // Lists only names that start with out_, so inputs and outputs under other prefixes, such as
    // max_ or whole/out_, stay out of these comparisons.
    std::vector<std::string> Outputs() { return ListDir(MbrDir.Path(), "out_"); }
    TScratchDir MbrDir;
};

}  // namespace

TEST_F(KorvelRun, AveragesRoundsAndNamesEachResultAfterItsMiddleMap) {
    MakeSeries(1, 5);
    // A window of 3 over five maps gives 5 - 3 + 1 = 3 results, named after each window's middle
    // map: 2, 3 and 4. Each map number is printed as that map is loaded or saved, followed by a
    // space.
    const TRunResult plain = Run({"in_", "1", "5", ".asc", "3", "out_", ".asc"});
    EXPECT_EQ(plain.MbrIntStatus, 0);
    EXPECT_EQ(plain.MbrStrOut, "Loading map files 1 2 3 4 5 \nCalculating moving averages\nSaving results 2 3 4 \n");
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"out_2.asc", "out_3.asc", "out_4.asc"}));
    // out_2 averages maps 1, 2 and 3. Cell (0, 0) is (1 + 2 + 3) / 3 = 2 and cell (1, 1) is (1.25
    // + 2.25 + 3.25) / 3 = 2.25.
    EXPECT_EQ(ReadText(MbrDir / "out_2.asc"), kHeader + "2 3 \n8 2.25 \n");
    // Windows that hold map 4 have -9999 in the last cell: one missing map makes that mean
    // missing.
    EXPECT_EQ(ReadText(MbrDir / "out_3.asc"), kHeader + "3 4.5 \n7 -9999 \n");
    EXPECT_EQ(ReadText(MbrDir / "out_4.asc"), kHeader + "4 6 \n6 -9999 \n");

    // The eighth argument Y rounds each mean to a whole number. out_2's 2.25 becomes 2 and out_3's
    // 4.5 becomes 5, while the progress lines stay the same.
    const TRunResult rounded = Run({"in_", "1", "5", ".asc", "3", "out_", ".asc", "Y"});
    EXPECT_EQ(rounded.MbrIntStatus, 0);
    EXPECT_EQ(rounded.MbrStrOut, plain.MbrStrOut);
    EXPECT_EQ(ReadText(MbrDir / "out_2.asc"), kHeader + "2 3 \n8 2 \n");
    EXPECT_EQ(ReadText(MbrDir / "out_3.asc"), kHeader + "3 5 \n7 -9999 \n");
    EXPECT_EQ(ReadText(MbrDir / "out_4.asc"), kHeader + "4 6 \n6 -9999 \n");
    // The second run writes over the same three names; the count shows that it adds no other out_
    // file.
    EXPECT_EQ(Outputs().size(), 3u) << "no temporary file is left behind";
}

// Each case appends `extra` to the seven required arguments. It then checks standard error and
// whether out_2.asc holds rounded or plain means.
TEST_F(KorvelRun, RoundsOnlyWhenExactlyEightArgumentsEndInY) {
    MakeSeries(2, 3);
    // The run is as specified; standard error says when the flag looks
    // meant to round but does not, and names every argument it ignores.
    const std::string typo = "korvel: not rounding: the round flag '";
    // In the cases below, only an eighth argument that starts with a capital Y rounds, so "Yes"
    // rounds as well. Arguments after the eighth are ignored with one warning each, and a Y in a
    // later place does not round.
    const std::string capital = "' does not start with a capital Y (write Y to round)\n";
    struct Case {
        std::vector<std::string> extra;
        std::string cell;
        std::string err;
    } cases[] = {
        {{}, "2.75", ""},
        {{"Y"}, "3", ""},
        {{"Yes"}, "3", ""},
        {{"y"}, "2.75", typo + "y" + capital},
        {{"yes"}, "2.75", typo + "yes" + capital},
        {{"N"}, "2.75", ""},
        {{"no"}, "2.75", ""},
        {{"Y", "more"}, "2.75",
         "korvel: ignoring extra argument 'more'\n" + typo + "Y' counts only as the last of eight arguments\n"},
        {{"N", "more", "Y"}, "2.75", "korvel: ignoring extra argument 'more'\nkorvel: ignoring extra argument 'Y'\n"},
    };
    for (const Case& c : cases) {
        // The trace label is the first extra argument followed by the count, for example "Y2" for
        // {"Y", "more"}, or "none" when there is no extra argument.
        SCOPED_TRACE(c.extra.empty() ? "none" : c.extra[0] + std::to_string(c.extra.size()));
        std::vector<std::string> args = {"in_", "2", "3", ".asc", "2", "out_", ".asc"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // Every case ends with status 0: a flag that does not round and extra arguments only
        // produce warnings.
        ASSERT_EQ(Run(args, c.err).MbrIntStatus, 0);
        // Window (2, 3): cell (1, 1) is (2.25 + 3.25) / 2.
        EXPECT_EQ(ReadText(MbrDir / "out_2.asc"), kHeader + (c.cell == "3" ? "3 4 \n8 3 \n" : "2.5 3.75 \n7.5 2.75 \n"));
    }
}

TEST_F(KorvelRun, NumbersFilesInPlainDecimal) {
    MakeSeries(-1, 10);
    // start_num is read as plain base ten: "-1" stays negative, "007" is 7, and " +1" with a
    // leading blank and a sign is 1. A window of w starting at map s is named s + (w - 1) / 2 in
    // integer division, so window 4 over maps 1 to 10 gives 10 - 4 + 1 = 7 results named 2 to 8.
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::vector<std::string> files;
    } cases[] = {
        {{"in_", "-1", "1", ".asc", "2", "out_", ".asc"},
         "Loading map files -1 0 1 \nCalculating moving averages\nSaving results -1 0 \n",
         {"out_-1.asc", "out_0.asc"}},
        {{"in_", "007", "9", ".asc", "3", "out_", ".asc"},
         "Loading map files 7 8 9 \nCalculating moving averages\nSaving results 8 \n",
         {"out_8.asc"}},
        {{"in_", " +1", "10", ".asc", "4", "out_", ".asc"},
         "Loading map files 1 2 3 4 5 6 7 8 9 10 \nCalculating moving averages\nSaving results 2 3 4 5 6 7 8 \n",
         {"out_2.asc", "out_3.asc", "out_4.asc", "out_5.asc", "out_6.asc", "out_7.asc", "out_8.asc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        // Clears the previous case's results so that the listing shows only what this case wrote.
        for (const std::string& name : Outputs()) std::remove((MbrDir / name).c_str());
        const TRunResult result = Run(c.args);
        EXPECT_EQ(result.MbrIntStatus, 0);
        EXPECT_EQ(result.MbrStrOut, c.out);
        EXPECT_EQ(Outputs(), c.files);
    }
}

TEST_F(KorvelRun, EmptyRangesAndLongWindowsWriteNothing) {
    MakeSeries(1, 3);
    // Even a run that loads nothing prints all three progress headings, with no numbers after
    // them.
    const std::string empty = "Loading map files \nCalculating moving averages\nSaving results \n";
    // A start above the end is not refused. All three headings are printed, and standard error
    // says why nothing was written.
    EXPECT_EQ(Run({"in_", "5", "1", ".asc", "1", "out_", ".asc"},
                  "korvel: no output written: start_num 5 is above end_num 1, so the series is empty\n")
                  .MbrStrOut,
              empty);
    // Three maps cannot fill a window of 4, yet this is not an error: all maps are still loaded,
    // the status is 0 and no file is written.
    const TRunResult longWindow = Run({"in_", "1", "3", ".asc", "4", "out_", ".asc"},
                                      "korvel: no output written: the series has 3 maps, fewer than window_size 4\n");
    EXPECT_EQ(longWindow.MbrIntStatus, 0);
    EXPECT_EQ(longWindow.MbrStrOut, "Loading map files 1 2 3 \nCalculating moving averages\nSaving results \n");
    EXPECT_TRUE(Outputs().empty());
}

TEST_F(KorvelRun, ReportsRunErrorsOnTheProgressLineWithStatus1) {
    MakeSeries(1, 5);
    // bad_2.asc declares 2 x 2 cells but holds only three values, so reading it runs off the end.
    WriteText(MbrDir / "bad_1.asc", InputMap(1));
    WriteText(MbrDir / "bad_2.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2\n3\n");
    WriteText(MbrDir / "odd_3.asc", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2 3\n4 5 6\n");
    // In the odd_ series maps 1, 2 and 4 are normal and map 3 is three columns wide. All four
    // load, and the mismatch appears only while summing, with nothing on standard error.
    for (int n : {1, 2, 4}) WriteText(MbrDir / ("odd_" + std::to_string(n) + ".asc"), InputMap(n));
    WriteText(MbrDir / "tok_1.asc", InputMap(1));
    WriteText(MbrDir / "tok_2.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2\n3 4x\n");
    WriteText(MbrDir / "nul_1.asc", InputMap(1));
    // A NUL byte in the last cell; the expected message shows it escaped as \x00.
    WriteText(MbrDir / "nul_2.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2\n3 " +
                                        std::string(1, '\0') + "\n");
    // The last of six files is bad: the five read before it (on three
    // threads) are released, as the sanitizer build checks.
    for (int n = 1; n <= 5; ++n) WriteText(MbrDir / ("last_" + std::to_string(n) + ".asc"), InputMap(n));
    // With --jobs=3 the five good maps are read before map 6 fails, and the run still reports map
    // 6's error with status 1.
    WriteText(MbrDir / "last_6.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2\n3 4x\n");
    WriteText(MbrDir / "dir_1.asc", InputMap(1));
    // A folder under an input's name: standard error gives the system's reason, while standard
    // output keeps the generic "Unable to open file".
    ASSERT_EQ(::mkdir((MbrDir / "dir_2.asc").c_str(), 0755), 0);
    const std::string noFile = ": No such file or directory\n";
    // Each message follows the progress numbers on the same line of standard output. In the first
    // case maps 6 and 7 do not exist, and 6 is printed before its open fails, so map 7 is never
    // tried.
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } cases[] = {
        {{"in_", "1", "7", ".asc", "3", "out_", ".asc"}, "Loading map files 1 2 3 4 5 6 Unable to open file in_6.asc\n",
         "korvel: in_6.asc" + noFile},
        {{"bad_", "1", "2", ".asc", "2", "out_", ".asc"},
         "Loading map files 1 2 Unexpected end of file found in TARCGISFileTools::LoadARCGISFile\n",
         "korvel: bad_2.asc: Unexpected end of file found in TARCGISFileTools::LoadARCGISFile\n"},
        {{"tok_", "1", "2", ".asc", "2", "out_", ".asc"},
         "Loading map files 1 2 File format error: invalid value '4x' at row 2, column 2\n",
         "korvel: tok_2.asc: File format error: invalid value '4x' at row 2, column 2\n"},
        {{"nul_", "1", "2", ".asc", "2", "out_", ".asc"},
         "Loading map files 1 2 File format error: invalid value '\\x00' at row 2, column 2\n",
         "korvel: nul_2.asc: File format error: invalid value '\\x00' at row 2, column 2\n"},
        {{"--jobs=3", "last_", "1", "6", ".asc", "2", "out_", ".asc"},
         "Loading map files 1 2 3 4 5 6 File format error: invalid value '4x' at row 2, column 2\n",
         "korvel: last_6.asc: File format error: invalid value '4x' at row 2, column 2\n"},
        {{"dir_", "1", "2", ".asc", "2", "out_", ".asc"}, "Loading map files 1 2 Unable to open file dir_2.asc\n",
         "korvel: dir_2.asc: Is a directory\n"},
        {{"odd_", "1", "4", ".asc", "2", "out_", ".asc"},
         "Loading map files 1 2 3 4 \nCalculating moving averages\nX-dimension of maps are inconsistent in TMapTools::Sum\n", ""},
        {{"in_", "1", "5", ".asc", "1", "out_", ".asc"},
         "Loading map files 1 2 3 4 5 \nCalculating moving averages\nMust have more than 2 maps to sum in TMapTools::Sum\n", ""},
        {{"in_", "1", "5", ".asc", "0", "out_", ".asc"},
         "Loading map files 1 2 3 4 5 \nCalculating moving averages\nMust have more than 2 maps to sum in TMapTools::Sum\n", ""},
        // A window of 0 or less reads the series and is refused as one of 1,
        // whatever options come with it.
        {{"in_", "1", "5", ".asc", "-1", "out_", ".asc"},
         "Loading map files 1 2 3 4 5 \nCalculating moving averages\nMust have more than 2 maps to sum in TMapTools::Sum\n", ""},
        {{"in_", "1", "5", ".asc", "-7", "out_", ".asc", "Y"},
         "Loading map files 1 2 3 4 5 \nCalculating moving averages\nMust have more than 2 maps to sum in TMapTools::Sum\n", ""},
        {{"--min-valid=3", "--stat=max", "in_", "1", "5", ".asc", "-2", "out_", ".asc"},
         "Loading map files 1 2 3 4 5 \nCalculating moving averages\nMust have more than 2 maps to sum in TMapTools::Sum\n", ""},
        {{"in_", "1", "5", ".asc", "1", "out_", ".asc", "--min-valid=4"},
         "Loading map files 1 2 3 4 5 \nCalculating moving averages\nMust have more than 2 maps to sum in TMapTools::Sum\n", ""},
        {{"in_", "1", "5", ".asc", "3", "no/such/dir/out_", ".asc"},
         "Loading map files 1 2 3 4 5 \nCalculating moving averages\nSaving results 2 Unable to open file no/such/dir/out_2.asc\n",
         "korvel: no/such/dir/out_2.asc" + noFile},
    };
    // Every case fails with status 1 and leaves no out_ file. This includes the last case, which
    // stops at out_2.asc because its folder does not exist.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const TRunResult result = Run(c.args, c.err);
        EXPECT_EQ(result.MbrIntStatus, 1);
        EXPECT_EQ(result.MbrStrOut, c.out);
        EXPECT_TRUE(Outputs().empty());
    }
}

TEST_F(KorvelRun, StopsAtTheFirstOutputThatCannotBeWritten) {
    MakeSeries(1, 5);
    // out_3.asc is a folder: 2 is written, 3 fails, 4 is never written.
    ASSERT_EQ(::mkdir((MbrDir / "out_3.asc").c_str(), 0755), 0);
    // With --jobs=3, results are still saved in order: out_2 is written, out_3 fails on the
    // folder, and out_4 is never created.
    const TRunResult result =
        Run({"--jobs=3", "in_", "1", "5", ".asc", "3", "out_", ".asc"}, "korvel: out_3.asc: Is a directory\n");
    EXPECT_EQ(result.MbrIntStatus, 1);
    EXPECT_EQ(result.MbrStrOut,
              "Loading map files 1 2 3 4 5 \nCalculating moving averages\nSaving results 2 3 Unable to open file out_3.asc\n");
    // The listing holds the written out_2.asc and the out_3.asc folder itself.
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"out_2.asc", "out_3.asc"}));
}

TEST_F(KorvelRun, WritesMinus9999WhateverNoDataTheInputsDeclare) {
    MakeSeries(1, 5, "-32768");
    // The inputs declare -32768, which map 4's last cell holds, so that cell counts as missing.
    // For window 3..5, named out_4, (3 + 4 + 5) / 3 = 4 and (4.5 + 6 + 7.5) / 3 = 6, and the
    // missing cell is written as -9999.
    ASSERT_EQ(Run({"in_", "3", "5", ".asc", "3", "out_", ".asc"}).MbrIntStatus, 0);
    EXPECT_EQ(ReadText(MbrDir / "out_4.asc"), kHeader + "4 6 \n6 -9999 \n");
}

TEST_F(KorvelRun, RefusesBadCommandLinesWithStatus2BeforeReadingAnything) {
    // No input exists in this test, so status 2 with only a message on standard output shows that
    // the command line is refused before any map is read. Six positional arguments print the usage
    // line; an empty window string is not an integer; 99999999999 is out of range; --jobs must lie
    // in 1 to 1024, whether its value is attached or separate; --lenient takes no value; and an
    // option repeated with another option between is still refused.
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{}, kUsage},
        {{"in_", "1", "5", ".asc", "3", "out_"}, kUsage},
        {{"in_", "1x", "5", ".asc", "3", "out_", ".asc"}, "Invalid start_num \"1x\": not an integer\n"},
        {{"in_", "1", "5.0", ".asc", "3", "out_", ".asc"}, "Invalid end_num \"5.0\": not an integer\n"},
        {{"in_", "1", "5", ".asc", "", "out_", ".asc"}, "Invalid window_size \"\": not an integer\n"},
        {{"in_", "1", "5", ".asc", "three", "out_", ".asc"}, "Invalid window_size \"three\": not an integer\n"},
        {{"in_", "1", "5", ".asc", "-", "out_", ".asc"}, "Invalid window_size \"-\": not an integer\n"},
        {{"in_", "1", "99999999999", ".asc", "3", "out_", ".asc"}, "Invalid end_num \"99999999999\": out of range\n"},
        {{"--jobs=0", "in_", "1", "5", ".asc", "3", "out_", ".asc"}, "Invalid --jobs \"0\": must be at least 1\n"},
        {{"--jobs=two", "in_", "1", "5", ".asc", "3", "out_", ".asc"}, "Invalid --jobs \"two\": not an integer\n"},
        {{"--jobs=1025", "in_", "1", "5", ".asc", "3", "out_", ".asc"}, "Invalid --jobs \"1025\": must be at most 1024\n"},
        {{"-j", "2147483647", "in_", "1", "5", ".asc", "3", "out_", ".asc"},
         "Invalid --jobs \"2147483647\": must be at most 1024\n"},
        {{"--fast", "in_", "1", "5", ".asc", "3", "out_", ".asc"}, "Unknown option \"--fast\"\n"},
        {{"--lenient=yes", "in_", "1", "5", ".asc", "3", "out_", ".asc"}, "Unknown option \"--lenient=yes\"\n"},
        {{"--lenient", "--jobs=2", "--lenient", "in_", "1", "5", ".asc", "3", "out_", ".asc"},
         "Option --lenient is given more than once\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const TRunResult result = Run(c.args);
        EXPECT_EQ(result.MbrIntStatus, 2);
        EXPECT_EQ(result.MbrStrOut, c.out);
    }
}

TEST_F(KorvelRun, AnswersHelpAndVersionAndEndsOptionsAtDoubleDash) {
    // The help starts with the usage line and mentions every option listed below, with status 0.
    const TRunResult help = Run({"--help"});
    EXPECT_EQ(help.MbrIntStatus, 0);
    // The usage line, then a line or two on each option.
    EXPECT_EQ(help.MbrStrOut.compare(0, kUsage.size(), kUsage), 0) << help.MbrStrOut;
    for (const char* option : {"--stat=", "--min-valid=", "--align=", "--digits=", "--jobs=", "--lenient", "--version"})
        EXPECT_NE(help.MbrStrOut.find(option), std::string::npos) << option;
    const TRunResult version = Run({"--version"});
    EXPECT_EQ(version.MbrIntStatus, 0);
    // The version line starts with "korvel " and ends with a newline; the text between is not
    // checked.
    EXPECT_EQ(version.MbrStrOut.compare(0, 7, "korvel "), 0);
    EXPECT_EQ(version.MbrStrOut.back(), '\n');

    // The inputs are named --in1.asc and --in2.asc.
    for (int n = 1; n <= 2; ++n) WriteText(MbrDir / ("--in" + std::to_string(n) + ".asc"), InputMap(n));
    // After "--", "--in" is the input prefix rather than an option, while --jobs=2 before it still
    // counts. A window of 2 over maps 1 and 2 gives a single result, out_1.asc.
    const TRunResult dashed = Run({"--jobs=2", "--", "--in", "1", "2", ".asc", "2", "out_", ".asc"});
    EXPECT_EQ(dashed.MbrIntStatus, 0);
    EXPECT_EQ(dashed.MbrStrOut, "Loading map files 1 2 \nCalculating moving averages\nSaving results 1 \n");
    EXPECT_TRUE(Exists(MbrDir / "out_1.asc"));
}

TEST_F(KorvelRun, OutputDoesNotDependOnTheNumberOfThreads) {
    MakeSeries(1, 5);
    // Maps 6 to 40 copy maps 1 to 7 in turn through n % 7 + 1: map 6 copies map 7 and map 7 copies
    // map 1. Some windows therefore take in map 4's missing cell.
    for (int n = 6; n <= 40; ++n) WriteText(MbrDir / ("in_" + std::to_string(n) + ".asc"), InputMap(n % 7 + 1));
    // 40 maps with a window of 7 give 40 - 7 + 1 = 34 rounded results, named 4 to 37.
    const std::vector<std::string> tail = {"in_", "1", "40", ".asc", "7", "out_", ".asc", "Y"};
    std::vector<std::string> reference;
    std::string referenceOut;
    // Job counts run from one up to the 1024 maximum, far more than the 34 windows.
    for (const char* jobs : {"--jobs=1", "--jobs=2", "--jobs=5", "--jobs=16", "--jobs=64", "--jobs=1024"}) {
        SCOPED_TRACE(jobs);
        std::vector<std::string> args = {jobs};
        args.insert(args.end(), tail.begin(), tail.end());
        const TRunResult result = Run(args);
        ASSERT_EQ(result.MbrIntStatus, 0);
        std::vector<std::string> contents;
        // Each entry joins a name with its content, so the names, their order in the listing and
        // every byte must match the reference run.
        for (const std::string& name : Outputs()) contents.push_back(name + "\n" + ReadText(MbrDir / name));
        // The first pass, --jobs=1, becomes the reference that all later passes are compared with.
        if (reference.empty()) {
            reference = contents;
            referenceOut = result.MbrStrOut;
            ASSERT_EQ(reference.size(), 34u);
        } else {
            EXPECT_EQ(contents, reference);
            EXPECT_EQ(result.MbrStrOut, referenceOut);
        }
    }
}

TEST_F(KorvelRun, ReportsExhaustedMemoryAsAnErrorLine) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves far more address space than the ulimit below would allow, so the
    // run could not start under it.
    GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#endif
#endif
    // Two maps of a million cells need 16 MB, more than the limit leaves.
    std::string big = "ncols 1000\nnrows 1000\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    // A 1000 x 1000 grid of ones takes two bytes of text per cell, about 2 MB per file.
    for (int r = 0; r < 1000; ++r) {
        for (int k = 0; k < 1000; ++k) big += "1 ";
        big += "\n";
    }
    WriteText(MbrDir / "big_1.asc", big);
    WriteText(MbrDir / "big_2.asc", big);
    const TRunResult result =
        RunKorvel(MbrDir.Path(), {"--jobs=1", "big_", "1", "2", ".asc", "2", "out_", ".asc"}, "ulimit -v 20000");
    EXPECT_EQ(result.MbrIntStatus, 1);
    // Loading may fail at map 1 or map 2, so only the first 20 characters, "Loading map files 1 ",
    // are checked. The line must then end with the out-of-memory message.
    EXPECT_EQ(result.MbrStrOut.compare(0, 20, "Loading map files 1 "), 0) << result.MbrStrOut;
    const std::string tail = "Out of memory\n";
    ASSERT_GE(result.MbrStrOut.size(), tail.size());
    EXPECT_EQ(result.MbrStrOut.substr(result.MbrStrOut.size() - tail.size()), tail);
    EXPECT_TRUE(Outputs().empty());
}

TEST_F(KorvelRun, SplitRangesThatOverlapByWindowMinusOneGiveTheSameFiles) {
    MakeSeries(1, 5);
    // Maps 6 to 20 copy maps 1 to 5 in turn through n % 5 + 1.
    for (int n = 6; n <= 20; ++n) WriteText(MbrDir / ("in_" + std::to_string(n) + ".asc"), InputMap(n % 5 + 1));
    ASSERT_EQ(::mkdir((MbrDir / "whole").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((MbrDir / "parts").c_str(), 0755), 0);
    // The whole series gives 20 - 4 + 1 = 17 results, named 2 to 18.
    ASSERT_EQ(Run({"in_", "1", "20", ".asc", "4", "whole/out_", ".asc"}).MbrIntStatus, 0);
    // Window 4: the second part starts 3 maps before the first one ends.
    ASSERT_EQ(Run({"in_", "1", "11", ".asc", "4", "parts/out_", ".asc"}).MbrIntStatus, 0);
    ASSERT_EQ(Run({"in_", "9", "20", ".asc", "4", "parts/out_", ".asc"}).MbrIntStatus, 0);
    const std::vector<std::string> names = ListDir(MbrDir / "whole");
    ASSERT_EQ(names.size(), 17u);
    EXPECT_EQ(ListDir(MbrDir / "parts"), names);
    // Each file must match the whole run byte for byte, not only by name.
    for (const std::string& name : names) EXPECT_EQ(ReadText(MbrDir / ("parts/" + name)), ReadText(MbrDir / ("whole/" + name))) << name;
}

TEST_F(KorvelRun, ReportsAFullDiskAndLeavesNoPartialFile) {
    // A 64 KiB file system holds less than one output of 100 x 100 cells.
    const std::string full = MbrDir / "full";
    ASSERT_EQ(::mkdir(full.c_str(), 0755), 0);
    // Mounting needs privileges the test may lack, so in that case it is skipped rather than
    // failed.
    if (std::system(("mount -t tmpfs -o size=64k tmpfs " + testsupport::Quote(full) + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    // Its destructor unmounts the small file system on every way out of the test after the mount,
    // including a failed ASSERT.
    struct TUnmount {
        std::string MbrStrPath;
        ~TUnmount() { std::system(("umount " + testsupport::Quote(MbrStrPath)).c_str()); }
    } unmount{full};
    std::string grid = "ncols 100\nnrows 100\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    for (int r = 0; r < 100; ++r) {
        // Each cell reads like "12.1034" and the values differ along a row. One output of 100 x
        // 100 such cells, at about eight characters each, is more than the 64 KiB the mount holds.
        for (int k = 0; k < 100; ++k) grid += std::to_string(r) + "." + std::to_string(1000 + k) + " ";
        grid += "\n";
    }
    for (int n = 1; n <= 3; ++n) WriteText(MbrDir / ("big_" + std::to_string(n) + ".asc"), grid);
    // A window of 2 over maps 1 to 3 writes out_1 first; it fails, so out_2 is never reached and
    // its old text must survive.
    WriteText(full + "/out_2.asc", "the previous result\n");
    const TRunResult result =
        Run({"big_", "1", "3", ".asc", "2", "full/out_", ".asc"}, "korvel: full/out_1.asc: No space left on device\n");
    EXPECT_EQ(result.MbrIntStatus, 1);
    EXPECT_EQ(result.MbrStrOut, "Loading map files 1 2 3 \nCalculating moving averages\n"
                                "Saving results 1 Unable to write file full/out_1.asc\n");
    // Only the old out_2.asc is left: the failed out_1 leaves neither itself nor a temporary file.
    EXPECT_EQ(ListDir(full), std::vector<std::string>{"out_2.asc"}) << "no temporary file is left";
    EXPECT_EQ(ReadText(full + "/out_2.asc"), "the previous result\n");
}

namespace {

// The maps of InputMap(n) as other writers write them (n = 1 to 6), with the
// message strict reading refuses each with.
struct TVariant {
    // A label for the trace.
    const char* MbrPtrKind;
    // The file text.
    std::string MbrStrText;
    // The message a strict run prints on standard output after the progress numbers.
    std::string MbrStrStrict;
};

// Entry k holds the values of InputMap(k + 1). For example, entry 1 gives centres 105 and 205,
// which are the corners 100 and 200 plus half of the cell size 10. Entry 3 has -nan where map 4
// has no data, and entry 5 has nan in the first cell of its second row.
std::vector<TVariant> Variants() {
    return {
        {"capitals and CR LF",
         "NCOLS 2\r\nNROWS 2\r\nXLLCORNER 100\r\nYLLCORNER 200\r\nCELLSIZE 10\r\nNODATA_VALUE -9999\r\n1 1.5\r\n9 1.25\r\n",
         "File format error: expected to find ncols tag"},
        {"any order, centres and tabs",
         "cellsize\t10\nnrows\t2\nncols\t2\nyllcenter\t205\nxllcenter\t105\nNODATA_value\t-9999\n2\t3\n8\t2.25\n",
         "File format error: expected to find ncols tag"},
        {"dx and dy, no NODATA_value, a footer",
         "ncols 2\nnrows 2\nxllcorner 100\nyllcorner 200\ndx 10\ndy 10\n3 4.5\n7 3.25\nsource: kriging run 7\n",
         "File format error: expected to find cellsize tag"},
        {"mixed case, a NaN no-data cell",
         "NCols 2\nNRows 2\nXllCorner 100\nYllCorner 200\nCellSize 10\nNoData_Value -32768\n4 6\n6 -nan\n",
         "File format error: expected to find ncols tag"},
        {"decimal commas", "ncols 2\nnrows 2\nxllcorner 100,0\nyllcorner 200\ncellsize 10\nNODATA_value -9999\n5 7,5\n5 5,25\n",
         "File format error: expected to find yllcorner tag"},
        {"a nan cell", "ncols 2\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 10\nNODATA_value -9999\n6 9\nnan 6.25\n",
         "File format error: invalid value 'nan' at row 2, column 1"},
    };
}

// The exact standard-error line of a strict run that refuses one of these variants.
std::string Hint(const std::string& name) {
    return "korvel: " + name + " is a valid ESRI ASCII grid variant that strict reading refuses; run with --lenient to read it\n";
}

}  // namespace

TEST_F(KorvelRun, LenientRunsReadEveryVariantAndWriteTheStrictFormat) {
    const std::vector<TVariant> variants = Variants();
    // in_n.asc holds variant n - 1, so the series has the same values as InputMap(1) to
    // InputMap(6).
    for (int n = 1; n <= 6; ++n) WriteText(MbrDir / ("in_" + std::to_string(n) + ".asc"), variants[n - 1].MbrStrText);
    for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
        SCOPED_TRACE(jobs);
        const TRunResult result = Run({"--lenient", jobs, "in_", "1", "6", ".asc", "3", "out_", ".asc"});
        EXPECT_EQ(result.MbrIntStatus, 0);
        EXPECT_EQ(result.MbrStrOut, "Loading map files 1 2 3 4 5 6 \nCalculating moving averages\nSaving results 2 3 4 5 \n");
        // What the series written in the strict format gives (see the first
        // test); map 6 has no data in its first cell of row 1.
        EXPECT_EQ(ReadText(MbrDir / "out_2.asc"), kHeader + "2 3 \n8 2.25 \n");
        EXPECT_EQ(ReadText(MbrDir / "out_3.asc"), kHeader + "3 4.5 \n7 -9999 \n");
        EXPECT_EQ(ReadText(MbrDir / "out_4.asc"), kHeader + "4 6 \n6 -9999 \n");
        // out_5 averages maps 4, 5 and 6: (4 + 5 + 6) / 3 = 5 and (6 + 7.5 + 9) / 3 = 7.5. Its
        // second row misses map 6's first cell and map 4's last cell.
        EXPECT_EQ(ReadText(MbrDir / "out_5.asc"), kHeader + "5 7.5 \n-9999 -9999 \n");
    }
    // The files written read back strictly.
    const TRunResult again = Run({"out_", "2", "5", ".asc", "2", "again_", ".asc"});
    EXPECT_EQ(again.MbrIntStatus, 0) << again.MbrStrOut;
}

TEST_F(KorvelRun, StrictRunsRefuseEachVariantAndNameLenientOnStandardError) {
    WriteText(MbrDir / "v_1.asc", InputMap(1));
    for (const TVariant& variant : Variants()) {
        SCOPED_TRACE(variant.MbrPtrKind);
        WriteText(MbrDir / "v_2.asc", variant.MbrStrText);
        // RunKorvel is called directly because standard error here holds the hint, which is
        // checked against Hint below.
        const TRunResult result = RunKorvel(MbrDir.Path(), {"v_", "1", "2", ".asc", "2", "out_", ".asc"});
        EXPECT_EQ(result.MbrIntStatus, 1);
        EXPECT_EQ(result.MbrStrOut, "Loading map files 1 2 " + variant.MbrStrStrict + "\n");
        EXPECT_EQ(result.MbrStrErr, Hint("v_2.asc"));
        EXPECT_TRUE(Outputs().empty());
    }
}

// Each file fails in both modes, with a different message in each. Standard error then names the
// file and gives that message, with no --lenient hint.
TEST_F(KorvelRun, FilesThatNeitherModeReadsAreRefusedWithoutAHint) {
    WriteText(MbrDir / "v_1.asc", InputMap(1));
    struct Case {
        std::string text;
        std::string strict;
        std::string lenient;
    } cases[] = {
        {"NCOLS 2\nNROWS 2\nXLLCENTER 105\nYLLCENTER 205\nCELLSIZE 10\n1 2\n3\n", "File format error: expected to find ncols tag",
         "Unexpected end of file found in TARCGISFileTools::LoadARCGISFile"},
        {"ncols 2\nnrows 2\nNROWS 2\nxllcorner 100\nyllcorner 200\ncellsize 10\n1 2\n3 4\n",
         "File format error: expected to find xllcorner tag", "File format error: repeated nrows tag"},
        {"ncols 2\nnrows 2\nxllcorner 100\nyllcorner 200\ndx 10\ndy 20\n1 2\n3 4\n",
         "File format error: expected to find cellsize tag",
         "File format error: dx '10' and dy '20' differ, but cells must be square"},
        {"ncols 2\nnrows 2\nxllcorner 100\nxllcenter 105\nyllcorner 200\ncellsize 10\n1 2\n3 4\n",
         "File format error: expected to find yllcorner tag", "File format error: both xllcorner and xllcenter tags"},
        {"ncols 2\nnrows 2\nxllcenter 105\ncellsize 10\n1 2\n3 4\n", "File format error: expected to find xllcorner tag",
         "File format error: missing yllcorner or yllcenter tag"},
        {"ncols 2\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 10\n1 2\n3 1,5,0\n",
         "File format error: expected to find NODATA_value tag", "File format error: invalid value '1,5,0' at row 2, column 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteText(MbrDir / "v_2.asc", c.text);
        // No --lenient hint: standard error only names the file.
        const TRunResult strict = Run({"v_", "1", "2", ".asc", "2", "out_", ".asc"}, "korvel: v_2.asc: " + c.strict + "\n");
        EXPECT_EQ(strict.MbrIntStatus, 1);
        EXPECT_EQ(strict.MbrStrOut, "Loading map files 1 2 " + c.strict + "\n");
        const TRunResult lenient =
            Run({"--lenient", "v_", "1", "2", ".asc", "2", "out_", ".asc"}, "korvel: v_2.asc: " + c.lenient + "\n");
        EXPECT_EQ(lenient.MbrIntStatus, 1);
        EXPECT_EQ(lenient.MbrStrOut, "Loading map files 1 2 " + c.lenient + "\n");
        EXPECT_TRUE(Outputs().empty());
    }
}

TEST_F(KorvelRun, ANanNoDataValueMakesTheNanCellsTheNoDataCells) {
    // -9999 is data in these maps: only their NaN cells hold no data.
    WriteText(MbrDir / "nan_1.asc", "ncols 2\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 10\nNODATA_value nan\n1 nan\n3 4\n");
    WriteText(MbrDir / "nan_2.asc", "ncols 2\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 10\nNODATA_value -NaN\n-9999 2\n3 NAN\n");
    const TRunResult result = Run({"--lenient", "nan_", "1", "2", ".asc", "2", "out_", ".asc"});
    EXPECT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut;
    // Here -9999 is data, so (1 + -9999) / 2 = -4999 is a real mean. Any cell where either map has
    // NaN is missing and is written as -9999.
    EXPECT_EQ(ReadText(MbrDir / "out_1.asc"), kHeader + "-4999 -9999 \n3 -9999 \n");
}

TEST_F(KorvelRun, StrictRunsReadAPipeOnlyOnce) {
    // A variant that arrives through a pipe is refused without the hint:
    // reading the pipe again would wait for a writer that has gone. Should
    // korvel open it again, the writer below feeds it the variant once more,
    // so that the run ends (with the hint, and the test fails).
    WriteText(MbrDir / "p_1.asc", InputMap(1));
    const std::string fifo = MbrDir / "p_2.asc";
    // Makes p_2.asc a named pipe rather than a file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string variant = Variants()[0].MbrStrText;
    std::atomic<bool> done(false);
    // The first WriteText waits until korvel opens the pipe for reading and then feeds it the
    // variant once.
    std::thread writer([&] {
        WriteText(fifo, variant);
        while (!done) {
            // With O_NONBLOCK, opening a FIFO for writing fails at once while no reader has it
            // open. The loop therefore writes only if korvel opens the pipe again, and it still
            // checks `done` every 2 ms.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                const ssize_t written = ::write(fd, variant.data(), variant.size());
                (void)written;
                ::close(fd);
            }
            ::usleep(2000);
        }
    });
    const TRunResult result = RunKorvel(MbrDir.Path(), {"p_", "1", "2", ".asc", "2", "out_", ".asc"});
    // Set only after korvel has exited, so that the writer's loop ends and join returns.
    done = true;
    writer.join();
    EXPECT_EQ(result.MbrIntStatus, 1);
    EXPECT_EQ(result.MbrStrOut, "Loading map files 1 2 File format error: expected to find ncols tag\n");
    EXPECT_EQ(result.MbrStrErr, "korvel: p_2.asc: File format error: expected to find ncols tag\n");
}

TEST_F(KorvelRun, ReadsTheInputsAfreshOnEveryRun) {
    MakeSeries(1, 3);
    // Window (1, 2, 3); in_2.asc changes between runs, growing and shrinking,
    // then vanishes, then turns into a folder.
    const std::string in2 = MbrDir / "in_2.asc";
    const std::vector<std::string> args = {"in_", "1", "3", ".asc", "3", "out_", ".asc"};
    ASSERT_EQ(Run(args).MbrIntStatus, 0);
    EXPECT_EQ(ReadText(MbrDir / "out_2.asc"), kHeader + "2 3 \n8 2.25 \n");

    // in_2.asc becomes map 5, then 300000 blanks and some words; reading stops after the four
    // declared values. Window (1, 5, 3) gives (1 + 5 + 3) / 3 = 3 and (1.25 + 5.25 + 3.25) / 3 =
    // 3.25.
    WriteText(in2, InputMap(5) + std::string(300000, ' ') + "values after the last one are ignored\n");
    ASSERT_EQ(Run(args).MbrIntStatus, 0);
    EXPECT_EQ(ReadText(MbrDir / "out_2.asc"), kHeader + "3 4.5 \n7 3.25 \n");

    // Header and values share one line, separated by single spaces, with no final newline. The
    // window gives (1 + 8 + 3) / 3 = 4 and (1.25 + 8.25 + 3.25) / 3 = 4.25.
    WriteText(in2, "ncols 2 nrows 2 xllcorner 100 yllcorner 200 cellsize 10 NODATA_value -9999 8 12 2 8.25");
    ASSERT_EQ(Run(args).MbrIntStatus, 0);
    const std::string third = kHeader + "4 6 \n6 4.25 \n";
    EXPECT_EQ(ReadText(MbrDir / "out_2.asc"), third);

    // A missing in_2.asc and a folder in its place both stop at map 2 with this same standard
    // output; only standard error tells them apart.
    const std::string failed = "Loading map files 1 2 Unable to open file in_2.asc\n";
    ASSERT_EQ(std::remove(in2.c_str()), 0);
    TRunResult result = Run(args, "korvel: in_2.asc: No such file or directory\n");
    EXPECT_EQ(result.MbrIntStatus, 1);
    EXPECT_EQ(result.MbrStrOut, failed);
    ASSERT_EQ(::mkdir(in2.c_str(), 0755), 0);
    result = Run(args, "korvel: in_2.asc: Is a directory\n");
    EXPECT_EQ(result.MbrIntStatus, 1);
    EXPECT_EQ(result.MbrStrOut, failed);
    EXPECT_EQ(ReadText(MbrDir / "out_2.asc"), third) << "a failed run leaves the outputs as they were";
    EXPECT_EQ(Outputs(), std::vector<std::string>{"out_2.asc"});
}

TEST_F(KorvelRun, ReportsAFailedWriteAndKeepsTheOldFile) {
    // A file size limit with SIGXFSZ ignored makes write() fail with EFBIG
    // once an output passes a few KiB; an output of 100 x 100 cells does.
    std::string grid = "ncols 100\nnrows 100\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    for (int r = 0; r < 100; ++r) {
        for (int k = 0; k < 100; ++k) grid += std::to_string(r) + "." + std::to_string(1000 + k) + " ";
        grid += "\n";
    }
    for (int n = 1; n <= 3; ++n) WriteText(MbrDir / ("big_" + std::to_string(n) + ".asc"), grid);
    // out_1.asc, the first result of a window of 2 over maps 1 to 3, already holds other text.
    WriteText(MbrDir / "out_1.asc", "the previous result\n");
    const TRunResult result =
        RunKorvel(MbrDir.Path(), {"big_", "1", "3", ".asc", "2", "out_", ".asc"}, "trap '' XFSZ && ulimit -f 16");
    EXPECT_EQ(result.MbrIntStatus, 1);
    EXPECT_EQ(result.MbrStrOut, "Loading map files 1 2 3 \nCalculating moving averages\nSaving results 1 Unable to write file out_1.asc\n");
    EXPECT_EQ(result.MbrStrErr, "korvel: out_1.asc: File too large\n");
    // The failed write leaves the earlier out_1.asc exactly as it was.
    EXPECT_EQ(ReadText(MbrDir / "out_1.asc"), "the previous result\n");
    EXPECT_EQ(Outputs(), std::vector<std::string>{"out_1.asc"}) << "no temporary file is left";
}

TEST_F(KorvelRun, TakesOptionsAnywhereUntilDoubleDash) {
    MakeSeries(1, 5);
    // The reference results: max with rounding and mean without, both for the window named 3.
    // Every case below must reproduce one of them byte for byte.
    ASSERT_EQ(Run({"--stat=max", "in_", "1", "5", ".asc", "3", "max_", ".asc", "Y"}).MbrIntStatus, 0);
    ASSERT_EQ(Run({"in_", "1", "5", ".asc", "3", "mean_", ".asc"}).MbrIntStatus, 0);
    const std::string max = ReadText(MbrDir / "max_3.asc"), mean = ReadText(MbrDir / "mean_3.asc");
    ASSERT_NE(max, mean);
    struct Case {
        std::vector<std::string> args;
        // A reference to max or mean, both of which outlive `cases`.
        const std::string& expected;
    } cases[] = {
        {{"in_", "1", "5", ".asc", "3", "out_", ".asc", "Y", "--stat=max"}, max},
        {{"in_", "1", "--stat=max", "5", ".asc", "3", "out_", ".asc", "Y"}, max},
        {{"in_", "1", "5", ".asc", "3", "out_", ".asc", "Y", "-j", "2", "--stat=max"}, max},
        {{"-j2", "in_", "1", "5", ".asc", "3", "out_", "--stat=max", ".asc", "Y"}, max},
        // After "--" an option is a plain argument: here an eighth argument
        // that is not Y.
        {{"in_", "1", "5", ".asc", "3", "out_", ".asc", "--", "--stat=max"}, mean},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Removes the previous result so that a run which writes nothing cannot pass on an old
        // file.
        std::remove((MbrDir / "out_3.asc").c_str());
        const TRunResult result = Run(c.args);
        EXPECT_EQ(result.MbrIntStatus, 0);
        EXPECT_EQ(result.MbrStrOut, "Loading map files 1 2 3 4 5 \nCalculating moving averages\nSaving results 2 3 4 \n");
        EXPECT_EQ(ReadText(MbrDir / "out_3.asc"), c.expected);
    }

    // A lone "-" is an argument like any other: here the input prefix.
    for (int n = 1; n <= 2; ++n) WriteText(MbrDir / ("-" + std::to_string(n) + ".asc"), InputMap(n));
    const TRunResult dash = Run({"-", "1", "2", ".asc", "2", "out_", ".asc"});
    EXPECT_EQ(dash.MbrIntStatus, 0);
    EXPECT_EQ(dash.MbrStrOut, "Loading map files 1 2 \nCalculating moving averages\nSaving results 1 \n");
}

TEST_F(KorvelRun, RefusesBadOptionsAnywhereBeforeReadingAnything) {
    // The inputs do not exist: a run that read them would say so.
    const std::vector<std::string> tail = {"missing_", "1", "4", ".asc", "3", "out_", ".asc"};
    struct Case {
        // No input exists, so status 2 shows that each option error is found before reading: after
        // Y and an extra argument, between positional arguments, as a trailing -j without a value,
        // or as --min-valid above window_size 3.
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"missing_", "1", "4", ".asc", "3", "out_", ".asc", "--fast"}, "Unknown option \"--fast\"\n"},
        {{"missing_", "1", "4", ".asc", "3", "out_", ".asc", "Y", "extra", "--stat=avg"},
         "Invalid --stat \"avg\": must be mean, sum, min, max, range, count, median, var or std\n"},
        {{"missing_", "1", "-x", "4", ".asc", "3", "out_", ".asc"}, "Unknown option \"-x\"\n"},
        {{"missing_", "1", "4", ".asc", "3", "out_", ".asc", "-j"}, "Option -j needs a value, as in -j 4\n"},
        {{"missing_", "1", "4", ".asc", "3", "out_", ".asc", "-j0"}, "Invalid --jobs \"0\": must be at least 1\n"},
        {{"missing_", "1", "4", ".asc", "3", "out_", ".asc", "-j", "two"}, "Invalid --jobs \"two\": not an integer\n"},
        {{"-j", "2", "missing_", "1", "4", ".asc", "3", "out_", ".asc", "--jobs=3"}, "Option --jobs is given more than once\n"},
        {{"missing_", "1", "4", ".asc", "3", "out_", ".asc", "--min-valid=4"},
         "Invalid --min-valid \"4\": must not exceed window_size 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const TRunResult result = Run(c.args);
        EXPECT_EQ(result.MbrIntStatus, 2);
        EXPECT_EQ(result.MbrStrOut, c.out);
    }
    // -h after the positional arguments still prints the help with status 0 and reads nothing.
    const TRunResult help = Run({"missing_", "1", "4", ".asc", "3", "out_", ".asc", "-h"});
    EXPECT_EQ(help.MbrIntStatus, 0);
    EXPECT_EQ(help.MbrStrOut.compare(0, kUsage.size(), kUsage), 0);
    EXPECT_NE(help.MbrStrOut.find("-j N, --jobs=N"), std::string::npos);
    EXPECT_TRUE(Outputs().empty());
}

TEST_F(KorvelRun, RefusesAWindowOfMapsOnDifferentGrids) {
    // Map n of a 2 x 2 series whose corner and cell size are given as text.
    auto map = [](int n, const std::string& xll, const std::string& yll, const std::string& cell) {
        return "ncols 2\nnrows 2\nxllcorner " + xll + "\nyllcorner " + yll + "\ncellsize " + cell +
               "\nNODATA_value -9999\n" + Num(n) + " 1\n2 3\n";
    };
    const std::string calculating = "Loading map files 1 2 3 4 \nCalculating moving averages\n";
    struct Case {
        const char* name;
        std::string third;  // map 3; maps 1, 2 and 4 lie at (100, 200) with cells of 10
        std::string out;
    } cases[] = {
        {"the same grid written with twelve decimals", map(3, "100.000000000001", "199.999999999999", "10.000000000000"),
         calculating + "Saving results 2 3 \n"},
        {"a corner half a cell away", map(3, "105", "200", "10"),
         calculating + "Maps of one window lie on different grids: in_1.asc has lower-left corner (100, 200) and cell "
                       "size 10, in_3.asc has lower-left corner (105, 200) and cell size 10\n"},
        {"a corner a thousandth of a cell away", map(3, "100", "200.01", "10"),
         calculating + "Maps of one window lie on different grids: in_1.asc has lower-left corner (100, 200) and cell "
                       "size 10, in_3.asc has lower-left corner (100, 200.01) and cell size 10\n"},
        {"a cell size 1e-8 larger", map(3, "100", "200", "10.0000001"),
         calculating + "Maps of one window lie on different grids: in_1.asc has lower-left corner (100, 200) and cell "
                       "size 10, in_3.asc has lower-left corner (100, 200) and cell size 10.0000001\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewrites maps 1, 2 and 4 on the common grid before each case, so that only map 3
        // changes.
        for (int n : {1, 2, 4}) WriteText(MbrDir / ("in_" + std::to_string(n) + ".asc"), map(n, "100", "200", "10"));
        WriteText(MbrDir / "in_3.asc", c.third);
        for (const std::string& name : Outputs()) std::remove((MbrDir / name).c_str());
        for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
            const TRunResult result = Run({jobs, "in_", "1", "4", ".asc", "3", "out_", ".asc"});
            // A case expects status 1 exactly when its message reports different grids.
            EXPECT_EQ(result.MbrIntStatus, c.out.find("different") == std::string::npos ? 0 : 1);
            EXPECT_EQ(result.MbrStrOut, c.out);
            // Map 3 lies in both windows, (1, 2, 3) and (2, 3, 4), so a refusal means nothing is
            // written. The message compares in_1, the window's first map, with in_3. A gap near
            // 1e-12 is accepted, while 0.01 in a corner or 1e-7 in the cell size is refused.
            EXPECT_EQ(Outputs().empty(), result.MbrIntStatus != 0) << "a refused series writes nothing";
        }
    }

    // Lenient reading moves a centre to its corner before grids are compared.
    WriteText(MbrDir / "in_3.asc",
              "ncols 2\nnrows 2\nxllcenter 105\nyllcenter 205\ncellsize 10\nNODATA_value -9999\n3 1\n2 3\n");
    // 105 - 10 / 2 = 100 and 205 - 5 = 200, so the centred map 3 matches the others.
    EXPECT_EQ(Run({"--lenient", "in_", "1", "4", ".asc", "3", "out_", ".asc"}).MbrIntStatus, 0);
    // Maps that share no window may lie on different grids.
    WriteText(MbrDir / "in_3.asc", map(3, "105", "200", "10"));
    // With a window of 1 no two maps share a window. The run is refused for its window size
    // instead, with nothing on standard error.
    EXPECT_EQ(Run({"in_", "1", "4", ".asc", "1", "out_", ".asc"}).MbrStrOut,
              calculating + "Must have more than 2 maps to sum in TMapTools::Sum\n");
}

TEST_F(KorvelRun, RefusesDevicesAndBinaryFilesAtTheirFirstLongWord) {
    MakeSeries(1, 1);
    // in_2.asc links to /dev/zero, which returns zero bytes without end and never a blank.
    ASSERT_EQ(::symlink("/dev/zero", (MbrDir / "in_2.asc").c_str()), 0);
    // One MiB of a single non-blank byte. No bin_2.asc exists, so this run fails at map 1.
    std::string binary(1 << 20, '\x01');
    WriteText(MbrDir / "bin_1.asc", binary);
    // A CPU-time limit ends the run should the reader buffer the device.
    for (const char* prefix : {"in_", "bin_"}) {
        SCOPED_TRACE(prefix);
        // ulimit -t caps CPU time at 20 seconds, which ends a run that keeps reading the device.
        const TRunResult result = RunKorvel(MbrDir.Path(), {prefix, "1", "2", ".asc", "2", "out_", ".asc"}, "ulimit -t 20");
        EXPECT_EQ(result.MbrIntStatus, 1);
        // The reader stops once a single word passes 4096 bytes, well before the end of either
        // file.
        EXPECT_NE(result.MbrStrOut.find("File format error: word longer than 4096 bytes"), std::string::npos)
            << result.MbrStrOut;
        EXPECT_TRUE(Outputs().empty());
    }
}
