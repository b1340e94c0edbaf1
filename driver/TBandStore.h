#ifndef KORVEL_DRIVER_TBANDSTORE_H
#define KORVEL_DRIVER_TBANDSTORE_H

#include <mutex>
#include <string>
#include <vector>

#include "driver/TRunSettings.h"
#include "driver/TWindowCheck.h"
#include "files/TARCGISFileTools.h"
#include "grid/TMap.h"

// What a run in bands of rows keeps between its bands, in one hidden file
// beside the outputs, unlinked as soon as it is made (so that no ending of
// the run, a signal included, leaves it behind) and open on one descriptor:
//
//   inputs   the rows of every map below the first band, written as the map
//            is read in the first band (each input is read once), a region
//            per map of the run (a map read twice, across the end of a
//            circular series, has one);
//   outputs  every row of every window's output, as the values written,
//            from which each output is formatted once every band is done.
//
// Besides, for each map its grid, no-data value and projection text. The
// reader, the writer and the checks ask it through the band it is at
// (SetBand, between the bands' passes only).
class TBandStore {
public:
    // Maps of cols x rows, read in bands of bandRows rows.
    TBandStore(const TRunSettings& settings, long cols, long rows, long bandRows);
    ~TBandStore();

    TBandStore(const TBandStore&) = delete;
    TBandStore& operator=(const TBandStore&) = delete;

    long Bands() const { return (MbrLngRows + MbrLngBandRows - 1) / MbrLngBandRows; }
    void SetBand(long band) { MbrLngBand = band; }
    long Band() const { return MbrLngBand; }
    // The first row of the band and its rows.
    long FirstRow() const { return MbrLngBand * MbrLngBandRows; }
    long BandRows() const {
        const long left = MbrLngRows - FirstRow();
        return left < MbrLngBandRows ? left : MbrLngBandRows;
    }

    // First band: reads input `index` from `name` into `map` (which may be
    // null), keeping the band's rows and storing the others.
    TMap* Parse(long long index, const std::string& name, TARCGISFileTools::TReadMode mode, TMap* map,
                bool* lenientReads);
    // First band: input `index` is a map without data on `grid`.
    void Missing(long long index, const TWindowCheck::TGrid& grid, double nodata);
    void Projection(long long index, const std::string& projection);
    // Later bands: the band's rows of input `index`, and its projection.
    TMap* Load(long long index, TMap* map, std::string& projection) const;

    TWindowCheck::TGrid Grid(long long index) const;
    const std::string& ProjectionOf(long long index) const;

    // Rows from `row` on of the output of turn t, and back.
    void StoreRows(long long turn, long row, long rows, const double* values) const;
    void LoadRows(long long turn, long row, long rows, double* values) const;
    long Cols() const { return MbrLngCols; }
    long Rows() const { return MbrLngRows; }

private:
    class TSink;
    struct TMapRecord {
        char MbrChrKind = 0;  // 0: not read yet, 1: read from its file, 2: missing
        TWindowCheck::TGrid MbrGrid{0, 0, 0.0, 0.0, 0.0};
        double MbrDblNoData = -9999.0;
        std::string MbrStrProjection;
    };
    size_t Region(long long index) const;
    unsigned long long InputOffset(size_t region, long row) const;
    void WriteAt(const char* data, size_t size, unsigned long long at) const;
    void ReadAt(char* data, size_t size, unsigned long long at) const;

    const long MbrLngCols, MbrLngRows, MbrLngBandRows;
    long MbrLngBand = 0;
    long long MbrLngFirstMap = 0, MbrLngMaps = 1;
    std::vector<TMapRecord> MbrVecMaps;
    mutable std::mutex MbrMutex;
    unsigned long long MbrLngOutputs = 0;  // where the outputs begin in the file
    std::string MbrStrName;                // the file's name, for errors
    int MbrIntFd = -1;
};

#endif
