// The numbers and dates of stepped series, against the series enumerated
// here the slow way: every day, month, year or integer from start to end,
// keeping every N-th (or, for days of the year, those 1 + kN of each year).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/TSeriesNumbering.h"

namespace {

bool Leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && Leap(year) ? 29 : kDays[month - 1];
}

std::vector<std::string> TextsOf(const TSeriesNumbering& numbering) {
    std::vector<std::string> texts;
    for (long long i = 0; i < numbering.Count(); ++i) texts.push_back(numbering.Text(i));
    return texts;
}

// Days of the year stepped by N restart at day 1 every year, leap years and
// the century years (1900 is none, 2000 is one) included.
TEST(TSeriesNumbering, DaysOfTheYearRestartEveryYear) {
    for (int first : {1899, 1999, 2019})
        for (int step : {1, 2, 5, 8, 16, 23, 40, 183, 365, 366}) {
            // Every day of the grid from the first year to two years on; a
            // series from each of a few of them to each of a few others.
            std::vector<std::string> grid;
            for (int year = first; year <= first + 2; ++year)
                for (int day = 1; day <= (Leap(year) ? 366 : 365); day += step) {
                    char text[16];
                    std::snprintf(text, sizeof text, "%04d%03d", year, day);
                    grid.push_back(text);
                }
            for (size_t from : {size_t(0), size_t(1), grid.size() / 2})
                for (const char* end : {"%04d001", "%04d060", "%04d365", "%04d366"})
                    for (int endYear = first; endYear <= first + 2; ++endYear) {
                        if (from >= grid.size()) continue;
                        char last[16];
                        std::snprintf(last, sizeof last, end, endYear);
                        if (std::string(last).substr(4) == "366" && !Leap(endYear)) continue;
                        std::vector<std::string> expected;
                        for (size_t i = from; i < grid.size(); ++i)
                            if (grid[i] <= last) expected.push_back(grid[i]);
                        TSeriesNumbering numbering;
                        std::string error;
                        const std::string label = "step " + std::to_string(step) + " " + grid[from] + ".." + last;
                        if (std::string(last) < grid[from]) {
                            EXPECT_FALSE(TSeriesNumbering::Dates("%Y%j", grid[from], last, numbering, error, step)) << label;
                            continue;
                        }
                        ASSERT_TRUE(TSeriesNumbering::Dates("%Y%j", grid[from], last, numbering, error, step))
                            << label << ": " << error;
                        EXPECT_EQ(TextsOf(numbering), expected) << label;
                    }
        }
}

TEST(TSeriesNumbering, DaysOfTheYearOffTheStepAreRefused) {
    TSeriesNumbering numbering;
    std::string error;
    EXPECT_FALSE(TSeriesNumbering::Dates("%Y-%j", "2021-002", "2021-100", numbering, error, 16));
    EXPECT_EQ(error, "Invalid start_num \"2021-002\": not a day of the --step=16 series, whose days are 1, 17, 33, ... "
                     "of each year");
    // Any end will do: the series stops at the last day not after it.
    // `error` still holds the refusal: it does not make the next call fail.
    ASSERT_TRUE(TSeriesNumbering::Dates("%Y-%j", "2021-017", "2021-048", numbering, error, 16)) << error;
    EXPECT_EQ(TextsOf(numbering), (std::vector<std::string>{"2021-017", "2021-033"}));
    // Without %j days step straight on across month and year ends.
    ASSERT_TRUE(TSeriesNumbering::Dates("%Y%m%d", "20231230", "20240105", numbering, error, 16)) << error;
    EXPECT_EQ(TextsOf(numbering), (std::vector<std::string>{"20231230"}));
}

// Days, months and years stepped by N: every N-th of the plain series.
TEST(TSeriesNumbering, StepsTakeEveryNthDayMonthOrYear) {
    std::vector<std::string> days, months, years;
    for (int year = 1999; year <= 2001; ++year) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d", year);
        years.push_back(text);
        for (int month = 1; month <= 12; ++month) {
            std::snprintf(text, sizeof text, "%04d-%02d", year, month);
            months.push_back(text);
            for (int day = 1; day <= DaysIn(year, month); ++day) {
                std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
                days.push_back(text);
            }
        }
    }
    struct Case {
        const char* format;
        const std::vector<std::string>* all;
    } cases[] = {{"%Y%m%d", &days}, {"%Y-%m", &months}, {"%Y", &years}};
    for (const Case& c : cases)
        for (int step : {1, 2, 3, 7, 30, 1000})
            for (size_t from : {size_t(0), size_t(1), c.all->size() - 1})
                for (size_t to : {from, from + 1, c.all->size() / 2, c.all->size() - 1}) {
                    if (to < from || to >= c.all->size()) continue;
                    std::vector<std::string> expected;
                    for (size_t i = from; i <= to; i += static_cast<size_t>(step)) expected.push_back((*c.all)[i]);
                    TSeriesNumbering numbering;
                    std::string error;
                    ASSERT_TRUE(TSeriesNumbering::Dates(c.format, (*c.all)[from], (*c.all)[to], numbering, error, step))
                        << error;
                    EXPECT_EQ(TextsOf(numbering), expected) << c.format << " step " << step;
                }
}

TEST(TSeriesNumbering, StepsTakeEveryNthInteger) {
    struct Case {
        long long start, end;
        int width, step;
        std::vector<std::string> texts;
    } cases[] = {
        {10, 95, 4, 10, {"0010", "0020", "0030", "0040", "0050", "0060", "0070", "0080", "0090"}},
        {-7, 2, 0, 3, {"-7", "-4", "-1", "2"}},
        {5, 5, 0, 9, {"5"}},
        {5, 4, 0, 2, {}},
        {-2147483648LL, 2147483647LL, 0, 2147483647, {"-2147483648", "-1", "2147483646"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextsOf(TSeriesNumbering::Integers(c.start, c.end, c.width, c.step)), c.texts)
            << c.start << ".." << c.end << " step " << c.step;
}

}  // namespace
