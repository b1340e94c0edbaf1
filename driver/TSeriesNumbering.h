#ifndef KORVEL_DRIVER_TSERIESNUMBERING_H
#define KORVEL_DRIVER_TSERIESNUMBERING_H

#include <string>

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
class TSeriesNumbering {
public:
    TSeriesNumbering() = default;

    static TSeriesNumbering Integers(long long start, long long end, int width);
    // False, with `error` saying what is wrong, when FORMAT is not one of
    // dates, a text is not a valid date written in it, or end comes before
    // start.
    static bool Dates(const std::string& format, const std::string& start, const std::string& end,
                      TSeriesNumbering& numbering, std::string& error);

    // The number of maps from start to end; 0 when end comes before start.
    long long Count() const;
    std::string Text(long long step) const;

private:
    enum class TKind { Integer, Day, Month, Year };

    TKind MbrKind = TKind::Integer;
    long long MbrLngStart = 0;  // the integer, or the date as days, months or years
    long long MbrLngEnd = -1;
    int MbrIntWidth = 0;
    std::string MbrStrFormat;
};

#endif
