// Lenient reading of the grid variants that other writers produce, and
// strict reading of the same files, which must refuse them as it always has.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "files/TARCGISFileTools.h"
#include "ops/TMapTools.h"
#include "tests/TestSupport.h"

using testsupport::MessageOf;
using testsupport::TScratchDir;
using testsupport::WriteText;

namespace {

using TReadMode = TARCGISFileTools::TReadMode;

// The message both the text parser and the file readers throw when the text runs out before the
// header or the declared cells are complete. It names LoadARCGISFile even when ParseARCGISText is
// the function that ran, so every end-of-file check compares against this one string.
const char* const kEndOfFile = "Unexpected end of file found in TARCGISFileTools::LoadARCGISFile";

// Reads text held in memory, passed as begin and end pointers so no terminating NUL is needed. The
// caller's pointer owns the returned map, so the map is freed even when an expectation fails.
std::unique_ptr<TMap> Parse(const std::string& text, TReadMode mode) {
    return std::unique_ptr<TMap>(TARCGISFileTools::ParseARCGISText(text.data(), text.data() + text.size(), mode));
}

std::unique_ptr<TMap> Lenient(const std::string& text) { return Parse(text, TReadMode::Lenient); }

// MessageOf returns the text of whatever the call throws, or "" when it throws nothing, as the
// variant test relies on. A map that does get read is freed at once by the temporary pointer.
std::string LenientError(const std::string& text) {
    return MessageOf([&] { Lenient(text); });
}

std::string StrictError(const std::string& text) {
    return MessageOf([&] { Parse(text, TReadMode::Strict); });
}

// Writes a map back as grid text, which is the comparison form throughout. Two reads agree when
// they write the same text, so axes, no-data value and cells are all checked in one comparison.
std::string Written(TMap* map) {
    std::ostringstream out;
    TARCGISFileTools::WriteARCGISFile(map, out);
    return out.str();
}

// Every variant below declares this grid: 3 x 2 cells of 5 with the
// lower-left corner at (10, 20), no-data -9999, cells 1 to 6.
const std::string kGrid =
    "ncols 3\nnrows 2\nxllcorner       10\nyllcorner       20\ncellsize 5\nNODATA_value -9999\n1 2 3 \n4 5 6 \n";

// The strict header of the same grid with single spaces, to which tests append a two-row body.
// Unlike kGrid, it is not in the writer's padded form.
const std::string kHeader = "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 20\ncellsize 5\nNODATA_value -9999\n";

}  // namespace

