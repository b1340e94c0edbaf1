// The README's cookbook: each recipe's korvel command, taken from the README
// as it is written there, runs on a small generated series of the kind the
// recipe names, and writes what the recipe says it writes.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "files/TARCGISFileTools.h"
#include "files/TGzipReader.h"
#include "tests/TestSupport.h"

using testsupport::Cells;
using testsupport::Exists;
using testsupport::ListDir;
using testsupport::MakeMap;
using testsupport::ReadText;
using testsupport::RunKorvel;
using testsupport::TRunResult;
using testsupport::TScratchDir;
using testsupport::WriteText;

namespace {

// The README is read once, when the test binary starts, from the source folder the build names;
// each test takes its commands from this text, so a change to a recipe's command changes what runs
// here.
const std::string kReadme = ReadText(std::string(KORVEL_SOURCE_DIR) + "/README.md");

// The text of the README's section `### title` of its cookbook.
std::string Recipe(const std::string& title) {
    // The cookbook runs from its "## Cookbook" heading to the next "## " heading; without that
    // heading every recipe is empty, and each test's count of commands fails with the recipe
    // shown.
    const size_t cookbook = kReadme.find("\n## Cookbook\n");
    if (cookbook == std::string::npos) return std::string();
    // Where no section follows the cookbook, end is npos, and substr takes the rest of the README.
    const size_t end = kReadme.find("\n## ", cookbook + 1);
    const std::string section = kReadme.substr(cookbook, end - cookbook);
    const size_t start = section.find("\n### " + title + "\n");
    if (start == std::string::npos) return std::string();
    // A recipe ends before the next "### " heading or, for the cookbook's last recipe, at the
    // section's end, since substr clamps an npos-based length.
    return section.substr(start, section.find("\n### ", start + 1) - start);
}

// The arguments of each korvel command in a recipe's sh blocks (the words
// after "korvel"; the recipes quote nothing).
std::vector<std::vector<std::string>> Commands(const std::string& recipe) {
    std::vector<std::vector<std::string>> commands;
    std::istringstream lines(recipe);
    bool sh = false;
    for (std::string line; std::getline(lines, line);) {
        // Any fence line flips the state: an opening fence enters a block only when it reads
        // exactly "```sh", and any fence inside a block closes it, so commands in blocks of other
        // languages are skipped.
        if (line.compare(0, 3, "```") == 0) {
            sh = !sh && line == "```sh";
            continue;
        }
        // Words are split on whitespace alone, so a quoted argument in a recipe would keep its
        // quotes here.
        if (!sh || line.compare(0, 7, "korvel ") != 0) continue;
        std::istringstream words(line.substr(7));
        std::vector<std::string> args;
        for (std::string word; words >> word;) args.push_back(word);
        commands.push_back(args);
    }
    return commands;
}

// A map of one row: `value` and twice it.
void WriteMap(const std::string& name, double value) {
    // The map's one row holds value and 2 * value, so FirstCell of an output is the window's
    // statistic of the maps' values; e.g. a mean over maps holding 0, 1 and 2 gives 1.
    const std::unique_ptr<TMap> map = MakeMap({{value, 2 * value}}, 1000, 4321000, 3210000);
    TARCGISFileTools::WriteARCGISFile(map.get(), name);
}

double FirstCell(const std::string& name) {
    const std::unique_ptr<TMap> map(TARCGISFileTools::LoadARCGISFile(name));
    return Cells(*map)[0][0];
}

// This projection text is written once as laea.prj; the first recipe's outputs are expected to
// carry a byte-for-byte copy of it beside each grid.
const std::string kLaea =
    "PROJCS[\"ETRS89-extended / LAEA Europe\",GEOGCS[\"ETRS89\",DATUM[\"European_Terrestrial_Reference_System_1989\"]],"
    "PROJECTION[\"Lambert_Azimuthal_Equal_Area\"],AUTHORITY[\"EPSG\",\"3035\"]]\n";

TEST(KorvelCookbook, MonthlyGzipGridsWithoutProjectionFiles) {
    const std::string recipe =
        Recipe("Monthly grids named by year and month, gzip-compressed, without projection files");
    const auto commands = Commands(recipe);
    ASSERT_EQ(commands.size(), 1u) << recipe;
    // 2000-01 to 2009-12, map m (from 0) holding m, gzip-compressed.
    TScratchDir dir;
    for (int m = 0; m < 120; ++m) {
        char name[64];
        // Map m is month 1 + m % 12 of year 2000 + m / 12; e.g. m = 13 is tas_200102.
        std::snprintf(name, sizeof name, "tas_%04d%02d.asc.gz", 2000 + m / 12, 1 + m % 12);
        WriteMap(dir / name, m);
    }
    WriteText(dir / "laea.prj", kLaea);
    // No input has a projection file of its own, so any .prj beside an output can only come from
    // laea.prj.
    ASSERT_TRUE(ListDir(dir.Path(), "tas_200001.prj").empty());

    const TRunResult run = RunKorvel(dir.Path(), commands[0]);
    EXPECT_EQ(run.MbrIntStatus, 0) << run.MbrStrOut;
    EXPECT_EQ(run.MbrStrErr, "");
    // 38 is the length of the quoted prefix: 18 characters of words and spaces, then three 6-digit
    // months with two spaces.
    EXPECT_EQ(run.MbrStrOut.compare(0, 38, "Loading map files 200001 200002 200003"), 0) << run.MbrStrOut;
    EXPECT_NE(run.MbrStrOut.find(" 200012 200101 "), std::string::npos) << "month by month across the year end";
    // With a window of 3, the first output is named by the window's middle month, February 2000,
    // and saving starts right after the last map is loaded.
    EXPECT_NE(run.MbrStrOut.find("200912 \nCalculating moving averages\nSaving results 200002 200003 "),
              std::string::npos);
    // The last output is November 2009, the middle of October to December; 16 is the length of the
    // quoted ending, trailing space and newline included.
    EXPECT_EQ(run.MbrStrOut.substr(run.MbrStrOut.size() - 16), " 200910 200911 \n");

    const std::vector<std::string> outputs = ListDir(dir.Path(), "tas3_");
    // 120 months less the first and the last give 118 windows of 3.
    EXPECT_EQ(outputs.size(), 2u * 118u) << "118 grids and their projection files";
    for (const char* month : {"200002", "200506", "200911"}) {
        SCOPED_TRACE(month);
        const std::string grid = dir / ("tas3_" + std::string(month) + ".asc.gz");
        const std::string bytes = ReadText(grid);
        EXPECT_TRUE(TGzipReader::IsGzip(bytes.data(), bytes.size())) << "written compressed";
        EXPECT_EQ(ReadText(dir / ("tas3_" + std::string(month) + ".prj")), kLaea);
    }
    EXPECT_EQ(FirstCell(dir / "tas3_200002.asc.gz"), 1.0) << "January to March 2000: (0 + 1 + 2) / 3";
    EXPECT_EQ(FirstCell(dir / "tas3_200911.asc.gz"), 118.0);
}

TEST(KorvelCookbook, DailyGridsAcrossALeapYearWithMissingDays) {
    const std::string recipe = Recipe("Daily grids across a leap year, with missing days");
    const auto commands = Commands(recipe);
    ASSERT_EQ(commands.size(), 1u) << recipe;
    // 2023-12-01 to 2024-03-31, day d (from 0) holding d; three days missing.
    TScratchDir dir;
    const struct {
        int year, month, days;
    } months[] = {{2023, 12, 31}, {2024, 1, 31}, {2024, 2, 29}, {2024, 3, 31}};
    // d counts every day, the missing ones too, so a map's value is its place from 1 December:
    // 20240101 would hold 31, 20240229 90 and 20240301 91.
    int d = 0;
    for (const auto& month : months)
        for (int day = 1; day <= month.days; ++day, ++d) {
            char date[40];
            std::snprintf(date, sizeof date, "%04d%02d%02d", month.year, month.month, day);
            const std::string text = date;
            if (text != "20240101" && text != "20240229" && text != "20240301") WriteMap(dir / ("pr_" + text + ".asc"), d);
        }
    // 31 + 31 + 29 + 31 = 122 days, 2024 being a leap year.
    ASSERT_EQ(d, 122);

    const TRunResult run = RunKorvel(dir.Path(), commands[0]);
    EXPECT_EQ(run.MbrIntStatus, 0) << run.MbrStrOut;
    const std::string note =
        "korvel: 3 missing input files taken as maps without data: 20240101, 20240229 to 20240301";
    EXPECT_EQ(run.MbrStrErr, note + "\n");
    EXPECT_NE(recipe.find("\n" + note + "\n"), std::string::npos) << "the README shows the note as it is";
    EXPECT_NE(run.MbrStrOut.find(" 20240228 20240229 20240301 20240302 "), std::string::npos) << run.MbrStrOut;
    const std::vector<std::string> outputs = ListDir(dir.Path(), "pr7_");
    // 122 days less 3 at each end give 116 windows of 7, centred from 4 December to 28 March,
    // whether or not the middle day's map exists.
    ASSERT_EQ(outputs.size(), 116u);
    EXPECT_EQ(outputs.front(), "pr7_20231204.asc");
    EXPECT_EQ(outputs.back(), "pr7_20240328.asc");
    // 29 December to 4 January without the 1st: days 28, 29, 30, 32, 33, 34.
    EXPECT_EQ(FirstCell(dir / "pr7_20240101.asc"), 31.0);
    // 27 February to 4 March without the 29th and the 1st: five days.
    EXPECT_DOUBLE_EQ(FirstCell(dir / "pr7_20240301.asc"), (88 + 89 + 92 + 93 + 94) / 5.0);
}

TEST(KorvelCookbook, AClusterRunInShards) {
    const std::string recipe = Recipe("A cluster run");
    const auto commands = Commands(recipe);
    ASSERT_EQ(commands.size(), 4u) << recipe;
    TScratchDir dir;
    // Map n holds n % 17, so neighbouring windows differ and a shard that read the wrong maps
    // would show it.
    for (int n = 1; n <= 365; ++n) WriteMap(dir / ("t_" + std::to_string(n) + ".asc"), n % 17);
    // Each shard, as a node would run it.
    const struct {
        int first, last;        // the outputs it writes
        int firstMap, lastMap;  // the maps it reads
    } shards[] = {{4, 92, 1, 95}, {93, 182, 90, 185}, {183, 272, 180, 275}, {273, 362, 270, 365}};
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k + 1);
        const TRunResult run = RunKorvel(dir.Path(), commands[k]);
        EXPECT_EQ(run.MbrIntStatus, 0) << run.MbrStrOut;
        EXPECT_EQ(run.MbrStrErr, "");
        std::string loading = "Loading map files ", saving = "Saving results ";
        for (int n = shards[k].firstMap; n <= shards[k].lastMap; ++n) loading += std::to_string(n) + " ";
        for (int n = shards[k].first; n <= shards[k].last; ++n) saving += std::to_string(n) + " ";
        // Standard output is checked whole: every map loaded in order, then every output saved,
        // each name followed by a space.
        EXPECT_EQ(run.MbrStrOut, loading + "\nCalculating moving averages\n" + saving + "\n");
    }
    // Together: the files of one run, each once.
    const TRunResult whole = RunKorvel(dir.Path(), {"t_", "1", "365", ".asc", "7", "one_", ".asc"});
    ASSERT_EQ(whole.MbrIntStatus, 0);
    const std::vector<std::string> outputs = ListDir(dir.Path(), "t7_");
    // 365 maps less 3 at each end give 359 outputs of the cookbook's whole run.
    ASSERT_EQ(outputs.size(), 359u);
    for (const std::string& name : outputs)
        EXPECT_EQ(ReadText(dir / name), ReadText(dir / ("one_" + name.substr(3)))) << name;
    EXPECT_NE(recipe.find("korvel t_ 1 365 .asc 7 t7_ .asc"), std::string::npos) << "the README names that run";
}

