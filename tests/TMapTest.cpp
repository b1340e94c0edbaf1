/*
 * Exercises a grid map of double cells read by column x and row y, with -9999 as the default
 * no-data value, and four optional axes: centre axes and interval (boundary) axes for each
 * dimension, where installing either kind for one dimension derives its partner. Index access is
 * checked against the declared width and each row's own length. Coordinate access finds the cell
 * holding a point and needs the axes of the dimension it looks up. Helpers build a 3 × 2 grid the
 * way the grid reader does, row 0 northernmost, so refused setters can be shown to leave every
 * axis as it was.
 */
#include "grid/TMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "grid/TAxis.h"

#include "tests/TestSupport.h"

using testsupport::CoordsOf;
using testsupport::MakeAxis;
using testsupport::TCoords;
using testsupport::WhatIsThrown;
using testsupport::kNaN;
using testsupport::kOutOfRange;

namespace {

// Lists the X of each point of an axis; with Ys below, it lets tests compare an axis with plain
// numbers.
std::vector<double> Xs(const TAxis* Axis) {
    std::vector<double> Result;
    for (long I = 0; I < Axis->GetSize(); ++I) Result.push_back(Axis->GetPoint(I)->GetX());
    return Result;
}

std::vector<double> Ys(const TAxis* Axis) {
    std::vector<double> Result;
    for (long I = 0; I < Axis->GetSize(); ++I) Result.push_back(Axis->GetPoint(I)->GetY());
    return Result;
}

// The map's four axes, by identity, to tell whether a call replaced any.
struct TAxesSeen {
    // Raw pointers compared by address: equal before and after a call shows no axis object was
    // replaced, even by one with the same contents.
    TAxis *X, *Y, *XInterval, *YInterval;
    explicit TAxesSeen(const TMap& Map)
        : X(Map.GetXAxis()), Y(Map.GetYAxis()), XInterval(Map.GetXAxisInterval()), YInterval(Map.GetYAxisInterval()) {}
    bool operator==(const TAxesSeen& Other) const {
        return X == Other.X && Y == Other.Y && XInterval == Other.XInterval && YInterval == Other.YInterval;
    }
};

// Installs interval axes the way the grid reader does: slots filled with
// SetPoint from the lower-left corner and the cell size.
void InstallReaderAxes(TMap& Map, double Left, double Bottom, double Size) {
    const long Cols = Map.GetXDim();
    const long Rows = Map.GetYDim();
    TAxis XBounds(Size, Cols + 1);
    for (long I = 0; I <= Cols; ++I) XBounds.SetPoint(I, new TPoint(Left + I * Size, Bottom));
    TAxis YBounds(Size, Rows + 1);
    for (long I = 0; I <= Rows; ++I) YBounds.SetPoint(I, new TPoint(Left, Bottom + (Rows - I) * Size));
    Map.SetXAxisInterval(&XBounds);
    Map.SetYAxisInterval(&YBounds);
}

// Cell (x, y) of the test grids holds 100 * y + x + 1.
double CellValue(long LngX, long LngY) { return 100.0 * LngY + LngX + 1.0; }

// ---------------------------------------------------------------------------
// Maps without axes.

struct TIndexErrorCase {
    long LngX, LngY;
    const char* Message;
};

TEST(TMap, ConstructedFromDimensions) {
    TMap Map(10.0, 3, 2);
    EXPECT_EQ(10.0, Map.GetResolution());
    EXPECT_EQ(3, Map.GetXDim());
    EXPECT_EQ(2, Map.GetYDim());
    // A map built from dimensions starts with every cell at the no-data value and with no axes.
    EXPECT_EQ(-9999.0, Map.GetNoDataValue());
    EXPECT_EQ(nullptr, Map.GetXAxis());
    EXPECT_EQ(nullptr, Map.GetYAxis());
    EXPECT_EQ(nullptr, Map.GetXAxisInterval());
    EXPECT_EQ(nullptr, Map.GetYAxisInterval());
    for (long Y = 0; Y < 2; ++Y) {
        EXPECT_EQ(std::vector<double>(3, -9999.0), Map.GetRow(Y));
        for (long X = 0; X < 3; ++X) EXPECT_EQ(-9999.0, Map.GetPointVal(X, Y));
    }
    EXPECT_EQ(-9999.0, Map.GetPointVal(2, 1));
}

TEST(TMap, IndexAccessOutsideTheGridIsRefused) {
    TMap Map(10.0, 3, 2);
    // X is checked before Y: (-1, 5) is outside on both and reports X.
    const TIndexErrorCase Reads[] = {
        {3, 0, "X-ordinate is out of range in TMap::GetPointVal"},
        {-1, 0, "X-ordinate is out of range in TMap::GetPointVal"},
        {-1, 5, "X-ordinate is out of range in TMap::GetPointVal"},
        {0, 2, "Y-ordinate is out of range in TMap::GetPointVal"},
        {0, -1, "Y-ordinate is out of range in TMap::GetPointVal"},
        {2, 7, "Y-ordinate is out of range in TMap::GetPointVal"},
    };
    for (const TIndexErrorCase& Case : Reads) {
        SCOPED_TRACE(testing::Message() << "GetPointVal(" << Case.LngX << ", " << Case.LngY << ")");
        EXPECT_EQ(Case.Message, WhatIsThrown([&] { Map.GetPointVal(Case.LngX, Case.LngY); }));
    }
    const TIndexErrorCase Writes[] = {
        {3, 0, "X-ordinate is out of range in TMap::SetPoint"},
        {-1, 0, "X-ordinate is out of range in TMap::SetPoint"},
        {-1, 5, "X-ordinate is out of range in TMap::SetPoint"},
        {0, 2, "Y-ordinate is out of range in TMap::SetPoint"},
        {0, -1, "Y-ordinate is out of range in TMap::SetPoint"},
        {2, 7, "Y-ordinate is out of range in TMap::SetPoint"},
    };
    for (const TIndexErrorCase& Case : Writes) {
        SCOPED_TRACE(testing::Message() << "SetPoint(" << Case.LngX << ", " << Case.LngY << ")");
        EXPECT_EQ(Case.Message, WhatIsThrown([&] { Map.SetPoint(Case.LngX, Case.LngY, 1.0); }));
    }
    // Refused writes leave every cell as it was.
    for (long Y = 0; Y < 2; ++Y) EXPECT_EQ(std::vector<double>(3, -9999.0), Map.GetRow(Y));
}

TEST(TMap, SetPointByIndexWritesOneCell) {
    TMap Map(10.0, 3, 2);
    Map.SetPoint(2, 0, 7.5);
    Map.SetPoint(0, 1, 0.0);
    EXPECT_EQ(std::vector<double>({-9999.0, -9999.0, 7.5}), Map.GetRow(0));
    EXPECT_EQ(std::vector<double>({0.0, -9999.0, -9999.0}), Map.GetRow(1));
    EXPECT_EQ(7.5, Map.GetPointVal(2, 0));
}

TEST(TMap, NonPositiveDimensionsGiveNoCells) {
    TMap NoRows(10.0, 3, 0);
    EXPECT_EQ(0, NoRows.GetYDim());
    EXPECT_EQ("Index is out of bounds in TMap::GetRow", WhatIsThrown([&] { NoRows.GetRow(0); }));
    // X 0 is within the 3 columns, so the Y check is what refuses.
    EXPECT_EQ("Y-ordinate is out of range in TMap::GetPointVal", WhatIsThrown([&] { NoRows.GetPointVal(0, 0); }));

    TMap NoColumns(10.0, 0, 2);
    EXPECT_EQ(0, NoColumns.GetXDim());
    EXPECT_EQ(2, NoColumns.GetYDim());
    // The rows exist but are empty, so reading one gives an empty vector while any cell in it is
    // refused on X.
    EXPECT_TRUE(NoColumns.GetRow(1).empty());
    EXPECT_EQ("X-ordinate is out of range in TMap::GetPointVal", WhatIsThrown([&] { NoColumns.GetPointVal(0, 0); }));
}

TEST(TMap, ReshapeGivesTheNewGridWithoutAxesAndNoDataInNewCells) {
    std::unique_ptr<TMap> map = testsupport::MakeMap({{1, 2}, {3, 4}}, 10, 0, 0, 5);
    // Reshape takes a new resolution and dimensions, drops all four axes and gives every row the
    // new width; cells the map grew by hold -9999.
    map->Reshape(25, 3, 3);
    EXPECT_EQ(map->GetResolution(), 25);
    EXPECT_EQ(map->GetXDim(), 3);
    EXPECT_EQ(map->GetYDim(), 3);
    EXPECT_EQ(map->GetNoDataValue(), -9999);
    EXPECT_EQ(map->GetXAxisInterval(), nullptr);
    EXPECT_EQ(map->GetYAxis(), nullptr);
    for (long y = 0; y < 3; ++y) EXPECT_EQ(map->GetRowLength(y), 3);
    EXPECT_EQ(map->GetPointVal(2, 2), -9999) << "a cell the map grew by";
    // Shrinking to 1 × 2 cuts each row to one cell and leaves row 2 outside.
    map->Reshape(1, 1, 2);
    EXPECT_EQ(map->GetXDim(), 1);
    EXPECT_EQ(map->GetRowLength(1), 1);
    EXPECT_EQ(WhatIsThrown([&] { map->GetPointVal(0, 2); }), "Y-ordinate is out of range in TMap::GetPointVal");
}

TEST(TMap, GetRowReturnsACopyAndChecksTheRow) {
    TMap Map(10.0, 3, 2);
    for (long Y = 0; Y < 2; ++Y)
        for (long X = 0; X < 3; ++X) Map.SetPoint(X, Y, CellValue(X, Y));
    // GetRow hands out a copy, so changing it leaves the map's row alone.
    std::vector<double> Row = Map.GetRow(1);
    EXPECT_EQ(std::vector<double>({101, 102, 103}), Row);
    Row[0] = -1.0;
    EXPECT_EQ(101.0, Map.GetPointVal(0, 1));
    EXPECT_EQ(std::vector<double>({101, 102, 103}), Map.GetRow(1));

    EXPECT_EQ("Index is out of bounds in TMap::GetRow", WhatIsThrown([&] { Map.GetRow(2); }));
    EXPECT_EQ("Index is out of bounds in TMap::GetRow", WhatIsThrown([&] { Map.GetRow(-1); }));
}

TEST(TMap, InitValuesFillsEveryCellAndKeepsTheNoDataValue) {
    TMap Map(10.0, 3, 2);
    Map.SetNoDataValue(-1.0);
    // Changing the no-data value touches no cell.
    EXPECT_EQ(-9999.0, Map.GetPointVal(1, 1));
    EXPECT_EQ(-1.0, Map.GetNoDataValue());
    Map.SetNoDataValue(-9999.0);

    // InitValues(0) must then set every cell to 0 while leaving the no-data value at -9999.
    Map.InitValues(0.0);
    for (long Y = 0; Y < 2; ++Y) EXPECT_EQ(std::vector<double>(3, 0.0), Map.GetRow(Y));
    EXPECT_EQ(-9999.0, Map.GetNoDataValue());
}

TEST(TMap, GrownRowByRow) {
    // A map from a resolution alone has no rows and no columns; rows are added one by one.
    TMap Map(5.0);
    EXPECT_EQ(5.0, Map.GetResolution());
    EXPECT_EQ(0, Map.GetXDim());
    EXPECT_EQ(0, Map.GetYDim());
    EXPECT_EQ(-9999.0, Map.GetNoDataValue());
    EXPECT_EQ(nullptr, Map.GetXAxis());
    EXPECT_EQ("Index is out of bounds in TMap::GetRow", WhatIsThrown([&] { Map.GetRow(0); }));

    std::vector<double> First = {1, 2, 3, 4};
    // The first row sets the width, here 4.
    Map.AddRow(First);
    First[0] = 99.0;  // the map keeps its own copy
    // A shorter row still counts as a row: the map has 2 rows, row 1 holding 3 cells.
    Map.AddRow({5, 6, 7});
    EXPECT_EQ(4, Map.GetXDim());
    EXPECT_EQ(2, Map.GetYDim());
    EXPECT_EQ(std::vector<double>({1, 2, 3, 4}), Map.GetRow(0));
    EXPECT_EQ(std::vector<double>({5, 6, 7}), Map.GetRow(1));
    EXPECT_EQ(4.0, Map.GetPointVal(3, 0));
    EXPECT_EQ(7.0, Map.GetPointVal(2, 1));

    // Past the end of the short row, inside the declared width: refused, not read.
    EXPECT_EQ("X-ordinate is out of range in TMap::GetPointVal", WhatIsThrown([&] { Map.GetPointVal(3, 1); }));
    EXPECT_EQ("X-ordinate is out of range in TMap::SetPoint", WhatIsThrown([&] { Map.SetPoint(3, 1, 0.0); }));
    EXPECT_EQ(std::vector<double>({5, 6, 7}), Map.GetRow(1));

    // A longer row later does not widen the map.
    Map.AddRow({8, 9, 10, 11, 12});
    // The map stays 4 wide: cell (4, 2) is refused although that row holds 5 values, while (3, 2),
    // inside both limits, reads 11.
    EXPECT_EQ(4, Map.GetXDim());
    EXPECT_EQ(3, Map.GetYDim());
    EXPECT_EQ("X-ordinate is out of range in TMap::GetPointVal", WhatIsThrown([&] { Map.GetPointVal(4, 2); }));
    EXPECT_EQ(11.0, Map.GetPointVal(3, 2));

    // InitValues fills each row at its own length, so row 1 stays at 3 cells.
    Map.InitValues(2.0);
    EXPECT_EQ(std::vector<double>(3, 2.0), Map.GetRow(1));
    EXPECT_EQ(2.0, Map.GetPointVal(0, 0));
}

TEST(TMap, AddRowOnAMapWithDimensionsKeepsItsWidth) {
    TMap Map(10.0, 3, 2);
    // The row comes after the 2 existing ones, as row 2, and keeps its own length of 2.
    Map.AddRow({1, 2});
    EXPECT_EQ(3, Map.GetXDim());
    EXPECT_EQ(3, Map.GetYDim());
    EXPECT_EQ(2.0, Map.GetPointVal(1, 2));
    EXPECT_EQ("X-ordinate is out of range in TMap::GetPointVal", WhatIsThrown([&] { Map.GetPointVal(2, 2); }));
}

struct TNoAxesCase {
    const char* Name;
    std::function<void(TMap&)> Call;
    const char* Message;
};

// Each coordinate operation with the message it must give on a map without the axes it needs;
// GetPointValues gives GetPointVal's message, so it reads each point through that. Returned points
// are deleted in case a call does not throw.
std::vector<TNoAxesCase> NoAxesCases() {
    return {
        {"GetIndex X", [](TMap& M) { M.GetIndex(5.0, 'X'); }, "Map has no axes in TMap::GetIndex"},
        {"GetIndex Y", [](TMap& M) { M.GetIndex(5.0, 'Y'); }, "Map has no axes in TMap::GetIndex"},
        {"GetPointVal(TPoint*)",
         [](TMap& M) {
             TPoint P(5.0, 5.0);
             M.GetPointVal(&P);
         },
         "Map has no axes in TMap::GetPointVal"},
        {"GetPoint(TPoint*)",
         [](TMap& M) {
             TPoint P(5.0, 5.0);
             delete M.GetPoint(&P);
         },
         "Map has no axes in TMap::GetPoint"},
        {"SetPoint(TPoint*, double)",
         [](TMap& M) {
             TPoint P(5.0, 5.0);
             M.SetPoint(&P, 1.0);
         },
         "Map has no axes in TMap::SetPoint"},
        {"GetCoordinates", [](TMap& M) { delete M.GetCoordinates(0, 0); }, "Map has no axes in TMap::GetCoordinates"},
        {"GetPoint(long, long)", [](TMap& M) { delete M.GetPoint(1, 1); }, "Map has no axes in TMap::GetPoint"},
        {"GetPointValues",
         [](TMap& M) {
             TPoint P(5.0, 5.0);
             M.GetPointValues({&P});
         },
         "Map has no axes in TMap::GetPointVal"},
    };
}

// The message starts with Prefix (the operation's own name may carry its
// argument list after it).
void ExpectMessageStartsWith(const std::string& Prefix, const std::string& Message) {
    // substr with a count past the end returns the whole shorter message, which then differs from
    // Prefix.
    EXPECT_EQ(Prefix, Message.substr(0, Prefix.size())) << "message: " << Message;
}

TEST(TMap, CoordinateOperationsWithoutAxesAreRefused) {
    TMap Map(10.0, 3, 2);
    for (const TNoAxesCase& Case : NoAxesCases()) {
        SCOPED_TRACE(Case.Name);
        // Every case is refused, and no cell changes on the way.
        ExpectMessageStartsWith(Case.Message, WhatIsThrown([&] { Case.Call(Map); }));
    }
    for (long Y = 0; Y < 2; ++Y) EXPECT_EQ(std::vector<double>(3, -9999.0), Map.GetRow(Y));
}

TEST(TMap, CoordinateOperationsWithHalfTheAxesAreRefused) {
    // The grid reader installs X before Y: in between, lookups must not
    // reach for the missing axes.
    TMap Map(10.0, 3, 2);
    // Four X boundaries for three columns: a derived X centre axis appears at once while Y still
    // has none.
    TAxis XBounds(10.0, 4);
    for (long I = 0; I < 4; ++I) XBounds.SetPoint(I, new TPoint(10.0 * I, 0.0));
    Map.SetXAxisInterval(&XBounds);
    ASSERT_NE(nullptr, Map.GetXAxis());
    ASSERT_EQ(nullptr, Map.GetYAxis());
    for (const TNoAxesCase& Case : NoAxesCases()) {
        // GetIndex on X has its axes and succeeds; every other case still needs Y and is refused.
        if (std::string(Case.Name) == "GetIndex X") continue;  // the X axes are there
        SCOPED_TRACE(Case.Name);
        ExpectMessageStartsWith(Case.Message, WhatIsThrown([&] { Case.Call(Map); }));
    }
}

// ---------------------------------------------------------------------------
// The 3 x 2 grid of cell size 10 with its lower-left corner at (0, 0), set
// up as the grid reader sets it up. Cell (x, y) holds CellValue(x, y).

std::unique_ptr<TMap> ReaderGrid() {
    std::unique_ptr<TMap> Map(new TMap(10.0, 3, 2));
    InstallReaderAxes(*Map, 0.0, 0.0, 10.0);
    for (long Y = 0; Y < 2; ++Y)
        for (long X = 0; X < 3; ++X) Map->SetPoint(X, Y, CellValue(X, Y));
    return Map;
}

void ExpectValuesUntouched(const TMap& Map) {
    for (long Y = 0; Y < 2; ++Y)
        for (long X = 0; X < 3; ++X) EXPECT_EQ(CellValue(X, Y), Map.GetPointVal(X, Y)) << X << "," << Y;
}

TEST(TMap, AxesDerivedFromTheIntervalAxes) {
    std::unique_ptr<TMap> Map = ReaderGrid();
    ASSERT_NE(nullptr, Map->GetXAxis());
    ASSERT_NE(nullptr, Map->GetYAxis());
    // Boundaries as installed; centres at the midpoints between neighbours, 5, 15, 25 across and
    // 15, 5 down, with the cell size as their resolution.
    EXPECT_EQ(std::vector<double>({0, 10, 20, 30}), Xs(Map->GetXAxisInterval()));
    EXPECT_EQ(std::vector<double>({20, 10, 0}), Ys(Map->GetYAxisInterval()));
    EXPECT_EQ(std::vector<double>({5, 15, 25}), Xs(Map->GetXAxis()));
    EXPECT_EQ(std::vector<double>({15, 5}), Ys(Map->GetYAxis()));
    EXPECT_EQ(10.0, Map->GetXAxis()->GetResolution());
    EXPECT_EQ(10.0, Map->GetYAxis()->GetResolution());
}

TEST(TMap, GetCoordinatesGivesCellCentres) {
    std::unique_ptr<TMap> Map = ReaderGrid();
    // Cell (x, y) is centred at (5 + 10x, 15 - 10y): y grows southward, so (2, 1) sits at (25, 5).
    for (long Y = 0; Y < 2; ++Y)
        for (long X = 0; X < 3; ++X) {
            SCOPED_TRACE(testing::Message() << "cell " << X << "," << Y);
            std::unique_ptr<TPoint> Centre(Map->GetCoordinates(X, Y));
            EXPECT_EQ(5.0 + 10.0 * X, Centre->GetX());
            EXPECT_EQ(15.0 - 10.0 * Y, Centre->GetY());
        }
    std::unique_ptr<TPoint> TopLeft(Map->GetCoordinates(0, 0));
    EXPECT_EQ(5.0, TopLeft->GetX());
    EXPECT_EQ(15.0, TopLeft->GetY());

    // X is checked before Y, as with the index errors.
    const TIndexErrorCase Errors[] = {
        {3, 0, "LngX is out of range for the X-axis in TMap::GetCoordinates"},
        {-1, 0, "LngX is out of range for the X-axis in TMap::GetCoordinates"},
        {-1, 9, "LngX is out of range for the X-axis in TMap::GetCoordinates"},
        {0, 2, "LngY is out of range for the Y-axis in TMap::GetCoordinates"},
        {0, -1, "LngY is out of range for the Y-axis in TMap::GetCoordinates"},
    };
    for (const TIndexErrorCase& Case : Errors) {
        SCOPED_TRACE(testing::Message() << "GetCoordinates(" << Case.LngX << ", " << Case.LngY << ")");
        EXPECT_EQ(Case.Message, WhatIsThrown([&] { delete Map->GetCoordinates(Case.LngX, Case.LngY); }));
    }
}

TEST(TMap, GetPointByIndexCarriesTheCellValue) {
    std::unique_ptr<TMap> Map = ReaderGrid();
    // GetPoint by index gives the centre and the value: cell (1, 1) at (15, 5) holds 102.
    std::unique_ptr<TMapPoint> Point(Map->GetPoint(1, 1));
    EXPECT_EQ(15.0, Point->GetX());
    EXPECT_EQ(5.0, Point->GetY());
    EXPECT_EQ(CellValue(1, 1), Point->GetValue());

    std::unique_ptr<TMapPoint> Corner(Map->GetPoint(2, 0));
    EXPECT_EQ(25.0, Corner->GetX());
    EXPECT_EQ(15.0, Corner->GetY());
    EXPECT_EQ(CellValue(2, 0), Corner->GetValue());

    // The same bounds as GetCoordinates, with messages of its own.
    const TIndexErrorCase Errors[] = {
        {3, 0, "LngX is out of range in TMap::GetPoint (long,long)"},
        {-1, 0, "LngX is out of range in TMap::GetPoint (long,long)"},
        {-1, 9, "LngX is out of range in TMap::GetPoint (long,long)"},
        {0, 2, "LngY is out of range in TMap::GetPoint (long,long)"},
        {0, -1, "LngY is out of range in TMap::GetPoint (long,long)"},
    };
    for (const TIndexErrorCase& Case : Errors) {
        SCOPED_TRACE(testing::Message() << "GetPoint(" << Case.LngX << ", " << Case.LngY << ")");
        EXPECT_EQ(Case.Message, WhatIsThrown([&] { delete Map->GetPoint(Case.LngX, Case.LngY); }));
    }
}

struct TLookupCase {
    double X, Y;
    long LngX, LngY;      // the cell holding the point
    const char* Message;  // or the message of a point outside the map
};

// Cells take their west and south edges but not their east and north ones: x 10 falls in [10, 20),
// column 1, and y 10 in [10, 20), row 0; so (30, 5) and (5, 20) lie outside. NaN fails every
// comparison and is outside too.
const TLookupCase kLookups[] = {
    {0.0, 0.0, 0, 1, nullptr},     // lower-left corner: bottom-left cell
    {10.0, 10.0, 1, 0, nullptr},   // a corner belongs to the cell north-east of it
    {29.9, 19.9, 2, 0, nullptr},
    {12.0, 3.0, 1, 1, nullptr},
    {5.0, 15.0, 0, 0, nullptr},
    {20.0, 0.0, 2, 1, nullptr},
    {9.999, 9.999, 0, 1, nullptr},
    {-0.1, 5.0, 0, 0, kOutOfRange},
    {5.0, 20.1, 0, 0, kOutOfRange},
    {5.0, -0.1, 0, 0, kOutOfRange},
    {30.0, 5.0, 0, 0, kOutOfRange},  // east edge of the map
    {5.0, 20.0, 0, 0, kOutOfRange},  // north edge of the map
    {30.0, 20.0, 0, 0, kOutOfRange},
    {-5.0, 50.0, 0, 0, kOutOfRange},
    {kNaN, 5.0, 0, 0, kOutOfRange},
    {5.0, kNaN, 0, 0, kOutOfRange},
};

TEST(TMap, LookupsByCoordinatesFindTheHoldingCell) {
    std::unique_ptr<TMap> Map = ReaderGrid();
    for (const TLookupCase& Case : kLookups) {
        SCOPED_TRACE(testing::Message() << "point (" << Case.X << ", " << Case.Y << ")");
        TPoint Point(Case.X, Case.Y);
        if (Case.Message) {
            // Outside the map, reading, getting and setting each fail with the same message.
            EXPECT_EQ(Case.Message, WhatIsThrown([&] { Map->GetPointVal(&Point); }));
            EXPECT_EQ(Case.Message, WhatIsThrown([&] { delete Map->GetPoint(&Point); }));
            EXPECT_EQ(Case.Message, WhatIsThrown([&] { Map->SetPoint(&Point, -1.0); }));
            continue;
        }
        // GetIndex works one dimension at a time and must agree with the cell found for the whole
        // point.
        EXPECT_EQ(Case.LngX, Map->GetIndex(Case.X, 'X'));
        EXPECT_EQ(Case.LngY, Map->GetIndex(Case.Y, 'Y'));
        EXPECT_EQ(CellValue(Case.LngX, Case.LngY), Map->GetPointVal(&Point));

        // GetPoint stays at the point itself, not at the cell centre.
        std::unique_ptr<TMapPoint> Found(Map->GetPoint(&Point));
        EXPECT_EQ(Case.X, Found->GetX());
        EXPECT_EQ(Case.Y, Found->GetY());
        EXPECT_EQ(CellValue(Case.LngX, Case.LngY), Found->GetValue());
    }
    // Lookups and refused writes changed nothing.
    ExpectValuesUntouched(*Map);
}

TEST(TMap, SetPointByCoordinatesWritesOnlyTheHoldingCell) {
    std::unique_ptr<TMap> Map = ReaderGrid();
    for (const TLookupCase& Case : kLookups) {
        if (Case.Message) continue;
        SCOPED_TRACE(testing::Message() << "point (" << Case.X << ", " << Case.Y << ")");
        TPoint Point(Case.X, Case.Y);
        // Only the holding cell takes -5; it is restored before the next case, so each starts from
        // the grid's own values.
        Map->SetPoint(&Point, -5.0);
        for (long Y = 0; Y < 2; ++Y)
            for (long X = 0; X < 3; ++X)
                EXPECT_EQ(X == Case.LngX && Y == Case.LngY ? -5.0 : CellValue(X, Y), Map->GetPointVal(X, Y))
                    << "cell " << X << "," << Y;
        Map->SetPoint(Case.LngX, Case.LngY, CellValue(Case.LngX, Case.LngY));
    }
}

TEST(TMap, GetPointAndGetPointValAgreeOnTheSameCell) {
    std::unique_ptr<TMap> Map = ReaderGrid();
    TPoint Inside(12.0, 3.0);
    std::unique_ptr<TMapPoint> ByPoint(Map->GetPoint(&Inside));
    std::unique_ptr<TMapPoint> ByIndex(Map->GetPoint(1, 1));
    EXPECT_EQ(12.0, ByPoint->GetX());
    EXPECT_EQ(3.0, ByPoint->GetY());
    EXPECT_EQ(15.0, ByIndex->GetX());
    EXPECT_EQ(5.0, ByIndex->GetY());
    // Different coordinates, the same cell and value.
    EXPECT_EQ(ByIndex->GetValue(), ByPoint->GetValue());
    EXPECT_EQ(CellValue(1, 1), ByPoint->GetValue());
}

TEST(TMap, GetPointValuesInOrderOrTheFirstFailure) {
    std::unique_ptr<TMap> Map = ReaderGrid();
    TPoint A(0.0, 0.0), B(29.9, 19.9), C(12.0, 3.0), Outside(31.0, 5.0);
    // Order follows the list and a point may repeat; (0, 0) and (29.9, 19.9) are opposite corners,
    // cells (0, 1) and (2, 0).
    EXPECT_EQ(std::vector<double>({CellValue(0, 1), CellValue(2, 0), CellValue(1, 1), CellValue(0, 1)}),
              Map->GetPointValues({&A, &B, &C, &A}));
    EXPECT_TRUE(Map->GetPointValues({}).empty());
    // One point outside fails the whole call, with no partial list.
    EXPECT_EQ(kOutOfRange, WhatIsThrown([&] { Map->GetPointValues({&A, &Outside, &B}); }));
}

TEST(TMap, InstallingOneAxisRebuildsItsPartner) {
    std::unique_ptr<TMap> Map = ReaderGrid();
    // Centres in, boundaries derived.
    std::unique_ptr<TAxis> YCentres = MakeAxis(10.0, {{0, 15}, {0, 5}});
    // Centres 15 and 5 with resolution 10 give boundaries 20, 10, 0.
    Map->SetYAxis(YCentres.get());
    EXPECT_EQ(std::vector<double>({15, 5}), Ys(Map->GetYAxis()));
    EXPECT_EQ(std::vector<double>({20, 10, 0}), Ys(Map->GetYAxisInterval()));

    std::unique_ptr<TAxis> XCentres = MakeAxis(10.0, {{105, 0}, {115, 0}, {125, 0}});
    // Moving X to 100..130 changes lookups at once: 110 is now the west edge of column 1.
    Map->SetXAxis(XCentres.get());
    EXPECT_EQ(std::vector<double>({105, 115, 125}), Xs(Map->GetXAxis()));
    EXPECT_EQ(std::vector<double>({100, 110, 120, 130}), Xs(Map->GetXAxisInterval()));
    EXPECT_EQ(1, Map->GetIndex(110.0, 'X'));

    // Boundaries in, centres derived.
    std::unique_ptr<TAxis> YBounds = MakeAxis(10.0, {{0, 40}, {0, 30}, {0, 20}});
    // Boundaries 40, 30, 20 give centres 35 and 25; 30 is the south edge of row 0, so it belongs
    // there.
    Map->SetYAxisInterval(YBounds.get());
    EXPECT_EQ(std::vector<double>({40, 30, 20}), Ys(Map->GetYAxisInterval()));
    EXPECT_EQ(std::vector<double>({35, 25}), Ys(Map->GetYAxis()));
    EXPECT_EQ(0, Map->GetIndex(30.0, 'Y'));

    // The map keeps copies: the caller's axes are its own to change or release.
    EXPECT_NE(YBounds.get(), Map->GetYAxisInterval());
    EXPECT_NE(XCentres.get(), Map->GetXAxis());
    YBounds.reset();
    XCentres.reset();
    YCentres.reset();
    // With the caller's axes gone, cell (2, 1) is centred at (125, 25) from the kept copies, and
    // the cell values are untouched.
    std::unique_ptr<TPoint> Centre(Map->GetCoordinates(2, 1));
    EXPECT_EQ(125.0, Centre->GetX());
    EXPECT_EQ(25.0, Centre->GetY());
    ExpectValuesUntouched(*Map);
}

TEST(TMap, YAxesRebuildEachOther) {
    // On even spacing the round trip of boundaries to centres to boundaries gives back 20, 10, 0.
    TMap Rows(10.0, 1, 2);
    std::unique_ptr<TAxis> Bounds = MakeAxis(10.0, {{0, 20}, {0, 10}, {0, 0}});
    Rows.SetYAxisInterval(Bounds.get());
    EXPECT_EQ(std::vector<double>({15, 5}), Ys(Rows.GetYAxis()));
    std::unique_ptr<TAxis> Centres(Rows.GetYAxis()->Clone());
    Rows.SetYAxis(Centres.get());
    EXPECT_EQ(std::vector<double>({20, 10, 0}), Ys(Rows.GetYAxisInterval()));
}

struct TSetterCase {
    const char* Name;
    long Size;
    std::function<void(TMap&, TAxis*)> Set;
    const char* Message;
};

TEST(TMap, AxisOfTheWrongSizeIsRefusedAndChangesNothing) {
    std::unique_ptr<TMap> Map = ReaderGrid();
    // A centre axis must have as many points as its dimension and an interval axis one more: with
    // 3 columns and 2 rows, X takes 3 centres or 4 boundaries, Y 2 or 3.
    const TSetterCase Cases[] = {
        {"SetXAxis, one too many", 4, [](TMap& M, TAxis* A) { M.SetXAxis(A); },
         "Length of new X axis does not match the X dimension of the map"},
        {"SetXAxis, one too few", 2, [](TMap& M, TAxis* A) { M.SetXAxis(A); },
         "Length of new X axis does not match the X dimension of the map"},
        {"SetXAxis, empty", 0, [](TMap& M, TAxis* A) { M.SetXAxis(A); },
         "Length of new X axis does not match the X dimension of the map"},
        {"SetYAxis, one too many", 3, [](TMap& M, TAxis* A) { M.SetYAxis(A); },
         "Length of new Y axis does not match the Y dimension of the map"},
        {"SetYAxis, one too few", 1, [](TMap& M, TAxis* A) { M.SetYAxis(A); },
         "Length of new Y axis does not match the Y dimension of the map"},
        {"SetXAxisInterval, as many as columns", 3, [](TMap& M, TAxis* A) { M.SetXAxisInterval(A); },
         "Length of new X interval axis does not fit the X dimension of the map"},
        {"SetXAxisInterval, two more than columns", 5, [](TMap& M, TAxis* A) { M.SetXAxisInterval(A); },
         "Length of new X interval axis does not fit the X dimension of the map"},
        {"SetYAxisInterval, as many as rows", 2, [](TMap& M, TAxis* A) { M.SetYAxisInterval(A); },
         "Length of new Y interval axis does not fit the Y dimension of the map"},
        {"SetYAxisInterval, empty", 0, [](TMap& M, TAxis* A) { M.SetYAxisInterval(A); },
         "Length of new Y interval axis does not fit the Y dimension of the map"},
    };
    const TCoords XBounds = CoordsOf(Map->GetXAxisInterval());
    const TCoords YBounds = CoordsOf(Map->GetYAxisInterval());
    const TCoords XCentres = CoordsOf(Map->GetXAxis());
    const TCoords YCentres = CoordsOf(Map->GetYAxis());
    for (const TSetterCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TCoords Coords;
        // Only the count of points matters here; the coordinates lie far from the map.
        for (long I = 0; I < Case.Size; ++I) Coords.emplace_back(100.0 + 10.0 * I, 100.0 - 10.0 * I);
        std::unique_ptr<TAxis> Axis = MakeAxis(10.0, Coords);
        const TAxesSeen Before(*Map);
        // Each refusal leaves the same axis objects, the same coordinates and the same lookups.
        EXPECT_EQ(Case.Message, WhatIsThrown([&] { Case.Set(*Map, Axis.get()); }));
        EXPECT_TRUE(Before == TAxesSeen(*Map));
        EXPECT_EQ(XBounds, CoordsOf(Map->GetXAxisInterval()));
        EXPECT_EQ(YBounds, CoordsOf(Map->GetYAxisInterval()));
        EXPECT_EQ(XCentres, CoordsOf(Map->GetXAxis()));
        EXPECT_EQ(YCentres, CoordsOf(Map->GetYAxis()));
        EXPECT_EQ(1, Map->GetIndex(12.0, 'X'));
        EXPECT_EQ(1, Map->GetIndex(3.0, 'Y'));
    }
}

TEST(TMap, FailedDerivationKeepsTheAxesOfThatDimension) {
    // No columns: an empty centre axis has the right size, but no boundaries
    // can be derived from it.
    TMap Map(10.0, 0, 2);
    std::unique_ptr<TAxis> XBounds = MakeAxis(10.0, {{0, 0}});
    std::unique_ptr<TAxis> YBounds = MakeAxis(10.0, {{0, 20}, {0, 10}, {0, 0}});
    // One boundary for no columns yields an empty X centre axis.
    Map.SetXAxisInterval(XBounds.get());
    Map.SetYAxisInterval(YBounds.get());
    ASSERT_EQ(0, Map.GetXAxis()->GetSize());
    ASSERT_EQ(1, Map.GetXAxisInterval()->GetSize());

    const TAxesSeen Before(Map);
    TAxis Empty(10.0);
    // An empty centre axis has the right size for no columns, but deriving boundaries from it
    // fails inside TAxis::GetPoint; the X axes installed before stay, and Y keeps working.
    EXPECT_EQ("Index is out of range in TAxis::GetPoint", WhatIsThrown([&] { Map.SetXAxis(&Empty); }));
    EXPECT_TRUE(Before == TAxesSeen(Map));
    ASSERT_NE(nullptr, Map.GetXAxis());
    ASSERT_NE(nullptr, Map.GetXAxisInterval());
    EXPECT_EQ(0, Map.GetXAxis()->GetSize());
    EXPECT_EQ(TCoords({{0, 0}}), CoordsOf(Map.GetXAxisInterval()));
    EXPECT_EQ(std::vector<double>({15, 5}), Ys(Map.GetYAxis()));
    EXPECT_EQ(1, Map.GetIndex(5.0, 'Y'));
    // With no columns, every X lookup is outside.
    EXPECT_EQ(kOutOfRange, WhatIsThrown([&] { Map.GetIndex(0.0, 'X'); }));

    // The same for rows.
    TMap Flat(10.0, 2, 0);
    std::unique_ptr<TAxis> FlatX = MakeAxis(10.0, {{0, 0}, {10, 0}, {20, 0}});
    std::unique_ptr<TAxis> FlatY = MakeAxis(10.0, {{0, 0}});
    Flat.SetXAxisInterval(FlatX.get());
    Flat.SetYAxisInterval(FlatY.get());
    const TAxesSeen FlatBefore(Flat);
    // The same failure for rows keeps the Y axes, while X lookups still work: 15 is in column 1.
    EXPECT_EQ("Index is out of range in TAxis::GetPoint", WhatIsThrown([&] { Flat.SetYAxis(&Empty); }));
    EXPECT_TRUE(FlatBefore == TAxesSeen(Flat));
    EXPECT_EQ(TCoords({{0, 0}}), CoordsOf(Flat.GetYAxisInterval()));
    EXPECT_EQ(0, Flat.GetYAxis()->GetSize());
    EXPECT_EQ(1, Flat.GetIndex(15.0, 'X'));

    // On a map with no axes yet, none appear.
    TMap Bare(10.0, 0, 2);
    // No X axis existed, so the failure leaves none rather than a half-built one.
    EXPECT_EQ("Index is out of range in TAxis::GetPoint", WhatIsThrown([&] { Bare.SetXAxis(&Empty); }));
    EXPECT_EQ(nullptr, Bare.GetXAxis());
    EXPECT_EQ(nullptr, Bare.GetXAxisInterval());
}

// ---------------------------------------------------------------------------
// A map on the geometry of two centre axes.

TEST(TMap, ConstructedFromTwoCentreAxes) {
    std::unique_ptr<TAxis> XCentres = MakeAxis(10.0, {{5, 0}, {15, 0}, {25, 0}});
    std::unique_ptr<TAxis> YCentres = MakeAxis(10.0, {{0, 15}, {0, 5}});
    // Dimensions come from the axis sizes and the resolution from the axes; the map keeps copies
    // and derives the boundaries.
    std::unique_ptr<TMap> Map(new TMap(XCentres.get(), YCentres.get()));
    EXPECT_EQ(10.0, Map->GetResolution());
    EXPECT_EQ(3, Map->GetXDim());
    EXPECT_EQ(2, Map->GetYDim());
    EXPECT_EQ(-9999.0, Map->GetNoDataValue());
    for (long Y = 0; Y < 2; ++Y) EXPECT_EQ(std::vector<double>(3, -9999.0), Map->GetRow(Y));
    EXPECT_NE(XCentres.get(), Map->GetXAxis());
    EXPECT_NE(YCentres.get(), Map->GetYAxis());

    // The caller releases its axes; the map keeps working on its copies.
    XCentres.reset();
    YCentres.reset();
    EXPECT_EQ(std::vector<double>({5, 15, 25}), Xs(Map->GetXAxis()));
    EXPECT_EQ(std::vector<double>({15, 5}), Ys(Map->GetYAxis()));
    EXPECT_EQ(std::vector<double>({0, 10, 20, 30}), Xs(Map->GetXAxisInterval()));
    EXPECT_EQ(std::vector<double>({20, 10, 0}), Ys(Map->GetYAxisInterval()));
    TPoint Point(12.0, 3.0);
    // Point (12, 3) lands in cell (1, 1) through the derived boundaries.
    Map->SetPoint(&Point, 4.0);
    EXPECT_EQ(4.0, Map->GetPointVal(1, 1));
}

TEST(TMap, ConstructionFromAxesRefusesBadAxes) {
    struct TCase {
        const char* Name;
        double XResolution, YResolution;
        long XSize, YSize;
        const char* Message;
    };
    // Resolutions must be equal; NaN equals nothing, itself included, so even two NaN resolutions
    // are refused. Empty axes pass that check and fail when boundaries are derived.
    const TCase Cases[] = {
        {"resolutions differ", 10.0, 12.5, 3, 2, "Axes resolutions do not match in TMap::TMap"},
        {"X resolution not a number", kNaN, 10.0, 3, 2, "Axes resolutions do not match in TMap::TMap"},
        {"both resolutions not a number", kNaN, kNaN, 3, 2, "Axes resolutions do not match in TMap::TMap"},
        {"empty X axis", 10.0, 10.0, 0, 2, "Index is out of range in TAxis::GetPoint"},
        {"empty Y axis", 10.0, 10.0, 3, 0, "Index is out of range in TAxis::GetPoint"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TCoords XCoords, YCoords;
        for (long I = 0; I < Case.XSize; ++I) XCoords.emplace_back(5.0 + 10.0 * I, 0.0);
        for (long I = 0; I < Case.YSize; ++I) YCoords.emplace_back(0.0, 15.0 - 10.0 * I);
        std::unique_ptr<TAxis> XAxis = MakeAxis(Case.XResolution, XCoords);
        std::unique_ptr<TAxis> YAxis = MakeAxis(Case.YResolution, YCoords);
        // delete in case construction does not throw; the caller's axes must be unchanged
        // afterwards.
        EXPECT_EQ(Case.Message, WhatIsThrown([&] { delete new TMap(XAxis.get(), YAxis.get()); }));
        EXPECT_EQ(XCoords, CoordsOf(XAxis.get()));
        EXPECT_EQ(YCoords, CoordsOf(YAxis.get()));
    }
}

// ---------------------------------------------------------------------------
// Copying the geometry of another map.

void ExpectSameAxis(const TAxis* Expected, const TAxis* Actual) {
    ASSERT_NE(nullptr, Expected);
    ASSERT_NE(nullptr, Actual);
    // A copy, not the same object, with the same resolution and points.
    EXPECT_NE(Expected, Actual);
    EXPECT_EQ(Expected->GetResolution(), Actual->GetResolution());
    EXPECT_EQ(CoordsOf(Expected), CoordsOf(Actual));
}

TEST(TMap, CopyAxesInstallsExactCopies) {
    // Uneven spacing: the partner derived from such an axis does not give the
    // axis back, so a copy that re-derives either kind of axis shows. Each
    // source installs one dimension by its boundaries and the other by its
    // centres.
    std::unique_ptr<TAxis> XBounds = MakeAxis(0.1, {{0.0, 1.0}, {0.1, 1.0}, {0.35, 1.0}, {0.4, 1.0}});
    std::unique_ptr<TAxis> XCentres = MakeAxis(0.1, {{0.05, 2.0}, {0.17, 2.0}, {0.3, 2.0}});
    std::unique_ptr<TAxis> YBounds = MakeAxis(0.1, {{7.0, 0.7}, {7.0, 0.3}, {7.0, 0.0}});
    std::unique_ptr<TAxis> YCentres = MakeAxis(0.1, {{8.0, 0.65}, {8.0, 0.2}});

    TMap ByXBounds(0.1, 3, 2);
    ByXBounds.SetXAxisInterval(XBounds.get());
    ByXBounds.SetYAxis(YCentres.get());
    TMap ByYBounds(0.1, 3, 2);
    ByYBounds.SetXAxis(XCentres.get());
    ByYBounds.SetYAxisInterval(YBounds.get());

    const TMap* Sources[] = {&ByXBounds, &ByYBounds};
    for (const TMap* Source : Sources) {
        SCOPED_TRACE(Source == &ByXBounds ? "X by boundaries, Y by centres" : "X by centres, Y by boundaries");
        TMap Target(1.0, 3, 2);
        InstallReaderAxes(Target, 0.0, 0.0, 1.0);  // replaced wholesale
        // CopyAxes must take all four axes as they stand, not rebuild the partners, or the uneven
        // spacing would show.
        Target.CopyAxes(Source);
        ExpectSameAxis(Source->GetXAxis(), Target.GetXAxis());
        ExpectSameAxis(Source->GetYAxis(), Target.GetYAxis());
        ExpectSameAxis(Source->GetXAxisInterval(), Target.GetXAxisInterval());
        ExpectSameAxis(Source->GetYAxisInterval(), Target.GetYAxisInterval());
        EXPECT_EQ(1.0, Target.GetResolution());  // only the axes are copied
    }
    // The sources still hold exactly what was installed.
    EXPECT_EQ(CoordsOf(XBounds.get()), CoordsOf(ByXBounds.GetXAxisInterval()));
    EXPECT_EQ(CoordsOf(YCentres.get()), CoordsOf(ByXBounds.GetYAxis()));
    EXPECT_EQ(CoordsOf(XCentres.get()), CoordsOf(ByYBounds.GetXAxis()));
    EXPECT_EQ(CoordsOf(YBounds.get()), CoordsOf(ByYBounds.GetYAxisInterval()));
}

TEST(TMap, CopyAxesOutlivesTheSourceAndKeepsTheCells) {
    std::unique_ptr<TMap> Source(new TMap(10.0, 3, 2));
    InstallReaderAxes(*Source, 100.0, 200.0, 10.0);
    TMap Target(10.0, 3, 2);
    Target.SetPoint(1, 1, 42.0);
    // Only axes are copied: the target's own value at (1, 1) stays.
    Target.CopyAxes(Source.get());
    const TCoords XBounds = CoordsOf(Source->GetXAxisInterval());
    const TCoords YCentres = CoordsOf(Source->GetYAxis());
    Source.reset();
    EXPECT_EQ(XBounds, CoordsOf(Target.GetXAxisInterval()));
    EXPECT_EQ(YCentres, CoordsOf(Target.GetYAxis()));
    TPoint Point(115.0, 205.0);
    // (115, 205) lies in column 1 (110 to 120) and row 1 (200 to 210) of the copied axes, read
    // after the source is gone.
    EXPECT_EQ(42.0, Target.GetPointVal(&Point));
    EXPECT_EQ(-9999.0, Target.GetPointVal(0, 0));
}

TEST(TMap, CopyAxesFromAMapWithoutAxes) {
    TMap Source(10.0, 3, 2);
    TMap Target(10.0, 3, 2);
    Target.CopyAxes(&Source);
    EXPECT_EQ(nullptr, Target.GetXAxis());
    EXPECT_EQ(nullptr, Target.GetYAxis());
    EXPECT_EQ(nullptr, Target.GetXAxisInterval());
    EXPECT_EQ(nullptr, Target.GetYAxisInterval());
}

TEST(TMap, CopyAxesRefusesOtherDimensions) {
    TMap Target(10.0, 3, 2);
    InstallReaderAxes(Target, 0.0, 0.0, 10.0);
    const TCoords XBounds = CoordsOf(Target.GetXAxisInterval());
    const TCoords YBounds = CoordsOf(Target.GetYAxisInterval());
    // Wider, taller, smaller and empty sources; the empty one has no axes at all, yet it is
    // refused for its dimensions.
    const long Dims[][2] = {{4, 2}, {3, 3}, {2, 1}, {0, 0}};
    for (const auto& Dim : Dims) {
        SCOPED_TRACE(testing::Message() << "source " << Dim[0] << " x " << Dim[1]);
        TMap Source(10.0, Dim[0], Dim[1]);
        if (Dim[0] > 0 && Dim[1] > 0) InstallReaderAxes(Source, 500.0, 500.0, 10.0);
        const TAxesSeen Before(Target);
        bool Threw = false;
        try {
            // Each refusal is a C string naming TMap::CopyAxes and leaves the target's axis
            // objects and coordinates as they were.
            Target.CopyAxes(&Source);
        } catch (const char* Message) {
            Threw = true;
            const std::string Text(Message);
            EXPECT_NE(std::string::npos, Text.find("TMap::CopyAxes")) << Text;
        }
        EXPECT_TRUE(Threw);
        EXPECT_TRUE(Before == TAxesSeen(Target));
        EXPECT_EQ(XBounds, CoordsOf(Target.GetXAxisInterval()));
        EXPECT_EQ(YBounds, CoordsOf(Target.GetYAxisInterval()));
    }
}

}  // namespace