// Each case is first read strictly to pin down its exact refusal, which shows the lenient mode
// leaves strict reading as it was. It is then read leniently, which must throw nothing and give a
// map that writes out as kGrid.
TEST(TARCGISFileToolsLenient, ReadsEveryVariantThatStrictReadingRefuses) {
    struct Case {
        const char* name;
        std::string text;
        const char* strict;  // strict reading's message for the same file
    } cases[] = {
        {"keywords in capitals",
         "NCOLS 3\nNROWS 2\nXLLCORNER 10\nYLLCORNER 20\nCELLSIZE 5\nNODATA_VALUE -9999\n1 2 3\n4 5 6\n",
         "File format error: expected to find ncols tag"},
        {"keywords in mixed case",
         "ncols 3\nNRows 2\nXllCorner 10\nyllCorner 20\nCellSize 5\nNoData_Value -9999\n1 2 3\n4 5 6\n",
         "File format error: expectd to find nrows tag"},
        {"keywords out of order",
         "NODATA_value -9999\ncellsize 5\nyllcorner 20\nxllcorner 10\nnrows 2\nncols 3\n1 2 3\n4 5 6\n",
         "File format error: expected to find ncols tag"},
        {"corners swapped", "ncols 3\nnrows 2\nyllcorner 20\nxllcorner 10\ncellsize 5\nNODATA_value -9999\n1 2 3\n4 5 6\n",
         "File format error: expected to find xllcorner tag"},
        {"centre registration",
         "ncols 3\nnrows 2\nxllcenter 12.5\nyllcenter 22.5\ncellsize 5\nNODATA_value -9999\n1 2 3\n4 5 6\n",
         "File format error: expected to find xllcorner tag"},
        {"centre for y only",
         "ncols 3\nnrows 2\nxllcorner 10\nYLLCENTER 22.5\ncellsize 5\nNODATA_value -9999\n1 2 3\n4 5 6\n",
         "File format error: expected to find yllcorner tag"},
        {"equal dx and dy", "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 20\ndx 5\ndy 5.0\nNODATA_value -9999\n1 2 3\n4 5 6\n",
         "File format error: expected to find cellsize tag"},
        {"no NODATA_value", "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 20\ncellsize 5\n1 2 3\n4 5 6\n",
         "File format error: expected to find NODATA_value tag"},
        {"counts with a zero fraction",
         "ncols 3.0\nnrows 2e0\nxllcorner 10\nyllcorner 20\ncellsize 5\nNODATA_value -9999\n1 2 3\n4 5 6\n",
         "File format error: expectd to find nrows tag"},
        {"decimal commas in the body", kHeader + "1 2,0 3\n0,04E+02 ,500E+01 6,\n",
         "File format error: invalid value '2,0' at row 1, column 2"},
        {"decimal commas in the header",
         "ncols 3\nnrows 2\nxllcorner 1,0E+01\nyllcorner 20,0\ncellsize 5,000\nNODATA_value -9999,0\n1 2 3\n4 5 6\n",
         "File format error: expected to find yllcorner tag"},
        {"lower-case keywords, tabs, CR LF and a footer",
         "ncols\t3\r\nnrows\t2\r\nxllcenter\t12.5\r\nyllcenter\t22.5\r\ndx\t5\r\ndy\t5\r\n1\t2\t3\r\n4\t5\t6\r\n"
         "# written by a model, 2 rows\r\n",
         "File format error: expected to find xllcorner tag"},
        {"old Mac line ends", "NCOLS 3\rNROWS 2\rXLLCORNER 10\rYLLCORNER 20\rCELLSIZE 5\r1 2 3\r4 5 6\r",
         "File format error: expected to find ncols tag"},
        {"a UTF-8 byte order mark before the header",
         "\xEF\xBB\xBFncols 3\r\nnrows 2\r\nxllcorner 10\r\nyllcorner 20\r\ncellsize 5\r\nNODATA_value -9999\r\n1 2 3\r\n4 5 6\r\n",
         "File format error: expected to find ncols tag"},
    };
    // Every variant reaches the same numbers. The centres 12.5 and 22.5 lie half of cellsize 5
    // above the corners 10 and 20, and equal dx and dy become cellsize 5. Comma tokens read as
    // "0,04E+02" = 4, ",500E+01" = 5 and "6," = 6, and a file with no NODATA_value gets -9999.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StrictError(c.text), c.strict);
        std::unique_ptr<TMap> map;
        // The map is assigned inside the lambda, so a throw leaves it null, and the check below
        // then skips writing it instead of dereferencing null.
        EXPECT_EQ(MessageOf([&] { map = Lenient(c.text); }), "");
        if (map) {
            EXPECT_EQ(Written(map.get()), kGrid);
        }
    }
}

