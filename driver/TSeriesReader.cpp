#include "driver/TSeriesReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "driver/TBandStore.h"
#include "files/TARCGISFileTools.h"
#include "files/TFileError.h"
#include "files/TProjectionFile.h"

TSeriesReader::TSeriesReader(const TRunSettings& settings, std::function<void(const std::string&)> note)
    : MbrSettings(settings), MbrFncNote(std::move(note)) {}

TSeriesReader::~TSeriesReader() = default;

namespace {

bool DoesNotExist(const TFileError& error) { return error.SystemError() == ENOENT; }

// Keeps the header of a file read by rows, and none of its rows; with
// `stop`, ends the reading after the header.
struct THeaderRows : TARCGISFileTools::TRows {
    struct TStop {};
    explicit THeaderRows(bool stop) : MbrBolStop(stop) {}
    long Header(long ncols, long nrows, double xll, double yll, double cellsize, double nodata) override {
        MbrGrid = TWindowCheck::TGrid{ncols, nrows, xll, yll, cellsize};
        MbrDblNoData = nodata;
        if (MbrBolStop) throw TStop();
        return 0;
    }
    void Cells(long, long, const double*, long) override {}
    bool MbrBolStop;
    TWindowCheck::TGrid MbrGrid{0, 0, 0.0, 0.0, 0.0};
    double MbrDblNoData = -9999.0;
};

TARCGISFileTools::TReadMode ModeOf(const TRunSettings& settings) {
    return settings.MbrBolLenient ? TARCGISFileTools::TReadMode::Lenient : TARCGISFileTools::TReadMode::Strict;
}

}  // namespace

bool TSeriesReader::FirstSize(long& cols, long& rows) const {
    const long long reads = std::min(MbrSettings.Reads(), MbrSettings.Maps());
    // The first regular file of the run's inputs: a pipe or a device would
    // lose what its header took (every map of a window has one size).
    for (long long read = 0; read < reads; ++read) {
        struct stat info;
        if (::stat(MbrSettings.InputName(MbrSettings.MapOfRead(read)).c_str(), &info) != 0) {
            if (MbrSettings.MbrBolMissingNoData && errno == ENOENT) continue;
            return false;
        }
        if (!S_ISREG(info.st_mode)) continue;
        THeaderRows header(true);
        try {
            TARCGISFileTools::LoadARCGISRows(MbrSettings.InputName(MbrSettings.MapOfRead(read)), ModeOf(MbrSettings),
                                             nullptr, header, nullptr);
        } catch (const THeaderRows::TStop&) {
            cols = header.MbrGrid.MbrLngXDim;
            rows = header.MbrGrid.MbrLngYDim;
            return cols > 0 && rows > 0;
        } catch (const TFileError& error) {
            if (MbrSettings.MbrBolMissingNoData && DoesNotExist(error)) continue;
            return false;
        } catch (...) {
            return false;
        }
        return false;
    }
    return false;
}

TWindowCheck::TGrid TSeriesReader::GridOf(long long index, const TMap* map) const {
    return MbrPtrBands ? MbrPtrBands->Grid(index) : TWindowCheck::Of(map);
}

void TSeriesReader::Prepare(bool byRows) {
    if (!MbrSettings.MbrBolMissingNoData) return;
    // The first input of those the run reads: a shard looks at no other.
    const long long reads = std::min(MbrSettings.Reads(), MbrSettings.Maps());
    for (long long read = 0; read < reads; ++read) {
        std::unique_ptr<TTemplate> grid(new TTemplate);
        if (byRows) {
            // The grid alone: missing maps of a run in bands need no axes.
            THeaderRows header(false);
            try {
                std::unique_ptr<TMap> map(TARCGISFileTools::LoadARCGISRows(
                    MbrSettings.InputName(MbrSettings.MapOfRead(read)), ModeOf(MbrSettings), nullptr, header, nullptr));
                grid->MbrLngXDim = header.MbrGrid.MbrLngXDim;
                grid->MbrLngYDim = header.MbrGrid.MbrLngYDim;
                grid->MbrDblCell = header.MbrGrid.MbrDblCell;
                grid->MbrDblNoData = header.MbrDblNoData;
                grid->MbrDblXll = header.MbrGrid.MbrDblXll;
                grid->MbrDblYll = header.MbrGrid.MbrDblYll;
            } catch (const TFileError& error) {
                if (DoesNotExist(error)) continue;
                return;
            } catch (...) {
                return;
            }
            MbrPtrTemplate = std::move(grid);
            return;
        }
        try {
            const std::unique_ptr<TMap> map(
                TARCGISFileTools::LoadARCGISFile(MbrSettings.InputName(MbrSettings.MapOfRead(read)), ModeOf(MbrSettings)));
            grid->MbrLngXDim = map->GetXDim();
            grid->MbrLngYDim = map->GetYDim();
            grid->MbrDblCell = map->GetResolution();
            grid->MbrDblNoData = map->GetNoDataValue();
            grid->MbrPtrXAxis.reset(map->GetXAxisInterval()->Clone());
            grid->MbrPtrYAxis.reset(map->GetYAxisInterval()->Clone());
            const TWindowCheck::TGrid at = TWindowCheck::Of(map.get());
            grid->MbrDblXll = at.MbrDblXll;
            grid->MbrDblYll = at.MbrDblYll;
        } catch (const TFileError& error) {
            if (DoesNotExist(error)) continue;
            return;
        } catch (...) {
            // The file exists but does not read: the run stops there, and the
            // missing maps before it need no grid of their own.
        }
        MbrPtrTemplate = std::move(grid);
        return;
    }
    if (reads > 0)
        MbrFncNote(std::string("korvel: --missing=nodata: no input file of the ") +
                   (reads < MbrSettings.Maps() ? "shard" : "series") + " exists");
}

