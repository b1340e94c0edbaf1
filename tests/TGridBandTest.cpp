// Reading a grid file in bands of rows (TARCGISFileTools::ReadFirstBand,
// ReadNextBand): every band height gives the rows of the whole read, from
// plain and gzip files whose text crosses the reader's windows anywhere, and
// the faults of a file are met in the band that reads them, with the
// messages of the whole read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "files/TARCGISFileTools.h"
#include "files/TGridBand.h"
#include "grid/TMap.h"

using namespace testsupport;

namespace {

const long kCols = 301, kRows = 23;

// A grid whose values are of every length, with runs of blanks, tabs and
// CR LF line ends, so that tokens fall across the reader's windows.
std::string Grid(bool lenient = false) {
    std::string text = lenient ? "NCOLS 301\nnrows 23\nXLLCENTER 0.5\nyllcorner 0\ncellsize 1\n"
                               : "ncols 301\nnrows 23\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    unsigned long long seed = 7;
    for (long r = 0; r < kRows; ++r) {
        for (long k = 0; k < kCols; ++k) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            const int kind = static_cast<int>(seed >> 60);
            if (kind == 0) text += "-9999";
            else if (kind == 1) text += std::to_string(static_cast<long>(seed >> 20));
            else if (kind == 2) text += "1.25e-3";
            else if (kind == 3 && lenient) text += "nan";
            else text += std::to_string(static_cast<double>(seed >> 40) / 997.0);
            text += kind == 4 ? "\t" : kind == 5 ? std::string(300, ' ') : " ";
        }
        text += r % 2 ? "\r\n" : "\n";
    }
    return text;
}

std::string Gzip(const TScratchDir& dir, const std::string& text, const std::string& name, bool twoMembers) {
    const std::string plain = dir / (name + ".txt");
    if (!twoMembers) {
        WriteText(plain, text);
        EXPECT_EQ(std::system(("gzip -c " + Quote(plain) + " > " + Quote(dir / name)).c_str()), 0);
    } else {
        // Two members, cut inside a row, as cat a.gz b.gz makes.
        const size_t half = text.size() / 2;
        WriteText(plain, text.substr(0, half));
        WriteText(plain + "2", text.substr(half));
        EXPECT_EQ(std::system(("gzip -c " + Quote(plain) + " > " + Quote(dir / name) + " && gzip -c " +
                               Quote(plain + "2") + " >> " + Quote(dir / name))
                                  .c_str()),
                  0);
    }
    return dir / name;
}

// The rows of a file read in bands of `height` rows, one after another.
std::vector<double> ReadInBands(const std::string& name, TARCGISFileTools::TReadMode mode, long height,
                                size_t* mostHeld = nullptr) {
    std::vector<double> cells;
    TGridBand band;
    std::unique_ptr<TMap> map(TARCGISFileTools::ReadFirstBand(name, mode, nullptr, height, nullptr, band));
    for (;;) {
        for (long r = 0; r < map->GetYDim(); ++r)
            cells.insert(cells.end(), map->GetRowData(r), map->GetRowData(r) + map->GetXDim());
        if (mostHeld && band.HeldBytes() > *mostHeld) *mostHeld = band.HeldBytes();
        if (band.NextRow() >= band.Rows()) break;
        TMap* next = TARCGISFileTools::ReadNextBand(band, map.get(), height, nullptr);
        EXPECT_EQ(next, map.get());
    }
    return cells;
}

std::vector<double> ReadWhole(const std::string& name, TARCGISFileTools::TReadMode mode) {
    std::unique_ptr<TMap> map(TARCGISFileTools::LoadARCGISFile(name, mode));
    std::vector<double> cells;
    for (long r = 0; r < map->GetYDim(); ++r)
        cells.insert(cells.end(), map->GetRowData(r), map->GetRowData(r) + map->GetXDim());
    return cells;
}

}  // namespace