// Files that strict reading accepts must give the same map in both modes, so lenient reading only
// adds variants. The last text also uses the lower-case nodata_value and number forms such as
// "+1", ".4e1" and "5.".
TEST(TARCGISFileToolsLenient, ReadsWhatStrictReadingReadsTheSameWay) {
    const std::string texts[] = {
        kHeader + "1 2 3\n4 5 6\n",
        kHeader + "1\t2\t3\r\n4\t5\t6\r\n",
        kHeader + "1 2 3\r4 5 6",
        kHeader + "1 2 3\n4 5 6\nfooter line 1\nfooter line 2\n",
        // Header values run into the next tag, which strict reading takes.
        "ncols 3nrows 2\nxllcorner 10yllcorner 20\ncellsize 5NODATA_value -9999\n1 2 3\n4 5 6\n",
        "ncols        3\nnrows        2\nxllcorner    10.000000000000\nyllcorner    20.000000000000\n"
        "cellsize     5.000000000000\nnodata_value -9999\n+1 2.0 3e0\n.4e1 5. 0.6E+1\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        auto strict = Parse(text, TReadMode::Strict);
        auto lenient = Lenient(text);
        EXPECT_EQ(Written(strict.get()), kGrid);
        EXPECT_EQ(Written(lenient.get()), kGrid);
    }
}

// xllcenter -179.875 less half of cellsize 0.25 gives the corner -180, so the two columns have
// edges -180, -179.75 and -179.5. yllcenter -89.875 gives the bottom edge -90, and the three rows
// list their edges from the top, -89.25 down to -90.
TEST(TARCGISFileToolsLenient, MovesACentreRegistrationHalfACellToTheCorner) {
    auto map = Lenient("ncols 2\nnrows 3\nxllcenter -179.875\nyllcenter -89.875\ncellsize 0.25\n1 2\n3 4\n5 6\n");
    const double xs[] = {-180, -179.75, -179.5};
    for (long k = 0; k < 3; ++k) EXPECT_EQ(map->GetXAxisInterval()->GetPoint(k)->GetX(), xs[k]);
    const double ys[] = {-89.25, -89.5, -89.75, -90};
    for (long k = 0; k < 4; ++k) EXPECT_EQ(map->GetYAxisInterval()->GetPoint(k)->GetY(), ys[k]);
    // The first centre is the declared one.
    EXPECT_EQ(map->GetXAxis()->GetPoint(0)->GetX(), -179.875);
    // Row index 2 is the bottom row, the last line of the body, so its centre is the declared
    // yllcenter.
    EXPECT_EQ(map->GetYAxis()->GetPoint(2)->GetY(), -89.875);
    // The file declares no NODATA_value, so the map takes -9999.
    EXPECT_EQ(map->GetNoDataValue(), -9999.0);
}

