/*
 * Tests strict reading and writing of the grid text format, and TAtomicFile's replace-on-commit
 * writing. Reads run through ParseARCGISText on memory, LoadARCGISFile on a stream, a named file
 * or a FIFO, and LoadFileList. ReadEveryWay requires the memory, stream and file paths to give one
 * outcome, so chunked or windowed file reading must match reading the text whole. Maps are
 * compared by the text Written gives, and thrown C strings or std::string become strings through
 * MessageOf or Outcome, so whole messages are checked. Hostile, random and racing inputs check
 * that these cases end in a map or one message.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <memory>
#include <sstream>
#include <thread>

#include "files/TARCGISFileTools.h"
#include "ops/TMapTools.h"
#include "tests/TestSupport.h"

using testsupport::MessageOf;
using testsupport::ReadText;
using testsupport::TScratchDir;
using testsupport::WriteText;

namespace {

// The end-of-file message, which also names LoadARCGISFile for text parsed from memory.
const char* const kEndOfFile = "Unexpected end of file found in TARCGISFileTools::LoadARCGISFile";

// A 3 x 2 grid with its lower-left corner at (10, 20) and cellsize 5, to which tests append a
// two-row body.
const std::string kHeader32 =
    "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 20\ncellsize 5\nNODATA_value -9999\n";

// Without a mode this reads strictly, and the pointer owns the map.
std::unique_ptr<TMap> Parse(const std::string& text) {
    return std::unique_ptr<TMap>(TARCGISFileTools::ParseARCGISText(text.data(), text.data() + text.size()));
}

std::string ParseError(const std::string& text) {
    return MessageOf([&] { Parse(text); });
}

// The written text serves as the comparison form for whole maps.
std::string Written(TMap* map) {
    std::ostringstream out;
    TARCGISFileTools::WriteARCGISFile(map, out);
    return out.str();
}

}  // namespace

TEST(TARCGISFileToolsRead, HeaderErrorsNameTheTagThatWasExpected) {
    const std::string rest = "yllcorner 0\ncellsize 1\nNODATA_value -9999\n1\n";
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"empty file", "", "File format error: expected to find ncols tag"},
        {"tag in capitals", "NCOLS 1\nnrows 1\nxllcorner 0\n" + rest, "File format error: expected to find ncols tag"},
        {"nrows missing", "ncols 1\nxllcorner 0\n" + rest, "File format error: expectd to find nrows tag"},
        {"ncols with a fraction", "ncols 1.0\nnrows 1\nxllcorner 0\n" + rest, "File format error: expectd to find nrows tag"},
        {"ncols not a number", "ncols abc\nnrows 1\nxllcorner 0\n" + rest, "File format error: expectd to find nrows tag"},
        {"xllcenter", "ncols 1\nnrows 1\nxllcenter 0\n" + rest, "File format error: expected to find xllcorner tag"},
        {"yllcenter", "ncols 1\nnrows 1\nxllcorner 0\nyllcenter 0\ncellsize 1\nNODATA_value -9999\n1\n",
         "File format error: expected to find yllcorner tag"},
        {"xllcorner with trailing text", "ncols 1\nnrows 1\nxllcorner 10abc\n" + rest,
         "File format error: expected to find yllcorner tag"},
        {"cellsize missing", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\nNODATA_value -9999\n1\n",
         "File format error: expected to find cellsize tag"},
        {"cellsize not a number", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize x\nNODATA_value -9999\n1\n",
         "File format error: expected to find NODATA_value tag"},
        {"NODATA line missing", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1\n",
         "File format error: expected to find NODATA_value tag"},
        {"NODATA in mixed case", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNoData_Value -9999\n1\n",
         "File format error: expected to find NODATA_value tag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Strict reading wants the tags in a fixed order and spelling, and it names the tag it
        // expected next. A value it cannot read is reported as the next tag missing: "ncols 1.0"
        // as nrows, "xllcorner 10abc" as yllcorner and "cellsize x" as NODATA_value.
        EXPECT_EQ(ParseError(c.text), c.message);
    }
}

TEST(TARCGISFileToolsRead, PlacesTheGridAndKeepsEveryValue) {
    auto map = Parse(kHeader32 + "1 2 3\n4 -9999 6.5e1\n");
    ASSERT_EQ(map->GetXDim(), 3);
    ASSERT_EQ(map->GetYDim(), 2);
    EXPECT_EQ(map->GetResolution(), 5.0);
    EXPECT_EQ(map->GetNoDataValue(), -9999.0);
    const double xs[] = {10, 15, 20, 25};
    // xllcorner 10 and cellsize 5 give the three columns the edges 10, 15, 20 and 25.
    for (long k = 0; k < 4; ++k) EXPECT_EQ(map->GetXAxisInterval()->GetPoint(k)->GetX(), xs[k]);
    const double ys[] = {30, 25, 20};
    // The y edges run from the top. yllcorner 20 plus two rows of 5 gives 30, then 25 and 20.
    for (long k = 0; k < 3; ++k) EXPECT_EQ(map->GetYAxisInterval()->GetPoint(k)->GetY(), ys[k]);
    // The first centres lie half a cell in: 12.5 from the left edge and 27.5 below the top, since
    // row 0 is the top row.
    EXPECT_EQ(map->GetXAxis()->GetPoint(0)->GetX(), 12.5);
    EXPECT_EQ(map->GetYAxis()->GetPoint(0)->GetY(), 27.5);
    const double values[2][3] = {{1, 2, 3}, {4, -9999, 65}};
    // GetPointVal takes column, then row, with row 0 being the first body line. The -9999 cell
    // keeps its value, and 6.5e1 reads as 65.
    for (long r = 0; r < 2; ++r)
        for (long k = 0; k < 3; ++k) EXPECT_EQ(map->GetPointVal(k, r), values[r][k]);
}

TEST(TARCGISFileToolsRead, AcceptsAnyWhiteSpaceLayoutAndIgnoresTrailingText) {
    const std::string bodies[] = {
        "1 2 3 4 5 6\n",                    // all rows on one line
        "1\n2\n3\n4\n5\n6\n",               // one value a line
        "1\t2\t3\r\n4\t5\t6\r\n",           // tabs and CRLF line ends
        "1 2 3\n4 5 6",                     // last value ends the file
        "1 2 3\n4 5 6\n7 8 9 trailing words\n",  // extra values ignored
        "+1 2.0 3e0\n.4e1 5. 0.6E+1\n",     // signs, fractions, exponents
    };
    // Values are taken in file order across any white space, and only the first ncols x nrows are
    // read. The 7 8 9 and the words after them are therefore never parsed.
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        auto map = Parse(kHeader32 + body);
        for (long r = 0; r < 2; ++r)
            for (long k = 0; k < 3; ++k) EXPECT_EQ(map->GetPointVal(k, r), 1 + k + 3 * r);
    }
    // Strict reading takes the all-lower-case nodata_value, although mixed case is refused. A cell
    // equal to the no-data value simply reads as that value.
    auto lower = Parse("ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -1\n-1");
    EXPECT_EQ(lower->GetNoDataValue(), -1.0);
    EXPECT_EQ(lower->GetPointVal(0, 0), -1.0);
}

TEST(TARCGISFileToolsRead, RefusesEveryTokenThatIsNotOneWholeNumber) {
    const char* tokens[] = {"abc", "12abc", "1.5.3", "1,5", "nan", "inf", "-inf", "infinity", "-", "+", ".",
                            "+-1", "0x10", "1e", "1e+", "1e999", "--1"};
    for (const char* token : tokens) {
        SCOPED_TRACE(token);
        // None of these is one whole decimal number as a grid holds them. Strict reading has no
        // decimal comma, NaN, infinity, hexadecimal or bare sign, and 1e999 overflows a double.
        EXPECT_EQ(ParseError(kHeader32 + "1 2 3\n4 " + token + " 6\n"),
                  std::string("File format error: invalid value '") + token + "' at row 2, column 2");
    }
    // A word of 101 characters is quoted as its first 40, 'x' and 39 'y', followed by "...".
    EXPECT_EQ(ParseError(kHeader32 + "x" + std::string(100, 'y') + " 2 3\n4 5 6\n"),
              "File format error: invalid value 'x" + std::string(39, 'y') + "...' at row 1, column 1");
}

TEST(TARCGISFileToolsRead, RefusesBadNoDataValuesDimensionsAndCellSizes) {
    const std::string grid = "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\n";
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {grid + "cellsize 1\nNODATA_value none\n1\n", "File format error: invalid NODATA_value 'none'"},
        {grid + "cellsize 1\nNODATA_value -9999x\n1\n", "File format error: invalid NODATA_value '-9999x'"},
        {"ncols 0\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1\n",
         "File format error: ncols must be at least 1"},
        {"ncols 1\nnrows -2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1\n",
         "File format error: nrows must be at least 1"},
        {grid + "cellsize 0\nNODATA_value -9999\n1\n", "File format error: cellsize must be greater than 0"},
        {grid + "cellsize -5\nNODATA_value -9999\n1\n", "File format error: cellsize must be greater than 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // These checks run after the tags are found. Counts below 1 and a cellsize of 0 or less
        // are refused, and so is a NODATA_value with anything after the number.
        EXPECT_EQ(ParseError(c.text), c.message);
    }
}

TEST(TARCGISFileToolsRead, ReportsAMissingValueAsEndOfFile) {
    EXPECT_EQ(ParseError(kHeader32 + "1 2 3\n4 5\n"), kEndOfFile);
    EXPECT_EQ(ParseError(kHeader32), kEndOfFile);
    EXPECT_EQ(ParseError("ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value"), kEndOfFile);
    // A header that claims far more cells than the file holds fails before
    // anything is allocated for them.
    EXPECT_EQ(ParseError("ncols 2000000000\nnrows 2000000000\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
                         "NODATA_value -9999\n1 2 3\n"),
              kEndOfFile);
    // Both counts are the largest long, so their product cannot be held in a long. The outcome
    // after the one value is still end of file.
    EXPECT_EQ(ParseError("ncols 9223372036854775807\nnrows 9223372036854775807\nxllcorner 0\nyllcorner 0\n"
                         "cellsize 1\nNODATA_value -9999\n1\n"),
              kEndOfFile);
}

TEST(TARCGISFileToolsRead, NamedFileAndStreamReadersAgree) {
    TScratchDir dir;
    WriteText(dir / "a.asc", kHeader32 + "1 2 3\n4 5 6\n");
    std::unique_ptr<TMap> fromFile(TARCGISFileTools::LoadARCGISFile(dir / "a.asc"));
    std::istringstream stream(kHeader32 + "1 2 3\n4 5 6\n");
    std::unique_ptr<TMap> fromStream(TARCGISFileTools::LoadARCGISFile(stream));
    // The named-file reader and the stream reader must give the same map.
    EXPECT_EQ(Written(fromFile.get()), Written(fromStream.get()));

    EXPECT_EQ(MessageOf([&] { TARCGISFileTools::LoadARCGISFile(dir / "missing.asc"); }),
              "Unable to open file " + (dir / "missing.asc"));
    // A directory fails like a missing file, with "Unable to open file".
    EXPECT_EQ(MessageOf([&] { TARCGISFileTools::LoadARCGISFile(dir.Path()); }), "Unable to open file " + dir.Path());
    WriteText(dir / "empty.asc", "");
    // An empty file opens and then fails at the header check.
    EXPECT_EQ(MessageOf([&] { TARCGISFileTools::LoadARCGISFile(dir / "empty.asc"); }),
              "File format error: expected to find ncols tag");
    // The open failure is thrown as std::string. The catch clause checks the type, and FAIL marks
    // a call that returned instead of throwing.
    try {
        TARCGISFileTools::LoadARCGISFile(dir / "missing.asc");
        FAIL() << "no exception";
    } catch (const std::string&) {
    }

    WriteText(dir / "b.asc", kHeader32 + "1 2 3\n4 5 6\n");
    std::vector<TMap*> maps = TARCGISFileTools::LoadFileList({dir / "a.asc", dir / "b.asc"});
    ASSERT_EQ(maps.size(), 2u);
    for (TMap* map : maps) delete map;
    // A list stops at the first file it cannot read and gives that file's message.
    EXPECT_EQ(MessageOf([&] { TARCGISFileTools::LoadFileList({dir / "a.asc", dir / "missing.asc"}); }),
              "Unable to open file " + (dir / "missing.asc"));
}

TEST(TARCGISFileToolsWrite, WritesTheHeaderAndRowsInTheGridFormat) {
    auto map = Parse(kHeader32 + "1.50 -9999 1234567\n0.000012345 -0 25.0\n");
    // Values are written with six significant digits and trailing zeros dropped: 1.50 as 1.5,
    // 1234567 as 1.23457e+06 and 0.000012345 as 1.2345e-05. -0 keeps its sign, and every value,
    // the last of a row included, is followed by a space. The corners sit right-aligned in eight
    // columns after one space.
    EXPECT_EQ(Written(map.get()),
              "ncols 3\nnrows 2\nxllcorner       10\nyllcorner       20\ncellsize 5\nNODATA_value -9999\n"
              "1.5 -9999 1.23457e+06 \n1.2345e-05 -0 25 \n");
}

TEST(TARCGISFileToolsWrite, KeepsTheDeclaredGeometryExactly) {
    struct Case {
        const char* xll;
        const char* yll;
        const char* cellsize;
        long nrows;
        const char* xllWritten;
        const char* yllWritten;
    } cases[] = {
        {"0", "500000", "1", 1, "xllcorner        0", "yllcorner   500000"},
        {"481234.7", "5620400.25", "25", 2, "xllcorner 481234.7", "yllcorner 5620400.25"},
        {"-180", "-90", "0.008333333333", 3, "xllcorner     -180", "yllcorner      -90"},
        {"0", "0", "0.1", 3000, "xllcorner        0", "yllcorner        0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xll);
        std::string text = std::string("ncols 2\nnrows ") + std::to_string(c.nrows) + "\nxllcorner " + c.xll +
                           "\nyllcorner " + c.yll + "\ncellsize " + c.cellsize + "\nNODATA_value -9999\n";
        for (long r = 0; r < c.nrows; ++r) text += "1 2\n";
        auto map = Parse(text);
        // Maps built on the input's grid (averages, rounded copies) keep it too.
        std::unique_ptr<TMap> rounded(TMapTools::RoundContents(map.get()));
        // The pair holds the same map twice, so Average works on two identical inputs.
        std::vector<TMap*> pair = {map.get(), map.get()};
        std::unique_ptr<TMap> average(TMapTools::Average(pair));
        for (TMap* written : {map.get(), rounded.get(), average.get()}) {
            const std::string out = Written(written);
            // The corners must come out as the words the file declared, for the map and for the
            // rounded and averaged maps built on its grid. 481234.7 fills the eight columns
            // exactly, while 5620400.25 overflows them and keeps the single space.
            EXPECT_NE(out.find(std::string("\n") + c.xllWritten + "\n"), std::string::npos) << out.substr(0, 120);
            EXPECT_NE(out.find(std::string("\n") + c.yllWritten + "\n"), std::string::npos) << out.substr(0, 120);
            EXPECT_NE(out.find(std::string("\ncellsize ") + c.cellsize + "\n"), std::string::npos);
        }
    }
}

TEST(TARCGISFileToolsWrite, WritesAMapWhoseRowsAscendWithItsLowerLeftCorner) {
    // One centre at y = 50: the derived boundaries run 45, 55 upwards.
    TAxis xaxis(10.0), yaxis(10.0);
    // The x axis uses X 5 of this point with width 10, so its cell runs from 0 to 10 and xllcorner
    // is written as 0.
    xaxis.AddPoint(new TPoint(5, 50));
    yaxis.AddPoint(new TPoint(5, 50));
    TMap map(&xaxis, &yaxis);
    const std::string out = Written(&map);
    EXPECT_NE(out.find("\nxllcorner        0\nyllcorner       45\n"), std::string::npos) << out;
}

TEST(TARCGISFileToolsWrite, RoundTripsValuesOfSixDigits) {
    const std::string text = kHeader32 + "1.5 -9999 123456 \n-0.001 1e-05 999999 \n";
    auto map = Parse(text);
    const std::string once = Written(map.get());
    auto again = Parse(once);
    // 123456 and 999999 fit six significant digits, so writing loses nothing, a second write
    // equals the first, and the cells compare equal.
    EXPECT_EQ(Written(again.get()), once);
    for (long r = 0; r < 2; ++r)
        for (long k = 0; k < 3; ++k) EXPECT_EQ(again->GetPointVal(k, r), map->GetPointVal(k, r));
}

TEST(TARCGISFileToolsWrite, NamedFilesAndLists) {
    TScratchDir dir;
    auto map = Parse(kHeader32 + "1 2 3\n4 5 6\n");
    TARCGISFileTools::WriteARCGISFile(map.get(), dir / "out.asc");
    EXPECT_EQ(ReadText(dir / "out.asc"), Written(map.get()));

    // Three names for two maps: the sizes are checked before anything is written, so the file
    // named 1 is never created.
    EXPECT_EQ(MessageOf([&] { TARCGISFileTools::WriteFileList({map.get(), map.get()}, {dir / "1", dir / "2", dir / "3"}); }),
              "Size of map list and filename list do not match in TARCGISFileTools::WriteFileList");
    EXPECT_FALSE(testsupport::Exists(dir / "1"));
    TARCGISFileTools::WriteFileList({map.get(), map.get()}, {dir / "1", dir / "2"});
    EXPECT_EQ(ReadText(dir / "2"), Written(map.get()));

    const std::string nowhere = dir / "no-such-folder/out.asc";
    EXPECT_EQ(MessageOf([&] { TARCGISFileTools::WriteARCGISFile(map.get(), nowhere); }), "Unable to open file " + nowhere);

    // A map built from a cellsize and dimensions alone has no axes. The writer refuses it and
    // leaves no file behind.
    TMap bare(1.0, 2, 2);
    EXPECT_EQ(MessageOf([&] { TARCGISFileTools::WriteARCGISFile(&bare, dir / "bare.asc"); }),
              "Map has no axes in TARCGISFileTools::WriteARCGISFile");
    EXPECT_FALSE(testsupport::Exists(dir / "bare.asc"));
}

TEST(TAtomicFile, ReplacesTheTargetOnlyOnCommit) {
    TScratchDir dir;
    const std::string target = dir / "out.asc";
    WriteText(target, "old text");
    ::chmod(target.c_str(), 0640);
    {
        TAtomicFile file(target);
        file.Write("new", 3);
        // Before Commit the target still holds its old text.
        EXPECT_EQ(ReadText(target), "old text");
    }  // dropped without Commit: the old file stays, the temporary goes
    EXPECT_EQ(ReadText(target), "old text");
    // After the object is dropped without Commit, no temporary is left in the folder.
    EXPECT_EQ(testsupport::ListDir(dir.Path()), std::vector<std::string>{"out.asc"});

    TAtomicFile file(target);
    file.Write("new text", 8);
    file.Commit();
    EXPECT_EQ(ReadText(target), "new text");
    EXPECT_EQ(testsupport::ListDir(dir.Path()), std::vector<std::string>{"out.asc"});
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The new file keeps the old one's mode 0640.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(TAtomicFile, ReplacesTheFileBehindASymbolicLink) {
    TScratchDir dir;
    WriteText(dir / "real.asc", "old");
    ASSERT_EQ(::symlink((dir / "real.asc").c_str(), (dir / "link.asc").c_str()), 0);
    TAtomicFile file(dir / "link.asc");
    file.Write("new", 3);
    file.Commit();
    struct stat info;
    ASSERT_EQ(::lstat((dir / "link.asc").c_str(), &info), 0);
    // The link stays a link, and the file it points to gets the new text.
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadText(dir / "real.asc"), "new");
}

TEST(TAtomicFile, WritesSpecialFilesInPlaceAndReportsFailedWrites) {
    TScratchDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing blocks until a reader opens it, so the reader runs on its own
    // thread before the writer opens.
    std::thread reader([&] { received = ReadText(fifo); });
    {
        TAtomicFile file(fifo);
        file.Write("through the pipe", 16);
        file.Commit();
    }
    // The pipe's reader sees the bytes, so the FIFO was written in place rather than swapped for a
    // new file.
    reader.join();
    EXPECT_EQ(received, "through the pipe");

    TAtomicFile full("/dev/full");
    full.Write("x", 1);
    // On /dev/full the open and the Write call succeed, and the failure shows at Commit as a
    // message naming the file.
    EXPECT_EQ(MessageOf([&] { full.Commit(); }), "Unable to write file /dev/full");
}

TEST(TARCGISFileToolsRead, ReadsEveryNumberExactlyAsStrtodDoes) {
    // Short decimals as grids hold them, and long, tiny and huge ones that
    // take the exact path: every cell must be bit for bit strtod's value.
    std::mt19937_64 random(42);
    std::vector<std::string> tokens;
    char text[64];
    const char* formats[] = {"%.0f", "%.1f", "%.3f", "%.6g", "%.9g", "%.15g", "%.17g", "%.6e", "%.12e", "%a"};
    for (int i = 0; i < 300000; ++i) {
        // Magnitudes run from 1e-30 to 1e29, and each value is a multiple of 0.001 between -1000
        // and 1000, scaled by its magnitude.
        const double magnitude = std::pow(10.0, static_cast<double>(random() % 60) - 30.0);
        const double value = (static_cast<double>(random() % 2000001) - 1000000.0) / 1000.0 * magnitude;
        const char* format = formats[random() % std::size(formats)];
        // %a tokens are skipped, so fewer than 300000 random tokens are kept.
        if (format[1] == 'a') continue;  // hexadecimal is not a grid number
        std::snprintf(text, sizeof text, format, value);
        tokens.push_back(text);
    }
    // These are cases strtod must round exactly. 9007199254740993 is 2^53 + 1, which no double
    // holds, 4.9e-324 and 2.4e-324 lie at the subnormal end, and 1.7976931348623157e308 is the
    // largest finite double. Leading zeros, long exponents, -0 and short forms such as -.25 and 7.
    // are included too.
    for (const char* special : {"0", "-0", "00012", "1e22", "1e23", "9007199254740993", "123456789012345678901234",
                                "4.9e-324", "2.4e-324", "1.7976931348623157e308", "0.1e-22", "1E5", "-.25", "7.",
                                "1e0005", "1e-0005"})
        tokens.push_back(special);
    std::string grid = "ncols " + std::to_string(tokens.size()) + "\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    for (const std::string& token : tokens) grid += token + " ";
    auto map = Parse(grid);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const double want = std::strtod(tokens[i].c_str(), nullptr);
        const double got = map->GetPointVal(static_cast<long>(i), 0);
        // memcmp compares the bits, so -0 against 0 or any last-bit rounding difference fails.
        ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << tokens[i] << ": " << got << " instead of " << want;
    }
}

TEST(TARCGISFileToolsRead, ReadsAGridFromAPipe) {
    TScratchDir dir;
    const std::string fifo = dir / "grid.pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO blocks until both ends are open, so the writer runs on its own thread. The
    // pipe has no size, so the reader must take the text as it arrives.
    std::thread writer([&] { WriteText(fifo, kHeader32 + "1 2 3\n4 5 6\n"); });
    std::unique_ptr<TMap> map(TARCGISFileTools::LoadARCGISFile(fifo));
    writer.join();
    EXPECT_EQ(Written(map.get()), "ncols 3\nnrows 2\nxllcorner       10\nyllcorner       20\ncellsize 5\nNODATA_value -9999\n"
                                  "1 2 3 \n4 5 6 \n");
}

namespace {

// What reading gives: the map as written back, or "error: " and the message.
std::string Outcome(const std::function<TMap*()>& read) {
    // Success yields the written map and failure yields "error: " plus the message, whichever of
    // the two types was thrown. Outcomes of different readers therefore compare as plain strings.
    try {
        std::unique_ptr<TMap> map(read());
        return Written(map.get());
    } catch (const char* message) {
        return std::string("error: ") + message;
    } catch (const std::string& message) {
        return "error: " + message;
    }
}

// Reads text from memory, from a stream and from a named file, which is read
// a chunk at a time: the three must agree. Returns their outcome.
std::string ReadEveryWay(const std::string& text) {
    // The EXPECTs inside this helper record a mismatch against the calling test, with a note
    // naming the reader that differed.
    const std::string inMemory = Outcome([&] { return TARCGISFileTools::ParseARCGISText(text.data(), text.data() + text.size()); });
    std::istringstream stream(text);
    EXPECT_EQ(Outcome([&] { return TARCGISFileTools::LoadARCGISFile(stream); }), inMemory) << "from a stream";
    TScratchDir dir;
    WriteText(dir / "grid.asc", text);
    EXPECT_EQ(Outcome([&] { return TARCGISFileTools::LoadARCGISFile(dir / "grid.asc"); }), inMemory) << "from a file";
    return inMemory;
}

std::string Repeat(const std::string& part, size_t times) {
    std::string text;
    // Reserves the full length once, since parts are repeated thousands of times.
    text.reserve(part.size() * times);
    for (size_t i = 0; i < times; ++i) text += part;
    return text;
}

}  // namespace

TEST(TARCGISFileToolsRead, StaysSoundOnHostileText) {
    // The written 3 x 2 grid is the outcome of every case below that reads.
    const std::string grid = Written(Parse(kHeader32 + "1 2 3\n4 5 6\n").get());
    const std::string megabyte(size_t(1) << 20, ' ');
    // Three mebibytes of nines or zeros, far past the 4096-byte word limit.
    const std::string nines(size_t(3) << 20, '9');
    const std::string zeros(size_t(3) << 20, '0');
    // Completes a header and body after ncols and nrows, so those cases vary only the counts.
    const std::string dims = "xllcorner 10\nyllcorner 20\ncellsize 5\nNODATA_value -9999\n1 2 3\n4 5 6\n";
    struct Case {
        const char* name;
        std::string text;
        std::string outcome;
    } cases[] = {
        {"empty", "", "error: File format error: expected to find ncols tag"},
        {"white space only, megabytes of it", megabyte + megabyte, "error: File format error: expected to find ncols tag"},
        // A word longer than 4 KiB is refused as soon as it is seen, wherever
        // it stands: no grid holds one, and a reader that buffered it would
        // read a device such as /dev/zero until memory ran out.
        {"a header tag megabytes long", "ncols" + nines + " 3\n" + dims,
         "error: File format error: word longer than 4096 bytes 'ncols" + nines.substr(0, 35) + "...'"},
        {"megabytes of blanks inside the header",
         "ncols" + megabyte + "3\nnrows 2" + megabyte + megabyte + "xllcorner 10\nyllcorner 20\ncellsize 5\nNODATA_value" + megabyte +
             "-9999\n1 2 3\n4 5 6\n",
         grid},
        {"a value megabytes long", kHeader32 + "1 2 3\n4 " + nines + " 6\n",
         "error: File format error: word longer than 4096 bytes '" + nines.substr(0, 40) + "...' at row 2, column 2"},
        {"a number megabytes long", kHeader32 + "1 2 3\n4 0." + nines + " 6\n",
         "error: File format error: word longer than 4096 bytes '0." + nines.substr(0, 38) + "...' at row 2, column 2"},
        {"a number of exactly 4096 bytes", kHeader32 + "1 2 3\n4 0." + zeros.substr(0, 4093) + "5 6\n",
         Written(Parse(kHeader32 + "1 2 3\n4 0 6\n").get())},
        {"a number of 4097 bytes", kHeader32 + "1 2 3\n4 0." + zeros.substr(0, 4094) + "5 6\n",
         "error: File format error: word longer than 4096 bytes '0." + zeros.substr(0, 38) + "...' at row 2, column 2"},
        {"a junk word longer than 4096 bytes after an error", kHeader32 + "1 x 3\n4 " + nines + " 6\n",
         "error: File format error: invalid value 'x' at row 1, column 2"},
        {"NUL bytes megabytes long, as /dev/zero gives", std::string(size_t(1) << 20, '\0'),
         "error: File format error: word longer than 4096 bytes '" + [] {
             // The expected quote is 40 NUL bytes, each shown as \x00, followed by "...". Control
             // bytes are escaped in upper-case hex, as the ESC and DEL cases show, while bytes
             // above 127 are kept as they are.
             std::string shown;
             for (int i = 0; i < 40; ++i) shown += "\\x00";
             return shown;
         }() + "...'"},
        {"a body on one line megabytes long", kHeader32 + "1 2 3 4 5 6" + megabyte + "7 8 9\n", grid},
        {"NUL bytes in a header tag", std::string("ncols\0\0 3\nnrows 2\n", 18) + dims,
         "error: File format error: expected to find ncols tag"},
        {"a NUL byte as a value", kHeader32 + "1 2 3\n4 " + std::string(1, '\0') + " 6\n",
         "error: File format error: invalid value '\\x00' at row 2, column 2"},
        {"NUL bytes inside a value", kHeader32 + "1 2 3\n4 5" + std::string(2, '\0') + "5 6\n",
         "error: File format error: invalid value '5\\x00\\x005' at row 2, column 2"},
        {"control characters in NODATA_value", "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 20\ncellsize 5\nNODATA_value -9\x1b[2J\n1 2 3\n4 5 6\n",
         "error: File format error: invalid NODATA_value '-9\\x1B[2J'"},
        {"escape sequences and DEL as a value", kHeader32 + "1 \x1b]0;title\x07\x7f 3\n4 5 6\n",
         "error: File format error: invalid value '\\x1B]0;title\\x07\\x7F' at row 1, column 2"},
        {"bytes above 127 are kept", kHeader32 + "1 2 3\n4 5\xc2\xb0 6\n", "error: File format error: invalid value '5\xc2\xb0' at row 2, column 2"},
        {"1e999 as a value", kHeader32 + "1 2 3\n4 5 1e999\n", "error: File format error: invalid value '1e999' at row 2, column 3"},
        {"-1e999 as a value", kHeader32 + "-1e999 2 3\n4 5 6\n", "error: File format error: invalid value '-1e999' at row 1, column 1"},
        {"1e999 as xllcorner", "ncols 3\nnrows 2\nxllcorner 1e999\nyllcorner 20\ncellsize 5\nNODATA_value -9999\n1 2 3\n4 5 6\n",
         "error: File format error: expected to find yllcorner tag"},
        {"1e999 as cellsize", "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 20\ncellsize 1e999\nNODATA_value -9999\n1 2 3\n4 5 6\n",
         "error: File format error: expected to find NODATA_value tag"},
        {"1e999 as NODATA_value", "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 20\ncellsize 5\nNODATA_value 1e999\n1 2 3\n4 5 6\n",
         "error: File format error: invalid NODATA_value '1e999'"},
        {"ncols -1", "ncols -1\nnrows 2\n" + dims, "error: File format error: ncols must be at least 1"},
        {"ncols as low as a long goes", "ncols -9223372036854775808\nnrows 2\n" + dims, "error: File format error: ncols must be at least 1"},
        {"nrows beyond a long", "ncols 3\nnrows 9223372036854775808\n" + dims, "error: File format error: expected to find xllcorner tag"},
        {"nrows as high as a long goes", "ncols 3\nnrows 9223372036854775807\n" + dims,
         "error: Unexpected end of file found in TARCGISFileTools::LoadARCGISFile"},
        {"fewer values than the header claims", kHeader32 + "1 2 3\n4 5",
         "error: Unexpected end of file found in TARCGISFileTools::LoadARCGISFile"},
        {"CR LF line ends", "ncols 3\r\nnrows 2\r\nxllcorner 10\r\nyllcorner 20\r\ncellsize 5\r\nNODATA_value -9999\r\n1 2 3\r\n4 5 6\r\n", grid},
        {"CR line ends", "ncols 3\rnrows 2\rxllcorner 10\ryllcorner 20\rcellsize 5\rNODATA_value -9999\r1 2 3\r4 5 6\r", grid},
        {"the last value ends the file", kHeader32 + "1 2 3\n4 5 6", grid},
    };
    // The 4096-byte case is "0." plus 4093 zeros plus "5", exactly at the limit. It reads, its
    // value underflows to 0 and is written as 0, while one more zero exceeds the limit. A word
    // beyond the limit that follows an earlier error is never reached.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string outcome = ReadEveryWay(c.text);
        // The first 300 characters are compared first, so a mismatch prints a short, readable
        // difference before the full comparison of outcomes that can be megabytes long.
        EXPECT_EQ(outcome.substr(0, 300), c.outcome.substr(0, 300));
        EXPECT_EQ(outcome, c.outcome);
    }
}

TEST(TARCGISFileToolsRead, RefusesBinaryJunkWithAOneLineMessage) {
    std::mt19937 random(11);
    std::string junk(1 << 16, '\0');
    for (char& c : junk) c = static_cast<char>(random() % 256);
    // Random bytes standing where the header should start fail at the first tag.
    EXPECT_EQ(ReadEveryWay(junk), "error: File format error: expected to find ncols tag");
    for (const std::string& text : {kHeader32 + junk, kHeader32 + "1 2 3\n4 " + junk}) {
        const std::string outcome = ReadEveryWay(text);
        const std::string invalid = "error: File format error: invalid value '";
        ASSERT_EQ(outcome.compare(0, invalid.size(), invalid), 0) << outcome;
        // Every character of the message is printable ASCII or a byte above 127, because control
        // bytes and DEL from the junk are escaped. The message therefore stays on one line.
        for (char c : outcome) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) << outcome;
    }
}

TEST(TARCGISFileToolsRead, ReadsValuesThatStraddleTheChunksOfAFile) {
    // Values of every length from 1 to 40 characters, so that the chunks a
    // file is read in end inside values, inside separators and between them.
    std::mt19937 random(7);
    const long ncols = 1000, nrows = 200;
    std::string text = "ncols " + std::to_string(ncols) + "\nnrows " + std::to_string(nrows) +
                       "\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    std::vector<double> values;
    // Each token has 0 to 7 leading zeros, an integer below 1000 and, for about a third, a
    // fraction of zeros ending in 5. Tokens are separated by one to three spaces or newlines.
    for (long i = 0; i < ncols * nrows; ++i) {
        std::string token = std::to_string(random() % 1000);
        if (random() % 3 == 0) token += "." + std::string(random() % 30, '0') + "5";
        token = std::string(random() % 8, '0') + token;  // leading zeros: any length
        // The expected cell is strtod's value for the token as written.
        values.push_back(std::strtod(token.c_str(), nullptr));
        text += token + std::string(1 + random() % 3, (random() % 2) ? ' ' : '\n');
    }
    const std::string outcome = ReadEveryWay(text);
    // A successful outcome is the written grid, which starts "ncols 1" for 1000 columns.
    ASSERT_EQ(outcome.compare(0, 7, "ncols 1"), 0) << outcome.substr(0, 200);
    TScratchDir dir;
    WriteText(dir / "grid.asc", text);
    std::unique_ptr<TMap> map(TARCGISFileTools::LoadARCGISFile(dir / "grid.asc"));
    // Cell i lies at column i % ncols, row i / ncols.
    for (long i = 0; i < ncols * nrows; ++i) ASSERT_EQ(map->GetPointVal(i % ncols, i / ncols), values[static_cast<size_t>(i)]) << i;
}

TEST(TARCGISFileToolsRead, ReadsFilesLongerThanTheirMappedWindowAsText) {
    // A plain file is mapped a window at a time: whatever stands where one
    // window ends and the next begins reads as it does from memory, in both
    // modes, and a header that runs of blanks push past the first window
    // reads as well.
    const size_t window = TARCGISFileTools::kMapWindow;
    const long ncols = 1000;
    std::mt19937 random(5);
    // Rows of tokens of 1 to 12 characters up to `bytes` of text, under a
    // header that claims them all.
    auto body = [&](size_t bytes, long& rows) {
        std::string text;
        rows = 0;
        // Whole rows are added until the text reaches at least `bytes`, so the header's row count
        // always matches the body.
        while (text.size() < bytes) {
            for (long k = 0; k < ncols; ++k) {
                std::string token = std::to_string(random() % 100000);
                if (random() % 2) token = token.substr(0, 1) + "." + token.substr(1);
                if (random() % 5 == 0) token = "-" + token;
                text += token + (k + 1 < ncols ? std::string(1 + random() % 2, ' ') : std::string("\r\n"));
            }
            ++rows;
        }
        return text;
    };
    auto header = [&](long rows) {
        return "ncols " + std::to_string(ncols) + "\nnrows " + std::to_string(rows) +
               "\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    };
    long rows = 0;
    // A quarter window more than one window, so the body crosses into a second window.
    const std::string values = body(window + window / 4, rows);
    const std::string grid = header(rows) + values;
    // The word that holds byte `at` of `text`, widened to `word`.
    auto placed = [](std::string text, size_t at, const std::string& word) {
        size_t from = at;
        while (from > 0 && text[from - 1] != ' ' && text[from - 1] != '\n') --from;
        size_t to = at;
        while (to < text.size() && text[to] != ' ' && text[to] != '\r') ++to;
        return text.replace(from, to - from, word);
    };
    struct Case {
        const char* name;
        std::string text;
        const char* start;  // how the outcome starts
    } cases[] = {
        {"values across the end of the first window", grid, "ncols 1000"},
        {"a bad word across the end of the first window", placed(grid, window, "12x34"), "error: File format error: invalid value '12x34' at row"},
        {"a word longer than any across the end of the first window", placed(grid, window, std::string(5000, '7')),
         "error: File format error: word longer than 4096 bytes '7777"},
        {"a decimal comma in the second window", placed(grid, window + 1000, "3,25"), "error: File format error: invalid value '3,25' at row"},
        {"the values end in the second window", header(rows + 1) + values, "error: Unexpected end of file"},
        {"a header behind more blanks than a window",
         std::string(window + 100, ' ') + "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n1 2\n3 4\n",
         "ncols 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string outcome = ReadEveryWay(c.text);
        // Only the start is compared, because the message then gives a row and column that depend
        // on the random body.
        EXPECT_EQ(outcome.compare(0, std::strlen(c.start), c.start), 0) << outcome.substr(0, 200);
        // Lenient reading too, from a file and from memory.
        TScratchDir dir;
        WriteText(dir / "grid.asc", c.text);
        // Lenient reading from a file must give the same outcome as lenient reading from memory.
        EXPECT_EQ(Outcome([&] { return TARCGISFileTools::LoadARCGISFile(dir / "grid.asc", TARCGISFileTools::TReadMode::Lenient); }),
                  Outcome([&] {
                      return TARCGISFileTools::ParseARCGISText(c.text.data(), c.text.data() + c.text.size(),
                                                               TARCGISFileTools::TReadMode::Lenient);
                  }));
    }
}

TEST(TARCGISFileToolsRead, AFileCutShortWhileBeingReadGivesAMapOrEndOfFile) {
    // Another program cuts the file to a third and writes the rest back, over
    // and over, while it is read: every read gives the whole map or ends with
    // one of the reader's messages, and never kills the reader.
    const long ncols = 1000, nrows = 500;
    std::string text = "ncols 1000\nnrows 500\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    // Row r holds 1000 copies of 100 + r % 900, so row 0 reads 100 and row 97 reads 197.
    for (long r = 0; r < nrows; ++r) text += Repeat(std::to_string(100 + r % 900) + " ", static_cast<size_t>(ncols)) + "\n";
    TScratchDir dir;
    const std::string name = dir / "grid.asc";
    WriteText(name, text);
    const testsupport::TCutter cutter({{name, text}});
    int whole = 0, cut = 0;
    for (int i = 0; i < 60; ++i) {
        try {
            std::unique_ptr<TMap> map(TARCGISFileTools::LoadARCGISFile(name));
            ASSERT_EQ(map->GetXDim(), ncols);
            ASSERT_EQ(map->GetYDim(), nrows);
            // Every 97th row is sampled, at column r % ncols.
            for (long r = 0; r < nrows; r += 97) ASSERT_EQ(map->GetPointVal(r % ncols, r), 100 + r % 900);
            ++whole;
        } catch (const char* message) {
            // A read racing a truncation may also see the zeros the kernel
            // writes over the cut page's tail, before the text comes back:
            // then the file holds a word it never held, refused as such.
            const std::string text = message;
            if (text != kEndOfFile) {
                ASSERT_EQ(text.compare(0, 19, "File format error: "), 0) << text;
            }
            ++cut;
        }
    }
    // All 60 reads ended in one of the two ways; an exception of any other type would fail the
    // test instead.
    EXPECT_EQ(whole + cut, 60);
}

TEST(TARCGISFileToolsRead, AListStopsAtABadLastFileWithThatFilesMessage) {
    // The maps read before the bad file are released: the sanitizer build
    // fails this test on a leak.
    TScratchDir dir;
    std::vector<std::string> names;
    for (int n = 1; n <= 3; ++n) {
        names.push_back(dir / ("in_" + std::to_string(n) + ".asc"));
        WriteText(names.back(), kHeader32 + "1 2 3\n4 5 6\n");
    }
    WriteText(dir / "short.asc", kHeader32 + "1 2 3\n4 5\n");
    WriteText(dir / "token.asc", kHeader32 + "1 2 3\n4 5 6x\n");
    // A directory with a grid file's name cannot be opened as one.
    ASSERT_EQ(::mkdir((dir / "folder.asc").c_str(), 0755), 0);
    struct Case {
        const char* last;
        std::string message;
    } cases[] = {
        {"short.asc", kEndOfFile},
        {"token.asc", "File format error: invalid value '6x' at row 2, column 3"},
        {"folder.asc", "Unable to open file " + (dir / "folder.asc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        // The three good files come first and the bad one last.
        std::vector<std::string> list = names;
        list.push_back(dir / c.last);
        // The list gives the bad last file's own message, whether the failure is a short body, a
        // bad token or a failed open.
        EXPECT_EQ(MessageOf([&] { TARCGISFileTools::LoadFileList(list); }), c.message);
    }
}
