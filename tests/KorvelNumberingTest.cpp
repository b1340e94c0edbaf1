// How the tool names and numbers a series beyond plain integers: padded
// numbers, dates that step through the calendar, and missing steps taken as
// maps without data, run end to end through the binary.

#include <gtest/gtest.h>

#include <sys/stat.h>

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

// Header of every input map: two columns, one row, no-data -9999. The outputs keep the same value,
// so a cell with no data behind it is written as -9999.
const std::string kHeader = "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
// The same header as korvel writes it, corners right-aligned.
const std::string kWritten = "ncols 2\nnrows 1\nxllcorner        0\nyllcorner        0\ncellsize 1\nNODATA_value -9999\n";

// A one-row map holding v and 2 v.
std::string Map(int v) { return kHeader + std::to_string(v) + " " + std::to_string(2 * v) + "\n"; }

// Each word is followed by a space, the last one too, because korvel prints "1 2 3 " before the
// newline on its loading and saving lines.
std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += word + " ";
    return text;
}

// Each test gets a fresh scratch directory in MbrDir. Inputs, outputs and the cases of a loop all
// share it, so a loop must clear it between cases.
class KorvelNumbering : public ::testing::Test {
protected:
    // Writes prefix + name + ".asc" for each name, map i holding i + 1.
    void MakeFiles(const std::string& prefix, const std::vector<std::string>& names) {
        // The value of a map is its position in names plus one. For example, with names {"-01",
        // "000", "001", "002", "003"} map "001" holds 3, so the window 000..002 over 2, 3 and 4
        // averages to "3 6".
        for (size_t i = 0; i < names.size(); ++i) WriteText(MbrDir / (prefix + names[i] + ".asc"), Map(static_cast<int>(i) + 1));
    }
    std::vector<std::string> Outputs(const std::string& prefix = "out_") { return ListDir(MbrDir.Path(), prefix); }
    // Only files starting with "out_" are removed. Inputs with other prefixes stay.
    void RemoveOutputs() {
        for (const std::string& name : Outputs()) std::remove((MbrDir / name).c_str());
    }
    TScratchDir MbrDir;
};

// The dates from first to last, one a day, as %Y%m%d.
std::vector<std::string> Days(int year, int month, int day, int count) {
    // February has 28 days here, and the leap test adds the 29th. 2024 is a leap year; 2100 is
    // not, because it divides by 100 but not by 400.
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::vector<std::string> dates;
    for (int i = 0; i < count; ++i) {
        char text[48];
        std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
        dates.push_back(text);
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        // Passing the end of a month starts the next one on day 1, and passing December starts
        // January of the next year. For example, 20231231 is followed by 20240101.
        if (++day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
    return dates;
}

// With width 3 the start -1 becomes "-01", so the sign counts toward the width. A centred window
// of 3 over five maps drops the first and last, which leaves outputs 000 to 002.
TEST_F(KorvelNumbering, PadsEveryNumberToTheWidthGiven) {
    MakeFiles("in_", {"-01", "000", "001", "002", "003"});
    const TRunResult result = RunKorvel(MbrDir.Path(), {"--width=3", "in_", "-1", "3", ".asc", "3", "out_", ".asc"});
    EXPECT_EQ(result.MbrIntStatus, 0);
    EXPECT_EQ(result.MbrStrOut,
              "Loading map files -01 000 001 002 003 \nCalculating moving averages\nSaving results 000 001 002 \n");
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"out_000.asc", "out_001.asc", "out_002.asc"}));
    EXPECT_EQ(ReadText(MbrDir / "out_001.asc"), kWritten + "3 6 \n");
    // A number wider than the width keeps its digits.
    MakeFiles("w_", {"1234", "1235"});
    // A window of 2 over 1234 and 1235 gives one output, named after the first map. The
    // "separators" and "2100" cases show the same rule: an even window is numbered after the map
    // just before its middle.
    EXPECT_EQ(RunKorvel(MbrDir.Path(), {"--width=2", "w_", "1234", "1235", ".asc", "2", "out_", ".asc"}).MbrStrOut,
              "Loading map files 1234 1235 \nCalculating moving averages\nSaving results 1234 \n");
}

