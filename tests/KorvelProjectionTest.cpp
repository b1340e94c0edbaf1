// Projection files through the tool: every output gets the projection text
// of the first map of its window that has one (or, with --projection, the
// text of the file it names), beside plain and gzip outputs alike, committed
// with its output and never left by a failed run.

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

std::string Map(int n) {
    return "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n" + std::to_string(n) + " 1\n";
}

const std::string kUtm = "PROJCS[\"WGS 84 / UTM zone 32N\",GEOGCS[\"WGS 84\"]]";
const std::string kLaea = "PROJCS[\"ETRS89 / LAEA Europe\",GEOGCS[\"ETRS89\"]]";

TEST(KorvelProjection, EachOutputTakesTheFirstProjectionOfItsWindow) {
    TScratchDir dir;
    for (int n = 1; n <= 5; ++n) WriteText(dir / ("in_" + std::to_string(n) + ".asc"), Map(n));
    // Maps 1 and 4 have none; 2 and 3 have UTM; 5 has LAEA (written in
    // capitals, as some writers name it), and shares no window with a UTM map.
    for (int n : {2, 3}) WriteText(dir / ("in_" + std::to_string(n) + ".prj"), kUtm);
    WriteText(dir / "in_5.PRJ", kLaea);
    for (const char* suffix : {".asc", ".asc.gz"}) {
        SCOPED_TRACE(suffix);
        for (const std::string& name : ListDir(dir.Path(), "out_")) std::remove((dir / name).c_str());
        const TRunResult result = RunKorvel(dir.Path(), {"in_", "1", "5", ".asc", "2", "out_", suffix});
        EXPECT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut;
        EXPECT_EQ(result.MbrStrErr, "korvel: the maps carry different projections (in_2.prj and in_5.PRJ differ); each "
                                    "output gets that of the first map of its window that has one\n");
        const std::string grid = suffix;
        EXPECT_EQ(ListDir(dir.Path(), "out_"),
                  (std::vector<std::string>{"out_1" + grid, "out_1.prj", "out_2" + grid, "out_2.prj", "out_3" + grid,
                                            "out_3.prj", "out_4" + grid, "out_4.prj"}));
        EXPECT_EQ(ReadText(dir / "out_1.prj"), kUtm) << "window 1, 2: map 1 has none";
        EXPECT_EQ(ReadText(dir / "out_3.prj"), kUtm) << "window 3, 4: map 4 has none";
        EXPECT_EQ(ReadText(dir / "out_4.prj"), kLaea) << "window 4, 5: map 4 has none";
    }
}