TEST(TGridBand, EveryBandHeightReadsTheRowsOfTheWholeRead) {
    TScratchDir dir;
    WriteText(dir / "plain.asc", Grid());
    WriteText(dir / "lenient.asc", Grid(true));
    struct Case {
        const char* MbrPtrWhat;
        std::string MbrStrName;
        TARCGISFileTools::TReadMode MbrMode;
        bool MbrBolCompressed;
    } cases[] = {
        {"plain", dir / "plain.asc", TARCGISFileTools::TReadMode::Strict, false},
        {"lenient", dir / "lenient.asc", TARCGISFileTools::TReadMode::Lenient, false},
        {"gzip", Gzip(dir, Grid(), "one.gz", false), TARCGISFileTools::TReadMode::Strict, true},
        {"gzip of two members", Gzip(dir, Grid(), "two.gz", true), TARCGISFileTools::TReadMode::Strict, true},
        {"lenient gzip", Gzip(dir, Grid(true), "lenient.gz", false), TARCGISFileTools::TReadMode::Lenient, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.MbrPtrWhat);
        const std::vector<double> whole = ReadWhole(c.MbrStrName, c.MbrMode);
        ASSERT_EQ(whole.size(), static_cast<size_t>(kCols * kRows));
        for (long height = 1; height <= kRows; ++height) {
            SCOPED_TRACE(height);
            size_t held = 0;
            const std::vector<double> banded = ReadInBands(c.MbrStrName, c.MbrMode, height, &held);
            ASSERT_EQ(banded.size(), whole.size());
            for (size_t i = 0; i < whole.size(); ++i)
                if (!(banded[i] == whole[i] || (banded[i] != banded[i] && whole[i] != whole[i]))) {
                    ADD_FAILURE() << "cell " << i << ": " << banded[i] << " != " << whole[i];
                    break;
                }
            // What a state keeps between bands: the decompressor and a small
            // window of text for gzip, next to nothing for a plain file.
            EXPECT_LE(held, TGridBand::MostHeldBytes());
            if (!c.MbrBolCompressed) {
                EXPECT_LT(held, 1024u);
            }
        }
    }
}

TEST(TGridBand, FaultsAreMetInTheBandThatReadsThemWithTheWholeReadsMessage) {
    TScratchDir dir;
    const std::string good = Grid();
    std::string bad = good;
    const size_t lastRow = bad.rfind('\n', bad.size() - 2) + 1;
    bad.replace(lastRow, bad.find_first_of(" \t\r\n", lastRow) - lastRow, "abc");  // the last row's first value
    struct Case {
        const char* MbrPtrWhat;
        std::string MbrStrText;
        bool MbrBolGzip;
    } cases[] = {
        {"a bad value in the last row", bad, false},
        {"a file cut short", good.substr(0, good.size() * 3 / 4), false},
        {"a bad value in the last row, gzip", bad, true},
        {"a file cut short, gzip", good.substr(0, good.size() * 3 / 4), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.MbrPtrWhat);
        std::string name = dir / "bad.asc";
        WriteText(name, c.MbrStrText);
        if (c.MbrBolGzip) name = Gzip(dir, c.MbrStrText, "bad.gz", false);
        std::string whole;
        try {
            delete TARCGISFileTools::LoadARCGISFile(name, TARCGISFileTools::TReadMode::Strict);
        } catch (const char* message) {
            whole = message;
        }
        ASSERT_FALSE(whole.empty());
        // Bands of 5 rows: the first band reads, a later one fails.
        TGridBand band;
        std::unique_ptr<TMap> map(
            TARCGISFileTools::ReadFirstBand(name, TARCGISFileTools::TReadMode::Strict, nullptr, 5, nullptr, band));
        std::string banded;
        try {
            while (band.NextRow() < band.Rows()) TARCGISFileTools::ReadNextBand(band, map.get(), 5, nullptr);
        } catch (const char* message) {
            banded = message;
        }
        EXPECT_EQ(banded, whole);
    }
}

TEST(TGridBand, AStrictRefusalReadOnForTheHintIsThrownAtTheEnd) {
    // A NaN in the second row: strict reading refuses it, and reads on to
    // tell whether lenient reading would take the file.
    TScratchDir dir;
    std::string text = Grid();
    const size_t second = text.find('\n', text.find("NODATA_value") + 20) + 1;
    text.replace(second, text.find_first_of(" \t\r\n", second) - second, "nan");
    WriteText(dir / "n.asc", text);
    TGridBand band;
    bool lenientReads = false;
    std::unique_ptr<TMap> map(TARCGISFileTools::ReadFirstBand(dir / "n.asc", TARCGISFileTools::TReadMode::Strict,
                                                              nullptr, 4, &lenientReads, band));
    EXPECT_FALSE(lenientReads);
    std::string message;
    try {
        while (band.NextRow() < band.Rows()) TARCGISFileTools::ReadNextBand(band, map.get(), 4, &lenientReads);
    } catch (const char* thrown) {
        message = thrown;
    }
    EXPECT_NE(message.find("invalid value 'nan' at row 2"), std::string::npos) << message;
    EXPECT_TRUE(lenientReads);
}