// A map without data on the template's grid, in `map` when one is given.
TMap* TSeriesReader::Missing(long long index, TMap* map) const {
    const TTemplate& grid = *MbrPtrTemplate;
    std::unique_ptr<TMap> fresh;
    if (!map) fresh.reset(map = new TMap(grid.MbrDblCell));
    if (MbrPtrBands) {
        // The band's rows of it.
        map->Init(grid.MbrDblCell, grid.MbrLngXDim, MbrPtrBands->BandRows(), grid.MbrDblNoData);
        MbrPtrBands->Missing(index, TWindowCheck::TGrid{grid.MbrLngXDim, grid.MbrLngYDim, grid.MbrDblXll, grid.MbrDblYll,
                                                        grid.MbrDblCell},
                             grid.MbrDblNoData);
        std::lock_guard<std::mutex> guard(MbrMutex);
        MbrVecMissing.push_back(index);
        fresh.release();
        return map;
    }
    // Init fills every cell with the no-data value and declares it.
    map->Init(grid.MbrDblCell, grid.MbrLngXDim, grid.MbrLngYDim, grid.MbrDblNoData);
    if (grid.MbrPtrXAxis) {
        map->SetXAxisInterval(grid.MbrPtrXAxis.get());
        map->SetYAxisInterval(grid.MbrPtrYAxis.get());
    }
    {
        std::lock_guard<std::mutex> guard(MbrMutex);
        MbrVecMissing.push_back(index);
    }
    fresh.release();
    return map;
}

std::string TSeriesReader::MissingNote() const {
    std::vector<long long> steps;
    {
        std::lock_guard<std::mutex> guard(MbrMutex);
        steps = MbrVecMissing;
    }
    if (steps.empty()) return std::string();
    // A map read twice (a circular run reads its first maps again) is one.
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    std::string list;
    for (size_t i = 0; i < steps.size();) {
        size_t j = i;
        while (j + 1 < steps.size() && steps[j + 1] == steps[j] + 1) ++j;
        if (!list.empty()) list += ", ";
        list += MbrSettings.StepText(steps[i]);
        if (j > i) list += " to " + MbrSettings.StepText(steps[j]);
        i = j + 1;
    }
    const bool one = steps.size() == 1;
    return "korvel: " + std::to_string(steps.size()) + (one ? " missing input file taken as a map" : " missing input files taken as maps") +
           " without data: " + list;
}

TMap* TSeriesReader::Read(long long index, TMap* map, std::string& projection) const {
    projection.clear();
    // A later band goes on reading each file where the last one stopped; a
    // map without data stays one, and the projection is the first band's.
    const bool later = MbrPtrBands && MbrPtrBands->Band() > 0;
    if (later && MbrPtrBands->IsMissing(index)) return MbrPtrBands->LoadMissing(index, map);
    TMap* read = nullptr;
    try {
        read = ReadFile(index, map);
    } catch (const TFileError& error) {
        if (!later && MbrPtrTemplate && DoesNotExist(error) && error.FileName() == MbrSettings.InputName(index))
            return Missing(index, map);
        throw;
    } catch (const char* message) {
        throw TFormatFailure{message, MbrSettings.InputName(index)};
    }
    // A map read into a fresh buffer is the caller's only once returned.
    std::unique_ptr<TMap> fresh(read == map ? nullptr : read);
    if (later) {
        projection = MbrPtrBands->ProjectionOf(index);
    } else {
        projection = TProjectionFile::LoadProjection(MbrSettings.InputName(index));
        if (MbrPtrBands) MbrPtrBands->Projection(index, projection);
    }
    fresh.release();
    return read;
}