TEST(KorvelProjection, NoProjectionNoFileAndAFailedRunLeavesNone) {
    TScratchDir dir;
    for (int n = 1; n <= 4; ++n) WriteText(dir / ("in_" + std::to_string(n) + ".asc"), Map(n));
    TRunResult result = RunKorvel(dir.Path(), {"in_", "1", "4", ".asc", "2", "out_", ".asc"});
    EXPECT_EQ(result.MbrIntStatus, 0);
    EXPECT_EQ(result.MbrStrErr, "");
    EXPECT_EQ(ListDir(dir.Path(), "out_"), (std::vector<std::string>{"out_1.asc", "out_2.asc", "out_3.asc"}));

    for (int n = 1; n <= 4; ++n) WriteText(dir / ("in_" + std::to_string(n) + ".prj"), kUtm);
    WriteText(dir / "in_4.asc", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 x\n");
    result = RunKorvel(dir.Path(), {"in_", "1", "4", ".asc", "2", "new_", ".asc"});
    EXPECT_EQ(result.MbrIntStatus, 1);
    EXPECT_TRUE(ListDir(dir.Path(), "new_").empty());
    EXPECT_TRUE(ListDir(dir.Path(), ".new_").empty()) << "no temporary projection file";
}

TEST(KorvelProjection, TheProjectionOptionGoesToEveryOutputWhoseWindowHasNone) {
    TScratchDir dir;
    for (int n = 1; n <= 5; ++n) WriteText(dir / ("in_" + std::to_string(n) + ".asc"), Map(n));
    WriteText(dir / "utm.prj", kUtm);
    WriteText(dir / "same.prj", kLaea);
    // A series without projection files, as weather services ship them: every
    // output, plain or gzip, gets the file's text.
    for (const char* suffix : {".asc", ".asc.gz"}) {
        SCOPED_TRACE(suffix);
        for (const std::string& name : ListDir(dir.Path(), "out_")) std::remove((dir / name).c_str());
        const TRunResult result = RunKorvel(dir.Path(), {"--projection=utm.prj", "in_", "1", "5", ".asc", "3", "out_", suffix});
        EXPECT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut;
        EXPECT_EQ(result.MbrStrOut, "Loading map files 1 2 3 4 5 \nCalculating moving averages\nSaving results 2 3 4 \n");
        EXPECT_EQ(result.MbrStrErr, "");
        const std::string grid = suffix;
        EXPECT_EQ(ListDir(dir.Path(), "out_"), (std::vector<std::string>{"out_2" + grid, "out_2.prj", "out_3" + grid,
                                                                          "out_3.prj", "out_4" + grid, "out_4.prj"}));
        for (const char* name : {"out_2.prj", "out_3.prj", "out_4.prj"}) EXPECT_EQ(ReadText(dir / name), kUtm) << name;
    }

    // Windows with a projection of their own keep it; the others take the
    // file's, and a line on standard error says that the two differ (none
    // when they agree).
    WriteText(dir / "in_5.prj", kLaea);
    struct Case {
        const char* option;
        const char* err;
    } cases[] = {
        {"--projection=utm.prj",
         "korvel: in_5.prj differs from --projection utm.prj; outputs whose window has a projection file keep that one\n"},
        {"--projection=same.prj", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const TRunResult result = RunKorvel(dir.Path(), {c.option, "in_", "1", "5", ".asc", "3", "mix_", ".asc"});
        EXPECT_EQ(result.MbrIntStatus, 0) << result.MbrStrOut;
        EXPECT_EQ(result.MbrStrErr, c.err);
        EXPECT_EQ(ReadText(dir / "mix_2.prj"), ReadText(dir / std::string(c.option).substr(13))) << "maps 1 to 3 have none";
        EXPECT_EQ(ReadText(dir / "mix_4.prj"), kLaea) << "map 5 has its own";
    }
}

TEST(KorvelProjection, AProjectionFileThatCannotBeReadStopsTheRunBeforeAnyInput) {
    TScratchDir dir;
    for (int n = 1; n <= 3; ++n) WriteText(dir / ("in_" + std::to_string(n) + ".asc"), Map(n));
    ASSERT_EQ(::mkdir((dir / "folder.prj").c_str(), 0755), 0);
    WriteText(dir / "huge.prj", std::string(2 << 20, 'x'));
    struct Case {
        const char* option;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {"--projection=none.prj", 1, "Unable to open file none.prj\n", "korvel: none.prj: No such file or directory\n"},
        {"--projection=folder.prj", 1, "Unable to open file folder.prj\n", "korvel: folder.prj: Is a directory\n"},
        {"--projection=huge.prj", 1, "Unable to read file huge.prj\n", "korvel: huge.prj: File too large\n"},
        {"--projection=", 2, "Invalid --projection \"\": must name a file\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const TRunResult result = RunKorvel(dir.Path(), {c.option, "in_", "1", "3", ".asc", "2", "out_", ".asc"});
        EXPECT_EQ(result.MbrIntStatus, c.status);
        EXPECT_EQ(result.MbrStrOut, c.out);
        EXPECT_EQ(result.MbrStrErr, c.err);
        EXPECT_TRUE(ListDir(dir.Path(), "out_").empty());
    }
}

// Maps of one window must name one projection, as they must lie on one
// grid: a window of two projections is refused before any output is written,
// naming both files. Texts that differ only in white space and line ends
// are one projection, and a map without one agrees with any.
TEST(KorvelProjection, MapsOfOneWindowMustAgree) {
    const std::string pretty = "PROJCS[\"WGS 84 / UTM zone 32N\",\r\n    GEOGCS[\"WGS 84\"]]\r\n";
    const std::string loading = "Loading map files 1 2 3 4 5 \nCalculating moving averages\n";
    struct TCase {
        const char* MbrPtrName;
        std::vector<std::string> MbrVecProjections;  // of maps 1 .. 5; empty: none
        int MbrIntWindow;
        std::string MbrStrOut, MbrStrErr;
    } cases[] = {
        {"one projection, written differently", {kUtm, pretty, kUtm + "\n", "", kUtm}, 3,
         loading + "Saving results 2 3 4 \n", ""},
        {"two in one window", {kUtm, kUtm, kUtm, kLaea, kLaea}, 2,
         loading + "Maps of one window have different projections: in_3.prj and in_4.prj differ\n", ""},
        {"two in one window, a map without one between them", {kUtm, "", kLaea, "", ""}, 3,
         loading + "Maps of one window have different projections: in_1.prj and in_3.prj differ\n", ""},
        {"two that share no window", {kUtm, "", "", kLaea, ""}, 3, loading + "Saving results 2 3 4 \n",
         "korvel: the maps carry different projections (in_1.prj and in_4.prj differ); each output gets that of the "
         "first map of its window that has one\n"},
        {"a blank inside a name is no white space to set aside",
         {"", "", kUtm, "", "PROJCS[\"WGS84 / UTM zone 32N\",GEOGCS[\"WGS 84\"]]"}, 3,
         loading + "Maps of one window have different projections: in_3.prj and in_5.prj differ\n", ""},
    };
    for (const TCase& c : cases)
        for (const char* jobs : {"-j1", "-j3"}) {
            SCOPED_TRACE(std::string(c.MbrPtrName) + " " + jobs);
            TScratchDir dir;
            for (int n = 1; n <= 5; ++n) {
                WriteText(dir / ("in_" + std::to_string(n) + ".asc"), Map(n));
                const std::string& projection = c.MbrVecProjections[static_cast<size_t>(n - 1)];
                if (!projection.empty()) WriteText(dir / ("in_" + std::to_string(n) + ".prj"), projection);
            }
            const TRunResult result =
                RunKorvel(dir.Path(), {jobs, "in_", "1", "5", ".asc", std::to_string(c.MbrIntWindow), "out_", ".asc"});
            const bool refused = c.MbrStrOut.find("different") != std::string::npos;
            EXPECT_EQ(result.MbrIntStatus, refused ? 1 : 0);
            EXPECT_EQ(result.MbrStrOut, c.MbrStrOut);
            EXPECT_EQ(result.MbrStrErr, c.MbrStrErr);
            EXPECT_EQ(ListDir(dir.Path(), "out_").empty(), refused);
            EXPECT_TRUE(ListDir(dir.Path(), ".out_").empty()) << "no temporary left";
        }
}

}  // namespace
