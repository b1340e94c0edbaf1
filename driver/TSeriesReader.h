#ifndef KORVEL_DRIVER_TSERIESREADER_H
#define KORVEL_DRIVER_TSERIESREADER_H

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/TRunSettings.h"
#include "driver/TWindowCheck.h"
#include "grid/TMap.h"

// The reading stage of a run: parses input file i of the series into a map
// buffer that the caller owns and hands in again for a later file, so that
// a long series is read through the same few blocks of memory. Strict
// reading, or lenient when the settings ask for it. Safe to call from
// several threads at once, each with its own buffer.
//
// With --missing=nodata, an input file that does not exist is read as a map
// without data in any cell, on the grid of the first input that exists
// (Prepare finds it; for a shard, the first of the inputs it reads); the
// steps taken so are listed by MissingNote.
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
    // Any other format error of an input, with the file it concerns; Report
    // turns it into the message and a line on standard error naming the file.
    struct TFormatFailure {
        const char* MbrPtrMessage;
        std::string MbrStrName;
    };

    // `note` writes a line of its own on standard error.
    TSeriesReader(const TRunSettings& settings, std::function<void(const std::string&)> note);
    ~TSeriesReader();

    // With --missing=nodata, finds the grid that missing maps take: that of
    // the first input file that exists. When none exists, missing files stay
    // errors, and one line on standard error says why. A run in bands reads
    // that file by rows (`byRows`), keeping none of them.
    void Prepare(bool byRows = false);

    // A run in bands of rows: maps are read through `bands` (the first band
    // reads each file, the later ones what it stored), each holding the
    // band's rows. Set before any read.
    void SetBands(class TBandStore* bands) { MbrPtrBands = bands; }
    // A run in bands knows which failure to report only once every band is
    // read: meanwhile Report throws each failure as it is, and the run
    // reports the one that counts (with its notes) after SetDeferReports(false).
    void SetDeferReports(bool defer) { MbrBolDeferReports = defer; }
    // The grid of input `index`, read into `map`, as the file declares it.
    TWindowCheck::TGrid GridOf(long long index, const TMap* map) const;

    // The size of the maps of the run, read from the header alone of its
    // first input that is a regular file: false when that does not read
    // (the run then meets the error itself) or none is.
    bool FirstSize(long& cols, long& rows) const;

    // Reads input file `index` (0 is start_num) into `map`, which may be
    // null; returns the map read (`map` itself when it was given), and the
    // text of the projection file beside it in `projection` (empty when it
    // has none).
    TMap* Read(long long index, TMap* map, std::string& projection) const;

    // Rethrows a failure of Read as the run reports it; an input that does
    // not exist gets the hint of NumberingHint.
    [[noreturn]] void Report(const std::exception_ptr& failure) const;

    // The line for standard error that lists the missing steps ("3, 5 to
    // 7"), empty when none was missing.
    std::string MissingNote() const;

    std::string NumberingHint(const std::string& name) const;

private:
    TMap* ReadFile(long long index, TMap* map) const;
    TMap* Missing(long long index, TMap* map) const;

    const TRunSettings& MbrSettings;
    std::function<void(const std::string&)> MbrFncNote;
    // The grid of missing maps: the size, cell, no-data value and interval
    // axes of the first map that exists.
    struct TTemplate {
        long MbrLngXDim = 1, MbrLngYDim = 1;
        double MbrDblCell = 1.0, MbrDblNoData = -9999.0;
        double MbrDblXll = 0.0, MbrDblYll = 0.0;
        std::unique_ptr<TAxis> MbrPtrXAxis, MbrPtrYAxis;
    };
    std::unique_ptr<TTemplate> MbrPtrTemplate;
    class TBandStore* MbrPtrBands = nullptr;
    bool MbrBolDeferReports = false;
    mutable std::mutex MbrMutex;
    mutable std::vector<long long> MbrVecMissing;
};

#endif