// Start and end are written in the --dates format. Every step between them must be an input, and
// the outputs are the steps the window can centre on.
TEST_F(KorvelNumbering, StepsThroughTheCalendar) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after the options: FORMAT-dependent start and end
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
    } cases[] = {
        {"months across a year end", {"--dates=%Y%m", "in_", "188111", "188202", ".asc", "2"},
         {"188111", "188112", "188201", "188202"}, {"188111", "188112", "188201"}},
        {"years", {"--dates=%Y", "in_", "1999", "2002", ".asc", "3"}, {"1999", "2000", "2001", "2002"}, {"2000", "2001"}},
        {"days of the year across a leap year end", {"--dates=%Y%j", "in_", "2024365", "2025002", ".asc", "3"},
         {"2024365", "2024366", "2025001", "2025002"}, {"2024366", "2025001"}},
        {"separators and 29 February", {"--dates=%Y-%m-%d", "in_", "2024-02-27", "2024-03-01", ".asc", "3"},
         {"2024-02-27", "2024-02-28", "2024-02-29", "2024-03-01"}, {"2024-02-28", "2024-02-29"}},
        {"no 29 February in 2100", {"--dates=%Y.%m.%d", "in_", "2100.02.27", "2100.03.02", ".asc", "4"},
         {"2100.02.27", "2100.02.28", "2100.03.01", "2100.03.02"}, {"2100.02.28"}},
        {"a literal percent sign", {"--dates=d%%%Y", "in_", "d%2020", "d%2021", ".asc", "2"}, {"d%2020", "d%2021"}, {"d%2020"}},
        {"numbered after the last map", {"--align=last", "--dates=%Y%m", "in_", "202011", "202102", ".asc", "3"},
         {"202011", "202012", "202101", "202102"}, {"202101", "202102"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the outputs and the inputs of the previous case are removed. Otherwise Outputs()
        // would still list the earlier case's out_ files.
        RemoveOutputs();
        for (const std::string& name : ListDir(MbrDir.Path(), "in_")) std::remove((MbrDir / name).c_str());
        MakeFiles("in_", c.inputs);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"out_", ".asc"});
        const TRunResult result = RunKorvel(MbrDir.Path(), args);
        // Error messages go to standard output, as the refusal test shows, so printing it explains
        // a nonzero status.
        EXPECT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut;
        EXPECT_EQ(result.MbrStrOut, "Loading map files " + Joined(c.inputs) + "\nCalculating moving averages\nSaving results " +
                                        Joined(c.outputs) + "\n");
        std::vector<std::string> expected;
        for (const std::string& date : c.outputs) expected.push_back("out_" + date + ".asc");
        EXPECT_EQ(Outputs(), expected);
    }
}

TEST_F(KorvelNumbering, ReadsDailyMapsAcrossAYearEndAndLeapDay) {
    // December 25 to 31 is 7 days, January 31 more, and February 29 more, which makes 67. March 1
    // to 5 then brings the count to 72, ending on 20240305.
    const std::vector<std::string> days = Days(2023, 12, 25, 72);
    ASSERT_EQ(days.back(), "20240305");
    MakeFiles("pr_", days);
    const TRunResult result =
        RunKorvel(MbrDir.Path(), {"--dates=%Y%m%d", "pr_", "20231225", "20240305", ".asc", "7", "ma_", ".asc"});
    EXPECT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut;
    // A centred window of 7 drops three maps at each end, which leaves 72 - 6 = 66 outputs.
    const std::vector<std::string> middle(days.begin() + 3, days.end() - 3);
    EXPECT_EQ(result.MbrStrOut, "Loading map files " + Joined(days) + "\nCalculating moving averages\nSaving results " +
                                    Joined(middle) + "\n");
    const std::vector<std::string> outputs = Outputs("ma_");
    ASSERT_EQ(outputs.size(), 66u);
    EXPECT_EQ(outputs.front(), "ma_20231228.asc");
    EXPECT_EQ(outputs.back(), "ma_20240302.asc");
    // 29 February is map 67 - 1 of the 72: its window holds maps 64 .. 70.
    EXPECT_EQ(ReadText(MbrDir / "ma_20240229.asc"), kWritten + "67 134 \n");
}

// Every case must exit with status 2 and print only its message on standard output. No "Loading"
// appears, because nothing is read.
TEST_F(KorvelNumbering, RefusesBadNumberingBeforeReadingAnything) {
    const std::vector<std::string> tail = {"out_", ".asc"};
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--dates=%Y%m%d", "pr_", "20230229", "20230305", ".asc", "7"},
         "Invalid start_num \"20230229\": not a date written as %Y%m%d\n"},
        {{"--dates=%Y%m%d", "pr_", "20230101", "2023011", ".asc", "7"},
         "Invalid end_num \"2023011\": not a date written as %Y%m%d\n"},
        {{"--dates=%Y%m%d", "pr_", "20230105", "20230101", ".asc", "2"},
         "Invalid end_num \"20230101\": before start_num \"20230105\"\n"},
        {{"--dates=%Y-%m", "pr_", "2023-13", "2024-01", ".asc", "2"}, "Invalid start_num \"2023-13\": not a date written as %Y-%m\n"},
        {{"--dates=%Y%j", "pr_", "2023366", "2024001", ".asc", "2"}, "Invalid start_num \"2023366\": not a date written as %Y%j\n"},
        {{"--dates=%m%d", "pr_", "0101", "0105", ".asc", "2"}, "Invalid --dates \"%m%d\": must hold %Y\n"},
        {{"--dates=%Y%d", "pr_", "202301", "202305", ".asc", "2"}, "Invalid --dates \"%Y%d\": %d needs %m\n"},
        {{"--dates=%Y%m%j", "pr_", "202301001", "202301005", ".asc", "2"},
         "Invalid --dates \"%Y%m%j\": %j cannot be used with %m or %d\n"},
        {{"--dates=%Y%H", "pr_", "202301", "202305", ".asc", "2"}, "Invalid --dates \"%Y%H\": unknown conversion %H\n"},
        {{"--dates=%Y%m", "--width=6", "pr_", "202301", "202305", ".asc", "2"},
         "Options --dates and --width cannot be used together\n"},
        {{"--width=0", "pr_", "1", "5", ".asc", "2"}, "Invalid --width \"0\": must be from 1 to 18\n"},
        {{"--width=19", "pr_", "1", "5", ".asc", "2"}, "Invalid --width \"19\": must be from 1 to 18\n"},
        {{"--missing=zero", "pr_", "1", "5", ".asc", "2"}, "Invalid --missing \"zero\": must be nodata\n"},
    };
    // The output prefix and suffix are added to each case, so the cases list only the arguments
    // that differ.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), tail.begin(), tail.end());
        const TRunResult result = RunKorvel(MbrDir.Path(), args);
        EXPECT_EQ(result.MbrIntStatus, 2);
        EXPECT_EQ(result.MbrStrOut, c.out);
    }
}

