/*
 * Turns a series' start, end and step into map values, and each value back into the text that
 * names a map, as plain integers or as dates. Dates() checks the format with Conversions, parses
 * start and end with ParseDate, and stores each as a day number (DaysFromCivil), a month count y *
 * 12 + m - 1 or a year, so that Count() and Value() are plain arithmetic. Text() turns a value
 * back into digits or a date in the format. A stepped %j series keeps per-year map counts in
 * MbrVecYearStarts, built once by Dates() and searched by Count() and Value().
 */
#include "driver/TSeriesNumbering.h"

#include <algorithm>
#include <cstdio>

namespace {

// 2024 and 2000 are leap years; 1900 is not.
bool Leap(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(long long year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Takes a month from 1 to 12; ParseDate checks the month before it calls this.
    return month == 2 && Leap(year) ? 29 : kDays[month - 1];
}

// Days from 0000-03-01 of the proleptic Gregorian calendar, and back.
long long DaysFromCivil(long long y, int m, int d) {
    // Years are counted from March so that a leap day ends its year; January and February belong
    // to the year before.
    y -= m <= 2;
    const long long era = y / 400;
    const long long yoe = y - era * 400;
    // Day within the March-based year: for April, (153 * 1 + 2) / 5 = 31 days of March come before
    // it. For 2000-03-01 this gives era 5, yoe 0, doy 0, and 5 * 146097 = 730485.
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

void CivilFromDays(long long z, long long& y, int& m, int& d) {
    const long long era = z / 146097;
    const long long doe = z - era * 146097;
    // Removes the leap days that fall at each 4th, 100th and 400th year of the era before dividing
    // by 365.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Months 11 and 12 of the March-based year are January and February of the next civil year.
    y = yoe + era * 400 + (m <= 2);
}

// The conversions a format holds; false with `error` for one that is
// unknown, repeated or in a combination that names no single date.
bool Conversions(const std::string& format, bool& hasMonth, bool& hasDay, bool& hasYearDay, std::string& error) {
    // What a caller's `error` held before says nothing about this format.
    error.clear();
    int year = 0, month = 0, day = 0, yearDay = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        // A % at the very end reads as '\0' and is reported as a lone %.
        const char c = i + 1 < format.size() ? format[++i] : '\0';
        if (c == 'Y') ++year;
        else if (c == 'm') ++month;
        else if (c == 'd') ++day;
        else if (c == 'j') ++yearDay;
        else if (c != '%') {
            error = c ? std::string("unknown conversion %") + c : "a lone % at its end";
            return false;
        }
    }
    // Only one error is kept, and the order below decides which one is reported.
    if (year != 1) error = year ? "%Y given more than once" : "must hold %Y";
    else if (month > 1 || day > 1 || yearDay > 1) error = "a conversion given more than once";
    else if (day && !month) error = "%d needs %m";
    else if (yearDay && (month || day)) error = "%j cannot be used with %m or %d";
    if (!error.empty()) return false;
    hasMonth = month != 0;
    hasDay = day != 0;
    hasYearDay = yearDay != 0;
    return true;
}

// Reads exactly `digits` decimal digits at text[at].
bool Digits(const std::string& text, size_t& at, int digits, long long& value) {
    value = 0;
    for (int i = 0; i < digits; ++i, ++at) {
        // Stops at the first missing or non-digit character; `at` has by then moved past the
        // digits already read.
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

// The date a text spells in the format, as its year, month and day.
bool ParseDate(const std::string& format, const std::string& text, long long& y, int& m, int& d) {
    // Month and day default to 1, so "%Y" or "%Y%m" names the first day of its year or month;
    // yearDay stays -1 when %j is absent.
    long long year = -1, month = 1, day = 1, yearDay = -1;
    size_t at = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        // Dates checks the format with Conversions before any parse, so a % here is always
        // followed by Y, m, d, j or %.
        if (format[i] == '%' && format[i + 1] != '%') {
            const char c = format[++i];
            long long* into = c == 'Y' ? &year : c == 'm' ? &month : c == 'd' ? &day : &yearDay;
            if (!Digits(text, at, c == 'Y' ? 4 : c == 'j' ? 3 : 2, *into)) return false;
            continue;
        }
        if (format[i] == '%') ++i;
        if (at >= text.size() || text[at] != format[i]) return false;
        ++at;
    }
    // Text left over after the format also fails.
    if (at != text.size() || month < 1 || month > 12) return false;
    y = year;
    if (yearDay >= 0) {
        if (yearDay < 1 || yearDay > (Leap(year) ? 366 : 365)) return false;
        // Day 60 of 2024 is January 1 plus 59 days, which is February 29.
        const long long z = DaysFromCivil(year, 1, 1) + yearDay - 1;
        CivilFromDays(z, y, m, d);
        return true;
    }
    if (day < 1 || day > DaysInMonth(year, static_cast<int>(month))) return false;
    m = static_cast<int>(month);
    d = static_cast<int>(day);
    return true;
}

}  // namespace

TSeriesNumbering TSeriesNumbering::Integers(long long start, long long end, int width, int step) {
    TSeriesNumbering numbering;
    numbering.MbrKind = TKind::Integer;
    numbering.MbrLngStart = start;
    numbering.MbrLngEnd = end;
    numbering.MbrLngStep = step;
    numbering.MbrIntWidth = width;
    return numbering;
}

bool TSeriesNumbering::Dates(const std::string& format, const std::string& start, const std::string& end,
                             TSeriesNumbering& numbering, std::string& error, int step) {
    bool hasMonth = false, hasDay = false, hasYearDay = false;
    if (!Conversions(format, hasMonth, hasDay, hasYearDay, error)) {
        error = "Invalid --dates \"" + format + "\": " + error;
        return false;
    }
    TSeriesNumbering result;
    // %d or %j steps by days, %m alone by months, %Y alone by years.
    result.MbrKind = hasDay || hasYearDay ? TKind::Day : hasMonth ? TKind::Month : TKind::Year;
    result.MbrStrFormat = format;
    const std::string* texts[] = {&start, &end};
    long long* values[] = {&result.MbrLngStart, &result.MbrLngEnd};
    for (int i = 0; i < 2; ++i) {
        long long y = 0;
        int m = 1, d = 1;
        if (!ParseDate(format, *texts[i], y, m, d)) {
            error = std::string("Invalid ") + (i == 0 ? "start_num" : "end_num") + " \"" + *texts[i] +
                    "\": not a date written as " + format;
            return false;
        }
        *values[i] = result.MbrKind == TKind::Day ? DaysFromCivil(y, m, d) : result.MbrKind == TKind::Month ? y * 12 + m - 1 : y;
    }
    if (result.MbrLngEnd < result.MbrLngStart) {
        error = "Invalid end_num \"" + end + "\": before start_num \"" + start + "\"";
        return false;
    }
    result.MbrLngStep = step;
    if (hasYearDay && step > 1) {
        // Each year's days 1, 1 + step, ...: how many maps the years from
        // the first up to each one hold, and where start and end fall.
        result.MbrKind = TKind::YearDay;
        long long y = 0, lastYear = 0;
        int m = 1, d = 1;
        CivilFromDays(result.MbrLngStart, y, m, d);
        // Zero-based day within its year: with step 8 the days 1, 9, 17 become 0, 8, 16, all
        // multiples of 8.
        const long long startDay = result.MbrLngStart - DaysFromCivil(y, 1, 1);
        if (startDay % step != 0) {
            error = "Invalid start_num \"" + start + "\": not a day of the --step=" + std::to_string(step) +
                    " series, whose days are 1, " + std::to_string(1 + step) + ", " + std::to_string(1 + 2LL * step) +
                    ", ... of each year";
            return false;
        }
        result.MbrLngFirstYear = y;
        result.MbrLngFirstPlace = startDay / step;
        CivilFromDays(result.MbrLngEnd, lastYear, m, d);
        const long long endDay = result.MbrLngEnd - DaysFromCivil(lastYear, 1, 1);
        result.MbrVecYearStarts.push_back(0);
        for (long long year = y; year < lastYear; ++year)
            result.MbrVecYearStarts.push_back(result.MbrVecYearStarts.back() + ((Leap(year) ? 366 : 365) - 1) / step + 1);
        // The last year counts only its days up to end; an end that falls between step days adds
        // nothing past the last step day before it.
        result.MbrVecYearStarts.push_back(result.MbrVecYearStarts.back() + endDay / step + 1);
    }
    numbering = result;
    return true;
}

long long TSeriesNumbering::Count() const {
    // The last entry counts maps from the first year's day 1 to end, so the places before start
    // are subtracted.
    if (MbrKind == TKind::YearDay) return MbrVecYearStarts.back() - MbrLngFirstPlace;
    // From 1 to 10 with step 3: 9 / 3 + 1 = 4 maps (1, 4, 7, 10); an end between steps is dropped.
    return MbrLngEnd >= MbrLngStart ? (MbrLngEnd - MbrLngStart) / MbrLngStep + 1 : 0;
}

long long TSeriesNumbering::Value(long long step) const {
    if (MbrKind != TKind::YearDay) return MbrLngStart + step * MbrLngStep;
    // The year whose maps hold place `step` of the series, counted from its
    // first year's day 1.
    const long long place = step + MbrLngFirstPlace;
    // The last year whose starting count is not above place: with starts {0, 23, 46}, place 23
    // falls in the second year at its day 1.
    const size_t year = static_cast<size_t>(
        std::upper_bound(MbrVecYearStarts.begin(), MbrVecYearStarts.end(), place) - MbrVecYearStarts.begin() - 1);
    return DaysFromCivil(MbrLngFirstYear + static_cast<long long>(year), 1, 1) + (place - MbrVecYearStarts[year]) * MbrLngStep;
}

std::string TSeriesNumbering::Text(long long step) const {
    const long long value = Value(step);
    char text[64];
    if (MbrKind == TKind::Integer) {
        // With a width, zeros pad to at least that many characters, a minus sign included.
        std::snprintf(text, sizeof text, "%0*lld", MbrIntWidth, value);
        return text;
    }
    long long y = value;
    int m = 1, d = 1;
    if (MbrKind == TKind::Day || MbrKind == TKind::YearDay) CivilFromDays(value, y, m, d);
    else if (MbrKind == TKind::Month) {
        // Reverses y * 12 + m - 1.
        y = value / 12;
        m = static_cast<int>(value % 12) + 1;
    }
    std::string out;
    for (size_t i = 0; i < MbrStrFormat.size(); ++i) {
        if (MbrStrFormat[i] != '%') {
            out += MbrStrFormat[i];
            continue;
        }
        // The format passed Conversions in Dates, so a % is never the last character here.
        const char c = MbrStrFormat[++i];
        if (c == 'Y') std::snprintf(text, sizeof text, "%04lld", y);
        else if (c == 'm') std::snprintf(text, sizeof text, "%02d", m);
        else if (c == 'd') std::snprintf(text, sizeof text, "%02d", d);
        else if (c == 'j') std::snprintf(text, sizeof text, "%03lld", value - DaysFromCivil(y, 1, 1) + 1);
        else std::snprintf(text, sizeof text, "%%");
        out += text;
    }
    return out;
}
