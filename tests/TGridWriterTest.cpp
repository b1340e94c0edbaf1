// The one writer of grid text: what reaches the sink, and in which pieces.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ops/TGridWriter.h"

namespace {

// Keeps every piece the writer hands on.
void Keep(void* pieces, const char* data, size_t size) {
    static_cast<std::vector<std::string>*>(pieces)->emplace_back(data, size);
}

std::string Joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
}

TEST(TGridWriter, HandsOnTheTextInChunksOfTheSizeAsked) {
    const double rows[3][4] = {{1.5, -9999.0, 0.125, 1234567.0}, {0.0, -0.5, 3.0, 1e-5}, {2.0, 2.0, 2.0, 2.0}};
    const std::string whole = "H\n1.5 -9999 0.125 1.23457e+06 \n0 -0.5 3 1e-05 \n2 2 2 2 \n";
    struct TCase {
        size_t MbrLngChunk;
        std::vector<size_t> MbrVecSizes;  // of the pieces handed on
    };
    const std::vector<TCase> cases = {
        {0, {2, 29, 16, 9}},      // the header and every row alone
        {20, {31, 25}},           // a piece once 20 bytes are ready, and the rest
        {size_t(1) << 20, {56}},  // all at the end
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("chunk " + std::to_string(c.MbrLngChunk));
        std::vector<std::string> pieces;
        std::vector<char> buffer;  // grows as the writer needs
        TGridWriter writer(Keep, &pieces, c.MbrLngChunk, buffer);
        writer.Header("H\n");
        for (const auto& row : rows) writer.Row(row, 4);
        writer.Finish();
        EXPECT_EQ(Joined(pieces), whole);
        std::vector<size_t> sizes;
        for (const std::string& piece : pieces) sizes.push_back(piece.size());
        EXPECT_EQ(sizes, c.MbrVecSizes);
    }
}

TEST(TGridWriter, WritesTheDigitsAndSeparatorAsked) {
    const double row[] = {0.1, -9999.0, 2.0 / 3.0, std::numeric_limits<double>::quiet_NaN()};
    std::vector<std::string> pieces;
    std::vector<char> buffer(3);  // smaller than a row: grown, never overrun
    TGridWriter writer(Keep, &pieces, 1000, buffer, 17, ',');
    writer.Row(row, 4);
    writer.Row(row, 0);  // a row without columns is a line end
    writer.Finish();
    writer.Finish();  // nothing left: nothing more handed on
    EXPECT_EQ(Joined(pieces), "0.10000000000000001,-9999,0.66666666666666663,nan,\n\n");
    EXPECT_EQ(pieces.size(), 1u);
}

}  // namespace