TEST(TARCGISFileToolsLenient, ReadsNanAndDecimalCommasOnlyAsWholeTokens) {
    struct Case {
        const char* token;
        const char* same;  // the number with a point, as strtod reads it
    } cases[] = {
        {",500E+02", "50"},   {"0,1E+06", "100000"}, {"-1,25", "-1.25"}, {"+,5", "0.5"},  {"7,", "7"},
        {"1,5e-3", "0.0015"}, {"2,5", "2.5"},       {"1e2", "100"},     {"-0,0", "-0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        auto map = Lenient(kHeader + "1 2 3\n4 " + c.token + " 6\n");
        // Each comma token must equal strtod on the same token written with a point. The sign bit
        // is compared as well, because -0.0 == 0.0 would let "-0,0" pass the first check. The next
        // cell reading 6 shows that nothing past the token was consumed.
        EXPECT_EQ(map->GetPointVal(1, 1), std::strtod(c.same, nullptr));
        EXPECT_EQ(std::signbit(map->GetPointVal(1, 1)), std::signbit(std::strtod(c.same, nullptr)));
        EXPECT_EQ(map->GetPointVal(2, 1), 6.0);
    }
    // A long one takes the exact path, like any long number.
    const std::string digits = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    // Eighty digits after the comma: the cell must match strtod on the point form exactly, not
    // just to a few digits.
    auto longer = Lenient(kHeader + "1 2 3\n4 0," + digits + " 6\n");
    EXPECT_EQ(longer->GetPointVal(1, 1), std::strtod(("0." + digits).c_str(), nullptr));

    // NaN in any letter case with at most one sign becomes the header's no-data value, here -9999
    // from kHeader, rather than a NaN in the cell.
    for (const char* token : {"nan", "NaN", "NAN", "-nan", "+NaN", "-NAN", "nAn"}) {
        SCOPED_TRACE(token);
        auto map = Lenient(kHeader + "1 2 3\n4 " + token + " 6\n");
        EXPECT_EQ(map->GetPointVal(1, 1), -9999.0);
    }

    const char* refused[] = {"1,5,3", "1.5,3", "1,5.3", ",", "-,", ",e5", "1,5e", "nanx", "nan1", "n,an", "--nan",
                             "+-nan", "inf", "-inf", "Infinity", "nan(ind)", "1e999", "1,0e999", "abc", "0x1,8"};
    // The refused tokens cover more than one separator, a comma with no digit, an exponent without
    // digits, NaN with extra characters or two signs, infinities, values beyond double range such
    // as 1e999, and hexadecimal. The message quotes the token as written, with row and column
    // counted from 1.
    for (const char* token : refused) {
        SCOPED_TRACE(token);
        EXPECT_EQ(LenientError(kHeader + "1 2 3\n4 " + token + " 6\n"),
                  std::string("File format error: invalid value '") + token + "' at row 2, column 2");
    }
}

TEST(TARCGISFileToolsLenient, ANanCellHoldsNoDataWhateverTheHeaderDeclares) {
    const std::string grid = "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 20\ncellsize 5\n";
    // A numeric no-data value: NaN cells are stored as it.
    auto declared = Lenient(grid + "NODATA_value -32768\nnan 2 -32768\n4 -NaN 6\n");
    // NaN, -NaN and the literal -32768 all end up as the same stored value, so a cell no longer
    // tells which form the file used.
    EXPECT_EQ(declared->GetNoDataValue(), -32768.0);
    EXPECT_EQ(testsupport::Cells(*declared), (testsupport::Rows{{-32768, 2, -32768}, {4, -32768, 6}}));
    // Without NODATA_value the fallback is -9999, and the NAN cell at column 0 of row 1 takes it.
    auto fallback = Lenient(grid + "1 2 3\nNAN 5 6\n");
    EXPECT_EQ(fallback->GetNoDataValue(), -9999.0);
    EXPECT_EQ(fallback->GetPointVal(0, 1), -9999.0);

    // The map operations then see them as no data.
    auto full = Lenient(grid + "1 2 3\n4 5 6\n");
    // The average comes out -9999 wherever the declared map had no data, although that map's own
    // no-data value is -32768. Where both inputs hold the same value, that value is kept: 2, 4 and
    // 6.
    std::unique_ptr<TMap> average(TMapTools::Average({declared.get(), full.get()}));
    EXPECT_EQ(testsupport::Cells(*average), (testsupport::Rows{{-9999, 2, -9999}, {4, -9999, 6}}));

    // NODATA_value nan: the map's no-data value is NaN, and so are its
    // no-data cells; the other cells keep their values.
    for (const char* nodata : {"nan", "-nan", "NaN"}) {
        SCOPED_TRACE(nodata);
        auto map = Lenient(grid + "NODATA_value " + nodata + "\n1 nan 3\n-9999 5 -NaN\n");
        // NaN never equals itself, so these checks use isnan rather than EXPECT_EQ.
        EXPECT_TRUE(std::isnan(map->GetNoDataValue()));
        EXPECT_TRUE(std::isnan(map->GetPointVal(1, 0)));
        EXPECT_TRUE(std::isnan(map->GetPointVal(2, 1)));
        EXPECT_EQ(map->GetPointVal(0, 0), 1.0);
        EXPECT_EQ(map->GetPointVal(0, 1), -9999.0) << "-9999 is data when the file declares nan";
        EXPECT_EQ(map->GetPointVal(1, 1), 5.0);
    }
}

// Every lenient header error names its keyword, and an empty text gives a missing ncols rather
// than end of file. Keywords match in any letter case, so "NCOLS" after "ncols" is a repeat. dx
// and dy are compared exactly, so values equal only to eleven decimals are refused and quoted as
// written. Counts must be whole numbers that fit, so 4.5, nan and 1e30 are refused, and a keyword
// standing where a value belongs is quoted as that value.
TEST(TARCGISFileToolsLenient, RefusesHeadersItCannotReadWithAMessageNamingTheKeyword) {
    const std::string rest = "yllcorner 20\ncellsize 5\n1 2 3\n4 5 6\n";
    const std::string dims = "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 20\n";
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "File format error: missing ncols tag"},
        {"nrows 2\nxllcorner 10\n" + rest, "File format error: missing ncols tag"},
        {"ncols 3\nxllcorner 10\n" + rest, "File format error: missing nrows tag"},
        {"ncols 3\nnrows 2\n" + rest, "File format error: missing xllcorner or xllcenter tag"},
        {"ncols 3\nnrows 2\nxllcornr 10\n" + rest, "File format error: missing xllcorner or xllcenter tag"},
        {"ncols 3\nnrows 2\nxllcorner 10\ncellsize 5\n1 2 3\n4 5 6\n", "File format error: missing yllcorner or yllcenter tag"},
        {dims + "1 2 3\n4 5 6\n", "File format error: missing cellsize tag (or dx and dy tags)"},
        {"ncols 3\nNCOLS 3\nnrows 2\nxllcorner 10\n" + rest, "File format error: repeated ncols tag"},
        {dims + "cellsize 5\nnodata_value -1\nNODATA_VALUE -2\n1 2 3\n4 5 6\n", "File format error: repeated NODATA_value tag"},
        {dims + "dx 5\ndy 5\nDX 5\n1 2 3\n4 5 6\n", "File format error: repeated dx tag"},
        {"ncols 3\nnrows 2\nxllcorner 10\nxllcenter 12.5\n" + rest, "File format error: both xllcorner and xllcenter tags"},
        {"ncols 3\nnrows 2\nxllcorner 10\nyllcenter 22.5\n" + rest, "File format error: both yllcorner and yllcenter tags"},
        {dims + "dx 5\ndy 10\n1 2 3\n4 5 6\n", "File format error: dx '5' and dy '10' differ, but cells must be square"},
        {dims + "dx 0.0083333333333\ndy 0.008333333333\n1 2 3\n4 5 6\n",
         "File format error: dx '0.0083333333333' and dy '0.008333333333' differ, but cells must be square"},
        {dims + "dx 5\n1 2 3\n4 5 6\n", "File format error: dx tag without dy tag"},
        {dims + "dy 5\n1 2 3\n4 5 6\n", "File format error: dy tag without dx tag"},
        {dims + "cellsize 5\ndx 5\ndy 5\n1 2 3\n4 5 6\n", "File format error: both cellsize and dx tags"},
        {dims + "dy 5\ncellsize 5\n1 2 3\n4 5 6\n", "File format error: both cellsize and dy tags"},
        {"ncols 4.5\nnrows 2\nxllcorner 10\n" + rest, "File format error: invalid ncols '4.5'"},
        {"ncols 3\nnrows abc\nxllcorner 10\n" + rest, "File format error: invalid nrows 'abc'"},
        {"ncols nan\nnrows 2\nxllcorner 10\n" + rest, "File format error: invalid ncols 'nan'"},
        {"ncols 1e30\nnrows 2\nxllcorner 10\n" + rest, "File format error: invalid ncols '1e30'"},
        {"ncols nrows 2\nxllcorner 10\n" + rest, "File format error: invalid ncols 'nrows'"},
        {"ncols 3\nnrows 2\nxllcorner NaN\n" + rest, "File format error: invalid xllcorner 'NaN'"},
        {"ncols 3\nnrows 2\nxllcenter 1e999\n" + rest, "File format error: invalid xllcenter '1e999'"},
        {dims + "cellsize nan\n1 2 3\n4 5 6\n", "File format error: invalid cellsize 'nan'"},
        {dims + "cellsize 5\nNODATA_value none\n1 2 3\n4 5 6\n", "File format error: invalid NODATA_value 'none'"},
        {dims + "cellsize 5\nNODATA_value -9999x\n1 2 3\n4 5 6\n", "File format error: invalid NODATA_value '-9999x'"},
        {"ncols 0\nnrows 2\nxllcorner 10\n" + rest, "File format error: ncols must be at least 1"},
        {"ncols 3\nnrows -2\nxllcorner 10\n" + rest, "File format error: nrows must be at least 1"},
        {dims + "cellsize 0\n1 2 3\n4 5 6\n", "File format error: cellsize must be greater than 0"},
        {dims + "dx -5\ndy -5\n1 2 3\n4 5 6\n", "File format error: cellsize must be greater than 0"},
        {"ncols 3\nnrows 2\nxllcenter 10\nyllcenter 20\ncellsize -1\n1 2 3\n4 5 6\n",
         "File format error: cellsize must be greater than 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LenientError(c.text), c.message);
    }
}

