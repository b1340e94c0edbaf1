#ifndef KORVEL_DRIVER_TSERIESNUMBERING_H
#define KORVEL_DRIVER_TSERIESNUMBERING_H

#include <string>
#include <vector>

// How the maps of a series are numbered: the text of step i (0 is the first
// map), which names its input file, its output file and its place in the
// progress lines.
//
// - Plain integers from start to end, as printf "%d" writes them, or "%0Nd"
//   with a width: zero-padded to at least N digits (a minus sign counts).
// - Dates from start to end in a FORMAT that holds %Y (four-digit year,
//   required), and maybe %m (two-digit month), %d (two-digit day, with %m),
//   %j (three-digit day of year, without %m or %d) and %%; any other
//   character stands for itself. The series steps by a day when FORMAT has
//   %d or %j, else by a month when it has %m, else by a year, through the
//   proleptic Gregorian calendar with its leap years.
//
// With a step N, the series takes every N-th number or date from start on,
// up to the last that is not after end: N days, months or years for dates.
// Dates written with %j step through each year apart: its days are 1, 1 + N,
// 1 + 2N, ... and the next year starts again at day 1, as composites of 8 or
// 16 days are numbered; start must be one of those days.
class TSeriesNumbering {
public:
    TSeriesNumbering() = default;

    static TSeriesNumbering Integers(long long start, long long end, int width, int step = 1);
    // False, with `error` saying what is wrong, when FORMAT is not one of
    // dates, a text is not a valid date written in it, end comes before
    // start, or start is no day of a stepped %j series.
    static bool Dates(const std::string& format, const std::string& start, const std::string& end,
                      TSeriesNumbering& numbering, std::string& error, int step = 1);

    // The number of maps from start to end; 0 when end comes before start.
    long long Count() const;
    std::string Text(long long step) const;

private:
    enum class TKind { Integer, Day, Month, Year, YearDay };

    // Map `step` as an integer, or as a date in days, months or years.
    long long Value(long long step) const;

    TKind MbrKind = TKind::Integer;
    long long MbrLngStart = 0;  // the integer, or the date as days, months or years
    long long MbrLngEnd = -1;
    long long MbrLngStep = 1;
    int MbrIntWidth = 0;
    std::string MbrStrFormat;
    // YearDay: the first year, the place of start among its days, and for
    // each year from the first on, how many maps the years before it hold
    // (one more entry than years, the last being the count up to end).
    long long MbrLngFirstYear = 0;
    long long MbrLngFirstPlace = 0;
    std::vector<long long> MbrVecYearStarts;
};

#endif
