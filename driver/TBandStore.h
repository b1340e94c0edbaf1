#ifndef KORVEL_DRIVER_TBANDSTORE_H
#define KORVEL_DRIVER_TBANDSTORE_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/TRunSettings.h"
#include "driver/TWindowCheck.h"
#include "files/TARCGISFileTools.h"
#include "files/TGridBand.h"
#include "grid/TMap.h"

// What a run in bands of rows keeps between its bands:
//
//   inputs   for each map of the run (a map read twice, across the end of a
//            circular series, has one), its grid, no-data value, projection
//            text and where the reading of its file stands (TGridBand): each
//            band reads the next rows of every file, going on where the last
//            band stopped, so that each input is read and decoded once;
//   outputs  every row of every window's output, as the values written,
//            from which each output is formatted once every band is done,
//            in one hidden file beside the outputs, unlinked as soon as it
//            is made (so that no ending of the run, a signal included,
//            leaves it behind) and open on one descriptor.
//
// The reader, the writer and the checks ask it through the band it is at
// (SetBand, between the bands' passes only).
class TBandStore {
public:
    // Maps of cols x rows, read in bands of bandRows rows.
    TBandStore(const TRunSettings& settings, long cols, long rows, long bandRows);
    ~TBandStore();

    TBandStore(const TBandStore&) = delete;
    TBandStore& operator=(const TBandStore&) = delete;

    long Bands() const { return (MbrLngRows + MbrLngBandRows - 1) / MbrLngBandRows; }
    void SetBand(long band);
    long Band() const { return MbrLngBand; }
    // The first row of the band and its rows.
    long FirstRow() const { return MbrLngBand * MbrLngBandRows; }
    long BandRows() const {
        const long left = MbrLngRows - FirstRow();
        return left < MbrLngBandRows ? left : MbrLngBandRows;
    }

    // The band's rows of input `index`, read from `name` into `map` (which
    // may be null): the first band opens the file and reads its header, the
    // later ones go on where the last one stopped, in the mode the first
    // one read it in (`mode` is for the first band).
    TMap* Parse(long long index, const std::string& name, TARCGISFileTools::TReadMode mode, TMap* map,
                bool* lenientReads);
    // First band: input `index` is a map without data on `grid`.
    void Missing(long long index, const TWindowCheck::TGrid& grid, double nodata);
    // Whether input `index` was taken as a map without data.
    bool IsMissing(long long index) const;
    void Projection(long long index, const std::string& projection);
    // Later bands: the band's rows of a map without data.
    TMap* LoadMissing(long long index, TMap* map) const;
    // The memory kept for every input between bands, at most.
    static unsigned long long HeldBytes(const TRunSettings& settings);

    TWindowCheck::TGrid Grid(long long index) const;
    const std::string& ProjectionOf(long long index) const;

    // Rows from `row` on of the output of turn t, and back.
    void StoreRows(long long turn, long row, long rows, const double* values) const;
    void LoadRows(long long turn, long row, long rows, double* values) const;
    long Cols() const { return MbrLngCols; }
    long Rows() const { return MbrLngRows; }

private:
    struct TMapRecord {
        char MbrChrKind = 0;  // 0: not read yet, 1: read from its file, 2: missing
        TWindowCheck::TGrid MbrGrid{0, 0, 0.0, 0.0, 0.0};
        double MbrDblNoData = -9999.0;
        std::string MbrStrProjection;
        // Where the reading of the file stands at the start of the band, and
        // after its rows; read more than once a band, a map reads from a copy.
        std::unique_ptr<TGridBand> MbrPtrStart, MbrPtrNext;
        int MbrIntReads = 0;  // reads of the map a band
    };
    size_t Region(long long index) const;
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