TEST(TARCGISFileToolsLenient, RefusesShortFilesAsStrictReadingDoes) {
    // This header reads only leniently, since it uses capitals and centres. Each refusal here
    // therefore comes from the body or from a cut header, and must be the strict end-of-file
    // message.
    const std::string header = "NCOLS 3\nNROWS 2\nXLLCENTER 12.5\nYLLCENTER 22.5\nCELLSIZE 5\n";
    const std::string texts[] = {
        header + "1 2 3\n4 5\n",  // a value short
        header,                   // no body
        header + "NODATA_value",  // a keyword without its value
        "ncols 3\nnrows",
        // Far more cells than the file holds: refused before anything is
        // allocated for them.
        "ncols 2000000000\nnrows 2000000000\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(LenientError(text), kEndOfFile);
    }
    // A body value that is still not a number is named, as strict reading does.
    EXPECT_EQ(LenientError(header + "1 2 3\n4 5x 6\n"), "File format error: invalid value '5x' at row 2, column 2");
}

TEST(TARCGISFileToolsLenient, EveryReaderTakesTheMode) {
    TScratchDir dir;
    const std::string text = "NCOLS 3\r\nNROWS 2\r\nXLLCENTER 12.5\r\nYLLCENTER 22.5\r\nCELLSIZE 5\r\n1 2 3\r\n4 5 6\r\n";
    const char* strict = "File format error: expected to find ncols tag";
    WriteText(dir / "a.asc", text);
    WriteText(dir / "b.asc", text);

    std::istringstream stream(text);
    // The stream, named-file and list readers each take the mode. Each gives kGrid for the
    // capitalised, centre-registered CR LF text.
    std::unique_ptr<TMap> fromStream(TARCGISFileTools::LoadARCGISFile(stream, TReadMode::Lenient));
    EXPECT_EQ(Written(fromStream.get()), kGrid);
    std::unique_ptr<TMap> fromFile(TARCGISFileTools::LoadARCGISFile(dir / "a.asc", TReadMode::Lenient));
    EXPECT_EQ(Written(fromFile.get()), kGrid);
    std::vector<TMap*> maps = TARCGISFileTools::LoadFileList({dir / "a.asc", dir / "b.asc"}, TReadMode::Lenient);
    ASSERT_EQ(maps.size(), 2u);
    for (TMap* map : maps) {
        EXPECT_EQ(Written(map), kGrid);
        // LoadFileList hands back raw pointers that the caller owns and must delete.
        delete map;
    }

    // The reading mode named Strict and the overloads without a mode agree.
    std::istringstream again(text);
    // The overloads without a mode read strictly, so each gives the strict refusal of the same
    // text.
    EXPECT_EQ(MessageOf([&] { TARCGISFileTools::LoadARCGISFile(again); }), strict);
    EXPECT_EQ(MessageOf([&] { TARCGISFileTools::LoadARCGISFile(dir / "a.asc"); }), strict);
    EXPECT_EQ(MessageOf([&] { TARCGISFileTools::LoadARCGISFile(dir / "a.asc", TReadMode::Strict); }), strict);
    EXPECT_EQ(MessageOf([&] { TARCGISFileTools::LoadFileList({dir / "a.asc"}); }), strict);
    EXPECT_EQ(MessageOf([&] { TARCGISFileTools::ParseARCGISText(text.data(), text.data() + text.size()); }), strict);
    // A file that cannot be opened is refused with this message in either mode, before any header
    // check.
    EXPECT_EQ(MessageOf([&] { TARCGISFileTools::LoadARCGISFile(dir / "missing.asc", TReadMode::Lenient); }),
              "Unable to open file " + (dir / "missing.asc"));
}