TMap* TSeriesReader::ReadFile(long long index, TMap* map) const {
    const std::string name = MbrSettings.InputName(index);
    const auto load = [&](TARCGISFileTools::TReadMode mode, bool* lenientReads) {
        if (MbrPtrBands) return MbrPtrBands->Parse(index, name, mode, map, lenientReads);
        return TARCGISFileTools::LoadARCGISFile(name, mode, map, lenientReads);
    };
    if (MbrSettings.MbrBolLenient) return load(TARCGISFileTools::TReadMode::Lenient, nullptr);
    bool lenientReads = false;
    try {
        return load(TARCGISFileTools::TReadMode::Strict, &lenientReads);
    } catch (const char* message) {
        if (lenientReads) throw TStrictRefusal{message, name};
        throw;
    }
}

// What may have been meant when input `name` does not exist: its number
// zero-padded (rain_001.asc for rain_1.asc), or numbers that are dates and
// step through the calendar rather than through the integers (no
// in_20231232.asc between in_20231231.asc and in_20240101.asc). Empty when
// neither fits, and when the series is numbered by --width or --dates.
std::string TSeriesReader::NumberingHint(const std::string& name) const {
    const std::string& prefix = MbrSettings.MbrStrFilePrefix;
    const std::string& suffix = MbrSettings.MbrStrFileSuffix;
    if (MbrSettings.MbrIntWidth > 0 || !MbrSettings.MbrStrDates.empty()) return std::string();
    if (name.size() < prefix.size() + suffix.size()) return std::string();
    const std::string text = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (text.empty() || text[0] == '-') return std::string();
    const auto exists = [](const std::string& file) { return ::access(file.c_str(), F_OK) == 0; };
    for (size_t width = text.size() + 1; width <= 10; ++width) {
        const std::string padded = prefix + std::string(width - text.size(), '0') + text + suffix;
        if (exists(padded))
            return "korvel: " + padded + " exists: --width=" + std::to_string(width) + " reads zero-padded numbers";
    }
    // A date format whose dates are as long as the numbers, in which the
    // first and last numbers are dates and this one is none.
    static const char* const kFormats[][2] = {{"%Y%m%d", "yyyymmdd"}, {"%Y%j", "yyyyddd"}, {"%Y%m", "yyyymm"}};
    const std::string first = MbrSettings.StepText(0), last = MbrSettings.StepText(MbrSettings.Maps() - 1);
    for (const auto& format : kFormats) {
        const size_t digits = std::string(format[1]).size();
        if (text.size() != digits || first.size() != digits || last.size() != digits) continue;
        TSeriesNumbering dates;
        std::string error;
        if (!TSeriesNumbering::Dates(format[0], first, last, dates, error)) continue;
        if (TSeriesNumbering::Dates(format[0], text, text, dates, error)) continue;
        if (!exists(MbrSettings.InputName(0))) continue;
        return std::string("korvel: the numbers look like dates (") + format[1] + "): --dates=" + format[0] +
               " steps through the calendar";
    }
    return std::string();
}

void TSeriesReader::Report(const std::exception_ptr& failure) const {
    if (MbrBolDeferReports) std::rethrow_exception(failure);
    try {
        std::rethrow_exception(failure);
    } catch (TFileError& error) {
        if (DoesNotExist(error) && error.Hint().empty()) error.SetHint(NumberingHint(error.FileName()));
        throw;
    } catch (const TFormatFailure& failure) {
        // The message goes to standard output as every error; the file it
        // concerns is named on standard error, where a log of errors keeps it.
        MbrFncNote("korvel: " + failure.MbrStrName + ": " + failure.MbrPtrMessage);
        throw failure.MbrPtrMessage;
    } catch (const TStrictRefusal& refusal) {
        // The message goes to standard output as usual; the hint is one line
        // of its own on standard error.
        MbrFncNote("korvel: " + refusal.MbrStrName +
                   " is a valid ESRI ASCII grid variant that strict reading refuses; run with --lenient to read it");
        throw refusal.MbrPtrMessage;
    }
}
