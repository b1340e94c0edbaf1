#ifndef KORVEL_DRIVER_TWINDOWWRITER_H
#define KORVEL_DRIVER_TWINDOWWRITER_H

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "driver/TRunSettings.h"
#include "files/TAtomicFile.h"
#include "grid/TMap.h"

// The computing stage of a run: takes a few consecutive windows whose maps
// are in memory, computes their statistic row by row (so that the input rows
// they share stay in cache), rounds on request, formats each row as it is
// computed and writes the text to a temporary file beside each output. It
// hands on closed temporaries, which the commit stage renames in order.
//
// The numbers and the text are those that TMapTools::Statistic and
// RoundContents give window by window, and so are the failures: when a
// window fails, the windows before it in the batch are still completed and
// the ones after it are dropped.
class TWindowWriter {
public:
    // What a batch hands on: the closed temporaries of the windows completed
    // in order from the first and, when a window failed, its error (that
    // window is the one after the files).
    struct TBatch {
        std::vector<std::unique_ptr<TAtomicFile>> MbrVecFiles;
        // The projection file beside each of them, null where none of the
        // window's maps has one.
        std::vector<std::unique_ptr<TAtomicFile>> MbrVecProjections;
        std::exception_ptr MbrFailure;
    };
    // Working memory that a thread keeps from batch to batch.
    struct TScratch {
        std::vector<std::vector<char>> MbrVecTexts;
        std::vector<double> MbrVecRows, MbrVecRounded, MbrVecKernel;  // MbrVecRows: a row of each window
        std::vector<double> MbrVecBand;  // in bands: rows of each window gathered for one write
    };

    // `projection`: the projection text of the outputs whose window has
    // none (empty: they get no projection file).
    explicit TWindowWriter(const TRunSettings& settings, std::string projection = std::string());

    // Data cells of the outputs written so far whose value reads back as the
    // declared no-data value (it equals it, or is written as the same text),
    // and the first window that has one (-1 when none has).
    long long Collisions() const { return MbrLngCollisions; }
    long long FirstCollision() const;

    // The windows of turns first .. first + count - 1 of the run (see
    // TRunSettings); maps[j] is read FirstReadOf(first) + j, up to the last
    // read of the last turn, projections[j] the text of its projection file
    // (empty when it has none). Each output gets the projection of the first
    // map of its window that has one, or else the writer's own. A clipped
    // window (--edges) is the statistic of the maps it takes, or a map
    // without data on the grid of the map it is numbered after.
    TBatch Write(long long first, size_t count, const std::vector<TMap*>& maps,
                 const std::vector<const std::string*>& projections, TScratch& scratch) const;

    // A run in bands of rows: Write computes the band's rows of its windows
    // (the maps hold only them) and stores them in `bands`, handing on no
    // file (null ones); Format then writes the output of turn t, its
    // projection file and its text, from what the bands stored.
    void SetBands(class TBandStore* bands) { MbrPtrBands = bands; }
    TBatch Format(long long turn, TScratch& scratch) const;

private:
    std::string Header(TMap* map) const;
    std::string Header(const std::string& header) const;
    long long Declare(long long window, double* row, long nx, long y, const std::vector<TMap*>& maps, size_t from,
                      size_t count, size_t minValid, const double* weights, double fill, char* text) const;

    const TRunSettings& MbrSettings;
    const std::string MbrStrProjection;
    class TBandStore* MbrPtrBands = nullptr;
    mutable std::atomic<long long> MbrLngCollisions{0};
    mutable std::atomic<long long> MbrLngFirstCollision{-1};
};

#endif