TEST(TARCGISFileToolsLenient, AFileGivesTheSameRefusalAsTheTextWhereverItsChunksEnd) {
    // Ten keywords, the last two of them conflicting and the eleventh one
    // repeated: the named-file reader, which reads a file a chunk at a time,
    // must see as far into the header as reading the text whole does. Wide
    // gaps between the words make the first chunks hold only a few of them.
    const std::string gap(60000, ' ');
    const char* words[] = {"ncols", "6", "nrows", "4", "xllcorner", "481200", "yllcorner", "5620400", "cellsize", "25",
                           "NODATA_value", "-9999", "XLLCENTER", "12.5", "yllcenter", "22.5", "dx", "9", "dy", "5",
                           "nodata_value", "NaN", "1", "2"};
    std::string text;
    // Each of the 24 words is followed by 60000 spaces, so the header alone spans about 1.4 MB.
    for (const char* word : words) text += std::string(word) + gap;
    TScratchDir dir;
    WriteText(dir / "wide.asc", text);
    const std::string fromText =
        MessageOf([&] { delete TARCGISFileTools::ParseARCGISText(text.data(), text.data() + text.size(), TReadMode::Lenient); });
    // The expected message shows that a repeated keyword is reported ahead of the earlier
    // corner-and-centre conflict and the dx/dy mismatch. The reader therefore has to reach the
    // eleventh keyword, far into the file, to give it.
    EXPECT_EQ(fromText, "File format error: repeated NODATA_value tag");
    EXPECT_EQ(MessageOf([&] { delete TARCGISFileTools::LoadARCGISFile(dir / "wide.asc", TReadMode::Lenient); }), fromText);
}