TEST(KorvelCookbook, SixteenDayCompositesThatRestartEachYear) {
    const std::string recipe = Recipe("16-day composites that restart each year");
    const auto commands = Commands(recipe);
    ASSERT_EQ(commands.size(), 1u) << recipe;
    // Days 1, 17, ... 353 of 2019 and 2020, composite c (from 0) holding c;
    // the days in between hold no grid, so reading one fails the run.
    TScratchDir dir;
    int c = 0;
    for (int year : {2019, 2020})
        for (int day = 1; day <= 365; ++day) {
            char name[40];
            std::snprintf(name, sizeof name, "ndvi_%04d%03d.asc", year, day);
            // Composites fall on days 1, 17, ..., 353, 23 a year; the days between that are
            // multiples of 5 hold text that is no grid, and the others have no file, so the run
            // passes only if it reads composite days alone.
            if ((day - 1) % 16 == 0) WriteMap(dir / name, c++);
            else if (day % 5 == 0) WriteText(dir / name, "not a grid\n");
        }
    ASSERT_EQ(c, 46);
    const TRunResult run = RunKorvel(dir.Path(), commands[0]);
    EXPECT_EQ(run.MbrIntStatus, 0) << run.MbrStrOut;
    EXPECT_EQ(run.MbrStrErr, "");
    // rfind at position 0 tests that the output starts with the quoted text.
    EXPECT_EQ(run.MbrStrOut.rfind("Loading map files 2019001 2019017 2019033 ", 0), 0u) << run.MbrStrOut;
    // 2019353 is followed by 2020001: the numbering restarts with the year rather than counting on
    // to 2019369.
    EXPECT_NE(run.MbrStrOut.find(" 2019337 2019353 2020001 2020017 "), std::string::npos) << run.MbrStrOut;
    const std::vector<std::string> outputs = ListDir(dir.Path(), "ndvi3_");
    // 46 composites less the first and the last give 44 windows of 3.
    ASSERT_EQ(outputs.size(), 44u);
    EXPECT_EQ(outputs.front(), "ndvi3_2019017.asc");
    EXPECT_EQ(outputs.back(), "ndvi3_2020337.asc");
    EXPECT_EQ(FirstCell(dir / "ndvi3_2019017.asc"), 1.0) << "composites 0, 1 and 2";
    EXPECT_EQ(FirstCell(dir / "ndvi3_2020001.asc"), 23.0) << "2019353, 2020001 and 2020017: composites 22 to 24";
}