// Maps 1 to 7 are written holding 1 to 7, then maps 1, 3, 4 and 5 are removed. Only 2, 6 and 7
// remain.
TEST_F(KorvelNumbering, TakesMissingStepsAsMapsWithoutDataOnlyWhenAsked) {
    MakeFiles("in_", {"1", "2", "3", "4", "5", "6", "7"});
    for (const char* gone : {"in_1.asc", "in_3.asc", "in_4.asc", "in_5.asc"}) std::remove((MbrDir / gone).c_str());
    const std::string read = "Loading map files 1 2 3 4 5 6 7 \nCalculating moving averages\n";

    // Without --missing, the first absent file stops the run with status 1, right after its number
    // is printed.
    const TRunResult plain = RunKorvel(MbrDir.Path(), {"in_", "1", "7", ".asc", "3", "out_", ".asc"});
    EXPECT_EQ(plain.MbrIntStatus, 1);
    EXPECT_EQ(plain.MbrStrOut, "Loading map files 1 Unable to open file in_1.asc\n");

    // --min-valid=1 lets a window with a single map of data still give a value. Window 1..3 gives
    // map 2 alone ("2 4"), window 3..5 has no data, and window 5..7 averages 6 and 7. The note
    // collapses consecutive numbers into "3 to 5".
    const TRunResult missing =
        RunKorvel(MbrDir.Path(), {"--missing=nodata", "--min-valid=1", "in_", "1", "7", ".asc", "3", "out_", ".asc"});
    EXPECT_EQ(missing.MbrIntStatus, 0);
    EXPECT_EQ(missing.MbrStrOut, read + "Saving results 2 3 4 5 6 \n");
    EXPECT_EQ(missing.MbrStrErr, "korvel: 4 missing input files taken as maps without data: 1, 3 to 5\n");
    EXPECT_EQ(ReadText(MbrDir / "out_2.asc"), kWritten + "2 4 \n") << "map 2 alone holds data";
    EXPECT_EQ(ReadText(MbrDir / "out_4.asc"), kWritten + "-9999 -9999 \n") << "no map of 3 .. 5 exists";
    EXPECT_EQ(ReadText(MbrDir / "out_6.asc"), kWritten + "6.5 13 \n");

    // A folder is no missing file; nor is a series of which no file exists.
    ASSERT_EQ(::mkdir((MbrDir / "in_4.asc").c_str(), 0755), 0);
    // in_4.asc exists, but as a directory. Maps 1 and 3 are taken as without data, yet the
    // directory fails to open and ends the run with status 1.
    const TRunResult folder = RunKorvel(MbrDir.Path(), {"--missing=nodata", "in_", "1", "7", ".asc", "3", "out_", ".asc"});
    EXPECT_EQ(folder.MbrIntStatus, 1);
    EXPECT_EQ(folder.MbrStrOut, "Loading map files 1 2 3 4 Unable to open file in_4.asc\n");
    // When no file of the series exists, --missing=nodata refuses the run rather than writing
    // outputs that hold only no-data. It says so on standard error before the open failure.
    const TRunResult none = RunKorvel(MbrDir.Path(), {"--missing=nodata", "no_", "1", "3", ".asc", "2", "out_", ".asc"});
    EXPECT_EQ(none.MbrIntStatus, 1);
    EXPECT_EQ(none.MbrStrOut, "Loading map files 1 Unable to open file no_1.asc\n");
    EXPECT_EQ(none.MbrStrErr, "korvel: --missing=nodata: no input file of the series exists\n"
                              "korvel: no_1.asc: No such file or directory\n");
}

}  // namespace