namespace {

// A strict read of a file: its message ("" when it reads) and whether it
// says lenient reading would read the file.
std::pair<std::string, bool> StrictWithHint(const std::string& path) {
    // Starts true so that a reader that never sets the hint is caught: a file that strict reading
    // reads must come back false.
    bool lenientReads = true;
    try {
        std::unique_ptr<TMap> map(
            TARCGISFileTools::LoadARCGISFile(path, TARCGISFileTools::TReadMode::Strict, nullptr, &lenientReads));
        return {"", lenientReads};
    } catch (const char* message) {
        return {message, lenientReads};
    } catch (const std::string& message) {
        return {message, lenientReads};
    }
}

bool LenientlyRead(const std::string& path) {
    try {
        std::unique_ptr<TMap> map(TARCGISFileTools::LoadARCGISFile(path, TARCGISFileTools::TReadMode::Lenient));
        return true;
    } catch (...) {
        // Any exception at all counts as a refusal.
        return false;
    }
}

// A grid of `cols` x `rows` ones, with the words of `cells` put in place of
// the cells their indexes name.
std::string Body(long cols, long rows, const std::vector<std::pair<long, std::string>>& cells) {
    // Words are indexed row-major from 0. For cols 3, rows 2 and {{4, "x"}}, the text is "1 1 1\n1
    // x 1\n".
    std::vector<std::string> words(static_cast<size_t>(cols * rows), "1");
    for (const auto& cell : cells) words[static_cast<size_t>(cell.first)] = cell.second;
    std::string text;
    // A newline follows every cols-th word and a space follows each of the others.
    for (size_t i = 0; i < words.size(); ++i) text += words[i] + ((i + 1) % static_cast<size_t>(cols) ? " " : "\n");
    return text;
}

}  // namespace