TEST(KorvelCookbook, AClimatologySmoothedAcrossTheYearEnd) {
    const std::string recipe = Recipe("A climatology smoothed across the year end");
    const auto commands = Commands(recipe);
    ASSERT_EQ(commands.size(), 1u) << recipe;
    TScratchDir dir;
    for (int day = 1; day <= 365; ++day) {
        char name[40];
        std::snprintf(name, sizeof name, "clim_%03d.asc", day);
        WriteMap(dir / name, day);
    }
    const TRunResult run = RunKorvel(dir.Path(), commands[0]);
    EXPECT_EQ(run.MbrIntStatus, 0) << run.MbrStrOut;
    EXPECT_EQ(run.MbrStrErr, "");
    const std::vector<std::string> outputs = ListDir(dir.Path(), "clim31_");
    ASSERT_EQ(outputs.size(), 365u);
    EXPECT_EQ(outputs.front(), "clim31_001.asc");
    EXPECT_EQ(outputs.back(), "clim31_365.asc");
    // The sum of days first .. last.
    const auto days = [](int first, int last) { return (first + last) * (last - first + 1) / 2.0; };
    // Day 1's window of 31 wraps back over the year end: 15 days from 351 to 365, then days 1 to
    // 16.
    EXPECT_NEAR(FirstCell(dir / "clim31_001.asc"), (days(351, 365) + days(1, 16)) / 31, 1e-3);
    // Days 185 to 215 average to 200, with no wrap.
    EXPECT_EQ(FirstCell(dir / "clim31_200.asc"), 200.0) << "a window inside the year";
    // Day 365's window is days 350 to 365, then 1 to 15, with 15 days on either side of it.
    EXPECT_NEAR(FirstCell(dir / "clim31_365.asc"), (days(350, 365) + days(1, 15)) / 31, 1e-3);
}

}  // namespace
