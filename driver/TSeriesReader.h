#ifndef KORVEL_DRIVER_TSERIESREADER_H
#define KORVEL_DRIVER_TSERIESREADER_H

#include <cstdio>
#include <exception>
#include <string>

#include "driver/TCommandLine.h"
#include "grid/TMap.h"

// The reading stage of a run: parses input file i of the series into a map
// buffer that the caller owns and hands in again for a later file, so that
// a long series is read through the same few blocks of memory. Strict
// reading, or lenient when the settings ask for it. Safe to call from
// several threads at once, each with its own buffer.
//
// When strict reading refuses a file that lenient reading reads, the error
// is a TStrictRefusal; Report turns it into the format message (the run's
// error) and one line on standard error that names --lenient.
class TSeriesReader {
public:
    struct TStrictRefusal {
        const char* MbrPtrMessage;
        std::string MbrStrName;
    };

    TSeriesReader(const TCommandLine& settings, std::FILE* err);

    // Reads input file `index` (0 is start_num) into `map`, which may be
    // null; returns the map read (`map` itself when it was given).
    TMap* Read(long long index, TMap* map) const;

    // Rethrows a failure of Read as the run reports it.
    [[noreturn]] void Report(const std::exception_ptr& failure) const;

private:
    const TCommandLine& MbrSettings;
    std::FILE* MbrPtrErr;
};

#endif