// The hint comes from the strict read itself: it says that lenient reading
// reads a file exactly when lenient reading does, and the strict message is
// the one a plain strict read gives.
TEST(TARCGISFileToolsLenient, AStrictReadTellsWhetherLenientReadingWouldReadTheFile) {
    const std::string strict = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    // 700 x 500 = 350000 cells, about 700 kB of body, so a named-file read takes many chunks.
    // Index 5 lies in the first row; index 349990 lies in the last row, at column 690.
    const std::string big = "ncols 700\nnrows 500\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    struct TCase {
        const char* MbrPtrWhat;
        std::string MbrStrText;
        bool MbrBolHint;
    };
    // The hint is true only for files that strict reading refuses and lenient reading reads. A
    // file both refuse, or one strict reading reads, gets false, as the empty file and the strict
    // file show.
    const std::vector<TCase> cases = {
        {"a strict file", strict + "1 2 3\n4 5 6\n", false},
        {"keywords in capitals", "NCOLS 3\nNROWS 2\nXLLCORNER 0\nYLLCORNER 0\nCELLSIZE 1\n1 2 3\n4 5 6\n", true},
        {"a centre registration", "ncols 3\nnrows 2\nxllcenter 0.5\nyllcenter 0.5\ncellsize 1\n1 2 3 4 5 6\n", true},
        {"no NODATA_value", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n4 5 6\n", true},
        {"a variant header and a bad cell", "NCOLS 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 x 3\n4 5 6\n",
         false},
        {"a variant header and a short body", "NCOLS 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n", false},
        {"nan cells", strict + "1 nan 3\n4 NaN 6\n", true},
        {"a decimal comma", strict + "1 2 3\n4 5,5 6\n", true},
        {"a nan cell, then a bad one", strict + "1 nan 3\n4 x 6\n", false},
        {"a nan cell, then too few", strict + "1 nan 3\n4 5\n", false},
        {"a bad cell, then a nan one", strict + "1 x 3\n4 nan 6\n", false},
        {"nan as NODATA_value", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value nan\n1 nan 3 4 5 6\n",
         true},
        {"a value run into the next tag, and a nan cell",
         "ncols 3\nnrows 2\nxllcorner 0yllcorner 0\ncellsize 1\nNODATA_value -9999\n1 nan 3\n4 5 6\n", false},
        {"nan in the first row of a file read in many chunks", big + Body(700, 500, {{5, "nan"}}), true},
        {"nan in the first row, a bad word near the end", big + Body(700, 500, {{5, "nan"}, {349990, "x"}}), false},
        {"nan near the end of a file read in many chunks", big + Body(700, 500, {{349990, "-NAN"}}), true},
        {"an empty file", "", false},
    };
    TScratchDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.MbrPtrWhat);
        const std::string path = dir / "grid.asc";
        WriteText(path, c.MbrStrText);
        const std::pair<std::string, bool> read = StrictWithHint(path);
        EXPECT_EQ(read.second, c.MbrBolHint);
        // Whenever the strict read refused the file, the hint must match an actual lenient read of
        // it.
        EXPECT_EQ(read.second, !read.first.empty() && LenientlyRead(path)) << "the hint against a lenient read";
        std::string plain;
        try {
            // A plain read through the overload without mode or hint. Its message, or "" when it
            // reads, must equal the hinted read's, so asking for the hint does not change the
            // refusal.
            std::unique_ptr<TMap> map(TARCGISFileTools::LoadARCGISFile(path));
        } catch (const char* message) {
            plain = message;
        } catch (const std::string& message) {
            plain = message;
        }
        EXPECT_EQ(read.first, plain) << "the strict message";
    }
}
